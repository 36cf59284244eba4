// What a run reports beyond its events: the margin assertions with what
// they measured, the permitted speed from the plug-in's own curve beside
// the pattern-speed bar, the gaps where the cab shows none, and a chart
// whose labels do not overlap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures.h"
#include "output/numbers.h"
#include "report/report.h"

namespace {

using namespace simtest;

// A train at 60 km/h towards S1 at stop 300 m ahead (lines 1 to 12).
const char* const kApproach =
    "frame 20 ms\n"
    "end 60 s\n"
    "vehicle brake-notches 8\n"
    "vehicle power-notches 2\n"
    "vehicle power 1.5 3.0\n"
    "vehicle brakes 0.4 0.8 1.2 1.6 2.0 2.4 2.8 3.2\n"
    "vehicle emergency 4.5\n"
    "start speed 60 brake 0\n"
    "signal S1 at 320 m stop\n"
    "beacon 20 m type 3 signal S1 payload 7\n"
    "line-speed 60 km/h\n"
    "at 0 s hold 60\n";

class RunFacts : public FolderTest {
protected:
    sim::RunResult Run(const std::string& text, const std::string& folder, bool byTime = false) {
        const sim::Scenario scenario = Parsed(text);
        sim::RunIntoFolderOptions options;
        options.runFolder = (root_ / folder).string();
        options.chartByTime = byTime;
        sim::RunResult result;
        std::string error;
        EXPECT_TRUE(sim::RunIntoFolder(scenario, options, result, error)) << error;
        summary_ = sim::Summary(scenario, result, {});
        return result;
    }

    std::string File(const std::string& folder, const char* name) const { return ReadFile(root_ / folder / name); }

    std::string summary_;
};

// Each kind of margin assertion, met and missed on either side of its
// boundary, with the value the summary reports.
TEST_F(RunFacts, MarginAssertionsMeasureAndDecide) {
    // The plug-in brakes the train to a stand short of S1; the driver resets
    // and creeps on, so that S1 is passed at stop at about 8 km/h.
    const std::string creep =
        "on stop 1 +1 s brake emergency\non stop 1 +2 s key standstill-reset\non stop 1 +3 s hold 8\n";
    const sim::RunResult r = Run(std::string(kApproach) + creep +
                                     "expect stop before S1 by 1 m\n"                // 16: passed at stop
                                     "expect never-passes S1\n"                      // 17
                                     "expect max-speed 60.5 km/h from 0 to 100 m\n"  // 18: the hold keeps 60
                                     "expect max-speed 59 km/h from 0 to 100 m\n"    // 19
                                     "expect max-speed 10 km/h from 400 to 500 m\n"  // 20: never there
                                     "expect no-intervention from 0 to 50 m\n"       // 21
                                     "expect no-intervention\n",                     // 22
                                 "creep");
    ASSERT_EQ(r.expectations.size(), 7U);
    EXPECT_FALSE(r.expectations[0].met);
    EXPECT_TRUE(r.expectations[0].passed);
    EXPECT_FALSE(r.expectations[1].met);
    EXPECT_GT(r.expectations[1].passSpeedKmh, 5.0);
    EXPECT_LT(r.expectations[1].passSpeedKmh, 10.0);
    EXPECT_TRUE(r.expectations[2].met);
    EXPECT_FALSE(r.expectations[3].met);
    EXPECT_GT(r.expectations[3].value, 59.0);
    EXPECT_FALSE(r.expectations[4].met);
    EXPECT_FALSE(r.expectations[4].observed);
    EXPECT_TRUE(r.expectations[5].met);
    EXPECT_FALSE(r.expectations[6].met);
    EXPECT_GT(r.expectations[6].atPositionM, 20.0);
    EXPECT_NE(summary_.find("NOT MET: line 16: stop before S1 by 1.0 m (passed it at stop at "), std::string::npos)
        << summary_;
    EXPECT_NE(summary_.find("NOT MET: line 17: never-passes S1 (passed it at stop at "), std::string::npos) << summary_;
    EXPECT_NE(summary_.find("met:     line 18: max-speed 60.5 km/h from 0.0 to 100.0 m (top "), std::string::npos)
        << summary_;
    EXPECT_NE(summary_.find("NOT MET: line 20: max-speed 10.0 km/h from 400.0 to 500.0 m (the train was never in the "
                            "range)"),
              std::string::npos)
        << summary_;
    EXPECT_NE(summary_.find("NOT MET: line 22: no-intervention (the plug-in braked at "), std::string::npos)
        << summary_;

    // Without the creep the train stands before S1: by as much as it stood
    // is met, a metre more is not.
    const sim::RunResult stood = Run(std::string(kApproach) + "expect never-passes S1\n", "stood");
    ASSERT_TRUE(stood.signals[0].stoodBefore);
    const double gapM = stood.signals[0].standstillGapM;
    const sim::RunResult margins =
        Run(std::string(kApproach) + "expect stop before S1 by " + sim::FixedText(gapM - 0.05, 2) +
                " m\nexpect stop before S1 by " + sim::FixedText(gapM + 1.0, 2) + " m\nexpect never-passes S1\n",
            "margins");
    EXPECT_TRUE(margins.expectations[0].met);
    EXPECT_FALSE(margins.expectations[1].met);
    EXPECT_EQ(margins.expectations[1].value, gapM);
    EXPECT_TRUE(margins.expectations[2].met);
    EXPECT_NE(summary_.find("m short of the margin)"), std::string::npos) << summary_;
}

// The train stands short of S1: a range it never gets to holds no event
// and no intervention, which shows nothing, so "none there" is not met.
TEST_F(RunFacts, NothingIsMetInARangeNeverReached) {
    const struct {
        const char* expectation;
        bool met;
        const char* shown;
    } cases[] = {
        {"expect no emergency from 400 to 500 m", false, "no emergency from 400.0 to 500.0 m (the train never reached the range)"},
        {"expect no-intervention from 400 to 500 m", false,
         "no-intervention from 400.0 to 500.0 m (the train never reached the range)"},
        {"expect no emergency from 100 to 200 s", false, "no emergency from 100.0 to 200.0 s (the train never reached the range)"},
        {"expect no emergency from 0 to 50 m", true, "no emergency from 0.0 to 50.0 m (0 seen)"},
        {"expect no-intervention from 0 to 50 m", true, "no-intervention from 0.0 to 50.0 m (none)"},
    };
    std::string lines;
    for (const auto& c : cases) {
        lines += std::string(c.expectation) + "\n";
    }
    const sim::RunResult r = Run(std::string(kApproach) + lines, "unreached");
    ASSERT_EQ(r.expectations.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r.expectations[i].met, cases[i].met) << cases[i].expectation;
        EXPECT_NE(summary_.find(cases[i].shown), std::string::npos) << cases[i].shown << "\n" << summary_;
    }
}

// Every list of the summary is capped with a count of the rest: 30 marks,
// and 25 expectations of which the last is not met and still shown.
TEST_F(RunFacts, SummaryListsAreCapped) {
    std::string lines;
    for (int i = 0; i < 30; ++i) {
        lines += "mark M" + std::to_string(i) + " at " + std::to_string(1000 + i) + " m\n";
    }
    for (int i = 0; i < 24; ++i) {
        lines += "expect no emergency from 0 to 10 m\n";
    }
    lines += "expect emergency\n";
    Run(std::string(kApproach) + lines, "capped");
    EXPECT_NE(summary_.find("mark M18 at 1018.0 m"), std::string::npos) << summary_;
    EXPECT_EQ(summary_.find("mark M19 at 1019.0 m"), std::string::npos) << summary_;  // S1 is the first of 20
    EXPECT_NE(summary_.find("  ... and 11 more\n"), std::string::npos) << summary_;
    EXPECT_NE(summary_.find("NOT MET: line 67: emergency"), std::string::npos) << summary_;
    EXPECT_NE(summary_.find("  ... and 5 more\n"), std::string::npos) << summary_;
}

TEST(MarginAssertions, AreReadWithTheirFaults) {
    const std::string base = std::string(kApproach);  // lines 1 to 12
    const struct {
        const char* line;
        const char* error;  // empty: reads
    } cases[] = {
        {"expect max-speed 45 km/h from 5000 to 5400 m\n", ""},
        {"expect max-speed 45 km/h from 10 to 20 s\n", ""},
        {"expect stop before S1 by 20 m\n", ""},
        {"expect stop before S1\n", ""},
        {"expect never-passes S1\n", ""},
        {"expect no-intervention from 0 to 300 m\n", ""},
        {"expect stop from 0 to 300 m\n", ""},
        {"expect max-speed fast\n", "test.scn:13: top speed \"fast\" is not a number"},
        {"expect max-speed 45 km/h from 400 to 300 m\n", "test.scn:13: range ends before it starts"},
        {"expect stop before S9 by 20 m\n",
         "test.scn:13: unknown signal \"S9\" (define it with a \"signal\" line first)"},
        {"expect stop before S1 by -5 m\n", "test.scn:13: margin before the signal must not be negative"},
        {"expect stop before S1 by 5 s\n", "test.scn:13: the margin before the signal takes m or km, not \"s\""},
        {"expect never-passes\n", "test.scn:13: missing signal name"},
        {"expect no-intervention at 300 m\n", "test.scn:13: unexpected \"at\" at the end of the line"},
        {"expect arrival\n",
         "test.scn:13: unknown event \"arrival\" (or max-speed, stop before, never-passes, no-intervention)"},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario;
        std::string error;
        const bool read = sim::ParseScenario(base + c.line, "test.scn", scenario, error);
        EXPECT_EQ(read, c.error[0] == '\0') << c.line << error;
        EXPECT_EQ(error, c.error) << c.line;
    }
}

// The permitted speed is the plug-in's own published pattern, beside the
// pattern-speed bar read back, which the cab settings coarsen (120 reads
// back as 119 with the default bar) or empty (0 with BarFullGauge 0);
// both are empty while the cab shows no pattern (release switch on).
TEST_F(RunFacts, PermittedSpeedIsThePluginsCurveBesideTheBar) {
    const auto row = [&](const std::string& csv, const std::string& time) {
        const std::size_t at = csv.find("\n" + time + ",");
        return at == std::string::npos ? std::string() : csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
    };
    const auto field = [](const std::string& line, int index) {
        std::size_t at = 0;
        for (int i = 0; i < index; ++i) {
            at = line.find(',', at) + 1;
        }
        return line.substr(at, line.find(',', at) - at);
    };
    Run(std::string(kApproach) + "at 30 s key release-switch\n", "defaults");
    const std::string csv = File("defaults", "frames.csv");
    ASSERT_NE(
        csv.substr(0, csv.find('\n')).find(",speed_bar,pattern_bar,pattern_bar_kmh,permitted_kmh,vigilance_lamp,"),
        std::string::npos)
        << csv.substr(0, 300);
    // Before the beacon: the ceiling, 120 km/h, reads back as 119 km/h.
    EXPECT_EQ(field(row(csv, "0.000"), 17), "119.00");
    EXPECT_EQ(field(row(csv, "0.000"), 18), "120.000");
    // After it: the stop target's curve.
    const std::string braking = row(csv, "5.000");
    EXPECT_LT(std::stod(field(braking, 18)), 100.0);
    EXPECT_GE(std::stod(field(braking, 18)), std::stod(field(braking, 17)));
    // The release switch on: no pattern is shown, in neither column.
    EXPECT_EQ(field(row(csv, "31.000"), 17), "");
    EXPECT_EQ(field(row(csv, "31.000"), 18), "");

    Run(std::string(kApproach) + "setting BarFullGauge 0\n", "no-bar");
    const std::string flat = File("no-bar", "frames.csv");
    EXPECT_EQ(field(row(flat, "0.000"), 17), "0.00");
    EXPECT_EQ(field(row(flat, "0.000"), 18), "120.000");
}

// The chart: a line and a label at each signal and stop target, a marker
// and a label where a signal at stop is passed, the release switch, gaps
// where the cab shows no pattern, and the chosen x axis.
TEST_F(RunFacts, ChartShowsTheFacts) {
    const std::string creep =
        "signal S2 at 600 m stop\n"
        "beacon 100 m type 3 signal stop distance 150 payload 9\n"  // a target at 250 m
        "on stop 1 +1 s key release-switch\non stop 1 +2 s hold 20\n";
    Run(std::string(kApproach) + creep, "chart");
    const std::string gp = File("chart", "chart.gp");
    const std::string route = File("chart", "route.csv");
    EXPECT_NE(route.find("320.000,signal,S1,0,"), std::string::npos) << route;
    EXPECT_NE(route.find("250.000,target,stop target,"), std::string::npos) << route;
    EXPECT_NE(route.find("600.000,signal,S2,"), std::string::npos) << route;
    EXPECT_NE(gp.find("shown(c) = strcol(c) eq '' ? NaN : real(strcol(c))"), std::string::npos);
    EXPECT_NE(gp.find("using 2:(shown(19)) with lines ls 2 title 'permitted speed (plug-in)'"), std::string::npos)
        << gp;
    EXPECT_NE(gp.find("using 2:(shown(18)) with lines ls 4 title 'pattern-speed bar (cab display)'"),
              std::string::npos);
    EXPECT_NE(gp.find("strcol(2) eq 'signal' ? $1 : NaN"), std::string::npos);
    EXPECT_NE(gp.find("strcol(2) eq 'target' ? $1 : NaN"), std::string::npos);
    EXPECT_NE(gp.find("title 'signal passed at stop'"), std::string::npos);
    EXPECT_NE(gp.find("sprintf('passed %s at stop', strcol(5))"), std::string::npos);
    EXPECT_NE(gp.find("title 'release switch on'"), std::string::npos);
    EXPECT_NE(gp.find("set xlabel 'position (m)'"), std::string::npos);

    Run(std::string(kApproach) + creep, "by-time", true);
    const std::string timed = File("by-time", "chart.gp");
    EXPECT_NE(timed.find("set xlabel 'time (s)'"), std::string::npos);
    EXPECT_NE(timed.find("using 1:(shown(19))"), std::string::npos);
    EXPECT_NE(timed.find("strcol(2) eq 'signal' ? shown(5) : NaN"), std::string::npos);
    // S2 is never reached: no time, no label in time.
    EXPECT_NE(File("by-time", "route.csv").find("600.000,signal,S2,-1,,\n"), std::string::npos);
}

// The chart by position spans every signal, target and mark of the layout,
// also those the train never reached; each signal is drawn red or green as
// it stood when the train met it, or at the end when it never did.
TEST_F(RunFacts, ChartSpansTheLayoutAndColoursSignalsByTheirState) {
    const std::string layout =
        "signal S2 at 900 m stop\n"   // never reached: the run ends at a standstill before S1
        "signal S3 at 1200 m clear\n"  // never reached, clear from the start
        "mark far-platform at 1500 m\n"
        "at 5 s signal S2 clear\n";
    Run(std::string(kApproach) + layout, "layout");
    const std::string gp = File("layout", "chart.gp");
    const std::size_t at = gp.find("set xrange [");
    ASSERT_NE(at, std::string::npos);
    const double toX = std::stod(gp.substr(gp.find(':', at) + 1));
    EXPECT_GT(toX, 1500.0) << gp.substr(at, 40);
    const std::string route = File("layout", "route.csv");
    EXPECT_NE(route.find("320.000,signal,S1,"), std::string::npos) << route;
    EXPECT_NE(route.find("900.000,clear-signal,S2,"), std::string::npos) << route;
    EXPECT_NE(route.find("1200.000,clear-signal,S3,"), std::string::npos) << route;
    EXPECT_NE(gp.find("strcol(2) eq 'clear-signal' ? $1 : NaN):(-20.80):(0):(153.40) with vectors nohead dt 2 lw "
                      "1.2 lc rgb '#2ca02c'"),
              std::string::npos);

    // S1 cleared while the train stood before it: green, as the train met it.
    Run(std::string(kApproach) + "on stop 1 +1 s signal S1 clear\non stop 1 +2 s hold 30\n", "cleared");
    EXPECT_NE(File("cleared", "route.csv").find("320.000,clear-signal,S1,"), std::string::npos)
        << File("cleared", "route.csv");
}

// Labels closer than their width go into different rows; when no row is
// free a label is left out rather than drawn over another.
TEST(ChartLabels, DoNotOverlap) {
    std::vector<sim::ChartMark> marks = {
        {100.0, "signal", "S1", -1, -1}, {104.0, "signal", "S2", -1, -1}, {108.0, "signal", "S3", -1, -1},
        {400.0, "signal", "S4", -1, -1}, {102.0, "beacon", "3", -1, -1},  {2000.0, "signal", "far", -1, -1},
    };
    // 1000 px for 1000 m: a two-letter label is about 21 px, 21 m.
    sim::PlaceLabels(
        marks, [](const sim::ChartMark& m) { return m.kind == "signal"; }, false, 0.0, 1000.0, 2, 6.5, 1000.0);
    EXPECT_EQ(marks[0].row, 0);
    EXPECT_EQ(marks[1].row, 1);
    EXPECT_EQ(marks[2].row, -1);  // both rows taken
    EXPECT_EQ(marks[3].row, 0);
    EXPECT_EQ(marks[4].row, -1);  // another group
    EXPECT_EQ(marks[5].row, -1);  // outside the chart
}

// A label at either end of the plot is moved in so that it ends inside
// it, rather than printed over the border and the axis beside it; those it
// then meets are put in other rows.
TEST(ChartLabels, StayInsideThePlotAtItsEnds) {
    std::vector<sim::ChartMark> marks = {
        {1000.0, "signal", "terminal", -1, -1}, {995.0, "signal", "S9", -1, -1}, {2.0, "mark", "start", -1, -1},
        {500.0, "signal", "S5", -1, -1},
    };
    // 1000 px for 1000 m: "terminal" is 52 px, 52 m.
    sim::PlaceLabels(
        marks, [](const sim::ChartMark& m) { return m.kind != "beacon"; }, false, 0.0, 1000.0, 3, 6.5, 1000.0);
    EXPECT_DOUBLE_EQ(marks[0].labelX, 1000.0 - 26.0);
    EXPECT_DOUBLE_EQ(marks[1].labelX, 1000.0 - 6.5);
    EXPECT_DOUBLE_EQ(marks[2].labelX, 16.25);
    EXPECT_DOUBLE_EQ(marks[3].labelX, 500.0);
    EXPECT_NE(marks[0].row, marks[1].row);
    EXPECT_GE(marks[0].row, 0);
    EXPECT_GE(marks[1].row, 0);
}

// The summary names the wheel the plug-in drew and what it does to
// distances.
TEST_F(RunFacts, SummaryNamesTheWheelDiameter) {
    Run(std::string(kApproach), "wheel");
    EXPECT_NE(summary_.find("  wheel: the plug-in drew 833 mm (nominal 860 mm), so it counts distances 3.2 % long"),
              std::string::npos)
        << summary_;
}

}  // namespace
