// The sweep room, a safety envelope: one scenario run over every
// combination of entry speeds, frame times, wheel diameters, brakes,
// gradients and settings that a sweep file lists, with each run's outcome
// at every signal and limit, the worst margins and the runs that passed a
// signal at stop. It owns the sweep file (file.cpp), what each axis changes
// (axes.cpp), the runs in worker processes (runs.cpp), runs.csv (rows.cpp),
// the summary and charts (report.cpp, charts.cpp) and the sweep and merge
// commands. tools/sim/README.md describes the sweep file. It uses the run,
// layout, scenario, binding, output and text rooms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run.h"
#include "scenario/scenario.h"

namespace sim {

// What an axis changes in the scenario of a run.
enum class AxisKind {
    EntrySpeed,      // the train starts at this speed and the driver keeps it
    BeaconDistance,  // the first beacon naming a signal stands this far before it
    LayoutShift,     // the whole layout moves this far along the route
    Frame,           // frame time (ms) or frame rate (fps)
    FrameJitter,     // each frame lasts up to this much more or less (ms)
    BrakeFactor,     // every service notch and the emergency brake times this
    BrakeNotch,      // one service notch's deceleration
    Emergency,       // the emergency deceleration
    Gradient,        // added to the gradient everywhere
    Setting,         // a key of the plug-in's settings file
    Wheel,           // the wheel diameter the plug-in draws
};

struct SweepAxis {
    AxisKind kind = AxisKind::EntrySpeed;
    std::string name;     // as written: "entry-speed", "setting Pdecelerate", "brake-notch 8" ...
    std::string column;   // its column in runs.csv
    std::string unit;     // shown in the summary and the charts ("km/h", "ms", ...)
    int signalIndex = -1;           // BeaconDistance: the signal
    int32_t notch = 0;              // BrakeNotch: 1 to the vehicle's notches
    std::string settingKey;         // Setting: the plug-in's key
    bool framesPerSecond = false;   // Frame: values are frame rates
    bool percent = false;           // BrakeFactor: values are percent
    std::vector<double> values;     // numbers (Setting: the value read as a number, or NaN)
    std::vector<std::string> texts;  // each value as runs.csv shows it (Setting: as written to the file)
    std::vector<int32_t> wheelDraws;  // Wheel: the vehicle descriptions that draw each diameter
    int line = 0;
};

struct Sweep {
    std::string file;
    std::string title;
    std::string scenarioFile;  // as the sweep names it, relative to the sweep file
    Scenario base;
    std::vector<SweepAxis> axes;   // in file order; the last varies fastest
    uint32_t seed = 1;             // the sample's and the jitter's generators
    double toleranceKmh = 0.0;     // --check: the overspeed over a limit allowed
    int64_t combinations = 1;      // the product of the axes' value counts
};

// Reads a sweep and the scenario it names (relative to the sweep file's
// folder). On a fault returns false with `error` as "<file>:<line>: <what>".
bool ParseSweep(const std::string& text, const std::string& fileName, Sweep& sweep, std::string& error);
bool LoadSweep(const std::string& path, Sweep& sweep, std::string& error);

// The runs (indexes into the product, from 0) that a sweep makes: all of
// them, or `sample` of them drawn with the sweep's seed (0: all), and of
// those the `shard`-th of `shards` slices (every shards-th run from the
// shard-th on). In increasing order.
std::vector<int64_t> SweepRuns(const Sweep& sweep, int64_t sample, int64_t shard, int64_t shards);

// The value index of each axis for run `run` (the last axis varies fastest).
std::vector<std::size_t> AxisValueIndexes(const Sweep& sweep, int64_t run);

// Largest number of runs that one invocation makes; --shard spreads more.
constexpr int64_t kMaxRunsPerInvocation = 1000000;

// The scenario and options of run `run`: the base scenario with each axis's
// value applied in file order.
void ApplyAxes(const Sweep& sweep, int64_t run, Scenario& scenario, RunOptions& options);

// Runs.csv: its header, and one row for a run (ending in a newline).
std::string RunsHeader(const Sweep& sweep);
std::string RunsRow(const Sweep& sweep, int64_t run, const Scenario& scenario, const RunResult& result);

// The report of a set of runs.csv rows (any order; a run twice is a fault):
// runs.csv, summary.txt and the charts' scripts and data, written into
// `folder`. `scope` says which part of the sweep the rows are ("" for all
// of them). With `check`, `failed` tells whether a run passed a signal at
// stop or overspeeded a limit beyond the tolerance. `terminalSummary` is the
// summary with its long lists cut.
struct SweepReport {
    int64_t runs = 0;
    int64_t failingRuns = 0;
    std::string terminalSummary;
};
bool WriteSweepReport(const Sweep& sweep, const std::vector<std::string>& rows, const std::string& scope,
                      const WriteFolder& folder, SweepReport& report, std::string& error);

// Runs `runs` of the sweep, in `jobs` processes where the build can (the
// native one), and returns their runs.csv rows in the order of `runs`.
// `frames` counts the frames run.
struct SweepRunOptions {
    std::string pluginPath;
    int jobs = 1;
    std::FILE* progress = nullptr;
};
bool RunSweep(const Sweep& sweep, const std::vector<int64_t>& runs, const SweepRunOptions& options,
              std::vector<std::string>& rows, int64_t& frames, std::string& error);

// The command lines route_sim sweep ... and route_sim merge ...; argv[1]
// is the command.
int SweepCommand(int argc, char** argv);
int MergeCommand(int argc, char** argv);

}  // namespace sim
