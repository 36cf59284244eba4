// The rules of the settings and of beacons the train never passes.
#include <algorithm>

#include "check/rules.h"
#include "text/lines.h"

namespace sim::checking {

// ---- settings ----

void CheckSettings(const Context& c, std::vector<Finding>& out) {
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
    // True when the scenario has any limit section or any signal that starts at state 0, so an
    // unfitted pattern system leaves something unenforced and is an error rather than a warning.
    const bool anything = !c.limits.empty() || std::any_of(sc.signals.begin(), sc.signals.end(),
                                                           [](const Signal& s) { return s.initialState == 0; });
    // Returns straight after this finding, so with PEnabled 0 none of the deceleration or margin
    // checks run.
    if (c.read.pEnabled == 0) {
        Finding f = setting("pattern-system-not-fitted", anything ? Severity::Error : Severity::Warning,
                            c.read.pEnabledLine, "PEnabled");
        f.what = "PEnabled 0: the pattern system is not fitted, so no signal at stop and no speed limit is enforced";
        f.fix = "set PEnabled 1 (full service) or -1 (emergency braking)";
        out.push_back(f);
        return;
    }
    const char* const decelKey = "Pdecelerate";
    // Tests the deceleration the curves use for exactly zero, while the message quotes the value
    // as read from the settings.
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
        // The curve's speed at distance 0 is what the message reports for no target at all; it
        // adds the "braked everywhere" clause only when that speed is below the plug-in's maximum.
        const double noTargetKmh = StopCurveKmh(c.curve, 0.0);
        f.what = "Margin " + std::to_string(c.read.marginM) +
                 " m makes the stop-target curve reach past the stop point: with no stop target at all it allows " +
                 Kmh(noTargetKmh);
        if (noTargetKmh < static_cast<double>(c.read.maxSpeedKmh)) {
            f.what += ", so the train is braked above " + Kmh(noTargetKmh) + " everywhere";
        }
        // A distance of 0.001 m stands for the stop point itself, just short of distance 0.
        f.what += ", and at a signal at stop it still allows " + Kmh(StopCurveKmh(c.curve, 0.001)) +
                  " at the stop point itself: a train no faster passes the signal without being braked";
        f.fix = "set Margin to 0 or more (the default is 10)";
        out.push_back(f);
    }
}

// ---- beacons ----

void CheckBeaconsPassed(const Context& c, std::vector<Finding>& out) {
    for (const Beacon& b : c.sc.beacons) {
        // A beacon exactly at the start position also counts as never passed.
        if (b.positionM <= c.sc.startPositionM) {
            Finding f = Make("beacon-never-passed", Severity::Warning, b.line, b.positionM, BeaconSubject(b));
            f.what = "the train starts at " + Metres(c.sc.startPositionM) +
                     ", so it never passes this beacon and the plug-in never reads it";
            f.fix = "put it ahead of the start, or start the train behind it";
            out.push_back(f);
        }
    }
}

}  // namespace sim::checking
