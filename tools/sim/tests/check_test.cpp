// The layout and settings checks: each mistake a route or vehicle author
// can make is found with its rule, position and severity; the recommended
// layouts pass clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "check/check.h"
#include "fixtures.h"
#include "layout/layout.h"
#include "output/numbers.h"

namespace {

using namespace simtest;

constexpr double kNoPosition = std::numeric_limits<double>::quiet_NaN();

std::vector<sim::Finding> AllFindings(const sim::Scenario& scenario) {
    std::vector<sim::Finding> all = sim::BeaconFindings(scenario);
    for (const sim::Finding& f : sim::CheckLayout(scenario)) {
        all.push_back(f);
    }
    return all;
}

std::string Listed(const sim::Scenario& scenario, const std::vector<sim::Finding>& findings) {
    std::string text;
    for (const sim::Finding& f : findings) {
        text += sim::FindingText(scenario, f) + "\n";
    }
    return text.empty() ? "(none)" : text;
}

TEST(LayoutCheck, FindsEachMistakeWithItsRulePositionAndSeverity) {
    using sim::Severity;
    const struct {
        const char* what;
        std::string lines;  // after kLine, from line 11
        const char* rule;
        double positionM;  // kNoPosition: a setting
        Severity severity;
        int line;
    } cases[] = {
        {"a signal at stop without a beacon", "signal S1 at 2000 m stop\n", "signal-unprotected", 2000.0,
         Severity::Error, 11},
        {"a signal beacon only 200 m before its signal",
         "signal S1 at 2000 m stop\nbeacon 1800 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload "
         "7\n",
         "passes-signal-at-stop", 2000.0, Severity::Error, 12},
        // Both sides of the stop: braked at once 500 m before, it stands
        // 65 m short; 430 m before, it cannot stop.
        {"braked at once, but stops",
         "signal S1 at 2000 m stop\nbeacon 1500 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload "
         "7\n",
         "signal-beacon-too-close", 1500.0, Severity::Warning, 12},
        {"braked at once, and cannot stop",
         "signal S1 at 2000 m stop\nbeacon 1570 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload "
         "7\n",
         "passes-signal-at-stop", 2000.0, Severity::Error, 12},
        {"a limit payload with distance and speed swapped",
         "beacon 1000 m type 8 payload 45600\nbeacon 2000 m type 18 payload 0\n", "limit-speed-above-ceiling", 1000.0,
         Severity::Error, 11},
        {"signal 3 meant as a signal number", "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal 3 payload 7\n",
         "beacon-signal-number", 1360.0, Severity::Error, 12},
        {"a cleared-signal beacon with the wrong code",
         "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload "
         "8\n",
         "target-not-dropped", 2000.0, Severity::Warning, 12},
        {"a limit emptied before its point", "beacon 1000 m type 8 payload 500045\nbeacon 1200 m type 18 payload 0\n",
         "limit-emptied-before-point", 1200.0, Severity::Warning, 12},
        {"a limit overwritten before its point",
         "beacon 1000 m type 8 payload 500045\nbeacon 1200 m type 8 payload 900070\nbeacon 2500 m type 18 payload 0\n",
         "limit-overwritten-before-point", 1200.0, Severity::Warning, 12},
        // Slot 0 ends by itself 26 m past its point (1325 m); the emptying
        // beacon at 1500 m shows a section was meant.
        {"a bridge limit in slot 0", "beacon 1000 m type 6 payload 300045\nbeacon 1500 m type 16 payload 0\n",
         "limit-slot0-ended", 1500.0, Severity::Warning, 12},
        {"a beacon at the start", "beacon 0 m type 6 payload 500045\n", "beacon-never-passed", 0.0, Severity::Warning,
         11},
        {"a beacon behind the start", "beacon -50 m type 3 signal stop distance 2050 payload 7\n",
         "beacon-never-passed", -50.0, Severity::Warning, 11},
        {"Pdecelerate 24, a lost decimal point", std::string("setting Pdecelerate 24\n") + kSignalLayout,
         "pdecelerate-above-braking", kNoPosition, Severity::Error, 11},
        {"... and the signal it lets the train pass", std::string("setting Pdecelerate 24\n") + kSignalLayout,
         "passes-signal-at-stop", 2000.0, Severity::Error, 13},
        // Just above the vehicle's braking, the curves are hopeful, but the
        // signal's target is far enough out for the train to stop anyway.
        {"Pdecelerate just above the vehicle's braking", std::string("setting Pdecelerate 3.21\n") + kSignalLayout,
         "pdecelerate-above-braking", kNoPosition, Severity::Warning, 11},
        {"Pdecelerate that is no number", std::string("setting Pdecelerate 2,4\n") + kSignalLayout,
         "pdecelerate-no-braking", kNoPosition, Severity::Warning, 11},
        {"a negative Margin that no signal of the layout suffers from", std::string("setting Margin -3\n") + kSignalLayout,
         "margin-negative", kNoPosition, Severity::Warning, 11},
        // Margin -20 leaves the curve at about 19 km/h at the signal: a
        // train kept just under it is never braked.
        {"Margin -20: a train under the curve passes the signal", std::string("setting Margin -20\n") + kSignalLayout,
         "passes-signal-at-stop", 2000.0, Severity::Error, 13},
        {"... and so the negative Margin is an error", std::string("setting Margin -20\n") + kSignalLayout,
         "margin-negative", kNoPosition, Severity::Error, 11},
        {"Margin -1000: the curve never brakes for the signal", std::string("setting Margin -1000\n") + kSignalLayout,
         "passes-signal-at-stop", 2000.0, Severity::Error, 13},
        {"the pattern system not fitted", std::string("setting PEnabled 0\n") + kSignalLayout,
         "pattern-system-not-fitted", kNoPosition, Severity::Error, 11},
        {"the old recommendation: the target dropped past the signal",
         "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal S1 payload 7\nbeacon 2010 m type 3 signal S1 payload "
         "7\n",
         "restart-held", 2000.0, Severity::Warning, 13},
        {"a limit beacon too close to stay under the limit",
         "beacon 1000 m type 8 payload 200045\nbeacon 2000 m type 18 payload 0\n", "limit-overspeed", 1200.0,
         Severity::Error, 11},
        // Entered 3.9 km/h over: within what an overrun may be (a train
        // braked where the curve ends crosses the point a little fast).
        {"a limit entered 3.9 km/h over", "beacon 1000 m type 8 payload 332045\nbeacon 2000 m type 18 payload 0\n",
         "limit-overspeed", 1332.0, Severity::Warning, 11},
        {"a limit entered 2 km/h over", "beacon 1000 m type 8 payload 340045\nbeacon 2000 m type 18 payload 0\n",
         "limit-overspeed", 1340.0, Severity::Warning, 11},
        {"a limit beacon that brakes at once but slows in time",
         "beacon 1000 m type 8 payload 400045\nbeacon 2000 m type 18 payload 0\n", "limit-beacon-too-close", 1000.0,
         Severity::Warning, 11},
        {"a limit at once under the line speed", "beacon 1000 m type 7 payload 45\nbeacon 2000 m type 17 payload 0\n",
         "limit-overspeed", 995.0, Severity::Error, 11},
        {"a clear distance that runs on into the next signal's target",
         std::string(kSignalLayout) +
             "beacon 2010 m type 10 payload 300\nsignal S2 at 2500 m stop\n"
             "beacon 2100 m type 3 signal S2 payload 8\nbeacon 2495 m type 3 signal S2 payload 8\n",
         "passes-signal-at-stop", 2500.0, Severity::Error, 17},
        {"the next signal's beacon before this signal",
         std::string(kSignalLayout) + "signal S2 at 2300 m stop\nbeacon 1900 m type 3 signal S2 payload 8\n",
         "signal-unprotected", 2300.0, Severity::Error, 14},
        // Settings are read the way the plug-in reads them: 0xffffff00 wraps
        // to -256, and 0x50 is 80 km/h, too fast for a beacon 200 m short.
        {"a Margin in hexadecimal that wraps below 0", std::string("setting Margin 0xffffff00\n") + kSignalLayout,
         "margin-negative", kNoPosition, Severity::Error, 11},
        {"a PMaxspeed in hexadecimal",
         "setting PMaxspeed 0x50\nsignal S1 at 2000 m stop\nbeacon 1800 m type 3 signal S1 payload 7\n"
         "beacon 1995 m type 3 signal S1 payload 7\n",
         "passes-signal-at-stop", 2000.0, Severity::Error, 13},
        // The driver's held speed, not the posted one, meets the beacons.
        {"a driver holding 100 km/h on a 1 km/h line",
         "line-speed 1 km/h from 100 m\nat 1 s hold 100 km/h\nsignal S1 at 2000 m stop\n"
         "beacon 1800 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload 7\n",
         "passes-signal-at-stop", 2000.0, Severity::Error, 14},
        {"... and the warning that the driver runs above the line speed",
         "line-speed 1 km/h from 100 m\nat 1 s hold 100 km/h\n", "driver-above-line-speed", 100.0,
         Severity::Warning, 11},
        // The stop target allows 10 km/h up to its point and brakes nothing
        // past it: a train that a limit holds at 10 km/h is never braked.
        {"a 10 km/h limit over a signal at stop",
         "beacon 1000 m type 8 payload 200010\nsignal S1 at 2000 m stop\nbeacon 1360 m type 3 signal S1 payload 7\n"
         "beacon 1995 m type 3 signal S1 payload 7\n",
         "passes-signal-at-stop", 2000.0, Severity::Error, 13},
        // A train held at 10 km/h until 3 m before the signal is not braked
        // at the beacon there; speeding up, it is braked too late. Held
        // until 7 m before, it stops in time.
        {"a 10 km/h limit ending at a late signal beacon",
         "beacon 1000 m type 8 payload 200010\nbeacon 1997 m type 18 payload 0\nsignal S1 at 2000 m stop\n"
         "beacon 1997 m type 3 signal S1 payload 7\n",
         "passes-signal-at-stop", 2000.0, Severity::Error, 14},
        {"a 10 km/h limit ending 7 m before the signal",
         "beacon 1000 m type 8 payload 200010\nbeacon 1993 m type 18 payload 0\nsignal S1 at 2000 m stop\n"
         "beacon 1993 m type 3 signal S1 payload 7\n",
         "signal-beacon-too-close", 1993.0, Severity::Warning, 14},
        // The train stands 961 m before the signal, where the target is
        // behind it, and goes on with nothing ahead.
        {"a stop target far before its signal",
         "signal S1 at 2000 m stop\nbeacon 1000 m type 5 signal stop distance 39 m\n", "signal-unprotected", 2000.0,
         Severity::Error, 11},
        {"a stop point past its signal",
         "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal stop distance 660 payload 7\n",
         "stop-point-past-signal", 2000.0, Severity::Error, 12},
    };
    for (const auto& c : cases) {
        const sim::Scenario scenario = Parsed(std::string(kLine) + c.lines);
        const std::vector<sim::Finding> findings = AllFindings(scenario);
        bool found = false;
        for (const sim::Finding& f : findings) {
            if (f.rule != c.rule) {
                continue;
            }
            found = true;
            EXPECT_EQ(f.severity, c.severity) << c.what;
            EXPECT_EQ(f.line, c.line) << c.what;
            if (std::isnan(c.positionM)) {
                EXPECT_FALSE(f.hasPosition) << c.what;
            } else {
                EXPECT_TRUE(f.hasPosition) << c.what;
                EXPECT_EQ(f.positionM, c.positionM) << c.what;
            }
            EXPECT_FALSE(f.what.empty() || f.subject.empty()) << c.what;
            EXPECT_FALSE(f.fix.empty()) << c.what << ": every finding says how to fix it";
        }
        EXPECT_TRUE(found) << c.what << ": no " << c.rule << " among\n" << Listed(scenario, findings);
    }
}

// The recommended layouts, and the boundaries just on their safe side,
// give no finding at all.
TEST(LayoutCheck, RecommendedLayoutsAndSafeBoundariesPassClean) {
    const struct {
        const char* what;
        std::string lines;
    } cases[] = {
        {"a signal at stop", kSignalLayout},
        {"a limit over a bridge", kBridgeLayout},
        {"both, with the signal also repeated in between",
         std::string(kSignalLayout) + "beacon 1700 m type 3 signal S1 payload 7\n" + kBridgeLayout},
        // The curve at 600 m allows 100.97 km/h: a train at 100 km/h is
        // not braked at the beacon.
        {"a signal beacon 600 m before on a 100 km/h line",
         "signal S1 at 2000 m stop\nbeacon 1400 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload "
         "7\n"},
        {"Pdecelerate as high as the vehicle's braking", std::string("setting Pdecelerate 3.2\n") + kSignalLayout},
        {"Margin 0", std::string("setting Margin 0\n") + kSignalLayout},
        {"a cleared-signal beacon past its signal drops the target by its code",
         std::string(kSignalLayout) + "beacon 2010 m type 3 signal S1 payload 7\n"},
        {"a buffer stop with nothing beyond it",
         "signal S1 at 2600 m stop\nbeacon 1960 m type 3 signal S1 payload 7\n"},
        {"a limit above the line speed needs no room",
         "beacon 1000 m type 8 payload 100110\nbeacon 2000 m type 18 payload 0\n"},
        // A train slowed to 30 km/h until 1600 m cannot be back at 100 km/h
        // by the signal beacon at 1700 m: it is not braked there at once.
        {"a limit before a signal beacon holds the train below the line speed",
         "beacon 200 m type 8 payload 300030\nbeacon 1600 m type 18 payload 0\nsignal S1 at 2000 m stop\n"
         "beacon 1700 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload 7\n"},
        {"a limit repeated before its point",
         "beacon 800 m type 8 payload 750045\nbeacon 1200 m type 8 payload 350045\n"
         "beacon 2000 m type 18 payload 0\n"},
    };
    for (const auto& c : cases) {
        const sim::Scenario scenario = Parsed(std::string(kLine) + c.lines);
        const std::vector<sim::Finding> findings = AllFindings(scenario);
        EXPECT_TRUE(findings.empty()) << c.what << ":\n" << Listed(scenario, findings);
    }
}

// Named signals are explained once: the beacon that says "signal 3"
// carries the finding, the signal it leaves unprotected no second one.
TEST(LayoutCheck, OneFindingPerCause) {
    const sim::Scenario scenario =
        Parsed(std::string(kLine) + "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal 3 payload 7\n");
    const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
    ASSERT_EQ(findings.size(), 1U) << Listed(scenario, findings);
    EXPECT_NE(findings[0].what.find("S1 at 2000.0 m"), std::string::npos) << findings[0].what;
    EXPECT_NE(findings[0].fix.find("`signal S1`"), std::string::npos) << findings[0].fix;
}

// The numbers a finding gives are the plug-in's: the speed at which the
// train passes the signal follows from the curve at the beacon (57.3 km/h
// 200 m before the signal), two frames under full power (the beacon is
// read in the frame after it is passed, and the demand reaches the brake
// a frame later), and 3.2 km/h/s after.
TEST(LayoutCheck, SaysHowFastTheTrainPassesAndWhereToPutTheBeacon) {
    const sim::Scenario scenario = Parsed(std::string(kLine) +
                                         "signal S1 at 2000 m stop\nbeacon 1800 m type 3 signal S1 payload 7\nbeacon "
                                         "1995 m type 3 signal S1 payload 7\n");
    const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
    ASSERT_EQ(findings.size(), 1U) << Listed(scenario, findings);
    const double brakedFromKmh = 100.0 + 3.0 * 2.0 * 0.016;
    const double reactionM = brakedFromKmh * 2.0 * 0.016 / 3.6;
    const double passKmh = std::sqrt(brakedFromKmh * brakedFromKmh - 7.2 * 3.2 * (200.0 - reactionM));
    EXPECT_NE(findings[0].what.find("allows 57.3 km/h"), std::string::npos) << findings[0].what;
    EXPECT_NE(findings[0].what.find("at stop at " + sim::FixedText(passKmh, 1) + " km/h"), std::string::npos)
        << findings[0].what;
    // The warning distance at 100 km/h: 100^2 / 7.2 / 2.4 + 10 + 50 = 638.7 m.
    EXPECT_NE(findings[0].fix.find("640 m before S1, with `beacon 1360 m type 3 signal S1 payload 7`"),
              std::string::npos)
        << findings[0].fix;

    // A limit: (100^2 - 45^2) / 7.2 / 2.4 + 50 = 511.5 m, with its payload
    // from there; slot 0 is stored a metre short of its payload.
    const struct {
        const char* beacon;
        const char* fix;
    } limits[] = {
        {"beacon 1000 m type 8 payload 200045\n", "at 680 m or earlier (payload 520045 there)"},
        {"beacon 1000 m type 6 payload 200045\n", "at 670 m or earlier (payload 530045 there)"},
        {"beacon 300 m type 8 payload 100045\n",
         "needs the limit beacon 520 m before the point, more than the route has before it"},
    };
    // A train already at the line speed at the start, so that the route's
    // first metres are too short for the beacon, not for the train's speed.
    std::string atSpeed = kLine;
    atSpeed.replace(atSpeed.find("speed 0 brake emergency"), 23, "speed 100");
    for (const auto& l : limits) {
        const sim::Scenario limited = Parsed(atSpeed + l.beacon);
        const std::vector<sim::Finding> found = sim::CheckLayout(limited);
        ASSERT_EQ(found.size(), 1U) << l.beacon << Listed(limited, found);
        EXPECT_NE(found[0].fix.find(l.fix), std::string::npos) << found[0].fix;
    }
    const sim::Scenario short_ = Parsed(atSpeed + "signal S1 at 300 m stop\n");
    EXPECT_NE(sim::CheckLayout(short_).at(0).fix.find("needs the target 640 m before S1, more than the route has"),
              std::string::npos);
}

// An error tells where the check's careless train begins its approach to
// what goes wrong and how fast it is there, so that a run started there can
// try the claim: just before the first beacon it reads for it, or before
// the beacon of a limit in force there, whose curve it would not know of.
TEST(LayoutCheck, AnErrorSaysWhereItsApproachBeginsAndHowFast) {
    const struct {
        const char* layout;
        const char* rule;
        double fromM;
        double kmh;
    } cases[] = {
        {"signal S1 at 2000 m stop\nbeacon 1800 m type 3 signal S1 payload 7\n", "passes-signal-at-stop", 1799.0,
         100.0},
        {"signal S1 at 2000 m stop\nbeacon 1800 m type 3 signal S1 payload 7\n"
         "beacon 1500 m type 8 payload 100090\nbeacon 1850 m type 18 payload 0\n",
         "passes-signal-at-stop", 1499.0, 100.0},
        {"signal S1 at 2000 m stop\n", "signal-unprotected", 1999.0, 100.0},
        {"beacon 1000 m type 8 payload 200045\n", "limit-overspeed", 999.0, 100.0},
    };
    for (const auto& c : cases) {
        const sim::Scenario scenario = Parsed(std::string(kLine) + c.layout);
        const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
        const auto error = std::find_if(findings.begin(), findings.end(), [](const sim::Finding& f) {
            return f.severity == sim::Severity::Error;
        });
        ASSERT_NE(error, findings.end()) << c.layout << Listed(scenario, findings);
        EXPECT_EQ(error->rule, c.rule) << c.layout;
        EXPECT_TRUE(error->hasApproach) << c.layout;
        EXPECT_DOUBLE_EQ(error->approachFromM, c.fromM) << c.layout;
        EXPECT_NEAR(error->approachKmh, c.kmh, 0.05) << c.layout;
    }
}

// A train that starts at 100 km/h under a 50 km/h ceiling is braked from
// the first frame, but sheds its speed only as fast as full service takes
// it off: at the signal beacon 50 m on it is still near 100 km/h, not at
// the ceiling, and it passes the signal at stop.
TEST(LayoutCheck, ATrainAboveTheCeilingIsNotAtTheCeilingAtOnce) {
    std::string atSpeed = kLine;
    atSpeed.replace(atSpeed.find("speed 0 brake emergency"), 23, "speed 100");
    const sim::Scenario scenario = Parsed(atSpeed +
                                          "setting PMaxspeed 50\nsignal S1 at 400 m stop\n"
                                          "beacon 50 m type 3 signal S1 payload 7\nbeacon 395 m type 3 signal S1 payload 7\n");
    const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
    ASSERT_EQ(findings.size(), 1U) << Listed(scenario, findings);
    EXPECT_EQ(findings[0].rule, "passes-signal-at-stop");
    EXPECT_EQ(findings[0].severity, sim::Severity::Error);
}

// The scenario text with a finding's fix applied: "replace line <n> with
// `<line>`" (also "and line <n> with `<line>`"), "delete line <n>", and
// every other `beacon ...` added.
std::string WithFixApplied(const std::string& text, const std::string& fix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::string added;
    for (std::size_t at = fix.find('`'); at != std::string::npos; at = fix.find('`', at + 1)) {
        const std::size_t close = fix.find('`', at + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string quoted = fix.substr(at + 1, close - at - 1);
        // "line <n> with " just before the quote: a replacement.
        const std::size_t lineWord = fix.rfind("line ", at);
        const std::string between = lineWord == std::string::npos ? "" : fix.substr(lineWord, at - lineWord);
        if (between.size() > 10 && between.compare(between.size() - 6, 6, " with ") == 0 &&
            between.find_first_not_of("0123456789", 5) == between.size() - 6) {
            lines.at(std::stoul(between.substr(5)) - 1) = quoted;
        } else if (quoted.rfind("beacon ", 0) == 0) {
            added += quoted + "\n";
        }
        at = close;
    }
    for (std::size_t at = fix.find("delete line "); at != std::string::npos; at = fix.find("delete line ", at + 1)) {
        lines.at(std::stoul(fix.substr(at + 12)) - 1).clear();
    }
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out + added;
}

// A fix says what causes a finding, and applying its lines to the scenario
// removes the finding: a target dropped by another signal's beacon with the
// same code, or by a clear distance that runs on, is not mended by one more
// beacon that is dropped the same way.
TEST(LayoutCheck, ApplyingTheFixRemovesTheFinding) {
    const struct {
        const char* what;
        std::string lines;  // after kLine, from line 11
        const char* rule;
        const char* cause;  // what the fix names
    } cases[] = {
        {"a code copied from the signal before",
         "signal S1 at 2000 m clear\nbeacon 1400 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload 7\n"
         "signal S2 at 2800 m stop\nbeacon 1900 m type 3 signal S2 payload 7\nbeacon 2795 m type 3 signal S2 payload 7\n",
         "passes-signal-at-stop", "(line 13) carries code 7"},
        {"a clear distance that runs into the next signal's target",
         std::string(kSignalLayout) +
             "beacon 2010 m type 10 payload 300\nsignal S2 at 2800 m stop\n"
             "beacon 2100 m type 3 signal S2 payload 8\nbeacon 2795 m type 3 signal S2 payload 8\n",
         "passes-signal-at-stop", "the clear distance of 300 m set by the beacon at 2010.0 m (line 14)"},
        {"a copied code and no second beacon",
         "signal S1 at 2000 m clear\nbeacon 1400 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload 7\n"
         "signal S2 at 2800 m stop\nbeacon 1900 m type 3 signal S2 payload 7\n",
         "signal-unprotected", "carries code 7"},
        {"a signal without a beacon", "signal S1 at 2000 m stop\n", "signal-unprotected", "register the target"},
        {"a signal beacon too late",
         "signal S1 at 2000 m stop\nbeacon 1800 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload 7\n",
         "passes-signal-at-stop", "register the target"},
        {"a cleared-signal beacon with the wrong code",
         "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal S1 payload 7\nbeacon 1995 m type 3 signal S1 payload 8\n",
         "target-not-dropped", "carries code 8"},
        {"the target dropped past the signal",
         "signal S1 at 2000 m stop\nbeacon 1360 m type 3 signal S1 payload 7\nbeacon 2010 m type 3 signal S1 payload 7\n",
         "restart-held", "within the last"},
        {"a bridge limit in slot 0", "beacon 1000 m type 6 payload 300045\nbeacon 1500 m type 16 payload 0\n",
         "limit-slot0-ended", "slots 1 to 4"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(kLine) + c.lines;
        const sim::Scenario scenario = Parsed(text);
        const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
        const auto found = std::find_if(findings.begin(), findings.end(),
                                        [&](const sim::Finding& f) { return f.rule == c.rule; });
        ASSERT_NE(found, findings.end()) << c.what << ": no " << c.rule << " among\n" << Listed(scenario, findings);
        EXPECT_NE((found->what + found->fix).find(c.cause), std::string::npos) << c.what << ":\n" << found->fix;
        const std::string fixed = WithFixApplied(text, found->fix);
        const sim::Scenario after = Parsed(fixed);
        const std::vector<sim::Finding> again = sim::CheckLayout(after);
        for (const sim::Finding& f : again) {
            EXPECT_FALSE(f.rule == found->rule && f.positionM == found->positionM)
                << c.what << ": the fix\n  " << found->fix << "\nleaves\n" << Listed(after, again);
        }
    }
}

// Layouts that random runs found the train faster in than the check took
// it to be: an overshoot carried from a steeper fall onto a gentler one,
// which the driver sheds only slowly; and a limit in slot 0 that a small
// wheel ends early, after which the train speeds up towards the next limit
// past that limit's beacon.
TEST(LayoutCheck, ATrainCanBeFasterThanWhereItIs) {
    const struct {
        const char* what;
        std::string text;
        const char* rule;
        int line;
    } cases[] = {
        {"an overshoot carried from a steeper fall",
         "title soundness layout\n"
         "frame 16 ms\n"
         "end 1560 s\n"
         "end 4000 m\n"
         "vehicle brake-notches 8\n"
         "vehicle power-notches 4\n"
         "vehicle power 0.80 1.20 1.60 2.00 km/h/s\n"
         "vehicle brakes 0.312 0.625 0.938 1.250 1.562 1.875 2.188 2.500 km/h/s\n"
         "vehicle emergency 3.70 km/h/s\n"
         "start position 0 speed 40 brake 0\n"
         "line-speed 40 km/h\n"
         "at 0 s hold 40 km/h\n"
         "gradient 984 m -18 permille\n"
         "gradient 1324 m -8 permille\n"
         "gradient 2402 m -11 permille\n"
         "signal S1 at 1761 m stop\n"
         "beacon 1647 m type 3 signal S1 payload 10\n"
         "beacon 1759 m type 3 signal S1 payload 10\n",
         "passes-signal-at-stop", 17},
        {"a limit in slot 0 ended early, the train speeding up after the next limit's beacon",
         "title soundness layout\n"
         "frame 19 ms\n"
         "end 774 s\n"
         "end 3000 m\n"
         "vehicle brake-notches 8\n"
         "vehicle power-notches 4\n"
         "vehicle power 1.00 1.50 2.00 2.50 km/h/s\n"
         "vehicle brakes 0.475 0.950 1.425 1.900 2.375 2.850 3.325 3.800 km/h/s\n"
         "vehicle emergency 5.00 km/h/s\n"
         "vehicle resistance 0.05 0.00002\n"
         "start position 0 speed 0 brake 0\n"
         "line-speed 110 km/h\n"
         "at 0 s hold 110 km/h\n"
         "setting Pdecelerate 4.1\n"
         "gradient 0 m 23 permille\n"
         "gradient 1494 m -22 permille\n"
         "gradient 2633 m -1 permille\n"
         "beacon 200 m type 6 payload 1171015\n"
         "beacon 1578 m type 16 payload 0\n"
         "beacon 1400 m type 7 payload 539025\n",
         "limit-overspeed", 20},
    };
    for (const auto& c : cases) {
        const sim::Scenario scenario = Parsed(c.text);
        const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
        const bool found = std::any_of(findings.begin(), findings.end(), [&](const sim::Finding& f) {
            return f.rule == c.rule && f.line == c.line && f.severity == sim::Severity::Error;
        });
        EXPECT_TRUE(found) << c.what << ": no " << c.rule << " error among\n" << Listed(scenario, findings);
    }
}

// A cleared-signal beacon at or past its named signal is one, not a
// signal beacon at stop that registers nothing.
TEST(LayoutCheck, NoPayloadWarningForAClearedSignalBeaconPastItsSignal) {
    sim::Scenario scenario = Parsed(std::string(kLine) + kSignalLayout + "beacon 2010 m type 3 signal S1 payload 7\n");
    EXPECT_TRUE(sim::CheckBeacons(scenario).empty());
    scenario = Parsed(std::string(kLine) + kSignalLayout + "beacon 2010 m type 3 signal stop distance -10 payload 7\n");
    ASSERT_EQ(sim::CheckBeacons(scenario).size(), 1U);
}

}  // namespace
