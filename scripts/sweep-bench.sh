#!/usr/bin/env bash
# Measures the native sweep: 10 000 runs of a minute at 60 frames a second
# (bench/envelope.sweep) in 1, 2, 4, ... worker processes up to one per
# core, and prints the frames per second of each and the scaling from one
# process. Also runs the one-run benchmark (bench/run_bench). Installs what
# is missing first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh test
build=build/bench
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target route_sim run_bench >/dev/null
"$build/bench/run_bench"
cores="$(nproc 2>/dev/null || echo 2)"
echo "Sweep of bench/envelope.sweep on $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')):"
one=""
jobs=1
while :; do
  out="$build/sweeps/envelope-$jobs"
  rm -rf "$out"
  line="$("$build/tools/sim/route_sim" sweep --jobs "$jobs" bench/envelope.sweep "$out" | tail -n 1)"
  rate="$(echo "$line" | sed -n 's/.*: \([0-9.]*\) million frames a second.*/\1/p')"
  one="${one:-$rate}"
  echo "  $jobs processes: $line; $(awk -v r="$rate" -v o="$one" -v j="$jobs" \
    'BEGIN { printf "%.2f times one process, %.2f million frames a second per process", r / o, r / j }')"
  [ "$jobs" -ge "$cores" ] && break
  jobs=$((jobs * 2 > cores ? cores : jobs * 2))
done
