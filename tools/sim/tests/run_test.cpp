// The run: the train model, and runs through the linked plug-in logic.
#include <gtest/gtest.h>

#include <string>

#include "binding/wheel.h"
#include "fixtures.h"
#include "report/report.h"
#include "run/run.h"
#include "state/protection_state.h"

namespace {

using namespace simtest;
const char* const kBase = kBaseScenario;

// ---- the train model ----

sim::Vehicle TestVehicle() {
    sim::Vehicle v;
    v.brakeNotches = 8;
    v.powerNotches = 2;
    v.powerKmhPerS = {1.5, 3.0};
    v.brakeKmhPerS = {0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.2};
    v.emergencyKmhPerS = 4.5;
    v.powerFadeKmh = 40.0;
    return v;
}

sim::Motion Drive(const sim::Vehicle& v, double permille, sim::Motion m, Handles out, int frames) {
    for (int i = 0; i < frames; ++i) {
        m = sim::MoveTrain(v, permille, m, out, 10);
    }
    return m;
}

TEST(TrainModel, BrakesStopTheTrainWithinTheirDistanceAndHoldIt) {
    const sim::Vehicle v = TestVehicle();
    // 80 km/h at full service (3.2 km/h/s): 80 * 80 / 7.2 / 3.2 = 277.8 m, in 25 s.
    const sim::Motion stopped = Drive(v, 0.0, sim::Motion{80.0, 0.0}, Handles{8, 0, 1}, 3000);
    EXPECT_EQ(stopped.speedKmh, 0.0);
    EXPECT_NEAR(stopped.positionM, 277.8, 0.2);
    // Emergency (notch 9, 4.5 km/h/s): 77.2 m from 50 km/h.
    EXPECT_NEAR(Drive(v, 0.0, sim::Motion{50.0, 0.0}, Handles{9, 0, 1}, 3000).positionM, 77.2, 0.2);
}

TEST(TrainModel, GradientsAndTractionFollowTheirDirections) {
    const sim::Vehicle v = TestVehicle();
    // 10 permille uphill pulls at 0.353 km/h/s: it rolls a train with its
    // brakes off backwards, while brake notch 1 (0.4 km/h/s) holds it.
    EXPECT_LT(Drive(v, 10.0, sim::Motion{}, Handles{0, 0, 1}, 100).speedKmh, -0.3);
    EXPECT_EQ(Drive(v, 10.0, sim::Motion{}, Handles{1, 0, 1}, 100).speedKmh, 0.0);
    // Power notch 2 gives 3 km/h/s up to the fade speed, half that at twice it.
    EXPECT_NEAR(Drive(v, 0.0, sim::Motion{}, Handles{0, 2, 1}, 100).speedKmh, 3.0, 1e-9);
    EXPECT_NEAR(Drive(v, 0.0, sim::Motion{80.0, 0.0}, Handles{0, 2, 1}, 1).speedKmh, 80.015, 1e-6);
    // The reverser sets the direction; in neutral the motors do nothing.
    EXPECT_NEAR(Drive(v, 0.0, sim::Motion{}, Handles{0, 2, -1}, 100).speedKmh, -3.0, 1e-9);
    EXPECT_EQ(Drive(v, 0.0, sim::Motion{}, Handles{0, 2, 0}, 100).speedKmh, 0.0);
}

// ---- runs through the linked plug-in logic ----

// Runs from a caller's folder of their own, as an author runs them.
class SimRun : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        fs::create_directories(root_ / "caller");
        previous_ = fs::current_path();
        fs::current_path(root_ / "caller");
    }
    void TearDown() override {
        fs::current_path(previous_);
        FolderTest::TearDown();
    }

    // Runs the scenario text into root/<folder> as the run command does;
    // returns frames.csv.
    std::string RunText(const std::string& text, const std::string& folder, sim::RunResult& result) {
        const sim::Scenario scenario = Parsed(text);
        sim::RunIntoFolderOptions options;
        options.runFolder = (root_ / folder).string();
        std::string error;
        EXPECT_TRUE(sim::RunIntoFolder(scenario, options, result, error)) << error;
        return ReadFile(root_ / folder / "frames.csv");
    }

    // The row of frames.csv whose time column is `time`.
    static std::string Row(const std::string& csv, const std::string& time) {
        const std::size_t at = csv.find("\n" + time + ",");
        return at == std::string::npos ? std::string() : csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
    }

    // Column `index` (from 0) of a frames.csv row; the last one is the inputs.
    static std::string Field(const std::string& row, int index) {
        std::size_t at = 0;
        for (int i = 0; i < index; ++i) {
            at = row.find(',', at) + 1;
        }
        return row.substr(at, row.find(',', at) - at);
    }
    static std::string Inputs(const std::string& row) { return row.substr(row.rfind(',') + 1); }

    static std::string TimeText(int32_t ms) {
        const std::string thousandths = std::to_string(1000 + ms % 1000).substr(1);
        return std::to_string(ms / 1000) + "." + thousandths;
    }

    static const sim::Event* First(const sim::RunResult& result, sim::EventKind kind) {
        for (const sim::Event& e : result.events) {
            if (e.kind == kind) {
                return &e;
            }
        }
        return nullptr;
    }

    fs::path previous_;
};

// A signal at stop 300 m ahead of a train running at 60 km/h: the plug-in
// brakes it to a standstill. The permitted speed shows the stop target's
// curve, read back from the bar gauge.
const char* const kApproach =
    "start speed 60 brake 0\n"
    "setting BarFullNumber 14000\n"
    "signal S1 at 320 m stop\n"
    "beacon 20 m type 3 signal S1 payload 7\n"
    "expect brake-demand from 0 to 320 m\n";

TEST_F(SimRun, NoStraySettingsFileReachesTheRunUnlessTheScenarioWritesOne) {
    sim::RunResult result;
    const std::string clean = RunText(std::string(kBase) + kApproach, "clean", result);
    EXPECT_TRUE(result.allExpectationsMet);
    // A stray "./ATS.ini" where the simulator was started changes nothing.
    std::ofstream(root_ / "caller" / "ATS.ini") << "[DATA]\nPMaxspeed=30\nPdecelerate=1.0\n";
    EXPECT_EQ(RunText(std::string(kBase) + kApproach, "stray", result), clean);
    // The run's own settings file holds every key, with the scenario's values.
    EXPECT_EQ(ReadFile(root_ / "stray" / "AtsPlugin.ini"),
              "[DATA]\r\nPEnabled=1\r\nEBEnabled=0\r\nATSStart=1\r\nPMaxspeed=120\r\nPdecelerate=2.400000\r\n"
              "Margin=10\r\nBarFullGauge=140.000000\r\nBarFullNumber=14000\r\nDIR=0\r\nWest=0\r\n"
              "Version=ver.3.00\r\n");
    // Asked for, "./ATS.ini" is read: without a settings file of its own the
    // plug-in creates one from it, and its 30 km/h ceiling shows on the bar.
    const std::string asked = RunText(std::string(kBase) + kApproach +
                                          "settings-file none\ncwd-setting PMaxspeed 30\ncwd-setting Pdecelerate 2.4\n"
                                          "cwd-setting BarFullGauge 140\ncwd-setting BarFullNumber 14000\n",
                                      "asked", result);
    EXPECT_NE(asked.find("\n0.000,0.000,60.000,0,0,1,0,0,1,1,1,0,1,0,0,6000,3000,30.00,"), std::string::npos)
        << Row(asked, "0.000");
    EXPECT_NE(ReadFile(root_ / "asked" / "AtsPlugin.ini").find("PMaxspeed=30"), std::string::npos);
}

// The plug-in reads, and may create, its settings files by path. A link put
// under one of their names after the run folder was prepared stops the run
// before the plug-in loads, and nothing is made where it leads; a settings
// file that the run writes itself replaces such a link.
TEST_F(SimRun, ALinkUnderASettingsFileNameNeverReachesThePlugin) {
    const fs::path elsewhere = root_ / "elsewhere.ini";
    for (const bool runWritesIt : {false, true}) {
        const sim::Scenario scenario =
            Parsed(std::string(kBase) + kApproach + (runWritesIt ? "" : "settings-file none\n"));
        sim::WriteFolder folder;
        std::string error;
        const fs::path run = root_ / (runWritesIt ? "written" : "made-by-plugin");
        ASSERT_TRUE(folder.Prepare(run.string(), sim::RunFolder(), sim::RunFiles(), error)) << error;
        fs::create_symlink(elsewhere, run / "AtsPlugin.ini");
        sim::RunOptions options;
        options.folder = &folder;
        sim::RunResult result;
        EXPECT_EQ(sim::RunScenario(scenario, options, result, error), runWritesIt) << error;
        if (!runWritesIt) {
            EXPECT_NE(error.find("AtsPlugin.ini is a link"), std::string::npos) << error;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(run / "AtsPlugin.ini")), runWritesIt);
    }
}

TEST_F(SimRun, ScriptedActionsReachThePluginBetweenFramesInTheirOrder) {
    sim::RunResult result;
    const std::string csv = RunText(std::string(kBase) + kApproach +
                                        "at 0.5 s horn\n"
                                        "at 0.49 s key 2\n"
                                        "at 20 m doors open\n"
                                        "on brake-demand 1 +0.1 s key 5\n"
                                        "on stop 1 +2 s brake emergency\n"
                                        "on stop 1 +2 s key standstill-reset\n"
                                        "on stop 1 +2.01 s end\n"
                                        "on stop 1 from 10 m +1.5 s key 6\n"
                                        "on stop 1 from 100 km +1 s key 7\n"
                                        "expect no stop\n",
                                    "script", result);
    // Time triggers fire before the first frame at or after their time, in time order.
    EXPECT_EQ(Inputs(Row(csv, "0.500")), "key 2;horn");
    // Beacons and position triggers at one place fire in file order as the front passes it.
    EXPECT_NE(csv.find(",beacon 3 0 300 7;doors open\n"), std::string::npos);
    const sim::Event* demand = First(result, sim::EventKind::BrakeDemand);
    const sim::Event* stop = First(result, sim::EventKind::Stop);
    ASSERT_NE(demand, nullptr);
    ASSERT_NE(stop, nullptr);
    // An event trigger fires its delay after the event.
    EXPECT_EQ(Inputs(Row(csv, TimeText(demand->timeMs + 100))), "key 5");
    EXPECT_EQ(Inputs(Row(csv, TimeText(stop->timeMs + 2000))), "brake 9;key 3");
    // Only occurrences with the front at or past an event window's start
    // count: the standstill is within the first window, not the second.
    EXPECT_EQ(Inputs(Row(csv, TimeText(stop->timeMs + 1500))), "key 6");
    EXPECT_EQ(csv.find("key 7"), std::string::npos);
    // The standstill reset clears the demand in that frame.
    EXPECT_EQ(Field(Row(csv, TimeText(stop->timeMs + 2000)), 12), "0");
    // The run ends as scripted, in the first frame 2.01 s after the
    // standstill; the failed expectation is reported.
    EXPECT_EQ(result.endTimeMs, stop->timeMs + 2020);
    EXPECT_FALSE(result.allExpectationsMet);
    ASSERT_EQ(result.expectations.size(), 2U);
    EXPECT_TRUE(result.expectations[0].met);
    EXPECT_FALSE(result.expectations[1].met);
}

// The wheel diameter the plug-in drew is the one the simulator reports, for
// any number of vehicle descriptions.
TEST_F(SimRun, ReportsTheWheelDiameterThePluginDrew) {
    const int32_t sequence[] = {833, 838, 817, 848, 822};
    for (int32_t draws = 1; draws <= 5; ++draws) {
        EXPECT_EQ(sim::DrawnWheelDiameterMm(draws), sequence[draws - 1]);
    }
    const sim::Scenario scenario = Parsed(std::string(kBase) + kApproach);
    sim::RunIntoFolderOptions options;
    options.runFolder = (root_ / "wheel").string();
    options.run.wheelDraws = 3;
    options.tableEvery = 0;
    sim::RunResult result;
    std::string error;
    ASSERT_TRUE(sim::RunIntoFolder(scenario, options, result, error)) << error;
    EXPECT_EQ(result.wheelDiameterMm, 817);
    EXPECT_EQ(ProtectionState.vehicle.wheelDiameterMm, 817);  // the linked plug-in's own state
}

// The outcome at each signal and limit: where the train stood before a
// signal at stop, how fast it passed one, and its top speed in a limit.
TEST_F(SimRun, OutcomesAtSignalsAndLimits) {
    sim::RunResult result;
    // The plug-in brakes the train short of S1; S2 has no beacon, so the
    // train held at 60 km/h passes it at stop and a later brake stops it.
    std::string base = kBase;
    base.replace(base.find("end 30 s"), 8, "end 200 s");
    RunText(base + kApproach +
                "end 2000 m\n"
                "beacon 258 m type 3 signal S1 payload 7\n"  // drops the target once S1 has cleared
                "signal S2 at 700 m stop\n"
                "beacon 400 m type 6 payload 100050\n"  // limit 0: 50 km/h from 499 m to 525 m
                "on stop 1 +1 s brake emergency\n"
                "on stop 1 +2 s key standstill-reset\n"
                "on stop 1 +3 s signal S1 clear\n"
                "on stop 1 +4 s hold 60\n"
                "at 800 m brake emergency\n",
            "outcomes", result);
    ASSERT_EQ(result.signals.size(), 2U);
    EXPECT_TRUE(result.signals[0].stoodBefore);
    EXPECT_GT(result.signals[0].standstillGapM, 0.0);
    EXPECT_LT(result.signals[0].standstillGapM, 320.0);
    EXPECT_FALSE(result.signals[0].passedAtStop);
    EXPECT_FALSE(result.signals[1].stoodBefore);
    EXPECT_TRUE(result.signals[1].passedAtStop);
    EXPECT_GT(result.signals[1].passSpeedKmh, 40.0);
    EXPECT_TRUE(result.signals[1].stoodBeyond);
    EXPECT_GT(result.signals[1].overrunM, 100.0);
    ASSERT_EQ(result.limits.size(), 1U);
    EXPECT_TRUE(result.limits[0].entered);
    EXPECT_EQ(result.limits[0].section.fromM, 499.0);
    EXPECT_GE(result.limits[0].topSpeedKmh, 40.0);
    EXPECT_EQ(result.limits[0].topOverspeedKmh, std::max(0.0, result.limits[0].topSpeedKmh - 50.0));
}

}  // namespace
