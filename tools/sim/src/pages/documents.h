// Inside the pages room: what the pages are made of, and the data
// documents of the run, curves, sweep and overview pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/check.h"
#include "curves/curves.h"
#include "pages/json.h"
#include "run/run.h"
#include "sweep/sweep.h"

namespace sim {

// A link of a page's header: a page beside it.
struct PageLink {
    std::string text;
    std::string href;
};

// The run's table as the pages hold it: frames.csv's columns, every
// `every`-th frame.
struct FrameTable {
    int64_t every = 1;
    std::vector<std::string> names;            // frames.csv's columns, in order
    std::vector<std::vector<double>> numbers;  // each column but the last two (NaN: empty)
    std::vector<std::pair<int64_t, std::string>> sounds;  // (row, text) where not empty
    std::vector<std::pair<int64_t, std::string>> inputs;
    std::vector<int32_t> timeMs;               // of each kept row
    // Every signal the host set during the run, from every frame's inputs.
    struct SignalCall {
        int32_t timeMs = 0;
        std::string name;
        int32_t state = 0;
    };
    std::vector<SignalCall> signalCalls;
};

// One scenario as its pages show it: its check, its run and its curves.
struct RunRecord {
    Scenario scenario;
    std::vector<Finding> findings;  // the check's, as `route_sim check` lists them
    std::vector<TargetCurves> curves;
    bool ran = false;
    std::string failure;            // why the run failed
    RunResult result;
    std::string summary;            // summary.txt's text
    FrameTable table;
};

// Checks the scenario, runs it in `folder` (a scratch folder) keeping every
// `every`-th frame, and draws its curves. The run's failure is recorded, not
// returned: the pages show it.
void RecordRun(RunRecord& record, RunOptions options, const WriteFolder& folder, int64_t every);

// "pass", "warn" or "fail": a layout error, an expectation missed or a
// failed run fail; a layout warning warns.
const char* RunVerdict(const RunRecord& record);

// What a run or curves page says besides its record.
struct PageTexts {
    std::string name;
    std::string title;
    std::string scenarioFile;
    std::vector<PageLink> links;
    std::string sweepRun;  // a kept run's {sweep, run, values} as JSON; empty for a scenario's run
};
std::string RunDocument(const RunRecord& record, const PageTexts& texts);
std::string CurvesDocument(const RunRecord& record, const PageTexts& texts);

// The overview's row of a scenario.
void ScenarioRow(JsonWriter& json, const RunRecord& record, const PageTexts& texts, const std::string& page,
                 const std::string& curvesPage);

// A sweep's pages: the sweep page, a run page per kept run, and its row of
// the overview.
struct SweepPages {
    std::vector<std::pair<std::string, std::string>> pages;  // (file name, data document)
    std::string overviewRow;  // JSON
    bool failing = false;     // a run passed a signal at stop or overspeeded beyond the tolerance
};
// Gives a page a file name of its own from a stem ("sweep-<name>").
using PageNamer = std::function<std::string(const std::string& stem)>;

// Runs the sweep (in `jobs` processes where the build can), folds its rows
// as they come, and runs again its worst runs, each with a thinned table.
bool ReportSweep(const Sweep& sweep, const std::string& name, const std::string& sweepFile,
                 const std::string& scenarioFile, const std::vector<PageLink>& links, const SweepRunOptions& options,
                 const WriteFolder& scratch, const PageNamer& namePage, SweepPages& out, std::string& error);

// The lines of a text that hold anything (a summary, shown line by line).
std::vector<std::string> NonEmptyLines(const std::string& text);

}  // namespace sim
