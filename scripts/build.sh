#!/usr/bin/env bash
# Builds the 32-bit Windows plug-in DLL. Installs what is missing first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh build
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build/win32 --no-warn-unused-cli --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/win32 -j "$jobs" --target ats_plugin >/dev/null
echo "Built the plug-in: $here/build/win32/AtsPlugin.dll"
