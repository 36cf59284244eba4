// route_sim sweep and route_sim merge: the command lines of the safety
// envelope.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#if !defined(_WIN32)
#include <thread>
#endif

#include "output/drawing.h"
#include "output/exit_codes.h"
#include "output/folders.h"
#include "output/numbers.h"
#include "sweep/sweep.h"
#include "text/lines.h"
#include "text/paths.h"

namespace sim {

namespace {

constexpr int64_t kMaxSample = 10 * kMaxRunsPerInvocation;  // runs a sample may name, over all its shards
constexpr int kMaxJobs = 1024;
constexpr std::uintmax_t kMaxRunsCsvBytes = 1ULL << 30U;  // a shard's runs.csv read by merge

void SweepUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: route_sim sweep [options] [--] <sweep file> <out folder>\n"
                 "  Runs the sweep's scenario over every combination of its axes, each run\n"
                 "  without a table, and writes runs.csv, summary.txt and the charts' scripts\n"
                 "  (heatmap.gp, margin.gp) into the out folder, which must be new, empty or\n"
                 "  one that an earlier sweep made.\n"
                 "  --sample <n>     a seeded random sample of n of the combinations\n"
                 "  --shard <k>/<n>  only the k-th of n slices (every n-th run from the k-th);\n"
                 "                   route_sim merge joins the slices' runs.csv\n"
                 "  --jobs <n>       worker processes (native build; default: one per core)\n"
                 "  --check          exit with 1 when a run passed a signal at stop or overspeeded\n"
                 "                   a limit beyond the sweep's tolerance\n"
                 "  --quiet          print nothing but errors\n"
                 "  --plugin <dll>   the plug-in DLL to load (Windows build)\n"
                 "usage: route_sim merge [--check] [--quiet] [--] <sweep file> <out folder> <shard folder>...\n"
                 "  Joins the runs.csv of the shards' out folders into one summary and charts.\n"
                 "Exit codes: 0 ran, 1 a run failed the check (--check), 2 nothing ran (bad\n"
                 "arguments, sweep file or out folder), 3 a run or the report failed.\n");
}

bool WholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    std::size_t used = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size() && !text.empty() && text[0] != '+' && text[0] != ' ' && value >= low && value <= high;
}

// Common to both commands: options, then the positional words.
struct Arguments {
    bool check = false;
    bool quiet = false;
    bool help = false;
    int64_t sample = 0;
    int64_t shard = 1;
    int64_t shards = 1;
    int64_t jobs = 0;
    std::string pluginPath;
    std::vector<std::string> positional;
};

bool ParseArguments(int argc, char** argv, bool merge, Arguments& args, std::string& error) {
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {  // after the program and the command
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            args.positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--check") {
            args.check = true;
        } else if (arg == "--quiet") {
            args.quiet = true;
        } else if (!merge && arg == "--sample" && hasValue) {
            if (!WholeNumber(argv[++i], 1, kMaxSample, args.sample)) {
                error = "--sample takes a number of runs, 1 to " + std::to_string(kMaxSample);
                return false;
            }
        } else if (!merge && arg == "--shard" && hasValue) {
            const std::string value = argv[++i];
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos || !WholeNumber(value.substr(slash + 1), 1, 1000000, args.shards) ||
                !WholeNumber(value.substr(0, slash), 1, args.shards, args.shard)) {
                error = "--shard takes k/n, the k-th of n slices (1 <= k <= n), not \"" + Printable(value) + "\"";
                return false;
            }
        } else if (!merge && arg == "--jobs" && hasValue) {
            if (!WholeNumber(argv[++i], 1, kMaxJobs, args.jobs)) {
                error = "--jobs takes a number of processes, 1 to " + std::to_string(kMaxJobs);
                return false;
            }
        } else if (!merge && arg == "--plugin" && hasValue) {
            args.pluginPath = argv[++i];
        } else {
            error = "unknown option " + Printable(arg) + " (or its value is missing)";
            return false;
        }
    }
    return true;
}

int Finish(const Sweep& sweep, const std::vector<std::string>& rows, const std::string& scope,
           const WriteFolder& folder, const Arguments& args) {
    SweepReport report;
    std::string error;
    if (!WriteSweepReport(sweep, rows, scope, folder, report, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    if (!args.quiet) {
        std::fputs(report.terminalSummary.c_str(), stdout);
        std::printf("Results: %s (runs.csv, summary.txt; charts: gnuplot heatmap.gp and margin.gp there)\n",
                    Printable(folder.Path()).c_str());
    }
    DrawCharts(folder, {"heatmap.gp", "margin.gp"}, args.quiet ? nullptr : stdout);
    if (args.check && report.failingRuns > 0) {
        std::fprintf(stderr, "route_sim: %s: %lld runs passed a signal at stop or overspeeded a limit\n",
                     Printable(sweep.file).c_str(), static_cast<long long>(report.failingRuns));
        return kExitFailedCheck;
    }
    return kExitRan;
}

// What both commands begin with: the command line, the sweep file and the
// out folder. False with the exit code when the command ends here.
bool Start(int argc, char** argv, bool merge, Arguments& args, Sweep& sweep, std::string& folder, int& exit) {
    std::string error;
    if (!ParseArguments(argc, argv, merge, args, error)) {
        std::fprintf(stderr, "route_sim %s: %s\n", merge ? "merge" : "sweep", error.c_str());
        SweepUsage(stderr);
        exit = kExitUsage;
        return false;
    }
    if (args.help) {
        SweepUsage(stdout);
        exit = kExitRan;
        return false;
    }
    // A sweep names its file and out folder; a merge also the shards' folders.
    if (merge ? args.positional.size() < 3 : args.positional.size() != 2) {
        SweepUsage(stderr);
        exit = kExitUsage;
        return false;
    }
    if (!LoadSweep(args.positional[0], sweep, error)) {
        std::fprintf(stderr, "route_sim: %s\n", Printable(error).c_str());
        exit = kExitUsage;
        return false;
    }
    folder = args.positional[1];
    return true;
}

}  // namespace

int SweepCommand(int argc, char** argv) {
    Arguments args;
    args.pluginPath = DefaultPluginPath();
    Sweep sweep;
    std::string folder;
    int exit = kExitRan;
    if (!Start(argc, argv, false, args, sweep, folder, exit)) {
        return exit;
    }
    std::string error;
    if (!CheckOwnFolder(folder, SweepFolder(), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    const int64_t planned = args.sample > 0 ? std::min(args.sample, sweep.combinations) : sweep.combinations;
    if ((planned + args.shards - 1) / args.shards > kMaxRunsPerInvocation) {
        std::fprintf(stderr,
                     "route_sim: %s: %lld runs in one go is more than %lld; spread them with --shard k/n "
                     "(n of %lld or more) or take a --sample\n",
                     Printable(sweep.file).c_str(), static_cast<long long>(planned),
                     static_cast<long long>(kMaxRunsPerInvocation),
                     static_cast<long long>((planned + kMaxRunsPerInvocation - 1) / kMaxRunsPerInvocation));
        return kExitUsage;
    }
    if (!args.quiet) {
        for (const BeaconWarning& w : CheckBeacons(sweep.base)) {
            std::fprintf(stderr, "route_sim: warning: %s\n", BeaconWarningText(sweep.base, w).c_str());
        }
    }
    const std::vector<int64_t> runs = SweepRuns(sweep, args.sample, args.shard, args.shards);
    WriteFolder out;
    if (!out.Prepare(folder, SweepFolder(), SweepFolder().files, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    SweepRunOptions options;
    options.pluginPath = AbsolutePath(args.pluginPath);
#if defined(_WIN32)
    const unsigned cores = 1;  // a fresh DLL for each run, one after another
#else
    const unsigned cores = std::thread::hardware_concurrency();
#endif
    options.jobs = args.jobs > 0 ? static_cast<int>(args.jobs) : static_cast<int>(cores > 0 ? cores : 1);
    options.progress = args.quiet ? nullptr : stderr;
    std::vector<std::string> rows;
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!RunSweep(sweep, runs, options, rows, frames, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string scope = args.shards > 1 ? "shard " + std::to_string(args.shard) + " of " +
                                                    std::to_string(args.shards)
                                              : std::string();
    const int status = Finish(sweep, rows, scope, out, args);
    if (!args.quiet) {
        const double millionsPerSecond = seconds > 0.0 ? static_cast<double>(frames) / seconds / 1e6 : 0.0;
        std::printf("Ran %zu runs, %lld frames, in %s s: %s million frames a second in %d %s\n", runs.size(),
                    static_cast<long long>(frames), FixedText(seconds, 2).c_str(),
                    FixedText(millionsPerSecond, 2).c_str(),
                    std::min<int>(options.jobs, static_cast<int>(std::max<std::size_t>(runs.size(), 1))),
#if defined(_WIN32)
                    "process (one run after another)"
#else
                    "processes"
#endif
        );
    }
    return status;
}

int MergeCommand(int argc, char** argv) {
    Arguments args;
    Sweep sweep;
    std::string folder;
    int exit = kExitRan;
    if (!Start(argc, argv, true, args, sweep, folder, exit)) {
        return exit;
    }
    std::string error;
    std::error_code fault;
    const std::string header = RunsHeader(sweep);
    std::vector<std::string> rows;
    for (std::size_t i = 2; i < args.positional.size(); ++i) {
        const std::filesystem::path file = SystemPath(args.positional[i]) / "runs.csv";
        const std::string shown = Printable(PathText(file));
        if (!std::filesystem::is_regular_file(file, fault)) {
            std::fprintf(stderr, "route_sim: %s: no such file (a shard's out folder holds its runs.csv)\n",
                         shown.c_str());
            return kExitUsage;
        }
        if (std::filesystem::file_size(file, fault) > kMaxRunsCsvBytes) {
            std::fprintf(stderr, "route_sim: %s: too large for a shard's runs.csv (at most 1 GiB)\n", shown.c_str());
            return kExitUsage;
        }
        std::ifstream in(file, std::ios::binary);
        std::string line;
        if (!std::getline(in, line) || line + "\n" != header) {
            std::fprintf(stderr, "route_sim: %s: its columns are not those of %s\n", shown.c_str(),
                         Printable(sweep.file).c_str());
            return kExitUsage;
        }
        while (std::getline(in, line)) {
            rows.push_back(line + "\n");
        }
    }
    WriteFolder out;
    if (!out.Prepare(folder, SweepFolder(), SweepFolder().files, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    return Finish(sweep, rows, std::string(), out, args);
}

}  // namespace sim
