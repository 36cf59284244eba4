/*
 * Replays the passed beacons in order, as the plug-in decodes them, to find each stop target it
 * registers and when that target is dropped. While the loop runs, three pieces of state carry over
 * from beacon to beacon: the index of the target in force, the code of the last signal beacon that
 * registered or matched, and a pending clear point. At each beacon, a pending clear that has run
 * out is applied first, and then the beacon's type decides whether it registers a target, ends
 * one, or schedules an end. RepeatedTargetGroups joins spans that follow one another for the same
 * target, and the one-argument overload runs the replay with each signal's initial state and a
 * nominal wheel.
 */
#include "layout/layout.h"

#include <cmath>

#include "beacon/beacon.h"

namespace sim {

std::vector<StopTargetSpan> StopTargetSpans(const Scenario& scenario, const SignalStateAt& stateAt,
                                            double meterFactor) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    std::vector<StopTargetSpan> spans;
    // At most one target is in force at a time, and registering a new one ends the old one.
    int current = -1;              // the span in force, or -1
    int32_t lastCode = 0;          // the plug-in's code of the last signal beacon that registered or matched
    // kNever means no clear is pending. end() leaves this untouched, so a pending clear applies to
    // whatever target is in force when it runs out.
    double clearAtM = kNever;      // where a pending clear distance runs out
    int clearLine = 0;
    TargetEnd clearBy = TargetEnd::ClearDistance;
    // Does nothing when no target is in force.
    const auto end = [&](double atM, TargetEnd why, int line) {
        if (current >= 0) {
            StopTargetSpan& span = spans[static_cast<std::size_t>(current)];
            span.endM = atM;
            span.end = why;
            span.endLine = line;
            current = -1;
        }
    };
    // What the meter shows as left to the target in force at positionM.
    const auto remainingM = [&](double positionM) {
        if (current < 0) {
            return 0.0;
        }
        const StopTargetSpan& span = spans[static_cast<std::size_t>(current)];
        // The meter counts meterFactor times each track metre. For example, with 300 m registered,
        // a factor of 1.1 and 100 m past the beacon, 300 - 110 = 190 m is shown as left.
        return static_cast<double>(span.distanceM) - meterFactor * (positionM - span.beaconM);
    };
    for (std::size_t i = 0; i < scenario.beacons.size(); ++i) {
        const Beacon& b = scenario.beacons[i];
        if (!BeaconPassed(scenario, b)) {
            continue;
        }
        // A clear distance that ran out before this beacon dropped whatever
        // target was registered then.
        if (clearAtM < b.positionM) {
            end(clearAtM, clearBy, clearLine);
            clearAtM = kNever;
        }
        // A beacon that names a signal asks stateAt, and any other beacon uses its own signal
        // field.
        const int32_t state = b.signalIndex >= 0 ? stateAt(b.signalIndex, b.positionM) : b.signal;
        const double distanceM = static_cast<double>(b.distanceM);
        const int32_t code = b.payload;
        const auto registerTarget = [&]() {
            end(b.positionM, TargetEnd::Replaced, b.line);
            StopTargetSpan span;
            span.beacon = i;
            span.beaconM = b.positionM;
            span.distanceM = b.distanceM;
            // A meter that counts long reaches zero early. For example, 300 m at a factor of 1.1
            // puts the point about 272.7 m past the beacon.
            span.pointM = b.positionM + distanceM / meterFactor;
            span.signalIndex = b.signalIndex;
            span.line = b.line;
            // A beacon without a named signal takes the nearest signal within kSignalMatchM of the
            // point. Because the test uses `<=`, a tie goes to the later signal.
            if (span.signalIndex < 0) {
                double nearestM = kSignalMatchM;
                for (std::size_t s = 0; s < scenario.signals.size(); ++s) {
                    const double offM = std::abs(scenario.signals[s].positionM - span.pointM);
                    if (offM <= nearestM) {
                        nearestM = offM;
                        span.signalIndex = static_cast<int>(s);
                    }
                }
            }
            current = static_cast<int>(spans.size());
            spans.push_back(span);
        };
        if (b.type == kBeaconSignal) {
            const double leftM = remainingM(b.positionM);
            if (state == 0 && distanceM > 0.0) {
                registerTarget();
                // A code of 0 leaves the last code as it was.
                if (code != 0) {
                    lastCode = code;
                }
            } else if (state != 0 && code != 0 && code == lastCode) {
                end(b.positionM, TargetEnd::ClearedSignal, b.line);
            } else if (state != 0 && leftM - kSignalMatchM < distanceM && distanceM < leftM + kSignalMatchM) {
                end(b.positionM, TargetEnd::ClearedSignal, b.line);
                if (code != 0) {
                    lastCode = code;
                }
            } else if (code == kSignalCodeAnyTarget && current < 0) {
                lastCode = kSignalCodeAnyTarget;
            }
        } else if (b.type == kBeaconStopEmergency || b.type == kBeaconStopService) {
            // A stop beacon whose state is not 0 registers nothing and leaves the current target
            // in force.
            if (distanceM > 0.0 && state == 0) {
                registerTarget();
            }
        } else if (b.type == kBeaconLimit4OrClear && code < kLimitPayloadScale) {
            // Counted on the true distance; a negative one drops the target
            // in the next frame, 0 cancels a pending one.
            clearAtM = code > 0 ? b.positionM + static_cast<double>(code) : code < 0 ? b.positionM : kNever;
            // A later clear beacon overwrites the pending clear point and its line.
            clearLine = b.line;
            clearBy = TargetEnd::ClearDistance;
        } else if (b.type == kBeaconStopMode && code == 0) {
            // Drops a registered target in the next frame.
            if (current >= 0) {
                // Takes the place of any pending clear distance.
                clearAtM = b.positionM;
                clearLine = b.line;
                clearBy = TargetEnd::ModeBeacon;
            }
        } else if (b.type == kBeaconStopMode && code == 2) {
            end(b.positionM, TargetEnd::ModeBeacon, b.line);
        }
    }
    // A clear still pending after the last beacon ends the target at its own point, which can lie
    // past every beacon.
    if (clearAtM < kNever) {
        end(clearAtM, clearBy, clearLine);
    }
    return spans;
}

// Builds groups in order, so each group covers a run of neighbouring indices.
std::vector<SpanGroup> RepeatedTargetGroups(const std::vector<StopTargetSpan>& spans) {
    std::vector<SpanGroup> groups;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!groups.empty() && groups.back().last + 1 == i) {
            const StopTargetSpan& earlier = spans[i - 1];
            const StopTargetSpan& later = spans[i];
            const bool same = (later.signalIndex >= 0 && earlier.signalIndex == later.signalIndex) ||
                              std::abs(earlier.pointM - later.pointM) <= kSignalMatchM;
            // Joins two spans only when the earlier one was replaced exactly at the later one's
            // beacon and both stand for the same signal or have points within kSignalMatchM. For
            // example, 500 m registered at 1000 and 300 m at 1200 both point to 1500, so they form
            // one group.
            if (earlier.end == TargetEnd::Replaced && earlier.endM == later.beaconM && same) {
                groups.back().last = i;
                continue;
            }
        }
        groups.push_back(SpanGroup{i, i});
    }
    return groups;
}

std::vector<StopTargetSpan> StopTargetSpans(const Scenario& scenario) {
    return StopTargetSpans(
        scenario,
        [&](int signalIndex, double) { return scenario.signals[static_cast<std::size_t>(signalIndex)].initialState; },
        1.0);
}

}  // namespace sim
