#include <cmath>
#include <limits>

#include "beacon/beacon.h"
#include "pattern/patterns.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "vigilance/vigilance.h"

namespace {

constexpr float kReverseRollLimitKmh = -7.0F;  // reverser x speed below this: rolling back
constexpr float kMsKmhPerMetre = 3600.0F;      // km/h times ms over this is metres

int32_t Flag(bool value) { return value ? 1 : 0; }

// Truncation toward zero that saturates instead of overflowing, for bar
// values computed from settings that could be anything. Every value
// strictly between the two bounds truncates into the range (those next to
// a bound to that bound's limit); a NaN is neither above nor below them
// and gives 0.
int32_t TruncateToInt32(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int32_t>(value);
    }
    if (value > 0.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < 0.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return 0;
}

int32_t Bar(double speedKmh) {
    if (speedKmh < Settings.BarFullGauge) {
        return TruncateToInt32(static_cast<double>(Settings.BarFullNumber) * speedKmh / Settings.BarFullGauge);
    }
    return Settings.BarFullNumber;
}

// The distance meter assumes an 860 mm wheel; a smaller wheel makes every
// target come up early. Before any vehicle is described the diameter is 0:
// count that as the nominal wheel.
double WheelCorrectedDistance(float frameDistanceM) {
    const int32_t diameterMm = ProtectionState.vehicle.wheelDiameterMm;
    const int32_t wheelMm = diameterMm != 0 ? diameterMm : kNominalWheelDiameterMm;
    return static_cast<double>(frameDistanceM) * static_cast<double>(kNominalWheelDiameterMm) /
           static_cast<double>(wheelMm);
}

// The plain variant rings the bell; the west variant sounds alternating
// chimes A and B, and with West On the bell as well.
bool BellSounded(WestSetting west, bool westSwitch) { return !(west == WestSetting::BySwitch && westSwitch); }

// Everything is read before the first slot is written: the compiler cannot
// tell the host's arrays from the state's own integers, and would read
// each field again after every write.
void WritePatternSlots(int32_t* panel, int32_t* sound) {
    const ProtectionStateRecord& s = ProtectionState;
    const bool westActive = WestModeActive(s.vehicle.west, s.beacons.westSwitch);
    const bool bellSounded = BellSounded(s.vehicle.west, s.beacons.westSwitch);
    int32_t indicator = 0;
    if (s.targets.stopMode == StopMode::StopTarget) {
        indicator = 1;
    } else if (westActive && (s.targets.stopMode == StopMode::PatternsOnly || s.patterns.active)) {
        indicator = 2;
    }
    const int32_t powerLamp = Flag(s.power.on);
    const int32_t approachLamp = Flag(s.lamps.approach);
    const int32_t releaseLamp = Flag(s.lamps.release);
    const int32_t brakeLamp = Flag(s.lamps.brake);
    const int32_t selfTestLamp = Flag(s.power.selfTest);
    const SoundsRecord sounds = s.sounds;

    panel[kPanelPowerLamp] = powerLamp;
    panel[kPanelApproachLamp] = approachLamp;
    panel[kPanelReleaseLamp] = releaseLamp;
    panel[kPanelBrakeLamp] = brakeLamp;
    panel[kPanelPatternIndicator] = indicator;
    panel[kPanelSelfTestLamp] = selfTestLamp;
    if (westActive) {
        sound[kSoundChimeA] = sounds.chimeA;
        sound[kSoundChimeB] = sounds.chimeB;
    }
    if (bellSounded) {
        sound[kSoundBell] = sounds.bell;
    }
}

// patternKmh: the pattern speed the engine published this frame, shown
// only while the system is powered (and so ran the engine).
void WriteBars(int32_t* panel, double patternKmh) {
    const ProtectionStateRecord& s = ProtectionState;
    if (s.power.on && !s.lamps.release) {
        const int32_t speedBar = Bar(s.frame.speedKmh);
        const int32_t patternSpeedBar = Bar(patternKmh);
        panel[kPanelSpeedBar] = speedBar;
        panel[kPanelPatternSpeedBar] = patternSpeedBar;
    } else {
        panel[kPanelSpeedBar] = 0;
        panel[kPanelPatternSpeedBar] = Settings.BarFullNumber;
    }
}

}  // namespace

void RunFrame(float speedKmh, int32_t timeMs, int32_t* panel, int32_t* sound, Handles* result) {
    ProtectionStateRecord& s = ProtectionState;
    s.frame.frameMs = WrapSub(timeMs, s.frame.nowMs);
    s.frame.nowMs = timeMs;
    EndRunOutReleaseWindow(timeMs);
    s.frame.speedKmh = static_cast<double>(std::fabs(speedKmh));
    // Signed metres this frame, in single precision throughout.
    const float frameDistanceM = static_cast<float>(s.frame.frameMs) * speedKmh / kMsKmhPerMetre;

    // Outputs from the demand as it stands at the start of the frame; a
    // demand raised during this frame reaches the brake in the next one.
    const int32_t emergencyNotch = s.vehicle.emergencyNotch;
    Handles out{};
    if (s.brakeDemand == BrakeDemand::Emergency || s.vigilance.tripped) {
        out.brake = emergencyNotch;
    } else if (s.brakeDemand == BrakeDemand::FullService && s.driver.brakeNotch < emergencyNotch) {
        out.brake = WrapSub(emergencyNotch, 1);
    } else {
        out.brake = s.driver.brakeNotch;
    }
    // Rolling against the reverser's direction faster than 7 km/h.
    if (static_cast<float>(s.driver.reverser) * speedKmh < kReverseRollLimitKmh && s.power.on) {
        SetBrakeDemand(BrakeDemand::Emergency);
    }
    const bool doorsBlockPower = Settings.DIR != 0 && !s.driver.doorsClosed;
    out.power = (doorsBlockPower || s.brakeDemand != BrakeDemand::None || s.vigilance.tripped) ? 0
                                                                                              : s.driver.powerNotch;
    out.reverser = s.driver.reverser;

    // Exactly the three words; the rest of the host's storage is its own.
    // Written rather than returned: the compiler would pass the record back
    // through memory in pieces and read it whole, a read that waits until
    // the pieces have left the store queue. Written now, and the vigilance
    // device run now, because the pattern system reads nothing that either
    // writes and writes nothing that the device reads: what they hold need
    // not stay in registers across its rules.
    result->brake = out.brake;
    result->power = out.power;
    result->reverser = out.reverser;
    if (Settings.EBEnabled != 0) {
        VigilanceStep();
        panel[kPanelVigilanceLamp] = Flag(s.vigilance.lamp);
        sound[kSoundVigilanceBuzzer] = s.vigilance.buzzer;
    }

    // The bar gauge's pattern speed is taken from the engine's return rather
    // than read back from the record: it ends the frame's longest chain of
    // arithmetic, and where the engine is inlined into the frame the value
    // never goes through memory on its way.
    double patternKmh = 0.0;
    if (Settings.PEnabled != 0) {
        if (PowerPatternSystem(panel[kPanelCutOutInput])) {
            // The wheel correction divides, and the count-down alone reads
            // it: a frame with nothing to count does not wait for it.
            patternKmh =
                UpdatePatterns(AnyTargetDistanceInForce(s.targets) ? WheelCorrectedDistance(frameDistanceM) : 0.0);
        }
        CountDownStopClear(frameDistanceM);
        WritePatternSlots(panel, sound);
        WriteBars(panel, patternKmh);
    }
}
