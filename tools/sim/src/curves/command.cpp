// route_sim curves: the curve view of a layout, written into a run folder.
#include <algorithm>
#include <cstdio>

#include "curves/curves.h"
#include "layout/layout.h"
#include "output/chart.h"
#include "output/drawing.h"
#include "output/exit_codes.h"
#include "output/folders.h"
#include "scenario/settings.h"
#include "text/lines.h"

namespace sim {

// The --settings option takes the next argument. As the last argument it has no value, so it falls
// through to the unknown-option error. The first positional argument is the scenario, the second
// is the folder, and a third one is refused.
int CurvesCommand(int argc, char** argv) {
    std::string settingsPath;
    std::string scenarioPath;
    std::string folderPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--settings" && i + 1 < argc) {
            settingsPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: route_sim curves [--settings <ini>] <scenario> <output-folder>\n"
                "  From the layout alone, the plug-in's curves for every stop target and speed\n"
                "  limit: the permitted (brake) curve, the speed from which the approach warning\n"
                "  is on and the release speed, beside the line speed. Writes curves.csv,\n"
                "  curves-route.csv and curves.gp (gnuplot curves.gp writes curves.svg) into\n"
                "  the output folder, which must be new, empty or one the simulator made.\n");
            // Printing the help exits as a normal run.
            return kExitRan;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "route_sim curves: unknown option %s\n", Printable(arg).c_str());
            return kExitUsage;
        } else if (scenarioPath.empty()) {
            scenarioPath = arg;
        } else if (folderPath.empty()) {
            folderPath = arg;
        } else {
            std::fprintf(stderr, "route_sim curves: one scenario and one output folder, not also %s\n",
                         Printable(arg).c_str());
            return kExitUsage;
        }
    }
    // Both positional arguments are required.
    if (scenarioPath.empty() || folderPath.empty()) {
        std::fprintf(stderr, "usage: route_sim curves [--settings <ini>] <scenario> <output-folder>\n");
        return kExitUsage;
    }
    Scenario sc;
    std::string error;
    bool ownSettingsDropped = false;
    if (!LoadScenarioWithSettings(scenarioPath, settingsPath, sc, ownSettingsDropped, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    WriteFolder folder;
    // The output folder is checked and prepared before any curve is computed, so a bad folder
    // fails early with a usage code.
    if (!folder.Prepare(folderPath, RunFolder(), CurveFiles(), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    const std::vector<TargetCurves> curves = LayoutCurves(sc);
    double fromM = 0.0;
    double toM = 0.0;
    // The layout's extent is widened on each side by 2% of its length or 20 m, whichever is
    // larger. For example, 0 to 3000 m becomes -60 to 3060 m, and 0 to 500 m becomes -20 to 520 m.
    CurvesChartExtent(sc, fromM, toM);
    std::vector<ChartMark> marks = ChartMarks(sc);
    // This gives the marks the label rows and label_x values that CurvesRouteCsv writes.
    PlaceRouteLabels(marks, false, fromM, toM);
    // The writes stop at the first failure. A write error returns kExitCannotRun rather than a
    // usage code.
    if (!folder.Write("curves.csv", CurvesCsv(sc, curves)) ||
        !folder.Write("curves-route.csv", CurvesRouteCsv(sc, marks, fromM, toM)) ||
        !folder.Write("curves.gp", CurvesScript(sc, curves, fromM, toM))) {
        std::fprintf(stderr, "route_sim: cannot write the curves into %s\n", Printable(folder.Path()).c_str());
        return kExitCannotRun;
    }
    // Repeats of one target are already grouped into one curve, so every curve that is not a stop
    // is a limit. For example, 3 stops among 7 curves leaves 4 limits.
    const auto stops = std::count_if(curves.begin(), curves.end(), [](const TargetCurves& t) { return t.stop; });
    std::printf("Curves of %s: %s stop target(s) and %s limit(s) in %s\n", Printable(sc.file).c_str(),
                std::to_string(stops).c_str(), std::to_string(static_cast<long long>(curves.size()) - stops).c_str(),
                Printable(folder.PathOf("curves.csv")).c_str());
    // The command returns kExitRan whatever DrawCharts does.
    DrawCharts(folder, {"curves.gp"}, stdout);
    return kExitRan;
}

}  // namespace sim
