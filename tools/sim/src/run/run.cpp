// The frame loop: the host's start of a run, then every frame in the order
// track, driver, plug-in, events, record, train.
#include <algorithm>
#include <filesystem>

#include "binding/plugin_curves.h"
#include "binding/wheel.h"
#include "run/state.h"
#include "scenario/settings.h"
#include "state/protection_state.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// The length of the frame after `frame`: the scenario's frame time, with
// jitter when asked for (never below 1 ms, so that time moves on).
int32_t NextFrameMs(RunState& run, int64_t frame) {
    int64_t frameMs = FrameTimeMs(run.sc, frame + 1) - FrameTimeMs(run.sc, frame);
    if (run.jitterMs > 0) {
        // Raw generator words, so that every build draws the same offsets.
        const uint32_t span = 2U * static_cast<uint32_t>(run.jitterMs) + 1U;
        frameMs += static_cast<int64_t>(run.jitter() % span) - run.jitterMs;
    }
    return static_cast<int32_t>(std::max<int64_t>(frameMs, 1));
}

// The host's start of a run: the plug-in is loaded, told the vehicle
// (each description draws a new wheel diameter; the last one counts),
// initialized, and told the handles and doors as they stand.
void StartRun(RunState& run, int32_t wheelDraws) {
    const Scenario& sc = run.sc;
    PluginApi& api = run.host.api;
    api.Load();
    run.result.pluginVersion = api.GetPluginVersion();
    VehicleSpec spec{};
    spec.brakeNotches = sc.vehicle.brakeNotches;
    for (int32_t draw = 0; draw < wheelDraws; ++draw) {
        api.SetVehicleSpec(spec);
    }
    run.result.wheelDiameterMm = DrawnWheelDiameterMm(wheelDraws);
    api.Initialize(0);
    Perform(run, Action{ActionKind::Reverser, sc.startReverser, 0.0, -1, 0});
    Perform(run, Action{ActionKind::Brake, sc.startBrake, 0.0, -1, 0});
    Perform(run, Action{ActionKind::Power, sc.startPower, 0.0, -1, 0});
    Perform(run, Action{sc.startDoorsClosed ? ActionKind::DoorsClose : ActionKind::DoorsOpen, 0, 0.0, -1, 0});
    run.motion.positionM = sc.startPositionM;
    run.motion.speedKmh = sc.startSpeedKmh * (sc.startReverser < 0 ? -1.0 : 1.0);
}

// The frame as the observers see it, with the permitted speed as the cab
// shows it (system on, release switch off).
FrameView View(const RunState& run, int64_t frame, const Handles& out) {
    const Host& host = run.host;
    FrameView view;
    view.frame = frame;
    view.timeMs = run.timeMs;
    view.motion = run.motion;
    view.powerHandle = host.power;
    view.brakeHandle = host.brake;
    view.reverserHandle = host.reverser;
    view.out = out;
    view.panel = host.panel.data();
    view.sound = host.sound.data();
    view.inputs = &host.inputs;
    const bool shown = host.panel[kPanelPowerLamp] != 0 && host.panel[kPanelReleaseLamp] == 0;
    if (shown && run.barScale.fullNumber != 0) {
        view.barShown = true;
        view.barPermittedKmh = static_cast<double>(host.panel[kPanelPatternSpeedBar]) * run.barScale.fullGaugeKmh /
                               static_cast<double>(run.barScale.fullNumber);
    }
    if (shown && run.followPattern && PatternFollowed(host.api)) {
        view.patternShown = true;
        view.patternPermittedKmh = LinkedPatternSpeedKmh();
    }
    return view;
}

void RunFrames(RunState& run, const std::vector<FrameObserver*>& observers) {
    const Scenario& sc = run.sc;
    double previousPositionM = run.motion.positionM;
    int64_t runMs = 0;
    for (int64_t frame = 0; runMs <= sc.endAfterMs; ++frame) {
        run.timeMs = static_cast<int32_t>(runMs);
        // Between frames: what the front passed, the script, the driver.
        if (frame == 0) {
            FireStartPositionTriggers(run);
        } else if (run.motion.positionM > previousPositionM) {
            PassTrack(run, previousPositionM, run.motion.positionM);
        }
        FireTimeTriggers(run);
        FirePending(run);
        if (run.driving.endRequested) {
            break;
        }
        HoldSpeed(run);

        VehicleState state{};
        state.speed = static_cast<float>(run.motion.speedKmh);
        state.time = WrapAdd(sc.clockStartMs, run.timeMs);  // host time wraps like the host's 32-bit clock
        const Handles out = run.host.api.Elapse(state, run.host.panel.data(), run.host.sound.data());
        ++run.result.frames;

        DetectEvents(run, out);
        WatchFrame(run, out);
        if (!observers.empty()) {
            const FrameView view = View(run, frame, out);
            for (FrameObserver* observer : observers) {
                observer->Frame(view);
            }
        }
        run.host.inputs.clear();
        if (sc.hasEndPosition && run.motion.positionM >= sc.endPositionM) {
            break;
        }
        previousPositionM = run.motion.positionM;
        const int32_t frameMs = NextFrameMs(run, frame);
        runMs += frameMs;
        run.motion = MoveTrain(sc.vehicle, GradientUnderFront(run), run.motion, out, frameMs);
    }
}

}  // namespace

bool RunScenario(const Scenario& scenario, const RunOptions& options, RunResult& result, std::string& error) {
    result = RunResult{};
    if (options.folder == nullptr || !options.folder->IsOpen()) {
        error = "no run folder";
        return false;
    }
    const WriteFolder& folder = *options.folder;
    if (!WriteRunSettings(scenario, folder, options.scratchSettings, error)) {
        return false;
    }
    if (PluginLoadsFromFile() && !folder.CopyIn(options.pluginPath, kPluginFileName, error)) {
        error = "cannot copy the plug-in into the run folder: " + error;
        return false;
    }
    // The plug-in reads (and may create) its files by path, so what stands
    // under their names is checked once more right before it loads.
    if (!folder.SafeByPath({kPluginFileName, kPluginSettingsFileName, kWorkingDirSettingsFileName}, error)) {
        return false;
    }
    std::error_code fault;
    const fs::path previousDirectory = fs::current_path(fault);
    if (!folder.Enter(error)) {
        return false;
    }
    RunState run(scenario, result);
    for (const FrameObserver* observer : options.observers) {
        run.host.noting = run.host.noting || observer->WantsInputs();
        run.followPattern = run.followPattern || observer->WantsPattern();
    }
    // Without an observer of the plug-in's pattern nothing is followed, and
    // a run costs no more than the plug-in.
    run.host.api.followPattern = run.followPattern;
    if (!OpenPlugin(folder.Path(), run.host.api, error)) {
        fs::current_path(previousDirectory, fault);
        return false;
    }
    run.emergencyNotch = scenario.vehicle.brakeNotches + 1;
    run.barScale = EffectiveBarScale(scenario);
    run.jitterMs = options.frameJitterMs;
    run.jitter.seed(options.jitterSeed);
    PrepareTrack(run);
    PrepareScript(run);
    PrepareOutcomes(run);
    StartRun(run, std::max(options.wheelDraws, 1));
    RunFrames(run, options.observers);
    result.permittedFollowed = !run.followPattern || PatternFollowed(run.host.api);
    run.host.api.Dispose();
    SignalOutcomes(run);
    result.endTimeMs = run.timeMs;
    result.endPositionM = run.motion.positionM;
    result.endSpeedKmh = run.motion.speedKmh;
    ClosePlugin(run.host.api);
    fs::current_path(previousDirectory, fault);
    EvaluateExpectations(result);
    return true;
}

}  // namespace sim
