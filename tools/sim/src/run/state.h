// Inside the run room: the one record of a run's state and the steps of a
// frame that work on it, each in its own file. Every field says which step
// sets it; the steps read what they need.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "run/run.h"
#include "scenario/settings.h"

namespace sim {

// The host's arrays; the plug-in needs at least 54 panel and 24 sound slots.
constexpr std::size_t kPanelSlots = 256;
constexpr std::size_t kSoundSlots = 256;

constexpr int64_t kNeverMs = INT64_MAX;

// The host's side of the plug-in: what it hands over and holds for it.
struct Host {
    PluginApi api;                               // set at the start (OpenPlugin)
    std::array<int32_t, kPanelSlots> panel{};    // the plug-in's outputs; slot 53 set by the cut-out action
    std::array<int32_t, kSoundSlots> sound{};    // the plug-in's outputs
    int32_t power = 0;                           // the driver's handles as last set (the driver's steps)
    int32_t brake = 0;
    int32_t reverser = 0;
    bool noting = false;                         // an observer reads the inputs: make their texts
    std::string inputs;                          // the calls since the last frame (driver and track steps)
};

// A scripted action waiting for its time (event triggers with a delay).
struct Pending {
    int64_t dueMs = 0;
    std::size_t scriptIndex = 0;
};

// The driver's script and the speed-keeping driver (script.cpp, driver.cpp).
struct Driving {
    std::vector<bool> fired;             // each script line that has fired (position triggers fire once)
    std::vector<std::size_t> timeOrder;      // time triggers in order of time
    std::size_t nextTime = 0;                // the next time trigger to fire
    std::vector<std::size_t> positionOrder;  // position triggers in order of position
    std::array<std::vector<std::size_t>, static_cast<std::size_t>(EventKind::Count)> onEvent;  // event triggers
    std::vector<int> seen;               // occurrences each event trigger has counted (within its window)
    std::vector<Pending> pending;        // event triggers' actions not yet due
    bool endRequested = false;           // an "end" action ran: no more frames
    bool holding = false;                // the speed-keeping driver is at work
    double holdKmh = 0.0;                // ... keeping this speed
    int32_t nextHoldDecisionMs = 0;      // ... and looks at the speedometer next at this run time
};

// Kinds of things the front passes between two frames.
enum class CrossingKind { Beacon, ScriptLine, Signal };

// Something the front passes in one frame.
struct Crossing {
    double positionM = 0.0;
    int line = 0;  // its scenario line: file order among things at one place
    CrossingKind kind = CrossingKind::Beacon;
    std::size_t index = 0;  // into the beacons, the script or the signals
};

// The track under and ahead of the train (track.cpp).
struct Track {
    std::vector<int32_t> signalStates;          // each signal's state: set at the start and by the script
    std::vector<std::size_t> signalOrder;       // signals in order of position
    std::vector<int64_t> signalFirstPassMs;     // run time the front first reached each signal
    std::vector<Crossing> crossings;            // what one frame passes, reused frame after frame
    double crossFromM = std::numeric_limits<double>::infinity();   // the last look beyond this point ...
    double crossNextM = -std::numeric_limits<double>::infinity();  // ... found the next thing here
    double gradientFromM = 0.0;  // the gradient section under the front: from, to, permille
    double gradientToM = 0.0;
    double gradientPermille = 0.0;
};

// What the events are read from: the last frame's outputs (events.cpp).
struct EventWatch {
    std::array<int32_t, kPanelSlots> lastPanel{};  // the lamps as the last frame left them
    double lastSpeedKmh = 0.0;
    int forcedLevel = 0;           // the plug-in overrides the brake handle: 1 full service, 2 emergency
    bool forcedByVigilance = false;  // the emergency override came from the vigilance device
    std::vector<std::size_t> rangeWatches;  // expectations over a range, watched frame by frame (outcomes.cpp)
};

struct RunState {
    RunState(const Scenario& scenario, RunResult& runResult) : sc(scenario), result(runResult) {}

    const Scenario& sc;
    RunResult& result;        // filled as the run goes
    int32_t emergencyNotch = 0;  // the vehicle's emergency brake position
    BarScale barScale;        // the pattern-speed bar's scale, as the plug-in reads its settings
    bool followPattern = false;  // an observer reads the plug-in's own pattern
    Host host;
    Driving driving;
    Track track;
    EventWatch watch;
    Motion motion;            // the train: set by the frame loop (MoveTrain)
    int32_t timeMs = 0;       // run time of the frame: set by the frame loop
    int32_t jitterMs = 0;     // each frame lasts its frame time plus or minus up to this
    std::mt19937 jitter;      // ... drawn from this generator
};

// ---- the track (track.cpp) ----
void PrepareTrack(RunState& run);
// Hands everything whose position lies in (fromM, toM] to the plug-in or
// the script, in order of position, file order among equals.
void PassTrack(RunState& run, double fromM, double toM);
// The gradient under the front, permille.
double GradientUnderFront(RunState& run);

// ---- the driver (script.cpp, driver.cpp) ----
void PrepareScript(RunState& run);
void FireStartPositionTriggers(RunState& run);
void FireScriptLine(RunState& run, std::size_t index);
void FireTimeTriggers(RunState& run);
void FirePending(RunState& run);
void ScriptSeesEvent(RunState& run, EventKind kind);
void Perform(RunState& run, const Action& action);
void HoldSpeed(RunState& run);
// Adds the text that `make` returns to this frame's inputs; nothing is
// made when no observer reads them.
template <typename MakeText>
void Note(Host& host, MakeText make) {
    if (!host.noting) {
        return;
    }
    if (!host.inputs.empty()) {
        host.inputs += ';';
    }
    host.inputs += make();
}

// ---- events and outcomes (events.cpp, outcomes.cpp) ----
void Emit(RunState& run, EventKind kind, const std::string& detail = std::string());
void DetectEvents(RunState& run, const Handles& out);
void PrepareOutcomes(RunState& run);
void WatchFrame(RunState& run, const Handles& out);
void SignalOutcomes(RunState& run);
void EvaluateExpectations(RunResult& result);

// ---- the run folder's settings files (settings_files.cpp) ----
bool WriteRunSettings(const Scenario& scenario, const WriteFolder& folder, std::string* scratchSettings,
                      std::string& error);

}  // namespace sim
