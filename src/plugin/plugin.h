// The plug-in shell behind the exported entry points: the frame driver,
// the driver-input handlers, the wheel-diameter draw and its generator.
// The exported functions themselves are declared in host/host_interface.h.
#pragma once

#include <cstdint>
#include <random>

#include "host/host_interface.h"

constexpr int32_t kNominalWheelDiameterMm = 860;  // the distance meter assumes this wheel
constexpr int32_t kWheelDrawModulus = 6561;        // 81 squared: diameters 779..860 mm
constexpr int32_t kSelfTestMs = 5000;              // start-up self-test length
constexpr int32_t kReleaseSwitchMs = 60000;        // release switch window
constexpr float kReverseRollLimitKmh = -7.0F;      // reverser x speed below this: rolling back
constexpr float kMsKmhPerMetre = 3600.0F;          // km/h times ms over this is metres

// Driver keys with a function.
constexpr int32_t kKeyVigilanceReset = 2;
constexpr int32_t kKeyStandstillReset = 3;
constexpr int32_t kKeyReleaseSwitch = 4;

// The one process-wide generator of wheel diameters: 32-bit Mersenne
// Twister with its standard seed, so every library load draws the same
// sequence (833, 838, 817, 848, 822 mm for the first five vehicles).
extern std::mt19937 WheelRandom;

// A new wheel diameter in mm from the next generator output.
int32_t DrawWheelDiameter();

// The diameter in mm for one remainder of a generator output modulo 6561
// (0 gives 860, anything above 6400 gives 779).
int32_t WheelDiameterForRemainder(uint32_t remainder);

// The frame driver: one simulation frame.
Handles RunFrame(float speedKmh, int32_t timeMs, int32_t* panel, int32_t* sound);

// Puts the plug-in back into the state of a fresh library load (defaults,
// zero state, unseeded generator) without reading any settings file. For
// native hosts and tests, which cannot unload the library.
void ResetLibraryLoad();
