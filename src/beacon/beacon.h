// Beacon reception: turns the track beacons the train passes into stop
// targets, speed limits, the restricted zone, the stop-target mode and the
// west-variant switch, and raises the immediate brake demands of stop
// beacons met too close to their stop point. This folder owns that decoding
// and the countdown after which a beacon's order drops the stop target; the
// curves built from what it stores belong to the pattern engine.
#pragma once

#include <cstdint>

// Limit beacons carry distance and speed in one payload: metres * 1000 + km/h.
constexpr int32_t kLimitPayloadScale = 1000;

// Beacon types.
constexpr int32_t kBeaconSignal = 3;
constexpr int32_t kBeaconStopEmergency = 4;
constexpr int32_t kBeaconStopService = 5;
constexpr int32_t kBeaconLimit0 = 6;
constexpr int32_t kBeaconLimit1 = 7;
constexpr int32_t kBeaconLimit2 = 8;
constexpr int32_t kBeaconLimit3 = 9;
constexpr int32_t kBeaconLimit4OrClear = 10;  // limit 4, or the stop-target clear distance
constexpr int32_t kBeaconEmptyLimit0 = 16;    // 16..20 empty limits 0..4
constexpr int32_t kBeaconEmptyLimit4 = 20;
constexpr int32_t kBeaconStopMode = 25;

// The distances and codes of the decoding, here so that a host-side tool
// that reads a route's layout decodes it as the plug-in does.
constexpr double kImmediateBrakeDistanceM = 50.0;  // a stop beacon closer than this brakes at once
constexpr double kLimit1BehindTrainM = -5.0;       // type 7 without distance: the point lies 5 m behind
constexpr double kSignalMatchToleranceM = 5.0;     // a cleared signal this close to the target matches it
constexpr int32_t kSignalCodeAnyTarget = 9;        // remembered code that later clears any target

// Everything one beacon does, gate included; the SetBeaconData entry point's body.
void ReceiveBeacon(int32_t type, int32_t signal, float distanceM, int32_t optional);

// Once per frame while the pattern system is fitted, powered or not: a
// clear distance that has run below 0 drops the stop target (and a stop
// mode of StopTarget); one still above 0 is counted down by the frame's
// signed distance, uncorrected for the wheel. One that lands on 0 exactly
// stops without dropping the target.
void CountDownStopClear(float frameDistanceM);
