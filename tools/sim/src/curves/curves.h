// The curves room, the curve view: from the layout alone, for every stop target and every
// speed limit the beacons set, the plug-in's permitted (brake) curve, the
// speed at which its approach warning comes on and the release speed of a
// full-service intervention, against position, beside the line speed. All
// values come from the plug-in's own curve functions (plugin_curves.h).
// It uses the layout, scenario, binding, output and text rooms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/chart.h"
#include "scenario/scenario.h"

namespace sim {

// One point of a target's curves.
struct CurvePoint {
    double positionM = 0.0;
    double distanceM = 0.0;     // to the target as the plug-in counts it (negative: passed)
    double permittedKmh = 0.0;  // above this the plug-in brakes
    double warningKmh = 0.0;    // above this the approach warning is on (infinite: nowhere)
    double releaseKmh = 0.0;    // an intervention for this target ends below this (0: only a reset ends it)
};

struct TargetCurves {
    std::string name;      // the signal's name, "stop target at <x> m" or "<v> km/h limit at <x> m"
    bool stop = false;     // a stop target; otherwise a speed limit
    double beaconM = 0.0;  // where the train learns of it
    double pointM = 0.0;   // the stop point, or where the limit begins
    std::vector<CurvePoint> points;
};

// Every stop target (as registered with the signals showing what the
// scenario gives them, repeats of one target together, each up to its
// point or the beacon that drops it) and every limit.
std::vector<TargetCurves> LayoutCurves(const Scenario& scenario);

// curves.csv: each target's points, one blank line between targets, then
// the line speed.
std::string CurvesCsv(const Scenario& scenario, const std::vector<TargetCurves>& curves);

// The x range of the curve chart: the layout's extent with a little more
// on either side.
void CurvesChartExtent(const Scenario& scenario, double& fromM, double& toM);

// curves-route.csv: the route's marks with their label rows, then the
// gradient profile; and curves.gp, the script that draws curves.svg.
std::string CurvesRouteCsv(const Scenario& scenario, const std::vector<ChartMark>& marks, double fromM, double toM);
std::string CurvesScript(const Scenario& scenario, const std::vector<TargetCurves>& curves, double fromM, double toM);

// route_sim curves [--settings <ini>] <scenario> <output folder>: writes
// curves.csv, curves-route.csv and curves.gp (gnuplot draws curves.svg)
// into the folder, under the run folder rule.
int CurvesCommand(int argc, char** argv);

}  // namespace sim
