// The sweep file: its statements, its axes and the values each takes; the
// sweep's identity; and the axis values worth a warning.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "binding/wheel.h"
#include "layout/layout.h"
#include "output/numbers.h"
#include "scenario/settings.h"
#include "sweep/sweep.h"
#include "text/lines.h"
#include "text/paths.h"
#include "text/tokens.h"

namespace sim {

namespace {


// Sweep files are shared between authors: every count is bounded.
constexpr TextFileKind kSweepFile{"sweep file", "sweep file", 1U << 20U};
// At most 16 axes. Axis refuses the seventeenth before it reads any of that axis's values.
constexpr std::size_t kMaxAxes = 16;
// Caps both a written list of values and the count a range would expand to. Both are checked
// before any value is stored.
constexpr int64_t kMaxAxisValues = 100000;
// Axis compares against this by division, so the running product never has to be formed past the
// cap. With 1e8 combinations so far, an axis of 20000 values is refused, since 1e12 / 20000 = 5e7.
constexpr int64_t kMaxCombinations = 1000000000000LL;  // beyond this only a sample makes sense, and 1e12 is plenty
// Setting values are kept as texts. Values checks their length and refuses a comma or a double
// quote in them.
constexpr std::size_t kMaxSettingValueChars = 64;
// Caps the decimals Range rounds to, so its rounding scale is at most 1e9.
constexpr int kMaxRangeDecimals = 9;

// The range of each quantity an axis may take.
constexpr double kMaxEntrySpeedKmh = 1000.0;
// Bounds both beacon distances and layout shifts, in metres.
constexpr double kMaxLayoutMetres = 1e6;
// Frame and frame-jitter values must also be whole numbers.
constexpr int32_t kMaxFrameValue = 1000;     // ms or fps, as in a scenario
// Applied after a percent value has been divided by 100.
constexpr double kMaxBrakeFactor = 10.0;
// Shared by the brake-notch and emergency axes.
constexpr double kMaxDecelerationKmhPerS = 1000.0;
constexpr double kMaxGradientPermille = 1000.0;

// Decimal places written in a number token (9 for an exponent form).
int Decimals(const std::string& token) {
    // An exponent form gives no plain count of written decimals, so the cap is used and Range
    // rounds at the finest scale.
    if (token.find_first_of("eE") != std::string::npos) {
        return kMaxRangeDecimals;
    }
    // Counts the characters after the point: "0.25" gives 2, "10" gives 0, and "1.1234567890" is
    // capped at 9.
    const std::size_t point = token.find('.');
    return point == std::string::npos ? 0
                                      : std::min(kMaxRangeDecimals, static_cast<int>(token.size() - point - 1));
}

// What each axis kind is called in a sweep file, its column, unit word and
// range.
struct AxisSpec {
    // The name written after "axis". Axis looks it up with FindEntry against words[0].
    const char* word;
    AxisKind kind;
    // The runs.csv column. Axis or UnitOf replace it for kinds that take a signal, notch, key or
    // unit.
    const char* column;
    // The unit word UnitOf expects, where an empty one means plain numbers. Frame and brake-factor
    // axes choose theirs in UnitOf instead.
    const char* unit;
};
// AxisNames lists the axes in this order in its error messages.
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

// Takes each sweep statement, fills the Sweep in place, and at the end checks that the required
// statements were seen. The scenario must be read before any axis, because axes check their values
// against it.
class SweepReader : public StatementReader {
public:
    // Keeps a reference to the sweep, so the sweep must outlive the reader. fileName_ is used to
    // find the scenario beside the sweep file.
    SweepReader(Sweep& sweep, const std::string& fileName) : w_(sweep), fileName_(fileName) {}

    // Filled by LoadBase. ParseSweep feeds it into the identity, so an edited scenario gives a
    // different sweep identity.
    std::string scenarioText;  // the scenario's bytes, for the sweep's identity

    // Dispatches on the first token through kKeywords to the member for that keyword, handing it
    // the remaining words.
    void Statement(Tokens& t) override {
        const std::string keyword = t.Take("keyword");
        const Keyword* entry = FindEntry(kKeywords, keyword);
        if (entry == nullptr) {
            Fail("unknown keyword \"" + keyword + "\" (title, scenario, seed, tolerance or axis)");
        }
        (this->*entry->read)(t.RestWords());
    }

    // A scenario and at least one axis are required. Seed, tolerance and title may be left out.
    void Finish() override {
        if (w_.scenarioFile.empty()) {
            Fail("no scenario (\"scenario signal-stop.scn\", relative to the sweep file)");
        }
        if (w_.axes.empty()) {
            Fail("no axis (\"axis entry-speed 20 .. 120 step 10 km/h\")");
        }
    }

private:
    using Words = std::vector<std::string>;
    // Pairs a keyword with the member function that reads its words.
    struct Keyword {
        const char* word;
        void (SweepReader::*read)(const Words&);
    };
    static const Keyword kKeywords[5];

    // Joins the words with single spaces. An empty title is replaced later in ParseSweep by the
    // scenario's title, or by "sweep".
    void Title(const Words& words) {
        Once("title");
        w_.title.clear();
        for (const std::string& word : words) {
            w_.title += (w_.title.empty() ? "" : " ") + word;
        }
    }

    // Loads the scenario at once, so every axis that follows can check its values against it.
    void ScenarioFile(const Words& words) {
        Once("scenario");
        if (words.size() != 1) {
            Fail("\"scenario\" takes one file name (without spaces), relative to the sweep file");
        }
        w_.scenarioFile = words[0];
        // A nonzero line marks that the scenario has been read. Base refuses axes while it is
        // still 0.
        scenarioLine_ = line;
        LoadBase();
    }

    void Seed(const Words& words) {
        Once("seed");
        uint64_t value = 0;
        // The bound passed to ReadUnsigned keeps the value within uint32_t, so the cast below
        // keeps every bit.
        if (words.size() != 1 || !ReadUnsigned(words[0], 0xFFFFFFFFULL, value)) {
            Fail("\"seed\" takes one whole number from 0 to 4294967295");
        }
        w_.seed = static_cast<uint32_t>(value);
    }

    void Tolerance(const Words& words) {
        Once("tolerance");
        double value = 0.0;
        // Accepts "tolerance 2" or "tolerance 2 km/h". A different unit or a third word is
        // refused.
        if (words.empty() || words.size() > 2 || !ReadFiniteDouble(words[0], value) ||
            (words.size() == 2 && words[1] != "km/h")) {
            Fail("\"tolerance\" takes one speed: tolerance 2 km/h");
        }
        if (value < 0.0 || value > kMaxEntrySpeedKmh) {
            Fail("the tolerance must lie between 0 and 1000 km/h");
        }
        w_.toleranceKmh = value;
    }

    void LoadBase() {
        std::string error;
        // The path is resolved beside the sweep file. scenarioText receives the bytes that were
        // read, for the identity.
        if (!LoadScenario(PathBesideFile(fileName_, w_.scenarioFile), w_.base, error, &scenarioText)) {
            Fail("the scenario: " + error);
        }
    }

    // Every axis goes through this, so no axis reaches its checks without a loaded base scenario.
    const Scenario& Base() const {
        if (scenarioLine_ == 0) {
            Fail("\"scenario\" must come before the axes");
        }
        return w_.base;
    }

    // Builds one axis. It finds the kind and reads any qualifier the kind needs (a signal, a notch
    // or a setting key). It then refuses a duplicate column, reads and checks the values, and
    // multiplies their count into the combinations.
    void Axis(const Words& words) {
        if (words.empty()) {
            Fail("\"axis\" needs a name (" + AxisNames() + ")");
        }
        const AxisSpec* spec = FindEntry(kAxisSpecs, words[0]);
        if (spec == nullptr) {
            Fail("unknown axis \"" + words[0] + "\" (" + AxisNames() + ")");
        }
        // Called after the name lookup, so an unknown axis name is reported even when no scenario
        // has come yet.
        const Scenario& base = Base();
        if (w_.axes.size() >= kMaxAxes) {
            Fail("more than " + std::to_string(kMaxAxes) + " axes");
        }
        SweepAxis axis;
        axis.kind = spec->kind;
        axis.name = spec->word;
        axis.column = spec->column;
        axis.unit = spec->unit;
        axis.line = line;
        // Index of the first value token. Each qualifier that is read moves it on by one.
        std::size_t next = 1;
        switch (axis.kind) {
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
                    // The loop stops at the first signal whose initialState is 0, which is the
                    // signal at stop.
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
                // This axis varies the beacon tied to the signal, so at least one beacon must name
                // it.
                const bool named = std::any_of(base.beacons.begin(), base.beacons.end(),
                                               [&](const Beacon& b) { return b.signalIndex == axis.signalIndex; });
                if (!named) {
                    Fail("no beacon of the scenario names signal " + signal.name + " (beacon ... signal " +
                         signal.name + ")");
                }
                axis.name += " " + signal.name;
                // Putting the signal name in the column lets each signal have its own
                // beacon-distance axis without tripping the duplicate check.
                axis.column = "beacon_distance_" + signal.name + "_m";
                break;
            }
            case AxisKind::BrakeNotch: {
                int32_t notch = 0;
                const std::string token = next < words.size() ? words[next] : std::string();
                // The notch as a plain number: no sign.
                if (token.empty() || token[0] == '+' || ReadInt(token, notch) != IntRead::Ok || notch < 1 ||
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
                // The key goes into both the name and the column, so axes on different keys do not
                // collide.
                axis.settingKey = PluginSettingKey(next < words.size() ? words[next] : std::string());
                // A setting axis varies the written settings file, so a scenario that writes none
                // gives it nothing to vary.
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
            // Here the new frame axis still has the spec column "frame", while a stored one
            // already holds frame_ms or frame_fps. A column match alone would miss it, so frame
            // axes are compared by kind.
            if (other.column == axis.column || (other.kind == axis.kind && axis.kind == AxisKind::Frame)) {
                Fail("a second axis " + axis.name + " (the first is on line " + std::to_string(other.line) + ")");
            }
        }
        // Only the tokens after any qualifier are read as values and unit.
        Values(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(next), words.end()), axis);
        Check(axis, base);
        // axis.values is never empty here: Values refuses an axis without values, and a range
        // gives at least one.
        if (w_.combinations > kMaxCombinations / static_cast<int64_t>(axis.values.size())) {
            Fail("the axes make more than 1e12 combinations");
        }
        w_.combinations *= static_cast<int64_t>(axis.values.size());
        w_.axes.push_back(axis);
    }

    // Comma-separated axis words, used in error messages.
    static std::string AxisNames() {
        std::string names;
        for (const AxisSpec& s : kAxisSpecs) {
            names += (names.empty() ? "" : ", ") + std::string(s.word);
        }
        return names;
    }

    // A token counts as a number when it reads as a finite double. This is how qualifiers and unit
    // words are told apart from values.
    static bool IsNumber(const std::string& token) {
        double value = 0.0;
        return ReadFiniteDouble(token, value);
    }

    // "<a> <b> ... [unit]" or "<from> .. <to> step <step> [unit]".
    void Values(std::vector<std::string> tokens, SweepAxis& axis) {
        // Setting values may be words, so a lone non-number on a setting axis is taken as its
        // value, not as a unit.
        const bool isSetting = axis.kind == AxisKind::Setting;
        // The unit word, when the last token is not a value.
        std::string unit;
        // On a setting axis, a trailing non-number is a unit only if it is a known unit word. On
        // other axes, any trailing non-number is taken as the unit and UnitOf judges it, so "axis
        // entry-speed 20 40 mph" fails there on mph.
        if (!tokens.empty() && !IsNumber(tokens.back()) && !(isSetting && tokens.size() == 1)) {
            const bool unitWord = tokens.back() == "km/h" || tokens.back() == "m" || tokens.back() == "ms" ||
                                  tokens.back() == "fps" || tokens.back() == "%" || tokens.back() == "km/h/s" ||
                                  tokens.back() == "permille" || tokens.back() == "mm";
            if (unitWord || !isSetting) {
                unit = tokens.back();
                tokens.pop_back();
            }
        }
        // Called even when no unit was written, so a frame axis without ms or fps fails here.
        UnitOf(axis, unit);
        if (tokens.empty()) {
            Fail("axis " + axis.name + " has no values");
        }
        // A range is recognised only by ".." as the second token. A ".." anywhere else is refused
        // in the loop below.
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
                if (token.size() > kMaxSettingValueChars || token.find_first_of(",\"") != std::string::npos) {
                    Fail("setting value \"" + token + "\" must be at most 64 characters, without , or \"");
                }
                // A value that is not a number is stored as NaN. texts keeps the word exactly as
                // written.
                axis.values.push_back(ReadFiniteDouble(token, value) ? value
                                                                     : std::numeric_limits<double>::quiet_NaN());
                axis.texts.push_back(token);
                continue;
            }
            if (!ReadFiniteDouble(token, value)) {
                Fail("value \"" + token + "\" of axis " + axis.name + " is not a number");
            }
            axis.values.push_back(value);
            // For numbers, the text is regenerated from the parsed value rather than copied from
            // the token.
            axis.texts.push_back(ShortestText(value));
        }
    }

    // Expands "<from> .. <to> step <step>" into every value from the start up to and including the
    // end.
    void Range(const std::vector<std::string>& tokens, SweepAxis& axis) {
        double from = 0.0;
        double to = 0.0;
        double step = 0.0;
        if (tokens.size() != 5 || tokens[3] != "step" || !ReadFiniteDouble(tokens[0], from) ||
            !ReadFiniteDouble(tokens[2], to) || !ReadFiniteDouble(tokens[4], step)) {
            Fail("a range reads \"<from> .. <to> step <step>\", each a number");
        }
        // Written as a negated comparison, so a step of exactly 0 is refused along with negative
        // ones.
        if (!(step > 0.0)) {
            Fail("the step of a range must be above 0");
        }
        if (to < from) {
            Fail("a range runs upwards: " + tokens[0] + " .. " + tokens[2] + " has its end below its start");
        }
        // The 1e-9 absorbs division error, so the end value is kept. For 0.8 .. 1.2 step 0.1,
        // 0.3999999999999999 / 0.1 is about 3.999999999999999; adding 1e-9 floors to 4, giving 5
        // values.
        const double count = std::floor((to - from) / step + 1e-9) + 1.0;
        if (count > static_cast<double>(kMaxAxisValues)) {
            Fail("axis " + axis.name + " has more than " + std::to_string(kMaxAxisValues) + " values");
        }
        // Values rounded to the decimals written, so that 0.8 .. 1.2 step 0.1
        // gives 0.9 and not 0.9000000000000001.
        const double scale = std::pow(10.0, std::max(Decimals(tokens[0]), Decimals(tokens[4])));
        for (int64_t i = 0; i < static_cast<int64_t>(count); ++i) {
            // Each value is computed from the start rather than by repeated addition, so rounding
            // error does not build up across steps.
            const double value = std::round((from + static_cast<double>(i) * step) * scale) / scale;
            axis.values.push_back(value);
            axis.texts.push_back(ShortestText(value));
        }
    }

    // Frame and brake-factor axes take their column and flag from the unit. Every other kind must
    // write its spec's unit or none at all.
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
            // With %, Check divides each value by 100 before bounding it.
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
        // Maps a wheel diameter in mm to the value stored in wheelDraws. Only wheel axes use it.
        const std::map<int32_t, int32_t>& firstDraws = FirstWheelDraws();
        for (std::size_t i = 0; i < axis.values.size(); ++i) {
            const double v = axis.values[i];
            const std::string& text = axis.texts[i];
            // Each message quotes the value's text together with the axis unit.
            const auto outside = [&](const std::string& range) {
                Fail("axis " + axis.name + ": " + text + (axis.unit.empty() ? "" : " " + axis.unit) +
                     " is outside " + range);
            };
            // The whole-number test used by frame, frame-jitter and wheel values.
            const bool whole = v == std::floor(v);
            switch (axis.kind) {
                case AxisKind::EntrySpeed:
                    if (v < 0.0 || v > kMaxEntrySpeedKmh) {
                        outside("0 to 1000 km/h");
                    }
                    break;
                case AxisKind::BeaconDistance:
                    // The negated comparison refuses 0 as well as negative distances.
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
                    // 150 % becomes 1.5 and then faces the same (0, 10] bound as a plain factor.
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
                case AxisKind::Wheel: {
                    if (!whole || v < kMinWheelMm || v > kMaxWheelMm) {
                        outside("779 to 860 mm, the diameters the plug-in draws");
                    }
                    // A diameter inside the bounds may still be missing from the first draws. Each
                    // value that is found appends its draw, so wheelDraws lines up with values by
                    // index.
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
    int scenarioLine_ = 0;  // the line of the scenario statement; 0 before it
};

// The five keywords Statement accepts, each mapped to the member that reads its words.
const SweepReader::Keyword SweepReader::kKeywords[5] = {
    {"title", &SweepReader::Title},
    {"scenario", &SweepReader::ScenarioFile},
    {"seed", &SweepReader::Seed},
    {"tolerance", &SweepReader::Tolerance},
    {"axis", &SweepReader::Axis},
};

// The program's version, which the build names.
#if defined(ROUTE_SIM_VERSION)
constexpr const char* kProgramVersion = ROUTE_SIM_VERSION;
#else
// Used when the build defines no version. It still enters the sweep identity.
constexpr const char* kProgramVersion = "unversioned";
#endif

// A 64-bit FNV-1a fingerprint of the texts that make a sweep, each with its
// length before it so that no two sets of texts run together alike. Both
// builds (the 32-bit Windows one among them) must reach the same value, so
// it is plain integer arithmetic. It tells sweeps apart, it is no seal:
// shards are not secret.
std::string Fingerprint(const std::vector<std::string>& texts) {
    // The standard 64-bit FNV-1a offset basis and prime.
    constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    constexpr uint64_t kPrime = 0x100000001b3ULL;
    uint64_t hash = kOffsetBasis;
    const auto add = [&hash](const std::string& bytes) {
        for (const char c : bytes) {
            // Each byte is XORed in and then multiplied. uint64_t arithmetic wraps modulo 2^64 in
            // every build, which keeps the result alike across builds.
            hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
        }
    };
    for (const std::string& text : texts) {
        // The length prefix keeps texts apart: {"ab", "c"} feeds "2:ab1:c", while {"a", "bc"}
        // feeds "1:a2:bc".
        add(std::to_string(text.size()) + ":");
        add(text);
    }
    constexpr int kHexDigits = 16;
    std::string hex(kHexDigits, '0');
    // Fills the digits from the right, four bits at a time. The result is always 16 lowercase hex
    // digits, with leading zeros kept.
    for (int i = kHexDigits - 1; i >= 0; --i, hash >>= 4U) {
        hex[static_cast<std::size_t>(i)] = "0123456789abcdef"[hash & 0xFU];
    }
    return hex;
}

}  // namespace

// Resets the sweep and reads every statement through SweepReader. It then derives the identity
// from the program version, the seed, the sweep text and the scenario bytes. Returns false with
// the reader's error when any statement or the final check fails.
bool ParseSweep(const std::string& text, const std::string& fileName, Sweep& sweep, std::string& error) {
    sweep = Sweep{};
    sweep.file = fileName;
    SweepReader reader(sweep, fileName);
    if (!ReadStatements(text, fileName, kSweepFile, reader, error)) {
        return false;
    }
    // A change in any of these four texts gives a different identity. This separates runs made by
    // another program version, seed, sweep file or scenario.
    sweep.identity = Fingerprint({std::string("route_sim ") + kProgramVersion, "seed " + std::to_string(sweep.seed),
                                  text, reader.scenarioText});
    if (sweep.title.empty()) {
        sweep.title = sweep.base.title.empty() ? std::string("sweep") : sweep.base.title;
    }
    return true;
}

// Parses only when the read succeeded. The path doubles as the file name, both for messages and
// for finding the scenario.
bool LoadSweep(const std::string& path, Sweep& sweep, std::string& error) {
    std::string text;
    return ReadTextFile(path, kSweepFile, text, error) && ParseSweep(text, path, sweep, error);
}

// Builds the text of sweep-identity.txt: the identity, whether all runs or a sample ran, and which
// shard when there are several.
std::string IdentityText(const Sweep& sweep, const RunChoice& choice) {
    std::string text =
        "The runs in this folder are of the sweep below; route_sim merge joins only runs of the same sweep.\n"
        "sweep " + sweep.identity + "\n";
    // A sample of 0, or one at least as large as the combinations, is written as all runs. A
    // sample of 500 out of 200 reads "runs all".
    text += choice.sample > 0 && choice.sample < sweep.combinations ? "runs sample " + std::to_string(choice.sample)
                                                                      : std::string("runs all");
    text += "\n";
    if (choice.shards > 1) {
        text += "shard " + std::to_string(choice.shard) + " of " + std::to_string(choice.shards) + "\n";
    }
    return text;
}

// Warns when an entry-speed axis reaches above the line speed at the start, or above the plug-in's
// PMaxspeed ceiling. Each warning carries the file and the axis line.
std::vector<std::string> SweepWarnings(const Sweep& sweep) {
    // The plug-in's ceiling as it reads PMaxspeed: the scenario's, or the
    // highest that an axis gives it.
    int32_t ceilingKmh = PluginSettingsOf(sweep.base).maxSpeedKmh;
    for (const SweepAxis& axis : sweep.axes) {
        if (axis.kind == AxisKind::Setting && axis.settingKey == "PMaxspeed") {
            Scenario varied = sweep.base;
            // Starts from the lowest int32_t so the first value's ceiling replaces it. Each value
            // is tried as the only setting, and the highest ceiling is kept.
            ceilingKmh = std::numeric_limits<int32_t>::min();
            for (const std::string& value : axis.texts) {
                varied.settings.clear();
                varied.settings.push_back(Setting{"PMaxspeed", value, 0});
                ceilingKmh = std::max(ceilingKmh, PluginSettingsOf(varied).maxSpeedKmh);
            }
        }
    }
    const double lineKmh =
        LineSpeedAt(sweep.base, sweep.base.startPositionM, std::numeric_limits<double>::infinity());
    std::vector<std::string> warnings;
    for (const SweepAxis& axis : sweep.axes) {
        if (axis.kind != AxisKind::EntrySpeed) {
            continue;
        }
        // values always holds at least one entry, so max_element points at a real element.
        const double topKmh = *std::max_element(axis.values.begin(), axis.values.end());
        const std::string where = sweep.file + ":" + std::to_string(axis.line) + ": axis entry-speed reaches " +
                                  ShortestText(topKmh) + " km/h, above ";
        // With a line speed of 80 km/h and an axis up to 120, this warning is given once for that
        // axis.
        if (topKmh > lineKmh) {
            warnings.push_back(where + "the line speed at the start (" + ShortestText(lineKmh) +
                               " km/h): runs no train on the route makes");
        }
        if (topKmh > static_cast<double>(ceilingKmh)) {
            warnings.push_back(where + "the plug-in's ceiling of every braking curve (PMaxspeed reads as " +
                               std::to_string(ceilingKmh) + " km/h)");
        }
    }
    return warnings;
}

}  // namespace sim
