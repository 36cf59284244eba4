#!/usr/bin/env bash
# Runs a scenario through the plug-in, prints the run's summary and draws
# its chart.
#   tools/sim/simulate.sh [--native] <scenario> [<run folder>] [route_sim options...]
# By default the Windows simulator drives the real DLL under Wine (build
# both with scripts/build.sh); with --native the simulator linked with the
# plug-in's logic runs instead (built in build/native). SIM_BUILD names
# another build folder. The run folder defaults to build/runs/<scenario>.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

native=0
if [ "${1:-}" = "--native" ]; then
  native=1
  shift
fi
if [ $# -lt 1 ]; then
  sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
scenario="$1"
shift
name="$(basename "$scenario" .scn)"
run="${1:-$here/build/runs/$name}"
[ $# -gt 0 ] && shift

if [ "$native" -eq 1 ]; then
  sim="$here/${SIM_BUILD:-build/native}/tools/sim/route_sim"
  build_hint="cmake -S . -B build/native && cmake --build build/native --target route_sim"
else
  sim="$here/${SIM_BUILD:-build/win32}/tools/sim/route_sim.exe"
  build_hint="bash scripts/build.sh"
fi
if [ ! -x "$sim" ] && [ ! -f "$sim" ]; then
  echo "simulate: $sim is missing; build it first: $build_hint" >&2
  exit 2
fi

status=0
if [ "$native" -eq 1 ]; then
  "$sim" "$@" "$scenario" "$run" || status=$?
else
  bash "$here/scripts/wine-run.sh" --how
  bash "$here/scripts/wine-run.sh" "$sim" "$@" "$scenario" "$run" || status=$?
fi
# 0: ran; 1: ran, but an expectation of the scenario is not met. Anything
# else: nothing ran.
if [ "$status" -gt 1 ]; then
  exit "$status"
fi
if command -v gnuplot >/dev/null 2>&1; then
  (cd "$run" && gnuplot chart.gp)
  echo "Chart: $run/chart.svg"
else
  echo "simulate: gnuplot is missing, so there is no chart (the script is $run/chart.gp)" >&2
fi
echo "Table: $run/frames.csv (one row per frame; events.csv lists the events)"
exit "$status"
