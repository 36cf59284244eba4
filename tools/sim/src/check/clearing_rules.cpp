// The rules of a signal that clears: whether its stop target is dropped,
// also on a meter that counts long, and whether a train that stopped at it
// is let go before it reaches it.
#include <algorithm>
#include <cmath>

#include "binding/wheel.h"
#include "check/rules.h"
#include "plugin/plugin.h"

namespace sim::checking {

namespace {

// What the rules of one clearing signal share.
struct Clearing {
    const Context& c;
    int signalIndex;
    const Signal& signal;
    const StopTargetSpan& first;  // the first registration of its target (repeats follow it)
    int32_t registeredCode;       // the code that first registration carries, or 0
    int32_t code;                 // the code to suggest: that one, or the signal's, or a fresh one
};

// Does the signal ever clear for a train that goes on? A buffer stop with
// nothing beyond it needs no beacon to drop its target; a beacon that
// reports the signal after the target is registered says it does.
bool RouteGoesOn(const Clearing& k) {
    const Scenario& sc = k.c.sc;
    const double signalM = k.signal.positionM;
    return (std::isfinite(k.c.reachM) && k.c.reachM > signalM) ||
           std::any_of(sc.beacons.begin(), sc.beacons.end(),
                       [&](const Beacon& b) {
                           return b.type == kBeaconSignal && b.signalIndex == k.signalIndex &&
                                  b.positionM > k.first.beaconM;
                       }) ||
           std::any_of(sc.beacons.begin(), sc.beacons.end(), [&](const Beacon& b) { return b.positionM > signalM; }) ||
           std::any_of(sc.marks.begin(), sc.marks.end(), [&](const Mark& mk) { return mk.positionM > signalM; }) ||
           std::any_of(sc.signals.begin(), sc.signals.end(), [&](const Signal& s) { return s.positionM > signalM; });
}

// The stop targets when the signal clears from clearsFromM on, on a meter
// that counts meterFactor times long.
std::vector<StopTargetSpan> SpansWhenCleared(const Clearing& k, double clearsFromM, double meterFactor) {
    const Scenario& sc = k.c.sc;
    return StopTargetSpans(
        sc,
        [&](int s, double x) {
            return s == k.signalIndex && x >= clearsFromM ? kClearedState
                                                          : sc.signals[static_cast<std::size_t>(s)].initialState;
        },
        meterFactor);
}

bool Dropped(const StopTargetSpan& span) {
    return span.end == TargetEnd::ClearedSignal || span.end == TargetEnd::ClearDistance ||
           span.end == TargetEnd::ModeBeacon;
}

const StopTargetSpan* RegisteredBy(const std::vector<StopTargetSpan>& spans, std::size_t beacon) {
    for (const StopTargetSpan& span : spans) {
        if (span.beacon == beacon) {
            return &span;
        }
    }
    return nullptr;
}

// Whether the target is dropped when the signal clears just after the
// train learns of it, on every wheel the plug-in can draw; a finding when
// it stays on some. True when the rule has said all there is to say.
bool CheckTargetDropped(const Clearing& k, std::vector<Finding>& out) {
    const Scenario& sc = k.c.sc;
    const double signalM = k.signal.positionM;
    const double clearsM = std::nextafter(k.first.beaconM, kInfinity);
    // Every wheel the plug-in can draw, from the nominal one down: on which
    // does the target stay?
    const int32_t smallestMm = WheelDiameterForRemainder(static_cast<uint32_t>(kWheelDrawModulus - 1));
    std::vector<int32_t> keptOn;
    const StopTargetSpan* droppedBy = nullptr;
    std::vector<StopTargetSpan> nominal;
    for (int32_t wheelMm = kNominalWheelDiameterMm; wheelMm >= smallestMm; --wheelMm) {
        std::vector<StopTargetSpan> spans =
            SpansWhenCleared(k, clearsM, static_cast<double>(kNominalWheelDiameterMm) / static_cast<double>(wheelMm));
        const StopTargetSpan* span = RegisteredBy(spans, k.first.beacon);
        if (span == nullptr) {
            return true;
        }
        if (!Dropped(*span)) {
            keptOn.push_back(wheelMm);
        }
        if (wheelMm == kNominalWheelDiameterMm) {
            nominal = std::move(spans);
            const StopTargetSpan* onNominal = RegisteredBy(nominal, k.first.beacon);
            droppedBy = Dropped(*onNominal) ? onNominal : nullptr;
        }
    }
    if (keptOn.empty()) {
        return false;
    }
    const StopTargetSpan& kept = *RegisteredBy(nominal, k.first.beacon);
    Finding f = Make("target-not-dropped", Severity::Warning, k.first.line, signalM, SignalSubject(k.signal));
    f.what = "when " + k.signal.name + " clears, ";
    if (droppedBy == nullptr) {
        f.what += "no beacon drops its stop target (registered at " + Metres(k.first.beaconM) +
                  (k.registeredCode != 0 ? " with code " + std::to_string(k.registeredCode) : "") + ")";
    } else {
        f.what += "the beacon at " + Metres(droppedBy->endM) + " drops its stop target (registered at " +
                  Metres(k.first.beaconM) + ") only because its distance matches the target's within 5 m, which " +
                  "the plug-in's meter, counting long on a smaller wheel, keeps only on wheels of " +
                  std::to_string(keptOn.front() + 1) + " mm or more (the first vehicle draws " +
                  std::to_string(DrawnWheelDiameterMm(1)) + " mm)";
    }
    f.what += ": the train is held by the stop curve up to " + k.signal.name + ", and " + kPastSignal + " up to " +
              WhatEnds(k.c, droppedBy == nullptr ? kept : *droppedBy);
    std::string others;
    for (const Beacon& b : sc.beacons) {
        if (b.type == kBeaconSignal && b.signalIndex == k.signalIndex && b.positionM > k.first.beaconM &&
            b.payload != 0 && b.payload != k.registeredCode) {
            others += std::string(others.empty() ? "replace" : ", and") + " line " + std::to_string(b.line) +
                      " with `" + BeaconLine(sc, b, k.registeredCode) + "`";
            f.what += "; the beacon at " + Metres(b.positionM) + " carries code " + std::to_string(b.payload) +
                      (k.registeredCode != 0 ? ", not " + std::to_string(k.registeredCode) : "");
        }
    }
    if (!others.empty() && k.registeredCode != 0) {
        f.fix = "give them the code " + std::to_string(k.registeredCode) + ": " + others;
    } else {
        f.fix = "add " + SignalBeacon(k.signal, signalM - kClearBeaconBeforeSignalM, k.code);
        if (k.registeredCode == 0 && sc.beacons[k.first.beacon].type == kBeaconSignal) {
            f.fix += ", and give the beacon at " + Metres(k.first.beaconM) + " the same code: replace line " +
                     std::to_string(sc.beacons[k.first.beacon].line) + " with `" +
                     BeaconLine(sc, sc.beacons[k.first.beacon], k.code) + "`";
        }
    }
    out.push_back(f);
    return true;
}

// The signal clears while the train stands at it, where the curve allows
// only the floor speed: which beacon lets the restarted train go?
void CheckRestart(const Clearing& k, const StopTargetSpan& last, std::vector<Finding>& out) {
    const Context& c = k.c;
    const double signalM = k.signal.positionM;
    const double reachM = k.first.pointM - k.first.beaconM;
    if (!(StopCurveKmh(c.curve, 0.001) <= kStopFloorKmh) || !(reachM > 0.0)) {
        return;
    }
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
    const double floorFromM = last.pointM - floorLowM;
    const std::vector<StopTargetSpan> late = SpansWhenCleared(k, floorFromM, 1.0);
    const StopTargetSpan* held = InForceAt(late, floorFromM);
    if (held == nullptr || held->endM < signalM) {
        return;
    }
    // The beacon that drops the target too late is the one to look at.
    Finding f = Make("restart-held", Severity::Warning, Dropped(*held) ? held->endLine : held->line, signalM,
                     SignalSubject(k.signal));
    f.what = "a train that stopped for " + k.signal.name + " where its curve allows only " + Kmh(kStopFloorKmh) +
             " (the last " + Metres(floorLowM) + ", from " + Metres(floorFromM) + ") and restarts when " +
             k.signal.name + " clears is held at " + Kmh(kStopFloorKmh) + " up to " + k.signal.name + ", and " +
             kPastSignal + " up to " + (Dropped(*held) ? "the beacon at " + Metres(held->endM) : WhatEnds(c, *held)) +
             ": no beacon in the last " + Metres(floorLowM) + " drops the target";
    f.fix = "put a beacon with the signal's code within the last " + Metres(floorLowM) + " before " + k.signal.name +
            ", e.g. " + SignalBeacon(k.signal, signalM - kClearBeaconBeforeSignalM, k.code) +
            (k.registeredCode == 0 && c.sc.beacons[k.first.beacon].type == kBeaconSignal
                 ? ", and give the beacon at " + Metres(k.first.beaconM) + " the same code: replace line " +
                       std::to_string(c.sc.beacons[k.first.beacon].line) + " with `" +
                       BeaconLine(c.sc, c.sc.beacons[k.first.beacon], k.code) + "`"
                 : "");
    out.push_back(f);
}

}  // namespace

// When the signal clears: whether its target is dropped, also on a meter
// that counts long, and whether a train that stopped at the signal and
// restarts is let go before it reaches the signal.
void CheckClearing(const Context& c, int signalIndex, const std::vector<const StopTargetSpan*>& chain,
                   std::vector<Finding>& out) {
    const Scenario& sc = c.sc;
    const StopTargetSpan& first = *chain.front();
    const int32_t registeredCode = sc.beacons[first.beacon].payload;
    const Clearing k{c,
                     signalIndex,
                     sc.signals[static_cast<std::size_t>(signalIndex)],
                     first,
                     registeredCode,
                     registeredCode != 0 ? registeredCode : CodeOf(sc, signalIndex)};
    if (!RouteGoesOn(k) || CheckTargetDropped(k, out)) {
        return;
    }
    CheckRestart(k, *chain.back(), out);
}

}  // namespace sim::checking
