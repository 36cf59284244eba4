#!/usr/bin/env python3
"""The route simulator as the release package ships it, for Windows: the
ZIP unpacked, route_sim.exe (64-bit) and route_sim32.exe (32-bit) run under
Wine from the unpacked folder with the DLL beside them, in folders named in
German, Japanese and Russian with scenario and sweep files of those names.
Check, a run, the curve view and a small sweep, and a check and a run
with a vehicle's own DLL and settings file from a folder named in
Japanese, must write what the Linux build writes, byte for byte (the run
summary's line naming the binding aside), and every path they print must
show its name as written.

    windows_package.py <release zip> <native route_sim> <wine-run.sh> <objdump> <work folder>
"""
import os
import shutil
import subprocess
import sys
import zipfile

from folder_cases import Checks

zip_path, native_sim, wine_run, objdump, work = (os.path.abspath(a) for a in sys.argv[1:6])
here = os.path.dirname(os.path.abspath(__file__))
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
check = Checks()
# Wine's ANSI code page comes from the Unix locale: the UTF-8 form of the C
# locale gives code page 1252, which spells none of the Japanese or Russian
# names, while the Unix file names hold any script.
ENV = dict(os.environ, LC_ALL="C.UTF-8")
# (folder and scenario name, the sweep's scenario file: a sweep file names it without blanks)
NAMES = [("Strecke Köln–Süd", "Köln–Süd.scn"), ("路線 テスト", "路線テスト.scn"), ("маршрут", "маршрут.scn")]
BINDING_LINE = "  plug-in: "  # the summary's one line that names the build's binding
VEHICLE = "車両 テスト"
# A braking curve steeper than the vehicle brakes: an error of the check that names the file.
TUNED = b"[DATA]\r\nPdecelerate=24\r\nMargin=25\r\n"


def windows(path):
    return "Z:" + path.replace("/", "\\")


def run(program, folder, *args):
    """Exit code, standard output and error as UTF-8 text (Windows line ends made plain)."""
    command = ["bash", wine_run, program, *args] if program.endswith(".exe") else [program, *args]
    done = subprocess.run(command, capture_output=True, cwd=folder, env=ENV)
    return (done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
            done.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_files(what, windows_folder, linux_folder, leave_out=()):
    names = sorted(set(os.listdir(linux_folder)) - set(leave_out))
    check(what + ": the same files", sorted(set(os.listdir(windows_folder)) - set(leave_out) -
                                             {"AtsPlugin.dll"}) == names,
          "%s against %s" % (sorted(os.listdir(windows_folder)), names))
    for name in names:
        ours, theirs = read(os.path.join(windows_folder, name)), read(os.path.join(linux_folder, name))
        if name == "summary.txt" and os.path.exists(os.path.join(linux_folder, "frames.csv")):
            ours, theirs = ([line for line in text.split(b"\n") if not line.startswith(BINDING_LINE.encode())]
                            for text in (ours, theirs))
        check("%s: %s byte for byte" % (what, name), ours == theirs)


# ---- the package: unpacked, its programs beside the DLLs ----
with zipfile.ZipFile(zip_path) as archive:
    archive.extractall(os.path.join(work, "unpacked"))
top = os.path.join(work, "unpacked", os.listdir(os.path.join(work, "unpacked"))[0])
for name in ["route_sim.exe", "route_sim32.exe", "AtsPlugin.dll", "AtsPlugin_x64.dll", "scenarios/signal-stop.scn",
             "scenarios/signal-stop.sweep", "docs/windows-workbench.md"]:
    check("the package holds " + name, os.path.isfile(os.path.join(top, name)))
for program, machine in [("route_sim.exe", "pei-x86-64"), ("route_sim32.exe", "pei-i386")]:
    done = subprocess.run(["cmake", "-DOBJDUMP=" + objdump, "-DDLL=" + os.path.join(top, program),
                           "-DFORMAT=" + machine, "-DPROGRAM=ON", "-P",
                           os.path.join(here, "..", "..", "..", "cmake", "CheckExports.cmake")], capture_output=True)
    check(program + ": a %s program importing system DLLs only" % machine, done.returncode == 0,
          done.stderr.decode(errors="replace"))
sample = os.path.join(top, "scenarios", "signal-stop.scn")

# ---- each name: the same inputs in a Windows tree and a Linux tree ----
for name, sweep_scenario in NAMES:
    folders = {}
    for side in ("windows", "linux"):
        folder = os.path.join(work, side, name)
        os.makedirs(folder)
        shutil.copy(sample, os.path.join(folder, name + ".scn"))
        shutil.copy(sample, os.path.join(folder, sweep_scenario))
        with open(os.path.join(folder, name + ".sweep"), "w", encoding="utf-8") as f:
            f.write("title %s\nscenario %s\naxis entry-speed 60 80 km/h\naxis frame 16 ms\n" % (name, sweep_scenario))
        # A vehicle's folder with its tuned settings (and, for Windows, its DLL).
        os.makedirs(os.path.join(folder, VEHICLE))
        with open(os.path.join(folder, VEHICLE, "AtsPlugin.ini"), "wb") as f:
            f.write(TUNED)
        if side == "windows":
            shutil.copy(os.path.join(top, "AtsPlugin_x64.dll"), os.path.join(folder, VEHICLE))
        folders[side] = folder
    outputs = {}
    for side, program in (("windows", os.path.join(top, "route_sim.exe")), ("linux", native_sim)):
        folder = folders[side]
        said = outputs[side] = {}
        said["check"] = run(program, folder, "check", name + ".scn")
        said["run"] = run(program, folder, name + ".scn", name)
        said["curves"] = run(program, folder, "curves", name + ".scn", name)
        said["sweep"] = run(program, folder, "sweep", name + ".sweep", name + " sweep")
        said["refused"] = run(program, folder, "--quiet", name + ".scn", ".")
        said["tuned check"] = run(program, folder, "check", "--settings", VEHICLE + "/AtsPlugin.ini", name + ".scn")
        plugin = ["--plugin", VEHICLE + "/AtsPlugin_x64.dll"] if side == "windows" else []
        said["tuned"] = run(program, folder, "--quiet", *plugin, "--settings", VEHICLE + "/AtsPlugin.ini",
                            name + ".scn", name + " tuned")
    win, lin = outputs["windows"], outputs["linux"]
    for command in ("check", "run", "curves", "sweep"):
        check("%s: %s ran" % (name, command), win[command][0] == 0 and lin[command][0] == 0,
              "%d %d %s" % (win[command][0], lin[command][0], win[command][2]))
    check(name + ": check says the same", win["check"][1] == lin["check"][1], win["check"][1])
    check(name + ": check names the scenario", win["check"][1] == name + ".scn: 0 errors, 0 warnings\n",
          win["check"][1])
    same_files(name + ": run and curves", os.path.join(folders["windows"], name), os.path.join(folders["linux"], name))
    same_files(name + ": sweep", os.path.join(folders["windows"], name + " sweep"),
               os.path.join(folders["linux"], name + " sweep"))
    # A vehicle's DLL and settings file named by paths in the same script.
    check(name + ": the tuned vehicle's check", win["tuned check"][:2] == lin["tuned check"][:2] and
          "(from %s/AtsPlugin.ini)" % VEHICLE in win["tuned check"][1], win["tuned check"][1])
    check(name + ": the tuned vehicle's run", win["tuned"][0] == lin["tuned"][0] == 0, win["tuned"][2])
    same_files(name + ": the tuned vehicle's run", os.path.join(folders["windows"], name + " tuned"),
               os.path.join(folders["linux"], name + " tuned"))
    check(name + ": the vehicle's files as they were",
          read(os.path.join(folders["windows"], VEHICLE, "AtsPlugin.ini")) == TUNED and
          read(os.path.join(folders["windows"], VEHICLE, "AtsPlugin_x64.dll")) ==
          read(os.path.join(top, "AtsPlugin_x64.dll")))
    # What the programs print names every folder as written.
    at = os.path.join(folders["windows"], name)
    check(name + ": curves prints its table's path",
          win["curves"][1].startswith("Curves of %s.scn: 1 stop target(s) and 0 limit(s) in %s\n"
                                      % (name, windows(os.path.join(at, "curves.csv")))), win["curves"][1])
    check(name + ": the sweep prints its folder",
          "Results: %s (runs.csv" % windows(os.path.join(folders["windows"], name + " sweep")) in win["sweep"][1],
          win["sweep"][1])
    check(name + ": a refusal names the folder",
          win["refused"][0] == 2 and "the run folder %s holds files that no run" % windows(folders["windows"])
          in win["refused"][2], win["refused"][2])
    # Without gnuplot, each command says once how to get its charts.
    for command, script in (("run", "chart.gp"), ("curves", "curves.gp"), ("sweep", "heatmap.gp")):
        folder = name + " sweep" if command == "sweep" else name
        check("%s: %s says once how to get charts" % (name, command),
              win[command][1].count("No chart drawn: gnuplot is not installed") == 1 and
              'run "gnuplot %s" in %s.' % (script, windows(os.path.join(folders["windows"], folder)))
              in win[command][1], win[command][1])

# ---- the 32-bit program with the 32-bit DLL beside it ----
name = NAMES[1][0]
folder = os.path.join(work, "windows", name)
code, out, err = run(os.path.join(top, "route_sim32.exe"), folder, "--quiet", name + ".scn", name + " 32")
check("route_sim32.exe: ran", code == 0, err)
same_files("route_sim32.exe: run", os.path.join(folder, name + " 32"),
           os.path.join(work, "linux", name, name), leave_out=("curves.csv", "curves-route.csv", "curves.gp"))

check.finish("Windows package: route_sim.exe and route_sim32.exe from %s ran in %s, as the Linux build"
             % (os.path.basename(zip_path), ", ".join(n for n, _ in NAMES)))
