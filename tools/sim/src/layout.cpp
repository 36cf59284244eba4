#include "layout.h"

#include <algorithm>

namespace sim {

namespace {

constexpr int kLimitSlots = 5;
constexpr int32_t kPayloadScale = 1000;    // limit payload: distance m x 1000 + speed km/h
constexpr double kLimit0RetiredPastM = 26.0;  // the plug-in drops limit 0 this far past its point
constexpr double kLimit1BehindTrainM = -5.0;  // type 7 without a distance: the point lies behind the train

}  // namespace

std::vector<LimitSection> LimitSections(const Scenario& scenario) {
    std::vector<LimitSection> sections;
    int open[kLimitSlots] = {-1, -1, -1, -1, -1};  // each slot's section in force, or -1
    const auto close = [&](int slot, double atM) {
        if (open[slot] >= 0) {
            LimitSection& section = sections[static_cast<std::size_t>(open[slot])];
            section.toM = std::min(section.toM, atM);
            open[slot] = -1;
        }
    };
    // Beacons are in order of position, as the train meets them.
    for (const Beacon& b : scenario.beacons) {
        const int32_t p = b.payload;
        int slot = -1;
        double pointM = 0.0;
        if ((b.type == 6 || b.type == 8 || b.type == 9 || b.type == 10) && p > kPayloadScale) {
            slot = b.type == 6 ? 0 : b.type - 6;
            // Limit 0 is stored one metre short of its encoded distance.
            pointM = b.positionM + static_cast<double>(p / kPayloadScale) - (slot == 0 ? 1.0 : 0.0);
        } else if (b.type == 7 && p > 2) {
            slot = 1;
            pointM = p / kPayloadScale == 0 ? b.positionM + kLimit1BehindTrainM
                                            : b.positionM + static_cast<double>(p / kPayloadScale);
        } else if (b.type >= 16 && b.type <= 20 && p == 0) {
            close(b.type - 16, b.positionM);
            continue;
        } else {
            continue;
        }
        close(slot, b.positionM);
        if (pointM == b.positionM) {
            continue;  // a distance of 0 leaves the slot empty
        }
        LimitSection section;
        section.slot = slot;
        section.beaconM = b.positionM;
        section.fromM = pointM;
        section.speedKmh = p % kPayloadScale;
        section.line = b.line;
        if (slot == 0) {
            section.toM = pointM + kLimit0RetiredPastM;
        }
        open[slot] = static_cast<int>(sections.size());
        sections.push_back(section);
    }
    return sections;
}

}  // namespace sim
