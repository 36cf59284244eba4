// The sixteen exported entry points. Each one that reads the settings holds
// SettingsMutex for its whole call, so that a settings re-read on another
// thread can never show it a half-replaced record.
#include <mutex>

#include "beacon/beacon.h"
#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "vigilance/vigilance.h"

namespace {
using SettingsLock = std::lock_guard<std::mutex>;
}  // namespace

ATS_EXPORT void ATS_CALL Load() {}

ATS_EXPORT void ATS_CALL Dispose() {}

ATS_EXPORT int32_t ATS_CALL GetPluginVersion() { return kPluginInterfaceVersion; }

ATS_EXPORT void ATS_CALL SetVehicleSpec(VehicleSpec spec) {
    const SettingsLock lock(SettingsMutex);
    ProtectionState.emergencyNotch = WrapAdd(spec.brakeNotches, 1);
    ProtectionState.wheelDiameter = DrawWheelDiameter();
    Settings.West = Settings.West != 0 ? 1 : 0;
}

ATS_EXPORT void ATS_CALL Initialize(int32_t /*brakePosition*/) {
    const SettingsLock lock(SettingsMutex);
    ResetForInitialize();
}

ATS_EXPORT Handles* ATS_CALL Elapse(Handles* result, VehicleState state, int32_t* panel, int32_t* sound) {
    const SettingsLock lock(SettingsMutex);
    const Handles out = RunFrame(state.speed, state.time, panel, sound);
    // Exactly the three words; the rest of the host's storage is its own.
    result->brake = out.brake;
    result->power = out.power;
    result->reverser = out.reverser;
    return result;
}

ATS_EXPORT void ATS_CALL SetPower(int32_t notch) {
    const SettingsLock lock(SettingsMutex);
    ProtectionState.powerNotch = notch;
    VigilanceReset();
}

ATS_EXPORT void ATS_CALL SetBrake(int32_t notch) {
    const SettingsLock lock(SettingsMutex);
    if (Settings.EBEnabled != 0) {
        // The emergency position releases a vigilance brake.
        if (notch == ProtectionState.emergencyNotch) {
            VigilanceArm();
        } else {
            VigilanceReset();
        }
    }
    ProtectionState.brakeNotch = notch;
}

ATS_EXPORT void ATS_CALL SetReverser(int32_t position) {
    const SettingsLock lock(SettingsMutex);
    ProtectionState.reverser = position;
    VigilanceReset();
}

ATS_EXPORT void ATS_CALL KeyDown(int32_t key) {
    const SettingsLock lock(SettingsMutex);
    ProtectionStateRecord& s = ProtectionState;
    switch (key) {
        case kKeyVigilanceReset:
            VigilanceReset();
            break;
        case kKeyStandstillReset:
            // Only at a standstill with the brake handle in emergency.
            if (s.brakeNotch == s.emergencyNotch && s.speedKmh == 0.0) {
                s.brakeDemand = kBrakeNone;
            }
            break;
        case kKeyReleaseSwitch:
            // Timed from the latest frame's host time; a second press closes it.
            if (s.releaseUntilMs > s.nowMs) {
                s.releaseUntilMs = 0;
            } else {
                s.releaseUntilMs = WrapAdd(s.nowMs, kReleaseSwitchMs);
            }
            break;
        default:
            break;
    }
}

ATS_EXPORT void ATS_CALL KeyUp(int32_t /*key*/) {}

ATS_EXPORT void ATS_CALL HornBlow(int32_t /*horn*/) {
    const SettingsLock lock(SettingsMutex);
    VigilanceReset();
}

ATS_EXPORT void ATS_CALL DoorOpen() {
    const SettingsLock lock(SettingsMutex);
    ProtectionState.doorsClosed = false;
}

ATS_EXPORT void ATS_CALL DoorClose() {
    const SettingsLock lock(SettingsMutex);
    ProtectionState.doorsClosed = true;
}

ATS_EXPORT void ATS_CALL SetSignal(int32_t /*signal*/) {}

ATS_EXPORT void ATS_CALL SetBeaconData(BeaconData beacon) {
    const SettingsLock lock(SettingsMutex);
    ReceiveBeacon(beacon.type, beacon.signal, beacon.distance, beacon.optional);
}

void ResetLibraryLoad() {
    const SettingsLock lock(SettingsMutex);
    SetDefaultSettings();
    ProtectionState = ProtectionStateRecord{};
    WheelRandom = std::mt19937{};
}
