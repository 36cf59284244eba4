#!/usr/bin/env python3
"""Path tricks against the own-folder rule, for every command that writes a
folder (a run, curves, sweep, merge): a folder named with "..", "." or
doubled separators, through a link, a link that leads nowhere, a marker or
a tool's file that is a link. A vehicle's folder and a user's files must
come out of every case exactly as they went in; each refusal says why.
Also simulate.sh's default run folder for a scenario whose name is all dots.

    folder_tricks.py <route_sim> <simulate.sh> <native build folder> <scenario> <sweep file> <work folder>
"""
import hashlib
import os
import shutil
import subprocess
import sys

route_sim, simulate, build, scenario, sweep, work = (os.path.abspath(a) for a in sys.argv[1:7])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append("%s%s" % (what, (": " + detail) if detail else ""))


def snapshot(folder):
    """Every entry below a folder, with a digest of each file's bytes or where a link leads."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                seen[os.path.relpath(path, folder)] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                seen[os.path.relpath(path, folder)] = "<dir>"
            else:
                with open(path, "rb") as f:
                    seen[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return seen


def run_in(folder, *args):
    done = subprocess.run([route_sim, *args], capture_output=True, cwd=folder)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def set_up(root):
    """A vehicle's folder with its tuned plug-in, a user's own files, links,
    and folders marked by a tool but for one name that is a link; each case
    starts from its own copy."""
    def at(name):
        return os.path.join(root, name)
    os.makedirs(at("vehicle"))
    with open(at("vehicle/AtsPlugin.dll"), "wb") as f:
        f.write(b"MZ the user's tuned plug-in")
    with open(at("vehicle/AtsPlugin.ini"), "wb") as f:
        f.write(b"[DATA]\r\nPdecelerate=3.1\r\nMargin=25\r\n")
    os.makedirs(at("user"))
    with open(at("user/precious.txt"), "wb") as f:
        f.write(b"the user's own")
    os.symlink("vehicle", at("link-to-vehicle"))
    os.symlink(at("user/new-folder"), at("link-to-nothing"))
    os.makedirs(at("empty-target"))
    os.symlink("empty-target", at("link-to-empty"))
    for name, marker, link_name, target in [
            ("marker-link", ".route-sim-run", ".route-sim-run", "user/precious.txt"),
            ("marker-to-nothing", ".route-sim-run", ".route-sim-run", "user/made-by-marker"),
            ("sweep-marker-to-nothing", ".route-sim-sweep", ".route-sim-sweep", "user/made-by-sweep-marker"),
            ("summary-link", ".route-sim-run", "summary.txt", "user/precious.txt"),
            ("runs-link", ".route-sim-sweep", "runs.csv", "user/precious.txt")]:
        os.makedirs(at(name))
        if link_name != marker:
            with open(at(os.path.join(name, marker)), "w") as f:
                f.write("marker\n")
        os.symlink(at(target), at(os.path.join(name, link_name)))


# A shard of the sweep, for the merges.
shard = os.path.join(work, "shard")
code, err = run_in(work, "sweep", "--quiet", "--jobs", "1", sweep, shard)
check("the shard to merge", code == 0, err)

RUN = ["--quiet", "--table=none", scenario]
CURVES = ["curves", scenario]
SWEEP = ["sweep", "--quiet", "--jobs", "1", sweep]
FOREIGN = "holds files that no run of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
SWEEP_FOREIGN = "holds files that no sweep of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
# (what, command words before the folder, the folder, words after it, exit code, part of the message)
CASES = [
    ("run into vehicle/x/..", RUN, "vehicle/x/..", [], 2, "the run folder {root}/vehicle " + FOREIGN),
    ("curves into vehicle/x/..", CURVES, "vehicle/x/..", [], 2, FOREIGN),
    ("sweep into vehicle/x/..", SWEEP, "vehicle/x/..", [], 2, SWEEP_FOREIGN),
    ("merge into vehicle/x/..", ["merge", "--quiet", sweep], "vehicle/x/..", [shard], 2, SWEEP_FOREIGN),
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
for number, (what, before, folder, after, expected_code, message) in enumerate(CASES):
    root = os.path.join(work, "case-%d" % number)
    set_up(root)
    kept = snapshot(os.path.join(root, "vehicle")), snapshot(os.path.join(root, "user"))
    code, err = run_in(root, *before, folder.format(root=root), *after)
    check(what + ": exit code", code == expected_code, "%d: %s" % (code, err))
    check(what + ": says why", message.format(root=root) in err, repr(err))
    check(what + ": the vehicle and the user's files as they were",
          (snapshot(os.path.join(root, "vehicle")), snapshot(os.path.join(root, "user"))) == kept)
    if expected_code == 0:
        check(what + ": the files are where the link leads",
              os.path.isfile(os.path.join(root, "empty-target", "summary.txt")) and
              os.path.islink(os.path.join(root, "link-to-empty")))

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

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("folder tricks: %d cases, every one refused or kept in its folder" % len(CASES))
