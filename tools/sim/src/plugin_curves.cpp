#include "plugin_curves.h"

#include <limits>
#include <mutex>

#include "settings/settings.h"
#include "state/protection_state.h"

namespace sim {

namespace {

// The plug-in's curve functions read the process-wide settings and the stop
// distance. For one call this puts the given values there and afterwards
// puts back what was there, so that a linked plug-in (native build) or its
// shadow (Windows build) carries on exactly as before.
class CurveScope {
public:
    CurveScope(const CurveSettings& settings, double stopDistanceM)
        : lock_(SettingsMutex),
          deceleration_(Settings.Pdecelerate),
          margin_(Settings.Margin),
          maxSpeed_(Settings.PMaxspeed),
          stopDistance_(ProtectionState.stopDistance) {
        Settings.Pdecelerate = settings.decelerationKmhPerS;
        Settings.Margin = settings.marginM;
        Settings.PMaxspeed = settings.maxSpeedKmh;
        ProtectionState.stopDistance = stopDistanceM;
    }
    ~CurveScope() {
        Settings.Pdecelerate = deceleration_;
        Settings.Margin = margin_;
        Settings.PMaxspeed = maxSpeed_;
        ProtectionState.stopDistance = stopDistance_;
    }
    CurveScope(const CurveScope&) = delete;
    CurveScope& operator=(const CurveScope&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
    double deceleration_;
    int32_t margin_;
    int32_t maxSpeed_;
    double stopDistance_;
};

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
    const CurveScope scope(settings, 0.0);
    return CurveDeceleration();
}

double LimitCurveKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh) {
    const CurveScope scope(settings, 0.0);
    return CurveSpeed(distanceM, targetKmh);
}

double StopCurveKmh(const CurveSettings& settings, double stopDistanceM) {
    const CurveScope scope(settings, stopDistanceM);
    return StopTargetSpeed();
}

double LimitReleaseKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh) {
    const CurveScope scope(settings, 0.0);
    const double ceilingKmh = static_cast<double>(WrapSub(Settings.PMaxspeed, kApproachOffsetKmh));
    const double approachKmh = CurveSpeed(distanceM, targetKmh) - kApproachOffsetKmh;
    return approachKmh < ceilingKmh ? approachKmh : ceilingKmh;
}

double BrakingDistanceM(const CurveSettings& settings, double speedKmh, int32_t targetKmh) {
    const CurveScope scope(settings, 0.0);
    return BrakingDistance(speedKmh, targetKmh);
}

namespace {

// How far before the stop target and before a limit's point the approach
// warning comes on: the plug-in warns once the braking distance (plus
// Margin for the stop target) reaches past the point the look-ahead
// distance before the target. Inside a CurveScope.
double StopWarningReachM(double speedKmh) {
    return BrakingDistance(speedKmh, 0) + static_cast<double>(Settings.Margin) + kApproachLookAheadM;
}
double LimitWarningReachM(double speedKmh, int32_t targetKmh) {
    return BrakingDistance(speedKmh, targetKmh) + kApproachLookAheadM;
}

}  // namespace

double StopWarningDistanceM(const CurveSettings& settings, double speedKmh) {
    const CurveScope scope(settings, 0.0);
    return StopWarningReachM(speedKmh);
}

double LimitWarningDistanceM(const CurveSettings& settings, double speedKmh, int32_t targetKmh) {
    const CurveScope scope(settings, 0.0);
    return LimitWarningReachM(speedKmh, targetKmh);
}

double StopWarningKmh(const CurveSettings& settings, double stopDistanceM) {
    const CurveScope scope(settings, stopDistanceM);
    return LowestSpeed([&](double v) {
        return BrakingDistance(v, 0) + static_cast<double>(Settings.Margin) > stopDistanceM - kApproachLookAheadM;
    });
}

double LimitWarningKmh(const CurveSettings& settings, double distanceM, int32_t targetKmh) {
    const CurveScope scope(settings, 0.0);
    // Only above the limit less the approach offset.
    const double floorKmh = static_cast<double>(WrapSub(targetKmh, kApproachOffsetKmh));
    return LowestSpeed(
        [&](double v) { return BrakingDistance(v, targetKmh) > distanceM - kApproachLookAheadM && v > floorKmh; });
}

double LinkedPatternSpeedKmh() { return ProtectionState.patternSpeed; }

double ReadPluginDouble(const std::string& text) {
    double value = 0.0;
    return ParseWholeDouble(text, value) ? value : 0.0;
}

}  // namespace sim
