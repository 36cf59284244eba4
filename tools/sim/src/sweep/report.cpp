// What a sweep writes: runs.csv (one row a run), summary.txt (the worst
// margin at each target, the runs that passed a signal at stop, counts),
// the charts' gnuplot scripts with their data and sweep-identity.txt. The
// report is folded from the rows of runs.csv alone, one at a time, so that
// a merge of shards writes exactly what the whole sweep would, and a sweep
// of any number of runs needs no more memory than a small one.
#include <algorithm>
#include <filesystem>

#include "output/folders.h"
#include "output/numbers.h"
#include "sweep/tally.h"
#include "text/lines.h"

namespace sim {

namespace {


// With this cap, Summary sends the reader to summary.txt for the passing runs it leaves out.
constexpr int64_t kTerminalListCap = 20;   // the terminal shows this many passing runs
// Also bounds firstPasses_, so the kept list stays the same size however many runs pass.
constexpr int64_t kSummaryListCap = 1000;  // summary.txt this many; runs.csv has every one
// Signals and limits share this count. Those past it are only counted in the closing line.
constexpr std::size_t kSummarySections = 200;  // signals and limits described in summary.txt at most

}  // namespace

// Sets each signal's pass range to empty: passLow at the size_t maximum and passHigh at 0. The
// first passing run then sets both to its own value indices. limits_ feeds cols_ in this
// initialiser list.
SweepFold::SweepFold(const Sweep& sweep)
    : sw_(sweep), limits_(LimitSections(sweep.base)), cols_(ColumnsOf(sweep, limits_.size())) {
    signals_.assign(sw_.base.signals.size(), SignalTally{});
    for (SignalTally& t : signals_) {
        t.passLow.assign(sw_.axes.size(), std::numeric_limits<std::size_t>::max());
        t.passHigh.assign(sw_.axes.size(), 0);
    }
    limitTallies_.assign(limits_.size(), LimitTally{});
    LayOutCharts();
}

// Folds one runs.csv row given without its newline. It checks the row, requires run numbers to
// rise strictly, then updates the signal, limit, count, pass-list and chart tallies. Gaps between
// run numbers are accepted; only repeats and backward steps are refused.
bool SweepFold::Add(std::string_view row, std::string& error) {
    SplitCsv(row, fields_);
    int64_t run = 0;
    if (!CheckRow(sw_, cols_, fields_, run, at_, error)) {
        return false;
    }
    // Runs are held from 0 but shown from 1, so a repeated run 4 is reported as "run 5 appears
    // twice".
    if (run <= lastRun_) {
        error = run == lastRun_ ? "run " + std::to_string(run + 1) + " appears twice"
                                : "run " + std::to_string(run + 1) + " comes after run " +
                                      std::to_string(lastRun_ + 1) + ": the rows are not in run order";
        return false;
    }
    lastRun_ = run;
    ++runs_;
    bool failing = false;
    FoldSignals(run, at_, failing);
    FoldLimits(run, failing);
    // Interventions are both summed and counted per run. Emergencies are only counted per run, and
    // frames are summed.
    double count = 0.0;
    ReadNumber(fields_[cols_.interventions], count);
    interventions_ += static_cast<int64_t>(count);
    runsWithInterventions_ += count > 0.0 ? 1 : 0;
    ReadNumber(fields_[cols_.emergencies], count);
    runsWithEmergency_ += count > 0.0 ? 1 : 0;
    ReadNumber(fields_[cols_.frames], count);
    frames_ += static_cast<int64_t>(count);
    failingRuns_ += failing ? 1 : 0;
    // Both use the same fields_ and at_ as the tallies above, so they describe the same row.
    FoldPasses(run);
    FoldCharts(at_);
    return true;
}

// The shown number starts at 1. The where text is left empty here and filled in only for passes.
NamedRun SweepFold::Named(int64_t run, const std::vector<std::string_view>& fields) const {
    return NamedRun{run + 1, Parameters(fields), std::string()};
}

// Each signal has three columns from cols_.signals: outcome, margin in m, and pass speed in km/h.
// A stop keeps the smallest margin. A pass or run-through marks the run failing, keeps the fastest
// pass, and widens the range of axis value indices seen with passes.
void SweepFold::FoldSignals(int64_t run, const std::vector<std::size_t>& at, bool& failing) {
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        SignalTally& t = signals_[i];
        const std::string_view outcome = fields_[cols_.signals + 3 * i];
        double marginM = 0.0;
        ReadNumber(fields_[cols_.signals + 3 * i + 1], marginM);
        if (outcome == kStopped) {
            ++t.stopped;
            // The strict comparison keeps the earliest run on a tie; the fastest pass below does
            // the same.
            if (marginM < t.smallestMarginM) {
                t.smallestMarginM = marginM;
                t.smallest = Named(run, fields_);
            }
        } else if (outcome == kPassed || outcome == kRanThrough) {
            ++t.passed;
            failing = true;
            double passKmh = 0.0;
            ReadNumber(fields_[cols_.signals + 3 * i + 2], passKmh);
            if (passKmh > t.worstPassKmh) {
                t.worstPassKmh = passKmh;
                t.worstPass = Named(run, fields_);
                t.worstPass.where = PassWhere(fields_, i);
            }
            // at holds this row's value index on each axis, and passLow and passHigh bound those
            // indices per axis.
            for (std::size_t a = 0; a < at.size(); ++a) {
                t.passLow[a] = std::min(t.passLow[a], at[a]);
                t.passHigh[a] = std::max(t.passHigh[a], at[a]);
            }
        } else {
            ++t.none;
        }
    }
}

// Each limit has one column holding the overspeed in km/h. Only an overspeed beyond the sweep
// tolerance fails a run.
void SweepFold::FoldLimits(int64_t run, bool& failing) {
    for (std::size_t i = 0; i < limits_.size(); ++i) {
        LimitTally& t = limitTallies_[i];
        double overKmh = 0.0;
        if (!ReadNumber(fields_[cols_.limits + i], overKmh)) {
            continue;  // never entered
        }
        ++t.entered;
        t.above += overKmh > 0.0 ? 1 : 0;
        // With a tolerance of 2, an overspeed of 1.5 counts only as above the limit, while 2.5
        // also counts beyond the tolerance.
        if (overKmh > sw_.toleranceKmh) {
            ++t.beyondTolerance;
            failing = true;
        }
        if (overKmh > t.topOverspeedKmh) {
            t.topOverspeedKmh = overKmh;
            t.top = Named(run, fields_);
        }
    }
}

// The first runs that passed a signal at stop, as the summary lists them.
void SweepFold::FoldPasses(int64_t run) {
    // Joins every signal this run passed into one line, so a run is listed and counted once
    // however many signals it passed.
    std::string line;
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        const std::string_view outcome = fields_[cols_.signals + 3 * i];
        if (outcome == kPassed || outcome == kRanThrough) {
            line += (line.empty() ? "" : "; ") + sw_.base.signals[i].name + " at " +
                    std::string(fields_[cols_.signals + 3 * i + 2]) + " km/h, " + PassWhere(fields_, i);
        }
    }
    if (line.empty()) {
        return;
    }
    // passCount_ counts every passing run, but only the first kSummaryListCap lines are kept.
    if (++passCount_ <= kSummaryListCap) {
        firstPasses_.push_back("  run " + std::to_string(run + 1) + " (" + Parameters(fields_) + "): " + line + "\n");
    }
}

// A signal at stop is unreached when no run stopped before it or passed it. Signals not at stop
// never count.
int64_t SweepFold::Unreached() const {
    int64_t unreached = 0;
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        // The bool adds 1 when the signal is unreached and 0 otherwise.
        unreached += sw_.base.signals[i].initialState == 0 && signals_[i].stopped == 0 && signals_[i].passed == 0;
    }
    return unreached;
}

// Lists only axes with more than one value, since a fixed axis is the same in every run. When none
// varies, the text is "the only run".
std::string SweepFold::Parameters(const std::vector<std::string_view>& fields) const {
    std::string text;
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1) {
            text += (text.empty() ? "" : " ") + sw_.axes[a].column + "=" + std::string(fields[cols_.axes + a]);
        }
    }
    return text.empty() ? std::string("the only run") : text;
}

// A leading minus on the margin is dropped, so a margin of "-3.5" reads "stood 3.5 m past it".
std::string SweepFold::PassWhere(const std::vector<std::string_view>& fields, std::size_t signal) const {
    const std::string_view outcome = fields[cols_.signals + 3 * signal];
    std::string_view overrun = fields[cols_.signals + 3 * signal + 1];
    if (!overrun.empty() && overrun[0] == '-') {
        overrun.remove_prefix(1);
    }
    return outcome == kPassed ? "stood " + std::string(overrun) + " m past it"
                              : "still moving " + std::string(overrun) + " m past it at the end";
}

// listCap sets how many passing runs are listed, so the same fold gives both summary.txt and the
// shorter terminal text.
std::string SweepFold::Summary(const std::string& scope, const std::string& notes, int64_t listCap) const {
    std::string out = "Sweep: " + sw_.title + "\n";
    out += "Sweep file: " + Printable(sw_.file) + "; scenario: " + Printable(sw_.scenarioFile) + "\n";
    out += "Runs: " + std::to_string(runs_) + " of the " + std::to_string(sw_.combinations) + " combinations" +
           (scope.empty() ? std::string() : " (" + scope + ")") + ", " + std::to_string(frames_) + " frames\n";
    out += notes;
    out += "Axes (the last varies fastest):\n";
    for (const SweepAxis& axis : sw_.axes) {
        const std::string unit = axis.unit.empty() ? "" : " " + axis.unit;
        // An axis with one value shows that value. Otherwise it shows the first and last texts as
        // listed, with the count.
        out += "  " + axis.name + ": " +
               (axis.texts.size() == 1 ? axis.texts[0] + unit
                                       : axis.texts.front() + " to " + axis.texts.back() + unit + ", " +
                                             std::to_string(axis.texts.size()) + " values") +
               "\n";
    }
    out += "\n";
    std::size_t sections = 0;
    std::size_t untold = 0;
    std::string unreached;
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        const Signal& signal = sw_.base.signals[i];
        const SignalTally& t = signals_[i];
        const bool isUnreached = signal.initialState == 0 && t.stopped == 0 && t.passed == 0;
        if (isUnreached) {
            unreached += (unreached.empty() ? "" : ", ") + signal.name;
        }
        // Signals that no run met and that are not at stop are left out entirely.
        if (t.stopped == 0 && t.passed == 0 && !isUnreached) {
            continue;
        }
        // Past the cap, each further signal or limit is only counted for the closing line.
        if (++sections > kSummarySections) {
            ++untold;
            continue;
        }
        out += "Signal " + signal.name + " (" + FixedText(signal.positionM, 2) + " m in the scenario):\n";
        if (isUnreached) {
            out += "  shows stop, but no run stopped before it or passed it (each ended before it, stood more "
                   "than 500 m short or found it cleared): the sweep tells nothing about it\n";
            continue;
        }
        out += "  stopped before it in " + std::to_string(t.stopped) + " runs, passed it at stop in " +
               std::to_string(t.passed) + ", neither in " + std::to_string(t.none) + "\n";
        // Shown run numbers start at 1, so number 0 means no run stopped before this signal.
        if (t.smallest.number > 0) {
            out += "  smallest margin before it: " + FixedText(t.smallestMarginM, 2) + " m, run " +
                   std::to_string(t.smallest.number) + ": " + t.smallest.parameters + "\n";
        }
        if (t.worstPass.number > 0) {
            out += "  fastest pass at stop: " + FixedText(t.worstPassKmh, 2) + " km/h, " + t.worstPass.where +
                   ", run " + std::to_string(t.worstPass.number) + ": " + t.worstPass.parameters + "\n";
            out += "  passes at stop came with:";
            for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
                const SweepAxis& axis = sw_.axes[a];
                // passLow and passHigh index into texts. For example, "entry_speed_kmh 80 to 120"
                // means passes came at values from 80 to 120.
                if (axis.values.size() > 1) {
                    out += " " + axis.column + " " + axis.texts[t.passLow[a]] +
                           (t.passLow[a] == t.passHigh[a] ? std::string() : " to " + axis.texts[t.passHigh[a]]) +
                           ";";
                }
            }
            // Replaces the trailing ';', or the ':' when no axis varies, with a newline.
            out.back() = '\n';
        }
    }
    for (std::size_t i = 0; i < limits_.size(); ++i) {
        if (++sections > kSummarySections) {
            ++untold;
            continue;
        }
        const LimitSection& section = limits_[i];
        const LimitTally& t = limitTallies_[i];
        out += "Limit " + std::to_string(section.speedKmh) + " km/h from " + FixedText(section.fromM, 2) +
               " m in the scenario (beacon on line " + std::to_string(section.line) + "):\n";
        out += "  entered in " + std::to_string(t.entered) + " runs, above the limit in " + std::to_string(t.above) +
               ", beyond the tolerance of " + FixedText(sw_.toleranceKmh, 2) + " km/h in " +
               std::to_string(t.beyondTolerance) + "\n";
        if (t.top.number > 0) {
            out += "  top overspeed: " + FixedText(t.topOverspeedKmh, 2) + " km/h, run " +
                   std::to_string(t.top.number) + ": " + t.top.parameters + "\n";
        }
    }
    if (untold > 0) {
        out += "... and " + std::to_string(untold) + " more signals and limits, each in the columns of runs.csv\n";
    }
    out += "\nRuns that passed a signal at stop: " + std::to_string(passCount_) + "\n";
    for (int64_t i = 0; i < std::min<int64_t>(listCap, static_cast<int64_t>(firstPasses_.size())); ++i) {
        out += firstPasses_[static_cast<std::size_t>(i)];
    }
    // With a cap of 20 and 50 passes, the terminal text points to summary.txt. With 2000 passes it
    // adds that summary.txt lists the first 1000, while summary.txt itself, at cap 1000, points to
    // runs.csv.
    if (passCount_ > listCap) {
        const std::string more = "  ... and " + std::to_string(passCount_ - listCap) + " more";
        out += listCap >= kSummaryListCap ? more + " in runs.csv\n"
               : passCount_ <= kSummaryListCap
                   ? more + " in summary.txt\n"
                   : more + ": summary.txt lists the first " + std::to_string(kSummaryListCap) +
                         ", runs.csv every one\n";
    }
    out += "\nInterventions (brake demands): " + std::to_string(interventions_) + " in " +
           std::to_string(runsWithInterventions_) + " runs; emergency brakes in " +
           std::to_string(runsWithEmergency_) + " runs\n";
    out += "Check: " + std::to_string(failingRuns_) +
           " runs passed a signal at stop or overspeeded a limit beyond the tolerance\n";
    if (!unreached.empty()) {
        out += "Check: no run reached " + unreached + " at stop: not reached is not shown safe\n";
    }
    return out;
}

// Keeps the fold and the open runs.csv stream together. Begin creates it.
struct SweepWriter::Output {
    explicit Output(const Sweep& sweep) : fold(sweep) {}
    SweepFold fold;
    TextFileStream runs;
};

SweepWriter::SweepWriter(const Sweep& sweep, const WriteFolder& folder) : sweep_(sweep), folder_(folder) {}

SweepWriter::~SweepWriter() = default;

// Must come before Add and Finish, which use out_. It writes the header before any row.
bool SweepWriter::Begin(std::string& error) {
    out_ = std::make_unique<Output>(sweep_);
    if (!out_->runs.Open(folder_, "runs.csv")) {
        error = "cannot write runs.csv into " + Printable(folder_.Path());
        return false;
    }
    out_->runs.Append(RunsHeader(sweep_));
    return true;
}

// The trailing newline is stripped before folding and added back on writing, so each row lands as
// one line. A row the fold refuses is not written.
bool SweepWriter::Add(const std::string& row, std::string& error) {
    std::string_view line = row;
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!out_->fold.Add(line, error)) {
        return false;
    }
    out_->runs.Append(line);
    out_->runs.Append("\n");
    return true;
}

// Closes the stream if Begin made one, and removes runs.csv so no partial results are left.
void SweepWriter::Abandon() {
    if (out_ != nullptr) {
        out_->runs.Close();
    }
    folder_.Remove("runs.csv");
}

// Closes runs.csv and writes summary.txt, the identity file and, when there are charts, the
// heatmap and margin data and scripts. Any failed write gives one error. Counts and the terminal
// summary come from the fold.
bool SweepWriter::Finish(const std::string& scope, const std::string& notes, const std::string& identityText,
                         SweepReport& report, std::string& error) {
    const SweepFold& fold = out_->fold;
    // && stops at the first failed write, so later files are not attempted.
    bool written = out_->runs.Close() && folder_.Write("summary.txt", fold.Summary(scope, notes, kSummaryListCap)) &&
                   folder_.Write("sweep-identity.txt", identityText);
    if (fold.HasCharts()) {
        std::string data;
        std::string script;
        fold.Heatmap(data, script);
        written = written && folder_.Write("heatmap.csv", data) && folder_.Write("heatmap.gp", script);
        fold.MarginChart(data, script);
        written = written && folder_.Write("margin.csv", data) && folder_.Write("margin.gp", script);
    }
    if (!written) {
        error = "cannot write the results into " + Printable(folder_.Path());
        return false;
    }
    report.runs = fold.runs();
    report.failingRuns = fold.failingRuns();
    report.unreached = fold.Unreached();
    // The terminal text uses the smaller list cap, and adds a line when there are no charts.
    report.terminalSummary = fold.Summary(scope, notes, kTerminalListCap) +
                             (fold.HasCharts() ? std::string()
                                               : "No charts: no signal at stop was reached or passed.\n");
    return true;
}

}  // namespace sim
