// A stand-in cab for the frame, handler and vigilance tests: the host's
// panel and sound arrays, filled with a value the plug-in never writes so
// that a slot it must leave alone shows it, and one Elapse call per frame
// exactly as the host makes it.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "state/protection_state.h"
#include "state_print.h"

namespace cabtest {

constexpr int32_t kHostValue = 0x5A5A5A5A;  // what the host left in every slot
constexpr int32_t kServiceNotches = 8;
constexpr int32_t kEmergencyNotch = kServiceNotches + 1;
constexpr int32_t kFullServiceNotch = kServiceNotches;

struct Cab {
    int32_t panel[kPanelMinimumSlots];
    int32_t sound[kSoundMinimumSlots];
};

inline void FillWithHostValue(Cab& cab) {
    for (int32_t& slot : cab.panel) {
        slot = kHostValue;
    }
    for (int32_t& slot : cab.sound) {
        slot = kHostValue;
    }
    cab.panel[kPanelCutOutInput] = 0;  // an input: the cut-out switch is off
}

// One frame through the exported entry point.
inline Handles Frame(Cab& cab, float speedKmh, int32_t timeMs) {
    Handles out{-1, -1, -1};
    VehicleState state{};
    state.speed = speedKmh;
    state.time = timeMs;
    Elapse(&out, state, cab.panel, cab.sound);
    return out;
}

// A vehicle with eight service notches (emergency 9) on the nominal wheel,
// so that distances are counted exactly; then Initialize with the settings
// as they stand.
inline void StartRun() {
    VehicleSpec spec{};
    spec.brakeNotches = kServiceNotches;
    SetVehicleSpec(spec);
    ProtectionState.vehicle.wheelDiameterMm = kNominalWheelDiameterMm;
    Initialize(0);
}

}  // namespace cabtest
