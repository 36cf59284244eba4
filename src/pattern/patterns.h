// Pattern protection: the braking curves towards the stop target, the five
// speed limits and the restricted zone, and what enforces them (approach
// warning, brake demand, lamps, bell and chimes). This folder owns the one
// per-frame operation UpdatePatterns and the curve arithmetic it uses.
//
// A braking curve follows v^2 = S^2 + 7.2 * decel * x: speed v in km/h, target
// speed S in km/h, deceleration in km/h per second, distance x in metres
// (7.2 = 2 * 3.6 turns km/h and km/h/s into metres). The curve functions
// below are pure: they take the Pdecelerate setting (and the Margin setting)
// as it stands, and read it the one way CurveDeceleration says.
#pragma once

#include <cstdint>

constexpr double kCurveFactor = 7.2;          // 2 * 3.6, km/h and km/h/s to metres
constexpr double kStopTargetFloorKmh = 10.0;  // a stop target ahead always allows this

// The deceleration the curves assume: Pdecelerate when it is a positive
// number small enough for the curve arithmetic (7.2 times it finite), and
// otherwise 0.0 (every curve held at its target speed), so that a bad
// setting can never switch the protection off.
double CurveDeceleration(double pdecelerateKmhPerS);

// Speed from which a train braking at the curve deceleration comes down to
// targetKmh within distanceM; the flat target speed once the point is passed.
double CurveSpeed(double pdecelerateKmhPerS, double distanceM, int32_t targetKmh);

// The stop target's permitted speed for a stop target stopDistanceM ahead
// with marginM kept clear in front of it: at least 10 km/h until the target
// itself, 0 once it is passed.
double StopTargetSpeed(double pdecelerateKmhPerS, double stopDistanceM, int32_t marginM);

// Braking distance in metres from speedKmh down to targetKmh.
double BrakingDistance(double pdecelerateKmhPerS, double speedKmh, int32_t targetKmh);

// One frame of the pattern engine. distanceM is the signed distance covered
// since the previous frame, already corrected for the wheel diameter.
// Called only by the frame driver, while the pattern system is powered.
void UpdatePatterns(double distanceM);
