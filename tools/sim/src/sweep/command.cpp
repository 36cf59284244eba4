// route_sim sweep and route_sim merge: the command lines of the safety
// envelope. A merge reads its shards' runs.csv side by side, a line of each
// at a time, and hands their rows on in run order to the same report a
// sweep writes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <queue>
#include <sstream>
#if !defined(_WIN32)
#include <thread>
#endif

#include "output/drawing.h"
#include "output/exit_codes.h"
#include "output/folders.h"
#include "output/numbers.h"
#include "sweep/tally.h"
#include "text/lines.h"
#include "text/paths.h"

namespace sim {

namespace {

constexpr int64_t kMaxSample = 1000000000000LL;  // runs a sample may name, over all its shards: the most a sweep has
constexpr int kMaxJobs = 1024;
// A line of a shard's runs.csv: far above any row the simulator writes.
constexpr TextFileKind kRunsCsv{"runs.csv", "row of runs.csv", 1U << 20U};
constexpr TextFileKind kIdentityFile{"sweep-identity.txt", "sweep identity", 4096};
constexpr int64_t kMissingListed = 20;  // missing runs named by a merge at most

// Prints the usage of both commands to `to`: stdout when --help was asked for, stderr after a bad
// command line.
void SweepUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: route_sim sweep [options] [--] <sweep file> <out folder>\n"
                 "  Runs the sweep's scenario over every combination of its axes, each run\n"
                 "  without a table, and writes runs.csv, summary.txt, the charts' scripts\n"
                 "  (heatmap.gp, margin.gp) and sweep-identity.txt into the out folder, which\n"
                 "  must be new, empty or one that an earlier sweep made.\n"
                 "  --sample <n>     a seeded random sample of n of the combinations\n"
                 "  --shard <k>/<n>  only the k-th of n slices (every n-th run from the k-th);\n"
                 "                   route_sim merge joins the slices' runs.csv\n"
                 "  --jobs <n>       worker processes (native build; default: one per core)\n"
                 "  --check          exit with 1 when a run passed a signal at stop or overspeeded\n"
                 "                   a limit beyond the sweep's tolerance, or no run reached a\n"
                 "                   signal at stop\n"
                 "  --quiet          print nothing but errors\n"
                 "  --plugin <dll>   the plug-in DLL to load (Windows build)\n"
                 "usage: route_sim merge [--check] [--quiet] [--partial] [--] <sweep file> <out folder> <shard folder>...\n"
                 "  Joins the runs.csv of the shards' out folders (shards of this sweep only)\n"
                 "  into one summary and charts, the same as the whole sweep's.\n"
                 "  --partial        merge although runs of the sweep are in no shard, and list them\n"
                 "Exit codes: 0 ran, 1 a run failed the check (--check), 2 nothing ran (bad\n"
                 "arguments, sweep file or out folder), 3 a run or the report failed.\n");
}

// Parses all of `text` as a base-ten integer within [low, high]. std::stoll throws on empty,
// non-numeric or out-of-range text, and that becomes false. It also skips leading spaces and
// accepts '+', so those are rejected here: " 5" and "+5" fail. `used` catches trailing text, so
// "12x" stops at 2 of 3 characters and fails.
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
    bool partial = false;
    bool help = false;
    // 0 means no --sample was given, so the whole sweep's combinations are used.
    int64_t sample = 0;
    // Together with `shards`, 1 of 1 is the whole sweep, which is what a sweep without --shard
    // runs.
    int64_t shard = 1;
    int64_t shards = 1;
    // 0 means no --jobs was given, so SweepCommand takes one process per core.
    int64_t jobs = 0;
    // SweepCommand sets the default before parsing, so --plugin replaces it.
    std::string pluginPath;
    std::vector<std::string> positional;
};

// Fills `args` from argv; false with `error` at the first bad option. Words that do not start with
// '-', the empty word, and every word after "--" are positional. An option of the other command,
// or one whose value is missing at the end of argv, falls through to "unknown option".
bool ParseArguments(int argc, char** argv, bool merge, Arguments& args, std::string& error) {
    bool optionsEnded = false;
    // argv[0] is the program and argv[1] the command that chose this parser.
    for (int i = 2; i < argc; ++i) {  // after the program and the command
        const std::string arg = argv[i];
        // A value-taking option that is the last word fails this test and reaches the
        // unknown-option error instead of reading past argv.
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
        } else if (merge && arg == "--partial") {
            args.partial = true;
        } else if (!merge && arg == "--sample" && hasValue) {
            if (!WholeNumber(argv[++i], 1, kMaxSample, args.sample)) {
                error = "--sample takes a number of runs, 1 to " + std::to_string(kMaxSample);
                return false;
            }
        } else if (!merge && arg == "--shard" && hasValue) {
            const std::string value = argv[++i];
            const std::size_t slash = value.find('/');
            // The slice count is parsed first so that it can be the upper bound of k. "3/2" sets n
            // = 2, then k = 3 > 2 fails; "/" or "2" (no slash) fail before that.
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
            // Taken as given; SweepCommand passes it through AbsolutePath.
            args.pluginPath = argv[++i];
        } else {
            error = "unknown option " + Printable(arg) + " (or its value is missing)";
            return false;
        }
    }
    return true;
}

// Writes the report of the rows handed to `writer` and says what it found.
int Finish(const Sweep& sweep, SweepWriter& writer, const std::string& scope, const std::string& notes,
           const std::string& identityText, const WriteFolder& folder, const Arguments& args) {
    // Filled by writer.Finish; its counts drive both the --check messages and the exit code.
    SweepReport report;
    std::string error;
    // Without a report nothing below has anything to show, so this is exit 3, not a check result.
    if (!writer.Finish(scope, notes, identityText, report, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    if (!args.quiet) {
        std::fputs(report.terminalSummary.c_str(), stdout);
        std::printf("Results: %s (runs.csv, summary.txt; charts: gnuplot heatmap.gp and margin.gp there)\n",
                    Printable(folder.Path()).c_str());
    }
    // The charts are drawn whether or not --quiet is set; --quiet only silences their output.
    DrawCharts(folder, {"heatmap.gp", "margin.gp"}, args.quiet ? nullptr : stdout);
    // The --check messages go to stderr and are not silenced by --quiet.
    if (args.check && report.failingRuns > 0) {
        std::fprintf(stderr, "route_sim: %s: %lld runs passed a signal at stop or overspeeded a limit\n",
                     Printable(sweep.file).c_str(), static_cast<long long>(report.failingRuns));
    }
    if (args.check && report.unreached > 0) {
        std::fprintf(stderr,
                     "route_sim: %s: no run reached %lld of the signals at stop (the summary names them): not "
                     "reached is not shown safe\n",
                     Printable(sweep.file).c_str(), static_cast<long long>(report.unreached));
    }
    // Failures and unreached signals change the exit code only with --check. For example,
    // unreached = 2 and failingRuns = 0 give kExitFailedCheck with --check and kExitRan without
    // it.
    return args.check && (report.failingRuns > 0 || report.unreached > 0) ? kExitFailedCheck : kExitRan;
}

// What both commands begin with: the command line, the sweep file and the
// out folder. False with the exit code when the command ends here.
bool Start(int argc, char** argv, bool merge, Arguments& args, Sweep& sweep, std::string& folder, int& exit) {
    // Every early end here returns false with `exit` set; only a --help request ends with
    // kExitRan.
    std::string error;
    if (!ParseArguments(argc, argv, merge, args, error)) {
        std::fprintf(stderr, "route_sim %s: %s\n", merge ? "merge" : "sweep", error.c_str());
        SweepUsage(stderr);
        exit = kExitUsage;
        return false;
    }
    // --help is honoured only when the whole command line parsed; a bad option anywhere still
    // gives the usage error.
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
    // A sweep file that does not load counts as bad arguments (exit 2), since nothing has run.
    if (!LoadSweep(args.positional[0], sweep, error)) {
        std::fprintf(stderr, "route_sim: %s\n", Printable(error).c_str());
        exit = kExitUsage;
        return false;
    }
    folder = args.positional[1];  // resolved once, when it is opened
    return true;
}

}  // namespace

// Checks the out folder and the run count before anything runs. It then prepares the folder,
// streams each run's row into a SweepWriter through RunSweep, and hands the writer to Finish for
// the report.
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
    // The folder is checked before the run count and the warnings, so a wrong folder fails without
    // any other work being done.
    if (!CheckOwnFolder(folder, SweepFolder(), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    const RunChoice choice{args.sample, args.shard, args.shards};
    // The count of the whole sweep or sample, ignoring --shard. It goes into the message and sets
    // the suggested n: with a limit L and 2.5L planned runs, (planned + L - 1) / L gives 3.
    const int64_t planned = RunSequence(sweep, RunChoice{args.sample, 1, 1}).Count();
    // The limit applies to this invocation's own slice, so a big sweep passes once it is sharded
    // finely enough.
    if (RunSequence(sweep, choice).Count() > kMaxRunsPerInvocation) {
        std::fprintf(stderr,
                     "route_sim: %s: %lld runs in one go is more than %lld; spread them with --shard k/n "
                     "(n of %lld or more) or take a --sample\n",
                     Printable(sweep.file).c_str(), static_cast<long long>(planned),
                     static_cast<long long>(kMaxRunsPerInvocation),
                     static_cast<long long>((planned + kMaxRunsPerInvocation - 1) / kMaxRunsPerInvocation));
        return kExitUsage;
    }
    // Beacon and sweep warnings are advice only: they never stop the sweep, and --quiet drops
    // them.
    if (!args.quiet) {
        for (const BeaconWarning& w : CheckBeacons(sweep.base)) {
            std::fprintf(stderr, "route_sim: warning: %s\n", BeaconWarningText(sweep.base, w).c_str());
        }
        for (const std::string& w : SweepWarnings(sweep)) {
            std::fprintf(stderr, "route_sim: warning: %s\n", Printable(w).c_str());
        }
    }
    WriteFolder out;
    // On failure the exit code is 3 here, where a merge gives 2 for the same failure.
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
    // An explicit --jobs wins. Otherwise hardware_concurrency is used, and it may report 0, which
    // becomes 1.
    options.jobs = args.jobs > 0 ? static_cast<int>(args.jobs) : static_cast<int>(cores > 0 ? cores : 1);
    options.progress = args.quiet ? nullptr : stderr;
    SweepWriter writer(sweep, out);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    // RunSweep hands each row here; a false from writer.Add carries its reason in `why`.
    const RowTaker take = [&writer](const std::string& row, std::string& why) { return writer.Add(row, why); };
    // Begin must come before the first Add. If either step fails, Abandon is called so no runs.csv
    // that looks whole is left behind.
    if (!writer.Begin(error) || !RunSweep(sweep, choice, options, take, frames, error)) {
        writer.Abandon();  // no runs.csv that looks whole
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    // The time covers Begin and the runs, not Finish's report and charts.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An empty scope stands for the whole sweep (or the whole sample).
    const std::string scope = args.shards > 1 ? "shard " + std::to_string(args.shard) + " of " +
                                                    std::to_string(args.shards)
                                              : std::string();
    // The identity text names this sweep and its choice of runs; a merge later reads the "sweep"
    // and "runs" lines of each shard's sweep-identity.txt.
    const int status = Finish(sweep, writer, scope, std::string(), IdentityText(sweep, choice), out, args);
    if (!args.quiet) {
        const int64_t runs = RunSequence(sweep, choice).Count();
        // A run too quick to time gives a rate of 0 instead of a division by zero.
        const double millionsPerSecond = seconds > 0.0 ? static_cast<double>(frames) / seconds / 1e6 : 0.0;
        // The process count shown is jobs capped by the run count: 8 jobs over 3 runs show 3, and
        // 0 runs show 1.
        std::printf("Ran %lld runs, %lld frames, in %s s: %s million frames a second in %lld %s\n",
                    static_cast<long long>(runs), static_cast<long long>(frames), FixedText(seconds, 2).c_str(),
                    FixedText(millionsPerSecond, 2).c_str(),
                    static_cast<long long>(std::min<int64_t>(options.jobs, std::max<int64_t>(runs, 1))),
#if defined(_WIN32)
                    "process (one run after another)"
#else
                    "processes"
#endif
        );
    }
    // The timing line never changes the exit code; it is Finish's status.
    return status;
}

namespace {

// A shard's runs.csv as the merge reads it: the row at hand and its run.
struct ShardRows {
    // The path of the shard's runs.csv, used to open it and to name it in errors.
    std::string path;
    LineStream lines;
    // The shard's current row, waiting in the merge's queue under `run`.
    std::string row;
    int64_t run = -1;  // from 0; -1 before the first row
    // Set once the shard's last row has been taken; an ended shard is not pushed back into the
    // queue.
    bool ended = false;
};

// The run number at the start of a row (as runs.csv writes it, from 1),
// as a run from 0; false when it is not a whole number.
bool RunOfRow(const std::string& row, int64_t& run) {
    int64_t number = 0;
    if (!WholeField(std::string_view(row).substr(0, row.find(',')), 1, std::numeric_limits<int64_t>::max(), number)) {
        return false;
    }
    run = number - 1;
    return true;
}

// Moves a shard to its next row; false with `error` at a fault.
bool Advance(ShardRows& shard, std::string& error) {
    // Kept so the new row's run can be checked against it: rows must rise strictly.
    const int64_t before = shard.run;
    // A false Next with an empty error is the end of the file; with an error, it is a read fault.
    if (!shard.lines.Next(shard.row, error)) {
        shard.ended = true;
        return error.empty();
    }
    const auto where = [&shard]() {
        return Printable(shard.path) + ":" + std::to_string(shard.lines.lineNumber()) + ": ";
    };
    if (!RunOfRow(shard.row, shard.run)) {
        error = where() + "the run number \"" + Printable(shard.row.substr(0, shard.row.find(','))).substr(0, 40) +
                "\" is not a whole number from 1";
        return false;
    }
    // Rejects both a repeated run and a falling one: run 5 after run 5 fails. The first row is
    // checked against -1, so any valid run passes it.
    if (shard.run <= before) {
        error = where() + "run " + std::to_string(shard.run + 1) + " after run " + std::to_string(before + 1) +
                ": a shard's rows are in run order";
        return false;
    }
    return true;
}

// The fields of a shard's sweep-identity.txt: its sweep, and which runs.
bool ReadIdentity(const std::string& folder, std::string& sweepLine, std::string& runsLine, std::string& error) {
    // Fails for a folder without the file; the added text in the error names the likely cause.
    const std::string path = PathText(SystemPath(folder) / "sweep-identity.txt");
    std::string text;
    if (!ReadTextFile(path, kIdentityFile, text, error)) {
        error += " (every sweep's out folder holds one; a shard made by an older route_sim must be run again)";
        return false;
    }
    std::istringstream lines(text);
    // Lines without either prefix are ignored, and a later line with the same prefix replaces an
    // earlier one. A field that is never found keeps its value from the caller, which is empty in
    // MergeCommand.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("sweep ", 0) == 0) {
            sweepLine = line;
        } else if (line.rfind("runs ", 0) == 0) {
            runsLine = line;
        }
    }
    return true;
}

// The runs of the whole sweep (or of its whole sample) that a shard's
// identity names.
bool ChoiceOfRunsLine(const std::string& runsLine, RunChoice& choice) {
    // Reset first, so the result sets only the sample and never carries over a shard's k/n. It
    // names the runs of all the shards together.
    choice = RunChoice{};
    if (runsLine == "runs all") {
        return true;
    }
    const std::string prefix = "runs sample ";
    // "runs sample 500" sets sample 500; any other text, including "runs sample +5", is false.
    return runsLine.rfind(prefix, 0) == 0 && WholeNumber(runsLine.substr(prefix.size()), 1, kMaxSample, choice.sample);
}

// Turns runs counted from 0 into a list counted from 1, with the unlisted rest as a count. Runs
// {2, 9} with count 25 give "3, 10 and 23 more".
std::string RunList(const std::vector<int64_t>& runs, int64_t count) {
    std::string text;
    for (const int64_t run : runs) {
        text += (text.empty() ? "" : ", ") + std::to_string(run + 1);
    }
    return text + (count > static_cast<int64_t>(runs.size())
                       ? " and " + std::to_string(count - static_cast<int64_t>(runs.size())) + " more"
                       : std::string());
}

}  // namespace

// Checks every shard's identity and header first and only then prepares the out folder. It then
// takes rows from all shards through a min-heap, lowest run first, while walking the runs the
// whole sweep expects, so each row is checked and each gap is counted.
int MergeCommand(int argc, char** argv) {
    Arguments args;
    Sweep sweep;
    std::string folder;
    int exit = kExitRan;
    if (!Start(argc, argv, true, args, sweep, folder, exit)) {
        return exit;
    }
    std::string error;
    // Every shard of this sweep, all of the same runs, with its columns.
    const std::string header = RunsHeader(sweep);
    // Start has ensured at least three positional words, so there is at least one shard.
    std::vector<ShardRows> shards(args.positional.size() - 2);
    std::string runsLine;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        const std::string& shardFolder = args.positional[i + 2];
        std::string sweepLine;
        std::string shardRuns;
        if (!ReadIdentity(shardFolder, sweepLine, shardRuns, error)) {
            std::fprintf(stderr, "route_sim: %s\n", error.c_str());
            return kExitUsage;
        }
        // Compared as whole lines, so any difference in the identity text marks a shard of another
        // sweep.
        if (sweepLine != "sweep " + sweep.identity) {
            std::fprintf(stderr,
                         "route_sim: %s: a shard of another sweep (its sweep file, scenario, seed or route_sim "
                         "version is not that of %s)\n",
                         Printable(shardFolder).c_str(), Printable(sweep.file).c_str());
            return kExitUsage;
        }
        RunChoice choice;
        // The first shard sets the runs line and each later one must match it word for word. A
        // first shard with an unreadable runs line is reported against an empty line.
        if (!ChoiceOfRunsLine(shardRuns, choice) || (i > 0 && shardRuns != runsLine)) {
            std::fprintf(stderr, "route_sim: %s: its runs (\"%s\") are not those of the shards before it (\"%s\")\n",
                         Printable(shardFolder).c_str(), Printable(shardRuns).c_str(), Printable(runsLine).c_str());
            return kExitUsage;
        }
        runsLine = shardRuns;
        ShardRows& shard = shards[i];
        shard.path = PathText(SystemPath(shardFolder) / "runs.csv");
        std::string line;
        // The first line must be the sweep's header (RunsHeader ends in a newline). An empty
        // runs.csv gives no error from Next and is reported as wrong columns.
        if (!shard.lines.Open(shard.path, kRunsCsv, error) || !shard.lines.Next(line, error) ||
            line + "\n" != header) {
            std::fprintf(stderr, "route_sim: %s\n",
                         !error.empty() ? error.c_str()
                                        : (Printable(shard.path) + ": its columns are not those of " +
                                           Printable(sweep.file))
                                              .c_str());
            return kExitUsage;
        }
    }
    RunChoice whole;
    // runsLine was already parsed for each shard, so the result is not checked again.
    ChoiceOfRunsLine(runsLine, whole);
    WriteFolder out;
    // Prepared only after every shard has passed its checks.
    if (!out.Prepare(folder, SweepFolder(), SweepFolder().files, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    // The shards' rows side by side, the lowest run first, checked against
    // the runs the whole sweep makes.
    SweepWriter writer(sweep, out);
    using Next = std::pair<int64_t, std::size_t>;  // run, shard
    // std::greater makes it a min-heap: the lowest run comes first, and equal runs go by shard
    // index.
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> order;
    // Begin comes before the first rows are read; if it fails, no shard is advanced.
    bool ok = writer.Begin(error);
    for (std::size_t i = 0; ok && i < shards.size(); ++i) {
        ok = Advance(shards[i], error);
        if (ok && !shards[i].ended) {
            order.push({shards[i].run, i});
        }
    }
    // Walked in step with the heap: each row taken must be exactly the next run it gives, so a run
    // found in two shards fails at the second copy.
    RunSequence expected(sweep, whole);
    int64_t wanted = -1;
    bool wantedLeft = expected.Next(wanted);
    int64_t missing = 0;
    std::vector<int64_t> missingListed;
    // Every run still wanted below `limit` is missing: the first few are
    // named, and the rest of a whole sweep's counted without a walk over
    // them (a single shard of a huge sweep misses almost all of them).
    const auto missBelow = [&](int64_t limit) {
        while (wantedLeft && wanted < limit) {
            // The first kMissingListed gaps are named. At the next one SkipBelow counts the rest
            // below `limit` at once, and the walk resumes at `limit` or above.
            if (++missing <= kMissingListed) {
                missingListed.push_back(wanted);
            } else {
                missing += expected.SkipBelow(limit);
            }
            wantedLeft = expected.Next(wanted);
        }
    };
    while (ok && !order.empty()) {
        const std::size_t index = order.top().second;
        ShardRows& shard = shards[index];
        order.pop();
        // Every expected run below this row's run appeared in no shard.
        missBelow(shard.run);
        const auto where = [&shard]() {
            return Printable(shard.path) + ":" + std::to_string(shard.lines.lineNumber()) + ": ";
        };
        std::string fault;
        // The row is given to the writer before its run is checked; on a mismatch the writer is
        // abandoned below anyway.
        if (!writer.Add(shard.row, fault)) {
            error = where() + fault;
            ok = false;
        } else if (!wantedLeft || wanted != shard.run) {
            error = where() + "run " + std::to_string(shard.run + 1) + " is not one of the sweep's runs (" +
                    Printable(runsLine) + ")";
            ok = false;
        } else {
            wantedLeft = expected.Next(wanted);
            // The shard goes back into the queue under its new row's run; an ended shard does not.
            ok = Advance(shard, error);
            if (ok && !shard.ended) {
                order.push({shard.run, index});
            }
        }
    }
    if (ok) {
        // With all shards done, every run still expected is missing.
        missBelow(std::numeric_limits<int64_t>::max());
    }
    // Gaps without --partial are a usage error (exit 2), and the out folder is abandoned.
    if (ok && missing > 0 && !args.partial) {
        error = std::to_string(missing) + " runs of the sweep are in none of the shards (" +
                RunList(missingListed, missing) + "): give every shard, or merge what there is with --partial";
        writer.Abandon();
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    // A read fault, a bad row or a writer failure is exit 3.
    if (!ok) {
        writer.Abandon();
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    std::string scope;
    std::string notes;
    // With --partial the gaps are named in the report's scope and notes.
    if (missing > 0) {
        scope = "a partial merge";
        notes = "Missing: " + std::to_string(missing) + " runs of the sweep in none of the shards merged: runs " +
                RunList(missingListed, missing) + "\n";
        // Said even with --quiet: the results leave these runs out.
        std::fprintf(stderr, "route_sim: warning: %s", notes.c_str());
    }
    // The identity text is that of all the shards together, so the merged folder names the whole
    // sweep (or sample), not a shard.
    return Finish(sweep, writer, scope, notes, IdentityText(sweep, whole), out, args);
}

}  // namespace sim
