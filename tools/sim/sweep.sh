#!/usr/bin/env bash
# Runs a sweep (a safety envelope over many runs of one scenario), prints
# its summary and draws its charts.
#   tools/sim/sweep.sh [--windows] <sweep file> [<out folder>] [route_sim sweep options...]
# Options may stand anywhere. By default the native simulator runs the
# sweep on every core (build it with: cmake -S . -B build/native &&
# cmake --build build/native --target route_sim); with --windows the
# Windows simulator drives the real DLL under Wine, one run after another
# (build it with scripts/build.sh). SIM_BUILD names another build folder.
# The out folder defaults to build/sweeps/<sweep name>; it must be new,
# empty or one that an earlier sweep made. route_sim sweep's options
# (--check, --quiet, --sample <n>, --shard <k>/<n>, --jobs <n>, --plugin
# <dll>) pass through; `route_sim sweep --help` describes them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

usage() { sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

windows=0
options=()
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1 ;;
    -h | --help) usage; exit 0 ;;
    # Options that take the next word as their value.
    --sample | --shard | --jobs | --plugin)
      if [ $# -lt 2 ]; then
        echo "sweep: $1 needs a value" >&2
        exit 2
      fi
      options+=("$1" "$2")
      shift ;;
    -*) options+=("$1") ;;
    *) positional+=("$1") ;;
  esac
  shift
done
if [ "${#positional[@]}" -lt 1 ] || [ "${#positional[@]}" -gt 2 ]; then
  usage >&2
  exit 2
fi
sweep="${positional[0]}"
name="$(basename "$sweep" .sweep)"
# A name of dots ("...sweep" less ".sweep" is "..") would make the default
# folder a folder above build/sweeps: such a file's whole name is used.
case "$name" in
  "" | . | ..) name="$(basename "$sweep")" ;;
esac
out="${positional[1]:-$here/build/sweeps/$name}"

if [ "$windows" -eq 1 ]; then
  build="${SIM_BUILD:-build/win32}"
  program=route_sim.exe
  build_hint="bash scripts/build.sh"
else
  build="${SIM_BUILD:-build/native}"
  program=route_sim
  build_hint="cmake -S . -B build/native && cmake --build build/native --target route_sim"
fi
case "$build" in
  /*) sim="$build/tools/sim/$program" ;;
  *) sim="$here/$build/tools/sim/$program" ;;
esac
if [ ! -f "$sim" ]; then
  echo "sweep: $sim is missing; build it first: $build_hint" >&2
  exit 2
fi

status=0
if [ "$windows" -eq 1 ]; then
  bash "$here/scripts/wine-run.sh" --how
  # This script draws the charts with the system's gnuplot: the Windows
  # program only writes their scripts.
  ROUTE_SIM_CHARTS=scripts bash "$here/scripts/wine-run.sh" "$sim" sweep "${options[@]}" -- "$sweep" "$out" ||
    status=$?
else
  "$sim" sweep "${options[@]}" -- "$sweep" "$out" || status=$?
fi
# 0: ran; 1: ran, but a run failed the check. Anything else: nothing ran.
if [ "$status" -gt 1 ]; then
  exit "$status"
fi
if [ ! -f "$out/heatmap.gp" ]; then
  echo "No charts: no signal at stop was reached or passed."
elif command -v gnuplot >/dev/null 2>&1; then
  # The scripts are the simulator's own, with every text from the sweep
  # and the scenario written as inert string constants.
  (cd "$out" && gnuplot heatmap.gp && gnuplot margin.gp)
  echo "Charts: $out/heatmap.svg, $out/margin.svg"
else
  echo "sweep: gnuplot is missing, so there are no charts (the scripts are in $out)" >&2
fi
exit "$status"
