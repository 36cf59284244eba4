#include "pattern/patterns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/host_interface.h"
#include "pattern/curves.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

constexpr double kRestrictedSpeedKmh = 15.0;      // ceiling inside the restricted zone
constexpr double kRestrictedWarnSpeedKmh = 10.0;  // warning speed inside the restricted zone
constexpr int32_t kApproachChimePeriodMs = 4000;  // alternating chimes while warning
constexpr int32_t kBrakeChimePeriodMs = 1500;     // alternating chimes while braking

void StrikeChime(int32_t periodMs) {
    SoundsRecord& sounds = ProtectionState.sounds;
    if (sounds.chimeToggle) {
        sounds.chimeB = kSoundPlayOnce;
    } else {
        sounds.chimeA = kSoundPlayOnce;
    }
    sounds.chimeToggle = !sounds.chimeToggle;
    // The period is added to the previous due time, so a chime that fell
    // behind catches up one period per frame.
    sounds.nextChimeMs = WrapAdd(sounds.nextChimeMs, periodMs);
}

// The limit slots in force, one bit each (bit i for slot i), so that a
// frame visits only those and an idle one none.
using LimitSlots = uint32_t;

// Counts the targets in force down by distanceM and retires limit 0 once
// well past its point. Returns the limit slots still in force.
LimitSlots CountDownTargets(double distanceM) {
    TargetsRecord& t = ProtectionState.targets;
    if (!AnyTargetDistanceInForce(t)) {
        // What the count-down below does with every distance at 0: the
        // restricted zone and limit 0 are set to 0, the rest stay.
        t.restrictDistance = 0.0;
        t.limitDistance[0] = 0.0;
        return 0;
    }
    if (t.stopDistance != 0.0) {
        t.stopDistance -= distanceM;
        t.stopMode = RaisedStopMode(t.stopMode);
    }
    if (t.restrictDistance > 0.0) {
        t.restrictDistance -= distanceM;
    } else {
        t.restrictDistance = 0.0;
    }
    // Limit 0 alone retires by distance, once well past its point.
    if (t.limitDistance[0] > kLimit0RetireM && t.limitDistance[0] != 0.0) {
        t.limitDistance[0] -= distanceM;
    } else {
        t.limitDistance[0] = 0.0;
    }
    // Each slot is taken after its count: a distance counted to exactly 0
    // empties it.
    LimitSlots inForce = t.limitDistance[0] != 0.0 ? 1U : 0U;
    for (int i = 1; i < kLimitSlots; ++i) {
        if (t.limitDistance[i] != 0.0) {
            t.limitDistance[i] -= distanceM;
            if (t.limitDistance[i] != 0.0) {
                inForce |= LimitSlots{1} << i;
            }
        }
    }
    return inForce;
}

bool InForce(LimitSlots slots, int slot) { return ((slots >> slot) & 1U) != 0; }

// The lowest of some limit curves, kept without a root: the lowest square
// of a curve whose point is still ahead, and the lowest flat speed of a
// limit already passed (or at a NaN distance). A correctly rounded square
// root never falls as its argument grows, so the lowest curve is, to the
// bit, the root of the lowest square. A NaN square (an infinite distance on
// a zero slope) is never kept, as its NaN curve never was; with no curve
// kept the speed is infinite, which no pattern takes.
struct LowestCurve {
    double square = std::numeric_limits<double>::infinity();
    double flatKmh = std::numeric_limits<double>::infinity();
};

void KeepLower(double& lowest, double candidate) {
    if (lowest > candidate) {
        lowest = candidate;
    }
}

void AddCurve(LowestCurve& lowest, double slope, double distanceM, int32_t targetKmh) {
    if (distanceM > 0.0) {
        KeepLower(lowest.square, CurveSquareOnSlope(slope, distanceM, targetKmh));
    } else {
        KeepLower(lowest.flatKmh, static_cast<double>(targetKmh));
    }
}

// With no curve ahead there is no root to take: the root of the infinite
// square would lose to any flat speed.
double LowestCurveKmh(const LowestCurve& lowest) {
    if (lowest.square == std::numeric_limits<double>::infinity()) {
        return lowest.flatKmh;
    }
    return std::min(std::sqrt(lowest.square), lowest.flatKmh);
}

// The lowest limit curves in force at the train: for the brake pattern,
// limit 0's curve taken one metre further out; for the approach pattern,
// at its distance. At most two roots a frame, not one per limit; one
// while limit 0 is not in force, when both patterns share one curve.
struct LimitCurves {
    double brakeKmh;
    double approachKmh;
};

LimitCurves LowestLimitCurves(double slope, LimitSlots limits) {
    const TargetsRecord& t = ProtectionState.targets;
    LowestCurve shared;  // limits 1-4 have one curve for both patterns
    for (int i = 1; i < kLimitSlots; ++i) {
        if (InForce(limits, i)) {
            AddCurve(shared, slope, t.limitDistance[i], t.limitSpeed[i]);
        }
    }
    if (!InForce(limits, 0)) {
        const double sharedKmh = LowestCurveKmh(shared);
        return {sharedKmh, sharedKmh};
    }
    LowestCurve brake = shared;
    LowestCurve approach = shared;
    AddCurve(brake, slope, t.limitDistance[0] + static_cast<double>(kLimit0StoredShortM), t.limitSpeed[0]);
    AddCurve(approach, slope, t.limitDistance[0], t.limitSpeed[0]);
    return {LowestCurveKmh(brake), LowestCurveKmh(approach)};
}

bool ApproachWarning(double speedKmh, double ceilingKmh, LimitSlots limits) {
    const ProtectionStateRecord& s = ProtectionState;
    const TargetsRecord& t = s.targets;
    const double v = speedKmh;
    if (t.restrictDistance > 0.0 && v > kRestrictedWarnSpeedKmh) {
        return true;
    }
    if (v > ceilingKmh) {
        return true;
    }
    if (t.stopDistance == 0.0 && limits == 0) {
        return false;
    }
    const double decel = CurveDeceleration(Settings.Pdecelerate);
    if (t.stopDistance != 0.0 &&
        BrakingDistanceAt(decel, v, 0) + static_cast<double>(Settings.Margin) > t.stopDistance - kApproachLookAheadM &&
        v > static_cast<double>(s.patterns.westOffsetKmh)) {
        return true;
    }
    for (int i = 0; (limits >> i) != 0; ++i) {
        if (InForce(limits, i) &&
            BrakingDistanceAt(decel, v, t.limitSpeed[i]) > t.limitDistance[i] - kApproachLookAheadM &&
            v > static_cast<double>(WrapSub(t.limitSpeed[i], kApproachOffsetKmh))) {
            return true;
        }
    }
    return false;
}

// The ceiling of the approach pattern: 5 km/h beneath the maximum speed.
double CeilingKmh() { return static_cast<double>(WrapSub(Settings.PMaxspeed, kApproachOffsetKmh)); }

// The speed a stop target warns above follows the variant in force; with
// BySwitch and the switch off it stays as it was.
void SetWestOffset() {
    const ProtectionStateRecord& s = ProtectionState;
    PatternsRecord& patterns = ProtectionState.patterns;
    if (s.vehicle.west == WestSetting::Off) {
        patterns.westOffsetKmh = -kApproachOffsetKmh;
    } else if (WestModeActive(s.vehicle.west, s.beacons.westSwitch)) {
        patterns.westOffsetKmh = kApproachOffsetKmh;
    }
}

// Whether, with no limit in force after the count-down, a frame leaves
// everything as it found it but the patterns: no zone or stop mode in
// force (a stop target has raised the mode in the count-down) and none
// ending (the bell), a margin that leaves no stop target speed without a
// stop target, no demand, self-test, lamp or release window to hold or
// end, and a train within the ceiling and the maximum speed (a NaN speed
// exceeds neither, as in the comparisons below). Most frames are such
// frames.
bool NothingToDecide(double speedKmh, BrakeDemand demandAtStart) {
    const ProtectionStateRecord& s = ProtectionState;
    const TargetsRecord& t = s.targets;
    return t.restrictDistance == 0.0 && t.stopMode == StopMode::None && !s.patterns.active &&
           Settings.Margin >= 0 && demandAtStart == BrakeDemand::None && !s.power.selfTest && !s.lamps.approach &&
           !s.lamps.brake && !s.lamps.release && !s.releaseSwitch.pending && !(speedKmh > CeilingKmh()) &&
           !(speedKmh > static_cast<double>(Settings.PMaxspeed));
}

// Every rule of the frame after the count-down, for a frame with
// something in force or to end; returns the pattern speed it published.
// Kept out of line: inlined, the registers it needs would be saved and
// restored in every frame, the quiet ones too.
[[gnu::noinline]] double DecidePatterns(LimitSlots limits) {
    ProtectionStateRecord& s = ProtectionState;
    const TargetsRecord& t = s.targets;
    PatternsRecord& patterns = s.patterns;
    // Every decision below reads the demand as the frame found it.
    const BrakeDemand demandAtStart = s.brakeDemand;
    const double v = s.frame.speedKmh;
    const int32_t nowMs = s.frame.nowMs;
    int32_t bell = kSoundContinue;

    // The curves' slope, wanted only by a root: of a limit in force, or of
    // the stop target beyond its margin. A frame with nothing in force has
    // none to take.
    const double stopBeforeMarginM = t.stopDistance - static_cast<double>(Settings.Margin);
    const double slope = limits != 0 || stopBeforeMarginM > 0.0 ? CurveSlope(Settings.Pdecelerate) : 0.0;

    // Anything in force? A counted stop target has raised the stop mode.
    const bool active = limits != 0 || t.restrictDistance != 0.0 || t.stopMode != StopMode::None;
    if (active != patterns.active) {
        bell = kSoundPlayOnce;
    }
    patterns.active = active;

    // The brake pattern, the lowest limit curve under the maximum speed, and
    // the approach pattern, 5 km/h beneath the limit curves and the ceiling.
    // Taking 5 km/h off never reorders two speeds, so it is taken off the
    // lowest curve alone.
    double brakePattern = static_cast<double>(Settings.PMaxspeed);
    const double ceilingKmh = CeilingKmh();
    double approach = ceilingKmh;
    if (limits != 0) {
        const LimitCurves curves = LowestLimitCurves(slope, limits);
        KeepLower(brakePattern, curves.brakeKmh);
        KeepLower(approach, curves.approachKmh - kApproachOffsetKmh);
    }
    if (brakePattern > kRestrictedSpeedKmh && t.restrictDistance > 0.0) {
        brakePattern = kRestrictedSpeedKmh;
    }
    patterns.approachSpeed = approach;

    // Release speed: while an intervention lasts it only ever falls with the
    // approach pattern; without one it is back at the ceiling.
    if (demandAtStart != BrakeDemand::None) {
        if (patterns.releaseSpeed > approach) {
            patterns.releaseSpeed = approach;
        }
    } else {
        patterns.releaseSpeed = ceilingKmh;
    }

    // Approach warning and its alternating chimes.
    SetWestOffset();
    if (ApproachWarning(v, ceilingKmh, limits)) {
        if (!s.lamps.approach) {
            bell = kSoundPlayOnce;
            s.sounds.chimeToggle = false;
            s.sounds.nextChimeMs = nowMs;
        }
        s.lamps.approach = true;
        if (TimeReached(s.sounds.nextChimeMs, nowMs) && demandAtStart == BrakeDemand::None) {
            StrikeChime(kApproachChimePeriodMs);
        }
    } else {
        if (s.lamps.approach) {
            bell = kSoundPlayOnce;
        }
        s.lamps.approach = false;
    }

    // Release switch.
    const bool released = ReleaseWindowOpen(s.releaseSwitch, nowMs);
    if (released != s.lamps.release) {
        bell = kSoundPlayOnce;
    }
    s.lamps.release = released;
    s.sounds.bell = bell;

    // Brake demand: the first rule that applies decides. The restricted zone
    // and the stop target act on a demand that is not yet emergency; the
    // brake pattern only where there is none.
    const double stopTargetKmh = StopTargetSpeedOnSlope(slope, t.stopDistance, Settings.Margin);
    const BrakeDemand overspeedLevel = Settings.PEnabled < 0 ? BrakeDemand::Emergency : BrakeDemand::FullService;
    const bool belowEmergency = demandAtStart != BrakeDemand::Emergency;
    if (s.power.selfTest) {
        SetBrakeDemand(released ? BrakeDemand::None : BrakeDemand::Emergency);
    } else if (v > kRestrictedSpeedKmh && t.restrictDistance > 0.0 && belowEmergency && !released) {
        SetBrakeDemand(BrakeDemand::Emergency);
    } else if (v > stopTargetKmh && stopTargetKmh > 0.0 && belowEmergency && !released) {
        SetBrakeDemand(overspeedLevel);
        patterns.releaseSpeed = 0.0;  // a stop-target intervention never ends by speed
    } else if (v > brakePattern && demandAtStart == BrakeDemand::None && !released) {
        SetBrakeDemand(overspeedLevel);
    } else if (released || (demandAtStart == BrakeDemand::FullService && patterns.releaseSpeed > v)) {
        SetBrakeDemand(BrakeDemand::None);
    }

    // Brake lamp and its faster chimes, silent at a standstill.
    if (s.brakeDemand != BrakeDemand::None) {
        if (!s.lamps.brake) {
            s.sounds.bell = kSoundPlayOnce;
            s.sounds.chimeToggle = false;
            s.sounds.nextChimeMs = nowMs;
        }
        s.lamps.brake = true;
        if (TimeReached(s.sounds.nextChimeMs, nowMs) && v != 0.0) {
            StrikeChime(kBrakeChimePeriodMs);
        }
    } else {
        if (s.lamps.brake) {
            s.sounds.bell = kSoundPlayOnce;
        }
        s.lamps.brake = false;
    }

    // The published pattern also shows the stop target; the brake decision
    // above has already compared against the brake pattern and the stop
    // target separately.
    const double patternKmh = t.stopDistance != 0.0 && brakePattern > stopTargetKmh ? stopTargetKmh : brakePattern;
    patterns.patternSpeed = patternKmh;
    return patternKmh;
}

}  // namespace

double UpdatePatterns(double distanceM) {
    ProtectionStateRecord& s = ProtectionState;
    PatternsRecord& patterns = s.patterns;
    // Frame start: no sound event yet.
    s.sounds.chimeA = kSoundContinue;
    s.sounds.chimeB = kSoundContinue;
    const LimitSlots limits = CountDownTargets(distanceM);
    if (limits == 0 && NothingToDecide(s.frame.speedKmh, s.brakeDemand)) {
        // What the rules come to in such a frame: the patterns at the
        // maximum speed and its ceiling, no sound event, every lamp and the
        // demand left off.
        s.sounds.bell = kSoundContinue;
        patterns.approachSpeed = CeilingKmh();
        patterns.releaseSpeed = CeilingKmh();
        SetWestOffset();
        const double patternKmh = static_cast<double>(Settings.PMaxspeed);
        patterns.patternSpeed = patternKmh;
        return patternKmh;
    }
    return DecidePatterns(limits);
}
