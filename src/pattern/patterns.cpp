#include "pattern/patterns.h"

#include <algorithm>
#include <cmath>

#include "host/host_interface.h"
#include "settings/settings.h"
#include "state/protection_state.h"

double CurveDeceleration() {
    const double decel = Settings.Pdecelerate;
    // A comparison with NaN is false, so a NaN or negative deceleration would
    // give curves that never brake; read them as the absent value 0.0.
    return (decel > 0.0 && std::isfinite(decel)) ? decel : 0.0;
}

namespace {

double SquaredKmh(int32_t speedKmh) {
    // Widened: the product of two 32-bit values must not overflow.
    const int64_t s = speedKmh;
    return static_cast<double>(s * s);
}

}  // namespace

double CurveSpeed(double distanceM, int32_t targetKmh) {
    if (distanceM > 0.0) {
        return std::sqrt(CurveDeceleration() * kCurveFactor * distanceM + SquaredKmh(targetKmh));
    }
    // Past the point the limit speed itself applies. Exactly at the point
    // (only limit 0 can ask, with its extra metre) both sides agree on it.
    return static_cast<double>(targetKmh);
}

double StopTargetSpeed() {
    const double stopM = ProtectionState.stopDistance;
    const double beforeMarginM = stopM - static_cast<double>(Settings.Margin);
    if (beforeMarginM > 0.0) {
        return std::max(kStopTargetFloorKmh, std::sqrt(CurveDeceleration() * kCurveFactor * beforeMarginM));
    }
    if (stopM > 0.0) {
        return kStopTargetFloorKmh;
    }
    return 0.0;
}

double BrakingDistance(double speedKmh, int32_t targetKmh) {
    return (speedKmh * speedKmh - SquaredKmh(targetKmh)) / kCurveFactor / CurveDeceleration();
}

namespace {

void StrikeChime(int32_t periodMs) {
    ProtectionStateRecord& s = ProtectionState;
    if (s.chimeToggle) {
        s.chimeBSound = kSoundPlayOnce;
    } else {
        s.chimeASound = kSoundPlayOnce;
    }
    s.chimeToggle = !s.chimeToggle;
    // The period is added to the previous due time, so a chime that fell
    // behind catches up one period per frame.
    s.nextChimeMs = WrapAdd(s.nextChimeMs, periodMs);
}

void CountDownTargets(double distanceM) {
    ProtectionStateRecord& s = ProtectionState;
    if (s.stopDistance != 0.0) {
        s.stopDistance -= distanceM;
        if (s.stopMode < 1) {
            s.stopMode = 1;
        }
    }
    if (s.restrictDistance > 0.0) {
        s.restrictDistance -= distanceM;
    } else {
        s.restrictDistance = 0.0;
    }
    // Limit 0 alone retires by distance, once well past its point.
    if (s.limitDistance[0] > kLimit0RetireM && s.limitDistance[0] != 0.0) {
        s.limitDistance[0] -= distanceM;
    } else {
        s.limitDistance[0] = 0.0;
    }
    for (int i = 1; i < kLimitSlots; ++i) {
        if (s.limitDistance[i] != 0.0) {
            s.limitDistance[i] -= distanceM;
        }
    }
}

bool ApproachWarning(double speedKmh, double ceilingKmh) {
    const ProtectionStateRecord& s = ProtectionState;
    const double v = speedKmh;
    if (s.restrictDistance > 0.0 && v > kRestrictedWarnSpeedKmh) {
        return true;
    }
    if (v > ceilingKmh) {
        return true;
    }
    if (s.stopDistance != 0.0 &&
        BrakingDistance(v, 0) + static_cast<double>(Settings.Margin) > s.stopDistance - kApproachLookAheadM &&
        v > static_cast<double>(s.westOffset)) {
        return true;
    }
    for (int i = 0; i < kLimitSlots; ++i) {
        if (s.limitDistance[i] != 0.0 &&
            BrakingDistance(v, s.limitSpeed[i]) > s.limitDistance[i] - kApproachLookAheadM &&
            v > static_cast<double>(WrapSub(s.limitSpeed[i], kApproachOffsetKmh))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void UpdatePatterns(double distanceM) {
    ProtectionStateRecord& s = ProtectionState;
    const int32_t demandAtStart = s.brakeDemand;  // b0: decisions below read the demand as the frame found it
    const double v = s.speedKmh;

    // Frame start: no sound event yet.
    s.chimeASound = kSoundContinue;
    s.chimeBSound = kSoundContinue;
    int32_t bell = kSoundContinue;

    CountDownTargets(distanceM);

    // Anything in force? A counted stop target has raised stopMode.
    bool active = s.restrictDistance != 0.0 || s.stopMode != 0;
    for (int i = 0; i < kLimitSlots; ++i) {
        active = active || s.limitDistance[i] != 0.0;
    }
    if (active != s.patternsActive) {
        bell = kSoundPlayOnce;
    }
    s.patternsActive = active;

    // Brake pattern U: the lowest limit curve under the maximum speed. Limit
    // 0's curve is taken one metre further out than its distance.
    double brakePattern = static_cast<double>(Settings.PMaxspeed);
    s.patternSpeed = brakePattern;
    for (int i = 0; i < kLimitSlots; ++i) {
        if (s.limitDistance[i] == 0.0) {
            continue;
        }
        const double curveM = i == 0 ? s.limitDistance[0] + 1.0 : s.limitDistance[i];
        const double curveKmh = CurveSpeed(curveM, s.limitSpeed[i]);
        if (brakePattern > curveKmh) {
            brakePattern = curveKmh;
            s.patternSpeed = brakePattern;
        }
    }
    if (brakePattern > kRestrictedSpeedKmh && s.restrictDistance > 0.0) {
        brakePattern = kRestrictedSpeedKmh;
        s.patternSpeed = brakePattern;
    }

    // Approach pattern A, 5 km/h beneath the limit curves.
    const double ceilingKmh = static_cast<double>(WrapSub(Settings.PMaxspeed, kApproachOffsetKmh));  // A0
    double approach = ceilingKmh;
    s.approachSpeed = approach;
    for (int i = 0; i < kLimitSlots; ++i) {
        if (s.limitDistance[i] == 0.0) {
            continue;
        }
        const double curveKmh = CurveSpeed(s.limitDistance[i], s.limitSpeed[i]) - kApproachOffsetKmh;
        if (approach > curveKmh) {
            approach = curveKmh;
            s.approachSpeed = approach;
        }
    }

    // Release speed: while an intervention lasts it only ever falls with the
    // approach pattern; without one it is back at the ceiling.
    if (demandAtStart > kBrakeNone) {
        if (s.releaseSpeed > approach) {
            s.releaseSpeed = approach;
        }
    } else {
        s.releaseSpeed = ceilingKmh;
    }

    // Approach warning and its alternating chimes.
    if (Settings.West == 0) {
        s.westOffset = -kApproachOffsetKmh;
    } else if (Settings.West == 1 || (Settings.West == 2 && s.westSwitch)) {
        s.westOffset = kApproachOffsetKmh;
    }
    if (ApproachWarning(v, ceilingKmh)) {
        if (!s.approachLamp) {
            bell = kSoundPlayOnce;
            s.chimeToggle = false;
            s.nextChimeMs = s.nowMs;
        }
        s.approachLamp = true;
        if (s.nextChimeMs <= s.nowMs && demandAtStart == kBrakeNone) {
            StrikeChime(kApproachChimePeriodMs);
        }
    } else {
        if (s.approachLamp) {
            bell = kSoundPlayOnce;
        }
        s.approachLamp = false;
    }

    // Release switch.
    const bool released = s.nowMs < s.releaseUntilMs;
    if (released != s.releaseLamp) {
        bell = kSoundPlayOnce;
    }
    s.releaseLamp = released;
    s.bellSound = bell;

    // Brake demand: the first rule that applies decides.
    const double stopTargetKmh = StopTargetSpeed();  // T
    const int32_t overspeedLevel = Settings.PEnabled < 0 ? kBrakeEmergency : kBrakeFullService;
    if (s.selfTest) {
        s.brakeDemand = released ? kBrakeNone : kBrakeEmergency;
    } else if (v > kRestrictedSpeedKmh && s.restrictDistance > 0.0 && demandAtStart <= kBrakeFullService &&
               !released) {
        s.brakeDemand = kBrakeEmergency;
    } else if (v > stopTargetKmh && stopTargetKmh > 0.0 && demandAtStart <= kBrakeFullService && !released) {
        s.brakeDemand = overspeedLevel;
        s.releaseSpeed = 0.0;  // a stop-target intervention never ends by speed
    } else if (v > brakePattern && demandAtStart == kBrakeNone && !released) {
        s.brakeDemand = overspeedLevel;
    } else if (released || (demandAtStart == kBrakeFullService && s.releaseSpeed > v)) {
        s.brakeDemand = kBrakeNone;
    } else {
        s.brakeDemand = demandAtStart;
    }

    // Brake lamp and its faster chimes, silent at a standstill.
    if (s.brakeDemand != kBrakeNone) {
        if (!s.brakeLamp) {
            s.bellSound = kSoundPlayOnce;
            s.chimeToggle = false;
            s.nextChimeMs = s.nowMs;
        }
        s.brakeLamp = true;
        if (s.nextChimeMs <= s.nowMs && v != 0.0) {
            StrikeChime(kBrakeChimePeriodMs);
        }
    } else {
        if (s.brakeLamp) {
            s.bellSound = kSoundPlayOnce;
        }
        s.brakeLamp = false;
    }

    // The published pattern also shows the stop target; the brake decision
    // above has already compared against U and T separately.
    if (s.stopDistance != 0.0 && brakePattern > stopTargetKmh) {
        s.patternSpeed = stopTargetKmh;
    }
}
