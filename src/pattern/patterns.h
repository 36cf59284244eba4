// Pattern protection: the braking curves towards the stop target, the five
// speed limits and the restricted zone, and what enforces them (approach
// warning, brake demand, lamps, bell and chimes). This folder owns the one
// per-frame operation UpdatePatterns and the curve arithmetic it uses
// (pattern/curves.h).
#pragma once

// Limit 0 ends once the train is this far past its point (a distance that
// has been counted below 0).
constexpr double kLimit0RetireM = -26.0;

// One frame of the pattern engine. distanceM is the signed distance covered
// since the previous frame, already corrected for the wheel diameter.
// Called only by the frame driver, while the pattern system is powered.
void UpdatePatterns(double distanceM);
