// The run room: one run of a scenario. The simulator plays the host: it
// loads the plug-in, and in every frame, in this order, moves what the
// train passed on the track (beacons, signals, position triggers), lets
// the driver act (the script, the speed-keeping driver), hands the frame
// to the plug-in, reads the events from its outputs, lets the observers
// record the frame, and moves the train by the positions the plug-in
// handed back. The run knows nothing of tables, charts or summaries: those
// are observers of its frames and readers of its result (the report room).
// It uses the scenario, layout, binding, output and text rooms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/plugin_api.h"
#include "layout/layout.h"
#include "output/folders.h"
#include "scenario/scenario.h"

namespace sim {

// A standstill this far or nearer before a signal counts as stopping for it.
constexpr double kStandstillWindowM = 500.0;

struct Event {
    EventKind kind = EventKind::Stop;
    int32_t timeMs = 0;  // run time, from the first frame
    double positionM = 0.0;
    double speedKmh = 0.0;
    std::string detail;  // SignalPassedAtStop: the signal's name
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
    // The front got to the range (a position or time range: to its start;
    // no range: always). A range never reached shows nothing, so nothing
    // that is to be absent from it is met there.
    bool reached = false;
    bool passed = false;
    double value = 0.0;  // km/h or m
    double passSpeedKmh = 0.0;
    double atPositionM = 0.0;
    int32_t atTimeMs = 0;
};

// How a run went at one signal: where the train stood before it, or how
// it passed it at stop.
struct SignalOutcome {
    int signalIndex = 0;
    bool stoodBefore = false;    // a standstill within kStandstillWindowM before the signal, before the
                                 // front reached it and after it passed every signal before it
    double standstillGapM = 0.0; // signal position less the last such standstill's position
    bool passedAtStop = false;   // the front passed the signal while it showed stop
    double passSpeedKmh = 0.0;   // speed at the first such pass
    bool stoodBeyond = false;    // after passing at stop, the train stood again
    double overrunM = 0.0;       // ... this far past the signal
};

// How a run went in one limit section: the fastest speed in it.
struct LimitOutcome {
    LimitSection section;
    bool entered = false;         // the front was inside the section in some frame
    double topSpeedKmh = 0.0;     // fastest speed seen inside
    double topOverspeedKmh = 0.0; // topSpeedKmh less the limit, 0 when never above it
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

// One frame as an observer sees it, after the plug-in has answered it and
// before the train moves on.
struct FrameView {
    int64_t frame = 0;      // from 0
    int32_t timeMs = 0;     // run time
    Motion motion;          // the train during the frame
    int32_t powerHandle = 0;     // the driver's handles, as last set
    int32_t brakeHandle = 0;
    int32_t reverserHandle = 0;
    Handles out{};               // what the plug-in handed back
    const int32_t* panel = nullptr;  // the host's arrays after the frame
    const int32_t* sound = nullptr;
    const std::string* inputs = nullptr;  // the host's calls since the last frame, ';'-separated
    // The permitted speed as the cab shows it (system on, release switch
    // off): read back from the pattern-speed bar, and the plug-in's own
    // published pattern where it can be followed.
    bool barShown = false;
    double barPermittedKmh = 0.0;
    bool patternShown = false;
    double patternPermittedKmh = 0.0;
};

// Something that records the frames of a run: the table, the chart, the
// progress line.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // Whether it reads the inputs (making their texts costs time a sweep
    // need not spend).
    virtual bool WantsInputs() const { return false; }
    // Whether it reads the plug-in's own pattern (the Windows binding then
    // follows it with a shadow of the linked logic).
    virtual bool WantsPattern() const { return false; }
    virtual void Frame(const FrameView& frame) = 0;
};

// How to run.
struct RunOptions {
    const WriteFolder* folder = nullptr;  // opened by the caller (RunFolder() rule, or a sweep's scratch folder)
    std::string pluginPath;  // the DLL, for the Windows binding: copied into the folder and loaded there
    int32_t wheelDraws = 1;  // SetVehicleSpec calls at the start: the n-th draw sets the wheel diameter
    int32_t frameJitterMs = 0;  // each frame lasts its frame time plus or minus up to this (at least 1 ms)
    uint32_t jitterSeed = 0;    // the jitter's generator seed, so that a run repeats exactly
    // A sweep's scratch folder, which one process made and reuses run after
    // run: its settings files are rewritten only when they change. Holds
    // what they hold (empty at first); null for a folder of its own.
    std::string* scratchSettings = nullptr;
    std::vector<FrameObserver*> observers;
};

// Writes the run's settings files (and the Windows build's copy of the
// DLL) into its folder, loads the plug-in with the folder as the current
// directory and runs the scenario, handing every frame to the observers.
// False with `error` when the run could not be made.
bool RunScenario(const Scenario& scenario, const RunOptions& options, RunResult& result, std::string& error);

}  // namespace sim
