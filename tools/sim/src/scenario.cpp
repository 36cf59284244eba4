#include "scenario.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace sim {

namespace {

constexpr const char* kEventNames[] = {
    "power-on",          "power-off",         "self-test",        "approach",         "approach-end",
    "brake-demand",      "brake-demand-end",  "full-service",     "emergency",        "brake-returned",
    "release-switch-on", "release-switch-off", "vigilance-warning", "vigilance-trip",  "vigilance-release",
    "stop",              "signal-passed-at-stop",
};
static_assert(sizeof kEventNames / sizeof kEventNames[0] == static_cast<std::size_t>(EventKind::Count),
              "one name per event");

// The plug-in's key numbers.
constexpr int32_t kKeyVigilanceReset = 2;
constexpr int32_t kKeyStandstillReset = 3;
constexpr int32_t kKeyReleaseSwitch = 4;

constexpr int32_t kMaxFrameMs = 1000;
constexpr double kMaxRunSeconds = 2000000.0;  // keeps host time inside 32 bits
constexpr double kLargestNumber = 1e9;        // bounds every quantity: speeds and distances stay finite floats

// Thrown inside the parser only, caught at its edge and turned into the
// "<file>:<line>: ..." message.
struct ParseError {
    std::string what;
};

[[noreturn]] void Fail(const std::string& what) { throw ParseError{what}; }

bool ToDouble(const std::string& token, double& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && first != last && value == value &&
           value - value == 0.0;  // finite
}

bool ToInt(const std::string& token, int32_t& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && first != last;
}

// The tokens of one line and a cursor over them.
class Tokens {
public:
    explicit Tokens(std::vector<std::string> words) : words_(std::move(words)) {}

    bool AtEnd() const { return next_ >= words_.size(); }
    const std::string& Peek() const {
        static const std::string none;
        return AtEnd() ? none : words_[next_];
    }
    std::string Take(const char* what) {
        if (AtEnd()) {
            Fail(std::string("missing ") + what);
        }
        return words_[next_++];
    }
    bool TakeIf(const char* word) {
        if (!AtEnd() && words_[next_] == word) {
            ++next_;
            return true;
        }
        return false;
    }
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
        const std::string token = Take(what);
        double value = 0.0;
        if (!ToDouble(token, value)) {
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
    int32_t Integer(const char* what, const char* unit) {
        const std::string token = Take(what);
        int32_t value = 0;
        if (!ToInt(token, value)) {
            Fail(std::string(what) + " \"" + token + "\" is not a whole number");
        }
        if (unit != nullptr) {
            TakeIf(unit);
        }
        return value;
    }
    // The rest of the words joined by single spaces.
    std::string Rest() {
        std::string rest;
        while (!AtEnd()) {
            if (!rest.empty()) {
                rest += ' ';
            }
            rest += words_[next_++];
        }
        return rest;
    }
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

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

int32_t MillisecondsFromSeconds(double seconds, const char* what) {
    if (seconds < 0.0 || seconds > kMaxRunSeconds) {
        Fail(std::string(what) + " must lie between 0 and 2000000 s");
    }
    // Rounded to the nearest millisecond.
    return static_cast<int32_t>(seconds * 1000.0 + 0.5);
}

class Parser {
public:
    Parser(Scenario& scenario) : s_(scenario) {}

    void Line(const std::string& rawLine, int lineNumber) {
        line_ = lineNumber;
        std::string text = rawLine.substr(0, rawLine.find('#'));
        Tokens t(SplitWords(text));
        if (t.AtEnd()) {
            return;
        }
        const std::string keyword = t.Take("keyword");
        if (keyword == "title") {
            s_.title = t.Rest();
        } else if (keyword == "frame") {
            const int32_t value = t.Integer("frame time", nullptr);
            const std::string unit = t.Take("unit (ms or fps)");
            if (unit != "ms" && unit != "fps") {
                Fail("unit \"" + unit + "\" must be ms or fps");
            }
            if (value <= 0 || value > kMaxFrameMs) {
                Fail("frame time must be 1 to 1000 " + unit);
            }
            s_.frameMs = unit == "ms" ? value : 0;
            s_.framesPerSecond = unit == "fps" ? value : 0;
            t.Done();
        } else if (keyword == "clock") {
            s_.clockStartMs = t.Integer("host clock at the first frame", "ms");
            t.Done();
        } else if (keyword == "end") {
            End(t);
        } else if (keyword == "vehicle") {
            VehicleLine(t);
        } else if (keyword == "start") {
            StartLine(t);
        } else if (keyword == "gradient") {
            Gradient g;
            g.fromM = t.Number("gradient start position", "m");
            g.permille = t.Number("gradient", "permille");
            t.Done();
            s_.gradients.push_back(g);
        } else if (keyword == "signal") {
            SignalLine(t);
        } else if (keyword == "mark") {
            Mark mark;
            mark.name = Name(t, "mark name");
            t.Expect("at");
            mark.positionM = t.Number("mark position", "m");
            t.Done();
            s_.marks.push_back(mark);
        } else if (keyword == "beacon") {
            BeaconLine(t);
        } else if (keyword == "setting" || keyword == "cwd-setting") {
            Setting setting;
            setting.key = t.Take("settings key");
            setting.value = t.Rest();
            (keyword == "setting" ? s_.settings : s_.workingDirSettings).push_back(setting);
        } else if (keyword == "settings-file") {
            t.Expect("none");
            t.Done();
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
        for (const ScriptLine& entry : s_.script) {
            line_ = entry.action.line;
            CheckHandle(entry.action);
        }
        line_ = startLine_;
        CheckHandle(Action{ActionKind::Power, s_.startPower, 0.0, -1, startLine_});
        CheckHandle(Action{ActionKind::Brake, s_.startBrake, 0.0, -1, startLine_});
        line_ = 0;
        // Beacons resolve their distance from a named signal now that all are known.
        for (Beacon& b : s_.beacons) {
            if (b.signalIndex >= 0 && b.distanceM != b.distanceM) {
                b.distanceM = static_cast<float>(s_.signals[static_cast<std::size_t>(b.signalIndex)].positionM -
                                                 b.positionM);
            } else if (b.distanceM != b.distanceM) {
                b.distanceM = 0.0F;
            }
        }
        std::stable_sort(s_.beacons.begin(), s_.beacons.end(),
                         [](const Beacon& a, const Beacon& b) { return a.positionM < b.positionM; });
        std::stable_sort(s_.gradients.begin(), s_.gradients.end(),
                         [](const Gradient& a, const Gradient& b) { return a.fromM < b.fromM; });
    }

    int line() const { return line_; }

private:
    void End(Tokens& t) {
        const double value = t.Number("run length", nullptr);
        const std::string unit = t.Take("unit (s or m)");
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

    void VehicleLine(Tokens& t) {
        Vehicle& v = s_.vehicle;
        const std::string field = t.Take("vehicle field");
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

    int32_t BrakePosition(Tokens& t) {
        if (t.TakeIf("emergency")) {
            if (s_.vehicle.brakeNotches <= 0) {
                Fail("\"emergency\" needs \"vehicle brake-notches\" first");
            }
            return s_.vehicle.brakeNotches + 1;
        }
        return t.Integer("brake notch", nullptr);
    }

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

    void StartLine(Tokens& t) {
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

    int32_t SignalState(Tokens& t) {
        if (t.TakeIf("stop")) {
            return 0;
        }
        if (t.TakeIf("clear")) {
            return 1;
        }
        return t.Integer("signal state (stop, clear or a number)", nullptr);
    }

    int FindSignal(const std::string& name) const {
        for (std::size_t i = 0; i < s_.signals.size(); ++i) {
            if (s_.signals[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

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
                } else if (!ToInt(value, b.signal)) {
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
            int32_t nth = 0;
            if (ToInt(t.Peek(), nth) && t.Peek()[0] != '+') {
                t.Take("occurrence");
                if (nth < 1) {
                    Fail("occurrence must be 1 or more");
                }
                entry.trigger.nth = nth;
            }
        }
        if (!t.Peek().empty() && t.Peek()[0] == '+') {
            const double delay = t.Number("delay", nullptr);
            t.Expect("s");
            entry.trigger.delayMs = MillisecondsFromSeconds(delay, "delay");
        }
        entry.action = ParseAction(t);
        s_.script.push_back(entry);
    }

    void ExpectLine(Tokens& t) {
        Expectation e;
        e.line = line_;
        e.negated = t.TakeIf("no");
        const std::string name = t.Take("event");
        if (!EventFromName(name, e.event)) {
            Fail("unknown event \"" + name + "\"");
        }
        if (t.TakeIf("from")) {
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
        t.Done();
        s_.expectations.push_back(e);
    }

    Scenario& s_;
    int line_ = 0;
    int startLine_ = 0;
};

}  // namespace

int64_t FrameTimeMs(const Scenario& scenario, int64_t frame) {
    return scenario.framesPerSecond > 0 ? frame * 1000 / scenario.framesPerSecond : frame * scenario.frameMs;
}

const char* EventName(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

bool EventFromName(const std::string& name, EventKind& kind) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(EventKind::Count); ++i) {
        if (name == kEventNames[i]) {
            kind = static_cast<EventKind>(i);
            return true;
        }
    }
    return false;
}

bool ParseScenario(const std::string& text, const std::string& fileName, Scenario& scenario, std::string& error) {
    scenario = Scenario{};
    scenario.file = fileName;
    Parser parser(scenario);
    std::istringstream stream(text);
    std::string line;
    int lineNumber = 0;
    try {
        while (std::getline(stream, line)) {
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            parser.Line(line, lineNumber);
        }
        parser.Finish();
    } catch (const ParseError& fault) {
        error = fileName + ":" + (parser.line() > 0 ? std::to_string(parser.line()) + ":" : "") + " " + fault.what;
        return false;
    }
    return true;
}

bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot read the scenario file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseScenario(text.str(), path, scenario, error);
}

std::vector<BeaconWarning> CheckBeacons(const Scenario& scenario) {
    std::vector<BeaconWarning> warnings;
    for (const Beacon& b : scenario.beacons) {
        const int32_t p = b.payload;
        std::string text;
        if (b.type == 4 || b.type == 5) {
            if (!(b.distanceM > 0.0F)) {
                text = "type " + std::to_string(b.type) + " with a distance of 0 m or less is ignored";
            }
        } else if (b.type == 3) {
            const bool atStop =
                b.signalIndex >= 0 ? scenario.signals[static_cast<std::size_t>(b.signalIndex)].initialState == 0
                                   : b.signal == 0;
            if (atStop && !(b.distanceM > 0.0F)) {
                text = "signal beacon with a distance of 0 m or less registers no stop target";
            }
        } else if (b.type == 6 || b.type == 8 || b.type == 9) {
            if (p <= 1000) {
                text = "limit beacon type " + std::to_string(b.type) +
                       " is ignored: its payload must be distance x 1000 + speed, above 1000";
            } else if (b.type == 6 && p < 2000) {
                text = "limit beacon type 6 with a distance under 2 m leaves the limit empty (it is stored 1 m short)";
            }
        } else if (b.type == 7) {
            if (p <= 2) {
                text = "limit beacon type 7 with a payload of 2 or less is ignored";
            } else if (p < 1000) {
                text = "limit beacon type 7 without a distance puts " + std::to_string(p) +
                       " km/h in force at once, its point 5 m behind the train";
            }
        } else if (b.type == 10) {
            if (p == 1000) {
                text = "type 10 with payload 1000 does nothing (a limit needs more, a clear distance less)";
            }
        } else if (b.type >= 16 && b.type <= 20) {
            if (p != 0) {
                text = "type " + std::to_string(b.type) + " empties a limit only with payload 0; this one is ignored";
            }
        } else if (b.type == 25) {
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

BarScale EffectiveBarScale(const Scenario& scenario) {
    BarScale scale;
    // The plug-in reads "./ATS.ini" first and its own settings file last. In
    // a file that exists, an absent integer key keeps the value before it,
    // while an absent or unreadable double key reads as 0.
    const std::vector<Setting>* files[] = {scenario.workingDirSettings.empty() ? nullptr : &scenario.workingDirSettings,
                                           scenario.writeSettingsFile ? &scenario.settings : nullptr};
    for (const std::vector<Setting>* file : files) {
        if (file == nullptr) {
            continue;
        }
        // The simulator writes its own settings file complete: keys the
        // scenario leaves out hold their defaults.
        if (file == &scenario.settings) {
            scale = BarScale{};
        } else {
            scale.fullGaugeKmh = 0.0;
        }
        for (const Setting& setting : *file) {
            if (setting.key == "BarFullGauge") {
                double value = 0.0;
                scale.fullGaugeKmh = ToDouble(setting.value, value) ? value : 0.0;
            } else if (setting.key == "BarFullNumber") {
                int32_t value = 0;
                if (ToInt(setting.value, value)) {
                    scale.fullNumber = value;
                }
            }
        }
    }
    return scale;
}

}  // namespace sim
