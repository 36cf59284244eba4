// The cost of one frame (Elapse) with nothing in force and with everything
// in force, and of one beacon (SetBeaconData). A frame must stay far below
// the host's frame budget: the target is under 100 ns for a busy frame.
// Beside them, the floor of a busy frame: the square roots and divisions its
// rules take, alone. The two are meant to be read from the same run:
// a busy frame should cost little more than its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
template <Handles* (*Frame)(Handles*, VehicleState, int32_t*, int32_t*) = Elapse>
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
        benchmark::DoNotOptimize(Frame(&out, vehicle, cab.panel, cab.sound));
        benchmark::ClobberMemory();
    }
}

void ElapseNothingInForce(benchmark::State& state) {
    Cab cab;
    StartRun(cab, 80.0F);
    RunFrames(state, cab, 80.0F);
}

// Puts every target in force: five limits, a stop target with the
// restricted zone, and a train fast enough for the approach warning and its
// chimes. False if they did not all come into force.
bool EverythingInForce(Cab& cab) {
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
    return inForce;
}

void ElapseEverythingInForce(benchmark::State& state) {
    Cab cab;
    if (!EverythingInForce(cab)) {
        state.SkipWithError("the targets did not come into force");
        return;
    }
    const ProtectionStateRecord& s = ProtectionState;
    RunFrames(state, cab, 60.0F);
    if (!s.lamps.approach || !s.lamps.brake) {
        state.SkipWithError("the approach warning and the brake demand were not on");
    }
}

// The floor of a busy frame: the arithmetic that the frame's rules take
// whenever limits and a stop target are in force, and nothing else, on the
// same targets, at the same speed and with the same restore period as
// ElapseEverythingInForce. That is the frame's distance (a float division
// from km/h times ms to metres, a double division by the wheel), the
// count-down of the stop target, the restricted zone and the five limits,
// the roots of the lowest limit brake curve and of the lowest limit
// approach curve (limit 0's brake curve lies one metre beyond its approach
// curve; the others share one curve for both), the stop target's root, and
// the two bar divisions, the pattern bar's on the lowest of those curves.
// The busy frame's approach warning is decided by the restricted zone before
// any braking distance is needed, so none is divided here either. What only
// a beacon or a settings read changes (the curves' slope, the squared limit
// speeds) is taken once, before the loop.
//
// It is called exactly as the host calls Elapse, through the same loop and
// with the host's record passed whole in memory. The loop writes the
// record's time and then copies the record into the call in wider pieces;
// such a read cannot take its bytes from the pending narrower write, so it
// waits until that write, and every write of the frame before, has reached
// the cache. Each call therefore waits for the frame before it to finish,
// as Elapse's calls do. In a bare loop the floor's iterations would
// overlap, and the benchmark would time the divider's throughput, not a
// frame (about half the figure on the machine it was written on).
struct FloorInputs {
    double curveFactor;
    double marginM;
    double barNumber;
    double barGaugeKmh;
    double wheelMm;
    double squaredKmh[kLimitSlots];
};
FloorInputs Floor;

// Not inlined, cloned or given its arguments in registers: it receives the
// host's record in memory, as Elapse does.
[[gnu::noipa]] Handles* CurveArithmeticFrame(Handles* result, VehicleState vehicle, int32_t* panel,
                                                int32_t* /*sound*/) {
    constexpr double kRestrictedSpeedKmh = 15.0;
    ProtectionStateRecord& s = ProtectionState;
    TargetsRecord& t = s.targets;
    const int32_t frameMs = WrapSub(vehicle.time, s.frame.nowMs);
    s.frame.nowMs = vehicle.time;
    const float frameDistanceM = static_cast<float>(frameMs) * vehicle.speed / 3600.0F;
    const double distanceM = static_cast<double>(frameDistanceM) * 860.0 / Floor.wheelMm;
    t.stopDistance -= distanceM;
    t.restrictDistance -= distanceM;
    for (double& m : t.limitDistance) {
        m -= distanceM;
    }
    // A root never falls as its argument grows: the lowest curve is the root
    // of the lowest argument.
    double sharedSquare = Floor.curveFactor * t.limitDistance[1] + Floor.squaredKmh[1];
    for (int i = 2; i < kLimitSlots; ++i) {
        sharedSquare = std::min(sharedSquare, Floor.curveFactor * t.limitDistance[i] + Floor.squaredKmh[i]);
    }
    const double lowestKmh = std::sqrt(
        std::min(sharedSquare, Floor.curveFactor * (t.limitDistance[0] + 1.0) + Floor.squaredKmh[0]));
    const double lowestApproachKmh =
        std::sqrt(std::min(sharedSquare, Floor.curveFactor * t.limitDistance[0] + Floor.squaredKmh[0]));
    const double stopTargetKmh = std::sqrt(Floor.curveFactor * (t.stopDistance - Floor.marginM));
    const double patternKmh = std::min({lowestKmh, kRestrictedSpeedKmh, stopTargetKmh});
    s.patterns.approachSpeed = lowestApproachKmh;
    s.patterns.patternSpeed = patternKmh;
    const double speedKmh = static_cast<double>(std::fabs(vehicle.speed));
    panel[kPanelSpeedBar] = static_cast<int32_t>(Floor.barNumber * speedKmh / Floor.barGaugeKmh);
    panel[kPanelPatternSpeedBar] = static_cast<int32_t>(Floor.barNumber * patternKmh / Floor.barGaugeKmh);
    return result;
}

void CurveArithmeticFloor(benchmark::State& state) {
    Cab cab;
    if (!EverythingInForce(cab)) {
        state.SkipWithError("the targets did not come into force");
        return;
    }
    const ProtectionStateRecord& s = ProtectionState;
    Floor.curveFactor = Settings.Pdecelerate * 7.2;
    Floor.marginM = static_cast<double>(Settings.Margin);
    Floor.barNumber = static_cast<double>(Settings.BarFullNumber);
    Floor.barGaugeKmh = Settings.BarFullGauge;
    Floor.wheelMm = static_cast<double>(s.vehicle.wheelDiameterMm);
    for (int i = 0; i < kLimitSlots; ++i) {
        const double speed = static_cast<double>(s.targets.limitSpeed[i]);
        Floor.squaredKmh[i] = speed * speed;
    }
    RunFrames<CurveArithmeticFrame>(state, cab, 60.0F);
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
BENCHMARK(CurveArithmeticFloor);
BENCHMARK(SetBeaconDataCycle);
