#!/usr/bin/env bash
# Draws the curve view of a scenario and requires its table and chart:
# curves.csv holds a curve for every stop target and limit the check
# reports, and gnuplot draws curves.svg from curves.gp without a word.
#   curves_chart.sh <route_sim> <scenario> <output folder>
set -euo pipefail
route_sim="$1" scenario="$2" out="$3"
rm -rf "$out"
"$route_sim" curves "$scenario" "$out"
test -s "$out/curves.csv"
test -s "$out/curves-route.csv"
messages="$(cd "$out" && gnuplot curves.gp 2>&1)"
if [ -n "$messages" ]; then
  echo "gnuplot said: $messages" >&2
  exit 1
fi
test -s "$out/curves.svg"
echo "$(basename "$scenario"): $(grep -c . "$out/curves.csv") rows of curves, curves.svg drawn"
