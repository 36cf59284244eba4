#include <cstdint>

#include "pattern/patterns.h"
#include "state/protection_state.h"

namespace {

constexpr int32_t kSelfTestMs = 5000;  // start-up self-test length

}  // namespace

bool PowerPatternSystem(int32_t cutOutInput) {
    ProtectionStateRecord& s = ProtectionState;
    PowerRecord& power = s.power;
    // Most frames: powered, past the self-test and not cut out.
    if (power.on && !power.selfTestEndPending && cutOutInput == 0) {
        return true;
    }
    if (cutOutInput != 0 && power.on) {
        ResetForCutOut();
        return false;
    }
    // The system powers on in the first frame with the brake handle out of
    // emergency, and tests itself (emergency brake) for five seconds.
    if (cutOutInput == 0 && s.driver.brakeNotch < s.vehicle.emergencyNotch && !power.on) {
        power.on = true;
        power.selfTest = true;
        if (!power.selfTestEndPending) {
            power.selfTestEndPending = true;
            power.selfTestEndMs = WrapAdd(s.frame.nowMs, kSelfTestMs);
        }
    }
    if (power.selfTestEndPending && TimeBefore(power.selfTestEndMs, s.frame.nowMs)) {
        power.on = true;
        power.selfTest = false;
        SetBrakeDemand(BrakeDemand::None);
        power.selfTestEndPending = false;
    }
    return power.on;
}
