#!/usr/bin/env bash
# Long fuzz runs, beyond the short ones in scripts/test.sh: each fuzzer for
# the given number of seconds (default 600), starting from the committed
# corpus. New inputs are kept in build/fuzz-long/fuzz/<name>-found; a failing
# input is written there as <name>-crash-... and the run stops.
#   bash scripts/fuzz.sh [seconds] [host_calls|settings_file ...]
# To grow the committed corpus from what a run found:
#   build/fuzz-long/fuzz/<name> -merge=1 -use_counters=0 fuzz/corpus/<name> build/fuzz-long/fuzz/<name>-found
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh test
seconds="${1:-600}"
shift || true
fuzzers=("$@")
[ "${#fuzzers[@]}" -gt 0 ] || fuzzers=(host_calls settings_file)
build=build/fuzz-long
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DATS_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
for name in "${fuzzers[@]}"; do
  found="$build/fuzz/$name-found"
  mkdir -p "$found"
  dictionary=()
  [ -f "fuzz/$name.dict" ] && dictionary=(-dict="fuzz/$name.dict")
  echo "=== $name: $seconds s"
  log="$build/fuzz/$name.log"
  status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz/$name-" "${dictionary[@]}" "$found" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    echo "=== $name: failed; the input is in $build/fuzz/ (log: $log)" >&2
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$log"
done
