// ProtectionState: every runtime value of the plug-in, in one process-wide
// record that every part reads and writes directly, grouped by the part that
// owns each group. This folder owns the record, its two resets (Initialize
// and the cut-out reset), the one way the brake demand changes, the release
// window's rules, the small rules and constants on the stop mode, limit 0,
// the approach pattern, the west variant and the target distances in force
// that several parts share, and the wrapping 32-bit time arithmetic the
// whole plug-in uses.
//
// Each field says what sets it and what clears it. "The resets" are the
// Initialize reset (with PEnabled nonzero) and the cut-out reset; a field
// that is never reset carries over from one run to the next for the life of
// the library. Everything is zero at library load.
//
// Units: km/h, metres, milliseconds of host time. Flags are one byte.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int kLimitSlots = 5;

// Beacon reception stores limit 0 this many metres short of the point its
// beacon gives; the pattern engine's brake curve for it adds them back.
constexpr int32_t kLimit0StoredShortM = 1;

// The approach pattern lies this far beneath the braking curves and the
// maximum speed; the resets start it there.
constexpr int32_t kApproachOffsetKmh = 5;

// The braking the protection demands. The frame driver turns it into the
// brake and power outputs at the start of each frame, so a demand raised
// during a frame reaches the brake in the next one.
enum class BrakeDemand : int32_t {
    None = 0,
    FullService = 1,  // the emergency notch less one, unless the driver brakes harder
    Emergency = 2,
};

// The stop-target mode, shown on the pattern indicator.
enum class StopMode : int32_t {
    None = 0,
    StopTarget = 1,    // a stop target registered or counted, or beacon 25 says so (indicator 1)
    PatternsOnly = 2,  // beacon 25 alone: no stop target, yet the pattern system counts as active
};

// The West setting as it is in force: the variant of chimes, pattern
// indicator and stop-target warning. Any other value of the setting acts
// like BySwitch with the west switch off.
enum class WestSetting : int32_t {
    Off = 0,       // the bell alone; a stop target warns at any speed
    On = 1,        // the west variant: chimes and bell, indicator 2, a stop target warns above 5 km/h
    BySwitch = 2,  // the west variant while the west switch is on, else the bell alone
};

// The driver's handles and the doors as the handler entry points last
// reported them. Never reset.
struct DriverRecord {
    int32_t powerNotch;  // set by SetPower
    int32_t brakeNotch;  // set by SetBrake
    int32_t reverser;    // set by SetReverser
    bool doorsClosed;    // set by DoorClose, cleared by DoorOpen: the doors count as open until the first DoorClose
};

// The latest frame, as the frame driver took it from the host.
struct FrameRecord {
    int32_t nowMs;    // host time of the latest frame: set by the frame driver, never reset
    int32_t frameMs;  // signed time since the frame before: set by the frame driver, never reset
    double speedKmh;  // absolute speed: set by the frame driver, cleared by Initialize until the next frame
};

// The vehicle as the host described it.
struct VehicleRecord {
    int32_t emergencyNotch;   // emergency position of the brake handle (service notches + 1): set by SetVehicleSpec
    int32_t wheelDiameterMm;  // wheel the distance meter runs on (nominal 860): drawn by SetVehicleSpec
    WestSetting west;         // set from every read of the settings file, reduced to Off or On by SetVehicleSpec
};

// The pattern system's power and its start-up self-test: off, self-test, on.
struct PowerRecord {
    bool on;                  // powered (panel slot 2): set by Initialize with ATSStart 1 and by the power-on
                              // of the frame driver; cleared by Initialize with any other ATSStart and the cut-out
    bool selfTest;            // self-test running, braking unless released (panel slot 7): set by the power-on;
                              // cleared at its end and by the resets
    bool selfTestEndPending;  // selfTestEndMs holds an end: set by the power-on; cleared at the test's end and
                              // by the resets
    int32_t selfTestEndMs;    // host time after which the self-test ends, while pending: set by the power-on
};

// Targets and limits: registered by beacons, counted down by the pattern
// engine, cleared by the resets. A distance is in force while it is not 0:
// positive ahead of the train, negative once passed.
struct TargetsRecord {
    double stopDistance;      // m to the stop target: set and dropped by beacons, counted by the pattern
                              // engine, dropped by the stop-clear countdown and the resets
    StopMode stopMode;        // raised by beacons and a counted stop target, set outright by beacon 25; cleared by
                              // the stop-clear countdown (StopTarget only), Initialize (always) and the cut-out reset
    double restrictDistance;  // m of the 15 km/h restricted zone still ahead, in force while > 0: opened by a
                              // close service-stop beacon, counted down by the pattern engine, cleared by the resets
    double limitDistance[kLimitSlots];  // m to where each limit begins, 0 = slot empty: set and emptied by
                                        // beacons, counted (limit 0 also retired) by the pattern engine
    int32_t limitSpeed[kLimitSlots];    // km/h of each limit: set and emptied by beacons
};

// What beacons leave behind besides the targets. Never reset.
struct BeaconMemoryRecord {
    double stopClearDistance;  // m after which the stop target is dropped, 0 = none, < 0 = drop in the next
                               // frame: set by beacons 10 and 25, counted down and cleared by the frame driver
    int32_t lastSignalCode;    // code of the last signal beacon that set or matched the target, or 9: set by
                               // signal beacons
    bool westSwitch;           // selects the west variant when West is BySwitch: set and cleared by beacons 3 and 25
};

// The patterns, computed by the pattern engine in every powered frame.
struct PatternsRecord {
    double patternSpeed;    // km/h, brake pattern as published (pattern-speed bar); PMaxspeed after the resets
    double approachSpeed;   // km/h, approach pattern 5 km/h beneath the curves; PMaxspeed - 5 after the resets
    double releaseSpeed;    // km/h below which a full-service demand ends; never reset
    bool active;            // a limit, the restricted zone or a stop mode in force; cleared by the resets
    int32_t westOffsetKmh;  // km/h the train must exceed for the stop target to warn: -5 or 5; never reset
};

// The pattern system's lamps: set by the pattern engine in every powered
// frame, cleared by the resets.
struct LampsRecord {
    bool approach;  // approach warning (panel slot 3)
    bool brake;     // a brake demand in force (panel slot 5)
    bool release;   // release switch active (panel slot 4)
};

// The release switch, which suspends every brake demand for 60 s.
struct ReleaseSwitchRecord {
    bool pending;     // a window is open: set by key 4; cleared by its next press while the window runs, by
                      // the first frame whose host time reaches its end, and by the resets
    int32_t untilMs;  // host time at which the window ends, while pending: set by key 4
};

// The pattern system's sound values for the frame (kSoundPlayOnce or
// kSoundContinue) and the chime cadence: set by the pattern engine, never reset.
struct SoundsRecord {
    int32_t bell;         // sound slot 4
    int32_t chimeA;       // sound slot 2
    int32_t chimeB;       // sound slot 23
    bool chimeToggle;     // chime struck next: false = A, true = B
    int32_t nextChimeMs;  // host time from which the next chime is due
};

// The vigilance device.
struct VigilanceRecord {
    bool armed;       // in service since the last Initialize: set by Initialize (ATSStart nonzero), by the
                      // first frame out of emergency and by the arm; cleared by Initialize (ATSStart 0)
    bool lamp;        // warning lamp (panel slot 10): set by the step at 60 s; cleared by the step, the driver
                      // reset, the arm, the first frame out of emergency and Initialize
    int32_t timerMs;  // time since the last driver action, counted above 10 km/h by the step; cleared by
                      // slower frames, the driver reset, the arm, the first frame out of emergency and Initialize
    bool tripped;     // emergency brake applied: set by the step at 65 s; cleared by the arm, the first
                      // frame out of emergency and Initialize
    int32_t buzzer;   // kSoundLoop or kSoundStop, 0 only before the first reset: set by the step; kSoundStop
                      // from the driver reset, the arm, the first frame out of emergency and Initialize
};

struct ProtectionStateRecord {
    DriverRecord driver;
    FrameRecord frame;
    VehicleRecord vehicle;
    PowerRecord power;
    TargetsRecord targets;
    BeaconMemoryRecord beacons;
    PatternsRecord patterns;
    BrakeDemand brakeDemand;  // changed only through SetBrakeDemand
    LampsRecord lamps;
    ReleaseSwitchRecord releaseSwitch;
    SoundsRecord sounds;
    VigilanceRecord vigilance;
};

// Zero at library load: every number 0, every flag false.
extern ProtectionStateRecord ProtectionState;

// The reset the host asks for with Initialize at the start of every run.
void ResetForInitialize();

// The reset the frame driver applies when the cut-out input switches the
// powered pattern system off.
void ResetForCutOut();

// The one way the brake demand changes. The new level replaces the old one
// outright, up or down, and the last change in a frame is the one the next
// frame applies. Raised by the pattern engine (overspeed, the self-test),
// by stop beacons met too close, by the reverse-roll rule; ended by the
// pattern engine (release speed, release switch), the standstill reset, the
// end of the self-test and the resets. Inline: it runs in every frame.
inline void SetBrakeDemand(BrakeDemand level) { ProtectionState.brakeDemand = level; }

// Host time is a 32-bit millisecond count that may wrap; these add and
// subtract modulo 2^32 on purpose instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Whether host time `earlierMs` lies before `laterMs` on the wrapping clock:
// their difference, taken modulo 2^32, is negative as a signed number. So a
// deadline set a few seconds ahead compares right wherever it falls, across
// 0 and across the 32-bit limit alike; two times less than 2^31 ms apart
// that do not wrap compare as the plain numbers do.
inline bool TimeBefore(int32_t earlierMs, int32_t laterMs) { return WrapSub(earlierMs, laterMs) < 0; }

// Whether host time `dueMs` has come at `nowMs`: it no longer lies ahead on
// the wrapping clock.
inline bool TimeReached(int32_t dueMs, int32_t nowMs) { return !TimeBefore(nowMs, dueMs); }

// The small rules several parts share, pure and written out here so that a
// host-side tool can use them without linking the plug-in's logic.

// Whether the release switch is on at host time nowMs: a window has been
// opened and has not yet run out.
inline bool ReleaseWindowOpen(const ReleaseSwitchRecord& releaseSwitch, int32_t nowMs) {
    return releaseSwitch.pending && TimeBefore(nowMs, releaseSwitch.untilMs);
}

// Ends a release window whose end host time nowMs has reached, for good:
// only the release key opens another. Kept, the old end would read as
// still ahead once the host's clock stepped back behind it, or ran on
// 2^31 ms past it, and the switch would suspend every brake demand without
// its key. The frame driver applies it to every frame's time. Inline: it
// runs in every frame.
inline void EndRunOutReleaseWindow(int32_t nowMs) {
    ReleaseSwitchRecord& releaseSwitch = ProtectionState.releaseSwitch;
    if (!ReleaseWindowOpen(releaseSwitch, nowMs)) {
        releaseSwitch.pending = false;
    }
}

// The bits of a distance without its sign: 0 exactly for +0 and -0, the
// two values that compare equal to 0.0 (a NaN has bits and counts as in
// force, as it does when compared).
inline uint64_t MagnitudeBits(double distanceM) {
    uint64_t bits = 0;
    std::memcpy(&bits, &distanceM, sizeof bits);
    return bits << 1;
}

// Whether any of the seven target distances (the stop target, the
// restricted zone, the limits) is in force, in one test: most frames have
// none, and then the pattern engine has nothing to count down. Written
// out, not looped: the compiler keeps a loop over the five limits.
inline bool AnyTargetDistanceInForce(const TargetsRecord& t) {
    static_assert(kLimitSlots == 5, "one term for each limit slot");
    const uint64_t bits = MagnitudeBits(t.stopDistance) | MagnitudeBits(t.restrictDistance) |
                          MagnitudeBits(t.limitDistance[0]) | MagnitudeBits(t.limitDistance[1]) |
                          MagnitudeBits(t.limitDistance[2]) | MagnitudeBits(t.limitDistance[3]) |
                          MagnitudeBits(t.limitDistance[4]);
    return bits != 0;
}

// A stop target or a stop or signal beacon brings the stop mode to at least
// StopTarget; a mode already set stays.
inline StopMode RaisedStopMode(StopMode mode) { return mode == StopMode::None ? StopMode::StopTarget : mode; }

// The west variant is in force with West On, or BySwitch with the switch on.
inline bool WestModeActive(WestSetting west, bool westSwitch) {
    return west == WestSetting::On || (west == WestSetting::BySwitch && westSwitch);
}
