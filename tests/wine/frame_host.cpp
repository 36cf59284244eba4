// A short run through the real DLL, checked frame by frame: the run starts
// with the pattern system off and the brake handle in emergency; the first
// frame with the handle released powers the system on and tests it for five
// seconds with the emergency brake; then the train runs at 11 km/h with no
// driver action until the vigilance device warns at 60 s and brakes at 65 s,
// and the brake holds through the standstill until the driver puts the
// handle into emergency.
//
// The DLL is copied into a fresh folder with its own settings file, and that
// folder is made the current directory, so no settings file of the machine
// can change the run: the vigilance device fitted, the pattern system
// starting unpowered, everything else at its default.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_harness.h"

namespace {

constexpr int32_t kBrakeNotches = 8;
constexpr int32_t kEmergencyNotch = kBrakeNotches + 1;
constexpr int32_t kDriverBrakeNotch = 3;
constexpr int32_t kDriverPowerNotch = 2;
constexpr int32_t kFrameMs = 100;
constexpr int32_t kSelfTestMs = 5000;
constexpr int32_t kWarningMs = 60000;
constexpr int32_t kTripMs = 65000;
constexpr float kRunningKmh = 11.0F;  // just above the vigilance threshold
constexpr int32_t kMaxReportedFailures = 20;

const char kSettings[] =
    "[DATA]\r\n"
    "PEnabled=1\r\n"
    "PMaxspeed=120\r\n"
    "Pdecelerate=2.400000\r\n"
    "Margin=10\r\n"
    "BarFullGauge=140.000000\r\n"
    "BarFullNumber=60\r\n"
    "DIR=0\r\n"
    "EBEnabled=1\r\n"
    "ATSStart=0\r\n"
    "West=0\r\n";

// What one frame is expected to show.
struct Expected {
    int32_t brake;
    int32_t power;
    int32_t powerLamp;      // panel slot 2
    int32_t selfTestLamp;   // panel slot 7
    int32_t vigilanceLamp;  // panel slot 10
    int32_t buzzer;         // sound slot 3
};

// The host's side: clock, speed, the cab arrays and the latest handles.
struct Cab {
    host::Plugin* plugin = nullptr;
    int32_t nowMs = 0;
    float speedKmh = 0.0F;
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    Handles handles{};

    void Frame() {
        nowMs += kFrameMs;
        handles = plugin->Elapse(host::Frame(speedKmh, nowMs), panel, sound);
    }

    // Compares the latest frame with `expected`; reports only the first few
    // differing frames so that a shifted timeline stays readable.
    void Check(const Expected& expected) const {
        const Expected actual{handles.brake, handles.power, panel[2], panel[7], panel[10], sound[3]};
        if (std::memcmp(&actual, &expected, sizeof actual) == 0) {
            return;
        }
        if (host::Failures < kMaxReportedFailures) {
            std::printf("frame at %ld ms: brake %ld power %ld lamps 2:%ld 7:%ld 10:%ld buzzer %ld; expected brake %ld "
                        "power %ld lamps 2:%ld 7:%ld 10:%ld buzzer %ld\n",
                        static_cast<long>(nowMs), static_cast<long>(actual.brake), static_cast<long>(actual.power),
                        static_cast<long>(actual.powerLamp), static_cast<long>(actual.selfTestLamp),
                        static_cast<long>(actual.vigilanceLamp), static_cast<long>(actual.buzzer),
                        static_cast<long>(expected.brake), static_cast<long>(expected.power),
                        static_cast<long>(expected.powerLamp), static_cast<long>(expected.selfTestLamp),
                        static_cast<long>(expected.vigilanceLamp), static_cast<long>(expected.buzzer));
        }
        ++host::Failures;
    }
};

// Power-on and the five-second self-test, at a standstill.
void RunSelfTest(Cab& cab) {
    host::Plugin& p = *cab.plugin;
    for (int i = 0; i < 10; ++i) {  // handle in emergency: the system stays off
        cab.Frame();
        cab.Check({kEmergencyNotch, 0, 0, 0, 0, kSoundStop});
    }
    p.SetBrake(kDriverBrakeNotch);
    p.SetPower(kDriverPowerNotch);
    cab.Frame();  // powers on; the brake output was composed before
    const int32_t testEndMs = cab.nowMs + kSelfTestMs;
    cab.Check({kDriverBrakeNotch, kDriverPowerNotch, 1, 1, 0, kSoundStop});
    while (cab.nowMs < testEndMs) {
        cab.Frame();
        cab.Check({kEmergencyNotch, 0, 1, 1, 0, kSoundStop});
    }
    cab.Frame();  // the first frame past the end: the lamp goes out, the demand after the outputs
    cab.Check({kEmergencyNotch, 0, 1, 0, 0, kSoundStop});
    cab.Frame();
    cab.Check({kDriverBrakeNotch, kDriverPowerNotch, 1, 0, 0, kSoundStop});
}

// No driver action at 11 km/h: warning, trip, standstill, release.
void RunVigilanceTrip(Cab& cab) {
    host::Plugin& p = *cab.plugin;
    cab.speedKmh = kRunningKmh;
    const int32_t startMs = cab.nowMs;  // the count starts from 0 here
    bool tripSeen = false;
    while (cab.speedKmh > 0.0F) {
        cab.Frame();
        const int32_t countAtFrameStartMs = cab.nowMs - kFrameMs - startMs;
        const bool warning = countAtFrameStartMs >= kWarningMs;
        const bool braking = countAtFrameStartMs >= kTripMs + kFrameMs;  // the frame after the trip
        cab.Check({braking ? kEmergencyNotch : kDriverBrakeNotch, braking ? 0 : kDriverPowerNotch, 1, 0,
                   warning ? 1 : 0, warning ? kSoundLoop : kSoundStop});
        if (cab.handles.brake == kEmergencyNotch) {
            tripSeen = true;
            cab.speedKmh = 0.0F;  // the host stops the train (and the lamp stays lit at a standstill)
        }
        if (countAtFrameStartMs > kTripMs + 10 * kFrameMs) {
            break;  // reported above
        }
    }
    HOST_CHECK(tripSeen);

    // At a standstill every other action leaves the brake applied.
    p.SetPower(kDriverPowerNotch + 1);
    p.HornBlow(0);
    p.KeyDown(2);
    p.SetBrake(kDriverBrakeNotch + 1);
    p.SetBrake(kDriverBrakeNotch);
    cab.Frame();
    cab.Check({kEmergencyNotch, 0, 1, 0, 1, kSoundLoop});

    p.SetBrake(kEmergencyNotch);  // releases the vigilance brake
    cab.Frame();
    cab.Check({kEmergencyNotch, kDriverPowerNotch + 1, 1, 0, 0, kSoundStop});
    p.SetBrake(kDriverBrakeNotch);
    cab.Frame();
    cab.Check({kDriverBrakeNotch, kDriverPowerNotch + 1, 1, 0, 0, kSoundStop});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: frame_host <plugin.dll>\n");
        return 2;
    }
    host::RunFolder folder;
    if (!host::PrepareRunFolder(argv[1], "frame", kSettings, folder)) {
        std::printf("cannot prepare a folder for the DLL (error %lu)\n", GetLastError());
        return 1;
    }
    host::Plugin plugin;
    if (host::LoadPlugin(folder.dll, plugin)) {
        plugin.Load();
        VehicleSpec spec{};
        spec.brakeNotches = kBrakeNotches;
        plugin.SetVehicleSpec(spec);
        plugin.SetBrake(kEmergencyNotch);
        plugin.Initialize(0);
        Cab cab;
        cab.plugin = &plugin;
        RunSelfTest(cab);
        RunVigilanceTrip(cab);
        plugin.Dispose();
        FreeLibrary(plugin.library);
    }
    host::RemoveRunFolder(folder);
    return host::Finish("frame_host");
}
