// The pattern engine: braking curves, the release speed, the approach
// warning, the brake demand, the lamps, the bell and the chimes. Every
// test drives UpdatePatterns by hand with the default settings
// (PMaxspeed 120 km/h, Pdecelerate 2.4 km/h/s, Margin 10 m) unless it
// says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "host/host_interface.h"
#include "pattern/curves.h"
#include "pattern/patterns.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "state_print.h"

namespace {

// Half of the 0.01 km/h step of the two-decimal speeds in the tables, so an expected 58.79 accepts
// any result that rounds to it, such as sqrt(3456) = 58.7877.
constexpr double kTolKmh = 0.005;
// A fixed frame time for the tests whose outcome rests only on speeds and distances; the chime
// tests set their own times.
constexpr int32_t kNowMs = 100000;

using Arrange = void (*)(ProtectionStateRecord&);

// One frame of the pattern engine at host time nowMs and speed speedKmh.
void Call(int32_t nowMs, double speedKmh, double distanceM = 0.0) {
    // UpdatePatterns takes time and speed from the shared frame record, so both are written before
    // it runs. distanceM is the travel since the last frame, and the call subtracts it from every
    // target distance in force: a stop target at 300 m with 2.0 leaves 298.
    ProtectionState.frame.nowMs = nowMs;
    ProtectionState.frame.speedKmh = speedKmh;
    UpdatePatterns(distanceM);
}

// The fixture only resets. Settings and ProtectionState are globals shared by every call, so the
// table-driven tests reset again for each case.
class PatternTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLibraryLoad(); }
};

// Each case resets, arranges some targets and runs one frame at a standstill, so only the curves
// decide the patterns. For example, a limit of 45 at 300 m gives sqrt(45² + 2.4·7.2·300) =
// sqrt(7209) = 84.91 for the brake pattern and 5 less, 79.91, for the approach pattern. With
// nothing in force the patterns are PMaxspeed 120 and 115.
TEST_F(PatternTest, CurvesWithTheDefaultSettings) {
    struct Case {
        const char* name;
        Arrange arrange;
        double patternKmh;
        double approachKmh;
    };
    // The stop target's curve ends Margin short of its point. At 210 m, 200 m remain, giving
    // sqrt(2.4·7.2·200) = 58.79. At 15 m only 5 m remain, giving sqrt(86.4) = 9.30, which is under
    // the 10 km/h floor, so 10 is published. A passed stop target allows 0.
    const Case cases[] = {
        {"nothing in force", [](ProtectionStateRecord&) {}, 120.0, 115.0},
        {"stop target 210 m", [](ProtectionStateRecord& s) { s.targets.stopDistance = 210.0; }, 58.79, 115.0},
        {"stop target 15 m: floor above the root 9.30", [](ProtectionStateRecord& s) { s.targets.stopDistance = 15.0; },
         10.0, 115.0},
        {"stop target 5 m, inside the margin", [](ProtectionStateRecord& s) { s.targets.stopDistance = 5.0; }, 10.0,
         115.0},
        {"stop target passed", [](ProtectionStateRecord& s) { s.targets.stopDistance = -1.0; }, 0.0, 115.0},
        {"limit 1 at 300 m to 45",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[1] = 300.0;
             s.targets.limitSpeed[1] = 45;
         },
         84.91, 79.91},
        {"limit 1 passed 3 m ago: flat",
         [](ProtectionStateRecord& s) {
             // A passed limit in slots 1 to 4 holds both patterns flat: its speed for the brake
             // pattern and 5 less for the approach pattern.
             s.targets.limitDistance[1] = -3.0;
             s.targets.limitSpeed[1] = 45;
         },
         45.0, 40.0},
        {"limit 1 passed 5 km ago: still flat",
         [](ProtectionStateRecord& s) {
             // Even 5 km behind, limit 1 stays in force, because only limit 0 is emptied by
             // distance.
             s.targets.limitDistance[1] = -5000.0;
             s.targets.limitSpeed[1] = 45;
         },
         45.0, 40.0},
        {"limit 0 at 99 m: brake curve at 100 m, approach curve at 99 m",
         [](ProtectionStateRecord& s) {
             // Limit 0's brake curve is measured one metre beyond its stored distance. The brake
             // pattern is sqrt(45² + 17.28·100) = 61.26. The approach pattern is sqrt(45² +
             // 17.28·99) − 5 = 56.12.
             s.targets.limitDistance[0] = 99.0;
             s.targets.limitSpeed[0] = 45;
         },
         61.26, 56.12},
        {"limit 0 one metre past its stored point: its speed",
         [](ProtectionStateRecord& s) {
             // At −1 m limit 0 has not reached the −26 m at which it is emptied, so it still holds
             // 45.
             s.targets.limitDistance[0] = -1.0;
             s.targets.limitSpeed[0] = 45;
         },
         45.0, 40.0},
        {"empty limit with target 0 is ignored",
         [](ProtectionStateRecord& s) {
             // A zero distance marks the slot empty whatever its speed, so a target of 0 km/h here
             // does not pull the pattern down to 0.
             s.targets.limitDistance[3] = 0.0;
             s.targets.limitSpeed[3] = 0;
         },
         120.0, 115.0},
        {"restricted zone caps the brake pattern, not the approach pattern",
         [](ProtectionStateRecord& s) { s.targets.restrictDistance = 80.0; }, 15.0, 115.0},
        {"lowest curve wins: 72.99 in slot 4 under 84.91 in slot 1",
         [](ProtectionStateRecord& s) {
             // Slot 4 at 100 m to 60 gives sqrt(3600 + 1728) = 72.99, which is under slot 1's
             // 84.91. The swapped case shows the minimum does not depend on which slot holds which
             // limit.
             s.targets.limitDistance[1] = 300.0;
             s.targets.limitSpeed[1] = 45;
             s.targets.limitDistance[4] = 100.0;
             s.targets.limitSpeed[4] = 60;
         },
         72.99, 67.99},
        {"lowest curve wins: the same two swapped",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[4] = 300.0;
             s.targets.limitSpeed[4] = 45;
             s.targets.limitDistance[1] = 100.0;
             s.targets.limitSpeed[1] = 60;
         },
         72.99, 67.99},
        {"stop target under a limit shows on the published pattern only",
         [](ProtectionStateRecord& s) {
             // The stop target's 58.79 enters the brake pattern only. The approach pattern comes
             // from the passed limit of 70, so it is 70 − 5 = 65, just as the restricted zone's 15
             // caps only the brake pattern.
             s.targets.stopDistance = 210.0;
             s.targets.limitDistance[2] = -3.0;
             s.targets.limitSpeed[2] = 70;
         },
         58.79, 65.0},
    };
    // Resetting before each arrange keeps targets from an earlier case from lingering in the
    // global state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibraryLoad();
        c.arrange(ProtectionState);
        Call(kNowMs, 0.0);
        EXPECT_NEAR(ProtectionState.patterns.patternSpeed, c.patternKmh, kTolKmh);
        EXPECT_NEAR(ProtectionState.patterns.approachSpeed, c.approachKmh, kTolKmh);
        // With no brake demand in force, the release speed is the 115 ceiling (PMaxspeed − 5), not
        // the approach pattern, as the release-speed test also shows.
        EXPECT_NEAR(ProtectionState.patterns.releaseSpeed, 115.0, kTolKmh);  // no intervention
    }
}

// The curves of a call are those of pattern/curves.h to the last bit,
// whichever slots are in force: limit 0's brake curve one metre beyond its
// approach curve, the other limits one curve for both, and a slot counted
// to exactly 0 in the call already empty. The patterns are the lowest of
// them to the bit, whatever mix of limits ahead, passed, at odd distances
// or on a zero slope is in force.
TEST_F(PatternTest, CurvesAreTheSharedCurvesToTheBit) {
    // Non-finite limit distances check that even odd inputs reach the same result as the shared
    // curve functions.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double limitM[kLimitSlots];
        double stopM;
        double distanceM;
        // The deceleration written into Settings for the case. The zero-slope cases pass 0.0, at
        // which every curve is held at its target speed.
        double pdecelerate = 2.7;
    };
    const Case cases[] = {
        {"limit 0 alone", {333.3, 0, 0, 0, 0}, 0.0, 0.7},
        {"every limit and a stop target", {899.1, 1200.2, 1500.3, 1800.4, 2100.5}, 2500.6, 0.27},
        {"limit 4 alone, passed", {0, 0, 0, 0, -12.5}, 0.0, 0.3},
        {"limits 1 and 3 counted to exactly 0", {0, 0.5, 700.0, 0.5, 0}, 0.0, 0.5},
        {"limit 0 counted to exactly 0 beside limit 2", {0.25, 0, 800.0, 0, 0}, 150.0, 0.25},
        {"limit 0 under a metre past: a brake curve, a flat approach", {-0.3, 0, 0, 0, 0}, 0.0, 0.2},
        {"a passed limit lower than every curve ahead", {0, 40.0, 0, 0, -3.0}, 0.0, 0.1},
        {"a limit ahead lower than a passed one", {0, -3.0, 0.9, 0, 0}, 0.0, 0.1},
        {"a NaN distance counts at its limit speed", {0, kNaN, 600.0, 0, 0}, 0.0, 0.1},
        {"an infinite distance on a slope", {0, kInf, 0, 0, 0}, 0.0, 0.1},
        {"an infinite distance on a zero slope, beside a limit", {0, 300.0, 0, kInf, 0}, 0.0, 0.1, 0.0},
        {"an infinite distance on a zero slope alone", {0, kInf, 0, 0, 0}, 0.0, 0.1, 0.0},
        {"limit 0 on a zero slope beside limit 4", {50.0, 0, 0, 0, 80.0}, 0.0, 0.1, 0.0},
    };
    // Each slot gets a different target speed, so a wrong slot winning the minimum changes the
    // expected value.
    const int32_t targetKmh[kLimitSlots] = {45, 60, 35, 80, 25};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibraryLoad();
        Settings.Pdecelerate = c.pdecelerate;
        ProtectionStateRecord& s = ProtectionState;
        for (int i = 0; i < kLimitSlots; ++i) {
            s.targets.limitDistance[i] = c.limitM[i];
            s.targets.limitSpeed[i] = targetKmh[i];
        }
        s.targets.stopDistance = c.stopM;
        // The engine runs at 20 km/h with this case's travel; the checks cover only the patterns,
        // which do not depend on speed.
        Call(kNowMs, 20.0, c.distanceM);

        // The expected patterns are rebuilt from the shared curve functions. They start at 120 for
        // the brake pattern and 115 for the approach pattern, then take the minimum over every
        // slot still in force.
        double brakeKmh = 120.0;
        double approachKmh = 115.0;
        for (int i = 0; i < kLimitSlots; ++i) {
            // The distance left after this call's travel. A slot is skipped when its stored
            // distance is 0 or when this subtraction lands on exactly 0 (0.5 − 0.5, 0.25 − 0.25).
            // No case reaches the −26 m at which limit 0 is emptied, so that rule is not modelled
            // here.
            const double counted = c.limitM[i] - c.distanceM;
            if (c.limitM[i] == 0.0 || counted == 0.0) {
                continue;
            }
            // Only limit 0's brake curve gets the extra metre. Its approach curve and every other
            // slot use the counted distance itself.
            const double extraM = i == 0 ? 1.0 : 0.0;
            brakeKmh = std::min(brakeKmh, CurveSpeed(c.pdecelerate, counted + extraM, targetKmh[i]));
            approachKmh = std::min(approachKmh, CurveSpeed(c.pdecelerate, counted, targetKmh[i]) - 5.0);
        }
        // The stop target uses the default Margin of 10 on its counted distance; a stored 0 means
        // no stop target.
        if (c.stopM != 0.0) {
            brakeKmh = std::min(brakeKmh, StopTargetSpeed(c.pdecelerate, c.stopM - c.distanceM, 10));
        }
        // EXPECT_EQ rather than a tolerance, so a difference in the last bit of either pattern
        // fails.
        EXPECT_EQ(s.patterns.patternSpeed, brakeKmh);
        EXPECT_EQ(s.patterns.approachSpeed, approachKmh);
    }
}

// A frame with nothing in force takes a short way; whatever compares
// unequal to 0 must still count, and -0 must not, and a stop mode counts
// alone. The stop target's margin is kept clear even with no stop target,
// so a negative margin leaves a curve of its own to take; a maximum speed
// so low that the ceiling 5 km/h beneath it wraps round still brakes.
TEST_F(PatternTest, WhatCountsAsInForceWhenAlmostNothingIs) {
    struct Case {
        const char* name;
        Arrange arrange;
        double speedKmh;
        bool active;
        BrakeDemand demand;
    };
    // The least distance there is: its bits are a single 1.
    static constexpr double kLeastM = std::numeric_limits<double>::denorm_min();
    // Every limit speed is 10, so any slot that counts pulls the pattern to about 10 and 20 km/h
    // overspeeds. With Margin −20 and no stop target, the counted distance is 0 − (−20) = 20 m,
    // giving sqrt(17.28·20) = 18.59, yet active stays false. PMaxspeed at INT32_MIN makes the
    // ceiling 5 below it wrap to a huge value, so the ceiling never warns, while 20 km/h still
    // exceeds the brake pattern.
    const Case cases[] = {
        {"stop target, the least distance", [](ProtectionStateRecord& s) { s.targets.stopDistance = kLeastM; }, 20.0,
         true, BrakeDemand::FullService},
        {"restricted zone, the least distance",
         [](ProtectionStateRecord& s) { s.targets.restrictDistance = kLeastM; }, 20.0, true, BrakeDemand::Emergency},
        {"limit 0, the least distance: its brake curve 1 m out",
         [](ProtectionStateRecord& s) { s.targets.limitDistance[0] = kLeastM; }, 20.0, true,
         BrakeDemand::FullService},
        {"limit 4, the least distance", [](ProtectionStateRecord& s) { s.targets.limitDistance[4] = kLeastM; }, 20.0,
         true, BrakeDemand::FullService},
        {"every distance -0",
         [](ProtectionStateRecord& s) {
             // −0.0 compares equal to 0, so every slot reads as empty even though its sign bit
             // differs from the +0 left by a reset.
             s.targets.stopDistance = -0.0;
             s.targets.restrictDistance = -0.0;
             for (double& limitM : s.targets.limitDistance) {
                 limitM = -0.0;
             }
         },
         20.0, false, BrakeDemand::None},
        {"no stop target, margin -20: 18.59 km/h held",
         [](ProtectionStateRecord&) { Settings.Margin = -20; }, 18.5, false, BrakeDemand::None},
        {"no stop target, margin -20: 18.59 km/h exceeded",
         [](ProtectionStateRecord&) { Settings.Margin = -20; }, 18.7, false, BrakeDemand::FullService},
        {"a stop mode alone, as beacon 25 leaves it",
         [](ProtectionStateRecord& s) { s.targets.stopMode = StopMode::PatternsOnly; }, 20.0, true,
         BrakeDemand::None},
        {"a maximum speed whose ceiling wraps: never a warning, every speed above it",
         [](ProtectionStateRecord&) { Settings.PMaxspeed = std::numeric_limits<int32_t>::min(); }, 20.0, false,
         BrakeDemand::FullService},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibraryLoad();
        ProtectionStateRecord& s = ProtectionState;
        // The limit speeds are set before arrange; each slot stays empty unless a case gives it a
        // nonzero distance.
        for (int32_t& limitKmh : s.targets.limitSpeed) {
            limitKmh = 10;
        }
        c.arrange(s);
        Call(kNowMs, c.speedKmh);
        EXPECT_EQ(s.patterns.active, c.active);
        EXPECT_EQ(s.brakeDemand, c.demand);
    }
}

TEST_F(PatternTest, Limit0EndsTheCallAfterItsDistanceReachesMinus26) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.limitSpeed[0] = 45;
    s.targets.limitDistance[0] = -25.5;
    // The −26 m check comes before this call's travel is subtracted. So −25.5 is counted down to
    // −26.5 and still holds 45; the next call finds −26.5 at or below −26 and empties the slot,
    // returning the pattern to 120.
    Call(kNowMs, 30.0, 1.0);
    EXPECT_DOUBLE_EQ(s.targets.limitDistance[0], -26.5);  // counted, still in force
    EXPECT_DOUBLE_EQ(s.patterns.patternSpeed, 45.0);
    EXPECT_TRUE(s.patterns.active);
    Call(kNowMs + 100, 30.0, 1.0);
    EXPECT_EQ(s.targets.limitDistance[0], 0.0);
    EXPECT_DOUBLE_EQ(s.patterns.patternSpeed, 120.0);
    EXPECT_FALSE(s.patterns.active);

    // The boundary both ways: above -26 it counts, at -26 it ends.
    s.targets.limitDistance[0] = -25.99;
    Call(kNowMs + 200, 30.0, 1.0);
    EXPECT_DOUBLE_EQ(s.targets.limitDistance[0], -26.99);
    // Exactly −26 empties the slot, while −25.99 is counted, so the bound is inclusive.
    s.targets.limitDistance[0] = -26.0;
    Call(kNowMs + 300, 30.0, 1.0);
    EXPECT_EQ(s.targets.limitDistance[0], 0.0);

    // Limits 1 to 4 never end by distance.
    s.targets.limitDistance[4] = -26.0;
    s.targets.limitSpeed[4] = 45;
    // A travel of 1000 m takes limit 4 from −26 to −1026, and it still holds the pattern at 45.
    Call(kNowMs + 400, 30.0, 1000.0);
    EXPECT_DOUBLE_EQ(s.targets.limitDistance[4], -1026.0);
    EXPECT_DOUBLE_EQ(s.patterns.patternSpeed, 45.0);
}

TEST_F(PatternTest, RestrictedZoneCapEndsInTheCallThatCrossesZero) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.restrictDistance = 80.0;
    // With 80 m and 30 m per call, the zone reads 50 and then 20, keeping the 15 km/h cap. The
    // call that takes it to −10 drops the cap but is still active; the next call stores 0 and
    // nothing is active.
    const double remainingM[] = {50.0, 20.0, -10.0, 0.0};
    const double patternKmh[] = {15.0, 15.0, 120.0, 120.0};
    const bool active[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Call(kNowMs + 100 * i, 12.0, 30.0);
        EXPECT_DOUBLE_EQ(s.targets.restrictDistance, remainingM[i]);
        EXPECT_DOUBLE_EQ(s.patterns.patternSpeed, patternKmh[i]);
        EXPECT_EQ(s.patterns.active, active[i]);
    }
}

TEST_F(PatternTest, CountedStopTargetRaisesStopModeToOneButKeepsTwo) {
    struct Case {
        double stopM;
        StopMode modeBefore;
        StopMode modeAfter;
    };
    // A counted stop target, whether ahead (300) or passed (−4), raises None to StopTarget. A
    // target of exactly 0 is no target and leaves None. PatternsOnly is never lowered.
    const Case cases[] = {
        {300.0, StopMode::None, StopMode::StopTarget},
        {-4.0, StopMode::None, StopMode::StopTarget},
        {300.0, StopMode::PatternsOnly, StopMode::PatternsOnly},
        {0.0, StopMode::None, StopMode::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopM);
        SCOPED_TRACE(c.modeBefore);
        ResetLibraryLoad();
        ProtectionState.targets.stopDistance = c.stopM;
        ProtectionState.targets.stopMode = c.modeBefore;
        Call(kNowMs, 20.0, 2.0);
        EXPECT_EQ(ProtectionState.targets.stopMode, c.modeAfter);
        // Only a nonzero stop distance is counted down by the call's 2 m travel.
        EXPECT_DOUBLE_EQ(ProtectionState.targets.stopDistance, c.stopM == 0.0 ? 0.0 : c.stopM - 2.0);
        // The patterns are active exactly when a stop mode is set.
        EXPECT_EQ(ProtectionState.patterns.active, c.modeAfter != StopMode::None);
    }
}

TEST_F(PatternTest, NegativeDistanceMakesTargetsGrow) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.stopDistance = -1.0;  // passed: the stop target allows 0
    s.targets.restrictDistance = 20.0;
    s.targets.limitDistance[1] = 100.0;
    s.targets.limitSpeed[1] = 45;
    // Limit 0 at −26 is emptied by the check that comes before the subtraction, so it never grows
    // back to −23.
    s.targets.limitDistance[0] = -26.0;
    s.targets.limitSpeed[0] = 30;
    // A travel of −3 m adds 3 to every counted distance. So the passed stop target at −1 lies 2 m
    // ahead again, inside the margin, and caps the pattern at its 10 km/h floor.
    Call(kNowMs, 5.0, -3.0);
    EXPECT_DOUBLE_EQ(s.targets.stopDistance, 2.0);  // ahead again
    EXPECT_DOUBLE_EQ(s.targets.restrictDistance, 23.0);
    EXPECT_DOUBLE_EQ(s.targets.limitDistance[1], 103.0);
    EXPECT_EQ(s.targets.limitDistance[0], 0.0);  // retired before it could grow
    EXPECT_DOUBLE_EQ(s.patterns.patternSpeed, 10.0);  // the stop target lies ahead again
}

TEST_F(PatternTest, ReleaseSpeedFollowsTheApproachPatternDownOnly) {
    ProtectionStateRecord& s = ProtectionState;
    // A passed limit, so the approach pattern is flat at limitKmh − 5.
    s.targets.limitDistance[1] = -1.0;
    struct Step {
        int32_t limitKmh;
        BrakeDemand demandAtStart;
        double releaseKmh;
    };
    const Step steps[] = {
        {85, BrakeDemand::None, 115.0},        // no intervention: the ceiling, not the approach pattern
        {85, BrakeDemand::FullService, 80.0},  // falls to the approach pattern
        {65, BrakeDemand::FullService, 60.0},
        {80, BrakeDemand::FullService, 60.0},  // approach pattern back at 75: stays at 60
        {80, BrakeDemand::Emergency, 60.0},
        {80, BrakeDemand::None, 115.0},        // intervention over: back at the ceiling
    };
    // State carries over from step to step, 100 ms apart. While a demand is in force, the release
    // speed follows the approach pattern only downwards; once the demand found at the start of a
    // call is None, it returns to the 115 ceiling.
    int32_t nowMs = kNowMs;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.limitKmh);
        s.targets.limitSpeed[1] = step.limitKmh;
        // At 0 km/h nothing overspeeds, so the demand written here, not a new one, decides the
        // release speed.
        s.brakeDemand = step.demandAtStart;
        Call(nowMs, 0.0);
        nowMs += 100;
        EXPECT_NEAR(s.patterns.releaseSpeed, step.releaseKmh, kTolKmh);
    }
}

TEST_F(PatternTest, ApproachWarningBoundaries) {
    struct Case {
        const char* name;
        Arrange arrange;
        double speedKmh;
        bool warning;
    };
    // The look-ahead is the braking distance from the current speed down to the target speed, (v²
    // − vt²) / (7.2 · 2.4), plus 50 m, plus Margin for a stop target. The lamp lights when the
    // target lies closer than that.
    const Case cases[] = {
        // Stop target at 60 km/h: 208.33 m of braking + 10 m margin + 50 m.
        {"stop target within 268.33 m", [](ProtectionStateRecord& s) { s.targets.stopDistance = 268.3; }, 60.0, true},
        {"stop target beyond 268.33 m", [](ProtectionStateRecord& s) { s.targets.stopDistance = 268.4; }, 60.0, false},
        // Limit of 45 at 80 km/h: 253.18 m of braking + 50 m.
        {"limit of 45 within 303.18 m",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[2] = 303.1;
             s.targets.limitSpeed[2] = 45;
         },
         80.0, true},
        {"limit of 45 beyond 303.18 m",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[2] = 303.2;
             s.targets.limitSpeed[2] = 45;
         },
         80.0, false},
        {"limit of 45 at 40 km/h, however close",
         [](ProtectionStateRecord& s) {
             // At or under 45 − 5 = 40 km/h this limit never warns, however close it is; 40.01
             // warns with 1 m well inside the look-ahead.
             s.targets.limitDistance[2] = 1.0;
             s.targets.limitSpeed[2] = 45;
         },
         40.0, false},
        {"limit of 45 at 40.01 km/h, close",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[2] = 1.0;
             s.targets.limitSpeed[2] = 45;
         },
         40.01, true},
        // Limit 0 looks ahead from its own distance, without the extra metre.
        {"limit 0 of 45 within 303.18 m",
         [](ProtectionStateRecord& s) {
             // The look-ahead for limit 0 uses its stored distance, unlike its brake curve, so
             // 303.1 warns and 303.2 does not, just as for slot 2.
             s.targets.limitDistance[0] = 303.1;
             s.targets.limitSpeed[0] = 45;
         },
         80.0, true},
        {"limit 0 of 45 beyond 303.18 m",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[0] = 303.2;
             s.targets.limitSpeed[0] = 45;
         },
         80.0, false},
        {"ceiling: above 115 with nothing in force", [](ProtectionStateRecord&) {}, 115.01, true},
        {"ceiling: exactly 115", [](ProtectionStateRecord&) {}, 115.0, false},
        {"restricted zone above 10", [](ProtectionStateRecord& s) { s.targets.restrictDistance = 40.0; }, 10.01, true},
        {"restricted zone at exactly 10", [](ProtectionStateRecord& s) { s.targets.restrictDistance = 40.0; }, 10.0,
         false},
        {"restricted zone with half a metre left",
         [](ProtectionStateRecord& s) { s.targets.restrictDistance = 0.5; }, 10.01, true},
        // Exactly at the look-ahead the warning stays off: a standing train
        // needs no braking distance, so a stop target 60 m ahead (10 m of
        // Margin and 50 m of look-ahead) is the last one that does not warn.
        {"stop target exactly 60 m ahead of a standing train",
         [](ProtectionStateRecord& s) { s.targets.stopDistance = 60.0; }, 0.0, false},
        {"stop target 59.99 m ahead of a standing train",
         [](ProtectionStateRecord& s) { s.targets.stopDistance = 59.99; }, 0.0, true},
        // Likewise a limit met at its own speed 50 m ahead.
        {"limit of 45 exactly 50 m ahead at 45 km/h",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[3] = 50.0;
             s.targets.limitSpeed[3] = 45;
         },
         45.0, false},
        {"limit of 45 49.99 m ahead at 45 km/h",
         [](ProtectionStateRecord& s) {
             s.targets.limitDistance[3] = 49.99;
             s.targets.limitSpeed[3] = 45;
         },
         45.0, true},
    };
    // Only the approach lamp is checked. With nothing in force, only speeds strictly over 115
    // warn. The restricted zone warns strictly above 10 km/h, even with 0.5 m left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibraryLoad();
        c.arrange(ProtectionState);
        Call(kNowMs, c.speedKmh);
        EXPECT_EQ(ProtectionState.lamps.approach, c.warning);
    }
}

// The curves just either side of their points, and decelerations just above
// zero, where a slip in a comparison with 0 would show.
TEST(Curves, JustEitherSideOfTheirPointsAndOfZero) {
    struct Case {
        const char* name;
        double actual;
        double expected;
    };
    // Ahead of its point, CurveSpeed is sqrt(target² + decel·7.2·distance); at or past the point
    // it is the target speed. BrakingDistance(0.5, 60, 0) is 3600 / 7.2 / 0.5 = 1000 m.
    // StopTargetSpeed applies the curve to the distance beyond the margin: sqrt(100·7.2·0.5) =
    // 18.97 at 10.5 m. Inside the margin it allows 10, and at or past the point it allows 0, even
    // with a margin of 0 or −5.
    const Case cases[] = {
        {"limit half a metre ahead", CurveSpeed(2.4, 0.5, 45), std::sqrt(45.0 * 45.0 + 2.4 * 7.2 * 0.5)},
        {"limit at its point", CurveSpeed(2.4, 0.0, 45), 45.0},
        {"limit half a metre past", CurveSpeed(2.4, -0.5, 45), 45.0},
        {"a deceleration of 0.5 km/h/s", CurveSpeed(0.5, 100.0, 0), std::sqrt(0.5 * 7.2 * 100.0)},
        {"the braking distance at 0.5 km/h/s", BrakingDistance(0.5, 60.0, 0), 60.0 * 60.0 / 7.2 / 0.5},
        {"stop target half a metre ahead, inside the margin", StopTargetSpeed(2.4, 0.5, 10), 10.0},
        {"stop target at its point", StopTargetSpeed(2.4, 0.0, 10), 0.0},
        {"stop target half a metre past", StopTargetSpeed(2.4, -0.5, 10), 0.0},
        {"stop target half a metre past, no margin", StopTargetSpeed(2.4, -0.5, 0), 0.0},
        {"half a metre before the margin, steep braking", StopTargetSpeed(100.0, 10.5, 10),
         std::sqrt(100.0 * 7.2 * 0.5)},
        {"exactly at the margin, steep braking", StopTargetSpeed(100.0, 10.0, 10), 10.0},
        {"a target passed by as much as a negative margin", StopTargetSpeed(2.4, -5.0, -5), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.name;
    }
}

TEST_F(PatternTest, RestrictedZoneWithHalfAMetreLeftStillCapsAndBrakes) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.restrictDistance = 0.5;
    // With 0.5 m left the zone still caps the pattern at 15. Exactly 15 draws nothing; 15.01 in
    // the next frame draws emergency rather than full service.
    Call(kNowMs, 15.0);
    EXPECT_DOUBLE_EQ(s.patterns.patternSpeed, 15.0);
    EXPECT_EQ(s.brakeDemand, BrakeDemand::None);
    Call(kNowMs + 100, 15.01);
    EXPECT_EQ(s.brakeDemand, BrakeDemand::Emergency);
}

TEST_F(PatternTest, TheApproachLampComingOnStrikesChimeAFirst) {
    ProtectionStateRecord& s = ProtectionState;
    s.sounds.chimeToggle = true;  // chime B was next when the last warning ended
    // At 116 km/h, over the 115 ceiling, the lamp turns on in this call and strikes chime A
    // whatever the toggle held.
    Call(kNowMs, 116.0);
    EXPECT_EQ(s.sounds.chimeA, kSoundPlayOnce);
    EXPECT_EQ(s.sounds.chimeB, kSoundContinue);
}

TEST_F(PatternTest, WestOffsetDecidesWhetherAStoppedTrainIsWarned) {
    // A stop target 50 m ahead calls for the warning at any speed above
    // westOffset: -5 lets it sound at a standstill, 5 only above 5 km/h.
    struct Case {
        int32_t west;
        bool westSwitch;
        int32_t offsetBefore;
        double speedKmh;
        int32_t offsetAfter;
        bool warning;
    };
    // West 0 sets the offset to −5 and west 1 sets it to 5. West 2 sets 5 only while westSwitch is
    // on and otherwise keeps the stored offset; −1 and 3 keep it whatever the switch. At a
    // standstill, 50 m lies inside the 60 m look-ahead, so the lamp lights only when speed is
    // strictly over the offset: 0 over −5 warns, 0 over 0 does not, and 0.01 does.
    const Case cases[] = {
        {0, false, 5, 0.0, -5, true},      {1, false, -5, 0.0, 5, false},   {1, false, -5, 5.0, 5, false},
        {1, false, -5, 5.01, 5, true},     {2, true, -5, 0.0, 5, false},    {2, false, -5, 0.0, -5, true},
        {2, false, 5, 0.0, 5, false},      {2, false, 0, 0.0, 0, false},    {2, false, 0, 0.01, 0, true},
        {-1, false, 5, 0.0, 5, false},     {3, true, -5, 0.0, -5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.west);
        SCOPED_TRACE(c.speedKmh);
        ResetLibraryLoad();
        ProtectionState.vehicle.west = static_cast<WestSetting>(c.west);
        ProtectionState.beacons.westSwitch = c.westSwitch;
        ProtectionState.patterns.westOffsetKmh = c.offsetBefore;
        ProtectionState.targets.stopDistance = 50.0;
        Call(kNowMs, c.speedKmh);
        EXPECT_EQ(ProtectionState.patterns.westOffsetKmh, c.offsetAfter);
        EXPECT_EQ(ProtectionState.lamps.approach, c.warning);
    }
}

TEST_F(PatternTest, BrakeDemandRulesInTheirOrder) {
    struct Case {
        const char* name;
        Arrange arrange;
        int32_t pEnabled;
        BrakeDemand demandAtStart;
        double speedKmh;
        BrakeDemand demand;
        double releaseKmh;
    };
    // Stop target at 210 m: its curve allows 58.79. Limit 1 passed at 45: the brake
    // pattern is 45, the approach pattern 40.
    const Arrange stopTarget = [](ProtectionStateRecord& s) { s.targets.stopDistance = 210.0; };
    // Above 45 full service begins and the release speed stays at 115. Once in force, full service
    // ends only strictly below the release speed, which is 40 here.
    const Arrange limit45 = [](ProtectionStateRecord& s) {
        s.targets.limitDistance[1] = -3.0;
        s.targets.limitSpeed[1] = 45;
    };
    // pending, then untilMs: the switch is on with 60 s left after kNowMs.
    const Arrange released = [](ProtectionStateRecord& s) { s.releaseSwitch = {true, kNowMs + 60000}; };
    const Case cases[] = {
        {"self-test brakes at a standstill", [](ProtectionStateRecord& s) { s.power.selfTest = true; }, 1,
         BrakeDemand::None, 0.0, BrakeDemand::Emergency, 115.0},
        {"self-test with the release switch on",
         [](ProtectionStateRecord& s) {
             // Self-test demands emergency even at 0 km/h. With the switch pending and 1 ms left,
             // the demand found at the start drops to None.
             s.power.selfTest = true;
             s.releaseSwitch = {true, kNowMs + 1};
         },
         1, BrakeDemand::Emergency, 0.0, BrakeDemand::None, 115.0},
        {"restricted zone at exactly 15", [](ProtectionStateRecord& s) { s.targets.restrictDistance = 50.0; }, 1,
         BrakeDemand::None, 15.0, BrakeDemand::None, 115.0},
        {"restricted zone at 15.01 brakes hard even with PEnabled 1",
         [](ProtectionStateRecord& s) { s.targets.restrictDistance = 50.0; }, 1, BrakeDemand::None, 15.01,
         BrakeDemand::Emergency, 115.0},
        {"restricted zone comes before the stop target",
         [](ProtectionStateRecord& s) {
             // At 20 km/h both the zone (cap 15) and the stop target at 15 m (floor 10) are
             // exceeded, and the zone's emergency takes the case.
             s.targets.restrictDistance = 50.0;
             s.targets.stopDistance = 15.0;
         },
         1, BrakeDemand::None, 20.0, BrakeDemand::Emergency, 115.0},
        {"stop target overspeed", stopTarget, 1, BrakeDemand::None, 60.0, BrakeDemand::FullService, 0.0},
        {"stop target under its curve", stopTarget, 1, BrakeDemand::None, 58.0, BrakeDemand::None, 115.0},
        {"stop target overspeed during a full-service demand", stopTarget, 1, BrakeDemand::FullService, 60.0,
         BrakeDemand::FullService, 0.0},
        {"stop target comes before the pattern",
         [](ProtectionStateRecord& s) {
             // Both the stop target's 58.79 and the limit's 45 are exceeded. The release speed of
             // 0 shows the stop-target rule took the case, since the pattern rule keeps 115.
             s.targets.stopDistance = 210.0;
             s.targets.limitDistance[1] = -3.0;
             s.targets.limitSpeed[1] = 45;
         },
         1, BrakeDemand::None, 60.0, BrakeDemand::FullService, 0.0},
        {"stop target passed: its curve is 0 and never brakes",
         [](ProtectionStateRecord& s) { s.targets.stopDistance = -1.0; }, 1, BrakeDemand::None, 5.0, BrakeDemand::None,
         115.0},
        {"pattern overspeed keeps the ceiling as release speed", limit45, 1, BrakeDemand::None, 45.01,
         BrakeDemand::FullService, 115.0},
        {"exactly at the brake pattern", limit45, 1, BrakeDemand::None, 45.0, BrakeDemand::None, 115.0},
        {"full service at exactly the release speed stays", limit45, 1, BrakeDemand::FullService, 40.0,
         BrakeDemand::FullService, 40.0},
        {"full service strictly below the release speed ends", limit45, 1, BrakeDemand::FullService, 39.99,
         BrakeDemand::None, 40.0},
        {"emergency never ends by speed", [](ProtectionStateRecord&) {}, 1, BrakeDemand::Emergency, 0.0,
         BrakeDemand::Emergency, 115.0},
        {"emergency is not lowered by a stop-target overspeed", stopTarget, 1, BrakeDemand::Emergency, 60.0,
         BrakeDemand::Emergency, 115.0},
        {"release switch ends an emergency", released, 1, BrakeDemand::Emergency, 0.0, BrakeDemand::None, 115.0},
        {"release switch suppresses the stop-target rule",
         [](ProtectionStateRecord& s) {
             // A pending release switch keeps a stop-target overspeed from raising any demand.
             s.targets.stopDistance = 210.0;
             s.releaseSwitch = {true, kNowMs + 60000};
         },
         1, BrakeDemand::None, 60.0, BrakeDemand::None, 115.0},
        {"PEnabled -1: stop target overspeed is emergency", stopTarget, -1, BrakeDemand::None, 60.0,
         BrakeDemand::Emergency, 0.0},
        {"PEnabled -1: pattern overspeed is emergency", limit45, -1, BrakeDemand::None, 45.01, BrakeDemand::Emergency,
         115.0},
        {"PEnabled -1: restricted zone", [](ProtectionStateRecord& s) { s.targets.restrictDistance = 50.0; }, -1,
         BrakeDemand::None, 15.01, BrakeDemand::Emergency, 115.0},
    };
    // PEnabled −1 turns each overspeed into emergency, yet a stop-target overspeed still sets the
    // release speed to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibraryLoad();
        Settings.PEnabled = c.pEnabled;
        // Every case starts from the ceiling, so the release speed after the call shows which rule
        // acted.
        ProtectionState.patterns.releaseSpeed = 115.0;
        ProtectionState.brakeDemand = c.demandAtStart;
        c.arrange(ProtectionState);
        Call(kNowMs, c.speedKmh);
        EXPECT_EQ(ProtectionState.brakeDemand, c.demand);
        // The brake lamp follows the demand left by the call.
        EXPECT_EQ(ProtectionState.lamps.brake, c.demand != BrakeDemand::None);
        EXPECT_NEAR(ProtectionState.patterns.releaseSpeed, c.releaseKmh, kTolKmh);
    }
}

TEST_F(PatternTest, StopTargetDemandHoldsThroughStandstillUntilTheReleaseSwitch) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.stopDistance = 210.0;
    // At 209 m the curve allows sqrt(17.28·199) = 58.64, so 60 draws full service.
    Call(kNowMs, 60.0, 1.0);
    ASSERT_EQ(s.brakeDemand, BrakeDemand::FullService);
    // Braking down under the curve and to a standstill: the demand stays.
    const double speedsKmh[] = {50.0, 20.0, 5.0, 0.0, 0.0};
    int32_t nowMs = kNowMs;
    for (double v : speedsKmh) {
        nowMs += 1000;
        // Falling under the curve and stopping does not end the demand. The stop-target rule set
        // the release speed to 0, and full service ends only strictly below it.
        Call(nowMs, v, 5.0);
        EXPECT_EQ(s.brakeDemand, BrakeDemand::FullService);
        EXPECT_TRUE(s.lamps.brake);
    }
    // The release switch ends it at once, with the bell.
    s.releaseSwitch = {true, nowMs + 60000};
    Call(nowMs + 100, 0.0);
    EXPECT_EQ(s.brakeDemand, BrakeDemand::None);
    EXPECT_FALSE(s.lamps.brake);
    EXPECT_TRUE(s.lamps.release);
    EXPECT_EQ(s.sounds.bell, kSoundPlayOnce);
}

TEST_F(PatternTest, ApproachChimesAlternateEvery4000MsAtAStandstillToo) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.stopDistance = 50.0;  // westOffset -5: warns at a standstill
    struct Step {
        int32_t nowMs;
        int32_t chimeA;
        int32_t chimeB;
        int32_t bell;
    };
    // The lamp lights at 1000, striking A and making the next chime due at 5000. B follows at 5000
    // and A at 9000; 4999 and 8999 show no chime is struck a millisecond early. The bell plays
    // only on the frame where the lamp changes.
    const Step steps[] = {
        {1000, kSoundPlayOnce, kSoundContinue, kSoundPlayOnce},  // lamp on: A at once
        {1100, kSoundContinue, kSoundContinue, kSoundContinue},
        {4999, kSoundContinue, kSoundContinue, kSoundContinue},
        {5000, kSoundContinue, kSoundPlayOnce, kSoundContinue},
        {8999, kSoundContinue, kSoundContinue, kSoundContinue},
        {9000, kSoundPlayOnce, kSoundContinue, kSoundContinue},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.nowMs);
        Call(step.nowMs, 0.0);
        EXPECT_TRUE(s.lamps.approach);
        EXPECT_EQ(s.sounds.chimeA, step.chimeA);
        EXPECT_EQ(s.sounds.chimeB, step.chimeB);
        EXPECT_EQ(s.sounds.bell, step.bell);
    }
    EXPECT_EQ(s.brakeDemand, BrakeDemand::None);
}

TEST_F(PatternTest, OverdueApproachChimeCatchesUpOnePeriodPerCall) {
    ProtectionStateRecord& s = ProtectionState;
    // With the lamp already on there is no lamp-on strike. The overdue due time of 1000 catches up
    // one period per call (A→5000, B→9000, A→13000, B→17000) until it passes the fifth call's
    // 13540.
    s.lamps.approach = true;
    s.sounds.nextChimeMs = 1000;
    const int32_t chimeA[] = {kSoundPlayOnce, kSoundContinue, kSoundPlayOnce, kSoundContinue, kSoundContinue};
    const int32_t chimeB[] = {kSoundContinue, kSoundPlayOnce, kSoundContinue, kSoundPlayOnce, kSoundContinue};
    const int32_t nextMs[] = {5000, 9000, 13000, 17000, 17000};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Call(13500 + 10 * i, 116.0);  // over the ceiling warning, under the pattern
        EXPECT_EQ(s.sounds.chimeA, chimeA[i]);
        EXPECT_EQ(s.sounds.chimeB, chimeB[i]);
        EXPECT_EQ(s.sounds.nextChimeMs, nextMs[i]);
    }
}

TEST_F(PatternTest, InterventionChimesEvery1500MsWhileMoving) {
    ProtectionStateRecord& s = ProtectionState;
    s.targets.stopDistance = 210.0;
    // Approach and brake lamps come on in the same call: one bell, chime A,
    // and the brake lamp's faster period takes over.
    Call(1000, 60.0);
    EXPECT_TRUE(s.lamps.approach);
    EXPECT_EQ(s.brakeDemand, BrakeDemand::FullService);
    EXPECT_TRUE(s.lamps.brake);
    EXPECT_EQ(s.sounds.bell, kSoundPlayOnce);
    EXPECT_EQ(s.sounds.chimeA, kSoundPlayOnce);
    EXPECT_EQ(s.sounds.chimeB, kSoundContinue);
    EXPECT_TRUE(s.sounds.chimeToggle);
    // 1000 + 1500: the brake lamp's period replaces the 4000 approach period.
    EXPECT_EQ(s.sounds.nextChimeMs, 2500);

    struct Step {
        int32_t nowMs;
        double speedKmh;
        int32_t chimeA;
        int32_t chimeB;
        int32_t nextMs;
    };
    // At a standstill nothing strikes and the due time stays at 4000. Moving off at 9100 finds it
    // 5100 ms overdue, so it catches up 1500 per call through 5500, 7000, 8500 and 10000; 10000
    // lies beyond 9140.
    const Step steps[] = {
        {2000, 60.0, kSoundContinue, kSoundContinue, 2500},  // the approach chime waits while braking
        {2500, 60.0, kSoundContinue, kSoundPlayOnce, 4000},
        {4000, 0.0, kSoundContinue, kSoundContinue, 4000},   // silent at a standstill
        {9000, 0.0, kSoundContinue, kSoundContinue, 4000},
        {9100, 5.0, kSoundPlayOnce, kSoundContinue, 5500},   // moving off: the overdue chime at once
        {9110, 5.0, kSoundContinue, kSoundPlayOnce, 7000},   // then one period per call
        {9120, 5.0, kSoundPlayOnce, kSoundContinue, 8500},
        {9130, 5.0, kSoundContinue, kSoundPlayOnce, 10000},
        {9140, 5.0, kSoundContinue, kSoundContinue, 10000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.nowMs);
        Call(step.nowMs, step.speedKmh);
        EXPECT_EQ(s.brakeDemand, BrakeDemand::FullService);
        EXPECT_EQ(s.sounds.chimeA, step.chimeA);
        EXPECT_EQ(s.sounds.chimeB, step.chimeB);
        EXPECT_EQ(s.sounds.nextChimeMs, step.nextMs);
    }
}

// The chimes keep their period wherever their due times fall on the
// wrapping host clock. A clock stepped by hand in 100 ms frames from the
// first strike meets every due time exactly; the cases put one due time
// on the 32-bit limit and one just past it, where the chimes once struck
// in every frame for seconds and then fell silent.
TEST_F(PatternTest, ChimesKeepTheirPeriodAcrossThe32BitLimit) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kApproachPeriodMs = 4000;
    constexpr int32_t kBrakePeriodMs = 1500;
    constexpr int32_t kStepMs = 100;
    constexpr int32_t kRunMs = 20000;
    struct Case {
        const char* name;
        int32_t firstMs;  // the frame whose warning strikes the first chime
        bool braking;     // a stop-target demand at 60 km/h, else a stopped train warned of a stop target
    };
    const Case cases[] = {
        {"approach: ordinary times", 1000, false},
        {"approach: across 0", -4000, false},
        {"approach: second chime due at the limit", kMax - kApproachPeriodMs, false},
        {"approach: second chime due one past the limit", kMax - kApproachPeriodMs + 1, false},
        {"approach: fourth chime due at the limit", kMax - 3 * kApproachPeriodMs, false},
        {"approach: fourth chime due one past the limit", kMax - 3 * kApproachPeriodMs + 1, false},
        {"approach: first chime at the limit", kMax, false},
        {"approach: first chime one past the limit", kMin, false},
        {"braking: ordinary times", 1000, true},
        {"braking: second chime due at the limit", kMax - kBrakePeriodMs, true},
        {"braking: second chime due one past the limit", kMax - kBrakePeriodMs + 1, true},
        {"braking: sixth chime due at the limit", kMax - 5 * kBrakePeriodMs, true},
        {"braking: sixth chime due one past the limit", kMax - 5 * kBrakePeriodMs + 1, true},
        {"braking: first chime at the limit", kMax, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibraryLoad();
        ProtectionStateRecord& s = ProtectionState;
        // At 210 m and 60 km/h the stop target holds full service through the run, since the
        // distance never counts down. At 50 m a standing train is warned through the −5 west
        // offset without braking.
        s.targets.stopDistance = c.braking ? 210.0 : 50.0;
        const double speedKmh = c.braking ? 60.0 : 0.0;
        const int32_t periodMs = c.braking ? kBrakePeriodMs : kApproachPeriodMs;
        // (ms after the first frame, 'A' or 'B') for every chime struck.
        std::vector<std::pair<int32_t, char>> struck;
        std::vector<std::pair<int32_t, char>> expected;
        // Frames every 100 ms for 20 s, with times wrapped by WrapAdd, so a start near INT32_MAX
        // runs on into negative host times.
        for (int32_t sinceMs = 0; sinceMs <= kRunMs; sinceMs += kStepMs) {
            Call(WrapAdd(c.firstMs, sinceMs), speedKmh);
            if (s.sounds.chimeA == kSoundPlayOnce) {
                struck.emplace_back(sinceMs, 'A');
            }
            if (s.sounds.chimeB == kSoundPlayOnce) {
                struck.emplace_back(sinceMs, 'B');
            }
            // Both periods are multiples of 100, so every due time falls exactly on a frame, and
            // the expected strikes alternate A, B, A… from the first frame.
            if (sinceMs % periodMs == 0) {
                expected.emplace_back(sinceMs, (sinceMs / periodMs) % 2 == 0 ? 'A' : 'B');
            }
        }
        // Whole sequences are compared, so an extra strike, a missing one or a wrong letter fails.
        EXPECT_EQ(struck, expected);
        EXPECT_EQ(s.brakeDemand, c.braking ? BrakeDemand::FullService : BrakeDemand::None);
    }
}

TEST_F(PatternTest, BellMarksEveryChangeOfTheFourIndicators) {
    struct Step {
        const char* name;
        Arrange arrange;
        double speedKmh;
        int32_t bell;
    };
    const Step steps[] = {
        {"nothing in force", [](ProtectionStateRecord&) {}, 0.0, kSoundContinue},
        {"a limit comes into force", [](ProtectionStateRecord& s) { s.targets.limitDistance[2] = 900.0; }, 0.0,
         kSoundPlayOnce},
        {"nothing changes", [](ProtectionStateRecord&) {}, 0.0, kSoundContinue},
        {"the limit is emptied", [](ProtectionStateRecord& s) { s.targets.limitDistance[2] = 0.0; }, 0.0,
         kSoundPlayOnce},
        {"release switch on", [](ProtectionStateRecord& s) { s.releaseSwitch = {true, s.frame.nowMs + 60000}; }, 0.0,
         kSoundPlayOnce},
        {"release switch stays on", [](ProtectionStateRecord&) {}, 0.0, kSoundContinue},
        {"release switch off", [](ProtectionStateRecord& s) { s.releaseSwitch.pending = false; }, 0.0, kSoundPlayOnce},
        {"approach lamp on", [](ProtectionStateRecord&) {}, 116.0, kSoundPlayOnce},
        {"approach lamp stays on", [](ProtectionStateRecord&) {}, 116.0, kSoundContinue},
        {"approach lamp off", [](ProtectionStateRecord&) {}, 100.0, kSoundPlayOnce},
        {"brake lamp on", [](ProtectionStateRecord& s) { s.brakeDemand = BrakeDemand::Emergency; }, 100.0,
         kSoundPlayOnce},
        {"brake lamp stays on", [](ProtectionStateRecord&) {}, 100.0, kSoundContinue},
        {"brake lamp off after a standstill reset", [](ProtectionStateRecord& s) { s.brakeDemand = BrakeDemand::None; },
         100.0, kSoundPlayOnce},
        {"nothing changes at the end", [](ProtectionStateRecord&) {}, 100.0, kSoundContinue},
    };
    // No reset between steps. Each step changes at most one of the four indicators (patterns in
    // force, release lamp, approach lamp, brake lamp), and the bell plays once exactly on the
    // steps that change one.
    ProtectionStateRecord& s = ProtectionState;
    int32_t nowMs = kNowMs;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // nowMs is written before arrange because the release-switch step reads s.frame.nowMs for
        // its 60 s end.
        s.frame.nowMs = nowMs;
        step.arrange(s);
        Call(nowMs, step.speedKmh);
        nowMs += 100;
        EXPECT_EQ(s.sounds.bell, step.bell);
    }
}

TEST_F(PatternTest, BadDecelerationReadsAsZeroAndStillBrakes) {
    // With 0.0 every curve is held at its target speed: the limit of 45
    // allows 45 however far ahead it lies, the stop target 10 km/h.
    struct Outcome {
        double patternKmh;
        double approachKmh;
        BrakeDemand demand;
        bool approachLamp;
    };
    // Each run resets and always places a limit of 45 at 300 m; a stop target is added only when
    // stopM is nonzero.
    const auto run = [](double decel, double stopM, double speedKmh) {
        ResetLibraryLoad();
        Settings.Pdecelerate = decel;
        ProtectionState.targets.stopDistance = stopM;
        ProtectionState.targets.limitDistance[1] = 300.0;
        ProtectionState.targets.limitSpeed[1] = 45;
        Call(kNowMs, speedKmh);
        const ProtectionStateRecord& s = ProtectionState;
        return Outcome{s.patterns.patternSpeed, s.patterns.approachSpeed, s.brakeDemand, s.lamps.approach};
    };
    // The largest double makes 7.2 times it overflow, so every curve would be
    // infinite and nothing would brake: it reads as 0.0 like the others.
    const double badValues[] = {std::numeric_limits<double>::quiet_NaN(), -2.4, -0.5, -0.0,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::max()};
    struct Scenario {
        double stopM;
        double speedKmh;
        BrakeDemand demand;
    };
    const Scenario scenarios[] = {
        {0.0, 46.0, BrakeDemand::FullService},    // over the flat limit
        {0.0, 44.0, BrakeDemand::None},
        {600.0, 11.0, BrakeDemand::FullService},  // over the stop target's floor
        {600.0, 10.0, BrakeDemand::None},
    };
    // On a zero slope the limit is flat at 45, so 46 brakes and 44 does not. A stop target at 600
    // m allows only its 10 km/h floor, so 11 brakes and 10 does not.
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.stopM);
        SCOPED_TRACE(sc.speedKmh);
        // The 0.0 run is the reference: each bad value must give the same patterns, demand and
        // lamp.
        const Outcome zero = run(0.0, sc.stopM, sc.speedKmh);
        EXPECT_EQ(zero.demand, sc.demand);
        // The approach pattern is the flat limit less 5; the stop target enters only the brake
        // pattern.
        EXPECT_DOUBLE_EQ(zero.approachKmh, 40.0);
        for (double bad : badValues) {
            SCOPED_TRACE(bad);
            const Outcome o = run(bad, sc.stopM, sc.speedKmh);
            EXPECT_DOUBLE_EQ(o.patternKmh, zero.patternKmh);
            EXPECT_DOUBLE_EQ(o.approachKmh, zero.approachKmh);
            EXPECT_EQ(o.demand, zero.demand);
            EXPECT_EQ(o.approachLamp, zero.approachLamp);
        }
    }
}

// The reading's edge: the largest deceleration of which 7.2 times is still
// finite is taken as it is, the next double up reads as 0.0. A stop target
// 210 m ahead at 100 km/h then brakes; with an absurd but finite value (its
// curve allows some 1e151 km/h) it stays as it was.
TEST_F(PatternTest, ADecelerationTooLargeForTheCurveArithmeticReadsAsZero) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The search starts at max divided by kCurveFactor, where rounding may land a step to either
    // side of the last value whose product stays finite.
    double largestKept = std::numeric_limits<double>::max() / kCurveFactor;
    // Step up while the next double still gives a finite product.
    while (std::isfinite(std::nextafter(largestKept, kInf) * kCurveFactor)) {
        largestKept = std::nextafter(largestKept, kInf);
    }
    // Step down while the value itself already overflows.
    while (!std::isfinite(largestKept * kCurveFactor)) {
        largestKept = std::nextafter(largestKept, 0.0);
    }
    const double firstTooLarge = std::nextafter(largestKept, kInf);
    // The largest kept value passes through CurveDeceleration unchanged; the next double up reads
    // as 0.0.
    EXPECT_EQ(CurveDeceleration(largestKept), largestKept);
    EXPECT_EQ(CurveDeceleration(firstTooLarge), 0.0);
    // Even at the largest kept value, a curve over 1 m is still finite.
    EXPECT_TRUE(std::isfinite(CurveSpeed(largestKept, 1.0, 0)));

    struct Case {
        double decel;
        BrakeDemand demand;
        bool approachLamp;
    };
    // firstTooLarge and max both read as 0.0, leaving the stop target's 10 km/h floor, so 100 km/h
    // brakes and warns. 1e300 is kept, and its curve at 200 m lies far above 100, so nothing
    // happens. 2.4 brakes because 100 exceeds 58.79.
    for (const Case c : {Case{firstTooLarge, BrakeDemand::FullService, true},
                         Case{std::numeric_limits<double>::max(), BrakeDemand::FullService, true},
                         Case{1e300, BrakeDemand::None, false}, Case{2.4, BrakeDemand::FullService, true}}) {
        SCOPED_TRACE(c.decel);
        ResetLibraryLoad();
        Settings.Pdecelerate = c.decel;
        ProtectionState.targets.stopDistance = 210.0;
        Call(kNowMs, 100.0);
        EXPECT_EQ(ProtectionState.brakeDemand, c.demand);
        EXPECT_EQ(ProtectionState.lamps.approach, c.approachLamp);
    }
}

}  // namespace
