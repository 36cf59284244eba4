// A sweep's charts: the heatmap of the smallest stopping margin over two
// axes, and the margin chart against entry speed.
#include <algorithm>
#include <cmath>
#include <map>

#include "output/chart.h"
#include "output/numbers.h"
#include "sweep/tally.h"

namespace sim {

namespace {

constexpr std::size_t kMarginSeries = 12;  // lines of the margin chart at most
constexpr std::size_t kCellLabels = 400;   // heatmap cells labelled with their margin up to this many
constexpr int kSweepChartWidthPx = 1100;
constexpr int kHeatmapHeightPx = 760;
constexpr int kMarginHeightPx = 640;

}  // namespace

// (file order among equals).
std::vector<std::size_t> SweepTally::VaryingAxes() const {
    std::vector<std::size_t> varying;
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1) {
            varying.push_back(a);
        }
    }
    std::stable_sort(varying.begin(), varying.end(), [&](std::size_t x, std::size_t y) {
        return sw_.axes[x].values.size() > sw_.axes[y].values.size();
    });
    return varying;
}

bool SweepTally::Margin(const RunRow& r, int signal, double& marginM) const {
    return ReadNumber(r.fields[cols_.signals + 3 * static_cast<std::size_t>(signal) + 1], marginM);
}

std::string SweepTally::AxisLabel(std::size_t a) const {
    const SweepAxis& axis = sw_.axes[a];
    return axis.name + (axis.unit.empty() ? std::string() : " (" + axis.unit + ")");
}

// A tics list of an axis's value texts at their indexes.
std::string SweepTally::Tics(std::size_t a, std::size_t every) const {
    const SweepAxis& axis = sw_.axes[a];
    std::string tics = "(";
    for (std::size_t i = 0; i < axis.texts.size(); i += every) {
        tics += (i == 0 ? "" : ", ") + GnuplotString(axis.texts[i]) + " " + std::to_string(i);
    }
    return tics + ")";
}


// heatmap.csv and heatmap.gp: the smallest margin over the two axes that
// vary most, each cell the worst run among those of the other axes.
void SweepTally::Heatmap(int signal, std::string& data, std::string& script) const {
    const std::vector<std::size_t> varying = VaryingAxes();
    const bool hasX = !varying.empty();
    const bool hasY = varying.size() > 1;
    const std::size_t xAxis = hasX ? varying[0] : 0;
    const std::size_t yAxis = hasY ? varying[1] : 0;
    std::map<std::pair<std::size_t, std::size_t>, double> cells;
    for (const RunRow& r : runs_) {
        double marginM = 0.0;
        if (!Margin(r, signal, marginM)) {
            continue;
        }
        const std::vector<std::size_t> at = AxisValueIndexes(sw_, r.run);
        const std::pair<std::size_t, std::size_t> cell(hasX ? at[xAxis] : 0, hasY ? at[yAxis] : 0);
        const auto found = cells.find(cell);
        if (found == cells.end() || marginM < found->second) {
            cells[cell] = marginM;
        }
    }
    double lowM = 0.0;
    double highM = 1.0;
    data = "x_index,y_index,smallest_margin_m\n";
    for (const auto& cell : cells) {
        lowM = std::min(lowM, cell.second);
        highM = std::max(highM, cell.second);
        data += std::to_string(cell.first.first) + "," + std::to_string(cell.first.second) + "," +
                FixedText(cell.second, 2) + "\n";
    }
    const std::size_t columns = hasX ? sw_.axes[xAxis].values.size() : 1;
    const std::size_t rowsCount = hasY ? sw_.axes[yAxis].values.size() : 1;
    const std::string name = sw_.base.signals[static_cast<std::size_t>(signal)].name;
    script = ChartPreamble("Heatmap of a sweep", "heatmap", kSweepChartWidthPx, kHeatmapHeightPx, sw_.title, false);
    script += "set xlabel " + GnuplotString(hasX ? AxisLabel(xAxis) : std::string("(one run per cell)")) +
              " noenhanced\n";
    script += "set ylabel " + GnuplotString(hasY ? AxisLabel(yAxis) : std::string("")) + " noenhanced\n";
    script += "set cblabel " +
              GnuplotString("smallest stopping margin before " + name +
                            " (m), the worst of the other axes; below 0: passed at stop, stood this far past") +
              " noenhanced\n";
    script += "set xrange [-0.5:" + FixedText(static_cast<double>(columns) - 0.5, 2) + "]\n";
    script += "set yrange [-0.5:" + FixedText(static_cast<double>(rowsCount) - 0.5, 2) + "]\n";
    const std::size_t xEvery = columns > 24 ? columns / 12 : 1;
    const std::size_t yEvery = rowsCount > 24 ? rowsCount / 12 : 1;
    script += hasX ? "set xtics " + Tics(xAxis, xEvery) + " noenhanced\n" : "unset xtics\n";
    script += hasY ? "set ytics " + Tics(yAxis, yEvery) + " noenhanced\n" : "unset ytics\n";
    script += "set tics nomirror out\nunset key\n";
    // Passes in reds, margins up to 10 m in yellows, wider ones in greens:
    // the border between red and yellow is where the protection runs out.
    script += "set cbrange [" + FixedText(lowM, 2) + ":" + FixedText(highM, 2) + "]\n";
    std::string palette;
    if (lowM < 0.0) {
        palette += FixedText(lowM, 2) + " '#67001f', 0 '#f4a582', ";
    }
    palette += "0 '#fee08b'";
    if (highM > 10.0) {
        palette += ", 10 '#d9ef8b', " + FixedText(highM, 2) + " '#1a9850'";
    } else {
        palette += ", " + FixedText(highM, 2) + " '#d9ef8b'";
    }
    script += "set palette defined (" + palette + ")\n";
    // Pixels: one sharp rectangle a cell, not a smoothed picture.
    script += "plot 'heatmap.csv' skip 1 using 1:2:3 with image pixels";
    if (columns * rowsCount <= kCellLabels) {
        // White on the dark reds of the passes, black elsewhere.
        script += ", '' skip 1 using 1:2:($3 < 0 ? sprintf('%.0f', $3) : '') with labels font ',9' tc rgb 'white'"
                  ", '' skip 1 using 1:2:($3 >= 0 ? sprintf('%.0f', $3) : '') with labels font ',9' tc rgb 'black'";
    }
    script += "\n";
}

// margin.csv and margin.gp: the smallest margin against entry speed (or

// the axis that varies most), one line per frame time (or none).
void SweepTally::MarginChart(int signal, std::string& data, std::string& script) const {
    const std::vector<std::size_t> varying = VaryingAxes();
    int xAxis = -1;
    int series = -1;
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1 && sw_.axes[a].kind == AxisKind::EntrySpeed) {
            xAxis = static_cast<int>(a);
        }
    }
    if (xAxis < 0 && !varying.empty()) {
        xAxis = static_cast<int>(varying[0]);
    }
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1 && sw_.axes[a].kind == AxisKind::Frame && static_cast<int>(a) != xAxis) {
            series = static_cast<int>(a);
        }
    }
    const std::size_t xCount = xAxis >= 0 ? sw_.axes[static_cast<std::size_t>(xAxis)].values.size() : 1;
    const std::size_t sCount = series >= 0 ? sw_.axes[static_cast<std::size_t>(series)].values.size() : 1;
    std::map<std::pair<std::size_t, std::size_t>, double> points;  // (series, x) -> smallest margin
    for (const RunRow& r : runs_) {
        double marginM = 0.0;
        if (!Margin(r, signal, marginM)) {
            continue;
        }
        const std::vector<std::size_t> at = AxisValueIndexes(sw_, r.run);
        const std::pair<std::size_t, std::size_t> key(series >= 0 ? at[static_cast<std::size_t>(series)] : 0,
                                                      xAxis >= 0 ? at[static_cast<std::size_t>(xAxis)] : 0);
        const auto found = points.find(key);
        if (found == points.end() || marginM < found->second) {
            points[key] = marginM;
        }
    }
    // Numbers on the x axis where the axis has them, else the values' places.
    bool numericX = xAxis >= 0;
    for (std::size_t i = 0; numericX && i < xCount; ++i) {
        numericX = std::isfinite(sw_.axes[static_cast<std::size_t>(xAxis)].values[i]);
    }
    const std::size_t every = sCount > kMarginSeries ? (sCount + kMarginSeries - 1) / kMarginSeries : 1;
    const std::string name = sw_.base.signals[static_cast<std::size_t>(signal)].name;
    data = "# smallest margin before " + name + " (m) per " +
           (series >= 0 ? sw_.axes[static_cast<std::size_t>(series)].column : std::string("sweep")) +
           "; one block each\n";
    std::string plots;
    std::size_t block = 0;
    for (std::size_t s = 0; s < sCount; s += every) {
        data += "\n\nx,smallest_margin_m\n";
        for (std::size_t x = 0; x < xCount; ++x) {
            const auto found = points.find({s, x});
            if (found != points.end()) {
                data += (numericX ? sw_.axes[static_cast<std::size_t>(xAxis)].texts[x] : std::to_string(x)) + "," +
                        FixedText(found->second, 2) + "\n";
            }
        }
        const std::string title =
            series >= 0 ? sw_.axes[static_cast<std::size_t>(series)].texts[s] + " " +
                              sw_.axes[static_cast<std::size_t>(series)].unit
                        : std::string("all runs");
        plots += std::string(plots.empty() ? "plot " : ", ") + "'margin.csv' index " + std::to_string(block) +
                 " skip 1 using 1:2 with linespoints lw 2 pt 7 ps 0.6 title " + GnuplotString(title);
        ++block;
    }
    script = ChartPreamble("Margin chart of a sweep", "margin", kSweepChartWidthPx, kMarginHeightPx, sw_.title, false);
    script += "set xlabel " +
              GnuplotString(xAxis >= 0 ? AxisLabel(static_cast<std::size_t>(xAxis)) : std::string("")) +
              " noenhanced\n";
    script += "set ylabel " +
              GnuplotString("smallest margin before " + name + " (m); below 0: passed at stop") + " noenhanced\n";
    if (xAxis >= 0 && !numericX) {
        script += "set xtics " + Tics(static_cast<std::size_t>(xAxis), xCount > 24 ? xCount / 12 : 1) +
                  " noenhanced\n";
    }
    script += "set grid xtics ytics lc rgb '#dddddd'\n";
    script += "set key outside right top title " +
              GnuplotString(series >= 0 ? AxisLabel(static_cast<std::size_t>(series)) : std::string("")) +
              " noenhanced\n";
    script += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lw 1.5 lc rgb '#d62728'\n";
    script += "set label 1 'signal' at graph 0.01, first 0 offset 0,0.6 tc rgb '#d62728'\n";
    script += plots + "\n";
}

}  // namespace sim
