// What a scenario's layout asks of the plug-in, read from the layout alone
// as the plug-in will decode its beacons: the speed-limit sections and the
// outcome of a run at each of them and at each signal.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "beacon/beacon.h"
#include "scenario.h"

namespace sim {

// How a limit section ends.
enum class LimitEnd {
    RouteEnd,     // still in force where the layout ends
    Retired,      // slot 0: the plug-in drops it 26 m past its point
    Emptied,      // a type 16 to 20 beacon empties its slot
    Overwritten,  // a new limit beacon of its slot replaces it
};

// A speed limit as the train meets it: from the point where the limit
// begins until a beacon empties or overwrites its slot, the plug-in retires
// it (slot 0, 26 m past its point), or the route ends. Positions are of the
// train's front, in track metres, for a nominal wheel. Beacons at or behind
// the start are never passed and set nothing.
struct LimitSection {
    int slot = 0;             // the plug-in's limit slot, 0 to 4
    double beaconM = 0.0;     // the beacon that set it
    double fromM = 0.0;       // where the limit speed applies
    double toM = std::numeric_limits<double>::infinity();  // where it no longer does
    int32_t speedKmh = 0;
    int line = 0;             // the beacon's line in the scenario
    LimitEnd end = LimitEnd::RouteEnd;
    int endLine = 0;          // the beacon that emptied or overwrote it
};

// Every limit section the beacons set, in order of their beacons.
std::vector<LimitSection> LimitSections(const Scenario& scenario);

// The distance from positionM to the end of a limit's braking curve, as
// the plug-in counts it (slot 0's curve ends one metre past its stored
// point); negative once past it.
double LimitCurveDistanceM(const LimitSection& section, double positionM);

// The state a signal shows when the front passes one of its beacons.
using SignalStateAt = std::function<int32_t(int signalIndex, double beaconM)>;

// How a stop target ends.
enum class TargetEnd {
    RouteEnd,       // still registered where the layout ends
    Replaced,       // another stop beacon registers a new target
    ClearedSignal,  // a signal beacon reports its signal cleared (by its code, or by a distance within 5 m)
    ClearDistance,  // a type 10 clear distance runs out
    ModeBeacon,     // beacon 25 with payload 0 or 2
};

// A stop target as the plug-in holds it, from the beacon that registers it
// until it is dropped or replaced. The plug-in keeps one stop target and
// counts it down with its distance meter, which counts `meterFactor` times
// long (1: the nominal wheel; up to 860/779 for the smallest one).
struct StopTargetSpan {
    std::size_t beacon = 0;   // the registering beacon, an index into scenario.beacons
    double beaconM = 0.0;
    float distanceM = 0.0F;   // the distance it registered
    double pointM = 0.0;      // where the meter reaches the target, in track metres
    int signalIndex = -1;     // the signal it stands for: the one its beacon names, else one within 5 m of it
    int line = 0;
    double endM = std::numeric_limits<double>::infinity();
    TargetEnd end = TargetEnd::RouteEnd;
    int endLine = 0;          // the beacon that dropped or replaced it
};

// The stop targets the beacons register as the train runs the route, with
// each signal showing `stateAt` when its beacons are passed.
std::vector<StopTargetSpan> StopTargetSpans(const Scenario& scenario, const SignalStateAt& stateAt,
                                            double meterFactor);

// The same with every signal as the scenario first shows it, for a nominal wheel.
std::vector<StopTargetSpan> StopTargetSpans(const Scenario& scenario);

// Consecutive stop targets that stand for one target: a repeating beacon
// registers it again before it is dropped. Indices into the spans, first
// to last.
struct SpanGroup {
    std::size_t first = 0;
    std::size_t last = 0;
};
std::vector<SpanGroup> RepeatedTargetGroups(const std::vector<StopTargetSpan>& spans);

// A signal beacon is taken to stand for a signal whose position lies this
// close to its stop point (the plug-in's own tolerance for a cleared signal).
constexpr double kSignalMatchM = kSignalMatchToleranceM;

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

// A standstill this far or nearer before a signal counts as stopping for it.
constexpr double kStandstillWindowM = 500.0;

}  // namespace sim
