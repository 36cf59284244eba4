/*
 * Computes, from the scenario layout alone, the speeds the plug-in's curves allow and writes them
 * out for charting. LayoutCurves samples every group of repeated stop targets and every limit
 * section into points that carry the permitted, warning and release speeds, using the settings
 * from PluginSettingsOf. CurvesCsv flattens those points and adds the line speed as steps.
 * CurvesRouteCsv writes the chart marks and the gradient profile, and CurvesScript writes a
 * gnuplot script that reads both CSV files by column. CurvesCommand ties these together: it loads
 * the scenario and any settings file, prepares the folder, lays out the labels over the padded
 * layout extent and writes the three files.
 */
#include "curves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "layout.h"
#include "plugin_curves.h"
#include "simulator.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Positions uses this count, so each stop curve has 400 points and each limit curve 401, counting
// the extra point at the limit's end.
constexpr int kSamplesPerCurve = 400;     // points of one braking curve: smooth at the chart's width
// The padding is max(extent × 0.02, 20 m): a layout from 0 to 5000 m gets 100 m on each side, and
// one from 0 to 300 m gets 20 m.
constexpr double kLayoutPadShare = 0.02;  // the chart shows this much more on either side of the layout
// Also the least length LayoutExtent gives a layout, so a route with a single position still has a
// 20 m chart.
constexpr double kLayoutPadLeastM = 20.0;

// The chart's layout, as for the run chart: labels of signals, targets and
// marks in rows above the speeds, beacon types beneath them.
constexpr int kChartWidthPx = 1200;
constexpr int kChartHeightPx = 680;
// The plot width in pixels that PlaceLabels gets, together with the character widths below, to
// judge whether labels in the same row would overlap.
constexpr double kChartPlotPx = 1000.0;
constexpr int kTopLabelRows = 3;
constexpr int kBeaconLabelRows = 2;
constexpr double kTopLabelCharPx = 6.5;
constexpr double kBeaconLabelCharPx = 5.2;

// Copies only the deceleration, margin and maximum speed that the curve functions need.
CurveSettings CurveSettingsOf(const Scenario& sc) {
    const EffectiveSettings read = PluginSettingsOf(sc);
    CurveSettings curve;
    curve.decelerationKmhPerS = read.decelerationKmhPerS;
    curve.marginM = read.marginM;
    curve.maxSpeedKmh = read.maxSpeedKmh;
    return curve;
}

// Where the layout begins and ends: the start, and everything placed on
// the route.
void LayoutExtent(const Scenario& sc, double& fromM, double& toM) {
    fromM = sc.startPositionM;
    // The end position can only lengthen the extent, never put its end before the start.
    toM = sc.hasEndPosition ? std::max(sc.endPositionM, fromM) : fromM;
    const auto take = [&](double x) {
        // Non-finite positions are skipped, so an open-ended value cannot stretch the chart
        // without bound.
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
    // Gradients, line speeds and limit sections add only their starting points.
    for (const Gradient& g : sc.gradients) {
        take(g.fromM);
    }
    for (const LineSpeed& l : sc.lineSpeeds) {
        take(l.fromM);
    }
    for (const LimitSection& l : LimitSections(sc)) {
        take(l.fromM);
    }
    if (toM - fromM < kLayoutPadLeastM) {
        toM = fromM + kLayoutPadLeastM;
    }
}

// firstM, lastM and kSamplesPerCurve - 1 points evenly between them.
std::vector<double> Positions(double firstM, double lastM) {
    // Spreads the points evenly: from 0 to 399 m the step is exactly 1 m. When firstM equals
    // lastM, every point is the same position.
    std::vector<double> xs;
    for (int i = 0; i < kSamplesPerCurve; ++i) {
        xs.push_back(firstM + (lastM - firstM) * static_cast<double>(i) / static_cast<double>(kSamplesPerCurve - 1));
    }
    // Pins the last point to lastM exactly, so rounding in the division cannot leave the curve
    // short of its end.
    xs.back() = lastM;
    return xs;
}

// A non-finite value leaves the field empty, and the script's shown() reads an empty field as NaN,
// which leaves a gap in the line.
void AppendValue(std::string& csv, double value) {
    csv += ',';
    if (std::isfinite(value)) {
        csv += FixedText(value, 3);
    }
}

std::string CurvesRouteCsv(const Scenario& sc, std::vector<ChartMark>& marks, double fromM, double toM) {
    // Mark rows leave the value column empty; the gradient rows use row -1, so the label plots
    // skip them.
    std::string csv = "position_m,kind,label,row,value\n";
    for (const ChartMark& m : marks) {
        csv += FixedText(m.positionM, 3) + "," + m.kind + "," + m.label + "," + std::to_string(m.row) + ",\n";
    }
    // The gradient profile, as steps from each change to the layout's end.
    double permille = 0.0;
    csv += FixedText(fromM, 3) + ",gradient,,-1," + FixedText(permille, 3) + "\n";
    for (const Gradient& g : sc.gradients) {
        if (g.fromM > fromM && g.fromM < toM) {
            csv += FixedText(g.fromM, 3) + ",gradient,,-1," + FixedText(permille, 3) + "\n";
            csv += FixedText(g.fromM, 3) + ",gradient,,-1," + FixedText(g.permille, 3) + "\n";
        }
        // A change past the layout's end is ignored, so the closing row keeps the last value in
        // range.
        permille = g.fromM <= toM ? g.permille : permille;
    }
    csv += FixedText(toM, 3) + ",gradient,,-1," + FixedText(permille, 3) + "\n";
    return csv;
}

std::string CurvesScript(const Scenario& sc, const std::vector<TargetCurves>& curves, double fromM, double toM) {
    const EffectiveSettings read = PluginSettingsOf(sc);
    double fastestKmh = static_cast<double>(read.maxSpeedKmh);
    for (const LineSpeed& l : sc.lineSpeeds) {
        fastestKmh = std::max(fastestKmh, l.speedKmh);
    }
    // Rounds the axis up to the next 10 km/h above 1.05 × the fastest speed: 120 km/h gives 126
    // and then a top of 130. It stops at 1000.
    double top = 10.0;
    while (top < fastestKmh * 1.05 && top < 1000.0) {
        top += 10.0;
    }
    // Takes at least 5 ‰. The y2 range of −1.6 to 6 times this, for example −16 to 60 at 10 ‰,
    // keeps the gradient line in the lowest part of the chart.
    double steepest = 5.0;
    for (const Gradient& g : sc.gradients) {
        steepest = std::max(steepest, std::abs(g.permille));
    }
    // Converts a share of the top speed into a speed on the y axis. The range from −0.22 to 1.26
    // leaves bands below zero for beacon labels and above the top for the other labels.
    const auto y = [&](double share) { return FixedText(share * top, 2); };
    const std::string title = (sc.title.empty() ? std::string("route") : sc.title) + ": curves of the plug-in";
    std::string gp;
    gp += "# The curves of a route's layout: gnuplot curves.gp (in this folder) writes curves.svg.\n";
    gp += "set terminal svg size " + std::to_string(kChartWidthPx) + "," + std::to_string(kChartHeightPx) +
          " dynamic background rgb 'white' font 'Helvetica,12'\n";
    gp += "set output 'curves.svg'\n";
    gp += "set datafile separator ','\n";
    gp += "shown(c) = strcol(c) eq '' ? NaN : real(strcol(c))\n";
    gp += "set title " + GnuplotString(title) + " noenhanced\n";
    gp += "set xlabel 'position (m)'\nset ylabel 'speed (km/h)'\nset y2label 'gradient (permille)'\n";
    gp += "set grid xtics ytics lc rgb '#dddddd'\n";
    // The tick step is 10 km/h up to 60, 20 km/h up to 150, and 50 km/h above that.
    gp += "set ytics nomirror 0," + std::to_string(top <= 60.0 ? 10 : top <= 150.0 ? 20 : 50) + "\n";
    if (!sc.gradients.empty()) {
        gp += "set y2tics\n";
    } else {
        gp += "unset y2label\n";
    }
    gp += "set xrange [" + FixedText(fromM, 3) + ":" + FixedText(toM, 3) + "]\n";
    gp += "set yrange [" + y(-0.22) + ":" + y(1.26) + "]\n";
    // The gradient keeps to the lower part of the chart.
    gp += "set y2range [" + FixedText(-steepest * 1.6, 2) + ":" + FixedText(steepest * 6.0, 2) + "]\n";
    gp += "set key outside bottom center horizontal maxrows 2\n";
    // The limit sections shaded, with their speed.
    int section = 0;
    for (const TargetCurves& t : curves) {
        if (t.stop || t.points.size() < 2) {
            continue;
        }
        ++section;
        const double endM = std::min(t.points.back().positionM, toM);
        gp += "set object " + std::to_string(section) + " rect from " + FixedText(t.pointM, 3) + ", graph 0 to " +
              FixedText(endM, 3) + ", graph 1 fc rgb '#1f77b4' fs transparent solid 0.10 noborder behind\n";
        gp += "set label " + std::to_string(section) + " '" + FixedText(t.points.back().permittedKmh, 0) +
              " km/h' at " + FixedText(t.pointM, 3) + ", first " + y(-0.04) +
              " offset 0.3,0 font ',9' tc rgb '#1f77b4'\n";
    }
    gp += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb '#444444'\n";
    // Draws a vertical line for each route row of the given kind, from y(−0.16) up by y(1.18).
    const auto lines = [&](const char* kind, const char* style) {
        return ", 'curves-route.csv' skip 1 using (strcol(2) eq '" + std::string(kind) + "' ? $1 : NaN):(" + y(-0.16) +
               "):(0):(" + y(1.18) + ") with vectors nohead " + style + " notitle";
    };
    // In curves.csv, column 3 is the position, 5 the permitted speed, 6 the warning speed and 7
    // the release speed. Rows of kind 'line' are drawn as steps, and all other rows as the curves.
    gp +=
        "plot 'curves.csv' skip 1 using 3:(strcol(2) eq 'line' ? shown(5) : NaN) with steps lw 2 lc rgb '#7f7f7f' "
        "title 'line speed'";
    gp +=
        ", '' skip 1 using 3:(strcol(2) ne 'line' ? shown(5) : NaN) with lines lw 2 lc rgb '#d62728' "
        "title 'permitted (brake curve)'";
    gp +=
        ", '' skip 1 using 3:(strcol(2) ne 'line' ? shown(6) : NaN) with lines lw 1.5 dt 2 lc rgb '#ff7f0e' "
        "title 'approach warning above'";
    gp +=
        ", '' skip 1 using 3:(strcol(2) ne 'line' ? shown(7) : NaN) with lines lw 1.5 dt 3 lc rgb '#2ca02c' "
        "title 'release speed'";
    if (!sc.gradients.empty()) {
        gp +=
            ", 'curves-route.csv' skip 1 using 1:(strcol(2) eq 'gradient' ? $5 : NaN) axes x1y2 with lines lw 1.5 "
            "lc rgb '#8c564b' title 'gradient'";
    }
    gp += lines("signal", "dt 2 lw 1.2 lc rgb '#d62728'");
    gp += lines("target", "dt 3 lw 1.2 lc rgb '#ff7f0e'");
    gp += lines("mark", "dt 4 lw 1 lc rgb '#7f7f7f'");
    gp += ", 'curves-route.csv' skip 1 using (strcol(2) eq 'beacon' ? $1 : NaN):(" + y(-0.21) + "):(0):(" + y(0.04) +
          ") with vectors nohead lc rgb '#999999' notitle";
    // Beacon labels stack upward by their row in column 4, and a row below 0 draws no label.
    gp += ", '' skip 1 using (strcol(2) eq 'beacon' && $4 >= 0 ? $1 : NaN):(" + y(-0.135) + " + $4 * " + y(0.05) +
          "):3 with labels noenhanced font ',8' tc rgb '#666666' notitle";
    // The label colour is picked from the kind, as a number that "tc rgb variable" reads.
    gp +=
        ", '' skip 1 using ((strcol(2) eq 'signal' || strcol(2) eq 'target' || strcol(2) eq 'mark') && $4 >= 0 ? "
        "$1 : NaN):(" +
        y(1.065) + " + $4 * " + y(0.065) +
        "):3:(strcol(2) eq 'signal' ? 0xd62728 : strcol(2) eq 'target' ? 0xff7f0e : 0x555555) with labels "
        "noenhanced font ',10' tc rgb variable notitle";
    gp += "\n";
    return gp;
}

}  // namespace

// Stop-target curves come first and limit curves after them. Of the layout extent, only its end is
// used, to close off limit curves.
std::vector<TargetCurves> LayoutCurves(const Scenario& sc) {
    const CurveSettings curve = CurveSettingsOf(sc);
    double layoutFromM = 0.0;
    double layoutToM = 0.0;
    LayoutExtent(sc, layoutFromM, layoutToM);
    std::vector<TargetCurves> curves;
    const std::vector<StopTargetSpan> spans = StopTargetSpans(sc);
    // One curve per group of repeated targets. It runs from the first beacon to the last target's
    // point and takes the name of the last target's signal, or its position when the target has no
    // signal.
    for (const SpanGroup& group : RepeatedTargetGroups(spans)) {
        const StopTargetSpan& first = spans[group.first];
        const StopTargetSpan& last = spans[group.last];
        TargetCurves t;
        t.stop = true;
        t.name = last.signalIndex >= 0 ? sc.signals[static_cast<std::size_t>(last.signalIndex)].name
                                       : "stop target at " + FixedText(last.pointM, 1) + " m";
        t.beaconM = first.beaconM;
        t.pointM = last.pointM;
        for (const double x : Positions(first.beaconM, last.pointM)) {
            // The repeat in force there.
            const StopTargetSpan* span = &first;
            // Uses the latest repeat whose beacon is at or before x. For x at the first beacon,
            // that is the group's first span.
            for (std::size_t i = group.first; i <= group.last; ++i) {
                if (spans[i].beaconM <= x) {
                    span = &spans[i];
                }
            }
            // The distance is to that repeat's own point, and the release speed is left at 0.
            const double distanceM = span->pointM - x;
            // A stop-target intervention never ends by speed.
            t.points.push_back(
                CurvePoint{x, distanceM, StopCurveKmh(curve, distanceM), StopWarningKmh(curve, distanceM), 0.0});
        }
        curves.push_back(t);
    }
    for (const LimitSection& limit : LimitSections(sc)) {
        // A section whose end is not after its start is skipped and gets no curve.
        if (limit.toM <= limit.fromM) {
            continue;  // never applies
        }
        TargetCurves t;
        t.name = std::to_string(limit.speedKmh) + " km/h limit at " + FixedText(limit.fromM, 1) + " m";
        t.beaconM = limit.beaconM;
        t.pointM = limit.fromM;
        // Samples from the beacon to the limit's start, then adds one point at the limit's end,
        // capped at the layout's end but never before the start. For a limit from 500 to 800 m, a
        // layout ending at 700 gives 700, and one ending at 400 gives 500.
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

// Writes one row per curve point. The line-speed rows that follow run from the padded layout
// start, through each change inside the padded range, to the padded end, and each speed is capped
// at the plug-in's maximum.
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
    LayoutExtent(sc, fromM, toM);
    // Uses the same padding as CurvesCommand, so the line speed covers the chart's whole x range.
    const double padM = std::max((toM - fromM) * kLayoutPadShare, kLayoutPadLeastM);
    std::vector<double> changes = {fromM - padM};
    for (const LineSpeed& l : sc.lineSpeeds) {
        if (l.fromM > fromM - padM && l.fromM < toM + padM) {
            changes.push_back(l.fromM);
        }
    }
    changes.push_back(toM + padM);
    for (const double x : changes) {
        csv += "line speed,line," + FixedText(x, 3) + ",";
        AppendValue(csv, std::min(LineSpeedAt(sc, x, ceilingKmh), ceilingKmh));
        csv += ",,\n";
    }
    return csv;
}

// Returns 0 for help or success, 2 for a usage, loading, settings or folder error, and 3 when
// writing fails.
int CurvesCommand(int argc, char** argv) {
    std::string settingsPath;
    std::string scenarioPath;
    std::string folderPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A "--settings" with nothing after it falls through to the unknown-option branch, as does
        // a lone "-".
        if (arg == "--settings" && i + 1 < argc) {
            settingsPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: route_sim curves [--settings <ini>] <scenario> <output-folder>\n"
                "  From the layout alone, the plug-in's curves for every stop target and speed\n"
                "  limit: the permitted (brake) curve, the speed from which the approach warning\n"
                "  is on and the release speed, beside the line speed. Writes curves.csv,\n"
                "  curves-route.csv and curves.gp (gnuplot curves.gp writes curves.svg) into\n"
                "  the output folder, which must be new, empty or one the simulator made.\n");
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "route_sim curves: unknown option %s\n", Printable(arg).c_str());
            return 2;
        } else if (scenarioPath.empty()) {
            scenarioPath = arg;
        } else if (folderPath.empty()) {
            folderPath = arg;
        } else {
            std::fprintf(stderr, "route_sim curves: one scenario and one output folder, not also %s\n",
                         Printable(arg).c_str());
            return 2;
        }
    }
    if (scenarioPath.empty() || folderPath.empty()) {
        std::fprintf(stderr, "usage: route_sim curves [--settings <ini>] <scenario> <output-folder>\n");
        return 2;
    }
    Scenario sc;
    std::string error;
    if (!LoadScenario(scenarioPath, sc, error)) {
        std::fprintf(stderr, "route_sim: %s\n", Printable(error).c_str());
        return 2;
    }
    // The settings file is applied after the scenario is loaded, and it changes the loaded
    // scenario.
    if (!settingsPath.empty() && !UseSettingsFile(settingsPath, sc, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return 2;
    }
    std::error_code fault;
    const fs::path folder = fs::absolute(folderPath, fault);
    if (!PrepareOutputFolder(folder.string(), CurveFiles(), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return 2;
    }
    const std::vector<TargetCurves> curves = LayoutCurves(sc);
    double fromM = 0.0;
    double toM = 0.0;
    LayoutExtent(sc, fromM, toM);
    const double padM = std::max((toM - fromM) * kLayoutPadShare, kLayoutPadLeastM);
    fromM -= padM;
    toM += padM;
    std::vector<ChartMark> marks = ChartMarks(sc);
    // Places the labels in two passes: signals, targets and marks in three rows above the speeds,
    // then beacons in two rows beneath them, each pass with its own character width.
    PlaceLabels(
        marks, [](const ChartMark& m) { return m.kind != "beacon"; }, false, fromM, toM, kTopLabelRows, kTopLabelCharPx,
        kChartPlotPx);
    PlaceLabels(
        marks, [](const ChartMark& m) { return m.kind == "beacon"; }, false, fromM, toM, kBeaconLabelRows,
        kBeaconLabelCharPx, kChartPlotPx);
    // Each file is truncated and rewritten. Because of the || chain, the first failure stops the
    // writing, so the later files are not written.
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
        file << text;
        return static_cast<bool>(file);
    };
    if (!write("curves.csv", CurvesCsv(sc, curves)) ||
        !write("curves-route.csv", CurvesRouteCsv(sc, marks, fromM, toM)) ||
        !write("curves.gp", CurvesScript(sc, curves, fromM, toM))) {
        std::fprintf(stderr, "route_sim: cannot write the curves into %s\n", folder.string().c_str());
        return 3;
    }
    // The limit count is the total number of curves less the stop curves.
    const auto stops = std::count_if(curves.begin(), curves.end(), [](const TargetCurves& t) { return t.stop; });
    std::printf("Curves of %s: %s stop target(s) and %s limit(s) in %s\n", Printable(sc.file).c_str(),
                std::to_string(stops).c_str(), std::to_string(static_cast<long long>(curves.size()) - stops).c_str(),
                (folder / "curves.csv").string().c_str());
    return 0;
}

}  // namespace sim
