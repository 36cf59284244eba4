// The plug-in's wheel-diameter draw, replayed: every fresh load of the
// plug-in draws the same sequence of diameters, one for each vehicle
// description (SetVehicleSpec), from its own generator and rule. So the
// simulator knows, without asking the plug-in, which diameter the n-th
// description draws, and how many descriptions draw a wanted one.
#pragma once

#include <cstdint>
#include <map>

namespace sim {

// The plug-in draws diameters from 779 to 860 mm; within this many vehicle
// descriptions after a load every one of them comes up (860 mm last, at
// the 4599th).
constexpr int32_t kMinWheelMm = 779;
constexpr int32_t kMaxWheelMm = 860;
constexpr int32_t kMaxWheelDraws = 10000;

// The wheel diameter in mm that a freshly loaded plug-in draws at its
// `draws`-th SetVehicleSpec (833 mm at the first).
int32_t DrawnWheelDiameterMm(int32_t draws);

// Each diameter drawn within the first kMaxWheelDraws descriptions after a
// load, with the first description that draws it.
const std::map<int32_t, int32_t>& FirstWheelDraws();

}  // namespace sim
