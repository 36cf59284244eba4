#include "vigilance/vigilance.h"

#include "host/host_interface.h"
#include "settings/settings.h"
#include "state/protection_state.h"

void VigilanceStep() {
    ProtectionStateRecord& s = ProtectionState;
    int32_t startMs = s.ebTimerMs;
    // The first frame with the brake handle out of emergency puts a device
    // that is not yet in service into service, clearing any old trip.
    if (s.brakeNotch < s.emergencyNotch && !s.ebArmed) {
        s.ebArmed = true;
        s.ebLamp = false;
        s.ebTripped = false;
        s.ebBuzzer = kSoundStop;
        startMs = 0;
    }
    if (s.speedKmh > kVigilanceSpeedKmh) {
        // The thresholds are tested on the count at the start of the frame;
        // this frame's time is added after the test.
        if (startMs < kVigilanceWarningMs) {
            s.ebTimerMs = WrapAdd(startMs, s.frameMs);
            s.ebBuzzer = kSoundStop;
            s.ebLamp = false;
        } else {
            s.ebBuzzer = kSoundLoop;
            s.ebLamp = true;
            s.ebTimerMs = WrapAdd(startMs, s.frameMs);
            if (startMs >= kVigilanceTripMs) {
                s.ebTripped = true;
            }
        }
    } else {
        // Slow running is no sign of inattention: the count restarts, but a
        // lamp or trip already on stays until the driver acts.
        s.ebTimerMs = 0;
    }
}

void VigilanceReset() {
    ProtectionStateRecord& s = ProtectionState;
    if (Settings.EBEnabled != 0 && !s.ebTripped) {
        s.ebLamp = false;
        s.ebTimerMs = 0;
        s.ebBuzzer = kSoundStop;
    }
}

void VigilanceArm() {
    ProtectionStateRecord& s = ProtectionState;
    if (Settings.EBEnabled != 0) {
        s.ebArmed = true;
        s.ebTripped = false;
        s.ebLamp = false;
        s.ebTimerMs = 0;
        s.ebBuzzer = kSoundStop;
    }
}
