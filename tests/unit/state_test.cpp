// The two resets of the protection state and the vehicle description.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

class StateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLibraryLoad(); }

    // A run in progress: a stop target, limits, the restricted zone, lamps,
    // a brake demand and a tripped vigilance brake.
    static void FillRunState() {
        ProtectionStateRecord& s = ProtectionState;
        s.speedKmh = 50.0;
        s.stopMode = 2;
        s.stopDistance = 300.0;
        s.restrictDistance = 40.0;
        for (int i = 0; i < kLimitSlots; ++i) {
            s.limitDistance[i] = 100.0 + i;
            s.limitSpeed[i] = 30 + i;
        }
        s.brakeDemand = kBrakeFullService;
        s.selfTest = true;
        s.selfTestEndMs = 9000;
        s.patternsActive = true;
        s.releaseUntilMs = 70000;
        s.releaseLamp = true;
        s.approachLamp = true;
        s.brakeLamp = true;
        s.powerLamp = true;
        s.patternSpeed = 33.0;
        s.approachSpeed = 28.0;
        s.stopClearDistance = 25.0;
        s.ebTripped = true;
        s.ebLamp = true;
        s.ebTimerMs = 66000;
        s.ebBuzzer = kSoundLoop;
        s.ebArmed = false;
    }
};

TEST_F(StateTest, LoadLeavesEverythingZeroAndTheDefaultsInPlace) {
    const ProtectionStateRecord zero{};
    EXPECT_EQ(std::memcmp(&zero, &ProtectionState, sizeof zero), 0);
    EXPECT_EQ(ProtectionState.ebBuzzer, 0);  // not -10000 before the first reset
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
    EXPECT_EQ(s.speedKmh, 0.0);
    EXPECT_EQ(s.stopMode, 0);
    EXPECT_EQ(s.stopDistance, 0.0);
    EXPECT_EQ(s.restrictDistance, 0.0);
    for (int i = 0; i < kLimitSlots; ++i) {
        EXPECT_EQ(s.limitDistance[i], 0.0);
        EXPECT_EQ(s.limitSpeed[i], 0);
    }
    EXPECT_EQ(s.brakeDemand, kBrakeNone);
    EXPECT_FALSE(s.selfTest);
    EXPECT_EQ(s.selfTestEndMs, 0);
    EXPECT_FALSE(s.patternsActive);
    EXPECT_EQ(s.releaseUntilMs, 0);
    EXPECT_FALSE(s.releaseLamp);
    EXPECT_FALSE(s.approachLamp);
    EXPECT_FALSE(s.brakeLamp);
    EXPECT_TRUE(s.powerLamp);
    EXPECT_EQ(s.patternSpeed, 120.0);
    EXPECT_EQ(s.approachSpeed, 115.0);
    // A pending clear distance is not part of the run and keeps counting.
    EXPECT_EQ(s.stopClearDistance, 25.0);
    EXPECT_FALSE(s.ebTripped);
    EXPECT_FALSE(s.ebLamp);
    EXPECT_TRUE(s.ebArmed);
    EXPECT_EQ(s.ebTimerMs, 0);
    EXPECT_EQ(s.ebBuzzer, kSoundStop);
}

TEST_F(StateTest, InitializeWithoutThePatternSystemKeepsTargetsAndDemand) {
    Settings.PEnabled = 0;
    FillRunState();
    const ProtectionStateRecord before = ProtectionState;
    Initialize(0);
    ProtectionStateRecord expected = before;
    expected.speedKmh = 0.0;
    expected.stopMode = 0;
    EXPECT_EQ(std::memcmp(&expected, &ProtectionState, sizeof expected), 0);
}

TEST_F(StateTest, StartSettingDecidesPowerAndVigilanceArming) {
    struct Case {
        int32_t atsStart;
        bool powerLamp;
        bool ebArmed;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, true}, Case{2, false, true}, Case{-1, false, true}}) {
        ResetLibraryLoad();
        Settings.EBEnabled = 1;
        Settings.ATSStart = c.atsStart;
        Initialize(0);
        EXPECT_EQ(ProtectionState.powerLamp, c.powerLamp) << "ATSStart " << c.atsStart;
        EXPECT_EQ(ProtectionState.ebArmed, c.ebArmed) << "ATSStart " << c.atsStart;
    }
}

TEST_F(StateTest, InitializeTwiceEqualsOnceWhateverItsArgument) {
    Settings.EBEnabled = 1;
    FillRunState();
    Initialize(0);
    const ProtectionStateRecord once = ProtectionState;
    Initialize(-12345);
    EXPECT_EQ(std::memcmp(&once, &ProtectionState, sizeof once), 0);
}

TEST_F(StateTest, CutOutResetSwitchesOffButLeavesVigilanceAndSpeed) {
    Settings.EBEnabled = 1;
    FillRunState();
    ResetForCutOut();
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_FALSE(s.powerLamp);
    EXPECT_EQ(s.stopMode, 0);
    EXPECT_EQ(s.stopDistance, 0.0);
    EXPECT_EQ(s.brakeDemand, kBrakeNone);
    EXPECT_EQ(s.patternSpeed, 120.0);
    EXPECT_EQ(s.approachSpeed, 115.0);
    EXPECT_EQ(s.speedKmh, 50.0);
    EXPECT_EQ(s.stopClearDistance, 25.0);
    EXPECT_TRUE(s.ebTripped);  // a tripped vigilance brake stays applied
    EXPECT_EQ(s.ebTimerMs, 66000);
}

TEST_F(StateTest, VehicleSpecSetsTheEmergencyNotchAndCollapsesWest) {
    struct Case {
        int32_t west;
        int32_t collapsed;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{-1, 1}}) {
        Settings.West = c.west;
        VehicleSpec spec{};
        spec.brakeNotches = 8;
        spec.hostData[0] = 77;  // host words have no effect
        SetVehicleSpec(spec);
        EXPECT_EQ(ProtectionState.emergencyNotch, 9);
        EXPECT_EQ(Settings.West, c.collapsed) << "West " << c.west;
    }
}

TEST(EntryPoints, VersionAndTheEntryPointsThatDoNothing) {
    ResetLibraryLoad();
    EXPECT_EQ(GetPluginVersion(), 0x00020000);
    ProtectionState.nowMs = 1234;
    const ProtectionStateRecord before = ProtectionState;
    const SettingsRecord settingsBefore = Settings;
    Load();
    KeyUp(3);
    KeyUp(4);
    SetSignal(0);
    SetSignal(7);
    Dispose();
    EXPECT_EQ(std::memcmp(&before, &ProtectionState, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&settingsBefore, &Settings, sizeof settingsBefore), 0);
    EXPECT_EQ(GetPluginVersion(), 0x00020000);
}

}  // namespace
