// route_sim report: the route's report, run and written in one go.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "output/exit_codes.h"
#include "output/folders.h"
#include "pages/documents.h"
#include "pages/pages.h"
#include "report_page.h"
#include "scenario/settings.h"
#include "text/lines.h"
#include "text/paths.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Used for output on stdout for --help, and on stderr after a bad argument.
void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: route_sim report [options] <scenario, sweep or folder>... <out-folder>\n"
                 "  Checks and runs every scenario, draws its curves, runs every sweep, and writes\n"
                 "  the route's report into the out folder: index.html (every scenario and sweep at\n"
                 "  a glance) and a page per run, curve view, sweep and worst run of a sweep. Each\n"
                 "  page is one file that works in a browser from the disk, with no network.\n"
                 "  A folder stands for every .scn and .sweep file in it. The out folder must be\n"
                 "  new, empty, or one an earlier report made: a report replaces only its pages.\n"
                 "  --check            exit with 1 when a scenario or sweep fails\n"
                 "  --quiet            print nothing but errors\n"
                 "  --jobs <n>         run a sweep in n processes (default: the processors)\n"
                 "  --plugin <dll>     the plug-in DLL to load (Windows build)\n"
                 "  Exit codes: 0 written, 1 a scenario or sweep failed (--check), 2 nothing ran\n"
                 "  (bad arguments, a faulty scenario or sweep, an out folder it may not use),\n"
                 "  3 a sweep or a page could not be made.\n");
}

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The file's name without its folder and its ending.
std::string Stem(const std::string& file, const std::string& ending) {
    std::size_t from = file.find_last_of("/\\");
    from = from == std::string::npos ? 0 : from + 1;
    std::string name = file.substr(from);
    return EndsWith(name, ending) ? name.substr(0, name.size() - ending.size()) : name;
}

// Page file names: only letters, digits, '.', '_' and '-' (anything else
// becomes '_'), each name once.
class PageNames {
public:
    // "run-my car" becomes "run-my_car.html". When that name is taken or refused by
    // ReportPageName, it tries "run-my_car-2.html", then "-3", and so on.
    std::string Name(const std::string& stem) {
        std::string plain;
        for (const char c : stem) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '.' || c == '_' || c == '-';
            plain += allowed ? c : '_';
        }
        std::string name = plain + ".html";
        for (int n = 2; !ReportPageName(name) || !used_.insert(name).second; ++n) {
            name = plain + "-" + std::to_string(n) + ".html";
        }
        return name;
    }

private:
    // index.html is reserved from the start, so no scenario or sweep page can take the overview's
    // name.
    std::set<std::string> used_{"index.html"};
};

struct Input {
    std::string file;
    bool sweep = false;
};

// The inputs: files as named, folders as every .scn and .sweep in them
// (by name).
bool ExpandInputs(const std::vector<std::string>& named, std::vector<Input>& inputs, std::string& error) {
    for (const std::string& text : named) {
        const fs::path path = SystemPath(text);
        std::error_code fault;
        // A failure here is treated as "not a folder", and the name then falls through to the
        // ending checks below.
        if (!path.empty() && fs::is_directory(path, fault)) {
            std::vector<std::string> names;
            // The loop stops at the first fault, which is reported after the loop.
            for (fs::directory_iterator it(path, fault), end; !fault && it != end; it.increment(fault)) {
                const std::string name = PathText(it->path().filename());
                if ((EndsWith(name, ".scn") || EndsWith(name, ".sweep")) && it->is_regular_file(fault)) {
                    names.push_back(name);
                }
            }
            if (fault) {
                error = "cannot look into the folder " + Printable(text) + ": " + fault.message();
                return false;
            }
            // Sorted so that a folder's inputs, and with them the page order and names, do not
            // depend on listing order.
            std::sort(names.begin(), names.end());
            // A separator is added only when the folder's name lacks one.
            const std::string folder = EndsWith(text, "/") || EndsWith(text, "\\") ? text : text + "/";
            for (const std::string& name : names) {
                inputs.push_back(Input{folder + name, EndsWith(name, ".sweep")});
            }
        } else if (EndsWith(text, ".scn") || EndsWith(text, ".sweep")) {
            // A named file is accepted by its ending alone; whether it exists is left to LoadSweep
            // or LoadScenario.
            inputs.push_back(Input{text, EndsWith(text, ".sweep")});
        } else {
            error = Printable(text) + " is neither a scenario (.scn), a sweep (.sweep) nor a folder";
            return false;
        }
    }
    // A folder with no .scn or .sweep file leaves nothing to report on.
    if (inputs.empty()) {
        error = "no scenario or sweep to report on";
        return false;
    }
    return true;
}

// Renders one data document into a whole HTML page through report_page::writeReportPage.
std::string Page(const std::string& json) {
    std::ostringstream page;
    report_page::writeReportPage(page, json);
    return page.str();
}

}  // namespace

int ReportCommand(int argc, char** argv) {
    bool check = false;
    bool quiet = false;
    bool optionsEnded = false;
    // hardware_concurrency may return 0; the max keeps jobs at 1 or more.
    int jobs = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    std::string pluginPath = DefaultPluginPath();
    std::vector<std::string> named;
    // Starts at 2: argv[1] is the command word.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument, one not starting with '-', or anything after "--" is a name; a lone
        // "-" is reported as an unknown option.
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            named.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--plugin" && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (arg == "--jobs" && i + 1 < argc) {
            const std::string count = argv[++i];
            jobs = std::atoi(count.c_str());
            // The round trip through to_string refuses "4x", "+4" and "04", which atoi alone would
            // read as 4.
            if (jobs < 1 || jobs > 1024 || std::to_string(jobs) != count) {
                std::fprintf(stderr, "route_sim report: --jobs takes a whole number from 1 to 1024, not \"%s\"\n",
                             Printable(count).c_str());
                return kExitUsage;
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return kExitRan;
        } else {
            std::fprintf(stderr, "route_sim report: unknown option %s (or its value is missing)\n",
                         Printable(arg).c_str());
            Usage(stderr);
            return kExitUsage;
        }
    }
    if (named.size() < 2) {
        Usage(stderr);
        return kExitUsage;
    }
    // The last name is the out folder, and every other name is an input, so at least two names are
    // needed.
    const std::string outFolder = named.back();
    named.pop_back();
    std::string error;
    std::vector<Input> inputs;
    if (!ExpandInputs(named, inputs, error)) {
        std::fprintf(stderr, "route_sim report: %s\n", error.c_str());
        return kExitUsage;
    }
    // Every file is read before anything runs, so a fault in the last one
    // costs no time.
    std::vector<Scenario> scenarios;
    std::vector<Sweep> sweeps;
    std::vector<std::string> scenarioFiles;
    std::vector<std::string> sweepFiles;
    for (const Input& input : inputs) {
        if (input.sweep) {
            sweeps.emplace_back();
            if (!LoadSweep(input.file, sweeps.back(), error)) {
                std::fprintf(stderr, "route_sim: %s\n", error.c_str());
                return kExitUsage;
            }
            sweepFiles.push_back(input.file);
        } else {
            scenarios.emplace_back();
            if (!LoadScenario(input.file, scenarios.back(), error)) {
                std::fprintf(stderr, "route_sim: %s\n", error.c_str());
                return kExitUsage;
            }
            scenarioFiles.push_back(input.file);
        }
    }
    // The out folder is checked, changing nothing, before anything runs, so a refused folder costs
    // no run time and is left as it was.
    if (!CheckOwnFolder(outFolder, ReportFolder(), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    fs::path scratchPath;
    if (!MakeScratchFolder("route-sim-report-", scratchPath, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitCannotRun;
    }
    // Every return after the scratch folder is made comes after a call to this lambda.
    const auto removeScratch = [&] {
        std::error_code fault;
        fs::remove_all(scratchPath, fault);
    };
    WriteFolder scratch;
    if (!scratch.OpenScratch(PathText(scratchPath / "run"), error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        removeScratch();
        return kExitCannotRun;
    }

    PageNames names;
    const std::vector<PageLink> toOverview = {PageLink{"Route report", "index.html"}};
    std::vector<std::pair<std::string, std::string>> pages;  // (file name, data document)
    bool failing = false;
    JsonWriter overview;
    std::string folderWords;
    for (const std::string& n : named) {
        folderWords += (folderWords.empty() ? "" : ", ") + n;
    }
    overview.BeginObject().Key("format").Int(1).Key("kind").String("overview");
    // The title names what the report is of by its last names (the route's
    // folder); the folder line beside it says where they are.
    std::string titleWords;
    // Trailing separators are trimmed so that "routes/cars/" is titled "cars"; the size check
    // keeps a lone "/".
    for (const std::string& n : named) {
        std::string last = n;
        while (last.size() > 1 && (last.back() == '/' || last.back() == '\\')) {
            last.pop_back();
        }
        titleWords += (titleWords.empty() ? "" : ", ") + Stem(last, "");
    }
    overview.Key("title").String("Route report: " + titleWords).Key("folder").String(folderWords);
    overview.Key("links").BeginArray().EndArray();
    overview.Key("scenarios").BeginArray();
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        RunRecord record;
        // The scenario is moved into the record, which leaves scenarios[i] moved-from.
        record.scenario = std::move(scenarios[i]);
        RunOptions options;
        options.pluginPath = AbsolutePath(pluginPath);
        RecordRun(record, options, scratch, 1);
        PageTexts texts;
        texts.name = Stem(scenarioFiles[i], ".scn");
        texts.scenarioFile = scenarioFiles[i];
        const std::string title = record.scenario.title.empty() ? texts.name : record.scenario.title;
        // Both names are claimed even when the run fails and no run page is written. The shared
        // PageNames keeps two "a.scn" files in different folders apart as run-a.html and
        // run-a-2.html.
        const std::string runPage = names.Name("run-" + texts.name);
        const std::string curvesPage = names.Name("curves-" + texts.name);
        const char* verdict = RunVerdict(record);
        failing = failing || std::string(verdict) == "fail";
        if (!quiet) {
            std::printf("report: %s: %s%s\n", Printable(scenarioFiles[i]).c_str(), verdict,
                        record.ran ? "" : (" (the run failed: " + record.failure + ")").c_str());
            std::fflush(stdout);
        }
        ScenarioRow(overview, record, texts, runPage, curvesPage);
        texts.title = title + ": curves of the plug-in";
        texts.links = toOverview;
        if (record.ran) {
            texts.links.push_back(PageLink{texts.name, runPage});
        }
        // A curves page is always made; a run page is made only when the run ran, and only then
        // does the curves page link to it.
        pages.emplace_back(curvesPage, CurvesDocument(record, texts));
        if (record.ran) {
            texts.title = title;
            texts.links = toOverview;
            texts.links.push_back(PageLink{"curves", curvesPage});
            pages.emplace_back(runPage, RunDocument(record, texts));
        }
    }
    overview.EndArray().Key("sweeps").BeginArray();
    SweepRunOptions sweepOptions;
    sweepOptions.pluginPath = AbsolutePath(pluginPath);
    sweepOptions.jobs = jobs;
    for (std::size_t i = 0; i < sweeps.size(); ++i) {
        const std::string name = Stem(sweepFiles[i], ".sweep");
        SweepPages made;
        // The callback claims names from the same PageNames, so sweep pages cannot clash with
        // scenario pages. Unlike a failed scenario run, a failing ReportSweep ends the whole
        // command.
        if (!ReportSweep(sweeps[i], name, sweepFiles[i], PathBesideFile(sweepFiles[i], sweeps[i].scenarioFile),
                         toOverview, sweepOptions, scratch,
                         [&](const std::string& stem) { return names.Name(stem); }, made, error)) {
            std::fprintf(stderr, "route_sim: %s: %s\n", Printable(sweepFiles[i]).c_str(), error.c_str());
            removeScratch();
            return kExitCannotRun;
        }
        failing = failing || made.failing;
        if (!quiet) {
            std::printf("report: %s: %s\n", Printable(sweepFiles[i]).c_str(), made.failing ? "fail" : "pass");
            std::fflush(stdout);
        }
        // The sweep's row arrives as ready-made JSON and is inserted as it stands.
        overview.Raw(made.overviewRow);
        for (auto& page : made.pages) {
            pages.push_back(std::move(page));
        }
    }
    overview.EndArray().EndObject();
    removeScratch();

    WriteFolder out;
    // Prepare runs only after every run, so earlier pages stay until new ones are ready. It
    // removes index.html and every page name ReportPageName takes.
    if (!out.Prepare(outFolder, ReportFolder(), {"index.html"}, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    // The overview is added last, after every page name has been claimed.
    pages.emplace_back("index.html", overview.Take());
    for (const auto& [file, json] : pages) {
        if (!out.Write(file, Page(json))) {
            std::fprintf(stderr, "route_sim: cannot write %s\n", Printable(out.PathOf(file)).c_str());
            return kExitCannotRun;
        }
    }
    if (!quiet) {
        std::printf("Report of %zu scenario(s) and %zu sweep(s): %s\n", scenarios.size(), sweeps.size(),
                    Printable(out.PathOf("index.html")).c_str());
    }
    // A failed verdict changes the exit code only with --check.
    return check && failing ? kExitFailedCheck : kExitRan;
}

}  // namespace sim
