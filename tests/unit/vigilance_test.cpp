// The vigilance device driven frame by frame: the 60 s warning and the 65 s
// brake above 10 km/h, what holds and restarts the count, the trip and its
// release, and putting the device into service when the run starts unarmed.
//
// Frames are 100 ms apart, so the frame the host reports at time T covers
// T - 100 to T and starts with the count at T - 100 when nothing reset it.
#include <gtest/gtest.h>

#include <cstdint>

#include "cab_fixture.h"
#include "settings/settings.h"

namespace {

using cabtest::kEmergencyNotch;

constexpr int32_t kFrameMs = 100;
constexpr float kAboveThresholdKmh = 11.0F;
constexpr int32_t kPowerHandle = 4;

class Vigilance : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        Settings.EBEnabled = 1;
    }

    Handles Frame(float speedKmh, int32_t timeMs) { return cabtest::Frame(cab, speedKmh, timeMs); }

    // Frames from fromMs to toMs inclusive at one speed.
    void RunFrames(float speedKmh, int32_t fromMs, int32_t toMs) {
        for (int32_t t = fromMs; t <= toMs; t += kFrameMs) {
            Frame(speedKmh, t);
        }
    }

    bool WarningShown() const {
        return cab.panel[kPanelVigilanceLamp] == 1 && cab.sound[kSoundVigilanceBuzzer] == kSoundLoop;
    }
    bool QuietShown() const {
        return cab.panel[kPanelVigilanceLamp] == 0 && cab.sound[kSoundVigilanceBuzzer] == kSoundStop;
    }

    cabtest::Cab cab{};
};

TEST_F(Vigilance, WarnsAtSixtySecondsAndBrakesAtSixtyFive) {
    cabtest::StartRun();
    SetBrake(3);
    SetPower(kPowerHandle);
    for (int32_t t = 0; t <= 65400; t += kFrameMs) {
        const Handles out = Frame(kAboveThresholdKmh, t);
        const bool warning = t >= 60000 + kFrameMs;      // the frame that starts at 60 000 ms
        const bool tripped = t >= 65000 + kFrameMs;      // the frame that starts at 65 000 ms
        const bool applied = t >= 65000 + 2 * kFrameMs;  // the frame after
        const bool ok = (warning ? WarningShown() : QuietShown()) && ProtectionState.vigilance.tripped == tripped &&
                        out.brake == (applied ? kEmergencyNotch : 3) && out.power == (applied ? 0 : kPowerHandle);
        if (!ok) {
            ADD_FAILURE() << "frame at " << t << ": lamp " << cab.panel[kPanelVigilanceLamp] << " buzzer "
                          << cab.sound[kSoundVigilanceBuzzer] << " tripped " << ProtectionState.vigilance.tripped
                          << " brake " << out.brake << " power " << out.power;
            break;
        }
    }
}

// The thresholds to the millisecond, both ways: a frame that starts with the
// count one short of 60 s (65 s) stays quiet (untripped), one that starts
// with it at 60 s (65 s) warns (trips).
TEST_F(Vigilance, WarningAndTripComeAtTheirExactCounts) {
    cabtest::StartRun();
    SetBrake(3);
    struct Step {
        int32_t timeMs;  // the count at the end of the frame
        bool warning;
        bool tripped;
    };
    const Step steps[] = {
        {59999, false, false}, {60000, false, false}, {60001, true, false},
        {64999, true, false},  {65000, true, false},  {65001, true, true},
    };
    for (const Step& step : steps) {
        Frame(kAboveThresholdKmh, step.timeMs);
        EXPECT_EQ(ProtectionState.vigilance.timerMs, step.timeMs);
        EXPECT_EQ(WarningShown(), step.warning) << "frame ending at " << step.timeMs;
        EXPECT_EQ(ProtectionState.vigilance.tripped, step.tripped) << "frame ending at " << step.timeMs;
    }
}

TEST_F(Vigilance, TheCountRunsOnlyStrictlyAboveTenKmh) {
    struct Case {
        float speedKmh;
        bool tripped;
    };
    for (const Case c : {Case{10.0F, false}, Case{10.01F, true}}) {
        ResetLibraryLoad();
        Settings.EBEnabled = 1;
        cabtest::StartRun();
        SetBrake(3);
        RunFrames(c.speedKmh, 0, 70000);
        EXPECT_EQ(ProtectionState.vigilance.tripped, c.tripped) << "speed " << c.speedKmh;
        EXPECT_EQ(ProtectionState.vigilance.timerMs, c.tripped ? 70000 : 0) << "speed " << c.speedKmh;
    }
}

TEST_F(Vigilance, ADriverActionDuringTheWarningRestartsTheCount) {
    cabtest::StartRun();
    SetBrake(3);
    RunFrames(kAboveThresholdKmh, 0, 62000);
    ASSERT_TRUE(WarningShown());
    HornBlow(0);
    Frame(kAboveThresholdKmh, 62100);
    EXPECT_TRUE(QuietShown());
    EXPECT_EQ(ProtectionState.vigilance.timerMs, 100);
    RunFrames(kAboveThresholdKmh, 62200, 62000 + 60000);
    EXPECT_TRUE(QuietShown());
    Frame(kAboveThresholdKmh, 62000 + 60000 + kFrameMs);
    EXPECT_TRUE(WarningShown());
}

TEST_F(Vigilance, SlowRunningHoldsTheCountButLeavesTheWarningOn) {
    cabtest::StartRun();
    SetBrake(3);
    RunFrames(kAboveThresholdKmh, 0, 61000);
    ASSERT_TRUE(WarningShown());
    Frame(8.0F, 61100);
    EXPECT_EQ(ProtectionState.vigilance.timerMs, 0);
    EXPECT_TRUE(WarningShown());
    Frame(kAboveThresholdKmh, 61200);  // faster again: off in this very frame
    EXPECT_TRUE(QuietShown());
    EXPECT_EQ(ProtectionState.vigilance.timerMs, 100);
}

TEST_F(Vigilance, ATripHoldsUntilTheHandleGoesToEmergency) {
    cabtest::StartRun();
    SetBrake(3);
    SetPower(kPowerHandle);
    RunFrames(kAboveThresholdKmh, 0, 65100);
    ASSERT_TRUE(ProtectionState.vigilance.tripped);
    // Braking down: the count goes on, so lamp and buzzer stay on.
    RunFrames(20.0F, 65200, 66000);
    EXPECT_TRUE(WarningShown());
    Frame(5.0F, 66100);
    EXPECT_TRUE(WarningShown());
    Frame(20.0F, 66200);  // above 10 km/h again from a zero count: quiet, brake still applied
    EXPECT_TRUE(QuietShown());
    RunFrames(0.0F, 66300, 70000);
    Handles out = Frame(0.0F, 70100);
    EXPECT_TRUE(ProtectionState.vigilance.tripped);
    EXPECT_EQ(out.brake, kEmergencyNotch);
    EXPECT_EQ(out.power, 0);

    SetBrake(kEmergencyNotch);
    SetBrake(3);
    out = Frame(0.0F, 70200);
    EXPECT_FALSE(ProtectionState.vigilance.tripped);
    EXPECT_EQ(out.brake, 3);
    EXPECT_EQ(out.power, kPowerHandle);
}

// The put-into-service step clears an old trip, lamp and buzzer itself,
// at a standstill as much as on the move.
TEST_F(Vigilance, AnUnarmedRunIsPutIntoServiceByTheFirstHandleOutOfEmergency) {
    for (const float speedKmh : {kAboveThresholdKmh, 0.0F}) {
        SCOPED_TRACE(speedKmh);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        Settings.EBEnabled = 1;
        Settings.PEnabled = 0;  // keeps the pattern system's self-test out of the outputs
        Settings.ATSStart = 0;
        SetBrake(kEmergencyNotch);
        cabtest::StartRun();
        ASSERT_FALSE(ProtectionState.vigilance.armed);
        // Unarmed, the device still counts and trips.
        RunFrames(kAboveThresholdKmh, 0, 65100);
        EXPECT_TRUE(ProtectionState.vigilance.tripped);
        EXPECT_FALSE(ProtectionState.vigilance.armed);

        SetBrake(3);  // a reset does nothing while tripped; the next frame puts the device into service
        EXPECT_TRUE(ProtectionState.vigilance.tripped);
        Handles out = Frame(speedKmh, 65200);
        EXPECT_EQ(out.brake, kEmergencyNotch);
        EXPECT_TRUE(ProtectionState.vigilance.armed);
        EXPECT_FALSE(ProtectionState.vigilance.tripped);
        EXPECT_EQ(ProtectionState.vigilance.timerMs, speedKmh > 10.0F ? 100 : 0);  // counted from 0
        EXPECT_TRUE(QuietShown());
        out = Frame(speedKmh, 65300);
        EXPECT_EQ(out.brake, 3);
    }
}

TEST_F(Vigilance, HostTimeSteppingBackLowersTheCount) {
    cabtest::StartRun();
    SetBrake(3);
    RunFrames(kAboveThresholdKmh, 0, 30000);
    ASSERT_EQ(ProtectionState.vigilance.timerMs, 30000);
    Frame(kAboveThresholdKmh, 25000);
    EXPECT_EQ(ProtectionState.vigilance.timerMs, 25000);
}

}  // namespace
