#!/usr/bin/env bash
# slurm-sweep.sh on a real single-node Slurm cluster that this test starts
# itself (munged, slurmctld and slurmd in the foreground as its children,
# every file of theirs in a temporary folder, stopped by their process ids
# at the end): the sweep as an 8-task job array and its merge give the
# bytes of the same sweep run in one process; a shard that fails cancels
# the merge, and the script names the shard and its log.
#   slurm_sweep.sh <route_sim> <slurm-sweep.sh> <sweep file> <work folder>
# Exits with 77 (skipped), saying why in one line, only where the cluster
# cannot run: not root, or the Slurm packages missing.
set -euo pipefail
route_sim="$(realpath "$1")" slurm_sweep="$(realpath "$2")" sweep="$(realpath "$3")" work="$4"
export PATH="/usr/sbin:/sbin:$PATH"
started=$SECONDS

skip() {
  echo "SKIPPED: the Slurm sweep test: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "its cluster's daemons run as root, and this is not root"
for program in munged mungekey slurmctld slurmd sbatch scontrol scancel squeue; do
  command -v "$program" >/dev/null || skip "$program is missing (scripts/setup.sh test installs it as root)"
done

rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
# Socket paths are limited to about 100 bytes, so the cluster lives under
# the system's temporary folder rather than deep in the build tree.
cluster="$(mktemp -d)"
daemons=()
stop_cluster() {
  local pid deadline=$((SECONDS + 10))
  # Shards that still run after the failed one end first, so that no job
  # step outlives its node daemon.
  if [ -n "${SLURM_CONF:-}" ]; then
    scancel --quiet --full --user=root 2>/dev/null || true
    while [ -n "$(squeue --noheader --states=CONFIGURING,RUNNING,COMPLETING 2>/dev/null)" ] &&
          [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.1
    done
  fi
  for pid in "${daemons[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${daemons[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$cluster"
}
trap stop_cluster EXIT
show_logs() {
  local log
  for log in "$cluster"/*.log; do
    [ -f "$log" ] || continue
    echo "--- $log (end)"
    tail -n 20 "$log"
  done
}
failures=0
check() {  # check <what> <command...>
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
wait_until() {  # wait_until <seconds> <what> <command...>
  local deadline=$((SECONDS + $1)) what="$2"
  shift 2
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "FAILED: $what within $1 s"
      show_logs
      exit 1
    fi
    sleep 0.1
  done
}

# ---- what is refused before anything is submitted: exit 2 ----
mkdir "$work/users-folder"
echo "keep me" >"$work/users-folder/notes.txt"
while IFS='|' read -r what arguments expected; do
  status=0
  # shellcheck disable=SC2086  # the arguments are plain words
  bash "$slurm_sweep" --route-sim "$route_sim" $arguments >"$work/refused.out" 2>&1 || status=$?
  check "$what: exit 2 (exit $status)" test "$status" -eq 2
  check "$what: says '$expected': $(cat "$work/refused.out")" grep -qF "$expected" "$work/refused.out"
done <<EOF
a folder of the user's|$sweep $work/users-folder|is not empty and not one this script made
no shards|$sweep $work/none 0|the number of shards must be a whole number from 1, not '0'
a missing sweep file|$work/no.sweep $work/none|no such sweep file
an unknown option|--shard 1/2 $sweep $work/none|unknown option --shard
EOF
check "the user's folder is left as it was" \
  test "$(ls -A "$work/users-folder")" = notes.txt -a "$(cat "$work/users-folder/notes.txt")" = "keep me"
check "nothing made for the refused runs" test ! -e "$work/none"

# Two free ports for this cluster alone, so that clusters of parallel test
# runs on one machine never meet: random ones that nothing listens on
# (the kernel's socket tables give the listeners' ports in hex).
listening="$(awk 'FNR > 1 && $4 == "0A" { sub(/.*:/, "", $2); print $2 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
  while read -r hex; do echo $((16#$hex)); done)"
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    grep -qx "$port" <<<"$listening" || { echo "$port"; return; }
  done
}
controller_port="$(free_port)"
listening+=$'\n'"$controller_port"
node_port="$(free_port)"

# munge: its own key and socket. munged refuses a key that others may read,
# and its socket folder must let every user through to the socket.
mkdir -m 755 "$cluster/munge"
chmod 755 "$cluster"
mungekey --create --keyfile="$cluster/munge.key"
socket="$cluster/munge/munge.socket.2"
munged --foreground --socket="$socket" --key-file="$cluster/munge.key" --log-file="$cluster/munged.log" \
  --pid-file="$cluster/munged.pid" --seed-file="$cluster/munged.seed" >"$cluster/munged.out" 2>&1 &
daemons+=($!)
wait_until 10 "munged listens" test -S "$socket"

host="$(hostname -s)"
conf="$cluster/slurm.conf"
mkdir "$cluster/state" "$cluster/spool"
: >"$cluster/plugstack.conf"
# Root runs everything; no cgroups, accounting or systemd. The node claims
# sixteen CPUs whatever the machine has, so that both sweeps' eight shards
# run at once.
# Slurm's own default leaves a job whose dependency failed waiting for
# ever; the cluster keeps that default (no kill_invalid_depend under
# DependencyParameters), so the test shows that the script's merge job is
# cancelled by its own request.
cat >"$conf" <<EOF
ClusterName=sweeptest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
PlugStackConfig=$cluster/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=sweepnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=16 State=UNKNOWN
PartitionName=sweep Nodes=sweepnode Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$conf"
slurmctld -D -c -f "$conf" >"$cluster/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -f "$conf" -N sweepnode >"$cluster/slurmd.out" 2>&1 &
daemons+=($!)
node_idle() { scontrol --oneliner show node sweepnode 2>/dev/null | grep -q ' State=IDLE'; }
wait_until 30 "the node comes up idle" node_idle
echo "cluster up in $((SECONDS - started)) s"

# Both sweeps at once, a good one and one whose third shard fails (route_sim
# through a wrapper that fails it); the node has room for both arrays.
cat >"$work/failing-route-sim" <<EOF
#!/bin/sh
case " \$* " in
  *" --shard 3/8 "*) echo "injected failure of shard 3" >&2; exit 3 ;;
esac
exec '$route_sim' "\$@"
EOF
chmod +x "$work/failing-route-sim"
arrays_started=$SECONDS
timeout 120 bash "$slurm_sweep" --route-sim "$route_sim" "$sweep" "$work/array" 8 >"$work/array.out" 2>&1 &
good_sweep=$!
timeout 120 bash "$slurm_sweep" --route-sim "$work/failing-route-sim" "$sweep" "$work/failed" 8 \
  >"$work/failed.out" 2>&1 &
failing_sweep=$!
"$route_sim" sweep --quiet --jobs 1 "$sweep" "$work/whole"
status=0
wait "$good_sweep" || status=$?
failed_status=0
wait "$failing_sweep" || failed_status=$?
echo "two 8-task arrays with their merges, side by side: $((SECONDS - arrays_started)) s"

# ---- the job array gives the one-process sweep's bytes ----
check "the array sweep succeeds (exit $status): $(cat "$work/array.out")" test "$status" -eq 0
for name in runs.csv summary.txt heatmap.csv margin.csv sweep-identity.txt; do
  check "the merged $name is the one-process $name" cmp "$work/whole/$name" "$work/array/merged/$name"
done
check "every shard has its folder and log" \
  test "$(find "$work/array/shards" -name runs.csv | wc -l)" -eq 8 -a -f "$work/array/logs/shard-8.log"
check "the merged summary is reported" grep -qxF "$(head -n 1 "$work/whole/summary.txt")" "$work/array.out"
check "the charts are drawn" test -s "$work/array/merged/heatmap.svg" -a -s "$work/array/merged/margin.svg"

# ---- a failing shard: the merge is cancelled, the shard and log named ----
status=$failed_status
message="$(cat "$work/failed.out")"
check "a failed shard exits 3 (exit $status): $message" test "$status" -eq 3
check "the message names the shard and its log: $message" \
  grep -q "shard 3 of 8 failed (FAILED, exit code 3:0); its log: $work/failed/logs/shard-3.log" "$work/failed.out"
check "the message shows the end of the log: $message" grep -q "| injected failure of shard 3" "$work/failed.out"
check "no other shard is called failed: $message" test "$(grep -c 'failed (' "$work/failed.out")" -eq 1
check "nothing was merged" test ! -e "$work/failed/merged/runs.csv"
merge_state="$(scontrol --oneliner show job "$(sed -n 's/.*merge in job \([0-9]*\);.*/\1/p' "$work/failed.out")" |
  sed -n 's/.* JobState=\([A-Z_]*\).*/\1/p')"
check "the merge job was cancelled, not left waiting (it is $merge_state)" test "$merge_state" = CANCELLED

echo "Slurm sweep test: $((SECONDS - started)) s in all"
if [ "$failures" -gt 0 ]; then
  show_logs
  exit 1
fi
