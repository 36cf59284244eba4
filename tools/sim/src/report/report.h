// The report room: the run command (route_sim <scenario> <run folder>) and
// what it writes about a run. The table (frames.csv), the chart's tracking
// and the progress line observe the run's frames; events.csv, route.csv,
// the chart's script and the summary are written from its result. It uses
// the run, check, layout, scenario, output and text rooms.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "check/check.h"
#include "run/run.h"

namespace sim {

// route_sim [options] [--] <scenario> <run folder>; argv[0] is the program.
int RunCommand(int argc, char** argv);

// A run into a folder of its own, as the run command makes it.
struct RunIntoFolderOptions {
    std::string runFolder;          // the run folder as the user names it
    RunOptions run;                 // its plug-in and vehicle draws; the folder and observers are added here
    int64_t tableEvery = 1;         // frames.csv holds every n-th frame; 0: no table (and no chart)
    bool chartByTime = false;       // the chart's x axis: run time instead of position
    std::FILE* progress = nullptr;  // long runs report their progress here; null: silent
    WriteFolder folder;             // the run folder, opened by RunIntoFolder; the summary goes there too
};

// Prepares the run folder under the own-folder rule, runs the scenario with
// the table, the chart's tracking and the progress line as observers, and
// writes frames.csv, events.csv, route.csv and chart.gp. False with
// `error` when the folder may not be used or the run or its files failed.
bool RunIntoFolder(const Scenario& scenario, RunIntoFolderOptions& options, RunResult& result, std::string& error);

// frames.csv: every `every`-th frame of the run (the first, then every
// n-th), written to the file in pieces as the run goes.
class TableWriter : public FrameObserver {
public:
    TableWriter(std::FILE* file, int64_t every);
    bool WantsInputs() const override { return true; }
    bool WantsPattern() const override { return true; }
    void Frame(const FrameView& frame) override;
    // Writes what is left; false when any of the table could not be written.
    bool Finish();

private:
    std::FILE* file_;
    int64_t every_;
    std::string pending_;  // rows not yet written
    bool written_ = true;
};

// About what one row of frames.csv takes, for the size estimate.
constexpr int64_t kTableBytesPerRow = 80;

// What the chart needs besides the table: its speed axis reaches the
// fastest speed or permitted speed shown, its position axis the farthest
// positions reached, its marks in time the moment the front first reached
// each, and each signal the state it showed when the front reached it (or
// at the end, when it never did).
class ChartTracker : public FrameObserver {
public:
    ChartTracker(const Scenario& scenario, std::vector<ChartMark>& marks);
    bool WantsInputs() const override { return true; }
    bool WantsPattern() const override { return true; }
    void Frame(const FrameView& frame) override;
    // After the last frame: the signals never reached as they stand at the end.
    void Finish();

    double topKmh = 0.0;  // fastest speed or permitted speed shown
    double lowestM = std::numeric_limits<double>::infinity();  // positions the front reached
    double highestM = -std::numeric_limits<double>::infinity();

private:
    std::vector<ChartMark>& marks_;
    std::vector<std::size_t> order_;  // the marks ahead of the start, in order of position
    std::size_t next_ = 0;            // the next of them to be reached
    std::vector<std::string> signalNames_;  // the scenario's signals, whose marks come first
    std::vector<int32_t> signalStates_;     // as the host last set them
    std::vector<bool> signalReached_;
};

// Long runs report their progress: at the start, then every two seconds.
class ProgressPrinter : public FrameObserver {
public:
    ProgressPrinter(std::FILE* to, const Scenario& scenario);
    void Frame(const FrameView& frame) override;

private:
    std::FILE* to_;
    int64_t plannedFrames_;
    int32_t endMs_;
    std::chrono::steady_clock::time_point next_;
};

// Where the run chart's x axis runs.
struct ChartAxis {
    bool byTime = false;
    double fromX = 0.0;
    double toX = 0.0;
};

// events.csv and route.csv (the route's marks with their label rows).
std::string EventsCsv(const std::vector<Event>& events);
std::string RouteCsv(const std::vector<ChartMark>& marks);

// chart.gp: a gnuplot script for the chart; gnuplot runs it in the run
// folder. Texts from the scenario reach it only as escaped strings (the
// title) or in the data files, never as script.
std::string ChartScript(const Scenario& scenario, const RunResult& result, double topKmh, int64_t tableEvery,
                        const ChartAxis& axis);

// One expectation as the summary shows it, with what the run measured:
// "max-speed 45.0 km/h from 300.0 to 400.0 m (top 44.1 km/h at ...)".
std::string ExpectationLine(const Scenario& scenario, const ExpectationResult& result);

// The names of frames.csv's columns, in order.
std::vector<std::string> TableColumnNames();
// The sounds column of a frame: the chimes and bell struck in it,
// ';'-separated.
std::string StruckSounds(const FrameView& frame);

// The terminal summary of a run, with the beacon warnings and the findings
// of the layout check.
std::string Summary(const Scenario& scenario, const RunResult& result, const std::vector<BeaconWarning>& warnings,
                    const std::vector<Finding>& findings = {});

}  // namespace sim
