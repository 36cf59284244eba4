#include "beacon/beacon.h"

#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

constexpr double kRestrictedZoneLengthM = 80.0;    // zone opened by a close type 5 beacon

static_assert(kBeaconLimit4OrClear - kBeaconLimit0 + 1 == kLimitSlots &&
                  kBeaconEmptyLimit4 - kBeaconEmptyLimit0 + 1 == kLimitSlots,
              "one setting and one emptying beacon type for each limit slot");

void DecodeSignalBeacon(int32_t signal, double distanceM, int32_t code) {
    TargetsRecord& t = ProtectionState.targets;
    BeaconMemoryRecord& memory = ProtectionState.beacons;
    t.stopMode = RaisedStopMode(t.stopMode);
    memory.westSwitch = code != 0;
    if (signal == 0 && distanceM > 0.0) {
        // A signal at stop registers (or replaces) the stop target.
        t.stopDistance = distanceM;
        if (code != 0) {
            memory.lastSignalCode = code;
        }
    } else if (signal != 0 && code != 0 && code == memory.lastSignalCode) {
        // The signal of the registered target has cleared.
        t.stopDistance = 0.0;
    } else if (signal != 0 && t.stopDistance - kSignalMatchToleranceM < distanceM &&
               distanceM < t.stopDistance + kSignalMatchToleranceM) {
        // A cleared signal at the target's position.
        t.stopDistance = 0.0;
        if (code != 0) {
            memory.lastSignalCode = code;
        }
    } else if (code == kSignalCodeAnyTarget && t.stopDistance == 0.0) {
        memory.lastSignalCode = kSignalCodeAnyTarget;
    }
}

void SetLimit(int slot, double distanceM, int32_t speedKmh) {
    ProtectionState.targets.limitDistance[slot] = distanceM;
    ProtectionState.targets.limitSpeed[slot] = speedKmh;
}

// A stop beacon at a signal at stop registers the stop target; met closer
// than 50 m to its stop point it also brakes at once, at `closeDemand`.
// Whatever the signal, it raises the stop mode. Ignored without a distance.
void DecodeStopBeacon(int32_t signal, double distanceM, BrakeDemand closeDemand) {
    TargetsRecord& t = ProtectionState.targets;
    if (!(distanceM > 0.0)) {
        return;
    }
    if (signal == 0) {
        t.stopDistance = distanceM;
        if (distanceM < kImmediateBrakeDistanceM) {
            SetBrakeDemand(closeDemand);
            if (closeDemand == BrakeDemand::FullService) {
                t.restrictDistance = kRestrictedZoneLengthM;
            }
        }
    }
    t.stopMode = RaisedStopMode(t.stopMode);
}

// The decoding of one beacon behind the gate (pattern system fitted,
// powered, train moving).
void DecodeBeacon(int32_t type, int32_t signal, double distanceM, int32_t optional) {
    // Limit payload: whole thousands are metres, the remainder km/h. Only
    // positive payloads reach the limit types.
    const int32_t thousands = optional / kLimitPayloadScale;
    const int32_t remainder = optional - kLimitPayloadScale * thousands;
    switch (type) {
        case kBeaconSignal:
            DecodeSignalBeacon(signal, distanceM, optional);
            break;
        case kBeaconStopEmergency:
            DecodeStopBeacon(signal, distanceM, BrakeDemand::Emergency);
            break;
        case kBeaconStopService:
            // The service stop also opens the restricted zone.
            DecodeStopBeacon(signal, distanceM, BrakeDemand::FullService);
            break;
        case kBeaconLimit0:
            if (optional > kLimitPayloadScale) {
                // Stored one metre short; the brake curve adds the metre back.
                SetLimit(0, static_cast<double>(thousands - kLimit0StoredShortM), remainder);
            }
            break;
        case kBeaconLimit1:
            if (optional > 2) {
                SetLimit(1, thousands == 0 ? kLimit1BehindTrainM : static_cast<double>(thousands), remainder);
            }
            break;
        case kBeaconLimit2:
        case kBeaconLimit3:
        case kBeaconLimit4OrClear:
            if (optional > kLimitPayloadScale) {
                SetLimit(type - kBeaconLimit2 + 2, static_cast<double>(thousands), remainder);
            }
            break;
        default:
            if (type >= kBeaconEmptyLimit0 && type <= kBeaconEmptyLimit4 && optional == 0) {
                SetLimit(type - kBeaconEmptyLimit0, 0.0, 0);
            }
            break;
    }
}

}  // namespace

void CountDownStopClear(float frameDistanceM) {
    TargetsRecord& targets = ProtectionState.targets;
    double& clearM = ProtectionState.beacons.stopClearDistance;
    if (clearM < 0.0) {
        targets.stopDistance = 0.0;
        clearM = 0.0;
        if (targets.stopMode == StopMode::StopTarget) {
            targets.stopMode = StopMode::None;
        }
    } else if (clearM > 0.0) {
        // Counted with the uncorrected distance.
        clearM -= static_cast<double>(frameDistanceM);
    }
}

void ReceiveBeacon(int32_t type, int32_t signal, float distanceM, int32_t optional) {
    ProtectionStateRecord& s = ProtectionState;
    if (Settings.PEnabled != 0 && s.frame.speedKmh != 0.0 && s.power.on) {
        DecodeBeacon(type, signal, static_cast<double>(distanceM), optional);
    }
    // Outside the gate: the clear distance of type 10 always, the stop-mode
    // beacon whenever the train moves.
    if (type == kBeaconLimit4OrClear && optional < kLimitPayloadScale) {
        s.beacons.stopClearDistance = static_cast<double>(optional);
    } else if (type == kBeaconStopMode && s.frame.speedKmh != 0.0) {
        switch (optional) {
            case 0:
                s.targets.stopMode = StopMode::None;
                if (s.targets.stopDistance != 0.0) {
                    s.beacons.stopClearDistance = -1.0;  // dropped by the next frame
                }
                break;
            case 1:
                s.targets.stopMode = StopMode::StopTarget;
                break;
            case 2:
                s.targets.stopMode = StopMode::PatternsOnly;
                s.targets.stopDistance = 0.0;
                break;
            case 5:
                s.beacons.westSwitch = true;
                break;
            case 6:
                s.beacons.westSwitch = false;
                break;
            default:
                break;
        }
    }
}
