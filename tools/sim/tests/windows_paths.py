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
import os
import shutil
import subprocess
import sys

from folder_cases import Checks, run_cases, set_up

wine_run, route_sim, scenario, sweep, work = (os.path.abspath(a) for a in sys.argv[1:6])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
check = Checks()
# Wine's system locale and so its ANSI code page come from the Unix locale;
# the UTF-8 form of the C locale (code page 1252) lets Unix names hold any script.
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def windows(path):
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


def run_in(folder, *args):
    done = subprocess.run(["bash", wine_run, route_sim, *args], capture_output=True, cwd=folder, env=ENV)
    return done.returncode, done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def prepare(root):
    set_up(root, "Vehicle", [("summary-link", ".route-sim-run", "summary.txt", "user/precious.txt"),
                             ("ini-to-nothing", ".route-sim-run", "AtsPlugin.ini", "user/made-through-a-link.ini"),
                             ("marker-to-nothing", ".route-sim-run", ".route-sim-run", "user/made-by-marker")])
    shutil.copy(scenario, os.path.join(root, "s.scn"))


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
run_cases(check, work, CASES, prepare, "Vehicle", run_in,
          lambda root: dict(root=windows(root), root_slashes_lower="z:" + root))
check.finish("Windows path tricks: %d cases, every one refused or kept in its folder" % len(CASES))
