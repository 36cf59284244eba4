// The simulator's one door into the plug-in's own braking-curve arithmetic
// and the pattern it publishes. The layout checks, the curve view and the
// run chart compute every curve value through these functions, never with
// a formula of their own, so that what they show is what the plug-in does.
// When the plug-in's curve code changes shape, this file and its .cpp are
// the only ones to adapt.
//
// Both builds link the plug-in's logic for this (the Windows build as well,
// compiled with the DLL's floating-point options), so the values are the
// same bits in both.
#pragma once

#include <cstdint>
#include <string>

#include "pattern/curves.h"
#include "state/protection_state.h"

namespace sim {

// The plug-in's railway constants, as the simulator uses them.
constexpr double kStopFloorKmh = kStopTargetFloorKmh;  // a stop target ahead always allows this
// The approach pattern lies this far beneath a curve, and a full-service
// demand of a limit ends once the speed is below it.
constexpr double kApproachBelowCurveKmh = kApproachOffsetKmh;

// The settings the curves read, with the values the plug-in has read.
struct CurveSettings {
    double decelerationKmhPerS = 2.4;  // Pdecelerate as read, whatever it is
    int32_t marginM = 10;              // Margin
    int32_t maxSpeedKmh = 120;         // PMaxspeed
};

// The deceleration the plug-in's curves assume for this Pdecelerate: the
// plug-in reads a value that is not positive and finite as no braking.
double CurveDecelerationKmhPerS(const CurveSettings& settings);

// A speed limit's braking curve: the permitted speed distanceM before the
// point where targetKmh applies (the flat target speed once it is passed).
double LimitCurveKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh);

// The stop target's permitted speed with the target stopDistanceM ahead
// (0: no target; negative: passed).
double StopCurveKmh(const CurveSettings& settings, double stopDistanceM);

// The release speed of a full-service intervention with a limit of
// targetKmh distanceM ahead: the approach pattern beneath the limit's
// curve, at most the ceiling's approach speed (PMaxspeed less the offset).
// It only ever falls while the intervention lasts.
double LimitReleaseKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh);

// The plug-in's braking distance from speedKmh down to targetKmh.
double BrakingDistanceM(const CurveSettings& settings, double speedKmh, int32_t targetKmh);

// The plug-in has no function for these four; they follow its approach
// warning rule on top of its own BrakingDistance. How far before a stop
// target, or before the point of a limit of targetKmh, a train at speedKmh
// is warned (infinite when the curves assume no braking):
double StopWarningDistanceM(const CurveSettings& settings, double speedKmh);
double LimitWarningDistanceM(const CurveSettings& settings, double speedKmh, int32_t targetKmh);
// The lowest speed at which
// the approach warning is on with the stop target stopDistanceM ahead, or
// with a limit of targetKmh distanceM ahead (negative: passed). Without the
// West variant's 5 km/h threshold for the stop target. Infinity when no
// speed up to 1000 km/h is warned.
double StopWarningKmh(const CurveSettings& settings, double stopDistanceM);
double LimitWarningKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh);

// The brake pattern the linked logic published in its latest frame: in the
// native build the plug-in's own; in the Windows build a shadow copy of the
// logic that was handed the same calls as the DLL.
double LinkedPatternSpeedKmh();

// A decimal setting as the plug-in reads it: wholly a number, or 0.0.
double ReadPluginDouble(const std::string& text);

}  // namespace sim
