#include <cmath>

#include "plugin/plugin.h"

std::mt19937 WheelRandom;

int32_t WheelDiameterForRemainder(uint32_t remainder) {
    // 860 less the square root, truncated: small diameters are the likelier ones.
    return static_cast<int32_t>(static_cast<double>(kNominalWheelDiameterMm) -
                                std::sqrt(static_cast<double>(remainder)));
}

int32_t DrawWheelDiameter() {
    const uint32_t draw = static_cast<uint32_t>(WheelRandom());
    return WheelDiameterForRemainder(draw % static_cast<uint32_t>(kWheelDrawModulus));
}
