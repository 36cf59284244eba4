#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests with a short
# benchmark pass, the report pages in a headless browser, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer and again under
# ThreadSanitizer, short libFuzzer runs, clang-tidy and cppcheck
# over src/, the 32-bit and the 64-bit DLL's tests under Wine with their
# export tables; then makes the release package and runs the simulator
# from it under Wine, in folders named in three scripts, against the Linux
# build. Installs what is missing first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh test
jobs="$(nproc 2>/dev/null || echo 2)"

run_configuration() {  # run_configuration <name> <cmake arguments...>
  local name="$1"
  shift
  echo "=== $name: configure and build"
  cmake -S . -B "build/$name" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs" >/dev/null
  echo "=== $name: tests"
  ctest --test-dir "build/$name" -j "$jobs" --output-on-failure --timeout 900
}

run_configuration native
echo "=== report pages: browser tests"
bash tools/sim/web/tests/run.sh build/native
run_configuration sanitize -DATS_SANITIZE=ON
run_configuration thread -DATS_THREAD_SANITIZE=ON
run_configuration fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DATS_FUZZ=ON
run_configuration analysis -DATS_ANALYSIS=ON
echo "=== $(bash scripts/wine-run.sh --how)"
run_configuration win32 --toolchain cmake/mingw-i686.cmake
run_configuration win64 --toolchain cmake/mingw-x86_64.cmake
echo "=== release package"
bash scripts/package.sh
echo "=== the release package's simulator under Wine"
python3 tools/sim/tests/windows_package.py build/package/zip/AtsPlugin-*.zip build/native/tools/sim/route_sim \
        scripts/wine-run.sh "$(command -v x86_64-w64-mingw32-objdump)" build/package-test
echo "=== all configurations passed"
