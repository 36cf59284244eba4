#!/usr/bin/env python3
"""route_sim sweep and merge as an author meets them: shards merged equal
the whole sweep byte for byte, whatever the number of worker processes; a
seeded sample is the same every time and a subset of the whole; --check
exits 1 when a run passed a signal at stop; a malformed sweep file gives
its file:line message and exit code 2 and runs nothing; the out folder
rule leaves a folder the tool did not make exactly as it was; merge
refuses a runs.csv of another sweep or a run twice.

    sweep_command_line.py <route_sim> <sweep file> <work folder>
"""
import os
import shutil
import subprocess
import sys

route_sim, sweep, work = (os.path.abspath(a) for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []
OUTPUTS = ["runs.csv", "summary.txt", "heatmap.csv", "heatmap.gp", "margin.csv", "margin.gp"]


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
