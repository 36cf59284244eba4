// The driver: the host calls each scripted action makes, and the careless
// speed-keeping driver of `hold`.
#include <algorithm>

#include "output/numbers.h"
#include "run/state.h"

namespace sim {

namespace {

constexpr int32_t kHoldDecisionMs = 500;     // the speed-keeping driver looks at the speedometer this often
constexpr double kHoldPowerBandKmh = 1.0;    // below the speed by more than this: power
constexpr double kHoldBrakeBandKmh = 1.5;    // above it by more than this: brake
constexpr double kHoldKmhPerPowerNotch = 3.0;
constexpr double kHoldKmhPerBrakeNotch = 2.5;

void SetPower(RunState& run, int32_t notch) {
    run.host.power = notch;
    run.host.api.SetPower(notch);
    Note(run.host, [&] { return "power " + std::to_string(notch); });
}

void SetBrake(RunState& run, int32_t notch) {
    run.host.brake = notch;
    run.host.api.SetBrake(notch);
    Note(run.host, [&] { return "brake " + std::to_string(notch); });
}

void ChangeSignal(RunState& run, std::size_t index, int32_t state) {
    run.track.signalStates[index] = state;
    // The host tells the plug-in the state of the signal ahead.
    if (run.sc.signals[index].positionM > run.motion.positionM) {
        run.host.api.SetSignal(state);
    }
    Note(run.host, [&] { return "signal " + run.sc.signals[index].name + " " + std::to_string(state); });
}

}  // namespace

void Perform(RunState& run, const Action& a) {
    Host& host = run.host;
    switch (a.kind) {
        case ActionKind::Power:
            run.driving.holding = false;
            SetPower(run, a.value);
            break;
        case ActionKind::Brake:
            run.driving.holding = false;
            SetBrake(run, a.value);
            break;
        case ActionKind::Reverser:
            host.reverser = a.value;
            host.api.SetReverser(a.value);
            Note(host, [&] { return "reverser " + std::to_string(a.value); });
            break;
        case ActionKind::Hold:
            run.driving.holding = a.speedKmh >= 0.0;
            run.driving.holdKmh = a.speedKmh;
            run.driving.nextHoldDecisionMs = run.timeMs;
            Note(host,
                 [&] { return a.speedKmh >= 0.0 ? "hold " + FixedText(a.speedKmh, 1) : std::string("hold off"); });
            break;
        case ActionKind::Key:
            host.api.KeyDown(a.value);
            host.api.KeyUp(a.value);
            Note(host, [&] { return "key " + std::to_string(a.value); });
            break;
        case ActionKind::Horn:
            host.api.HornBlow(0);
            Note(host, [] { return std::string("horn"); });
            break;
        case ActionKind::DoorsOpen:
            host.api.DoorOpen();
            Note(host, [] { return std::string("doors open"); });
            break;
        case ActionKind::DoorsClose:
            host.api.DoorClose();
            Note(host, [] { return std::string("doors close"); });
            break;
        case ActionKind::SignalState:
            ChangeSignal(run, static_cast<std::size_t>(a.signalIndex), a.value);
            break;
        case ActionKind::CutOut:
            host.panel[kPanelCutOutInput] = a.value;
            Note(host, [&] { return "cut-out " + std::to_string(a.value); });
            break;
        case ActionKind::Initialize:
            host.api.Initialize(0);
            Note(host, [] { return std::string("initialize"); });
            break;
        case ActionKind::End:
            run.driving.endRequested = true;
            break;
    }
}

void HoldSpeed(RunState& run) {
    // A careless speed-keeping driver: powers up below the speed, coasts
    // near it, brakes above it, and pays no heed to lamps or bells.
    Driving& driving = run.driving;
    if (!driving.holding || run.timeMs < driving.nextHoldDecisionMs) {
        return;
    }
    driving.nextHoldDecisionMs = run.timeMs + kHoldDecisionMs;
    const Vehicle& vehicle = run.sc.vehicle;
    const double speed = run.motion.speedKmh < 0.0 ? -run.motion.speedKmh : run.motion.speedKmh;
    const double shortKmh = driving.holdKmh - speed;
    int32_t power = 0;
    int32_t brake = 0;
    if (driving.holdKmh == 0.0) {
        // Stopping: two thirds of the service brake, kept on at the standstill.
        brake = (2 * vehicle.brakeNotches + 2) / 3;
    } else if (shortKmh > kHoldPowerBandKmh) {
        power = std::min(vehicle.powerNotches,
                         1 + static_cast<int32_t>((shortKmh - kHoldPowerBandKmh) / kHoldKmhPerPowerNotch));
    } else if (-shortKmh > kHoldBrakeBandKmh) {
        brake = std::min(vehicle.brakeNotches,
                         1 + static_cast<int32_t>((-shortKmh - kHoldBrakeBandKmh) / kHoldKmhPerBrakeNotch));
    }
    // Power off before braking, brakes off before power.
    if (power < run.host.power) {
        SetPower(run, power);
    }
    if (brake != run.host.brake) {
        SetBrake(run, brake);
    }
    if (power > run.host.power) {
        SetPower(run, power);
    }
}

}  // namespace sim
