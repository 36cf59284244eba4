#!/usr/bin/env bash
# Runs a scenario through the real DLL under Wine and through the native
# simulator, checks the scenario's expectations both times, and requires
# the two runs to agree byte for byte; so must both builds' layout check
# and curve view, which compute with the plug-in's curve functions.
#   both_ways.sh <wine-run.sh> <route_sim.exe> <native route_sim> <scenario> <run folder>
set -euo pipefail
wine_run="$1" windows_sim="$2" native_sim="$3" scenario="$4" runs="$5"
bash "$wine_run" "$windows_sim" --check --quiet "$scenario" "$runs/windows"
"$native_sim" --check --quiet "$scenario" "$runs/native"
for file in frames.csv events.csv; do
  if ! cmp "$runs/windows/$file" "$runs/native/$file"; then
    echo "the Windows DLL run and the native run differ in $file" >&2
    exit 1
  fi
done
bash "$wine_run" "$windows_sim" curves "$scenario" "$runs/windows" >/dev/null
"$native_sim" curves "$scenario" "$runs/native" >/dev/null
if ! cmp "$runs/windows/curves.csv" "$runs/native/curves.csv"; then
  echo "the two builds' curve views differ" >&2
  exit 1
fi
bash "$wine_run" "$windows_sim" check "$scenario" | tr -d '\r' >"$runs/windows-check.txt"
"$native_sim" check "$scenario" >"$runs/native-check.txt"
if ! cmp "$runs/windows-check.txt" "$runs/native-check.txt"; then
  echo "the two builds' layout checks differ" >&2
  exit 1
fi
echo "$(basename "$scenario"): expectations met both ways, $(($(wc -l <"$runs/native/frames.csv") - 1)) frames, curves and check identical"
