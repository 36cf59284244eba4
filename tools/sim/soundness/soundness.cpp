// How far the layout check can be trusted: random layouts, each checked and
// then driven through the plug-in's logic by a careless driver, who holds
// the fastest speed the scenario allows (its line speed) and brakes only
// when the plug-in makes him, once with the signals as the layout shows
// them and once with every signal clear. A layout the check passes without
// an error must not see the train pass a signal at stop nor run more than
// the tolerance above a limit in these two runs (a false safe, the worst
// fault the check can have).
//
// Each error on the route also gets a witness run, which tries what the
// error claims: the train starts where the check's model begins the
// approach to the signal or limit, at the speed the model takes it to have
// there, on the wheel the model assumes, with the signals before it clear.
// The share of errors whose fault the layout's runs or its witness run
// show (that signal passed at stop, that limit overrun; for a setting's
// error, any fault) is the check's precision.
//
//   check_soundness [--count <n>] [--seed <n>] [--out <folder>] [--rules]
//                   [--keep-misses <n>]
//
// prints "soundness: N layouts, K false safe, precision P%" and writes
// every false-safe layout into the out folder as a scenario file. It also
// looks closer than by layout: a signal passed or a limit overrun in a
// layout's runs must have an error of its own (or a setting's), and every
// layout where one has none is written too. Exit 1 when there is either. --rules adds the errors and their share
// shown by rule; --keep-misses saves up to n layouts a rule whose error no
// run shows, with the finding and where its witness run started on top.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "binding/wheel.h"
#include "check/check.h"
#include "layout/layout.h"
#include "output/folders.h"
#include "output/numbers.h"
#include "plugin/plugin.h"
#include "run/run.h"
#include "scenario/scenario.h"

namespace {

namespace fs = std::filesystem;

// After a standstill the driver creeps on below the floor of a stop curve,
// which would brake him again, up to past the signal or for this long at
// most (a standstill that was no signal's).
constexpr int kCreepKmh = 8;
constexpr int kRestartS = 120;
constexpr int kCreepReachM = 300;  // how far he creeps in that time, and more

using Random = std::mt19937_64;

int Between(Random& r, int low, int high) { return std::uniform_int_distribution<int>(low, high)(r); }
bool Chance(Random& r, double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(r) < p; }

// An integer setting written in any base the plug-in's reader takes.
std::string NumberText(Random& r, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    char text[40];
    switch (Between(r, 0, 4)) {
        case 0:
            std::snprintf(text, sizeof text, "0x%x", bits);
            break;
        case 1: {
            std::string binary;
            for (uint32_t v = bits; v != 0; v /= 2) {
                binary.insert(binary.begin(), static_cast<char>('0' + v % 2));
            }
            return "0b" + (binary.empty() ? std::string("0") : binary);
        }
        case 2:
            std::snprintf(text, sizeof text, "0o%o", bits);
            break;
        case 3:
            std::snprintf(text, sizeof text, "%u", bits);  // a large number that wraps to a negative one
            break;
        default:
            std::snprintf(text, sizeof text, "%d", value);
            break;
    }
    return text;
}

// One random layout as scenario text.
std::string Layout(Random& r) {
    const int lineKmh = Between(r, 4, 13) * 10;
    const int lengthM = Between(r, 30, 60) * 100;
    const double fullServiceKmhPerS = Between(r, 25, 40) / 10.0;
    std::string s = "title soundness layout\n";
    s += "frame " + std::to_string(Between(r, 10, 40)) + " ms\n";
    s += "end " + std::to_string(lengthM * 36 / 10 / lineKmh * 3 + 120 + 3 * kRestartS) + " s\n";
    s += "end " + std::to_string(lengthM) + " m\n";
    s += "vehicle brake-notches 8\nvehicle power-notches 4\n";
    const double topPower = Between(r, 20, 35) / 10.0;
    s += "vehicle power " + sim::FixedText(topPower * 0.4, 2) + " " + sim::FixedText(topPower * 0.6, 2) + " " +
         sim::FixedText(topPower * 0.8, 2) + " " + sim::FixedText(topPower, 2) + " km/h/s\n";
    s += "vehicle brakes";
    for (int n = 1; n <= 8; ++n) {
        s += " " + sim::FixedText(fullServiceKmhPerS * n / 8.0, 3);
    }
    s += " km/h/s\nvehicle emergency " + sim::FixedText(fullServiceKmhPerS + 1.2, 2) + " km/h/s\n";
    if (Chance(r, 0.3)) {
        s += "vehicle resistance 0.05 0.00002\n";
    }
    s += Chance(r, 0.3) ? "start position 0 speed " + std::to_string(lineKmh) + " brake 0\n"
                        : "start position 0 speed 0 brake 0\n";
    s += "line-speed " + std::to_string(lineKmh) + " km/h\n";
    s += "at 0 s hold " + std::to_string(lineKmh) + " km/h\n";
    // After a standstill he resets the plug-in's demand and goes on.
    s += "on stop every +1 s brake emergency\non stop every +2 s key standstill-reset\n"
         "on stop every +4 s hold " + std::to_string(kCreepKmh) + " km/h\n"
         "on stop every +" + std::to_string(kRestartS) + " s hold " + std::to_string(lineKmh) + " km/h\n";
    // Settings: mostly sound, some mistaken, integers in every base.
    if (Chance(r, 0.5)) {
        s += "setting PMaxspeed " + NumberText(r, Between(r, 5, 16) * 10) + "\n";
    }
    if (Chance(r, 0.5)) {
        s += "setting Pdecelerate " + sim::FixedText(Between(r, 15, 45) / 10.0, 1) + "\n";
    }
    if (Chance(r, 0.4)) {
        s += "setting Margin " + NumberText(r, Chance(r, 0.15) ? -Between(r, 1, 300) : Between(r, 0, 40)) + "\n";
    }
    if (Chance(r, 0.1)) {
        s += "setting PEnabled " + NumberText(r, Chance(r, 0.5) ? -1 : 0) + "\n";
    }
    // The gradient profile.
    for (int at = 0; at < lengthM; at += Between(r, 300, 1500)) {
        if (Chance(r, 0.5)) {
            s += "gradient " + std::to_string(at) + " m " + std::to_string(Between(r, -25, 25)) + " permille\n";
        }
    }
    // Signals, each with its beacons: early, late, missing, repeated, with
    // their own code, another signal's or a wrong one.
    const int signals = Between(r, 1, 3);
    int placedM = Between(r, 600, 1800);
    for (int i = 0; i < signals && placedM < lengthM - 200; ++i) {
        const std::string name = "S" + std::to_string(i + 1);
        const int code = 10 + i;
        const bool stop = Chance(r, 0.75);
        s += "signal " + name + " at " + std::to_string(placedM) + " m " + (stop ? "stop" : "clear") + "\n";
        std::string beacons;
        int firstBeaconM = placedM;
        const auto beacon = [&](int atM, const std::string& rest) {
            beacons += "beacon " + std::to_string(atM) + " m " + rest + "\n";
            firstBeaconM = std::min(firstBeaconM, atM);
        };
        if (!Chance(r, 0.08)) {
            const int beforeM = Chance(r, 0.5) ? Between(r, 300, 1200) : Between(r, 20, 400);
            const int type = Chance(r, 0.8) ? 3 : Between(r, 4, 5);
            const int payload = Chance(r, 0.1) ? code - 1 : code;
            beacon(placedM - beforeM, "type " + std::to_string(type) + " signal " + name + " payload " +
                                          std::to_string(payload));
        }
        if (Chance(r, 0.3)) {
            const int atM = placedM - Between(r, 50, 250);
            beacon(atM, "type 3 signal " + name + " payload " + std::to_string(Chance(r, 0.2) ? code + 5 : code));
        }
        if (Chance(r, 0.6)) {
            const int atM = placedM - Between(r, 0, 10);
            beacon(atM, "type 3 signal " + name + " payload " + std::to_string(Chance(r, 0.2) ? code + 1 : code));
        }
        if (Chance(r, 0.1)) {
            beacons += "beacon " + std::to_string(placedM + 20) + " m type 10 payload " +
                       std::to_string(Between(r, 50, 900)) + "\n";
        }
        if (stop) {
            // The signal clears once the train stands in its approach (from
            // where a train that creeps on after a standstill reaches its
            // first beacon), and the driver creeps on under the curve's
            // floor until he is past it. A standstill further back is no
            // stop at this signal: it stays at stop.
            s += "on stop 1 from " + std::to_string(firstBeaconM - kCreepReachM) + " m +3 s signal " + name +
                 " clear\n";
            s += "at " + std::to_string(placedM + 30) + " m hold " + std::to_string(lineKmh) + " km/h\n";
        }
        s += beacons;
        placedM += Between(r, 700, 2500);
    }
    // Limits in every slot, emptied after (or before) their point.
    const int limits = Between(r, 0, 3);
    for (int i = 0; i < limits; ++i) {
        const int slot = Between(r, 0, 4);
        const int beaconM = Between(r, 2, lengthM / 100 - 10) * 100;
        const int distanceM = Chance(r, 0.3) ? Between(r, 50, 300) : Between(r, 300, 1200);
        const int speedKmh = Between(r, 2, 12) * 5;
        s += "beacon " + std::to_string(beaconM) + " m type " + std::to_string(6 + slot) + " payload " +
             std::to_string(distanceM * 1000 + speedKmh) + "\n";
        if (Chance(r, 0.7)) {
            const int endM = beaconM + distanceM + (Chance(r, 0.9) ? Between(r, 50, 800) : -Between(r, 10, 40));
            s += "beacon " + std::to_string(endM) + " m type " + std::to_string(16 + slot) + " payload 0\n";
        }
    }
    // A close stop beacon now and then, which opens a restricted zone.
    if (Chance(r, 0.1)) {
        s += "beacon " + std::to_string(Between(r, 5, lengthM / 100 - 5) * 100) + " m type 5 signal stop distance " +
             std::to_string(Between(r, 10, 45)) + " m\n";
    }
    return s;
}

// What one error of the check says will go wrong, and whether a run
// showed it.
struct ErrorSeen {
    std::string rule;
    bool shown = false;
    bool byWitnessAlone = false;  // shown by its witness run, not by the two runs of the layout
    std::string text;             // the finding as check prints it, and where its witness run started
};

struct Verdict {
    bool checkError = false;
    bool runFault = false;  // in the two runs of the layout, which soundness is measured by
    int unflagged = 0;      // faults of those runs with no error on their signal or limit, nor a setting's
    std::vector<ErrorSeen> errors;
    std::string what;
};

// What runs showed: the signals passed at stop (by index) and the limit
// sections overrun beyond the tolerance.
struct Faults {
    std::vector<bool> passed;
    std::vector<sim::LimitSection> overrun;

    bool Any() const {
        return std::find(passed.begin(), passed.end(), true) != passed.end() || !overrun.empty();
    }
    void Add(const Faults& other) {
        passed.resize(std::max(passed.size(), other.passed.size()), false);
        for (std::size_t i = 0; i < other.passed.size(); ++i) {
            passed[i] = passed[i] || other.passed[i];
        }
        overrun.insert(overrun.end(), other.overrun.begin(), other.overrun.end());
    }
};

// The signal a finding at positionM speaks of: the one there, or else (a
// beacon's finding) the first signal at stop beyond it.
int SignalOf(const sim::Scenario& sc, double positionM) {
    int found = -1;
    for (std::size_t i = 0; i < sc.signals.size(); ++i) {
        const sim::Signal& s = sc.signals[i];
        if (s.positionM == positionM) {
            return static_cast<int>(i);
        }
        if (s.initialState == 0 && s.positionM > positionM &&
            (found < 0 || s.positionM < sc.signals[static_cast<std::size_t>(found)].positionM)) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

bool IsLimitRule(const sim::Finding& f) { return f.rule.rfind("limit-", 0) == 0; }

// Whether runs show what an error finding says: a signal passed at stop
// for a signal's finding, that limit overrun for a limit's, and any fault
// for a setting's.
bool Shown(const sim::Finding& f, const sim::Scenario& sc, const Faults& faults) {
    if (!f.hasPosition) {
        return faults.Any();
    }
    if (IsLimitRule(f)) {
        return std::any_of(faults.overrun.begin(), faults.overrun.end(), [&](const sim::LimitSection& l) {
            return l.fromM == f.positionM || l.beaconM == f.positionM || l.toM == f.positionM;
        });
    }
    const int signal = SignalOf(sc, f.positionM);
    return signal >= 0 && static_cast<std::size_t>(signal) < faults.passed.size() &&
           faults.passed[static_cast<std::size_t>(signal)];
}

// A limit in slot 0 lives only 26 m past its point as the plug-in's meter
// counts, and the run's wheel may make its meter count long, which ends it
// before the nominal section (or even its point). Such a limit is measured
// where the run's wheel keeps it: from its point up to where the plug-in
// drops it, by an expectation of the top speed there. The layout's runs
// take a freshly loaded plug-in's first draw; a witness run takes the
// nominal wheel, on which the plug-in brakes latest, as the check assumes
// (RunFaults makes sure the run drew the wheel it was measured for).
constexpr int kRunWheelDraw = 1;

int NominalWheelDraw() { return sim::FirstWheelDraws().at(kNominalWheelDiameterMm); }

struct Slot0Watch {
    int wheelDraw = 0;
    double fromM = 0.0;  // the limit's point
    std::size_t expectation = 0;
};

std::string Slot0Watches(const sim::Scenario& sc, int wheelDraw, std::vector<Slot0Watch>& watched) {
    const double wheelFactor =
        static_cast<double>(kNominalWheelDiameterMm) / static_cast<double>(sim::DrawnWheelDiameterMm(wheelDraw));
    std::string lines;
    std::size_t expectation = sc.expectations.size() + watched.size();
    for (const sim::LimitSection& l : sim::LimitSections(sc)) {
        const double toM = std::min(l.toM, sim::Limit0RetiredAtM(l, wheelFactor));
        if (l.slot == 0 && toM > l.fromM + 1.0) {
            lines += "expect max-speed " + std::to_string(l.speedKmh) + " km/h from " + sim::FixedText(l.fromM, 1) +
                     " to " + sim::FixedText(toM, 1) + " m\n";
            watched.push_back({wheelDraw, l.fromM, expectation++});
        }
    }
    return lines;
}

// One run and the faults it shows, described into `what`.
bool RunFaults(const sim::Scenario& run, int wheelDraw, const sim::WriteFolder& folder,
               const std::vector<Slot0Watch>& slot0, const std::string& which, Faults& faults, std::string& what,
               std::string& error) {
    sim::RunOptions options;
    options.folder = &folder;
    options.wheelDraws = wheelDraw;
    sim::RunResult result;
    if (!sim::RunScenario(run, options, result, error)) {
        return false;
    }
    if (result.wheelDiameterMm != sim::DrawnWheelDiameterMm(wheelDraw)) {
        error = "the run's wheel is not the one its slot-0 limits were measured for";
        return false;
    }
    faults.passed.assign(run.signals.size(), false);
    for (const sim::SignalOutcome& o : result.signals) {
        if (o.passedAtStop) {
            faults.passed[static_cast<std::size_t>(o.signalIndex)] = true;
            what += "passed " + run.signals[static_cast<std::size_t>(o.signalIndex)].name + " at stop at " +
                    sim::FixedText(o.passSpeedKmh, 1) + " km/h" + which + "; ";
        }
    }
    // A limit is measured over the extent the plug-in enforces (slot 0:
    // see Slot0Watches). An author who meant a longer section is told so
    // by a warning.
    for (const sim::LimitOutcome& l : result.limits) {
        double overKmh = l.section.slot == 0 ? 0.0 : l.topOverspeedKmh;
        for (const Slot0Watch& w : slot0) {
            if (l.section.slot == 0 && w.wheelDraw == wheelDraw && w.fromM == l.section.fromM &&
                result.expectations[w.expectation].observed) {
                overKmh = result.expectations[w.expectation].value - static_cast<double>(l.section.speedKmh);
            }
        }
        // The check's own tolerance: one for both.
        if (l.entered && overKmh > sim::kLimitOverspeedErrorKmh) {
            faults.overrun.push_back(l.section);
            what += "ran " + sim::FixedText(overKmh, 1) + " km/h over the limit of line " +
                    std::to_string(l.section.line) + which + "; ";
        }
    }
    return true;
}

// An error's witness run: the layout driven from where the check's model
// begins the approach, at the speed it takes the train to have there, by
// the same driver, with every signal before the one the error names clear
// (for a limit, every signal), run on the nominal wheel: see Slot0Watches.
sim::Scenario Witness(const sim::Scenario& sc, const sim::Finding& f) {
    sim::Scenario w = sc;
    w.startPositionM = f.approachFromM;
    w.startSpeedKmh = f.approachKmh;
    // A fault of a train kept under a curve: the driver keeps that speed.
    if (f.approachHoldKmh > 0.0) {
        w.startSpeedKmh = std::min(w.startSpeedKmh, f.approachHoldKmh);
        for (sim::ScriptLine& entry : w.script) {
            if (entry.action.kind == sim::ActionKind::Hold) {
                entry.action.speedKmh = std::min(entry.action.speedKmh, f.approachHoldKmh);
            }
        }
    }
    // The signals beyond it keep their state: a beacon of one of them may
    // lie before it, and what that beacon does to the target depends on it.
    const int kept = IsLimitRule(f) ? -1 : SignalOf(sc, f.positionM);
    for (std::size_t i = 0; i < w.signals.size(); ++i) {
        const bool beyond = kept >= 0 && w.signals[i].positionM > sc.signals[static_cast<std::size_t>(kept)].positionM;
        if (!beyond) {
            w.signals[i].initialState = static_cast<int>(i) == kept ? 0 : 1;
        }
    }
    std::vector<sim::ScriptLine> script;
    for (const sim::ScriptLine& entry : w.script) {
        const bool cleared = entry.action.kind == sim::ActionKind::SignalState && entry.action.signalIndex != kept &&
                             (kept < 0 || sc.signals[static_cast<std::size_t>(entry.action.signalIndex)].positionM <=
                                              sc.signals[static_cast<std::size_t>(kept)].positionM);
        if (!cleared) {
            script.push_back(entry);
        }
    }
    w.script = std::move(script);
    return w;
}

bool Judge(std::string& text, const sim::WriteFolder& folder, Verdict& v, std::string& error) {
    sim::Scenario scenario;
    if (!sim::ParseScenario(text, "layout.scn", scenario, error)) {
        return false;
    }
    std::vector<Slot0Watch> slot0;
    std::string watches = Slot0Watches(scenario, kRunWheelDraw, slot0);
    watches += Slot0Watches(scenario, NominalWheelDraw(), slot0);
    if (!watches.empty()) {
        text += watches;
        if (!sim::ParseScenario(text, "layout.scn", scenario, error)) {
            return false;
        }
    }
    const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
    // Two runs: with the signals as the layout shows them, and with every
    // signal clear, as when they clear before the train comes: the train
    // then meets what lies beyond them at full speed.
    sim::Scenario allClear = scenario;
    for (sim::Signal& signal : allClear.signals) {
        signal.initialState = 1;
    }
    Faults layoutFaults;
    for (const sim::Scenario* run : {&scenario, &allClear}) {
        Faults faults;
        const std::string which = run == &scenario ? "" : " (all signals clear)";
        if (!RunFaults(*run, kRunWheelDraw, folder, slot0, which, faults, v.what, error)) {
            return false;
        }
        layoutFaults.Add(faults);
    }
    v.runFault = layoutFaults.Any();
    // A stricter look than by layout: each signal passed and each limit
    // overrun should have an error of its own (or a setting's).
    const auto isError = [](const sim::Finding& f) { return f.severity == sim::Severity::Error; };
    const bool settingError = std::any_of(findings.begin(), findings.end(),
                                          [&](const sim::Finding& f) { return isError(f) && !f.hasPosition; });
    for (std::size_t i = 0; i < layoutFaults.passed.size() && !settingError; ++i) {
        if (layoutFaults.passed[i] && std::none_of(findings.begin(), findings.end(), [&](const sim::Finding& f) {
                return isError(f) && f.hasPosition && !IsLimitRule(f) &&
                       SignalOf(scenario, f.positionM) == static_cast<int>(i);
            })) {
            ++v.unflagged;
        }
    }
    for (const sim::LimitSection& l : layoutFaults.overrun) {
        if (!settingError && std::none_of(findings.begin(), findings.end(), [&](const sim::Finding& f) {
                return isError(f) && IsLimitRule(f) &&
                       (l.fromM == f.positionM || l.beaconM == f.positionM || l.toM == f.positionM);
            })) {
            ++v.unflagged;
        }
    }
    // Each error on the route gets its witness run; a setting's error
    // counts when any run shows a fault.
    Faults allFaults = layoutFaults;
    std::vector<Faults> witnessed(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const sim::Finding& f = findings[i];
        if (f.severity == sim::Severity::Error && f.hasApproach && !Shown(f, scenario, layoutFaults)) {
            const std::string which = " (witness from " + sim::FixedText(f.approachFromM, 1) + " m at " +
                                      sim::FixedText(f.approachKmh, 1) + " km/h)";
            const sim::Scenario witness = Witness(scenario, f);
            if (!RunFaults(witness, NominalWheelDraw(), folder, slot0, which, witnessed[i], v.what, error)) {
                return false;
            }
            allFaults.Add(witnessed[i]);
        }
    }
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const sim::Finding& f = findings[i];
        if (f.severity == sim::Severity::Error) {
            v.checkError = true;
            const bool byLayout = Shown(f, scenario, layoutFaults);
            const bool shown =
                f.hasPosition ? byLayout || Shown(f, scenario, witnessed[i]) : Shown(f, scenario, allFaults);
            const std::string witness = f.hasApproach ? "\nwitness run: from " + sim::FixedText(f.approachFromM, 1) +
                                                            " m at " + sim::FixedText(f.approachKmh, 1) + " km/h"
                                                      : "";
            v.errors.push_back({f.rule, shown, shown && !byLayout, sim::FindingText(scenario, f) + witness});
        }
    }
    return true;
}

std::string Percent(long long part, long long whole) {
    return whole > 0 ? sim::FixedText(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1)
                     : std::string("100.0");
}

}  // namespace

int main(int argc, char** argv) {
    long long count = 300;
    unsigned long long seed = 1;
    std::string out = "build/soundness";
    bool byRules = false;
    long long keepMisses = 0;
    const auto usage = [] {
        std::fprintf(stderr, "usage: check_soundness [--count <n>] [--seed <n>] [--out <folder>] [--rules]\n"
                             "       [--keep-misses <n a rule>]\n");
        return 2;
    };
    // A whole non-negative number, or nothing: a count that reads as 0 by
    // mistake would test nothing and report it as sound.
    const auto whole = [](const char* text, unsigned long long& value) {
        char* end = nullptr;
        errno = 0;
        value = std::strtoull(text, &end, 10);
        return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--rules") {
            byRules = true;
            continue;
        }
        const bool takesValue = option == "--keep-misses" || option == "--count" || option == "--seed" || option == "--out";
        if (!takesValue) {
            return usage();
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "check_soundness: %s needs a value\n", option.c_str());
            return 2;
        }
        const char* value = argv[++i];
        unsigned long long number = 0;
        if (option == "--out") {
            out = value;
        } else if (!whole(value, number) || number > (1ULL << 40)) {
            std::fprintf(stderr, "check_soundness: %s takes a whole number, not \"%s\"\n", option.c_str(), value);
            return 2;
        } else if (option == "--keep-misses") {
            keepMisses = static_cast<long long>(number);
        } else if (option == "--count") {
            if (number == 0) {
                std::fprintf(stderr, "check_soundness: --count must be at least 1\n");
                return 2;
            }
            count = static_cast<long long>(number);
        } else {
            seed = number;
        }
    }
    std::error_code fault;
    fs::create_directories(fs::path(out) / "scratch", fault);
    sim::WriteFolder folder;
    std::string error;
    if (!folder.OpenScratch((fs::path(out) / "scratch").string(), error)) {
        std::fprintf(stderr, "check_soundness: %s\n", error.c_str());
        return 3;
    }
    const auto started = std::chrono::steady_clock::now();
    long long falseSafe = 0;
    long long layoutsWithError = 0;
    long long layoutsShown = 0;
    std::map<std::string, std::pair<long long, long long>> byRule;  // rule: errors, shown
    long long errors = 0;
    long long errorsShown = 0;
    long long shownByWitnessAlone = 0;
    long long unflagged = 0;
    for (long long i = 0; i < count; ++i) {
        Random r(seed * 1000003ULL + static_cast<unsigned long long>(i));
        std::string text = Layout(r);
        Verdict v;
        if (!Judge(text, folder, v, error)) {
            std::fprintf(stderr, "check_soundness: layout %lld: %s\n", i, error.c_str());
            return 3;
        }
        layoutsWithError += v.checkError ? 1 : 0;
        unflagged += v.unflagged;
        layoutsShown += v.checkError && v.runFault ? 1 : 0;
        for (const ErrorSeen& e : v.errors) {
            ++errors;
            ++byRule[e.rule].first;
            if (e.shown) {
                ++errorsShown;
                shownByWitnessAlone += e.byWitnessAlone ? 1 : 0;
                ++byRule[e.rule].second;
            } else if (keepMisses > 0 && byRule[e.rule].first - byRule[e.rule].second <= keepMisses) {
                // An error the run does not show, to look into.
                const fs::path file = fs::path(out) / ("miss-" + e.rule + "-" + std::to_string(i) + ".scn");
                std::string comment = "# " + e.text + "\n# run: " + v.what;
                for (std::size_t at = 0; (at = comment.find('\n', at + 1)) != std::string::npos;) {
                    comment.insert(at + 1, "# ");
                }
                std::ofstream(file, std::ios::binary) << comment << "\n" << text;
            }
        }
        if (v.unflagged > 0) {
            const fs::path file = fs::path(out) / ("unflagged-" + std::to_string(seed) + "-" + std::to_string(i) + ".scn");
            std::ofstream(file, std::ios::binary) << "# " << v.what << "\n" << text;
            std::printf("no error of its own: %s (%s)\n", file.string().c_str(), v.what.c_str());
        }
        if (!v.checkError && v.runFault) {
            ++falseSafe;
            const fs::path file = fs::path(out) / ("false-safe-" + std::to_string(seed) + "-" + std::to_string(i) + ".scn");
            std::ofstream(file, std::ios::binary) << "# " << v.what << "\n" << text;
            std::printf("false safe: %s (%s)\n", file.string().c_str(), v.what.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (byRules) {
        for (const auto& [rule, seen] : byRule) {
            std::printf("  %-32s %6lld errors, %6lld shown by a run (%s%%)\n", rule.c_str(), seen.first, seen.second,
                        Percent(seen.second, seen.first).c_str());
        }
    }
    std::printf("soundness: %lld layouts, %lld false safe, precision %s%% (%lld of %lld errors shown by a run, "
                "%lld of them by their witness run alone; %lld of %lld layouts with an error show a fault; "
                "%lld signals passed or limits overrun with no error of their own), %s s\n",
                count, falseSafe, Percent(errorsShown, errors).c_str(), errorsShown, errors, shownByWitnessAlone,
                layoutsShown, layoutsWithError, unflagged, sim::FixedText(seconds, 1).c_str());
    return falseSafe > 0 || unflagged > 0 ? 1 : 0;
}
