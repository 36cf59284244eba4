// ProtectionState: every runtime value of the plug-in, in one process-wide
// record that every part reads and writes directly. This folder owns the
// record, its two resets (Initialize and the cut-out reset) and the
// wrapping 32-bit time arithmetic the whole plug-in uses.
//
// Units: km/h, metres, milliseconds of host time. Flags are one byte.
#pragma once

#include <cstdint>

constexpr int kLimitSlots = 5;

// brakeDemand levels.
constexpr int32_t kBrakeNone = 0;
constexpr int32_t kBrakeFullService = 1;  // the emergency notch less one
constexpr int32_t kBrakeEmergency = 2;

struct ProtectionStateRecord {
    // Driver inputs and frame bookkeeping.
    int32_t nowMs;           // host time of the latest frame
    int32_t frameMs;         // signed time since the previous frame
    double speedKmh;         // absolute speed of the latest frame; 0 after Initialize until the next frame
    int32_t powerNotch;      // driver's power handle
    int32_t brakeNotch;      // driver's brake handle
    int32_t reverser;        // driver's reverser
    int32_t emergencyNotch;  // emergency position of the brake handle (service notches + 1)
    int32_t wheelDiameter;   // mm assumed for this vehicle; scales the distance counted off (nominal 860)
    bool doorsClosed;        // set by DoorClose, cleared by DoorOpen; doors count as open until the first DoorClose

    // Pattern system power and self-test.
    bool powerLamp;          // pattern system powered
    bool selfTest;           // start-up self-test running (emergency brake unless released)
    int32_t selfTestEndMs;   // host time after which the self-test ends; 0 = none pending

    // Targets and limits. A distance is in force while it is not 0:
    // positive ahead of the train, negative once passed.
    double stopDistance;             // m to the stop target
    int32_t stopMode;                // 0..2: stop-target mode, shown on the pattern indicator
    double stopClearDistance;        // m after which the stop target is dropped; 0 none, <0 drop next frame
    int32_t lastSignalCode;          // code of the last signal beacon that set or matched the target, or 9
    double restrictDistance;         // m of the 15 km/h restricted zone still ahead; in force while > 0
    double limitDistance[kLimitSlots];  // m to where each speed limit begins; 0 = slot empty
    int32_t limitSpeed[kLimitSlots];    // km/h target speed of each limit slot
    bool westSwitch;                 // selects the west variant when the West setting is 2

    // Patterns and brake demand.
    double patternSpeed;     // km/h, brake pattern as published (pattern-speed bar)
    double approachSpeed;    // km/h, approach pattern 5 km/h beneath the curves
    double releaseSpeed;     // km/h below which a full-service demand ends
    int32_t brakeDemand;     // kBrakeNone, kBrakeFullService or kBrakeEmergency
    bool patternsActive;     // a limit, the restricted zone or a stop mode is in force
    int32_t westOffset;      // km/h the train must exceed for the stop target to warn: -5 or 5

    // Lamps and release switch.
    bool approachLamp;       // approach warning
    bool brakeLamp;          // brake demand in force
    bool releaseLamp;        // release switch active
    int32_t releaseUntilMs;  // end of the release-switch window; 0 = closed

    // Sound values for this frame (kSoundPlayOnce or kSoundContinue).
    int32_t bellSound;       // sound slot 4
    int32_t chimeASound;     // sound slot 2
    int32_t chimeBSound;     // sound slot 23
    bool chimeToggle;        // chime struck next: false = A, true = B
    int32_t nextChimeMs;     // host time from which the next chime is due

    // Vigilance device.
    bool ebArmed;            // put into service since the last Initialize
    bool ebLamp;             // warning lamp
    int32_t ebTimerMs;       // time since the last driver action, counted above 10 km/h
    bool ebTripped;          // vigilance emergency brake applied
    int32_t ebBuzzer;        // kSoundLoop or kSoundStop; 0 only before the first vigilance reset
};

// Zero at library load: every number 0, every flag false.
extern ProtectionStateRecord ProtectionState;

// The reset the host asks for with Initialize at the start of every run.
void ResetForInitialize();

// The reset the frame driver applies when the cut-out input switches the
// powered pattern system off.
void ResetForCutOut();

// Host time is a 32-bit millisecond count that may wrap; these add and
// subtract modulo 2^32 on purpose instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
