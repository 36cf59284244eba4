#!/usr/bin/env bash
# Runs a scenario through the plug-in, prints the run's summary and draws
# its chart; or checks its layout, or draws the curves of its layout, or
# makes the report pages of scenarios, sweeps and folders of them.
#   tools/sim/simulate.sh [--native] <scenario> [<run folder>] [route_sim options...]
#   tools/sim/simulate.sh check [--native] <scenario> [--strict] [--settings <ini>]
#   tools/sim/simulate.sh curves [--native] <scenario> [<folder>] [--settings <ini>]
#   tools/sim/simulate.sh report [--native] <scenario, sweep or folder>... [<out folder>]
# Options may stand anywhere. By default the Windows simulator drives the
# real DLL under Wine (build both with scripts/build.sh); with --native the
# simulator linked with the plug-in's logic runs instead (built in
# build/native). SIM_BUILD names another build folder (absolute, or
# relative to the project). The run folder defaults to
# build/runs/<scenario name> (curves: build/curves/<scenario name>); it must
# be new, empty or one that an earlier run made. A report of one scenario,
# sweep or folder goes by default into build/report/<its name>; of more,
# the last one named is the out folder. route_sim's options
# (--check, --strict, --quiet, --settings <ini>, --table=full|none|every
# <n>, --chart-x distance|time, --plugin <dll>, --jobs <n>) pass through;
# `route_sim --help` describes them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

usage() { sed -n '2,20p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

native=0
options=()
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --native) native=1 ;;
    -h | --help) usage; exit 0 ;;
    # Options that take the next word as their value.
    --plugin | --settings | --table | --table=every | --chart-x | --jobs)
      if [ $# -lt 2 ]; then
        echo "simulate: $1 needs a value" >&2
        exit 2
      fi
      options+=("$1" "$2")
      shift ;;
    -*) options+=("$1") ;;
    *) positional+=("$1") ;;
  esac
  shift
done
# The command word is the first word that is not an option, so that
# "--native curves x.scn" works as well as "curves --native x.scn" (a
# scenario file named like a command is given as ./check).
command=run
case "${positional[0]:-}" in
  check | curves | report) command="${positional[0]}"; positional=("${positional[@]:1}") ;;
esac
if [ "$command" = report ]; then
  if [ "${#positional[@]}" -lt 1 ]; then
    usage >&2
    exit 2
  fi
  if [ "${#positional[@]}" -eq 1 ]; then
    named="$(basename "${positional[0]}")"
    named="${named%.scn}"
    named="${named%.sweep}"
    case "$named" in
      "" | . | ..) named=report ;;
    esac
    positional+=("$here/build/report/$named")
  fi
elif [ "${#positional[@]}" -lt 1 ] || [ "${#positional[@]}" -gt 2 ] ||
   { [ "$command" = check ] && [ "${#positional[@]}" -gt 1 ]; }; then
  usage >&2
  exit 2
fi
scenario="${positional[0]}"
name="$(basename "$scenario" .scn)"
[ "$command" = report ] && name=report
# A name of dots ("...scn" less ".scn" is "..") would make the default
# folder a folder above build/runs: such a scenario's whole file name is
# used instead.
case "$name" in
  "" | . | ..) name="$(basename "$scenario")" ;;
esac
if [ "$command" = curves ]; then
  run="${positional[1]:-$here/build/curves/$name}"
else
  run="${positional[1]:-$here/build/runs/$name}"
fi

if [ "$native" -eq 1 ]; then
  build="${SIM_BUILD:-build/native}"
  program=route_sim
  build_hint="bash scripts/setup.sh test && cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build/native --target route_sim"
else
  build="${SIM_BUILD:-build/win32}"
  program=route_sim.exe
  build_hint="bash scripts/build.sh"
fi
case "$build" in
  /*) sim="$build/tools/sim/$program" ;;
  *) sim="$here/$build/tools/sim/$program" ;;
esac
if [ ! -f "$sim" ]; then
  echo "simulate: $sim is missing; build it first: $build_hint" >&2
  exit 2
fi

status=0
launch=("$sim")
if [ "$native" -eq 0 ]; then
  bash "$here/scripts/wine-run.sh" --how
  # This script draws the charts with the system's gnuplot: the Windows
  # program only writes their scripts.
  launch=(env ROUTE_SIM_CHARTS=scripts bash "$here/scripts/wine-run.sh" "$sim")
fi
if [ "$command" = check ]; then
  "${launch[@]}" check "${options[@]}" "$scenario" || status=$?
  exit "$status"
fi
if [ "$command" = report ]; then
  "${launch[@]}" report "${options[@]}" -- "${positional[@]}" || status=$?
  exit "$status"
fi
if [ "$command" = curves ]; then
  "${launch[@]}" curves "${options[@]}" "$scenario" "$run" || status=$?
  if [ "$status" -ne 0 ]; then
    exit "$status"
  fi
  if command -v gnuplot >/dev/null 2>&1; then
    (cd "$run" && gnuplot curves.gp)
    echo "Chart: $run/curves.svg"
  else
    echo "simulate: gnuplot is missing, so there is no chart (the script is $run/curves.gp)" >&2
  fi
  exit 0
fi
"${launch[@]}" "${options[@]}" -- "$scenario" "$run" || status=$?
# 0: ran; 1: ran, but an expectation of the scenario is not met. Anything
# else: nothing ran.
if [ "$status" -gt 1 ]; then
  exit "$status"
fi
if [ ! -f "$run/chart.gp" ]; then
  echo "No chart: the run wrote no table (--table=none)."
elif command -v gnuplot >/dev/null 2>&1; then
  # The script is the simulator's own, with every text from the scenario
  # written as inert string constants.
  (cd "$run" && gnuplot chart.gp)
  echo "Chart: $run/chart.svg"
else
  echo "simulate: gnuplot is missing, so there is no chart (the script is $run/chart.gp)" >&2
fi
if [ -f "$run/frames.csv" ]; then
  echo "Table: $run/frames.csv (one row per frame; events.csv lists the events)"
else
  echo "Events: $run/events.csv"
fi
exit "$status"
