#include "simulator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "layout.h"
#include "plugin/plugin.h"
#include "plugin_curves.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// The host's arrays; the plug-in needs at least 54 panel and 24 sound slots.
constexpr std::size_t kPanelSlots = 256;
constexpr std::size_t kSoundSlots = 256;

constexpr int32_t kHoldDecisionMs = 500;     // the speed-keeping driver looks at the speedometer this often
constexpr double kHoldPowerBandKmh = 1.0;    // below the speed by more than this: power
constexpr double kHoldBrakeBandKmh = 1.5;    // above it by more than this: brake
constexpr double kHoldKmhPerPowerNotch = 3.0;
constexpr double kHoldKmhPerBrakeNotch = 2.5;
constexpr int64_t kProgressFrames = 60000;   // runs longer than this report their progress
constexpr auto kProgressInterval = std::chrono::seconds(2);  // ... this often, in wall-clock time
constexpr int64_t kProgressClockFrames = 4096;  // frames between two looks at the clock
constexpr std::size_t kTableChunkBytes = 1U << 20;  // the table goes to its file in pieces of this size
// The lamps whose changes are events (Detect).
constexpr int kLampSlots[] = {kPanelPowerLamp,    kPanelSelfTestLamp, kPanelApproachLamp,
                              kPanelBrakeLamp,    kPanelReleaseLamp,  kPanelVigilanceLamp};

// ---- exact, locale-free number formatting (the same bytes on every build) ----

void AppendInt(std::string& out, int64_t value) {
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void AppendFixed(std::string& out, double value, int decimals) {
    double half = 0.5;
    for (int i = 0; i < decimals; ++i) {
        half /= 10.0;
    }
    if (value < half && value > -half) {
        value = 0.0;  // no "-0.000"
    }
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, r.ptr);
}

void AppendShortest(std::string& out, float value) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Milliseconds as seconds with three decimals, by integer arithmetic.
void AppendSeconds(std::string& out, int32_t ms) {
    if (ms < 0) {
        out += '-';
    }
    const int64_t magnitude = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    AppendInt(out, magnitude / 1000);
    out += '.';
    const int64_t fraction = magnitude % 1000;
    out += static_cast<char>('0' + fraction / 100);
    out += static_cast<char>('0' + fraction / 10 % 10);
    out += static_cast<char>('0' + fraction % 10);
}

std::string Seconds(int32_t ms) {
    std::string text;
    AppendSeconds(text, ms);
    return text;
}

std::string Fixed(double value, int decimals) {
    std::string text;
    AppendFixed(text, value, decimals);
    return text;
}

double GradientAt(const std::vector<Gradient>& gradients, double positionM) {
    const auto after = std::upper_bound(gradients.begin(), gradients.end(), positionM,
                                        [](double x, const Gradient& g) { return x < g.fromM; });
    return after == gradients.begin() ? 0.0 : (after - 1)->permille;
}

bool WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

std::string IniText(const std::vector<Setting>& settings) {
    std::string text = "[DATA]\r\n";
    for (const Setting& setting : settings) {
        text += setting.key + "=" + setting.value + "\r\n";
    }
    return text;
}

// A scenario's settings file always holds every key of the plug-in, so
// that a key the scenario leaves out does not silently read as 0.
std::vector<Setting> CompleteSettings(const std::vector<Setting>& given) {
    std::vector<Setting> all = PluginSettingDefaults();
    for (const Setting& setting : given) {
        for (Setting& slot : all) {
            if (slot.key == setting.key) {
                slot.value = setting.value;
            }
        }
    }
    return all;
}

// Every file a run writes into its folder; a new run replaces these and
// nothing else.
const std::vector<std::string>& RunFiles() {
    static const std::vector<std::string> files = {"frames.csv", "events.csv", "route.csv",   "chart.gp",
                                                   "chart.svg",  "summary.txt", "ATS.ini",    kPluginFileName,
                                                   kPluginSettingsFileName};
    return files;
}

// Writes the run's settings files into the folder: the plug-in's own (or
// the user's copy) and "./ATS.ini" when the scenario has one.
bool WriteSettingsFiles(const Scenario& scenario, const fs::path& folder, std::string& error) {
    if (scenario.settingsFileCopied) {
        // The user's own settings file, byte for byte; the user's file itself
        // is never written.
        if (!WriteFile(folder / kPluginSettingsFileName, scenario.settingsFileText)) {
            error = "cannot copy the settings file into " + folder.string();
            return false;
        }
    } else if (scenario.writeSettingsFile &&
               !WriteFile(folder / kPluginSettingsFileName, IniText(CompleteSettings(scenario.settings)))) {
        error = "cannot write the settings file in " + folder.string();
        return false;
    }
    // "./ATS.ini" only when the scenario asks for one: the run folder is the
    // plug-in's current directory, so no stray file elsewhere can reach it.
    if (!scenario.workingDirSettings.empty() && !WriteFile(folder / "ATS.ini", IniText(scenario.workingDirSettings))) {
        error = "cannot write ATS.ini in " + folder.string();
        return false;
    }
    return true;
}

bool PrepareRunFolder(const Scenario& scenario, const fs::path& folder, std::string* scratchSettings,
                      std::string& error) {
    if (scratchSettings != nullptr) {
        // A sweep's scratch folder: it holds only the settings files, which
        // change only when a run's settings do.
        const std::string written = (scenario.settingsFileCopied ? scenario.settingsFileText
                                     : scenario.writeSettingsFile ? IniText(CompleteSettings(scenario.settings))
                                                                  : std::string()) +
                                    '\0' + IniText(scenario.workingDirSettings);
        // Without a file of its own the plug-in makes one: that one is never kept.
        if (written == *scratchSettings && (scenario.writeSettingsFile || scenario.settingsFileCopied)) {
            return true;
        }
        scratchSettings->clear();
        for (const char* name : {kPluginSettingsFileName, "ATS.ini"}) {
            std::error_code fault;
            fs::remove(folder / name, fault);
        }
        if (!WriteSettingsFiles(scenario, folder, error)) {
            return false;
        }
        *scratchSettings = written;
        return true;
    }
    if (!PrepareOutputFolder(folder.string(), RunFiles(), error)) {
        return false;
    }
    return WriteSettingsFiles(scenario, folder, error);
}

// A scripted action waiting for its time (event triggers with a delay).
struct Pending {
    int64_t dueMs = 0;
    std::size_t scriptIndex = 0;
};

// Something the front passes in one frame: a beacon, a position trigger or a signal.
struct Crossing {
    double positionM = 0.0;
    int line = 0;
    int what = 0;  // 0 beacon, 1 script line, 2 signal
    std::size_t index = 0;
};

class Run {
public:
    Run(const Scenario& scenario, const PluginApi& api, RunResult& result, std::FILE* progress)
        : sc_(scenario), api_(api), result_(result), progress_(progress) {}

    // Each frame lasts its frame time plus or minus up to this, drawn from a
    // generator seeded with `seed` (0: no jitter).
    void SetJitter(int32_t jitterMs, uint32_t seed) {
        jitterMs_ = jitterMs;
        jitter_.seed(seed);
    }

    // Runs the scenario, writing every `tableEvery`-th row of the table to
    // `table` as it goes (none when `table` is null). False if the table
    // could not be written.
    bool Execute(std::FILE* table, int64_t tableEvery) {
        const Scenario& sc = sc_;
        // The inputs column is the only reader of the notes: without a
        // table no text is made for them.
        noting_ = table != nullptr;
        emergencyNotch_ = sc.vehicle.brakeNotches + 1;
        for (const Signal& signal : sc.signals) {
            signalStates_.push_back(signal.initialState);
        }
        scriptFired_.assign(sc.script.size(), false);
        for (std::size_t i = 0; i < sc.script.size(); ++i) {
            if (sc.script[i].trigger.kind == TriggerKind::Time) {
                timeOrder_.push_back(i);
            } else if (sc.script[i].trigger.kind == TriggerKind::Position) {
                positionOrder_.push_back(i);
            } else {
                eventScript_[static_cast<std::size_t>(sc.script[i].trigger.event)].push_back(i);
            }
        }
        std::stable_sort(timeOrder_.begin(), timeOrder_.end(), [&](std::size_t a, std::size_t b) {
            return sc.script[a].trigger.timeMs < sc.script[b].trigger.timeMs;
        });
        std::stable_sort(positionOrder_.begin(), positionOrder_.end(), [&](std::size_t a, std::size_t b) {
            return sc.script[a].trigger.positionM < sc.script[b].trigger.positionM;
        });
        for (std::size_t i = 0; i < sc.signals.size(); ++i) {
            signalOrder_.push_back(i);
        }
        signalFirstPassMs_.assign(sc.signals.size(), kNever);
        for (const LimitSection& section : LimitSections(sc)) {
            result_.limits.push_back(LimitOutcome{section, false, 0.0, 0.0});
        }
        for (const Expectation& e : sc.expectations) {
            ExpectationResult r;
            r.expectation = e;
            if (e.kind == ExpectKind::MaxSpeed || e.kind == ExpectKind::NoIntervention) {
                watches_.push_back(result_.expectations.size());
            }
            result_.expectations.push_back(r);
        }
        std::stable_sort(signalOrder_.begin(), signalOrder_.end(), [&](std::size_t a, std::size_t b) {
            return sc.signals[a].positionM < sc.signals[b].positionM;
        });

        // The host's start of a run.
        api_.Load();
        result_.pluginVersion = api_.GetPluginVersion();
        VehicleSpec spec{};
        spec.brakeNotches = sc.vehicle.brakeNotches;
        // Each description of the vehicle draws a new wheel diameter; the
        // last one counts.
        for (int32_t draw = 0; draw < wheelDraws_; ++draw) {
            api_.SetVehicleSpec(spec);
        }
        result_.wheelDiameterMm = DrawnWheelDiameterMm(wheelDraws_);
        api_.Initialize(0);
        // The handles as they stand, reported before the first frame.
        Perform(Action{ActionKind::Reverser, sc.startReverser, 0.0, -1, 0});
        Perform(Action{ActionKind::Brake, sc.startBrake, 0.0, -1, 0});
        Perform(Action{ActionKind::Power, sc.startPower, 0.0, -1, 0});
        Perform(Action{sc.startDoorsClosed ? ActionKind::DoorsClose : ActionKind::DoorsOpen, 0, 0.0, -1, 0});

        motion_.positionM = sc.startPositionM;
        motion_.speedKmh = sc.startSpeedKmh * (sc.startReverser < 0 ? -1.0 : 1.0);
        double previousPositionM = motion_.positionM;
        const int64_t plannedFrames = PlannedFrames(sc);
        const bool reportProgress = progress_ != nullptr && plannedFrames >= kProgressFrames;
        auto nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
        if (reportProgress) {
            std::fprintf(progress_, "progress: running up to %lld frames (%s s)\n",
                         static_cast<long long>(plannedFrames), Seconds(sc.endAfterMs).c_str());
            std::fflush(progress_);
        }

        std::string csv =
            "time_s,position_m,speed_kmh,power_handle,brake_handle,reverser_handle,power_out,brake_out,"
              "reverser_out,power_lamp,approach_lamp,release_lamp,brake_lamp,pattern_indicator,self_test_lamp,"
              "speed_bar,pattern_bar,pattern_bar_kmh,permitted_kmh,vigilance_lamp,cut_out,chime_a,vigilance_buzzer,"
              "bell,chime_b,"
              "sounds,inputs\n";
        csv.reserve(kTableChunkBytes + 4096U);
        bool written = true;

        int64_t runMs = 0;
        for (int64_t frame = 0;; ++frame) {
            if (runMs > sc.endAfterMs) {
                break;
            }
            timeMs_ = static_cast<int32_t>(runMs);
            // Between frames: what the front passed, the script, the driver.
            if (frame == 0) {
                FireStartPositionTriggers();
            } else if (motion_.positionM > previousPositionM) {
                Cross(previousPositionM, motion_.positionM);
            }
            FireTimeTriggers();
            FirePending();
            if (endRequested_) {
                break;
            }
            HoldSpeed();

            VehicleState state{};
            state.speed = static_cast<float>(motion_.speedKmh);
            state.time = WrapTime(sc.clockStartMs, timeMs_);
            const Handles out = api_.Elapse(state, panel_.data(), sound_.data());
            ++result_.frames;

            Detect(out);
            TrackChart();
            WatchLimits();
            WatchRanges(out);
            if (table != nullptr && frame % tableEvery == 0) {
                AppendRow(csv, out);
            }
            if (csv.size() >= kTableChunkBytes) {
                written = written && std::fwrite(csv.data(), 1, csv.size(), table) == csv.size();
                csv.clear();
            }
            inputs_.clear();
            if (sc.hasEndPosition && motion_.positionM >= sc.endPositionM) {
                break;
            }
            previousPositionM = motion_.positionM;
            const int32_t frameMs = NextFrameMs(frame);
            runMs += frameMs;
            motion_ = MoveTrain(sc.vehicle, GradientUnderFront(motion_.positionM), motion_, out, frameMs);
            if (reportProgress && (frame + 1) % kProgressClockFrames == 0 &&
                std::chrono::steady_clock::now() >= nextProgress) {
                std::fprintf(progress_, "progress: %d%% (%s s of %s s, at %s m)\n",
                             static_cast<int>((frame + 1) * 100 / plannedFrames), Seconds(timeMs_).c_str(),
                             Seconds(sc.endAfterMs).c_str(), Fixed(motion_.positionM, 0).c_str());
                std::fflush(progress_);
                nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
            }
        }
        result_.permittedFollowed = !followPattern_ || PatternFollowed(api_);
        api_.Dispose();
        SignalOutcomes();
        result_.endTimeMs = timeMs_;
        result_.endPositionM = motion_.positionM;
        result_.endSpeedKmh = motion_.speedKmh;
        return table == nullptr || (written && std::fwrite(csv.data(), 1, csv.size(), table) == csv.size());
    }

private:
    static int32_t WrapTime(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }

    // The length of the frame after `frame`: the scenario's frame time,
    // with jitter when asked for (never below 1 ms, so time moves on).
    int32_t NextFrameMs(int64_t frame) {
        int64_t frameMs = FrameTimeMs(sc_, frame + 1) - FrameTimeMs(sc_, frame);
        if (jitterMs_ > 0) {
            // Raw generator words, so that every build draws the same offsets.
            const uint32_t span = 2U * static_cast<uint32_t>(jitterMs_) + 1U;
            frameMs += static_cast<int64_t>(jitter_() % span) - jitterMs_;
        }
        return static_cast<int32_t>(std::max<int64_t>(frameMs, 1));
    }

    // The gradient under the front; the section found last is kept, since
    // the train stays in one for many frames.
    double GradientUnderFront(double positionM) {
        if (!(positionM >= gradientFromM_ && positionM < gradientToM_)) {
            const std::vector<sim::Gradient>& all = sc_.gradients;
            const auto after = std::upper_bound(all.begin(), all.end(), positionM,
                                                [](double x, const sim::Gradient& g) { return x < g.fromM; });
            gradientFromM_ = after == all.begin() ? -std::numeric_limits<double>::infinity() : (after - 1)->fromM;
            gradientToM_ = after == all.end() ? std::numeric_limits<double>::infinity() : after->fromM;
            gradientPermille_ = GradientAt(all, positionM);
        }
        return gradientPermille_;
    }

    // Adds the text that `make` returns to the inputs column of this frame;
    // nothing is made when there is no table.
    template <typename MakeText>
    void Note(MakeText make) {
        if (!noting_) {
            return;
        }
        if (!inputs_.empty()) {
            inputs_ += ';';
        }
        inputs_ += make();
    }

    void Perform(const Action& a) {
        switch (a.kind) {
            case ActionKind::Power:
                holding_ = false;
                SetPower(a.value);
                break;
            case ActionKind::Brake:
                holding_ = false;
                SetBrake(a.value);
                break;
            case ActionKind::Reverser:
                reverser_ = a.value;
                api_.SetReverser(a.value);
                Note([&] { return "reverser " + std::to_string(a.value); });
                break;
            case ActionKind::Hold:
                holding_ = a.speedKmh >= 0.0;
                holdKmh_ = a.speedKmh;
                nextHoldDecisionMs_ = timeMs_;
                Note([&] { return holding_ ? "hold " + Fixed(a.speedKmh, 1) : std::string("hold off"); });
                break;
            case ActionKind::Key:
                api_.KeyDown(a.value);
                api_.KeyUp(a.value);
                Note([&] { return "key " + std::to_string(a.value); });
                break;
            case ActionKind::Horn:
                api_.HornBlow(0);
                Note([] { return std::string("horn"); });
                break;
            case ActionKind::DoorsOpen:
                api_.DoorOpen();
                Note([] { return std::string("doors open"); });
                break;
            case ActionKind::DoorsClose:
                api_.DoorClose();
                Note([] { return std::string("doors close"); });
                break;
            case ActionKind::SignalState: {
                const std::size_t i = static_cast<std::size_t>(a.signalIndex);
                signalStates_[i] = a.value;
                // The host tells the plug-in the state of the signal ahead.
                if (sc_.signals[i].positionM > motion_.positionM) {
                    api_.SetSignal(a.value);
                }
                Note([&] { return "signal " + sc_.signals[i].name + " " + std::to_string(a.value); });
                break;
            }
            case ActionKind::CutOut:
                panel_[kPanelCutOutInput] = a.value;
                Note([&] { return "cut-out " + std::to_string(a.value); });
                break;
            case ActionKind::Initialize:
                api_.Initialize(0);
                Note([] { return std::string("initialize"); });
                break;
            case ActionKind::End:
                endRequested_ = true;
                break;
        }
    }

    void SetPower(int32_t notch) {
        power_ = notch;
        api_.SetPower(notch);
        Note([&] { return "power " + std::to_string(notch); });
    }

    void SetBrake(int32_t notch) {
        brake_ = notch;
        api_.SetBrake(notch);
        Note([&] { return "brake " + std::to_string(notch); });
    }

    void FireScript(std::size_t index) { Perform(sc_.script[index].action); }

    void FireStartPositionTriggers() {
        for (const std::size_t i : positionOrder_) {
            if (sc_.script[i].trigger.positionM <= motion_.positionM && !scriptFired_[i]) {
                scriptFired_[i] = true;
                FireScript(i);
            }
        }
    }

    // Everything whose position lies in (fromM, toM], in order of position,
    // file order among equals.
    void Cross(double fromM, double toM) {
        // Nothing lies in (fromM, toM] when everything beyond the point
        // looked from last time lies beyond toM: most frames pass nothing.
        if (fromM >= crossFromM_ && toM < crossNextM_) {
            return;
        }
        crossFromM_ = toM;
        crossNextM_ = NextItemBeyond(toM);
        crossings_.clear();
        const auto firstBeacon = std::upper_bound(sc_.beacons.begin(), sc_.beacons.end(), fromM,
                                                  [](double x, const Beacon& b) { return x < b.positionM; });
        for (auto b = firstBeacon; b != sc_.beacons.end() && b->positionM <= toM; ++b) {
            crossings_.push_back(Crossing{b->positionM, b->line, 0, static_cast<std::size_t>(b - sc_.beacons.begin())});
        }
        const auto firstLine =
            std::upper_bound(positionOrder_.begin(), positionOrder_.end(), fromM,
                             [&](double x, std::size_t i) { return x < sc_.script[i].trigger.positionM; });
        for (auto i = firstLine; i != positionOrder_.end() && sc_.script[*i].trigger.positionM <= toM; ++i) {
            if (!scriptFired_[*i]) {
                crossings_.push_back(Crossing{sc_.script[*i].trigger.positionM, sc_.script[*i].action.line, 1, *i});
            }
        }
        const auto firstSignal =
            std::upper_bound(signalOrder_.begin(), signalOrder_.end(), fromM,
                             [&](double x, std::size_t i) { return x < sc_.signals[i].positionM; });
        for (auto i = firstSignal; i != signalOrder_.end() && sc_.signals[*i].positionM <= toM; ++i) {
            crossings_.push_back(Crossing{sc_.signals[*i].positionM, sc_.signals[*i].line, 2, *i});
        }
        if (crossings_.size() > 1) {
            std::stable_sort(crossings_.begin(), crossings_.end(), [](const Crossing& a, const Crossing& b) {
                return a.positionM < b.positionM || (a.positionM == b.positionM && a.line < b.line);
            });
        }
        for (const Crossing& c : crossings_) {
            if (c.what == 0) {
                PassBeacon(sc_.beacons[c.index]);
            } else if (c.what == 1) {
                scriptFired_[c.index] = true;
                FireScript(c.index);
            } else {
                if (signalFirstPassMs_[c.index] == kNever) {
                    signalFirstPassMs_[c.index] = timeMs_;
                }
                if (signalStates_[c.index] == 0) {
                    Emit(EventKind::SignalPassedAtStop, sc_.signals[c.index].name);
                }
            }
        }
    }

    // The nearest position beyond x of a beacon, a position trigger or a signal.
    double NextItemBeyond(double x) const {
        double nextM = std::numeric_limits<double>::infinity();
        const auto beacon = std::upper_bound(sc_.beacons.begin(), sc_.beacons.end(), x,
                                             [](double at, const Beacon& b) { return at < b.positionM; });
        if (beacon != sc_.beacons.end()) {
            nextM = std::min(nextM, beacon->positionM);
        }
        const auto line = std::upper_bound(positionOrder_.begin(), positionOrder_.end(), x,
                                           [&](double at, std::size_t i) { return at < sc_.script[i].trigger.positionM; });
        if (line != positionOrder_.end()) {
            nextM = std::min(nextM, sc_.script[*line].trigger.positionM);
        }
        const auto signal = std::upper_bound(signalOrder_.begin(), signalOrder_.end(), x,
                                             [&](double at, std::size_t i) { return at < sc_.signals[i].positionM; });
        if (signal != signalOrder_.end()) {
            nextM = std::min(nextM, sc_.signals[*signal].positionM);
        }
        return nextM;
    }

    void PassBeacon(const Beacon& b) {
        BeaconData data{};
        data.type = b.type;
        data.signal = b.signalIndex >= 0 ? signalStates_[static_cast<std::size_t>(b.signalIndex)] : b.signal;
        data.distance = b.distanceM;
        data.optional = b.payload;
        api_.SetBeaconData(data);
        Note([&] {
            std::string note = "beacon " + std::to_string(data.type) + " " + std::to_string(data.signal) + " ";
            AppendShortest(note, data.distance);
            return note + " " + std::to_string(data.optional);
        });
    }

    void FireTimeTriggers() {
        while (nextTime_ < timeOrder_.size() && sc_.script[timeOrder_[nextTime_]].trigger.timeMs <= timeMs_) {
            FireScript(timeOrder_[nextTime_]);
            ++nextTime_;
        }
    }

    void FirePending() {
        // Due actions in order of their time, file order among equals.
        while (!pending_.empty()) {
            auto due = pending_.end();
            for (auto p = pending_.begin(); p != pending_.end(); ++p) {
                if (p->dueMs <= timeMs_ &&
                    (due == pending_.end() || p->dueMs < due->dueMs ||
                     (p->dueMs == due->dueMs && p->scriptIndex < due->scriptIndex))) {
                    due = p;
                }
            }
            if (due == pending_.end()) {
                return;
            }
            const std::size_t index = due->scriptIndex;
            pending_.erase(due);
            FireScript(index);
        }
    }

    // A careless speed-keeping driver: powers up below the speed, coasts
    // near it, brakes above it, and pays no heed to lamps or bells.
    void HoldSpeed() {
        if (!holding_ || timeMs_ < nextHoldDecisionMs_) {
            return;
        }
        nextHoldDecisionMs_ = timeMs_ + kHoldDecisionMs;
        const double speed = motion_.speedKmh < 0.0 ? -motion_.speedKmh : motion_.speedKmh;
        const double short_ = holdKmh_ - speed;
        int32_t power = 0;
        int32_t brake = 0;
        if (holdKmh_ == 0.0) {
            // Stopping: two thirds of the service brake, kept on at the standstill.
            brake = (2 * sc_.vehicle.brakeNotches + 2) / 3;
        } else if (short_ > kHoldPowerBandKmh) {
            power = std::min(sc_.vehicle.powerNotches,
                             1 + static_cast<int32_t>((short_ - kHoldPowerBandKmh) / kHoldKmhPerPowerNotch));
        } else if (-short_ > kHoldBrakeBandKmh) {
            brake = std::min(sc_.vehicle.brakeNotches,
                             1 + static_cast<int32_t>((-short_ - kHoldBrakeBandKmh) / kHoldKmhPerBrakeNotch));
        }
        // Power off before braking, brakes off before power.
        if (power < power_) {
            SetPower(power);
        }
        if (brake != brake_) {
            SetBrake(brake);
        }
        if (power > power_) {
            SetPower(power);
        }
    }

    void Emit(EventKind kind, const std::string& detail = std::string()) {
        Event event;
        event.kind = kind;
        event.timeMs = timeMs_;
        event.positionM = motion_.positionM;
        event.speedKmh = motion_.speedKmh;
        event.detail = detail;
        result_.events.push_back(event);
        const int count = ++eventCounts_[static_cast<std::size_t>(kind)];
        for (const std::size_t i : eventScript_[static_cast<std::size_t>(kind)]) {
            const Trigger& t = sc_.script[i].trigger;
            if (t.nth == 0 || t.nth == count) {
                pending_.push_back(Pending{static_cast<int64_t>(timeMs_) + t.delayMs, i});
            }
        }
    }

    void Lamp(int slot, EventKind on, EventKind off) {
        const std::size_t i = static_cast<std::size_t>(slot);
        if (panel_[i] != 0 && lastPanel_[i] == 0) {
            Emit(on);
        } else if (panel_[i] == 0 && lastPanel_[i] != 0 && off != EventKind::Count) {
            Emit(off);
        }
    }

    // What the outputs of this frame show, compared with the last frame.
    void Detect(const Handles& out) {
        Lamp(kPanelPowerLamp, EventKind::PowerOn, EventKind::PowerOff);
        Lamp(kPanelSelfTestLamp, EventKind::SelfTest, EventKind::Count);
        Lamp(kPanelApproachLamp, EventKind::Approach, EventKind::ApproachEnd);
        Lamp(kPanelBrakeLamp, EventKind::BrakeDemand, EventKind::BrakeDemandEnd);
        Lamp(kPanelReleaseLamp, EventKind::ReleaseSwitchOn, EventKind::ReleaseSwitchOff);
        Lamp(kPanelVigilanceLamp, EventKind::VigilanceWarning, EventKind::Count);

        // The plug-in overrides the driver's brake handle.
        int forced = 0;
        if (out.brake > brake_) {
            forced = out.brake >= emergencyNotch_ ? 2 : 1;
        }
        if (forced != forcedLevel_) {
            if (forced == 0) {
                Emit(forcedByVigilance_ ? EventKind::VigilanceRelease : EventKind::BrakeReturned);
                forcedByVigilance_ = false;
            } else if (forced == 2 && forcedLevel_ < 2 && lastPanel_[kPanelVigilanceLamp] != 0) {
                // Emergency while the vigilance lamp was lit: the vigilance brake.
                Emit(EventKind::VigilanceTrip);
                forcedByVigilance_ = true;
            } else {
                Emit(forced == 2 ? EventKind::Emergency : EventKind::FullService);
                forcedByVigilance_ = false;
            }
            forcedLevel_ = forced;
        }
        if (motion_.speedKmh == 0.0 && lastSpeedKmh_ != 0.0) {
            Emit(EventKind::Stop);
        }
        lastSpeedKmh_ = motion_.speedKmh;
        for (const int slot : kLampSlots) {
            lastPanel_[static_cast<std::size_t>(slot)] = panel_[static_cast<std::size_t>(slot)];
        }
    }

    // The permitted speed, read back from the pattern-speed bar while the
    // bar shows it (system on, release switch off).
    bool PermittedFromBar(double& permittedKmh) const {
        if (panel_[kPanelPowerLamp] == 0 || panel_[kPanelReleaseLamp] != 0 || barScale_.fullNumber == 0) {
            return false;
        }
        permittedKmh = static_cast<double>(panel_[kPanelPatternSpeedBar]) * barScale_.fullGaugeKmh /
                       static_cast<double>(barScale_.fullNumber);
        return true;
    }

    // The fastest speed in each limit section the front is in.
    void WatchLimits() {
        const double x = motion_.positionM;
        const double speed = motion_.speedKmh < 0.0 ? -motion_.speedKmh : motion_.speedKmh;
        for (LimitOutcome& limit : result_.limits) {
            if (x >= limit.section.fromM && x < limit.section.toM) {
                limit.entered = true;
                limit.topSpeedKmh = std::max(limit.topSpeedKmh, speed);
                limit.topOverspeedKmh =
                    std::max(limit.topOverspeedKmh, speed - static_cast<double>(limit.section.speedKmh));
            }
        }
    }

    // Where the train stood before each signal, and how it passed one at stop.
    void SignalOutcomes() {
        for (std::size_t i = 0; i < sc_.signals.size(); ++i) {
            const Signal& signal = sc_.signals[i];
            SignalOutcome outcome;
            outcome.signalIndex = static_cast<int>(i);
            int64_t passedAtMs = kNever;
            // A standstill counts for this signal only after the train has
            // passed every signal before it.
            int64_t earliestMs = -1;
            for (std::size_t j = 0; j < sc_.signals.size(); ++j) {
                if (sc_.signals[j].positionM < signal.positionM && signalFirstPassMs_[j] != kNever) {
                    earliestMs = std::max(earliestMs, signalFirstPassMs_[j]);
                }
            }
            for (const Event& e : result_.events) {
                if (e.kind == EventKind::Stop && e.timeMs < signalFirstPassMs_[i] && e.timeMs > earliestMs &&
                    e.positionM <= signal.positionM && e.positionM >= signal.positionM - kStandstillWindowM) {
                    outcome.stoodBefore = true;
                    outcome.standstillGapM = signal.positionM - e.positionM;
                } else if (e.kind == EventKind::SignalPassedAtStop && e.detail == signal.name &&
                           !outcome.passedAtStop) {
                    outcome.passedAtStop = true;
                    outcome.passSpeedKmh = e.speedKmh < 0.0 ? -e.speedKmh : e.speedKmh;
                    passedAtMs = e.timeMs;
                } else if (e.kind == EventKind::Stop && outcome.passedAtStop && !outcome.stoodBeyond &&
                           e.timeMs >= passedAtMs) {
                    outcome.stoodBeyond = true;
                    outcome.overrunM = e.positionM - signal.positionM;
                }
            }
            result_.signals.push_back(outcome);
        }
    }

    // What the chart needs besides the table: its speed axis reaches the
    // fastest speed or permitted speed shown, its position axis the
    // farthest positions reached, and its marks in time the moment the
    // front first reached each.
    void TrackChart() {
        if (!charting_) {
            return;
        }
        double permittedKmh = 0.0;
        if (PermittedFromBar(permittedKmh)) {
            topKmh_ = std::max(topKmh_, permittedKmh);
        }
        if (PermittedFromPlugin(permittedKmh)) {
            topKmh_ = std::max(topKmh_, permittedKmh);
        }
        topKmh_ = std::max(topKmh_, motion_.speedKmh < 0.0 ? -motion_.speedKmh : motion_.speedKmh);
        lowestM_ = std::min(lowestM_, motion_.positionM);
        highestM_ = std::max(highestM_, motion_.positionM);
        while (nextMark_ < markOrder_.size() &&
               (*marks_)[markOrder_[nextMark_]].positionM <= motion_.positionM) {
            (*marks_)[markOrder_[nextMark_]].reachedMs = timeMs_;
            ++nextMark_;
        }
    }

    // The plug-in's own permitted speed (its published pattern), while the
    // cab shows it: system on, release switch off.
    bool PermittedFromPlugin(double& permittedKmh) const {
        if (!followPattern_ || panel_[kPanelPowerLamp] == 0 || panel_[kPanelReleaseLamp] != 0 ||
            !PatternFollowed(api_)) {
            return false;
        }
        permittedKmh = LinkedPatternSpeedKmh();
        return true;
    }

    // The margin assertions over a range: the top speed in it, and the first
    // brake demand or override of the brake handle in it.
    void WatchRanges(const Handles& out) {
        if (watches_.empty()) {
            return;
        }
        const double speed = motion_.speedKmh < 0.0 ? -motion_.speedKmh : motion_.speedKmh;
        const bool intervening = panel_[kPanelBrakeLamp] != 0 || out.brake > brake_;
        for (const std::size_t i : watches_) {
            ExpectationResult& r = result_.expectations[i];
            const Expectation& e = r.expectation;
            const double at = e.rangeInSeconds ? static_cast<double>(timeMs_) / 1000.0 : motion_.positionM;
            if (e.hasRange && (at < e.from || at > e.to)) {
                continue;
            }
            if (e.kind == ExpectKind::MaxSpeed) {
                if (!r.observed || speed > r.value) {
                    r.value = speed;
                    r.atPositionM = motion_.positionM;
                    r.atTimeMs = timeMs_;
                }
                r.observed = true;
            } else if (intervening && !r.observed) {
                r.observed = true;
                r.value = speed;
                r.atPositionM = motion_.positionM;
                r.atTimeMs = timeMs_;
            }
        }
    }

    void AppendRow(std::string& csv, const Handles& out) {
        AppendSeconds(csv, timeMs_);
        csv += ',';
        AppendFixed(csv, motion_.positionM, 3);
        csv += ',';
        AppendFixed(csv, motion_.speedKmh, 3);
        for (const int32_t value : {power_, brake_, reverser_, out.power, out.brake, out.reverser,
                                    panel_[kPanelPowerLamp], panel_[kPanelApproachLamp], panel_[kPanelReleaseLamp],
                                    panel_[kPanelBrakeLamp], panel_[kPanelPatternIndicator],
                                    panel_[kPanelSelfTestLamp], panel_[kPanelSpeedBar],
                                    panel_[kPanelPatternSpeedBar]}) {
            csv += ',';
            AppendInt(csv, value);
        }
        csv += ',';
        double permittedKmh = 0.0;
        if (PermittedFromBar(permittedKmh)) {
            AppendFixed(csv, permittedKmh, 2);
        }
        csv += ',';
        if (PermittedFromPlugin(permittedKmh)) {
            AppendFixed(csv, permittedKmh, 3);
        }
        for (const int32_t value : {panel_[kPanelVigilanceLamp], panel_[kPanelCutOutInput], sound_[kSoundChimeA],
                                    sound_[kSoundVigilanceBuzzer], sound_[kSoundBell], sound_[kSoundChimeB]}) {
            csv += ',';
            AppendInt(csv, value);
        }
        csv += ',';
        // Chimes and the bell are struck in frames in which the pattern
        // engine ran (system on); otherwise the slots keep stale values.
        if (panel_[kPanelPowerLamp] != 0) {
            bool any = false;
            const std::pair<int, const char*> struck[] = {
                {kSoundChimeA, "chime-a"}, {kSoundChimeB, "chime-b"}, {kSoundBell, "bell"}};
            for (const auto& s : struck) {
                if (sound_[static_cast<std::size_t>(s.first)] == kSoundPlayOnce) {
                    if (any) {
                        csv += ';';
                    }
                    csv += s.second;
                    any = true;
                }
            }
        }
        csv += ',';
        csv += inputs_;
        csv += '\n';
    }

public:
    BarScale barScale_;
    int32_t wheelDraws_ = 1;  // SetVehicleSpec calls before Initialize
    bool followPattern_ = false;  // the plug-in's published pattern can be read after each frame
    bool charting_ = false;       // a table and a chart are made
    double topKmh_ = 0.0;  // fastest speed or permitted speed shown
    double lowestM_ = std::numeric_limits<double>::infinity();   // positions the front reached
    double highestM_ = -std::numeric_limits<double>::infinity();
    // The chart's marks of the route; the run notes when the front first reached each.
    void FollowMarks(std::vector<ChartMark>& marks) {
        marks_ = &marks;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // At or behind the start is never reached, as a beacon there is never passed.
            if (marks[i].positionM > sc_.startPositionM) {
                markOrder_.push_back(i);
            }
        }
        std::stable_sort(markOrder_.begin(), markOrder_.end(),
                         [&](std::size_t a, std::size_t b) { return marks[a].positionM < marks[b].positionM; });
    }

private:
    const Scenario& sc_;
    PluginApi api_;
    RunResult& result_;
    std::FILE* progress_;

    std::array<int32_t, kPanelSlots> panel_{};
    std::array<int32_t, kSoundSlots> sound_{};
    std::array<int32_t, kPanelSlots> lastPanel_{};
    Motion motion_;
    double lastSpeedKmh_ = 0.0;
    int32_t timeMs_ = 0;
    int32_t emergencyNotch_ = 0;
    int32_t power_ = 0;
    int32_t brake_ = 0;
    int32_t reverser_ = 0;
    bool holding_ = false;
    double holdKmh_ = 0.0;
    int32_t nextHoldDecisionMs_ = 0;
    int forcedLevel_ = 0;
    bool forcedByVigilance_ = false;
    bool endRequested_ = false;
    std::vector<int32_t> signalStates_;
    std::vector<bool> scriptFired_;
    std::vector<std::size_t> timeOrder_;
    std::vector<std::size_t> positionOrder_;
    std::vector<std::size_t> signalOrder_;
    static constexpr int64_t kNever = INT64_MAX;
    std::vector<int64_t> signalFirstPassMs_;  // run time the front first reached each signal
    std::size_t nextTime_ = 0;
    std::vector<Pending> pending_;
    std::vector<Crossing> crossings_;
    std::array<int, static_cast<std::size_t>(EventKind::Count)> eventCounts_{};
    std::array<std::vector<std::size_t>, static_cast<std::size_t>(EventKind::Count)> eventScript_;  // event triggers
    bool noting_ = true;  // the inputs column is written
    std::string inputs_;
    double crossFromM_ = std::numeric_limits<double>::infinity();  // Cross looked beyond this point last ...
    double crossNextM_ = -std::numeric_limits<double>::infinity();  // ... and found the next item here
    double gradientFromM_ = 0.0;  // the gradient section under the front: from, to, permille
    double gradientToM_ = 0.0;
    double gradientPermille_ = 0.0;
    int32_t jitterMs_ = 0;
    std::mt19937 jitter_;
    std::vector<std::size_t> watches_;  // expectations over a range, watched frame by frame
    std::vector<ChartMark>* marks_ = nullptr;
    std::vector<std::size_t> markOrder_;  // marks_ in order of position
    std::size_t nextMark_ = 0;
};

std::string EventsCsv(const std::vector<Event>& events) {
    std::string csv = "time_s,position_m,speed_kmh,event,detail\n";
    for (const Event& e : events) {
        AppendSeconds(csv, e.timeMs);
        csv += ',';
        AppendFixed(csv, e.positionM, 3);
        csv += ',';
        AppendFixed(csv, e.speedKmh, 3);
        csv += ',';
        csv += EventName(e.kind);
        csv += ',';
        csv += e.detail;
        csv += '\n';
    }
    return csv;
}

std::string RouteCsv(const std::vector<ChartMark>& marks) {
    std::string csv = "position_m,kind,label,row,time_s\n";
    for (const ChartMark& m : marks) {
        AppendFixed(csv, m.positionM, 3);
        csv += ',' + m.kind + ',' + m.label + ',';
        AppendInt(csv, m.row);
        csv += ',';
        if (m.reachedMs >= 0) {
            AppendSeconds(csv, m.reachedMs);
        }
        csv += '\n';
    }
    return csv;
}

// The run chart's layout: an SVG this wide, whose plot area is about
// kChartPlotPx wide; labels of signals, targets and marks in up to
// kTopLabelRows rows above the speeds, beacon types in kBeaconLabelRows
// rows beneath them.
constexpr int kChartWidthPx = 1200;
constexpr int kChartHeightPx = 700;
constexpr double kChartPlotPx = 1000.0;
constexpr int kTopLabelRows = 3;
constexpr int kBeaconLabelRows = 2;
constexpr double kTopLabelCharPx = 6.5;     // 10-point labels
constexpr double kBeaconLabelCharPx = 5.2;  // 8-point labels

// Where the chart's x axis runs.
struct ChartAxis {
    bool byTime = false;
    double fromX = 0.0;
    double toX = 0.0;
};

// A gnuplot script for the chart; gnuplot runs it in the run folder. Texts
// from the scenario reach it only as escaped strings (the title) or in the
// data files (names in route.csv and events.csv), never as script.
std::string ChartScript(const Scenario& sc, const RunResult& result, double topKmh, int64_t tableEvery,
                        const ChartAxis& axis) {
    const int64_t rows = (result.frames + tableEvery - 1) / tableEvery;
    const int64_t stride = rows > 2000 ? rows / 2000 : 1;
    const double top = topKmh;
    const std::string title = sc.title.empty() ? std::string("route simulator run") : sc.title;
    const int32_t notches = sc.vehicle.brakeNotches + 1;
    const auto y = [&](double share) { return Fixed(share * top, 2); };
    // The x of each file: frames.csv and events.csv hold time and position
    // in columns 1 and 2; route.csv its position in 1 and the time the front
    // reached it in 5 (empty: never).
    const std::string frameX = axis.byTime ? "1" : "2";
    const std::string eventX = frameX;
    const std::string routeX = axis.byTime ? "shown(5)" : "$1";
    std::string gp;
    gp += "# Chart of a route simulator run: gnuplot chart.gp (in this folder) writes chart.svg.\n";
    gp += "set terminal svg size " + std::to_string(kChartWidthPx) + "," + std::to_string(kChartHeightPx) +
          " dynamic background rgb 'white' font 'Helvetica,12'\n";
    gp += "set output 'chart.svg'\n";
    gp += "set datafile separator ','\n";
    // An empty field is a value the cab does not show: a gap in the line,
    // not a straight line across it.
    gp += "shown(c) = strcol(c) eq '' ? NaN : real(strcol(c))\n";
    gp += "set title " + GnuplotString(title) + " noenhanced\n";
    gp += std::string("set xlabel '") + (axis.byTime ? "time (s)" : "position (m)") + "'\n";
    gp += "set ylabel 'speed (km/h)'\nset y2label 'brake output (notch)'\n";
    const int speedStep = top <= 60.0 ? 10 : top <= 150.0 ? 20 : 50;
    gp += "set grid xtics ytics lc rgb '#dddddd'\nset ytics nomirror 0," + std::to_string(speedStep) + "\n";
    gp += "set y2tics 0,1," + std::to_string(notches) + "\n";
    gp += "set xrange [" + Fixed(axis.fromX, 3) + ":" + Fixed(axis.toX, 3) + "]\n";
    gp += "set yrange [" + y(-0.22) + ":" + y(1.26) + "]\n";
    // The brake output uses the lower part of the chart.
    gp += "set y2range [" + Fixed(-0.22 * 3.0 * notches, 2) + ":" + Fixed(1.26 * 3.0 * notches, 2) + "]\n";
    gp += "set key outside bottom center horizontal maxrows 3\n";
    gp += "set style line 1 lw 2 lc rgb '#1f77b4'\n";
    gp += "set style line 2 lw 2 lc rgb '#d62728'\n";
    gp += "set style line 3 lw 1 lc rgb '#888888'\n";
    gp += "set style line 4 lw 1.2 dt 2 lc rgb '#9467bd'\n";
    gp += "set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb '#444444'\n";
    const std::string every = " every " + std::to_string(stride);
    const auto seen = [&](EventKind kind) {
        return std::any_of(result.events.begin(), result.events.end(),
                           [kind](const Event& e) { return e.kind == kind; });
    };
    // A marker for each kind of event that happened.
    auto marker = [&](EventKind kind, const char* style, const char* label) {
        if (!seen(kind)) {
            return std::string();
        }
        return ", 'events.csv' skip 1 using " + eventX + ":(strcol(4) eq '" + EventName(kind) +
               "' ? $3 : NaN) with points " + style + " title '" + label + "'";
    };
    // A full-height line at each route mark of a kind.
    auto lines = [&](const char* kind, const char* style) {
        return ", 'route.csv' skip 1 using (strcol(2) eq '" + std::string(kind) + "' ? " + routeX + " : NaN):(" +
               y(-0.16) + "):(0):(" + y(1.18) + ") with vectors nohead " + style + " notitle";
    };
    gp += "plot 'frames.csv' skip 1" + every + " using " + frameX + ":3 with lines ls 1 title 'speed'";
    gp += ", '' skip 1" + every + " using " + frameX + ":(shown(19)) with lines ls 2 title 'permitted speed (plug-in)'";
    gp += ", '' skip 1" + every + " using " + frameX +
          ":(shown(18)) with lines ls 4 title 'pattern-speed bar (cab display)'";
    gp += ", '' skip 1" + every + " using " + frameX + ":8 axes x1y2 with steps ls 3 title 'brake output'";
    if (seen(EventKind::ReleaseSwitchOn)) {
        gp += ", '' skip 1" + every + " using " + frameX + ":(column(12) != 0 ? " + y(-0.03) +
              " : NaN) with lines lw 6 lc rgb '#2ca02c' title 'release switch on'";
    }
    gp += lines("signal", "dt 2 lw 1.2 lc rgb '#d62728'");
    gp += lines("target", "dt 3 lw 1.2 lc rgb '#ff7f0e'");
    gp += lines("mark", "dt 4 lw 1 lc rgb '#7f7f7f'");
    gp += marker(EventKind::Approach, "pt 9 ps 1.6 lc rgb '#ff9900'", "approach warning");
    gp += marker(EventKind::BrakeDemand, "pt 7 ps 1.4 lc rgb '#d62728'", "brake demand");
    gp += marker(EventKind::VigilanceWarning, "pt 11 ps 1.6 lc rgb '#9467bd'", "vigilance warning");
    gp += marker(EventKind::VigilanceTrip, "pt 5 ps 1.4 lc rgb '#9467bd'", "vigilance brake");
    gp += marker(EventKind::Stop, "pt 4 ps 1.4 lc rgb '#000000'", "standstill");
    // A wide ring, so that it shows around a standstill marker.
    gp += marker(EventKind::BrakeDemandEnd, "pt 6 ps 2.6 lw 1.5 lc rgb '#2ca02c'", "brake demand ends");
    gp += marker(EventKind::ReleaseSwitchOn, "pt 8 ps 1.6 lw 1.5 lc rgb '#2ca02c'", "release switch turned on");
    gp += marker(EventKind::ReleaseSwitchOff, "pt 10 ps 1.6 lw 1.5 lc rgb '#2ca02c'", "release switch turned off");
    if (seen(EventKind::SignalPassedAtStop)) {
        gp += marker(EventKind::SignalPassedAtStop, "pt 2 ps 3 lw 3 lc rgb '#d62728'", "signal passed at stop");
        gp += ", 'events.csv' skip 1 using " + eventX + ":(strcol(4) eq '" + EventName(EventKind::SignalPassedAtStop) +
              "' ? $3 : NaN):(sprintf('passed %s at stop', strcol(5))) with labels noenhanced offset 0,1.6 "
              "font ',10' tc rgb '#d62728' notitle";
    }
    // Beacons: a tick and their type beneath the speeds.
    gp += ", 'route.csv' skip 1 using (strcol(2) eq 'beacon' ? " + routeX + " : NaN):(" + y(-0.21) + "):(0):(" +
          y(0.04) + ") with vectors nohead lc rgb '#999999' notitle";
    gp += ", '' skip 1 using (strcol(2) eq 'beacon' && $4 >= 0 ? " + routeX + " : NaN):(" + y(-0.135) + " + $4 * " +
          y(0.05) + "):3 with labels noenhanced font ',8' tc rgb '#666666' notitle";
    // Signals, targets and marks: their names above the speeds.
    gp += ", '' skip 1 using (strcol(2) ne 'beacon' && $4 >= 0 ? " + routeX + " : NaN):(" + y(1.065) + " + $4 * " +
          y(0.065) +
          "):3:(strcol(2) eq 'signal' ? 0xd62728 : strcol(2) eq 'target' ? 0xff7f0e : 0x555555) with labels "
          "noenhanced font ',10' tc rgb variable notitle";
    gp += "\n";
    return gp;
}

// Completes each expectation's result from the run: events in range, the
// outcome at its signal, and what was watched frame by frame.
void EvaluateExpectations(RunResult& result) {
    result.allExpectationsMet = true;
    for (ExpectationResult& r : result.expectations) {
        const Expectation& e = r.expectation;
        switch (e.kind) {
            case ExpectKind::Event:
                for (const Event& event : result.events) {
                    if (event.kind != e.event) {
                        continue;
                    }
                    const double at = e.rangeInSeconds ? static_cast<double>(event.timeMs) / 1000.0 : event.positionM;
                    if (!e.hasRange || (at >= e.from && at <= e.to)) {
                        ++r.matches;
                    }
                }
                r.met = e.negated ? r.matches == 0 : r.matches > 0;
                break;
            case ExpectKind::MaxSpeed:
                r.met = r.observed && r.value <= e.speedKmh;
                break;
            case ExpectKind::NoIntervention:
                r.met = !r.observed;
                break;
            case ExpectKind::StopBefore:
            case ExpectKind::NeverPasses: {
                const SignalOutcome& o = result.signals[static_cast<std::size_t>(e.signalIndex)];
                r.passed = o.passedAtStop;
                r.passSpeedKmh = o.passSpeedKmh;
                r.observed = o.stoodBefore;
                r.value = o.standstillGapM;
                r.met = !o.passedAtStop &&
                        (e.kind == ExpectKind::NeverPasses || (o.stoodBefore && o.standstillGapM >= e.marginM));
                break;
            }
        }
        result.allExpectationsMet = result.allExpectationsMet && r.met;
    }
}

}  // namespace

// A text as a gnuplot string constant that shows exactly that text and can
// do nothing else: gnuplot runs backquoted commands and expands macros in
// what it reads, so every byte but plain letters, digits and harmless
// punctuation is written as an octal escape (which also passes UTF-8
// through unchanged). Use it with "noenhanced", so that ^ _ { } show as
// themselves.
std::string GnuplotString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || std::strchr(" ,.:;_()+-=/!?%*<>[]{}~|^&#'", c) != nullptr;
        if (plain && byte != 0) {
            quoted += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            quoted += escaped;
        }
    }
    return quoted + "\"";
}

std::string FixedText(double value, int decimals) { return Fixed(value, decimals); }

std::vector<ChartMark> ChartMarks(const Scenario& sc) {
    constexpr double kSameM = 0.5;  // a target this near its signal is shown by the signal's line
    std::vector<ChartMark> marks;
    for (const Signal& signal : sc.signals) {
        marks.push_back(ChartMark{signal.positionM, "signal", signal.name, -1, -1});
    }
    for (const StopTargetSpan& span : StopTargetSpans(sc)) {
        const Signal* signal =
            span.signalIndex >= 0 ? &sc.signals[static_cast<std::size_t>(span.signalIndex)] : nullptr;
        const bool atSignal = signal != nullptr && std::abs(signal->positionM - span.pointM) <= kSameM;
        const bool shown = std::any_of(marks.begin(), marks.end(), [&](const ChartMark& m) {
            return m.kind == "target" && std::abs(m.positionM - span.pointM) <= kSameM;
        });
        if (!atSignal && !shown) {
            marks.push_back(
                ChartMark{span.pointM, "target", signal != nullptr ? "target " + signal->name : "stop target", -1, -1});
        }
    }
    for (const Mark& mark : sc.marks) {
        marks.push_back(ChartMark{mark.positionM, "mark", mark.name, -1, -1});
    }
    for (const Beacon& b : sc.beacons) {
        marks.push_back(ChartMark{b.positionM, "beacon", std::to_string(b.type), -1, -1});
    }
    return marks;
}

void PlaceLabels(std::vector<ChartMark>& marks, const std::function<bool(const ChartMark&)>& inGroup, bool byTime,
                 double fromX, double toX, int rows, double charPx, double plotWidthPx) {
    constexpr double kGapPx = 8.0;  // between two labels in a row
    const auto xOf = [&](const ChartMark& m) {
        return byTime ? static_cast<double>(m.reachedMs) / 1000.0 : m.positionM;
    };
    std::vector<ChartMark*> group;
    for (ChartMark& m : marks) {
        if (inGroup(m)) {
            m.row = -1;
            const double x = xOf(m);
            if ((!byTime || m.reachedMs >= 0) && x >= fromX && x <= toX) {
                group.push_back(&m);
            }
        }
    }
    std::stable_sort(group.begin(), group.end(),
                     [&](const ChartMark* a, const ChartMark* b) { return xOf(*a) < xOf(*b); });
    const double unitsPerPx = (toX - fromX) / plotWidthPx;
    std::vector<double> rowEnds(static_cast<std::size_t>(std::max(rows, 0)), -std::numeric_limits<double>::infinity());
    for (ChartMark* m : group) {
        const double half = (static_cast<double>(m->label.size()) * charPx + kGapPx) * unitsPerPx / 2.0;
        const double x = xOf(*m);
        for (std::size_t r = 0; r < rowEnds.size(); ++r) {
            if (rowEnds[r] <= x - half) {
                rowEnds[r] = x + half;
                m->row = static_cast<int>(r);
                break;
            }
        }
    }
}

const std::vector<std::string>& CurveFiles() {
    static const std::vector<std::string> files = {"curves.csv", "curves-route.csv", "curves.gp", "curves.svg"};
    return files;
}

bool PrepareOutputFolder(const std::string& folderText, const std::vector<std::string>& replaced, std::string& error) {
    const fs::path folder = folderText;
    if (!CheckRunFolder(folder.string(), error)) {
        return false;
    }
    std::error_code fault;
    fs::create_directories(folder, fault);
    if (fault) {
        error = "cannot create the run folder " + folder.string() + ": " + fault.message();
        return false;
    }
    if (!fs::exists(folder / kRunFolderMarker) &&
        !WriteFile(folder / kRunFolderMarker,
                   "This folder holds a run of the route simulator. A new run replaces its files;\n"
                   "the simulator refuses a folder that holds anything else.\n")) {
        error = "cannot mark the run folder " + folder.string();
        return false;
    }
    for (const std::string& name : replaced) {
        fs::remove(folder / name, fault);
        if (fault) {
            error = "cannot remove " + (folder / name).string() + " from an earlier run: " + fault.message();
            return false;
        }
    }
    return true;
}

Motion MoveTrain(const Vehicle& vehicle, double gradientPermille, const Motion& now, const Handles& out,
                 int32_t frameMs) {
    const double dtS = static_cast<double>(frameMs) / 1000.0;
    const double speed = now.speedKmh;
    const double magnitude = speed < 0.0 ? -speed : speed;
    // Tractive acceleration in the reverser's direction; constant power
    // above the fade speed, so it falls as fade / v.
    double traction = 0.0;
    if (out.power >= 1 && out.reverser != 0) {
        const int32_t notch = std::min(out.power, vehicle.powerNotches);
        traction = vehicle.powerKmhPerS[static_cast<std::size_t>(notch - 1)];
        if (vehicle.powerFadeKmh > 0.0 && magnitude > vehicle.powerFadeKmh) {
            traction = traction * vehicle.powerFadeKmh / magnitude;
        }
        if (out.reverser < 0) {
            traction = -traction;
        }
    }
    double braking = 0.0;
    if (out.brake > vehicle.brakeNotches) {
        braking = vehicle.emergencyKmhPerS;
    } else if (out.brake >= 1) {
        braking = vehicle.brakeKmhPerS[static_cast<std::size_t>(out.brake - 1)];
    }
    // Brakes and resistance only ever slow the train; they hold it at rest
    // unless the gradient or the motors pull harder.
    const double friction = braking + vehicle.resistanceKmhPerS + vehicle.resistancePerKmh2 * speed * speed;
    const double free = speed + (traction - gradientPermille * kGradeKmhPerSPerPermille) * dtS;
    const double slowed = friction * dtS;
    Motion next;
    if (free > slowed) {
        next.speedKmh = free - slowed;
    } else if (free < -slowed) {
        next.speedKmh = free + slowed;
    } else {
        next.speedKmh = 0.0;
    }
    // km/h times seconds over 3.6 is metres; the mean of the two speeds.
    next.positionM = now.positionM + (speed + next.speedKmh) * dtS / 7.2;
    return next;
}

int32_t DrawnWheelDiameterMm(int32_t draws) {
    // The plug-in's own generator and rule, from a fresh library load.
    std::mt19937 generator;
    uint32_t output = 0;
    for (int32_t draw = 0; draw < draws; ++draw) {
        output = static_cast<uint32_t>(generator());
    }
    return WheelDiameterForRemainder(output % static_cast<uint32_t>(kWheelDrawModulus));
}

int64_t PlannedFrames(const Scenario& sc) {
    // Frames whose time is within the run length.
    const int64_t endMs = sc.endAfterMs;
    return sc.framesPerSecond > 0 ? ((endMs + 1) * sc.framesPerSecond - 1) / 1000 + 1 : endMs / sc.frameMs + 1;
}

bool CheckOwnFolder(const std::string& folderText, const OwnFolder& kind, std::string& error) {
    const fs::path folder = folderText;
    std::error_code fault;
    const fs::file_status status = fs::status(folder, fault);
    if (!fs::exists(status)) {
        return true;
    }
    if (!fs::is_directory(status)) {
        error = std::string("the ") + kind.noun + " folder " + Printable(folderText) + " is not a folder";
        return false;
    }
    const bool marked = fs::is_regular_file(fs::symlink_status(folder / kind.marker, fault));
    std::vector<std::string> foreign;
    for (fs::directory_iterator entry(folder, fault), end; !fault && entry != end; entry.increment(fault)) {
        const std::string name = entry->path().filename().string();
        // Only plain files of a run's own names; a link could lead a new
        // run's writes out of the folder.
        std::error_code entryFault;
        const bool ownFile = std::find(kind.files.begin(), kind.files.end(), name) != kind.files.end() &&
                             fs::is_regular_file(entry->symlink_status(entryFault));
        if (name != kind.marker && !(marked && ownFile)) {
            foreign.push_back(name);
        }
    }
    if (fault) {
        error = std::string("cannot look into the ") + kind.noun + " folder " + Printable(folderText) + ": " +
                fault.message();
        return false;
    }
    if (foreign.empty()) {
        return true;
    }
    std::sort(foreign.begin(), foreign.end());
    std::string listed;
    for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) {
        listed += (i == 0 ? "" : ", ") + Printable(foreign[i]);
    }
    if (foreign.size() > 5) {
        listed += " and " + std::to_string(foreign.size() - 5) + " more";
    }
    const std::string noun = kind.noun;
    error = "the " + noun + " folder " + Printable(folderText) + " holds " +
            (marked ? "files that a " + noun + " does not make" : "files that no " + noun + " of the simulator made") +
            " (" + listed + "); a " + noun +
            " replaces only its own files, so nothing was changed: choose a new or empty folder";
    return false;
}

bool CheckRunFolder(const std::string& folder, std::string& error) {
    // A run folder may also hold the curve view of its scenario.
    static const OwnFolder runFolder{"run", kRunFolderMarker, [] {
                                         std::vector<std::string> files = RunFiles();
                                         files.insert(files.end(), CurveFiles().begin(), CurveFiles().end());
                                         return files;
                                     }()};
    return CheckOwnFolder(folder, runFolder, error);
}

bool RunScenario(const Scenario& scenario, const RunOptions& options, RunResult& result, std::string& error) {
    result = RunResult{};
    const fs::path folder = options.runFolder;
    if (!PrepareRunFolder(scenario, folder, options.scratchSettings, error)) {
        return false;
    }
    std::error_code fault;
    const fs::path previousDirectory = fs::current_path(fault);
    fs::current_path(folder, fault);
    if (fault) {
        error = "cannot enter the run folder " + folder.string() + ": " + fault.message();
        return false;
    }
    const bool withTable = options.tableEvery > 0;
    std::FILE* table = withTable ? std::fopen((folder / "frames.csv").string().c_str(), "wb") : nullptr;
    if (withTable && table == nullptr) {
        error = "cannot write frames.csv in " + folder.string();
        fs::current_path(previousDirectory, fault);
        return false;
    }
    PluginApi api;
    // The plug-in's own permitted speed goes into the table; without a
    // table nothing is followed, and a run costs no more than the plug-in.
    api.followPattern = withTable;
    if (!OpenPlugin(folder.string(), options.pluginPath, api, error)) {
        if (table != nullptr) {
            std::fclose(table);
        }
        fs::current_path(previousDirectory, fault);
        return false;
    }
    std::vector<ChartMark> marks = ChartMarks(scenario);
    Run run(scenario, api, result, options.progress);
    run.wheelDraws_ = std::max(options.wheelDraws, 1);
    run.SetJitter(options.frameJitterMs, options.jitterSeed);
    run.barScale_ = EffectiveBarScale(scenario);
    run.followPattern_ = withTable;
    run.charting_ = withTable;
    if (withTable) {
        run.FollowMarks(marks);
    }
    const bool tableWritten = run.Execute(table, options.tableEvery);
    ClosePlugin(api);
    fs::current_path(previousDirectory, fault);
    if (table != nullptr && (std::fclose(table) != 0 || !tableWritten)) {
        error = "cannot write frames.csv in " + folder.string();
        return false;
    }

    EvaluateExpectations(result);

    // The chart's speed axis: the fastest speed or permitted speed seen,
    // rounded up to 10 km/h; its x axis the positions the front reached, or
    // the run's time.
    double topKmh = 10.0;
    while (topKmh < run.topKmh_ * 1.05 && topKmh < 1000.0) {
        topKmh += 10.0;
    }
    ChartAxis axis;
    axis.byTime = options.chartByTime;
    if (axis.byTime) {
        axis.toX = std::max(static_cast<double>(result.endTimeMs) / 1000.0, 1.0);
    } else if (run.highestM_ >= run.lowestM_) {
        const double padM = std::max((run.highestM_ - run.lowestM_) * 0.01, 10.0);
        axis.fromX = run.lowestM_ - padM;
        axis.toX = run.highestM_ + padM;
    }
    PlaceLabels(
        marks, [](const ChartMark& m) { return m.kind != "beacon"; }, axis.byTime, axis.fromX, axis.toX, kTopLabelRows,
        kTopLabelCharPx, kChartPlotPx);
    PlaceLabels(
        marks, [](const ChartMark& m) { return m.kind == "beacon"; }, axis.byTime, axis.fromX, axis.toX,
        kBeaconLabelRows, kBeaconLabelCharPx, kChartPlotPx);

    // The chart draws the table; without one there is no chart.
    if (!options.eventFiles) {
        return true;
    }
    if (!WriteFile(folder / "events.csv", EventsCsv(result.events)) ||
        !WriteFile(folder / "route.csv", RouteCsv(marks)) ||
        (withTable &&
         !WriteFile(folder / "chart.gp", ChartScript(scenario, result, topKmh, options.tableEvery, axis)))) {
        error = "cannot write the results into " + folder.string();
        return false;
    }
    return true;
}

}  // namespace sim
