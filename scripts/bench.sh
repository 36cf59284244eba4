#!/usr/bin/env bash
# Measures the cost of one frame (Elapse) with nothing and with everything
# in force, the floor of the busy one (its square roots and divisions
# alone), and of one beacon (SetBeaconData), natively with the same
# optimisation as the tested builds. Extra arguments go to Google Benchmark,
# e.g. --benchmark_repetitions=5. Installs what is missing first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh test
build=build/bench
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target frame_bench >/dev/null
"$build/bench/frame_bench" "$@"
