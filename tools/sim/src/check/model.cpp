// The check's model of a careless train: running as fast as it may until
// the plug-in brakes it, then braking as the vehicle really does, two
// frames late, with the fall of the line under each metre taking its
// share; and any slower train that meets a curve later.
#include <algorithm>
#include <cmath>

#include "check/rules.h"

namespace sim::checking {

namespace {

// The steepest fall (the lowest gradient) between two positions, permille.
double LowestGradient(const Scenario& sc, double fromM, double toM) {
    double lowest = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < sc.gradients.size(); ++i) {
        const Gradient& g = sc.gradients[i];
        const double endM = i + 1 < sc.gradients.size() ? sc.gradients[i + 1].fromM : kInfinity;
        if (endM > fromM && g.fromM <= toM) {
            lowest = any ? std::min(lowest, g.permille) : g.permille;
            any = true;
        }
    }
    // Before the first gradient statement the line is level.
    if (sc.gradients.empty() || sc.gradients.front().fromM > fromM) {
        lowest = any ? std::min(lowest, 0.0) : 0.0;
    }
    return lowest;
}

// How an intervention braking at brakeKmhPerS on level track really
// brakes between two positions: the steepest fall there takes its share.
double BrakingThere(const Context& c, double brakeKmhPerS, double fromM, double toM) {
    return brakeKmhPerS + LowestGradient(c.sc, fromM, toM) * kGradeKmhPerSPerPermille;
}

// A curve that a train at the line speed may cross between two sample
// points: the crossing, to well under a millimetre.
template <typename Over>
double RefineCrossingM(double beforeM, double afterM, Over over) {
    for (int i = 0; i < kRefineSteps; ++i) {
        const double middleM = (beforeM + afterM) / 2.0;
        (over(middleM) ? afterM : beforeM) = middleM;
    }
    return afterM;
}

// The sample points from firstM up to (not including) lastM, with the
// extra points given.
std::vector<double> Samples(double firstM, double lastM, std::vector<double> extra) {
    std::vector<double> xs = std::move(extra);
    for (int64_t k = 0;; ++k) {
        const double x = firstM + static_cast<double>(k) * kSearchStepM;
        if (x >= lastM) {
            break;
        }
        xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    xs.erase(std::remove_if(xs.begin(), xs.end(), [&](double x) { return x < firstM || x >= lastM; }), xs.end());
    return xs;
}

}  // namespace

namespace {

constexpr double kBrakeBandKmh = 1.5;  // the speed-keeping driver brakes only this far above the speed he holds

// How far above the speed he holds the speed-keeping driver lets the train
// run at x. He looks every half second: under power (below the speed by
// more than 1 km/h) a notch adds its acceleration for up to half a second;
// coasting on a falling line he brakes only 1.5 km/h above the speed, one
// notch more for every further 2.5 km/h, so a fall steeper than his first
// notches hold carries the train further over.
double DriverOvershootKmh(const Context& c, double x) {
    if (c.driverTopKmh <= 0.0) {
        return 0.0;
    }
    constexpr double kLookS = 0.5;
    constexpr double kPowerBandKmh = 1.0;
    constexpr double kKmhPerBrakeNotch = 2.5;
    const Vehicle& v = c.sc.vehicle;
    const double fallKmhPerS = std::max(0.0, -GradientAt(c.sc.gradients, x)) * kGradeKmhPerSPerPermille;
    const double firstNotchKmhPerS = v.powerKmhPerS.empty() ? 0.0 : v.powerKmhPerS.front();
    double overKmh = (firstNotchKmhPerS + fallKmhPerS) * kLookS - kPowerBandKmh;
    if (fallKmhPerS > 0.0) {
        std::size_t notch = 0;
        while (notch < v.brakeKmhPerS.size() && v.brakeKmhPerS[notch] < fallKmhPerS) {
            ++notch;
        }
        if (notch == v.brakeKmhPerS.size()) {
            return kInfinity;  // no notch of his holds the fall
        }
        overKmh = std::max(overKmh, kBrakeBandKmh + static_cast<double>(notch) * kKmhPerBrakeNotch +
                                        fallKmhPerS * kLookS);
    }
    return std::max(overKmh, 0.0);
}

}  // namespace

namespace {

// What the train may run at x: what the driver keeps (the line speed or his
// held speed, and his overshoot), and what the plug-in allows (its ceiling
// and the limits for which leftOut(i) does not hold). A limit in slot 0 is
// taken to end where the plug-in may drop it on the smallest wheel.
struct Allowance {
    double keptKmh = 0.0;    // the speed the driver holds (the line speed, or his own where higher)
    double driverKmh = 0.0;  // ... with what he lets the train gain over it there
    double pluginKmh = 0.0;
};

template <typename LeftOut>
Allowance AllowanceLeaving(const Context& c, double x, LeftOut leftOut) {
    const double ceilingKmh = static_cast<double>(c.read.maxSpeedKmh);
    Allowance a;
    a.keptKmh = std::max(LineSpeedAt(c.sc, x, ceilingKmh), c.driverTopKmh);
    a.driverKmh = a.keptKmh + DriverOvershootKmh(c, x);
    a.pluginKmh = ceilingKmh;
    if (c.noTargetKmh < kInfinity && InForceAt(c.spans, x) == nullptr && InForceAt(c.spansAnyStop, x) == nullptr) {
        a.pluginKmh = std::min(a.pluginKmh, c.noTargetKmh);
    }
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
        const LimitSection& l = c.limits[i];
        if (l.beaconM < x && x < c.limitHeldToM[i] && !leftOut(i)) {
            a.pluginKmh = std::min(a.pluginKmh, LimitCurveKmh(c.curve, LimitCurveDistanceM(l, x), l.speedKmh));
        }
    }
    return a;
}

template <typename LeftOut>
double AllowedLeaving(const Context& c, double x, LeftOut leftOut) {
    const Allowance a = AllowanceLeaving(c, x, leftOut);
    return std::max(std::min(a.driverKmh, a.pluginKmh), 0.0);
}

}  // namespace

double AllowedKmh(const Context& c, double x, const std::vector<std::size_t>& except) {
    return AllowedLeaving(c, x, [&](std::size_t i) { return std::find(except.begin(), except.end(), i) != except.end(); });
}

namespace {

// The strongest acceleration the vehicle can have at a speed on a gradient:
// its strongest power notch (falling as fade / v above the fade speed) and
// the pull of a falling line; running resistance, which helps, left out.
double TopAccelerationKmhPerS(const Context& c, double speedKmh, double x) {
    const Vehicle& v = c.sc.vehicle;
    double traction = 0.0;
    for (const double a : v.powerKmhPerS) {
        traction = std::max(traction, a);
    }
    if (v.powerFadeKmh > 0.0 && speedKmh > v.powerFadeKmh) {
        traction = traction * v.powerFadeKmh / speedKmh;
    }
    const double fall = std::max(0.0, -GradientAt(c.sc.gradients, x)) * kGradeKmhPerSPerPermille;
    return traction + fall;
}

// The least that braking takes off a train above what it may run, one
// metre on from x: the weaker of the intervention's brake and the
// emergency brake (the self-test's), less the fall of the line there.
double WeakestBrakeKmhPerS(const Context& c, double x) {
    const double levelKmhPerS = std::min(c.brakeKmhPerS, c.sc.vehicle.emergencyKmhPerS);
    return std::max(0.0, levelKmhPerS + std::min(0.0, GradientAt(c.sc.gradients, x)) * kGradeKmhPerSPerPermille);
}

// Each limit is looked at with an envelope that leaves it out; on a layout
// of many limits, past this many envelopes every further look takes the
// envelope that leaves all of them out, which is never slower.
constexpr std::size_t kMostEnvelopes = 8;

// The least that the speed-keeping driver's braking takes off a train he
// finds too fast at x: his first notch, less the fall of the line.
double DriverBrakeKmhPerS(const Context& c, double x) {
    const Vehicle& v = c.sc.vehicle;
    const double firstNotchKmhPerS = v.brakeKmhPerS.empty() ? 0.0 : v.brakeKmhPerS.front();
    return std::max(0.0, firstNotchKmhPerS + std::min(0.0, GradientAt(c.sc.gradients, x)) * kGradeKmhPerSPerPermille);
}

const Envelope& EnvelopeOf(const Context& c, const std::vector<std::size_t>& except) {
    std::vector<std::size_t> key = except;
    std::sort(key.begin(), key.end());
    auto found = c.envelopes.find(key);
    if (found == c.envelopes.end() && c.envelopes.size() >= kMostEnvelopes) {
        key.clear();
        for (std::size_t i = 0; i < c.limits.size(); ++i) {
            key.push_back(i);
        }
        found = c.envelopes.find(key);
    }
    if (found != c.envelopes.end()) {
        return found->second;
    }
    std::vector<bool> leftOut(c.limits.size(), false);
    for (const std::size_t i : key) {
        leftOut[i] = true;
    }
    Envelope e;
    e.fromM = c.sc.startPositionM;
    const std::size_t count = static_cast<std::size_t>(std::max(0.0, std::ceil(c.envelopeToM - e.fromM))) + 1;
    e.kmh.reserve(count);
    double speed = std::max(c.sc.startSpeedKmh, 0.0);
    e.kmh.push_back(speed);
    for (std::size_t i = 1; i < count; ++i) {
        const double x = e.fromM + static_cast<double>(i);
        // One metre of the strongest traction (the acceleration at the
        // lower speed, the larger one above the fade speed).
        const double upKmh = std::sqrt(speed * speed + kCurveFactor * TopAccelerationKmhPerS(c, speed, x - 1.0));
        // The driver, the plug-in or the limits hold it to what it may
        // run; but a train above that (one that starts above the ceiling)
        // sheds its speed no faster than an intervention brakes it.
        const double downKmh = std::sqrt(std::max(0.0, speed * speed - kCurveFactor * WeakestBrakeKmhPerS(c, x - 1.0)));
        // The driver sheds an overshoot carried from a steeper fall only
        // with his first notches, less the fall where he is, and only down
        // to his brake band: within it he coasts, and only a rise slows
        // the train (the running resistance, which helps, left out).
        const Allowance a = AllowanceLeaving(c, x, [&](std::size_t l) { return leftOut[l]; });
        const double bandTopKmh = a.keptKmh + kBrakeBandKmh;
        const double driverDownKmh =
            std::sqrt(std::max(0.0, speed * speed - kCurveFactor * DriverBrakeKmhPerS(c, x - 1.0)));
        const double riseKmhPerS = std::max(0.0, GradientAt(c.sc.gradients, x - 1.0)) * kGradeKmhPerSPerPermille;
        const double coastDownKmh = std::sqrt(std::max(0.0, speed * speed - kCurveFactor * riseKmhPerS));
        const double driverShedKmh = speed > bandTopKmh ? std::max(driverDownKmh, bandTopKmh) : coastDownKmh;
        speed = std::min({upKmh, std::max(a.pluginKmh, downKmh), std::max(a.driverKmh, driverShedKmh)});
        speed = std::max(speed, 0.0);
        e.kmh.push_back(speed);
    }
    return c.envelopes.emplace(key, std::move(e)).first->second;
}

}  // namespace

double LineKmh(const Context& c, double x, const std::vector<std::size_t>& except) {
    const double allowedKmh = AllowedKmh(c, x, except);
    const Envelope& e = EnvelopeOf(c, except);
    const double offsetM = x - e.fromM;
    if (!(offsetM >= 0.0) || e.kmh.empty()) {
        return allowedKmh;
    }
    const double whole = std::floor(offsetM);
    const std::size_t i = static_cast<std::size_t>(std::min(whole, static_cast<double>(e.kmh.size() - 1)));
    const double fromKmh = e.kmh[i];
    const double restM = offsetM - static_cast<double>(i);
    const double reachKmh =
        std::sqrt(fromKmh * fromKmh + kCurveFactor * TopAccelerationKmhPerS(c, fromKmh, x) * restM);
    // Still shedding a speed above what it may run: no lower than at the
    // metre before.
    return fromKmh > allowedKmh ? fromKmh : std::min(allowedKmh, reachKmh);
}

std::string AtSpeed(const Context& c, double x, double kmh) {
    const double ceilingKmh = static_cast<double>(c.read.maxSpeedKmh);
    const double lineKmh = std::min(LineSpeedAt(c.sc, x, ceilingKmh), ceilingKmh);
    return kmh == lineKmh ? "at the line speed of " + Kmh(kmh) : "at up to " + Kmh(kmh);
}

// The plug-in sees the train above a curve, or reads a beacon, only in the
// first frame after it has happened, and its demand reaches the brake a
// frame later.
constexpr double kReactionFrames = 2.0;

// A train started this far before the first beacon of an approach has not
// yet read it.
constexpr double kApproachLeadM = 1.0;

void SetApproach(const Context& c, double elementM, const std::vector<std::size_t>& except, Finding& f) {
    double fromM = elementM - kApproachLeadM;
    // A train started inside a limit would not know of it: start before
    // its beacon instead, and so on for a limit in force there.
    for (bool moved = true; moved && fromM > c.sc.startPositionM;) {
        moved = false;
        for (std::size_t i = 0; i < c.limits.size(); ++i) {
            const LimitSection& l = c.limits[i];
            const bool excepted = std::find(except.begin(), except.end(), i) != except.end();
            if (!excepted && l.beaconM <= fromM && fromM < c.limitHeldToM[i]) {
                fromM = l.beaconM - kApproachLeadM;
                moved = true;
            }
        }
    }
    fromM = std::max(fromM, c.sc.startPositionM);
    f.hasApproach = true;
    f.approachFromM = fromM;
    f.approachKmh = LineKmh(c, fromM, except);
}

// Braking from the intervention to the point, after kReactionFrames under
// power.
void BrakeTo(const Context& c, double pointM, double levelBrakeKmhPerS, Meeting& m) {
    const double reactionS = kReactionFrames * c.frameS;
    const double v = m.speedKmh + TopAccelerationKmhPerS(c, m.speedKmh, m.atM) * reactionS;
    m.brakeKmhPerS = BrakingThere(c, levelBrakeKmhPerS, m.atM, pointM);
    const double reactionM = v * reactionS * kMetresPerKmhSecond;
    const double brakingM = pointM - m.atM - reactionM;
    if (brakingM <= 0.0 || m.brakeKmhPerS <= 0.0) {
        m.pointKmh = v;  // no room to brake, or a fall the brakes cannot hold
        return;
    }
    // Metre by metre, each with the steepest fall within it (a stretch that
    // falls only in part brakes harder where it does not) and the running
    // resistance at the lower speed the metre ends with.
    const Vehicle& vehicle = c.sc.vehicle;
    double squared = v * v;
    for (double x = m.atM + reactionM; x < pointM && squared > 0.0; x += kSearchStepM) {
        const double stepM = std::min(kSearchStepM, pointM - x);
        const double brake = BrakingThere(c, levelBrakeKmhPerS, x, x + stepM);
        if (brake <= 0.0) {
            squared = v * v;  // a fall the brakes cannot hold: it comes to the point no slower
            break;
        }
        const double endSquared = std::max(0.0, squared - kCurveFactor * brake * stepM);
        const double resistance = vehicle.resistanceKmhPerS + vehicle.resistancePerKmh2 * endSquared;
        squared -= kCurveFactor * (brake + std::max(0.0, resistance)) * stepM;
    }
    m.pointKmh = squared > 0.0 ? std::sqrt(squared) : 0.0;
}

// The stop targets that stand for one signal up to the one at `last`:
// registered and registered again by repeating beacons.
std::vector<const StopTargetSpan*> Chain(const Context& c, std::size_t last) {
    std::vector<const StopTargetSpan*> chain;
    for (const SpanGroup& group : RepeatedTargetGroups(c.spans)) {
        if (group.first <= last && last <= group.last) {
            for (std::size_t i = group.first; i <= last; ++i) {
                chain.push_back(&c.spans[i]);
            }
        }
    }
    return chain;
}

namespace {

// A stop curve that still allows more than its floor at the signal (a
// negative Margin puts its end past the point) never brakes a train kept
// just under it, which passes the signal at that speed if it may run it.
void RideTheCurve(const Context& c, const StopTargetSpan& last, double signalM, Meeting& m) {
    const double curveKmh = StopCurveKmh(c.curve, last.pointM - signalM);
    const double ridingKmh = std::min(curveKmh, LineKmh(c, signalM, {}));
    if (ridingKmh > kStopFloorKmh) {
        m.ridesCurve = true;
        m.ridingKmh = ridingKmh;
        m.pointKmh = std::max(m.pointKmh, ridingKmh);
        m.keptKmh = std::max(0.0, ridingKmh - kUnderTheCurveKmh);
    }
}

// A train slower than the fastest meets the curve later, at the curve's
// speed there. Where the line brakes harder before the point than near it
// (a rise, then a fall), that later meeting is the worse one: every metre
// from the first meeting to the point where the train may run at the
// curve's speed is tried, and the fastest at the point kept in m.
// A later meeting that passes the point no faster than mattersKmh changes
// nothing (the first one's warning stands).
template <typename CurveAt, typename MayAt>
void WorstLaterMeeting(const Context& c, double pointM, double levelBrakeKmhPerS, double floorKmh, double mattersKmh,
                       CurveAt curveAt, MayAt mayAt, Meeting& m) {
    const double fromM = m.atM;
    if (!(pointM > fromM)) {
        return;
    }
    // What each metre's braking takes off the square of the speed at least
    // (the steepest fall a metre either side, the running resistance at
    // rest), summed from each metre to the point, to pass over meetings
    // that cannot beat the worst one found. BrakeTo's metres start where
    // the reaction ends, so each lies within such a window.
    const Vehicle& vehicle = c.sc.vehicle;
    const std::size_t metres = static_cast<std::size_t>(std::ceil(pointM - fromM));
    std::vector<double> takenFrom(metres + 1, 0.0);
    bool everyMetreBrakes = true;
    for (std::size_t k = metres; k-- > 0;) {
        const double x = fromM + static_cast<double>(k);
        const double stepM = std::min(kSearchStepM, pointM - x);
        const double brake = BrakingThere(c, levelBrakeKmhPerS, x - kSearchStepM, x + 2.0 * kSearchStepM) +
                             std::max(0.0, vehicle.resistanceKmhPerS);
        everyMetreBrakes = everyMetreBrakes && brake > 0.0;
        takenFrom[k] = takenFrom[k + 1] + kCurveFactor * brake * stepM;
    }
    const double reactionS = kReactionFrames * c.frameS;
    double worstSquared = std::pow(std::max(m.pointKmh, mattersKmh), 2.0);
    for (std::size_t k = 1; k < metres; ++k) {
        const double x = fromM + static_cast<double>(k);
        const double curveKmh = curveAt(x);
        if (curveKmh <= floorKmh || mayAt(x) < curveKmh) {
            continue;
        }
        if (everyMetreBrakes) {
            const double v = curveKmh + TopAccelerationKmhPerS(c, curveKmh, x) * reactionS;
            const double startM = x + v * reactionS * kMetresPerKmhSecond;
            const std::size_t from = std::min(metres, static_cast<std::size_t>(std::ceil(startM - fromM)) + 1);
            if (v * v - takenFrom[from] <= worstSquared) {
                continue;
            }
        }
        Meeting later = m;
        later.later = true;
        later.keptKmh = curveKmh;
        later.atFirstBeacon = false;
        later.atM = x;
        later.speedKmh = curveKmh;
        BrakeTo(c, pointM, levelBrakeKmhPerS, later);
        if (later.pointKmh * later.pointKmh > worstSquared) {
            worstSquared = later.pointKmh * later.pointKmh;
            m = later;
        }
    }
}

// A train held at a stop curve's floor by a limit of that speed, braked
// where one swing of the limit's brake takes it over the floor (see the
// call): whether that is worked out, into m.
bool FloorHeldStop(const Context& c, const std::vector<const StopTargetSpan*>& chain, const std::vector<double>& xs,
                   double signalM, Meeting& m) {
    const StopTargetSpan& last = *chain.back();
    double zoneM = kInfinity;
    double rise = 0.0;  // the steepest rise in the zone, permille
    double fall = 0.0;  // and the steepest fall (negative)
    for (const double x : xs) {
        if (x < last.beaconM || StopCurveKmh(c.curve, last.pointM - x) > kStopFloorKmh) {
            continue;
        }
        if (LineKmh(c, x, {}) < kStopFloorKmh - kSameSpeedKmh) {
            return false;  // held lower somewhere: it may never go over
        }
        zoneM = std::min(zoneM, x);
        rise = std::max(rise, GradientAt(c.sc.gradients, x));
        fall = std::min(fall, LowestGradient(c.sc, x, x + kSearchStepM));
    }
    const Vehicle& v = c.sc.vehicle;
    const double lowKmh = kStopFloorKmh - kApproachBelowCurveKmh;
    const double squaredSwing = kStopFloorKmh * kStopFloorKmh - lowKmh * lowKmh;
    double topNotchKmhPerS = 0.0;
    for (const double a : v.powerKmhPerS) {
        topNotchKmhPerS = std::max(topNotchKmhPerS, a);
    }
    if (v.powerFadeKmh > 0.0 && kStopFloorKmh > v.powerFadeKmh) {
        topNotchKmhPerS = topNotchKmhPerS * v.powerFadeKmh / kStopFloorKmh;
    }
    const double upKmhPerS = topNotchKmhPerS - rise * kGradeKmhPerSPerPermille - v.resistanceKmhPerS -
                             v.resistancePerKmh2 * kStopFloorKmh * kStopFloorKmh;
    const double downKmhPerS = std::min(c.brakeKmhPerS, v.emergencyKmhPerS) + fall * kGradeKmhPerSPerPermille;
    if (zoneM == kInfinity || upKmhPerS <= 0.0 || downKmhPerS <= 0.0) {
        return false;
    }
    const double swingM = squaredSwing / kCurveFactor / downKmhPerS + squaredSwing / kCurveFactor / upKmhPerS;
    Meeting held;
    held.intervenes = true;
    held.creeps = true;
    held.atM = zoneM + swingM;
    held.speedKmh = kStopFloorKmh;
    if (held.atM >= signalM) {
        return false;
    }
    BrakeTo(c, signalM, c.brakeKmhPerS, held);
    m = held;
    return true;
}

// A train at the fastest it may run meeting the stop curve.
Meeting MeetStopTargetAtSpeed(const Context& c, const std::vector<const StopTargetSpan*>& chain, double signalM) {
    const std::vector<std::size_t> noLimitExcepted;
    const auto inForce = [&](double x, bool atX) -> const StopTargetSpan* {
        const StopTargetSpan* found = nullptr;
        for (const StopTargetSpan* span : chain) {
            if (span->beaconM < x || (atX && span->beaconM == x)) {
                found = span;
            }
        }
        return found;
    };
    const auto curveKmh = [&](const StopTargetSpan* span, double x) { return StopCurveKmh(c.curve, span->pointM - x); };
    std::vector<double> beacons;
    for (const StopTargetSpan* span : chain) {
        beacons.push_back(span->beaconM);
    }
    Meeting m;
    const std::vector<double> xs = Samples(chain.front()->beaconM, signalM, beacons);
    // Where the curve allows only its floor, a train at or below the floor
    // is not braked; one that speeds up there in the last metres is braked
    // only then, and passes the point at about the floor speed. A train
    // held near the floor (a limit's brake lets go 5 km/h under the limit)
    // may be anywhere in that band when it gets there.
    bool slowAtFloor = false;
    for (const double x : xs) {
        const StopTargetSpan* here = inForce(x, true);
        if (curveKmh(here, x) > kStopFloorKmh) {
            continue;
        }
        const double mayKmh = LineKmh(c, x, noLimitExcepted);
        if (slowAtFloor && mayKmh > kStopFloorKmh) {
            // Braked there from the floor speed for good (the stop target's
            // demand never ends by speed): it passes only when too close.
            m.intervenes = true;
            m.creeps = true;
            m.atM = x;
            m.speedKmh = kStopFloorKmh;
            BrakeTo(c, signalM, c.brakeKmhPerS, m);
            if (m.pointKmh > 0.0) {
                return m;
            }
            m = Meeting{};
            break;
        }
        slowAtFloor = slowAtFloor || mayKmh <= kStopFloorKmh + kApproachBelowCurveKmh;
    }
    double previousM = -kInfinity;
    for (const double x : xs) {
        const StopTargetSpan* here = inForce(x, true);
        const StopTargetSpan* before = inForce(x, false);
        // Until the first intervention the train runs as fast as it may.
        const double arriveKmh = LineKmh(c, x, noLimitExcepted);
        const double allowedKmh = curveKmh(here, x);
        const Beacon& beacon = c.sc.beacons[here->beacon];
        const bool stopBeacon = beacon.type == kBeaconStopEmergency || beacon.type == kBeaconStopService;
        const bool forced =
            here->beaconM == x && stopBeacon && static_cast<double>(beacon.distanceM) < kImmediateBrakeDistanceM;
        if ((arriveKmh > allowedKmh && allowedKmh > 0.0) || forced) {
            m.intervenes = true;
            m.forced = forced;
            m.atFirstBeacon = x == chain.front()->beaconM;
            m.atM = x;
            m.speedKmh = arriveKmh;
            if (before == here && previousM > -kInfinity && inForce(previousM, true) == here) {
                // That speed meets the curve between two samples.
                m.atM = RefineCrossingM(previousM, x,
                                 [&](double at) { return LineKmh(c, at, noLimitExcepted) > curveKmh(here, at); });
                m.speedKmh = LineKmh(c, m.atM, noLimitExcepted);
            }
            const double brakeKmhPerS =
                forced && beacon.type == kBeaconStopEmergency ? c.sc.vehicle.emergencyKmhPerS : c.brakeKmhPerS;
            BrakeTo(c, signalM, brakeKmhPerS, m);
            if (!forced) {
                WorstLaterMeeting(
                    c, signalM, brakeKmhPerS, kStopFloorKmh, 0.0,
                    [&](double at) { return curveKmh(inForce(at, true), at); },
                    [&](double at) { return LineKmh(c, at, noLimitExcepted); }, m);
            }
            return m;
        }
        previousM = x;
    }
    // Held at the floor speed itself (a limit of that speed) where the
    // curve allows only its floor: the driver who wants more takes the
    // train over it within one swing of the limit's brake (down to the
    // limit's release 5 km/h lower, and up again on full power), and then
    // the stop target brakes it for good.
    if (FloorHeldStop(c, chain, xs, signalM, m)) {
        return m;
    }
    // Never braked: the curve never came below what the train may run, so
    // it reaches the stop point no faster than the floor of the curve, and
    // past the point the plug-in brakes no more for the target (it allows
    // 0 there, but only ever brakes a train above a target speed above 0).
    // It passes at what it may run there.
    m.speedKmh = LineKmh(c, signalM, noLimitExcepted);
    m.pointKmh = m.speedKmh;
    return m;
}

}  // namespace

Meeting MeetStopTarget(const Context& c, const std::vector<const StopTargetSpan*>& chain, double signalM) {
    Meeting m = MeetStopTargetAtSpeed(c, chain, signalM);
    RideTheCurve(c, *chain.back(), signalM, m);
    return m;
}

Meeting MeetLimit(const Context& c, const LimitSection& limit, double firstBeaconM,
                  const std::vector<std::size_t>& except) {
    const auto curveKmh = [&](double x) {
        return LimitCurveKmh(c.curve, LimitCurveDistanceM(limit, x), limit.speedKmh);
    };
    Meeting m;
    if (limit.fromM <= firstBeaconM) {
        // In force at once: the train is in the limit before any brake acts.
        m.intervenes = true;
        m.atFirstBeacon = true;
        m.atM = firstBeaconM;
        m.speedKmh = LineKmh(c, firstBeaconM, except);
        m.pointKmh = m.speedKmh;
        return m;
    }
    double previousM = -kInfinity;
    for (const double x : Samples(firstBeaconM, limit.fromM, {})) {
        const double lineKmh = LineKmh(c, x, except);
        if (lineKmh > curveKmh(x)) {
            m.intervenes = true;
            m.atFirstBeacon = x == firstBeaconM;
            m.atM =
                previousM > -kInfinity
                    ? RefineCrossingM(previousM, x, [&](double at) { return LineKmh(c, at, except) > curveKmh(at); })
                    : x;
            m.speedKmh = LineKmh(c, m.atM, except);
            BrakeTo(c, limit.fromM, c.brakeKmhPerS, m);
            WorstLaterMeeting(c, limit.fromM, c.brakeKmhPerS, static_cast<double>(limit.speedKmh),
                              static_cast<double>(limit.speedKmh) + kOverspeedToleranceKmh, curveKmh,
                              [&](double at) { return LineKmh(c, at, except); }, m);
            return m;
        }
        previousM = x;
    }
    m.speedKmh = std::min(LineKmh(c, limit.fromM, except), static_cast<double>(limit.speedKmh));
    m.pointKmh = m.speedKmh;
    return m;
}

}  // namespace sim::checking
