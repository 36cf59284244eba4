#include "layout/layout.h"

#include <algorithm>
#include <cmath>

#include "beacon/beacon.h"
#include "pattern/patterns.h"
#include "state/protection_state.h"

namespace sim {

namespace {

// The beacon types, payload encoding and distances are the plug-in's own
// (beacon/beacon.h, pattern/patterns.h), so this reading of a layout
// follows its decoding.
constexpr double kLimit0CurveExtraM = kLimit0StoredShortM;  // slot 0 is stored short; its curve is not

}  // namespace

std::vector<LimitSection> LimitSections(const Scenario& scenario) {
    std::vector<LimitSection> sections;
    int open[kLimitSlots] = {-1, -1, -1, -1, -1};  // each slot's section in force, or -1
    const auto close = [&](int slot, const Beacon& by, LimitEnd why) {
        if (open[slot] >= 0) {
            LimitSection& section = sections[static_cast<std::size_t>(open[slot])];
            if (by.positionM < section.toM) {
                section.toM = by.positionM;
                section.end = why;
                section.endLine = by.line;
            }
            open[slot] = -1;
        }
    };
    // Beacons are in order of position, as the train meets them.
    for (const Beacon& b : scenario.beacons) {
        if (!BeaconPassed(scenario, b)) {
            continue;
        }
        const int32_t p = b.payload;
        int slot = -1;
        double pointM = 0.0;
        if ((b.type == kBeaconLimit0 || b.type == kBeaconLimit2 || b.type == kBeaconLimit3 ||
             b.type == kBeaconLimit4OrClear) &&
            p > kLimitPayloadScale) {
            slot = b.type - kBeaconLimit0;
            // Limit 0 is stored one metre short of its encoded distance.
            pointM = b.positionM + static_cast<double>(p / kLimitPayloadScale) - (slot == 0 ? kLimit0CurveExtraM : 0.0);
        } else if (b.type == kBeaconLimit1 && p > 2) {
            slot = 1;
            pointM = p / kLimitPayloadScale == 0 ? b.positionM + kLimit1BehindTrainM
                                            : b.positionM + static_cast<double>(p / kLimitPayloadScale);
        } else if (b.type >= kBeaconEmptyLimit0 && b.type <= kBeaconEmptyLimit4 && p == 0) {
            close(b.type - kBeaconEmptyLimit0, b, LimitEnd::Emptied);
            continue;
        } else {
            continue;
        }
        close(slot, b, LimitEnd::Overwritten);
        if (pointM == b.positionM) {
            continue;  // a distance of 0 leaves the slot empty
        }
        LimitSection section;
        section.slot = slot;
        section.beaconM = b.positionM;
        section.fromM = pointM;
        section.speedKmh = p % kLimitPayloadScale;
        section.line = b.line;
        if (slot == 0) {
            section.toM = pointM - kLimit0RetireM;
            section.end = LimitEnd::Retired;
        }
        open[slot] = static_cast<int>(sections.size());
        sections.push_back(section);
    }
    return sections;
}

double Limit0RetiredAtM(const LimitSection& section, double meterFactor) {
    // The slot holds the distance from its beacon to the point and is
    // dropped once the meter has counted that and 26 m more.
    return section.beaconM + (section.fromM - section.beaconM - kLimit0RetireM) / meterFactor;
}

double LimitCurveDistanceM(const LimitSection& section, double positionM) {
    return section.fromM + (section.slot == 0 ? kLimit0CurveExtraM : 0.0) - positionM;
}

}  // namespace sim
