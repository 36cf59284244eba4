// Drawing a folder's charts with gnuplot where the simulator is the whole
// workbench: on Windows, where no script runs it, route_sim draws the
// charts itself when gnuplot is installed, and otherwise says once how to
// get them. Elsewhere, and where the environment has
// ROUTE_SIM_CHARTS=scripts (simulate.sh and sweep.sh running the Windows
// program under Wine), the scripts around it draw them with the system's
// own gnuplot, and this does nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "output/folders.h"

namespace sim {

// Runs gnuplot on each of the chart scripts (e.g. "chart.gp", which writes
// chart.svg) that the folder holds, and prints where the charts are to
// `to`; null prints nothing.
void DrawCharts(const WriteFolder& folder, const std::vector<std::string>& scripts, std::FILE* to);

}  // namespace sim
