// The scenario reader: one table of statements, each read by its own
// member from the statement's words.
#include <algorithm>
#include <limits>

#include "plugin/plugin.h"
#include "scenario/scenario.h"
#include "scenario/settings.h"
#include "text/lines.h"
#include "text/tokens.h"

namespace sim {

namespace {

// Frame values are checked against this bound in both units, so "frame 1000 ms" and "frame 1000
// fps" are each the largest allowed.
constexpr int32_t kMaxFrameMs = 1000;
// 2000000 s is 2000000000 ms, just under the int32_t maximum of 2147483647, so every millisecond
// value that MillisecondsFromSeconds returns fits.
constexpr double kMaxRunSeconds = 2000000.0;  // keeps host time inside 32 bits
constexpr double kMaxSpeedKmh = 1000.0;       // line speeds and held speeds
constexpr int32_t kMaxNotches = 100;
constexpr TextFileKind kScenarioFile{"scenario file", "scenario", 16U << 20U};  // far above any hand-written route

// Converts a checked time in seconds to whole milliseconds. The range check comes before the
// multiply so the cast cannot overflow. Negative input is refused, so adding 0.5 and truncating
// rounds halves upward: 1.2345 s gives 1234.5 + 0.5 = 1235 ms, and 0.0004 s gives 0.9, which
// becomes 0 ms.
int32_t MillisecondsFromSeconds(double seconds, const char* what) {
    if (seconds < 0.0 || seconds > kMaxRunSeconds) {
        Fail(std::string(what) + " must lie between 0 and 2000000 s");
    }
    // Rounded to the nearest millisecond.
    return static_cast<int32_t>(seconds * 1000.0 + 0.5);
}

// Names of signals and marks go into the CSV files as they stand.
std::string Name(Tokens& t, const char* what) {
    // Only letters, digits, '-', '_' and '.' pass. A comma or quote would otherwise split or
    // garble a CSV field, so "S-12.a" is accepted and "S,12" is refused.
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

// A list of non-negative numbers up to their unit word.
std::vector<double> NumberList(Tokens& t, const char* what, const char* unit) {
    // Reads numbers until the unit word or the end of the statement. The unit word is optional, so
    // "2 3.5 4 km/h/s" and "2 3.5 4" both give {2, 3.5, 4}. Words after the unit stay in the
    // tokens for the caller's Done check.
    std::vector<double> values;
    while (!t.AtEnd() && t.Peek() != unit) {
        const double value = t.Number(what, nullptr);
        if (value < 0.0) {
            Fail(std::string(what) + " must not be negative");
        }
        values.push_back(value);
    }
    t.TakeIf(unit);
    // An empty list is refused here. Finish only compares list lengths with notch counts, and that
    // comparison happens later.
    if (values.empty()) {
        Fail(std::string("missing ") + what);
    }
    return values;
}

// The three words map to 1, 0 and -1. Any other integer is returned as written, with no range
// check here.
int32_t ReverserPosition(Tokens& t) {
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

// "stop" and "clear" map to 0 and 1. A bare number passes through unchecked, so a script can use
// other states.
int32_t SignalState(Tokens& t) {
    if (t.TakeIf("stop")) {
        return 0;
    }
    if (t.TakeIf("clear")) {
        return 1;
    }
    return t.Integer("signal state (stop, clear or a number)", nullptr);
}

// A position or distance that must carry its unit: m or km.
double MetresOf(Tokens& t, const char* what) {
    // Unlike the other positions in this file, the unit is required. "2.5 km" gives 2500 and "300
    // m" gives 300, while a bare "300" is refused with the word that was found instead.
    const double value = t.Number(what, nullptr);
    if (t.TakeIf("km")) {
        return value * 1000.0;
    }
    if (!t.TakeIf("m")) {
        Fail(std::string("the ") + what + " takes m or km" + (t.AtEnd() ? "" : ", not \"" + t.Peek() + "\""));
    }
    return value;
}

// "from <a> to <b> m|km|s", if it follows.
void Range(Tokens& t, Expectation& e) {
    // The range is optional. Without "from", hasRange stays as the Expectation was built.
    if (!t.TakeIf("from")) {
        return;
    }
    e.hasRange = true;
    e.from = t.Number("range start", nullptr);
    t.Expect("to");
    const double to = t.Number("range end", nullptr);
    // Both ends in the unit that follows the range.
    const double scale = TimeOrPositionScale(t.Take("unit (s, m or km)"), "range", e.rangeInSeconds);
    // Both ends are scaled by the same factor from the single unit word. This means the order
    // check below compares them in one unit, and equal ends are accepted.
    e.from *= scale;
    e.to = to * scale;
    if (e.to < e.from) {
        Fail("range ends before it starts");
    }
}

// A field that a line gives twice would be taken with its last value,
// silently; the line is refused instead.
void OnceOnLine(std::vector<std::string>& given, const std::string& field) {
    // A linear search is enough because a line carries only a handful of fields.
    if (std::find(given.begin(), given.end(), field) != given.end()) {
        Fail("\"" + field + "\" is given twice on this line");
    }
    given.push_back(field);
}

// Receives each statement through Statement and then one call to Finish. Every statement writes
// straight into the Scenario it was given. Checks that depend on several statements, such as notch
// counts against their lists or handle ranges against notch counts, wait for Finish because
// statements may come in any order.
class ScenarioReader : public StatementReader {
public:
    explicit ScenarioReader(Scenario& scenario) : s_(scenario) {}

    // The first word picks a reader from kKeywords. That member then reads the rest of the
    // statement's words.
    void Statement(Tokens& t) override {
        const std::string keyword = t.Take("keyword");
        const Keyword* entry = FindEntry(kKeywords, keyword);
        if (entry == nullptr) {
            Fail("unknown keyword \"" + keyword + "\"");
        }
        (this->*entry->read)(t);
    }

    void Finish() override {
        // Frame always sets exactly one of the two fields to a value of 1 or more. Both being zero
        // therefore means no frame statement was given.
        if (s_.frameMs == 0 && s_.framesPerSecond == 0) {
            Fail("no frame time (\"frame 16 ms\" or \"frame 60 fps\")");
        }
        // An "end ... m" position alone leaves endAfterMs at zero, so a run length in seconds is
        // always required.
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
        // Comparing sizes here rather than when the lists are read lets "vehicle brakes" come
        // before "vehicle brake-notches". For example, 8 notches need exactly 8 decelerations.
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
            // line is set to each action's own statement so that a fault from CheckHandle names
            // the statement that gave the handle.
            line = entry.action.line;
            CheckHandle(entry.action);
        }
        line = startLine_;
        // The start handles are checked as if they were power and brake actions written on the
        // start statement, using the same ranges as the script.
        CheckHandle(Action{ActionKind::Power, s_.startPower, 0.0, -1, startLine_});
        CheckHandle(Action{ActionKind::Brake, s_.startBrake, 0.0, -1, startLine_});
        line = 0;
        // Beacons resolve their distance from a named signal now that all are known.
        for (Beacon& b : s_.beacons) {
            // x != x is true only for NaN, the sentinel BeaconLine stores when no distance was
            // given. A named signal then supplies the distance as signal position minus beacon
            // position: a signal at 1200 m and a beacon at 950 m give 250. An explicit distance is
            // kept even when a signal is named.
            if (b.signalIndex >= 0 && b.distanceM != b.distanceM) {
                b.distanceM = static_cast<float>(s_.signals[static_cast<std::size_t>(b.signalIndex)].positionM -
                                                 b.positionM);
            } else if (b.distanceM != b.distanceM) {
                b.distanceM = 0.0F;
            }
        }
        // The sorts are stable, so entries at equal positions keep their order in the file. Line
        // speeds without "from" sit at minus infinity and sort first.
        std::stable_sort(s_.beacons.begin(), s_.beacons.end(),
                         [](const Beacon& a, const Beacon& b) { return a.positionM < b.positionM; });
        std::stable_sort(s_.gradients.begin(), s_.gradients.end(),
                         [](const Gradient& a, const Gradient& b) { return a.fromM < b.fromM; });
        std::stable_sort(s_.lineSpeeds.begin(), s_.lineSpeeds.end(),
                         [](const LineSpeed& a, const LineSpeed& b) { return a.fromM < b.fromM; });
    }

private:
    using Read = void (ScenarioReader::*)(Tokens&);
    struct Keyword {
        const char* word;
        Read read;
    };
    // These counts must equal the number of entries in the tables defined after the class. Adding
    // an entry means raising the count.
    static const Keyword kKeywords[17];
    static const Keyword kVehicleFields[7];
    static const Keyword kStartFields[6];
    using ReadAction = void (ScenarioReader::*)(Tokens&, Action&);
    struct Verb {
        const char* word;
        ReadAction read;
    };
    static const Verb kActions[11];

    // ---- the run ----

    void Title(Tokens& t) {
        Once("title");
        // The title is the rest of the statement, spaces included.
        s_.title = t.Rest();
    }

    void Frame(Tokens& t) {
        Once("frame");
        const int32_t value = t.Integer("frame time", nullptr);
        const std::string unit = t.Take("unit (ms or fps)");
        if (unit != "ms" && unit != "fps") {
            Fail("unit \"" + unit + "\" must be ms or fps");
        }
        if (value <= 0 || value > kMaxFrameMs) {
            Fail("frame time must be 1 to 1000 " + unit);
        }
        // Exactly one of the two fields is non-zero afterwards, which is what Finish relies on.
        s_.frameMs = unit == "ms" ? value : 0;
        s_.framesPerSecond = unit == "fps" ? value : 0;
        t.Done();
    }

    void Clock(Tokens& t) {
        Once("clock");
        s_.clockStartMs = t.Integer("host clock at the first frame", "ms");
        t.Done();
    }

    // The Once key includes the unit, so one "end ... s" and one "end ... m" may both appear, but
    // neither may appear twice. A length that rounds to 0 ms, such as 0.0004 s, is refused.
    void End(Tokens& t) {
        bool inSeconds = false;
        const double value = t.TimeOrPosition("run length or end position", inSeconds);
        const std::string unit = inSeconds ? "s" : "m";
        Once("end ... " + unit);
        if (unit == "s") {
            s_.endAfterMs = MillisecondsFromSeconds(value, "run length");
            if (s_.endAfterMs == 0) {
                Fail("run length must be more than 0 s");
            }
        } else {
            s_.hasEndPosition = true;
            s_.endPositionM = value;
        }
        t.Done();
    }

    // ---- the vehicle and its start ----

    void VehicleLine(Tokens& t) {
        // The Once key is formed before the lookup, so a repeated field is refused even when it is
        // unknown. Done then refuses any words the field reader left behind.
        const std::string field = t.Take("vehicle field");
        Once("vehicle " + field);
        const Keyword* entry = FindEntry(kVehicleFields, field);
        if (entry == nullptr) {
            Fail("unknown vehicle field \"" + field + "\"");
        }
        (this->*entry->read)(t);
        t.Done();
    }

    void BrakeNotches(Tokens& t) {
        s_.vehicle.brakeNotches = t.Integer("brake notches", nullptr);
        if (s_.vehicle.brakeNotches < 1 || s_.vehicle.brakeNotches > kMaxNotches) {
            Fail("brake notches must be 1 to 100");
        }
    }
    void PowerNotches(Tokens& t) {
        s_.vehicle.powerNotches = t.Integer("power notches", nullptr);
        if (s_.vehicle.powerNotches < 1 || s_.vehicle.powerNotches > kMaxNotches) {
            Fail("power notches must be 1 to 100");
        }
    }
    void Power(Tokens& t) { s_.vehicle.powerKmhPerS = NumberList(t, "acceleration", "km/h/s"); }
    void Brakes(Tokens& t) { s_.vehicle.brakeKmhPerS = NumberList(t, "deceleration", "km/h/s"); }
    void Emergency(Tokens& t) {
        s_.vehicle.emergencyKmhPerS = t.Number("emergency deceleration", "km/h/s");
        if (s_.vehicle.emergencyKmhPerS <= 0.0) {
            Fail("emergency deceleration must be above 0");
        }
    }
    // Takes two numbers: a constant resistance in km/h/s and its growth figure. Each must be zero
    // or more.
    void Resistance(Tokens& t) {
        s_.vehicle.resistanceKmhPerS = t.Number("running resistance", "km/h/s");
        s_.vehicle.resistancePerKmh2 = t.Number("resistance growth", nullptr);
        if (s_.vehicle.resistanceKmhPerS < 0.0 || s_.vehicle.resistancePerKmh2 < 0.0) {
            Fail("running resistance must not be negative");
        }
    }
    void PowerFade(Tokens& t) {
        s_.vehicle.powerFadeKmh = t.Number("power fade speed", "km/h");
        if (s_.vehicle.powerFadeKmh < 0.0) {
            Fail("power fade speed must not be negative");
        }
    }

    // All start fields share one statement in any order, for example "start position 100 m speed
    // 40 km/h brake 3". The loop runs to the end of the statement, so no Done is needed. The
    // statement's line is kept for the handle checks in Finish.
    void StartLine(Tokens& t) {
        Once("start");
        startLine_ = line;
        std::vector<std::string> given;
        while (!t.AtEnd()) {
            const std::string field = t.Take("start field");
            OnceOnLine(given, field);
            const Keyword* entry = FindEntry(kStartFields, field);
            if (entry == nullptr) {
                Fail("unknown start field \"" + field + "\"");
            }
            (this->*entry->read)(t);
        }
    }

    void StartPosition(Tokens& t) { s_.startPositionM = t.Number("start position", "m"); }
    void StartSpeed(Tokens& t) { s_.startSpeedKmh = t.Number("start speed", "km/h"); }
    void StartPower(Tokens& t) { s_.startPower = t.Integer("power notch", nullptr); }
    void StartBrake(Tokens& t) { s_.startBrake = BrakePosition(t); }
    void StartReverser(Tokens& t) { s_.startReverser = ReverserPosition(t); }
    void StartDoors(Tokens& t) {
        const std::string state = t.Take("door state");
        if (state != "open" && state != "closed") {
            Fail("doors must be \"open\" or \"closed\"");
        }
        s_.startDoorsClosed = state == "closed";
    }

    // "emergency" is resolved at once to the position one past the last notch: 8 notches give 9.
    // For that reason "vehicle brake-notches" must come earlier in the file than any use of
    // "emergency".
    int32_t BrakePosition(Tokens& t) {
        if (t.TakeIf("emergency")) {
            if (s_.vehicle.brakeNotches <= 0) {
                Fail("\"emergency\" needs \"vehicle brake-notches\" first");
            }
            return s_.vehicle.brakeNotches + 1;
        }
        return t.Integer("brake notch", nullptr);
    }

    // ---- the route ----

    void GradientLine(Tokens& t) {
        // Gradients may come in any order; Finish sorts them by start position.
        Gradient g;
        g.fromM = t.Number("gradient start position", "m");
        g.permille = t.Number("gradient", "permille");
        t.Done();
        s_.gradients.push_back(g);
    }

    void LineSpeedLine(Tokens& t) {
        LineSpeed speed;
        speed.line = line;
        // Without "from", the speed applies from minus infinity. Because minus infinity equals
        // itself, the duplicate check below allows only one such statement.
        speed.fromM = -std::numeric_limits<double>::infinity();
        speed.speedKmh = t.Number("line speed", "km/h");
        if (speed.speedKmh <= 0.0 || speed.speedKmh > kMaxSpeedKmh) {
            Fail("line speed must be above 0 and at most 1000 km/h");
        }
        if (t.TakeIf("from")) {
            speed.fromM = MetresOf(t, "line speed start position");
        }
        t.Done();
        // Positions are compared after unit conversion, so "from 2 km" and "from 2000 m" count as
        // the same place.
        for (const LineSpeed& other : s_.lineSpeeds) {
            if (other.fromM == speed.fromM) {
                Fail("a second line speed from the same place (the first is on line " + std::to_string(other.line) +
                     ")");
            }
        }
        s_.lineSpeeds.push_back(speed);
    }

    // Signal names are unique because SignalLine refuses repeats. The index returned is therefore
    // the only match, or -1 when there is none.
    int FindSignal(const std::string& name) const {
        for (std::size_t i = 0; i < s_.signals.size(); ++i) {
            if (s_.signals[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    int SignalNamed(Tokens& t) {
        const std::string name = t.Take("signal name");
        const int index = FindSignal(name);
        if (index < 0) {
            Fail("unknown signal \"" + name + "\" (define it with a \"signal\" line first)");
        }
        return index;
    }

    void SignalLine(Tokens& t) {
        Signal signal;
        signal.name = Name(t, "signal name");
        int32_t number = 0;
        // A beacon's signal field tries the word as an integer before trying it as a signal name.
        // A signal named "3" could never be reached there, so numeric names are refused.
        if (ReadInt(signal.name, number) == IntRead::Ok) {
            Fail("a signal name must not be a number");
        }
        if (FindSignal(signal.name) >= 0) {
            Fail("signal \"" + signal.name + "\" is defined twice");
        }
        t.Expect("at");
        signal.positionM = t.Number("signal position", "m");
        signal.initialState = SignalState(t);
        signal.line = line;
        t.Done();
        // Signals are only ever appended, so an index taken by a later statement stays valid.
        s_.signals.push_back(signal);
    }

    void MarkLine(Tokens& t) {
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
    }

    // After the position, the fields may come in any order, each at most once, and only the type
    // is required. The distance starts as NaN so that Finish can tell a missing distance from a
    // given zero.
    void BeaconLine(Tokens& t) {
        Beacon b;
        b.line = line;
        b.positionM = t.Number("beacon position", "m");
        b.distanceM = std::numeric_limits<float>::quiet_NaN();  // not given yet
        bool hasType = false;
        std::vector<std::string> given;
        while (!t.AtEnd()) {
            const std::string field = t.Take("beacon field");
            OnceOnLine(given, field);
            if (field == "type") {
                b.type = t.Integer("beacon type", nullptr);
                hasType = true;
            } else if (field == "signal") {
                const std::string value = t.Take("beacon signal");
                // The signal field is tried in this order: the words stop and clear, then an
                // integer (marked by signalAsNumber), then the name of a signal already defined.
                if (value == "stop") {
                    b.signal = 0;
                } else if (value == "clear") {
                    b.signal = 1;
                } else if (ReadInt(value, b.signal) == IntRead::Ok) {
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

    // ---- the plug-in's settings ----

    void SettingInto(Tokens& t, const std::string& keyword, std::vector<Setting>& file) {
        Setting setting;
        setting.line = line;
        setting.key = PluginSettingKey(t.Take("settings key"));
        Once(keyword + " " + setting.key);
        setting.value = t.Rest();
        file.push_back(setting);
    }
    void SettingLine(Tokens& t) { SettingInto(t, "setting", s_.settings); }
    void CwdSettingLine(Tokens& t) { SettingInto(t, "cwd-setting", s_.workingDirSettings); }

    // Only "settings-file none" is accepted; it turns off writing the settings file.
    void SettingsFileLine(Tokens& t) {
        Once("settings-file");
        t.Expect("none");
        t.Done();
        s_.writeSettingsFile = false;
    }

    // ---- the driver's script ----

    Action ParseAction(Tokens& t) {
        Action a;
        a.line = line;
        const std::string verb = t.Take("action");
        const Verb* entry = FindEntry(kActions, verb);
        if (entry == nullptr) {
            Fail("unknown action \"" + verb + "\"");
        }
        (this->*entry->read)(t, a);
        t.Done();
        return a;
    }

    void PowerAction(Tokens& t, Action& a) {
        a.kind = ActionKind::Power;
        a.value = t.Integer("power notch", nullptr);
    }
    void BrakeAction(Tokens& t, Action& a) {
        a.kind = ActionKind::Brake;
        a.value = BrakePosition(t);
    }
    void ReverserAction(Tokens& t, Action& a) {
        a.kind = ActionKind::Reverser;
        a.value = ReverserPosition(t);
    }
    void HoldAction(Tokens& t, Action& a) {
        a.kind = ActionKind::Hold;
        if (t.TakeIf("off")) {
            // -1 marks "hold off"; 0 km/h is a valid speed to hold.
            a.speedKmh = -1.0;
            return;
        }
        a.speedKmh = t.Number("speed to hold", "km/h");
        if (a.speedKmh < 0.0 || a.speedKmh > kMaxSpeedKmh) {
            Fail("speed to hold must be 0 to 1000 km/h");
        }
    }
    void KeyAction(Tokens& t, Action& a) {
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
    }
    void HornAction(Tokens& /*t*/, Action& a) { a.kind = ActionKind::Horn; }
    void DoorsAction(Tokens& t, Action& a) {
        const std::string state = t.Take("door action");
        if (state == "open") {
            a.kind = ActionKind::DoorsOpen;
        } else if (state == "close") {
            a.kind = ActionKind::DoorsClose;
        } else {
            Fail("doors must \"open\" or \"close\"");
        }
    }
    void SignalAction(Tokens& t, Action& a) {
        // The signal must already be defined by a "signal" statement earlier in the file.
        a.kind = ActionKind::SignalState;
        const std::string name = t.Take("signal name");
        a.signalIndex = FindSignal(name);
        if (a.signalIndex < 0) {
            Fail("unknown signal \"" + name + "\"");
        }
        a.value = SignalState(t);
    }
    void CutOutAction(Tokens& t, Action& a) {
        a.kind = ActionKind::CutOut;
        const std::string state = t.Take("cut-out state");
        if (state != "on" && state != "off") {
            Fail("cut-out must be \"on\" or \"off\"");
        }
        a.value = state == "on" ? 1 : 0;
    }
    void InitializeAction(Tokens& /*t*/, Action& a) { a.kind = ActionKind::Initialize; }
    void EndAction(Tokens& /*t*/, Action& a) { a.kind = ActionKind::End; }

    // Only power and brake actions are range-checked. With 4 power notches, power 0 to 4 passes.
    // With 8 brake notches, brake 0 to 9 passes, 9 being emergency, and 10 is refused.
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

    // "at 12.5 s power 3" becomes a time trigger at 12500 ms. A value in metres becomes a position
    // trigger instead.
    void AtLine(Tokens& t) {
        ScriptLine entry;
        bool inSeconds = false;
        const double value = t.TimeOrPosition("time or position", inSeconds);
        if (inSeconds) {
            entry.trigger.kind = TriggerKind::Time;
            entry.trigger.timeMs = MillisecondsFromSeconds(value, "time");
        } else {
            entry.trigger.kind = TriggerKind::Position;
            entry.trigger.positionM = value;
        }
        entry.action = ParseAction(t);
        s_.script.push_back(entry);
    }

    // The optional parts must come in this order: "every" or an occurrence number, then "from"
    // with a position, then a "+delay s", then the action. Without "every" or a number, nth keeps
    // its default.
    void OnLine(Tokens& t) {
        ScriptLine entry;
        entry.trigger.kind = TriggerKind::Event;
        const std::string name = t.Take("event");
        if (!EventFromName(name, entry.trigger.event)) {
            Fail("unknown event \"" + name + "\"");
        }
        if (t.TakeIf("every")) {
            entry.trigger.nth = 0;
        } else if (LooksWhole(t.Peek()) && t.Peek()[0] != '+') {
            const int32_t nth = t.Integer("occurrence", nullptr);
            if (nth < 1) {
                Fail("occurrence must be 1 or more");
            }
            entry.trigger.nth = nth;
        }
        if (t.TakeIf("from")) {
            entry.trigger.fromM = MetresOf(t, "event window start");
        }
        // The delay is written as "+1.5 s" and becomes 1500 ms. The number and the "s" are
        // separate words.
        if (!t.Peek().empty() && t.Peek()[0] == '+') {
            const double delay = t.Number("delay", nullptr);
            t.Expect("s");
            entry.trigger.delayMs = MillisecondsFromSeconds(delay, "delay");
        }
        entry.action = ParseAction(t);
        s_.script.push_back(entry);
    }

    // ---- expectations ----

    void ExpectLine(Tokens& t) {
        Expectation e;
        e.line = line;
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
                e.marginM = MetresOf(t, "margin before the signal");
                if (e.marginM < 0.0) {
                    Fail("margin before the signal must not be negative");
                }
            }
        } else {
            // A leading "no" marks the event as one that must not happen within the optional
            // range.
            e.negated = t.TakeIf("no");
            const std::string name = t.Take("event");
            if (!EventFromName(name, e.event)) {
                Fail("unknown event \"" + name + "\" (or max-speed, stop before, never-passes, no-intervention)");
            }
            Range(t, e);
        }
        t.Done();
        s_.expectations.push_back(e);
    }

    Scenario& s_;
    int startLine_ = 0;  // the line of the start statement, for faults in its handles
};

const ScenarioReader::Keyword ScenarioReader::kKeywords[17] = {
    {"title", &ScenarioReader::Title},
    {"frame", &ScenarioReader::Frame},
    {"clock", &ScenarioReader::Clock},
    {"end", &ScenarioReader::End},
    {"vehicle", &ScenarioReader::VehicleLine},
    {"start", &ScenarioReader::StartLine},
    {"gradient", &ScenarioReader::GradientLine},
    {"line-speed", &ScenarioReader::LineSpeedLine},
    {"signal", &ScenarioReader::SignalLine},
    {"mark", &ScenarioReader::MarkLine},
    {"beacon", &ScenarioReader::BeaconLine},
    {"setting", &ScenarioReader::SettingLine},
    {"cwd-setting", &ScenarioReader::CwdSettingLine},
    {"settings-file", &ScenarioReader::SettingsFileLine},
    {"at", &ScenarioReader::AtLine},
    {"on", &ScenarioReader::OnLine},
    {"expect", &ScenarioReader::ExpectLine},
};

const ScenarioReader::Keyword ScenarioReader::kVehicleFields[7] = {
    {"brake-notches", &ScenarioReader::BrakeNotches},
    {"power-notches", &ScenarioReader::PowerNotches},
    {"power", &ScenarioReader::Power},
    {"brakes", &ScenarioReader::Brakes},
    {"emergency", &ScenarioReader::Emergency},
    {"resistance", &ScenarioReader::Resistance},
    {"power-fade", &ScenarioReader::PowerFade},
};

const ScenarioReader::Keyword ScenarioReader::kStartFields[6] = {
    {"position", &ScenarioReader::StartPosition},
    {"speed", &ScenarioReader::StartSpeed},
    {"power", &ScenarioReader::StartPower},
    {"brake", &ScenarioReader::StartBrake},
    {"reverser", &ScenarioReader::StartReverser},
    {"doors", &ScenarioReader::StartDoors},
};

const ScenarioReader::Verb ScenarioReader::kActions[11] = {
    {"power", &ScenarioReader::PowerAction},
    {"brake", &ScenarioReader::BrakeAction},
    {"reverser", &ScenarioReader::ReverserAction},
    {"hold", &ScenarioReader::HoldAction},
    {"key", &ScenarioReader::KeyAction},
    {"horn", &ScenarioReader::HornAction},
    {"doors", &ScenarioReader::DoorsAction},
    {"signal", &ScenarioReader::SignalAction},
    {"cut-out", &ScenarioReader::CutOutAction},
    {"initialize", &ScenarioReader::InitializeAction},
    {"end", &ScenarioReader::EndAction},
};

}  // namespace

// The scenario is reset first, so nothing from an earlier parse survives into this one. The reader
// holds a reference to the scenario for the whole read.
bool ParseScenario(const std::string& text, const std::string& fileName, Scenario& scenario, std::string& error) {
    scenario = Scenario{};
    scenario.file = fileName;
    ScenarioReader reader(scenario);
    return ReadStatements(text, fileName, kScenarioFile, reader, error);
}

// When text is given, the file's bytes are left in it for the caller; otherwise a local buffer
// holds them. The && means parsing runs only after a successful read, and error comes from
// whichever step failed.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error, std::string* text) {
    std::string read;
    std::string& bytes = text != nullptr ? *text : read;
    return ReadTextFile(path, kScenarioFile, bytes, error) && ParseScenario(bytes, path, scenario, error);
}

}  // namespace sim
