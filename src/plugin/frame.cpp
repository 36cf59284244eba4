#include <cmath>
#include <limits>

#include "pattern/patterns.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "vigilance/vigilance.h"

namespace {

int32_t Flag(bool value) { return value ? 1 : 0; }

// Truncation toward zero that saturates instead of overflowing, for bar
// values computed from settings that could be anything.
int32_t TruncateToInt32(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

int32_t Bar(double speedKmh) {
    if (speedKmh < Settings.BarFullGauge) {
        return TruncateToInt32(static_cast<double>(Settings.BarFullNumber) * speedKmh / Settings.BarFullGauge);
    }
    return Settings.BarFullNumber;
}

bool WestModeActive() {
    return Settings.West == 1 || (Settings.West == 2 && ProtectionState.westSwitch);
}

// The cut-out input, power-on through the self-test, and the pattern
// engine's frame. Returns with the pattern system's state for this frame.
void RunPatternSystem(int32_t cutOutInput, float frameDistanceM) {
    ProtectionStateRecord& s = ProtectionState;
    if (cutOutInput != 0 && s.powerLamp) {
        ResetForCutOut();
        return;
    }
    // The system powers on in the first frame with the brake handle out of
    // emergency, and tests itself (emergency brake) for five seconds.
    if (cutOutInput == 0 && s.brakeNotch < s.emergencyNotch && !s.powerLamp) {
        s.powerLamp = true;
        s.selfTest = true;
        if (s.selfTestEndMs == 0) {
            s.selfTestEndMs = WrapAdd(s.nowMs, kSelfTestMs);
        }
    }
    if (s.selfTestEndMs > 0 && s.selfTestEndMs < s.nowMs) {
        s.powerLamp = true;
        s.selfTest = false;
        s.brakeDemand = kBrakeNone;
        s.selfTestEndMs = 0;
    }
    if (s.powerLamp) {
        // The distance meter assumes an 860 mm wheel; a smaller wheel makes
        // every target come up early. Before any vehicle is described the
        // diameter is 0: count that as the nominal wheel.
        const int32_t wheelMm = s.wheelDiameter != 0 ? s.wheelDiameter : kNominalWheelDiameterMm;
        const double correctedDistanceM = static_cast<double>(frameDistanceM) *
                                          static_cast<double>(kNominalWheelDiameterMm) /
                                          static_cast<double>(wheelMm);
        UpdatePatterns(correctedDistanceM);
    }
}

void CountDownStopClear(float frameDistanceM) {
    ProtectionStateRecord& s = ProtectionState;
    if (s.stopClearDistance < 0.0) {
        s.stopDistance = 0.0;
        s.stopClearDistance = 0.0;
        if (s.stopMode == 1) {
            s.stopMode = 0;
        }
    } else if (s.stopClearDistance > 0.0) {
        // Counted with the uncorrected distance.
        s.stopClearDistance -= static_cast<double>(frameDistanceM);
    }
}

void WritePatternSlots(int32_t* panel, int32_t* sound) {
    const ProtectionStateRecord& s = ProtectionState;
    panel[kPanelPowerLamp] = Flag(s.powerLamp);
    panel[kPanelApproachLamp] = Flag(s.approachLamp);
    panel[kPanelReleaseLamp] = Flag(s.releaseLamp);
    panel[kPanelBrakeLamp] = Flag(s.brakeLamp);
    int32_t indicator = 0;
    if (s.stopMode == 1) {
        indicator = 1;
    } else if (WestModeActive() && (s.stopMode == 2 || s.patternsActive)) {
        indicator = 2;
    }
    panel[kPanelPatternIndicator] = indicator;
    panel[kPanelSelfTestLamp] = Flag(s.selfTest);

    // The west variant sounds alternating chimes A and B; the other one a
    // bell. With West 1 both are sounded.
    const bool bell = !(Settings.West == 2 && s.westSwitch);
    if (WestModeActive()) {
        sound[kSoundChimeA] = s.chimeASound;
        sound[kSoundChimeB] = s.chimeBSound;
    }
    if (bell) {
        sound[kSoundBell] = s.bellSound;
    }
}

void WriteBars(int32_t* panel) {
    const ProtectionStateRecord& s = ProtectionState;
    if (s.powerLamp && !s.releaseLamp) {
        panel[kPanelSpeedBar] = Bar(s.speedKmh);
        panel[kPanelPatternSpeedBar] = Bar(s.patternSpeed);
    } else {
        panel[kPanelSpeedBar] = 0;
        panel[kPanelPatternSpeedBar] = Settings.BarFullNumber;
    }
}

}  // namespace

Handles RunFrame(float speedKmh, int32_t timeMs, int32_t* panel, int32_t* sound) {
    ProtectionStateRecord& s = ProtectionState;
    s.frameMs = WrapSub(timeMs, s.nowMs);
    s.nowMs = timeMs;
    s.speedKmh = static_cast<double>(std::fabs(speedKmh));
    // Signed metres this frame, in single precision throughout.
    const float frameDistanceM = static_cast<float>(s.frameMs) * speedKmh / kMsKmhPerMetre;

    // Outputs from the demand as it stands at the start of the frame; a
    // demand raised during this frame reaches the brake in the next one.
    Handles out{};
    if (s.brakeDemand == kBrakeEmergency || s.ebTripped) {
        out.brake = s.emergencyNotch;
    } else if (s.brakeDemand == kBrakeFullService && s.brakeNotch < s.emergencyNotch) {
        out.brake = WrapSub(s.emergencyNotch, 1);
    } else {
        out.brake = s.brakeNotch;
    }
    // Rolling against the reverser's direction faster than 7 km/h.
    if (static_cast<float>(s.reverser) * speedKmh < kReverseRollLimitKmh && s.powerLamp) {
        s.brakeDemand = kBrakeEmergency;
    }
    const bool doorsBlockPower = Settings.DIR != 0 && !s.doorsClosed;
    out.power = (doorsBlockPower || s.brakeDemand != kBrakeNone || s.ebTripped) ? 0 : s.powerNotch;
    out.reverser = s.reverser;

    if (Settings.PEnabled != 0) {
        RunPatternSystem(panel[kPanelCutOutInput], frameDistanceM);
        CountDownStopClear(frameDistanceM);
    }
    if (Settings.EBEnabled != 0) {
        VigilanceStep();
    }
    if (Settings.PEnabled != 0) {
        WritePatternSlots(panel, sound);
    }
    if (Settings.EBEnabled != 0) {
        panel[kPanelVigilanceLamp] = Flag(s.ebLamp);
        sound[kSoundVigilanceBuzzer] = s.ebBuzzer;
    }
    if (Settings.PEnabled != 0) {
        WriteBars(panel);
    }
    return out;
}
