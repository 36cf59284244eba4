#!/usr/bin/env bash
# route_sim.exe draws its charts with gnuplot where gnuplot is on the PATH
# (here a stand-in that writes each chart), and without it says once how
# to get them, the rest written as usual; run by a script that draws them
# (ROUTE_SIM_CHARTS=scripts), it only writes their scripts.
#   windows_charts.sh <wine-run.sh> <route_sim.exe> <folder of the stand-in gnuplot.exe> <scenario> <work folder>
set -euo pipefail
wine_run="$1" windows_sim="$2" stand_in="$3" scenario="$4" work="$5"
rm -rf "$work"
mkdir -p "$work"
windows() { printf 'Z:%s' "${1//\//\\}"; }
fail() { # Run by a script that draws the charts itself: only their scripts, and not a word.
out="$(cd "$work" && ROUTE_SIM_CHARTS=scripts WINEPATH="$(windows "$stand_in")" bash "$wine_run" "$windows_sim" \
         curves "$scenario" scripts-only | tr -d '\r')"
[ -f "$work/scripts-only/curves.gp" ] && [ ! -e "$work/scripts-only/curves.svg" ] || fail "ROUTE_SIM_CHARTS=scripts drew"
! grep -q "Chart\|No chart" <<<"$out" || fail "ROUTE_SIM_CHARTS=scripts spoke: $out"
echo "windows charts: $*" >&2; exit 1; }

out="$(cd "$work" && WINEPATH="$(windows "$stand_in")" bash "$wine_run" "$windows_sim" curves "$scenario" drawn | tr -d '\r')"
[ -f "$work/drawn/curves.svg" ] || fail "no curves.svg with gnuplot on the PATH: $out"
grep -qF "Chart: $(windows "$work")\\drawn\\curves.svg" <<<"$out" || fail "no line naming the chart: $out"

out="$(cd "$work" && bash "$wine_run" "$windows_sim" curves "$scenario" undrawn | tr -d '\r')"
[ -f "$work/undrawn/curves.csv" ] && [ ! -e "$work/undrawn/curves.svg" ] || fail "without gnuplot: $out"
[ "$(grep -c "No chart drawn: gnuplot is not installed" <<<"$out")" = 1 ] || fail "not said once: $out"
# Run by a script that draws the charts itself: only their scripts, and not a word.
out="$(cd "$work" && ROUTE_SIM_CHARTS=scripts WINEPATH="$(windows "$stand_in")" bash "$wine_run" "$windows_sim" \
         curves "$scenario" scripts-only | tr -d '\r')"
[ -f "$work/scripts-only/curves.gp" ] && [ ! -e "$work/scripts-only/curves.svg" ] || fail "ROUTE_SIM_CHARTS=scripts drew"
! grep -q "Chart\|No chart" <<<"$out" || fail "ROUTE_SIM_CHARTS=scripts spoke: $out"
echo "windows charts: drawn with gnuplot on the PATH, and said once how to get them without it"
