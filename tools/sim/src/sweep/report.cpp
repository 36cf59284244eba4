// What a sweep writes: runs.csv (one row a run), summary.txt (the worst
// margin at each target, the runs that passed a signal at stop, counts)
// and the charts' gnuplot scripts with their data. The report is made from
// the rows of runs.csv alone, so that a merge of shards writes exactly
// what the whole sweep would.
#include <algorithm>
#include <filesystem>

#include "output/folders.h"
#include "output/numbers.h"
#include "sweep/tally.h"
#include "text/lines.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr int kTerminalListCap = 20;  // the terminal shows this many passing runs; summary.txt all

}  // namespace

SweepTally::SweepTally(const Sweep& sweep, std::vector<RunRow> runs)
    : sw_(sweep), runs_(std::move(runs)), limits_(LimitSections(sweep.base)),
      cols_(ColumnsOf(sweep, limits_.size())) {}

void SweepTally::Tally() {
    signals_.assign(sw_.base.signals.size(), SignalTally{});
    for (SignalTally& t : signals_) {
        t.passLow.assign(sw_.axes.size(), std::numeric_limits<std::size_t>::max());
        t.passHigh.assign(sw_.axes.size(), 0);
    }
    limitTallies_.assign(limits_.size(), LimitTally{});
    for (const RunRow& r : runs_) {
        bool failing = false;
        const std::vector<std::size_t> at = AxisValueIndexes(sw_, r.run);
        for (std::size_t i = 0; i < signals_.size(); ++i) {
            SignalTally& t = signals_[i];
            const std::string& outcome = r.fields[cols_.signals + 3 * i];
            double marginM = 0.0;
            ReadNumber(r.fields[cols_.signals + 3 * i + 1], marginM);
            if (outcome == kStopped) {
                ++t.stopped;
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
            if (!ReadNumber(r.fields[cols_.limits + i], overKmh)) {
                continue;  // never entered
            }
            ++t.entered;
            t.above += overKmh > 0.0 ? 1 : 0;
            if (overKmh > sw_.toleranceKmh) {
                ++t.beyondTolerance;
                failing = true;
            }
            if (overKmh > t.topOverspeedKmh) {
                t.topOverspeedKmh = overKmh;
                t.topRun = &r;
            }
        }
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

// The values of the axes that vary, as "column=value ...".
std::string SweepTally::Parameters(const RunRow& r) const {
    std::string text;
    for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
        if (sw_.axes[a].values.size() > 1) {
            text += (text.empty() ? "" : " ") + sw_.axes[a].column + "=" + r.fields[cols_.axes + a];
        }
    }
    return text.empty() ? std::string("the only run") : text;
}

std::string SweepTally::Summary(const std::string& scope, int listCap) const {
    std::string out = "Sweep: " + sw_.title + "\n";
    out += "Sweep file: " + Printable(sw_.file) + "; scenario: " + Printable(sw_.scenarioFile) + "\n";
    out += "Runs: " + std::to_string(runs_.size()) + " of the " + std::to_string(sw_.combinations) +
           " combinations" + (scope.empty() ? std::string() : " (" + scope + ")") + ", " +
           std::to_string(frames_) + " frames\n";
    out += "Axes (the last varies fastest):\n";
    for (const SweepAxis& axis : sw_.axes) {
        const std::string unit = axis.unit.empty() ? "" : " " + axis.unit;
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
        if (t.stopped == 0 && t.passed == 0) {
            continue;
        }
        out += "Signal " + signal.name + " (" + FixedText(signal.positionM, 2) + " m in the scenario):\n";
        out += "  stopped before it in " + std::to_string(t.stopped) + " runs, passed it at stop in " +
               std::to_string(t.passed) + ", neither in " + std::to_string(t.none) + "\n";
        if (t.smallestRun != nullptr) {
            out += "  smallest margin before it: " + FixedText(t.smallestMarginM, 2) + " m, run " +
                   std::to_string(t.smallestRun->run + 1) + ": " + Parameters(*t.smallestRun) + "\n";
        }
        if (t.worstPassRun != nullptr) {
            out += "  fastest pass at stop: " + FixedText(t.worstPassKmh, 2) + " km/h, " +
                   PassWhere(*t.worstPassRun, i) + ", run " + std::to_string(t.worstPassRun->run + 1) + ": " +
                   Parameters(*t.worstPassRun) + "\n";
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
    for (std::size_t i = 0; i < limits_.size(); ++i) {
        const LimitSection& section = limits_[i];
        const LimitTally& t = limitTallies_[i];
        out += "Limit " + std::to_string(section.speedKmh) + " km/h from " + FixedText(section.fromM, 2) +
               " m in the scenario (beacon on line " + std::to_string(section.line) + "):\n";
        out += "  entered in " + std::to_string(t.entered) + " runs, above the limit in " + std::to_string(t.above) +
               ", beyond the tolerance of " + FixedText(sw_.toleranceKmh, 2) + " km/h in " +
               std::to_string(t.beyondTolerance) + "\n";
        if (t.topRun != nullptr) {
            out += "  top overspeed: " + FixedText(t.topOverspeedKmh, 2) + " km/h, run " +
                   std::to_string(t.topRun->run + 1) + ": " + Parameters(*t.topRun) + "\n";
        }
    }
    // Every run that passed a signal at stop.
    std::string passes;
    int64_t passCount = 0;
    for (const RunRow& r : runs_) {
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
int SweepTally::ChartSignal() const {
    for (std::size_t i = 0; i < sw_.base.signals.size(); ++i) {
        if (sw_.base.signals[i].initialState == 0 && (signals_[i].stopped > 0 || signals_[i].passed > 0)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Axes with more than one value, those with the most values first

std::string SweepTally::PassWhere(const RunRow& r, std::size_t signal) const {
    const std::string& outcome = r.fields[cols_.signals + 3 * signal];
    std::string overrun = r.fields[cols_.signals + 3 * signal + 1];
    if (!overrun.empty() && overrun[0] == '-') {
        overrun = overrun.substr(1);
    }
    return outcome == kPassed ? "stood " + overrun + " m past it"
                              : "still moving " + overrun + " m past it at the end";
}


bool WriteSweepReport(const Sweep& sweep, const std::vector<std::string>& rows, const std::string& scope,
                      const WriteFolder& folder, SweepReport& report, std::string& error) {
    const std::string header = RunsHeader(sweep);
    const std::size_t columns = SplitCsv(header.substr(0, header.size() - 1)).size();
    std::vector<RunRow> runs;
    runs.reserve(rows.size());
    for (const std::string& text : rows) {
        RunRow r;
        r.fields = SplitCsv(text.substr(0, text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0)));
        double id = 0.0;
        if (r.fields.size() != columns || !ReadNumber(r.fields[0], id) || id < 1.0 ||
            id > static_cast<double>(sweep.combinations)) {
            error = "a row that does not belong to this sweep: " + Printable(text.substr(0, 80));
            return false;
        }
        r.run = static_cast<int64_t>(id) - 1;
        const std::vector<std::size_t> at = AxisValueIndexes(sweep, r.run);
        for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
            if (r.fields[1 + a] != sweep.axes[a].texts[at[a]]) {
                error = "run " + r.fields[0] + " does not belong to this sweep: its " + sweep.axes[a].column +
                        " is " + Printable(r.fields[1 + a]) + ", the sweep's is " + sweep.axes[a].texts[at[a]];
                return false;
            }
        }
        runs.push_back(std::move(r));
    }
    std::sort(runs.begin(), runs.end(), [](const RunRow& a, const RunRow& b) { return a.run < b.run; });
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].run == runs[i - 1].run) {
            error = "run " + std::to_string(runs[i].run + 1) + " appears twice";
            return false;
        }
    }
    SweepTally r(sweep, std::move(runs));
    r.Tally();
    std::string csv = header;
    for (const RunRow& run : r.runs()) {
        for (std::size_t i = 0; i < run.fields.size(); ++i) {
            csv += (i == 0 ? "" : ",") + run.fields[i];
        }
        csv += '\n';
    }
    bool written = folder.Write("runs.csv", csv) &&
                   folder.Write("summary.txt", r.Summary(scope, std::numeric_limits<int>::max()));
    const int signal = r.ChartSignal();
    if (signal >= 0) {
        std::string data;
        std::string script;
        r.Heatmap(signal, data, script);
        written = written && folder.Write("heatmap.csv", data) && folder.Write("heatmap.gp", script);
        r.MarginChart(signal, data, script);
        written = written && folder.Write("margin.csv", data) && folder.Write("margin.gp", script);
    }
    if (!written) {
        error = "cannot write the results into " + Printable(folder.Path());
        return false;
    }
    report.runs = static_cast<int64_t>(r.runs().size());
    report.failingRuns = r.failingRuns();
    report.terminalSummary = r.Summary(scope, kTerminalListCap) +
                             (signal >= 0 ? std::string() : "No charts: no signal at stop was reached or passed.\n");
    return true;
}

}  // namespace sim
