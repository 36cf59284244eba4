#!/usr/bin/env bash
# Makes the release ZIP: the 32-bit and 64-bit plug-in DLLs, each with its
# default settings file; the route simulator for Windows beside them
# (route_sim.exe, 64-bit, and route_sim32.exe, 32-bit), with the sample
# scenarios and sweep; the user documentation and the README. Prints the
# ZIP's path and its contents. Installs what is missing first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh package
jobs="$(nproc 2>/dev/null || echo 2)"
out=build/package

build() {  # build <folder> "<targets>" <cmake arguments...>
  local folder="$1" targets
  read -ra targets <<<"$2"
  shift 2
  cmake -S . -B "$out/$folder" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$out/$folder" -j "$jobs" --target "${targets[@]}" >/dev/null
}
build win32 "ats_plugin route_sim" --toolchain cmake/mingw-i686.cmake
build win64 "ats_plugin route_sim" --toolchain cmake/mingw-x86_64.cmake
build native default_settings

cmake -S cmake/package -B "$out/zip" --no-warn-unused-cli \
      -DATS_SOURCE_DIR="$here" \
      -DATS_DLLS="$here/$out/win32/AtsPlugin.dll;$here/$out/win64/AtsPlugin_x64.dll" \
      -DATS_SIMULATORS="$here/$out/win64/tools/sim/route_sim.exe;$here/$out/win32/tools/sim/route_sim.exe" \
      -DATS_SETTINGS_WRITER="$here/$out/native/default_settings" \
      -DATS_STRIP="$(command -v x86_64-w64-mingw32-strip)" >/dev/null
cmake --build "$out/zip" >/dev/null
(cd "$out/zip" && cpack --config CPackConfig.cmake >/dev/null)
zip="$(ls "$out"/zip/AtsPlugin-*.zip)"
cmake -E tar tf "$zip"
echo "Release package: $here/$zip"
