// The two resets of the protection state and the vehicle description.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "state_print.h"

namespace {

// Each test starts from a fresh library load, because ProtectionState and Settings are globals
// that would otherwise carry one test's values into the next.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLibraryLoad(); }

    // A run in progress: a stop target, limits, the restricted zone, lamps,
    // a brake demand and a tripped vigilance brake.
    static void FillRunState() {
        ProtectionStateRecord& s = ProtectionState;
        s.frame.speedKmh = 50.0;
        s.targets.stopMode = StopMode::PatternsOnly;
        s.targets.stopDistance = 300.0;
        s.targets.restrictDistance = 40.0;
        // Each slot gets its own non-zero values, slot 0 100.0 m at 30 and slot 1 101.0 m at 31,
        // so a slot a reset misses shows.
        for (int i = 0; i < kLimitSlots; ++i) {
            s.targets.limitDistance[i] = 100.0 + i;
            s.targets.limitSpeed[i] = 30 + i;
        }
        s.brakeDemand = BrakeDemand::FullService;
        s.power.selfTest = true;
        s.power.selfTestEndPending = true;
        s.power.selfTestEndMs = 9000;
        s.patterns.active = true;
        s.releaseSwitch = {true, 70000};
        s.lamps.release = true;
        s.lamps.approach = true;
        s.lamps.brake = true;
        s.power.on = true;
        s.patterns.patternSpeed = 33.0;
        s.patterns.approachSpeed = 28.0;
        s.beacons.stopClearDistance = 25.0;
        s.vigilance.tripped = true;
        s.vigilance.lamp = true;
        s.vigilance.timerMs = 66000;
        s.vigilance.buzzer = kSoundLoop;
        // Left unarmed so that a reset which arms the vigilance device is visible.
        s.vigilance.armed = false;
    }
};

TEST_F(StateTest, LoadLeavesEverythingZeroAndTheDefaultsInPlace) {
    Settings.PEnabled = 0;  // a previous load's settings and state do not carry over
    Settings.PMaxspeed = 90;
    FillRunState();
    ResetLibraryLoad();
    const ProtectionStateRecord zero{};
    // A byte-for-byte match with a value-initialized record: every field filled in above is back
    // to zero.
    EXPECT_EQ(std::memcmp(&zero, &ProtectionState, sizeof zero), 0);
    EXPECT_EQ(ProtectionState.vigilance.buzzer, 0);  // not -10000 before the first reset
    // The settings are back at their load-time values, not the 0 and 90 set above.
    EXPECT_EQ(Settings.PEnabled, 1);
    EXPECT_EQ(Settings.PMaxspeed, 120);
    EXPECT_DOUBLE_EQ(Settings.Pdecelerate, 2.4);
    EXPECT_EQ(Settings.Margin, 10);
    EXPECT_DOUBLE_EQ(Settings.BarFullGauge, 140.0);
    EXPECT_EQ(Settings.BarFullNumber, 60);
    EXPECT_EQ(Settings.DIR, 0);
    EXPECT_EQ(Settings.EBEnabled, 0);
    EXPECT_EQ(Settings.ATSStart, 1);
    EXPECT_EQ(Settings.West, 0);
    EXPECT_STREQ(Settings.Version, "ver.3.00");
    EXPECT_STREQ(Settings.defaultPath, "./ATS.ini");
}

TEST_F(StateTest, InitializeClearsTheRunAndRestartsThePatterns) {
    Settings.EBEnabled = 1;
    FillRunState();
    Initialize(0);
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_EQ(s.frame.speedKmh, 0.0);
    EXPECT_EQ(s.targets.stopMode, StopMode::None);
    EXPECT_EQ(s.targets.stopDistance, 0.0);
    EXPECT_EQ(s.targets.restrictDistance, 0.0);
    for (int i = 0; i < kLimitSlots; ++i) {
        EXPECT_EQ(s.targets.limitDistance[i], 0.0);
        EXPECT_EQ(s.targets.limitSpeed[i], 0);
    }
    EXPECT_EQ(s.brakeDemand, BrakeDemand::None);
    EXPECT_FALSE(s.power.selfTest);
    EXPECT_FALSE(s.power.selfTestEndPending);
    EXPECT_FALSE(s.patterns.active);
    EXPECT_FALSE(s.releaseSwitch.pending);
    EXPECT_FALSE(s.lamps.release);
    EXPECT_FALSE(s.lamps.approach);
    EXPECT_FALSE(s.lamps.brake);
    // Power comes on because ATSStart keeps its load-time value of 1, as the table further down
    // shows.
    EXPECT_TRUE(s.power.on);
    EXPECT_EQ(s.patterns.patternSpeed, 120.0);
    EXPECT_EQ(s.patterns.approachSpeed, 115.0);
    // A pending clear distance is not part of the run and keeps counting.
    EXPECT_EQ(s.beacons.stopClearDistance, 25.0);
    EXPECT_FALSE(s.vigilance.tripped);
    EXPECT_FALSE(s.vigilance.lamp);
    // Armed because EBEnabled is set to 1 at the top.
    EXPECT_TRUE(s.vigilance.armed);
    EXPECT_EQ(s.vigilance.timerMs, 0);
    EXPECT_EQ(s.vigilance.buzzer, kSoundStop);
}

// With PEnabled 0 and EBEnabled at its load-time 0, Initialize changes only speed and stop mode;
// the targets, brake demand, lamps and tripped vigilance brake stay as they were.
TEST_F(StateTest, InitializeWithoutThePatternSystemKeepsTargetsAndDemand) {
    Settings.PEnabled = 0;
    FillRunState();
    // A copy, not a reference, since Initialize overwrites the global in place.
    const ProtectionStateRecord before = ProtectionState;
    Initialize(0);
    ProtectionStateRecord expected = before;
    expected.frame.speedKmh = 0.0;
    expected.targets.stopMode = StopMode::None;
    EXPECT_EQ(std::memcmp(&expected, &ProtectionState, sizeof expected), 0);
}

// Only ATSStart 1 turns the power lamp on, and only 0 leaves the vigilance device unarmed; 2 and
// the out-of-range -1 arm it without power.
TEST_F(StateTest, StartSettingDecidesPowerAndVigilanceArming) {
    struct Case {
        int32_t atsStart;
        bool powerLamp;
        bool ebArmed;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, true}, Case{2, false, true}, Case{-1, false, true}}) {
        // Reloading for each case keeps the previous case's Initialize and ATSStart from leaking
        // into this one.
        ResetLibraryLoad();
        Settings.EBEnabled = 1;
        Settings.ATSStart = c.atsStart;
        Initialize(0);
        EXPECT_EQ(ProtectionState.power.on, c.powerLamp) << "ATSStart " << c.atsStart;
        EXPECT_EQ(ProtectionState.vigilance.armed, c.ebArmed) << "ATSStart " << c.atsStart;
    }
}

TEST_F(StateTest, InitializeTwiceEqualsOnceWhateverItsArgument) {
    Settings.EBEnabled = 1;
    FillRunState();
    Initialize(0);
    const ProtectionStateRecord once = ProtectionState;
    // A second call with a different, negative argument leaves every byte as the first call left
    // it.
    Initialize(-12345);
    EXPECT_EQ(std::memcmp(&once, &ProtectionState, sizeof once), 0);
}

TEST_F(StateTest, CutOutResetSwitchesOffButLeavesVigilanceAndSpeed) {
    Settings.EBEnabled = 1;
    FillRunState();
    ResetForCutOut();
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_FALSE(s.power.on);
    EXPECT_EQ(s.targets.stopMode, StopMode::None);
    EXPECT_EQ(s.targets.stopDistance, 0.0);
    EXPECT_EQ(s.brakeDemand, BrakeDemand::None);
    EXPECT_EQ(s.patterns.patternSpeed, 120.0);
    EXPECT_EQ(s.patterns.approachSpeed, 115.0);
    // Unlike Initialize, which zeroes the speed, the cut-out reset keeps the 50 km/h from
    // FillRunState.
    EXPECT_EQ(s.frame.speedKmh, 50.0);
    EXPECT_EQ(s.beacons.stopClearDistance, 25.0);
    EXPECT_TRUE(s.vigilance.tripped);  // a tripped vigilance brake stays applied
    // The vigilance count also stays at 66000 ms.
    EXPECT_EQ(s.vigilance.timerMs, 66000);
}

TEST_F(StateTest, VehicleSpecSetsTheEmergencyNotchAndCollapsesWest) {
    struct Case {
        int32_t west;
        WestSetting collapsed;
    };
    for (const Case c : {Case{0, WestSetting::Off}, Case{1, WestSetting::On}, Case{2, WestSetting::On},
                         Case{-1, WestSetting::On}}) {
        // Starting from the raw value means a SetVehicleSpec that left the field alone would fail
        // for 2 and -1, which must read as On.
        ProtectionState.vehicle.west = static_cast<WestSetting>(c.west);
        Settings.West = c.west;
        VehicleSpec spec{};
        spec.brakeNotches = 8;
        spec.hostData[0] = 77;  // host words have no effect
        SetVehicleSpec(spec);
        // The emergency notch is one past the 8 brake notches given.
        EXPECT_EQ(ProtectionState.vehicle.emergencyNotch, 9);
        EXPECT_EQ(ProtectionState.vehicle.west, c.collapsed) << "West " << c.west;
        EXPECT_EQ(Settings.West, c.west) << "the settings stay as they were read";
    }
}

// No fixture here, so the library load is reset by hand before the snapshot.
TEST(EntryPoints, VersionAndTheEntryPointsThatDoNothing) {
    ResetLibraryLoad();
    EXPECT_EQ(GetPluginVersion(), 0x00020000);
    // A non-zero time makes the snapshot differ from a fresh load, so an entry point that reset
    // the state would break the comparison.
    ProtectionState.frame.nowMs = 1234;
    const ProtectionStateRecord before = ProtectionState;
    const SettingsRecord settingsBefore = Settings;
    Load();
    KeyUp(3);
    KeyUp(4);
    SetSignal(0);
    SetSignal(7);
    Dispose();
    // Load, KeyUp, SetSignal and Dispose leave both globals unchanged byte for byte.
    EXPECT_EQ(std::memcmp(&before, &ProtectionState, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&settingsBefore, &Settings, sizeof settingsBefore), 0);
    EXPECT_EQ(GetPluginVersion(), 0x00020000);
}

}  // namespace
