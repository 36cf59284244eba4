/*
 * Checks every beacon in the scenario, including those at or behind the start, against the type
 * and payload rules that LimitSections and StopTargetSpans apply. Each beacon falls into exactly
 * one branch by type, gets at most one text, and only beacons with a text become warnings, in the
 * scenario's beacon order. BeaconWarningText then formats one warning for the terminal with the
 * scenario's file name.
 */
#include "layout/layout.h"

#include "beacon/beacon.h"
#include "output/numbers.h"
#include "text/lines.h"

namespace sim {

std::vector<BeaconWarning> CheckBeacons(const Scenario& scenario) {
    std::vector<BeaconWarning> warnings;
    for (const Beacon& b : scenario.beacons) {
        const int32_t p = b.payload;
        std::string text;
        if (b.type == kBeaconStopEmergency || b.type == kBeaconStopService) {
            // The negated comparison also catches a NaN distance, which a plain `<= 0` test would
            // let through.
            if (!(b.distanceM > 0.0F)) {
                text = "type " + std::to_string(b.type) + " with a distance of 0 m or less is ignored";
            }
        } else if (b.type == kBeaconSignal) {
            // A beacon at or past its named signal reports the signal once it
            // has cleared, to drop the target; at stop it is meant to do nothing.
            if (b.signalIndex < 0 && b.signal == 0 && !(b.distanceM > 0.0F)) {
                text = "signal beacon with a distance of 0 m or less registers no stop target";
            }
        } else if (b.type == kBeaconLimit0 || b.type == kBeaconLimit2 || b.type == kBeaconLimit3) {
            // A payload at or below kLimitPayloadScale holds no distance, and LimitSections takes
            // these types only when the payload is strictly above the scale.
            if (p <= kLimitPayloadScale) {
                text = "limit beacon type " + std::to_string(b.type) +
                       " is ignored: its payload must be distance x 1000 + speed, above 1000";
            } else if (b.type == kBeaconLimit0 && p < 2 * kLimitPayloadScale) {
                // A payload below twice the scale encodes a distance of 1 m, and taking 1 m off
                // leaves the point on the beacon itself. LimitSections skips a section whose point
                // equals its beacon's position.
                text = "limit beacon type 6 with a distance under 2 m leaves the limit empty (it is stored 1 m short)";
            }
        } else if (b.type == kBeaconLimit1) {
            // Matches LimitSections, which reads type 7 only with a payload above 2.
            if (p <= 2) {
                text = "limit beacon type 7 with a payload of 2 or less is ignored";
            } else if (p < kLimitPayloadScale) {
                // The distance part `p / kLimitPayloadScale` is 0 here, so LimitSections places
                // the point kLimit1BehindTrainM from the beacon and the whole payload is the
                // speed.
                text = "limit beacon type 7 without a distance puts " + std::to_string(p) +
                       " km/h in force at once, its point 5 m behind the train";
            }
        } else if (b.type == kBeaconLimit4OrClear) {
            // Exactly the scale falls between both readings: a limit needs a payload above it, and
            // StopTargetSpans treats only payloads below it as a clear distance.
            if (p == kLimitPayloadScale) {
                text = "type 10 with payload 1000 does nothing (a limit needs more, a clear distance less)";
            }
        } else if (b.type >= kBeaconEmptyLimit0 && b.type <= kBeaconEmptyLimit4) {
            // LimitSections closes a slot only when the payload is exactly 0.
            if (p != 0) {
                text = "type " + std::to_string(b.type) + " empties a limit only with payload 0; this one is ignored";
            }
        } else if (b.type == kBeaconStopMode) {
            if (p != 0 && p != 1 && p != 2 && p != 5 && p != 6) {
                text = "type 25 with payload " + std::to_string(p) + " does nothing (0, 1, 2, 5 or 6)";
            }
        } else {
            // Covers every type not handled above, so no beacon is checked twice.
            text = "type " + std::to_string(b.type) + " is not a beacon the plug-in reads; it is ignored";
        }
        if (!text.empty()) {
            warnings.push_back(BeaconWarning{b.line, b.positionM, text});
        }
    }
    return warnings;
}

std::string BeaconWarningText(const Scenario& scenario, const BeaconWarning& warning) {
    return Printable(scenario.file) + ":" + std::to_string(warning.line) + ": beacon at " +
           FixedText(warning.positionM, 1) + " m: " + warning.text;
}

}  // namespace sim
