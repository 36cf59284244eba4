// Drives the plug-in through any sequence of host calls, under settings
// picked from the input, and checks after every call the rules it must keep
// whatever the host does: demand and mode levels in range, no self-test
// without power, an empty limit slot that has no effect, a brake output
// between the driver's handle and the emergency position, no power while
// the brake is forced on, a release switch that is on only after its key
// and, once over, stays over, and no panel or sound slot touched beyond
// the ones the plug-in owns.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

constexpr int kArraySlots = 64;                   // more than the host must provide
constexpr int32_t kPanelSentinel = 0x5EA5EA5E;    // a value the plug-in never writes
constexpr int32_t kSoundSentinel = -0x21524111;   // likewise for the sound array
constexpr int32_t kResultSentinel = 0x0BADF00D;   // host words beyond the three Handles fields
constexpr int32_t kReleaseWindowMs = 60000;       // how long the release switch stays on after its key
// Beyond these (or not finite at all) a host's speed or beacon distance is no
// real one, and the single-precision distance arithmetic can reach infinity
// and then NaN: the plug-in trusts its inputs, so target distances are only
// required to stay numbers while every input so far has been a real one.
constexpr float kPhysicalSpeedKmh = 10000.0F;
constexpr float kPhysicalBeaconM = 1.0e7F;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Setting values worth trying: the defaults, the boundaries of each rule
// and the values a careless settings file could hold.
constexpr int32_t kOddInts[] = {0, 1, -1, 2, 5, 10, 15, 120, 140, 1000, -1000, kInt32Max, kInt32Min, kInt32Min + 5};
constexpr double kOddDoubles[] = {2.4, 0.0, -0.0, -2.4, 1.0e-300, 5.0e-324, 1.0e300, 1.7976931348623157e308,
                                  kInf, -kInf, kNaN, 140.0, 0.5};
constexpr float kOddSpeeds[] = {0.0F, -0.0F, 10.0F, 10.000001F, 15.0F, 15.000001F, -7.0F, -7.000001F, -8.0F,
                                120.0F, 1.0e-30F, 3.4e38F, -3.4e38F};
constexpr float kNonFiniteSpeeds[] = {std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN()};
constexpr int32_t kBeaconTypes[] = {3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 19, 20, 25, 0, 1, 2, 11, 15, 21, 24, 26, -1};
constexpr int32_t kStopModePayloads[] = {0, 1, 2, 5, 6, 3, -1, 9};

[[noreturn]] void Fail(const char* rule, int step) {
    std::fprintf(stderr, "rule broken after call %d: %s\n", step, rule);
    std::abort();
}

void Require(bool holds, const char* rule, int step) {
    if (!holds) {
        Fail(rule, step);
    }
}

SettingsRecord PickSettings(FuzzedDataProvider& input) {
    SettingsRecord chosen = kDefaultSettings;
    chosen.PEnabled = input.PickValueInArray({-1, 0, 1, 1, 2, kInt32Min});
    chosen.EBEnabled = input.PickValueInArray({0, 1, -3});
    chosen.ATSStart = input.PickValueInArray({0, 1, 2, -1});
    chosen.West = input.PickValueInArray({0, 1, 2, -1, 3});
    chosen.DIR = input.PickValueInArray({0, 1});
    if (input.ConsumeBool()) {
        chosen.Pdecelerate = input.ConsumeBool() ? input.PickValueInArray(kOddDoubles)
                                                 : input.ConsumeFloatingPointInRange(-10.0, 50.0);
    }
    if (input.ConsumeBool()) {
        chosen.Margin = input.ConsumeBool() ? input.PickValueInArray(kOddInts) : input.ConsumeIntegral<int32_t>();
    }
    if (input.ConsumeBool()) {
        chosen.PMaxspeed = input.ConsumeBool() ? input.PickValueInArray(kOddInts) : input.ConsumeIntegral<int32_t>();
    }
    if (input.ConsumeBool()) {
        chosen.BarFullGauge = input.PickValueInArray(kOddDoubles);
        chosen.BarFullNumber = input.PickValueInArray(kOddInts);
    }
    return chosen;
}

// What the fuzzer keeps between calls of one input.
struct Run {
    SettingsRecord chosen{};
    int32_t clockMs = 0;
    int32_t cutOutInput = 0;
    bool physical = true;           // every speed and beacon distance so far has been a real one
    int32_t lastSound[4] = {};      // bell, chime A, chime B, buzzer after the previous call
    bool releaseKeyPressed = false;  // the release switch's key has been pressed in this input
    int32_t releaseKeyMs = 0;        // host time of the latest frame before its latest press
    bool releaseLampSeenOut = false;  // a powered frame since that press has shown the release lamp out
    int step = 0;
};

float PickSpeed(FuzzedDataProvider& input, Run& run) {
    float speed = 0.0F;
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            speed = input.PickValueInArray(kOddSpeeds);
            break;
        case 1:
            speed = input.ConsumeFloatingPoint<float>();
            break;
        case 2:
            speed = input.PickValueInArray(kNonFiniteSpeeds);
            break;
        default:
            speed = input.ConsumeFloatingPointInRange(-60.0F, 200.0F);
            break;
    }
    if (!(std::fabs(speed) <= kPhysicalSpeedKmh)) {
        run.physical = false;
    }
    return speed;
}

int32_t PickTime(FuzzedDataProvider& input, Run& run) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            run.clockMs = input.ConsumeIntegral<int32_t>();  // a jump anywhere
            break;
        case 1:
            run.clockMs = WrapSub(run.clockMs, input.ConsumeIntegralInRange(0, 10000));  // backwards
            break;
        default:
            run.clockMs = WrapAdd(run.clockMs, input.ConsumeIntegralInRange(0, 3000));
            break;
    }
    return run.clockMs;
}

int32_t PickNotch(FuzzedDataProvider& input) {
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        return input.ConsumeIntegral<int32_t>();
    }
    // Mostly around the handle's own range: -1 to one past emergency.
    const int64_t emergency = ProtectionState.vehicle.emergencyNotch;
    const int64_t low = emergency > 2 ? -1 : std::max<int64_t>(emergency - 3, kInt32Min);
    const int64_t high = std::min<int64_t>(emergency + 1, kInt32Max);
    return static_cast<int32_t>(input.ConsumeIntegralInRange(low, high));
}

BeaconData PickBeacon(FuzzedDataProvider& input, Run& run) {
    BeaconData beacon{};
    beacon.type = input.ConsumeBool() ? input.PickValueInArray(kBeaconTypes) : input.ConsumeIntegral<int32_t>();
    beacon.signal = input.PickValueInArray({0, 0, 1, 2, -1, kInt32Min});
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            beacon.distance = input.ConsumeFloatingPoint<float>();
            break;
        case 1:
            beacon.distance = input.PickValueInArray({0.0F, 49.999F, 50.0F, -1.0F, 204.9F, 205.0F, 1.0e30F,
                                                      std::numeric_limits<float>::quiet_NaN(),
                                                      std::numeric_limits<float>::infinity()});
            break;
        default:
            beacon.distance = input.ConsumeFloatingPointInRange(-100.0F, 2000.0F);
            break;
    }
    if (!(std::fabs(beacon.distance) <= kPhysicalBeaconM)) {
        run.physical = false;
    }
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            beacon.optional = input.ConsumeIntegral<int32_t>();
            break;
        case 1:
            beacon.optional = input.PickValueInArray(kStopModePayloads);
            break;
        default:  // a limit: metres * 1000 + km/h
            beacon.optional = input.ConsumeIntegralInRange(0, 3000) * 1000 + input.ConsumeIntegralInRange(0, 999);
            break;
    }
    return beacon;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameSettings(const SettingsRecord& a, const SettingsRecord& b) {
    return a.PEnabled == b.PEnabled && a.PMaxspeed == b.PMaxspeed && SameBits(a.Pdecelerate, b.Pdecelerate) &&
           a.Margin == b.Margin && SameBits(a.BarFullGauge, b.BarFullGauge) && a.BarFullNumber == b.BarFullNumber &&
           a.DIR == b.DIR && a.EBEnabled == b.EBEnabled && a.ATSStart == b.ATSStart && a.West == b.West &&
           std::strcmp(a.Version, b.Version) == 0 && std::strcmp(a.defaultPath, b.defaultPath) == 0;
}

// A read of a settings file that holds `file`, as at a thread start: it
// starts from the values in memory, the West in force among them, and the
// host's next call applies what it read (nothing is left waiting, so the
// values in memory are the records themselves).
void ReadSettingsFile(const SettingsRecord& file) {
    SettingsRecord before = Settings;
    before.West = static_cast<int32_t>(ProtectionState.vehicle.west);
    PublishSettings(before, file);
    TakeSettingsRead();
}

// Rules that hold after every call.
void CheckState(Run& run) {
    const ProtectionStateRecord& s = ProtectionState;
    Require(s.brakeDemand == BrakeDemand::None || s.brakeDemand == BrakeDemand::FullService ||
                s.brakeDemand == BrakeDemand::Emergency,
            "brakeDemand is one of its three levels", run.step);
    Require(s.targets.stopMode == StopMode::None || s.targets.stopMode == StopMode::StopTarget ||
                s.targets.stopMode == StopMode::PatternsOnly,
            "stopMode is one of its three modes", run.step);
    Require(!s.power.selfTest || s.power.on, "the self-test runs only while the system is powered", run.step);
    if (run.physical) {
        // A distance that is NaN is neither empty (0) nor a position.
        Require(!std::isnan(s.targets.stopDistance) && !std::isnan(s.targets.restrictDistance) &&
                    !std::isnan(s.beacons.stopClearDistance),
                "target distances are numbers", run.step);
        for (int i = 0; i < kLimitSlots; ++i) {
            Require(!std::isnan(s.targets.limitDistance[i]), "limit distances are numbers", run.step);
        }
    }
    // A sound value, once set, is 1, 2, -1 or -10000 for good; 0 only
    // before the first frame that set it.
    const int32_t sounds[4] = {s.sounds.bell, s.sounds.chimeA, s.sounds.chimeB, s.vigilance.buzzer};
    for (int i = 0; i < 4; ++i) {
        const bool valid = i < 3 ? (sounds[i] == kSoundPlayOnce || sounds[i] == kSoundContinue)
                                 : (sounds[i] == kSoundLoop || sounds[i] == kSoundStop);
        Require(valid || (sounds[i] == 0 && run.lastSound[i] == 0), "sound values", run.step);
        run.lastSound[i] = sounds[i];
    }
    // Only a read of the settings file changes the settings.
    Require(SameSettings(run.chosen, Settings), "settings unchanged", run.step);
}

// One frame's outputs, with the host's arrays around them.
struct FrameResult {
    struct Storage {
        Handles handles;
        int32_t hostWords[4];
    } storage;
    Handles* returned;
    int32_t panel[kArraySlots];
    int32_t sound[kArraySlots];
};

void CallElapse(float speed, int32_t timeMs, int32_t cutOutInput, uint32_t hostBits, FrameResult& result) {
    for (int i = 0; i < kArraySlots; ++i) {
        result.panel[i] = kPanelSentinel;
        result.sound[i] = kSoundSentinel;
    }
    result.panel[kPanelCutOutInput] = cutOutInput;
    result.storage.handles = Handles{kResultSentinel, kResultSentinel, kResultSentinel};
    for (int32_t& word : result.storage.hostWords) {
        word = kResultSentinel;
    }
    VehicleState state{};
    // Host data the plug-in must not read: filled with bits from the input.
    state.hostData0[0] = static_cast<int32_t>(hostBits);
    state.hostData0[1] = static_cast<int32_t>(~hostBits);
    for (int32_t& word : state.hostData1) {
        word = static_cast<int32_t>(hostBits * 2654435761U);
    }
    state.speed = speed;
    state.time = timeMs;
    result.returned = Elapse(&result.storage.handles, state, result.panel, result.sound);
}

bool SameFrame(const FrameResult& a, const FrameResult& b) {
    return std::memcmp(&a.storage, &b.storage, sizeof a.storage) == 0 &&
           std::memcmp(a.panel, b.panel, sizeof a.panel) == 0 && std::memcmp(a.sound, b.sound, sizeof a.sound) == 0;
}

void CheckFrame(const FrameResult& frame, const ProtectionStateRecord& before, Run& run) {
    const ProtectionStateRecord& s = ProtectionState;
    const Handles& out = frame.storage.handles;
    const int step = run.step;
    Require(frame.returned == &frame.storage.handles, "Elapse returns the host's storage", step);
    for (int32_t word : frame.storage.hostWords) {
        Require(word == kResultSentinel, "only three words of the result storage are written", step);
    }
    Require(out.reverser == s.driver.reverser, "the reverser output is the driver's own", step);

    // The release switch is on only after its key, and for 60 s of host time
    // from the latest frame before the press; a time before the press (the
    // host's clock stepping back) counts as within them.
    if (Settings.PEnabled != 0 && frame.panel[kPanelReleaseLamp] != 0) {
        Require(run.releaseKeyPressed && WrapSub(run.clockMs, run.releaseKeyMs) < kReleaseWindowMs,
                "the release lamp is lit only within 60 s after the release key", step);
        // Once out, whether the window ran out or was closed, only the key
        // lights it again, wherever the host's clock goes meanwhile.
        Require(!run.releaseLampSeenOut, "a release window once over stays over until the key", step);
    }
    if (Settings.PEnabled != 0 && frame.panel[kPanelPowerLamp] != 0 && frame.panel[kPanelReleaseLamp] == 0) {
        run.releaseLampSeenOut = true;
    }

    // Brake between the driver's handle and the emergency position.
    const int32_t handle = before.driver.brakeNotch;
    if (handle >= 0 && handle <= before.vehicle.emergencyNotch) {
        Require(out.brake >= handle, "brake output never below the driver's handle", step);
        Require(out.brake <= before.vehicle.emergencyNotch, "brake output never above emergency", step);
    }
    if (out.brake > handle) {
        Require(out.power == 0, "no power while the brake is forced above the handle", step);
    }

    // Only the owned slots are written; slot 53 is only read.
    const bool patternFitted = Settings.PEnabled != 0;
    const bool vigilanceFitted = Settings.EBEnabled != 0;
    for (int i = 0; i < kArraySlots; ++i) {
        if (i == kPanelCutOutInput) {
            Require(frame.panel[i] == run.cutOutInput, "the cut-out input is never written", step);
        } else if (i >= kPanelPowerLamp && i <= kPanelPatternSpeedBar) {
            if (!patternFitted) {
                Require(frame.panel[i] == kPanelSentinel, "no pattern slots without the pattern system", step);
            }
        } else if (i == kPanelVigilanceLamp) {
            Require(frame.panel[i] == (vigilanceFitted ? (s.vigilance.lamp ? 1 : 0) : kPanelSentinel),
                    "vigilance lamp slot", step);
        } else {
            Require(frame.panel[i] == kPanelSentinel, "panel slots beyond 2..10 untouched", step);
        }
    }
    if (patternFitted) {
        const int flagSlots[] = {kPanelPowerLamp, kPanelApproachLamp, kPanelReleaseLamp, kPanelBrakeLamp,
                                 kPanelSelfTestLamp};
        for (int slot : flagSlots) {
            Require(frame.panel[slot] == 0 || frame.panel[slot] == 1, "lamp slots hold 0 or 1", step);
        }
        Require(frame.panel[kPanelPatternIndicator] >= 0 && frame.panel[kPanelPatternIndicator] <= 2,
                "pattern indicator is 0, 1 or 2", step);
    }
    const bool westSwitched = s.vehicle.west == WestSetting::BySwitch && s.beacons.westSwitch;
    const bool chimes = patternFitted && (s.vehicle.west == WestSetting::On || westSwitched);
    const bool bell = patternFitted && !westSwitched;
    for (int i = 0; i < kArraySlots; ++i) {
        int32_t expected = kSoundSentinel;
        if (i == kSoundChimeA && chimes) {
            expected = s.sounds.chimeA;
        } else if (i == kSoundChimeB && chimes) {
            expected = s.sounds.chimeB;
        } else if (i == kSoundBell && bell) {
            expected = s.sounds.bell;
        } else if (i == kSoundVigilanceBuzzer && vigilanceFitted) {
            expected = s.vigilance.buzzer;
        }
        Require(frame.sound[i] == expected, "sound slots", step);
    }

    // A limit slot is in force exactly while its distance is not 0: after a
    // frame that ran the pattern engine, any such slot keeps the patterns active.
    if (patternFitted && s.power.on) {
        for (int i = 0; i < kLimitSlots; ++i) {
            Require(s.targets.limitDistance[i] == 0.0 || s.patterns.active, "a limit in force activates the patterns",
                    step);
        }
    }
}

// One frame, run twice from the same state. The second run changes what
// must not matter: the speed of every empty limit slot, the host's own words
// of the vehicle state and, without the pattern system, the cut-out input
// (slot 53 is then not read). Outputs and state must come out the same.
void Frame(FuzzedDataProvider& input, Run& run) {
    const float speed = PickSpeed(input, run);
    const int32_t timeMs = PickTime(input, run);
    const uint32_t hostBits = input.ConsumeIntegral<uint32_t>();
    ProtectionStateRecord before;
    std::memcpy(&before, &ProtectionState, sizeof before);

    ProtectionStateRecord perturbed;
    std::memcpy(&perturbed, &before, sizeof perturbed);
    for (int i = 0; i < kLimitSlots; ++i) {
        if (before.targets.limitDistance[i] == 0.0) {
            perturbed.targets.limitSpeed[i] = WrapAdd(before.targets.limitSpeed[i], 1 + i * 37);
        }
    }
    int32_t otherCutOut = run.cutOutInput;
    if (Settings.PEnabled == 0) {
        otherCutOut = run.cutOutInput == 0 ? 1 : 0;
    }
    static FrameResult second;
    std::memcpy(&ProtectionState, &perturbed, sizeof perturbed);
    CallElapse(speed, timeMs, otherCutOut, ~hostBits * 2246822519U, second);
    ProtectionStateRecord after;
    std::memcpy(&after, &ProtectionState, sizeof after);

    std::memcpy(&ProtectionState, &before, sizeof before);
    static FrameResult first;
    CallElapse(speed, timeMs, run.cutOutInput, hostBits, first);
    CheckFrame(first, before, run);

    // Everything but the changed inputs themselves must agree.
    for (int i = 0; i < kLimitSlots; ++i) {
        if (before.targets.limitDistance[i] == 0.0) {
            after.targets.limitSpeed[i] = ProtectionState.targets.limitSpeed[i];
        }
    }
    second.panel[kPanelCutOutInput] = first.panel[kPanelCutOutInput];
    Require(SameFrame(first, second) && std::memcmp(&after, &ProtectionState, sizeof after) == 0,
            "an empty limit slot, the host's own words and an unread cut-out input have no effect", run.step);
}

enum class Call : uint8_t {
    Frame,
    Frame2,
    Frame3,
    Beacon,
    Beacon2,
    SetBrake,
    SetPower,
    SetReverser,
    KeyDown,
    HornBlow,
    DoorOpen,
    DoorClose,
    Initialize,
    SetVehicleSpec,
    CutOut,
    SettingsReread,
    Inert,
    kMaxValue = Inert,
};

// Calls that must change nothing at all.
void InertCall(FuzzedDataProvider& input, Run& run) {
    ProtectionStateRecord before;
    std::memcpy(&before, &ProtectionState, sizeof before);
    const SettingsRecord settingsBefore = Settings;
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            Load();
            break;
        case 1:
            Dispose();
            break;
        case 2:
            KeyUp(input.ConsumeIntegral<int32_t>());
            break;
        case 3:
            SetSignal(input.ConsumeIntegral<int32_t>());
            break;
        default:
            Require(GetPluginVersion() == kPluginInterfaceVersion, "interface version", run.step);
            break;
    }
    Require(std::memcmp(&before, &ProtectionState, sizeof before) == 0 &&
                SameSettings(settingsBefore, Settings),
            "Load, Dispose, KeyUp, SetSignal and GetPluginVersion change nothing", run.step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ResetLibraryLoad();
    Run run;
    run.chosen = PickSettings(input);
    ReadSettingsFile(run.chosen);  // the library's start-up
    // The host's usual start, unless the input asks to skip it.
    if (input.ConsumeBool()) {
        VehicleSpec spec{};
        spec.brakeNotches = input.PickValueInArray({8, 4, 0, -1, kInt32Max});
        SetVehicleSpec(spec);
        Initialize(0);
    }
    CheckState(run);
    while (input.remaining_bytes() > 0) {
        ++run.step;
        switch (input.ConsumeEnum<Call>()) {
            case Call::Frame:
            case Call::Frame2:
            case Call::Frame3:
                Frame(input, run);
                break;
            case Call::Beacon:
            case Call::Beacon2:
                SetBeaconData(PickBeacon(input, run));
                break;
            case Call::SetBrake:
                SetBrake(PickNotch(input));
                break;
            case Call::SetPower:
                SetPower(input.ConsumeIntegralInRange(-1, 6));
                break;
            case Call::SetReverser:
                SetReverser(input.PickValueInArray({-1, 0, 1, 2, kInt32Min}));
                break;
            case Call::KeyDown: {
                const int32_t key = input.ConsumeIntegralInRange(-1, 6);
                if (key == kKeyReleaseSwitch) {
                    run.releaseKeyPressed = true;
                    run.releaseKeyMs = run.clockMs;
                    run.releaseLampSeenOut = false;
                }
                KeyDown(key);
                break;
            }
            case Call::HornBlow:
                HornBlow(input.ConsumeIntegral<int32_t>());
                break;
            case Call::DoorOpen:
                DoorOpen();
                break;
            case Call::DoorClose:
                DoorClose();
                break;
            case Call::Initialize:
                Initialize(input.ConsumeIntegral<int32_t>());
                break;
            case Call::SetVehicleSpec: {
                VehicleSpec spec{};
                spec.brakeNotches = input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 12)
                                                        : input.ConsumeIntegral<int32_t>();
                for (int32_t& word : spec.hostData) {
                    word = input.ConsumeIntegral<int32_t>();
                }
                SetVehicleSpec(spec);
                break;
            }
            case Call::CutOut:
                run.cutOutInput = input.PickValueInArray({0, 1, -1, kInt32Min});
                break;
            case Call::SettingsReread:
                // A thread start re-reads the settings file: West comes
                // back, or the file has been edited meanwhile.
                if (input.ConsumeIntegralInRange(0, 3) == 0) {
                    run.chosen = PickSettings(input);
                }
                ReadSettingsFile(run.chosen);
                break;
            case Call::Inert:
                InertCall(input, run);
                break;
        }
        CheckState(run);
    }
    return 0;
}
