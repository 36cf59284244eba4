// The sweep: its file's faults, the runs it picks, what each axis changes,
// and a small sweep whose outcome is worked out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "binding/wheel.h"
#include "fixtures.h"
#include "sweep/sweep.h"
#include "sweep/tally.h"

namespace {

namespace fs = std::filesystem;

// Every run a sequence hands, in order.
std::vector<int64_t> Runs(const sim::Sweep& sweep, int64_t sample, int64_t shard, int64_t shards) {
    sim::RunSequence sequence(sweep, sim::RunChoice{sample, shard, shards});
    std::vector<int64_t> runs;
    for (int64_t run = 0; sequence.Next(run);) {
        runs.push_back(run);
    }
    EXPECT_EQ(static_cast<int64_t>(runs.size()), sequence.Count());
    return runs;
}

class Sweeps : public simtest::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        std::ifstream scenario(fs::path(SIM_DATA) / "hand-stop.scn", std::ios::binary);
        std::ofstream(root_ / "hand-stop.scn", std::ios::binary) << scenario.rdbuf();
    }
    // Parses `text` as a sweep file beside hand-stop.scn.
    bool Parse(const std::string& text, sim::Sweep& sweep, std::string& error) const {
        return sim::ParseSweep(text, (root_ / "test.sweep").string(), sweep, error);
    }

    std::string Error(const std::string& text) const {
        sim::Sweep sweep;
        std::string error;
        EXPECT_FALSE(Parse(text, sweep, error)) << text;
        const std::string prefix = (root_ / "test.sweep").string();
        return error.compare(0, prefix.size(), prefix) == 0 ? "test.sweep" + error.substr(prefix.size()) : error;
    }
};

TEST_F(Sweeps, AMalformedFileNamesItsLineAndTheFault) {
    const std::string head = "scenario hand-stop.scn\n";  // line 1
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {head + "axis entry-speed 20 40 km/h\naxis speed 3\n",
         "test.sweep:3: unknown axis \"speed\" (entry-speed, beacon-distance, layout-shift, frame, frame-jitter, "
         "brake-factor, brake-notch, emergency, gradient, setting, wheel)"},
        {head + "axis entry-speed 20 .. 120 km/h\n",
         "test.sweep:2: a range reads \"<from> .. <to> step <step>\", each a number"},
        {head + "axis entry-speed 120 .. 20 step 10 km/h\n",
         "test.sweep:2: a range runs upwards: 120 .. 20 has its end below its start"},
        {head + "axis entry-speed 20 .. 120 step 0 km/h\n", "test.sweep:2: the step of a range must be above 0"},
        {head + "axis entry-speed 0 .. 1000 step 0.001\n", "test.sweep:2: axis entry-speed has more than 100000 values"},
        {head + "axis entry-speed 20 forty km/h\n",
         "test.sweep:2: value \"forty\" of axis entry-speed is not a number"},
        {head + "axis entry-speed 20 40 m\n", "test.sweep:2: axis entry-speed is in km/h, not m"},
        {head + "axis frame 16 100\n", "test.sweep:2: axis frame needs its unit, ms or fps: axis frame 16 .. 100 step 12 ms"},
        {head + "axis frame 16.5 ms\n", "test.sweep:2: axis frame: 16.5 ms is outside the whole numbers 1 to 1000"},
        {head + "axis wheel 778 860 mm\n",
         "test.sweep:2: axis wheel: 778 mm is outside 779 to 860 mm, the diameters the plug-in draws"},
        {head + "axis brake-notch 9 2.4 km/h/s\n",
         "test.sweep:2: \"brake-notch\" takes the notch first, 1 to 8: axis brake-notch 8 2.4 3.2 km/h/s"},
        {head + "axis brake-factor 0 1\n", "test.sweep:2: axis brake-factor: 0 is outside (0, 10]"},
        {head + "axis setting Pdecel 2.0\n",
         "test.sweep:2: unknown settings key \"Pdecel\" (the plug-in reads PEnabled, EBEnabled, ATSStart, PMaxspeed, "
         "Pdecelerate, Margin, BarFullGauge, BarFullNumber, DIR, West, Version)"},
        {head + "axis setting Margin 10,20\n",
         "test.sweep:2: setting value \"10,20\" must be at most 64 characters, without , or \""},
        {head + "axis beacon-distance S2 300 m\n", "test.sweep:2: the scenario has no signal \"S2\""},
        {head + "axis beacon-distance 0 300 m\n",
         "test.sweep:2: axis beacon-distance S1: 0 m is outside (0, 1000000] m: the beacon stands before its signal"},
        {head + "axis entry-speed 20 km/h\naxis frame 16 ms\naxis entry-speed 40 km/h\n",
         "test.sweep:4: a second axis entry-speed (the first is on line 2)"},
        {head + "seed 1\nseed 2\naxis wheel 833 mm\n", "test.sweep:3: a second \"seed\" (the first is on line 2)"},
        {head + "tolerance fast\n", "test.sweep:2: \"tolerance\" takes one speed: tolerance 2 km/h"},
        {head + "axis gradient -20 .. 20 step 10 permille\nrun all\n",
         "test.sweep:3: unknown keyword \"run\" (title, scenario, seed, tolerance or axis)"},
        {"axis entry-speed 20 km/h\n", "test.sweep:1: \"scenario\" must come before the axes"},
        {"scenario missing.scn\n", "test.sweep:1: the scenario: " + (root_ / "missing.scn").string() +
                                       ": no such scenario file"},
        {head, "test.sweep: no axis (\"axis entry-speed 20 .. 120 step 10 km/h\")"},
        {"title only\n", "test.sweep: no scenario (\"scenario signal-stop.scn\", relative to the sweep file)"},
        {head + "axis wheel 833 mm\n\x01\n",
         "test.sweep:3: not text: control byte 0x01 in column 1 (a sweep file is a text file)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Error(c.text), c.error) << c.text;
    }
    // More combinations than any machine would run.
    const std::string wide = head + "axis entry-speed 0 .. 999 step 0.01 km/h\naxis layout-shift 0 .. 99999 step 1 m\n" +
                             "axis gradient -999 .. 999 step 0.02 permille\n";
    EXPECT_EQ(Error(wide), "test.sweep:4: the axes make more than 1e12 combinations");
}

TEST_F(Sweeps, RangesListsAndTheRunsTheyMake) {
    sim::Sweep sweep;
    std::string error;
    ASSERT_TRUE(Parse("scenario hand-stop.scn\nseed 7\n"
                      "axis brake-factor 0.8 .. 1.2 step 0.1\n"
                      "axis frame 16 .. 100 step 12 ms\n"
                      "axis setting Pdecelerate 2.0 2.40 abc\n",
                      sweep, error))
        << error;
    // Decimals as written, the end included when the steps land on it.
    EXPECT_EQ(sweep.axes[0].texts, (std::vector<std::string>{"0.8", "0.9", "1", "1.1", "1.2"}));
    EXPECT_EQ(sweep.axes[1].texts, (std::vector<std::string>{"16", "28", "40", "52", "64", "76", "88", "100"}));
    EXPECT_EQ(sweep.axes[2].texts, (std::vector<std::string>{"2.0", "2.40", "abc"}));  // as written to the file
    EXPECT_EQ(sweep.combinations, 5 * 8 * 3);
    EXPECT_EQ(sim::RunsHeader(sweep), "run,brake_factor,frame_ms,setting_Pdecelerate,wheel_mm,frames,S1_outcome,"
                                      "S1_margin_m,S1_pass_kmh,interventions,emergency_brakes\n");

    // The last axis varies fastest.
    EXPECT_EQ(sim::AxisValueIndexes(sweep, 0), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(sim::AxisValueIndexes(sweep, 1), (std::vector<std::size_t>{0, 0, 1}));
    EXPECT_EQ(sim::AxisValueIndexes(sweep, 3), (std::vector<std::size_t>{0, 1, 0}));
    EXPECT_EQ(sim::AxisValueIndexes(sweep, 119), (std::vector<std::size_t>{4, 7, 2}));

    // Shards split the runs into disjoint slices that together are all of them.
    std::set<int64_t> seen;
    for (int64_t shard = 1; shard <= 7; ++shard) {
        for (const int64_t run : Runs(sweep, 0, shard, 7)) {
            EXPECT_TRUE(seen.insert(run).second) << run;
        }
    }
    EXPECT_EQ(seen.size(), 120U);
    // A merge counts the runs it misses without walking over them.
    sim::RunSequence everySeventh(sweep, sim::RunChoice{0, 2, 7});  // runs 1, 8, 15 ... (from 0)
    EXPECT_EQ(everySeventh.SkipBelow(50), 7);
    int64_t next = 0;
    EXPECT_TRUE(everySeventh.Next(next));
    EXPECT_EQ(next, 50);
    EXPECT_EQ(everySeventh.SkipBelow(1000), 9);  // 57 to 113: the rest
    EXPECT_FALSE(everySeventh.Next(next));
    // A sample: the same distinct runs every time for a seed, in order;
    // its shards again make up the sample.
    const std::vector<int64_t> sample = Runs(sweep, 30, 1, 1);
    EXPECT_EQ(sample.size(), 30U);
    EXPECT_TRUE(std::is_sorted(sample.begin(), sample.end()));
    EXPECT_EQ(std::set<int64_t>(sample.begin(), sample.end()).size(), 30U);
    EXPECT_EQ(Runs(sweep, 30, 1, 1), sample);
    std::vector<int64_t> joined;
    for (int64_t shard = 1; shard <= 4; ++shard) {
        const std::vector<int64_t> slice = Runs(sweep, 30, shard, 4);
        joined.insert(joined.end(), slice.begin(), slice.end());
    }
    std::sort(joined.begin(), joined.end());
    EXPECT_EQ(joined, sample);
    EXPECT_EQ(Runs(sweep, 500, 1, 1).size(), 120U);  // a sample larger than the sweep is all of it
}

// A sample too large to draw in one piece is drawn half by half: still
// distinct runs in order, the same for a seed, and spread over the whole
// sweep evenly (each tenth of the sweep holds close to a tenth of it).
TEST_F(Sweeps, ALargeSampleIsDrawnInOrderAndEvenly) {
    sim::Sweep sweep;
    std::string error;
    ASSERT_TRUE(Parse("scenario hand-stop.scn\naxis entry-speed 0 .. 999 step 1 km/h\n"
                      "axis layout-shift 0 .. 999 step 1 m\n",
                      sweep, error))
        << error;
    constexpr int64_t kSample = 100000;  // of a million: many halvings before a span is drawn whole
    const std::vector<int64_t> sample = Runs(sweep, kSample, 1, 1);
    ASSERT_EQ(static_cast<int64_t>(sample.size()), kSample);
    EXPECT_TRUE(std::adjacent_find(sample.begin(), sample.end(), std::greater_equal<>()) == sample.end());
    EXPECT_EQ(Runs(sweep, kSample, 1, 1), sample);
    int64_t perTenth[10] = {};
    for (const int64_t run : sample) {
        ++perTenth[run * 10 / sweep.combinations];
    }
    for (const int64_t count : perTenth) {
        EXPECT_NEAR(static_cast<double>(count), kSample / 10.0, 500.0);  // over five standard deviations
    }
    // A shard picks its runs out of the sample as it goes.
    sim::RunSequence third(sweep, sim::RunChoice{kSample, 2, 3});
    EXPECT_EQ(third.At(0), sample[1]);
    EXPECT_EQ(third.At(1000), sample[3001]);
    EXPECT_EQ(third.At(33332), sample[99997]);
}

TEST_F(Sweeps, EachAxisChangesItsPartOfTheScenario) {
    std::ofstream(root_ / "layout.scn") << "frame 20 ms\nend 30 s\nvehicle brake-notches 2\nvehicle power-notches 1\n"
                                           "vehicle power 1.5\nvehicle brakes 1.0 2.0\nvehicle emergency 4.0\n"
                                           "start brake emergency\ngradient 500 m 5 permille\n"
                                           "signal S1 at 1000 m stop\nbeacon 400 m type 3 signal S1\n"
                                           "beacon 600 m type 4 signal S1 distance 390 m\n"
                                           "at 0 s hold 50\non stop 1 hold 8\nat 1010 m hold 50\nend 2000 m\n";
    sim::Sweep sweep;
    std::string error;
    ASSERT_TRUE(sim::ParseSweep("scenario layout.scn\n"
                                "axis layout-shift -100 m\n"
                                "axis beacon-distance 700 m\n"
                                "axis entry-speed 80 km/h\n"
                                "axis brake-factor 50 %\n"
                                "axis brake-notch 2 3.0 km/h/s\n"
                                "axis gradient -10 permille\n"
                                "axis frame 30 fps\n"
                                "axis frame-jitter 3 ms\n"
                                "axis wheel 860 mm\n"
                                "axis setting Margin 25\n",
                                (root_ / "layout.sweep").string(), sweep, error))
        << error;
    sim::Scenario sc;
    sim::RunOptions options;
    sim::ApplyAxes(sweep, 0, sc, options);
    // The layout moved 100 m towards the train; the start did not.
    EXPECT_EQ(sc.signals[0].positionM, 900.0);
    EXPECT_EQ(sc.endPositionM, 1900.0);
    EXPECT_EQ(sc.startPositionM, 0.0);
    // The signal's first beacon now stands 700 m before it, with the
    // distance to it; the second keeps reporting the point it reported
    // (10 m short of the signal), and the beacons are in route order.
    ASSERT_EQ(sc.beacons.size(), 2U);
    EXPECT_EQ(sc.beacons[0].positionM, 200.0);
    EXPECT_EQ(sc.beacons[0].distanceM, 700.0F);
    EXPECT_EQ(sc.beacons[1].positionM, 500.0);
    EXPECT_EQ(sc.beacons[1].distanceM, 390.0F);
    // The train arrives at 80 km/h with its handles off, and the driver keeps
    // 80 wherever the scenario kept its cruising speed (50), not the 8 km/h creep.
    EXPECT_EQ(sc.startSpeedKmh, 80.0);
    EXPECT_EQ(sc.startBrake, 0);
    ASSERT_EQ(sc.script.size(), 4U);
    EXPECT_EQ(sc.script[0].trigger.timeMs, 0);
    for (std::size_t i : {0U, 1U, 3U}) {
        EXPECT_EQ(sc.script[i].action.speedKmh, 80.0) << i;
    }
    EXPECT_EQ(sc.script[2].action.speedKmh, 8.0);
    EXPECT_EQ(sc.script[3].trigger.positionM, 910.0);
    // Brakes at half, then notch 2 set outright (axes apply in file order).
    EXPECT_EQ(sc.vehicle.brakeKmhPerS, (std::vector<double>{0.5, 3.0}));
    EXPECT_EQ(sc.vehicle.emergencyKmhPerS, 2.0);
    // The gradient adds everywhere, also where the route was level.
    ASSERT_EQ(sc.gradients.size(), 2U);
    EXPECT_EQ(sc.gradients[0].permille, -10.0);
    EXPECT_EQ(sc.gradients[1].fromM, 400.0);
    EXPECT_EQ(sc.gradients[1].permille, -5.0);
    EXPECT_EQ(sc.framesPerSecond, 30);
    EXPECT_EQ(sc.frameMs, 0);
    EXPECT_EQ(options.frameJitterMs, 3);
    // 860 mm is the 4599th diameter a fresh plug-in draws.
    EXPECT_EQ(options.wheelDraws, 4599);
    EXPECT_EQ(sim::DrawnWheelDiameterMm(options.wheelDraws), 860);
    bool margin = false;
    for (const sim::Setting& s : sc.settings) {
        margin = margin || (s.key == "Margin" && s.value == "25");
    }
    EXPECT_TRUE(margin);
}

// The hand-derived sweep (data/hand-stop.sweep). The train runs at v with
// nothing slowing it; the plug-in counts the 1000 m from the beacon exactly
// (860 mm wheel), short by at most the frame in which the beacon was passed.
// It demands braking in the first frame whose remaining distance s has
// v > sqrt(7.2 x 2.4 x (s - 10)), that is s < 10 + v²/17.28, and the full
// service notch acts one frame later; from then on the train stops within
// v²/(7.2 d) at the notch's deceleration d. So the margin before the signal
// lies within two frames' travel (2 v dt / 3600 m) below
//     m0 = 10 + v²/17.28 - v²/(7.2 d),
// a stop before the signal when m0 > 0 and a pass at stop, standing -m0 m
// beyond it, when m0 < 0. With d at or above Pdecelerate (2.4) no train
// passes; at 0.8 x 2.4 only the slow one stops, at half of it none does.
TEST_F(Sweeps, AHandDerivedSweepPassesTheSignalOnlyWithBrakesWeakerThanTheCurves) {
    const struct {
        const char* speed;
        const char* deceleration;
        double m0;  // metres before the signal; negative: past it
    } expected[] = {
        {"20", "1.2", -13.15},  {"20", "1.92", 4.21},    {"20", "2.4", 10.00},  {"20", "3.6", 17.72},
        {"40", "1.2", -82.59},  {"40", "1.92", -13.15},  {"40", "2.4", 10.00},  {"40", "3.6", 40.86},
        {"120", "1.2", -823.33}, {"120", "1.92", -198.33}, {"120", "2.4", 10.00}, {"120", "3.6", 287.78},
    };
    sim::Sweep sweep;
    std::string error;
    ASSERT_TRUE(sim::LoadSweep((fs::path(SIM_DATA) / "hand-stop.sweep").string(), sweep, error)) << error;
    ASSERT_EQ(sweep.combinations, 24);
    std::vector<std::string> rows;
    int64_t frames = 0;
    sim::SweepRunOptions options;
    options.jobs = 1;
    const sim::RowTaker take = [&rows](const std::string& row, std::string&) {
        rows.push_back(row);
        return true;
    };
    ASSERT_TRUE(sim::RunSweep(sweep, sim::RunChoice{}, options, take, frames, error)) << error;
    ASSERT_EQ(rows.size(), 24U);
    // run,entry_speed_kmh,brake_notch8_kmh_s,frame_ms,wheel_mm,frames,S1_outcome,S1_margin_m,S1_pass_kmh,...
    for (const std::string& row : rows) {
        std::vector<std::string> f;
        std::stringstream stream(row);
        std::string field;
        while (std::getline(stream, field, ',')) {
            f.push_back(field);
        }
        ASSERT_GE(f.size(), 9U) << row;
        bool found = false;
        for (const auto& e : expected) {
            if (f[1] != e.speed || f[2] != e.deceleration) {
                continue;
            }
            found = true;
            const double twoFramesM = 2.0 * std::stod(f[1]) * std::stod(f[3]) / 3600.0;
            const double marginM = std::stod(f[7]);
            EXPECT_EQ(f[6], e.m0 > 0.0 ? "stopped" : "passed") << row;
            // The worked figures are rounded to 0.01 m.
            EXPECT_LE(marginM, e.m0 + 0.02) << row;
            EXPECT_GT(marginM, e.m0 - twoFramesM - 0.02) << row;
        }
        EXPECT_TRUE(found) << row;
    }
}

}  // namespace

namespace {

// Rows of a small sweep as runs.csv holds them, folded without running:
// run,entry_speed_kmh,wheel_mm,frames,S1_outcome,S1_margin_m,S1_pass_kmh,interventions,emergency_brakes
class Folds : public Sweeps {
protected:
    sim::Sweep Load(const std::string& axes) {
        sim::Sweep sweep;
        std::string error;
        EXPECT_TRUE(Parse("scenario hand-stop.scn\n" + axes, sweep, error)) << error;
        return sweep;
    }
};

// Shards are shared like any file: every field of a row read back must be
// as the simulator writes it, or the merge would count it as something else.
TEST_F(Folds, ARowReadBackIsRefusedUnlessEveryFieldIsAsWritten) {
    const sim::Sweep sweep = Load("axis entry-speed 20 40 km/h\n");
    const struct {
        const char* row;
        const char* error;
    } cases[] = {
        {"1,20,860,900,stoped,3.73,,1,0", "an outcome \"stoped\" is not stopped, passed, ran-through or none"},
        {"1,20,860,900,stopped,nan,,1,0", "a margin \"nan\" is not metres with two decimals"},
        {"1,20,860,900,passed,-inf,50.00,1,0", "a margin \"-inf\" is not metres"},
        {"1,20,860,900,stopped,3.7,,1,0", "a margin \"3.7\" is not metres with two decimals"},
        {"1,20,860,900,none,3.73,,0,0", "a margin \"3.73\" is not empty, as for none"},
        {"1,20,860,900,stopped,3.73,12.00,1,0", "a pass speed \"12.00\" is not empty"},
        {"1,20,860,900,passed,-2.00,,1,0", "a pass speed \"\" is not km/h with two decimals"},
        {"1,20,860,900,passed,-2.00,inf,1,0", "a pass speed \"inf\" is not km/h"},
        {"1.5,20,860,900,stopped,3.73,,1,0", "the run number \"1.5\" is not a whole number from 1 to 2"},
        {"01,20,860,900,stopped,3.73,,1,0", "the run number \"01\" is not a whole number"},
        {"3,20,860,900,stopped,3.73,,1,0", "the run number \"3\" is not a whole number from 1 to 2"},
        {"1,40,860,900,stopped,3.73,,1,0", "run 1 does not belong to this sweep: its entry_speed_kmh is \"40\""},
        {"1,20,900,900,stopped,3.73,,1,0", "run 1: wheel_mm \"900\" is not a diameter the plug-in draws"},
        {"1,20,860,-5,stopped,3.73,,1,0", "run 1: frames \"-5\" is not a count"},
        {"1,20,860,900,stopped,3.73,,1.0,0", "run 1: interventions \"1.0\" is not a count"},
        {"1,20,860,900,stopped,3.73,,1,x", "run 1: emergency_brakes \"x\" is not a count"},
        {"1,20,860,900,stopped,3.73,,1", "a row of 8 fields, not the sweep's 9"},
    };
    for (const auto& c : cases) {
        sim::SweepFold fold(sweep);
        std::string error;
        EXPECT_FALSE(fold.Add(c.row, error)) << c.row;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.row << "\n" << error;
    }
    // In run order, each run once.
    sim::SweepFold fold(sweep);
    std::string error;
    ASSERT_TRUE(fold.Add("2,40,860,900,passed,-2.00,30.00,1,0", error)) << error;
    EXPECT_FALSE(fold.Add("2,40,860,900,passed,-2.00,30.00,1,0", error));
    EXPECT_EQ(error, "run 2 appears twice");
    EXPECT_FALSE(fold.Add("1,20,860,900,stopped,3.73,,1,0", error));
    EXPECT_EQ(error, "run 1 comes after run 2: the rows are not in run order");
}

// However many runs pass, the summary lists a bounded number and counts
// the rest; the heatmap bins an axis of thousands of values.
TEST_F(Folds, TheSummaryAndTheChartsStayBoundedInTheNumberOfRuns) {
    const sim::Sweep sweep = Load("axis entry-speed 0.1 .. 250 step 0.1 km/h\n");
    sim::SweepFold fold(sweep);
    std::string error;
    for (int run = 1; run <= 2500; ++run) {
        const std::string row = std::to_string(run) + "," + sweep.axes[0].texts[static_cast<std::size_t>(run - 1)] +
                                ",860,900,passed,-" +
                                std::to_string(run % 50 + 1) + ".00,40.00,1,1";
        ASSERT_TRUE(fold.Add(row, error)) << row << ": " << error;
    }
    const std::string summary = fold.Summary("", "", 1000);
    std::size_t listed = 0;
    for (std::size_t at = summary.find("\n  run "); at != std::string::npos; at = summary.find("\n  run ", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, 1000U);
    EXPECT_NE(summary.find("Runs that passed a signal at stop: 2500\n"), std::string::npos);
    EXPECT_NE(summary.find("  run 1000 (entry_speed_kmh=100): S1 at 40.00 km/h, stood 1.00 m past it\n"
                           "  ... and 1500 more in runs.csv\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(fold.Summary("", "", 20).find("  ... and 2480 more: summary.txt lists the first 1000, runs.csv every one\n"),
              std::string::npos);
    std::string data;
    std::string script;
    fold.Heatmap(data, script);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 1001);  // a header and 1000 bins of 2 or 3 values
    EXPECT_NE(data.find("\n999,0,-50.00\n"), std::string::npos);
    EXPECT_NE(script.find("set xrange [-0.5:999.50]"), std::string::npos);
    EXPECT_NE(script.find("\"0.1\" 0, \"20.9\" 83, "), std::string::npos) << script;  // each bin shows its first value
}

// With one axis that varies the heatmap would be one row of cells, which
// has no height to draw: the margins are drawn as a line over the axis.
TEST_F(Folds, OneAxisDrawsALineInsteadOfAHeatmap) {
    const sim::Sweep sweep = Load("axis entry-speed 20 40 60 km/h\n");
    sim::SweepFold fold(sweep);
    std::string error;
    ASSERT_TRUE(fold.Add("1,20,860,900,stopped,30.00,,1,0", error)) << error;
    ASSERT_TRUE(fold.Add("2,40,860,900,stopped,12.50,,1,0", error)) << error;
    ASSERT_TRUE(fold.Add("3,60,860,900,passed,-4.00,31.00,1,1", error)) << error;
    std::string data;
    std::string script;
    fold.Heatmap(data, script);
    EXPECT_EQ(data, "x_index,y_index,smallest_margin_m\n0,0,30.00\n1,0,12.50\n2,0,-4.00\n");
    EXPECT_EQ(script.find("with image"), std::string::npos) << script;
    EXPECT_NE(script.find("plot 'heatmap.csv' skip 1 using 1:3 with linespoints"), std::string::npos) << script;
    EXPECT_NE(script.find("set xtics (\"20\" 0, \"40\" 1, \"60\" 2)"), std::string::npos) << script;
}

// A signal at stop that no run reached is not shown safe: the summary says
// so and the check counts it.
TEST_F(Folds, ASignalNoRunReachedIsSaidAndCounted) {
    const sim::Sweep sweep = Load("axis entry-speed 20 40 km/h\n");
    sim::SweepFold fold(sweep);
    std::string error;
    ASSERT_TRUE(fold.Add("1,20,860,900,none,,,0,0", error)) << error;
    ASSERT_TRUE(fold.Add("2,40,860,900,none,,,0,0", error)) << error;
    EXPECT_EQ(fold.Unreached(), 1);
    EXPECT_EQ(fold.failingRuns(), 0);
    EXPECT_FALSE(fold.HasCharts());
    const std::string summary = fold.Summary("", "", 20);
    EXPECT_NE(summary.find("Signal S1 (1001.00 m in the scenario):\n  shows stop, but no run stopped before it or "
                           "passed it"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("Check: no run reached S1 at stop: not reached is not shown safe\n"), std::string::npos);
}

// An entry speed above what the route posts or the plug-in allows makes
// runs no train makes: the sweep says which axis and what it is above.
TEST_F(Sweeps, EntrySpeedsAboveTheLineSpeedOrThePluginsCeilingAreWarned) {
    std::ifstream base(fs::path(SIM_DATA) / "hand-stop.scn", std::ios::binary);
    std::ofstream(root_ / "lined.scn", std::ios::binary) << base.rdbuf() << "line-speed 100 km/h\n"
                                                         << "setting PMaxspeed 110\n";
    const struct {
        const char* axes;
        std::vector<std::string> warnings;
    } cases[] = {
        {"axis entry-speed 20 .. 100 step 10 km/h\n", {}},
        {"axis entry-speed 20 105 km/h\n",
         {"test.sweep:2: axis entry-speed reaches 105 km/h, above the line speed at the start (100 km/h): runs no "
          "train on the route makes"}},
        {"axis entry-speed 1000 km/h\n",
         {"test.sweep:2: axis entry-speed reaches 1000 km/h, above the line speed at the start (100 km/h): runs no "
          "train on the route makes",
          "test.sweep:2: axis entry-speed reaches 1000 km/h, above the plug-in's ceiling of every braking curve "
          "(PMaxspeed reads as 110 km/h)"}},
        // The ceiling an axis gives PMaxspeed at the most.
        {"axis setting PMaxspeed 100 130\naxis entry-speed 120 km/h\n",
         {"test.sweep:3: axis entry-speed reaches 120 km/h, above the line speed at the start (100 km/h): runs no "
          "train on the route makes"}},
    };
    for (const auto& c : cases) {
        sim::Sweep sweep;
        std::string error;
        ASSERT_TRUE(sim::ParseSweep(std::string("scenario lined.scn\n") + c.axes, (root_ / "test.sweep").string(),
                                    sweep, error))
            << error;
        std::vector<std::string> warnings = sim::SweepWarnings(sweep);
        for (std::string& w : warnings) {
            w = w.substr(w.find("test.sweep"));
        }
        EXPECT_EQ(warnings, c.warnings) << c.axes;
    }
}

// A sweep's identity changes with anything that changes its runs: the
// sweep file (its seed among it) and the scenario's text.
TEST_F(Sweeps, TheIdentityFollowsTheSweepFileAndTheScenario) {
    const auto identity = [this](const std::string& text) {
        sim::Sweep sweep;
        std::string error;
        EXPECT_TRUE(Parse(text, sweep, error)) << error;
        return sweep.identity;
    };
    const std::string sweepText = "scenario hand-stop.scn\naxis entry-speed 20 40 km/h\n";
    const std::string first = identity(sweepText);
    EXPECT_EQ(first.size(), 16U);
    EXPECT_EQ(identity(sweepText), first);
    EXPECT_NE(identity(sweepText + "seed 2\n"), first);
    EXPECT_NE(identity("scenario hand-stop.scn\naxis entry-speed 20 41 km/h\n"), first);
    std::ofstream(root_ / "hand-stop.scn", std::ios::app) << "# a changed comment\n";
    EXPECT_NE(identity(sweepText), first);
}

}  // namespace
