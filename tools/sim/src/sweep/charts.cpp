// A sweep's charts: the heatmap of the smallest stopping margin over two
// axes, and the margin chart against entry speed.
#include <algorithm>
#include <cmath>
#include <limits>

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
// Heatmap bins an axis at most: neighbouring values share a bin beyond
// this, so that the cells stay few however many values an axis has.
constexpr std::size_t kHeatmapMostBins = 1000;

constexpr double kNoMargin = std::numeric_limits<double>::quiet_NaN();

// The bin of value `index` of `count` values cut into `bins`, and the first
// value of a bin; with as many bins as values, each value is its own bin.
std::size_t BinOf(std::size_t index, std::size_t count, std::size_t bins) {
    return static_cast<std::size_t>(static_cast<uint64_t>(index) * bins / count);
}
std::size_t FirstOfBin(std::size_t bin, std::size_t count, std::size_t bins) {
    return static_cast<std::size_t>((static_cast<uint64_t>(bin) * count + bins - 1) / bins);
}

// Folds a margin into a cell: the smallest margin stays.
void Smallest(double& cell, double marginM) {
    if (std::isnan(cell) || marginM < cell) {
        cell = marginM;
    }
}

}  // namespace

// (file order among equals).
std::vector<std::size_t> SweepFold::VaryingAxes() const {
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

// Where each run goes on the charts: fixed by the sweep's axes alone.
void SweepFold::LayOutCharts() {
    ChartLayout& c = chart_;
    const std::vector<std::size_t> varying = VaryingAxes();
    c.hasX = !varying.empty();
    c.hasY = varying.size() > 1;
    c.xAxis = c.hasX ? varying[0] : 0;
    c.yAxis = c.hasY ? varying[1] : 0;
    c.xBins = c.hasX ? std::min(sw_.axes[c.xAxis].values.size(), kHeatmapMostBins) : 1;
    c.yBins = c.hasY ? std::min(sw_.axes[c.yAxis].values.size(), kHeatmapMostBins) : 1;
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1 && sw_.axes[a].kind == AxisKind::EntrySpeed) {
            c.marginX = static_cast<int>(a);
        }
    }
    if (c.marginX < 0 && !varying.empty()) {
        c.marginX = static_cast<int>(varying[0]);
    }
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1 && sw_.axes[a].kind == AxisKind::Frame && static_cast<int>(a) != c.marginX) {
            c.series = static_cast<int>(a);
        }
    }
    c.xCount = c.marginX >= 0 ? sw_.axes[static_cast<std::size_t>(c.marginX)].values.size() : 1;
    c.sCount = c.series >= 0 ? sw_.axes[static_cast<std::size_t>(c.series)].values.size() : 1;
    c.every = c.sCount > kMarginSeries ? (c.sCount + kMarginSeries - 1) / kMarginSeries : 1;
}

// The charts show the first signal at stop that a run stopped before or
// passed. A row with a margin before an earlier signal than the one shown
// so far makes that one the chart's: no row before had a margin there, so
// its cells start empty and lose nothing.
void SweepFold::FoldCharts(const std::vector<std::size_t>& at) {
    const std::size_t shownUpTo =
        chartSignal_ >= 0 ? static_cast<std::size_t>(chartSignal_) + 1 : sw_.base.signals.size();
    for (std::size_t i = 0; i < shownUpTo; ++i) {
        if (sw_.base.signals[i].initialState == 0 && !fields_[cols_.signals + 3 * i + 1].empty()) {
            if (static_cast<int>(i) != chartSignal_) {
                chartSignal_ = static_cast<int>(i);
                cells_.assign(chart_.xBins * chart_.yBins, kNoMargin);
                points_.assign(((chart_.sCount + chart_.every - 1) / chart_.every) * chart_.xCount, kNoMargin);
            }
            break;
        }
    }
    double marginM = 0.0;
    if (chartSignal_ < 0 ||
        !ReadNumber(fields_[cols_.signals + 3 * static_cast<std::size_t>(chartSignal_) + 1], marginM)) {
        return;
    }
    const ChartLayout& c = chart_;
    const std::size_t x = c.hasX ? BinOf(at[c.xAxis], sw_.axes[c.xAxis].values.size(), c.xBins) : 0;
    const std::size_t y = c.hasY ? BinOf(at[c.yAxis], sw_.axes[c.yAxis].values.size(), c.yBins) : 0;
    Smallest(cells_[x * c.yBins + y], marginM);
    const std::size_t s = c.series >= 0 ? at[static_cast<std::size_t>(c.series)] : 0;
    if (s % c.every == 0) {
        const std::size_t px = c.marginX >= 0 ? at[static_cast<std::size_t>(c.marginX)] : 0;
        Smallest(points_[(s / c.every) * c.xCount + px], marginM);
    }
}

std::string SweepFold::AxisLabel(std::size_t a) const {
    const SweepAxis& axis = sw_.axes[a];
    return axis.name + (axis.unit.empty() ? std::string() : " (" + axis.unit + ")");
}

// A tics list of an axis's value texts at the places of its bins: each
// bin shows its first value.
std::string SweepFold::Tics(std::size_t a, std::size_t bins, std::size_t every) const {
    const SweepAxis& axis = sw_.axes[a];
    std::string tics = "(";
    for (std::size_t b = 0; b < bins; b += every) {
        tics += (b == 0 ? "" : ", ") + GnuplotString(axis.texts[FirstOfBin(b, axis.texts.size(), bins)]) + " " +
                std::to_string(b);
    }
    return tics + ")";
}


// heatmap.csv and heatmap.gp: the smallest margin over the two axes that
// vary most, each cell the worst run among those of the other axes.
void SweepFold::Heatmap(std::string& data, std::string& script) const {
    const ChartLayout& c = chart_;
    const bool hasX = c.hasX;
    const bool hasY = c.hasY;
    const std::size_t xAxis = c.xAxis;
    const std::size_t yAxis = c.yAxis;
    double lowM = 0.0;
    double highM = 1.0;
    data = "x_index,y_index,smallest_margin_m\n";
    for (std::size_t x = 0; x < c.xBins; ++x) {
        for (std::size_t y = 0; y < c.yBins; ++y) {
            const double cellM = cells_[x * c.yBins + y];
            if (std::isnan(cellM)) {
                continue;
            }
            lowM = std::min(lowM, cellM);
            highM = std::max(highM, cellM);
            data += std::to_string(x) + "," + std::to_string(y) + "," + FixedText(cellM, 2) + "\n";
        }
    }
    const std::size_t columns = c.xBins;
    const std::size_t rowsCount = c.yBins;
    const std::string name = sw_.base.signals[static_cast<std::size_t>(chartSignal_)].name;
    script = ChartPreamble("Heatmap of a sweep", "heatmap", kSweepChartWidthPx, kHeatmapHeightPx, sw_.title, false);
    script += "set xlabel " + GnuplotString(hasX ? AxisLabel(xAxis) : std::string("(one run per cell)")) +
              " noenhanced\n";
    script += "set ylabel " + GnuplotString(hasY ? AxisLabel(yAxis) : std::string("")) + " noenhanced\n";
    script += "set cblabel " +
              GnuplotString("smallest stopping margin before " + name +
                            " (m), the worst of the other axes; below 0: passed at stop, stood this far past") +
              " noenhanced\n";
    script += "set xrange [-0.5:" + FixedText(static_cast<double>(columns) - 0.5, 2) + "]\n";
    const std::size_t xEvery = columns > 24 ? columns / 12 : 1;
    if (!hasY) {
        // One axis that varies, or none: a heatmap of one row has no height
        // to draw, so the margins are drawn as a line over the axis's values.
        script += hasX ? "set xtics " + Tics(xAxis, columns, xEvery) + " noenhanced\n" : "unset xtics\n";
        script += "set ylabel " +
                  GnuplotString("smallest stopping margin before " + name +
                                " (m), the worst of the other axes; below 0: passed at stop") +
                  " noenhanced\n";
        script += "set yrange [" + FixedText(std::min(lowM, 0.0) - 5.0, 2) + ":" + FixedText(highM + 5.0, 2) + "]\n";
        script += "set grid ytics lc rgb '#dddddd'\nset tics nomirror out\nunset key\n";
        script += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb '#d62728'\n";
        script += "plot 'heatmap.csv' skip 1 using 1:3 with linespoints lw 2 pt 7 ps 0.8 lc rgb '#1f77b4'";
        if (columns <= kCellLabels) {
            script += ", '' skip 1 using 1:3:(sprintf('%.0f', $3)) with labels offset 0,1 font ',9' tc rgb 'black'";
        }
        script += "\n";
        return;
    }
    script += "set yrange [-0.5:" + FixedText(static_cast<double>(rowsCount) - 0.5, 2) + "]\n";
    const std::size_t yEvery = rowsCount > 24 ? rowsCount / 12 : 1;
    script += hasX ? "set xtics " + Tics(xAxis, columns, xEvery) + " noenhanced\n" : "unset xtics\n";
    script += hasY ? "set ytics " + Tics(yAxis, rowsCount, yEvery) + " noenhanced\n" : "unset ytics\n";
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
void SweepFold::MarginChart(std::string& data, std::string& script) const {
    const int xAxis = chart_.marginX;
    const int series = chart_.series;
    const std::size_t xCount = chart_.xCount;
    const std::size_t sCount = chart_.sCount;
    const std::size_t every = chart_.every;
    // Numbers on the x axis where the axis has them, else the values' places.
    bool numericX = xAxis >= 0;
    for (std::size_t i = 0; numericX && i < xCount; ++i) {
        numericX = std::isfinite(sw_.axes[static_cast<std::size_t>(xAxis)].values[i]);
    }
    const std::string name = sw_.base.signals[static_cast<std::size_t>(chartSignal_)].name;
    data = "# smallest margin before " + name + " (m) per " +
           (series >= 0 ? sw_.axes[static_cast<std::size_t>(series)].column : std::string("sweep")) +
           "; one block each\n";
    std::string plots;
    std::size_t block = 0;
    for (std::size_t s = 0; s < sCount; s += every) {
        data += "\n\nx,smallest_margin_m\n";
        for (std::size_t x = 0; x < xCount; ++x) {
            const double pointM = points_[(s / every) * xCount + x];
            if (!std::isnan(pointM)) {
                data += (numericX ? sw_.axes[static_cast<std::size_t>(xAxis)].texts[x] : std::to_string(x)) + "," +
                        FixedText(pointM, 2) + "\n";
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
        script += "set xtics " + Tics(static_cast<std::size_t>(xAxis), xCount, xCount > 24 ? xCount / 12 : 1) +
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
