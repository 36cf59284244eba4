// What the gnuplot charts share (the run chart, the curve view, a sweep's
// heatmap and margin chart): the quoting that keeps a shared file's texts
// from ever becoming script, the preamble, the speed axis and the route's
// marks with their labels placed so that none overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// A text as a gnuplot string constant that shows exactly that text and can
// do nothing else; use it with "noenhanced".
std::string GnuplotString(const std::string& text);

// A chart script's first lines: what it is (`about`), that gnuplot
// `name`.gp writes `name`.svg of the size beside it, comma-separated data,
// the title. With `emptyIsGap`, shown(c) reads an empty field as a gap in
// the line.
std::string ChartPreamble(const std::string& about, const std::string& name, int widthPx, int heightPx,
                          const std::string& title, bool emptyIsGap);

// The speed axis of a chart whose fastest speed is fastestKmh: rounded up
// to 10 km/h with 5 % to spare, and its tic step.
double SpeedAxisTopKmh(double fastestKmh);
int SpeedTicStepKmh(double topKmh);

// The route charts (the run chart and the curve view) are this wide; their
// plot area is about kRouteChartPlotPx of it. Signals, targets and marks
// are labelled in up to kTopLabelRows rows above the speeds, beacon types
// in kBeaconLabelRows rows beneath them.
constexpr int kRouteChartWidthPx = 1200;
constexpr double kRouteChartPlotPx = 1000.0;
constexpr int kTopLabelRows = 3;
constexpr int kBeaconLabelRows = 2;
constexpr double kTopLabelCharPx = 6.5;     // 10-point labels
constexpr double kBeaconLabelCharPx = 5.2;  // 8-point labels

// A thing of the route as a chart marks it: a line or tick, and a label.
struct ChartMark {
    double positionM = 0.0;
    std::string kind;        // "signal" (at stop), "clear-signal", "target", "mark" or "beacon"
    std::string label;
    int32_t reachedMs = -1;  // run time at which the front first reached it; -1: never
    int row = -1;            // its label's row, counted from the plot's edge; -1: no room for it
    double labelX = 0.0;     // where its label is centred: at the mark, or moved in to stay inside the plot
};

// Gives each label of the group a row so that no two labels in one row
// overlap on a plot `plotWidthPx` wide that shows x from fromX to toX (each
// mark at its position, or at the time it was reached); a label that fits
// no row of `rows`, or lies outside, gets -1. A label that would stick out
// of the plot at either end is moved in (labelX), so that it is not
// printed over the border and the axis beside it.
void PlaceLabels(std::vector<ChartMark>& marks, const std::function<bool(const ChartMark&)>& inGroup, bool byTime,
                 double fromX, double toX, int rows, double charPx, double plotWidthPx);

// Places the labels of both groups (signals, targets and marks above;
// beacons beneath) on a route chart showing fromX to toX.
void PlaceRouteLabels(std::vector<ChartMark>& marks, bool byTime, double fromX, double toX);

// The plot clauses that draw the route's marks from a route file (`file`,
// columns position, kind, label, row, and the label's x in column 6, read
// with the preamble's shown(c)), with
// `x` the expression of a mark's x and `y(share)` a height as a share of the speed axis: full-height lines
// at signals (red at stop, green cleared), targets and marks; beacon ticks with their labels beneath the
// speeds; and the labels above them of the marks that `topKinds` selects
// (a gnuplot condition on strcol(2)).
using ChartHeight = std::function<std::string(double share)>;
std::string RouteMarkLines(const std::string& file, const std::string& x, const ChartHeight& y);
std::string RouteMarkLabels(const std::string& file, const std::string& x, const ChartHeight& y,
                            const std::string& topKinds);

}  // namespace sim
