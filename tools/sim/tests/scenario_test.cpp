// The scenario reader: its faults with file and line, what editors write,
// the file itself, and what a named signal gives its beacons.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "layout/layout.h"
#include "scenario/scenario.h"

namespace {

using namespace simtest;
const char* const kBase = kBaseScenario;

// Messages are compared whole, so any change to a message's wording, file name or line number must
// be made here too.
TEST(ScenarioReader, NamesTheFileTheLineAndTheFault) {
    const struct {
        // The '!' form lets a case leave out "frame" or "end", which the base scenario would
        // otherwise always supply.
        const char* text;  // appended to kBase (line 8 on), or the whole file when it starts with '!'
        const char* error;
    } cases[] = {
        {"speed 3\n", "test.scn:8: unknown keyword \"speed\""},
        {"\n# comment\nbeacon 100 m signal 0\n", "test.scn:10: beacon without a type"},
        {"beacon 100 m type 3 signal S9\n", "test.scn:8: unknown signal \"S9\" (define it with a \"signal\" line first)"},
        {"beacon 100 m type 3 colour red\n", "test.scn:8: unknown beacon field \"colour\" (type, signal, distance or payload)"},
        {"beacon 1e400 m type 3\n", "test.scn:8: beacon position \"1e400\" is not a number"},
        {"gradient 0 m 2e9 permille\n", "test.scn:8: gradient \"2e9\" is out of range (at most 1e9)"},
        {"at 5 s brake 10\n", "test.scn:8: brake notch 10 outside 0 to 9 (the emergency position)"},
        {"at 5 s power 3\n", "test.scn:8: power notch 3 outside 0 to 2"},
        {"at 5 h horn\n", "test.scn:8: the time or position takes s (seconds) or m or km (a position): write seconds, "
                          "not \"h\""},
        // Units: the ones a field takes are named; minutes are not a time.
        {"end 5 min\n", "test.scn:8: the run length or end position takes s (seconds) or m or km (a position): write "
                        "seconds, not \"min\""},
        {"at 5 ft horn\n", "test.scn:8: unit \"ft\" of the time or position must be s (seconds) or m or km (a position)"},
        {"line-speed 60 km/h from 2 mi\n", "test.scn:8: the line speed start position takes m or km, not \"mi\""},
        // A field given twice on one line would be taken with its last value.
        {"beacon 10 m type 3 payload 7 payload 9\n", "test.scn:8: \"payload\" is given twice on this line"},
        {"beacon 10 m type 3 distance 100 m distance 1000 m\n", "test.scn:8: \"distance\" is given twice on this line"},
        {"start speed 5 speed 10\n", "test.scn:8: \"speed\" is given twice on this line"},
        {"at 5 s horn loudly\n", "test.scn:8: unexpected \"loudly\" at the end of the line"},
        {"at 5 s key\n", "test.scn:8: missing key (a number, vigilance-reset, standstill-reset or release-switch)"},
        {"on stop 0 horn\n", "test.scn:8: occurrence must be 1 or more"},
        {"on arrival horn\n", "test.scn:8: unknown event \"arrival\""},
        {"expect stop from 9 to 3 m\n", "test.scn:8: range ends before it starts"},
        {"signal S1 at 10 m stop\nsignal S1 at 20 m clear\n", "test.scn:9: signal \"S1\" is defined twice"},
        {"mark A,B at 10 m\n", "test.scn:8: mark name \"A,B\" may hold only letters, digits, '-', '_' and '.'"},
        {"!frame 0 ms\n", "test.scn:1: frame time must be 1 to 1000 ms"},
        {"!frame 20 ms\nend 30 s\nvehicle brake-notches 8\nvehicle power-notches 1\nvehicle power 1\n"
         "vehicle emergency 4.5\nvehicle brakes 1 2 3\n",
         "test.scn: \"vehicle brakes\" must give one deceleration for each of the 8 brake notches"},
        // Statements that may appear once name both lines.
        {"end 40 s\n", "test.scn:8: a second \"end ... s\" (the first is on line 2)"},
        {"end 900 m\nend 800 m\n", "test.scn:9: a second \"end ... m\" (the first is on line 8)"},
        {"title A\ntitle B\n", "test.scn:9: a second \"title\" (the first is on line 8)"},
        {"vehicle emergency 5\n", "test.scn:8: a second \"vehicle emergency\" (the first is on line 7)"},
        {"start speed 5\nstart brake 1\n", "test.scn:9: a second \"start\" (the first is on line 8)"},
        {"mark A at 10 m\nmark A at 20 m\n", "test.scn:9: mark \"A\" is defined twice"},
        // Settings keys: the plug-in's own, in any letter case, each once.
        {"setting PMaxspd 60\n",
         "test.scn:8: unknown settings key \"PMaxspd\" (the plug-in reads PEnabled, EBEnabled, ATSStart, PMaxspeed, "
         "Pdecelerate, Margin, BarFullGauge, BarFullNumber, DIR, West, Version)"},
        {"setting PMaxspeed 60\nsetting PMAXSPEED 70\n",
         "test.scn:9: a second \"setting PMaxspeed\" (the first is on line 8)"},
        {"cwd-setting margin 5\ncwd-setting Margin 5\n",
         "test.scn:9: a second \"cwd-setting Margin\" (the first is on line 8)"},
        // Numbers out of range say so, with the range.
        {"on stop 99999999999 horn\n",
         "test.scn:8: occurrence \"99999999999\" is out of range (-2147483648 to 2147483647)"},
        {"beacon 10 m type 3 payload -2147483649\n",
         "test.scn:8: beacon payload \"-2147483649\" is out of range (-2147483648 to 2147483647)"},
        {"beacon 10 m type 3 payload 12x\n", "test.scn:8: beacon payload \"12x\" is not a whole number"},
        // What is not text is named, never echoed.
        {"title bell\x07 here\n", "test.scn:8: not text: control byte 0x07 in column 11 (a scenario is a text file)"},
        {"# \x1b[2J\n", "test.scn:8: not text: control byte 0x1B in column 3 (a scenario is a text file)"},
        {"title caf\xe9\n", "test.scn:8: not UTF-8 text: byte 0xE9 in column 10 (save the scenario as UTF-8)"},
        {"title \xc2\x9b\n", "test.scn:8: not text: control character U+009B in column 7"},
        {"!end 30 s\n", "test.scn: no frame time (\"frame 16 ms\" or \"frame 60 fps\")"},
        {"!frame 20 ms\n", "test.scn: no run length (\"end 120 s\")"},
    };
    for (const auto& c : cases) {
        const std::string text = c.text[0] == '!' ? std::string(c.text + 1) : std::string(kBase) + c.text;
        // Streaming the input names the failing case, since the table's cases all share one test.
        EXPECT_EQ(ParseError(text), c.error) << c.text;
    }
}

// A leading byte-order mark, CR LF line ends and multi-byte UTF-8 must be accepted, while a NUL
// byte must still be refused.
TEST(ScenarioReader, TakesWhatEditorsWriteAndRefusesWhatIsNoText) {
    sim::Scenario scenario;
    std::string error;
    // A byte-order mark, CR LF line ends and a settings key in another letter
    // case, which becomes the plug-in's own key.
    std::string text = std::string("\xEF\xBB\xBFtitle Caf\xC3\xA9 \xE2\x80\x94 run\r\n") + kBase + "setting pmaxSPEED 90\r\n";
    // The BOM sits before the title, so it must be skipped before the keyword is read or "title"
    // would be an unknown keyword.
    ASSERT_TRUE(sim::ParseScenario(text, "test.scn", scenario, error)) << error;
    // The stored title keeps the UTF-8 letters but neither the BOM nor the CR of its line end.
    EXPECT_EQ(scenario.title, "Caf\xC3\xA9 \xE2\x80\x94 run");
    ASSERT_EQ(scenario.settings.size(), 1U);
    // "pmaxSPEED" is stored in the plug-in's own spelling, so later code can match keys exactly.
    EXPECT_EQ(scenario.settings[0].key, "PMaxspeed");
    // A binary file: the first NUL byte is named, not echoed.
    text = std::string(kBase) + std::string("beacon 5 m type 3\0\x01\x02\n", 21);
    // The length 21 is given because the literal's embedded NUL would otherwise end the string;
    // "beacon 5 m type 3" is 17 characters, so the NUL is column 18.
    EXPECT_EQ(ParseError(text), "test.scn:8: not text: control byte 0x00 in column 18 (a scenario is a text file)");
}

// Only root_, a fresh folder from FolderTest, is used; no state of its own is added.
class ScenarioFiles : public FolderTest {};

TEST_F(ScenarioFiles, SaysWhatIsWrongWithTheFileItself) {
    const fs::path folder = root_;
    // A folder named like a scenario file, so LoadScenario must tell a folder from a file rather
    // than fail on reading it.
    fs::create_directories(folder / "a-folder.scn");
    sim::Scenario scenario;
    std::string error;
    EXPECT_FALSE(sim::LoadScenario((folder / "a-folder.scn").string(), scenario, error));
    EXPECT_EQ(error, (folder / "a-folder.scn").string() + ": is a folder, not a scenario file");
    // This path is never created, and it must give a different message from the folder case.
    EXPECT_FALSE(sim::LoadScenario((folder / "missing.scn").string(), scenario, error));
    EXPECT_EQ(error, (folder / "missing.scn").string() + ": no such scenario file");
}

TEST(ScenarioReader, WarnsAboutBeaconsThePluginIgnoresOrReadsUnexpectedly) {
    const struct {
        const char* beacon;
        const char* warning;  // start of the warning; empty: none
    } cases[] = {
        {"type 6 payload 1000", "limit beacon type 6 is ignored"},
        {"type 6 payload 1500", "limit beacon type 6 with a distance under 2 m leaves the limit empty"},
        {"type 6 payload 350045", ""},
        {"type 7 payload 2", "limit beacon type 7 with a payload of 2 or less is ignored"},
        {"type 7 payload 45", "limit beacon type 7 without a distance puts 45 km/h in force at once"},
        {"type 7 payload 1000", ""},
        {"type 8 payload 999", "limit beacon type 8 is ignored"},
        {"type 9 payload -25045", "limit beacon type 9 is ignored"},
        {"type 10 payload 1000", "type 10 with payload 1000 does nothing"},
        {"type 10 payload 300", ""},
        {"type 10 payload 25004", ""},
        {"type 16 payload 1", "type 16 empties a limit only with payload 0"},
        {"type 20 payload 0", ""},
        {"type 4 distance 0", "type 4 with a distance of 0 m or less is ignored"},
        {"type 5 signal 0 distance -3", "type 5 with a distance of 0 m or less is ignored"},
        {"type 4 distance 30", ""},
        {"type 3 signal 0 distance 0 payload 7", "signal beacon with a distance of 0 m or less registers no stop target"},
        {"type 3 signal 1 distance 0 payload 7", ""},
        {"type 25 payload 3", "type 25 with payload 3 does nothing"},
        {"type 25 payload 5", ""},
        {"type 12", "type 12 is not a beacon the plug-in reads"},
    };
    // Each case gets a fresh scenario, so warnings from one beacon cannot carry into the next.
    for (const auto& c : cases) {
        sim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(sim::ParseScenario(std::string(kBase) + "beacon 250 m " + c.beacon + "\n", "test.scn", scenario,
                                       error))
            << error;
        const std::vector<sim::BeaconWarning> warnings = sim::CheckBeacons(scenario);
        if (c.warning[0] == '\0') {
            // The streamed message is built only when the expectation fails, so front() is reached
            // only when the list is not empty.
            EXPECT_TRUE(warnings.empty()) << c.beacon << ": " << warnings.front().text;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1U) << c.beacon;
        // rfind with start 0 can match only at position 0, so this checks that the warning begins
        // with the expected text; the rest may say more.
        EXPECT_EQ(warnings[0].text.rfind(c.warning, 0), 0U) << c.beacon << ": " << warnings[0].text;
        EXPECT_EQ(warnings[0].line, 8);
        EXPECT_EQ(warnings[0].positionM, 250.0);
    }
}

// A beacon naming a signal but no distance gets the gap to that signal: 1600 m minus 1000 m gives
// 600 m.
TEST(ScenarioReader, ANamedSignalGivesItsBeaconsTheirDistance) {
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(std::string(kBase) +
                                       "signal S1 at 1600 m stop\n"
                                       "beacon 1000 m type 3 signal S1 payload 7\n"
                                       "beacon 1500 m type 4 signal S1 distance 80\n",
                                   "test.scn", scenario, error))
        << error;
    ASSERT_EQ(scenario.beacons.size(), 2U);
    // distanceM is a float, hence the F suffix; 600 is exact in float, so an exact compare holds.
    EXPECT_EQ(scenario.beacons[0].distanceM, 600.0F);
    // An explicit distance wins over the signal's gap, which would be 100 m here.
    EXPECT_EQ(scenario.beacons[1].distanceM, 80.0F);  // given: kept
    // S1 is the first signal defined, so its index is 0.
    EXPECT_EQ(scenario.beacons[0].signalIndex, 0);
}

}  // namespace

// Positions and distances may be given in kilometres.
TEST(ScenarioReader, TakesKilometresForPositionsAndDistances) {
    // Each field that takes a position or distance is given in km here, and every one must come
    // out multiplied by 1000.
    const sim::Scenario s = Parsed(std::string(kBaseScenario) +
                                   "end 3.5 km\nsignal S1 at 2.05 km stop\nbeacon 1 km type 3 distance 0.5 km\n"
                                   "line-speed 60 km/h from 0.25 km\nat 1.5 km horn\nexpect no emergency from 1 to 2 km\n"
                                   "expect stop before S1 by 0.01 km\n");
    EXPECT_EQ(s.endPositionM, 3500.0);
    // 2.05 km must come out as exactly 2050 m, since the compare is exact.
    EXPECT_EQ(s.signals.at(0).positionM, 2050.0);
    EXPECT_EQ(s.beacons.at(0).positionM, 1000.0);
    // The beacon's distance, 0.5 km, is stored as a float like other beacon distances.
    EXPECT_EQ(s.beacons.at(0).distanceM, 500.0F);
    EXPECT_EQ(s.lineSpeeds.at(0).fromM, 250.0);
    // The script's only action is the horn at 1.5 km, so its trigger holds the position in metres.
    EXPECT_EQ(s.script.at(0).trigger.positionM, 1500.0);
    EXPECT_EQ(s.expectations.at(0).from, 1000.0);
    EXPECT_EQ(s.expectations.at(0).to, 2000.0);
    // A range given in km is a distance range, so it is not read as seconds.
    EXPECT_FALSE(s.expectations.at(0).rangeInSeconds);
    // "by 0.01 km" becomes a 10 m margin on the stop expectation, the second one after the
    // emergency range.
    EXPECT_EQ(s.expectations.at(1).marginM, 10.0);
}
