// The terminal summary of a run: interventions, standstills at each stop
// target, the vigilance device, beacon warnings and the expectations.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "simulator.h"

namespace sim {

namespace {

// Rounds any value that would print as zero to a true 0.0 first, so that "-0.0" never appears:
// half is 0.5 divided by ten once per decimal (0.05 for one decimal), so -0.04 prints as "0.0".
// to_chars does not depend on the locale, and 400 bytes hold any finite double in fixed notation.
std::string Num(double value, int decimals) {
    double half = 0.5;
    for (int i = 0; i < decimals; ++i) {
        half /= 10.0;
    }
    if (value < half && value > -half) {
        value = 0.0;
    }
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr);
}

// Where and when an event happened, each value with one decimal: "1234.5 m, 60.0 s, 42.0 km/h".
std::string At(const Event& e) {
    return Num(e.positionM, 1) + " m, " + Num(static_cast<double>(e.timeMs) / 1000.0, 1) + " s, " +
           Num(e.speedKmh, 1) + " km/h";
}

bool Is(const Event& e, EventKind kind) { return e.kind == kind; }

// Whether any event of `kind` happened at the same time as `e`.
bool Coincides(const std::vector<Event>& events, const Event& e, EventKind kind) {
    return std::any_of(events.begin(), events.end(),
                       [&](const Event& other) { return other.kind == kind && other.timeMs == e.timeMs; });
}

// Each BrakeDemand is paired with the first BrakeDemandEnd after it. The override level comes from
// FullService and Emergency events between the lamp and one frame after its end, and the cause of
// the end is worked out from the events at the end's time.
void Interventions(const std::vector<Event>& events, int32_t frameMs, std::string& out) {
    out += "Interventions (brake lamp):\n";
    int count = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!Is(events[i], EventKind::BrakeDemand)) {
            continue;
        }
        ++count;
        std::string level = "no override (driver braking harder)";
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
        if (fullService || emergency) {
            level = fullService && emergency ? "full service, then emergency" : fullService ? "full service" : "emergency";
        }
        out += "  " + std::to_string(count) + ". " + level + " from " + At(events[i]);
        if (end == events.size()) {
            out += "; still in force at the end\n";
            continue;
        }
        out += "; ended at " + At(events[end]);
        // The causes are checked in this order. A release switch turned on in the same millisecond
        // wins over a standstill. Otherwise speed 0 means a standstill, and any other speed is
        // taken as below the release speed.
        if (Coincides(events, events[end], EventKind::ReleaseSwitchOn)) {
            out += " (release switch)";
        } else if (events[end].speedKmh == 0.0) {
            out += " (at a standstill)";
        } else {
            out += " (speed below the release speed)";
        }
        out += "\n";
    }
    // An empty section still prints, so the summary always shows that the lamp was checked.
    if (count == 0) {
        out += "  none\n";
    }
}

// A place the train may be meant to stop at: a signal or a mark, named as in the scenario.
struct Target {
    std::string kind;
    std::string name;
    double positionM;
};

// Signals and marks are merged and ordered by position. The stable sort keeps a signal ahead of a
// mark at the same spot.
void StopTargets(const Scenario& sc, const RunResult& result, std::string& out) {
    std::vector<Target> targets;
    for (const Signal& s : sc.signals) {
        targets.push_back(Target{"signal", s.name, s.positionM});
    }
    for (const Mark& m : sc.marks) {
        targets.push_back(Target{"mark", m.name, m.positionM});
    }
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Target& a, const Target& b) { return a.positionM < b.positionM; });
    // With no signal or mark the section, heading included, is left out.
    if (targets.empty()) {
        return;
    }
    out += "Stop targets (standstills within 500 m before each):\n";
    for (const Target& t : targets) {
        out += "  " + t.kind + " " + t.name + " at " + Num(t.positionM, 1) + " m: ";
        std::string said;
        bool passedAtStop = false;
        for (const Event& e : result.events) {
            // Events are matched to the target by name through their detail text.
            if (Is(e, EventKind::SignalPassedAtStop) && e.detail == t.name) {
                said += (said.empty() ? "" : "; ") + std::string("PASSED AT STOP at ") + Num(e.speedKmh, 1) +
                        " km/h, " + Num(static_cast<double>(e.timeMs) / 1000.0, 1) + " s";
                passedAtStop = true;
            }
            // A standstill counts for a target when it lies in (target - 500 m, target]. Example:
            // a target at 1000 m and a stop at 996.2 m gives "stood 3.8 m before it".
            if (Is(e, EventKind::Stop) && e.positionM <= t.positionM && e.positionM > t.positionM - 500.0) {
                said += (said.empty() ? "" : "; ") + std::string("stood ") + Num(t.positionM - e.positionM, 1) +
                        " m before it at " + Num(static_cast<double>(e.timeMs) / 1000.0, 1) + " s";
            }
        }
        // The run's end position decides between "not passed" and "passed". "passed" is dropped
        // when a pass at stop was already reported.
        if (result.endPositionM < t.positionM) {
            said += (said.empty() ? "" : "; ") + std::string("not passed (the run ended ") +
                    Num(t.positionM - result.endPositionM, 1) + " m before it)";
        } else if (!passedAtStop) {
            said += (said.empty() ? "" : "; ") + std::string("passed");
        }
        out += said + "\n";
    }
}

// Lists the vigilance events in run order, with one line for each warning, trip and release.
void Vigilance(const std::vector<Event>& events, std::string& out) {
    std::string lines;
    for (const Event& e : events) {
        if (Is(e, EventKind::VigilanceWarning)) {
            lines += "  warning at " + At(e) + "\n";
        } else if (Is(e, EventKind::VigilanceTrip)) {
            lines += "  emergency brake at " + At(e) + "\n";
        } else if (Is(e, EventKind::VigilanceRelease)) {
            lines += "  brake released at " + At(e) + "\n";
        }
    }
    out += "Vigilance device:\n" + (lines.empty() ? std::string("  no action\n") : lines);
}

// Every approach warning is counted, but only the first three are listed, followed by "; ..." when
// there were more. Release switch and pattern system lines appear only when such events happened.
void Others(const std::vector<Event>& events, std::string& out) {
    int approaches = 0;
    std::string first;
    std::string release;
    std::string other;
    for (const Event& e : events) {
        if (Is(e, EventKind::Approach)) {
            if (++approaches <= 3) {
                first += (first.empty() ? "" : "; ") + Num(e.positionM, 1) + " m at " + Num(e.speedKmh, 1) + " km/h";
            }
        } else if (Is(e, EventKind::ReleaseSwitchOn) || Is(e, EventKind::ReleaseSwitchOff)) {
            release += std::string("  ") + (Is(e, EventKind::ReleaseSwitchOn) ? "on" : "off") +
                       " at " + At(e) + "\n";
        } else if (Is(e, EventKind::SelfTest) || Is(e, EventKind::PowerOff)) {
            other += std::string("  ") + (Is(e, EventKind::SelfTest) ? "self-test" : "switched off") +
                     " at " + At(e) + "\n";
        }
    }
    out += "Approach warnings: " + std::to_string(approaches);
    out += approaches > 0 ? " (" + first + (approaches > 3 ? "; ..." : "") + ")\n" : "\n";
    if (!release.empty()) {
        out += "Release switch:\n" + release;
    }
    if (!other.empty()) {
        out += "Pattern system:\n" + other;
    }
}

}  // namespace

// Sections are appended in a fixed order: header, interventions, stop targets, vigilance, others,
// beacon warnings and expectations.
std::string Summary(const Scenario& sc, const RunResult& result, const std::vector<BeaconWarning>& warnings) {
    std::string out;
    out += "Run: " + (sc.title.empty() ? sc.file : sc.title) + "\n";
    char version[32];
    // The interface version is shown as eight upper-case hex digits.
    std::snprintf(version, sizeof version, "0x%08X", static_cast<unsigned>(result.pluginVersion));
    out += "  plug-in: " + std::string(PluginBindingName()) + ", interface version " + version + "\n";
    out += "  " + std::to_string(result.frames) + " frames " +
           (sc.framesPerSecond > 0 ? "at " + std::to_string(sc.framesPerSecond) + " per second, "
                                   : "of " + std::to_string(sc.frameMs) + " ms, ") +
           Num(static_cast<double>(result.endTimeMs) / 1000.0, 1) + " s; from " + Num(sc.startPositionM, 1) +
           " m to " + Num(result.endPositionM, 1) + " m, final speed " + Num(result.endSpeedKmh, 1) + " km/h\n";
    // The window after a lamp ends is one millisecond longer than FrameTimeMs gives for frame 1.
    Interventions(result.events, static_cast<int32_t>(FrameTimeMs(sc, 1)) + 1, out);
    StopTargets(sc, result, out);
    Vigilance(result.events, out);
    Others(result.events, out);
    if (!warnings.empty()) {
        out += "Beacon warnings:\n";
        for (const BeaconWarning& w : warnings) {
            out += "  " + sc.file + ":" + std::to_string(w.line) + ": beacon at " + Num(w.positionM, 1) +
                   " m: " + w.text + "\n";
        }
    }
    // The count of met expectations comes first, then one line per expectation. "met:" is padded
    // to the width of "NOT MET:" so the columns line up.
    if (!result.expectations.empty()) {
        int met = 0;
        for (const ExpectationResult& r : result.expectations) {
            met += r.met ? 1 : 0;
        }
        out += "Expectations: " + std::to_string(met) + " of " + std::to_string(result.expectations.size()) +
               " met\n";
        for (const ExpectationResult& r : result.expectations) {
            const Expectation& e = r.expectation;
            out += std::string("  ") + (r.met ? "met:     " : "NOT MET: ") + "line " + std::to_string(e.line) +
                   ": " + (e.negated ? "no " : "") + EventName(e.event);
            if (e.hasRange) {
                out += " from " + Num(e.from, 1) + " to " + Num(e.to, 1) + (e.rangeInSeconds ? " s" : " m");
            }
            out += " (" + std::to_string(r.matches) + " seen)\n";
        }
    }
    return out;
}

}  // namespace sim
