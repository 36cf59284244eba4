#include "state/protection_state.h"

#include "host/host_interface.h"
#include "settings/settings.h"

ProtectionStateRecord ProtectionState = {};

namespace {

// The fields both resets clear alike: every target and limit with the
// stop mode, the lamps, the release window, the brake demand and the
// self-test; the patterns go back to the maximum speed.
void ClearPatternSystem() {
    ProtectionStateRecord& s = ProtectionState;
    s.targets = TargetsRecord{};
    s.lamps = LampsRecord{};
    s.releaseSwitch = ReleaseSwitchRecord{};
    SetBrakeDemand(BrakeDemand::None);
    s.power.selfTest = false;
    s.power.selfTestEndPending = false;
    s.patterns.active = false;
    s.patterns.patternSpeed = static_cast<double>(Settings.PMaxspeed);
    s.patterns.approachSpeed = static_cast<double>(WrapSub(Settings.PMaxspeed, kApproachOffsetKmh));
}

}  // namespace

void ResetForInitialize() {
    ProtectionStateRecord& s = ProtectionState;
    s.frame.speedKmh = 0.0;
    s.targets.stopMode = StopMode::None;
    if (Settings.PEnabled != 0) {
        ClearPatternSystem();
        // Only exactly 1 starts the pattern system powered; any other value
        // leaves it off until the driver releases the brake (self-test).
        s.power.on = Settings.ATSStart == 1;
    }
    if (Settings.EBEnabled != 0) {
        s.vigilance.tripped = false;
        s.vigilance.lamp = false;
        s.vigilance.armed = Settings.ATSStart != 0;
        s.vigilance.timerMs = 0;
        s.vigilance.buzzer = kSoundStop;
    }
}

void ResetForCutOut() {
    ClearPatternSystem();
    ProtectionState.power.on = false;
}

void EndRunOutReleaseWindow(int32_t nowMs) {
    ReleaseSwitchRecord& releaseSwitch = ProtectionState.releaseSwitch;
    if (!ReleaseWindowOpen(releaseSwitch, nowMs)) {
        releaseSwitch.pending = false;
    }
}
