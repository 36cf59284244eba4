// The driver-input handlers: handle positions stored as they come, the
// vigilance reset and arm they perform, the standstill reset and the
// release switch, and the calls that must change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "cab_fixture.h"
#include "settings/settings.h"

namespace {

using cabtest::kEmergencyNotch;

class DriverInputs : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
    }

    // The vigilance device in its warning, or tripped.
    static void WarnVigilance(bool tripped) {
        ProtectionStateRecord& s = ProtectionState;
        s.ebArmed = true;
        s.ebLamp = true;
        s.ebTimerMs = 66000;
        s.ebBuzzer = kSoundLoop;
        s.ebTripped = tripped;
    }

    cabtest::Cab cab{};
};

struct Action {
    const char* name;
    void (*call)();
};

// Every sign of driver activity; the brake handle held at 3 beforehand.
const Action kDriverActions[] = {
    {"SetPower", [] { SetPower(2); }},
    {"SetReverser", [] { SetReverser(-1); }},
    {"HornBlow", [] { HornBlow(1); }},
    {"KeyDown 2", [] { KeyDown(kKeyVigilanceReset); }},
    {"SetBrake 4", [] { SetBrake(4); }},
    {"SetBrake to the held position", [] { SetBrake(3); }},
};

TEST_F(DriverInputs, HandlePositionsAreStoredUnchangedWhateverTheVigilanceState) {
    for (const int32_t ebEnabled : {0, 1}) {
        for (const bool tripped : {false, true}) {
            ResetLibraryLoad();
            Settings.EBEnabled = ebEnabled;
            cabtest::StartRun();
            ProtectionState.ebTripped = tripped;
            SetPower(-7);
            SetBrake(1000);  // no range check
            SetReverser(-1);
            EXPECT_EQ(ProtectionState.powerNotch, -7);
            EXPECT_EQ(ProtectionState.brakeNotch, 1000);
            EXPECT_EQ(ProtectionState.reverser, -1);
        }
    }
}

TEST_F(DriverInputs, DriverActionsRestartTheVigilanceCountUnlessTripped) {
    for (const Action& action : kDriverActions) {
        for (const bool tripped : {false, true}) {
            ResetLibraryLoad();
            Settings.EBEnabled = 1;
            cabtest::StartRun();
            SetBrake(3);
            WarnVigilance(tripped);
            action.call();
            const ProtectionStateRecord& s = ProtectionState;
            EXPECT_EQ(s.ebLamp, tripped) << action.name << " tripped " << tripped;
            EXPECT_EQ(s.ebTimerMs, tripped ? 66000 : 0) << action.name << " tripped " << tripped;
            EXPECT_EQ(s.ebBuzzer, tripped ? kSoundLoop : kSoundStop) << action.name << " tripped " << tripped;
            EXPECT_EQ(s.ebTripped, tripped) << action.name;
        }
    }
}

TEST_F(DriverInputs, OnlyTheExactEmergencyPositionReleasesATrip) {
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    WarnVigilance(true);
    ProtectionState.ebArmed = false;
    SetBrake(kEmergencyNotch + 1);  // beyond emergency is not emergency
    EXPECT_TRUE(ProtectionState.ebTripped);
    EXPECT_EQ(ProtectionState.ebTimerMs, 66000);
    SetBrake(kEmergencyNotch);
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_TRUE(s.ebArmed);
    EXPECT_FALSE(s.ebTripped);
    EXPECT_FALSE(s.ebLamp);
    EXPECT_EQ(s.ebTimerMs, 0);
    EXPECT_EQ(s.ebBuzzer, kSoundStop);
    EXPECT_EQ(s.brakeNotch, kEmergencyNotch);
}

TEST_F(DriverInputs, WithoutTheVigilanceDeviceNoHandlerTouchesItsFields) {
    Settings.EBEnabled = 0;
    cabtest::StartRun();
    SetBrake(3);
    WarnVigilance(true);
    ProtectionState.ebArmed = false;
    for (const Action& action : kDriverActions) {
        action.call();
    }
    SetBrake(kEmergencyNotch);
    Initialize(0);
    cabtest::Frame(cab, 50.0F, 1000);
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_FALSE(s.ebArmed);
    EXPECT_TRUE(s.ebLamp);
    EXPECT_EQ(s.ebTimerMs, 66000);
    EXPECT_EQ(s.ebBuzzer, kSoundLoop);
    EXPECT_TRUE(s.ebTripped);
    EXPECT_EQ(s.powerNotch, 2);
    EXPECT_EQ(s.reverser, -1);
    EXPECT_EQ(s.brakeNotch, kEmergencyNotch);
    EXPECT_EQ(cab.panel[kPanelVigilanceLamp], cabtest::kHostValue);
    EXPECT_EQ(cab.sound[kSoundVigilanceBuzzer], cabtest::kHostValue);
}

TEST_F(DriverInputs, StandstillResetNeedsZeroSpeedAndTheEmergencyPosition) {
    struct Case {
        int32_t pEnabled;
        int32_t handle;
        double speedKmh;
        int32_t demandBefore;
        int32_t demandAfter;
    };
    const Case cases[] = {
        {1, kEmergencyNotch, 0.0, kBrakeEmergency, kBrakeNone},
        {1, kEmergencyNotch, 0.0, kBrakeFullService, kBrakeNone},
        {0, kEmergencyNotch, 0.0, kBrakeFullService, kBrakeNone},  // acts without the pattern system too
        {1, kEmergencyNotch, 1e-9, kBrakeFullService, kBrakeFullService},
        {1, kEmergencyNotch, 5.0, kBrakeEmergency, kBrakeEmergency},
        {1, kEmergencyNotch - 1, 0.0, kBrakeFullService, kBrakeFullService},
        {1, kEmergencyNotch + 1, 0.0, kBrakeEmergency, kBrakeEmergency},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        Settings.PEnabled = c.pEnabled;
        cabtest::StartRun();
        SetBrake(c.handle);
        ProtectionState.speedKmh = c.speedKmh;
        ProtectionState.brakeDemand = c.demandBefore;
        KeyDown(kKeyStandstillReset);
        EXPECT_EQ(ProtectionState.brakeDemand, c.demandAfter)
            << "PEnabled " << c.pEnabled << " handle " << c.handle << " speed " << c.speedKmh;
    }
}

TEST_F(DriverInputs, ReleaseSwitchTogglesAndRunsSixtySecondsFromTheLatestFrame) {
    const ProtectionStateRecord& s = ProtectionState;
    cabtest::StartRun();
    KeyDown(kKeyReleaseSwitch);  // before any frame: host time 0
    EXPECT_EQ(s.releaseUntilMs, 60000);
    cabtest::Frame(cab, 0.0F, 1000);
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1);
    KeyDown(kKeyReleaseSwitch);  // second press: off
    EXPECT_EQ(s.releaseUntilMs, 0);
    KeyDown(kKeyReleaseSwitch);  // timed from the frame at 1000, not from the earlier window
    EXPECT_EQ(s.releaseUntilMs, 61000);
    cabtest::Frame(cab, 0.0F, 60999);
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1);
    cabtest::Frame(cab, 0.0F, 61000);  // runs out by itself
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0);
    KeyDown(kKeyReleaseSwitch);  // an expired window counts as off: this press opens a new one
    EXPECT_EQ(s.releaseUntilMs, 121000);

    ResetLibraryLoad();
    Settings.PEnabled = 0;
    cabtest::StartRun();
    KeyDown(kKeyReleaseSwitch);
    EXPECT_EQ(s.releaseUntilMs, 60000);
}

TEST_F(DriverInputs, UnlistedKeysAndKeyReleasesChangeNothing) {
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    // Keys 2, 3 and 4 would all act now.
    SetBrake(kEmergencyNotch);
    cabtest::Frame(cab, 0.0F, 1000);
    ProtectionState.brakeDemand = kBrakeFullService;
    ProtectionState.ebLamp = true;
    ProtectionState.ebTimerMs = 5000;
    ProtectionStateRecord before{};
    std::memcpy(&before, &ProtectionState, sizeof before);
    for (const int32_t key : {0, 1, 5, 6, -1, std::numeric_limits<int32_t>::max()}) {
        KeyDown(key);
    }
    for (const int32_t key : {kKeyVigilanceReset, kKeyStandstillReset, kKeyReleaseSwitch}) {
        KeyUp(key);
    }
    EXPECT_EQ(std::memcmp(&before, &ProtectionState, sizeof before), 0);
}

}  // namespace
