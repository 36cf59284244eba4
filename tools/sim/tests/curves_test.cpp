// The curve view: the plug-in's own curves, the documented figures and the
// warning speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "binding/plugin_curves.h"
#include "curves/curves.h"
#include "fixtures.h"
#include "pattern/patterns.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

using namespace simtest;


// The plug-in's own curve functions, called directly.
struct PluginCall {
    double decel;
    int32_t margin;
    double Stop(double distanceM) const { return StopTargetSpeed(decel, distanceM, margin); }
    double Limit(double distanceM, int32_t targetKmh) const { return CurveSpeed(decel, distanceM, targetKmh); }
};

// Every point of the curve view is the plug-in's curve at that distance,
// bit for bit, with the scenario's own Pdecelerate and Margin; and the
// adapter leaves the plug-in's records as it found them.
TEST(CurveView, PointsAreThePluginsOwnCurves) {
    const sim::Scenario scenario = Parsed(std::string(kLine) + "setting Pdecelerate 2.9\nsetting Margin 25\n" +
                                         kSignalLayout + "beacon 850 m type 6 payload 550045\n");
    const SettingsRecord settingsBefore = Settings;
    ProtectionState.targets.stopDistance = 123.0;
    const std::vector<sim::TargetCurves> curves = sim::LayoutCurves(scenario);
    EXPECT_EQ(Settings.Pdecelerate, settingsBefore.Pdecelerate);
    EXPECT_EQ(Settings.Margin, settingsBefore.Margin);
    EXPECT_EQ(ProtectionState.targets.stopDistance, 123.0);

    ASSERT_EQ(curves.size(), 2U);
    const sim::TargetCurves& stop = curves[0];
    const sim::TargetCurves& limit = curves[1];
    EXPECT_TRUE(stop.stop);
    EXPECT_EQ(stop.name, "S1");
    EXPECT_EQ(stop.beaconM, 1360.0);
    EXPECT_EQ(stop.pointM, 2000.0);
    EXPECT_FALSE(limit.stop);
    EXPECT_EQ(limit.pointM, 1399.0);  // slot 0 is stored a metre short

    const SettingsRecord saved = Settings;
    const ProtectionStateRecord savedState = ProtectionState;
    const PluginCall plugin{2.9, 25};
    for (const std::size_t i : {std::size_t{0}, stop.points.size() / 3, stop.points.size() - 2}) {
        const sim::CurvePoint& p = stop.points[i];
        EXPECT_EQ(p.distanceM, 2000.0 - p.positionM);
        EXPECT_EQ(p.permittedKmh, plugin.Stop(p.distanceM)) << p.positionM;
        EXPECT_EQ(p.releaseKmh, 0.0);
    }
    for (const std::size_t i : {std::size_t{0}, limit.points.size() / 2, limit.points.size() - 1}) {
        const sim::CurvePoint& p = limit.points[i];
        // Slot 0's brake curve ends a metre past the stored point; its
        // approach pattern (the release speed) does not.
        EXPECT_EQ(p.permittedKmh, plugin.Limit(1400.0 - p.positionM, 45)) << p.positionM;
        EXPECT_EQ(p.releaseKmh, std::min(115.0, plugin.Limit(1399.0 - p.positionM, 45) - 5.0)) << p.positionM;
    }
    Settings = saved;
    ProtectionState = savedState;
}

// With the defaults the curves give the figures of docs/route-authors.md.
TEST(CurveView, GivesTheDocumentedFigures) {
    const sim::CurveSettings defaults;
    EXPECT_NEAR(sim::StopCurveKmh(defaults, 210.0), 58.79, 0.005);
    EXPECT_NEAR(sim::StopCurveKmh(defaults, 600.0), 100.97, 0.005);
    EXPECT_EQ(sim::StopCurveKmh(defaults, 15.0), 10.0);
    EXPECT_EQ(sim::StopCurveKmh(defaults, -1.0), 0.0);
    EXPECT_NEAR(sim::LimitCurveKmh(defaults, 300.0, 45), 84.91, 0.005);
    EXPECT_NEAR(sim::StopWarningDistanceM(defaults, 60.0), 268.33, 0.005);
    EXPECT_NEAR(sim::LimitWarningDistanceM(defaults, 80.0, 45), 303.18, 0.005);
    EXPECT_EQ(sim::CurveDecelerationKmhPerS(sim::CurveSettings{-2.4, 10, 120}), 0.0);
}

// The approach warning speeds follow the plug-in's own warning: just
// above the speed the curve view gives, its approach lamp lights; just
// below, it does not.
// A target is drawn only while the plug-in holds it: up to its point, or
// to the beacon that drops it before (a signal beacon reporting the signal
// cleared, a clear distance run out, a mode beacon).
TEST(CurveView, ATargetsCurveEndsAtTheBeaconThatDropsIt) {
    const struct {
        const char* what;
        std::string layout;
        double endM;
    } cases[] = {
        {"held to its point", std::string(kSignalLayout), 2000.0},
        {"a cleared signal's beacon", "signal S1 at 2000 m clear\nbeacon 1360 m type 3 signal stop distance 640\n"
                                      "beacon 1700 m type 3 signal S1\n", 1700.0},
        {"a mode beacon", "beacon 1360 m type 3 signal stop distance 640\nbeacon 1800 m type 25 payload 0\n", 1800.0},
    };
    for (const auto& c : cases) {
        const std::vector<sim::TargetCurves> curves = sim::LayoutCurves(Parsed(std::string(kLine) + c.layout));
        ASSERT_EQ(curves.size(), 1U) << c.what;
        EXPECT_EQ(curves[0].points.front().positionM, 1360.0) << c.what;
        EXPECT_EQ(curves[0].points.back().positionM, c.endM) << c.what;
    }
}

TEST(CurveView, WarningSpeedsAreWhereThePluginWarns) {
    const SettingsRecord saved = Settings;
    const ProtectionStateRecord savedState = ProtectionState;
    const sim::CurveSettings curve{2.4, 10, 120};
    const auto lampAt = [&](double speedKmh, double stopM, double limitM) {
        Settings = kDefaultSettings;
        ProtectionState = ProtectionStateRecord{};
        ProtectionState.power.on = true;
        ProtectionState.patterns.westOffsetKmh = -5;
        ProtectionState.frame.speedKmh = speedKmh;
        ProtectionState.targets.stopDistance = stopM;
        ProtectionState.targets.limitDistance[2] = limitM;
        ProtectionState.targets.limitSpeed[2] = 45;
        UpdatePatterns(0.0);
        return ProtectionState.lamps.approach;
    };
    for (const double distanceM : {120.0, 268.33, 500.0}) {
        const double stopKmh = sim::StopWarningKmh(curve, distanceM);
        EXPECT_TRUE(lampAt(stopKmh + 0.001, distanceM, 0.0)) << distanceM;
        EXPECT_FALSE(lampAt(stopKmh - 0.001, distanceM, 0.0)) << distanceM;
        const double limitKmh = sim::LimitWarningKmh(curve, distanceM, 45);
        EXPECT_TRUE(lampAt(limitKmh + 0.001, 0.0, distanceM)) << distanceM;
        EXPECT_FALSE(lampAt(limitKmh - 0.001, 0.0, distanceM)) << distanceM;
    }
    Settings = saved;
    ProtectionState = savedState;
}

}  // namespace
