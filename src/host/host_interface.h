// The plug-in's whole boundary with the host train simulator: the records
// that cross it, the cab-panel and sound arrays, the values written into
// the sound array, and the sixteen exported entry points.
//
// The host is a 32-bit Windows program. It passes records by value on the
// stack and expects every entry point to use stdcall (the callee removes
// its own arguments) under its plain, undecorated name. The layouts below
// are the host's and must not move by a single byte; the static_asserts
// pin every size and offset. The same header builds natively on Linux,
// where the calling-convention keyword simply disappears.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define ATS_CALL __stdcall
#else
#define ATS_CALL  // one calling convention only on 64-bit and on Linux
#endif

#if defined(_WIN32)
#define ATS_EXPORT extern "C"  // exported under plain names by the .def file
#else
#define ATS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Interface version the host checks before it uses the plug-in.
constexpr int32_t kPluginInterfaceVersion = 0x00020000;

// What the host tells us about the vehicle. Only the number of service
// brake notches matters to the protection; the emergency position lies one
// notch above the highest service notch.
struct VehicleSpec {
    int32_t brakeNotches;  // highest service brake notch
    int32_t hostData[4];   // host data, not read
};

// The train's state in one simulation frame. Only the speed and the clock
// are read; the rest belongs to the host.
struct VehicleState {
    int32_t hostData0[2];  // host data, not read
    float speed;           // km/h, negative while running backwards
    int32_t time;          // host clock, ms
    int32_t hostData1[6];  // host data, not read
};

// Positions the host is to apply after a frame. The plug-in writes these
// three fields and never touches anything beyond them in the host's storage.
struct Handles {
    int32_t brake;     // brake notch; brakeNotches = full service, +1 = emergency
    int32_t power;     // power notch; 0 when the plug-in cuts power
    int32_t reverser;  // always the driver's own reverser position
};

// A track beacon the train has passed.
struct BeaconData {
    int32_t type;      // beacon type number
    int32_t signal;    // state of the signal it belongs to; 0 = at stop
    float distance;    // metres from the beacon to its stop point
    int32_t optional;  // payload; its encoding depends on the type
};

static_assert(sizeof(float) == 4, "host floats are IEEE single precision");
static_assert(sizeof(VehicleSpec) == 20, "VehicleSpec is five 32-bit words");
static_assert(offsetof(VehicleSpec, brakeNotches) == 0, "brakeNotches at byte 0");
static_assert(sizeof(VehicleState) == 40, "VehicleState is ten 32-bit words");
static_assert(offsetof(VehicleState, speed) == 8, "speed at byte 8");
static_assert(offsetof(VehicleState, time) == 12, "time at byte 12");
static_assert(sizeof(Handles) == 12, "the plug-in writes exactly three words");
static_assert(offsetof(Handles, brake) == 0, "brake at byte 0");
static_assert(offsetof(Handles, power) == 4, "power at byte 4");
static_assert(offsetof(Handles, reverser) == 8, "reverser at byte 8");
static_assert(sizeof(BeaconData) == 16, "BeaconData is four 32-bit words");
static_assert(offsetof(BeaconData, type) == 0, "type at byte 0");
static_assert(offsetof(BeaconData, signal) == 4, "signal at byte 4");
static_assert(offsetof(BeaconData, distance) == 8, "distance at byte 8");
static_assert(offsetof(BeaconData, optional) == 12, "optional at byte 12");

// Cab-panel slots (indices into the host's panel array).
constexpr int kPanelPowerLamp = 2;
constexpr int kPanelApproachLamp = 3;
constexpr int kPanelReleaseLamp = 4;
constexpr int kPanelBrakeLamp = 5;
constexpr int kPanelPatternIndicator = 6;
constexpr int kPanelSelfTestLamp = 7;
constexpr int kPanelSpeedBar = 8;
constexpr int kPanelPatternSpeedBar = 9;
constexpr int kPanelVigilanceLamp = 10;
constexpr int kPanelCutOutInput = 53;  // read only: nonzero switches the pattern system off
constexpr int kPanelMinimumSlots = 54;  // the host must provide at least this many
static_assert(kPanelMinimumSlots == kPanelCutOutInput + 1, "the cut-out input is the last slot the host must hold");

// Sound slots (indices into the host's sound array).
constexpr int kSoundChimeA = 2;
constexpr int kSoundVigilanceBuzzer = 3;
constexpr int kSoundBell = 4;
constexpr int kSoundChimeB = 23;
constexpr int kSoundMinimumSlots = 24;
static_assert(kSoundMinimumSlots == kSoundChimeB + 1, "chime B is the last sound slot the host must hold");

// The only values the plug-in writes into the sound array.
constexpr int32_t kSoundPlayOnce = 1;      // a chime or bell struck in this frame
constexpr int32_t kSoundContinue = 2;      // no new event
constexpr int32_t kSoundLoop = -1;         // vigilance buzzer sounding
constexpr int32_t kSoundStop = -10000;     // vigilance buzzer silent

// The sixteen entry points, one row each, in the one list that the
// declarations below, the host-side table of the test hosts and the route
// simulator, and the native binding are all made from. (The .def export
// lists and the export-table check are written out on their own, as
// independent checks of the DLL.) A row gives how the result comes back,
// the result, the name and the parameters:
//   VALUE   the result (if any) comes back as the platform's return value;
//   RECORD  the result is a record the callee writes into storage the caller
//           provides. A 32-bit Windows compiler returns a 12-byte record this
//           way: the caller pushes the storage's address as a hidden first
//           argument and expects it back in EAX. The plug-in declares that
//           pointer explicitly, which gives exactly that binary form with any
//           compiler and makes it plain that only the record's own words are
//           written; a host declares the record returned by value.
// Argument bytes each removes from the 32-bit stack: 0 for the ones without
// arguments, 4 for one int32, 20 for VehicleSpec, 16 for BeaconData, and 52
// for Elapse (the storage's address included).
#define ATS_ENTRY_POINTS(X)                                                            \
    X(VALUE, void, Load, ())                                                           \
    X(VALUE, void, Dispose, ())                                                        \
    X(VALUE, int32_t, GetPluginVersion, ())                                            \
    X(VALUE, void, SetVehicleSpec, (VehicleSpec spec))                                 \
    X(VALUE, void, Initialize, (int32_t brakePosition))                                \
    X(RECORD, Handles, Elapse, (VehicleState state, int32_t* panel, int32_t* sound))   \
    X(VALUE, void, SetPower, (int32_t notch))                                          \
    X(VALUE, void, SetBrake, (int32_t notch))                                          \
    X(VALUE, void, SetReverser, (int32_t position))                                    \
    X(VALUE, void, KeyDown, (int32_t key))                                             \
    X(VALUE, void, KeyUp, (int32_t key))                                               \
    X(VALUE, void, HornBlow, (int32_t horn))                                           \
    X(VALUE, void, DoorOpen, ())                                                       \
    X(VALUE, void, DoorClose, ())                                                      \
    X(VALUE, void, SetSignal, (int32_t signal))                                        \
    X(VALUE, void, SetBeaconData, (BeaconData beacon))

// A parenthesised parameter list without its parentheses.
#define ATS_UNWRAP(...) __VA_ARGS__

// The plug-in's declaration of one entry point. (The result is a type,
// which parentheses would not leave one.)
#define ATS_DECLARE_VALUE(result, name, parameters) ATS_EXPORT result ATS_CALL name parameters;
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define ATS_DECLARE_RECORD(result, name, params) ATS_EXPORT result* ATS_CALL name(result* out, ATS_UNWRAP params);
#define ATS_DECLARE_ENTRY_POINT(returned, result, name, parameters) ATS_DECLARE_##returned(result, name, parameters)
ATS_ENTRY_POINTS(ATS_DECLARE_ENTRY_POINT)
#undef ATS_DECLARE_ENTRY_POINT
#undef ATS_DECLARE_RECORD
#undef ATS_DECLARE_VALUE
