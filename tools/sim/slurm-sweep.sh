#!/usr/bin/env bash
# Runs a sweep on a Slurm cluster: its shards as one job array, then the
# merge as a job that starts only when every shard has succeeded; waits,
# and prints the merged summary.
#   tools/sim/slurm-sweep.sh [options] <sweep file> <out folder> [<shards>]
# <shards> is the size of the job array (default 8): task k runs
# `route_sim sweep --quiet --shard k/<shards>` into <out>/shards/<k>, and the
# merge writes the whole sweep's runs.csv, summary.txt and charts into
# <out>/merged. Logs: <out>/logs/shard-<k>.log and <out>/logs/merge.log.
# The out folder, the sweep file with its scenario and route_sim must be
# on a folder that every node of the cluster sees at the same path. The out
# folder must be new, empty or one that this script made.
# Options:
#   --route-sim <program>  the native route_sim (default: the one in
#                          build/native, or in the build folder SIM_BUILD names)
#   --cpus <n>             CPUs for each shard, and as many worker processes (default 1)
#   --sample <n>           a seeded random sample of n runs, split over the shards
#   --check                exit with 1 when a run passed a signal at stop or
#                          overspeeded a limit beyond the sweep's tolerance
#   --sbatch <option>      one more sbatch option for both jobs, such as
#                          --sbatch --partition=long or --sbatch --time=30 (repeatable)
#   --no-wait              submit, print the job ids and return
# Exit codes: 0 merged, 1 merged but the check failed (--check), 2 nothing
# was submitted (bad arguments or out folder, sbatch refused), 3 a shard or
# the merge failed (the message names the shard and its log).
# Slurm's own settings apply as usual (SLURM_CONF names the cluster's
# slurm.conf). The jobs get the caller's environment.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
me="slurm-sweep"

# The jobs run this same script (sbatch sends it to the cluster with the
# submission), with one of these first words.
if [ "${1:-}" = --run-shard ]; then
  # --run-shard <route_sim> <cpus> <shards> <sweep> <shards folder> [route_sim sweep options...]
  route_sim="$2" cpus="$3" shards="$4" sweep="$5" shard_root="$6"
  shift 6
  shard="${SLURM_ARRAY_TASK_ID:?this runs as a task of a Slurm job array}"
  echo "shard $shard of $shards on $(hostname), $(date '+%Y-%m-%d %H:%M:%S')"
  exec "$route_sim" sweep --quiet --jobs "$cpus" --shard "$shard/$shards" "$@" -- "$sweep" "$shard_root/$shard"
fi
if [ "${1:-}" = --run-merge ]; then
  # --run-merge <route_sim> <shards> <sweep> <out folder> [route_sim merge options...]
  route_sim="$2" shards="$3" sweep="$4" out="$5"
  shift 5
  shard_folders=()
  for ((shard = 1; shard <= shards; shard++)); do
    shard_folders+=("$out/shards/$shard")
  done
  exec "$route_sim" merge "$@" -- "$sweep" "$out/merged" "${shard_folders[@]}"
fi

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; }
fail() {  # fail <exit code> <message>
  echo "$me: $2" >&2
  exit "$1"
}

route_sim=""
cpus=1
check=0
wait_for_jobs=1
sweep_options=()
sbatch_options=()
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --route-sim | --cpus | --sample | --sbatch)
      [ $# -ge 2 ] || fail 2 "$1 needs a value"
      case "$1" in
        --route-sim) route_sim="$2" ;;
        --cpus) cpus="$2" ;;
        --sample)
          [[ "$2" =~ ^[1-9][0-9]*$ ]] || fail 2 "--sample must be a whole number from 1, not '$2'"
          sweep_options+=(--sample "$2") ;;
        --sbatch) sbatch_options+=("$2") ;;
      esac
      shift ;;
    --check) check=1 ;;
    --no-wait) wait_for_jobs=0 ;;
    --) shift; positional+=("$@"); break ;;
    -*) fail 2 "unknown option $1 (see --help)" ;;
    *) positional+=("$1") ;;
  esac
  shift
done
if [ "${#positional[@]}" -lt 2 ] || [ "${#positional[@]}" -gt 3 ]; then
  usage >&2
  exit 2
fi
shards="${positional[2]:-8}"
[[ "$shards" =~ ^[1-9][0-9]{0,6}$ ]] || fail 2 "the number of shards must be a whole number from 1, not '$shards'"
[[ "$cpus" =~ ^[1-9][0-9]{0,3}$ ]] || fail 2 "--cpus must be a whole number from 1, not '$cpus'"

if [ -z "$route_sim" ]; then
  build="${SIM_BUILD:-build/native}"
  case "$build" in
    /*) route_sim="$build/tools/sim/route_sim" ;;
    *) route_sim="$here/$build/tools/sim/route_sim" ;;
  esac
fi
{ [ -f "$route_sim" ] && [ -x "$route_sim" ]; } ||
  fail 2 "$route_sim is missing; build it first: cmake -S . -B build/native && cmake --build build/native --target route_sim"
for program in sbatch scontrol scancel; do
  command -v "$program" >/dev/null 2>&1 || fail 2 "$program is missing: this needs a Slurm cluster's client commands"
done
[ -f "${positional[0]}" ] || fail 2 "${positional[0]}: no such sweep file"

# The jobs start elsewhere, so every path they see is absolute.
route_sim="$(realpath -- "$route_sim")"
sweep="$(realpath -- "${positional[0]}")"
out="$(realpath -m -- "${positional[1]}")"
name="$(basename "$sweep" .sweep)"

# The out folder holds nothing but what this script made, so that a second
# run may clear its own old logs and never anything of the user's.
marker="$out/.slurm-sweep"
if [ -e "$out" ] && [ ! -e "$marker" ]; then
  [ -d "$out" ] || fail 2 "$out is not a folder"
  [ -z "$(ls -A -- "$out")" ] || fail 2 "$out is not empty and not one this script made; name a new folder"
fi
mkdir -p -- "$out/shards" "$out/logs" || fail 2 "cannot make $out"
echo "made by tools/sim/slurm-sweep.sh for $sweep" >"$marker"
rm -f -- "$out"/logs/shard-*.log "$out/logs/merge.log"

submit() {  # submit <sbatch arguments...>; prints the job id
  local answer
  answer="$(sbatch --parsable --chdir="$out" "${sbatch_options[@]}" "$@")" || fail 2 "sbatch refused the job"
  echo "${answer%%;*}"
}
array_job="$(submit --job-name="sweep-$name" --array="1-$shards" --cpus-per-task="$cpus" \
  --output="$out/logs/shard-%a.log" \
  "${BASH_SOURCE[0]}" --run-shard "$route_sim" "$cpus" "$shards" "$sweep" "$out/shards" "${sweep_options[@]}")"
merge_options=()
[ "$check" -eq 0 ] || merge_options+=(--check)
# kill-on-invalid-dep: a failed shard cancels the merge at once, whatever
# the cluster's own default (without it the merge would wait for ever).
merge_job="$(submit --job-name="merge-$name" --dependency="afterok:$array_job" --kill-on-invalid-dep=yes \
  --output="$out/logs/merge.log" \
  "${BASH_SOURCE[0]}" --run-merge "$route_sim" "$shards" "$sweep" "$out" "${merge_options[@]}")" || {
  scancel "$array_job" || true
  exit 2
}
echo "$me: $shards shards in job array $array_job, merge in job $merge_job; logs in $out/logs"
if [ "$wait_for_jobs" -eq 0 ]; then
  echo "$me: the merged sweep will be in $out/merged"
  exit 0
fi
trap 'echo; echo "$me: stopped waiting; the jobs go on (scancel $array_job $merge_job stops them)" >&2; exit 130' INT TERM

# A job's records as scontrol prints them, one line a record (an array's
# pending tasks share one record), and one field of a record: the first
# word that starts with its name, since paths and names come later.
job_records() { scontrol --oneliner show job "$1" 2>/dev/null || true; }
field_of() {  # field_of <name> <record>
  awk -v name="$1=" '{ for (i = 1; i <= NF; i++) if (index($i, name) == 1) { print substr($i, length(name) + 1); exit } }' \
    <<<"$2"
}

# Waits for the merge to end. It ends either after every shard, or at once
# when a shard fails and Slurm cancels it; a shorter pause first, so that a
# small sweep is reported soon, and no more than five seconds later on.
pause=0.1
while :; do
  merge_record="$(job_records "$merge_job" | head -n 1)"
  merge_state="$(field_of JobState "$merge_record")"
  case "$merge_state" in
    "") fail 3 "Slurm no longer knows the merge job $merge_job; see the logs in $out/logs" ;;
    PENDING)
      # Where the cluster leaves a job whose dependency can never be met.
      if [ "$(field_of Reason "$merge_record")" = DependencyNeverSatisfied ]; then
        scancel "$merge_job" || true
        merge_state=CANCELLED
        break
      fi ;;
    COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | PREEMPTED | BOOT_FAIL | DEADLINE | OUT_OF_MEMORY) break ;;
  esac
  sleep "$pause"
  pause="$(awk -v p="$pause" 'BEGIN { p *= 1.2; print (p > 5 ? 5 : p) }')"
done

merge_exit="$(field_of ExitCode "$merge_record")"
if [ "$merge_state" = COMPLETED ] || { [ "$merge_state" = FAILED ] && [ "$check" -eq 1 ] && [ "${merge_exit%%:*}" = 1 ]; }; then
  cat -- "$out/logs/merge.log"
  merged="$out/merged"
  if [ ! -f "$merged/heatmap.gp" ]; then
    echo "No charts: no signal at stop was reached or passed."
  elif command -v gnuplot >/dev/null 2>&1; then
    # The scripts are the simulator's own, with every text from the sweep
    # and the scenario written as inert string constants.
    (cd "$merged" && gnuplot heatmap.gp && gnuplot margin.gp)
    echo "Charts: $merged/heatmap.svg, $merged/margin.svg"
  else
    echo "$me: gnuplot is missing, so there are no charts (the scripts are in $merged)" >&2
  fi
  [ "$merge_state" = COMPLETED ] || exit 1
  exit 0
fi

# The merge did not run or failed: say which shards failed, by number, with
# the end of the first one's log (a fault in the sweep file fails them all
# alike).
failed=0
shown_at_most=10
still_running=()
while read -r task state exit_code; do
  case "$state" in
    COMPLETED) ;;
    PENDING | RUNNING | CONFIGURING | COMPLETING | SUSPENDED | REQUEUED) still_running+=("$task") ;;
    *)
      failed=$((failed + 1))
      log="$out/logs/shard-$task.log"
      if [ "$failed" -le "$shown_at_most" ]; then
        echo "$me: shard $task of $shards failed ($state, exit code $exit_code); its log: $log" >&2
      fi
      if [ "$failed" -eq 1 ] && [ -f "$log" ]; then
        tail -n 5 -- "$log" | sed 's/^/  | /' >&2
      fi ;;
  esac
done < <(job_records "$array_job" | awk '{
    task = state = code = ""
    for (i = 1; i <= NF; i++) {
      if (task == "" && index($i, "ArrayTaskId=") == 1) task = substr($i, 13)
      if (state == "" && index($i, "JobState=") == 1) state = substr($i, 10)
      if (code == "" && index($i, "ExitCode=") == 1) code = substr($i, 10)
    }
    if (task != "") print task, state, code
  }' | sort -n)
if [ "$failed" -gt "$shown_at_most" ]; then
  echo "$me: and $((failed - shown_at_most)) more shards failed; every shard's log is in $out/logs" >&2
fi
if [ "$failed" -gt 0 ]; then
  if [ -e "$out/merged/runs.csv" ]; then
    echo "$me: the merge did not run ($merge_state); $out/merged holds an earlier run's results" >&2
  else
    echo "$me: the merge did not run ($merge_state); nothing was merged into $out/merged" >&2
  fi
  if [ "${#still_running[@]}" -gt 0 ]; then
    echo "$me: shards ${still_running[*]} of job $array_job have not finished (scancel $array_job stops them)" >&2
  fi
  exit 3
fi
echo "$me: the merge job $merge_job ended $merge_state (exit code $merge_exit); its log: $out/logs/merge.log" >&2
[ ! -f "$out/logs/merge.log" ] || tail -n 5 -- "$out/logs/merge.log" | sed 's/^/  | /' >&2
exit 3
