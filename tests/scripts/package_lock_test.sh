#!/usr/bin/env bash
# The set-up step's wait for the package manager, tried on lock files of its
# own that a helper holds with an fcntl lock, the way apt and dpkg hold
# theirs: the machine's own package manager is never touched.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=scripts/package-lock.sh
source "$here/scripts/package-lock.sh"

scratch="$(mktemp -d)"
holder_pid=""
cleanup() {
  [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Holds an fcntl lock on the file for the given seconds, in the background;
# returns once it is held.
hold_lock() {  # hold_lock <seconds> <file>
  rm -f "$scratch/held"
  python3 -c 'import fcntl, sys, time
lock = open(sys.argv[2], "a")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[1]))' "$1" "$2" >"$scratch/held" &
  holder_pid=$!
  until grep -qs held "$scratch/held"; do sleep 0.05; done
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# Runs the wait; sets wait_rc, wait_said (its messages) and wait_ms (the time it took).
run_wait() {
  local start
  start="$(milliseconds)"
  wait_rc=0
  wait_for_package_manager 2>"$scratch/said" || wait_rc=$?
  wait_said="$(cat "$scratch/said")"
  wait_ms=$(($(milliseconds) - start))
}

frontend="$scratch/lock-frontend"
lists="$scratch/lists-lock"
touch "$frontend" "$lists"
# A lock file that does not exist (no package lists yet) is never held.
package_locks=("$frontend" "$scratch/no-such-lock" "$lists")
package_lock_wait_s=30

# Nothing held: no wait and not a word. A long poll shows any needless pause
# even on a busy machine.
package_lock_poll_s=30
run_wait
[ "$wait_rc" -eq 0 ] || fail "free locks: the wait failed"
[ -z "$wait_said" ] || fail "free locks: it said: $wait_said"
[ "$wait_ms" -lt 10000 ] || fail "free locks: it took $wait_ms ms"
package_lock_poll_s=0.2

# The last lock held for 3 s: one line naming it and its holder, then on.
hold_lock 3 "$lists"
run_wait
[ "$wait_rc" -eq 0 ] || fail "a lock held for 3 s: the wait failed: $wait_said"
[ "$(grep -c . <<<"$wait_said")" -eq 1 ] || fail "a lock held for 3 s: not said once: $wait_said"
[[ "$wait_said" == *"waiting up to 30 s"*"$lists is held by process $holder_pid ("* ||
   "$wait_said" == *"$lists is held by process $holder_pid ("*"waiting up to 30 s"* ]] ||
  fail "a lock held for 3 s: it did not say what it waits for: $wait_said"
[ "$wait_ms" -ge 2000 ] && [ "$wait_ms" -lt 20000 ] || fail "a lock held for 3 s: it took $wait_ms ms"
wait "$holder_pid" || true
holder_pid=""

# Held past the wait: a clear failure once the wait has run out, not before.
package_lock_wait_s=2
hold_lock 60 "$frontend"
run_wait
[ "$wait_rc" -ne 0 ] || fail "a lock held past the wait: the wait succeeded"
[[ "$wait_said" == *"still busy after 2 s ($frontend is held by process $holder_pid ("* ]] ||
  fail "a lock held past the wait: unclear failure: $wait_said"
[ "$wait_ms" -ge 2000 ] && [ "$wait_ms" -lt 20000 ] || fail "a lock held past the wait: it took $wait_ms ms"

echo "package lock wait: all cases passed"
