// Running a sweep's runs. The plug-in's state is one per process, so the
// native build spreads the runs over worker processes (fork), each with a
// scratch run folder of its own, taking the next few runs from a shared
// counter until none are left; the rows are put back in run order, so
// runs.csv is the same whatever the number of workers. The Windows build
// loads a fresh copy of the DLL for every run, one run after another.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "sweep/sweep.h"
#include "text/paths.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kRunsPerTake = 4;  // runs a worker takes from the counter at once
constexpr auto kProgressInterval = std::chrono::seconds(2);
constexpr auto kWorkerPoll = std::chrono::milliseconds(20);

// A folder of our own under the system's temporary folder: made new here,
// so that nothing of anyone else's is in it.
bool MakeScratchFolder(fs::path& folder, std::string& error) {
    std::error_code fault;
    const fs::path temp = fs::temp_directory_path(fault);
    if (fault) {
        error = "no temporary folder for the runs: " + fault.message();
        return false;
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        folder = temp / ("route-sim-sweep-" + std::to_string(stamp) + "-" + std::to_string(attempt));
        if (fs::create_directory(folder, fault)) {
            return true;
        }
    }
    error = "cannot make a scratch folder in " + PathText(temp);
    return false;
}

// One run: its scenario from the axes, run without a table, as a row.
bool RunOne(const Sweep& sweep, int64_t run, const WriteFolder& folder, std::string& scratchSettings,
            const std::string& pluginPath, std::string& row, int64_t& frames, std::string& error) {
    Scenario scenario;
    RunOptions options;
    ApplyAxes(sweep, run, scenario, options);
    options.folder = &folder;
    options.pluginPath = pluginPath;
    options.scratchSettings = &scratchSettings;
    RunResult result;
    if (!RunScenario(scenario, options, result, error)) {
        error = "run " + std::to_string(run + 1) + ": " + error;
        return false;
    }
    row = RunsRow(sweep, run, scenario, result);
    frames += result.frames;
    return true;
}

void Progress(std::FILE* to, int64_t done, std::size_t total) {
    if (to != nullptr) {
        std::fprintf(to, "sweep: %lld of %zu runs\n", static_cast<long long>(done), total);
        std::fflush(to);
    }
}

bool RunInThisProcess(const Sweep& sweep, const std::vector<int64_t>& runs, const SweepRunOptions& options,
                      const fs::path& scratch, std::vector<std::string>& rows, int64_t& frames, std::string& error) {
    WriteFolder folder;
    if (!folder.OpenScratch(PathText(scratch / "run"), error)) {
        return false;
    }
    std::string scratchSettings;
    auto nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::string row;
        if (!RunOne(sweep, runs[i], folder, scratchSettings, options.pluginPath, row, frames, error)) {
            return false;
        }
        rows.push_back(row);
        if (std::chrono::steady_clock::now() >= nextProgress) {
            Progress(options.progress, static_cast<int64_t>(i + 1), runs.size());
            nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
        }
    }
    return true;
}

#if !defined(_WIN32)

// What the workers share: the next run to take, and counts for the parent.
struct Shared {
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> frames{0};
};

// A worker's life: take runs until none are left, write their rows into its
// file, and leave without running any of the parent's exit handlers.
[[noreturn]] void Work(const Sweep& sweep, const std::vector<int64_t>& runs, const std::string& pluginPath,
                       const fs::path& scratch, int worker, Shared& shared) {
    WriteFolder folder;
    std::string error;
    folder.OpenScratch(PathText(scratch / ("run-" + std::to_string(worker))), error);
    std::FILE* out = std::fopen((scratch / ("rows-" + std::to_string(worker) + ".csv")).string().c_str(), "wb");
    std::string scratchSettings;
    bool ok = out != nullptr && folder.IsOpen();
    if (out == nullptr) {
        error = "cannot write a worker's rows in " + PathText(scratch);
    }
    const int64_t total = static_cast<int64_t>(runs.size());
    while (ok) {
        const int64_t first = shared.next.fetch_add(kRunsPerTake);
        if (first >= total) {
            break;
        }
        for (int64_t i = first; ok && i < std::min(total, first + kRunsPerTake); ++i) {
            std::string row;
            int64_t frames = 0;
            ok = RunOne(sweep, runs[static_cast<std::size_t>(i)], folder, scratchSettings, pluginPath, row, frames,
                        error) &&
                 std::fwrite(row.data(), 1, row.size(), out) == row.size();
            shared.frames.fetch_add(frames);
            shared.done.fetch_add(1);
        }
    }
    ok = out != nullptr && std::fclose(out) == 0 && ok;
    if (!ok) {
        std::ofstream(scratch / ("error-" + std::to_string(worker) + ".txt"), std::ios::binary)
            << (error.empty() ? std::string("cannot write a worker's rows") : error);
    }
    _exit(ok ? 0 : 1);
}

bool RunInWorkers(const Sweep& sweep, const std::vector<int64_t>& runs, const SweepRunOptions& options,
                  const fs::path& scratch, std::vector<std::string>& rows, int64_t& frames, std::string& error) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = "cannot share memory with the worker processes";
        return false;
    }
    Shared* shared = new (memory) Shared;
    std::fflush(nullptr);  // nothing buffered is written twice
    std::vector<pid_t> workers;
    for (int worker = 0; worker < options.jobs; ++worker) {
        const pid_t pid = fork();
        if (pid == 0) {
            Work(sweep, runs, options.pluginPath, scratch, worker, *shared);
        }
        if (pid < 0) {
            error = "cannot start a worker process";
            break;
        }
        workers.push_back(pid);
    }
    bool ok = error.empty();
    auto nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
    std::size_t running = workers.size();
    std::vector<bool> finished(workers.size(), false);
    while (running > 0) {
        std::this_thread::sleep_for(kWorkerPoll);
        for (std::size_t w = 0; w < workers.size(); ++w) {
            int status = 0;
            if (!finished[w] && waitpid(workers[w], &status, WNOHANG) == workers[w]) {
                finished[w] = true;
                --running;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::ifstream said(scratch / ("error-" + std::to_string(w) + ".txt"), std::ios::binary);
                    std::ostringstream text;
                    text << said.rdbuf();
                    if (error.empty()) {
                        error = text.str().empty() ? "a worker process failed" : text.str();
                    }
                    ok = false;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= nextProgress) {
            Progress(options.progress, shared->done.load(), runs.size());
            nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
        }
    }
    frames = shared->frames.load();
    shared->~Shared();
    munmap(memory, sizeof(Shared));
    if (!ok) {
        return false;
    }
    // Every worker's rows, back in run order.
    std::vector<std::pair<int64_t, std::string>> numbered;
    numbered.reserve(runs.size());
    for (std::size_t w = 0; w < workers.size(); ++w) {
        std::ifstream file(scratch / ("rows-" + std::to_string(w) + ".csv"), std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            numbered.emplace_back(std::stoll(line.substr(0, line.find(','))), line + "\n");
        }
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (numbered.size() != runs.size()) {
        error = "the workers returned " + std::to_string(numbered.size()) + " rows for " +
                std::to_string(runs.size()) + " runs";
        return false;
    }
    for (auto& entry : numbered) {
        rows.push_back(std::move(entry.second));
    }
    return true;
}

#endif

}  // namespace

bool RunSweep(const Sweep& sweep, const std::vector<int64_t>& runs, const SweepRunOptions& options,
              std::vector<std::string>& rows, int64_t& frames, std::string& error) {
    rows.clear();
    frames = 0;
    fs::path scratch;
    if (!MakeScratchFolder(scratch, error)) {
        return false;
    }
    const int jobs = static_cast<int>(std::min<int64_t>(std::max(options.jobs, 1), static_cast<int64_t>(runs.size())));
    bool ok = false;
#if !defined(_WIN32)
    if (jobs > 1) {
        SweepRunOptions workerOptions = options;
        workerOptions.jobs = jobs;
        ok = RunInWorkers(sweep, runs, workerOptions, scratch, rows, frames, error);
    } else {
        ok = RunInThisProcess(sweep, runs, options, scratch, rows, frames, error);
    }
#else
    (void)jobs;
    ok = RunInThisProcess(sweep, runs, options, scratch, rows, frames, error);
#endif
    // The scratch folder is ours alone: made new above.
    std::error_code fault;
    fs::remove_all(scratch, fault);
    return ok;
}

}  // namespace sim
