// The sweep file, the runs it makes and what each axis changes in a run.
#include "sweep.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <unordered_set>

#include "plugin/plugin.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Sweep files are shared between authors: every count is bounded.
constexpr std::uintmax_t kMaxSweepBytes = 1U << 20U;
// Limits on what a sweep file may ask for. Each is checked while parsing, before any run is made.
constexpr std::size_t kMaxAxes = 16;
// Values on one axis, whether listed or made by a range.
constexpr int64_t kMaxAxisValues = 100000;
constexpr int64_t kMaxCombinations = 1000000000000LL;  // beyond this only a sample makes sense, and 1e12 is plenty
// A setting value is written into a settings file, so its length and its characters are limited.
constexpr std::size_t kMaxSettingValueChars = 64;
// Rounding of range values to their decimal places stops at this many.
constexpr int kMaxRangeDecimals = 9;

// The range of each quantity an axis may take.
constexpr double kMaxEntrySpeedKmh = 1000.0;
// Bounds both the beacon distance and the layout shift.
constexpr double kMaxLayoutMetres = 1e6;
// A frame axis value is read as ms or fps depending on its unit; the jitter shares this bound.
constexpr int32_t kMaxFrameValue = 1000;     // ms or fps, as in a scenario
// Scales every brake notch and the emergency brake together.
constexpr double kMaxBrakeFactor = 10.0;
constexpr double kMaxDecelerationKmhPerS = 1000.0;
constexpr double kMaxGradientPermille = 1000.0;
// The plug-in draws diameters 779 to 860 mm; within this many vehicle
// descriptions after a load every one of them comes up (860 mm last, at
// the 4599th).
constexpr int32_t kMinWheelMm = 779;
// Wheel axis values must be whole numbers in [kMinWheelMm, kMaxWheelMm] that FirstWheelDraws
// found.
constexpr int32_t kMaxWheelMm = 860;
// How many draws of the plug-in's generator FirstWheelDraws walks through.
constexpr int32_t kMaxWheelDraws = 10000;

// Thrown by Fail and caught only in ParseSweep, which puts the file name and line in front of
// `what`.
struct ParseError {
    std::string what;
};

// Ends the parse of the sweep file.
[[noreturn]] void Fail(const std::string& what) { throw ParseError{what}; }

// Decimal places written in a number token (9 for an exponent form).
int Decimals(const std::string& token) {
    // Examples: "0.25" gives 2, "10" gives 0, "1e-3" gives 9, and more than nine written decimals
    // give 9.
    if (token.find_first_of("eE") != std::string::npos) {
        return kMaxRangeDecimals;
    }
    const std::size_t point = token.find('.');
    return point == std::string::npos ? 0
                                      : std::min(kMaxRangeDecimals, static_cast<int>(token.size() - point - 1));
}

// to_chars without a format writes the shortest text that reads back to the same double, so "20.0"
// becomes "20".
std::string Shortest(double value) {
    if (value == 0.0) {
        // -0.0 compares equal to 0.0, so this assignment drops the sign.
        value = 0.0;  // no "-0"
    }
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// Splits at any whitespace; runs of spaces or tabs make no empty words.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// The first vehicle description after a load that draws each diameter.
std::map<int32_t, int32_t> FirstWheelDraws() {
    // A default-seeded mt19937 is stepped kMaxWheelDraws times. emplace keeps the first entry per
    // diameter, so each value is the earliest draw that gives that diameter, and diameters never
    // drawn are missing.
    std::map<int32_t, int32_t> first;
    std::mt19937 generator;  // the plug-in's own generator, from a fresh load
    for (int32_t draw = 1; draw <= kMaxWheelDraws; ++draw) {
        const uint32_t output = static_cast<uint32_t>(generator());
        first.emplace(WheelDiameterForRemainder(output % static_cast<uint32_t>(kWheelDrawModulus)), draw);
    }
    return first;
}

// What each axis kind is called in a sweep file, its column, unit word and
// range.
struct AxisSpec {
    // The keyword after "axis".
    const char* word;
    AxisKind kind;
    // The CSV column name. Some axis kinds replace it later with a name built from their signal,
    // notch, key or unit.
    const char* column;
    // The only unit word the axis accepts. Empty means plain numbers; frame and brake-factor apply
    // their own rules.
    const char* unit;
};
// Axis words are looked up here, and AxisNames lists them in this order for error messages.
constexpr AxisSpec kAxisSpecs[] = {
    {"entry-speed", AxisKind::EntrySpeed, "entry_speed_kmh", "km/h"},
    {"beacon-distance", AxisKind::BeaconDistance, "beacon_distance", "m"},
    {"layout-shift", AxisKind::LayoutShift, "layout_shift_m", "m"},
    {"frame", AxisKind::Frame, "frame", "ms"},
    {"frame-jitter", AxisKind::FrameJitter, "frame_jitter_ms", "ms"},
    {"brake-factor", AxisKind::BrakeFactor, "brake_factor", ""},
    {"brake-notch", AxisKind::BrakeNotch, "brake_notch", "km/h/s"},
    {"emergency", AxisKind::Emergency, "emergency_kmh_s", "km/h/s"},
    {"gradient", AxisKind::Gradient, "gradient_permille", "permille"},
    {"setting", AxisKind::Setting, "setting", ""},
    {"wheel", AxisKind::Wheel, "wheel_mm", "mm"},
};

// Fed one line at a time by ParseSweep, then Finish is called once. The scenario must be loaded
// before any axis, because axes are checked against its signals, beacons, brake notches and
// settings file. once_ keeps the line of each keyword allowed only once.
class Parser {
public:
    Parser(Sweep& sweep, const std::string& fileName) : w_(sweep), fileName_(fileName) {}

    // Everything from '#' on is a comment. line_ is set first so every Fail reports this line.
    void Line(const std::string& raw, int lineNumber) {
        line_ = lineNumber;
        const std::vector<std::string> words = Words(raw.substr(0, raw.find('#')));
        if (words.empty()) {
            return;
        }
        const std::string& keyword = words[0];
        if (keyword == "title") {
            Once("title");
            // The title is rebuilt from the raw line with single spaces. Example: "title   Fast
            // run  # x" gives "Fast run".
            const std::size_t at = raw.find("title") + 5;
            std::string rest = raw.substr(at, raw.find('#') == std::string::npos ? std::string::npos
                                                                                   : raw.find('#') - at);
            const std::vector<std::string> titleWords = Words(rest);
            w_.title.clear();
            for (const std::string& word : titleWords) {
                w_.title += (w_.title.empty() ? "" : " ") + word;
            }
        } else if (keyword == "scenario") {
            Once("scenario");
            // Exactly one word; the scenario is loaded at once, relative to the sweep file's
            // folder.
            if (words.size() != 2) {
                Fail("\"scenario\" takes one file name (without spaces), relative to the sweep file");
            }
            w_.scenarioFile = words[1];
            scenarioLine_ = line_;
            LoadBase();
        } else if (keyword == "seed") {
            Once("seed");
            // from_chars must use up the whole token. When the line does not have exactly one
            // value the token is empty and fails, and values above 4294967295 are refused.
            unsigned long long value = 0;
            const std::string& token = words.size() == 2 ? words[1] : std::string();
            const std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), value);
            if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size() || value > 0xFFFFFFFFULL) {
                Fail("\"seed\" takes one whole number from 0 to 4294967295");
            }
            w_.seed = static_cast<uint32_t>(value);
        } else if (keyword == "tolerance") {
            Once("tolerance");
            double value = 0.0;
            // A number with an optional "km/h" after it; three words are accepted only when the
            // third is that unit.
            if (words.size() < 2 || words.size() > 3 || !ReadFiniteDouble(words[1], value) ||
                (words.size() == 3 && words[2] != "km/h")) {
                Fail("\"tolerance\" takes one speed: tolerance 2 km/h");
            }
            if (value < 0.0 || value > kMaxEntrySpeedKmh) {
                Fail("the tolerance must lie between 0 and 1000 km/h");
            }
            w_.toleranceKmh = value;
        } else if (keyword == "axis") {
            Axis(words);
        } else {
            Fail("unknown keyword \"" + keyword + "\" (title, scenario, seed, tolerance or axis)");
        }
    }

    // line_ is reset to 0 so that errors about the whole file carry no line number.
    void Finish() {
        line_ = 0;
        if (w_.scenarioFile.empty()) {
            Fail("no scenario (\"scenario signal-stop.scn\", relative to the sweep file)");
        }
        if (w_.axes.empty()) {
            Fail("no axis (\"axis entry-speed 20 .. 120 step 10 km/h\")");
        }
    }

    int line() const { return line_; }

private:
    // A repeated keyword fails and names the line of the first one.
    void Once(const std::string& what) {
        const auto seen = once_.find(what);
        if (seen != once_.end()) {
            Fail("a second \"" + what + "\" (the first is on line " + std::to_string(seen->second) + ")");
        }
        once_[what] = line_;
    }

    // The scenario path is relative to the folder of the sweep file, not the working directory.
    void LoadBase() {
        const fs::path path = fs::path(fileName_).parent_path() / w_.scenarioFile;
        std::string error;
        if (!LoadScenario(path.string(), w_.base, error)) {
            Fail("the scenario: " + error);
        }
    }

    // scenarioLine_ stays 0 until a scenario line is read. Fail does not return, so the base is
    // returned only once it is loaded.
    const Scenario& Base() const {
        if (scenarioLine_ == 0) {
            Fail("\"scenario\" must come before the axes");
        }
        return w_.base;
    }

    // Steps in order: find the kind, require the base scenario, enforce the axis limit, read the
    // kind's leading word, reject duplicates, read the values, check their ranges, then guard the
    // combination count.
    void Axis(const std::vector<std::string>& words) {
        if (words.size() < 2) {
            Fail("\"axis\" needs a name (" + AxisNames() + ")");
        }
        const AxisSpec* spec = nullptr;
        for (const AxisSpec& s : kAxisSpecs) {
            if (words[1] == s.word) {
                spec = &s;
            }
        }
        if (spec == nullptr) {
            Fail("unknown axis \"" + words[1] + "\" (" + AxisNames() + ")");
        }
        const Scenario& base = Base();
        // This runs after Base(), so a missing scenario is reported before the axis limit.
        if (w_.axes.size() >= kMaxAxes) {
            Fail("more than " + std::to_string(kMaxAxes) + " axes");
        }
        SweepAxis axis;
        axis.kind = spec->kind;
        axis.name = spec->word;
        axis.column = spec->column;
        axis.unit = spec->unit;
        axis.line = line_;
        std::size_t next = 2;
        switch (axis.kind) {
            // A non-number word names the signal, and the last signal with that name wins.
            // Otherwise the first signal with initial state 0 is used; the loop stops at the first
            // match.
            case AxisKind::BeaconDistance: {
                // An optional signal name; else the first signal at stop.
                if (next < words.size() && !IsNumber(words[next])) {
                    for (std::size_t i = 0; i < base.signals.size(); ++i) {
                        if (base.signals[i].name == words[next]) {
                            axis.signalIndex = static_cast<int>(i);
                        }
                    }
                    if (axis.signalIndex < 0) {
                        Fail("the scenario has no signal \"" + words[next] + "\"");
                    }
                    ++next;
                } else {
                    for (std::size_t i = 0; i < base.signals.size() && axis.signalIndex < 0; ++i) {
                        if (base.signals[i].initialState == 0) {
                            axis.signalIndex = static_cast<int>(i);
                        }
                    }
                    if (axis.signalIndex < 0) {
                        Fail("the scenario has no signal at stop; name the signal: axis beacon-distance S1 ...");
                    }
                }
                const Signal& signal = base.signals[static_cast<std::size_t>(axis.signalIndex)];
                // The axis moves a beacon, so the signal needs at least one beacon that names it.
                const bool named = std::any_of(base.beacons.begin(), base.beacons.end(),
                                               [&](const Beacon& b) { return b.signalIndex == axis.signalIndex; });
                if (!named) {
                    Fail("no beacon of the scenario names signal " + signal.name + " (beacon ... signal " +
                         signal.name + ")");
                }
                // The column carries the signal's name, such as beacon_distance_S1_m, so that two
                // signals can each have an axis.
                axis.name += " " + signal.name;
                axis.column = "beacon_distance_" + signal.name + "_m";
                break;
            }
            case AxisKind::BrakeNotch: {
                int32_t notch = 0;
                const std::string token = next < words.size() ? words[next] : std::string();
                // The notch must be a whole number from 1 up to the vehicle's brake notches.
                const std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), notch);
                if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size() || notch < 1 ||
                    notch > base.vehicle.brakeNotches) {
                    Fail("\"brake-notch\" takes the notch first, 1 to " + std::to_string(base.vehicle.brakeNotches) +
                         ": axis brake-notch " + std::to_string(base.vehicle.brakeNotches) + " 2.4 3.2 km/h/s");
                }
                ++next;
                axis.notch = notch;
                axis.name += " " + std::to_string(notch);
                axis.column = "brake_notch" + std::to_string(notch) + "_kmh_s";
                break;
            }
            case AxisKind::Setting: {
                const std::string given = next < words.size() ? words[next] : std::string();
                // An empty key means the plug-in reads no such setting; the error lists the keys
                // it does read.
                axis.settingKey = CanonicalSettingKey(given);
                if (axis.settingKey.empty()) {
                    std::string known;
                    for (const Setting& s : PluginSettingDefaults()) {
                        known += (known.empty() ? "" : ", ") + s.key;
                    }
                    Fail("unknown settings key \"" + given + "\" (the plug-in reads " + known + ")");
                }
                // Without a settings file a setting value could never reach the plug-in.
                if (!base.writeSettingsFile) {
                    Fail("the scenario writes no settings file (settings-file none), so no setting can vary");
                }
                ++next;
                axis.name += " " + axis.settingKey;
                axis.column = "setting_" + axis.settingKey;
                break;
            }
            default:
                break;
        }
        for (const SweepAxis& other : w_.axes) {
            // The column alone would not catch a second frame axis, because UnitOf renames the
            // first one to frame_ms or frame_fps only after this check; the kind test covers that
            // case.
            if (other.column == axis.column || (other.kind == axis.kind && axis.kind == AxisKind::Frame)) {
                Fail("a second axis " + axis.name + " (the first is on line " + std::to_string(other.line) + ")");
            }
        }
        Values(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(next), words.end()), axis);
        Check(axis, base);
        // Divides before multiplying, so the product never exceeds 1e12 and never overflows.
        // Example: 1e8 combinations so far and 100000 new values fail, because 1e12 / 1e5 = 1e7.
        if (w_.combinations > kMaxCombinations / static_cast<int64_t>(axis.values.size())) {
            Fail("the axes make more than 1e12 combinations");
        }
        w_.combinations *= static_cast<int64_t>(axis.values.size());
        w_.axes.push_back(axis);
    }

    static std::string AxisNames() {
        std::string names;
        for (const AxisSpec& s : kAxisSpecs) {
            names += (names.empty() ? "" : ", ") + std::string(s.word);
        }
        return names;
    }

    static bool IsNumber(const std::string& token) {
        double value = 0.0;
        return ReadFiniteDouble(token, value);
    }

    // "<a> <b> ... [unit]" or "<from> .. <to> step <step> [unit]".
    void Values(std::vector<std::string> tokens, SweepAxis& axis) {
        const bool isSetting = axis.kind == AxisKind::Setting;
        // The unit word, when the last token is not a value.
        std::string unit;
        if (!tokens.empty() && !IsNumber(tokens.back()) && !(isSetting && tokens.size() == 1)) {
            const bool unitWord = tokens.back() == "km/h" || tokens.back() == "m" || tokens.back() == "ms" ||
                                  tokens.back() == "fps" || tokens.back() == "%" || tokens.back() == "km/h/s" ||
                                  tokens.back() == "permille" || tokens.back() == "mm";
            if (unitWord || !isSetting) {
                unit = tokens.back();
                tokens.pop_back();
            }
        }
        UnitOf(axis, unit);
        if (tokens.empty()) {
            Fail("axis " + axis.name + " has no values");
        }
        // The range form is recognised only when the second token is "..".
        if (tokens.size() >= 2 && tokens[1] == "..") {
            Range(tokens, axis);
            return;
        }
        if (static_cast<int64_t>(tokens.size()) > kMaxAxisValues) {
            Fail("axis " + axis.name + " has more than " + std::to_string(kMaxAxisValues) + " values");
        }
        for (const std::string& token : tokens) {
            double value = 0.0;
            if (token == "..") {
                Fail("a range reads \"<from> .. <to> step <step>\"");
            }
            if (isSetting) {
                // Setting values stay as text. A numeric value also gets its number, and any other
                // gets NaN in values so that values and texts stay aligned.
                if (token.size() > kMaxSettingValueChars || token.find_first_of(",\"") != std::string::npos) {
                    Fail("setting value \"" + token + "\" must be at most 64 characters, without , or \"");
                }
                axis.values.push_back(ReadFiniteDouble(token, value) ? value : std::numeric_limits<double>::quiet_NaN());
                axis.texts.push_back(token);
                continue;
            }
            if (!ReadFiniteDouble(token, value)) {
                Fail("value \"" + token + "\" of axis " + axis.name + " is not a number");
            }
            axis.values.push_back(value);
            // Texts get the shortest form, so "20.0" and "20" name the same value in error
            // messages and columns.
            axis.texts.push_back(Shortest(value));
        }
    }

    // Rounding keeps as many decimals as the start and the step show; the end does not count.
    void Range(const std::vector<std::string>& tokens, SweepAxis& axis) {
        double from = 0.0;
        double to = 0.0;
        double step = 0.0;
        if (tokens.size() != 5 || tokens[3] != "step" || !ReadFiniteDouble(tokens[0], from) || !ReadFiniteDouble(tokens[2], to) ||
            !ReadFiniteDouble(tokens[4], step)) {
            Fail("a range reads \"<from> .. <to> step <step>\", each a number");
        }
        if (!(step > 0.0)) {
            Fail("the step of a range must be above 0");
        }
        if (to < from) {
            Fail("a range runs upwards: " + tokens[0] + " .. " + tokens[2] + " has its end below its start");
        }
        // The 1e-9 absorbs float error. (1.2 - 0.8) / 0.1 comes out just under 4, and flooring
        // that without the margin would lose the last value. 20 .. 120 step 10 gives 11 values.
        const double count = std::floor((to - from) / step + 1e-9) + 1.0;
        // The count is checked before anything is pushed, so a tiny step cannot fill memory.
        if (count > static_cast<double>(kMaxAxisValues)) {
            Fail("axis " + axis.name + " has more than " + std::to_string(kMaxAxisValues) + " values");
        }
        // Values rounded to the decimals written, so that 0.8 .. 1.2 step 0.1
        // gives 0.9 and not 0.9000000000000001.
        const double scale = std::pow(10.0, std::max(Decimals(tokens[0]), Decimals(tokens[4])));
        for (int64_t i = 0; i < static_cast<int64_t>(count); ++i) {
            const double value = std::round((from + static_cast<double>(i) * step) * scale) / scale;
            axis.values.push_back(value);
            axis.texts.push_back(Shortest(value));
        }
    }

    // Settles the unit and, for frame and brake-factor, the column. Frame needs ms or fps.
    // Brake-factor takes a plain factor or %. Any other axis takes nothing or its spec's unit
    // word.
    static void UnitOf(SweepAxis& axis, const std::string& unit) {
        if (axis.kind == AxisKind::Frame) {
            if (unit != "ms" && unit != "fps") {
                Fail("axis frame needs its unit, ms or fps: axis frame 16 .. 100 step 12 ms");
            }
            axis.framesPerSecond = unit == "fps";
            axis.unit = unit;
            axis.column = axis.framesPerSecond ? "frame_fps" : "frame_ms";
            return;
        }
        if (axis.kind == AxisKind::BrakeFactor) {
            if (!unit.empty() && unit != "%") {
                Fail("axis brake-factor takes a factor (1 is the vehicle as it is) or percent (%)");
            }
            axis.percent = unit == "%";
            axis.unit = unit;
            axis.column = axis.percent ? "brake_percent" : "brake_factor";
            return;
        }
        if (!unit.empty() && unit != axis.unit) {
            Fail("axis " + axis.name + " is in " + (axis.unit.empty() ? std::string("plain numbers") : axis.unit) +
                 ", not " + unit);
        }
    }

    // Each value within what the plug-in and the train model can take.
    void Check(SweepAxis& axis, const Scenario& base) {
        // Built once per process on first use and shared by all later wheel axes.
        static const std::map<int32_t, int32_t> firstDraws = FirstWheelDraws();
        for (std::size_t i = 0; i < axis.values.size(); ++i) {
            const double v = axis.values[i];
            const std::string& text = axis.texts[i];
            const auto outside = [&](const std::string& range) {
                Fail("axis " + axis.name + ": " + text + (axis.unit.empty() ? "" : " " + axis.unit) +
                     " is outside " + range);
            };
            // Frame, jitter and wheel values must be whole numbers.
            const bool whole = v == std::floor(v);
            switch (axis.kind) {
                case AxisKind::EntrySpeed:
                    if (v < 0.0 || v > kMaxEntrySpeedKmh) {
                        outside("0 to 1000 km/h");
                    }
                    break;
                case AxisKind::BeaconDistance:
                    // Written as !(v > 0) so that zero is refused as well as negatives.
                    if (!(v > 0.0) || v > kMaxLayoutMetres) {
                        outside("(0, 1000000] m: the beacon stands before its signal");
                    }
                    break;
                case AxisKind::LayoutShift:
                    if (std::fabs(v) > kMaxLayoutMetres) {
                        outside("-1000000 to 1000000 m");
                    }
                    break;
                case AxisKind::Frame:
                    if (!whole || v < 1.0 || v > kMaxFrameValue) {
                        outside("the whole numbers 1 to 1000");
                    }
                    break;
                case AxisKind::FrameJitter:
                    if (!whole || v < 0.0 || v > kMaxFrameValue) {
                        outside("the whole numbers 0 to 1000 ms");
                    }
                    break;
                case AxisKind::BrakeFactor: {
                    // With %, 50 means a factor of 0.5.
                    const double factor = axis.percent ? v / 100.0 : v;
                    if (!(factor > 0.0) || factor > kMaxBrakeFactor) {
                        outside(axis.percent ? "(0, 1000] %" : "(0, 10]");
                    }
                    break;
                }
                case AxisKind::BrakeNotch:
                    if (v < 0.0 || v > kMaxDecelerationKmhPerS) {
                        outside("0 to 1000 km/h/s");
                    }
                    break;
                case AxisKind::Emergency:
                    if (!(v > 0.0) || v > kMaxDecelerationKmhPerS) {
                        outside("(0, 1000] km/h/s");
                    }
                    break;
                case AxisKind::Gradient:
                    if (std::fabs(v) > kMaxGradientPermille) {
                        outside("-1000 to 1000 permille");
                    }
                    break;
                case AxisKind::Setting:
                    break;
                // Beyond the range check, the diameter must appear within the first kMaxWheelDraws
                // draws. The index of that first draw is stored in wheelDraws, which runs parallel
                // to the values.
                case AxisKind::Wheel: {
                    if (!whole || v < kMinWheelMm || v > kMaxWheelMm) {
                        outside("779 to 860 mm, the diameters the plug-in draws");
                    }
                    const auto found = firstDraws.find(static_cast<int32_t>(v));
                    if (found == firstDraws.end()) {
                        Fail("axis wheel: the plug-in does not draw " + text + " mm within the first " +
                             std::to_string(kMaxWheelDraws) + " vehicle descriptions");
                    }
                    axis.wheelDraws.push_back(found->second);
                    break;
                }
            }
        }
        (void)base;
    }

    Sweep& w_;
    std::string fileName_;
    int line_ = 0;
    int scenarioLine_ = 0;
    std::map<std::string, int> once_;
};

// The speed of the scenario's first speed-keeping driver with a speed, or
// -1 when it has none.
double CruiseSpeedKmh(const Scenario& scenario) {
    for (const ScriptLine& entry : scenario.script) {
        if (entry.action.kind == ActionKind::Hold && entry.action.speedKmh > 0.0) {
            return entry.action.speedKmh;
        }
    }
    return -1.0;
}

// Moves every route position (signals, marks, beacons, gradient starts, position triggers, metre
// ranges of expectations and the end position) by the same amount. The start position and time
// ranges stay as they are.
void ShiftLayout(Scenario& sc, double byM) {
    for (Signal& s : sc.signals) {
        s.positionM += byM;
    }
    for (Mark& m : sc.marks) {
        m.positionM += byM;
    }
    for (Beacon& b : sc.beacons) {
        b.positionM += byM;
    }
    for (Gradient& g : sc.gradients) {
        g.fromM += byM;
    }
    for (ScriptLine& entry : sc.script) {
        if (entry.trigger.kind == TriggerKind::Position) {
            entry.trigger.positionM += byM;
        }
    }
    for (Expectation& e : sc.expectations) {
        if (e.hasRange && !e.rangeInSeconds) {
            e.from += byM;
            e.to += byM;
        }
    }
    if (sc.hasEndPosition) {
        sc.endPositionM += byM;
    }
}

// Moves the first beacon naming the signal to `distanceM` before it. The
// point the beacon reports stays where it was: its distance grows by what
// the beacon moved back.
void PlaceFirstBeacon(Scenario& sc, int signalIndex, double distanceM) {
    const double signalM = sc.signals[static_cast<std::size_t>(signalIndex)].positionM;
    for (Beacon& b : sc.beacons) {
        if (b.signalIndex != signalIndex) {
            continue;
        }
        const double newM = signalM - distanceM;
        // A distance equal to the gap the reader worked out becomes the new gap: a signal at 1000
        // m and a beacon moved to 400 m before it report 400. Any other distance keeps its offset:
        // a beacon at 700 m reporting 280, moved to 600 m, reports 380.
        if (b.distanceM == static_cast<float>(signalM - b.positionM)) {
            b.distanceM = static_cast<float>(signalM - newM);  // the distance to the signal, as the reader made it
        } else {
            b.distanceM = static_cast<float>(static_cast<double>(b.distanceM) + (b.positionM - newM));
        }
        b.positionM = newM;
        break;
    }
    std::stable_sort(sc.beacons.begin(), sc.beacons.end(),
                     [](const Beacon& a, const Beacon& b) { return a.positionM < b.positionM; });
}

// The start speed is set, brake and power are cleared, and every hold at the cruising speed is
// changed. The new hold at 0 ms is put at the front of the script.
void SetEntrySpeed(Scenario& sc, double speedKmh) {
    // The train arrives at this speed, brakes and power off, and the
    // speed-keeping driver keeps it from the first frame: every hold at the
    // scenario's cruising speed (its first hold) keeps this speed instead.
    const double cruiseKmh = CruiseSpeedKmh(sc);
    sc.startSpeedKmh = speedKmh;
    sc.startBrake = 0;
    sc.startPower = 0;
    // With no cruising hold only the start state changes, and no hold is added.
    if (cruiseKmh <= 0.0) {
        return;
    }
    for (ScriptLine& entry : sc.script) {
        if (entry.action.kind == ActionKind::Hold && entry.action.speedKmh == cruiseKmh) {
            entry.action.speedKmh = speedKmh;
        }
    }
    ScriptLine hold;
    hold.trigger.kind = TriggerKind::Time;
    hold.trigger.timeMs = 0;
    hold.action.kind = ActionKind::Hold;
    hold.action.speedKmh = speedKmh;
    sc.script.insert(sc.script.begin(), hold);
}

// Replaces the value of an existing key, or appends the key when the scenario has none.
void SetSetting(Scenario& sc, const std::string& key, const std::string& value) {
    for (Setting& s : sc.settings) {
        if (s.key == key) {
            s.value = value;
            return;
        }
    }
    sc.settings.push_back(Setting{key, value});
}

}  // namespace

// Works on a fresh Sweep each time. A UTF-8 byte order mark and a trailing CR per line are removed
// before parsing. Any ParseError becomes false with "file:line: what".
bool ParseSweep(const std::string& text, const std::string& fileName, Sweep& sweep, std::string& error) {
    sweep = Sweep{};
    sweep.file = fileName;
    Parser parser(sweep, fileName);
    const char kByteOrderMark[] = "\xEF\xBB\xBF";
    std::istringstream stream(text.compare(0, 3, kByteOrderMark) == 0 ? text.substr(3) : text);
    std::string line;
    int lineNumber = 0;
    try {
        while (std::getline(stream, line)) {
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // TextFault's message is written for scenario files, so its advice about a scenario is
            // reworded to speak of the sweep file.
            std::string fault = TextFault(line);
            if (!fault.empty()) {
                // The reader's words are for scenarios; this is a sweep file.
                for (const std::string scenarioWord : {"(a scenario is", "(save the scenario as"}) {
                    const std::size_t at = fault.find(scenarioWord);
                    if (at != std::string::npos) {
                        // The search starts inside the matched phrase, so only the word "scenario"
                        // there is replaced.
                        fault.replace(fault.find("scenario", at), 8, "sweep file");
                    }
                }
                error = fileName + ":" + std::to_string(lineNumber) + ": " + fault;
                return false;
            }
            parser.Line(line, lineNumber);
        }
        parser.Finish();
    } catch (const ParseError& fault) {
        // The line number is left out when it is 0, as for the errors Finish raises.
        error = fileName + ":" + (parser.line() > 0 ? std::to_string(parser.line()) + ":" : "") + " " + fault.what;
        return false;
    }
    // A sweep with no title takes the scenario's title, and failing that "sweep".
    if (sweep.title.empty()) {
        sweep.title = sweep.base.title.empty() ? std::string("sweep") : sweep.base.title;
    }
    return true;
}

// The file must be a regular file of at most kMaxSweepBytes. If its size cannot be read the check
// is skipped and the read decides.
bool LoadSweep(const std::string& path, Sweep& sweep, std::string& error) {
    std::error_code fault;
    const fs::file_status status = fs::status(path, fault);
    if (!fs::is_regular_file(status)) {
        error = Printable(path) + ": " + (!fs::exists(status) ? "no such sweep file" : "is not a sweep file");
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, fault);
    if (!fault && size > kMaxSweepBytes) {
        error = Printable(path) + ": " + std::to_string(size) + " bytes is too large for a sweep file (at most " +
                std::to_string(kMaxSweepBytes) + ")";
        return false;
    }
    // Binary mode keeps the CR characters, which ParseSweep removes itself.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
        error = Printable(path) + ": cannot read the sweep file";
        return false;
    }
    return ParseSweep(text.str(), path, sweep, error);
}

// Reads the run number as a mixed-radix number in which the last axis changes fastest. Example:
// axes of 3 and 4 values and run 7 give 7 % 4 = 3 for the last axis and 1 % 3 = 1 for the first.
std::vector<std::size_t> AxisValueIndexes(const Sweep& sweep, int64_t run) {
    std::vector<std::size_t> indexes(sweep.axes.size());
    for (std::size_t a = sweep.axes.size(); a-- > 0;) {
        const int64_t count = static_cast<int64_t>(sweep.axes[a].values.size());
        indexes[a] = static_cast<std::size_t>(run % count);
        run /= count;
    }
    return indexes;
}

// The runs to make, in ascending order. shard counts from 1, and each shard takes every shards-th
// entry starting at the shard-th.
std::vector<int64_t> SweepRuns(const Sweep& sweep, int64_t sample, int64_t shard, int64_t shards) {
    std::vector<int64_t> chosen;
    // A sample of zero, or one no smaller than the combination count, means every run.
    if (sample > 0 && sample < sweep.combinations) {
        // Floyd's choice of `sample` distinct runs, from the raw words of a
        // 64-bit generator so that every build draws the same runs.
        std::mt19937_64 generator(sweep.seed);
        std::unordered_set<int64_t> taken;
        // For each j from N - sample to N - 1, a t is drawn in [0, j]. j is taken when t is
        // already taken, which gives exactly `sample` distinct runs.
        for (int64_t j = sweep.combinations - sample; j < sweep.combinations; ++j) {
            const int64_t t = static_cast<int64_t>(generator() % static_cast<uint64_t>(j + 1));
            taken.insert(taken.count(t) != 0 ? j : t);
        }
        chosen.assign(taken.begin(), taken.end());
        std::sort(chosen.begin(), chosen.end());
        if (shards <= 1) {
            return chosen;
        }
        std::vector<int64_t> slice;
        for (std::size_t i = static_cast<std::size_t>(shard - 1); i < chosen.size();
             i += static_cast<std::size_t>(shards)) {
            slice.push_back(chosen[i]);
        }
        return slice;
    }
    // Every run, or every shards-th from the shard-th on.
    const int64_t step = std::max<int64_t>(shards, 1);
    // Example: 3 shards, shard 2 makes runs 1, 4, 7 and so on.
    for (int64_t run = shards <= 1 ? 0 : shard - 1; run < sweep.combinations; run += step) {
        chosen.push_back(run);
    }
    return chosen;
}

// Starts from the base scenario and default options on every call, so runs never leak into one
// another. Axes apply in file order, and order matters: a notch value set after brake-factor
// overrides the scaled value, and a beacon distance after a layout shift is measured from the
// shifted signal.
void ApplyAxes(const Sweep& sweep, int64_t run, Scenario& sc, RunOptions& options) {
    sc = sweep.base;
    options.wheelDraws = 1;
    options.frameJitterMs = 0;
    // The jitter of each run has a seed of its own, from the sweep's seed
    // and the run (seed_seq mixes them the same way in every build).
    std::seed_seq mix{sweep.seed, static_cast<uint32_t>(run), static_cast<uint32_t>(run >> 32)};
    uint32_t seed[1] = {0};
    mix.generate(seed, seed + 1);
    options.jitterSeed = seed[0];
    const std::vector<std::size_t> at = AxisValueIndexes(sweep, run);
    for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
        const SweepAxis& axis = sweep.axes[a];
        const double v = axis.values[at[a]];
        switch (axis.kind) {
            case AxisKind::EntrySpeed:
                SetEntrySpeed(sc, v);
                break;
            case AxisKind::BeaconDistance:
                PlaceFirstBeacon(sc, axis.signalIndex, v);
                break;
            case AxisKind::LayoutShift:
                ShiftLayout(sc, v);
                break;
            case AxisKind::Frame:
                // Only one of frameMs and framesPerSecond is nonzero, depending on the axis unit.
                sc.frameMs = axis.framesPerSecond ? 0 : static_cast<int32_t>(v);
                sc.framesPerSecond = axis.framesPerSecond ? static_cast<int32_t>(v) : 0;
                break;
            case AxisKind::FrameJitter:
                options.frameJitterMs = static_cast<int32_t>(v);
                break;
            case AxisKind::BrakeFactor: {
                const double factor = axis.percent ? v / 100.0 : v;
                for (double& d : sc.vehicle.brakeKmhPerS) {
                    d *= factor;
                }
                sc.vehicle.emergencyKmhPerS *= factor;
                break;
            }
            case AxisKind::BrakeNotch:
                // Notches count from 1 in the sweep file but from 0 in the vector.
                sc.vehicle.brakeKmhPerS[static_cast<std::size_t>(axis.notch - 1)] = v;
                break;
            case AxisKind::Emergency:
                sc.vehicle.emergencyKmhPerS = v;
                break;
            case AxisKind::Gradient:
                for (Gradient& g : sc.gradients) {
                    g.permille += v;
                }
                // From the start of the world: the route before the first
                // gradient was level.
                sc.gradients.insert(sc.gradients.begin(), Gradient{std::numeric_limits<double>::lowest(), v});
                break;
            case AxisKind::Setting:
                // The setting gets the text exactly as written, not the parsed number.
                SetSetting(sc, axis.settingKey, axis.texts[at[a]]);
                break;
            case AxisKind::Wheel:
                // The draw index that Check recorded for this diameter.
                options.wheelDraws = axis.wheelDraws[at[a]];
                break;
        }
    }
}

}  // namespace sim
