/*
 * Checks a scenario before anyone drives it and reports what the plug-in would let go wrong.
 * CheckLayout first fills one Context: the plug-in settings read from the scenario, the vehicle's
 * braking, the frame time, the limit sections and the stop-target spans. Every rule then reads
 * that Context and appends Findings, each with a rule name, severity, line, position, a sentence
 * on what happens and a fix. Settings are checked first; if PEnabled is 0, the signal and limit
 * rules do not run. Signals explained by a numbered-signal beacon are skipped so they are not
 * reported twice. CheckCommand loads the scenario, prints every finding and turns the counts into
 * an exit code.
 */
#include "check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "layout.h"
#include "plugin/plugin.h"
#include "plugin_curves.h"
#include "simulator.h"

namespace sim {

namespace {

// Stands for "no end": reachM when the scenario has no end position, and, negated, the "no
// previous sample yet" marker in the sample loops.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Passed as a signal's state when CheckClearing replays the spans with one signal cleared;
// CheckSignalNumbers also skips beacons whose number already reads as this state.
constexpr int32_t kClearedState = 1;               // any state but 0 reads as cleared
constexpr double kSearchStepM = 1.0;               // approaches are searched metre by metre ...
constexpr int kRefineSteps = 30;                   // ... and a crossing refined far below a millimetre
constexpr double kPastSignalToleranceM = 0.01;     // a stop point this little past its signal is at it
constexpr double kOverspeedToleranceKmh = 0.5;     // a limit entered this little above its speed is kept
constexpr double kClearBeaconBeforeSignalM = 5.0;  // where a cleared-signal beacon is suggested
constexpr double kPlacementRoundingM = 10.0;       // suggested beacon positions are rounded to this
// Converts km/h times seconds into metres: 72 km/h for a 0.05 s frame gives 72 × 0.05 / 3.6 = 1 m.
constexpr double kMetresPerKmhSecond = 1.0 / 3.6;

// Formats a number for a finding's text. Infinite values, such as an unreachable warning distance,
// come out as words, because FixedText is not given them.
std::string Num(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value > 0.0 ? "infinity" : "-infinity";
    }
    return FixedText(value, decimals);
}

// Unit helpers for finding texts: one decimal for metres and speeds, two for decelerations.
std::string Metres(double value) { return Num(value, 1) + " m"; }
std::string Kmh(double value) { return Num(value, 1) + " km/h"; }
std::string Decel(double value) { return Num(value, 2) + " km/h/s"; }

// Where a beacon is best put: rounded down to whole tens of metres.
double PlacementM(double positionM) { return std::floor(positionM / kPlacementRoundingM) * kPlacementRoundingM; }

// Everything the rules share.
struct Context {
    // Held by reference, so the Scenario must outlive the Context and every rule run with it.
    const Scenario& sc;
    // The plug-in settings as read from the scenario: enabled flag, deceleration, margin and
    // ceiling, each with its source line.
    EffectiveSettings read;
    // Filled in CheckLayout from the read settings. The curve functions (StopCurveKmh,
    // LimitCurveKmh, the warning distances) take these values.
    CurveSettings curve;
    double curveDecelKmhPerS = 0.0;  // what the plug-in's curves assume
    double brakeKmhPerS = 0.0;       // what an intervention brakes with on level track
    std::string brakeName;           // "full service" or "emergency"
    // Used only as the reaction time in BrakeTo: the train covers one frame at full speed before
    // braking starts.
    double frameS = 0.0;             // one frame: the brake acts one frame after the demand
    double reachM = kInfinity;       // the run never gets beyond this
    // All limit sections in scenario order. CheckLimits relies on this order when it looks
    // backwards and forwards for limits in the same slot.
    std::vector<LimitSection> limits;
    std::vector<StopTargetSpan> spans;  // nominal wheel, every signal as the scenario shows it
};

// The fastest the train may run at x without this target: the line speed,
// the plug-in's ceiling and every limit it knows of there, except the
// limit sections `except` (the one being looked at and its repeats).
double LineKmh(const Context& c, double x, const std::vector<std::size_t>& except) {
    // Starts from the lower of the line speed at x and the plug-in's ceiling. Each limit known
    // there then lowers it to that limit's curve, unless the limit is in `except`. The train must
    // already be past the limit's beacon and short of its end (both strict), so a train exactly at
    // the beacon does not yet feel it.
    const double ceilingKmh = static_cast<double>(c.read.maxSpeedKmh);
    double kmh = std::min(LineSpeedAt(c.sc, x, ceilingKmh), ceilingKmh);
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
        const LimitSection& l = c.limits[i];
        if (l.beaconM < x && x < l.toM && std::find(except.begin(), except.end(), i) == except.end()) {
            kmh = std::min(kmh, LimitCurveKmh(c.curve, LimitCurveDistanceM(l, x), l.speedKmh));
        }
    }
    return kmh;
}

// The steepest fall (the lowest gradient) between two positions, permille.
double LowestGradient(const Scenario& sc, double fromM, double toM) {
    // Each gradient runs from its fromM up to the next one's fromM, and the last runs without end,
    // so the statements must be in position order. A gradient counts if its stretch overlaps
    // [fromM, toM]. With −5 at 0 m and +2 at 100 m, the range 50 to 150 m gives −5.
    double lowest = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < sc.gradients.size(); ++i) {
        const Gradient& g = sc.gradients[i];
        const double endM = i + 1 < sc.gradients.size() ? sc.gradients[i + 1].fromM : kInfinity;
        if (endM > fromM && g.fromM <= toM) {
            lowest = any ? std::min(lowest, g.permille) : g.permille;
            any = true;
        }
    }
    // Before the first gradient statement the line is level.
    if (sc.gradients.empty() || sc.gradients.front().fromM > fromM) {
        lowest = any ? std::min(lowest, 0.0) : 0.0;
    }
    return lowest;
}

// How an intervention braking at brakeKmhPerS on level track really
// brakes between two positions: the steepest fall there takes its share.
double BrakingThere(const Context& c, double brakeKmhPerS, double fromM, double toM) {
    // The lowest gradient in the range, scaled by kGradeKmhPerSPerPermille, is added to the
    // level-track braking. The result can be zero or negative, and BrakeTo then treats it as no
    // braking.
    return brakeKmhPerS + LowestGradient(c.sc, fromM, toM) * kGradeKmhPerSPerPermille;
}

// A train running as fast as it may (the line speed, and under any curve
// it already knows of) towards a target: where the plug-in first brakes
// it, and how that ends at the point that matters.
struct Meeting {
    bool intervenes = false;
    double atM = 0.0;            // where the plug-in brakes
    double speedKmh = 0.0;       // the train's speed there (or at the point, without an intervention)
    bool atFirstBeacon = false;  // already where it learns of the target
    bool forced = false;         // a stop beacon under 50 m brakes whatever the speed
    double brakeKmhPerS = 0.0;   // the braking, with the gradient
    double pointKmh = 0.0;       // its speed at the point; 0: it stands before it
};

// Braking from the intervention, one frame late, to the point.
void BrakeTo(const Context& c, double pointM, double levelBrakeKmhPerS, Meeting& m) {
    // The speed at the point follows from v² − kCurveFactor·a·d. Here d is what is left of the
    // distance after one frame of reaction at speed v, and a is the braking with the gradient.
    // Example: at 72 km/h and a 0.05 s frame, the first 1 m is run unbraked.
    const double v = m.speedKmh;
    m.brakeKmhPerS = BrakingThere(c, levelBrakeKmhPerS, m.atM, pointM);
    const double reactionM = v * c.frameS * kMetresPerKmhSecond;
    const double brakingM = pointM - m.atM - reactionM;
    // Also the case where the reaction metres alone reach past the point: the train arrives at its
    // full speed.
    if (brakingM <= 0.0 || m.brakeKmhPerS <= 0.0) {
        m.pointKmh = v;  // no room to brake, or a fall the brakes cannot hold
        return;
    }
    const double left = v * v - kCurveFactor * m.brakeKmhPerS * brakingM;
    // A negative or zero remainder means the train stops before the point, which is recorded as 0.
    m.pointKmh = left > 0.0 ? std::sqrt(left) : 0.0;
}

// A curve that a train at the line speed may cross between two sample
// points: the crossing, to well under a millimetre.
template <typename Over>
double Crossing(double beforeM, double afterM, Over over) {
    // Bisection: over(beforeM) is taken as false and over(afterM) as true. Thirty halvings of a 1
    // m step leave an interval below 1e-9 m. The returned end lies on the side where over holds,
    // so the intervention is never placed before the curve is actually crossed.
    for (int i = 0; i < kRefineSteps; ++i) {
        const double middleM = (beforeM + afterM) / 2.0;
        (over(middleM) ? afterM : beforeM) = middleM;
    }
    return afterM;
}

// The sample points from firstM up to (not including) lastM, with the
// extra points given.
std::vector<double> Samples(double firstM, double lastM, std::vector<double> extra) {
    // Positions are computed as firstM + k·step rather than summed, so rounding does not drift
    // over long approaches. Example: firstM 100.5, lastM 103 and extra {101.2} give 100.5, 101.2,
    // 101.5, 102.5. If firstM ≥ lastM the result is empty.
    std::vector<double> xs = std::move(extra);
    for (int64_t k = 0;; ++k) {
        const double x = firstM + static_cast<double>(k) * kSearchStepM;
        if (x >= lastM) {
            break;
        }
        xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    // Extra points outside [firstM, lastM) are dropped after the merge, so a beacon beyond the
    // signal adds no sample.
    xs.erase(std::remove_if(xs.begin(), xs.end(), [&](double x) { return x < firstM || x >= lastM; }), xs.end());
    return xs;
}

// The stop targets that stand for one signal up to the one at `last`:
// registered and registered again by repeating beacons.
std::vector<const StopTargetSpan*> Chain(const Context& c, std::size_t last) {
    // Takes every repeat group that contains `last` and collects its spans from the group's first
    // up to `last` only. Later repeats, which the train has not yet passed at the signal, are left
    // out. The result is in span order, so front() is the earliest registration.
    std::vector<const StopTargetSpan*> chain;
    for (const SpanGroup& group : RepeatedTargetGroups(c.spans)) {
        if (group.first <= last && last <= group.last) {
            for (std::size_t i = group.first; i <= last; ++i) {
                chain.push_back(&c.spans[i]);
            }
        }
    }
    return chain;
}

// Walks the approach from the first beacon of the chain to the signal, sampling every metre and at
// every beacon of the chain. At each sample the train is taken at the line speed and compared with
// the curve of the target it knows there. The first sample where the line speed is above that
// curve, or where a close stop beacon forces braking, is the intervention. BrakeTo then gives the
// speed the train still has at the signal.
Meeting MeetStopTarget(const Context& c, const std::vector<const StopTargetSpan*>& chain, double signalM) {
    const std::vector<std::size_t> noLimitExcepted;
    // Returns the latest span of the chain whose beacon is behind x. With atX, a beacon exactly at
    // x also counts, because the plug-in has read it once the front is there.
    const auto inForce = [&](double x, bool atX) -> const StopTargetSpan* {
        const StopTargetSpan* found = nullptr;
        for (const StopTargetSpan* span : chain) {
            if (span->beaconM < x || (atX && span->beaconM == x)) {
                found = span;
            }
        }
        return found;
    };
    const auto curveKmh = [&](const StopTargetSpan* span, double x) { return StopCurveKmh(c.curve, span->pointM - x); };
    std::vector<double> beacons;
    for (const StopTargetSpan* span : chain) {
        beacons.push_back(span->beaconM);
    }
    Meeting m;
    double previousM = -kInfinity;
    for (const double x : Samples(chain.front()->beaconM, signalM, beacons)) {
        const StopTargetSpan* here = inForce(x, true);
        const StopTargetSpan* before = inForce(x, false);
        // Until the first intervention the train runs at the line speed.
        const double arriveKmh = LineKmh(c, x, noLimitExcepted);
        // The curve of the target known at x, including a beacon read right at x.
        const double allowedKmh = curveKmh(here, x);
        const Beacon& beacon = c.sc.beacons[here->beacon];
        const bool stopBeacon = beacon.type == kBeaconStopEmergency || beacon.type == kBeaconStopService;
        // A stop beacon closer to its point than kImmediateBrakeDistanceM brakes at its own
        // position whatever the speed, so the curve comparison does not apply there.
        const bool forced =
            here->beaconM == x && stopBeacon && static_cast<double>(beacon.distanceM) < kImmediateBrakeDistanceM;
        // A curve value of 0 does not count as the curve being crossed; only a positive allowed
        // speed below the line speed, or a forced stop beacon, makes the plug-in brake.
        if ((arriveKmh > allowedKmh && allowedKmh > 0.0) || forced) {
            m.intervenes = true;
            m.forced = forced;
            m.atFirstBeacon = x == chain.front()->beaconM;
            m.atM = x;
            m.speedKmh = arriveKmh;
            // Refines only when no new beacon was read at x and the same target was already in
            // force at the previous sample. Otherwise the curve appeared at x itself, and the
            // intervention stays at the beacon.
            if (before == here && previousM > -kInfinity && inForce(previousM, true) == here) {
                // The line speed meets the curve between two samples.
                m.atM = Crossing(previousM, x,
                                 [&](double at) { return LineKmh(c, at, noLimitExcepted) > curveKmh(here, at); });
                // The speed is taken where the curve is crossed, not at the sample, so a falling
                // line speed between samples is not overstated.
                m.speedKmh = LineKmh(c, m.atM, noLimitExcepted);
            }
            // Only a forced emergency-type stop beacon brakes at the vehicle's emergency rate;
            // every other intervention uses the Context's brake.
            const double brakeKmhPerS =
                forced && beacon.type == kBeaconStopEmergency ? c.sc.vehicle.emergencyKmhPerS : c.brakeKmhPerS;
            BrakeTo(c, signalM, brakeKmhPerS, m);
            return m;
        }
        previousM = x;
    }
    // Never braked: it passes at what it may run there.
    const StopTargetSpan* last = inForce(signalM, false);
    m.speedKmh = std::min(LineKmh(c, signalM, noLimitExcepted), curveKmh(last, signalM));
    m.pointKmh = m.speedKmh;
    return m;
}

// Works like MeetStopTarget but for one limit section, from its first beacon (after repeats) to
// its point. `except` holds this limit and its repeats, so LineKmh does not cap the train by the
// very curve being tested.
Meeting MeetLimit(const Context& c, const LimitSection& limit, double firstBeaconM,
                  const std::vector<std::size_t>& except) {
    const auto curveKmh = [&](double x) {
        return LimitCurveKmh(c.curve, LimitCurveDistanceM(limit, x), limit.speedKmh);
    };
    Meeting m;
    // A limit whose point is at or behind its first beacon starts where the train learns of it.
    // The intervention is recorded at that beacon with the point speed equal to the line speed,
    // and no braking is computed.
    if (limit.fromM <= firstBeaconM) {
        // In force at once: the train is in the limit before any brake acts.
        m.intervenes = true;
        m.atFirstBeacon = true;
        m.atM = firstBeaconM;
        m.speedKmh = LineKmh(c, firstBeaconM, except);
        m.pointKmh = m.speedKmh;
        return m;
    }
    double previousM = -kInfinity;
    // No extra sample points here: only one beacon matters, and it is firstBeaconM, which is
    // already the first sample.
    for (const double x : Samples(firstBeaconM, limit.fromM, {})) {
        const double lineKmh = LineKmh(c, x, except);
        if (lineKmh > curveKmh(x)) {
            m.intervenes = true;
            m.atFirstBeacon = x == firstBeaconM;
            // At the very first sample there is no earlier point to bisect from, so the
            // intervention is put at the beacon itself.
            m.atM = previousM > -kInfinity
                        ? Crossing(previousM, x, [&](double at) { return LineKmh(c, at, except) > curveKmh(at); })
                        : x;
            m.speedKmh = LineKmh(c, m.atM, except);
            BrakeTo(c, limit.fromM, c.brakeKmhPerS, m);
            return m;
        }
        previousM = x;
    }
    // Never braked: the train arrives at the point no faster than the line speed and, because the
    // curve ends at the limit's speed, no faster than that either.
    m.speedKmh = std::min(LineKmh(c, limit.fromM, except), static_cast<double>(limit.speedKmh));
    m.pointKmh = m.speedKmh;
    return m;
}

// Every finding made here carries a position; what and fix are left empty for the caller to fill.
Finding Make(const char* rule, Severity severity, int line, double positionM, const std::string& subject) {
    Finding f;
    f.rule = rule;
    f.severity = severity;
    f.line = line;
    f.hasPosition = true;
    f.positionM = positionM;
    f.subject = subject;
    return f;
}

std::string SignalSubject(const Signal& s) { return "signal " + s.name + " at " + Metres(s.positionM); }
std::string BeaconSubject(const Beacon& b) { return "beacon at " + Metres(b.positionM); }

// A signal code that no signal beacon of the scenario uses yet (not 9).
int32_t FreshCode(const Scenario& sc) {
    // Tries 1, 2, 3, … and returns the first code that no signal-type beacon carries and that is
    // not kSignalCodeAnyTarget. Example: payloads 1 and 2 in use give 3. The loop ends, since a
    // finite list of beacons cannot use every code.
    for (int32_t code = 1;; ++code) {
        const bool used = std::any_of(sc.beacons.begin(), sc.beacons.end(),
                                      [&](const Beacon& b) { return b.type == kBeaconSignal && b.payload == code; });
        if (!used && code != kSignalCodeAnyTarget) {
            return code;
        }
    }
}

// The code a signal's beacons carry (the first nonzero one), or a fresh one.
int32_t CodeOf(const Scenario& sc, int signalIndex) {
    // Takes the first such beacon in scenario order; later beacons with other codes are ignored
    // here.
    for (const Beacon& b : sc.beacons) {
        if (b.type == kBeaconSignal && b.signalIndex == signalIndex && b.payload != 0) {
            return b.payload;
        }
    }
    return FreshCode(sc);
}

// A scenario line the user can paste, with its position rounded to whole metres.
std::string SignalBeacon(const Signal& s, double atM, int32_t code) {
    return "`beacon " + Num(atM, 0) + " m type 3 signal " + s.name + " payload " + std::to_string(code) + "`";
}

// Where to register a stop target so that a train at lineKmh is warned
// before it meets the curve; infinite when no place is far enough.
double RegisterBeforeM(const Context& c, double lineKmh) {
    // The warning distance is rounded up to whole tens of metres, so a needed 437 m becomes 440 m.
    // An infinite distance stays infinite.
    return std::ceil(StopWarningDistanceM(c.curve, lineKmh) / kPlacementRoundingM) * kPlacementRoundingM;
}

// How to register a stop target for a signal early enough for lineKmh.
std::string RegisterFix(const Context& c, const Signal& signal, double lineKmh, int32_t code) {
    // Three outcomes. If no distance is enough, the deceleration setting is named. If the place
    // falls at or behind the start, the line speed is named. Otherwise a beacon line is given at
    // the signal minus the distance, rounded down to tens of metres, which only moves it further
    // back.
    const double beforeM = RegisterBeforeM(c, lineKmh);
    if (!std::isfinite(beforeM)) {
        return "set Pdecelerate: with no braking assumed no beacon is far enough";
    }
    const double atM = PlacementM(signal.positionM - beforeM);
    if (atM <= c.sc.startPositionM) {
        return "a train at " + Kmh(lineKmh) + " needs the target " + Num(beforeM, 0) + " m before " + signal.name +
               ", more than the route has before it: declare the line speed the driver keeps there (line-speed)";
    }
    return "register the target " + Num(beforeM, 0) + " m before " + signal.name + ", with " +
           SignalBeacon(signal, atM, code) + ", where a train at " + Kmh(lineKmh) +
           " is warned before it meets the curve";
}

// Shared wording for what the plug-in shows after a target that was not dropped lies behind the
// train.
const char* const kPastSignal = "past it the approach lamp stays lit and the permitted speed shows 0";

// Describes where a span stops being in force. RouteEnd reads as the end of the run when the
// scenario sets an end position, and as the end of the route otherwise.
std::string WhatEnds(const Context& c, const StopTargetSpan& span) {
    switch (span.end) {
        case TargetEnd::Replaced:
            return Metres(span.endM) + ", where the beacon on line " + std::to_string(span.endLine) +
                   " registers the next target";
        case TargetEnd::RouteEnd:
            return c.reachM < kInfinity ? "the end of the run" : "the end of the route";
        default:
            return Metres(span.endM);
    }
}

// ---- settings ----

void CheckSettings(const Context& c, std::vector<Finding>& out) {
    // Setting findings carry no position; the sort in CheckLayout puts such findings before all
    // positioned ones.
    const Scenario& sc = c.sc;
    const auto setting = [&](const char* rule, Severity severity, int line, const char* key) {
        Finding f;
        f.rule = rule;
        f.severity = severity;
        f.line = line;
        f.subject = std::string("setting ") + key +
                    (line == 0 && sc.settingsFileCopied ? " (from " + Printable(sc.settingsFileSource) + ")" : "");
        return f;
    };
    // Whether anything needs enforcing: a limit, or a signal that shows stop. This decides whether
    // PEnabled 0 is an error or only a warning.
    const bool anything = !c.limits.empty() || std::any_of(sc.signals.begin(), sc.signals.end(),
                                                           [](const Signal& s) { return s.initialState == 0; });
    // The other settings no longer matter when the system is off, so nothing else here is checked;
    // CheckLayout likewise skips the signal and limit rules.
    if (c.read.pEnabled == 0) {
        Finding f = setting("pattern-system-not-fitted", anything ? Severity::Error : Severity::Warning,
                            c.read.pEnabledLine, "PEnabled");
        f.what = "PEnabled 0: the pattern system is not fitted, so no signal at stop and no speed limit is enforced";
        f.fix = "set PEnabled 1 (full service) or -1 (emergency braking)";
        out.push_back(f);
        return;
    }
    const char* const decelKey = "Pdecelerate";
    // curveDecelKmhPerS is what CurveDecelerationKmhPerS made of the setting, so a value it treats
    // as no braking shows up here as 0.
    if (c.curveDecelKmhPerS == 0.0) {
        Finding f = setting("pdecelerate-no-braking", Severity::Warning, c.read.decelerationLine, decelKey);
        f.what = "Pdecelerate reads as " + Num(c.read.decelerationKmhPerS, 3) +
                 ", which the plug-in takes as no braking at all: every limit permits only its own speed from its "
                 "beacon on and every stop target 10 km/h, so the train is braked at once at each of them";
        f.fix = "give the deceleration the curves are to assume, a decimal number above 0 (the default is 2.4)";
        out.push_back(f);
    } else if (c.curveDecelKmhPerS > c.brakeKmhPerS) {
        Finding f = setting("pdecelerate-above-braking", Severity::Error, c.read.decelerationLine, decelKey);
        f.what = "Pdecelerate " + Decel(c.curveDecelKmhPerS) + " is above the vehicle's " + c.brakeName +
                 " deceleration of " + Decel(c.brakeKmhPerS) +
                 ": the curves assume braking the train does not have, so a train braked where they end cannot "
                 "stop before the signal or slow to the limit";
        f.fix = "set Pdecelerate to at most " + Decel(c.brakeKmhPerS) + " (less where the line falls)";
        // Ten times what the train can do, give or take: a lost decimal point.
        if (c.curveDecelKmhPerS >= 5.0 * c.brakeKmhPerS && c.curveDecelKmhPerS / 10.0 <= c.brakeKmhPerS) {
            f.fix += "; a lost decimal point? " + Num(c.curveDecelKmhPerS / 10.0, 2) + " would fit";
        }
        out.push_back(f);
    }
    if (c.read.marginM < 0) {
        Finding f = setting("margin-negative", Severity::Error, c.read.marginLine, "Margin");
        // The curve value at distance 0 is what it allows with no target at all. It matters only
        // if it is below the ceiling, which is checked next.
        const double noTargetKmh = StopCurveKmh(c.curve, 0.0);
        f.what = "Margin " + std::to_string(c.read.marginM) +
                 " m makes the stop-target curve reach past the stop point: with no stop target at all it allows " +
                 Kmh(noTargetKmh);
        if (noTargetKmh < static_cast<double>(c.read.maxSpeedKmh)) {
            f.what += ", so the train is braked above " + Kmh(noTargetKmh) + " everywhere";
        }
        // 0.001 m stands for the stop point itself, seen from just before it.
        f.what += ", and at a signal at stop it still allows " + Kmh(StopCurveKmh(c.curve, 0.001)) +
                  " at the stop point itself: a train no faster passes the signal without being braked";
        f.fix = "set Margin to 0 or more (the default is 10)";
        out.push_back(f);
    }
}

// ---- beacons ----

void CheckBeaconsPassed(const Context& c, std::vector<Finding>& out) {
    // A beacon exactly at the start counts as not passed, matching InForceAt, which only counts
    // beacons strictly behind the front.
    for (const Beacon& b : c.sc.beacons) {
        if (b.positionM <= c.sc.startPositionM) {
            Finding f = Make("beacon-never-passed", Severity::Warning, b.line, b.positionM, BeaconSubject(b));
            f.what = "the train starts at " + Metres(c.sc.startPositionM) +
                     ", so it never passes this beacon and the plug-in never reads it";
            f.fix = "put it ahead of the start, or start the train behind it";
            out.push_back(f);
        }
    }
}

// The spans in force when the front reaches x (registered before it and
// not yet dropped), or null.
const StopTargetSpan* InForceAt(const std::vector<StopTargetSpan>& spans, double x, std::size_t* index = nullptr) {
    // Returns the highest-index span whose beacon is strictly behind x and whose end is at or
    // beyond x; a span ending exactly at x is still in force there. When index is given, it
    // receives that span's index; it is left untouched if none is found.
    const StopTargetSpan* found = nullptr;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].beaconM < x && spans[i].endM >= x) {
            found = &spans[i];
            if (index != nullptr) {
                *index = i;
            }
        }
    }
    return found;
}

// The signal at stop that the train meets first after a position.
int NextSignalAtStop(const Scenario& sc, double afterM) {
    // Among the signals that start at stop and lie strictly beyond afterM, picks the nearest one.
    // On equal positions the lower index wins, and −1 means none.
    int next = -1;
    for (std::size_t i = 0; i < sc.signals.size(); ++i) {
        const Signal& s = sc.signals[i];
        if (s.initialState == 0 && s.positionM > afterM &&
            (next < 0 || s.positionM < sc.signals[static_cast<std::size_t>(next)].positionM)) {
            next = static_cast<int>(i);
        }
    }
    return next;
}

// "signal 3" meant as a signal's number is the state 3: cleared. Returns
// the signals whose missing protection such a beacon explains.
std::vector<int> CheckSignalNumbers(const Context& c, std::vector<Finding>& out) {
    // Looks at beacons of the signal and stop types (the range kBeaconSignal to
    // kBeaconStopService) whose signal was written as a number other than 0 and the cleared state,
    // and which the train passes. Each one is reported. It is an error only when the next signal
    // at stop, within the run, has no target in force.
    std::vector<int> explained;
    for (const Beacon& b : c.sc.beacons) {
        const bool signalOrStop = b.type >= kBeaconSignal && b.type <= kBeaconStopService;
        if (!signalOrStop || !b.signalAsNumber || b.signal == 0 || b.signal == kClearedState ||
            b.positionM <= c.sc.startPositionM) {
            continue;
        }
        const int next = NextSignalAtStop(c.sc, b.positionM);
        const bool leavesUnprotected =
            next >= 0 && c.sc.signals[static_cast<std::size_t>(next)].positionM <= c.reachM &&
            InForceAt(c.spans, c.sc.signals[static_cast<std::size_t>(next)].positionM) == nullptr;
        Finding f = Make("beacon-signal-number", leavesUnprotected ? Severity::Error : Severity::Warning, b.line,
                         b.positionM, BeaconSubject(b));
        f.what = "\"signal " + std::to_string(b.signal) +
                 "\" is read as the state its signal shows, not as a signal's number: state " +
                 std::to_string(b.signal) + " is a cleared signal, so this beacon registers no stop target";
        if (leavesUnprotected) {
            const Signal& s = c.sc.signals[static_cast<std::size_t>(next)];
            f.what += ", and " + s.name + " at " + Metres(s.positionM) +
                      ", which shows stop, gets none: the train passes it at stop without being braked";
            f.fix = "name the signal: `signal " + s.name + "` (its state when the train passes, and its distance)";
            // CheckLayout skips CheckSignal for the signals returned, so the same unprotected
            // signal is not reported a second time as signal-unprotected.
            explained.push_back(next);
        } else {
            f.fix = "name the signal (`signal <name>`), or write `signal stop` or `signal clear`";
        }
        out.push_back(f);
    }
    return explained;
}

// Why a signal at stop has no target before untilM: the spans that stood
// for it and how they ended before that, and beacons for it that
// registered nothing.
std::string WhyNoTarget(const Context& c, int signalIndex, double untilM) {
    // Builds text that starts with "; " for each reason, or stays empty, and is appended to a
    // finding's what. Spans of this signal count if they ended at or before untilM; a span
    // replaced exactly at untilM is left out, because its replacement is the target in force
    // there.
    std::string why;
    for (const StopTargetSpan& span : c.spans) {
        if (span.signalIndex != signalIndex || span.endM > untilM ||
            (span.end == TargetEnd::Replaced && span.endM == untilM)) {
            continue;
        }
        // Each end kind gets its wording; any end not named here is described as a cleared-signal
        // beacon.
        const char* how = span.end == TargetEnd::ClearDistance ? "by the clear distance of the beacon on line "
                          : span.end == TargetEnd::Replaced    ? "by a new target, registered by the beacon on line "
                          : span.end == TargetEnd::ModeBeacon  ? "by the beacon 25 on line "
                                                               : "by the cleared-signal beacon on line ";
        why += "; the target registered at " + Metres(span.beaconM) + " is dropped at " + Metres(span.endM) + " " +
               how + std::to_string(span.endLine);
    }
    const double signalM = c.sc.signals[static_cast<std::size_t>(signalIndex)].positionM;
    for (const Beacon& b : c.sc.beacons) {
        // A beacon belongs to the signal by its index. A beacon without an index belongs to it
        // when its position plus distance lands within kSignalMatchM of the signal.
        const bool forIt =
            b.signalIndex == signalIndex ||
            (b.signalIndex < 0 && std::abs(b.positionM + static_cast<double>(b.distanceM) - signalM) <= kSignalMatchM);
        if (forIt && b.type >= kBeaconSignal && b.type <= kBeaconStopService && b.positionM <= c.sc.startPositionM) {
            why += "; its beacon at " + Metres(b.positionM) + " lies at or behind the start and is never passed";
        }
    }
    return why;
}

// Declared ahead because CheckSignal calls it once the approach itself is found sound.
void CheckClearing(const Context& c, int signalIndex, const std::vector<const StopTargetSpan*>& chain,
                   std::vector<Finding>& out);

// Checks one signal that starts at stop, in this order: is there a target at all, does its point
// lie past the signal, does the train stop in time, and is it warned early enough. The first two
// return at once when they fail. Otherwise CheckClearing then checks what happens when the signal
// clears.
void CheckSignal(const Context& c, int signalIndex, std::vector<Finding>& out) {
    const Scenario& sc = c.sc;
    const Signal& signal = sc.signals[static_cast<std::size_t>(signalIndex)];
    const double signalM = signal.positionM;
    const std::vector<std::size_t> noLimitExcepted;
    const int32_t code = CodeOf(sc, signalIndex);
    std::size_t index = 0;
    const StopTargetSpan* span = InForceAt(c.spans, signalM, &index);
    // A target that stands for another signal, behind this one, is no protection.
    double previousSignalM = -kInfinity;
    for (const Signal& other : sc.signals) {
        if (other.positionM < signalM) {
            previousSignalM = std::max(previousSignalM, other.positionM);
        }
    }
    // Example: signals at 500 m and 800 m. A span with no signal index whose point is at 500 m,
    // and which is still in force at 800 m, is stale for the 800 m signal. A span for any other
    // signal index is stale whatever its point.
    const bool stale = span != nullptr && span->signalIndex != signalIndex &&
                       (span->signalIndex >= 0 || span->pointM <= previousSignalM);
    if (span == nullptr || stale) {
        const double lineKmh = LineKmh(c, signalM, noLimitExcepted);
        Finding f = Make("signal-unprotected", Severity::Error, signal.line, signalM, SignalSubject(signal));
        f.what = signal.name +
                 " shows stop and no beacon registers a stop target for it before it: the train passes it "
                 "at stop at up to the line speed of " +
                 Kmh(lineKmh) + " without being braked";
        if (stale) {
            f.what += "; the only target in force there was registered at " + Metres(span->beaconM) +
                      " and lies behind it, at " + Metres(span->pointM);
        }
        f.what += WhyNoTarget(c, signalIndex, signalM);
        f.fix = RegisterFix(c, signal, lineKmh, code);
        out.push_back(f);
        return;
    }
    // 0.01 m of tolerance keeps rounding in a beacon's distance from being reported as a target
    // past the signal.
    if (span->pointM > signalM + kPastSignalToleranceM) {
        Finding f = Make("stop-point-past-signal", Severity::Error, span->line, signalM, SignalSubject(signal));
        f.what = "the stop target registered by the beacon at " + Metres(span->beaconM) + " lies " +
                 Metres(span->pointM - signalM) + " past " + signal.name +
                 ": the plug-in lets the train pass it at stop at up to " +
                 Kmh(StopCurveKmh(c.curve, span->pointM - signalM));
        // The distance that puts the point exactly at the signal, measured from the beacon that
        // registered the target.
        f.fix = "give that beacon the distance " + Metres(signalM - span->beaconM) + ", or name the signal (`signal " +
                signal.name + "`), which gives it that distance";
        out.push_back(f);
        return;
    }
    const std::vector<const StopTargetSpan*> chain = Chain(c, index);
    const StopTargetSpan& first = *chain.front();
    const Meeting m = MeetStopTarget(c, chain, signalM);
    // The line speed where the train first learns of the target; the registration fix sizes its
    // warning distance from this.
    const double lineKmh = LineKmh(c, first.beaconM, noLimitExcepted);
    // Requires an intervention because brakeKmhPerS stays 0 in a Meeting that never braked, which
    // would make any positive curve deceleration look too hopeful.
    const bool curveTooHopeful = c.curveDecelKmhPerS > m.brakeKmhPerS && m.intervenes;
    // Any speed left at the signal means passing it at stop; the cases below only choose the
    // explanation.
    if (m.pointKmh > 0.0) {
        Finding f = Make("passes-signal-at-stop", Severity::Error, first.line, signalM, SignalSubject(signal));
        if (!m.intervenes) {
            f.what = "the stop curve never comes below what the train may run before " + signal.name +
                     ": the plug-in never brakes it, and it passes " + signal.name + " at stop at " + Kmh(m.pointKmh);
        } else if (m.forced) {
            f.what = "the stop beacon at " + Metres(m.atM) + " brakes the train at once at " + Kmh(m.speedKmh) +
                     ", only " + Metres(signalM - m.atM) + " before " + signal.name + ", and it passes " + signal.name +
                     " at stop at " + Kmh(m.pointKmh);
        } else if (m.atFirstBeacon) {
            f.what = "a train at the line speed of " + Kmh(m.speedKmh) + " learns of the stop target only " +
                     Metres(signalM - m.atM) + " before " + signal.name + " (the beacon at " + Metres(m.atM) +
                     "), where the curve allows " + Kmh(StopCurveKmh(c.curve, first.pointM - m.atM)) +
                     ": it is braked at once (" + c.brakeName + ", " + Decel(m.brakeKmhPerS) +
                     " there) and still passes " + signal.name + " at stop at " + Kmh(m.pointKmh) +
                     WhyNoTarget(c, signalIndex, first.beaconM);
        } else {
            f.what = "the stop curve assumes " + Decel(c.curveDecelKmhPerS) + " but the train brakes at " +
                     Decel(m.brakeKmhPerS) + " (" + c.brakeName + ", with the gradient): a train at " +
                     Kmh(m.speedKmh) + " meets the curve " + Metres(signalM - m.atM) + " before " + signal.name +
                     " and passes it at stop at " + Kmh(m.pointKmh);
        }
        // Every fix that applies is kept and joined with "; ". Lowering the line speed is offered
        // only when nothing more specific fits.
        std::vector<std::string> fixes;
        if (curveTooHopeful) {
            fixes.push_back("set Pdecelerate to at most " + Decel(std::max(0.0, m.brakeKmhPerS)));
        }
        if (c.read.marginM < 0) {
            fixes.push_back("set Margin to 0 or more");
        } else if (!m.intervenes) {
            fixes.push_back("register the stop target a few metres short of " + signal.name + " (the plug-in allows " +
                            Kmh(kStopFloorKmh) + " up to the stop point itself)");
        }
        // Moving the registration back helps only when the train was braked too late because it
        // learned too late. It does not help when the curve's own deceleration is the cause.
        if ((m.atFirstBeacon || m.forced) && !curveTooHopeful) {
            fixes.push_back(RegisterFix(c, signal, lineKmh, code));
        }
        if (fixes.empty()) {
            fixes.push_back("lower the line speed before " + signal.name);
        }
        for (const std::string& fix : fixes) {
            f.fix += (f.fix.empty() ? "" : "; ") + fix;
        }
        out.push_back(f);
    } else if (m.intervenes && m.atFirstBeacon && !m.forced) {
        Finding f = Make("signal-beacon-too-close", Severity::Warning, first.line, first.beaconM,
                         BeaconSubject(sc.beacons[first.beacon]));
        f.what = "a train at the line speed of " + Kmh(m.speedKmh) + " learns of " + signal.name + " at stop only " +
                 Metres(signalM - first.beaconM) + " before it, where the curve allows " +
                 Kmh(StopCurveKmh(c.curve, first.pointM - first.beaconM)) +
                 ": it is braked at once, without an approach warning, though it stops before " + signal.name +
                 WhyNoTarget(c, signalIndex, first.beaconM);
        f.fix = RegisterFix(c, signal, lineKmh, code);
        out.push_back(f);
    }
    CheckClearing(c, signalIndex, chain, out);
}

// When the signal clears: whether its target is dropped, also on a meter
// that counts long, and whether a train that stopped at the signal and
// restarts is let go before it reaches the signal.
void CheckClearing(const Context& c, int signalIndex, const std::vector<const StopTargetSpan*>& chain,
                   std::vector<Finding>& out) {
    // Replays the stop-target spans as if the signal cleared, and asks two questions: is the
    // target dropped at all, and on which wheels. For a train that stopped and restarts, it also
    // checks whether the target is dropped before the train reaches the signal.
    const Scenario& sc = c.sc;
    const Signal& signal = sc.signals[static_cast<std::size_t>(signalIndex)];
    const double signalM = signal.positionM;
    const StopTargetSpan& first = *chain.front();
    const int32_t registeredCode = sc.beacons[first.beacon].payload;
    // The code to propose in fixes: the one the registering beacon carries, or else the signal's
    // code from CodeOf.
    const int32_t code = registeredCode != 0 ? registeredCode : CodeOf(sc, signalIndex);
    // Does the signal ever clear for a train that goes on? A buffer stop
    // with nothing beyond it needs no beacon to drop its target; a beacon
    // that reports the signal after the target is registered says it does.
    const bool routeGoesOn =
        (std::isfinite(c.reachM) && c.reachM > signalM) ||
        std::any_of(sc.beacons.begin(), sc.beacons.end(),
                    [&](const Beacon& b) {
                        return b.type == kBeaconSignal && b.signalIndex == signalIndex && b.positionM > first.beaconM;
                    }) ||
        std::any_of(sc.beacons.begin(), sc.beacons.end(), [&](const Beacon& b) { return b.positionM > signalM; }) ||
        std::any_of(sc.marks.begin(), sc.marks.end(), [&](const Mark& mk) { return mk.positionM > signalM; }) ||
        std::any_of(sc.signals.begin(), sc.signals.end(), [&](const Signal& s) { return s.positionM > signalM; });
    if (!routeGoesOn) {
        return;
    }
    // Recomputes every span with this signal cleared from clearsFromM onward and all other signals
    // at their starting state. meterFactor scales how far the plug-in believes it has run.
    const auto world = [&](double clearsFromM, double meterFactor) {
        return StopTargetSpans(
            sc,
            [&](int s, double x) {
                return s == signalIndex && x >= clearsFromM ? kClearedState
                                                            : sc.signals[static_cast<std::size_t>(s)].initialState;
            },
            meterFactor);
    };
    // The ends that come from the signal clearing or from a beacon dropping the target. A
    // replacement or the route end does not count as dropped.
    const auto dropped = [](const StopTargetSpan& span) {
        return span.end == TargetEnd::ClearedSignal || span.end == TargetEnd::ClearDistance ||
               span.end == TargetEnd::ModeBeacon;
    };
    // Finds the span that the chain's first beacon registers in a replayed world, matched by
    // beacon index, not by position.
    const auto registeredAt = [&](const std::vector<StopTargetSpan>& spans) -> const StopTargetSpan* {
        for (const StopTargetSpan& span : spans) {
            if (span.beacon == first.beacon) {
                return &span;
            }
        }
        return nullptr;
    };
    // The signal clears just after the train learns of it: on a nominal
    // wheel and on the smallest wheel the plug-in draws.
    const double clearsM = std::nextafter(first.beaconM, kInfinity);
    // Every wheel the plug-in can draw, from the nominal one down: on which
    // does the target stay?
    const int32_t smallestMm = WheelDiameterForRemainder(static_cast<uint32_t>(kWheelDrawModulus - 1));
    std::vector<int32_t> keptOn;
    const StopTargetSpan* droppedBy = nullptr;
    std::vector<StopTargetSpan> nominal;
    // Wheels from the nominal diameter down to the smallest drawn one. A smaller wheel gives a
    // factor above 1, so the meter counts long: a wheel 5% smaller reads about 5% more distance.
    for (int32_t wheelMm = kNominalWheelDiameterMm; wheelMm >= smallestMm; --wheelMm) {
        std::vector<StopTargetSpan> spans =
            world(clearsM, static_cast<double>(kNominalWheelDiameterMm) / static_cast<double>(wheelMm));
        const StopTargetSpan* span = registeredAt(spans);
        // If the first beacon registers nothing in the replay, there is no target to follow, and
        // the rest of the check is skipped.
        if (span == nullptr) {
            return;
        }
        if (!dropped(*span)) {
            keptOn.push_back(wheelMm);
        }
        // The nominal replay is kept for the texts. droppedBy is the span that is dropped on a
        // nominal wheel, or null when even the nominal wheel keeps the target.
        if (wheelMm == kNominalWheelDiameterMm) {
            nominal = std::move(spans);
            const StopTargetSpan* onNominal = registeredAt(nominal);
            droppedBy = dropped(*onNominal) ? onNominal : nullptr;
        }
    }
    // A target kept on any wheel is reported. keptOn.front() is the largest wheel that keeps it,
    // because the loop runs downward, so the text names the diameter one above it.
    if (!keptOn.empty()) {
        const StopTargetSpan& kept = *registeredAt(nominal);
        Finding f = Make("target-not-dropped", Severity::Warning, first.line, signalM, SignalSubject(signal));
        f.what = "when " + signal.name + " clears, ";
        if (droppedBy == nullptr) {
            f.what += "no beacon drops its stop target (registered at " + Metres(first.beaconM) +
                      (registeredCode != 0 ? " with code " + std::to_string(registeredCode) : "") + ")";
        } else {
            f.what += "the beacon at " + Metres(droppedBy->endM) + " drops its stop target (registered at " +
                      Metres(first.beaconM) + ") only because its distance matches the target's within 5 m, which " +
                      "the plug-in's meter, counting long on a smaller wheel, keeps only on wheels of " +
                      std::to_string(keptOn.front() + 1) + " mm or more (the first vehicle draws " +
                      std::to_string(DrawnWheelDiameterMm(1)) + " mm)";
        }
        f.what += ": the train is held by the stop curve up to " + signal.name + ", and " + kPastSignal + " up to " +
                  WhatEnds(c, droppedBy == nullptr ? kept : *droppedBy);
        std::string others;
        // Later beacons for this signal with a different nonzero code are listed. In the fix they
        // are the first thing to recode when the registered code is known.
        for (const Beacon& b : sc.beacons) {
            if (b.type == kBeaconSignal && b.signalIndex == signalIndex && b.positionM > first.beaconM &&
                b.payload != 0 && b.payload != registeredCode) {
                others += (others.empty() ? "" : ", ") + Metres(b.positionM) + " (line " + std::to_string(b.line) + ")";
                f.what += "; the beacon at " + Metres(b.positionM) + " carries code " + std::to_string(b.payload) +
                          (registeredCode != 0 ? ", not " + std::to_string(registeredCode) : "");
            }
        }
        if (!others.empty() && registeredCode != 0) {
            f.fix = "give the beacon(s) at " + others + " the code " + std::to_string(registeredCode);
        } else {
            // Otherwise a beacon with the signal's code is proposed kClearBeaconBeforeSignalM
            // short of the signal. A registering signal beacon without a code must be given the
            // same code for that beacon to drop its target.
            f.fix = "add " + SignalBeacon(signal, signalM - kClearBeaconBeforeSignalM, code);
            if (registeredCode == 0 && sc.beacons[first.beacon].type == kBeaconSignal) {
                f.fix += " and give the beacon at " + Metres(first.beaconM) + " the same code";
            }
        }
        out.push_back(f);
        return;
    }
    // The signal clears while the train stands at it, where the curve allows
    // only the floor speed: which beacon lets the restarted train go?
    const double reachM = first.pointM - first.beaconM;
    if (!(StopCurveKmh(c.curve, 0.001) <= kStopFloorKmh) || !(reachM > 0.0)) {
        return;
    }
    // Bisection for the distance before the point within which the curve stays at the floor speed.
    // It takes the curve as rising with distance. If even the full reach is still at the floor,
    // the whole reach is taken.
    double floorLowM = 0.0;  // the floor holds within this distance of the target
    double floorHighM = reachM;
    if (StopCurveKmh(c.curve, floorHighM) <= kStopFloorKmh) {
        floorLowM = floorHighM;
    } else {
        for (int i = 0; i < kRefineSteps; ++i) {
            const double middleM = (floorLowM + floorHighM) / 2.0;
            (StopCurveKmh(c.curve, middleM) <= kStopFloorKmh ? floorLowM : floorHighM) = middleM;
        }
    }
    const StopTargetSpan& last = *chain.back();
    // The floor stretch is measured back from the last repeat's point, where a stopped train would
    // actually stand.
    const double floorFromM = last.pointM - floorLowM;
    // Replays with the signal clearing when the train is already in the floor stretch, on a
    // nominal wheel.
    const std::vector<StopTargetSpan> late = world(floorFromM, 1.0);
    const StopTargetSpan* held = InForceAt(late, floorFromM);
    // A target already gone, or one that ends before the signal, lets the restarted train go, so
    // nothing is reported.
    if (held == nullptr || held->endM < signalM) {
        return;
    }
    // The beacon that drops the target too late is the one to look at.
    Finding f = Make("restart-held", Severity::Warning, dropped(*held) ? held->endLine : held->line, signalM,
                     SignalSubject(signal));
    f.what = "a train that stopped for " + signal.name + " where its curve allows only " + Kmh(kStopFloorKmh) +
             " (the last " + Metres(floorLowM) + ", from " + Metres(floorFromM) + ") and restarts when " + signal.name +
             " clears is held at " + Kmh(kStopFloorKmh) + " up to " + signal.name + ", and " + kPastSignal + " up to " +
             (dropped(*held) ? "the beacon at " + Metres(held->endM) : WhatEnds(c, *held)) +
             ": no beacon in the last " + Metres(floorLowM) + " drops the target";
    f.fix = "put a beacon with the signal's code within the last " + Metres(floorLowM) + " before " + signal.name +
            ", e.g. " + SignalBeacon(signal, signalM - kClearBeaconBeforeSignalM, code) +
            (registeredCode == 0 && sc.beacons[first.beacon].type == kBeaconSignal
                 ? ", and give the beacon at " + Metres(first.beaconM) + " the same code"
                 : "");
    out.push_back(f);
}

// ---- limits ----

// Where to put a limit's beacon so that a train at lineKmh is warned
// before it meets the curve, with the payload for that place.
std::string LimitPlacementFix(const Context& c, const LimitSection& limit, double lineKmh, double beforeM) {
    // Same shape as RegisterFix, but for a limit's point rather than a signal, and it also gives
    // the payload to write at the suggested place.
    if (!std::isfinite(beforeM)) {
        return "set Pdecelerate: with no braking assumed no beacon is far enough";
    }
    const double atM = PlacementM(limit.fromM - beforeM);
    if (atM <= c.sc.startPositionM) {
        return "a train at " + Kmh(lineKmh) + " needs the limit beacon " + Num(beforeM, 0) +
               " m before the point, more than the route has before it: declare the line speed the driver keeps "
               "there (line-speed)";
    }
    // Slot 0 is stored a metre short of its payload's distance.
    const double distanceM = limit.fromM - atM + (limit.slot == 0 ? 1.0 : 0.0);
    return "put the limit beacon " + Num(beforeM, 0) + " m before the point, at " + Num(atM, 0) +
           " m or earlier (payload " +
           std::to_string(static_cast<int64_t>(distanceM) * kLimitPayloadScale + limit.speedKmh) +
           " there), where a train at " + Kmh(lineKmh) + " is warned before it meets the curve";
}

// Goes through each limit in order and reports the first problem it finds: a speed above the
// ceiling, a slot emptied or overwritten before the point, or a train too fast at the point. A
// limit beyond the run is skipped. Repeats of a limit are gathered first, so the train is taken to
// know of it from its earliest beacon.
void CheckLimits(const Context& c, std::vector<Finding>& out) {
    const Scenario& sc = c.sc;
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
        const LimitSection& limit = c.limits[i];
        const std::string subject = "limit of " + std::to_string(limit.speedKmh) + " km/h at " + Metres(limit.fromM);
        const std::string slot = "limit slot " + std::to_string(limit.slot);
        if (limit.speedKmh > c.read.maxSpeedKmh) {
            // The last beacon in scenario order on the limit's line, whose payload is split back
            // into a distance part and a speed.
            const Beacon* beacon = nullptr;
            for (const Beacon& b : sc.beacons) {
                if (b.line == limit.line) {
                    beacon = &b;
                }
            }
            const int32_t distancePart = beacon != nullptr ? beacon->payload / kLimitPayloadScale : 0;
            // Example: payload 80300 with a ceiling of 120 reads as 80 m and 300 km/h. Since 80
            // km/h would fit under the ceiling, a swap is suspected and 300080 is proposed.
            const bool swapped = distancePart > 0 && distancePart <= c.read.maxSpeedKmh;
            Finding f = Make("limit-speed-above-ceiling", swapped ? Severity::Error : Severity::Warning, limit.line,
                             limit.beaconM, "beacon at " + Metres(limit.beaconM));
            f.what = "the limit's speed, " + std::to_string(limit.speedKmh) + " km/h, is above PMaxspeed (" +
                     std::to_string(c.read.maxSpeedKmh) + " km/h), so it never restricts the train";
            if (swapped) {
                f.what += "; its payload reads as " + std::to_string(distancePart) + " m and " +
                          std::to_string(limit.speedKmh) + " km/h: distance and speed swapped?";
                f.fix = "a payload is distance in metres x 1000 + speed: payload " +
                        std::to_string(limit.speedKmh * kLimitPayloadScale + distancePart) + " for " +
                        std::to_string(limit.speedKmh) + " m and " + std::to_string(distancePart) + " km/h";
            } else {
                f.fix =
                    "a payload is distance in metres x 1000 + speed in km/h; give the limit's speed in the last "
                    "three digits";
            }
            out.push_back(f);
            continue;
        }
        // The limit section ends at or before its own point, so the limit never takes effect.
        if (limit.toM <= limit.fromM && limit.end == LimitEnd::Emptied) {
            Finding f = Make("limit-emptied-before-point", Severity::Error, limit.endLine, limit.toM,
                             "beacon at " + Metres(limit.toM));
            f.what = "it empties " + slot + " before the limit's point: the " + std::to_string(limit.speedKmh) +
                     " km/h limit set by the beacon at " + Metres(limit.beaconM) + " (line " +
                     std::to_string(limit.line) + ") for " + Metres(limit.fromM) +
                     " on never applies, and the train may run into that section at up to " +
                     Kmh(LineKmh(c, limit.fromM, {i}));
            f.fix = "move it past the end of the limited section, beyond " + Metres(limit.fromM);
            out.push_back(f);
            continue;
        }
        if (limit.toM <= limit.fromM && limit.end == LimitEnd::Overwritten) {
            // A repeat of the same limit (or a stricter one from no later) is fine.
            const auto next = std::find_if(c.limits.begin() + static_cast<std::ptrdiff_t>(i) + 1, c.limits.end(),
                                           [&](const LimitSection& l) { return l.slot == limit.slot; });
            // The overwrite is harmless when the next limit in the same slot starts exactly where
            // this one ends, is no faster, and has its point at most 1 m later.
            const bool covered = next != c.limits.end() && next->beaconM == limit.toM &&
                                 next->speedKmh <= limit.speedKmh && next->fromM <= limit.fromM + 1.0;
            if (!covered) {
                Finding f = Make("limit-overwritten-before-point", Severity::Error, limit.endLine, limit.toM,
                                 "beacon at " + Metres(limit.toM));
                f.what = "it sets a new limit in " + slot + " before the point of the " +
                         std::to_string(limit.speedKmh) + " km/h limit set by the beacon at " + Metres(limit.beaconM) +
                         " (line " + std::to_string(limit.line) + ") for " + Metres(limit.fromM) +
                         " on, which therefore never applies";
                f.fix = "use another limit slot (types 6 to 10) for one of the two limits";
                out.push_back(f);
            }
            continue;
        }
        // A limit whose point lies beyond the end of the run is never reached.
        if (limit.fromM > c.reachM) {
            continue;
        }
        // Repeats of this limit before it: the train knew of it from the first.
        std::vector<std::size_t> same = {i};
        double firstBeaconM = limit.beaconM;
        // Walks back over earlier limits in the same slot that were overwritten exactly at the
        // current first beacon. Each must be no slower and have its point within 1 m of this one.
        // The first same-slot limit that does not match stops the walk; limits in other slots are
        // stepped over.
        for (std::size_t j = i; j > 0; --j) {
            const LimitSection& earlier = c.limits[j - 1];
            if (earlier.slot == limit.slot && earlier.end == LimitEnd::Overwritten && earlier.toM == firstBeaconM &&
                earlier.speedKmh >= limit.speedKmh && earlier.fromM <= limit.fromM + 1.0 &&
                earlier.fromM >= limit.fromM - 1.0) {
                same.push_back(j - 1);
                firstBeaconM = earlier.beaconM;
            } else if (earlier.slot == limit.slot) {
                break;
            }
        }
        // The train is taken at what it may run where it first learns of the limit. If that is no
        // faster than the limit, there is nothing to slow down for.
        const double lineKmh = LineKmh(c, firstBeaconM, same);
        if (lineKmh <= static_cast<double>(limit.speedKmh)) {
            continue;
        }
        const Meeting m = MeetLimit(c, limit, firstBeaconM, same);
        // The warning distance, rounded up to whole tens of metres like the stop-target
        // registration.
        const double warnBeforeM =
            std::ceil(LimitWarningDistanceM(c.curve, lineKmh, limit.speedKmh) / kPlacementRoundingM) *
            kPlacementRoundingM;
        const bool curveTooHopeful = c.curveDecelKmhPerS > m.brakeKmhPerS && m.intervenes;
        // 0.5 km/h of tolerance keeps rounding in the braking from being reported as overspeed.
        if (m.pointKmh > static_cast<double>(limit.speedKmh) + kOverspeedToleranceKmh) {
            Finding f = Make("limit-overspeed", Severity::Error, limit.line, limit.fromM, subject);
            if (limit.fromM <= firstBeaconM) {
                f.what = "the limit applies at once, from its beacon at " + Metres(limit.beaconM) +
                         " on: a train at the line speed of " + Kmh(m.speedKmh) + " is in it at " + Kmh(m.speedKmh) +
                         " before any brake acts";
            } else if (m.atFirstBeacon) {
                f.what = "a train at the line speed of " + Kmh(m.speedKmh) + " learns of the limit only " +
                         Metres(limit.fromM - m.atM) + " before its point (the beacon at " + Metres(m.atM) +
                         "): it is braked at once (" + c.brakeName + ", " + Decel(m.brakeKmhPerS) +
                         " there) and still enters the limit at " + Kmh(m.pointKmh);
            } else {
                f.what = "the limit's curve assumes " + Decel(c.curveDecelKmhPerS) + " but the train brakes at " +
                         Decel(m.brakeKmhPerS) + " (" + c.brakeName + ", with the gradient): a train at " +
                         Kmh(m.speedKmh) + " meets the curve " + Metres(limit.fromM - m.atM) +
                         " before the point and enters the limit at " + Kmh(m.pointKmh);
            }
            // When the curve assumes more braking than the train has, moving the beacon does not
            // help, so only the deceleration is named.
            f.fix = curveTooHopeful ? "set Pdecelerate to at most " + Decel(std::max(0.0, m.brakeKmhPerS))
                                    : LimitPlacementFix(c, limit, lineKmh, warnBeforeM);
            out.push_back(f);
        } else if (m.intervenes && m.atFirstBeacon) {
            Finding f = Make("limit-beacon-too-close", Severity::Warning, limit.line, limit.beaconM,
                             "beacon at " + Metres(limit.beaconM));
            f.what = "a train at the line speed of " + Kmh(m.speedKmh) + " learns of the " +
                     std::to_string(limit.speedKmh) + " km/h limit only " + Metres(limit.fromM - limit.beaconM) +
                     " before its point: it is braked at once, without an approach warning";
            f.fix = LimitPlacementFix(c, limit, lineKmh, warnBeforeM);
            out.push_back(f);
        }
    }
}

}  // namespace

std::vector<Finding> CheckLayout(const Scenario& sc) {
    // Aggregate initialisation in field order; the fields that depend on the settings are set just
    // below.
    Context c{sc, PluginSettingsOf(sc), CurveSettings{}, 0.0, 0.0, "", 0.0, kInfinity, {}, {}};
    c.curve.decelerationKmhPerS = c.read.decelerationKmhPerS;
    c.curve.marginM = c.read.marginM;
    c.curve.maxSpeedKmh = c.read.maxSpeedKmh;
    c.curveDecelKmhPerS = CurveDecelerationKmhPerS(c.curve);
    const bool emergency = c.read.pEnabled < 0;
    // PEnabled below 0 means emergency braking. Otherwise the last entry of the vehicle's
    // service-brake list is used as full service.
    c.brakeKmhPerS = emergency ? sc.vehicle.emergencyKmhPerS : sc.vehicle.brakeKmhPerS.back();
    c.brakeName = emergency ? "emergency" : "full service";
    // The longest frame: the demand of one frame reaches the brake in the next.
    const int64_t frameMs = sc.framesPerSecond > 0 ? (1000 + sc.framesPerSecond - 1) / sc.framesPerSecond : sc.frameMs;
    c.frameS = static_cast<double>(frameMs) / 1000.0;
    c.reachM = sc.hasEndPosition ? sc.endPositionM : kInfinity;
    c.limits = LimitSections(sc);
    c.spans = StopTargetSpans(sc);

    std::vector<Finding> out;
    CheckSettings(c, out);
    CheckBeaconsPassed(c, out);
    // With the system off, CheckSettings has already reported it, and every signal and limit check
    // would only repeat that.
    if (c.read.pEnabled != 0) {
        const std::vector<int> explained = CheckSignalNumbers(c, out);
        for (std::size_t i = 0; i < sc.signals.size(); ++i) {
            const Signal& s = sc.signals[i];
            const int index = static_cast<int>(i);
            // Only signals that start at stop, lie ahead of the start and within the run, and were
            // not already explained by a numbered-signal beacon are checked.
            if (s.initialState == 0 && s.positionM > sc.startPositionM && s.positionM <= c.reachM &&
                std::find(explained.begin(), explained.end(), index) == explained.end()) {
                CheckSignal(c, index, out);
            }
        }
        CheckLimits(c, out);
    }
    // Findings without a position come first, then the rest by position and line. The stable sort
    // keeps the rule order for exact ties.
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
        if (a.hasPosition != b.hasPosition) {
            return !a.hasPosition;
        }
        return a.positionM < b.positionM || (a.positionM == b.positionM && a.line < b.line);
    });
    return out;
}

// Each payload warning from CheckBeacons becomes a beacon-payload warning at its beacon's
// position.
std::vector<Finding> BeaconFindings(const Scenario& sc) {
    std::vector<Finding> out;
    for (const BeaconWarning& w : CheckBeacons(sc)) {
        Finding f = Make("beacon-payload", Severity::Warning, w.line, w.positionM, "beacon at " + Metres(w.positionM));
        f.what = w.text;
        out.push_back(f);
    }
    return out;
}

std::string FindingText(const Scenario& sc, const Finding& f) {
    // Prints file, then line (left out when 0), severity, subject, what and rule on one line; the
    // fix, if any, goes on an indented second line.
    std::string text = Printable(sc.file) + ":" + (f.line > 0 ? std::to_string(f.line) + ":" : "") + " " +
                       (f.severity == Severity::Error ? "error" : "warning") + ": " + f.subject + ": " + f.what + " [" +
                       f.rule + "]";
    if (!f.fix.empty()) {
        text += "\n  fix: " + f.fix;
    }
    return text;
}

// Parses the command line, loads the scenario and any replacement settings, then prints all
// findings and a count line. Returns 0 when there is no error (with --strict, no warning either),
// 1 when findings fail, and 2 when nothing could be checked.
int CheckCommand(int argc, char** argv) {
    bool strict = false;
    std::string settingsPath;
    std::string scenarioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--strict") {
            strict = true;
        } else if (arg == "--settings" && i + 1 < argc) {
            settingsPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: route_sim check [--strict] [--settings <ini>] <scenario>\n"
                "  Checks the scenario's beacons, signals, vehicle and settings before anyone\n"
                "  drives, and prints each finding with its line, what will happen and how to\n"
                "  fix it. Errors: the train can pass a signal at stop or run too fast into a\n"
                "  limit. Exit codes: 0 no error (with --strict: no warning either), 1 findings\n"
                "  that fail, 2 nothing could be checked.\n"
                "  --settings <ini>    check with this settings file in place of the scenario's\n");
            return 0;
        } else if (scenarioPath.empty() && (arg.empty() || arg[0] != '-')) {
            scenarioPath = arg;
        } else {
            std::fprintf(stderr, "route_sim check: unexpected %s\n", Printable(arg).c_str());
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        std::fprintf(stderr, "usage: route_sim check [--strict] [--settings <ini>] <scenario>\n");
        return 2;
    }
    Scenario scenario;
    std::string error;
    if (!LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "route_sim: %s\n", Printable(error).c_str());
        return 2;
    }
    // The settings file replaces the scenario's settings after loading, so every check below reads
    // it.
    if (!settingsPath.empty() && !UseSettingsFile(settingsPath, scenario, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return 2;
    }
    // Payload findings come first and are not sorted together with the layout findings, which
    // CheckLayout has already sorted.
    std::vector<Finding> findings = BeaconFindings(scenario);
    for (const Finding& f : CheckLayout(scenario)) {
        findings.push_back(f);
    }
    int errors = 0;
    int warnings = 0;
    for (const Finding& f : findings) {
        std::printf("%s\n", FindingText(scenario, f).c_str());
        (f.severity == Severity::Error ? errors : warnings) += 1;
    }
    std::printf("%s: %d error%s, %d warning%s\n", Printable(scenario.file).c_str(), errors, errors == 1 ? "" : "s",
                warnings, warnings == 1 ? "" : "s");
    // Warnings fail the run only with --strict; errors fail it in any case.
    return errors > 0 || (strict && warnings > 0) ? 1 : 0;
}

}  // namespace sim
