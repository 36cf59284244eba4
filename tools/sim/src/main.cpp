// route_sim: plays the host train simulator's part for the plug-in and
// drives it through a scenario. The same program builds as a Windows
// program that loads the real DLL and as a native program linked with the
// plug-in's logic.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_api.h"
#include "scenario.h"
#include "simulator.h"

namespace {

constexpr int kExitRan = 0;
constexpr int kExitExpectationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;

void Usage() {
    std::fprintf(stderr,
                 "usage: route_sim [--check] [--quiet] [--plugin <AtsPlugin.dll>] <scenario> <run-folder>\n"
                 "  Runs the scenario through the plug-in and writes frames.csv, events.csv,\n"
                 "  route.csv, chart.gp and summary.txt into the run folder.\n"
                 "  --check   exit with 1 when an \"expect\" line of the scenario is not met\n"
                 "  --quiet   print nothing but errors\n"
                 "  --plugin  the plug-in DLL to load (Windows build; default: the one beside this program)\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    bool quiet = false;
    std::string pluginPath = sim::DefaultPluginPath(argv[0]);
    std::string scenarioPath;
    std::string runFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--plugin" && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return kExitRan;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "route_sim: unknown option %s\n", arg.c_str());
            Usage();
            return kExitUsage;
        } else if (scenarioPath.empty()) {
            scenarioPath = arg;
        } else if (runFolder.empty()) {
            runFolder = arg;
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (scenarioPath.empty() || runFolder.empty()) {
        Usage();
        return kExitUsage;
    }

    sim::Scenario scenario;
    std::string error;
    if (!sim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    const std::vector<sim::BeaconWarning> warnings = sim::CheckBeacons(scenario);
    for (const sim::BeaconWarning& w : warnings) {
        std::fprintf(stderr, "route_sim: warning: %s:%d: beacon at %.1f m: %s\n", scenario.file.c_str(), w.line,
                     w.positionM, w.text.c_str());
    }

    sim::RunOptions options;
    std::error_code fault;
    options.runFolder = std::filesystem::absolute(runFolder, fault).string();
    if (!pluginPath.empty()) {
        options.pluginPath = std::filesystem::absolute(pluginPath, fault).string();
    }
    options.progress = quiet ? nullptr : stderr;
    sim::RunResult result;
    if (!sim::RunScenario(scenario, options, result, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    const std::string summary = sim::Summary(scenario, result, warnings);
    std::ofstream(std::filesystem::path(options.runFolder) / "summary.txt", std::ios::binary) << summary;
    if (!quiet) {
        std::fputs(summary.c_str(), stdout);
    }
    if (check && !result.allExpectationsMet) {
        std::fprintf(stderr, "route_sim: %s: an expectation is not met\n", scenario.file.c_str());
        return kExitExpectationFailed;
    }
    return kExitRan;
}
