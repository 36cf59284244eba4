// The sixteen exported entry points. Each one that touches the records
// first applies a settings read published on another thread since the last
// call, so it sees the settings whole, from before a read or after it.
#include <mutex>

#include "beacon/beacon.h"
#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "vigilance/vigilance.h"

namespace {

constexpr int32_t kReleaseSwitchMs = 60000;  // release switch window

}  // namespace

ATS_EXPORT void ATS_CALL Load() {}

ATS_EXPORT void ATS_CALL Dispose() {}

ATS_EXPORT int32_t ATS_CALL GetPluginVersion() { return kPluginInterfaceVersion; }

ATS_EXPORT void ATS_CALL SetVehicleSpec(VehicleSpec spec) {
    TakeSettingsRead();
    // The West in force is the one field of the state that a settings read
    // looks at from another thread: it is written under the lock.
    const RecordsLock lock(RecordsMutex);
    VehicleRecord& vehicle = ProtectionState.vehicle;
    vehicle.emergencyNotch = WrapAdd(spec.brakeNotches, 1);
    vehicle.wheelDiameterMm = DrawWheelDiameter();
    // Any variant but the plain one, 2 included, becomes the west variant
    // for good, until the settings file is read again.
    vehicle.west = vehicle.west != WestSetting::Off ? WestSetting::On : WestSetting::Off;
}

ATS_EXPORT void ATS_CALL Initialize(int32_t /*brakePosition*/) {
    TakeSettingsRead();
    ResetForInitialize();
}

ATS_EXPORT Handles* ATS_CALL Elapse(Handles* result, VehicleState state, int32_t* panel, int32_t* sound) {
    TakeSettingsRead();
    RunFrame(state.speed, state.time, panel, sound, result);
    return result;
}

ATS_EXPORT void ATS_CALL SetPower(int32_t notch) {
    TakeSettingsRead();
    ProtectionState.driver.powerNotch = notch;
    VigilanceReset();
}

ATS_EXPORT void ATS_CALL SetBrake(int32_t notch) {
    TakeSettingsRead();
    if (Settings.EBEnabled != 0) {
        // The emergency position releases a vigilance brake.
        if (notch == ProtectionState.vehicle.emergencyNotch) {
            VigilanceArm();
        } else {
            VigilanceReset();
        }
    }
    ProtectionState.driver.brakeNotch = notch;
}

ATS_EXPORT void ATS_CALL SetReverser(int32_t position) {
    TakeSettingsRead();
    ProtectionState.driver.reverser = position;
    VigilanceReset();
}

ATS_EXPORT void ATS_CALL KeyDown(int32_t key) {
    TakeSettingsRead();
    ProtectionStateRecord& s = ProtectionState;
    switch (key) {
        case kKeyVigilanceReset:
            VigilanceReset();
            break;
        case kKeyStandstillReset:
            // Only at a standstill with the brake handle in emergency.
            if (s.driver.brakeNotch == s.vehicle.emergencyNotch && s.frame.speedKmh == 0.0) {
                SetBrakeDemand(BrakeDemand::None);
            }
            break;
        case kKeyReleaseSwitch:
            // Timed from the latest frame's host time; a second press while
            // the window runs closes it.
            if (ReleaseWindowOpen(s.releaseSwitch, s.frame.nowMs)) {
                s.releaseSwitch.pending = false;
            } else {
                s.releaseSwitch.pending = true;
                s.releaseSwitch.untilMs = WrapAdd(s.frame.nowMs, kReleaseSwitchMs);
            }
            break;
        default:
            break;
    }
}

ATS_EXPORT void ATS_CALL KeyUp(int32_t /*key*/) {}

ATS_EXPORT void ATS_CALL HornBlow(int32_t /*horn*/) {
    TakeSettingsRead();
    VigilanceReset();
}

ATS_EXPORT void ATS_CALL DoorOpen() {
    TakeSettingsRead();
    ProtectionState.driver.doorsClosed = false;
}

ATS_EXPORT void ATS_CALL DoorClose() {
    TakeSettingsRead();
    ProtectionState.driver.doorsClosed = true;
}

ATS_EXPORT void ATS_CALL SetSignal(int32_t /*signal*/) {}

ATS_EXPORT void ATS_CALL SetBeaconData(BeaconData beacon) {
    TakeSettingsRead();
    ReceiveBeacon(beacon.type, beacon.signal, beacon.distance, beacon.optional);
}
