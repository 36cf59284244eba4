#!/usr/bin/env bash
# How far the layout check can be trusted: random layouts checked and then
# driven by a careless driver through the plug-in's logic (native build).
#   bash scripts/check-soundness.sh [count] [seed]
# prints "soundness: N layouts, K false safe, precision P%" and keeps every
# false-safe layout (and every layout with a signal passed or a limit
# overrun that has no error of its own) as a scenario file in
# build/soundness/. Installs what is missing first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-10000}"
seed="${2:-1}"
# A build of its own without the tests, which need libraries and tools this
# run does not (the test command's build/native keeps its tests).
build="$root/build/soundness-tool"
bash "$root/scripts/setup.sh" native
echo "check-soundness: building check_soundness in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target check_soundness >/dev/null
exec "$build/tools/sim/check_soundness" --count "$count" --seed "$seed" --out "$root/build/soundness" --rules
