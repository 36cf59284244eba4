/*
 * On Windows, runs gnuplot on each chart script the folder holds; elsewhere DrawCharts does
 * nothing. DrawCharts returns at once when ROUTE_SIM_CHARTS is "scripts", keeps only the scripts
 * that are plain files in the folder, and finds gnuplot.exe with FindGnuplot. For each script it
 * removes the old chart and checks the chart's name with the folder, then RunGnuplot starts
 * gnuplot in that folder and waits for it. Failures go to stderr, and drawn charts are listed on
 * `to`.
 */
#include "output/drawing.h"

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "text/lines.h"
#include "text/paths.h"
#endif

namespace sim {

#if defined(_WIN32)

namespace {

namespace fs = std::filesystem;

// gnuplot.exe in a folder of PATH. Only absolute folders are looked in:
// the current folder may be a shared route's, and a program there is not
// run.
fs::path FindGnuplot() {
    // The first call returns the size needed, counting the terminating null. The second returns
    // the length copied without the null, so resize drops it. With no PATH the size is 0 and the
    // string stays empty.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(size == 0 ? 0 : GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t from = 0;
    // `<=` lets the text after the last ';' be looked at too. For "A;B", from 0 gives "A", from 2
    // gives "B", and from 4 ends the loop.
    while (from <= path.size()) {
        const std::size_t to = std::min(path.find(L';', from), path.size());
        std::wstring folder = path.substr(from, to - from);
        // A folder written in double quotes, as PATH allows, is looked in without them.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        const fs::path program = fs::path(folder) / L"gnuplot.exe";
        std::error_code fault;
        // An empty folder (from ";;") or a relative one is skipped, so no program in the current
        // folder is found this way.
        if (!folder.empty() && program.is_absolute() && fs::is_regular_file(program, fault)) {
            return program;
        }
        from = to + 1;
    }
    return fs::path();
}

// Runs gnuplot on one script in the folder; its exit code, or -1 when it did not start.
long RunGnuplot(const fs::path& gnuplot, const std::string& folder, const std::string& script) {
    // CreateProcessW may write into its command line, hence a writable wstring. Both paths are
    // quoted so that blanks keep each one a single argument.
    std::wstring commandLine = L"\"" + gnuplot.native() + L"\" \"" + SystemPath(script).native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // gnuplot starts in the chart folder, so a chart named relatively in the script is written
    // there.
    if (CreateProcessW(gnuplot.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       SystemPath(folder).c_str(), &startup, &process) == 0) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

}  // namespace

void DrawCharts(const WriteFolder& folder, const std::vector<std::string>& scripts, std::FILE* to) {
    const char* charts = std::getenv("ROUTE_SIM_CHARTS");
    if (charts != nullptr && std::strcmp(charts, "scripts") == 0) {
        return;
    }
    // With no script present, the function returns without a word, even when gnuplot is missing.
    std::vector<std::string> present;
    for (const std::string& script : scripts) {
        std::error_code fault;
        if (fs::is_regular_file(SystemPath(folder.PathOf(script)), fault)) {
            present.push_back(script);
        }
    }
    if (present.empty()) {
        return;
    }
    const fs::path gnuplot = FindGnuplot();
    if (gnuplot.empty()) {
        if (to != nullptr) {
            std::fprintf(to,
                         "No chart drawn: gnuplot is not installed. \"route_sim report\" draws the charts as "
                         "pages for a web browser without it; or install gnuplot from http://www.gnuplot.info "
                         "(let its installer add it to PATH) and run this again, or run \"gnuplot %s\" in %s.\n",
                         present.front().c_str(), Printable(folder.Path()).c_str());
        }
        return;
    }
    for (const std::string& script : present) {
        // "chart.gp" gives "chart.svg". A name with no dot keeps its whole text, so "chart" gives
        // "chart.svg".
        const std::string chart = script.substr(0, script.rfind('.')) + ".svg";
        // gnuplot writes the chart by its name: whatever stands there goes first.
        std::string unsafe;
        // gnuplot runs only when both Remove and SafeByPath succeed; otherwise the code is -1 and
        // counts as a failure.
        const long code = folder.Remove(chart) && folder.SafeByPath({chart}, unsafe)
                              ? RunGnuplot(gnuplot, folder.Path(), script)
                              : -1;
        // Any nonzero exit code is reported, and the loop goes on with the next script.
        if (code != 0) {
            std::fprintf(stderr, "route_sim: gnuplot could not draw %s (exit code %ld)\n",
                         Printable(folder.PathOf(chart)).c_str(), code);
        } else if (to != nullptr) {
            std::fprintf(to, "Chart: %s\n", Printable(folder.PathOf(chart)).c_str());
        }
    }
}

#else

void DrawCharts(const WriteFolder& /*folder*/, const std::vector<std::string>& /*scripts*/, std::FILE* /*to*/) {}

#endif

}  // namespace sim
