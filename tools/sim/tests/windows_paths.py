#!/usr/bin/env python3
"""Windows path tricks against the own-folder rule, run with route_sim.exe
under Wine: "\\" and "/", "..", a drive letter with and without its root,
a verbatim \\\\?\\ path, names that differ only in letter case, a name's
trailing dots and blanks, names Windows keeps for devices (CON, NUL, COM1
...), and a symbolic link as the run folder or under one of a run's names
(Wine shows a Unix link to a folder as a link, and one to a file as the
file itself; deleting that file would delete what it leads to). A vehicle's
folder and a user's files must come out of every case as they went in.

    windows_paths.py <wine-run.sh> <route_sim.exe> <scenario> <sweep file> <work folder>
"""
import hashlib
import os
import shutil
import subprocess
import sys

wine_run, route_sim, scenario, sweep, work = (os.path.abspath(a) for a in sys.argv[1:6])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []
# Wine's system locale and so its ANSI code page come from the Unix locale;
# the UTF-8 form of the C locale (code page 1252) lets Unix names hold any script.
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def check(what, condition, detail=""):
    if not condition:
        failures.append("%s%s" % (what, (": " + detail) if detail else ""))


def windows(path):
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


def run_in(folder, *args):
    done = subprocess.run(["bash", wine_run, route_sim, *args], capture_output=True, cwd=folder, env=ENV)
    return done.returncode, done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def snapshot(folder):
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


def set_up(root):
    def at(name):
        return os.path.join(root, name)
    os.makedirs(at("Vehicle"))
    with open(at("Vehicle/AtsPlugin.dll"), "wb") as f:
        f.write(b"MZ the user's tuned plug-in")
    with open(at("Vehicle/AtsPlugin.ini"), "wb") as f:
        f.write(b"[DATA]\r\nPdecelerate=3.1\r\nMargin=25\r\n")
    os.makedirs(at("user"))
    with open(at("user/precious.txt"), "wb") as f:
        f.write(b"the user's own")
    os.symlink("Vehicle", at("link-to-vehicle"))
    os.makedirs(at("empty-target"))
    os.symlink("empty-target", at("link-to-empty"))
    shutil.copy(scenario, at("s.scn"))
    for name, link_name, target in [("summary-link", "summary.txt", "user/precious.txt"),
                                    ("ini-to-nothing", "AtsPlugin.ini", "user/made-through-a-link.ini"),
                                    ("marker-to-nothing", ".route-sim-run", "user/made-by-marker")]:
        os.makedirs(at(name))
        if link_name != ".route-sim-run":
            with open(at(os.path.join(name, ".route-sim-run")), "w") as f:
                f.write("marker\n")
        os.symlink(at(target), at(os.path.join(name, link_name)))


shard = os.path.join(work, "shard")
code, err = run_in(work, "sweep", "--quiet", "--sample", "1", sweep, shard)
check("the shard to merge", code == 0, err)

RUN = ["--quiet", "--table=none", "s.scn"]
FOREIGN = "holds files that no run of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
SWEEP_FOREIGN = "holds files that no sweep of the simulator made (AtsPlugin.dll, AtsPlugin.ini)"
VEHICLE = "the run folder {root}\\Vehicle " + FOREIGN
# (what, words before the folder, the folder ({root} is the case's folder as
# Windows names it), words after it, exit code, part of the message)
CASES = [
    ("backslashes and ..", RUN, "Vehicle\\x\\..", [], 2, VEHICLE),
    ("slashes and ..", RUN, "Vehicle/x/..", [], 2, VEHICLE),
    ("another letter case", RUN, "vehicle", [], 2, VEHICLE),
    ("upper case and .", RUN, "VEHICLE\\.\\", [], 2, VEHICLE),
    ("a trailing dot", RUN, "Vehicle.", [], 2, VEHICLE),
    ("trailing dots and blanks", RUN, "Vehicle. . ", [], 2, VEHICLE),
    ("a drive without its root", RUN, "Z:Vehicle", [], 2, VEHICLE),
    ("a drive and backslashes", RUN, "{root}\\Vehicle", [], 2, VEHICLE),
    ("a small drive letter and slashes", RUN, "{root_slashes_lower}/VEHICLE/", [], 2, VEHICLE),
    ("a verbatim path with ..", RUN, "\\\\?\\{root}\\Vehicle\\x\\..", [], 2, VEHICLE),
    ("a symbolic link to the vehicle", RUN, "link-to-vehicle", [], 2, VEHICLE),
    ("below a link, and ..", RUN, "link-to-vehicle\\x\\..", [], 2, VEHICLE),
    ("CON", RUN, "CON", [], 2, "the run folder CON names a device (CON), not a folder"),
    ("NUL", RUN, "NUL", [], 2, "names a device (NUL)"),
    ("COM1", RUN, "COM1", [], 2, "names a device (COM1)"),
    ("lpt9 in small letters", RUN, "lpt9", [], 2, "names a device (lpt9)"),
    ("a device with an extension, in a new folder", RUN, "new\\nul.txt", [], 2, "names a device (nul.txt)"),
    ("AUX with a trailing dot", RUN, "AUX.", [], 2, "names a device"),
    ("curves: backslashes and ..", ["curves", "s.scn"], "Vehicle\\x\\..", [], 2, VEHICLE),
    ("curves: NUL", ["curves", "s.scn"], "NUL", [], 2, "names a device (NUL)"),
    ("sweep: another letter case", ["sweep", "--quiet", sweep], "vehicle", [], 2, SWEEP_FOREIGN),
    ("merge: upper case and ..", ["merge", "--quiet", sweep], "VEHICLE\\x\\..", [shard], 2, SWEEP_FOREIGN),
    ("a run's file that is a link", RUN, "summary-link", [], 2, ": summary.txt is a link"),
    ("a settings file that is a link to nothing", RUN, "ini-to-nothing", [], 2, ": AtsPlugin.ini is a link"),
    ("a marker that is a link to nothing", RUN, "marker-to-nothing", [], 2, ": .route-sim-run is a link"),
    ("a link to an empty folder", RUN, "link-to-empty", [], 0, ""),
]
for number, (what, before, folder, after, expected_code, message) in enumerate(CASES):
    root = os.path.join(work, "case-%d" % number)
    set_up(root)
    names = dict(root=windows(root), root_slashes_lower="z:" + root)
    kept = snapshot(os.path.join(root, "Vehicle")), snapshot(os.path.join(root, "user"))
    listed = sorted(os.listdir(root))
    code, err = run_in(root, *before, folder.format(**names), *after)
    check(what + ": exit code", code == expected_code, "%d: %s" % (code, err))
    check(what + ": says why", message.format(**names) in err, repr(err))
    check(what + ": the vehicle and the user's files as they were",
          (snapshot(os.path.join(root, "Vehicle")), snapshot(os.path.join(root, "user"))) == kept)
    if expected_code == 0:
        check(what + ": the files are where the link leads",
              os.path.isfile(os.path.join(root, "empty-target", "summary.txt")) and
              os.path.islink(os.path.join(root, "link-to-empty")))
    else:
        check(what + ": no folder made", sorted(os.listdir(root)) == listed, str(sorted(os.listdir(root))))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("Windows path tricks: %d cases, every one refused or kept in its folder" % len(CASES))
