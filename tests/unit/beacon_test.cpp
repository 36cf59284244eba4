// Beacon reception through the SetBeaconData entry point: the gate, the
// clear distance and the stop-mode beacon that act outside it, and every
// beacon type's accepted and rejected payloads. Types are written as the
// numbers route authors put on the track: 3 signal, 4 and 5 stop, 6 to 10
// limits (10 also the clear distance), 16 to 20 empty limits, 25 stop mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "state_print.h"

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Builds the host's beacon record with every field zeroed first, so fields the tests do not set
// reach SetBeaconData as 0, and delivers it as the host would. The distance is a float, so the
// tests use distances such as 49.5 and 0.5 that a float holds exactly whenever the expected stored
// double must match.
void Beacon(int32_t type, int32_t signal, float distanceM, int32_t optional) {
    BeaconData beacon{};
    beacon.type = type;
    beacon.signal = signal;
    beacon.distance = distanceM;
    beacon.optional = optional;
    SetBeaconData(beacon);
}

// Everything a beacon may write.
struct BeaconFields {
    double stopDistance;
    StopMode stopMode;
    double stopClearDistance;
    int32_t lastSignalCode;
    bool westSwitch;
    BrakeDemand brakeDemand;
    double restrictDistance;
    double limitDistance[kLimitSlots];
    int32_t limitSpeed[kLimitSlots];
};

// Takes a snapshot of every beacon-written field. The two limit arrays are left empty in the
// initialiser and copied slot by slot afterwards, because an array member cannot be initialised
// from another array.
BeaconFields Capture() {
    const ProtectionStateRecord& s = ProtectionState;
    BeaconFields f{s.targets.stopDistance,
                   s.targets.stopMode,
                   s.beacons.stopClearDistance,
                   s.beacons.lastSignalCode,
                   s.beacons.westSwitch,
                   s.brakeDemand,
                   s.targets.restrictDistance,
                   {},
                   {}};
    for (int i = 0; i < kLimitSlots; ++i) {
        f.limitDistance[i] = s.targets.limitDistance[i];
        f.limitSpeed[i] = s.targets.limitSpeed[i];
    }
    return f;
}

// Compares every field with EXPECT_EQ, not ASSERT_EQ, so one failing case reports every field that
// differs. Doubles must match exactly, and the slot index tags each limit failure.
void ExpectSame(const BeaconFields& a, const BeaconFields& b) {
    EXPECT_EQ(a.stopDistance, b.stopDistance);
    EXPECT_EQ(a.stopMode, b.stopMode);
    EXPECT_EQ(a.stopClearDistance, b.stopClearDistance);
    EXPECT_EQ(a.lastSignalCode, b.lastSignalCode);
    EXPECT_EQ(a.westSwitch, b.westSwitch);
    EXPECT_EQ(a.brakeDemand, b.brakeDemand);
    EXPECT_EQ(a.restrictDistance, b.restrictDistance);
    for (int i = 0; i < kLimitSlots; ++i) {
        EXPECT_EQ(a.limitDistance[i], b.limitDistance[i]) << "limit " << i;
        EXPECT_EQ(a.limitSpeed[i], b.limitSpeed[i]) << "limit " << i;
    }
}

// A powered pattern system on a moving train: the gate is open.
void OpenGate() {
    // Each case calls this again, so no state written by a previous case or beacon carries into
    // the next. A speed of 50 km/h is well clear of the standstill that closes the gate.
    ResetLibraryLoad();
    ProtectionState.power.on = true;
    ProtectionState.frame.speedKmh = 50.0;
}

class BeaconTest : public ::testing::Test {
protected:
    // Tests without their own case loop, such as the code-9 test at the end, start with the gate
    // open.
    void SetUp() override { OpenGate(); }
};

// The gate needs PEnabled nonzero (negative counts too), power on and any speed above 0. Beacon 7
// with payload 45 carries no distance, so an accepted one puts limit slot 1 in force at once (-5
// m). Beacon 3 at stop with 600 m registers a stop target.
TEST_F(BeaconTest, DecoderActsOnlyWhileEnabledPoweredAndMoving) {
    struct Case {
        int32_t pEnabled;
        double speedKmh;
        bool powerLamp;
        bool decoded;
    };
    // The second case shows the emergency variant (PEnabled -1) and a crawl of 0.1 km/h are enough
    // to open the gate. Each of the last three cases closes it by exactly one condition.
    const Case cases[] = {
        {1, 50.0, true, true},   {-1, 0.1, true, true},  {0, 50.0, true, false},
        {1, 0.0, true, false},   {1, 50.0, false, false},
    };
    for (const Case& c : cases) {
        // The three traces name the failing case, since the cases have no names.
        SCOPED_TRACE(c.pEnabled);
        SCOPED_TRACE(c.speedKmh);
        SCOPED_TRACE(c.powerLamp);
        OpenGate();
        Settings.PEnabled = c.pEnabled;
        ProtectionState.frame.speedKmh = c.speedKmh;
        ProtectionState.power.on = c.powerLamp;
        const BeaconFields before = Capture();
        Beacon(7, 0, 0.0F, 45);
        Beacon(3, 0, 600.0F, 7);
        if (c.decoded) {
            EXPECT_EQ(ProtectionState.targets.limitDistance[1], -5.0);
            EXPECT_EQ(ProtectionState.targets.stopDistance, 600.0);
        } else {
            // The whole snapshot is compared, lastSignalCode and westSwitch included, so a closed
            // gate must not even remember the signal beacon's code 7.
            ExpectSame(Capture(), before);  // nothing saved for later either
        }
    }
}

// Payloads below 1000 (0 and negatives included) are a clear distance and replace a pending one
// whatever the gate. Payloads above 1000 are a limit for slot 4: 25*1000+4 = 25004 gives 25 m and
// 4 km/h and leaves the clear distance alone.
TEST_F(BeaconTest, Type10ClearDistanceActsOutsideTheGate) {
    struct Case {
        const char* name;
        int32_t pEnabled;
        double speedKmh;
        bool powerLamp;
        int32_t optional;
        double clearM;
        double limit4M;
        int32_t limit4Kmh;
    };
    // A clear distance of 77 m is pending before each beacon.
    const Case cases[] = {
        {"gate open, limit payload", 1, 50.0, true, 25 * 1000 + 4, 77.0, 25.0, 4},
        {"gate open, clear distance", 1, 50.0, true, 300, 300.0, 0.0, 0},
        {"pattern system not fitted", 0, 50.0, true, 300, 300.0, 0.0, 0},
        {"at a standstill", 1, 0.0, true, 300, 300.0, 0.0, 0},
        {"not powered", 1, 50.0, false, 300, 300.0, 0.0, 0},
        {"0 cancels a pending distance", 1, 50.0, true, 0, 0.0, 0.0, 0},
        {"negative: drop at the next frame", 1, 50.0, true, -40, -40.0, 0.0, 0},
        {"most negative payload", 1, 50.0, true, kIntMin, -2147483648.0, 0.0, 0},
        {"999 is still a distance", 1, 50.0, true, 999, 999.0, 0.0, 0},
        {"exactly 1000 does nothing", 1, 50.0, true, 1000, 77.0, 0.0, 0},
        {"1001 is a limit of 1 m and 1 km/h", 1, 50.0, true, 1001, 77.0, 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenGate();
        Settings.PEnabled = c.pEnabled;
        ProtectionState.frame.speedKmh = c.speedKmh;
        ProtectionState.power.on = c.powerLamp;
        // A pending 77 m makes it visible whether the beacon replaced the clear distance or left
        // it.
        ProtectionState.beacons.stopClearDistance = 77.0;
        Beacon(10, 0, 0.0F, c.optional);
        // The most negative payload is expected as -2147483648.0, which a double holds exactly.
        EXPECT_EQ(ProtectionState.beacons.stopClearDistance, c.clearM);
        EXPECT_EQ(ProtectionState.targets.limitDistance[4], c.limit4M);
        EXPECT_EQ(ProtectionState.targets.limitSpeed[4], c.limit4Kmh);
    }
}

// Payload 0 sets mode None and, when a target is registered, a clear distance of -1 so the next
// frame drops it. Payload 1 gives StopTarget. Payload 2 gives PatternsOnly and drops the target.
// Payloads 5 and 6 set and clear the west switch. Payloads 3 and -1 leave both the mode and the
// switch as they were.
TEST_F(BeaconTest, StopModeBeaconActsWheneverTheTrainMoves) {
    struct Case {
        int32_t optional;
        double stopBeforeM;
        StopMode modeBefore;
        bool westBefore;
        StopMode mode;
        double stopM;
        double clearM;
        bool westSwitch;
    };
    const Case cases[] = {
        // The frame driver drops the target next.
        {0, 300.0, StopMode::StopTarget, false, StopMode::None, 300.0, -1.0, false},
        // No target: nothing to drop.
        {0, 0.0, StopMode::PatternsOnly, false, StopMode::None, 0.0, 0.0, false},
        {1, 300.0, StopMode::PatternsOnly, false, StopMode::StopTarget, 300.0, 0.0, false},
        {2, 300.0, StopMode::StopTarget, false, StopMode::PatternsOnly, 0.0, 0.0, false},
        {5, 300.0, StopMode::StopTarget, false, StopMode::StopTarget, 300.0, 0.0, true},
        {6, 300.0, StopMode::StopTarget, true, StopMode::StopTarget, 300.0, 0.0, false},
        {3, 300.0, StopMode::StopTarget, true, StopMode::StopTarget, 300.0, 0.0, true},
        {-1, 300.0, StopMode::PatternsOnly, false, StopMode::PatternsOnly, 300.0, 0.0, false},
    };
    // The gate does not matter, only the train's motion.
    for (bool gateOpen : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(gateOpen);
            SCOPED_TRACE(c.optional);
            OpenGate();
            // The gate is closed on two counts at once, PEnabled 0 and power off, to show that
            // neither matters to beacon 25.
            if (!gateOpen) {
                Settings.PEnabled = 0;
                ProtectionState.power.on = false;
            }
            ProtectionState.targets.stopDistance = c.stopBeforeM;
            ProtectionState.targets.stopMode = c.modeBefore;
            ProtectionState.beacons.westSwitch = c.westBefore;
            Beacon(25, 0, 0.0F, c.optional);
            EXPECT_EQ(ProtectionState.targets.stopMode, c.mode);
            EXPECT_EQ(ProtectionState.targets.stopDistance, c.stopM);
            EXPECT_EQ(ProtectionState.beacons.stopClearDistance, c.clearM);
            EXPECT_EQ(ProtectionState.beacons.westSwitch, c.westSwitch);
        }
    }

    // While stopped it does nothing.
    OpenGate();
    // Everything else is left as OpenGate set it, so the standstill alone stops beacon 25. The
    // loop sends payloads that each changed something above.
    ProtectionState.frame.speedKmh = 0.0;
    ProtectionState.targets.stopDistance = 300.0;
    ProtectionState.targets.stopMode = StopMode::StopTarget;
    const BeaconFields before = Capture();
    for (int32_t optional : {0, 1, 2, 5}) {
        Beacon(25, 0, 0.0F, optional);
    }
    ExpectSame(Capture(), before);
}

// Types 6 to 10 fill slots 0 to 4 from payload = metres*1000 + km/h. Types 16 to 20 empty the same
// slots, but only with payload 0. Every slot is prefilled with 777 m and 77 km/h, so any write to
// a wrong slot shows.
TEST_F(BeaconTest, LimitBeaconsAcceptedAndRejectedPayloads) {
    struct Case {
        int32_t type;
        int32_t optional;
        int slot;  // -1: ignored
        double distanceM;
        int32_t speedKmh;
    };
    // Worked cases: type 6 with 350045 gives 350 m stored one short as 349 m at 45 km/h; 1999
    // gives 1 - 1 = 0 m with 999 km/h. Type 7 takes a bare speed of 3 or more as in force at once,
    // while types 6 and 8 reject payloads of 1000 and below. Negative payloads and types outside
    // 6–10 and 16–20 are ignored.
    const Case cases[] = {
        {6, 350 * 1000 + 45, 0, 349.0, 45},  // stored one metre short
        {6, 1000, -1, 0.0, 0},
        {6, 1999, 0, 0.0, 999},  // distance 0: the slot is left empty
        {6, -350045, -1, 0.0, 0},
        {7, 45, 1, -5.0, 45},  // no distance: in force at once
        {7, 3, 1, -5.0, 3},
        {7, 2, -1, 0.0, 0},
        {7, 1000, 1, 1.0, 0},
        {7, 300 * 1000 + 45, 1, 300.0, 45},
        {8, 999, -1, 0.0, 0},
        {8, 1000, -1, 0.0, 0},
        {8, 1001, 2, 1.0, 1},
        {9, 120 * 1000 + 30, 3, 120.0, 30},
        {9, kIntMin, -1, 0.0, 0},
        {10, 25 * 1000 + 4, 4, 25.0, 4},
        {10, std::numeric_limits<int32_t>::max(), 4, 2147483.0, 647},
        {16, 0, 0, 0.0, 0},
        {17, 0, 1, 0.0, 0},
        {18, 0, 2, 0.0, 0},
        {19, 0, 3, 0.0, 0},
        {20, 0, 4, 0.0, 0},
        {16, 1, -1, 0.0, 0},
        {20, -1, -1, 0.0, 0},
        {0, 45, -1, 0.0, 0},
        {2, 45, -1, 0.0, 0},
        {11, 45, -1, 0.0, 0},
        {15, 0, -1, 0.0, 0},
        {21, 0, -1, 0.0, 0},
        {24, 45, -1, 0.0, 0},
        {26, 1, -1, 0.0, 0},
        {-7, 45, -1, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.optional);
        OpenGate();
        for (int i = 0; i < kLimitSlots; ++i) {
            ProtectionState.targets.limitDistance[i] = 777.0;
            ProtectionState.targets.limitSpeed[i] = 77;
        }
        BeaconFields expected = Capture();
        if (c.slot >= 0) {
            expected.limitDistance[c.slot] = c.distanceM;
            expected.limitSpeed[c.slot] = c.speedKmh;
        }
        // The beacon's own distance of 100 m must not enter a limit: every expected value comes
        // from the payload alone.
        Beacon(c.type, 0, 100.0F, c.optional);
        ExpectSame(Capture(), expected);
    }
}

// With the signal at 0 and a distance above 0, type 4 registers the target and demands emergency
// under 50 m. Type 5 demands full service under 50 m, opens the 80 m restricted zone, and lowers
// an emergency demand, since the new level replaces the old. A nonzero signal keeps the 300 m
// target but still raises the mode.
TEST_F(BeaconTest, StopBeaconsRegisterTheTargetAndBrakeUnder50M) {
    struct Case {
        int32_t type;
        int32_t signal;
        float distanceM;
        BrakeDemand demandBefore;
        double stopM;
        BrakeDemand demand;
        double restrictM;
        StopMode mode;
    };
    // A target at 300 m and stopMode 0 before each beacon.
    const Case cases[] = {
        {4, 0, 49.5F, BrakeDemand::None, 49.5, BrakeDemand::Emergency, 0.0, StopMode::StopTarget},
        {4, 0, 50.0F, BrakeDemand::None, 50.0, BrakeDemand::None, 0.0, StopMode::StopTarget},
        {4, 0, 49.5F, BrakeDemand::FullService, 49.5, BrakeDemand::Emergency, 0.0,
         StopMode::StopTarget},
        {4, 1, 30.0F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::StopTarget},
        {4, 0, 0.0F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::None},
        {5, 0, 30.0F, BrakeDemand::None, 30.0, BrakeDemand::FullService, 80.0, StopMode::StopTarget},
        // Lowers an emergency demand to full service.
        {5, 0, 49.5F, BrakeDemand::Emergency, 49.5, BrakeDemand::FullService, 80.0,
         StopMode::StopTarget},
        {5, 0, 50.0F, BrakeDemand::None, 50.0, BrakeDemand::None, 0.0, StopMode::StopTarget},
        {5, 1, 100.0F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::StopTarget},
        {5, 0, -1.0F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::None},
        // Distances just either side of 0: half a metre ahead counts, 0 and
        // half a metre past do not.
        {4, 0, 0.5F, BrakeDemand::None, 0.5, BrakeDemand::Emergency, 0.0, StopMode::StopTarget},
        {4, 0, -0.5F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::None},
        {5, 0, 0.5F, BrakeDemand::None, 0.5, BrakeDemand::FullService, 80.0, StopMode::StopTarget},
        {5, 0, 0.0F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::None},
        {5, 1, 0.5F, BrakeDemand::None, 300.0, BrakeDemand::None, 0.0, StopMode::StopTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.signal);
        SCOPED_TRACE(c.distanceM);
        OpenGate();
        ProtectionState.targets.stopDistance = 300.0;
        // The demand is written directly, not through SetBrakeDemand, to set up the level each
        // case starts from.
        ProtectionState.brakeDemand = c.demandBefore;
        Beacon(c.type, c.signal, c.distanceM, 0);
        EXPECT_EQ(ProtectionState.targets.stopDistance, c.stopM);
        EXPECT_EQ(ProtectionState.brakeDemand, c.demand);
        EXPECT_EQ(ProtectionState.targets.restrictDistance, c.restrictM);
        EXPECT_EQ(ProtectionState.targets.stopMode, c.mode);
    }

    // A mode already above 1 is kept.
    OpenGate();
    // RaisedStopMode keeps any mode already above None, so a stop beacon must not lower
    // PatternsOnly back to StopTarget.
    ProtectionState.targets.stopMode = StopMode::PatternsOnly;
    Beacon(5, 0, 200.0F, 0);
    EXPECT_EQ(ProtectionState.targets.stopMode, StopMode::PatternsOnly);
}

// Signal 0 means at stop: a positive distance registers the target, and a nonzero code is
// recorded. Any other state is cleared: it drops the target when the code equals lastSignalCode or
// the beacon lies strictly within 5 m of it (204.9 drops a 200 m target, 205 does not). Code 9
// with no target is remembered.
TEST_F(BeaconTest, SignalBeaconCases) {
    struct Case {
        const char* name;
        double stopBeforeM;
        int32_t codeBefore;
        int32_t signal;
        float distanceM;
        int32_t optional;
        double stopM;
        int32_t code;
        bool westSwitch;
    };
    // westSwitch is set before each beacon only where the beacon is to clear it.
    const Case cases[] = {
        {"at stop registers the target", 0.0, 0, 0, 600.0F, 7, 600.0, 7, true},
        {"at stop without a code keeps the old code", 0.0, 7, 0, 600.0F, 0, 600.0, 7, false},
        {"at stop replaces a target", 300.0, 5, 0, 600.0F, 7, 600.0, 7, true},
        {"cleared with the target's code, at any distance", 600.0, 7, 1, 10.0F, 7, 0.0, 7, true},
        {"cleared within 5 m above", 200.0, 0, 1, 204.9F, 0, 0.0, 0, false},
        {"cleared at exactly 5 m above", 200.0, 0, 1, 205.0F, 0, 200.0, 0, false},
        {"cleared within 5 m below", 200.0, 0, 1, 195.1F, 0, 0.0, 0, false},
        {"cleared at exactly 5 m below", 200.0, 0, 1, 195.0F, 0, 200.0, 0, false},
        {"matched by position records its code", 200.0, 7, 1, 202.0F, 8, 0.0, 8, true},
        {"code 9 with no target is remembered", 0.0, 0, 1, 300.0F, 9, 0.0, 9, true},
        {"code 9 with a target elsewhere", 600.0, 7, 1, 300.0F, 9, 600.0, 7, true},
        {"at stop with distance 0 falls through to code 9", 0.0, 0, 0, 0.0F, 9, 0.0, 9, true},
        {"at stop with a negative distance registers nothing", 300.0, 7, 0, -3.0F, 0, 300.0, 7, false},
        {"cleared elsewhere without a code", 300.0, 4, 1, 100.0F, 0, 300.0, 4, false},
        {"cleared at the target without a code keeps the old code", 200.0, 7, 1, 202.0F, 0, 0.0, 7, false},
        // Every signal state but 0 is a cleared signal.
        {"cleared (state -1) with the target's code", 600.0, 7, -1, 10.0F, 7, 0.0, 7, true},
        {"cleared (state -1) at the target", 200.0, 0, -1, 202.0F, 0, 0.0, 0, false},
        // Distances just either side of 0 for a signal at stop.
        {"at stop half a metre ahead registers", 300.0, 4, 0, 0.5F, 7, 0.5, 7, true},
        {"at stop at 0 m leaves the target and its code", 300.0, 7, 0, 0.0F, 7, 300.0, 7, true},
        {"at stop half a metre past leaves the target", 300.0, 4, 0, -0.5F, 7, 300.0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenGate();
        ProtectionState.targets.stopDistance = c.stopBeforeM;
        ProtectionState.beacons.lastSignalCode = c.codeBefore;
        // Presetting the opposite value makes every case prove the beacon wrote the switch. Across
        // the table the expected value is true exactly where the payload code is nonzero.
        ProtectionState.beacons.westSwitch = !c.westSwitch;
        Beacon(3, c.signal, c.distanceM, c.optional);
        EXPECT_EQ(ProtectionState.targets.stopDistance, c.stopM);
        EXPECT_EQ(ProtectionState.beacons.lastSignalCode, c.code);
        EXPECT_EQ(ProtectionState.beacons.westSwitch, c.westSwitch);
        EXPECT_EQ(ProtectionState.targets.stopMode, StopMode::StopTarget);  // raised by every signal beacon
    }
}

// The remembered 9 matches the code of a later cleared signal, so that beacon drops the 400 m
// target although it lies 350 m from it, far outside the 5 m window.
TEST_F(BeaconTest, RememberedCode9DropsATargetRegisteredLater) {
    Beacon(3, 1, 300.0F, 9);  // no target yet: 9 is remembered
    EXPECT_EQ(ProtectionState.beacons.lastSignalCode, 9);
    Beacon(4, 0, 400.0F, 0);
    EXPECT_EQ(ProtectionState.targets.stopDistance, 400.0);
    Beacon(3, 1, 50.0F, 9);  // far from 400 m, but the code matches
    EXPECT_EQ(ProtectionState.targets.stopDistance, 0.0);
}

}  // namespace
