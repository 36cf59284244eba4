// The run and curves pages' data documents, and a scenario's row of the
// overview: the run's table kept in memory as it goes, the layout with
// every item whether the train reached it or not, the check's findings and
// the expectations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/layout.h"
#include "output/numbers.h"
#include "pages/documents.h"
#include "report/report.h"
#include "scenario/settings.h"
#include "text/tokens.h"

namespace sim {

namespace {

// A service stop beacon met this close to its stop point, at a signal at
// stop, opens the restricted zone: this long, at this speed.
constexpr double kRestrictedZoneLengthM = 80.0;
constexpr double kRestrictedZoneKmh = 15.0;
// A standstill this far or nearer before a signal or mark counts as
// stopping for it (as the summary counts it).
constexpr double kStopWindowM = kStandstillWindowM;

// frames.csv's columns the page reads with more than whole numbers, and
// their decimals in the page (every other number column is whole).
int ColumnDecimals(const std::string& name) {
    // Three decimals keep time_s to the millisecond: 1234 ms is 1.234 s, scaled to 1234.
    if (name == "time_s" || name == "permitted_kmh") {
        return 3;
    }
    if (name == "position_m" || name == "speed_kmh" || name == "pattern_bar_kmh") {
        return 2;
    }
    return 0;
}

// The table's number columns, in frames.csv's order; the two texts
// (sounds, inputs) follow them.
constexpr std::size_t kNumberColumns = 25;

double Whole(int32_t value) { return static_cast<double>(value); }

// Fills the FrameTable it is given, which it holds by reference. The constructor sets the column
// names and 25 empty number columns. Every frame feeds RecordSignals, but only every `every`-th
// frame adds a row. Sounds and inputs are stored by the index of the kept row, so they line up
// with the number columns.
class FrameRecorder : public FrameObserver {
public:
    explicit FrameRecorder(FrameTable& table) : table_(table) {
        table_.names = TableColumnNames();
        table_.numbers.assign(kNumberColumns, {});
    }
    bool WantsInputs() const override { return true; }
    bool WantsPattern() const override { return true; }

    void Frame(const FrameView& f) override {
        RecordSignals(f);
        // RecordRun clamps `every` to at least 1, so this never divides by zero. With every = 4,
        // frames 0, 4, 8 and so on are kept.
        if (f.frame % table_.every != 0) {
            return;
        }
        // The count of rows kept before this one, so this is the index of the row being added.
        const auto row = static_cast<int64_t>(table_.timeMs.size());
        table_.timeMs.push_back(f.timeMs);
        const int32_t* panel = f.panel;
        const int32_t* sound = f.sound;
        const double nothing = std::numeric_limits<double>::quiet_NaN();
        // WriteFrames pairs names[c] with numbers[c], so this order must match the first 25 names
        // TableColumnNames gives. The two permitted speeds are NaN while their display is hidden,
        // and they are written as empty cells.
        const double cells[kNumberColumns] = {
            static_cast<double>(f.timeMs) / 1000.0,
            f.motion.positionM,
            f.motion.speedKmh,
            Whole(f.powerHandle),
            Whole(f.brakeHandle),
            Whole(f.reverserHandle),
            Whole(f.out.power),
            Whole(f.out.brake),
            Whole(f.out.reverser),
            Whole(panel[kPanelPowerLamp]),
            Whole(panel[kPanelApproachLamp]),
            Whole(panel[kPanelReleaseLamp]),
            Whole(panel[kPanelBrakeLamp]),
            Whole(panel[kPanelPatternIndicator]),
            Whole(panel[kPanelSelfTestLamp]),
            Whole(panel[kPanelSpeedBar]),
            Whole(panel[kPanelPatternSpeedBar]),
            f.barShown ? f.barPermittedKmh : nothing,
            f.patternShown ? f.patternPermittedKmh : nothing,
            Whole(panel[kPanelVigilanceLamp]),
            Whole(panel[kPanelCutOutInput]),
            Whole(sound[kSoundChimeA]),
            Whole(sound[kSoundVigilanceBuzzer]),
            Whole(sound[kSoundBell]),
            Whole(sound[kSoundChimeB]),
        };
        for (std::size_t c = 0; c < kNumberColumns; ++c) {
            table_.numbers[c].push_back(cells[c]);
        }
        std::string sounds = StruckSounds(f);
        if (!sounds.empty()) {
            table_.sounds.emplace_back(row, std::move(sounds));
        }
        // Stored verbatim with its row; the signal entries in it were already taken out above.
        if (!f.inputs->empty()) {
            table_.inputs.emplace_back(row, *f.inputs);
        }
    }

private:
    // "signal <name> <state>" among the frame's inputs, in every frame,
    // kept or not: a signal's colour must change at its time.
    void RecordSignals(const FrameView& f) {
        // Runs for every frame, kept or not, so a signal change in a skipped frame still gets its
        // exact time.
        const std::string& inputs = *f.inputs;
        const std::string prefix = "signal ";
        for (std::size_t at = 0; at < inputs.size();) {
            std::size_t end = inputs.find(';', at);
            if (end == std::string::npos) {
                end = inputs.size();
            }
            const std::string item = inputs.substr(at, end - at);
            // The last space splits the name from the state, so a name may contain spaces. "signal
            // S1 2" has its last space at index 9, which gives name "S1" and state 2.
            const std::size_t space = item.rfind(' ');
            // A match carries the prefix's own space, so rfind cannot return npos. Requiring space
            // > 7 ensures the name has at least one character.
            if (item.compare(0, prefix.size(), prefix) == 0 && space > prefix.size()) {
                FrameTable::SignalCall call;
                call.timeMs = f.timeMs;
                call.name = item.substr(prefix.size(), space - prefix.size());
                // A state that is not a number reads as 0.
                call.state = static_cast<int32_t>(std::strtol(item.c_str() + space + 1, nullptr, 10));
                table_.signalCalls.push_back(call);
            }
            // Steps past the ';'. After the last item `at` passes the end and the loop stops.
            at = end + 1;
        }
    }

    FrameTable& table_;
};

void WriteLinks(JsonWriter& json, const std::vector<PageLink>& links) {
    json.Key("links").BeginArray();
    for (const PageLink& link : links) {
        json.BeginObject().Key("text").String(link.text).Key("href").String(link.href).EndObject();
    }
    json.EndArray();
}

// A line number of 0 or less is written as null.
void LineOrNull(JsonWriter& json, int line) {
    if (line > 0) {
        json.Int(line);
    } else {
        json.Null();
    }
}

// The settings the run used, numbers as numbers.
void WriteSettings(JsonWriter& json, const Scenario& sc) {
    json.Key("settings").BeginObject();
    for (const Setting& s : sc.settings) {
        json.Key(s.key);
        double number = 0.0;
        // A value that reads as a finite number is written as a number: "120" becomes 120, while
        // any other text stays a string.
        if (ReadFiniteDouble(s.value, number)) {
            json.Shortest(number);
        } else {
            json.String(s.value);
        }
    }
    json.EndObject();
}

struct Section {
    double fromM = 0.0;
    double toM = 0.0;
    double speedKmh = 0.0;
    int line = 0;
};

// Where the layout ends, for a limit still in force at the end.
double LayoutEndM(const Scenario& sc) {
    double fromM = 0.0;
    double toM = 0.0;
    LayoutExtent(sc, fromM, toM);
    return toM;
}

// Limit sections as the pages draw them, each with a finite end.
std::vector<Section> LimitSectionsOf(const Scenario& sc) {
    std::vector<Section> sections;
    const double endM = LayoutEndM(sc);
    for (const LimitSection& s : LimitSections(sc)) {
        // An open-ended limit runs to the layout's end, but never ends before it starts. A limit
        // from 500 m on a layout ending at 400 m spans 500 to 500.
        sections.push_back(Section{s.fromM, std::isfinite(s.toM) ? s.toM : std::max(endM, s.fromM),
                                   static_cast<double>(s.speedKmh), s.line});
    }
    return sections;
}

// The state a beacon reports: its signal's first state, or its own.
int32_t BeaconState(const Scenario& sc, const Beacon& b) {
    // A beacon tied to a signal reports that signal's initial state, not its state during the run.
    return b.signalIndex >= 0 ? sc.signals[static_cast<std::size_t>(b.signalIndex)].initialState : b.signal;
}

// A zone needs all of these: a service stop beacon the layout passes, state 0, and a distance
// above 0 but below kImmediateBrakeDistanceM. The zone runs 80 m from the beacon at 15 km/h.
std::vector<Section> RestrictedZones(const Scenario& sc) {
    std::vector<Section> zones;
    for (const Beacon& b : sc.beacons) {
        if (b.type == kBeaconStopService && BeaconPassed(sc, b) && BeaconState(sc, b) == 0 && b.distanceM > 0.0F &&
            static_cast<double>(b.distanceM) < kImmediateBrakeDistanceM) {
            zones.push_back(Section{b.positionM, b.positionM + kRestrictedZoneLengthM, kRestrictedZoneKmh, b.line});
        }
    }
    return zones;
}

void WriteSections(JsonWriter& json, const char* key, const std::vector<Section>& sections) {
    json.Key(key).BeginArray();
    for (const Section& s : sections) {
        json.BeginObject().Key("fromM").Fixed(s.fromM, 3).Key("toM").Fixed(s.toM, 3);
        json.Key("speedKmh").Shortest(s.speedKmh).Key("line");
        LineOrNull(json, s.line);
        json.EndObject();
    }
    json.EndArray();
}

// The layout: every signal (with its states through the run when a table
// says them), target, beacon, limit, zone, gradient, line speed and mark.
void WriteLayout(JsonWriter& json, const RunRecord& r, bool withStates) {
    // RunDocument passes true. CurvesDocument passes false, so on the curves page each signal
    // shows only its initial state.
    const Scenario& sc = r.scenario;
    json.Key("layout").BeginObject();
    json.Key("signals").BeginArray();
    for (const Signal& s : sc.signals) {
        json.BeginObject().Key("name").String(s.name).Key("positionM").Fixed(s.positionM, 3);
        json.Key("states").BeginArray();
        // Every state list starts at time 0 with the initial state. After it come this signal's
        // calls in the order recorded, for example [[0,0],[12.5,2]].
        json.BeginArray().Int(0).Int(s.initialState).EndArray();
        if (withStates) {
            for (const FrameTable::SignalCall& call : r.table.signalCalls) {
                if (call.name == s.name) {
                    json.BeginArray().Fixed(static_cast<double>(call.timeMs) / 1000.0, 3).Int(call.state).EndArray();
                }
            }
        }
        json.EndArray().Key("line");
        LineOrNull(json, s.line);
        json.EndObject();
    }
    json.EndArray();
    json.Key("targets").BeginArray();
    // Targets come from the drawn curves, not from the scenario, so they match the curves section.
    for (const TargetCurves& t : r.curves) {
        json.BeginObject().Key("name").String(t.name).Key("kind").String(t.stop ? "stop" : "limit");
        json.Key("pointM").Fixed(t.pointM, 3).EndObject();
    }
    json.EndArray();
    json.Key("beacons").BeginArray();
    for (const Beacon& b : sc.beacons) {
        json.BeginObject().Key("positionM").Fixed(b.positionM, 3).Key("type").Int(b.type).Key("signal");
        // A beacon tied to a signal gives the signal's name and a null state. Any other beacon
        // gives a null signal and its own state.
        if (b.signalIndex >= 0) {
            json.String(sc.signals[static_cast<std::size_t>(b.signalIndex)].name).Key("state").Null();
        } else {
            json.Null().Key("state").Int(b.signal);
        }
        json.Key("distanceM").Shortest(static_cast<double>(b.distanceM));
        json.Key("payload").Int(b.payload).Key("line");
        LineOrNull(json, b.line);
        json.EndObject();
    }
    json.EndArray();
    WriteSections(json, "limits", LimitSectionsOf(sc));
    WriteSections(json, "restrictedZones", RestrictedZones(sc));
    json.Key("gradients").BeginArray();
    for (const Gradient& g : sc.gradients) {
        json.BeginObject().Key("fromM").Fixed(g.fromM, 3).Key("permille").Shortest(g.permille).EndObject();
    }
    json.EndArray();
    json.Key("lineSpeeds").BeginArray();
    for (const LineSpeed& l : sc.lineSpeeds) {
        json.BeginObject().Key("fromM").Fixed(l.fromM, 3).Key("speedKmh").Shortest(l.speedKmh).EndObject();
    }
    json.EndArray();
    json.Key("marks").BeginArray();
    for (const Mark& m : sc.marks) {
        json.BeginObject().Key("name").String(m.name).Key("positionM").Fixed(m.positionM, 3);
        // Marks carry no line, so it is always null.
        json.Key("line").Null().EndObject();
    }
    json.EndArray();
    json.EndObject();
}

// Splits each target's points into five columns, each stored through NumberColumn with 3 decimals.
// "count" gives the number of points, which the changes form does not carry on its own.
void WriteCurves(JsonWriter& json, const std::vector<TargetCurves>& curves) {
    json.Key("curves").BeginArray();
    for (const TargetCurves& t : curves) {
        std::vector<double> position;
        std::vector<double> distance;
        std::vector<double> permitted;
        std::vector<double> warning;
        std::vector<double> release;
        for (const CurvePoint& p : t.points) {
            position.push_back(p.positionM);
            distance.push_back(p.distanceM);
            permitted.push_back(p.permittedKmh);
            warning.push_back(p.warningKmh);  // infinite (no warning) is an empty cell
            release.push_back(p.releaseKmh);
        }
        json.BeginObject().Key("name").String(t.name).Key("kind").String(t.stop ? "stop" : "limit");
        json.Key("pointM").Fixed(t.pointM, 3).Key("count").Int(static_cast<int64_t>(t.points.size()));
        json.Key("columns").BeginObject();
        json.Key("position_m").Raw(NumberColumn(position, 3));
        json.Key("distance_m").Raw(NumberColumn(distance, 3));
        json.Key("permitted_kmh").Raw(NumberColumn(permitted, 3));
        json.Key("warning_kmh").Raw(NumberColumn(warning, 3));
        json.Key("release_kmh").Raw(NumberColumn(release, 3));
        json.EndObject().EndObject();
    }
    json.EndArray();
}

// Optional parts become null: the position when hasPosition is false, the fix when empty, and the
// line when not positive.
void WriteFinding(JsonWriter& json, const Finding& f) {
    json.BeginObject().Key("rule").String(f.rule);
    json.Key("severity").String(f.severity == Severity::Error ? "error" : "warning");
    json.Key("positionM");
    if (f.hasPosition) {
        json.Fixed(f.positionM, 3);
    } else {
        json.Null();
    }
    json.Key("subject").String(f.subject).Key("text").String(f.what).Key("fix");
    if (f.fix.empty()) {
        json.Null();
    } else {
        json.String(f.fix);
    }
    json.Key("line");
    LineOrNull(json, f.line);
    json.EndObject();
}

void WriteFindings(JsonWriter& json, const std::vector<Finding>& findings) {
    json.Key("findings").BeginArray();
    for (const Finding& f : findings) {
        WriteFinding(json, f);
    }
    json.EndArray();
}

// Writes keys, so it must follow the document's BeginObject directly; format 1 is always the first
// member.
void WriteHead(JsonWriter& json, const char* kind, const PageTexts& texts, const char* result) {
    json.Key("format").Int(1).Key("kind").String(kind).Key("name").String(texts.name);
    json.Key("title").String(texts.title).Key("scenarioFile").String(texts.scenarioFile);
    WriteLinks(json, texts.links);
    json.Key("result").String(result);
}

// The kept row at or before a run time (the first row when none is).
int64_t RowAt(const FrameTable& table, int32_t timeMs) {
    // upper_bound finds the first kept row later than the time, and the row before it is at or
    // before. With kept times {0, 40, 80} and 50 ms, it points at index 2, so the row is 1. This
    // needs timeMs ascending; rows are kept in the order the frames come.
    const auto after = std::upper_bound(table.timeMs.begin(), table.timeMs.end(), timeMs);
    // A time before the first row, or an empty table, gives 0.
    return after == table.timeMs.begin() ? 0 : static_cast<int64_t>(after - table.timeMs.begin()) - 1;
}

void WriteFrames(JsonWriter& json, const FrameTable& table) {
    json.Key("frames").BeginObject();
    json.Key("count").Int(static_cast<int64_t>(table.timeMs.size())).Key("every").Int(table.every);
    json.Key("columns").BeginObject();
    // Never reads past the names, even if the table has fewer than 25.
    for (std::size_t c = 0; c < kNumberColumns && c < table.names.size(); ++c) {
        json.Key(table.names[c]).Raw(NumberColumn(table.numbers[c], ColumnDecimals(table.names[c])));
    }
    // The two text columns are written only when the names hold exactly the 25 number columns plus
    // two.
    if (table.names.size() == kNumberColumns + 2) {
        json.Key(table.names[kNumberColumns]).Raw(TextColumn(table.sounds));
        json.Key(table.names[kNumberColumns + 1]).Raw(TextColumn(table.inputs));
    }
    json.EndObject().EndObject();
}

void WriteExpectations(JsonWriter& json, const RunRecord& r) {
    json.Key("expectations").BeginArray();
    for (const ExpectationResult& e : r.result.expectations) {
        // The summary's words: what was asked, then in brackets what was measured.
        const std::string line = ExpectationLine(r.scenario, e);
        // A summary line of the form "asked (measured)" is split in two. "x (y)" gives text "x"
        // and measured "y". A line without " (" or without a closing ")" stays whole, and measured
        // is empty.
        const std::size_t bracket = line.find(" (");
        const bool measured = bracket != std::string::npos && line.back() == ')';
        json.BeginObject().Key("line").Int(e.expectation.line);
        json.Key("text").String(measured ? line.substr(0, bracket) : line).Key("met").Bool(e.met);
        json.Key("range");
        if (e.expectation.hasRange) {
            json.BeginObject().Key("from").Shortest(e.expectation.from).Key("to").Shortest(e.expectation.to);
            json.Key("unit").String(e.expectation.rangeInSeconds ? "s" : "m").EndObject();
        } else {
            json.Null();
        }
        // Starts after " (" and stops before the final ")".
        json.Key("measured").String(measured ? line.substr(bracket + 2, line.size() - bracket - 3) : std::string());
        json.EndObject();
    }
    json.EndArray();
}

void WriteEvents(JsonWriter& json, const RunRecord& r) {
    json.Key("events").BeginArray();
    for (const Event& e : r.result.events) {
        json.BeginObject().Key("kind").String(EventName(e.kind));
        json.Key("timeS").Fixed(static_cast<double>(e.timeMs) / 1000.0, 3);
        json.Key("positionM").Fixed(e.positionM, 3).Key("speedKmh").Fixed(e.speedKmh, 3);
        // The kept row at or before the event, so the page can find it in a thinned table.
        json.Key("detail").String(e.detail).Key("frame").Int(RowAt(r.table, e.timeMs)).EndObject();
    }
    json.EndArray();
}

int64_t CountEvents(const RunResult& result, EventKind kind) {
    return std::count_if(result.events.begin(), result.events.end(), [&](const Event& e) { return e.kind == kind; });
}

}  // namespace

// Splits on '\n' and drops empty lines: "a\n\nb" gives {"a","b"}. A '\r' or a line of spaces is
// kept.
std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > at) {
            lines.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

// Findings list the beacon findings first, then the layout findings. The curves are drawn before
// the run, so they exist even when it fails.
void RecordRun(RunRecord& record, RunOptions options, const WriteFolder& folder, int64_t every) {
    const Scenario& sc = record.scenario;
    record.findings = BeaconFindings(sc);
    const std::vector<Finding> layoutFindings = CheckLayout(sc);
    record.findings.insert(record.findings.end(), layoutFindings.begin(), layoutFindings.end());
    record.curves = LayoutCurves(sc);
    // Clamped so FrameRecorder's modulo never sees 0 or a negative step.
    record.table.every = std::max<int64_t>(every, 1);
    FrameRecorder recorder(record.table);
    options.folder = &folder;
    // The recorder becomes the only observer, and it fills record.table during RunScenario.
    // `options` is a copy, so the caller's stays as it was.
    options.observers = {&recorder};
    record.ran = RunScenario(sc, options, record.result, record.failure);
    if (record.ran) {
        // A failed run leaves the summary empty, so pages built from it show no summary lines and
        // no plug-in.
        record.summary = Summary(sc, record.result, CheckBeacons(sc), layoutFindings);
    }
}

// A failed run, any error finding, or a missed expectation gives "fail". Otherwise any finding
// left gives "warn", and no findings gives "pass".
const char* RunVerdict(const RunRecord& r) {
    const bool error = std::any_of(r.findings.begin(), r.findings.end(),
                                   [](const Finding& f) { return f.severity == Severity::Error; });
    if (!r.ran || error || !r.result.allExpectationsMet) {
        return "fail";
    }
    return r.findings.empty() ? "pass" : "warn";
}

std::string RunDocument(const RunRecord& r, const PageTexts& texts) {
    JsonWriter json;
    json.BeginObject();
    WriteHead(json, "run", texts, RunVerdict(r));
    std::string plugin;
    // The last summary line that starts with "  plug-in: " wins. With none, the plug-in is the
    // empty string.
    for (const std::string& line : NonEmptyLines(r.summary)) {
        const std::string said = "  plug-in: ";
        if (line.compare(0, said.size(), said) == 0) {
            plugin = line.substr(said.size());
        }
    }
    json.Key("plugin").String(plugin);
    WriteSettings(json, r.scenario);
    WriteFrames(json, r.table);
    WriteLayout(json, r, true);
    WriteCurves(json, r.curves);
    WriteFindings(json, r.findings);
    WriteExpectations(json, r);
    WriteEvents(json, r);
    json.Key("summary").BeginArray();
    for (const std::string& line : NonEmptyLines(r.summary)) {
        json.String(line);
    }
    json.EndArray();
    // Only a sweep's kept run carries this; it is spliced in already written as JSON.
    if (!texts.sweepRun.empty()) {
        json.Key("sweepRun").Raw(texts.sweepRun);
    }
    json.EndObject();
    return json.Take();
}

// Holds the same head, settings, curves and findings as the run document, but no frames, events,
// expectations or summary. Its signals have no states from the run.
std::string CurvesDocument(const RunRecord& r, const PageTexts& texts) {
    JsonWriter json;
    json.BeginObject();
    WriteHead(json, "curves", texts, RunVerdict(r));
    WriteSettings(json, r.scenario);
    WriteLayout(json, r, false);
    WriteCurves(json, r.curves);
    WriteFindings(json, r.findings);
    json.EndObject();
    return json.Take();
}

void ScenarioRow(JsonWriter& json, const RunRecord& r, const PageTexts& texts, const std::string& page,
                 const std::string& curvesPage) {
    const Scenario& sc = r.scenario;
    json.BeginObject().Key("name").String(texts.name).Key("title").String(sc.title);
    json.Key("file").String(texts.scenarioFile).Key("page");
    // A failed run gets a null page, while the curves page is always written.
    if (r.ran) {
        json.String(page);
    } else {
        json.Null();
    }
    json.Key("curvesPage").String(curvesPage).Key("result").String(RunVerdict(r));
    int64_t errors = 0;
    const Finding* worst = nullptr;
    for (const Finding& f : r.findings) {
        const bool error = f.severity == Severity::Error;
        errors += error ? 1 : 0;
        // The first error found wins, or the first finding if there are no errors. Findings
        // [warning A, error B, error C] give B.
        if (worst == nullptr || (error && worst->severity != Severity::Error)) {
            worst = &f;
        }
    }
    json.Key("check").BeginObject().Key("errors").Int(errors);
    // Counts every finding that is not an error.
    json.Key("warnings").Int(static_cast<int64_t>(r.findings.size()) - errors).Key("worst");
    if (worst != nullptr) {
        WriteFinding(json, *worst);
    } else {
        json.Null();
    }
    json.EndObject();

    const RunResult& result = r.result;
    json.Key("outcome").BeginObject().Key("ran").Bool(r.ran);
    if (!r.ran) {
        json.Key("text").String(r.failure);
    } else {
        json.Key("durationS").Fixed(static_cast<double>(result.endTimeMs) / 1000.0, 3);
        json.Key("endPositionM").Fixed(result.endPositionM, 3).Key("endSpeedKmh").Fixed(result.endSpeedKmh, 3);
        json.Key("frames").Int(result.frames);
        json.Key("interventions").Int(CountEvents(result, EventKind::BrakeDemand));
        json.Key("emergencies").Int(CountEvents(result, EventKind::Emergency));
        json.Key("signalsPassedAtStop").Int(CountEvents(result, EventKind::SignalPassedAtStop));
    }
    json.EndObject();

    const auto met = std::count_if(result.expectations.begin(), result.expectations.end(),
                                   [](const ExpectationResult& e) { return e.met; });
    json.Key("expectations").BeginObject().Key("met").Int(met);
    json.Key("total").Int(static_cast<int64_t>(result.expectations.size())).EndObject();

    // The smallest standstill gap before a signal or mark, counted as the
    // summary counts it.
    double smallestM = std::numeric_limits<double>::infinity();
    std::string subject;
    // Counts Stop events from 0 up to but not including kStopWindowM before the position. Across
    // all signals and then all marks it keeps the smallest gap, and on equal gaps the first one
    // met. A stop at 95 m before a signal at 100 m gives 5 m, if that is inside the window.
    const auto consider = [&](const std::string& what, double positionM) {
        for (const Event& e : result.events) {
            if (e.kind == EventKind::Stop && e.positionM <= positionM && e.positionM > positionM - kStopWindowM &&
                positionM - e.positionM < smallestM) {
                smallestM = positionM - e.positionM;
                subject = what;
            }
        }
    };
    for (const Signal& s : sc.signals) {
        consider("signal " + s.name, s.positionM);
    }
    for (const Mark& m : sc.marks) {
        consider("mark " + m.name, m.positionM);
    }
    json.Key("smallestStopMargin");
    // Null when the run failed or when no stop fell in any window.
    if (r.ran && std::isfinite(smallestM)) {
        json.BeginObject().Key("valueM").Fixed(smallestM, 3).Key("subject").String(subject).EndObject();
    } else {
        json.Null();
    }

    // The most the train was above a limit section's or the restricted
    // zone's speed while its front was in it.
    std::vector<Section> sections = LimitSectionsOf(sc);
    const std::vector<Section> zones = RestrictedZones(sc);
    sections.insert(sections.end(), zones.begin(), zones.end());
    bool entered = false;
    double topKmh = 0.0;
    double topAtM = 0.0;
    double topAtS = 0.0;
    double topLimitKmh = 0.0;
    const FrameTable& t = r.table;
    // Columns 0, 1 and 2 are time, position and speed, in the recorder's cell order. Only kept
    // rows are looked at, so a thinned table can miss the true peak.
    if (r.ran && t.numbers.size() >= 3) {
        for (const Section& s : sections) {
            for (std::size_t row = 0; row < t.timeMs.size(); ++row) {
                const double x = t.numbers[1][row];
                if (x < s.fromM || x > s.toM) {
                    continue;
                }
                // Overspeed never drops below 0. A section entered under its speed still counts as
                // entered, with 0. The first row inside any section always sets the top; later
                // rows replace it only when strictly higher. 62 km/h in a 60 km/h section gives 2.
                const double over = std::max(0.0, t.numbers[2][row] - s.speedKmh);
                if (!entered || over > topKmh) {
                    topKmh = over;
                    topAtM = x;
                    topAtS = t.numbers[0][row];
                    topLimitKmh = s.speedKmh;
                }
                entered = true;
            }
        }
    }
    json.Key("highestOverspeed");
    // Null when the run failed or no kept row lay inside any section or zone.
    if (entered) {
        json.BeginObject().Key("kmh").Fixed(topKmh, 2).Key("positionM").Fixed(topAtM, 2);
        json.Key("timeS").Fixed(topAtS, 3).Key("speedKmh").Shortest(topLimitKmh).EndObject();
    } else {
        json.Null();
    }
    json.EndObject();
}

}  // namespace sim
