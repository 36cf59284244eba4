#include "binding/plugin_curves.h"

#include <limits>

#include "pattern/curves.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace sim {

namespace {

constexpr double kHighestSpeedKmh = 1000.0;  // no warning speed is searched above this
constexpr int kSearchSteps = 60;             // halvings: far below 0.001 km/h

// The lowest speed at which `warns` holds, for a test that holds for every
// speed above one it holds for; infinity when it holds for none up to
// kHighestSpeedKmh.
template <typename Test>
double LowestSpeed(Test warns) {
    if (warns(0.0)) {
        return 0.0;
    }
    if (!warns(kHighestSpeedKmh)) {
        return std::numeric_limits<double>::infinity();
    }
    double low = 0.0;
    double high = kHighestSpeedKmh;
    for (int i = 0; i < kSearchSteps; ++i) {
        const double middle = (low + high) / 2.0;
        (warns(middle) ? high : low) = middle;
    }
    return high;
}

}  // namespace

double CurveDecelerationKmhPerS(const CurveSettings& settings) {
    return CurveDeceleration(settings.decelerationKmhPerS);
}

double LimitCurveKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh) {
    return CurveSpeed(settings.decelerationKmhPerS, distanceM, targetKmh);
}

double StopCurveKmh(const CurveSettings& settings, double stopDistanceM) {
    return StopTargetSpeed(settings.decelerationKmhPerS, stopDistanceM, settings.marginM);
}

double LimitReleaseKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh) {
    const double ceilingKmh = static_cast<double>(WrapSub(settings.maxSpeedKmh, kApproachOffsetKmh));
    const double approachKmh = CurveSpeed(settings.decelerationKmhPerS, distanceM, targetKmh) - kApproachOffsetKmh;
    return approachKmh < ceilingKmh ? approachKmh : ceilingKmh;
}

double BrakingDistanceM(const CurveSettings& settings, double speedKmh, int32_t targetKmh) {
    return BrakingDistance(settings.decelerationKmhPerS, speedKmh, targetKmh);
}

namespace {

// How far before the stop target and before a limit's point the approach
// warning comes on: the plug-in warns once the braking distance (plus
// Margin for the stop target) reaches past the point the look-ahead
// distance before the target.
double StopWarningReachM(const CurveSettings& settings, double speedKmh) {
    return BrakingDistance(settings.decelerationKmhPerS, speedKmh, 0) + static_cast<double>(settings.marginM) +
           kApproachLookAheadM;
}
double LimitWarningReachM(const CurveSettings& settings, double speedKmh, int32_t targetKmh) {
    return BrakingDistance(settings.decelerationKmhPerS, speedKmh, targetKmh) + kApproachLookAheadM;
}

}  // namespace

double StopWarningDistanceM(const CurveSettings& settings, double speedKmh) {
    return StopWarningReachM(settings, speedKmh);
}

double LimitWarningDistanceM(const CurveSettings& settings, double speedKmh, int32_t targetKmh) {
    return LimitWarningReachM(settings, speedKmh, targetKmh);
}

double StopWarningKmh(const CurveSettings& settings, double stopDistanceM) {
    // Written as the plug-in's warning test is, so that it rounds the same.
    return LowestSpeed([&](double v) {
        return BrakingDistance(settings.decelerationKmhPerS, v, 0) + static_cast<double>(settings.marginM) >
               stopDistanceM - kApproachLookAheadM;
    });
}

double LimitWarningKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh) {
    // Only above the limit less the approach offset.
    const double floorKmh = static_cast<double>(WrapSub(targetKmh, kApproachOffsetKmh));
    return LowestSpeed(
        [&](double v) {
            return BrakingDistance(settings.decelerationKmhPerS, v, targetKmh) > distanceM - kApproachLookAheadM &&
                   v > floorKmh;
        });
}

double LinkedPatternSpeedKmh() { return ProtectionState.patterns.patternSpeed; }

double ReadPluginDouble(const std::string& text) {
    double value = 0.0;
    return ParseWholeDouble(text, value) ? value : 0.0;
}

}  // namespace sim
