// The frame driver: time and speed of a frame, the brake, power and
// reverser outputs, the reverse-roll rule, power-on through the self-test,
// the cut-out input, the stop-target clear countdown, and every panel and
// sound slot the plug-in writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "cab_fixture.h"
#include "pattern/curves.h"
#include "settings/settings.h"

namespace {

using cabtest::kEmergencyNotch;
using cabtest::kFullServiceNotch;
using cabtest::kHostValue;

constexpr int32_t kPowerHandle = 5;

class FrameDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
    }
    Handles Frame(float speedKmh, int32_t timeMs) { return cabtest::Frame(cab, speedKmh, timeMs); }

    cabtest::Cab cab{};
};

TEST_F(FrameDriver, FrameTimeRunsFromTheLastFrameAcrossInitialize) {
    cabtest::StartRun();
    const ProtectionStateRecord& s = ProtectionState;
    Frame(-12.5F, 1500);  // the first frame after load measures from 0
    EXPECT_EQ(s.frame.frameMs, 1500);
    EXPECT_EQ(s.frame.nowMs, 1500);
    EXPECT_EQ(s.frame.speedKmh, 12.5);  // absolute speed
    Frame(0.0F, 1600);
    EXPECT_EQ(s.frame.frameMs, 100);
    Initialize(0);  // keeps the last frame's time
    Frame(0.0F, 1750);
    EXPECT_EQ(s.frame.frameMs, 150);
    Frame(0.0F, 1700);  // host time stepping back
    EXPECT_EQ(s.frame.frameMs, -50);
}

TEST_F(FrameDriver, OutputsComeFromDemandTripAndHandleAtTheFrameStart) {
    struct Case {
        BrakeDemand demand;
        bool tripped;
        int32_t handle;
        int32_t brake;
        int32_t power;
    };
    const Case cases[] = {
        {BrakeDemand::None, false, 3, 3, kPowerHandle},
        {BrakeDemand::FullService, false, 3, kFullServiceNotch, 0},
        {BrakeDemand::FullService, false, kEmergencyNotch, kEmergencyNotch, 0},  // never eases the driver's emergency
        {BrakeDemand::FullService, false, kEmergencyNotch + 1, kEmergencyNotch + 1, 0},
        {BrakeDemand::Emergency, false, 3, kEmergencyNotch, 0},
        {BrakeDemand::Emergency, false, kEmergencyNotch + 1, kEmergencyNotch, 0},
        {BrakeDemand::None, true, 0, kEmergencyNotch, 0},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        cabtest::StartRun();
        SetPower(kPowerHandle);
        SetBrake(c.handle);
        SetReverser(-1);
        ProtectionState.brakeDemand = c.demand;
        ProtectionState.vigilance.tripped = c.tripped;
        const Handles out = Frame(0.0F, 1000);
        EXPECT_EQ(out.brake, c.brake) << "demand " << c.demand << " tripped " << c.tripped << " handle " << c.handle;
        EXPECT_EQ(out.power, c.power) << "demand " << c.demand << " tripped " << c.tripped << " handle " << c.handle;
        EXPECT_EQ(out.reverser, -1);
    }
}

TEST_F(FrameDriver, ADemandRaisedInAFrameReachesTheHandlesInTheNext) {
    cabtest::StartRun();
    SetBrake(0);
    SetPower(kPowerHandle);
    Handles out = Frame(100.0F, 1000);
    EXPECT_EQ(out.brake, 0);
    out = Frame(130.0F, 2000);  // above the 120 km/h maximum: the pattern engine demands full service
    EXPECT_EQ(ProtectionState.brakeDemand, BrakeDemand::FullService);
    EXPECT_EQ(out.brake, 0);
    EXPECT_EQ(out.power, kPowerHandle);
    out = Frame(130.0F, 3000);
    EXPECT_EQ(out.brake, kFullServiceNotch);
    EXPECT_EQ(out.power, 0);
}

TEST_F(FrameDriver, RollingAgainstTheReverserBrakesOnlyWhileTheSystemIsOn) {
    struct Case {
        int32_t reverser;
        float speedKmh;
        bool systemOn;
        bool fires;
    };
    const Case cases[] = {
        {1, -8.0F, true, true},   {1, -7.0F, true, false}, {1, -7.01F, true, true}, {0, -8.0F, true, false},
        {-1, 8.0F, true, true},   {2, -4.0F, true, true},  {1, 8.0F, true, false},  {1, -8.0F, false, false},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        // Off: the run starts unpowered and the handle in emergency keeps it so.
        Settings.ATSStart = c.systemOn ? 1 : 0;
        const int32_t handle = c.systemOn ? 3 : kEmergencyNotch;
        SetBrake(handle);
        cabtest::StartRun();
        SetPower(kPowerHandle);
        SetReverser(c.reverser);
        Handles out = Frame(c.speedKmh, 1000);
        EXPECT_EQ(ProtectionState.brakeDemand, c.fires ? BrakeDemand::Emergency : BrakeDemand::None)
            << "reverser " << c.reverser << " speed " << c.speedKmh << " on " << c.systemOn;
        EXPECT_EQ(out.brake, handle);  // already fixed when the rule fires
        EXPECT_EQ(out.power, c.fires ? 0 : kPowerHandle);
        out = Frame(c.speedKmh, 1100);
        EXPECT_EQ(out.brake, c.fires ? kEmergencyNotch : handle)
            << "reverser " << c.reverser << " speed " << c.speedKmh << " on " << c.systemOn;
    }
}

TEST_F(FrameDriver, DoorInterlockCutsPowerUntilTheFirstDoorClose) {
    enum Doors { kNeverClosed, kClosed, kClosedThenOpened };
    struct Case {
        int32_t dir;
        Doors doors;
        int32_t power;
    };
    const Case cases[] = {
        {1, kNeverClosed, 0},  {1, kClosed, kPowerHandle},          {1, kClosedThenOpened, 0},
        {-1, kNeverClosed, 0}, {0, kNeverClosed, kPowerHandle}, {0, kClosedThenOpened, kPowerHandle},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        Settings.DIR = c.dir;
        if (c.doors != kNeverClosed) {
            DoorClose();
        }
        if (c.doors == kClosedThenOpened) {
            DoorOpen();
        }
        cabtest::StartRun();  // neither the vehicle description nor Initialize touches the doors
        SetPower(kPowerHandle);
        EXPECT_EQ(Frame(0.0F, 1000).power, c.power) << "DIR " << c.dir << " doors " << c.doors;
    }
}

TEST_F(FrameDriver, SelfTestRunsFiveSecondsFromTheFirstFrameOutOfEmergency) {
    Settings.ATSStart = 0;
    SetBrake(kEmergencyNotch);
    cabtest::StartRun();
    SetPower(2);
    struct Step {
        int32_t timeMs;
        int32_t handle;
        int32_t brake;
        int32_t power;
        int32_t powerLamp;
        int32_t selfTestLamp;
    };
    const Step steps[] = {
        {1000, kEmergencyNotch, kEmergencyNotch, 2, 0, 0},  // handle in emergency: stays off
        {2000, 3, 3, 2, 1, 1},                              // powers on; test until 2000 + 5000
        {3000, 3, kEmergencyNotch, 0, 1, 1},                // the test's emergency demand
        {7000, 3, kEmergencyNotch, 0, 1, 1},                // not yet past the end
        {7001, 3, kEmergencyNotch, 0, 1, 0},                // ends; the demand clears after the outputs
        {8000, 3, 3, 2, 1, 0},
    };
    for (const Step& step : steps) {
        SetBrake(step.handle);
        const Handles out = Frame(0.0F, step.timeMs);
        EXPECT_EQ(out.brake, step.brake) << "time " << step.timeMs;
        EXPECT_EQ(out.power, step.power) << "time " << step.timeMs;
        EXPECT_EQ(cab.panel[kPanelPowerLamp], step.powerLamp) << "time " << step.timeMs;
        EXPECT_EQ(cab.panel[kPanelSelfTestLamp], step.selfTestLamp) << "time " << step.timeMs;
    }
    // Once ended, the test is over for good: a stop-target demand raised
    // afterwards holds through the standstill.
    ProtectionState.targets.stopDistance = 210.0;
    Frame(60.0F, 8100);
    ASSERT_EQ(ProtectionState.brakeDemand, BrakeDemand::FullService);
    for (const int32_t timeMs : {8200, 9000, 20000}) {
        EXPECT_EQ(Frame(0.0F, timeMs).brake, kFullServiceNotch) << "time " << timeMs;
    }
}

TEST_F(FrameDriver, CutOutSwitchesTheSystemOffUntilTheInputReturnsToZero) {
    cabtest::StartRun();
    SetBrake(3);
    ProtectionState.targets.stopDistance = 300.0;
    ProtectionState.beacons.stopClearDistance = 5.0;
    Frame(36.0F, 1000);  // 10 m: the stop target comes into force, the bell strikes
    ASSERT_EQ(cab.sound[kSoundBell], kSoundPlayOnce);
    ASSERT_EQ(ProtectionState.beacons.stopClearDistance, -5.0);

    cab.panel[kPanelCutOutInput] = 1;
    Frame(36.0F, 2000);
    EXPECT_FALSE(ProtectionState.power.on);
    EXPECT_EQ(ProtectionState.targets.stopDistance, 0.0);
    EXPECT_EQ(ProtectionState.beacons.stopClearDistance, 0.0);  // the countdown still ran
    for (int slot = kPanelPowerLamp; slot <= kPanelSpeedBar; ++slot) {
        EXPECT_EQ(cab.panel[slot], 0) << "panel slot " << slot;
    }
    EXPECT_EQ(cab.panel[kPanelPatternSpeedBar], 60);
    EXPECT_EQ(cab.sound[kSoundBell], kSoundPlayOnce);  // repeats the last pattern frame's value

    Frame(36.0F, 3000);  // input still set, handle out of emergency: no self-test
    EXPECT_EQ(cab.panel[kPanelPowerLamp], 0);
    EXPECT_EQ(cab.panel[kPanelSelfTestLamp], 0);

    cab.panel[kPanelCutOutInput] = 0;
    Frame(36.0F, 4000);
    EXPECT_EQ(cab.panel[kPanelPowerLamp], 1);
    EXPECT_EQ(cab.panel[kPanelSelfTestLamp], 1);
    EXPECT_EQ(Frame(36.0F, 5000).brake, kEmergencyNotch);
}

TEST_F(FrameDriver, WithoutThePatternSystemOnlyHandlesAndVigilanceSlotsAreWritten) {
    for (const int32_t ebEnabled : {0, 1}) {
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        Settings.PEnabled = 0;
        Settings.EBEnabled = ebEnabled;
        cabtest::StartRun();
        SetBrake(3);
        SetPower(kPowerHandle);
        // State a pattern frame or a cut-out would change.
        ProtectionStateRecord& s = ProtectionState;
        s.power.on = true;
        s.brakeDemand = BrakeDemand::FullService;
        s.targets.stopDistance = 300.0;
        s.beacons.stopClearDistance = 5.0;
        cab.panel[kPanelCutOutInput] = 1;
        Frame(36.0F, 1000);
        const Handles out = Frame(36.0F, 2000);
        EXPECT_EQ(out.brake, kFullServiceNotch);
        EXPECT_EQ(out.power, 0);
        EXPECT_TRUE(s.power.on) << "slot 53 was read";
        EXPECT_EQ(s.brakeDemand, BrakeDemand::FullService);
        EXPECT_EQ(s.targets.stopDistance, 300.0);
        EXPECT_EQ(s.beacons.stopClearDistance, 5.0);
        for (int slot = 0; slot < kPanelMinimumSlots; ++slot) {
            int32_t expected = kHostValue;
            if (slot == kPanelCutOutInput) {
                expected = 1;
            } else if (ebEnabled != 0 && slot == kPanelVigilanceLamp) {
                expected = 0;
            }
            EXPECT_EQ(cab.panel[slot], expected) << "EBEnabled " << ebEnabled << " panel slot " << slot;
        }
        for (int slot = 0; slot < kSoundMinimumSlots; ++slot) {
            const int32_t expected = ebEnabled != 0 && slot == kSoundVigilanceBuzzer ? kSoundStop : kHostValue;
            EXPECT_EQ(cab.sound[slot], expected) << "EBEnabled " << ebEnabled << " sound slot " << slot;
        }
    }
}

TEST_F(FrameDriver, WithBothSystemsFittedOnlyTheirOwnSlotsAreWritten) {
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    ProtectionState.vehicle.west = WestSetting::On;  // chimes and bell both sounded
    Frame(50.0F, 1000);
    Frame(50.0F, 2000);
    for (int slot = 0; slot < kPanelMinimumSlots; ++slot) {
        const bool owned = slot >= kPanelPowerLamp && slot <= kPanelVigilanceLamp;
        const int32_t input = slot == kPanelCutOutInput ? 0 : kHostValue;
        EXPECT_EQ(cab.panel[slot] != input, owned) << "panel slot " << slot;
    }
    for (int slot = 0; slot < kSoundMinimumSlots; ++slot) {
        const bool owned = slot == kSoundChimeA || slot == kSoundVigilanceBuzzer || slot == kSoundBell ||
                           slot == kSoundChimeB;
        EXPECT_EQ(cab.sound[slot] != kHostValue, owned) << "sound slot " << slot;
    }
}

// The host knows its slots and sound values by number, not by name: this
// is what it finds in its arrays, slot by slot, with everything the plug-in
// writes set to a value of its own.
TEST_F(FrameDriver, TheHostFindsEachIndicatorAndSoundInItsOwnSlot) {
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    ProtectionStateRecord& s = ProtectionState;
    s.vehicle.west = WestSetting::On;  // chimes and bell both sounded
    s.targets.limitDistance[2] = 900.0;  // something in force: indicator 2 in the west variant
    s.targets.limitSpeed[2] = 100;
    s.vigilance.timerMs = 60000;  // warns in this frame
    Frame(116.0F, 1000);  // above the 115 km/h ceiling: the approach warning strikes bell and chime A
    const int32_t* panel = cab.panel;
    const int32_t* sound = cab.sound;
    EXPECT_EQ(panel[2], 1);   // power lamp
    EXPECT_EQ(panel[3], 1);   // approach lamp
    EXPECT_EQ(panel[4], 0);   // release lamp
    EXPECT_EQ(panel[5], 0);   // brake lamp
    EXPECT_EQ(panel[6], 2);   // pattern indicator
    EXPECT_EQ(panel[7], 0);   // self-test lamp
    EXPECT_EQ(panel[8], 49);  // speed bar: 60 * 116 / 140
    EXPECT_EQ(panel[9], 51);  // pattern-speed bar: 60 * 120 / 140
    EXPECT_EQ(panel[10], 1);  // vigilance lamp
    EXPECT_EQ(sound[2], 1);   // chime A: play once
    EXPECT_EQ(sound[23], 2);  // chime B: continue
    EXPECT_EQ(sound[4], 1);   // bell: play once
    EXPECT_EQ(sound[3], -1);  // vigilance buzzer: loop

    SetPower(1);               // a driver action: the vigilance warning ends
    cab.panel[53] = 1;         // the cut-out input
    Frame(116.0F, 2000);
    EXPECT_EQ(panel[2], 0);
    EXPECT_EQ(panel[9], 60);   // the full bar while the system is off
    EXPECT_EQ(panel[10], 0);
    EXPECT_EQ(sound[3], -10000);  // vigilance buzzer: stop
    EXPECT_EQ(panel[53], 1);   // only ever read
    for (const int slot : {0, 1, 11, 52}) {
        EXPECT_EQ(panel[slot], kHostValue) << "panel slot " << slot;
    }
    for (const int slot : {0, 1, 5, 22}) {
        EXPECT_EQ(sound[slot], kHostValue) << "sound slot " << slot;
    }
}

TEST_F(FrameDriver, BarGaugesScaleSpeedAndPatternToTheFullBar) {
    cabtest::StartRun();
    struct Case {
        float speedKmh;
        int32_t speedBar;
    };
    int32_t timeMs = 0;
    for (const Case c : {Case{0.0F, 0}, Case{70.0F, 30}, Case{139.9F, 59}, Case{140.0F, 60}, Case{150.0F, 60}}) {
        timeMs += 100;
        Frame(c.speedKmh, timeMs);
        EXPECT_EQ(cab.panel[kPanelSpeedBar], c.speedBar) << "speed " << c.speedKmh;
        EXPECT_EQ(cab.panel[kPanelPatternSpeedBar], 51) << "speed " << c.speedKmh;  // 120 of 140 km/h
    }
    KeyDown(kKeyReleaseSwitch);
    Frame(70.0F, timeMs + 100);
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1);
    EXPECT_EQ(cab.panel[kPanelSpeedBar], 0);
    EXPECT_EQ(cab.panel[kPanelPatternSpeedBar], 60);
}

// A value exactly at the full gauge fills the bar, also where scaling it
// would round just below the full number (60 x 84.9058... / 84.9058... is
// 59.999...): the pattern of a limit of 45 km/h 300 m ahead as the gauge.
TEST_F(FrameDriver, APatternExactlyAtTheFullGaugeFillsTheBar) {
    cabtest::StartRun();
    ProtectionState.targets.limitDistance[1] = 300.0;
    ProtectionState.targets.limitSpeed[1] = 45;
    Settings.BarFullGauge = CurveSpeed(Settings.Pdecelerate, 300.0, 45);
    Frame(0.0F, 100);
    ASSERT_EQ(ProtectionState.patterns.patternSpeed, Settings.BarFullGauge);
    EXPECT_EQ(cab.panel[kPanelPatternSpeedBar], 60);
}

// Bar values from settings that could be anything saturate at the 32-bit
// limits and only there: just inside them they are truncated toward zero;
// a value that is not a number shows as 0.
TEST_F(FrameDriver, BarValuesSaturateOnlyPastThe32BitLimits) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr double kJustOverOne = 1.0 + 1.0 / 4294967296.0;  // 1 + 2^-32
    struct Case {
        int32_t fullNumber;
        double fullGaugeKmh;
        int32_t maxSpeedKmh;
        int32_t speedBar;    // at 1 km/h (the full number wherever 1 km/h is not below the gauge)
        int32_t patternBar;  // at the maximum speed
    };
    const Case cases[] = {
        {kMax, kJustOverOne, 1, kMax - 1, kMax - 1},  // 2147483646.5 is truncated
        {kMin, kJustOverOne, 1, kMin + 1, kMin + 1},  // -2147483647.5 likewise
        {kMax, -1.0, -10, kMax, kMax},            // ten times the full number: saturated
        {kMin, -1.0, -10, kMin, kMin},
        {0, 0.0, -10, 0, 0},                      // 0 x -10 / 0 is not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullNumber);
        SCOPED_TRACE(c.fullGaugeKmh);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        Settings.BarFullNumber = c.fullNumber;
        Settings.BarFullGauge = c.fullGaugeKmh;
        Settings.PMaxspeed = c.maxSpeedKmh;
        cabtest::StartRun();
        Frame(1.0F, 100);
        EXPECT_EQ(cab.panel[kPanelSpeedBar], c.fullGaugeKmh < 0.0 ? c.fullNumber : c.speedBar);
        EXPECT_EQ(cab.panel[kPanelPatternSpeedBar], c.patternBar);
    }
}

TEST_F(FrameDriver, StopClearCountdownUsesTheUncorrectedDistance) {
    // 36 km/h for 1000 ms is 10 m; on a 779 mm wheel the targets count about 11.04 m.
    struct Case {
        StopMode stopMode;
        double clearBefore;
        double clearAfter;
        bool droppedInFirstFrame;
        bool droppedInSecondFrame;
        StopMode stopModeAfter;
    };
    const Case cases[] = {
        // Drop pending: the target and mode 1 go.
        {StopMode::StopTarget, -1.0, 0.0, true, true, StopMode::None},
        // Mode 2 is the beacon's own and stays.
        {StopMode::PatternsOnly, -1.0, 0.0, true, true, StopMode::PatternsOnly},
        // Overshoots zero: drops in the next frame.
        {StopMode::StopTarget, 5.0, -5.0, false, true, StopMode::None},
        // Lands exactly on zero: stops without a drop.
        {StopMode::StopTarget, 10.0, 0.0, false, false, StopMode::StopTarget},
        // Nothing pending.
        {StopMode::StopTarget, 0.0, 0.0, false, false, StopMode::StopTarget},
        // Half a metre pending is counted like any other distance.
        {StopMode::StopTarget, 0.5, -9.5, false, true, StopMode::None},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        cabtest::StartRun();
        ProtectionStateRecord& s = ProtectionState;
        s.vehicle.wheelDiameterMm = 779;
        s.targets.stopDistance = 300.0;
        s.targets.stopMode = c.stopMode;
        s.beacons.stopClearDistance = c.clearBefore;
        Frame(36.0F, 1000);
        EXPECT_EQ(s.beacons.stopClearDistance, c.clearAfter) << "clear " << c.clearBefore;
        EXPECT_EQ(s.targets.stopDistance == 0.0, c.droppedInFirstFrame) << "clear " << c.clearBefore;
        Frame(36.0F, 2000);
        EXPECT_EQ(s.targets.stopDistance == 0.0, c.droppedInSecondFrame) << "clear " << c.clearBefore;
        EXPECT_EQ(s.targets.stopMode, c.stopModeAfter) << "clear " << c.clearBefore;
        EXPECT_EQ(cab.panel[kPanelPatternIndicator], c.stopModeAfter == StopMode::StopTarget ? 1 : 0)
            << "clear " << c.clearBefore;
    }
}

TEST_F(FrameDriver, WestChoosesBetweenChimesAndBell) {
    struct Case {
        int32_t west;
        bool westSwitch;
        bool chimes;
        bool bell;
    };
    const Case cases[] = {
        {0, false, false, true}, {1, false, true, true},  {2, true, true, false},
        {2, false, false, true}, {-1, true, false, true}, {3, true, false, true},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        cabtest::StartRun();
        // A settings re-read can bring back any value after the vehicle description.
        ProtectionState.vehicle.west = static_cast<WestSetting>(c.west);
        ProtectionState.beacons.westSwitch = c.westSwitch;
        Frame(0.0F, 1000);
        EXPECT_EQ(cab.sound[kSoundChimeA] != kHostValue, c.chimes) << "West " << c.west << " switch " << c.westSwitch;
        EXPECT_EQ(cab.sound[kSoundChimeB] != kHostValue, c.chimes) << "West " << c.west << " switch " << c.westSwitch;
        EXPECT_EQ(cab.sound[kSoundBell] != kHostValue, c.bell) << "West " << c.west << " switch " << c.westSwitch;
        EXPECT_EQ(cab.sound[kSoundVigilanceBuzzer], kHostValue);
    }
}

TEST_F(FrameDriver, PatternIndicatorShowsStopModeAndTheWestVariant) {
    struct Case {
        int32_t west;
        bool westSwitch;
        StopMode stopMode;
        bool limitInForce;
        int32_t indicator;
    };
    const Case cases[] = {
        {0, false, StopMode::StopTarget, false, 1},     {2, false, StopMode::StopTarget, true, 1},
        {1, false, StopMode::PatternsOnly, false, 2},   {0, false, StopMode::PatternsOnly, true, 0},
        {2, true, StopMode::None, true, 2},             {2, false, StopMode::PatternsOnly, false, 0},
        {1, false, StopMode::None, false, 0},           {1, false, StopMode::None, true, 2},
        {-1, true, StopMode::PatternsOnly, false, 0},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        cabtest::StartRun();
        ProtectionState.vehicle.west = static_cast<WestSetting>(c.west);
        ProtectionStateRecord& s = ProtectionState;
        s.beacons.westSwitch = c.westSwitch;
        s.targets.stopMode = c.stopMode;
        if (c.limitInForce) {
            s.targets.limitDistance[1] = 500.0;
            s.targets.limitSpeed[1] = 60;
        }
        Frame(0.0F, 1000);
        EXPECT_EQ(cab.panel[kPanelPatternIndicator], c.indicator)
            << "West " << c.west << " switch " << c.westSwitch << " mode " << c.stopMode << " limit " << c.limitInForce;
    }
}

// Beacon 25 sets the stop mode also while the pattern system is off, when
// nothing counts the patterns as active: mode 2 alone shows indicator 2 in
// the west variant.
TEST_F(FrameDriver, StopModeTwoAloneShowsOnTheIndicatorWhileTheSystemIsOff) {
    Settings.ATSStart = 0;
    SetBrake(kEmergencyNotch);  // keeps the system off
    cabtest::StartRun();
    ProtectionState.vehicle.west = WestSetting::On;
    Frame(30.0F, 1000);
    BeaconData beacon{};
    beacon.type = 25;
    beacon.optional = 2;
    SetBeaconData(beacon);
    Frame(30.0F, 1100);
    ASSERT_FALSE(ProtectionState.power.on);
    ASSERT_FALSE(ProtectionState.patterns.active);
    EXPECT_EQ(cab.panel[kPanelPatternIndicator], 2);
}

// Start times where the old reading of the self-test's end failed: at
// -5000 ms the end falls on 0, which meant "none pending"; below that, or
// within 5 s of the 32-bit limit, the end is negative and was never reached.
// Beside them the times just clear of those edges.
TEST_F(FrameDriver, SelfTestLastsFiveSecondsWhereverItStartsOnTheClock) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    for (const int32_t startMs : {0, 1000, -1, -4999, -5000, -5001, kMin, kMax - 5001, kMax - 5000, kMax - 4999, kMax}) {
        SCOPED_TRACE(startMs);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        Settings.ATSStart = 0;
        SetBrake(kEmergencyNotch);
        cabtest::StartRun();
        Frame(0.0F, WrapSub(startMs, 100));  // handle in emergency: stays off
        SetBrake(3);
        Frame(0.0F, startMs);  // powers on and starts the test
        EXPECT_EQ(cab.panel[kPanelSelfTestLamp], 1);
        EXPECT_EQ(Frame(0.0F, WrapAdd(startMs, 5000)).brake, kEmergencyNotch);  // not yet past the end
        EXPECT_EQ(cab.panel[kPanelSelfTestLamp], 1);
        EXPECT_EQ(Frame(0.0F, WrapAdd(startMs, 5001)).brake, kEmergencyNotch);  // ends; the demand clears after the outputs
        EXPECT_EQ(cab.panel[kPanelSelfTestLamp], 0);
        EXPECT_EQ(cab.panel[kPanelPowerLamp], 1);
        EXPECT_EQ(Frame(0.0F, WrapAdd(startMs, 5101)).brake, 3);
    }
}

// The release switch is read as pressed only after its key: a brake demand
// raised at any host time holds, negative times and the wrap included,
// where the window's old "0 = closed" read as open.
TEST_F(FrameDriver, NoHostTimeReadsAsTheReleaseSwitchWithoutItsKey) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    for (const int32_t timeMs : {0, 1000, -1, -60000, kMin, kMax - 150}) {
        SCOPED_TRACE(timeMs);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        cabtest::StartRun();
        SetBrake(3);
        Frame(0.0F, WrapSub(timeMs, 100));
        ProtectionState.targets.stopDistance = 210.0;  // allows 58.79 km/h
        for (int32_t stepMs = 0; stepMs <= 200; stepMs += 100) {
            const Handles out = Frame(60.0F, WrapAdd(timeMs, stepMs));
            EXPECT_EQ(ProtectionState.brakeDemand, BrakeDemand::FullService) << "at +" << stepMs;
            EXPECT_EQ(out.brake, stepMs == 0 ? 3 : kFullServiceNotch) << "at +" << stepMs;
            EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0) << "at +" << stepMs;
        }
    }
}

// A release window that has run out is over: no later host time opens it
// again without the key. The clock wanders on from the end of the window
// (stepping back behind it, back to the press, and on to 2^31 ms past the
// end, where a wrap-safe reading of the old end says "before" again), and
// an emergency demand raised after the end holds in every frame.
TEST_F(FrameDriver, AReleaseWindowThatHasRunOutStaysShutWhateverTheClockDoes) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kWindowMs = 60000;
    // Host times of the frames after the end, as offsets from the end, in
    // the order the clock visits them. kMin is 2^31 ms on.
    const int32_t laterFromEndMs[] = {1, -1, -kWindowMs, -kWindowMs - 1, kMax, kMin, kMin + kWindowMs - 1, -1};
    for (const int32_t pressMs : {1000, -1, -kWindowMs, kMin, kMax - kWindowMs, kMax - kWindowMs + 1, kMax}) {
        SCOPED_TRACE(pressMs);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        cabtest::StartRun();
        SetBrake(3);
        Frame(0.0F, pressMs);
        KeyDown(kKeyReleaseSwitch);
        const int32_t endMs = WrapAdd(pressMs, kWindowMs);
        Frame(0.0F, WrapSub(endMs, 1));
        ASSERT_EQ(cab.panel[kPanelReleaseLamp], 1);
        Frame(0.0F, endMs);
        ASSERT_EQ(cab.panel[kPanelReleaseLamp], 0);
        SetBrakeDemand(BrakeDemand::Emergency);  // as a stop beacon met too close would
        for (const int32_t fromEndMs : laterFromEndMs) {
            const Handles out = Frame(0.0F, WrapAdd(endMs, fromEndMs));
            EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0) << fromEndMs << " ms from the end";
            EXPECT_EQ(ProtectionState.brakeDemand, BrakeDemand::Emergency) << fromEndMs << " ms from the end";
            EXPECT_EQ(out.brake, kEmergencyNotch) << fromEndMs << " ms from the end";
        }
    }
}

// The window also runs out while the pattern system is off (pressed while
// waiting with the brake handle in emergency): the frame that meets its end
// closes it, so the power-on after the clock has stepped back behind the
// end starts the self-test with its emergency brake, not a released one.
TEST_F(FrameDriver, AReleaseWindowThatRanOutWhileTheSystemWasOffStaysShut) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kWindowMs = 60000;
    for (const int32_t backFromEndMs : {-1, -30000, -kWindowMs - 1, kMin}) {
        SCOPED_TRACE(backFromEndMs);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        Settings.ATSStart = 0;
        SetBrake(kEmergencyNotch);
        cabtest::StartRun();
        Frame(0.0F, 1000);
        KeyDown(kKeyReleaseSwitch);
        Frame(0.0F, 1000 + kWindowMs);  // the end, with the system still off
        ASSERT_EQ(cab.panel[kPanelPowerLamp], 0);
        SetBrake(3);
        Frame(0.0F, WrapAdd(1000 + kWindowMs, backFromEndMs));  // powers on
        EXPECT_EQ(cab.panel[kPanelSelfTestLamp], 1);
        EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0);
        EXPECT_EQ(ProtectionState.brakeDemand, BrakeDemand::Emergency);
    }
}

TEST_F(FrameDriver, HostTimeWrapsAtThe32BitLimit) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    SetBrake(3);
    ProtectionStateRecord& s = ProtectionState;
    Frame(36.0F, kMax - 150);
    s.targets.stopDistance = 300.0;
    s.vigilance.timerMs = 1000;
    Frame(36.0F, kMax - 50);
    KeyDown(kKeyReleaseSwitch);
    EXPECT_EQ(s.releaseSwitch.untilMs, kMin + 59949);  // wraps like the clock
    Frame(36.0F, kMin + 49);                     // 100 ms later on a wrapped clock
    EXPECT_EQ(s.frame.frameMs, 100);
    EXPECT_EQ(s.targets.stopDistance, 298.0);
    EXPECT_EQ(s.vigilance.timerMs, 1200);
    EXPECT_TRUE(s.lamps.release);
    Frame(36.0F, kMax - 50);  // and back again
    EXPECT_EQ(s.frame.frameMs, -100);
    EXPECT_EQ(s.targets.stopDistance, 299.0);
}

TEST_F(FrameDriver, ExtremeFramesKeepTheOutputsInRange) {
    // Everything in force, then frames a sane host never sends.
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    SetBrake(3);
    SetPower(kPowerHandle);
    SetReverser(1);
    ProtectionStateRecord& s = ProtectionState;
    s.targets.stopDistance = 300.0;
    s.beacons.stopClearDistance = 100.0;
    s.targets.restrictDistance = 80.0;
    s.targets.limitDistance[0] = 200.0;
    s.targets.limitSpeed[0] = 45;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kBig = std::numeric_limits<float>::max();
    struct Case {
        float speedKmh;
        int32_t timeMs;
    };
    const Case cases[] = {
        {kInf, std::numeric_limits<int32_t>::min()},
        {-kInf, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {kBig, std::numeric_limits<int32_t>::min()},
        {-kBig, 1},
        {0.0F, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        const Handles out = Frame(c.speedKmh, c.timeMs);
        EXPECT_TRUE(out.brake == 3 || out.brake == kFullServiceNotch || out.brake == kEmergencyNotch) << out.brake;
        EXPECT_TRUE(out.power == 0 || out.power == kPowerHandle) << out.power;
        EXPECT_GE(cab.panel[kPanelSpeedBar], 0);
        EXPECT_LE(cab.panel[kPanelSpeedBar], 60);
        EXPECT_GE(cab.panel[kPanelPatternSpeedBar], 0);
        EXPECT_LE(cab.panel[kPanelPatternSpeedBar], 60);
    }
}

}  // namespace
