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
        s.vigilance.armed = true;
        s.vigilance.lamp = true;
        s.vigilance.timerMs = 66000;
        s.vigilance.buzzer = kSoundLoop;
        s.vigilance.tripped = tripped;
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
            ProtectionState.vigilance.tripped = tripped;
            SetPower(-7);
            SetBrake(1000);  // no range check
            SetReverser(-1);
            EXPECT_EQ(ProtectionState.driver.powerNotch, -7);
            EXPECT_EQ(ProtectionState.driver.brakeNotch, 1000);
            EXPECT_EQ(ProtectionState.driver.reverser, -1);
        }
    }
}

TEST_F(DriverInputs, DriverActionsRestartTheVigilanceCountUnlessTripped) {
    for (const Action& action : kDriverActions) {
        for (const bool tripped : {false, true}) {
            ResetLibraryLoad();
            Settings.EBEnabled = tripped ? 1 : -1;  // any nonzero value fits the device
            cabtest::StartRun();
            SetBrake(3);
            WarnVigilance(tripped);
            action.call();
            const ProtectionStateRecord& s = ProtectionState;
            EXPECT_EQ(s.vigilance.lamp, tripped) << action.name << " tripped " << tripped;
            EXPECT_EQ(s.vigilance.timerMs, tripped ? 66000 : 0) << action.name << " tripped " << tripped;
            EXPECT_EQ(s.vigilance.buzzer, tripped ? kSoundLoop : kSoundStop) << action.name << " tripped " << tripped;
            EXPECT_EQ(s.vigilance.tripped, tripped) << action.name;
        }
    }
}

TEST_F(DriverInputs, OnlyTheExactEmergencyPositionReleasesATrip) {
    Settings.EBEnabled = -1;  // any nonzero value fits the device
    cabtest::StartRun();
    WarnVigilance(true);
    ProtectionState.vigilance.armed = false;
    SetBrake(kEmergencyNotch + 1);  // beyond emergency is not emergency
    EXPECT_TRUE(ProtectionState.vigilance.tripped);
    EXPECT_EQ(ProtectionState.vigilance.timerMs, 66000);
    SetBrake(kEmergencyNotch);
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_TRUE(s.vigilance.armed);
    EXPECT_FALSE(s.vigilance.tripped);
    EXPECT_FALSE(s.vigilance.lamp);
    EXPECT_EQ(s.vigilance.timerMs, 0);
    EXPECT_EQ(s.vigilance.buzzer, kSoundStop);
    EXPECT_EQ(s.driver.brakeNotch, kEmergencyNotch);
}

TEST_F(DriverInputs, WithoutTheVigilanceDeviceNoHandlerTouchesItsFields) {
    Settings.EBEnabled = 0;
    cabtest::StartRun();
    SetBrake(3);
    WarnVigilance(true);
    ProtectionState.vigilance.armed = false;
    for (const Action& action : kDriverActions) {
        action.call();
    }
    SetBrake(kEmergencyNotch);
    Initialize(0);
    cabtest::Frame(cab, 50.0F, 1000);
    const ProtectionStateRecord& s = ProtectionState;
    EXPECT_FALSE(s.vigilance.armed);
    EXPECT_TRUE(s.vigilance.lamp);
    EXPECT_EQ(s.vigilance.timerMs, 66000);
    EXPECT_EQ(s.vigilance.buzzer, kSoundLoop);
    EXPECT_TRUE(s.vigilance.tripped);
    EXPECT_EQ(s.driver.powerNotch, 2);
    EXPECT_EQ(s.driver.reverser, -1);
    EXPECT_EQ(s.driver.brakeNotch, kEmergencyNotch);
    EXPECT_EQ(cab.panel[kPanelVigilanceLamp], cabtest::kHostValue);
    EXPECT_EQ(cab.sound[kSoundVigilanceBuzzer], cabtest::kHostValue);
}

TEST_F(DriverInputs, StandstillResetNeedsZeroSpeedAndTheEmergencyPosition) {
    struct Case {
        int32_t pEnabled;
        int32_t handle;
        double speedKmh;
        BrakeDemand demandBefore;
        BrakeDemand demandAfter;
    };
    const Case cases[] = {
        {1, kEmergencyNotch, 0.0, BrakeDemand::Emergency, BrakeDemand::None},
        {1, kEmergencyNotch, 0.0, BrakeDemand::FullService, BrakeDemand::None},
        {0, kEmergencyNotch, 0.0, BrakeDemand::FullService, BrakeDemand::None},  // acts without the pattern system too
        {1, kEmergencyNotch, 1e-9, BrakeDemand::FullService, BrakeDemand::FullService},
        {1, kEmergencyNotch, 5.0, BrakeDemand::Emergency, BrakeDemand::Emergency},
        {1, kEmergencyNotch - 1, 0.0, BrakeDemand::FullService, BrakeDemand::FullService},
        {1, kEmergencyNotch + 1, 0.0, BrakeDemand::Emergency, BrakeDemand::Emergency},
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        Settings.PEnabled = c.pEnabled;
        cabtest::StartRun();
        SetBrake(c.handle);
        ProtectionState.frame.speedKmh = c.speedKmh;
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
    EXPECT_EQ(s.releaseSwitch.untilMs, 60000);
    cabtest::Frame(cab, 0.0F, 1000);
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1);
    KeyDown(kKeyReleaseSwitch);  // second press: off
    EXPECT_FALSE(s.releaseSwitch.pending);
    KeyDown(kKeyReleaseSwitch);  // timed from the frame at 1000, not from the earlier window
    EXPECT_EQ(s.releaseSwitch.untilMs, 61000);
    cabtest::Frame(cab, 0.0F, 60999);
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1);
    cabtest::Frame(cab, 0.0F, 61000);  // runs out by itself
    EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0);
    KeyDown(kKeyReleaseSwitch);  // an expired window counts as off: this press opens a new one
    EXPECT_EQ(s.releaseSwitch.untilMs, 121000);

    ResetLibraryLoad();
    Settings.PEnabled = 0;
    cabtest::StartRun();
    KeyDown(kKeyReleaseSwitch);
    EXPECT_EQ(s.releaseSwitch.untilMs, 60000);
}

// The window runs 60 s from the press wherever the press falls on the
// clock: where its end wraps past the 32-bit limit it still opens, and once
// a second press has closed it, negative host times do not read as open.
TEST_F(DriverInputs, ReleaseSwitchRunsSixtySecondsWhereverItIsPressedOnTheClock) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    for (const int32_t pressMs : {1000, -1, -60000, kMin, kMax - 60000, kMax - 59999, kMax - 30000, kMax}) {
        SCOPED_TRACE(pressMs);
        ResetLibraryLoad();
        cabtest::FillWithHostValue(cab);
        cabtest::StartRun();
        cabtest::Frame(cab, 0.0F, pressMs);
        KeyDown(kKeyReleaseSwitch);
        for (const int32_t sinceMs : {0, 1, 59999}) {
            cabtest::Frame(cab, 0.0F, WrapAdd(pressMs, sinceMs));
            EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1) << sinceMs << " ms after the press";
        }
        cabtest::Frame(cab, 0.0F, WrapAdd(pressMs, 60000));  // runs out by itself
        EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0);
        KeyDown(kKeyReleaseSwitch);  // opens a new window
        cabtest::Frame(cab, 0.0F, WrapAdd(pressMs, 60001));
        EXPECT_EQ(cab.panel[kPanelReleaseLamp], 1);
        KeyDown(kKeyReleaseSwitch);  // and closes it
        cabtest::Frame(cab, 0.0F, WrapAdd(pressMs, 60002));
        EXPECT_EQ(cab.panel[kPanelReleaseLamp], 0);
    }
}

TEST_F(DriverInputs, UnlistedKeysAndKeyReleasesChangeNothing) {
    Settings.EBEnabled = 1;
    cabtest::StartRun();
    // Keys 2, 3 and 4 would all act now.
    SetBrake(kEmergencyNotch);
    cabtest::Frame(cab, 0.0F, 1000);
    ProtectionState.brakeDemand = BrakeDemand::FullService;
    ProtectionState.vigilance.lamp = true;
    ProtectionState.vigilance.timerMs = 5000;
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
