// The wheel-diameter draw and the way the drawn diameter stretches the
// distance the pattern engine counts off.
#include <gtest/gtest.h>

#include <cstdint>

#include "cab_fixture.h"
#include "settings/settings.h"

namespace {

int32_t DescribeVehicle() {
    VehicleSpec spec{};
    spec.brakeNotches = cabtest::kServiceNotches;
    SetVehicleSpec(spec);
    return ProtectionState.vehicle.wheelDiameterMm;
}

TEST(WheelDiameter, EveryLibraryLoadDrawsTheSameSequence) {
    for (int load = 0; load < 2; ++load) {
        ResetLibraryLoad();
        for (const int32_t expected : {833, 838, 817, 848, 822}) {
            EXPECT_EQ(DescribeVehicle(), expected) << "load " << load;
        }
    }
    Initialize(0);
    EXPECT_EQ(ProtectionState.vehicle.wheelDiameterMm, 822);
}

TEST(WheelDiameter, RemainderGivesEightHundredSixtyLessItsRoundedUpRoot) {
    struct Case {
        uint32_t remainder;
        int32_t diameterMm;
    };
    for (const Case c : {Case{0, 860}, Case{1, 859}, Case{2, 858}, Case{4, 858}, Case{677, 833}, Case{6399, 780},
                         Case{6400, 780}, Case{6401, 779}, Case{6560, 779}}) {
        EXPECT_EQ(WheelDiameterForRemainder(c.remainder), c.diameterMm) << "remainder " << c.remainder;
    }
    // Over all remainders, 860 - k comes from 2k - 1 of them; 779 from the 160 left.
    int32_t count[kNominalWheelDiameterMm + 1] = {};
    for (uint32_t m = 0; m < static_cast<uint32_t>(kWheelDrawModulus); ++m) {
        ++count[WheelDiameterForRemainder(m)];
    }
    EXPECT_EQ(count[860], 1);
    for (int32_t k = 1; k <= 80; ++k) {
        EXPECT_EQ(count[860 - k], 2 * k - 1) << "diameter " << 860 - k;
    }
    EXPECT_EQ(count[779], 160);
}

TEST(WheelDiameter, CorrectionScalesTheDistanceTheTargetsCountOff) {
    // 36 km/h for 1000 ms is 10 m of track.
    struct Case {
        int32_t wheelMm;
        double counted;
    };
    const Case cases[] = {
        {860, 10.0},
        {779, 10.0 * 860.0 / 779.0},  // about 11.04 m
        {0, 10.0},                    // no vehicle described yet: the nominal wheel
    };
    for (const Case& c : cases) {
        ResetLibraryLoad();
        Initialize(0);
        ProtectionState.vehicle.wheelDiameterMm = c.wheelMm;
        ProtectionState.targets.stopDistance = 300.0;
        cabtest::Cab cab{};
        cabtest::FillWithHostValue(cab);
        cabtest::Frame(cab, 36.0F, 1000);
        EXPECT_EQ(ProtectionState.targets.stopDistance, 300.0 - c.counted) << "wheel " << c.wheelMm;
    }
}

}  // namespace
