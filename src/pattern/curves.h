// The braking curves, as pure functions of the settings they use, written
// out in this header alone so that a host-side tool (the route simulator,
// also when it drives the real DLL) computes exactly what the plug-in does
// without linking its logic.
//
// A braking curve follows v^2 = S^2 + 7.2 * decel * x: speed v in km/h, target
// speed S in km/h, deceleration in km/h per second, distance x in metres
// (7.2 = 2 * 3.6 turns km/h and km/h/s into metres). Every function takes the
// Pdecelerate setting as it stands and reads it the one way
// CurveDeceleration says.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr double kCurveFactor = 7.2;          // 2 * 3.6, km/h and km/h/s to metres
constexpr double kStopTargetFloorKmh = 10.0;  // a stop target ahead always allows this
constexpr double kApproachLookAheadM = 50.0;  // warning comes this far before the braking point

// The deceleration the curves assume: Pdecelerate when it is a positive
// number small enough for the curve arithmetic (7.2 times it finite), and
// otherwise 0.0 (every curve held at its target speed), so that a bad
// setting can never switch the protection off. A comparison with NaN is
// false, so a NaN or negative value would give curves that never brake, and
// one from about 2.5e307 up, where 7.2 times it overflows, would make every
// curve infinite.
inline double CurveDeceleration(double pdecelerateKmhPerS) {
    const double decel = pdecelerateKmhPerS;
    return (decel > 0.0 && std::isfinite(decel * kCurveFactor)) ? decel : 0.0;
}

// The slope of every curve, v^2 per metre: the curve deceleration times
// kCurveFactor. It depends on the setting alone, so a frame takes it once
// for all its curves.
inline double CurveSlope(double pdecelerateKmhPerS) { return CurveDeceleration(pdecelerateKmhPerS) * kCurveFactor; }

// The square of a target speed, widened: the product of two 32-bit values
// must not overflow.
inline double SquaredKmh(int32_t speedKmh) {
    const int64_t s = speedKmh;
    return static_cast<double>(s * s);
}

// The square of the curve's speed distanceM before its point, while the
// point is still ahead.
inline double CurveSquareOnSlope(double slope, double distanceM, int32_t targetKmh) {
    return slope * distanceM + SquaredKmh(targetKmh);
}

// Speed from which a train braking on the curve slope comes down to
// targetKmh within distanceM; the flat target speed once the point is passed.
inline double CurveSpeedOnSlope(double slope, double distanceM, int32_t targetKmh) {
    if (distanceM > 0.0) {
        return std::sqrt(CurveSquareOnSlope(slope, distanceM, targetKmh));
    }
    // Past the point the limit speed itself applies. Exactly at the point
    // (only limit 0 can ask, with its extra metre) both sides agree on it.
    return static_cast<double>(targetKmh);
}

inline double CurveSpeed(double pdecelerateKmhPerS, double distanceM, int32_t targetKmh) {
    return CurveSpeedOnSlope(CurveSlope(pdecelerateKmhPerS), distanceM, targetKmh);
}

// The stop target's permitted speed for a stop target stopDistanceM ahead
// with marginM kept clear in front of it: at least 10 km/h until the target
// itself, 0 once it is passed.
inline double StopTargetSpeedOnSlope(double slope, double stopDistanceM, int32_t marginM) {
    const double beforeMarginM = stopDistanceM - static_cast<double>(marginM);
    if (beforeMarginM > 0.0) {
        return std::max(kStopTargetFloorKmh, std::sqrt(slope * beforeMarginM));
    }
    if (stopDistanceM > 0.0) {
        return kStopTargetFloorKmh;
    }
    return 0.0;
}

inline double StopTargetSpeed(double pdecelerateKmhPerS, double stopDistanceM, int32_t marginM) {
    return StopTargetSpeedOnSlope(CurveSlope(pdecelerateKmhPerS), stopDistanceM, marginM);
}

// Braking distance in metres from speedKmh down to targetKmh, at the curve
// deceleration curveDecelKmhPerS (CurveDeceleration of the setting).
inline double BrakingDistanceAt(double curveDecelKmhPerS, double speedKmh, int32_t targetKmh) {
    return (speedKmh * speedKmh - SquaredKmh(targetKmh)) / kCurveFactor / curveDecelKmhPerS;
}

inline double BrakingDistance(double pdecelerateKmhPerS, double speedKmh, int32_t targetKmh) {
    return BrakingDistanceAt(CurveDeceleration(pdecelerateKmhPerS), speedKmh, targetKmh);
}
