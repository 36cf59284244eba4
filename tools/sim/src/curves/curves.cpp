// The curves of a layout: each stop target and each limit, sampled along
// the route through the plug-in's own curve functions, and curves.csv.
#include "curves/curves.h"

#include <algorithm>
#include <cmath>

#include "binding/plugin_curves.h"
#include "layout/layout.h"
#include "output/numbers.h"
#include "scenario/settings.h"

namespace sim {

namespace {

constexpr int kSamplesPerCurve = 400;     // points of one braking curve: smooth at the chart's width
constexpr double kLayoutPadShare = 0.02;  // the chart shows this much more on either side of the layout
constexpr double kLayoutPadLeastM = 20.0;

// firstM, lastM and kSamplesPerCurve - 1 points evenly between them.
std::vector<double> Positions(double firstM, double lastM) {
    std::vector<double> xs;
    for (int i = 0; i < kSamplesPerCurve; ++i) {
        xs.push_back(firstM + (lastM - firstM) * static_cast<double>(i) / static_cast<double>(kSamplesPerCurve - 1));
    }
    xs.back() = lastM;
    return xs;
}

void AppendValue(std::string& csv, double value) {
    csv += ',';
    if (std::isfinite(value)) {
        csv += FixedText(value, 3);
    }
}

}  // namespace

void CurvesChartExtent(const Scenario& sc, double& fromM, double& toM) {
    LayoutExtent(sc, fromM, toM);
    const double padM = std::max((toM - fromM) * kLayoutPadShare, kLayoutPadLeastM);
    fromM -= padM;
    toM += padM;
}

std::vector<TargetCurves> LayoutCurves(const Scenario& sc) {
    const CurveSettings curve = CurveSettingsOf(PluginSettingsOf(sc));
    double layoutFromM = 0.0;
    double layoutToM = 0.0;
    LayoutExtent(sc, layoutFromM, layoutToM);
    std::vector<TargetCurves> curves;
    const std::vector<StopTargetSpan> spans = StopTargetSpans(sc);
    for (const SpanGroup& group : RepeatedTargetGroups(spans)) {
        const StopTargetSpan& first = spans[group.first];
        const StopTargetSpan& last = spans[group.last];
        TargetCurves t;
        t.stop = true;
        t.name = last.signalIndex >= 0 ? sc.signals[static_cast<std::size_t>(last.signalIndex)].name
                                       : "stop target at " + FixedText(last.pointM, 1) + " m";
        t.beaconM = first.beaconM;
        t.pointM = last.pointM;
        // The plug-in holds the target until a beacon drops it: no curve
        // past that beacon, even where its point lies further on.
        const double curveEndM = std::min(last.pointM, last.endM);
        for (const double x : Positions(first.beaconM, curveEndM)) {
            // The repeat in force there.
            const StopTargetSpan* span = &first;
            for (std::size_t i = group.first; i <= group.last; ++i) {
                if (spans[i].beaconM <= x) {
                    span = &spans[i];
                }
            }
            const double distanceM = span->pointM - x;
            // A stop-target intervention never ends by speed.
            t.points.push_back(
                CurvePoint{x, distanceM, StopCurveKmh(curve, distanceM), StopWarningKmh(curve, distanceM), 0.0});
        }
        curves.push_back(t);
    }
    for (const LimitSection& limit : LimitSections(sc)) {
        if (limit.toM <= limit.fromM) {
            continue;  // never applies
        }
        TargetCurves t;
        t.name = std::to_string(limit.speedKmh) + " km/h limit at " + FixedText(limit.fromM, 1) + " m";
        t.beaconM = limit.beaconM;
        t.pointM = limit.fromM;
        std::vector<double> xs = Positions(limit.beaconM, limit.fromM);
        xs.push_back(std::min(limit.toM, std::max(layoutToM, limit.fromM)));
        for (const double x : xs) {
            // The approach warning and the release speed use the limit's own
            // distance; the brake curve of slot 0 ends a metre further out.
            const double distanceM = limit.fromM - x;
            t.points.push_back(CurvePoint{
                x, distanceM, LimitCurveKmh(curve, LimitCurveDistanceM(limit, x), limit.speedKmh),
                LimitWarningKmh(curve, distanceM, limit.speedKmh), LimitReleaseKmh(curve, distanceM, limit.speedKmh)});
        }
        curves.push_back(t);
    }
    return curves;
}

std::string CurvesCsv(const Scenario& sc, const std::vector<TargetCurves>& curves) {
    std::string csv = "curve,kind,position_m,distance_m,permitted_kmh,warning_kmh,release_kmh\n";
    for (const TargetCurves& t : curves) {
        for (const CurvePoint& p : t.points) {
            csv += t.name + "," + (t.stop ? "stop" : "limit") + "," + FixedText(p.positionM, 3);
            AppendValue(csv, p.distanceM);
            AppendValue(csv, p.permittedKmh);
            AppendValue(csv, p.warningKmh);
            AppendValue(csv, p.releaseKmh);
            csv += '\n';
        }
        // A blank line: the chart's curves break between targets.
        csv += '\n';
    }
    // The line speed, capped by the plug-in's ceiling, as steps.
    const double ceilingKmh = static_cast<double>(PluginSettingsOf(sc).maxSpeedKmh);
    double fromM = 0.0;
    double toM = 0.0;
    CurvesChartExtent(sc, fromM, toM);
    std::vector<double> changes = {fromM};
    for (const LineSpeed& l : sc.lineSpeeds) {
        if (l.fromM > fromM && l.fromM < toM) {
            changes.push_back(l.fromM);
        }
    }
    changes.push_back(toM);
    for (const double x : changes) {
        csv += "line speed,line," + FixedText(x, 3) + ",";
        AppendValue(csv, std::min(LineSpeedAt(sc, x, ceilingKmh), ceilingKmh));
        csv += ",,\n";
    }
    return csv;
}

}  // namespace sim
