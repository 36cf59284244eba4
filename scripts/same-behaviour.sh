#!/usr/bin/env bash
# Shows that a change to the simulator or the plug-in changed no behaviour:
# builds the native route simulator of a git revision (in a temporary
# worktree) and of the working tree, runs both over the same inputs and
# compares every file they write, byte for byte.
#
#   bash scripts/same-behaviour.sh [<git revision>]    (default: HEAD)
#
# The inputs are the working tree's: every sample and test scenario (a run,
# a run charted against time, check and the curve view), every sample sweep
# and a merge of its shards. Besides the files in the run, curve and sweep
# folders, each command's standard output, standard error and exit code are
# compared (with the out folder's path and the sweep's timing line taken
# out, and the progress lines that come by the wall clock: the only texts
# that differ from one invocation to the next).
# Prints "same-behaviour: N files identical, M differ" and each difference;
# exits 1 when any differs. Work folders: build/same-behaviour/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
revision="${1:-HEAD}"
if ! git rev-parse --verify --quiet "$revision^{commit}" >/dev/null; then
  echo "same-behaviour: $revision is not a revision of this repository" >&2
  exit 2
fi
jobs="$(nproc 2>/dev/null || echo 2)"
work="$here/build/same-behaviour"
rm -rf "$work"
mkdir -p "$work"

# The revision's sources, in a worktree of their own that is removed at the end.
tree="$(mktemp -d "${TMPDIR:-/tmp}/same-behaviour-XXXXXX")"
cleanup() {
  git -C "$here" worktree remove --force "$tree" >/dev/null 2>&1 || rm -rf "$tree"
  git -C "$here" worktree prune >/dev/null 2>&1 || true
}
trap cleanup EXIT
git worktree add --quiet --detach "$tree" "$revision"

build() {  # build <source tree> <build folder>
  echo "same-behaviour: building $(basename "$2") ..."
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$2" -j "$jobs" --target route_sim >/dev/null
}
build "$tree" "$work/build-before"
build "$here" "$work/build-after"

scenarios=(tools/sim/scenarios/*.scn tools/sim/tests/data/*.scn bench/*.scn)
sweeps=(tools/sim/scenarios/*.sweep tools/sim/tests/data/*.sweep bench/*.sweep)
shards=3

# One command: its files go where it says, its output into <name>.out,
# <name>.err and <name>.exit, with the out folder's path written as OUT.
record() {  # record <out> <name> <program> <arguments...>
  local out="$1" name="$2"
  shift 2
  mkdir -p "$(dirname "$out/log/$name")"
  local status=0
  "$@" >"$out/log/$name.out" 2>"$out/log/$name.err" || status=$?
  echo "$status" >"$out/log/$name.exit"
  sed -i -e "s|$out|OUT|g" -e '/^Ran [0-9]* runs, [0-9]* frames, in /d' -e '/^sweep: [0-9]* of [0-9]* runs$/d' \
    -e '/^progress: [0-9]*% (/d' \
    "$out/log/$name.out" "$out/log/$name.err"
}

exercise() {  # exercise <route_sim> <out>
  local sim="$1" out="$2"
  mkdir -p "$out"
  for scenario in "${scenarios[@]}"; do
    local name
    name="$(basename "$scenario" .scn)"
    record "$out" "run/$name" "$sim" "$scenario" "$out/run/$name"
    record "$out" "run-by-time/$name" "$sim" --chart-x time "$scenario" "$out/run-by-time/$name"
    record "$out" "check/$name" "$sim" check "$scenario"
    record "$out" "curves/$name" "$sim" curves "$scenario" "$out/curves/$name"
  done
  for sweep in "${sweeps[@]}"; do
    local name parts=()
    name="$(basename "$sweep" .sweep)"
    record "$out" "sweep/$name" "$sim" sweep --jobs "$jobs" "$sweep" "$out/sweep/$name"
    for k in $(seq "$shards"); do
      record "$out" "shard/$name-$k" "$sim" sweep --jobs "$jobs" --shard "$k/$shards" "$sweep" "$out/shard/$name-$k"
      parts+=("$out/shard/$name-$k")
    done
    record "$out" "merge/$name" "$sim" merge "$sweep" "$out/merge/$name" "${parts[@]}"
  done
}

echo "same-behaviour: running $revision's simulator ..."
exercise "$work/build-before/tools/sim/route_sim" "$work/before"
echo "same-behaviour: running the working tree's simulator ..."
exercise "$work/build-after/tools/sim/route_sim" "$work/after"

identical=0
differ=0
differences=()
while IFS= read -r -d '' file; do
  relative="${file#"$work/before/"}"
  if [ ! -f "$work/after/$relative" ]; then
    differ=$((differ + 1))
    differences+=("only before: $relative")
  elif cmp -s "$file" "$work/after/$relative"; then
    identical=$((identical + 1))
  else
    differ=$((differ + 1))
    differences+=("differs: $relative")
  fi
done < <(find "$work/before" -type f -print0 | sort -z)
while IFS= read -r -d '' file; do
  relative="${file#"$work/after/"}"
  if [ ! -f "$work/before/$relative" ]; then
    differ=$((differ + 1))
    differences+=("only after: $relative")
  fi
done < <(find "$work/after" -type f -print0 | sort -z)

for line in "${differences[@]}"; do
  echo "  $line"
  case "$line" in
    differs:*)
      relative="${line#differs: }"
      diff "$work/before/$relative" "$work/after/$relative" | head -6 | sed 's/^/      /' || true ;;
  esac
done
echo "same-behaviour: $identical files identical, $differ differ"
[ "$differ" -eq 0 ]
