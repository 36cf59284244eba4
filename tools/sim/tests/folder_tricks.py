#!/usr/bin/env python3
"""Path tricks against the own-folder rule, for every command that writes a
folder (a run, curves, sweep, merge, report): a folder named with "..", "." or
doubled separators, through a link, a link that leads nowhere, a marker or
a tool's file that is a link. A vehicle's folder and a user's files must
come out of every case exactly as they went in; each refusal says why.
Also simulate.sh's default run folder for a scenario whose name is all dots.

    folder_tricks.py <route_sim> <simulate.sh> <native build folder> <scenario> <sweep file> <work folder>
"""
import os
import shutil
import subprocess
import sys

from folder_cases import Checks, run_cases, set_up, snapshot

route_sim, simulate, build, scenario, sweep, work = (os.path.abspath(a) for a in sys.argv[1:7])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
check = Checks()


def run_in(folder, *args):
    done = subprocess.run([route_sim, *args], capture_output=True, cwd=folder)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def prepare(root):
    set_up(root, "vehicle", [
        ("marker-link", ".route-sim-run", ".route-sim-run", "user/precious.txt"),
        ("marker-to-nothing", ".route-sim-run", ".route-sim-run", "user/made-by-marker"),
        ("sweep-marker-to-nothing", ".route-sim-sweep", ".route-sim-sweep", "user/made-by-sweep-marker"),
        ("summary-link", ".route-sim-run", "summary.txt", "user/precious.txt"),
        ("runs-link", ".route-sim-sweep", "runs.csv", "user/precious.txt"),
        ("page-link", ".route-sim-report", "run-old.html", "user/precious.txt")])
    os.symlink(os.path.join(root, "user", "new-folder"), os.path.join(root, "link-to-nothing"))


# A shard of the sweep, for the merges.
shard = os.path.join(work, "shard")
code, err = run_in(work, "sweep", "--quiet", "--jobs", "1", sweep, shard)
check("the shard to merge", code == 0, err)

RUN = ["--quiet", "--table=none", scenario]
CURVES = ["curves", scenario]
SWEEP = ["sweep", "--quiet", "--jobs", "1", sweep]
FOREIGN = "holds files that no run of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
REPORT = ["report", "--quiet", "--jobs", "1", scenario]
REPORT_FOREIGN = "holds files that no report of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
SWEEP_FOREIGN = "holds files that no sweep of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
# (what, command words before the folder, the folder, words after it, exit code, part of the message)
CASES = [
    ("run into vehicle/x/..", RUN, "vehicle/x/..", [], 2, "the run folder {root}/vehicle " + FOREIGN),
    ("curves into vehicle/x/..", CURVES, "vehicle/x/..", [], 2, FOREIGN),
    ("sweep into vehicle/x/..", SWEEP, "vehicle/x/..", [], 2, SWEEP_FOREIGN),
    ("merge into vehicle/x/..", ["merge", "--quiet", sweep], "vehicle/x/..", [shard], 2, SWEEP_FOREIGN),
    ("report into vehicle/x/..", REPORT, "vehicle/x/..", [], 2, REPORT_FOREIGN),
    ("report into a link to the vehicle", REPORT, "link-to-vehicle", [], 2, REPORT_FOREIGN),
    ("a report's page that is a link", REPORT, "page-link", [], 2,
     ": run-old.html is a link, which a report would write through"),
    ("run into vehicle/./", RUN, "vehicle/./", [], 2, FOREIGN),
    ("run into vehicle//", RUN, "vehicle//", [], 2, FOREIGN),
    ("run into missing/../vehicle", RUN, "missing/../vehicle", [], 2, FOREIGN),
    ("run into an absolute vehicle/x/y/../..", RUN, "{root}/vehicle/x/y/../..", [], 2, FOREIGN),
    ("run into a link to the vehicle", RUN, "link-to-vehicle", [], 2, FOREIGN),
    ("run into link-to-vehicle/x/..", RUN, "link-to-vehicle/x/..", [], 2, FOREIGN),
    ("run into a link that leads nowhere", RUN, "link-to-nothing", [], 2,
     "the run folder {root}/link-to-nothing is a link that leads to no folder"),
    ("run below a link that leads nowhere", RUN, "link-to-nothing/run", [], 2, "is a link that leads to no folder"),
    ("run into a file's path", RUN, "vehicle/AtsPlugin.dll/x", [], 2, "AtsPlugin.dll is not a folder"),
    ("a marker that is a link", RUN, "marker-link", [], 2, ".route-sim-run is a link"),
    ("a marker that is a link to nothing", RUN, "marker-to-nothing", [], 2, ".route-sim-run is a link"),
    ("curves: a marker that is a link to nothing", CURVES, "marker-to-nothing", [], 2, ".route-sim-run is a link"),
    ("sweep: a marker that is a link to nothing", SWEEP, "sweep-marker-to-nothing", [], 2,
     ".route-sim-sweep is a link"),
    ("a run's file that is a link", RUN, "summary-link", [], 2,
     ": summary.txt is a link, which a run would write through"),
    ("a sweep's file that is a link", SWEEP, "runs-link", [], 2, ": runs.csv is a link"),
    ("run into a link to an empty folder", RUN, "link-to-empty", [], 0, ""),
]
run_cases(check, work, CASES, prepare, "vehicle", run_in, lambda root: dict(root=root))

# simulate.sh: a scenario named "...scn" must not make the default run
# folder build/runs/.. (the build folder itself). A copy of the script in a
# tree of its own keeps the default folders out of the project's build.
tree = os.path.join(work, "tree")
os.makedirs(os.path.join(tree, "tools", "sim"))
shutil.copy(simulate, os.path.join(tree, "tools", "sim", "simulate.sh"))
os.makedirs(os.path.join(tree, "build", "runs"))
with open(os.path.join(tree, "build", "notes.txt"), "w") as f:
    f.write("the build folder's own")
shutil.copy(scenario, os.path.join(work, "...scn"))
env = dict(os.environ, SIM_BUILD=build)
kept = snapshot(os.path.join(tree, "build"))
done = subprocess.run(["bash", os.path.join(tree, "tools", "sim", "simulate.sh"), "--native", "...scn", "--quiet",
                       "--table=none"], capture_output=True, cwd=work, env=env)
check("simulate.sh ...scn: runs", done.returncode == 0, done.stderr.decode(errors="replace"))
check("simulate.sh ...scn: into build/runs/...scn",
      os.path.isfile(os.path.join(tree, "build", "runs", "...scn", "summary.txt")))
check("simulate.sh ...scn: nothing written into the build folder itself",
      not os.path.exists(os.path.join(tree, "build", ".route-sim-run")) and
      snapshot(os.path.join(tree, "build"))["notes.txt"] == kept["notes.txt"])

check.finish("folder tricks: %d cases, every one refused or kept in its folder" % len(CASES))
