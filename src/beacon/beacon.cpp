#include "beacon/beacon.h"

#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

void RaiseStopMode() {
    if (ProtectionState.stopMode < 1) {
        ProtectionState.stopMode = 1;
    }
}

void DecodeSignalBeacon(int32_t signal, double distanceM, int32_t code) {
    ProtectionStateRecord& s = ProtectionState;
    RaiseStopMode();
    s.westSwitch = code != 0;
    if (signal == 0 && distanceM > 0.0) {
        // A signal at stop registers (or replaces) the stop target.
        s.stopDistance = distanceM;
        if (code != 0) {
            s.lastSignalCode = code;
        }
    } else if (signal != 0 && code != 0 && code == s.lastSignalCode) {
        // The signal of the registered target has cleared.
        s.stopDistance = 0.0;
    } else if (signal != 0 && s.stopDistance - kSignalMatchToleranceM < distanceM &&
               distanceM < s.stopDistance + kSignalMatchToleranceM) {
        // A cleared signal at the target's position.
        s.stopDistance = 0.0;
        if (code != 0) {
            s.lastSignalCode = code;
        }
    } else if (code == kSignalCodeAnyTarget && s.stopDistance == 0.0) {
        s.lastSignalCode = kSignalCodeAnyTarget;
    }
}

void SetLimit(int slot, double distanceM, int32_t speedKmh) {
    ProtectionState.limitDistance[slot] = distanceM;
    ProtectionState.limitSpeed[slot] = speedKmh;
}

}  // namespace

void DecodeBeacon(int32_t type, int32_t signal, double distanceM, int32_t optional) {
    ProtectionStateRecord& s = ProtectionState;
    // Limit payload: whole thousands are metres, the remainder km/h. Only
    // positive payloads reach the limit types.
    const int32_t thousands = optional / kLimitPayloadScale;
    const int32_t remainder = optional - kLimitPayloadScale * thousands;
    switch (type) {
        case kBeaconSignal:
            DecodeSignalBeacon(signal, distanceM, optional);
            break;
        case kBeaconStopEmergency:
            if (distanceM > 0.0) {
                if (signal == 0) {
                    s.stopDistance = distanceM;
                    if (distanceM < kImmediateBrakeDistanceM) {
                        s.brakeDemand = kBrakeEmergency;
                    }
                }
                RaiseStopMode();
            }
            break;
        case kBeaconStopService:
            if (distanceM > 0.0) {
                if (signal == 0) {
                    s.stopDistance = distanceM;
                    if (distanceM < kImmediateBrakeDistanceM) {
                        s.brakeDemand = kBrakeFullService;
                        s.restrictDistance = kRestrictedZoneLengthM;
                    }
                }
                RaiseStopMode();
            }
            break;
        case kBeaconLimit0:
            if (optional > kLimitPayloadScale) {
                // Stored one metre short; the brake curve adds the metre back.
                SetLimit(0, static_cast<double>(thousands - 1), remainder);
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

void ReceiveBeacon(int32_t type, int32_t signal, float distanceM, int32_t optional) {
    ProtectionStateRecord& s = ProtectionState;
    if (Settings.PEnabled != 0 && s.speedKmh != 0.0 && s.powerLamp) {
        DecodeBeacon(type, signal, static_cast<double>(distanceM), optional);
    }
    // Outside the gate: the clear distance of type 10 always, the stop-mode
    // beacon whenever the train moves.
    if (type == kBeaconLimit4OrClear && optional < kLimitPayloadScale) {
        s.stopClearDistance = static_cast<double>(optional);
    } else if (type == kBeaconStopMode && s.speedKmh != 0.0) {
        switch (optional) {
            case 0:
                s.stopMode = 0;
                if (s.stopDistance != 0.0) {
                    s.stopClearDistance = -1.0;  // dropped by the next frame
                }
                break;
            case 1:
                s.stopMode = 1;
                break;
            case 2:
                s.stopMode = 2;
                s.stopDistance = 0.0;
                break;
            case 5:
                s.westSwitch = true;
                break;
            case 6:
                s.westSwitch = false;
                break;
            default:
                break;
        }
    }
}
