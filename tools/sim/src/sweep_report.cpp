// What a sweep writes: runs.csv (one row a run), summary.txt (the worst
// margin at each target, the runs that passed a signal at stop, counts)
// and the charts' gnuplot scripts with their data. The report is made from
// the rows of runs.csv alone, so that a merge of shards writes exactly
// what the whole sweep would.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "layout.h"
#include "sweep.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Every file a sweep writes into its folder; a new sweep replaces these
// and nothing else.
const char* const kSweepFiles[] = {"runs.csv",   "summary.txt", "heatmap.csv", "heatmap.gp",
                                   "heatmap.svg", "margin.csv",  "margin.gp",   "margin.svg"};

// The terminal summary lists this many passing runs, then a line "... and N more in summary.txt".
// summary.txt is written with the largest int as its cap, so it lists them all.
constexpr int kTerminalListCap = 20;      // the terminal shows this many passing runs; summary.txt all
// Series are thinned to every ceil(n/12)th value. For example, 30 frame values give every 3:
// series 0, 3, …, 27, so 10 lines are drawn.
constexpr std::size_t kMarginSeries = 12;  // lines of the margin chart at most
// Labels are drawn when columns times rows is at most this many. A 20 by 20 grid (400 cells) is
// labelled; a 21 by 20 grid is not.
constexpr std::size_t kCellLabels = 400;   // heatmap cells labelled with their margin up to this many

// Signal outcomes in runs.csv.
constexpr const char* kStopped = "stopped";      // stood before it
// RunsRow writes these texts, and Tally, Summary and PassWhere compare fields against them. Both
// pass outcomes count alike as a pass at stop, which makes a run failing.
constexpr const char* kPassed = "passed";        // passed it at stop and stood beyond it
constexpr const char* kRanThrough = "ran-through";  // passed it at stop and was still moving at the end
constexpr const char* kNone = "none";            // neither stood within 500 m before it nor passed it at stop

// Formats a value with two decimals. Anything within ±0.005 is first set to zero, so -0.004, which
// would otherwise print as "-0.00", gives "0.00".
std::string Fixed2(double value) {
    if (value < 0.005 && value > -0.005) {
        value = 0.0;  // no "-0.00"
    }
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, r.ptr);
}

// Splits on every comma with no quoting, because fields never contain commas. "a,,b" gives "a",
// "", "b"; an empty row gives one empty field; a trailing comma gives a trailing empty field.
std::vector<std::string> SplitCsv(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = row.find(',', at);
        fields.push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

// Succeeds only when from_chars consumes the whole text. A leading '+' or space, trailing text, or
// an empty text all fail. When nothing parses, value keeps what the caller put there, which is why
// callers preset 0.0.
bool ReadNumber(const std::string& text, double& value) {
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// When no axis is of the Wheel kind, runs.csv carries an extra wheel_mm column after the axes,
// holding the diameter that was drawn.
bool HasWheelAxis(const Sweep& sweep) {
    return std::any_of(sweep.axes.begin(), sweep.axes.end(),
                       [](const SweepAxis& a) { return a.kind == AxisKind::Wheel; });
}

// Where each part of a row stands.
struct Columns {
    // Field 0 is the run number, so the axes start at field 1.
    std::size_t axes = 1;     // first axis column
    std::size_t frames = 0;
    std::size_t signals = 0;  // three a signal: outcome, margin, pass speed
    std::size_t limits = 0;   // one a limit section: top overspeed
    std::size_t interventions = 0;
    std::size_t emergencies = 0;
    std::size_t count = 0;
};

// Lays out a row to match RunsHeader. Example: 2 axes with no wheel axis, 2 signals and 1 limit
// give frames 4 (field 3 is wheel_mm), signals 5 (fields 5–10), limits 11, interventions 12,
// emergencies 13, count 14.
Columns ColumnsOf(const Sweep& sweep, std::size_t limitCount) {
    Columns c;
    // The extra 1 is the wheel_mm column, present only when no axis draws the wheel.
    c.frames = c.axes + sweep.axes.size() + (HasWheelAxis(sweep) ? 0 : 1);
    c.signals = c.frames + 1;
    c.limits = c.signals + 3 * sweep.base.signals.size();
    c.interventions = c.limits + limitCount;
    c.emergencies = c.interventions + 1;
    c.count = c.emergencies + 1;
    return c;
}

// One parsed row.
struct Run {
    // Zero-based, while runs.csv numbers runs from 1. WriteSweepReport stores the file's id minus
    // one here.
    int64_t run = 0;  // from 0
    // Every field of the row as text, the run number included, in header order.
    std::vector<std::string> fields;
};

// Per-signal tallies. smallestMarginM starts at infinity, so the first stopped run always sets it.
// smallestRun and worstPassRun point into Report::runs_, which is not changed after construction,
// and stay null when no run stopped or no run passed.
struct SignalTally {
    int64_t stopped = 0;
    int64_t passed = 0;   // passed or ran-through
    int64_t none = 0;
    double smallestMarginM = std::numeric_limits<double>::infinity();
    const Run* smallestRun = nullptr;
    double worstPassKmh = -1.0;
    const Run* worstPassRun = nullptr;
    // The lowest and highest value of each axis among the passing runs.
    std::vector<std::size_t> passLow;
    std::vector<std::size_t> passHigh;
};

// entered counts runs with a non-empty overspeed cell. topRun stays null until an entered run's
// overspeed exceeds -1 km/h.
struct LimitTally {
    int64_t entered = 0;
    int64_t above = 0;
    int64_t beyondTolerance = 0;
    double topOverspeedKmh = -1.0;
    const Run* topRun = nullptr;
};

// Holds the parsed runs sorted by run number. Tally must run before Summary, ChartSignal, Heatmap
// or MarginChart, since those read signals_ and the other tallies it fills. The charts read runs_
// directly rather than the tallies.
class Report {
public:
    // cols_ is built from limits_.size(). Members are initialised in declaration order, so limits_
    // must stay declared before cols_.
    Report(const Sweep& sweep, std::vector<Run> runs)
        : sw_(sweep), runs_(std::move(runs)), limits_(LimitSections(sweep.base)),
          cols_(ColumnsOf(sweep, limits_.size())) {}

    const std::vector<Run>& runs() const { return runs_; }

    // Makes one pass over runs_ in run order. A run is failing if it passed any signal at stop or
    // exceeded any limit beyond the tolerance; each failing run counts once however many of these
    // it has.
    void Tally() {
        signals_.assign(sw_.base.signals.size(), SignalTally{});
        for (SignalTally& t : signals_) {
            t.passLow.assign(sw_.axes.size(), std::numeric_limits<std::size_t>::max());
            t.passHigh.assign(sw_.axes.size(), 0);
        }
        limitTallies_.assign(limits_.size(), LimitTally{});
        for (const Run& r : runs_) {
            bool failing = false;
            // The value indexes come from the run number. WriteSweepReport has already checked
            // that the row's axis texts match them.
            const std::vector<std::size_t> at = AxisValueIndexes(sw_, r.run);
            for (std::size_t i = 0; i < signals_.size(); ++i) {
                SignalTally& t = signals_[i];
                const std::string& outcome = r.fields[cols_.signals + 3 * i];
                double marginM = 0.0;
                // Read errors are ignored here. An empty margin leaves 0.0, but only "stopped"
                // rows use the margin in this branch, and RunsRow always fills it for those.
                ReadNumber(r.fields[cols_.signals + 3 * i + 1], marginM);
                if (outcome == kStopped) {
                    ++t.stopped;
                    // The comparison is strict, so among equal margins the earliest run in runs_
                    // (the lowest run number) is named.
                    if (marginM < t.smallestMarginM) {
                        t.smallestMarginM = marginM;
                        t.smallestRun = &r;
                    }
                } else if (outcome == kPassed || outcome == kRanThrough) {
                    ++t.passed;
                    failing = true;
                    double passKmh = 0.0;
                    ReadNumber(r.fields[cols_.signals + 3 * i + 2], passKmh);
                    if (passKmh > t.worstPassKmh) {
                        t.worstPassKmh = passKmh;
                        t.worstPassRun = &r;
                    }
                    // Widens, per axis, the range of value indexes seen among this signal's
                    // passes. Summary prints it as "column low to high".
                    for (std::size_t a = 0; a < at.size(); ++a) {
                        t.passLow[a] = std::min(t.passLow[a], at[a]);
                        t.passHigh[a] = std::max(t.passHigh[a], at[a]);
                    }
                } else {
                    ++t.none;
                }
            }
            for (std::size_t i = 0; i < limits_.size(); ++i) {
                LimitTally& t = limitTallies_[i];
                double overKmh = 0.0;
                // An empty cell means the run never entered this section.
                if (!ReadNumber(r.fields[cols_.limits + i], overKmh)) {
                    continue;  // never entered
                }
                ++t.entered;
                // "above" counts any positive overspeed, even one within the tolerance.
                t.above += overKmh > 0.0 ? 1 : 0;
                // The comparison is strict. With a tolerance of 3 km/h, an overspeed of 3.00
                // counts as above the limit but not as failing.
                if (overKmh > sw_.toleranceKmh) {
                    ++t.beyondTolerance;
                    failing = true;
                }
                if (overKmh > t.topOverspeedKmh) {
                    t.topOverspeedKmh = overKmh;
                    t.topRun = &r;
                }
            }
            // The three count fields are whole numbers written by RunsRow. They are read as
            // doubles and truncated.
            double count = 0.0;
            ReadNumber(r.fields[cols_.interventions], count);
            interventions_ += static_cast<int64_t>(count);
            runsWithInterventions_ += count > 0.0 ? 1 : 0;
            ReadNumber(r.fields[cols_.emergencies], count);
            runsWithEmergency_ += count > 0.0 ? 1 : 0;
            ReadNumber(r.fields[cols_.frames], count);
            frames_ += static_cast<int64_t>(count);
            failingRuns_ += failing ? 1 : 0;
        }
    }

    int64_t failingRuns() const { return failingRuns_; }

    // The values of the axes that vary, as "column=value ...".
    std::string Parameters(const Run& r) const {
        std::string text;
        for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
            if (sw_.axes[a].values.size() > 1) {
                text += (text.empty() ? "" : " ") + sw_.axes[a].column + "=" + r.fields[cols_.axes + a];
            }
        }
        return text.empty() ? std::string("the only run") : text;
    }

    // Builds the report text: the sweep's header, its axes, each signal that any run reached, each
    // limit section, the passing runs up to listCap in run order, then the counts.
    // WriteSweepReport calls it twice: without a cap for summary.txt and with kTerminalListCap for
    // the terminal.
    std::string Summary(const std::string& scope, int listCap) const {
        std::string out = "Sweep: " + sw_.title + "\n";
        out += "Sweep file: " + Printable(sw_.file) + "; scenario: " + Printable(sw_.scenarioFile) + "\n";
        out += "Runs: " + std::to_string(runs_.size()) + " of the " + std::to_string(sw_.combinations) +
               " combinations" + (scope.empty() ? std::string() : " (" + scope + ")") + ", " +
               std::to_string(frames_) + " frames\n";
        out += "Axes (the last varies fastest):\n";
        for (const SweepAxis& axis : sw_.axes) {
            const std::string unit = axis.unit.empty() ? "" : " " + axis.unit;
            // A one-value axis shows its value. Otherwise the first and last texts are shown with
            // the count; texts 60 … 120 with unit km/h over 7 values read "60 to 120 km/h, 7
            // values".
            out += "  " + axis.name + ": " +
                   (axis.texts.size() == 1 ? axis.texts[0] + unit
                                           : axis.texts.front() + " to " + axis.texts.back() + unit + ", " +
                                                 std::to_string(axis.texts.size()) + " values") +
                   "\n";
        }
        out += "\n";
        for (std::size_t i = 0; i < signals_.size(); ++i) {
            const Signal& signal = sw_.base.signals[i];
            const SignalTally& t = signals_[i];
            // A signal where every run was "none" is left out.
            if (t.stopped == 0 && t.passed == 0) {
                continue;
            }
            out += "Signal " + signal.name + " (" + Fixed2(signal.positionM) + " m in the scenario):\n";
            out += "  stopped before it in " + std::to_string(t.stopped) + " runs, passed it at stop in " +
                   std::to_string(t.passed) + ", neither in " + std::to_string(t.none) + "\n";
            if (t.smallestRun != nullptr) {
                out += "  smallest margin before it: " + Fixed2(t.smallestMarginM) + " m, run " +
                       std::to_string(t.smallestRun->run + 1) + ": " + Parameters(*t.smallestRun) + "\n";
            }
            if (t.worstPassRun != nullptr) {
                out += "  fastest pass at stop: " + Fixed2(t.worstPassKmh) + " km/h, " +
                       PassWhere(*t.worstPassRun, i) + ", run " + std::to_string(t.worstPassRun->run + 1) + ": " +
                       Parameters(*t.worstPassRun) + "\n";
                // Each varying axis appends " column low[ to high];". The final ';', or the ':'
                // when no axis varies, is then overwritten with the newline.
                out += "  passes at stop came with:";
                for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
                    const SweepAxis& axis = sw_.axes[a];
                    if (axis.values.size() > 1) {
                        out += " " + axis.column + " " + axis.texts[t.passLow[a]] +
                               (t.passLow[a] == t.passHigh[a] ? std::string() : " to " + axis.texts[t.passHigh[a]]) +
                               ";";
                    }
                }
                out.back() = '\n';
            }
        }
        // Every limit section is listed, even one that no run entered.
        for (std::size_t i = 0; i < limits_.size(); ++i) {
            const LimitSection& section = limits_[i];
            const LimitTally& t = limitTallies_[i];
            out += "Limit " + std::to_string(section.speedKmh) + " km/h from " + Fixed2(section.fromM) +
                   " m in the scenario (beacon on line " + std::to_string(section.line) + "):\n";
            out += "  entered in " + std::to_string(t.entered) + " runs, above the limit in " + std::to_string(t.above) +
                   ", beyond the tolerance of " + Fixed2(sw_.toleranceKmh) + " km/h in " +
                   std::to_string(t.beyondTolerance) + "\n";
            if (t.topRun != nullptr) {
                out += "  top overspeed: " + Fixed2(t.topOverspeedKmh) + " km/h, run " +
                       std::to_string(t.topRun->run + 1) + ": " + Parameters(*t.topRun) + "\n";
            }
        }
        // Every run that passed a signal at stop.
        std::string passes;
        // Rebuilt from runs_ because the tallies keep no list. passCount counts every passing run,
        // but only the first listCap get a line.
        int64_t passCount = 0;
        for (const Run& r : runs_) {
            std::string line;
            for (std::size_t i = 0; i < signals_.size(); ++i) {
                const std::string& outcome = r.fields[cols_.signals + 3 * i];
                if (outcome == kPassed || outcome == kRanThrough) {
                    line += (line.empty() ? "" : "; ") + sw_.base.signals[i].name + " at " +
                            r.fields[cols_.signals + 3 * i + 2] + " km/h, " + PassWhere(r, i);
                }
            }
            if (line.empty()) {
                continue;
            }
            // The pre-increment makes run number listCap itself the last one listed. With 25
            // passes and a cap of 20, runs 1–20 are listed and "... and 5 more" follows.
            if (++passCount <= listCap) {
                passes += "  run " + std::to_string(r.run + 1) + " (" + Parameters(r) + "): " + line + "\n";
            }
        }
        out += "\nRuns that passed a signal at stop: " + std::to_string(passCount) + "\n" + passes;
        if (passCount > listCap) {
            out += "  ... and " + std::to_string(passCount - listCap) + " more in summary.txt\n";
        }
        out += "\nInterventions (brake demands): " + std::to_string(interventions_) + " in " +
               std::to_string(runsWithInterventions_) + " runs; emergency brakes in " +
               std::to_string(runsWithEmergency_) + " runs\n";
        out += "Check: " + std::to_string(failingRuns_) +
               " runs passed a signal at stop or overspeeded a limit beyond the tolerance\n";
        return out;
    }

    // The signal whose stopping margin the charts show: the first at stop.
    int ChartSignal() const {
        for (std::size_t i = 0; i < sw_.base.signals.size(); ++i) {
            if (sw_.base.signals[i].initialState == 0 && (signals_[i].stopped > 0 || signals_[i].passed > 0)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Axes with more than one value, those with the most values first
    // (file order among equals).
    std::vector<std::size_t> VaryingAxes() const {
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

    // Fails for an empty margin field, which RunsRow writes for "none" rows, so such runs are left
    // out of both charts. Stopped runs carry a positive gap and passes a negative distance past.
    bool Margin(const Run& r, int signal, double& marginM) const {
        return ReadNumber(r.fields[cols_.signals + 3 * static_cast<std::size_t>(signal) + 1], marginM);
    }

    std::string AxisLabel(std::size_t a) const {
        const SweepAxis& axis = sw_.axes[a];
        return axis.name + (axis.unit.empty() ? std::string() : " (" + axis.unit + ")");
    }

    // A tics list of an axis's value texts at their indexes.
    std::string Tics(std::size_t a, std::size_t every) const {
        const SweepAxis& axis = sw_.axes[a];
        std::string tics = "(";
        for (std::size_t i = 0; i < axis.texts.size(); i += every) {
            tics += (i == 0 ? "" : ", ") + GnuplotString(axis.texts[i]) + " " + std::to_string(i);
        }
        return tics + ")";
    }

    // heatmap.csv and heatmap.gp: the smallest margin over the two axes that
    // vary most, each cell the worst run among those of the other axes.
    void Heatmap(int signal, std::string& data, std::string& script) const {
        const std::vector<std::size_t> varying = VaryingAxes();
        const bool hasX = !varying.empty();
        const bool hasY = varying.size() > 1;
        const std::size_t xAxis = hasX ? varying[0] : 0;
        const std::size_t yAxis = hasY ? varying[1] : 0;
        std::map<std::pair<std::size_t, std::size_t>, double> cells;
        for (const Run& r : runs_) {
            double marginM = 0.0;
            if (!Margin(r, signal, marginM)) {
                continue;
            }
            const std::vector<std::size_t> at = AxisValueIndexes(sw_, r.run);
            // With no varying axis every run lands in cell (0, 0), which then holds the overall
            // smallest margin.
            const std::pair<std::size_t, std::size_t> cell(hasX ? at[xAxis] : 0, hasY ? at[yAxis] : 0);
            const auto found = cells.find(cell);
            if (found == cells.end() || marginM < found->second) {
                cells[cell] = marginM;
            }
        }
        // The colour range starts at [0:1] and only widens. Margins of 4 and 25 give [0:25];
        // margins of -3 and 0.5 give [-3:1]. This keeps 0 inside the range and the palette's stops
        // in rising order.
        double lowM = 0.0;
        double highM = 1.0;
        data = "x_index,y_index,smallest_margin_m\n";
        for (const auto& cell : cells) {
            lowM = std::min(lowM, cell.second);
            highM = std::max(highM, cell.second);
            data += std::to_string(cell.first.first) + "," + std::to_string(cell.first.second) + "," +
                    Fixed2(cell.second) + "\n";
        }
        const std::size_t columns = hasX ? sw_.axes[xAxis].values.size() : 1;
        const std::size_t rowsCount = hasY ? sw_.axes[yAxis].values.size() : 1;
        const std::string name = sw_.base.signals[static_cast<std::size_t>(signal)].name;
        script = "# Heatmap of a sweep: gnuplot heatmap.gp (in this folder) writes heatmap.svg.\n";
        script += "set terminal svg size 1100,760 dynamic background rgb 'white' font 'Helvetica,12'\n";
        script += "set output 'heatmap.svg'\nset datafile separator ','\n";
        script += "set title " + GnuplotString(sw_.title) + " noenhanced\n";
        script += "set xlabel " + GnuplotString(hasX ? AxisLabel(xAxis) : std::string("(one run per cell)")) +
                  " noenhanced\n";
        script += "set ylabel " + GnuplotString(hasY ? AxisLabel(yAxis) : std::string("")) + " noenhanced\n";
        script += "set cblabel " +
                  GnuplotString("smallest stopping margin before " + name +
                                " (m), the worst of the other axes; below 0: passed at stop, stood this far past") +
                  " noenhanced\n";
        script += "set xrange [-0.5:" + Fixed2(static_cast<double>(columns) - 0.5) + "]\n";
        script += "set yrange [-0.5:" + Fixed2(static_cast<double>(rowsCount) - 0.5) + "]\n";
        // Over 24 values, only every (count/12)th value gets a tic. 50 columns give every 4, so 13
        // tics.
        const std::size_t xEvery = columns > 24 ? columns / 12 : 1;
        const std::size_t yEvery = rowsCount > 24 ? rowsCount / 12 : 1;
        script += hasX ? "set xtics " + Tics(xAxis, xEvery) + " noenhanced\n" : "unset xtics\n";
        script += hasY ? "set ytics " + Tics(yAxis, yEvery) + " noenhanced\n" : "unset ytics\n";
        script += "set tics nomirror out\nunset key\n";
        // Passes in reds, margins up to 10 m in yellows, wider ones in greens:
        // the border between red and yellow is where the protection runs out.
        script += "set cbrange [" + Fixed2(lowM) + ":" + Fixed2(highM) + "]\n";
        // Two stops sit at 0 ('#f4a582', then '#fee08b'), so the colour jumps at zero instead of
        // blending passes into stops. When highM is at most 10, yellow runs straight to light
        // green at highM.
        std::string palette;
        if (lowM < 0.0) {
            palette += Fixed2(lowM) + " '#67001f', 0 '#f4a582', ";
        }
        palette += "0 '#fee08b'";
        if (highM > 10.0) {
            palette += ", 10 '#d9ef8b', " + Fixed2(highM) + " '#1a9850'";
        } else {
            palette += ", " + Fixed2(highM) + " '#d9ef8b'";
        }
        script += "set palette defined (" + palette + ")\n";
        // Pixels: one sharp rectangle a cell, not a smoothed picture.
        script += "plot 'heatmap.csv' skip 1 using 1:2:3 with image pixels";
        // Labels round the margin to whole metres with %.0f. Negative ones (passes) are drawn in
        // white and the rest in black.
        if (columns * rowsCount <= kCellLabels) {
            // White on the dark reds of the passes, black elsewhere.
            script += ", '' skip 1 using 1:2:($3 < 0 ? sprintf('%.0f', $3) : '') with labels font ',9' tc rgb 'white'"
                      ", '' skip 1 using 1:2:($3 >= 0 ? sprintf('%.0f', $3) : '') with labels font ',9' tc rgb 'black'";
        }
        script += "\n";
    }

    // margin.csv and margin.gp: the smallest margin against entry speed (or
    // the axis that varies most), one line per frame time (or none).
    void MarginChart(int signal, std::string& data, std::string& script) const {
        const std::vector<std::size_t> varying = VaryingAxes();
        int xAxis = -1;
        int series = -1;
        for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
            // No break: a later matching axis overwrites an earlier one, so the last match wins.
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
        for (const Run& r : runs_) {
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
        // Ceiling division. 13 series values give every 2, drawing values 0, 2, …, 12: 7 lines.
        const std::size_t every = sCount > kMarginSeries ? (sCount + kMarginSeries - 1) / kMarginSeries : 1;
        const std::string name = sw_.base.signals[static_cast<std::size_t>(signal)].name;
        data = "# smallest margin before " + name + " (m) per " +
               (series >= 0 ? sw_.axes[static_cast<std::size_t>(series)].column : std::string("sweep")) +
               "; one block each\n";
        std::string plots;
        std::size_t block = 0;
        // Each drawn series writes its own block of data, separated from the previous one by two
        // blank lines. A series whose runs all lack a margin still gets a block with only its
        // header line.
        for (std::size_t s = 0; s < sCount; s += every) {
            data += "\n\nx,smallest_margin_m\n";
            for (std::size_t x = 0; x < xCount; ++x) {
                const auto found = points.find({s, x});
                if (found != points.end()) {
                    data += (numericX ? sw_.axes[static_cast<std::size_t>(xAxis)].texts[x] : std::to_string(x)) + "," +
                            Fixed2(found->second) + "\n";
                }
            }
            // Without a unit the title keeps a trailing space.
            const std::string title =
                series >= 0 ? sw_.axes[static_cast<std::size_t>(series)].texts[s] + " " +
                                  sw_.axes[static_cast<std::size_t>(series)].unit
                            : std::string("all runs");
            // block counts the blocks actually written, not s. With every 3, series value 3 is
            // block 1, so index matches its block in margin.csv.
            plots += std::string(plots.empty() ? "plot " : ", ") + "'margin.csv' index " + std::to_string(block) +
                     " skip 1 using 1:2 with linespoints lw 2 pt 7 ps 0.6 title " + GnuplotString(title);
            ++block;
        }
        script = "# Margin chart of a sweep: gnuplot margin.gp (in this folder) writes margin.svg.\n";
        script += "set terminal svg size 1100,640 dynamic background rgb 'white' font 'Helvetica,12'\n";
        script += "set output 'margin.svg'\nset datafile separator ','\n";
        script += "set title " + GnuplotString(sw_.title) + " noenhanced\n";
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
        // A red line at margin 0 marks the signal; points below it passed at stop.
        script += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lw 1.5 lc rgb '#d62728'\n";
        script += "set label 1 'signal' at graph 0.01, first 0 offset 0,0.6 tc rgb '#d62728'\n";
        script += plots + "\n";
    }

private:
    // For passes, RunsRow writes the margin as minus the distance past, so the leading '-' is
    // dropped to print the distance. "-12.40" on a "passed" row gives "stood 12.40 m past it".
    std::string PassWhere(const Run& r, std::size_t signal) const {
        const std::string& outcome = r.fields[cols_.signals + 3 * signal];
        std::string overrun = r.fields[cols_.signals + 3 * signal + 1];
        if (!overrun.empty() && overrun[0] == '-') {
            overrun = overrun.substr(1);
        }
        return outcome == kPassed ? "stood " + overrun + " m past it"
                                  : "still moving " + overrun + " m past it at the end";
    }

    const Sweep& sw_;
    std::vector<Run> runs_;
    std::vector<LimitSection> limits_;
    Columns cols_;
    std::vector<SignalTally> signals_;
    std::vector<LimitTally> limitTallies_;
    int64_t interventions_ = 0;
    int64_t runsWithInterventions_ = 0;
    int64_t runsWithEmergency_ = 0;
    int64_t frames_ = 0;
    int64_t failingRuns_ = 0;
};

// Binary mode writes '\n' unchanged, and trunc replaces any earlier content. The result is the
// stream's state after the write.
bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

// Built once on first use. It pairs the marker file name with every file a sweep writes;
// CheckOwnFolder judges a folder against it.
const OwnFolder& SweepFolder() {
    static const OwnFolder folder{"sweep", kSweepFolderMarker,
                                  std::vector<std::string>(std::begin(kSweepFiles), std::end(kSweepFiles))};
    return folder;
}

}  // namespace

// Must list columns in the order ColumnsOf expects: run, the axes, wheel_mm when no axis draws the
// wheel, frames, three per signal, one per limit section, then the two counts. It ends with a
// newline.
std::string RunsHeader(const Sweep& sweep) {
    std::string header = "run";
    for (const SweepAxis& axis : sweep.axes) {
        header += "," + axis.column;
    }
    if (!HasWheelAxis(sweep)) {
        header += ",wheel_mm";
    }
    header += ",frames";
    for (const Signal& s : sweep.base.signals) {
        header += "," + s.name + "_outcome," + s.name + "_margin_m," + s.name + "_pass_kmh";
    }
    for (const LimitSection& section : LimitSections(sweep.base)) {
        header += ",limit_line" + std::to_string(section.line) + "_overspeed_kmh";
    }
    return header + ",interventions,emergency_brakes\n";
}

// Writes one row in the RunsHeader order. Axis values appear as the sweep's own texts, so
// CheckRow-style matching can compare them exactly. Margins are positive gaps for stops, negative
// distances for passes, and empty for "none".
std::string RunsRow(const Sweep& sweep, int64_t run, const Scenario& scenario, const RunResult& result) {
    std::string row = std::to_string(run + 1);
    const std::vector<std::size_t> at = AxisValueIndexes(sweep, run);
    for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
        row += "," + sweep.axes[a].texts[at[a]];
    }
    if (!HasWheelAxis(sweep)) {
        row += "," + std::to_string(result.wheelDiameterMm);
    }
    row += "," + std::to_string(result.frames);
    for (std::size_t i = 0; i < sweep.base.signals.size(); ++i) {
        const SignalOutcome& o = result.signals[i];
        // The signal where this run had it (an axis may have moved it).
        if (o.passedAtStop) {
            // A run that stood beyond uses its overrun. A ran-through run uses the distance from
            // this run's own signal position (axes may move it) to where it ended: ending at 1250
            // m with the signal at 1200 m gives "-50.00".
            const double pastM = o.stoodBeyond ? o.overrunM : result.endPositionM - scenario.signals[i].positionM;
            row += std::string(",") + (o.stoodBeyond ? kPassed : kRanThrough) + "," + Fixed2(-pastM) + "," +
                   Fixed2(o.passSpeedKmh);
        } else if (o.stoodBefore) {
            // Stopped rows leave the pass speed field empty.
            row += std::string(",") + kStopped + "," + Fixed2(o.standstillGapM) + ",";
        } else {
            row += std::string(",") + kNone + ",,";
        }
    }
    for (const LimitSection& section : LimitSections(sweep.base)) {
        std::string cell;
        // If several entered outcomes share a section's line, the last one's overspeed is written.
        for (const LimitOutcome& limit : result.limits) {
            if (limit.section.line == section.line && limit.entered) {
                cell = Fixed2(limit.topOverspeedKmh);
            }
        }
        row += "," + cell;
    }
    int interventions = 0;
    int emergencies = 0;
    for (const Event& e : result.events) {
        interventions += e.kind == EventKind::BrakeDemand ? 1 : 0;
        // Vigilance trips are counted as emergency brakes along with Emergency events.
        emergencies += e.kind == EventKind::Emergency || e.kind == EventKind::VigilanceTrip ? 1 : 0;
    }
    return row + "," + std::to_string(interventions) + "," + std::to_string(emergencies) + "\n";
}

// Rows may come from shards in any order. They are checked, sorted by run and checked for
// duplicates, then runs.csv is rewritten in run order with a fresh header. Because the report is
// rebuilt from these rows alone, rows 3, 1, 2 give the same files as rows 1, 2, 3.
bool WriteSweepReport(const Sweep& sweep, const std::vector<std::string>& rows, const std::string& scope,
                      const std::string& folder, SweepReport& report, std::string& error) {
    const std::string header = RunsHeader(sweep);
    // The expected field count is taken from this sweep's own header, without its newline.
    const std::size_t columns = SplitCsv(header.substr(0, header.size() - 1)).size();
    std::vector<Run> runs;
    runs.reserve(rows.size());
    for (const std::string& text : rows) {
        Run r;
        // Only one trailing newline is stripped; a row without one is taken whole.
        r.fields = SplitCsv(text.substr(0, text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0)));
        double id = 0.0;
        // The row must have exactly the header's field count, and a first field naming a run from
        // 1 to the sweep's number of combinations.
        if (r.fields.size() != columns || !ReadNumber(r.fields[0], id) || id < 1.0 ||
            id > static_cast<double>(sweep.combinations)) {
            // Only the row's first 80 characters are quoted in the message.
            error = "a row that does not belong to this sweep: " + Printable(text.substr(0, 80));
            return false;
        }
        r.run = static_cast<int64_t>(id) - 1;
        const std::vector<std::size_t> at = AxisValueIndexes(sweep, r.run);
        // Each axis field must equal the text this sweep writes for that run number. This catches
        // a row of the same shape that comes from another sweep.
        for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
            if (r.fields[1 + a] != sweep.axes[a].texts[at[a]]) {
                error = "run " + r.fields[0] + " does not belong to this sweep: its " + sweep.axes[a].column +
                        " is " + Printable(r.fields[1 + a]) + ", the sweep's is " + sweep.axes[a].texts[at[a]];
                return false;
            }
        }
        runs.push_back(std::move(r));
    }
    // After sorting, any duplicate run number sits next to its twin, so one pass over neighbours
    // finds it.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.run < b.run; });
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].run == runs[i - 1].run) {
            error = "run " + std::to_string(runs[i].run + 1) + " appears twice";
            return false;
        }
    }
    Report r(sweep, std::move(runs));
    r.Tally();
    std::string csv = header;
    for (const Run& run : r.runs()) {
        for (std::size_t i = 0; i < run.fields.size(); ++i) {
            csv += (i == 0 ? "" : ",") + run.fields[i];
        }
        csv += '\n';
    }
    const fs::path out = folder;
    // The && short-circuits, so a failed write skips the later files. The same data and script
    // strings are reused for both charts; MarginChart overwrites them.
    bool written = WriteText(out / "runs.csv", csv) &&
                   WriteText(out / "summary.txt", r.Summary(scope, std::numeric_limits<int>::max()));
    const int signal = r.ChartSignal();
    // Without a chart signal, no chart files are written.
    if (signal >= 0) {
        std::string data;
        std::string script;
        r.Heatmap(signal, data, script);
        written = written && WriteText(out / "heatmap.csv", data) && WriteText(out / "heatmap.gp", script);
        r.MarginChart(signal, data, script);
        written = written && WriteText(out / "margin.csv", data) && WriteText(out / "margin.gp", script);
    }
    if (!written) {
        error = "cannot write the results into " + Printable(folder);
        return false;
    }
    // The report is filled only when every write succeeded.
    report.runs = static_cast<int64_t>(r.runs().size());
    report.failingRuns = r.failingRuns();
    report.terminalSummary = r.Summary(scope, kTerminalListCap) +
                             (signal >= 0 ? std::string() : "No charts: no signal at stop was reached or passed.\n");
    return true;
}

bool CheckSweepFolder(const std::string& folder, std::string& error) {
    return CheckOwnFolder(folder, SweepFolder(), error);
}

bool PrepareSweepFolder(const std::string& folderText, std::string& error) {
    // The folder is checked before anything is created or removed in it.
    if (!CheckSweepFolder(folderText, error)) {
        return false;
    }
    const fs::path folder = folderText;
    std::error_code fault;
    // An already existing folder is not an error here; only a real failure sets fault.
    fs::create_directories(folder, fault);
    if (fault) {
        error = "cannot create the sweep folder " + Printable(folderText) + ": " + fault.message();
        return false;
    }
    // The marker is written only when missing, so an existing one is kept as it is.
    if (!fs::exists(folder / kSweepFolderMarker) &&
        !WriteText(folder / kSweepFolderMarker,
                   "This folder holds a sweep of the route simulator. A new sweep replaces its files;\n"
                   "the simulator refuses a folder that holds anything else.\n")) {
        error = "cannot mark the sweep folder " + Printable(folderText);
        return false;
    }
    for (const char* name : kSweepFiles) {
        // Removing a file that does not exist is not an error, so a fresh folder passes. fault is
        // reset by each call and holds only that call's error.
        fs::remove(folder / name, fault);
        if (fault) {
            error = "cannot remove " + Printable((folder / name).string()) + " from an earlier sweep: " +
                    fault.message();
            return false;
        }
    }
    return true;
}

}  // namespace sim
