// route_sim [options] [--] <scenario> <run folder>: checks the layout, runs
// the scenario through the plug-in, and writes the run's files.
#include <cstdio>
#include <string>

#include "output/drawing.h"
#include "output/exit_codes.h"
#include "output/folders.h"
#include "output/numbers.h"
#include "report/report.h"
#include "scenario/settings.h"
#include "text/lines.h"
#include "text/paths.h"

namespace sim {

namespace {

// A table bigger than this is written only when asked for (--table=full).
constexpr int64_t kTableGuardBytes = 1000LL * 1000 * 1000;

// --help prints this to stdout; argument errors print it to stderr.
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
    // Sets `every` to 1 for full, 0 for none or n for every n. When n is in the next argument, `i`
    // moves past it so the caller skips it.
    if (mode == "full") {
        every = 1;
        return true;
    }
    if (mode == "none") {
        every = 0;
        return true;
    }
    // Any word starting with "every" goes on to be parsed, so "everyX" fails at the number rather
    // than here.
    if (mode.compare(0, 5, "every") != 0) {
        error = "--table takes full, none or every <n>, not \"" + Printable(mode) + "\"";
        return false;
    }
    // "every" alone takes the next argument. "every 10", "every=10" and "every:10" drop one
    // separator, and "every10" is read as is.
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
    // The whole text must be a number of at least 1: "10x", "0" and a number too large for stoll
    // (which throws) are all refused.
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(count, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != count.size() || value < 1) {
        error = "--table=every needs a whole number of frames, 1 or more, not \"" + Printable(count) + "\"";
        return false;
    }
    every = value;
    return true;
}

// Decimal gigabytes with one decimal: 1,500,000,000 bytes gives "1.5 GB".
std::string Gigabytes(int64_t bytes) { return FixedText(static_cast<double>(bytes) / 1e9, 1) + " GB"; }

// What the command line asks for.
struct RunArguments {
    bool check = false;
    bool strict = false;
    bool chartByTime = false;
    bool quiet = false;
    // Set by any --table option. Even --table=full turns off the size guard in RunCommand.
    bool tableChosen = false;
    int64_t tableEvery = 1;
    std::string pluginPath;
    std::string settingsPath;
    std::string scenarioPath;
    std::string runFolder;
};

// Reads the command line; returns an exit code when the command ends here.
bool ReadArguments(int argc, char** argv, RunArguments& args, int& exit) {
    // After "--", every argument is a scenario or folder, even one starting with '-'. An empty
    // argument is never an option.
    bool optionsEnded = false;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !optionsEnded && !arg.empty() && arg[0] == '-';
        if (!option) {
            // The first plain argument is the scenario and the second the run folder; a third ends
            // the command with the usage exit code.
            if (args.scenarioPath.empty()) {
                args.scenarioPath = arg;
            } else if (args.runFolder.empty()) {
                args.runFolder = arg;
            } else {
                std::fprintf(stderr, "route_sim: one scenario and one run folder, not also %s\n",
                             Printable(arg).c_str());
                Usage(stderr);
                exit = kExitUsage;
                return false;
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--check") {
            args.check = true;
        } else if (arg == "--quiet") {
            args.quiet = true;
        } else if (arg == "--strict") {
            args.strict = true;
        } else if (arg.compare(0, 10, "--chart-x=") == 0 || (arg == "--chart-x" && i + 1 < argc)) {
            const std::string axis = arg == "--chart-x" ? std::string(argv[++i]) : arg.substr(10);
            if (axis != "distance" && axis != "time") {
                std::fprintf(stderr, "route_sim: --chart-x takes distance or time, not \"%s\"\n",
                             Printable(axis).c_str());
                exit = kExitUsage;
                return false;
            }
            args.chartByTime = axis == "time";
        } else if ((arg == "--plugin" || arg == "--settings") && i + 1 < argc) {
            (arg == "--plugin" ? args.pluginPath : args.settingsPath) = argv[++i];
        } else if (arg.compare(0, 8, "--table=") == 0 || (arg == "--table" && i + 1 < argc)) {
            // With "--table" the mode is the next argument, and for "every" TableOption may take
            // one more argument for n.
            const std::string mode = arg == "--table" ? std::string(argv[++i]) : arg.substr(8);
            if (!TableOption(mode, i, argc, argv, args.tableEvery, error)) {
                std::fprintf(stderr, "route_sim: %s\n", error.c_str());
                exit = kExitUsage;
                return false;
            }
            args.tableChosen = true;
        } else if (arg == "--help" || arg == "-h") {
            // --help ends the command at once with exit code kExitRan, whatever follows it.
            Usage(stdout);
            exit = kExitRan;
            return false;
        } else {
            std::fprintf(stderr, "route_sim: unknown option %s (or its value is missing)\n", Printable(arg).c_str());
            Usage(stderr);
            exit = kExitUsage;
            return false;
        }
    }
    // Both the scenario and the run folder must be given.
    if (args.scenarioPath.empty() || args.runFolder.empty()) {
        Usage(stderr);
        exit = kExitUsage;
        return false;
    }
    return true;
}

// The chart's speed axis: the fastest speed or permitted speed seen; its x
// axis the run's time, or the positions the front reached and every
// signal, stop target and mark of the layout, reached or not: a signal the
// train stopped short of is what the chart is about.
ChartAxis AxisOf(const ChartTracker& tracked, const std::vector<ChartMark>& marks, const RunResult& result,
                 bool byTime) {
    // On the time axis, x runs from 0 to the end time in seconds, at least 1 s, so a 450 ms run
    // still spans 0 to 1. By distance, the span covers the positions reached and every mark except
    // beacons. It is padded by 1% of the span, at least 10 m, so 0 to 3,000 m becomes -30 to
    // 3,030.
    ChartAxis axis;
    axis.byTime = byTime;
    if (axis.byTime) {
        axis.toX = std::max(static_cast<double>(result.endTimeMs) / 1000.0, 1.0);
        return axis;
    }
    double lowestM = tracked.lowestM;
    double highestM = tracked.highestM;
    for (const ChartMark& m : marks) {
        if (m.kind != "beacon") {
            lowestM = std::min(lowestM, m.positionM);
            highestM = std::max(highestM, m.positionM);
        }
    }
    // With no frame and no non-beacon mark, lowest stays +infinity and highest -infinity, and the
    // axis stays at 0 to 0.
    if (highestM >= lowestM) {
        const double padM = std::max((highestM - lowestM) * 0.01, 10.0);
        axis.fromX = lowestM - padM;
        axis.toX = highestM + padM;
    }
    return axis;
}

}  // namespace

// The steps run in this order: prepare the folder, create frames.csv, attach the observers and
// run, close the table, then write the chart's files. The observers are local objects, so they are
// removed from `run` before this function returns.
bool RunIntoFolder(const Scenario& scenario, RunIntoFolderOptions& options, RunResult& result, std::string& error) {
    RunOptions& run = options.run;
    const WriteFolder& folder = options.folder;
    if (!options.folder.Prepare(options.runFolder, RunFolder(), RunFiles(), error)) {
        return false;
    }
    run.folder = &folder;
    // tableEvery 0 means no frames.csv, no table or chart observers and no chart.gp. events.csv
    // and route.csv are still written.
    const bool withTable = options.tableEvery > 0;
    std::FILE* file = withTable ? folder.Create("frames.csv") : nullptr;
    if (withTable && file == nullptr) {
        error = "cannot write frames.csv in " + Printable(folder.Path());
        return false;
    }
    std::vector<ChartMark> marks = ChartMarks(scenario);
    TableWriter table(file, options.tableEvery);
    ChartTracker tracked(scenario, marks);
    // The progress line is always attached; it stays silent when `options.progress` is null or the
    // run is short.
    ProgressPrinter progress(options.progress, scenario);
    if (withTable) {
        run.observers.push_back(&table);
        run.observers.push_back(&tracked);
    }
    run.observers.push_back(&progress);
    const bool ran = RunScenario(scenario, run, result, error);
    run.observers.clear();
    bool tableWritten = true;
    // The table is finished and closed even when the run failed. A failed write or a failed close
    // both make the table count as not written.
    if (withTable) {
        tableWritten = table.Finish();
        tableWritten = std::fclose(file) == 0 && tableWritten;
    }
    // A failed run keeps the error that RunScenario set, ahead of any table error.
    if (!ran) {
        return false;
    }
    if (!tableWritten) {
        error = "cannot write frames.csv in " + Printable(folder.Path());
        return false;
    }
    // Signals never reached take their last state before the axis and the labels are placed.
    tracked.Finish();
    const ChartAxis axis = AxisOf(tracked, marks, result, options.chartByTime);
    // The labels are placed for the final x span, so they must be placed after AxisOf.
    PlaceRouteLabels(marks, axis.byTime, axis.fromX, axis.toX);
    // The chart draws the table; without one there is no chart.
    if (!folder.Write("events.csv", EventsCsv(result.events)) || !folder.Write("route.csv", RouteCsv(marks)) ||
        (withTable && !folder.Write("chart.gp", ChartScript(scenario, result, SpeedAxisTopKmh(tracked.topKmh),
                                                            options.tableEvery, axis)))) {
        error = "cannot write the results into " + Printable(folder.Path());
        return false;
    }
    return true;
}

// Every failure before RunIntoFolder returns kExitUsage, and nothing has run by then. A failed run
// or failed result files return kExitCannotRun. Unmet checks return kExitFailedCheck, but only
// after the summary and chart are written.
int RunCommand(int argc, char** argv) {
    RunArguments args;
    args.pluginPath = DefaultPluginPath();
    int exit = kExitRan;
    if (!ReadArguments(argc, argv, args, exit)) {
        return exit;
    }
    Scenario scenario;
    std::string error;
    bool ownSettingsDropped = false;
    const bool loaded =
        LoadScenarioWithSettings(args.scenarioPath, args.settingsPath, scenario, ownSettingsDropped, error);
    // This warning is printed even when loading then fails.
    if (ownSettingsDropped) {
        std::fprintf(stderr, "route_sim: warning: %s: with --settings the scenario's own settings lines are not used\n",
                     Printable(scenario.file).c_str());
    }
    if (!loaded) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    const std::vector<BeaconWarning> warnings = CheckBeacons(scenario);

    RunIntoFolderOptions options;
    options.runFolder = args.runFolder;
    // The plug-in path, whether the default or from --plugin, is made absolute before the run.
    options.run.pluginPath = AbsolutePath(args.pluginPath);
    options.tableEvery = args.tableEvery;
    options.chartByTime = args.chartByTime;
    options.progress = args.quiet ? nullptr : stderr;
    // The folder is checked before the size guard and the run, so a refused folder is reported
    // while nothing has run. RunIntoFolder then prepares it.
    if (!CheckOwnFolder(options.runFolder, RunFolder(), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    // The table estimate is frames × 80 bytes. For example, 20,000,000 frames is 1.6 GB, so the
    // message suggests every 2 (about 0.8 GB). Exactly 1 GB is still allowed.
    const int64_t frames = PlannedFrames(scenario);
    const int64_t tableBytes = frames * kTableBytesPerRow;
    if (!args.tableChosen && tableBytes > kTableGuardBytes) {
        const int64_t every = tableBytes / kTableGuardBytes + 1;
        std::fprintf(stderr,
                     "route_sim: %s: frames.csv would take up to about %s (%lld frames); nothing ran.\n"
                     "  Choose --table=every %lld (about %s), --table=none (summary and events only)\n"
                     "  or --table=full to write it all.\n",
                     Printable(scenario.file).c_str(), Gigabytes(tableBytes).c_str(), static_cast<long long>(frames),
                     static_cast<long long>(every), Gigabytes(tableBytes / every).c_str());
        return kExitUsage;
    }
    const std::vector<Finding> findings = CheckLayout(scenario);
    int layoutErrors = 0;
    for (const Finding& f : findings) {
        layoutErrors += f.severity == Severity::Error ? 1 : 0;
    }
    // Every finding that is not an error counts as a warning, and so does every beacon warning.
    const int layoutWarnings = static_cast<int>(findings.size() + warnings.size()) - layoutErrors;
    // Warnings show once: in the summary, or on their own when it is not printed.
    if (args.quiet) {
        for (const BeaconWarning& w : warnings) {
            std::fprintf(stderr, "route_sim: warning: %s\n", BeaconWarningText(scenario, w).c_str());
        }
        for (const Finding& f : findings) {
            std::fprintf(stderr, "route_sim: %s\n", FindingText(scenario, f).c_str());
        }
    }
    RunResult result;
    if (!RunIntoFolder(scenario, options, result, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    const std::string summary = Summary(scenario, result, warnings, findings);
    // summary.txt is written into the run folder whether or not the summary is printed.
    options.folder.Write("summary.txt", summary);
    if (!args.quiet) {
        std::fputs(summary.c_str(), stdout);
    }
    DrawCharts(options.folder, {"chart.gp"}, args.quiet ? nullptr : stdout);
    // --strict fails on errors or warnings even without --check; --check alone fails on an unmet
    // expectation or a layout error.
    if (args.check && !result.allExpectationsMet) {
        std::fprintf(stderr, "route_sim: %s: an expectation is not met\n", Printable(scenario.file).c_str());
        exit = kExitFailedCheck;
    }
    if ((args.check && layoutErrors > 0) || (args.strict && layoutErrors + layoutWarnings > 0)) {
        std::fprintf(stderr, "route_sim: %s: the layout check found %d error(s) and %d warning(s)\n",
                     Printable(scenario.file).c_str(), layoutErrors, layoutWarnings);
        exit = kExitFailedCheck;
    }
    return exit;
}

}  // namespace sim
