// One stop signal from beacon to standstill, through the real DLL: a signal
// beacon reports a stop 600 m ahead, the train comes on at 80 km/h, the
// approach lamp and its chime come, then the brake lamp, and from the next
// frame the brake output is the full-service notch. The demand holds while
// the train brakes to a standstill and after the signal clears, and ends
// only by the driver's hand: the standstill reset (brake handle in
// emergency, key 3) in the first run, the release switch (key 4) in the
// second.
//
// The DLL is copied into a fresh folder with its own settings file and that
// folder is made the current directory, so no settings file of the machine
// can change the run: defaults throughout except West 1, which sends both
// chimes and the bell to the sound array.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_harness.h"

namespace {

constexpr int32_t kBrakeNotches = 8;  // full service; 9 is emergency
constexpr int32_t kEmergencyNotch = kBrakeNotches + 1;
constexpr int32_t kFrameMs = 100;
constexpr float kLineSpeedKmh = 80.0F;
constexpr float kHostBrakingKmhPerFrame = 0.4F;  // 4 km/h/s at full service, firmer than the curves assume
constexpr int32_t kDriverPowerNotch = 3;
constexpr int32_t kKeyStandstillReset = 3;
constexpr int32_t kKeyReleaseSwitch = 4;

const char kSettings[] =
    "[DATA]\r\n"
    "PEnabled=1\r\n"
    "EBEnabled=0\r\n"
    "ATSStart=1\r\n"
    "PMaxspeed=120\r\n"
    "Pdecelerate=2.400000\r\n"
    "Margin=10\r\n"
    "BarFullGauge=140.000000\r\n"
    "BarFullNumber=60\r\n"
    "DIR=0\r\n"
    "West=1\r\n";

// The host's side of the run: the clock, the train's speed, the cab arrays
// and the handles the plug-in handed back in the latest frame.
struct Cab {
    host::Plugin* plugin = nullptr;
    int32_t nowMs = 0;
    float speedKmh = 0.0F;
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    Handles handles{};

    // One frame; afterwards the train brakes as the returned handle says.
    void Frame() {
        nowMs += kFrameMs;
        handles = plugin->Elapse(host::Frame(speedKmh, nowMs), panel, sound);
        if (handles.brake >= kBrakeNotches) {
            speedKmh = speedKmh > kHostBrakingKmhPerFrame ? speedKmh - kHostBrakingKmhPerFrame : 0.0F;
        }
    }
    bool ApproachLamp() const { return panel[3] != 0; }
    bool ReleaseLamp() const { return panel[4] != 0; }
    bool BrakeLamp() const { return panel[5] != 0; }
    bool ChimeStruck() const { return sound[2] == kSoundPlayOnce || sound[23] == kSoundPlayOnce; }
};

BeaconData SignalBeacon(int32_t signal, float distanceM, int32_t code) {
    BeaconData beacon{};
    beacon.type = 3;
    beacon.signal = signal;
    beacon.distance = distanceM;
    beacon.optional = code;
    return beacon;
}

// From the beacon to a standstill short of the signal. With clearSignal the
// signal clears while the train is still braking.
void ApproachTheStopSignal(Cab& cab, bool clearSignal) {
    host::Plugin& p = *cab.plugin;
    VehicleSpec spec{};
    spec.brakeNotches = kBrakeNotches;
    p.SetVehicleSpec(spec);
    p.Initialize(0);
    p.SetBrake(0);
    p.SetReverser(1);
    p.SetPower(kDriverPowerNotch);
    cab.speedKmh = kLineSpeedKmh;
    cab.Frame();  // beacons are read only while the train moves
    HOST_CHECK_EQ(cab.panel[2], 1);  // powered at Initialize, no self-test
    HOST_CHECK_EQ(cab.panel[7], 0);
    p.SetBeaconData(SignalBeacon(0, 600.0F, 7));
    cab.Frame();
    HOST_CHECK_EQ(cab.panel[6], 1);  // stop-target indicator
    HOST_CHECK(!cab.ApproachLamp());  // 600 m is beyond the warning distance at 80 km/h

    // Warning first: lamp, bell and chime A in one frame.
    int frames = 0;
    while (!cab.ApproachLamp() && frames++ < 1000) {
        HOST_CHECK(!cab.BrakeLamp());
        cab.Frame();
    }
    HOST_CHECK(cab.ApproachLamp());
    HOST_CHECK(!cab.BrakeLamp());
    HOST_CHECK_EQ(cab.sound[4], kSoundPlayOnce);
    HOST_CHECK_EQ(cab.sound[2], kSoundPlayOnce);
    HOST_CHECK_EQ(cab.sound[23], kSoundContinue);
    HOST_CHECK_EQ(cab.handles.brake, 0);

    // Then the intervention. The frame that lights the brake lamp still
    // returns the driver's handles; the next one the full-service notch.
    frames = 0;
    while (!cab.BrakeLamp() && frames++ < 1000) {
        HOST_CHECK(cab.ApproachLamp());
        cab.Frame();
    }
    HOST_CHECK(cab.BrakeLamp());
    HOST_CHECK_EQ(cab.sound[4], kSoundPlayOnce);
    HOST_CHECK_EQ(cab.sound[2], kSoundPlayOnce);  // the chime sequence restarts with A
    HOST_CHECK_EQ(cab.handles.brake, 0);
    HOST_CHECK_EQ(cab.handles.power, kDriverPowerNotch);
    HOST_CHECK_EQ(cab.speedKmh, kLineSpeedKmh);  // nothing braked the train yet
    cab.Frame();
    HOST_CHECK_EQ(cab.handles.brake, kBrakeNotches);
    HOST_CHECK_EQ(cab.handles.power, 0);

    // Braking to a standstill: full service throughout, a chime every
    // 1500 ms, alternating B and A, while the train moves.
    int32_t lastChimeMs = cab.nowMs - kFrameMs;
    bool nextIsB = true;
    bool cleared = false;
    int chimes = 0;
    frames = 0;
    while (cab.speedKmh > 0.0F && frames++ < 1000) {
        if (clearSignal && !cleared && cab.speedKmh < 40.0F) {
            // The same signal clears: the stop target is dropped.
            p.SetBeaconData(SignalBeacon(1, 150.0F, 7));
            cleared = true;
        }
        cab.Frame();
        HOST_CHECK_EQ(cab.handles.brake, kBrakeNotches);
        HOST_CHECK(cab.BrakeLamp());
        if (cab.ChimeStruck()) {
            HOST_CHECK_EQ(cab.nowMs - lastChimeMs, 1500);
            HOST_CHECK_EQ(cab.sound[nextIsB ? 23 : 2], kSoundPlayOnce);
            lastChimeMs = cab.nowMs;
            nextIsB = !nextIsB;
            ++chimes;
        }
    }
    HOST_CHECK(cab.speedKmh == 0.0F);
    HOST_CHECK(chimes >= 10);  // 20 s of braking
    HOST_CHECK_EQ(cleared, clearSignal);

    // At a standstill the demand holds and the chimes are silent.
    for (int i = 0; i < 50; ++i) {
        cab.Frame();
        HOST_CHECK_EQ(cab.handles.brake, kBrakeNotches);
        HOST_CHECK_EQ(cab.handles.power, 0);
        HOST_CHECK(cab.BrakeLamp());
        HOST_CHECK(!cab.ChimeStruck());
    }
}

void StandstillResetEndsTheDemand(Cab& cab) {
    host::Plugin& p = *cab.plugin;
    ApproachTheStopSignal(cab, true);
    HOST_CHECK_EQ(cab.panel[6], 1);  // the cleared signal beacon keeps the stop mode up

    // Key 3 with the brake handle short of emergency does nothing.
    p.KeyDown(kKeyStandstillReset);
    cab.Frame();
    cab.Frame();
    HOST_CHECK_EQ(cab.handles.brake, kBrakeNotches);
    HOST_CHECK(cab.BrakeLamp());

    p.SetBrake(kEmergencyNotch);
    p.KeyDown(kKeyStandstillReset);
    cab.Frame();
    HOST_CHECK_EQ(cab.handles.brake, kEmergencyNotch);  // the driver's own handle now
    HOST_CHECK(!cab.BrakeLamp());
    HOST_CHECK_EQ(cab.sound[4], kSoundPlayOnce);
    p.SetBrake(0);
    cab.Frame();
    HOST_CHECK_EQ(cab.handles.brake, 0);
    HOST_CHECK_EQ(cab.handles.power, kDriverPowerNotch);
    HOST_CHECK(!cab.BrakeLamp());
}

void ReleaseSwitchEndsTheDemand(Cab& cab) {
    host::Plugin& p = *cab.plugin;
    ApproachTheStopSignal(cab, false);

    p.KeyDown(kKeyReleaseSwitch);
    cab.Frame();
    HOST_CHECK_EQ(cab.handles.brake, kBrakeNotches);  // composed before the switch is seen
    HOST_CHECK(cab.ReleaseLamp());
    HOST_CHECK(!cab.BrakeLamp());
    HOST_CHECK_EQ(cab.sound[4], kSoundPlayOnce);
    cab.Frame();
    HOST_CHECK_EQ(cab.handles.brake, 0);
    HOST_CHECK_EQ(cab.handles.power, kDriverPowerNotch);
    HOST_CHECK(cab.ReleaseLamp());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: road_host <plugin.dll>\n");
        return 2;
    }
    host::RunFolder folder;
    if (!host::PrepareRunFolder(argv[1], "road", kSettings, folder)) {
        std::printf("cannot prepare a folder for %s (error %lu)\n", argv[1], GetLastError());
        host::RemoveRunFolder(folder);
        return 1;
    }
    host::Plugin plugin;
    if (host::LoadPlugin(folder.dll, plugin)) {
        plugin.Load();
        Cab first;
        first.plugin = &plugin;
        StandstillResetEndsTheDemand(first);
        Cab second;
        second.plugin = &plugin;
        second.nowMs = first.nowMs;
        ReleaseSwitchEndsTheDemand(second);
        plugin.Dispose();
        FreeLibrary(plugin.library);
    }
    host::RemoveRunFolder(folder);
    return host::Finish("road_host");
}
