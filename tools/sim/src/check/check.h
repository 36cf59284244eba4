// The check room: the layout and settings checks, what a route author or
// a vehicle author needs to know before anyone drives, read from the
// scenario alone. Each rule follows how the plug-in decodes beacons and
// computes its curves (through its own curve functions) and how the
// vehicle really brakes; each finding says where, what will happen, and
// how to fix it. It uses the layout, scenario, binding, output and text
// rooms.
#pragma once

#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace sim {

// A limit entered no more than this above its speed is a warning: the
// plug-in brakes only once the train is over the curve, a frame late, so a
// train braked where the curve ends crosses the point a little fast. An
// overrun beyond it is a fault, for the check and for the runs that test it.
constexpr double kLimitOverspeedErrorKmh = 5.0;

enum class Severity {
    Warning,  // the train is braked where it need not be, or held, or warned to the end
    Error,    // the train can pass a signal at stop or run too fast into a limit
};

struct Finding {
    std::string rule;  // a short name, e.g. "signal-unprotected"
    Severity severity = Severity::Warning;
    int line = 0;  // the scenario line to look at; 0: none (a default or the user's settings file)
    bool hasPosition = false;
    double positionM = 0.0;  // where on the route
    std::string subject;     // "signal S1 at 1600.0 m", "beacon at 1000.0 m", "setting Pdecelerate"
    std::string what;        // what will happen
    std::string fix;         // how to fix it
    // For an error on the route: where the check's careless train begins its
    // approach to what goes wrong (just before the first beacon it reads for
    // it, and before the beacon of any limit in force there), and the
    // fastest it can be there. A train started there at that speed, with
    // the signals before it clear, meets the fault if the check is right.
    bool hasApproach = false;
    double approachFromM = 0.0;
    double approachKmh = 0.0;
    // When the fault is that of a train kept under a curve rather than one
    // at the line speed: the speed it keeps in that approach (0: none).
    double approachHoldKmh = 0.0;
};

// Every finding for the scenario's layout, vehicle and settings, in order
// of position (settings first).
std::vector<Finding> CheckLayout(const Scenario& scenario);

// One finding as the terminal shows it:
// "<file>:<line>: error: <subject>: <what> [<rule>]" and a "  fix: " line.
std::string FindingText(const Scenario& scenario, const Finding& finding);

// The payload warnings of each beacon (CheckBeacons) as findings, so that
// `check` lists them with the rest.
std::vector<Finding> BeaconFindings(const Scenario& scenario);

// route_sim check [--strict] [--settings <ini>] <scenario>: prints every
// finding; exit 0 when there is no error (with --strict: no warning
// either), 1 when there is, 2 when nothing could be checked.
int CheckCommand(int argc, char** argv);

}  // namespace sim
