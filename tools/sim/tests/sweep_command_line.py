#!/usr/bin/env python3
"""route_sim sweep and merge as an author meets them: shards merged equal
the whole sweep byte for byte, whatever the number of worker processes; a
seeded sample is the same every time and a subset of the whole; --check
exits 1 when a run passed a signal at stop; a malformed sweep file gives
its file:line message and exit code 2 and runs nothing; the out folder
rule leaves a folder the tool did not make exactly as it was; merge
refuses a runs.csv of another sweep or a run twice, a shard of another
sweep (another seed, another scenario), a set of shards that misses runs
(unless --partial, which lists them) and a field that is not as written;
--check fails a sweep in which no run reached its signal at stop; an
entry speed above the line speed and the plug-in's ceiling is warned.

    sweep_command_line.py <route_sim> <sweep file> <work folder> [sanitized]

With `sanitized` (a build under AddressSanitizer, whose quarantine keeps
freed memory on purpose) the memory of a large sweep is not measured.
"""
import os
import resource
import shutil
import subprocess
import sys

route_sim, sweep, work = (os.path.abspath(a) for a in sys.argv[1:4])
sanitized = sys.argv[4:] == ["sanitized"]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []
OUTPUTS = ["runs.csv", "summary.txt", "heatmap.csv", "heatmap.gp", "margin.csv", "margin.gp", "sweep-identity.txt"]


def check(what, condition, detail=""):
    if not condition:
        failures.append("%s%s" % (what, (": " + detail) if detail else ""))


def run(*args):
    done = subprocess.run([route_sim, *args], capture_output=True, cwd=work)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def read(folder, name):
    with open(os.path.join(work, folder, name), "rb") as f:
        return f.read()


# ---- the whole sweep, in one process and in three ----
code, out, err = run("sweep", "--quiet", "--jobs", "1", sweep, "whole")
check("whole sweep runs", code == 0, err)
code, out, err = run("sweep", "--quiet", "--jobs", "3", sweep, "three")
check("three workers", code == 0, err)
for name in OUTPUTS:
    check("three workers write the same " + name, read("whole", name) == read("three", name))
rows = read("whole", "runs.csv").decode().splitlines()
check("one row a run", len(rows) == 25, str(len(rows)))

# ---- shards merged equal the whole ----
for k in (1, 2, 3):
    code, out, err = run("sweep", "--quiet", "--shard", "%d/3" % k, sweep, "shard%d" % k)
    check("shard %d runs" % k, code == 0, err)
shard_rows = sum(len(read("shard%d" % k, "runs.csv").decode().splitlines()) - 1 for k in (1, 2, 3))
check("shards hold every run once", shard_rows == 24, str(shard_rows))
check("a shard's summary says so", b"(shard 2 of 3)" in read("shard2", "summary.txt"))
code, out, err = run("merge", "--quiet", sweep, "merged", "shard3", "shard1", "shard2")
check("merge runs", code == 0, err)
for name in OUTPUTS:
    check("merged shards equal the whole in " + name, read("whole", name) == read("merged", name))
code, out, err = run("merge", "--quiet", sweep, "twice", "shard1", "shard1")
check("a run twice is refused", code == 3 and "appears twice" in err, "%d %s" % (code, err))

# ---- merge: only every shard of this very sweep, every field as written ----
code, out, err = run("merge", "--quiet", sweep, "incomplete", "shard1", "shard3")
check("a missing shard is refused, naming its runs",
      code == 2 and "8 runs of the sweep are in none of the shards (2, 5, 8, 11, 14, 17, 20, 23)" in err,
      "%d %s" % (code, err))
check("and leaves no half merge", not os.path.exists(os.path.join(work, "incomplete", "runs.csv")))
code, out, err = run("merge", "--quiet", "--partial", sweep, "partial", "shard1", "shard3")
summary = read("partial", "summary.txt").decode()
check("--partial merges what there is and says what is missing",
      code == 0 and "Runs: 16 of the 24 combinations (a partial merge)" in summary and
      "Missing: 8 runs of the sweep in none of the shards merged: runs 2, 5, 8" in summary and
      "runs 2, 5, 8" in err, "%d %s %s" % (code, err, summary))

work_sweeps = os.path.join(work, "others")
os.makedirs(work_sweeps)
shutil.copy(os.path.join(os.path.dirname(sweep), "hand-stop.scn"), os.path.join(work_sweeps, "hand-stop.scn"))
with open(sweep, encoding="utf-8") as f:
    sweep_text = f.read()
with open(os.path.join(work_sweeps, "hand-stop.scn"), encoding="utf-8") as f:
    scenario_text = f.read()
others = {
    "seed": (sweep_text + "seed 9\n", scenario_text),
    "scenario": (sweep_text, scenario_text.replace("payload 7", "payload 6")),
}
for name, (other_sweep, other_scenario) in others.items():
    folder = os.path.join(work_sweeps, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "hand-stop.scn"), "w", encoding="utf-8") as f:
        f.write(other_scenario)
    with open(os.path.join(folder, "other.sweep"), "w", encoding="utf-8") as f:
        f.write(other_sweep)
    code, out, err = run("sweep", "--quiet", "--shard", "2/3", os.path.join(folder, "other.sweep"), "other-" + name)
    check("a shard of a sweep with another %s runs" % name, code == 0, err)
    code, out, err = run("merge", "--quiet", sweep, "mixed-" + name, "shard1", "other-" + name, "shard3")
    check("a shard of a sweep with another %s is refused" % name,
          code == 2 and "other-%s: a shard of another sweep" % name in err, "%d %s" % (code, err))

shard_rows = read("shard2", "runs.csv").decode().split("\n")
for what, old, new, message in [
        ("an unknown outcome word", ",passed,", ",passd,", "an outcome \"passd\" is not stopped"),
        ("a margin of nan", ",passed,-", ",passed,nan", "a margin \"nan"),
        ("an infinite pass speed", ",passed,", ",passed,-1.00,inf,", "a pass speed \"inf\""),
        ("a run number 1.5", "\n2,", "\n1.5,", "the run number \"1.5\" is not a whole number")]:
    folder = os.path.join(work, "corrupt")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(work, "shard2"), folder)
    text = "\n".join(shard_rows)
    if what == "an infinite pass speed":
        lines = text.split("\n")
        at = next(i for i, line in enumerate(lines) if ",passed," in line)
        fields = lines[at].split(",")
        fields[8] = "inf"
        lines[at] = ",".join(fields)
        text = "\n".join(lines)
    else:
        text = text.replace(old, new, 1)
    with open(os.path.join(folder, "runs.csv"), "w") as f:
        f.write(text)
    code, out, err = run("merge", "--quiet", sweep, "corrupt-merge", "shard1", "corrupt", "shard3")
    check("%s in a shard is refused" % what, code == 3 and message in err and "corrupt/runs.csv:" in err,
          "%d %s" % (code, err))

# ---- a sample in shards merges to the whole sample ----
code, out, err = run("sweep", "--quiet", "--sample", "10", sweep, "sample-whole")
for k in (1, 2):
    run("sweep", "--quiet", "--sample", "10", "--shard", "%d/2" % k, sweep, "sample-shard%d" % k)
code, out, err = run("merge", "--quiet", sweep, "sample-merged", "sample-shard1", "sample-shard2")
check("a sample's shards merge", code == 0, err)
for name in OUTPUTS:
    check("merged sample shards equal the whole sample in " + name,
          read("sample-whole", name) == read("sample-merged", name))
code, out, err = run("merge", "--quiet", sweep, "sample-mixed", "sample-shard1", "shard2")
check("a sample's shard and a whole sweep's shard are refused together", code == 2 and "its runs" in err,
      "%d %s" % (code, err))

# ---- a seeded sample: the same each time, a subset of the whole ----
code, out, err = run("sweep", "--quiet", "--sample", "5", sweep, "sample")
code2, out, err2 = run("sweep", "--quiet", "--sample", "5", "--jobs", "2", sweep, "sample2")
check("samples run", code == 0 and code2 == 0, err + err2)
sample = read("sample", "runs.csv").decode().splitlines()
check("the same sample each time", read("sample", "runs.csv") == read("sample2", "runs.csv"))
check("five runs of the sweep's own", len(sample) == 6 and set(sample[1:]) <= set(rows[1:]), "\n".join(sample))

# ---- --check: the hand-derived sweep has passes at stop ----
code, out, err = run("sweep", "--check", "--quiet", sweep, "checked")
check("--check exits 1 on a pass at stop", code == 1 and "passed a signal at stop" in err, "%d %s" % (code, err))
summary = read("whole", "summary.txt").decode()
check("the summary lists every pass", summary.count("  run ") == 10, summary)
check("the summary names the smallest margin",
      "smallest margin before it: 3.73 m, run 4: entry_speed_kmh=20 brake_notch8_kmh_s=1.92 frame_ms=100" in summary,
      summary)

# ---- --check: a signal at stop that no run reached is not safe ----
short = os.path.join(work_sweeps, "short")
os.makedirs(short)
with open(os.path.join(short, "hand-stop.scn"), "w", encoding="utf-8") as f:
    f.write(scenario_text.replace("end 200 s", "end 5 s"))
with open(os.path.join(short, "short.sweep"), "w", encoding="utf-8") as f:
    f.write("scenario hand-stop.scn\naxis entry-speed 20 40 km/h\n")
code, out, err = run("sweep", "--check", os.path.join(short, "short.sweep"), "unreached")
check("--check fails a sweep that never reached its signal",
      code == 1 and "no run reached 1 of the signals at stop" in err and
      "Check: no run reached S1 at stop: not reached is not shown safe" in out, "%d %s %s" % (code, err, out))

# ---- an entry speed no train on the route makes ----
with open(os.path.join(short, "fast.sweep"), "w", encoding="utf-8") as f:
    f.write("scenario hand-stop.scn\naxis entry-speed 60 1000 km/h\n")
code, out, err = run("sweep", os.path.join(short, "fast.sweep"), "fast")
check("an entry speed above the plug-in's ceiling is warned",
      code == 0 and "fast.sweep:2: axis entry-speed reaches 1000 km/h, above the plug-in's ceiling of every braking "
      "curve (PMaxspeed reads as 120 km/h)" in err, "%d %s" % (code, err))

# ---- memory stays flat in the number of runs: 100 000 brief runs ----
with open(os.path.join(short, "brief.scn"), "w", encoding="utf-8") as f:
    f.write(scenario_text.replace("end 200 s", "end 1 s").replace("frame 16 ms", "frame 100 ms"))
with open(os.path.join(short, "many.sweep"), "w", encoding="utf-8") as f:
    f.write("scenario brief.scn\naxis entry-speed 1 .. 100 step 1 km/h\n"
            "axis gradient -4.99 .. 5 step 0.01 permille\n")
if not sanitized:
    code, out, err = run("sweep", "--quiet", "--jobs", "4", os.path.join(short, "many.sweep"), "many")
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # the largest process so far
    check("100 000 runs", code == 0 and read("many", "runs.csv").count(b"\n") == 100001, err)
    check("in the memory of a small sweep (%d KB at the most)" % peak_kb, peak_kb < 40 * 1024)

# ---- a malformed sweep file: file:line, exit 2, nothing made ----
with open(sweep, encoding="utf-8") as f:
    text = f.read()
bad_path = os.path.join(work, "bad.sweep")
shutil.copy(os.path.join(os.path.dirname(sweep), "hand-stop.scn"), os.path.join(work, "hand-stop.scn"))
with open(bad_path, "w", encoding="utf-8") as f:
    f.write("scenario hand-stop.scn\naxis entry-speed 20 .. 40 step -5 km/h\n")
code, out, err = run("sweep", bad_path, "bad")
check("a malformed sweep file says where", code == 2 and err == "route_sim: %s:2: the step of a range must be above 0\n"
      % bad_path, "%d %r" % (code, err))
check("and makes nothing", not os.path.exists(os.path.join(work, "bad")))

# ---- the out folder rule ----
vehicle = os.path.join(work, "vehicle")
os.makedirs(vehicle)
with open(os.path.join(vehicle, "AtsPlugin.ini"), "w") as f:
    f.write("[DATA]\nPdecelerate=2.0\n")
code, out, err = run("sweep", "--quiet", sweep, vehicle)
check("a folder of someone else's is refused", code == 2 and "holds files that no sweep of the simulator made" in err,
      err)
check("and left as it was", os.listdir(vehicle) == ["AtsPlugin.ini"])
with open(os.path.join(work, "whole", "notes.txt"), "w") as f:
    f.write("mine")
code, out, err = run("sweep", "--quiet", sweep, "whole")
check("a sweep folder with a file of the user's is refused",
      code == 2 and "holds files that a sweep does not make (notes.txt)" in err, err)

# ---- bad options ----
for args, message in [(["--shard", "4/3"], "--shard takes k/n"), (["--jobs", "0"], "--jobs takes"),
                      (["--sample", "x"], "--sample takes")]:
    code, out, err = run("sweep", *args, sweep, "options")
    check("%s is refused" % " ".join(args), code == 2 and message in err, err)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("sweep command line: all checks passed")
