// The curve view's chart: the route's marks and gradient profile beside
// the curves, and the gnuplot script that draws them.
#include <algorithm>
#include <cmath>

#include "curves/curves.h"
#include "output/chart.h"
#include "output/numbers.h"
#include "scenario/settings.h"

namespace sim {

namespace {

constexpr int kChartHeightPx = 680;

}  // namespace

// Each mark becomes one row with an empty value column, and label_x is filled only for marks given
// a label row (row >= 0). The gradient rows that follow all use row -1 and an empty label_x, so
// the value column holds only gradient numbers.
std::string CurvesRouteCsv(const Scenario& sc, const std::vector<ChartMark>& marks, double fromM, double toM) {
    std::string csv = "position_m,kind,label,row,value,label_x\n";
    for (const ChartMark& m : marks) {
        csv += FixedText(m.positionM, 3) + "," + m.kind + "," + m.label + "," + std::to_string(m.row) + ",," +
               (m.row >= 0 ? FixedText(m.labelX, 3) : std::string()) + "\n";
    }
    // The gradient profile, as steps from each change to the layout's end.
    double permille = 0.0;
    // The profile opens at fromM at 0 permille. Each change inside the range then writes two rows
    // at the same position, old value then new, so the line draws a vertical step. For example, 10
    // permille from 500 m gives the rows (500, 0) and (500, 10).
    csv += FixedText(fromM, 3) + ",gradient,,-1," + FixedText(permille, 3) + ",\n";
    for (const Gradient& g : sc.gradients) {
        if (g.fromM > fromM && g.fromM < toM) {
            csv += FixedText(g.fromM, 3) + ",gradient,,-1," + FixedText(permille, 3) + ",\n";
            csv += FixedText(g.fromM, 3) + ",gradient,,-1," + FixedText(g.permille, 3) + ",\n";
        }
        // Only a change at or before toM replaces the running value, so the closing row at toM
        // holds the last gradient begun within the chart.
        permille = g.fromM <= toM ? g.permille : permille;
    }
    csv += FixedText(toM, 3) + ",gradient,,-1," + FixedText(permille, 3) + ",\n";
    return csv;
}

std::string CurvesScript(const Scenario& sc, const std::vector<TargetCurves>& curves, double fromM, double toM) {
    const EffectiveSettings read = PluginSettingsOf(sc);
    // The speed axis must fit the plug-in's ceiling and every line speed, whichever is higher.
    double fastestKmh = static_cast<double>(read.maxSpeedKmh);
    for (const LineSpeed& l : sc.lineSpeeds) {
        fastestKmh = std::max(fastestKmh, l.speedKmh);
    }
    const double top = SpeedAxisTopKmh(fastestKmh);
    // The floor of 5 permille gives a flat route a usable y2 range, here -8 to 30.
    double steepest = 5.0;
    for (const Gradient& g : sc.gradients) {
        steepest = std::max(steepest, std::abs(g.permille));
    }
    // This turns a share of the axis top into speed text. With top 160, y(-0.22) gives -35.20 and
    // y(1.26) gives 201.60, which leaves room below zero for the section labels at y(-0.04) and
    // room above the top.
    const ChartHeight y = [&](double share) { return FixedText(share * top, 2); };
    const std::string title = (sc.title.empty() ? std::string("route") : sc.title) + ": curves of the plug-in";
    std::string gp = ChartPreamble("The curves of a route's layout", "curves", kRouteChartWidthPx, kChartHeightPx,
                                   title, true);
    gp += "set xlabel 'position (m)'\nset ylabel 'speed (km/h)'\nset y2label 'gradient (permille)'\n";
    gp += "set grid xtics ytics lc rgb '#dddddd'\n";
    // The tics start at 0, so the negative strip below the curves carries no speed tics.
    gp += "set ytics nomirror 0," + std::to_string(SpeedTicStepKmh(top)) + "\n";
    // The y2 axis is ticked only when the scenario has gradients; otherwise its label is removed
    // so no empty axis is named.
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
    // Stop targets and curves with fewer than two points get no shading. The section count numbers
    // the objects and labels 1, 2, ... so each one has its own gnuplot tag.
    for (const TargetCurves& t : curves) {
        if (t.stop || t.points.size() < 2) {
            continue;
        }
        ++section;
        // The shading runs from where the limit begins to its last sampled point, clipped at the
        // chart's right edge.
        const double endM = std::min(t.points.back().positionM, toM);
        gp += "set object " + std::to_string(section) + " rect from " + FixedText(t.pointM, 3) + ", graph 0 to " +
              FixedText(endM, 3) + ", graph 1 fc rgb '#1f77b4' fs transparent solid 0.10 noborder behind\n";
        gp += "set label " + std::to_string(section) + " '" + FixedText(t.points.back().permittedKmh, 0) +
              " km/h' at " + FixedText(t.pointM, 3) + ", first " + y(-0.04) +
              " offset 0.3,0 font ',9' tc rgb '#1f77b4'\n";
    }
    // A line at speed zero, needed because the y range reaches below zero.
    gp += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb '#444444'\n";
    // Column 2 picks the series and column 3 is the position. Line-speed rows are drawn as steps,
    // and all others as lines broken at the blank lines between targets.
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
    // The gradient rows of curves-route.csv, column 5, are drawn on the y2 axis.
    if (!sc.gradients.empty()) {
        gp +=
            ", 'curves-route.csv' skip 1 using 1:(strcol(2) eq 'gradient' ? $5 : NaN) axes x1y2 with lines lw 1.5 "
            "lc rgb '#8c564b' title 'gradient'";
    }
    gp += RouteMarkLines("curves-route.csv", "$1", y);
    // Labels are printed only for these four mark kinds.
    gp += RouteMarkLabels("curves-route.csv", "$1", y,
                          "(strcol(2) eq 'signal' || strcol(2) eq 'clear-signal' || strcol(2) eq 'target' || "
                          "strcol(2) eq 'mark')");
    gp += "\n";
    return gp;
}

}  // namespace sim
