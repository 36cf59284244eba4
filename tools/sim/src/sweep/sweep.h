// The sweep room, a safety envelope: one scenario run over every
// combination of entry speeds, frame times, wheel diameters, brakes,
// gradients and settings that a sweep file lists, with each run's outcome
// at every signal and limit, the worst margins and the runs that passed a
// signal at stop. It owns the sweep file and its identity (file.cpp), what
// each axis changes and which runs a sweep makes (axes.cpp), the runs in
// worker processes (runs.cpp), runs.csv (rows.cpp), the summary and charts
// folded from the rows as they come (report.cpp, charts.cpp), and the
// sweep and merge commands (command.cpp).
// tools/sim/README.md describes the sweep file. It uses the run, layout,
// scenario, binding, output and text rooms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/folders.h"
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
    // A fingerprint of the sweep file, the scenario's text, the seed and the
    // program's version: shards merge only with shards of the same sweep.
    std::string identity;
};

// Reads a sweep and the scenario it names (relative to the sweep file's
// folder). On a fault returns false with `error` as "<file>:<line>: <what>".
bool ParseSweep(const std::string& text, const std::string& fileName, Sweep& sweep, std::string& error);
bool LoadSweep(const std::string& path, Sweep& sweep, std::string& error);

// Values of the sweep's axes that make runs no train on the route meets:
// an entry speed above the line speed at the start or the plug-in's own
// ceiling. Each as "<file>:<line>: <what>".
std::vector<std::string> SweepWarnings(const Sweep& sweep);

// Which runs an invocation makes: all of the sweep's, or `sample` of them
// drawn with the sweep's seed (0: all), and of those the `shard`-th of
// `shards` slices (every shards-th run from the shard-th on).
struct RunChoice {
    int64_t sample = 0;
    int64_t shard = 1;
    int64_t shards = 1;
};

// Those runs (indexes into the product, from 0) one after another in
// increasing order, without holding them: a sample is drawn as it goes,
// the same runs for a seed on every build.
class RunSequence {
public:
    RunSequence(const Sweep& sweep, const RunChoice& choice);
    int64_t Count() const { return count_; }
    // The next run; false after the last.
    bool Next(int64_t& run);
    // The run at `position` (from 0, below Count()); positions asked of
    // one sequence never go back.
    int64_t At(int64_t position);
    // Passes over the runs still to come that lie below `limit` and says
    // how many, where that needs no drawing (the runs of a whole sweep);
    // a sample's runs are passed one at a time with Next, so it passes none.
    int64_t SkipBelow(int64_t limit);

private:
    // The next run of the whole sample.
    int64_t NextOfSample();

    struct Span {
        int64_t from = 0;
        int64_t size = 0;   // runs in the span
        int64_t count = 0;  // of them in the sample
    };
    int64_t combinations_ = 0;
    int64_t shard_ = 1;
    int64_t shards_ = 1;
    bool sampled_ = false;
    int64_t count_ = 0;
    int64_t position_ = 0;  // of the next run Next hands
    int64_t sampleDrawn_ = 0;    // runs of the whole sample drawn so far
    std::mt19937_64 generator_;
    std::vector<Span> spans_;     // of the sample still to draw, the first last
    std::vector<int64_t> drawn_;  // the sample's runs of the span drawn last, in order
    std::size_t drawnAt_ = 0;
};

// The value index of each axis for run `run` (the last axis varies fastest).
std::vector<std::size_t> AxisValueIndexes(const Sweep& sweep, int64_t run);

// Largest number of runs that one invocation makes (its runs.csv is about
// 60 GB); --shard spreads more.
constexpr int64_t kMaxRunsPerInvocation = 1000000000;

// The scenario and options of run `run`: the base scenario with each axis's
// value applied in file order.
void ApplyAxes(const Sweep& sweep, int64_t run, Scenario& scenario, RunOptions& options);

// Runs.csv: its header, and one row for a run (ending in a newline).
std::string RunsHeader(const Sweep& sweep);
std::string RunsRow(const Sweep& sweep, int64_t run, const Scenario& scenario, const RunResult& result);

// sweep-identity.txt: which sweep a folder's runs belong to (its identity),
// which of its runs the sweep or merge makes (all, or a sample), and for a
// shard which slice it is. A whole sweep and a merge of its shards write
// the same text.
std::string IdentityText(const Sweep& sweep, const RunChoice& choice);

// The report of a sweep, folded from its runs.csv rows as they come in run
// order and never held: runs.csv, summary.txt, the charts' scripts and data
// and sweep-identity.txt, written into `folder` (made ready by the caller).
// Add refuses a row that is not of this sweep, a field that is not as the
// simulator writes it, and a run out of order or twice. `scope` says which
// part of the sweep the rows are ("" for all of them), `notes` lines more
// for the summary. `failingRuns` counts the runs that passed a signal at
// stop or overspeeded a limit beyond the tolerance, `unreached` the signals
// at stop that no run reached (which the sweep says nothing about).
// `terminalSummary` is the summary with its long lists cut shorter.
struct SweepReport {
    int64_t runs = 0;
    int64_t failingRuns = 0;
    int64_t unreached = 0;
    std::string terminalSummary;
};
class SweepWriter {
public:
    SweepWriter(const Sweep& sweep, const WriteFolder& folder);
    ~SweepWriter();
    SweepWriter(const SweepWriter&) = delete;
    SweepWriter& operator=(const SweepWriter&) = delete;

    bool Begin(std::string& error);
    // One row, with or without its newline.
    bool Add(const std::string& row, std::string& error);
    bool Finish(const std::string& scope, const std::string& notes, const std::string& identityText,
                SweepReport& report, std::string& error);
    // Removes what Begin and Add wrote, when the rows turn out unusable.
    void Abandon();

private:
    const Sweep& sweep_;
    const WriteFolder& folder_;
    struct Output;
    std::unique_ptr<Output> out_;
};

// Runs the chosen runs of the sweep, in `jobs` processes where the build
// can (the native one), and hands each run's runs.csv row to `take` in run
// order as it comes, whatever the number of workers. `frames` counts the
// frames run.
struct SweepRunOptions {
    std::string pluginPath;
    int jobs = 1;
    std::FILE* progress = nullptr;
};
using RowTaker = std::function<bool(const std::string& row, std::string& error)>;
bool RunSweep(const Sweep& sweep, const RunChoice& choice, const SweepRunOptions& options, const RowTaker& take,
              int64_t& frames, std::string& error);

// A folder of the simulator's own under the system's temporary folder,
// made new (named `prefix` and a stamp), so that nothing of anyone else's
// is in it; the caller removes it.
bool MakeScratchFolder(const std::string& prefix, std::filesystem::path& folder, std::string& error);

// The command lines route_sim sweep ... and route_sim merge ...; argv[1]
// is the command.
int SweepCommand(int argc, char** argv);
int MergeCommand(int argc, char** argv);

}  // namespace sim
