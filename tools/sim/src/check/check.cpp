#include "check/check.h"

#include <algorithm>

#include "check/rules.h"
#include "plugin/plugin.h"
#include "text/lines.h"

namespace sim {

using namespace checking;

namespace {

// The envelope of speeds is worked out metre by metre this far at most;
// beyond, only what the train may run there bounds it.
constexpr double kEnvelopeLongestM = 1000000.0;

// The fastest the script's driver keeps the train: the highest speed it
// holds, or the speed it starts at.
double DriverTopKmh(const Scenario& sc) {
    double topKmh = std::max(sc.startSpeedKmh, 0.0);
    for (const ScriptLine& entry : sc.script) {
        if (entry.action.kind == ActionKind::Hold) {
            topKmh = std::max(topKmh, entry.action.speedKmh);
        }
    }
    return topKmh;
}

// A driver who keeps a speed above the posted line speed meets every
// beacon faster than the line allows: the check takes the driver's speed
// there, and says so.
void CheckDriverSpeed(const Context& c, std::vector<Finding>& out) {
    const Scenario& sc = c.sc;
    int holdLine = 0;
    for (const ScriptLine& entry : sc.script) {
        if (entry.action.kind == ActionKind::Hold && entry.action.speedKmh == c.driverTopKmh && holdLine == 0) {
            holdLine = entry.action.line;
        }
    }
    const std::string driver = holdLine > 0 ? "the script's driver holds " + Kmh(c.driverTopKmh) + " (line " +
                                                  std::to_string(holdLine) + ")"
                                            : "the train starts at " + Kmh(c.driverTopKmh);
    for (std::size_t i = 0; i < sc.lineSpeeds.size(); ++i) {
        const LineSpeed& l = sc.lineSpeeds[i];
        const double endM = i + 1 < sc.lineSpeeds.size() ? sc.lineSpeeds[i + 1].fromM : kInfinity;
        const double fromM = std::max(l.fromM, sc.startPositionM);
        if (l.speedKmh >= c.driverTopKmh || endM <= sc.startPositionM || fromM > c.reachM) {
            continue;
        }
        Finding f = Make("driver-above-line-speed", Severity::Warning, l.line, fromM, "line speed " + Kmh(l.speedKmh));
        f.what = driver + ", above the line speed of " + Kmh(l.speedKmh) + " from " + Metres(fromM) +
                 ": the check takes the train as meeting every beacon there at up to " + Kmh(c.driverTopKmh);
        f.fix = "give the line speed the driver keeps (line-speed " + Num(c.driverTopKmh, 1) +
                " km/h), or hold no more than " + Kmh(l.speedKmh) + " there";
        out.push_back(f);
    }
}

// With a negative Margin the plug-in brakes a train above its stop curve
// for a target at 0 m wherever no target is in force. The release switch
// or the cut-out suspend that; a script that uses them gets no such cap.
void NoTargetCurve(Context& c) {
    if (c.read.marginM >= 0 || c.read.pEnabled == 0) {
        return;
    }
    Scenario anyStop = c.sc;
    for (const ScriptLine& entry : c.sc.script) {
        const Action& a = entry.action;
        if ((a.kind == ActionKind::Key && a.value == kKeyReleaseSwitch) || a.kind == ActionKind::CutOut) {
            return;
        }
        if (a.kind == ActionKind::SignalState && a.value == 0 && a.signalIndex >= 0) {
            anyStop.signals[static_cast<std::size_t>(a.signalIndex)].initialState = 0;
        }
    }
    c.noTargetKmh = StopCurveKmh(c.curve, 0.0);
    c.spansAnyStop = StopTargetSpans(anyStop);
}

}  // namespace

std::vector<Finding> CheckLayout(const Scenario& sc) {
    Context c{sc, PluginSettingsOf(sc), CurveSettings{}, 0.0, 0.0, "", 0.0, kInfinity, {}, {}, {}, kInfinity, {},
              0.0, 0.0, {}};
    c.curve = CurveSettingsOf(c.read);
    c.curveDecelKmhPerS = CurveDecelerationKmhPerS(c.curve);
    const bool emergency = c.read.pEnabled < 0;
    c.brakeKmhPerS = emergency ? sc.vehicle.emergencyKmhPerS : sc.vehicle.brakeKmhPerS.back();
    c.brakeName = emergency ? "emergency" : "full service";
    // The longest frame: the demand of one frame reaches the brake in the next.
    const int64_t frameMs = sc.framesPerSecond > 0 ? (1000 + sc.framesPerSecond - 1) / sc.framesPerSecond : sc.frameMs;
    c.frameS = static_cast<double>(frameMs) / 1000.0;
    c.reachM = sc.hasEndPosition ? sc.endPositionM : kInfinity;
    c.limits = LimitSections(sc);
    // A limit in slot 0 ends as the plug-in's meter counts: on the smallest
    // wheel that is well before its nominal end.
    const double smallestWheelFactor =
        static_cast<double>(kNominalWheelDiameterMm) /
        static_cast<double>(WheelDiameterForRemainder(static_cast<uint32_t>(kWheelDrawModulus - 1)));
    for (const LimitSection& l : c.limits) {
        c.limitHeldToM.push_back(l.slot == 0 ? std::min(l.toM, Limit0RetiredAtM(l, smallestWheelFactor)) : l.toM);
    }
    c.spans = StopTargetSpans(sc);
    NoTargetCurve(c);
    c.driverTopKmh = DriverTopKmh(sc);
    double layoutFromM = 0.0;
    double layoutToM = 0.0;
    LayoutExtent(sc, layoutFromM, layoutToM);
    c.envelopeToM = std::min({c.reachM, layoutToM + 1.0, sc.startPositionM + kEnvelopeLongestM});

    std::vector<Finding> out;
    CheckSettings(c, out);
    CheckDriverSpeed(c, out);
    CheckBeaconsPassed(c, out);
    if (c.read.pEnabled != 0) {
        const std::vector<int> explained = CheckSignalNumbers(c, out);
        for (std::size_t i = 0; i < sc.signals.size(); ++i) {
            const Signal& s = sc.signals[i];
            const int index = static_cast<int>(i);
            if (s.initialState == 0 && s.positionM > sc.startPositionM && s.positionM <= c.reachM &&
                std::find(explained.begin(), explained.end(), index) == explained.end()) {
                CheckSignal(c, index, out);
            }
        }
        CheckLimits(c, out);
    }
    // A setting that makes the curves hopeful is an error where the layout
    // has an error at a signal or a limit (the setting may be part of that
    // harm); where it has none, no train runs into harm by it on this
    // layout, and it is a warning.
    const bool harmShown = std::any_of(out.begin(), out.end(), [](const Finding& f) {
        return f.severity == Severity::Error && f.hasPosition;
    });
    for (Finding& f : out) {
        if (!harmShown && (f.rule == "pdecelerate-above-braking" || f.rule == "margin-negative")) {
            f.severity = Severity::Warning;
            f.what += " (no signal or limit of this layout is passed or overrun by it)";
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
        if (a.hasPosition != b.hasPosition) {
            return !a.hasPosition;
        }
        return a.positionM < b.positionM || (a.positionM == b.positionM && a.line < b.line);
    });
    return out;
}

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
    std::string text = Printable(sc.file) + ":" + (f.line > 0 ? std::to_string(f.line) + ":" : "") + " " +
                       (f.severity == Severity::Error ? "error" : "warning") + ": " + f.subject + ": " + f.what + " [" +
                       f.rule + "]";
    if (!f.fix.empty()) {
        text += "\n  fix: " + f.fix;
    }
    return text;
}

}  // namespace sim
