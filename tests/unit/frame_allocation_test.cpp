// The frame and every driver or beacon event run without touching the heap:
// the host calls them many times a second from its simulation loop. The
// global allocation functions are replaced by counting ones for the whole
// test program; the count is only looked at around the calls under test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "beacon/beacon.h"
#include "cab_fixture.h"
#include "settings/settings.h"

// The replacements below pair operator new with malloc and operator delete
// with free, which is sound; GCC cannot see the pairing once new is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Atomic: other tests in the same program allocate from several threads.
std::atomic<long> AllocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
    ++AllocationCount;
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t /*size*/) noexcept { std::free(memory); }

namespace {

BeaconData Beacon(int32_t type, int32_t signal, float distanceM, int32_t optional) {
    BeaconData beacon{};
    beacon.type = type;
    beacon.signal = signal;
    beacon.distance = distanceM;
    beacon.optional = optional;
    return beacon;
}

TEST(FrameAllocation, FramesAndEventsNeverAllocate) {
    ResetLibraryLoad();
    Settings.EBEnabled = 1;
    Settings.DIR = 1;
    cabtest::Cab cab{};
    cabtest::FillWithHostValue(cab);
    cabtest::StartRun();
    SetBrake(3);
    SetPower(4);
    SetReverser(1);
    cabtest::Frame(cab, 60.0F, 100);  // moving, so that beacons are taken

    bool everythingInForce = true;
    const long before = AllocationCount;
    int32_t timeMs = 100;
    for (int round = 0; round < 50; ++round) {
        // Limits, a stop target with its clear distance, the restricted zone.
        SetBeaconData(Beacon(kBeaconSignal, 0, 600.0F, 2));
        SetBeaconData(Beacon(kBeaconLimit0, 0, 0.0F, 300 * kLimitPayloadScale + 45));
        SetBeaconData(Beacon(kBeaconLimit1, 0, 0.0F, 400 * kLimitPayloadScale + 60));
        SetBeaconData(Beacon(kBeaconLimit4OrClear, 0, 0.0F, 500 * kLimitPayloadScale + 30));
        SetBeaconData(Beacon(kBeaconLimit4OrClear, 0, 0.0F, 200));  // drop the stop target after 200 m
        SetBeaconData(Beacon(kBeaconStopService, 0, 30.0F, 0));
        SetBeaconData(Beacon(kBeaconStopMode, 0, 0.0F, 1));
        const ProtectionStateRecord& s = ProtectionState;
        everythingInForce = everythingInForce && s.targets.stopDistance != 0.0 && s.targets.restrictDistance > 0.0 &&
                            s.targets.limitDistance[0] != 0.0 && s.targets.limitDistance[4] != 0.0 &&
                            s.beacons.stopClearDistance > 0.0;
        for (int frame = 0; frame < 40; ++frame) {
            timeMs += 100;
            const float speedKmh = frame < 30 ? 60.0F - static_cast<float>(frame) : 0.0F;
            cabtest::Frame(cab, speedKmh, timeMs);
        }
        KeyDown(kKeyReleaseSwitch);
        KeyDown(kKeyStandstillReset);
        KeyDown(kKeyVigilanceReset);
        HornBlow(0);
        DoorClose();
        DoorOpen();
        SetBrake(cabtest::kEmergencyNotch);
        SetBrake(3);
        cabtest::Frame(cab, 20.0F, timeMs += 100);
        cab.panel[kPanelCutOutInput] = round % 2;  // cut out every other round
        cabtest::Frame(cab, 20.0F, timeMs += 100);
        cab.panel[kPanelCutOutInput] = 0;
        ProtectionState.vigilance.timerMs = 70000;  // warning and trip on the next fast frames
        cabtest::Frame(cab, 20.0F, timeMs += 100);
        cabtest::Frame(cab, 20.0F, timeMs += 100);
    }
    EXPECT_EQ(AllocationCount - before, 0);
    EXPECT_TRUE(everythingInForce);  // the frames really had targets, limits and the zone to work on
}

}  // namespace
