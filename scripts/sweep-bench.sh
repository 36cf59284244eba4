#!/usr/bin/env bash
# Measures the native sweep's scaling: a sweep of a million runs of twenty
# seconds (bench/scale/million.sweep, 600 million frames; or the sweep file
# given) in 1, 2, 4, ... worker processes up to one per core, and prints
# the time and frames per second of each and the speed-up over one
# process, with the machine's load before and after (other work on the
# machine takes cores from the sweep), and the processor time a run takes
# in each: where it grows with the processes, they get in each other's way
# (memory, the kernel); where only the wall clock lags, other work had
# the cores. Also runs the one-run benchmark (bench/run_bench). Installs
# what is missing first.
#   scripts/sweep-bench.sh [<sweep file>]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
sweep="${1:-bench/scale/million.sweep}"
bash scripts/setup.sh test
build=build/bench
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target route_sim run_bench >/dev/null
"$build/bench/run_bench"
cores="$(nproc 2>/dev/null || echo 2)"
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "Sweep of $sweep on $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')):"
echo "  load average before: $(load)"
mkdir -p "$build/sweeps"
one=""
jobs=1
while :; do
  out="$build/sweeps/scale-$jobs"
  rm -rf "$out"
  # bash's time: the wall clock, and the processor time of route_sim and
  # of every worker it waited for.
  TIMEFORMAT="%U %S"
  { time "$build/tools/sim/route_sim" sweep --jobs "$jobs" "$sweep" "$out" >"$build/sweeps/scale.out"; } 2>"$build/sweeps/scale.time"
  line="$(tail -n 1 "$build/sweeps/scale.out")"
  runs="$(echo "$line" | sed -n 's/^Ran \([0-9]*\) runs.*/\1/p')"
  seconds="$(echo "$line" | sed -n 's/.* in \([0-9.]*\) s:.*/\1/p')"
  rate="$(echo "$line" | sed -n 's/.*: \([0-9.]*\) million frames a second.*/\1/p')"
  one="${one:-$rate}"
  echo "  $jobs processes: $seconds s, $rate million frames a second; $(awk -v r="$rate" -v o="$one" -v j="$jobs" \
    'BEGIN { printf "%.2f times one process (%.2f per process)", r / o, r / o / j }'); $(tail -n 1 \
    "$build/sweeps/scale.time" | awk -v n="$runs" '{ printf "%.1f us of processor time a run", ($1 + $2) / n * 1e6 }')"
  rm -rf "$out"  # runs.csv of a million runs is about 60 MB
  [ "$jobs" -ge "$cores" ] && break
  jobs=$((jobs * 2 > cores ? cores : jobs * 2))
done
echo "  load average after: $(load)"
