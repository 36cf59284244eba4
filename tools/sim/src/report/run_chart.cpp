// The run chart: what it tracks of the frames, its data files beside the
// table (events.csv, route.csv) and its gnuplot script.
#include <algorithm>
#include <cstdlib>

#include "output/chart.h"
#include "layout/layout.h"
#include "output/numbers.h"
#include "report/report.h"

namespace sim {

namespace {

// Passed to ChartPreamble as the chart's height in pixels, beside the shared route chart width.
constexpr int kChartHeightPx = 700;

// Reverse running gives a negative speed; its size still widens the speed axis, so -12 km/h counts
// as 12.
double Magnitude(double speedKmh) { return speedKmh < 0.0 ? -speedKmh : speedKmh; }

}  // namespace

// Signal i of the scenario is kept at index i, with its initial state, because the marks of the
// signals come first in `marks` in the same order. Frame and Finish rely on this when they treat
// mark index m below the signal count as signal m.
ChartTracker::ChartTracker(const Scenario& scenario, std::vector<ChartMark>& marks) : marks_(marks) {
    for (const Signal& s : scenario.signals) {
        signalNames_.push_back(s.name);
        signalStates_.push_back(s.initialState);
    }
    // Each signal is still unreached. Once reached, its state is frozen and later host calls no
    // longer change it.
    signalReached_.assign(signalNames_.size(), false);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // At or behind the start is never reached, as a beacon there is never passed.
        if (marks[i].positionM > scenario.startPositionM) {
            order_.push_back(i);
        }
    }
    // Frame walks `order_` front to back, so it must be sorted by position. The stable sort keeps
    // marks at an equal position in their index order, so a signal's mark stays ahead of a later
    // mark at the same place.
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return marks[a].positionM < marks[b].positionM; });
}

// Speeds from the bar and the pattern count only while they are shown, so a hidden display value
// cannot stretch the axis. Positions are taken from every frame, including frames where the train
// moves backwards.
void ChartTracker::Frame(const FrameView& frame) {
    if (frame.barShown) {
        topKmh = std::max(topKmh, frame.barPermittedKmh);
    }
    if (frame.patternShown) {
        topKmh = std::max(topKmh, frame.patternPermittedKmh);
    }
    topKmh = std::max(topKmh, Magnitude(frame.motion.speedKmh));
    lowestM = std::min(lowestM, frame.motion.positionM);
    highestM = std::max(highestM, frame.motion.positionM);
    // The host's signal calls since the last frame: "signal <name> <state>".
    const std::string& inputs = *frame.inputs;
    // A match counts only at the start of the inputs or right after a ';'. For example, "signal S1
    // 2;signal S2 0" sets S1 to 2 and S2 to 0, while "xsignal S1 2" is skipped.
    for (std::size_t at = inputs.find("signal "); at != std::string::npos; at = inputs.find("signal ", at + 1)) {
        if (at > 0 && inputs[at - 1] != ';') {
            continue;
        }
        // 7 is the length of "signal ", so the name starts right after it.
        const std::size_t nameAt = at + 7;
        const std::size_t space = inputs.find(' ', nameAt);
        // If a call has no space after its name, parsing stops, so any calls after it in this
        // frame are not read either.
        if (space == std::string::npos) {
            break;
        }
        const std::string name = inputs.substr(nameAt, space - nameAt);
        for (std::size_t i = 0; i < signalNames_.size(); ++i) {
            // strtol reads the leading digits after the space, and text that is not a number gives
            // state 0. Every unreached signal with that name takes the state.
            if (signalNames_[i] == name && !signalReached_[i]) {
                signalStates_[i] = static_cast<int32_t>(std::strtol(inputs.c_str() + space + 1, nullptr, 10));
            }
        }
    }
    // Because `order_` is sorted, every mark at or behind the front is stamped once, with the time
    // of the first frame that reached it. If the front jumps from 90 m to 260 m, marks at 100 m
    // and 250 m get the same time. Running back never un-reaches a mark.
    while (next_ < order_.size() && marks_[order_[next_]].positionM <= frame.motion.positionM) {
        const std::size_t m = order_[next_];
        marks_[m].reachedMs = frame.timeMs;
        // Signals' marks come first, one a signal in the scenario's order:
        // a signal is drawn as it stood when the train met it.
        if (m < signalNames_.size()) {
            signalReached_[m] = true;
            marks_[m].kind = SignalMarkKind(signalStates_[m]);
        }
        ++next_;
    }
}

// The loop is also bounded by the number of marks, so a signal without a mark is never indexed
// into `marks_`.
void ChartTracker::Finish() {
    for (std::size_t i = 0; i < signalNames_.size() && i < marks_.size(); ++i) {
        if (!signalReached_[i]) {
            marks_[i].kind = SignalMarkKind(signalStates_[i]);
        }
    }
}

// One row per event: time in seconds, then position and speed with three decimals, the event name
// and its detail. ChartScript reads speed from column 3, the name from column 4 and the detail
// from column 5.
std::string EventsCsv(const std::vector<Event>& events) {
    std::string csv = "time_s,position_m,speed_kmh,event,detail\n";
    for (const Event& e : events) {
        AppendSeconds(csv, e.timeMs);
        csv += ',';
        AppendFixed(csv, e.positionM, 3);
        csv += ',';
        AppendFixed(csv, e.speedKmh, 3);
        csv += ',';
        csv += EventName(e.kind);
        csv += ',';
        csv += e.detail;
        csv += '\n';
    }
    return csv;
}

// Column 5 (time_s) stays empty for a mark never reached, since reachedMs is negative then.
// label_x stays empty when the mark has no label row. ChartScript reads column 5 for the time
// axis.
std::string RouteCsv(const std::vector<ChartMark>& marks) {
    std::string csv = "position_m,kind,label,row,time_s,label_x\n";
    for (const ChartMark& m : marks) {
        AppendFixed(csv, m.positionM, 3);
        csv += ',' + m.kind + ',' + m.label + ',';
        AppendInt(csv, m.row);
        csv += ',';
        if (m.reachedMs >= 0) {
            AppendSeconds(csv, m.reachedMs);
        }
        csv += ',';
        if (m.row >= 0) {
            AppendFixed(csv, m.labelX, 3);
        }
        csv += '\n';
    }
    return csv;
}

std::string ChartScript(const Scenario& sc, const RunResult& result, double topKmh, int64_t tableEvery,
                        const ChartAxis& axis) {
    // The table's row count, rounded up. For example, 10,001 frames with tableEvery 1 gives 10,001
    // rows, so every 5th row is plotted. Up to 2,000 rows plots every row. tableEvery must be
    // above 0, as it is whenever a table is written.
    const int64_t rows = (result.frames + tableEvery - 1) / tableEvery;
    const int64_t stride = rows > 2000 ? rows / 2000 : 1;
    const double top = topKmh;
    const std::string title = sc.title.empty() ? std::string("route simulator run") : sc.title;
    // The brake output's y2 tics run from 0 up to one past the vehicle's brake notch count.
    const int32_t notches = sc.vehicle.brakeNotches + 1;
    // y turns a share of the top speed into axis text with two decimals. With a top of 100 km/h,
    // y(-0.22) gives "-22.00".
    const ChartHeight y = [&](double share) { return FixedText(share * top, 2); };
    // The x of each file: frames.csv and events.csv hold time and position
    // in columns 1 and 2; route.csv its position in 1 and the time the front
    // reached it in 5 (empty: never).
    const std::string frameX = axis.byTime ? "1" : "2";
    const std::string eventX = frameX;
    const std::string routeX = axis.byTime ? "shown(5)" : "$1";
    std::string gp = ChartPreamble("Chart of a route simulator run", "chart", kRouteChartWidthPx, kChartHeightPx,
                                   title, true);
    gp += std::string("set xlabel '") + (axis.byTime ? "time (s)" : "position (m)") + "'\n";
    gp += "set ylabel 'speed (km/h)'\nset y2label 'brake output (notch)'\n";
    gp += "set grid xtics ytics lc rgb '#dddddd'\nset ytics nomirror 0," + std::to_string(SpeedTicStepKmh(top)) + "\n";
    gp += "set y2tics 0,1," + std::to_string(notches) + "\n";
    gp += "set xrange [" + FixedText(axis.fromX, 3) + ":" + FixedText(axis.toX, 3) + "]\n";
    // The y and y2 ranges use the same shares, -0.22 and 1.26, so their zero lines coincide.
    // Scaling y2 by 3 × notches puts the top notch at one third of the zero-to-top height. With 8
    // notches, y2 runs from -5.28 to 30.24.
    gp += "set yrange [" + y(-0.22) + ":" + y(1.26) + "]\n";
    // The brake output uses the lower part of the chart.
    gp += "set y2range [" + FixedText(-0.22 * 3.0 * notches, 2) + ":" + FixedText(1.26 * 3.0 * notches, 2) + "]\n";
    gp += "set key outside bottom center horizontal maxrows 3\n";
    gp += "set style line 1 lw 2 lc rgb '#1f77b4'\n";
    gp += "set style line 2 lw 2 lc rgb '#d62728'\n";
    gp += "set style line 3 lw 1 lc rgb '#888888'\n";
    gp += "set style line 4 lw 1.2 dt 2 lc rgb '#9467bd'\n";
    // A horizontal line at zero speed across the whole width of the plot.
    gp += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb '#444444'\n";
    const std::string every = " every " + std::to_string(stride);
    // Event kinds that never happened get no marker and no key entry.
    const auto seen = [&](EventKind kind) {
        return std::any_of(result.events.begin(), result.events.end(),
                           [kind](const Event& e) { return e.kind == kind; });
    };
    // A marker for each kind of event that happened.
    const auto marker = [&](EventKind kind, const char* style, const char* label) {
        if (!seen(kind)) {
            return std::string();
        }
        // The marker plots the event's speed (column 3) at its time or position. Rows of other
        // kinds give NaN, which gnuplot leaves undrawn.
        return ", 'events.csv' skip 1 using " + eventX + ":(strcol(4) eq '" + EventName(kind) +
               "' ? $3 : NaN) with points " + style + " title '" + label + "'";
    };
    // These column numbers (3 speed, 8 brake output, 12 release switch, 18 and 19 bar and
    // permitted speed) must match the column order of frames.csv. '' reuses the file named last.
    gp += "plot 'frames.csv' skip 1" + every + " using " + frameX + ":3 with lines ls 1 title 'speed'";
    gp += ", '' skip 1" + every + " using " + frameX + ":(shown(19)) with lines ls 2 title 'permitted speed (plug-in)'";
    gp += ", '' skip 1" + every + " using " + frameX +
          ":(shown(18)) with lines ls 4 title 'pattern-speed bar (cab display)'";
    gp += ", '' skip 1" + every + " using " + frameX + ":8 axes x1y2 with steps ls 3 title 'brake output'";
    // A thick band just below the zero line, at -0.03 of the top speed, on every plotted row whose
    // column 12 is not zero.
    if (seen(EventKind::ReleaseSwitchOn)) {
        gp += ", '' skip 1" + every + " using " + frameX + ":(column(12) != 0 ? " + y(-0.03) +
              " : NaN) with lines lw 6 lc rgb '#2ca02c' title 'release switch on'";
    }
    gp += RouteMarkLines("route.csv", routeX, y);
    gp += marker(EventKind::Approach, "pt 9 ps 1.6 lc rgb '#ff9900'", "approach warning");
    gp += marker(EventKind::BrakeDemand, "pt 7 ps 1.4 lc rgb '#d62728'", "brake demand");
    gp += marker(EventKind::VigilanceWarning, "pt 11 ps 1.6 lc rgb '#9467bd'", "vigilance warning");
    gp += marker(EventKind::VigilanceTrip, "pt 5 ps 1.4 lc rgb '#9467bd'", "vigilance brake");
    gp += marker(EventKind::Stop, "pt 4 ps 1.4 lc rgb '#000000'", "standstill");
    // A wide ring, so that it shows around a standstill marker.
    gp += marker(EventKind::BrakeDemandEnd, "pt 6 ps 2.6 lw 1.5 lc rgb '#2ca02c'", "brake demand ends");
    gp += marker(EventKind::ReleaseSwitchOn, "pt 8 ps 1.6 lw 1.5 lc rgb '#2ca02c'", "release switch turned on");
    gp += marker(EventKind::ReleaseSwitchOff, "pt 10 ps 1.6 lw 1.5 lc rgb '#2ca02c'", "release switch turned off");
    if (seen(EventKind::SignalPassedAtStop)) {
        gp += marker(EventKind::SignalPassedAtStop, "pt 2 ps 3 lw 3 lc rgb '#d62728'", "signal passed at stop");
        // Above each signal-passed-at-stop marker, a label names the signal from column 5 of
        // events.csv.
        gp += ", 'events.csv' skip 1 using " + eventX + ":(strcol(4) eq '" + EventName(EventKind::SignalPassedAtStop) +
              "' ? $3 : NaN):(sprintf('passed %s at stop', strcol(5))) with labels noenhanced offset 0,1.6 "
              "font ',10' tc rgb '#d62728' notitle";
    }
    // Beacons get a mark line but no label, because the filter leaves them out.
    gp += RouteMarkLabels("route.csv", routeX, y, "strcol(2) ne 'beacon'");
    gp += "\n";
    return gp;
}

}  // namespace sim
