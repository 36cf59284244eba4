// The cost of one frame (Elapse) with nothing in force and with everything
// in force, and of one beacon (SetBeaconData). A frame must stay far below
// the host's frame budget: the target is under 100 ns for a busy frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

constexpr int32_t kFrameMs = 16;          // about 60 frames a second
constexpr int32_t kRestoreFrames = 256;   // about 4 s of running between state restores
constexpr int32_t kServiceNotches = 8;

struct Cab {
    int32_t panel[kPanelMinimumSlots] = {};
    int32_t sound[kSoundMinimumSlots] = {};
    int32_t timeMs = 0;
};

// A train running with the pattern system on and past its self-test.
void StartRun(Cab& cab, float speedKmh) {
    ResetLibraryLoad();
    VehicleSpec spec{};
    spec.brakeNotches = kServiceNotches;
    SetVehicleSpec(spec);
    Settings.EBEnabled = 1;
    ProtectionState.vehicle.west = WestSetting::On;  // chimes and bell both sounded
    Initialize(0);
    SetBrake(0);
    SetPower(3);
    SetReverser(1);
    DoorClose();
    Handles out{};
    VehicleState state{};
    state.speed = speedKmh;
    for (int i = 0; i < 10; ++i) {
        cab.timeMs += kFrameMs;
        state.time = cab.timeMs;
        Elapse(&out, state, cab.panel, cab.sound);
    }
}

void Beacon(int32_t type, int32_t signal, float distanceM, int32_t optional) {
    SetBeaconData(BeaconData{type, signal, distanceM, optional});
}

// Runs frames at a steady speed; every kRestoreFrames frames the state is put
// back to `start`, so that targets never run out and every frame measured
// does the same work.
void RunFrames(benchmark::State& state, Cab& cab, float speedKmh) {
    ProtectionStateRecord start;
    std::memcpy(&start, &ProtectionState, sizeof start);
    const int32_t startMs = cab.timeMs;
    VehicleState vehicle{};
    vehicle.speed = speedKmh;
    Handles out{};
    int32_t frame = 0;
    for (auto _ : state) {
        if (++frame == kRestoreFrames) {
            frame = 0;
            std::memcpy(&ProtectionState, &start, sizeof start);
            cab.timeMs = startMs;
        }
        cab.timeMs += kFrameMs;
        vehicle.time = cab.timeMs;
        benchmark::DoNotOptimize(Elapse(&out, vehicle, cab.panel, cab.sound));
        benchmark::ClobberMemory();
    }
}

void ElapseNothingInForce(benchmark::State& state) {
    Cab cab;
    StartRun(cab, 80.0F);
    RunFrames(state, cab, 80.0F);
}

void ElapseEverythingInForce(benchmark::State& state) {
    Cab cab;
    StartRun(cab, 60.0F);
    // Five limits, a stop target with the restricted zone, and a train fast
    // enough for the approach warning and its chimes.
    Beacon(6, 0, 0.0F, 900 * 1000 + 45);
    Beacon(7, 0, 0.0F, 1200 * 1000 + 40);
    Beacon(8, 0, 0.0F, 1500 * 1000 + 35);
    Beacon(9, 0, 0.0F, 1800 * 1000 + 30);
    Beacon(10, 0, 0.0F, 2100 * 1000 + 25);
    Beacon(3, 0, 2500.0F, 7);
    Beacon(5, 0, 40.0F, 0);  // close stop beacon: restricted zone and a brake demand
    Beacon(3, 0, 2500.0F, 7);
    ProtectionState.targets.restrictDistance = 10000.0;
    ProtectionState.brakeDemand = BrakeDemand::None;
    const ProtectionStateRecord& s = ProtectionState;
    bool inForce = s.targets.stopDistance > 0.0 && s.targets.restrictDistance > 0.0;
    for (double limitM : s.targets.limitDistance) {
        inForce = inForce && limitM > 0.0;
    }
    if (!inForce) {
        state.SkipWithError("the targets did not come into force");
        return;
    }
    RunFrames(state, cab, 60.0F);
    if (!s.lamps.approach || !s.lamps.brake) {
        state.SkipWithError("the approach warning and the brake demand were not on");
    }
}

void SetBeaconDataCycle(benchmark::State& state) {
    Cab cab;
    StartRun(cab, 60.0F);
    const BeaconData beacons[] = {
        {3, 0, 600.0F, 7}, {3, 1, 600.0F, 7},      {4, 1, 300.0F, 0},     {6, 0, 0.0F, 350045},
        {7, 0, 0.0F, 45},  {8, 0, 0.0F, 200030},   {10, 0, 0.0F, 300},    {25, 0, 0.0F, 5},
        {16, 0, 0.0F, 0},  {9, 0, 0.0F, 400025},   {25, 0, 0.0F, 1},      {99, 0, 0.0F, 0},
    };
    constexpr std::size_t kCount = sizeof beacons / sizeof beacons[0];
    std::size_t next = 0;
    for (auto _ : state) {
        SetBeaconData(beacons[next]);
        next = next + 1 == kCount ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(ElapseNothingInForce);
BENCHMARK(ElapseEverythingInForce);
BENCHMARK(SetBeaconDataCycle);
