// Inside the check room: what its rules share. The context of one check,
// the model of a careless train meeting a target (model.cpp), the words of
// the findings (findings.cpp), and the rules of settings, signals, clearing
// signals and limits, each in its own file.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "binding/plugin_curves.h"
#include "check/check.h"
#include "layout/layout.h"
#include "scenario/settings.h"

namespace sim::checking {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int32_t kClearedState = 1;               // any state but 0 reads as cleared
constexpr double kSearchStepM = 1.0;               // approaches are searched metre by metre ...
constexpr int kRefineSteps = 30;                   // ... and a crossing refined far below a millimetre
constexpr double kPastSignalToleranceM = 0.01;     // a stop point this little past its signal is at it
constexpr double kStoppingPlaceM = 100.0;          // a stop point further before its signal is not at it
constexpr double kUnderTheCurveKmh = 3.0;          // a train kept under a curve keeps this far below it
constexpr double kSameSpeedKmh = 1e-6;             // speeds this close are one (rounding in the envelope)
constexpr double kOverspeedToleranceKmh = 0.5;     // a limit entered this little above its speed is kept
constexpr double kClearBeaconBeforeSignalM = 5.0;  // where a cleared-signal beacon is suggested
constexpr double kPlacementRoundingM = 10.0;       // suggested beacon positions are rounded to this
constexpr double kMetresPerKmhSecond = 1.0 / 3.6;

// The fastest a train can be at each metre of the route: never above what
// it may run there (the line speed or the driver's held speed, the
// plug-in's ceiling and every limit curve in force), and never faster
// than the vehicle's strongest traction, with the fall of the line, takes
// it from the start. A train slowed for a limit is not back at the line
// speed the moment the limit ends.
struct Envelope {
    double fromM = 0.0;        // the first metre
    std::vector<double> kmh;   // one value a metre from fromM on
};

// Everything the rules share.
struct Context {
    const Scenario& sc;
    EffectiveSettings read;
    CurveSettings curve;
    double curveDecelKmhPerS = 0.0;  // what the plug-in's curves assume
    double brakeKmhPerS = 0.0;       // what an intervention brakes with on level track
    std::string brakeName;           // "full service" or "emergency"
    double frameS = 0.0;             // the longest frame: the brake acts up to two after a curve is crossed
    double reachM = kInfinity;       // the run never gets beyond this
    std::vector<LimitSection> limits;
    std::vector<double> limitHeldToM;  // where each limit surely holds until (slot 0: on the smallest wheel)
    std::vector<StopTargetSpan> spans;  // nominal wheel, every signal as the scenario shows it
    // A negative Margin leaves a stop curve even with no target in force:
    // the speed it allows then (infinity with a Margin of 0 or more, or
    // when the script may suspend the plug-in's braking), and where a
    // target may be in force after all (with every signal the script ever
    // shows at stop at stop).
    double noTargetKmh = kInfinity;
    std::vector<StopTargetSpan> spansAnyStop;
    double driverTopKmh = 0.0;          // the fastest the script's driver keeps (its holds, the start speed)
    double envelopeToM = 0.0;           // the envelope is worked out up to here
    // The envelopes worked out so far, by the limit sections left out of them.
    mutable std::map<std::vector<std::size_t>, Envelope> envelopes;
};

// A train towards a target: where the plug-in first brakes it, and how
// that ends at the point that matters. The fastest train (the envelope,
// under any curve it already knows of), or a slower one where that is the
// worse (`later`, `ridesCurve`, `creeps`).
struct Meeting {
    bool intervenes = false;
    double atM = 0.0;            // where the plug-in brakes
    double speedKmh = 0.0;       // the train's speed there (or at the point, without an intervention)
    bool atFirstBeacon = false;  // already where it learns of the target
    bool forced = false;         // a stop beacon under 50 m brakes whatever the speed
    bool creeps = false;         // slow enough not to be braked where the curve allows its floor, it speeds up at atM
    bool ridesCurve = false;     // a train kept just under the stop curve is never braked and passes at ridingKmh
    double ridingKmh = 0.0;      // ... what the curve still allows at the signal
    bool later = false;          // a train slower than the fastest, kept under the curve until atM, is the worse
    double keptKmh = 0.0;        // the speed that worse train keeps up to there (0: the fastest is the worst)
    double brakeKmhPerS = 0.0;   // the braking, with the gradient
    double pointKmh = 0.0;       // its speed at the point; 0: it stands before it
};

// ---- the model (model.cpp) ----
// The fastest the train can be at x without this target: the envelope of
// the line speed (or the driver's held speed), the plug-in's ceiling and
// every limit it knows of, except the limit sections `except` (the one
// being looked at and its repeats), and the vehicle's traction.
double LineKmh(const Context& c, double x, const std::vector<std::size_t>& except);
// The fastest the train may run at x: the line speed or the driver's held
// speed, the ceiling and the limits, without the traction's bound.
double AllowedKmh(const Context& c, double x, const std::vector<std::size_t>& except);
// "at the line speed of 80.0 km/h", or "at up to 63.2 km/h" where the
// train cannot be as fast as the line allows.
std::string AtSpeed(const Context& c, double x, double kmh);
// Marks where the approach to an error's element begins (just before
// elementM, moved back before the beacon of any limit, bar `except`, in
// force there) and the envelope's speed at that place.
void SetApproach(const Context& c, double elementM, const std::vector<std::size_t>& except, Finding& f);
// Braking from the intervention, two frames late, to the point.
void BrakeTo(const Context& c, double pointM, double levelBrakeKmhPerS, Meeting& m);
// The stop targets that stand for one signal up to the one at `last`:
// registered and registered again by repeating beacons.
std::vector<const StopTargetSpan*> Chain(const Context& c, std::size_t last);
Meeting MeetStopTarget(const Context& c, const std::vector<const StopTargetSpan*>& chain, double signalM);
Meeting MeetLimit(const Context& c, const LimitSection& limit, double firstBeaconM,
                  const std::vector<std::size_t>& except);

// ---- the words of findings (findings.cpp) ----
std::string Num(double value, int decimals);  // "infinity" for an infinite value
std::string Metres(double value);
std::string Kmh(double value);
std::string Decel(double value);
// Where a beacon is best put: rounded down to whole tens of metres.
double PlacementM(double positionM);
Finding Make(const char* rule, Severity severity, int line, double positionM, const std::string& subject);
std::string SignalSubject(const Signal& s);
std::string BeaconSubject(const Beacon& b);
// The code a signal's beacons carry (the first nonzero one), or a fresh one
// where there is none or another signal's beacons carry it too.
int32_t CodeOf(const Scenario& sc, int signalIndex);
// A signal code that no signal beacon of the scenario uses yet (not 9).
int32_t FreshCode(const Scenario& sc);
// A beacon as a scenario line, with the payload given.
std::string BeaconLine(const Scenario& sc, const Beacon& b, int32_t payload);
// A signal beacon for the signal as a scenario line.
std::string SignalBeacon(const Signal& s, double atM, int32_t code);
// How to register a stop target for a signal early enough for lineKmh.
std::string RegisterFix(const Context& c, const Signal& signal, double lineKmh, int32_t code);
extern const char* const kPastSignal;
// How a stop target ends, in words.
std::string WhatEnds(const Context& c, const StopTargetSpan& span);

// ---- the rules ----
void CheckSettings(const Context& c, std::vector<Finding>& out);
void CheckBeaconsPassed(const Context& c, std::vector<Finding>& out);
// The stop target in force when the front reaches x (registered before it
// and not yet dropped), or null; its index into the spans in `index`.
const StopTargetSpan* InForceAt(const std::vector<StopTargetSpan>& spans, double x, std::size_t* index = nullptr);
// "signal 3" meant as a signal's number is the state 3: cleared. Returns
// the signals whose missing protection such a beacon explains.
std::vector<int> CheckSignalNumbers(const Context& c, std::vector<Finding>& out);
void CheckSignal(const Context& c, int signalIndex, std::vector<Finding>& out);
void CheckClearing(const Context& c, int signalIndex, const std::vector<const StopTargetSpan*>& chain,
                   std::vector<Finding>& out);
void CheckLimits(const Context& c, std::vector<Finding>& out);

}  // namespace sim::checking
