// The terminal summary of a run: interventions, standstills at each stop
// target, the vigilance device, beacon warnings, the layout check and the
// expectations with what each measured.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "output/numbers.h"
#include "plugin/plugin.h"
#include "report/report.h"
#include "scenario/settings.h"
#include "settings/settings.h"
#include "text/lines.h"

namespace sim {

namespace {

// A long run can hold thousands of interventions; each list shows this many
// and counts the rest.
constexpr int kListCap = 20;

// The lines of one list of the summary, capped.
struct List {
    // Only the first kListCap lines added are kept here; the rest are counted but dropped.
    std::string text;
    // Counts every line passed to Add, including those beyond the cap, so Lines can report how
    // many were left out.
    int count = 0;

    // The count goes up before the test, so the 20th line (count 20) is still kept and only the
    // 21st onward are counted without being kept.
    void Add(const std::string& line) {
        if (++count <= kListCap) {
            text += line;
        }
    }
    // With 23 lines added, this returns the first 20 followed by "  ... and 3 more".
    std::string Lines() const {
        return count > kListCap ? text + "  ... and " + std::to_string(count - kListCap) + " more\n" : text;
    }
};

// Position, time in seconds and speed, each to one decimal; a timeMs of 12500 shows as "12.5 s".
std::string At(const Event& e) {
    return FixedText(e.positionM, 1) + " m, " + FixedText(static_cast<double>(e.timeMs) / 1000.0, 1) + " s, " +
           FixedText(e.speedKmh, 1) + " km/h";
}

bool Is(const Event& e, EventKind kind) { return e.kind == kind; }

// Whether any event of `kind` happened at the same time as events[at]
// (events are in time order).
bool Coincides(const std::vector<Event>& events, std::size_t at, EventKind kind) {
    // Events of one time sit next to each other because the list is in time order, so the search
    // walks forward and then backward from `at` only while the time is unchanged.
    const int32_t timeMs = events[at].timeMs;
    for (std::size_t i = at; i < events.size() && events[i].timeMs == timeMs; ++i) {
        if (Is(events[i], kind)) {
            return true;
        }
    }
    // Tests events[i - 1] so that the unsigned index stops at 0 instead of wrapping below it.
    for (std::size_t i = at; i > 0 && events[i - 1].timeMs == timeMs; --i) {
        if (Is(events[i - 1], kind)) {
            return true;
        }
    }
    return false;
}

// For each brake lamp coming on, finds the next lamp-off event, scans for full-service and
// emergency overrides from the lamp-on until one frame window past the lamp-off, and names the
// level and why the lamp went out.
void Interventions(const std::vector<Event>& events, int32_t frameMs, std::string& out) {
    out += "Interventions (brake lamp):\n";
    List list;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!Is(events[i], EventKind::BrakeDemand)) {
            continue;
        }
        std::string line;
        // The number this intervention gets, counted from every demand so far, so numbering stays
        // right even past the cap.
        const int count = list.count + 1;
        // Kept when no override event falls in the window, meaning the driver's own handle already
        // braked at least as hard.
        std::string level = "no override (driver braking harder)";
        // events.size() stands for "no lamp-off found"; the lamp stayed lit to the end of the run.
        std::size_t end = events.size();
        for (std::size_t j = i + 1; j < events.size(); ++j) {
            if (Is(events[j], EventKind::BrakeDemandEnd)) {
                end = j;
                break;
            }
        }
        // The override follows the lamp by one frame.
        const int32_t lastMs = end == events.size() ? INT32_MAX : events[end].timeMs + frameMs;
        bool fullService = false;
        bool emergency = false;
        for (std::size_t j = i + 1; j < events.size() && events[j].timeMs <= lastMs; ++j) {
            fullService = fullService || Is(events[j], EventKind::FullService);
            emergency = emergency || Is(events[j], EventKind::Emergency);
        }
        // Seeing both override kinds in the window gives the combined label; seeing neither keeps
        // the default.
        if (fullService || emergency) {
            level = fullService && emergency ? "full service, then emergency"
                    : fullService            ? "full service"
                                             : "emergency";
        }
        line += "  " + std::to_string(count) + ". " + level + " from " + At(events[i]);
        // No lamp-off means there is no end time or end cause to report.
        if (end == events.size()) {
            list.Add(line + "; still in force at the end\n");
            continue;
        }
        line += "; ended at " + At(events[end]);
        // The cause is chosen in order: the release-switch lamp coming on in the same frame wins,
        // then a speed of exactly zero, and otherwise the remaining case.
        if (Coincides(events, end, EventKind::ReleaseSwitchOn)) {
            line += " (release switch)";
        } else if (events[end].speedKmh == 0.0) {
            line += " (at a standstill)";
        } else {
            line += " (speed below the release speed)";
        }
        list.Add(line + "\n");
    }
    // The section heading is always printed, with "none" when the run had no brake demand.
    out += list.count == 0 ? std::string("  none\n") : list.Lines();
}

// A signal or mark the train could be stopped at, merged into one list so both are reported in
// track order.
struct Target {
    std::string kind;
    std::string name;
    double positionM;
};

// Lists every signal and mark by position, with each pass at stop of a signal of that name, each
// standstill up to 500 m before it, and whether the run went past it.
void StopTargets(const Scenario& sc, const RunResult& result, std::string& out) {
    std::vector<Target> targets;
    for (const Signal& s : sc.signals) {
        targets.push_back(Target{"signal", s.name, s.positionM});
    }
    for (const Mark& m : sc.marks) {
        targets.push_back(Target{"mark", m.name, m.positionM});
    }
    // A stable sort keeps, at equal positions, signals ahead of marks and each in scenario order.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Target& a, const Target& b) { return a.positionM < b.positionM; });
    // With no signals or marks the whole section, heading included, is left out.
    if (targets.empty()) {
        return;
    }
    out += "Stop targets (standstills within 500 m before each):\n";
    List lines;
    for (const Target& t : targets) {
        std::string line = "  " + t.kind + " " + t.name + " at " + FixedText(t.positionM, 1) + " m: ";
        std::string said;
        int items = 0;
        // Caps the items of one target at kListCap while items keeps counting them all for the
        // "... and N more" tail.
        const auto say = [&](const std::string& item) {
            if (++items <= kListCap) {
                said += (said.empty() ? "" : "; ") + item;
            }
        };
        bool passedAtStop = false;
        for (const Event& e : result.events) {
            // Every event is scanned, so a target passed at stop more than once gets one item per
            // pass.
            if (Is(e, EventKind::SignalPassedAtStop) && e.detail == t.name) {
                say("PASSED AT STOP at " + FixedText(e.speedKmh, 1) + " km/h, " +
                    FixedText(static_cast<double>(e.timeMs) / 1000.0, 1) + " s");
                passedAtStop = true;
            }
            // The window is open at the far end: with a target at 1200 m, a stop at 1185.3 m reads
            // "stood 14.7 m before it", while one exactly at 700 m is left out.
            if (Is(e, EventKind::Stop) && e.positionM <= t.positionM && e.positionM > t.positionM - 500.0) {
                say("stood " + FixedText(t.positionM - e.positionM, 1) + " m before it at " +
                    FixedText(static_cast<double>(e.timeMs) / 1000.0, 1) + " s");
            }
        }
        if (items > kListCap) {
            said += "; ... and " + std::to_string(items - kListCap) + " more";
        }
        // Ending short of the target reports the gap; otherwise plain "passed" is added only when
        // no pass at stop was already reported for it.
        if (result.endPositionM < t.positionM) {
            said += (said.empty() ? "" : "; ") + std::string("not passed (the run ended ") +
                    FixedText(t.positionM - result.endPositionM, 1) + " m before it)";
        } else if (!passedAtStop) {
            said += (said.empty() ? "" : "; ") + std::string("passed");
        }
        lines.Add(line + said + "\n");
    }
    out += lines.Lines();
}

// The three vigilance event kinds are listed in event order under one heading, which is always
// printed.
void Vigilance(const std::vector<Event>& events, std::string& out) {
    List lines;
    for (const Event& e : events) {
        if (Is(e, EventKind::VigilanceWarning)) {
            lines.Add("  warning at " + At(e) + "\n");
        } else if (Is(e, EventKind::VigilanceTrip)) {
            lines.Add("  emergency brake at " + At(e) + "\n");
        } else if (Is(e, EventKind::VigilanceRelease)) {
            lines.Add("  brake released at " + At(e) + "\n");
        }
    }
    out += "Vigilance device:\n" + (lines.count == 0 ? std::string("  no action\n") : lines.Lines());
}

// Approach warnings are only counted, with the first three positions shown; the release-switch and
// pattern-system sections appear only when they have entries.
void Others(const std::vector<Event>& events, std::string& out) {
    int approaches = 0;
    std::string first;
    List release;
    List other;
    for (const Event& e : events) {
        if (Is(e, EventKind::Approach)) {
            // Only the first three approaches are described; a fourth or later one just adds ";
            // ..." to the line.
            if (++approaches <= 3) {
                first += (first.empty() ? "" : "; ") + FixedText(e.positionM, 1) + " m at " + FixedText(e.speedKmh, 1) +
                         " km/h";
            }
        } else if (Is(e, EventKind::ReleaseSwitchOn) || Is(e, EventKind::ReleaseSwitchOff)) {
            release.Add(std::string("  ") + (Is(e, EventKind::ReleaseSwitchOn) ? "on" : "off") + " at " + At(e) +
                        "\n");
        } else if (Is(e, EventKind::SelfTest) || Is(e, EventKind::PowerOff)) {
            other.Add(std::string("  ") + (Is(e, EventKind::SelfTest) ? "self-test" : "switched off") + " at " +
                      At(e) + "\n");
        }
    }
    out += "Approach warnings: " + std::to_string(approaches);
    out += approaches > 0 ? " (" + first + (approaches > 3 ? "; ..." : "") + ")\n" : "\n";
    if (release.count > 0) {
        out += "Release switch:\n" + release.Lines();
    }
    if (other.count > 0) {
        out += "Pattern system:\n" + other.Lines();
    }
}

// Where the plug-in's settings came from, and what a file of the user's
// own lacks: the plug-in reads it as it stands and never completes it.
void SettingsFile(const Scenario& sc, std::string& out) {
    // Without a copied settings file there is nothing to say, so no line is printed.
    if (!sc.settingsFileCopied) {
        return;
    }
    out += "Settings: " + std::string(kPluginSettingsFileName) + " copied from " + Printable(sc.settingsFileSource) +
           " (that file is not written)\n";
    std::string lacking;
    // Each known key is looked up by name among the scenario's settings; keys the file has are
    // skipped.
    for (const SettingsKey& known : kSettingsKeys) {
        const bool present = std::any_of(sc.settings.begin(), sc.settings.end(),
                                         [&](const Setting& s) { return s.key == known.key; });
        // Only absent double and integer keys are listed, each with how the plug-in will read it.
        if (present || known.type == SettingType::Text) {
            continue;  // texts are never read back
        }
        // A double key that the file lacks reads as 0; an integer key keeps
        // its value from before (the default).
        lacking += (lacking.empty() ? "" : ", ") + std::string(known.key) +
                   (known.type == SettingType::Double ? " (reads as 0.0)"
                                                      : " (keeps " + SettingText(kDefaultSettings, known) + ")");
    }
    if (!lacking.empty()) {
        out += "  keys it lacks: " + lacking + "\n";
    }
}

// The wheel the plug-in drew decides how long its meter counts every
// distance, and so how early targets come.
void Wheel(const RunResult& result, std::string& out) {
    // A diameter of zero or less means no wheel was drawn; returning here also keeps the division
    // below from dividing by zero.
    if (result.wheelDiameterMm <= 0) {
        return;
    }
    // A nominal 1000 mm and a drawn 980 mm give (1000 / 980 − 1) × 100 ≈ 2.0 %, as a smaller wheel
    // turns more often per metre.
    const double longPercent =
        (static_cast<double>(kNominalWheelDiameterMm) / static_cast<double>(result.wheelDiameterMm) - 1.0) * 100.0;
    out += "  wheel: the plug-in drew " + std::to_string(result.wheelDiameterMm) + " mm (nominal " +
           std::to_string(kNominalWheelDiameterMm) + " mm), so it counts distances " + FixedText(longPercent, 1) +
           " % long and meets every target and limit that much early\n";
}

}  // namespace

namespace {

// Empty without a range; otherwise the bounds to one decimal, in seconds or metres as the
// expectation says.
std::string Range(const Expectation& e) {
    if (!e.hasRange) {
        return std::string();
    }
    return " from " + FixedText(e.from, 1) + " to " + FixedText(e.to, 1) + (e.rangeInSeconds ? " s" : " m");
}

}  // namespace

// One expectation as text: what was asked and, in brackets, what the run measured, each kind
// worded on its own.
std::string ExpectationLine(const Scenario& sc, const ExpectationResult& r) {
    const Expectation& e = r.expectation;
    // Only kinds that name a signal carry an index of 0 or more; the others get an empty name.
    const std::string signal =
        e.signalIndex >= 0 ? sc.signals[static_cast<std::size_t>(e.signalIndex)].name : std::string();
    const std::string where =
        FixedText(r.atPositionM, 1) + " m, " + FixedText(static_cast<double>(r.atTimeMs) / 1000.0, 1) + " s";
    std::string line;
    switch (e.kind) {
        case ExpectKind::Event:
            // The count is shown once the range was reached or anything matched; otherwise the
            // line says the train never got there.
            line = std::string(e.negated ? "no " : "") + EventName(e.event) + Range(e) +
                   (r.reached || r.matches > 0 ? " (" + std::to_string(r.matches) + " seen)"
                                               : std::string(" (the train never reached the range)"));
            break;
        case ExpectKind::MaxSpeed:
            line = "max-speed " + FixedText(e.speedKmh, 1) + " km/h" + Range(e);
            if (!r.observed) {
                line += " (the train was never in the range)";
            } else {
                line += " (top " + FixedText(r.value, 1) + " km/h at " + where;
                // A top speed equal to the limit reads "0.0 km/h to spare", not "over".
                line += r.value > e.speedKmh ? ", " + FixedText(r.value - e.speedKmh, 1) + " km/h over)"
                                             : ", " + FixedText(e.speedKmh - r.value, 1) + " km/h to spare)";
            }
            break;
        case ExpectKind::StopBefore:
            line = "stop before " + signal + " by " + FixedText(e.marginM, 1) + " m";
            // A pass at stop is reported in place of any standstill, even if the train also stood
            // before the signal.
            if (r.passed) {
                line += " (passed it at stop at " + FixedText(r.passSpeedKmh, 1) + " km/h)";
            } else if (!r.observed) {
                line += " (no standstill within 500 m before it)";
            } else {
                line += " (stood " + FixedText(r.value, 1) + " m before it";
                // With a margin of 5 m and a standstill 3.2 m before the signal, this reads "1.8 m
                // short of the margin".
                line += r.value < e.marginM ? ", " + FixedText(e.marginM - r.value, 1) + " m short of the margin)"
                                            : ", " + FixedText(r.value - e.marginM, 1) + " m to spare)";
            }
            break;
        case ExpectKind::NeverPasses:
            line = "never-passes " + signal +
                   (r.passed ? " (passed it at stop at " + FixedText(r.passSpeedKmh, 1) + " km/h)"
                             : std::string(" (not passed at stop)"));
            break;
        case ExpectKind::NoIntervention:
            // Observed means the plug-in intervened in the range; reached without an intervention
            // reads "none".
            line = "no-intervention" + Range(e) +
                   (r.observed  ? " (the plug-in braked at " + where + ", " + FixedText(r.value, 1) + " km/h)"
                    : r.reached ? std::string(" (none)")
                                : std::string(" (the train never reached the range)"));
            break;
    }
    return line;
}


// Builds the whole summary text with its sections in a fixed order; sections with nothing to say
// are left out, except the interventions, vigilance and approach lines, which always appear.
std::string Summary(const Scenario& sc, const RunResult& result, const std::vector<BeaconWarning>& warnings,
                    const std::vector<Finding>& findings) {
    std::string out;
    out += "Run: " + (sc.title.empty() ? sc.file : sc.title) + "\n";
    char version[32];
    // "0x" plus eight hex digits and the terminator take 11 bytes, well inside the 32-byte buffer.
    std::snprintf(version, sizeof version, "0x%08X", static_cast<unsigned>(result.pluginVersion));
    out += "  plug-in: " + std::string(PluginBindingName()) + ", interface version " + version + "\n";
    // A positive framesPerSecond is reported as a rate; otherwise the run is described by its
    // frame length in ms.
    out += "  " + std::to_string(result.frames) + " frames " +
           (sc.framesPerSecond > 0 ? "at " + std::to_string(sc.framesPerSecond) + " per second, "
                                   : "of " + std::to_string(sc.frameMs) + " ms, ") +
           FixedText(static_cast<double>(result.endTimeMs) / 1000.0, 1) + " s; from " +
           FixedText(sc.startPositionM, 1) + " m to " + FixedText(result.endPositionM, 1) + " m, final speed " +
           FixedText(result.endSpeedKmh, 1) + " km/h\n";
    Wheel(result, out);
    if (!result.permittedFollowed) {
        out += "  the plug-in's permitted speed could not be followed to the end of the run (the chart shows it "
               "only where it could)\n";
    }
    SettingsFile(sc, out);
    // Interventions gets as its window past each lamp-off one frame's time from FrameTimeMs plus 1
    // ms.
    Interventions(result.events, static_cast<int32_t>(FrameTimeMs(sc, 1)) + 1, out);
    StopTargets(sc, result, out);
    Vigilance(result.events, out);
    Others(result.events, out);
    if (!warnings.empty()) {
        List list;
        for (const BeaconWarning& w : warnings) {
            list.Add("  " + BeaconWarningText(sc, w) + "\n");
        }
        out += "Beacon warnings:\n" + list.Lines();
    }
    if (!findings.empty()) {
        List list;
        for (const Finding& f : findings) {
            std::string text = FindingText(sc, f);
            // Puts two more spaces after each newline so the later lines of a multi-line finding
            // line up under its first; the search resumes past the inserted spaces.
            for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
                text.insert(at + 1, "  ");
            }
            list.Add("  " + text + "\n");
        }
        out += "Layout check:\n" + list.Lines();
    }
    if (!result.expectations.empty()) {
        // Counts the expectations met for the "N of M met" heading.
        int met = 0;
        for (const ExpectationResult& r : result.expectations) {
            met += r.met ? 1 : 0;
        }
        out += "Expectations: " + std::to_string(met) + " of " + std::to_string(result.expectations.size()) +
               " met\n";
        // A long list shows the ones not met first.
        std::vector<const ExpectationResult*> shown;
        for (const ExpectationResult& r : result.expectations) {
            shown.push_back(&r);
        }
        // Only a list longer than the cap is reordered, so that unmet ones land among the 20
        // shown; the stable partition keeps file order inside each group.
        if (shown.size() > static_cast<std::size_t>(kListCap)) {
            std::stable_partition(shown.begin(), shown.end(), [](const ExpectationResult* r) { return !r->met; });
        }
        List list;
        for (const ExpectationResult* r : shown) {
            // The two labels are padded to one width so the texts after them line up.
            list.Add(std::string("  ") + (r->met ? "met:     " : "NOT MET: ") + "line " +
                     std::to_string(r->expectation.line) + ": " + ExpectationLine(sc, *r) + "\n");
        }
        out += list.Lines();
    }
    return out;
}

}  // namespace sim
