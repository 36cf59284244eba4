#!/usr/bin/env bash
# Runs a small sweep through the real DLL under Wine (a fresh DLL for every
# run) and through the native simulator, and requires the same runs.csv
# and summary.txt.
#   both_ways_sweep.sh <wine-run.sh> <route_sim.exe> <native route_sim> <sweep file> <work folder>
set -euo pipefail
wine_run="$1" windows_sim="$2" native_sim="$3" sweep="$4" work="$5"
rm -rf "$work"
mkdir -p "$work"
bash "$wine_run" "$windows_sim" sweep --quiet "$sweep" "$work/windows"
"$native_sim" sweep --quiet --jobs 2 "$sweep" "$work/native"
for file in runs.csv summary.txt; do
  if ! cmp "$work/windows/$file" "$work/native/$file"; then
    echo "the Windows DLL sweep and the native sweep differ in $file" >&2
    exit 1
  fi
done
echo "$(basename "$sweep"): $(($(wc -l <"$work/native/runs.csv") - 1)) runs identical both ways"
