// The words of the check's findings: numbers with their units, subjects,
// and the beacons and fixes it suggests.
#include <algorithm>
#include <cmath>

#include "check/rules.h"
#include "output/numbers.h"

namespace sim::checking {

std::string Num(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value > 0.0 ? "infinity" : "-infinity";
    }
    return FixedText(value, decimals);
}

std::string Metres(double value) { return Num(value, 1) + " m"; }
std::string Kmh(double value) { return Num(value, 1) + " km/h"; }
std::string Decel(double value) { return Num(value, 2) + " km/h/s"; }

// Where a beacon is best put: rounded down to whole tens of metres.
double PlacementM(double positionM) { return std::floor(positionM / kPlacementRoundingM) * kPlacementRoundingM; }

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
    for (int32_t code = 1;; ++code) {
        const bool used = std::any_of(sc.beacons.begin(), sc.beacons.end(),
                                      [&](const Beacon& b) { return b.type == kBeaconSignal && b.payload == code; });
        if (!used && code != kSignalCodeAnyTarget) {
            return code;
        }
    }
}

// The code a signal's beacons carry (the first nonzero one), or a fresh one
// where there is none or another signal's beacons carry it too.
int32_t CodeOf(const Scenario& sc, int signalIndex) {
    for (const Beacon& b : sc.beacons) {
        if (b.type == kBeaconSignal && b.signalIndex == signalIndex && b.payload != 0) {
            const bool shared = std::any_of(sc.beacons.begin(), sc.beacons.end(), [&](const Beacon& other) {
                return other.type == kBeaconSignal && other.signalIndex != signalIndex && other.payload == b.payload;
            });
            return shared ? FreshCode(sc) : b.payload;
        }
    }
    return FreshCode(sc);
}

std::string BeaconLine(const Scenario& sc, const Beacon& b, int32_t payload) {
    std::string text = "beacon " + Num(b.positionM, b.positionM == std::floor(b.positionM) ? 0 : 2) + " m type " +
                       std::to_string(b.type);
    if (b.signalIndex >= 0) {
        const Signal& s = sc.signals[static_cast<std::size_t>(b.signalIndex)];
        text += " signal " + s.name;
        if (static_cast<float>(s.positionM - b.positionM) != b.distanceM) {
            text += " distance " + Num(static_cast<double>(b.distanceM), 2) + " m";
        }
    } else if (b.signal != 0 || b.distanceM != 0.0F) {
        text += " signal " + (b.signalAsNumber ? std::to_string(b.signal) : std::string(b.signal == 0 ? "stop" : "clear")) +
                " distance " + Num(static_cast<double>(b.distanceM), 2) + " m";
    }
    return text + " payload " + std::to_string(payload);
}

std::string SignalBeacon(const Signal& s, double atM, int32_t code) {
    return "`beacon " + Num(atM, 0) + " m type 3 signal " + s.name + " payload " + std::to_string(code) + "`";
}

namespace {

// Where to register a stop target so that a train at lineKmh is warned
// before it meets the curve; infinite when no place is far enough.
double RegisterBeforeM(const Context& c, double lineKmh) {
    return std::ceil(StopWarningDistanceM(c.curve, lineKmh) / kPlacementRoundingM) * kPlacementRoundingM;
}

}  // namespace

// How to register a stop target for a signal early enough for lineKmh.
std::string RegisterFix(const Context& c, const Signal& signal, double lineKmh, int32_t code) {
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

const char* const kPastSignal = "past it the approach lamp stays lit and the permitted speed shows 0";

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

}  // namespace sim::checking
