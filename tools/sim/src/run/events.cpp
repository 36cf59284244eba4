// The events step: what the plug-in's outputs of a frame show, compared
// with the frame before, as events of the run; each event also reaches the
// script's event triggers.
#include "run/state.h"

namespace sim {

namespace {

// The lamps whose changes are events.
constexpr int kLampSlots[] = {kPanelPowerLamp,  kPanelSelfTestLamp, kPanelApproachLamp,
                              kPanelBrakeLamp,  kPanelReleaseLamp,  kPanelVigilanceLamp};

void Lamp(RunState& run, int slot, EventKind on, EventKind off) {
    const std::size_t i = static_cast<std::size_t>(slot);
    const bool lit = run.host.panel[i] != 0;
    const bool wasLit = run.watch.lastPanel[i] != 0;
    if (lit && !wasLit) {
        Emit(run, on);
    } else if (!lit && wasLit && off != EventKind::Count) {
        Emit(run, off);
    }
}

// The plug-in overrides the driver's brake handle: with full service (1),
// the emergency brake (2), or not (0).
void BrakeOverride(RunState& run, const Handles& out) {
    EventWatch& watch = run.watch;
    int forced = 0;
    if (out.brake > run.host.brake) {
        forced = out.brake >= run.emergencyNotch ? 2 : 1;
    }
    if (forced == watch.forcedLevel) {
        return;
    }
    if (forced == 0) {
        Emit(run, watch.forcedByVigilance ? EventKind::VigilanceRelease : EventKind::BrakeReturned);
        watch.forcedByVigilance = false;
    } else if (forced == 2 && watch.forcedLevel < 2 && watch.lastPanel[kPanelVigilanceLamp] != 0) {
        // Emergency while the vigilance lamp was lit: the vigilance brake.
        Emit(run, EventKind::VigilanceTrip);
        watch.forcedByVigilance = true;
    } else {
        Emit(run, forced == 2 ? EventKind::Emergency : EventKind::FullService);
        watch.forcedByVigilance = false;
    }
    watch.forcedLevel = forced;
}

}  // namespace

void Emit(RunState& run, EventKind kind, const std::string& detail) {
    Event event;
    event.kind = kind;
    event.timeMs = run.timeMs;
    event.positionM = run.motion.positionM;
    event.speedKmh = run.motion.speedKmh;
    event.detail = detail;
    run.result.events.push_back(event);
    ScriptSeesEvent(run, kind);
}

void DetectEvents(RunState& run, const Handles& out) {
    Lamp(run, kPanelPowerLamp, EventKind::PowerOn, EventKind::PowerOff);
    Lamp(run, kPanelSelfTestLamp, EventKind::SelfTest, EventKind::Count);
    Lamp(run, kPanelApproachLamp, EventKind::Approach, EventKind::ApproachEnd);
    Lamp(run, kPanelBrakeLamp, EventKind::BrakeDemand, EventKind::BrakeDemandEnd);
    Lamp(run, kPanelReleaseLamp, EventKind::ReleaseSwitchOn, EventKind::ReleaseSwitchOff);
    Lamp(run, kPanelVigilanceLamp, EventKind::VigilanceWarning, EventKind::Count);
    BrakeOverride(run, out);
    if (run.motion.speedKmh == 0.0 && run.watch.lastSpeedKmh != 0.0) {
        Emit(run, EventKind::Stop);
    }
    run.watch.lastSpeedKmh = run.motion.speedKmh;
    for (const int slot : kLampSlots) {
        run.watch.lastPanel[static_cast<std::size_t>(slot)] = run.host.panel[static_cast<std::size_t>(slot)];
    }
}

}  // namespace sim
