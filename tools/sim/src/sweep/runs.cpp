// Running a sweep's runs. The plug-in's state is one per process, so the
// native build spreads the runs over worker processes (fork), each with a
// scratch run folder of its own, taking the next few runs from a shared
// counter until none are left and sending their rows through a pipe in
// batches. The parent puts the rows back in run order as they come and
// hands each on at once, so runs.csv is the same whatever the number of
// workers and nothing grows with the number of runs: a worker takes a run
// only while it is less than a window ahead of the rows handed on, which
// bounds the rows waiting for an earlier one. The Windows build loads a
// fresh copy of the DLL for every run, one run after another.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "sweep/sweep.h"
#include "text/paths.h"

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr auto kProgressInterval = std::chrono::seconds(2);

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

void Progress(std::FILE* to, int64_t done, int64_t total) {
    if (to != nullptr) {
        std::fprintf(to, "sweep: %lld of %lld runs\n", static_cast<long long>(done), static_cast<long long>(total));
        std::fflush(to);
    }
}

bool RunInThisProcess(const Sweep& sweep, const RunChoice& choice, const SweepRunOptions& options,
                      const RowTaker& take, const fs::path& scratch, int64_t& frames, std::string& error) {
    WriteFolder folder;
    if (!folder.OpenScratch(PathText(scratch / "run"), error)) {
        return false;
    }
    std::string scratchSettings;
    RunSequence sequence(sweep, choice);
    auto nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
    int64_t done = 0;
    std::string row;
    for (int64_t run = 0; sequence.Next(run);) {
        if (!RunOne(sweep, run, folder, scratchSettings, options.pluginPath, row, frames, error) ||
            !take(row, error)) {
            return false;
        }
        ++done;
        if (std::chrono::steady_clock::now() >= nextProgress) {
            Progress(options.progress, done, sequence.Count());
            nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
        }
    }
    return true;
}

#if !defined(_WIN32)

constexpr int64_t kRunsPerTake = 4;       // runs a worker takes from the counter at once
constexpr int64_t kWindowRuns = 1 << 14;  // how far ahead of the rows handed on a worker may run
// A worker sends its rows in batches of about this size: each send wakes
// the parent, which takes a core from a worker for a moment.
constexpr std::size_t kSendBytes = 1 << 14;
constexpr auto kWindowWait = std::chrono::microseconds(200);
constexpr auto kParentPollMs = 100;
constexpr std::size_t kReadBytes = 1 << 16;

// What the workers and the parent share: the next run to take, the rows
// the parent has handed on (the window's start), and the frames run.
struct Shared {
    alignas(64) std::atomic<int64_t> next{0};
    alignas(64) std::atomic<int64_t> handedOn{0};
    alignas(64) std::atomic<int64_t> frames{0};
};

// A row on its way from a worker to the parent: its place among the
// sweep's runs and its length, then its bytes.
struct RecordHead {
    int64_t position;
    uint64_t bytes;
};

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A worker's life: take runs until none are left, send their rows, and
// leave without running any of the parent's exit handlers. It ends with
// the parent, should the parent end first.
[[noreturn]] void Work(const Sweep& sweep, const RunChoice& choice, const std::string& pluginPath,
                       const fs::path& scratch, int worker, pid_t parent, int out, Shared& shared) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    WriteFolder folder;
    RunSequence sequence(sweep, choice);
    const int64_t total = sequence.Count();
    std::string scratchSettings;
    std::string error;
    std::string row;
    std::string batch;
    bool ok = getppid() == parent && folder.OpenScratch(PathText(scratch / ("run-" + std::to_string(worker))), error);
    const auto send = [&]() {
        ok = ok && WriteAll(out, batch);
        batch.clear();
    };
    while (ok) {
        const int64_t first = shared.next.fetch_add(kRunsPerTake);
        if (first >= total) {
            break;
        }
        if (first - shared.handedOn.load() >= kWindowRuns) {
            // Rows held back here may be the ones the window waits for.
            send();
            while (ok && first - shared.handedOn.load() >= kWindowRuns) {
                std::this_thread::sleep_for(kWindowWait);
                ok = getppid() == parent;
            }
        }
        for (int64_t position = first; ok && position < std::min(total, first + kRunsPerTake); ++position) {
            int64_t frames = 0;
            ok = RunOne(sweep, sequence.At(position), folder, scratchSettings, pluginPath, row, frames, error);
            const RecordHead head{position, row.size()};
            batch.append(reinterpret_cast<const char*>(&head), sizeof head);
            batch += row;
            shared.frames.fetch_add(frames);
        }
        if (batch.size() >= kSendBytes) {
            send();
        }
    }
    send();
    if (!ok) {
        std::ofstream(scratch / ("error-" + std::to_string(worker) + ".txt"), std::ios::binary)
            << (error.empty() ? std::string("a worker could not send its rows") : error);
    }
    close(out);
    _exit(ok ? 0 : 1);
}

// The parent's side: the workers' pipes, read as they fill, and the rows
// that wait for an earlier one, in a ring as long as the window.
class RowGatherer {
public:
    RowGatherer(int64_t total, Shared& shared) : total_(total), shared_(shared), ring_(kRingSize), held_(kRingSize) {}

    // Takes what a worker sent; false with `error` at a broken record.
    bool Take(std::string& pending, const RowTaker& take, std::string& error) {
        std::size_t at = 0;
        while (pending.size() - at >= sizeof(RecordHead)) {
            RecordHead head{};
            std::memcpy(&head, pending.data() + at, sizeof head);
            if (pending.size() - at - sizeof head < head.bytes) {
                break;
            }
            if (head.position < handedOn_ || head.position >= handedOn_ + kRingSize || head.position >= total_) {
                error = "a worker sent a row out of its window";
                return false;
            }
            const std::size_t slot = static_cast<std::size_t>(head.position % kRingSize);
            ring_[slot].assign(pending, at + sizeof head, head.bytes);
            held_[slot] = 1;
            at += sizeof head + head.bytes;
        }
        pending.erase(0, at);
        // Every row whose turn has come, in run order.
        for (std::size_t slot = static_cast<std::size_t>(handedOn_ % kRingSize); held_[slot] != 0;
             slot = static_cast<std::size_t>(handedOn_ % kRingSize)) {
            held_[slot] = 0;
            if (!take(ring_[slot], error)) {
                return false;
            }
            shared_.handedOn.store(++handedOn_);
        }
        return true;
    }
    int64_t handedOn() const { return handedOn_; }

private:
    static constexpr int64_t kRingSize = kWindowRuns + kRunsPerTake;
    int64_t total_;
    Shared& shared_;
    int64_t handedOn_ = 0;
    std::vector<std::string> ring_;
    std::vector<char> held_;
};

// Waits for a worker to end; false with what it said when it failed.
bool Reap(pid_t worker, const fs::path& scratch, std::size_t index, char& reaped, std::string& error) {
    int status = 0;
    waitpid(worker, &status, 0);
    reaped = 1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    std::ifstream said(scratch / ("error-" + std::to_string(index) + ".txt"), std::ios::binary);
    std::ostringstream text;
    text << said.rdbuf();
    error = text.str().empty() ? "a worker process failed" : text.str();
    return false;
}

bool RunInWorkers(const Sweep& sweep, const RunChoice& choice, const SweepRunOptions& options, const RowTaker& take,
                  const fs::path& scratch, int64_t& frames, std::string& error) {
    const int64_t total = RunSequence(sweep, choice).Count();
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = "cannot share memory with the worker processes";
        return false;
    }
    Shared* shared = new (memory) Shared;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t parent = getpid();
    std::vector<pid_t> workers;
    std::vector<pollfd> pipes;
    for (int worker = 0; worker < options.jobs; ++worker) {
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0) {
            error = "cannot open a pipe to a worker process";
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            for (const pollfd& other : pipes) {
                close(other.fd);
            }
            Work(sweep, choice, options.pluginPath, scratch, worker, parent, ends[1], *shared);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            error = "cannot start a worker process";
            break;
        }
        workers.push_back(pid);
        pipes.push_back(pollfd{ends[0], POLLIN, 0});
    }
    RowGatherer gatherer(total, *shared);
    std::vector<char> reaped(workers.size(), 0);
    std::vector<std::string> pending(pipes.size());
    std::vector<char> buffer(kReadBytes);
    std::size_t open = pipes.size();
    bool ok = error.empty();
    auto nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
    while (ok && open > 0) {
        if (poll(pipes.data(), pipes.size(), kParentPollMs) < 0 && errno != EINTR) {
            error = "cannot wait for the worker processes";
            ok = false;
        }
        for (std::size_t w = 0; ok && w < pipes.size(); ++w) {
            if (pipes[w].fd < 0 || pipes[w].revents == 0) {
                continue;
            }
            const ssize_t n = read(pipes[w].fd, buffer.data(), buffer.size());
            if (n > 0) {
                pending[w].append(buffer.data(), static_cast<std::size_t>(n));
                ok = gatherer.Take(pending[w], take, error);
            } else if (n == 0 || errno != EINTR) {
                // The worker is done, or died: a failed one stops the sweep
                // at once, since the others would wait for its rows.
                close(pipes[w].fd);
                pipes[w].fd = -1;  // poll passes it over
                --open;
                ok = Reap(workers[w], scratch, w, reaped[w], error);
            }
        }
        if (std::chrono::steady_clock::now() >= nextProgress) {
            Progress(options.progress, gatherer.handedOn(), total);
            nextProgress = std::chrono::steady_clock::now() + kProgressInterval;
        }
    }
    for (std::size_t w = 0; w < workers.size(); ++w) {
        if (pipes[w].fd >= 0) {
            close(pipes[w].fd);
        }
        if (reaped[w] == 0) {
            if (!ok) {
                kill(workers[w], SIGTERM);  // our own child, by its id
            }
            std::string ignored;
            ok = Reap(workers[w], scratch, w, reaped[w], ok ? error : ignored) && ok;
        }
    }
    if (ok && gatherer.handedOn() != total) {
        error = "the workers returned " + std::to_string(gatherer.handedOn()) + " rows for " + std::to_string(total) +
                " runs";
        ok = false;
    }
    frames = shared->frames.load();
    shared->~Shared();
    munmap(memory, sizeof(Shared));
    return ok;
}

#endif

}  // namespace

// A folder of the simulator's own under the system's temporary folder: made new here,
// so that nothing of anyone else's is in it.
bool MakeScratchFolder(const std::string& prefix, fs::path& folder, std::string& error) {
    std::error_code fault;
    const fs::path temp = fs::temp_directory_path(fault);
    if (fault) {
        error = "no temporary folder: " + fault.message();
        return false;
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        folder = temp / (prefix + std::to_string(stamp) + "-" + std::to_string(attempt));
        if (fs::create_directory(folder, fault)) {
            return true;
        }
    }
    error = "cannot make a scratch folder in " + PathText(temp);
    return false;
}

bool RunSweep(const Sweep& sweep, const RunChoice& choice, const SweepRunOptions& options, const RowTaker& take,
              int64_t& frames, std::string& error) {
    frames = 0;
    fs::path scratch;
    if (!MakeScratchFolder("route-sim-sweep-", scratch, error)) {
        return false;
    }
    const int64_t total = RunSequence(sweep, choice).Count();
    const int jobs = static_cast<int>(std::min<int64_t>(std::max(options.jobs, 1), std::max<int64_t>(total, 1)));
    bool ok = false;
#if !defined(_WIN32)
    if (jobs > 1) {
        SweepRunOptions workerOptions = options;
        workerOptions.jobs = jobs;
        ok = RunInWorkers(sweep, choice, workerOptions, take, scratch, frames, error);
    } else {
        ok = RunInThisProcess(sweep, choice, options, take, scratch, frames, error);
    }
#else
    (void)jobs;
    ok = RunInThisProcess(sweep, choice, options, take, scratch, frames, error);
#endif
    // The scratch folder is ours alone: made new above.
    std::error_code fault;
    fs::remove_all(scratch, fault);
    return ok;
}

}  // namespace sim
