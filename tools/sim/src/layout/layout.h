// The layout room: what a scenario's layout asks of the plug-in, read from
// the layout alone as the plug-in will decode its beacons: the speed-limit
// sections, the stop targets the beacons register and when each is
// dropped, the beacons the plug-in ignores or reads unexpectedly, the
// gradient and line speed at a place, the layout's extent and the marks a
// chart draws. It uses the scenario, output and binding rooms and the
// plug-in's beacon and pattern constants.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "beacon/beacon.h"
#include "output/chart.h"
#include "scenario/scenario.h"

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

// Whether the front ever passes a beacon: one at or behind the start never is,
// and the plug-in never reads it.
inline bool BeaconPassed(const Scenario& scenario, const Beacon& b) { return b.positionM > scenario.startPositionM; }

// Every limit section the beacons set, in order of their beacons.
std::vector<LimitSection> LimitSections(const Scenario& scenario);

// Where the plug-in drops a limit in slot 0 by itself: 26 m past its point
// as its meter counts, which counts `meterFactor` times long (1: the
// nominal wheel; up to 860/779 for the smallest one). On a small wheel
// that can come before the nominal point of a limit set far ahead.
double Limit0RetiredAtM(const LimitSection& section, double meterFactor);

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

// A warning to the route author: a beacon the plug-in will ignore or read
// in a way the author probably did not mean.
struct BeaconWarning {
    int line = 0;
    double positionM = 0.0;
    std::string text;
};

// What the plug-in will make of each beacon, for the ones worth a warning.
std::vector<BeaconWarning> CheckBeacons(const Scenario& scenario);

// One beacon warning as the terminal shows it: "<file>:<line>: beacon at <x> m: <what>".
std::string BeaconWarningText(const Scenario& scenario, const BeaconWarning& warning);

// The gradient under a position (permille, positive uphill; 0 before the first).
double GradientAt(const std::vector<Gradient>& gradients, double positionM);

// The line speed at a position (km/h), or `otherwiseKmh` where no
// `line-speed` statement covers it.
double LineSpeedAt(const Scenario& scenario, double positionM, double otherwiseKmh);

// Where the layout begins and ends: the start, and everything placed on
// the route (at least kLayoutLeastM long).
constexpr double kLayoutLeastM = 20.0;
void LayoutExtent(const Scenario& scenario, double& fromM, double& toM);

// The route's marks for a chart: signals (kind "signal" at stop, or
// "clear-signal"; first as the scenario shows them, in its order), stop
// targets that lie apart from their signal, marks (stopping places) and
// beacons.
std::vector<ChartMark> ChartMarks(const Scenario& scenario);
// A signal mark's kind for the state it shows.
const char* SignalMarkKind(int32_t state);

}  // namespace sim
