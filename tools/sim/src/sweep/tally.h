// Inside the sweep room: a sweep's rows as the report reads them, and the
// tally folded from them one row at a time, in run order, which the
// summary and the charts are made from. Nothing in it grows with the
// number of runs: counts, the worst run of each kind, the first passes
// at stop, and the charts' cells.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/sweep.h"

namespace sim {

// Signal outcomes in runs.csv.
constexpr const char* kStopped = "stopped";      // stood before it
constexpr const char* kPassed = "passed";        // passed it at stop and stood beyond it
constexpr const char* kRanThrough = "ran-through";  // passed it at stop and was still moving at the end
constexpr const char* kNone = "none";            // neither stood within 500 m before it nor passed it at stop

// A row's fields, split at the commas (views into the row).
void SplitCsv(std::string_view row, std::vector<std::string_view>& fields);
// A field as a number; false for an empty or foreign one.
bool ReadNumber(std::string_view text, double& value);
// A whole number from `low` to `high` as the simulator writes it: digits
// only, no sign, no leading zero, no point.
bool WholeField(std::string_view text, int64_t low, int64_t high, int64_t& value);
// Whether the sweep draws the wheel itself (else runs.csv shows the diameter drawn).
bool HasWheelAxis(const Sweep& sweep);

// Where each part of a row stands.
struct Columns {
    std::size_t axes = 1;     // first axis column
    std::size_t frames = 0;
    std::size_t signals = 0;  // three a signal: outcome, margin, pass speed
    std::size_t limits = 0;   // one a limit section: top overspeed
    std::size_t interventions = 0;
    std::size_t emergencies = 0;
    std::size_t count = 0;
};
Columns ColumnsOf(const Sweep& sweep, std::size_t limitCount);

// Whether a row read back is one the simulator writes for this sweep:
// a run of it, its axes' values, every field in its own form. Gives the run
// (from 0) and the value index of each axis, or false with what is wrong.
bool CheckRow(const Sweep& sweep, const Columns& cols, const std::vector<std::string_view>& fields, int64_t& run,
              std::vector<std::size_t>& at, std::string& error);

// A run worth naming in the summary: its number (from 1) and what made it.
struct NamedRun {
    int64_t number = 0;  // 0: none yet
    std::string parameters;
    std::string where;   // for a pass at stop: where the train ended up
};

struct SignalTally {
    int64_t stopped = 0;
    int64_t passed = 0;   // passed or ran-through
    int64_t none = 0;
    double smallestMarginM = std::numeric_limits<double>::infinity();
    NamedRun smallest;
    double worstPassKmh = -1.0;
    NamedRun worstPass;
    // The lowest and highest value of each axis among the passing runs.
    std::vector<std::size_t> passLow;
    std::vector<std::size_t> passHigh;
};

struct LimitTally {
    int64_t entered = 0;
    int64_t above = 0;
    int64_t beyondTolerance = 0;
    double topOverspeedKmh = -1.0;
    NamedRun top;
};

// How the charts place runs: the heatmap's two axes, each cut into at most
// a bounded number of bins of neighbouring values, and the margin chart's
// x axis and series.
struct ChartLayout {
    bool hasX = false;
    bool hasY = false;
    std::size_t xAxis = 0;
    std::size_t yAxis = 0;
    std::size_t xBins = 1;
    std::size_t yBins = 1;
    int marginX = -1;       // the margin chart's x axis, -1 for none
    int series = -1;        // its series axis, -1 for none
    std::size_t xCount = 1;  // values on its x axis
    std::size_t sCount = 1;  // values of its series axis
    std::size_t every = 1;   // every how many series values is drawn
};

class SweepFold {
public:
    explicit SweepFold(const Sweep& sweep);

    // Folds the next row (without its newline); false with what is wrong
    // when it is not a row of this sweep or not after the one before.
    bool Add(std::string_view row, std::string& error);

    int64_t runs() const { return runs_; }
    int64_t failingRuns() const { return failingRuns_; }
    // Signals at stop that no run stopped before or passed at stop.
    int64_t Unreached() const;

    std::string Summary(const std::string& scope, const std::string& notes, int64_t listCap) const;
    // Whether the charts have a signal to show: the first at stop that a run
    // stopped before or passed.
    bool HasCharts() const { return chartSignal_ >= 0; }
    // heatmap.csv and heatmap.gp: the smallest margin over the two axes that
    // vary most, each cell the worst run among those of the other axes.
    void Heatmap(std::string& data, std::string& script) const;
    // margin.csv and margin.gp: the smallest margin against entry speed (or
    // the axis that varies most), one line per frame time (or none).
    void MarginChart(std::string& data, std::string& script) const;

private:
    // The values of the axes that vary, as "column=value ...".
    std::string Parameters(const std::vector<std::string_view>& fields) const;
    std::string PassWhere(const std::vector<std::string_view>& fields, std::size_t signal) const;
    NamedRun Named(int64_t run, const std::vector<std::string_view>& fields) const;
    void FoldSignals(int64_t run, const std::vector<std::size_t>& at, bool& failing);
    void FoldLimits(int64_t run, bool& failing);
    void FoldPasses(int64_t run);

    // The charts' part (charts.cpp): where each run goes, and its margin
    // folded into the cells of the signal the charts show.
    void LayOutCharts();
    void FoldCharts(const std::vector<std::size_t>& at);
    // Axes with more than one value, those with the most values first
    // (file order among equals).
    std::vector<std::size_t> VaryingAxes() const;
    std::string AxisLabel(std::size_t a) const;
    // A tics list of an axis's value texts at the places of `bins` bins.
    std::string Tics(std::size_t a, std::size_t bins, std::size_t every) const;

    const Sweep& sw_;
    std::vector<LimitSection> limits_;
    Columns cols_;
    std::vector<std::string_view> fields_;  // of the row being folded
    std::vector<std::size_t> at_;           // its axes' value indexes
    int64_t runs_ = 0;
    int64_t lastRun_ = -1;
    std::vector<SignalTally> signals_;
    std::vector<LimitTally> limitTallies_;
    int64_t interventions_ = 0;
    int64_t runsWithInterventions_ = 0;
    int64_t runsWithEmergency_ = 0;
    int64_t frames_ = 0;
    int64_t failingRuns_ = 0;
    int64_t passCount_ = 0;
    std::vector<std::string> firstPasses_;  // the summary's lines of the first passing runs

    ChartLayout chart_;
    int chartSignal_ = -1;
    std::vector<double> cells_;   // the heatmap's, x bin by y bin; NaN where no run had a margin
    std::vector<double> points_;  // the margin chart's, drawn series by x value; NaN likewise
};

}  // namespace sim
