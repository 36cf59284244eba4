// route_sim: plays the host train simulator's part for the plug-in and
// drives it through a scenario. The same program builds as a Windows
// program that loads the real DLL and as a native program linked with the
// plug-in's logic.
#include <cstdio>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "curves.h"
#include "plugin_api.h"
#include "scenario.h"
#include "simulator.h"
#include "sweep.h"

namespace {

constexpr int kExitRan = 0;
constexpr int kExitExpectationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;

// A table bigger than this is written only when asked for (--table=full).
constexpr int64_t kTableGuardBytes = 1000LL * 1000 * 1000;

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: route_sim [options] [--] <scenario> <run-folder>\n"
                 "       route_sim sweep|merge ... (route_sim sweep --help)\n"
                 "       route_sim check [--strict] [--settings <ini>] <scenario>\n"
                 "       route_sim curves [--settings <ini>] <scenario> <output-folder>\n"
                 "  Runs the scenario through the plug-in and writes frames.csv, events.csv,\n"
                 "  route.csv, chart.gp and summary.txt into the run folder. The run folder must\n"
                 "  be new, empty, or one that an earlier run made: a run replaces only its own\n"
                 "  files and refuses a folder that holds anything else.\n"
                 "  Before it runs, the scenario's layout and settings are checked (route_sim\n"
                 "  check alone does only that; route_sim curves draws the curves of the layout).\n"
                 "  --check             exit with 1 when an \"expect\" line of the scenario is not met\n"
                 "                      or the layout check finds an error\n"
                 "  --strict            exit with 1 also for a warning of the layout check\n"
                 "  --chart-x <axis>    the chart's x axis: distance (the default) or time\n"
                 "  --quiet             print nothing but errors and warnings\n"
                 "  --plugin <dll>      the plug-in DLL to load (Windows build; default: the one\n"
                 "                      beside this program)\n"
                 "  --settings <ini>    run with a copy of this settings file (the file itself is\n"
                 "                      never written) in place of the scenario's \"setting\" lines\n"
                 "  --table=full        write every frame into frames.csv, however large\n"
                 "  --table=every <n>   write every n-th frame only\n"
                 "  --table=none        no frames.csv and no chart: summary and events only\n"
                 "  A table estimated above 1 GB is refused unless one of the --table options\n"
                 "  is given. Exit codes: 0 ran, 1 an expectation not met or a layout error\n"
                 "  (--check; warnings too with --strict), 2 nothing\n"
                 "  ran (bad arguments, scenario, settings file or run folder), 3 the run failed.\n");
}

// --table=<mode>; "every" takes its n from the same word ("every 10", "every=10")
// or from the next argument.
bool TableOption(const std::string& mode, int& i, int argc, char** argv, int64_t& every, std::string& error) {
    if (mode == "full") {
        every = 1;
        return true;
    }
    if (mode == "none") {
        every = 0;
        return true;
    }
    if (mode.compare(0, 5, "every") != 0) {
        error = "--table takes full, none or every <n>, not \"" + sim::Printable(mode) + "\"";
        return false;
    }
    std::string count = mode.substr(5);
    if (count.empty()) {
        if (i + 1 >= argc) {
            error = "--table=every needs a number of frames";
            return false;
        }
        count = argv[++i];
    } else if (count[0] == ' ' || count[0] == '=' || count[0] == ':') {
        count = count.substr(1);
    }
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(count, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != count.size() || value < 1) {
        error = "--table=every needs a whole number of frames, 1 or more, not \"" + sim::Printable(count) + "\"";
        return false;
    }
    every = value;
    return true;
}

std::string Gigabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The safety envelope over many runs: sweep.h.
    if (argc > 1 && std::strcmp(argv[1], "sweep") == 0) {
        return sim::SweepCommand(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "merge") == 0) {
        return sim::MergeCommand(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) {
        return sim::CheckCommand(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "curves") == 0) {
        return sim::CurvesCommand(argc - 1, argv + 1);
    }
    bool check = false;
    bool strict = false;
    bool chartByTime = false;
    bool quiet = false;
    bool tableChosen = false;
    int64_t tableEvery = 1;
    std::string pluginPath = sim::DefaultPluginPath(argv[0]);
    std::string settingsPath;
    std::string scenarioPath;
    std::string runFolder;
    std::string error;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !optionsEnded && !arg.empty() && arg[0] == '-';
        if (!option) {
            if (scenarioPath.empty()) {
                scenarioPath = arg;
            } else if (runFolder.empty()) {
                runFolder = arg;
            } else {
                std::fprintf(stderr, "route_sim: one scenario and one run folder, not also %s\n",
                             sim::Printable(arg).c_str());
                Usage(stderr);
                return kExitUsage;
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg.compare(0, 10, "--chart-x=") == 0 || (arg == "--chart-x" && i + 1 < argc)) {
            const std::string axis = arg == "--chart-x" ? std::string(argv[++i]) : arg.substr(10);
            if (axis != "distance" && axis != "time") {
                std::fprintf(stderr, "route_sim: --chart-x takes distance or time, not \"%s\"\n",
                             sim::Printable(axis).c_str());
                return kExitUsage;
            }
            chartByTime = axis == "time";
        } else if ((arg == "--plugin" || arg == "--settings") && i + 1 < argc) {
            (arg == "--plugin" ? pluginPath : settingsPath) = argv[++i];
        } else if (arg.compare(0, 8, "--table=") == 0 || (arg == "--table" && i + 1 < argc)) {
            const std::string mode = arg == "--table" ? std::string(argv[++i]) : arg.substr(8);
            if (!TableOption(mode, i, argc, argv, tableEvery, error)) {
                std::fprintf(stderr, "route_sim: %s\n", error.c_str());
                return kExitUsage;
            }
            tableChosen = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return kExitRan;
        } else {
            std::fprintf(stderr, "route_sim: unknown option %s (or its value is missing)\n",
                         sim::Printable(arg).c_str());
            Usage(stderr);
            return kExitUsage;
        }
    }
    if (scenarioPath.empty() || runFolder.empty()) {
        Usage(stderr);
        return kExitUsage;
    }

    sim::Scenario scenario;
    if (!sim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "route_sim: %s\n", sim::Printable(error).c_str());
        return kExitUsage;
    }
    if (!settingsPath.empty()) {
        if (!scenario.settings.empty() || !scenario.writeSettingsFile) {
            std::fprintf(stderr, "route_sim: warning: %s: with --settings the scenario's own settings lines are not used\n",
                         sim::Printable(scenario.file).c_str());
        }
        if (!sim::UseSettingsFile(settingsPath, scenario, error)) {
            std::fprintf(stderr, "route_sim: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    const std::vector<sim::BeaconWarning> warnings = sim::CheckBeacons(scenario);

    sim::RunOptions options;
    std::error_code fault;
    options.runFolder = std::filesystem::absolute(runFolder, fault).string();
    if (!pluginPath.empty()) {
        options.pluginPath = std::filesystem::absolute(pluginPath, fault).string();
    }
    if (!sim::CheckRunFolder(options.runFolder, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    const int64_t frames = sim::PlannedFrames(scenario);
    const int64_t tableBytes = frames * sim::kTableBytesPerRow;
    if (!tableChosen && tableBytes > kTableGuardBytes) {
        const int64_t every = tableBytes / kTableGuardBytes + 1;
        std::fprintf(stderr,
                     "route_sim: %s: frames.csv would take up to about %s (%lld frames); nothing ran.\n"
                     "  Choose --table=every %lld (about %s), --table=none (summary and events only)\n"
                     "  or --table=full to write it all.\n",
                     sim::Printable(scenario.file).c_str(), Gigabytes(tableBytes).c_str(),
                     static_cast<long long>(frames), static_cast<long long>(every),
                     Gigabytes(tableBytes / every).c_str());
        return kExitUsage;
    }
    const std::vector<sim::Finding> findings = sim::CheckLayout(scenario);
    int layoutErrors = 0;
    for (const sim::Finding& f : findings) {
        layoutErrors += f.severity == sim::Severity::Error ? 1 : 0;
    }
    const int layoutWarnings = static_cast<int>(findings.size() + warnings.size()) - layoutErrors;
    // Warnings show once: in the summary, or on their own when it is not printed.
    if (quiet) {
        for (const sim::BeaconWarning& w : warnings) {
            std::fprintf(stderr, "route_sim: warning: %s\n", sim::BeaconWarningText(scenario, w).c_str());
        }
        for (const sim::Finding& f : findings) {
            std::fprintf(stderr, "route_sim: %s\n", sim::FindingText(scenario, f).c_str());
        }
    }

    options.progress = quiet ? nullptr : stderr;
    options.tableEvery = tableEvery;
    options.chartByTime = chartByTime;
    sim::RunResult result;
    if (!sim::RunScenario(scenario, options, result, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    const std::string summary = sim::Summary(scenario, result, warnings, findings);
    std::ofstream(std::filesystem::path(options.runFolder) / "summary.txt", std::ios::binary) << summary;
    if (!quiet) {
        std::fputs(summary.c_str(), stdout);
    }
    int exit = kExitRan;
    if (check && !result.allExpectationsMet) {
        std::fprintf(stderr, "route_sim: %s: an expectation is not met\n", sim::Printable(scenario.file).c_str());
        exit = kExitExpectationFailed;
    }
    if ((check && layoutErrors > 0) || (strict && layoutErrors + layoutWarnings > 0)) {
        std::fprintf(stderr, "route_sim: %s: the layout check found %d error(s) and %d warning(s)\n",
                     sim::Printable(scenario.file).c_str(), layoutErrors, layoutWarnings);
        exit = kExitExpectationFailed;
    }
    return exit;
}
