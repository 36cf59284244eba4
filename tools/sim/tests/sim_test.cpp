// The route simulator's own parts: the scenario reader's errors and beacon
// warnings, the train model, and runs through the linked plug-in logic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "layout.h"
#include "state/protection_state.h"
#include "scenario.h"
#include "simulator.h"

namespace {

namespace fs = std::filesystem;

// A complete, valid scenario; the tests add or replace lines.
const char* const kBase =
    "frame 20 ms\n"
    "end 30 s\n"
    "vehicle brake-notches 8\n"
    "vehicle power-notches 2\n"
    "vehicle power 1.5 3.0\n"
    "vehicle brakes 0.4 0.8 1.2 1.6 2.0 2.4 2.8 3.2\n"
    "vehicle emergency 4.5\n";  // lines 1 to 7

std::string ParseError(const std::string& text) {
    sim::Scenario scenario;
    std::string error;
    EXPECT_FALSE(sim::ParseScenario(text, "test.scn", scenario, error)) << text;
    return error;
}

TEST(ScenarioReader, NamesTheFileTheLineAndTheFault) {
    const struct {
        const char* text;  // appended to kBase (line 8 on), or the whole file when it starts with '!'
        const char* error;
    } cases[] = {
        {"speed 3\n", "test.scn:8: unknown keyword \"speed\""},
        {"\n# comment\nbeacon 100 m signal 0\n", "test.scn:10: beacon without a type"},
        {"beacon 100 m type 3 signal S9\n", "test.scn:8: unknown signal \"S9\" (define it with a \"signal\" line first)"},
        {"beacon 100 m type 3 colour red\n", "test.scn:8: unknown beacon field \"colour\" (type, signal, distance or payload)"},
        {"beacon 1e400 m type 3\n", "test.scn:8: beacon position \"1e400\" is not a number"},
        {"gradient 0 m 2e9 permille\n", "test.scn:8: gradient \"2e9\" is out of range (at most 1e9)"},
        {"at 5 s brake 10\n", "test.scn:8: brake notch 10 outside 0 to 9 (the emergency position)"},
        {"at 5 s power 3\n", "test.scn:8: power notch 3 outside 0 to 2"},
        {"at 5 h horn\n", "test.scn:8: unit \"h\" must be s or m"},
        {"at 5 s horn loudly\n", "test.scn:8: unexpected \"loudly\" at the end of the line"},
        {"at 5 s key\n", "test.scn:8: missing key (a number, vigilance-reset, standstill-reset or release-switch)"},
        {"on stop 0 horn\n", "test.scn:8: occurrence must be 1 or more"},
        {"on arrival horn\n", "test.scn:8: unknown event \"arrival\""},
        {"expect stop from 9 to 3 m\n", "test.scn:8: range ends before it starts"},
        {"signal S1 at 10 m stop\nsignal S1 at 20 m clear\n", "test.scn:9: signal \"S1\" is defined twice"},
        {"mark A,B at 10 m\n", "test.scn:8: mark name \"A,B\" may hold only letters, digits, '-', '_' and '.'"},
        {"!frame 0 ms\n", "test.scn:1: frame time must be 1 to 1000 ms"},
        {"!frame 20 ms\nend 30 s\nvehicle brake-notches 8\nvehicle power-notches 1\nvehicle power 1\n"
         "vehicle emergency 4.5\nvehicle brakes 1 2 3\n",
         "test.scn: \"vehicle brakes\" must give one deceleration for each of the 8 brake notches"},
        // Statements that may appear once name both lines.
        {"end 40 s\n", "test.scn:8: a second \"end ... s\" (the first is on line 2)"},
        {"end 900 m\nend 800 m\n", "test.scn:9: a second \"end ... m\" (the first is on line 8)"},
        {"title A\ntitle B\n", "test.scn:9: a second \"title\" (the first is on line 8)"},
        {"vehicle emergency 5\n", "test.scn:8: a second \"vehicle emergency\" (the first is on line 7)"},
        {"start speed 5\nstart brake 1\n", "test.scn:9: a second \"start\" (the first is on line 8)"},
        {"mark A at 10 m\nmark A at 20 m\n", "test.scn:9: mark \"A\" is defined twice"},
        // Settings keys: the plug-in's own, in any letter case, each once.
        {"setting PMaxspd 60\n",
         "test.scn:8: unknown settings key \"PMaxspd\" (the plug-in reads PEnabled, EBEnabled, ATSStart, PMaxspeed, "
         "Pdecelerate, Margin, BarFullGauge, BarFullNumber, DIR, West, Version)"},
        {"setting PMaxspeed 60\nsetting PMAXSPEED 70\n",
         "test.scn:9: a second \"setting PMaxspeed\" (the first is on line 8)"},
        {"cwd-setting margin 5\ncwd-setting Margin 5\n",
         "test.scn:9: a second \"cwd-setting Margin\" (the first is on line 8)"},
        // Numbers out of range say so, with the range.
        {"on stop 99999999999 horn\n",
         "test.scn:8: occurrence \"99999999999\" is out of range (-2147483648 to 2147483647)"},
        {"beacon 10 m type 3 payload -2147483649\n",
         "test.scn:8: beacon payload \"-2147483649\" is out of range (-2147483648 to 2147483647)"},
        {"beacon 10 m type 3 payload 12x\n", "test.scn:8: beacon payload \"12x\" is not a whole number"},
        // What is not text is named, never echoed.
        {"title bell\x07 here\n", "test.scn:8: not text: control byte 0x07 in column 11 (a scenario is a text file)"},
        {"# \x1b[2J\n", "test.scn:8: not text: control byte 0x1B in column 3 (a scenario is a text file)"},
        {"title caf\xe9\n", "test.scn:8: not UTF-8 text: byte 0xE9 in column 10 (save the scenario as UTF-8)"},
        {"title \xc2\x9b\n", "test.scn:8: not text: control character U+009B in column 7"},
        {"!end 30 s\n", "test.scn: no frame time (\"frame 16 ms\" or \"frame 60 fps\")"},
        {"!frame 20 ms\n", "test.scn: no run length (\"end 120 s\")"},
    };
    for (const auto& c : cases) {
        const std::string text = c.text[0] == '!' ? std::string(c.text + 1) : std::string(kBase) + c.text;
        EXPECT_EQ(ParseError(text), c.error) << c.text;
    }
}

TEST(ScenarioReader, TakesWhatEditorsWriteAndRefusesWhatIsNoText) {
    sim::Scenario scenario;
    std::string error;
    // A byte-order mark, CR LF line ends and a settings key in another letter
    // case, which becomes the plug-in's own key.
    std::string text = std::string("\xEF\xBB\xBFtitle Caf\xC3\xA9 \xE2\x80\x94 run\r\n") + kBase + "setting pmaxSPEED 90\r\n";
    ASSERT_TRUE(sim::ParseScenario(text, "test.scn", scenario, error)) << error;
    EXPECT_EQ(scenario.title, "Caf\xC3\xA9 \xE2\x80\x94 run");
    ASSERT_EQ(scenario.settings.size(), 1U);
    EXPECT_EQ(scenario.settings[0].key, "PMaxspeed");
    // A binary file: the first NUL byte is named, not echoed.
    text = std::string(kBase) + std::string("beacon 5 m type 3\0\x01\x02\n", 21);
    EXPECT_EQ(ParseError(text), "test.scn:8: not text: control byte 0x00 in column 18 (a scenario is a text file)");
}

TEST(ScenarioReader, SaysWhatIsWrongWithTheFileItself) {
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("route_sim_scenario_files_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "a-folder.scn");
    sim::Scenario scenario;
    std::string error;
    EXPECT_FALSE(sim::LoadScenario((folder / "a-folder.scn").string(), scenario, error));
    EXPECT_EQ(error, (folder / "a-folder.scn").string() + ": is a folder, not a scenario file");
    EXPECT_FALSE(sim::LoadScenario((folder / "missing.scn").string(), scenario, error));
    EXPECT_EQ(error, (folder / "missing.scn").string() + ": no such scenario file");
    fs::remove_all(folder);
}

TEST(ScenarioReader, WarnsAboutBeaconsThePluginIgnoresOrReadsUnexpectedly) {
    const struct {
        const char* beacon;
        const char* warning;  // start of the warning; empty: none
    } cases[] = {
        {"type 6 payload 1000", "limit beacon type 6 is ignored"},
        {"type 6 payload 1500", "limit beacon type 6 with a distance under 2 m leaves the limit empty"},
        {"type 6 payload 350045", ""},
        {"type 7 payload 2", "limit beacon type 7 with a payload of 2 or less is ignored"},
        {"type 7 payload 45", "limit beacon type 7 without a distance puts 45 km/h in force at once"},
        {"type 7 payload 1000", ""},
        {"type 8 payload 999", "limit beacon type 8 is ignored"},
        {"type 9 payload -25045", "limit beacon type 9 is ignored"},
        {"type 10 payload 1000", "type 10 with payload 1000 does nothing"},
        {"type 10 payload 300", ""},
        {"type 10 payload 25004", ""},
        {"type 16 payload 1", "type 16 empties a limit only with payload 0"},
        {"type 20 payload 0", ""},
        {"type 4 distance 0", "type 4 with a distance of 0 m or less is ignored"},
        {"type 5 signal 0 distance -3", "type 5 with a distance of 0 m or less is ignored"},
        {"type 4 distance 30", ""},
        {"type 3 signal 0 distance 0 payload 7", "signal beacon with a distance of 0 m or less registers no stop target"},
        {"type 3 signal 1 distance 0 payload 7", ""},
        {"type 25 payload 3", "type 25 with payload 3 does nothing"},
        {"type 25 payload 5", ""},
        {"type 12", "type 12 is not a beacon the plug-in reads"},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(sim::ParseScenario(std::string(kBase) + "beacon 250 m " + c.beacon + "\n", "test.scn", scenario,
                                       error))
            << error;
        const std::vector<sim::BeaconWarning> warnings = sim::CheckBeacons(scenario);
        if (c.warning[0] == '\0') {
            EXPECT_TRUE(warnings.empty()) << c.beacon << ": " << warnings.front().text;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1U) << c.beacon;
        EXPECT_EQ(warnings[0].text.rfind(c.warning, 0), 0U) << c.beacon << ": " << warnings[0].text;
        EXPECT_EQ(warnings[0].line, 8);
        EXPECT_EQ(warnings[0].positionM, 250.0);
    }
}

TEST(ScenarioReader, ANamedSignalGivesItsBeaconsTheirDistance) {
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(std::string(kBase) +
                                       "signal S1 at 1600 m stop\n"
                                       "beacon 1000 m type 3 signal S1 payload 7\n"
                                       "beacon 1500 m type 4 signal S1 distance 80\n",
                                   "test.scn", scenario, error))
        << error;
    ASSERT_EQ(scenario.beacons.size(), 2U);
    EXPECT_EQ(scenario.beacons[0].distanceM, 600.0F);
    EXPECT_EQ(scenario.beacons[1].distanceM, 80.0F);  // given: kept
    EXPECT_EQ(scenario.beacons[0].signalIndex, 0);
}

TEST(Layout, LimitSectionsFollowThePluginsDecoding) {
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(std::string(kBase) +
                                       "beacon 100 m type 6 payload 350045\n"   // limit 0: 349 m on, retired 26 m past
                                       "beacon 200 m type 7 payload 60\n"       // limit 1 at once, 5 m behind
                                       "beacon 300 m type 8 payload 500070\n"   // limit 2 from 800 m ...
                                       "beacon 600 m type 18 payload 0\n"       // ... emptied before its point
                                       "beacon 700 m type 7 payload 200040\n"   // limit 1 overwritten at 700 m
                                       "beacon 900 m type 17 payload 0\n"       // ... and emptied at 900 m
                                       "beacon 950 m type 10 payload 300\n"     // a clear distance, no limit
                                       "beacon 960 m type 6 payload 1045\n"     // distance 0: slot left empty
                                       "beacon 970 m type 9 payload 999\n",     // ignored
                                   "test.scn", scenario, error))
        << error;
    const std::vector<sim::LimitSection> sections = sim::LimitSections(scenario);
    const struct {
        int slot;
        double fromM;
        double toM;
        int32_t speedKmh;
    } expected[] = {
        {0, 449.0, 475.0, 45}, {1, 195.0, 700.0, 60}, {2, 800.0, 600.0, 70}, {1, 900.0, 900.0, 40},
    };
    ASSERT_EQ(sections.size(), std::size(expected));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].slot, expected[i].slot) << i;
        EXPECT_EQ(sections[i].fromM, expected[i].fromM) << i;
        EXPECT_EQ(sections[i].toM, expected[i].toM) << i;
        EXPECT_EQ(sections[i].speedKmh, expected[i].speedKmh) << i;
    }
}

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

class SimRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Of this process alone: other builds' tests may run at the same time.
        root_ = fs::path(::testing::TempDir()) / ("route_sim_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "caller");
        previous_ = fs::current_path();
        fs::current_path(root_ / "caller");
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    // Runs the scenario text into root/<folder>; returns frames.csv.
    std::string RunText(const std::string& text, const std::string& folder, sim::RunResult& result) {
        sim::Scenario scenario;
        std::string error;
        EXPECT_TRUE(sim::ParseScenario(text, "test.scn", scenario, error)) << error;
        sim::RunOptions options;
        options.runFolder = (root_ / folder).string();
        EXPECT_TRUE(sim::RunScenario(scenario, options, result, error)) << error;
        return ReadFile(root_ / folder / "frames.csv");
    }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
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

    fs::path root_;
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
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(std::string(kBase) + kApproach, "test.scn", scenario, error)) << error;
    sim::RunOptions options;
    options.runFolder = (root_ / "wheel").string();
    options.wheelDraws = 3;
    options.tableEvery = 0;
    sim::RunResult result;
    ASSERT_TRUE(sim::RunScenario(scenario, options, result, error)) << error;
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
