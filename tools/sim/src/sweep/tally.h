// Inside the sweep room: a sweep's rows as the report reads them, and the
// tally of a set of rows that the summary and the charts are made from.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sweep/sweep.h"

namespace sim {

// Signal outcomes in runs.csv.
constexpr const char* kStopped = "stopped";      // stood before it
constexpr const char* kPassed = "passed";        // passed it at stop and stood beyond it
constexpr const char* kRanThrough = "ran-through";  // passed it at stop and was still moving at the end
constexpr const char* kNone = "none";            // neither stood within 500 m before it nor passed it at stop

// A row's fields, split at the commas.
std::vector<std::string> SplitCsv(const std::string& row);
// A field as a number; false for an empty or foreign one.
bool ReadNumber(const std::string& text, double& value);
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

// One row of runs.csv.
struct RunRow {
    int64_t run = 0;  // from 0
    std::vector<std::string> fields;
};

struct SignalTally {
    int64_t stopped = 0;
    int64_t passed = 0;   // passed or ran-through
    int64_t none = 0;
    double smallestMarginM = std::numeric_limits<double>::infinity();
    const RunRow* smallestRun = nullptr;
    double worstPassKmh = -1.0;
    const RunRow* worstPassRun = nullptr;
    // The lowest and highest value of each axis among the passing runs.
    std::vector<std::size_t> passLow;
    std::vector<std::size_t> passHigh;
};

struct LimitTally {
    int64_t entered = 0;
    int64_t above = 0;
    int64_t beyondTolerance = 0;
    double topOverspeedKmh = -1.0;
    const RunRow* topRun = nullptr;
};

// What a set of rows adds up to: per signal and per limit, the counts and
// the worst runs; and the summary and the charts made from them.
class SweepTally {
public:
    SweepTally(const Sweep& sweep, std::vector<RunRow> runs);

    const std::vector<RunRow>& runs() const { return runs_; }
    int64_t failingRuns() const { return failingRuns_; }

    void Tally();
    // The values of the axes that vary, as "column=value ...".
    std::string Parameters(const RunRow& r) const;
    std::string Summary(const std::string& scope, int listCap) const;
    // The signal whose stopping margin the charts show: the first at stop.
    int ChartSignal() const;
    // heatmap.csv and heatmap.gp: the smallest margin over the two axes that
    // vary most, each cell the worst run among those of the other axes.
    void Heatmap(int signal, std::string& data, std::string& script) const;
    // margin.csv and margin.gp: the smallest margin against entry speed (or
    // the axis that varies most), one line per frame time (or none).
    void MarginChart(int signal, std::string& data, std::string& script) const;

private:
    // Axes with more than one value, those with the most values first
    // (file order among equals).
    std::vector<std::size_t> VaryingAxes() const;
    bool Margin(const RunRow& r, int signal, double& marginM) const;
    std::string AxisLabel(std::size_t a) const;
    // A tics list of an axis's value texts at their indexes.
    std::string Tics(std::size_t a, std::size_t every) const;
    std::string PassWhere(const RunRow& r, std::size_t signal) const;

    const Sweep& sw_;
    std::vector<RunRow> runs_;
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

}  // namespace sim
