/*
 * Answers the questions about place that the simulator and charts ask of a layout. GradientAt and
 * LineSpeedAt binary-search lists that must be sorted by fromM, and each entry applies from its
 * own fromM until the next one begins. LayoutExtent starts from the scenario's start and end and
 * widens that range to include everything placed on the route, including points where limits
 * begin. ChartMarks lists the signals, stop targets, marks and beacons in that order. It runs
 * StopTargetSpans with each signal's initial state, so targets are placed as a nominal wheel would
 * meet them.
 */
#include <algorithm>
#include <cmath>

#include "layout/layout.h"

namespace sim {

double GradientAt(const std::vector<Gradient>& gradients, double positionM) {
    // upper_bound returns the first gradient that starts after positionM, so the one before it is
    // in force. With gradients at 0 and 500, position 500 gets the second one and position -10
    // gets none.
    const auto after = std::upper_bound(gradients.begin(), gradients.end(), positionM,
                                        [](double x, const Gradient& g) { return x < g.fromM; });
    return after == gradients.begin() ? 0.0 : (after - 1)->permille;
}

double LineSpeedAt(const Scenario& scenario, double positionM, double otherwiseKmh) {
    const auto after = std::upper_bound(scenario.lineSpeeds.begin(), scenario.lineSpeeds.end(), positionM,
                                        [](double x, const LineSpeed& l) { return x < l.fromM; });
    // Before the first entry, or with no entries at all, the caller's fallback is returned.
    return after == scenario.lineSpeeds.begin() ? otherwiseKmh : (after - 1)->speedKmh;
}

void LayoutExtent(const Scenario& sc, double& fromM, double& toM) {
    fromM = sc.startPositionM;
    // The end is never placed before the start.
    toM = sc.hasEndPosition ? std::max(sc.endPositionM, fromM) : fromM;
    const auto take = [&](double x) {
        // Skips infinite or NaN positions so they cannot stretch the range.
        if (std::isfinite(x)) {
            fromM = std::min(fromM, x);
            toM = std::max(toM, x);
        }
    };
    for (const Beacon& b : sc.beacons) {
        take(b.positionM);
    }
    for (const Signal& s : sc.signals) {
        take(s.positionM);
    }
    for (const Mark& m : sc.marks) {
        take(m.positionM);
    }
    for (const Gradient& g : sc.gradients) {
        take(g.fromM);
    }
    for (const LineSpeed& l : sc.lineSpeeds) {
        take(l.fromM);
    }
    // A limit's starting point can lie well past its beacon, so without this the extent could end
    // before the limit begins.
    for (const LimitSection& l : LimitSections(sc)) {
        take(l.fromM);
    }
    // Pads a layout that is a single point, or very short, so a chart still has some width.
    if (toM - fromM < kLayoutLeastM) {
        toM = fromM + kLayoutLeastM;
    }
}

// Any state other than 0 is drawn as clear.
const char* SignalMarkKind(int32_t state) { return state == 0 ? "signal" : "clear-signal"; }

std::vector<ChartMark> ChartMarks(const Scenario& sc) {
    constexpr double kSameM = 0.5;  // a target this near its signal is shown by the signal's line
    std::vector<ChartMark> marks;
    for (const Signal& signal : sc.signals) {
        marks.push_back(ChartMark{signal.positionM, SignalMarkKind(signal.initialState), signal.name, -1, -1});
    }
    for (const StopTargetSpan& span : StopTargetSpans(sc)) {
        const Signal* signal =
            span.signalIndex >= 0 ? &sc.signals[static_cast<std::size_t>(span.signalIndex)] : nullptr;
        // A target within kSameM of its own signal is already shown by the signal's line.
        const bool atSignal = signal != nullptr && std::abs(signal->positionM - span.pointM) <= kSameM;
        // Skips a target that lies within kSameM of one already added, so a target registered
        // again by repeating beacons is drawn once.
        const bool shown = std::any_of(marks.begin(), marks.end(), [&](const ChartMark& m) {
            return m.kind == "target" && std::abs(m.positionM - span.pointM) <= kSameM;
        });
        if (!atSignal && !shown) {
            marks.push_back(
                ChartMark{span.pointM, "target", signal != nullptr ? "target " + signal->name : "stop target", -1, -1});
        }
    }
    for (const Mark& mark : sc.marks) {
        marks.push_back(ChartMark{mark.positionM, "mark", mark.name, -1, -1});
    }
    for (const Beacon& b : sc.beacons) {
        marks.push_back(ChartMark{b.positionM, "beacon", std::to_string(b.type), -1, -1});
    }
    return marks;
}

}  // namespace sim
