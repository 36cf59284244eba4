#include "check/check.h"

#include <algorithm>

#include "check/rules.h"
#include "text/lines.h"

namespace sim {

using namespace checking;

std::vector<Finding> CheckLayout(const Scenario& sc) {
    Context c{sc, PluginSettingsOf(sc), CurveSettings{}, 0.0, 0.0, "", 0.0, kInfinity, {}, {}};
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
    c.spans = StopTargetSpans(sc);

    std::vector<Finding> out;
    CheckSettings(c, out);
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
