#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "beacon/beacon.h"
#include "plugin/plugin.h"
#include "plugin_curves.h"
#include "settings/settings.h"

namespace sim {

namespace {

// Names in EventKind order: entry i is the name of the event whose value is i. EventName and
// EventFromName both depend on this, so a new event needs its name added here at the same index.
constexpr const char* kEventNames[] = {
    "power-on",          "power-off",         "self-test",        "approach",         "approach-end",
    "brake-demand",      "brake-demand-end",  "full-service",     "emergency",        "brake-returned",
    "release-switch-on", "release-switch-off", "vigilance-warning", "vigilance-trip",  "vigilance-release",
    "stop",              "signal-passed-at-stop",
};
// Catches a name table that has fallen out of step with EventKind::Count at compile time, so
// EventName cannot read past the array.
static_assert(sizeof kEventNames / sizeof kEventNames[0] == static_cast<std::size_t>(EventKind::Count),
              "one name per event");

// Also caps a frame rate given in fps at 1000, since the same 1 to 1000 check covers both units.
constexpr int32_t kMaxFrameMs = 1000;
// 2000000 s is 2000000000 ms, just under the int32_t limit of 2147483647, so
// MillisecondsFromSeconds can cast the result without overflow.
constexpr double kMaxRunSeconds = 2000000.0;  // keeps host time inside 32 bits
constexpr double kLargestNumber = 1e9;        // bounds every quantity: speeds and distances stay finite floats
// 16 << 20 is 16777216 bytes. LoadScenario checks it before reading anything.
constexpr std::uintmax_t kMaxScenarioBytes = 16U << 20U;  // far above any hand-written route

// Thrown inside the parser only, caught at its edge and turned into the
// "<file>:<line>: ..." message.
struct ParseError {
    std::string what;
};

// Marked [[noreturn]], so callers such as PluginSettingKey need no return statement after calling
// it.
[[noreturn]] void Fail(const std::string& what) { throw ParseError{what}; }

// How a whole-number token reads.
enum class IntRead { Ok, NotANumber, OutOfRange };

// std::from_chars rejects a leading '+', so it is skipped first; "+12" gives 12. An empty token, a
// lone "+" or trailing text such as "12x" is NotANumber. A long run of digits is consumed whole,
// so ptr reaches the end with result_out_of_range and is reported as OutOfRange, not as junk.
IntRead ReadInt(const std::string& token, int32_t& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (first == last || result.ptr != last) {
        return IntRead::NotANumber;
    }
    return result.ec == std::errc::result_out_of_range ? IntRead::OutOfRange
           : result.ec == std::errc()                  ? IntRead::Ok
                                                       : IntRead::NotANumber;
}

// Any failure, out of range included, reads as false. Callers use it only to ask "is this written
// as an int?".
bool ToInt(const std::string& token, int32_t& value) { return ReadInt(token, value) == IntRead::Ok; }

// Whether a token is written as a whole number, whatever its size.
bool LooksWhole(const std::string& token) {
    std::size_t at = token.size() > 1 && (token[0] == '+' || token[0] == '-') ? 1 : 0;
    if (at == token.size()) {
        return false;
    }
    for (; at < token.size(); ++at) {
        if (token[at] < '0' || token[at] > '9') {
            return false;
        }
    }
    return true;
}

// The tokens of one line and a cursor over them.
class Tokens {
public:
    // Holds the words of one line and a cursor that only moves forward. A Tokens object lives for
    // one line only.
    explicit Tokens(std::vector<std::string> words) : words_(std::move(words)) {}

    bool AtEnd() const { return next_ >= words_.size(); }
    // At the end it returns a static empty string, so callers can compare it with a word without
    // checking AtEnd. SplitWords never yields an empty word, so the empty string cannot match a
    // real word.
    const std::string& Peek() const {
        static const std::string none;
        return AtEnd() ? none : words_[next_];
    }
    // Same as Peek, one word further on; ExpectLine uses it to see "stop before" without consuming
    // anything.
    const std::string& PeekAfter() const {
        static const std::string none;
        return next_ + 1 >= words_.size() ? none : words_[next_ + 1];
    }
    // What the missing word is supplies the "missing ..." message, so a short line names what it
    // lacks.
    std::string Take(const char* what) {
        if (AtEnd()) {
            Fail(std::string("missing ") + what);
        }
        return words_[next_++];
    }
    // Used for optional words: units, "from", "every", "off". A different word is left in place
    // for the next read.
    bool TakeIf(const char* word) {
        if (!AtEnd() && words_[next_] == word) {
            ++next_;
            return true;
        }
        return false;
    }
    // Tells an early end of line apart from a wrong word, so the message says which one happened.
    void Expect(const char* word) {
        if (AtEnd()) {
            Fail(std::string("missing \"") + word + "\"");
        }
        if (words_[next_] != word) {
            Fail("expected \"" + std::string(word) + "\", found \"" + words_[next_] + "\"");
        }
        ++next_;
    }
    // A number, optionally followed by its unit word.
    double Number(const char* what, const char* unit) {
        // The unit is optional, so "120 m" and "120" read alike. A wrong unit word is not consumed
        // and is then caught by Done or by the next read. Infinities and NaN are refused by
        // ReadFiniteDouble, and anything beyond ±1e9 is refused here.
        const std::string token = Take(what);
        double value = 0.0;
        if (!ReadFiniteDouble(token, value)) {
            Fail(std::string(what) + " \"" + token + "\" is not a number");
        }
        if (value > kLargestNumber || value < -kLargestNumber) {
            Fail(std::string(what) + " \"" + token + "\" is out of range (at most 1e9)");
        }
        if (unit != nullptr) {
            TakeIf(unit);
        }
        return value;
    }
    // ReadInt's three outcomes give two different messages. The unit word is optional, as in
    // Number.
    int32_t Integer(const char* what, const char* unit) {
        const std::string token = Take(what);
        int32_t value = 0;
        const IntRead read = ReadInt(token, value);
        if (read == IntRead::OutOfRange) {
            Fail(std::string(what) + " \"" + token + "\" is out of range (-2147483648 to 2147483647)");
        }
        if (read != IntRead::Ok) {
            Fail(std::string(what) + " \"" + token + "\" is not a whole number");
        }
        if (unit != nullptr) {
            TakeIf(unit);
        }
        return value;
    }
    // The rest of the words joined by single spaces.
    std::string Rest() {
        // Spacing is not kept: "a   b" comes back as "a b". Titles and setting values are read
        // this way, and an empty remainder gives an empty string.
        std::string rest;
        while (!AtEnd()) {
            if (!rest.empty()) {
                rest += ' ';
            }
            rest += words_[next_++];
        }
        return rest;
    }
    // Called last on each fixed-form line, so a line with extra words fails instead of being
    // partly read.
    void Done() {
        if (!AtEnd()) {
            Fail("unexpected \"" + words_[next_] + "\" at the end of the line");
        }
    }

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// Names of signals and marks go into the CSV files as they stand.
std::string Name(Tokens& t, const char* what) {
    // Only [A-Za-z0-9._-] is allowed, so a name can never hold a comma, quote or line break that
    // would break a CSV field.
    const std::string name = t.Take(what);
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain) {
            Fail(std::string(what) + " \"" + name + "\" may hold only letters, digits, '-', '_' and '.'");
        }
    }
    return name;
}

// The key of the plug-in's settings file that `key` names in any letter
// case; any other key is a fault, since the plug-in would never read it.
std::string PluginSettingKey(const std::string& key) {
    // Returns the key spelled as in the plug-in's table, so "pmaxspeed" and "PMAXSPEED" become one
    // key for Once and for PluginSettingsOf's exact comparisons. An unknown key fails with the
    // full list of known keys.
    std::string canonical = CanonicalSettingKey(key);
    if (!canonical.empty()) {
        return canonical;
    }
    std::string known;
    for (const Setting& setting : PluginSettingDefaults()) {
        known += (known.empty() ? "" : ", ") + setting.key;
    }
    Fail("unknown settings key \"" + key + "\" (the plug-in reads " + known + ")");
}

// Splits with operator>>, so tabs and runs of blanks all separate words and no word is ever empty.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// Adds 0.5 before truncating, which rounds to the nearest millisecond: 1.0005 s becomes 1001 ms
// and 0.0004 s becomes 0 ms. The bound check runs first, so the cast stays within int32_t.
int32_t MillisecondsFromSeconds(double seconds, const char* what) {
    if (seconds < 0.0 || seconds > kMaxRunSeconds) {
        Fail(std::string(what) + " must lie between 0 and 2000000 s");
    }
    // Rounded to the nearest millisecond.
    return static_cast<int32_t>(seconds * 1000.0 + 0.5);
}

// Call Line once for each line in order, then Finish once. line_ names the line that any Fail is
// reported against.
class Parser {
public:
    Parser(Scenario& scenario) : s_(scenario) {}

    // '#' starts a comment anywhere on a line, so no title, name or setting value can contain '#'.
    // Blank and comment-only lines are skipped.
    void Line(const std::string& rawLine, int lineNumber) {
        line_ = lineNumber;
        std::string text = rawLine.substr(0, rawLine.find('#'));
        Tokens t(SplitWords(text));
        if (t.AtEnd()) {
            return;
        }
        const std::string keyword = t.Take("keyword");
        if (keyword == "title") {
            Once("title");
            s_.title = t.Rest();
        } else if (keyword == "frame") {
            Once("frame");
            const int32_t value = t.Integer("frame time", nullptr);
            const std::string unit = t.Take("unit (ms or fps)");
            if (unit != "ms" && unit != "fps") {
                Fail("unit \"" + unit + "\" must be ms or fps");
            }
            if (value <= 0 || value > kMaxFrameMs) {
                Fail("frame time must be 1 to 1000 " + unit);
            }
            // Exactly one of frameMs and framesPerSecond is non-zero. FrameTimeMs and the check in
            // Finish rely on that.
            s_.frameMs = unit == "ms" ? value : 0;
            s_.framesPerSecond = unit == "fps" ? value : 0;
            t.Done();
        } else if (keyword == "clock") {
            Once("clock");
            s_.clockStartMs = t.Integer("host clock at the first frame", "ms");
            t.Done();
        } else if (keyword == "end") {
            End(t);
        } else if (keyword == "vehicle") {
            VehicleLine(t);
        } else if (keyword == "start") {
            StartLine(t);
        } else if (keyword == "gradient") {
            // Gradients are not range-checked, and two may start at the same place. Finish sorts
            // them stably, so file order decides between equal starts.
            Gradient g;
            g.fromM = t.Number("gradient start position", "m");
            g.permille = t.Number("gradient", "permille");
            t.Done();
            s_.gradients.push_back(g);
        } else if (keyword == "line-speed") {
            LineSpeed speed;
            speed.line = line_;
            // Without "from", the speed applies from minus infinity, which is the whole line
            // before any later start. The duplicate check below therefore also refuses a second
            // line speed without "from".
            speed.fromM = -std::numeric_limits<double>::infinity();
            speed.speedKmh = t.Number("line speed", "km/h");
            if (speed.speedKmh <= 0.0 || speed.speedKmh > 1000.0) {
                Fail("line speed must be above 0 and at most 1000 km/h");
            }
            if (t.TakeIf("from")) {
                speed.fromM = t.Number("line speed start position", nullptr);
                t.Expect("m");
            }
            t.Done();
            for (const LineSpeed& other : s_.lineSpeeds) {
                if (other.fromM == speed.fromM) {
                    Fail("a second line speed from the same place (the first is on line " +
                         std::to_string(other.line) + ")");
                }
            }
            s_.lineSpeeds.push_back(speed);
        } else if (keyword == "signal") {
            SignalLine(t);
        } else if (keyword == "mark") {
            Mark mark;
            mark.name = Name(t, "mark name");
            for (const Mark& other : s_.marks) {
                if (other.name == mark.name) {
                    Fail("mark \"" + mark.name + "\" is defined twice");
                }
            }
            t.Expect("at");
            mark.positionM = t.Number("mark position", "m");
            t.Done();
            s_.marks.push_back(mark);
        } else if (keyword == "beacon") {
            BeaconLine(t);
        } else if (keyword == "setting" || keyword == "cwd-setting") {
            Setting setting;
            setting.line = line_;
            setting.key = PluginSettingKey(t.Take("settings key"));
            Once(keyword + " " + setting.key);
            setting.value = t.Rest();
            (keyword == "setting" ? s_.settings : s_.workingDirSettings).push_back(setting);
        } else if (keyword == "settings-file") {
            Once("settings-file");
            t.Expect("none");
            t.Done();
            // Only the word "none" is accepted. UseSettingsFile and PluginSettingsOf read this
            // flag.
            s_.writeSettingsFile = false;
        } else if (keyword == "at") {
            AtLine(t);
        } else if (keyword == "on") {
            OnLine(t);
        } else if (keyword == "expect") {
            ExpectLine(t);
        } else {
            Fail("unknown keyword \"" + keyword + "\"");
        }
    }

    // line_ is 0 while the whole-file checks run, so their messages carry no line number. An end
    // time is required even when an "end ... m" position is given.
    void Finish() {
        line_ = 0;
        if (s_.frameMs == 0 && s_.framesPerSecond == 0) {
            Fail("no frame time (\"frame 16 ms\" or \"frame 60 fps\")");
        }
        if (s_.endAfterMs == 0) {
            Fail("no run length (\"end 120 s\")");
        }
        const Vehicle& v = s_.vehicle;
        if (v.brakeNotches <= 0) {
            Fail("no vehicle brake notches (\"vehicle brake-notches 8\")");
        }
        if (v.powerNotches <= 0) {
            Fail("no vehicle power notches (\"vehicle power-notches 4\")");
        }
        if (static_cast<int32_t>(v.brakeKmhPerS.size()) != v.brakeNotches) {
            Fail("\"vehicle brakes\" must give one deceleration for each of the " +
                 std::to_string(v.brakeNotches) + " brake notches");
        }
        if (static_cast<int32_t>(v.powerKmhPerS.size()) != v.powerNotches) {
            Fail("\"vehicle power\" must give one acceleration for each of the " +
                 std::to_string(v.powerNotches) + " power notches");
        }
        if (v.emergencyKmhPerS <= 0.0) {
            Fail("no emergency deceleration (\"vehicle emergency 4.5\")");
        }
        // Handle positions are checked here, not while parsing, because the vehicle's notch counts
        // may come later in the file. line_ is set to each action's own line, so a fault points at
        // that line.
        for (const ScriptLine& entry : s_.script) {
            line_ = entry.action.line;
            CheckHandle(entry.action);
        }
        // startLine_ stays 0 without a start line, so a fault in the default start handles is
        // reported without a line number.
        line_ = startLine_;
        CheckHandle(Action{ActionKind::Power, s_.startPower, 0.0, -1, startLine_});
        CheckHandle(Action{ActionKind::Brake, s_.startBrake, 0.0, -1, startLine_});
        line_ = 0;
        // Beacons resolve their distance from a named signal now that all are known.
        for (Beacon& b : s_.beacons) {
            // distanceM != distanceM is true only for NaN, the "not given" marker from BeaconLine.
            // A beacon tied to a named signal gets the gap to that signal, for example signal at
            // 500 m and beacon at 380 m gives 120 m. Any other beacon left without a distance gets
            // 0.
            if (b.signalIndex >= 0 && b.distanceM != b.distanceM) {
                b.distanceM = static_cast<float>(s_.signals[static_cast<std::size_t>(b.signalIndex)].positionM -
                                                 b.positionM);
            } else if (b.distanceM != b.distanceM) {
                b.distanceM = 0.0F;
            }
        }
        // Stable sorts keep file order among equal positions. LineSpeedAt's binary search depends
        // on lineSpeeds being ordered by fromM.
        std::stable_sort(s_.beacons.begin(), s_.beacons.end(),
                         [](const Beacon& a, const Beacon& b) { return a.positionM < b.positionM; });
        std::stable_sort(s_.gradients.begin(), s_.gradients.end(),
                         [](const Gradient& a, const Gradient& b) { return a.fromM < b.fromM; });
        std::stable_sort(s_.lineSpeeds.begin(), s_.lineSpeeds.end(),
                         [](const LineSpeed& a, const LineSpeed& b) { return a.fromM < b.fromM; });
    }

    // Read by ParseScenario after a ParseError to choose between "file:line:" and "file:".
    int line() const { return line_; }

private:
    // Once runs only for a valid unit, so "end ... s" and "end ... m" may each appear once and
    // both may be given. A time that rounds to 0 ms is refused.
    void End(Tokens& t) {
        const double value = t.Number("run length", nullptr);
        const std::string unit = t.Take("unit (s or m)");
        if (unit == "s" || unit == "m") {
            Once("end ... " + unit);
        }
        if (unit == "s") {
            s_.endAfterMs = MillisecondsFromSeconds(value, "run length");
            if (s_.endAfterMs == 0) {
                Fail("run length must be more than 0 s");
            }
        } else if (unit == "m") {
            s_.hasEndPosition = true;
            s_.endPositionM = value;
        } else {
            Fail("unit \"" + unit + "\" must be s or m");
        }
        t.Done();
    }

    // Reads numbers up to the unit word or the end of the line. "1.5 3 4.5 km/h/s" gives {1.5, 3,
    // 4.5}. The unit itself is optional. Finish later checks the count against the notch count.
    static std::vector<double> NumberList(Tokens& t, const char* what, const char* unit) {
        std::vector<double> values;
        while (!t.AtEnd() && t.Peek() != unit) {
            const double value = t.Number(what, nullptr);
            if (value < 0.0) {
                Fail(std::string(what) + " must not be negative");
            }
            values.push_back(value);
        }
        t.TakeIf(unit);
        if (values.empty()) {
            Fail(std::string("missing ") + what);
        }
        return values;
    }

    // Once runs before the field name is checked, so each vehicle field, even a misspelled one, is
    // recorded once before the unknown-field fault.
    void VehicleLine(Tokens& t) {
        Vehicle& v = s_.vehicle;
        const std::string field = t.Take("vehicle field");
        Once("vehicle " + field);
        if (field == "brake-notches") {
            v.brakeNotches = t.Integer("brake notches", nullptr);
            if (v.brakeNotches < 1 || v.brakeNotches > 100) {
                Fail("brake notches must be 1 to 100");
            }
        } else if (field == "power-notches") {
            v.powerNotches = t.Integer("power notches", nullptr);
            if (v.powerNotches < 1 || v.powerNotches > 100) {
                Fail("power notches must be 1 to 100");
            }
        } else if (field == "power") {
            v.powerKmhPerS = NumberList(t, "acceleration", "km/h/s");
        } else if (field == "brakes") {
            v.brakeKmhPerS = NumberList(t, "deceleration", "km/h/s");
        } else if (field == "emergency") {
            v.emergencyKmhPerS = t.Number("emergency deceleration", "km/h/s");
            if (v.emergencyKmhPerS <= 0.0) {
                Fail("emergency deceleration must be above 0");
            }
        } else if (field == "resistance") {
            v.resistanceKmhPerS = t.Number("running resistance", "km/h/s");
            v.resistancePerKmh2 = t.Number("resistance growth", nullptr);
            if (v.resistanceKmhPerS < 0.0 || v.resistancePerKmh2 < 0.0) {
                Fail("running resistance must not be negative");
            }
        } else if (field == "power-fade") {
            v.powerFadeKmh = t.Number("power fade speed", "km/h");
            if (v.powerFadeKmh < 0.0) {
                Fail("power fade speed must not be negative");
            }
        } else {
            Fail("unknown vehicle field \"" + field + "\"");
        }
        t.Done();
    }

    // "emergency" becomes brakeNotches + 1 at parse time, which is why the notch count must come
    // earlier in the file. A number is taken as written and range-checked in Finish.
    int32_t BrakePosition(Tokens& t) {
        if (t.TakeIf("emergency")) {
            if (s_.vehicle.brakeNotches <= 0) {
                Fail("\"emergency\" needs \"vehicle brake-notches\" first");
            }
            return s_.vehicle.brakeNotches + 1;
        }
        return t.Integer("brake notch", nullptr);
    }

    // forward, neutral and backward map to 1, 0 and -1. Any other integer is taken as written.
    static int32_t ReverserPosition(Tokens& t) {
        if (t.TakeIf("forward")) {
            return 1;
        }
        if (t.TakeIf("neutral")) {
            return 0;
        }
        if (t.TakeIf("backward")) {
            return -1;
        }
        return t.Integer("reverser position", nullptr);
    }

    // Fields may come in any order and none is required. A field given twice keeps its last value.
    void StartLine(Tokens& t) {
        Once("start");
        startLine_ = line_;
        while (!t.AtEnd()) {
            const std::string field = t.Take("start field");
            if (field == "position") {
                s_.startPositionM = t.Number("start position", "m");
            } else if (field == "speed") {
                s_.startSpeedKmh = t.Number("start speed", "km/h");
            } else if (field == "power") {
                s_.startPower = t.Integer("power notch", nullptr);
            } else if (field == "brake") {
                s_.startBrake = BrakePosition(t);
            } else if (field == "reverser") {
                s_.startReverser = ReverserPosition(t);
            } else if (field == "doors") {
                const std::string state = t.Take("door state");
                if (state != "open" && state != "closed") {
                    Fail("doors must be \"open\" or \"closed\"");
                }
                s_.startDoorsClosed = state == "closed";
            } else {
                Fail("unknown start field \"" + field + "\"");
            }
        }
    }

    // stop and clear map to 0 and 1. Any other integer is taken as written.
    int32_t SignalState(Tokens& t) {
        if (t.TakeIf("stop")) {
            return 0;
        }
        if (t.TakeIf("clear")) {
            return 1;
        }
        return t.Integer("signal state (stop, clear or a number)", nullptr);
    }

    // A linear search returning the first match, or -1. Duplicate names are refused in SignalLine,
    // so the first match is the only one.
    int FindSignal(const std::string& name) const {
        for (std::size_t i = 0; i < s_.signals.size(); ++i) {
            if (s_.signals[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // A name that reads as an integer is refused, because a beacon's "signal" field tries ToInt
    // before looking names up, so a numeric name could never be reached there.
    void SignalLine(Tokens& t) {
        Signal signal;
        signal.name = Name(t, "signal name");
        int32_t number = 0;
        if (ToInt(signal.name, number)) {
            Fail("a signal name must not be a number");
        }
        if (FindSignal(signal.name) >= 0) {
            Fail("signal \"" + signal.name + "\" is defined twice");
        }
        t.Expect("at");
        signal.positionM = t.Number("signal position", "m");
        signal.initialState = SignalState(t);
        signal.line = line_;
        t.Done();
        s_.signals.push_back(signal);
    }

    // Fields may come in any order, and a field given twice keeps its last value. A named signal
    // must already be defined. Only the type is required.
    void BeaconLine(Tokens& t) {
        Beacon b;
        b.line = line_;
        b.positionM = t.Number("beacon position", "m");
        b.distanceM = std::numeric_limits<float>::quiet_NaN();  // not given yet
        bool hasType = false;
        while (!t.AtEnd()) {
            const std::string field = t.Take("beacon field");
            if (field == "type") {
                b.type = t.Integer("beacon type", nullptr);
                hasType = true;
            } else if (field == "signal") {
                const std::string value = t.Take("beacon signal");
                if (value == "stop") {
                    b.signal = 0;
                } else if (value == "clear") {
                    b.signal = 1;
                } else if (ToInt(value, b.signal)) {
                    b.signalAsNumber = true;
                } else {
                    b.signalIndex = FindSignal(value);
                    if (b.signalIndex < 0) {
                        Fail("unknown signal \"" + value + "\" (define it with a \"signal\" line first)");
                    }
                }
            } else if (field == "distance") {
                b.distanceM = static_cast<float>(t.Number("beacon distance", "m"));
            } else if (field == "payload") {
                b.payload = t.Integer("beacon payload", nullptr);
            } else {
                Fail("unknown beacon field \"" + field + "\" (type, signal, distance or payload)");
            }
        }
        if (!hasType) {
            Fail("beacon without a type");
        }
        s_.beacons.push_back(b);
    }

    // Every action ends with Done, so trailing words fail. "hold off" is stored as speed -1. Power
    // and brake values are range-checked later in Finish.
    Action ParseAction(Tokens& t) {
        Action a;
        a.line = line_;
        const std::string verb = t.Take("action");
        if (verb == "power") {
            a.kind = ActionKind::Power;
            a.value = t.Integer("power notch", nullptr);
        } else if (verb == "brake") {
            a.kind = ActionKind::Brake;
            a.value = BrakePosition(t);
        } else if (verb == "reverser") {
            a.kind = ActionKind::Reverser;
            a.value = ReverserPosition(t);
        } else if (verb == "hold") {
            a.kind = ActionKind::Hold;
            if (t.TakeIf("off")) {
                a.speedKmh = -1.0;
            } else {
                a.speedKmh = t.Number("speed to hold", "km/h");
                if (a.speedKmh < 0.0 || a.speedKmh > 1000.0) {
                    Fail("speed to hold must be 0 to 1000 km/h");
                }
            }
        } else if (verb == "key") {
            a.kind = ActionKind::Key;
            if (t.TakeIf("vigilance-reset")) {
                a.value = kKeyVigilanceReset;
            } else if (t.TakeIf("standstill-reset")) {
                a.value = kKeyStandstillReset;
            } else if (t.TakeIf("release-switch")) {
                a.value = kKeyReleaseSwitch;
            } else {
                a.value = t.Integer("key (a number, vigilance-reset, standstill-reset or release-switch)", nullptr);
            }
        } else if (verb == "horn") {
            a.kind = ActionKind::Horn;
        } else if (verb == "doors") {
            const std::string state = t.Take("door action");
            if (state == "open") {
                a.kind = ActionKind::DoorsOpen;
            } else if (state == "close") {
                a.kind = ActionKind::DoorsClose;
            } else {
                Fail("doors must \"open\" or \"close\"");
            }
        } else if (verb == "signal") {
            a.kind = ActionKind::SignalState;
            const std::string name = t.Take("signal name");
            a.signalIndex = FindSignal(name);
            if (a.signalIndex < 0) {
                Fail("unknown signal \"" + name + "\"");
            }
            a.value = SignalState(t);
        } else if (verb == "cut-out") {
            a.kind = ActionKind::CutOut;
            const std::string state = t.Take("cut-out state");
            if (state != "on" && state != "off") {
                Fail("cut-out must be \"on\" or \"off\"");
            }
            a.value = state == "on" ? 1 : 0;
        } else if (verb == "initialize") {
            a.kind = ActionKind::Initialize;
        } else if (verb == "end") {
            a.kind = ActionKind::End;
        } else {
            Fail("unknown action \"" + verb + "\"");
        }
        t.Done();
        return a;
    }

    // The brake may go one past the last notch, which is the emergency position that BrakePosition
    // produces. Only Power and Brake actions are checked here.
    void CheckHandle(const Action& a) const {
        const Vehicle& v = s_.vehicle;
        if (a.kind == ActionKind::Power && (a.value < 0 || a.value > v.powerNotches)) {
            Fail("power notch " + std::to_string(a.value) + " outside 0 to " + std::to_string(v.powerNotches));
        }
        if (a.kind == ActionKind::Brake && (a.value < 0 || a.value > v.brakeNotches + 1)) {
            Fail("brake notch " + std::to_string(a.value) + " outside 0 to " + std::to_string(v.brakeNotches + 1) +
                 " (the emergency position)");
        }
    }

    // A time trigger is rounded to whole milliseconds. A position trigger keeps the number as
    // written, within ±1e9.
    void AtLine(Tokens& t) {
        ScriptLine entry;
        const double value = t.Number("time or position", nullptr);
        const std::string unit = t.Take("unit (s or m)");
        if (unit == "s") {
            entry.trigger.kind = TriggerKind::Time;
            entry.trigger.timeMs = MillisecondsFromSeconds(value, "time");
        } else if (unit == "m") {
            entry.trigger.kind = TriggerKind::Position;
            entry.trigger.positionM = value;
        } else {
            Fail("unit \"" + unit + "\" must be s or m");
        }
        entry.action = ParseAction(t);
        s_.script.push_back(entry);
    }

    // After the event name comes an optional "every" or an occurrence count, then an optional
    // "+<seconds> s" delay, then the action. For example, "on emergency 2 +1.5 s brake 0" sets
    // occurrence 2 and a 1500 ms delay. Without either, nth keeps the default from ScriptLine.
    void OnLine(Tokens& t) {
        ScriptLine entry;
        entry.trigger.kind = TriggerKind::Event;
        const std::string name = t.Take("event");
        if (!EventFromName(name, entry.trigger.event)) {
            Fail("unknown event \"" + name + "\"");
        }
        if (t.TakeIf("every")) {
            entry.trigger.nth = 0;
        } else {
            // A word starting with '+' is left for the delay check below, even though LooksWhole
            // accepts a sign.
            if (LooksWhole(t.Peek()) && t.Peek()[0] != '+') {
                const int32_t nth = t.Integer("occurrence", nullptr);
                if (nth < 1) {
                    Fail("occurrence must be 1 or more");
                }
                entry.trigger.nth = nth;
            }
        }
        // Number accepts the '+' because ReadFiniteDouble drops it, so "+1.5" reads as 1.5.
        if (!t.Peek().empty() && t.Peek()[0] == '+') {
            const double delay = t.Number("delay", nullptr);
            t.Expect("s");
            entry.trigger.delayMs = MillisecondsFromSeconds(delay, "delay");
        }
        entry.action = ParseAction(t);
        s_.script.push_back(entry);
    }

    // "from <a> to <b> m|s", if it follows.
    static void Range(Tokens& t, Expectation& e) {
        // Without "from", hasRange stays at its default. Both ends use the one unit given after
        // them, and equal ends are allowed.
        if (!t.TakeIf("from")) {
            return;
        }
        e.hasRange = true;
        e.from = t.Number("range start", nullptr);
        t.Expect("to");
        e.to = t.Number("range end", nullptr);
        const std::string unit = t.Take("unit (s or m)");
        if (unit != "s" && unit != "m") {
            Fail("unit \"" + unit + "\" must be s or m");
        }
        e.rangeInSeconds = unit == "s";
        if (e.to < e.from) {
            Fail("range ends before it starts");
        }
    }

    // Unlike FindSignal, this consumes the name and fails when it is unknown.
    int SignalNamed(Tokens& t) {
        const std::string name = t.Take("signal name");
        const int index = FindSignal(name);
        if (index < 0) {
            Fail("unknown signal \"" + name + "\" (define it with a \"signal\" line first)");
        }
        return index;
    }

    // Each form sets kind and only the fields that form uses. The event branch comes last, and
    // Done rejects anything left over.
    void ExpectLine(Tokens& t) {
        Expectation e;
        e.line = line_;
        if (t.TakeIf("max-speed")) {
            e.kind = ExpectKind::MaxSpeed;
            e.speedKmh = t.Number("top speed", "km/h");
            if (e.speedKmh < 0.0) {
                Fail("top speed must not be negative");
            }
            Range(t, e);
        } else if (t.TakeIf("never-passes")) {
            e.kind = ExpectKind::NeverPasses;
            e.signalIndex = SignalNamed(t);
        } else if (t.TakeIf("no-intervention")) {
            e.kind = ExpectKind::NoIntervention;
            Range(t, e);
        } else if (t.Peek() == "stop" && t.PeekAfter() == "before") {
            t.Take("event");
            t.Take("before");
            e.kind = ExpectKind::StopBefore;
            e.signalIndex = SignalNamed(t);
            if (t.TakeIf("by")) {
                e.marginM = t.Number("margin before the signal", nullptr);
                t.Expect("m");
                if (e.marginM < 0.0) {
                    Fail("margin before the signal must not be negative");
                }
            }
        } else {
            // A leading "no" negates the expectation, as in "expect no emergency from 0 to 60 s".
            e.negated = t.TakeIf("no");
            const std::string name = t.Take("event");
            if (!EventFromName(name, e.event)) {
                Fail("unknown event \"" + name +
                     "\" (or max-speed, stop before, never-passes, no-intervention)");
            }
            Range(t, e);
        }
        t.Done();
        s_.expectations.push_back(e);
    }

    // A statement that may appear only once; the first line it was on.
    void Once(const std::string& statement) {
        // map::emplace inserts nothing when the statement is already there and hands back the
        // existing entry, which holds the line of the first use for the message.
        const auto first = once_.emplace(statement, line_);
        if (!first.second) {
            Fail("a second \"" + statement + "\" (the first is on line " + std::to_string(first.first->second) + ")");
        }
    }

    // The Scenario under construction. Each keyword writes into it directly, so after a fault it
    // holds whatever was parsed up to that point.
    Scenario& s_;
    int line_ = 0;
    int startLine_ = 0;
    // Statements seen so far that may appear only once, mapped to the line each first appeared on.
    std::map<std::string, int> once_;
};

}  // namespace

// For a rate, each frame's time is worked out from the frame count, so rounding never piles up. At
// 60 fps, frame 1 is 16 ms, frame 3 is 50 ms and frame 60 is 1000 ms. For a frame time it is a
// plain product.
int64_t FrameTimeMs(const Scenario& scenario, int64_t frame) {
    return scenario.framesPerSecond > 0 ? frame * 1000 / scenario.framesPerSecond : frame * scenario.frameMs;
}

// kind must be below EventKind::Count, because the table is indexed without a check.
const char* EventName(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

// Matching is exact and case-sensitive. On failure kind is left untouched.
bool EventFromName(const std::string& name, EventKind& kind) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(EventKind::Count); ++i) {
        if (name == kEventNames[i]) {
            kind = static_cast<EventKind>(i);
            return true;
        }
    }
    return false;
}

// Control bytes become \xHH, so a tab shows as \x09 and a path with a line break still prints on
// one line. All other bytes pass through unchanged.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

// Built on the first call and kept for the life of the program. Later calls return the same
// vector, so the references handed out stay valid.
const std::vector<Setting>& PluginSettingDefaults() {
    // The plug-in's keys in the order it writes them, with the texts it
    // writes for its defaults: from its own key table.
    static const std::vector<Setting> defaults = [] {
        std::vector<Setting> all;
        for (const SettingsKey& key : kSettingsKeys) {
            all.push_back(Setting{key.key, SettingText(kDefaultSettings, key)});
        }
        return all;
    }();
    return defaults;
}

// Compares with std::tolower on unsigned char values, so bytes above 0x7F never reach tolower as
// negative values. An unknown key gives an empty string.
std::string CanonicalSettingKey(const std::string& key) {
    for (const Setting& setting : PluginSettingDefaults()) {
        if (setting.key.size() == key.size() &&
            std::equal(key.begin(), key.end(), setting.key.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return setting.key;
        }
    }
    return std::string();
}

// Skips a leading '+' the way ReadInt does. It refuses an empty token, trailing text, values
// from_chars reports as out of range, and the infinities and NaN that from_chars would accept as
// text.
bool ReadFiniteDouble(const std::string& token, double& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    return first != last && result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

// Returns an empty string for a good line, otherwise a message for the first bad byte. Columns
// count bytes from 1, not characters.
std::string TextFault(const std::string& line) {
    // Control bytes (tab aside) and bytes that are not UTF-8.
    for (std::size_t at = 0; at < line.size();) {
        const unsigned char byte = static_cast<unsigned char>(line[at]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        const std::string where = std::string(" byte ") + hex + " in column " + std::to_string(at + 1);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return "not text: control" + where + " (a scenario is a text file)";
        }
        std::size_t length = 1;
        uint32_t code = byte;
        if (byte >= 0x80) {
            // A lead byte sets the sequence length. A stray continuation byte from 0x80 to 0xBF
            // gets length 0, which the whole check below treats as a fault.
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
            code = length == 4 ? (byte & 0x07U) : length == 3 ? (byte & 0x0FU) : (byte & 0x1FU);
            // Lead bytes from 0xF5 up and sequences cut off by the end of the line are faults.
            // Each following byte must have the 10xxxxxx form.
            bool whole = length > 0 && byte < 0xF5 && at + length <= line.size();
            for (std::size_t i = 1; whole && i < length; ++i) {
                const unsigned char next = static_cast<unsigned char>(line[at + i]);
                whole = (next & 0xC0U) == 0x80U;
                code = (code << 6U) | (next & 0x3FU);
            }
            // The smallest code point for each length catches over-long forms: C0 80 decodes to 0
            // and is refused. Surrogates and values above U+10FFFF are refused too.
            const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (!whole || code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return "not UTF-8 text:" + where + " (save the scenario as UTF-8)";
            }
            // Well-formed UTF-8 can still encode the C1 control characters U+0080 to U+009F, and
            // these are refused as well.
            if (code >= 0x80 && code <= 0x9F) {
                char codeText[16];
                std::snprintf(codeText, sizeof codeText, "U+%04X", static_cast<unsigned>(code));
                return std::string("not text: control character ") + codeText + " in column " +
                       std::to_string(at + 1);
            }
        }
        at += length;
    }
    return std::string();
}

// The Scenario is reset first, so nothing from an earlier parse survives. Both text faults and
// parse faults stop at the first one found.
bool ParseScenario(const std::string& text, const std::string& fileName, Scenario& scenario, std::string& error) {
    scenario = Scenario{};
    scenario.file = fileName;
    Parser parser(scenario);
    // Editors on Windows often start a UTF-8 file with a byte-order mark.
    const char kByteOrderMark[] = "\xEF\xBB\xBF";
    // Only a byte-order mark at the very start is removed; one anywhere else reaches TextFault as
    // ordinary bytes.
    std::istringstream stream(text.compare(0, 3, kByteOrderMark) == 0 ? text.substr(3) : text);
    std::string line;
    int lineNumber = 0;
    try {
        while (std::getline(stream, line)) {
            ++lineNumber;
            // Drops the carriage return of a CRLF line ending, so Windows files parse like Unix
            // ones, and TextFault never sees a stray control byte from it.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const std::string fault = TextFault(line);
            if (!fault.empty()) {
                error = fileName + ":" + std::to_string(lineNumber) + ": " + fault;
                return false;
            }
            parser.Line(line, lineNumber);
        }
        parser.Finish();
    } catch (const ParseError& fault) {
        // The result is "file:12: message", or "file: message" for a check in Finish, where line_
        // is 0.
        error = fileName + ":" + (parser.line() > 0 ? std::to_string(parser.line()) + ":" : "") + " " + fault.what;
        return false;
    }
    return true;
}

// The status calls take an error_code, so a failure shows up as a missing file instead of an
// exception. If the size cannot be read, the size check is skipped and reading decides.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code fault;
    const fs::file_status status = fs::status(path, fault);
    if (!fs::exists(status)) {
        error = path + ": no such scenario file";
        return false;
    }
    if (fs::is_directory(status)) {
        error = path + ": is a folder, not a scenario file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = path + ": is not a regular file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, fault);
    if (!fault && size > kMaxScenarioBytes) {
        error = path + ": " + std::to_string(size) + " bytes is too large for a scenario (at most " +
                std::to_string(kMaxScenarioBytes) + ")";
        return false;
    }
    // Opened in binary mode, so carriage returns stay as they are and ParseScenario handles them
    // itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot read the scenario file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseScenario(text.str(), path, scenario, error);
}

// Does not reject anything; it lists beacons the plug-in would ignore or read in a surprising way.
// Each beacon gives at most one warning, and any type not listed here gets the catch-all warning.
std::vector<BeaconWarning> CheckBeacons(const Scenario& scenario) {
    std::vector<BeaconWarning> warnings;
    for (const Beacon& b : scenario.beacons) {
        const int32_t p = b.payload;
        std::string text;
        if (b.type == kBeaconStopEmergency || b.type == kBeaconStopService) {
            // Written as !(distance > 0), so zero and negative distances both warn.
            if (!(b.distanceM > 0.0F)) {
                text = "type " + std::to_string(b.type) + " with a distance of 0 m or less is ignored";
            }
        } else if (b.type == kBeaconSignal) {
            // A beacon at or past its named signal reports the signal once it
            // has cleared, to drop the target; at stop it is meant to do nothing.
            if (b.signalIndex < 0 && b.signal == 0 && !(b.distanceM > 0.0F)) {
                text = "signal beacon with a distance of 0 m or less registers no stop target";
            }
        } else if (b.type == kBeaconLimit0 || b.type == kBeaconLimit2 || b.type == kBeaconLimit3) {
            if (p <= kLimitPayloadScale) {
                text = "limit beacon type " + std::to_string(b.type) +
                       " is ignored: its payload must be distance x 1000 + speed, above 1000";
            } else if (b.type == kBeaconLimit0 && p < 2 * kLimitPayloadScale) {
                text = "limit beacon type 6 with a distance under 2 m leaves the limit empty (it is stored 1 m short)";
            }
        } else if (b.type == kBeaconLimit1) {
            if (p <= 2) {
                text = "limit beacon type 7 with a payload of 2 or less is ignored";
            } else if (p < kLimitPayloadScale) {
                text = "limit beacon type 7 without a distance puts " + std::to_string(p) +
                       " km/h in force at once, its point 5 m behind the train";
            }
        } else if (b.type == kBeaconLimit4OrClear) {
            if (p == kLimitPayloadScale) {
                text = "type 10 with payload 1000 does nothing (a limit needs more, a clear distance less)";
            }
        } else if (b.type >= kBeaconEmptyLimit0 && b.type <= kBeaconEmptyLimit4) {
            if (p != 0) {
                text = "type " + std::to_string(b.type) + " empties a limit only with payload 0; this one is ignored";
            }
        } else if (b.type == kBeaconStopMode) {
            if (p != 0 && p != 1 && p != 2 && p != 5 && p != 6) {
                text = "type 25 with payload " + std::to_string(p) + " does nothing (0, 1, 2, 5 or 6)";
            }
        } else {
            text = "type " + std::to_string(b.type) + " is not a beacon the plug-in reads; it is ignored";
        }
        if (!text.empty()) {
            warnings.push_back(BeaconWarning{b.line, b.positionM, text});
        }
    }
    return warnings;
}

// Copies the user's file byte for byte into the Scenario and replaces the scenario's "setting"
// list with the plug-in keys found in its DATA section. Lines before any section header are
// ignored.
bool UseSettingsFile(const std::string& path, Scenario& scenario, std::string& error) {
    namespace fs = std::filesystem;
    constexpr std::uintmax_t kMaxSettingsBytes = 1U << 20U;
    std::error_code fault;
    const fs::file_status status = fs::status(path, fault);
    if (!fs::is_regular_file(status)) {
        error = Printable(path) + ": " + (!fs::exists(status) ? "no such settings file" : "is not a settings file");
        return false;
    }
    if (fs::file_size(path, fault) > kMaxSettingsBytes) {
        error = Printable(path) + ": too large for a settings file (at most 1 MB)";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file) {
        error = Printable(path) + ": cannot read the settings file";
        return false;
    }
    // Set only after a successful read, so on failure the scenario keeps its own settings.
    scenario.settingsFileCopied = true;
    scenario.settingsFileSource = path;
    scenario.settingsFileText = bytes.str();
    // The keys of its "DATA" section, as the profile services match them:
    // names in any letter case, blanks around them ignored, the first of
    // two equal keys read.
    scenario.settings.clear();
    // The stored key takes the table's spelling and the value is trimmed. "[data]" with "
    // pmaxspeed = 90 " and then "PMAXSPEED=100" gives one entry, PMaxspeed with value 90.
    std::istringstream lines(scenario.settingsFileText);
    std::string line;
    bool inData = false;
    const auto trim = [](std::string text) {
        const std::size_t first = text.find_first_not_of(" \t\r");
        const std::size_t last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    const auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    while (std::getline(lines, line)) {
        line = trim(line);
        if (!line.empty() && line.front() == '[') {
            // The header's name is compared without letter case, with blanks inside the brackets
            // ignored. Every later header switches inData again.
            inData = same(trim(line.substr(1, line.find(']') - 1)), "DATA");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inData || equals == std::string::npos) {
            continue;
        }
        const std::string key = trim(line.substr(0, equals));
        // The seen check keeps the first of two equal keys. Keys not in the plug-in's table are
        // skipped.
        for (const Setting& known : PluginSettingDefaults()) {
            const bool seen = std::any_of(scenario.settings.begin(), scenario.settings.end(),
                                          [&](const Setting& s) { return s.key == known.key; });
            if (same(key, known.key) && !seen) {
                scenario.settings.push_back(Setting{known.key, trim(line.substr(equals + 1))});
            }
        }
    }
    return true;
}

namespace {

// An integer value as the profile services read it: the white space before
// it dropped, a sign and the leading digits make the number (wrapping like
// the 32-bit result), anything after them is ignored, and no digits read as
// 0. False for an empty value, which leaves the setting as it was.
bool ProfileInteger(const std::string& text, int32_t& value) {
    // Only blanks and tabs are skipped before the number. "12abc" reads 12, "abc" and "-" read 0,
    // and an empty or blank value returns false.
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return false;
    }
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') {
        ++at;
    }
    uint32_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = magnitude * 10U + static_cast<uint32_t>(text[at] - '0');
    }
    // Unsigned arithmetic wraps modulo 2^32: "-5x" gives 0U - 5, which casts to -5, and
    // "4294967297" gives 1.
    value = static_cast<int32_t>(negative ? 0U - magnitude : magnitude);
    return true;
}

}  // namespace

// The files are read in order, and a later one changes only what it sets. When the simulator
// writes its own file, that file resets everything to the defaults first, so "cwd-setting" values
// matter only with "settings-file none" or a copied user file.
EffectiveSettings PluginSettingsOf(const Scenario& scenario) {
    EffectiveSettings read;
    // The plug-in reads "./ATS.ini" first and its own settings file last. In
    // a file that exists, an absent integer key keeps the value before it,
    // while an absent or unreadable double key reads as 0.
    const std::vector<Setting>* files[] = {scenario.workingDirSettings.empty() ? nullptr : &scenario.workingDirSettings,
                                           scenario.writeSettingsFile || scenario.settingsFileCopied
                                               ? &scenario.settings
                                               : nullptr};
    for (const std::vector<Setting>* file : files) {
        if (file == nullptr) {
            continue;
        }
        // The simulator writes its own settings file complete: keys the
        // scenario leaves out hold their defaults. A file of the user's own
        // is used as it stands.
        if (file == &scenario.settings && !scenario.settingsFileCopied) {
            // Starts from the defaults in EffectiveSettings{}, dropping anything the
            // working-folder file set.
            read = EffectiveSettings{};
        } else {
            // For a file that exists, the double keys and their line read as 0 unless the file
            // sets them. Integer fields keep what came before.
            read.decelerationKmhPerS = 0.0;
            read.barFullGaugeKmh = 0.0;
            read.decelerationLine = 0;
        }
        // The line is recorded only when a value was actually read, so an empty value leaves both
        // the field and its line as they were.
        const auto integer = [](const Setting& setting, int32_t& field, int& line) {
            if (ProfileInteger(setting.value, field)) {
                line = setting.line;
            }
        };
        // BarFullNumber has no line field, so its line goes to this throwaway.
        int unused = 0;
        for (const Setting& setting : *file) {
            if (setting.key == "PEnabled") {
                integer(setting, read.pEnabled, read.pEnabledLine);
            } else if (setting.key == "PMaxspeed") {
                integer(setting, read.maxSpeedKmh, read.maxSpeedLine);
            } else if (setting.key == "Margin") {
                integer(setting, read.marginM, read.marginLine);
            } else if (setting.key == "BarFullNumber") {
                integer(setting, read.barFullNumber, unused);
            } else if (setting.key == "Pdecelerate") {
                read.decelerationKmhPerS = ReadPluginDouble(setting.value);
                read.decelerationLine = setting.line;
            } else if (setting.key == "BarFullGauge") {
                read.barFullGaugeKmh = ReadPluginDouble(setting.value);
            }
        }
    }
    return read;
}

// Takes the two bar-scale values from the same reading of settings as PluginSettingsOf.
BarScale EffectiveBarScale(const Scenario& scenario) {
    const EffectiveSettings read = PluginSettingsOf(scenario);
    return BarScale{read.barFullGaugeKmh, read.barFullNumber};
}

// upper_bound finds the first speed that starts beyond the position, so the one before it is in
// force. With 80 from minus infinity and 60 from 1000 m, 999 m gives 80 and 1000 m gives 60. With
// no entries at or before the position, the result is otherwiseKmh.
double LineSpeedAt(const Scenario& scenario, double positionM, double otherwiseKmh) {
    const auto after = std::upper_bound(scenario.lineSpeeds.begin(), scenario.lineSpeeds.end(), positionM,
                                        [](double x, const LineSpeed& l) { return x < l.fromM; });
    return after == scenario.lineSpeeds.begin() ? otherwiseKmh : (after - 1)->speedKmh;
}

}  // namespace sim
