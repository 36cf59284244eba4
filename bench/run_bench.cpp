// The cost of a whole simulator run without its table, as a sweep makes
// thousands of them: a train approaching a signal at stop at 60 frames a
// second for a minute. Reports frames per second on one core; the sweep's
// own timing (route_sim sweep --jobs n) shows how it scales over cores.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "run/run.h"
#include "scenario/scenario.h"

namespace {

namespace fs = std::filesystem;

// A careless driver holds the speed towards a signal at stop; the plug-in
// brakes the train to a standstill before it, and it stands for the rest
// of the minute.
std::string Approach(int speedKmh) {
    return "frame 60 fps\nend 60 s\n"
           "vehicle brake-notches 8\nvehicle power-notches 4\nvehicle power 1.2 2.0 2.6 3.0 km/h/s\n"
           "vehicle power-fade 40 km/h\nvehicle brakes 0.4 0.8 1.2 1.6 2.0 2.4 2.8 3.2 km/h/s\n"
           "vehicle emergency 4.5 km/h/s\nvehicle resistance 0.02 0.000004\n"
           "start speed " + std::to_string(speedKmh) + " brake 0\n"
           "signal S1 at 1200 m stop\nbeacon 200 m type 3 signal S1 payload 7\n"
           "beacon 1190 m type 3 signal S1 payload 7\nmark P1 at 1100 m\n"
           "at 0 s hold " + std::to_string(speedKmh) + "\n";
}

void RunWithoutTable(benchmark::State& state) {
    sim::Scenario scenario;
    std::string error;
    if (!sim::ParseScenario(Approach(static_cast<int>(state.range(0))), "bench.scn", scenario, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("route_sim_run_bench_" + std::to_string(state.range(0)));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // As a sweep's worker runs it: a scratch folder of its own, no files
    // but the settings.
    std::string scratchSettings;
    sim::WriteFolder runFolder;
    if (!runFolder.OpenScratch(folder.string(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::RunOptions options;
    options.folder = &runFolder;
    options.scratchSettings = &scratchSettings;
    int64_t frames = 0;
    for (auto _ : state) {
        sim::RunResult result;
        if (!sim::RunScenario(scenario, options, result, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        frames += result.frames;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    fs::remove_all(folder);
}

}  // namespace

// Entry speeds: the faster train spends less of the minute standing.
BENCHMARK(RunWithoutTable)->Arg(40)->Arg(120)->Unit(benchmark::kMillisecond);
