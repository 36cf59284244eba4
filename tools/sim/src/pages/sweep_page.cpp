// The sweep page's data document and its kept runs: the rows as they come
// from the runs (kept up to a bound), the worst of every axis and pair of
// axes for every measure, and the worst runs run again with a thinned table.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "layout/layout.h"
#include "output/numbers.h"
#include "pages/documents.h"
#include "sweep/tally.h"

namespace sim {

namespace {

// Above this many runs the page gets no rows, only the worst of each axis
// and pair of axes (the rows would make the page too large to load).
constexpr int64_t kRowsKeptMost = 50000;
// Runs kept with a trace, and the rows of such a trace at most.
constexpr std::size_t kKeptRunsMost = 24;
// Kept runs are recorded with every n-th frame, n chosen so the trace has about this many rows at
// most: 5000 planned frames give n = (5000 + 1999) / 2000 = 3, so about 1667 rows.
constexpr int64_t kKeptRunRows = 2000;
// A margin under this many metres is shown as close.
constexpr double kMarginWarnM = 10.0;
// The summary lists this many passing runs, as summary.txt does.
constexpr int64_t kSummaryListCap = 1000;

// The index in this array is the number a row's outcome column holds in the rows columns, and the
// array is written as "outcomes" in the same order so the page can turn the numbers back into
// text.
const char* const kOutcomes[] = {kStopped, kPassed, kRanThrough, kNone};

// Searches the four outcomes in order; text matching none gives -1, which RowsColumns writes as
// NaN.
int OutcomeCode(std::string_view text) {
    for (int i = 0; i < 4; ++i) {
        if (text == kOutcomes[i]) {
            return i;
        }
    }
    return -1;
}

// What a heatmap cell can show: a signal's margin or a limit's overspeed.
struct Measure {
    // Also the key of this measure's entry under "cells".
    std::string id;       // runs.csv column
    bool margin = true;   // else overspeed
    std::string subject;
    // The index in a row's fields where this measure's value is read.
    std::size_t column = 0;
};

// The worst of the runs in each cell of one grouping (an axis or a pair).
struct Cells {
    // NaN until a run with a value falls in the cell.
    std::vector<double> worst;
    // The run number, from 1, of the worst run; 0 while no run had a value, written as null.
    std::vector<int64_t> run;
    // Every run that falls in the cell, with or without a value; bad counts those past the
    // measure's threshold.
    std::vector<int64_t> runs;
    std::vector<int64_t> bad;
    explicit Cells(std::size_t size)
        : worst(size, std::numeric_limits<double>::quiet_NaN()), run(size, 0), runs(size, 0), bad(size, 0) {}
};

class SweepRecorder {
public:
    // Builds the measures, signal margins first and limit overspeeds after, then one Cells per
    // axis and per pair of axes for each measure, so Add can fold rows in any number without
    // resizing.
    explicit SweepRecorder(const Sweep& sweep)
        : sw_(sweep), limits_(LimitSections(sweep.base)), cols_(ColumnsOf(sweep, limits_.size())), fold_(sweep) {
        const std::string header = RunsHeader(sweep);
        // The header text ends with a line end, which is dropped before splitting; header_ then
        // keeps its own copies of the names.
        SplitCsv(std::string_view(header).substr(0, header.size() - 1), headerViews_);
        for (const std::string_view v : headerViews_) {
            header_.emplace_back(v);
        }
        for (std::size_t i = 0; i < sweep.base.signals.size(); ++i) {
            const std::string& name = sweep.base.signals[i].name;
            // Each signal has three columns from cols_.signals + 3 * i: the outcome first (read in
            // Add) and the margin next, so the second signal's margin is column cols_.signals + 4.
            measures_.push_back(Measure{name + "_margin_m", true, name, cols_.signals + 3 * i + 1});
        }
        for (std::size_t j = 0; j < limits_.size(); ++j) {
            const LimitSection& l = limits_[j];
            // A limit's id is its runs.csv column name, at cols_.limits + j.
            measures_.push_back(Measure{header_[cols_.limits + j], false,
                                        "limit of " + std::to_string(l.speedKmh) + " km/h at " +
                                            FixedText(l.fromM, 1) + " m (line " + std::to_string(l.line) + ")",
                                        cols_.limits + j});
        }
        const std::size_t axes = sweep.axes.size();
        for (std::size_t m = 0; m < measures_.size(); ++m) {
            single_.emplace_back();
            pairs_.emplace_back();
            for (std::size_t a = 0; a < axes; ++a) {
                single_[m].emplace_back(sweep.axes[a].values.size());
                for (std::size_t b = a + 1; b < axes; ++b) {
                    // Pairs are stored in the order (0,1), (0,2), ..., (1,2), ...; with axes of 2,
                    // 3 and 4 values the pair cells number 6, 8 and 12.
                    pairs_[m].emplace_back(sweep.axes[a].values.size() * sweep.axes[b].values.size());
                }
            }
        }
    }

    // Takes one runs.csv row and returns false with error set when the fold or the row check
    // rejects it.
    bool Add(const std::string& line, std::string& error) {
        // One trailing line end is dropped, so rows with and without it are read alike.
        const std::string_view row = !line.empty() && line.back() == '\n'
                                         ? std::string_view(line).substr(0, line.size() - 1)
                                         : std::string_view(line);
        // The fold sees the row before it is split and checked.
        if (!fold_.Add(row, error)) {
            return false;
        }
        SplitCsv(row, fields_);
        int64_t run = 0;
        // CheckRow gives the run from 0 and fills at_ with each axis's value index for this row.
        if (!CheckRow(sw_, cols_, fields_, run, at_, error)) {
            return false;
        }
        ++run;  // as runs.csv numbers it, from 1
        ++runs_;
        // Rows are kept only while the count stays within the bound; from the run just past it,
        // each run clears them again, so they stay empty and the page gets null rows.
        if (runs_ <= kRowsKeptMost) {
            rows_.emplace_back(row);
            rowAxes_.push_back(at_);
        } else {
            rows_.clear();
            rowAxes_.clear();
        }
        // A run counts as passed when any of its signals passed or ran through, so passes_ counts
        // runs, not signals.
        bool passed = false;
        for (std::size_t i = 0; i < sw_.base.signals.size(); ++i) {
            const std::string_view outcome = fields_[cols_.signals + 3 * i];
            passed = passed || outcome == kPassed || outcome == kRanThrough;
        }
        bool over = false;
        for (std::size_t m = 0; m < measures_.size(); ++m) {
            double value = std::numeric_limits<double>::quiet_NaN();
            const bool has = ReadNumber(fields_[measures_[m].column], value);
            // ReadNumber may have changed value before failing, so a missing value is set back to
            // NaN.
            if (!has) {
                value = std::numeric_limits<double>::quiet_NaN();
            }
            // A margin below zero or an overspeed above the tolerance is bad; a missing value is
            // never bad.
            const bool bad = has && (measures_[m].margin ? value < 0.0 : value > sw_.toleranceKmh);
            over = over || (has && !measures_[m].margin && bad);
            // The smallest margin over all signals and runs; the strict compare keeps the first
            // run among equals.
            if (has && measures_[m].margin && (!smallest_.has || value < smallest_.valueM)) {
                smallest_ = Smallest{true, value, measures_[m].subject, run, at_};
            }
            // Walks the pairs in the same order the constructor built them.
            std::size_t pair = 0;
            for (std::size_t a = 0; a < sw_.axes.size(); ++a) {
                Fold(single_[m][a], at_[a], m, value, has, bad, run);
                for (std::size_t b = a + 1; b < sw_.axes.size(); ++b) {
                    // Cell of the pair is at_[a] times the size of axis b plus at_[b]: with axis b
                    // of 4 values, at_[a] = 1 and at_[b] = 2 give cell 6.
                    Fold(pairs_[m][pair++], at_[a] * sw_.axes[b].values.size() + at_[b], m, value, has, bad, run);
                }
            }
        }
        passes_ += passed ? 1 : 0;
        overspeeds_ += over ? 1 : 0;
        return true;
    }

    const Sweep& sw_;
    std::vector<LimitSection> limits_;
    Columns cols_;
    SweepFold fold_;
    std::vector<std::string_view> headerViews_;
    std::vector<std::string> header_;
    std::vector<Measure> measures_;
    std::vector<std::vector<Cells>> single_;  // measure, axis
    std::vector<std::vector<Cells>> pairs_;   // measure, pair (a < b in order)
    // Copies of the kept rows, with rowAxes_ holding each row's axis value indexes at the same
    // position.
    std::vector<std::string> rows_;
    std::vector<std::vector<std::size_t>> rowAxes_;
    // Rows accepted by Add; passes_ and overspeeds_ count runs among them.
    int64_t runs_ = 0;
    int64_t passes_ = 0;
    int64_t overspeeds_ = 0;
    struct Smallest {
        bool has = false;
        double valueM = 0.0;
        std::string subject;
        int64_t run = 0;
        std::vector<std::size_t> at;
    } smallest_;

private:
    // Worse: a smaller margin, a larger overspeed; the first run among equals.
    void Fold(Cells& cells, std::size_t k, std::size_t m, double value, bool has, bool bad, int64_t run) const {
        // Counted even when the run has no value for this measure.
        ++cells.runs[k];
        cells.bad[k] += bad ? 1 : 0;
        // The first valued run replaces NaN; after that only a strictly worse value wins, so the
        // earlier run stays among equals.
        if (has && (std::isnan(cells.worst[k]) ||
                    (measures_[m].margin ? value < cells.worst[k] : value > cells.worst[k]))) {
            cells.worst[k] = value;
            cells.run[k] = run;
        }
    }

    // Reused by each Add; the views point into the current row and are valid only during that
    // call.
    std::vector<std::string_view> fields_;
    std::vector<std::size_t> at_;
};

// A finite value is written as a number, otherwise the axis's text at the same index.
void WriteAxisValue(JsonWriter& json, const SweepAxis& axis, std::size_t i) {
    if (std::isfinite(axis.values[i])) {
        json.Shortest(axis.values[i]);
    } else {
        json.String(axis.texts[i]);
    }
}

// Writes four arrays of the same length as the cells, a run of 0 as null.
void WriteCells(JsonWriter& json, const Cells& c) {
    json.BeginObject().Key("worst").BeginArray();
    for (const double w : c.worst) {
        json.Fixed(w, 2);
    }
    json.EndArray().Key("run").BeginArray();
    for (std::size_t k = 0; k < c.run.size(); ++k) {
        if (c.run[k] > 0) {
            json.Int(c.run[k]);
        } else {
            json.Null();
        }
    }
    json.EndArray().Key("runs").BeginArray();
    for (const int64_t n : c.runs) {
        json.Int(n);
    }
    json.EndArray().Key("bad").BeginArray();
    for (const int64_t n : c.bad) {
        json.Int(n);
    }
    json.EndArray().EndObject();
}

// Turns the kept rows into one array per column, numbers[c][i] for row i.
std::string RowsColumns(const SweepRecorder& r) {
    const Sweep& sw = r.sw_;
    const std::size_t count = r.rows_.size();
    std::vector<std::vector<double>> numbers(r.header_.size(), std::vector<double>(count));
    std::vector<std::string_view> fields;
    const double nothing = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < count; ++i) {
        SplitCsv(r.rows_[i], fields);
        for (std::size_t c = 0; c < r.header_.size() && c < fields.size(); ++c) {
            double value = nothing;
            if (c >= r.cols_.axes && c < r.cols_.axes + sw.axes.size()) {
                // Axis columns hold the value index, not the value, so the page can place the row
                // in a heatmap cell.
                value = static_cast<double>(r.rowAxes_[i][c - r.cols_.axes]);
            } else if (c >= r.cols_.signals && c < r.cols_.signals + 3 * sw.base.signals.size() &&
                       (c - r.cols_.signals) % 3 == 0) {
                const int code = OutcomeCode(fields[c]);
                // Only the first of each signal's three columns is an outcome, written as its
                // kOutcomes index.
                value = code < 0 ? nothing : code;
            } else if (!ReadNumber(fields[c], value)) {
                value = nothing;
            }
            numbers[c][i] = value;
        }
    }
    JsonWriter json;
    json.BeginObject().Key("count").Int(static_cast<int64_t>(count)).Key("columns").BeginObject();
    for (std::size_t c = 0; c < r.header_.size(); ++c) {
        const std::string& name = r.header_[c];
        // Names ending in "_m" or "_kmh" get two decimals, as "s1_margin_m" does; axis columns
        // hold indexes and get none.
        const bool decimals = name.size() > 2 && (name.compare(name.size() - 2, 2, "_m") == 0 ||
                                                  (name.size() > 4 && name.compare(name.size() - 4, 4, "_kmh") == 0));
        const bool axis = c >= r.cols_.axes && c < r.cols_.axes + sw.axes.size();
        json.Key(name).Raw(NumberColumn(numbers[c], decimals && !axis ? 2 : 0));
    }
    json.EndObject().EndObject();
    return json.Take();
}

struct Kept {
    int64_t run = 0;
    double value = 0.0;
    // The text telling which cell made the run kept; page is the name of its own page.
    std::string why;
    std::string page;
};

// The runs kept with a trace: for the first measure any run has a value
// of, the worst run of each value of every axis that varies, worst first.
std::vector<Kept> KeptRuns(const SweepRecorder& r) {
    // With no axes there is no single_[m][0] to read, so nothing is kept.
    std::vector<Kept> kept;
    if (r.sw_.axes.empty()) {
        return kept;
    }
    std::size_t m = 0;
    const auto hasValue = [&](std::size_t measure) {
        // Every run falls in some cell of axis 0, so axis 0 has a value exactly when any run had
        // one for the measure.
        const std::vector<double>& worst = r.single_[measure][0].worst;
        return std::any_of(worst.begin(), worst.end(), [](double w) { return !std::isnan(w); });
    };
    while (m < r.measures_.size() && !hasValue(m)) {
        ++m;
    }
    if (m >= r.measures_.size()) {
        return kept;
    }
    const bool margin = r.measures_[m].margin;
    // A run worst in several cells is kept once, with the reason of the first cell found.
    std::set<int64_t> seen;
    for (std::size_t a = 0; a < r.sw_.axes.size(); ++a) {
        const SweepAxis& axis = r.sw_.axes[a];
        // An axis of one value has one cell, the worst run of all: kept
        // through the first axis, so that a sweep of no varying axis keeps it.
        if (axis.values.size() < 2 && a > 0) {
            continue;
        }
        const Cells& cells = r.single_[m][a];
        for (std::size_t k = 0; k < cells.worst.size(); ++k) {
            // A run above 0 means the cell got a value.
            if (cells.run[k] > 0 && seen.insert(cells.run[k]).second) {
                kept.push_back(Kept{cells.run[k], cells.worst[k],
                                    axis.values.size() < 2 ? std::string("the worst of all runs")
                                                           : "the worst at " + axis.name + " " + axis.texts[k] +
                                                                 (axis.unit.empty() ? "" : " " + axis.unit),
                                    ""});
            }
        }
    }
    // The stable sort keeps the order found among equal values.
    std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
        return margin ? a.value < b.value : a.value > b.value;
    });
    // Trimmed after sorting, so the worst runs are the ones left.
    if (kept.size() > kKeptRunsMost) {
        kept.resize(kKeptRunsMost);
    }
    return kept;
}

// Writes each axis's value for the given value indexes, keyed by the axis's column; varyingOnly
// leaves out axes of one value.
void WriteValuesObject(JsonWriter& json, const Sweep& sw, const std::vector<std::size_t>& at, bool varyingOnly) {
    json.BeginObject();
    for (std::size_t a = 0; a < sw.axes.size(); ++a) {
        if (!varyingOnly || sw.axes[a].values.size() > 1) {
            json.Key(sw.axes[a].column);
            WriteAxisValue(json, sw.axes[a], at[a]);
        }
    }
    json.EndObject();
}

}  // namespace

// Runs the sweep through a SweepRecorder, then builds the sweep page, runs each kept run again for
// its own page, and fills the overview row; false with error when the sweep or a rerun fails.
bool ReportSweep(const Sweep& sweep, const std::string& name, const std::string& sweepFile,
                 const std::string& scenarioFile, const std::vector<PageLink>& links, const SweepRunOptions& options,
                 const WriteFolder& scratch, const PageNamer& namePage, SweepPages& out, std::string& error) {
    SweepRecorder r(sweep);
    int64_t frames = 0;
    if (!RunSweep(sweep, RunChoice{}, options, [&](const std::string& row, std::string& why) { return r.Add(row, why); },
                  frames, error)) {
        return false;
    }
    // A sweep fails when the fold counted any failing run.
    out.failing = r.fold_.failingRuns() > 0;
    const std::string page = namePage("sweep-" + name);
    const char* result = out.failing ? "fail" : "pass";

    // Kept pages are named before the sweep page is written, because it links to them.
    std::vector<Kept> kept = KeptRuns(r);
    for (Kept& k : kept) {
        k.page = namePage("sweep-" + name + "-run-" + std::to_string(k.run));
    }

    JsonWriter json;
    json.BeginObject().Key("format").Int(1).Key("kind").String("sweep").Key("name").String(name);
    json.Key("title").String(sweep.title.empty() ? name : sweep.title);
    json.Key("sweepFile").String(sweepFile).Key("scenarioFile").String(scenarioFile);
    json.Key("links").BeginArray();
    for (const PageLink& link : links) {
        json.BeginObject().Key("text").String(link.text).Key("href").String(link.href).EndObject();
    }
    json.EndArray().Key("result").String(result);
    json.Key("runs").Int(r.runs_).Key("combinations").Int(sweep.combinations).Key("frames").Int(frames);
    json.Key("tolerance").Shortest(sweep.toleranceKmh);
    json.Key("axes").BeginArray();
    for (const SweepAxis& axis : sweep.axes) {
        json.BeginObject().Key("name").String(axis.name).Key("column").String(axis.column);
        json.Key("unit").String(axis.unit).Key("values").BeginArray();
        for (std::size_t i = 0; i < axis.values.size(); ++i) {
            WriteAxisValue(json, axis, i);
        }
        json.EndArray().EndObject();
    }
    json.EndArray();
    json.Key("measures").BeginArray();
    for (const Measure& m : r.measures_) {
        json.BeginObject().Key("id").String(m.id).Key("kind").String(m.margin ? "margin" : "overspeed");
        json.Key("subject").String(m.subject).Key("unit").String(m.margin ? "m" : "km/h");
        json.Key("worst").String(m.margin ? "min" : "max");
        if (m.margin) {
            // These thresholds match Add: a margin is bad below 0, an overspeed above the
            // tolerance.
            json.Key("badBelow").Int(0).Key("warnBelow").Shortest(kMarginWarnM);
        } else {
            json.Key("badAbove").Shortest(sweep.toleranceKmh).Key("warnAbove").Int(0);
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("outcomes").BeginArray();
    for (const char* o : kOutcomes) {
        json.String(o);
    }
    json.EndArray();
    json.Key("rows");
    // The same bound as in Add, so rows is null exactly when Add cleared them.
    if (r.runs_ <= kRowsKeptMost) {
        json.Raw(RowsColumns(r));
    } else {
        json.Null();
    }
    json.Key("cells").BeginObject();
    for (std::size_t m = 0; m < r.measures_.size(); ++m) {
        json.Key(r.measures_[m].id).BeginObject().Key("single").BeginObject();
        for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
            // Single cells are keyed by axis index, pairs by "a,b", in the order pairs_ holds
            // them.
            json.Key(std::to_string(a));
            WriteCells(json, r.single_[m][a]);
        }
        json.EndObject().Key("pairs").BeginObject();
        std::size_t pair = 0;
        for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
            for (std::size_t b = a + 1; b < sweep.axes.size(); ++b) {
                json.Key(std::to_string(a) + "," + std::to_string(b));
                WriteCells(json, r.pairs_[m][pair++]);
            }
        }
        json.EndObject().EndObject();
    }
    json.EndObject();
    json.Key("keptRuns").BeginArray();
    for (const Kept& k : kept) {
        json.BeginObject().Key("run").Int(k.run).Key("page").String(k.page).Key("values");
        // The run number is from 1 and the axis value indexes take it from 0.
        WriteValuesObject(json, sweep, AxisValueIndexes(sweep, k.run - 1), false);
        json.Key("why").String(k.why).EndObject();
    }
    json.EndArray();
    json.Key("summary").BeginArray();
    // Passing runs in the summary are listed up to the cap.
    for (const std::string& line : NonEmptyLines(r.fold_.Summary("", "", kSummaryListCap))) {
        json.String(line);
    }
    json.EndArray().EndObject();
    out.pages.emplace_back(page, json.Take());

    // Each kept run again, with every n-th frame of its table.
    const std::vector<PageLink> keptLinks = {links.empty() ? PageLink{"Route report", "index.html"} : links[0],
                                             PageLink{name, page}};
    for (const Kept& k : kept) {
        RunRecord record;
        RunOptions runOptions;
        // The scenario and options are set again from the run's index, so the rerun matches the
        // swept run.
        ApplyAxes(sweep, k.run - 1, record.scenario, runOptions);
        runOptions.pluginPath = options.pluginPath;
        // The rounded-up ratio of planned frames to kKeptRunRows.
        const int64_t every = (PlannedFrames(record.scenario) + kKeptRunRows - 1) / kKeptRunRows;
        RecordRun(record, runOptions, scratch, every);
        // One rerun that does not run ends the whole report with an error.
        if (!record.ran) {
            error = "run " + std::to_string(k.run) + " of the sweep again: " + record.failure;
            return false;
        }
        const std::vector<std::size_t> at = AxisValueIndexes(sweep, k.run - 1);
        JsonWriter sweepRun;
        sweepRun.BeginObject().Key("sweep").String(name).Key("run").Int(k.run).Key("values").BeginArray();
        for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
            sweepRun.BeginObject().Key("axis").String(sweep.axes[a].name).Key("column").String(sweep.axes[a].column);
            sweepRun.Key("value");
            WriteAxisValue(sweepRun, sweep.axes[a], at[a]);
            sweepRun.Key("unit").String(sweep.axes[a].unit).EndObject();
        }
        sweepRun.EndArray().EndObject();
        PageTexts texts;
        texts.name = "sweep-" + name + "-run-" + std::to_string(k.run);
        texts.title = (sweep.title.empty() ? name : sweep.title) + ": run " + std::to_string(k.run);
        texts.scenarioFile = scenarioFile;
        texts.links = keptLinks;
        texts.sweepRun = sweepRun.Take();
        out.pages.emplace_back(k.page, RunDocument(record, texts));
    }

    JsonWriter row;
    row.BeginObject().Key("name").String(name).Key("title").String(sweep.title.empty() ? name : sweep.title);
    row.Key("file").String(sweepFile).Key("page").String(page).Key("result").String(result);
    row.Key("runs").Int(r.runs_).Key("combinations").Int(sweep.combinations);
    // passesAtStop counts runs where any signal passed or ran through; limitOverspeeds counts runs
    // with any overspeed above the tolerance.
    row.Key("passesAtStop").Int(r.passes_).Key("limitOverspeeds").Int(r.overspeeds_);
    row.Key("smallestMargin");
    if (r.smallest_.has) {
        row.BeginObject().Key("valueM").Fixed(r.smallest_.valueM, 2).Key("subject").String(r.smallest_.subject);
        row.Key("run").Int(r.smallest_.run).Key("values");
        // Only the axes that vary are written for the smallest margin's run.
        WriteValuesObject(row, sweep, r.smallest_.at, true);
        row.EndObject();
    } else {
        row.Null();
    }
    row.EndObject();
    out.overviewRow = row.Take();
    return true;
}

}  // namespace sim
