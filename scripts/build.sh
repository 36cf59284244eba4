#!/usr/bin/env bash
# The main command. Installs what is missing, builds the 32-bit Windows
# plug-in DLL and the route simulator (a Windows program), runs the sample
# route, the approach to a signal at stop, through the real DLL under Wine,
# and draws its chart. Fails if the run does not go as the sample expects.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh build
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build/win32 --no-warn-unused-cli --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/win32 -j "$jobs" --target ats_plugin route_sim >/dev/null
echo "Built the plug-in: $here/build/win32/AtsPlugin.dll"
echo "Built the route simulator: $here/build/win32/tools/sim/route_sim.exe"
echo
bash tools/sim/simulate.sh tools/sim/scenarios/signal-stop.scn "$here/build/runs/signal-stop" --check
