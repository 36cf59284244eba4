#!/usr/bin/env bash
# Line and branch coverage of src/ by the native tests: a map of what the
# tests reach, not a gate. Prints the per-file table and the totals; an HTML
# page per file goes to build/coverage/html/index.html. The Windows-only
# files (dllmain.cpp, profile_win32.cpp) are not part of the native build
# and do not appear. Installs what is missing first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh test
jobs="$(nproc 2>/dev/null || echo 2)"
build=build/coverage
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Debug -DATS_COVERAGE=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
find "$build" -name '*.gcda' -delete  # counts from this run only
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900 >/dev/null || {
  echo "coverage: some tests failed; the figures below still show what ran" >&2
}
mkdir -p "$build/html"
# Branches the compiler adds for exceptions and for code it can prove
# unreachable are left out: they are not decisions of the plug-in.
gcovr --root . --filter 'src/' --object-directory "$build" \
      --exclude-unreachable-branches --exclude-throw-branches \
      --txt - --html-details "$build/html/index.html" --print-summary "$build"
