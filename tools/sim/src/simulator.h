// One run of a scenario: the simulator plays the host, drives the plug-in
// frame by frame, moves the train by the brake and power positions the
// plug-in hands back, and records what happens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "layout.h"
#include "plugin_api.h"
#include "scenario.h"

namespace sim {

// Converts km/h/s per permille of gradient: g x 3.6 / 1000.
constexpr double kGradeKmhPerSPerPermille = 9.80665 * 3.6 / 1000.0;

struct Event {
    EventKind kind = EventKind::Stop;
    int32_t timeMs = 0;  // run time, from the first frame
    double positionM = 0.0;
    double speedKmh = 0.0;
    std::string detail;
};

struct ExpectationResult {
    Expectation expectation;
    int matches = 0;  // Event: the events seen in the range
    bool met = false;
    // What a margin assertion measured. MaxSpeed: the top speed in the range
    // (observed: the front was in the range) and where. StopBefore: the gap
    // before the signal (observed: it stood before it). NeverPasses and
    // StopBefore: the speed of a pass at stop (passed). NoIntervention: the
    // first brake demand or override in the range (observed) and where.
    bool observed = false;
    bool passed = false;
    double value = 0.0;  // km/h or m
    double passSpeedKmh = 0.0;
    double atPositionM = 0.0;
    int32_t atTimeMs = 0;
};

struct RunResult {
    int64_t frames = 0;
    int32_t endTimeMs = 0;
    double endPositionM = 0.0;
    double endSpeedKmh = 0.0;
    int32_t pluginVersion = 0;
    int32_t wheelDiameterMm = 0;  // the diameter the plug-in drew for the vehicle
    std::vector<Event> events;
    std::vector<ExpectationResult> expectations;
    bool allExpectationsMet = true;
    std::vector<SignalOutcome> signals;  // one per signal of the scenario, in its order
    std::vector<LimitOutcome> limits;    // one per limit section (LimitSections)
    bool permittedFollowed = true;       // false: the plug-in's permitted speed could not be followed to the end
};

// The train's motion over one frame: the new signed speed (km/h) and
// position (m) from the outputs the plug-in handed back. Only +, -, * and /
// so that every build computes the same bits.
struct Motion {
    double speedKmh = 0.0;
    double positionM = 0.0;
};
Motion MoveTrain(const Vehicle& vehicle, double gradientPermille, const Motion& now, const Handles& out,
                 int32_t frameMs);

// A thing of the route as a chart marks it: a line or tick, and a label.
struct ChartMark {
    double positionM = 0.0;
    std::string kind;        // "signal", "target", "mark" or "beacon"
    std::string label;
    int32_t reachedMs = -1;  // run time at which the front first reached it; -1: never
    int row = -1;            // its label's row, counted from the plot's edge; -1: no room for it
};

// The route's marks for a chart: signals, stop targets that lie apart from
// their signal, marks (stopping places) and beacons.
std::vector<ChartMark> ChartMarks(const Scenario& scenario);

// Gives each label of the group a row so that no two labels in one row
// overlap on a plot `plotWidthPx` wide that shows x from fromX to toX (each
// mark at its position, or at the time it was reached); a label that fits
// no row of `rows`, or lies outside, gets -1.
void PlaceLabels(std::vector<ChartMark>& marks, const std::function<bool(const ChartMark&)>& inGroup, bool byTime,
                 double fromX, double toX, int rows, double charPx, double plotWidthPx);

// Where the output files of a run go, and whether to show progress.
struct RunOptions {
    std::string runFolder;   // absolute
    std::string pluginPath;  // the DLL, for the Windows binding
    std::FILE* progress = nullptr;  // long runs report their progress here; null: silent
    int64_t tableEvery = 1;  // frames.csv holds every n-th frame; 0: no table (and no chart)
    int32_t wheelDraws = 1;  // SetVehicleSpec calls at the start: the n-th draw sets the wheel diameter
    int32_t frameJitterMs = 0;  // each frame lasts its frame time plus or minus up to this (at least 1 ms)
    uint32_t jitterSeed = 0;    // the jitter's generator seed, so that a run repeats exactly
    bool eventFiles = true;     // false: no events.csv and route.csv (a sweep keeps only the outcomes)
    // A sweep's scratch folder, which one process made and reuses run after
    // run: not checked or cleared again, and its settings files rewritten
    // only when they change. Holds what they hold (empty at first).
    std::string* scratchSettings = nullptr;
    bool chartByTime = false;  // the chart's x axis: run time instead of position
};

// The wheel diameter in mm that a freshly loaded plug-in draws at its
// `draws`-th SetVehicleSpec (833 mm at the first).
int32_t DrawnWheelDiameterMm(int32_t draws);

// The file that marks a folder as a run folder of the simulator.
constexpr const char* kRunFolderMarker = ".route-sim-run";

// Makes or reuses `folder` under the rule of CheckRunFolder, marks it, and
// removes the given files of an earlier run or curve view from it.
bool PrepareOutputFolder(const std::string& folder, const std::vector<std::string>& replaced, std::string& error);

// The files the curve view writes (route_sim curves); a run folder may hold them.
const std::vector<std::string>& CurveFiles();

// A number in fixed notation with the given decimals, the same bytes in
// every build and locale, never "-0".
std::string FixedText(double value, int decimals);

// A text as a gnuplot string constant that shows exactly that text and can
// do nothing else; use it with "noenhanced".
std::string GnuplotString(const std::string& text);

// Whether a run may write into `folder`: a new or empty folder, or one that
// an earlier run marked and that holds nothing but the files a run makes.
// Anything else may be the user's own (a vehicle's folder with its tuned
// plug-in): it is refused, with what it holds in `error`, and left alone.
bool CheckRunFolder(const std::string& folder, std::string& error);

// The same rule for any folder that a tool of the simulator writes into: new,
// empty, or marked by the tool and holding only its own plain files.
struct OwnFolder {
    const char* noun;    // "run", "sweep": what the tool makes there
    const char* marker;  // the file that marks the folder
    std::vector<std::string> files;  // the files it makes there
};
bool CheckOwnFolder(const std::string& folder, const OwnFolder& kind, std::string& error);

// A text as a gnuplot string constant that shows exactly that text and can
// do nothing else; use it with "noenhanced".
std::string GnuplotString(const std::string& text);

// Frames of a run that lasts its whole length.
int64_t PlannedFrames(const Scenario& scenario);

// About what one row of frames.csv takes, for the size estimate.
constexpr int64_t kTableBytesPerRow = 80;

// Prepares the run folder (settings files, no stray ones), loads the
// plug-in with the folder as the current directory, runs the scenario and
// writes frames.csv, events.csv, route.csv and chart.gp into the folder.
// False with `error` when the run could not be made.
bool RunScenario(const Scenario& scenario, const RunOptions& options, RunResult& result, std::string& error);

// One beacon warning as the terminal shows it: "<file>:<line>: beacon at <x> m: <what>".
std::string BeaconWarningText(const Scenario& scenario, const BeaconWarning& warning);

struct Finding;

// The terminal summary of a run, with the beacon warnings and the findings
// of the layout check.
std::string Summary(const Scenario& scenario, const RunResult& result, const std::vector<BeaconWarning>& warnings,
                    const std::vector<Finding>& findings = {});

}  // namespace sim
