// The plug-in shell behind the exported entry points: the frame driver,
// the driver-input handlers, the wheel-diameter draw and its generator, and
// the settings reads of the loader's notices with the lock they share with
// the entry points. The frame driver keeps the frame's time and speed,
// composes the brake, power and reverser outputs with the reverse-roll
// rule, hands the frame on (the vigilance device, which writes nothing the
// rest reads and reads nothing the rest writes; then the pattern system's
// power and update, and beacon reception's stop-clear countdown) and
// writes the panel and sound slots. The exported functions themselves are
// declared in host/host_interface.h.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "host/host_interface.h"
#include "settings/settings.h"

constexpr int32_t kNominalWheelDiameterMm = 860;  // the distance meter assumes this wheel
constexpr int32_t kWheelDrawModulus = 6561;        // 81 squared: diameters 779..860 mm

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

// The frame driver: one simulation frame. Writes the three words of the
// host's record at `result`, then the panel and sound slots.
void RunFrame(float speedKmh, int32_t timeMs, int32_t* panel, int32_t* sound, Handles* result);

// A settings read may run on another thread while an entry point runs on
// the host's. The read never writes the records: it publishes what it read
// into a handoff, and the host's thread applies it in one step at the start
// of its next entry point, so an entry point sees the settings from before
// the read or after it, never a mix, and takes no lock in the common case.
//
// RecordsMutex guards the handoff, every write of Settings and of the West
// in force (ProtectionState.vehicle.west), and a read's look at those two,
// the only fields of the records that another thread ever reads. Held
// briefly, never while a file is touched.
extern std::mutex RecordsMutex;
using RecordsLock = std::lock_guard<std::mutex>;

// Applies a settings read published since the last call, if any: every
// entry point that touches the records calls it first, on the host's
// thread. Costs one load of a flag when nothing was published.
void TakeSettingsRead();

// Library start-up: the defaults, then "./ATS.ini" if it exists, then
// AttachSettings, whose read it applies at once: no entry point runs before
// the library has started. The Windows loader's process-attach notice calls
// it; a native host calls it itself, before any entry point.
void StartUpSettings(const char* libraryPath);

// The start-up and thread-start step: reads the per-library settings file
// over the values in memory (a read published but not yet applied
// included) and publishes the result, or creates the file with the values
// in memory when nothing exists at its path. The path is
// UTF-8 text (see settings/profile.h). A null `libraryPath` means the
// library's path could not be fetched whole: nothing is read and nothing is
// created.
void AttachSettings(const char* libraryPath);

// Publishes a settings read for the host's thread to apply: `fresh` is to
// replace Settings whole, and the West setting in force is to follow it,
// unless the read left West as it found it in `before` (the values in
// memory when the read began): then a reduction by SetVehicleSpec while
// the file was being read stands. A later read published before this one
// was applied replaces it; the West it put in force stands unless the
// later read changes West itself.
void PublishSettings(const SettingsRecord& before, const SettingsRecord& fresh);

// Puts the plug-in back into the state of a fresh library load (defaults,
// zero state, unseeded generator) without reading any settings file. For
// native hosts and tests, which cannot unload the library.
void ResetLibraryLoad();
