#include "binding/wheel.h"

#include <random>

#include "plugin/plugin.h"

namespace sim {

namespace {

// The plug-in's own generator, from a fresh library load, and its rule
// from a generator word to a diameter.
class WheelDraws {
public:
    int32_t Next() {
        const uint32_t output = static_cast<uint32_t>(generator_());
        return WheelDiameterForRemainder(output % static_cast<uint32_t>(kWheelDrawModulus));
    }

private:
    std::mt19937 generator_;
};

}  // namespace

int32_t DrawnWheelDiameterMm(int32_t draws) {
    WheelDraws replay;
    int32_t diameterMm = 0;
    for (int32_t draw = 0; draw < draws; ++draw) {
        diameterMm = replay.Next();
    }
    return diameterMm;
}

const std::map<int32_t, int32_t>& FirstWheelDraws() {
    static const std::map<int32_t, int32_t> first = [] {
        std::map<int32_t, int32_t> draws;
        WheelDraws replay;
        for (int32_t draw = 1; draw <= kMaxWheelDraws; ++draw) {
            draws.emplace(replay.Next(), draw);
        }
        return draws;
    }();
    return first;
}

}  // namespace sim
