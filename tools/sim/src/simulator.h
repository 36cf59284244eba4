// One run of a scenario: the simulator plays the host, drives the plug-in
// frame by frame, moves the train by the brake and power positions the
// plug-in hands back, and records what happens.
#pragma once

#include <cstdint>
#include <cstdio>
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
    int matches = 0;
    bool met = false;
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
};

// The wheel diameter in mm that a freshly loaded plug-in draws at its
// `draws`-th SetVehicleSpec (833 mm at the first).
int32_t DrawnWheelDiameterMm(int32_t draws);

// The file that marks a folder as a run folder of the simulator.
constexpr const char* kRunFolderMarker = ".route-sim-run";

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

// The terminal summary of a run.
std::string Summary(const Scenario& scenario, const RunResult& result, const std::vector<BeaconWarning>& warnings);

}  // namespace sim
