#include "vigilance/vigilance.h"

#include "host/host_interface.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

constexpr double kVigilanceSpeedKmh = 10.0;     // the timer runs only strictly above this
constexpr int32_t kVigilanceWarningMs = 60000;  // lamp and buzzer
constexpr int32_t kVigilanceTripMs = 65000;     // emergency brake

}  // namespace

void VigilanceStep() {
    const ProtectionStateRecord& s = ProtectionState;
    VigilanceRecord& device = ProtectionState.vigilance;
    int32_t startMs = device.timerMs;
    // The first frame with the brake handle out of emergency puts a device
    // that is not yet in service into service, clearing any old trip.
    if (!device.armed && s.driver.brakeNotch < s.vehicle.emergencyNotch) {
        device.armed = true;
        device.lamp = false;
        device.tripped = false;
        device.buzzer = kSoundStop;
        startMs = 0;
    }
    if (s.frame.speedKmh > kVigilanceSpeedKmh) {
        // The thresholds are tested on the count at the start of the frame;
        // this frame's time is added after the test.
        if (startMs < kVigilanceWarningMs) {
            device.timerMs = WrapAdd(startMs, s.frame.frameMs);
            device.buzzer = kSoundStop;
            device.lamp = false;
        } else {
            device.buzzer = kSoundLoop;
            device.lamp = true;
            device.timerMs = WrapAdd(startMs, s.frame.frameMs);
            if (startMs >= kVigilanceTripMs) {
                device.tripped = true;
            }
        }
    } else {
        // Slow running is no sign of inattention: the count restarts, but a
        // lamp or trip already on stays until the driver acts.
        device.timerMs = 0;
    }
}

void VigilanceReset() {
    VigilanceRecord& device = ProtectionState.vigilance;
    if (Settings.EBEnabled != 0 && !device.tripped) {
        device.lamp = false;
        device.timerMs = 0;
        device.buzzer = kSoundStop;
    }
}

void VigilanceArm() {
    VigilanceRecord& device = ProtectionState.vigilance;
    if (Settings.EBEnabled != 0) {
        device.armed = true;
        device.tripped = false;
        device.lamp = false;
        device.timerMs = 0;
        device.buzzer = kSoundStop;
    }
}
