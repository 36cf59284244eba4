// Pattern protection: the braking curves towards the stop target, the five
// speed limits and the restricted zone, and what enforces them (approach
// warning, brake demand, lamps, bell and chimes). This folder owns the
// system's power (the cut-out input, the power-on and the start-up
// self-test), the one per-frame operation UpdatePatterns and the curve
// arithmetic it uses (pattern/curves.h).
#pragma once

#include <cstdint>

// Limit 0 ends once the train is this far past its point (a distance that
// has been counted below 0).
constexpr double kLimit0RetireM = -26.0;

// The system's power in one frame, before its pattern update; called only
// by the frame driver, while the pattern system is fitted. A nonzero
// cut-out input switches a powered system off (the cut-out reset). With the
// input at 0, the first frame with the brake handle out of emergency powers
// it on into its self-test, which brakes for five seconds and ends in the
// first frame more than 5000 ms after that one. Returns whether the system
// is powered, and so runs UpdatePatterns, in this frame.
bool PowerPatternSystem(int32_t cutOutInput);

// One frame of the pattern engine. distanceM is the signed distance covered
// since the previous frame, already corrected for the wheel diameter; with
// no target distance in force (AnyTargetDistanceInForce) it is not read.
// Returns the pattern speed it published (patterns.patternSpeed), which the
// frame driver shows on the bar gauge. Called only by the frame driver,
// while the pattern system is powered.
double UpdatePatterns(double distanceM);
