// The rules of a speed limit: whether it ever applies, and whether a
// train running at it slows to it in time.
#include <algorithm>
#include <cmath>

#include "check/rules.h"
#include "plugin/plugin.h"
#include "state/protection_state.h"

namespace sim::checking {

// ---- limits ----

namespace {

// Where to put a limit's beacon so that a train at lineKmh is warned
// before it meets the curve, with the payload for that place.
std::string LimitPlacementFix(const Context& c, const LimitSection& limit, double lineKmh, double beforeM) {
    if (!std::isfinite(beforeM)) {
        return "set Pdecelerate: with no braking assumed no beacon is far enough";
    }
    const double atM = PlacementM(limit.fromM - beforeM);
    if (atM <= c.sc.startPositionM) {
        return "a train at " + Kmh(lineKmh) + " needs the limit beacon " + Num(beforeM, 0) +
               " m before the point, more than the route has before it: declare the line speed the driver keeps "
               "there (line-speed)";
    }
    // Slot 0 is stored a metre short of its payload's distance.
    const double distanceM = limit.fromM - atM + (limit.slot == 0 ? 1.0 : 0.0);
    return "put the limit beacon " + Num(beforeM, 0) + " m before the point, at " + Num(atM, 0) +
           " m or earlier (payload " +
           std::to_string(static_cast<int64_t>(distanceM) * kLimitPayloadScale + limit.speedKmh) +
           " there), where a train at " + Kmh(lineKmh) + " is warned before it meets the curve";
}

}  // namespace

namespace {

// A limit above PMaxspeed never restricts the train; a payload whose
// distance part would be a speed was probably written the wrong way round.
void LimitAboveCeiling(const Context& c, const LimitSection& limit, std::vector<Finding>& out) {
    const Beacon* beacon = nullptr;
    for (const Beacon& b : c.sc.beacons) {
        if (b.line == limit.line) {
            beacon = &b;
        }
    }
    const int32_t distancePart = beacon != nullptr ? beacon->payload / kLimitPayloadScale : 0;
    const bool swapped = distancePart > 0 && distancePart <= c.read.maxSpeedKmh;
    Finding f = Make("limit-speed-above-ceiling", swapped ? Severity::Error : Severity::Warning, limit.line,
                     limit.beaconM, "beacon at " + Metres(limit.beaconM));
    f.what = "the limit's speed, " + std::to_string(limit.speedKmh) + " km/h, is above PMaxspeed (" +
             std::to_string(c.read.maxSpeedKmh) + " km/h), so it never restricts the train";
    if (swapped) {
        f.what += "; its payload reads as " + std::to_string(distancePart) + " m and " +
                  std::to_string(limit.speedKmh) + " km/h: distance and speed swapped?";
        f.fix = "a payload is distance in metres x 1000 + speed: payload " +
                std::to_string(limit.speedKmh * kLimitPayloadScale + distancePart) + " for " +
                std::to_string(limit.speedKmh) + " m and " + std::to_string(distancePart) + " km/h";
    } else {
        f.fix =
            "a payload is distance in metres x 1000 + speed in km/h; give the limit's speed in the last "
            "three digits";
    }
    if (swapped) {
        SetApproach(c, limit.beaconM, {}, f);
    }
    out.push_back(f);
}

// A limit emptied or overwritten before its point never applies.
void LimitNeverApplies(const Context& c, std::size_t i, std::vector<Finding>& out) {
    const LimitSection& limit = c.limits[i];
    const std::string slot = "limit slot " + std::to_string(limit.slot);
    if (limit.end == LimitEnd::Emptied) {
        // The plug-in enforces nothing here and no train runs too fast for
        // it: what the author meant is the question.
        Finding f = Make("limit-emptied-before-point", Severity::Warning, limit.endLine, limit.toM,
                         "beacon at " + Metres(limit.toM));
        f.what = "it empties " + slot + " before the limit's point: the " + std::to_string(limit.speedKmh) +
                 " km/h limit set by the beacon at " + Metres(limit.beaconM) + " (line " + std::to_string(limit.line) +
                 ") for " + Metres(limit.fromM) +
                 " on never applies, and the train may run into that section at up to " +
                 Kmh(LineKmh(c, limit.fromM, {i}));
        f.fix = "move it past the end of the limited section, beyond " + Metres(limit.fromM);
        out.push_back(f);
        return;
    }
    // A repeat of the same limit (or a stricter one from no later) is fine.
    const auto next = std::find_if(c.limits.begin() + static_cast<std::ptrdiff_t>(i) + 1, c.limits.end(),
                                   [&](const LimitSection& l) { return l.slot == limit.slot; });
    const bool covered = next != c.limits.end() && next->beaconM == limit.toM && next->speedKmh <= limit.speedKmh &&
                         next->fromM <= limit.fromM + 1.0;
    if (!covered) {
        Finding f = Make("limit-overwritten-before-point", Severity::Warning, limit.endLine, limit.toM,
                         "beacon at " + Metres(limit.toM));
        f.what = "it sets a new limit in " + slot + " before the point of the " + std::to_string(limit.speedKmh) +
                 " km/h limit set by the beacon at " + Metres(limit.beaconM) + " (line " + std::to_string(limit.line) +
                 ") for " + Metres(limit.fromM) + " on, which therefore never applies";
        f.fix = "use another limit slot (types 6 to 10) for one of the two limits";
        out.push_back(f);
    }
}

// Repeats of limit i before it (the train knew of it from the first): their
// indices with i's own, and where the first of them stands.
std::vector<std::size_t> RepeatsOf(const Context& c, std::size_t i, double& firstBeaconM) {
    const LimitSection& limit = c.limits[i];
    std::vector<std::size_t> same = {i};
    firstBeaconM = limit.beaconM;
    for (std::size_t j = i; j > 0; --j) {
        const LimitSection& earlier = c.limits[j - 1];
        if (earlier.slot == limit.slot && earlier.end == LimitEnd::Overwritten && earlier.toM == firstBeaconM &&
            earlier.speedKmh >= limit.speedKmh && earlier.fromM <= limit.fromM + 1.0 &&
            earlier.fromM >= limit.fromM - 1.0) {
            same.push_back(j - 1);
            firstBeaconM = earlier.beaconM;
        } else if (earlier.slot == limit.slot) {
            break;
        }
    }
    return same;
}

// A train running at the line speed towards limit i: whether it slows to
// the limit in time, and with a warning first.
void LimitMet(const Context& c, std::size_t i, std::vector<Finding>& out) {
    const LimitSection& limit = c.limits[i];
    double firstBeaconM = 0.0;
    const std::vector<std::size_t> same = RepeatsOf(c, i, firstBeaconM);
    const double lineKmh = LineKmh(c, firstBeaconM, same);
    // The train may speed up after the beacon (a limit before it ends, the
    // line falls): what matters is the fastest it may be before the point.
    double fastestKmh = lineKmh;
    for (double x = firstBeaconM; x < limit.fromM; x += kSearchStepM) {
        fastestKmh = std::max(fastestKmh, LineKmh(c, x, same));
    }
    if (fastestKmh <= static_cast<double>(limit.speedKmh)) {
        return;
    }
    const Meeting m = MeetLimit(c, limit, firstBeaconM, same);
    const double warnBeforeM =
        std::ceil(LimitWarningDistanceM(c.curve, lineKmh, limit.speedKmh) / kPlacementRoundingM) * kPlacementRoundingM;
    const bool curveTooHopeful = c.curveDecelKmhPerS > m.brakeKmhPerS && m.intervenes;
    if (m.pointKmh > static_cast<double>(limit.speedKmh) + kOverspeedToleranceKmh) {
        const std::string subject = "limit of " + std::to_string(limit.speedKmh) + " km/h at " + Metres(limit.fromM);
        const bool beyondTolerance =
            m.pointKmh > static_cast<double>(limit.speedKmh) + kLimitOverspeedErrorKmh || limit.fromM <= firstBeaconM;
        Finding f = Make("limit-overspeed", beyondTolerance ? Severity::Error : Severity::Warning, limit.line,
                         limit.fromM, subject);
        if (limit.fromM <= firstBeaconM) {
            f.what = "the limit applies at once, from its beacon at " + Metres(limit.beaconM) +
                     " on: a train " + AtSpeed(c, m.atM, m.speedKmh) + " is in it at " + Kmh(m.speedKmh) +
                     " before any brake acts";
        } else if (m.atFirstBeacon) {
            f.what = "a train " + AtSpeed(c, m.atM, m.speedKmh) + " learns of the limit only " +
                     Metres(limit.fromM - m.atM) + " before its point (the beacon at " + Metres(m.atM) +
                     "): it is braked at once (" + c.brakeName + ", " + Decel(m.brakeKmhPerS) +
                     " there) and still enters the limit at " + Kmh(m.pointKmh);
        } else {
            f.what = "the limit's curve assumes " + Decel(c.curveDecelKmhPerS) + " but the train brakes at " +
                     Decel(m.brakeKmhPerS) + " (" + c.brakeName + ", with the gradient): a train at " +
                     Kmh(m.speedKmh) + " meets the curve " + Metres(limit.fromM - m.atM) +
                     " before the point and enters the limit at " + Kmh(m.pointKmh);
        }
        f.fix = curveTooHopeful ? "set Pdecelerate to at most " + Decel(std::max(0.0, m.brakeKmhPerS))
                                : LimitPlacementFix(c, limit, lineKmh, warnBeforeM);
        if (beyondTolerance) {
            SetApproach(c, firstBeaconM, same, f);
            f.approachHoldKmh = m.keptKmh;
        }
        out.push_back(f);
    } else if (m.intervenes && m.atFirstBeacon) {
        Finding f = Make("limit-beacon-too-close", Severity::Warning, limit.line, limit.beaconM,
                         "beacon at " + Metres(limit.beaconM));
        f.what = "a train " + AtSpeed(c, m.atM, m.speedKmh) + " learns of the " +
                 std::to_string(limit.speedKmh) + " km/h limit only " + Metres(limit.fromM - limit.beaconM) +
                 " before its point: it is braked at once, without an approach warning";
        f.fix = LimitPlacementFix(c, limit, lineKmh, warnBeforeM);
        out.push_back(f);
    }
}

// A limit in slot 0 ends by itself a little past its point; a beacon that
// empties slot 0 further on shows that the author meant a section (a
// bridge, a curve) that the limit no longer holds by then.
void Slot0EmptiedAfterItEnded(const Context& c, const LimitSection& limit, std::vector<Finding>& out) {
    const double smallestWheelFactor =
        static_cast<double>(kNominalWheelDiameterMm) /
        static_cast<double>(WheelDiameterForRemainder(static_cast<uint32_t>(kWheelDrawModulus - 1)));
    const Beacon* emptying = nullptr;
    const Beacon* set = nullptr;
    for (const Beacon& b : c.sc.beacons) {
        if (b.line == limit.line) {
            set = &b;
        } else if (set != nullptr && b.positionM > limit.beaconM && b.type == kBeaconLimit0 &&
                   b.payload > kLimitPayloadScale) {
            break;  // a new limit in the slot: what empties it is that one's
        } else if (set != nullptr && b.positionM > limit.beaconM && b.type == kBeaconEmptyLimit0 && b.payload == 0) {
            emptying = &b;
            break;
        }
    }
    const double earliestEndM = Limit0RetiredAtM(limit, smallestWheelFactor);
    if (set == nullptr || emptying == nullptr || emptying->positionM <= earliestEndM) {
        return;
    }
    // A slot of 1 to 4 that holds no other limit over the section.
    int freeSlot = 2;
    for (int slot = 1; slot < kLimitSlots; ++slot) {
        const bool used = std::any_of(c.limits.begin(), c.limits.end(), [&](const LimitSection& l) {
            return l.slot == slot && l.beaconM < emptying->positionM && l.toM > limit.beaconM;
        });
        if (!used) {
            freeSlot = slot;
            break;
        }
    }
    Finding f = Make("limit-slot0-ended", Severity::Warning, emptying->line, emptying->positionM,
                     BeaconSubject(*emptying));
    f.what = "it empties limit slot 0, but the " + std::to_string(limit.speedKmh) + " km/h limit set there by the beacon at " +
             Metres(limit.beaconM) + " (line " + std::to_string(limit.line) + ") for " + Metres(limit.fromM) +
             " on has ended by then: the plug-in drops a limit in slot 0 by itself 26 m past its point as its "
             "meter counts (at " + Metres(Limit0RetiredAtM(limit, 1.0)) + " on the nominal wheel, from " +
             Metres(earliestEndM) + " on the smallest), so the section up to here is not held; slots 1 to 4 "
             "(types 7 to 10) hold a limit until a beacon empties them";
    f.fix = "replace line " + std::to_string(set->line) + " with `beacon " + Num(limit.beaconM, 0) + " m type " +
            std::to_string(kBeaconLimit0 + freeSlot) + " payload " + std::to_string(set->payload) + "` and line " +
            std::to_string(emptying->line) + " with `beacon " + Num(emptying->positionM, 0) + " m type " +
            std::to_string(kBeaconEmptyLimit0 + freeSlot) + " payload 0`";
    out.push_back(f);
}

}  // namespace

void CheckLimits(const Context& c, std::vector<Finding>& out) {
    for (const LimitSection& limit : c.limits) {
        if (limit.slot == 0) {
            Slot0EmptiedAfterItEnded(c, limit, out);
        }
    }
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
        const LimitSection& limit = c.limits[i];
        if (limit.speedKmh > c.read.maxSpeedKmh) {
            LimitAboveCeiling(c, limit, out);
        } else if (limit.toM <= limit.fromM &&
                   (limit.end == LimitEnd::Emptied || limit.end == LimitEnd::Overwritten)) {
            LimitNeverApplies(c, i, out);
        } else if (limit.fromM <= c.reachM) {
            LimitMet(c, i, out);
        }
    }
}

}  // namespace sim::checking
