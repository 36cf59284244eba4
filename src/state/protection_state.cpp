#include "state/protection_state.h"

#include "host/host_interface.h"
#include "settings/settings.h"

ProtectionStateRecord ProtectionState = {};

namespace {

// The fields both resets clear alike: targets, limits, lamps, the release
// window, the brake demand and the self-test; the patterns go back to the
// maximum speed.
void ClearPatternSystem() {
    ProtectionStateRecord& s = ProtectionState;
    s.stopDistance = 0.0;
    s.restrictDistance = 0.0;
    for (int i = 0; i < kLimitSlots; ++i) {
        s.limitDistance[i] = 0.0;
        s.limitSpeed[i] = 0;
    }
    s.brakeDemand = kBrakeNone;
    s.selfTest = false;
    s.selfTestEndMs = 0;
    s.patternsActive = false;
    s.releaseUntilMs = 0;
    s.releaseLamp = false;
    s.approachLamp = false;
    s.brakeLamp = false;
    s.patternSpeed = static_cast<double>(Settings.PMaxspeed);
    s.approachSpeed = static_cast<double>(WrapSub(Settings.PMaxspeed, 5));
}

}  // namespace

void ResetForInitialize() {
    ProtectionStateRecord& s = ProtectionState;
    s.speedKmh = 0.0;
    s.stopMode = 0;
    if (Settings.PEnabled != 0) {
        ClearPatternSystem();
        // Only exactly 1 starts the pattern system powered; any other value
        // leaves it off until the driver releases the brake (self-test).
        s.powerLamp = Settings.ATSStart == 1;
    }
    if (Settings.EBEnabled != 0) {
        s.ebTripped = false;
        s.ebLamp = false;
        s.ebArmed = Settings.ATSStart != 0;
        s.ebTimerMs = 0;
        s.ebBuzzer = kSoundStop;
    }
}

void ResetForCutOut() {
    ClearPatternSystem();
    ProtectionState.powerLamp = false;
    ProtectionState.stopMode = 0;
}
