#!/usr/bin/env python3
"""The simulator's command line as a route or vehicle author meets it: the
exact message and exit code of each malformed scenario, the run-folder
rule (a folder holding anything the simulator did not make is refused and
left byte for byte as it was), --settings (the user's file is never
written), the table options and their size guard, check and curves with
their exit codes, the layout check before a run (--check, --strict), and
simulate.sh's options in any position.

    command_line.py <route_sim> <simulate.sh> <build folder> <base scenario> <work folder>
"""
import os
import shutil
import subprocess
import sys

from folder_cases import Checks, snapshot

route_sim, simulate, build, base_scenario, work = sys.argv[1:6]
route_sim, simulate = os.path.abspath(route_sim), os.path.abspath(simulate)
work = os.path.abspath(work)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
with open(base_scenario, encoding="utf-8") as f:
    BASE = f.read()

check = Checks()


def write(name, data):
    path = os.path.join(work, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def run(*args, env=None):
    done = subprocess.run([route_sim, *args], capture_output=True, cwd=work, env=env)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), done


# ---- malformed scenarios: exact message, exit code 2, nothing run ----
MAIN = "frame 16 ms\nend 10 s\nvehicle brake-notches 8\nvehicle power-notches 1\nvehicle power 1.0\n" \
       "vehicle brakes 1 1 1 1 1 1 1 1\nvehicle emergency 4\n"  # lines 1 to 7
MALFORMED = [
    # (name, scenario bytes or None for a folder, exact stderr)
    ("bom.scn", b"\xef\xbb\xbftitle Saved by Notepad\n" + MAIN.encode() + b"bogus\n",
     "route_sim: {path}:9: unknown keyword \"bogus\"\n"),
    ("range.scn", MAIN + "beacon 100 m type 3 payload 99999999999\n",
     "route_sim: {path}:8: beacon payload \"99999999999\" is out of range (-2147483648 to 2147483647)\n"),
    ("occurrence.scn", MAIN + "on stop 99999999999 horn\n",
     "route_sim: {path}:8: occurrence \"99999999999\" is out of range (-2147483648 to 2147483647)\n"),
    ("folder.scn", None, "route_sim: {path}: is a folder, not a scenario file\n"),
    ("binary.scn", b"\x7fELF\x02\x01\x01\x00\x1b[31m\x00\x00",
     "route_sim: {path}:1: not text: control byte 0x7F in column 1 (a scenario is a text file)\n"),
    ("twice.scn", MAIN + "end 20 s\n", "route_sim: {path}:8: a second \"end ... s\" (the first is on line 2)\n"),
    ("key.scn", MAIN + "setting PMaxspd 60\n",
     "route_sim: {path}:8: unknown settings key \"PMaxspd\" (the plug-in reads PEnabled, EBEnabled, ATSStart, "
     "PMaxspeed, Pdecelerate, Margin, BarFullGauge, BarFullNumber, DIR, West, Version)\n"),
    ("missing.scn", False, "route_sim: {path}: no such scenario file\n"),
]
for name, data, expected in MALFORMED:
    path = os.path.join(work, "malformed", name)
    if data is None:
        os.makedirs(path)
    elif data is not False:
        write(os.path.join("malformed", name), data)
    code, out, err, _ = run(path, os.path.join(work, "malformed-run"))
    check("malformed %s: exit code" % name, code == 2, str(code))
    check("malformed %s: message" % name, err == expected.format(path=path), repr(err))
    check("malformed %s: no control bytes shown" % name,
          not any(ord(c) < 32 and c != "\n" for c in err), repr(err))
    check("malformed %s: nothing ran" % name, not os.path.exists(os.path.join(work, "malformed-run")))

# A key in another letter case is the plug-in's key, written once.
scenario = write("case.scn", BASE + "\nsetting PMAXSPEED 95\n")
code, out, err, _ = run("--quiet", "--table=none", scenario, "case-run")
with open(os.path.join(work, "case-run", "AtsPlugin.ini"), encoding="utf-8") as f:
    ini = f.read()
check("letter case: ran", code == 0, err)
check("letter case: the plug-in's key once", ini.count("PMaxspeed=95") == 1 and "PMAXSPEED" not in ini, ini)

# ---- the run folder ----
vehicle = os.path.join(work, "vehicle")
write("vehicle/AtsPlugin.dll", b"MZ the user's tuned plug-in")
write("vehicle/AtsPlugin.ini", "[DATA]\r\nPdecelerate=3.1\r\nMargin=25\r\n")
before = snapshot(vehicle)
scenario = write("base.scn", BASE)
code, out, err, _ = run("--quiet", scenario, vehicle)
check("foreign folder: exit code 2", code == 2, str(code))
check("foreign folder: message",
      err == "route_sim: the run folder %s holds files that no run of the simulator made (AtsPlugin.dll, "
             "AtsPlugin.ini); a run replaces only its own files, so nothing was changed: choose a new or empty "
             "folder\n" % vehicle, repr(err))
check("foreign folder: left as it was", snapshot(vehicle) == before)

fresh = os.path.join(work, "fresh")
code, out, err, _ = run("--quiet", scenario, fresh)
check("new folder: ran", code == 0, err)
check("new folder: marked", os.path.exists(os.path.join(fresh, ".route-sim-run")))
code, out, err, _ = run("--quiet", scenario, fresh)
check("marked folder: runs again", code == 0, err)
os.makedirs(os.path.join(work, "empty"))
code, out, err, _ = run("--quiet", scenario, os.path.join(work, "empty"))
check("empty folder: ran", code == 0, err)

write("fresh/notes.txt", "mine")
before = snapshot(fresh)
code, out, err, _ = run("--quiet", scenario, fresh)
check("marked folder with a foreign file: exit code 2", code == 2, str(code))
check("marked folder with a foreign file: message names it", "(notes.txt)" in err and "a run does not make" in err, err)
check("marked folder with a foreign file: left as it was", snapshot(fresh) == before)
os.remove(os.path.join(fresh, "notes.txt"))

# A run file that is a link would lead the run's writes elsewhere.
target = write("elsewhere.csv", "precious")
os.remove(os.path.join(fresh, "frames.csv"))
os.symlink(target, os.path.join(fresh, "frames.csv"))
code, out, err, _ = run("--quiet", scenario, fresh)
check("linked run file: refused", code == 2 and ": frames.csv is a link, which a run would write through" in err, err)
with open(target, encoding="utf-8") as f:
    check("linked run file: its target untouched", f.read() == "precious")

write("a-file", "x")
code, out, err, _ = run("--quiet", scenario, os.path.join(work, "a-file"))
check("run folder that is a file", code == 2 and err.endswith("a-file is not a folder\n"), err)

# ---- --settings: a copy runs, the user's file is never written ----
user_ini = os.path.join(vehicle, "AtsPlugin.ini")
with open(user_ini, "rb") as f:
    user_bytes = f.read()
os.chmod(user_ini, 0o444)
code, out, err, _ = run("--settings", user_ini, scenario, "settings-run")
os.chmod(user_ini, 0o644)
with open(user_ini, "rb") as f:
    check("--settings: the user's file is byte-identical", f.read() == user_bytes)
with open(os.path.join(work, "settings-run", "AtsPlugin.ini"), "rb") as f:
    check("--settings: the run used a copy", f.read() == user_bytes)
check("--settings: ran", code == 0, err)
check("--settings: the summary names the file and what it lacks",
      "Settings: AtsPlugin.ini copied from %s (that file is not written)" % user_ini in out and
      "BarFullGauge (reads as 0.0)" in out and "PMaxspeed (keeps 120)" in out and "Pdecelerate" not in
      out.split("keys it lacks:")[1].split("\n")[0], out)
code, out, err, _ = run("--settings", os.path.join(work, "nowhere.ini"), scenario, "settings-run")
check("--settings: a missing file", code == 2 and "nowhere.ini: no such settings file" in err, err)

# ---- the table: size guard, none, every n ----
big = write("big.scn", BASE.replace("frame 16 ms", "frame 1 ms").replace("end 240 s", "end 2000000 s")
            .replace("end 2300 m", ""))
code, out, err, _ = run(big, "big-run")
check("size guard: refused with exit code 2", code == 2, str(code))
check("size guard: says the size and the choices",
      "frames.csv would take up to about 160.0 GB (2000000001 frames); nothing ran." in err and
      "--table=every 161" in err and "--table=none" in err and "--table=full" in err, err)
check("size guard: nothing ran", not os.path.exists(os.path.join(work, "big-run")))
code, out, err, _ = run("--quiet", "--table=none", scenario, "none-run")
check("--table=none: ran", code == 0, err)
check("--table=none: no table, no chart script, events and summary written",
      not os.path.exists(os.path.join(work, "none-run", "frames.csv")) and
      not os.path.exists(os.path.join(work, "none-run", "chart.gp")) and
      os.path.exists(os.path.join(work, "none-run", "events.csv")))
code, out, err, _ = run("--quiet", "--table=every", "10", scenario, "every-run")
with open(os.path.join(work, "every-run", "frames.csv"), encoding="utf-8") as f:
    rows = f.read().splitlines()[1:]
with open(os.path.join(work, "empty", "frames.csv"), encoding="utf-8") as f:
    all_rows = f.read().splitlines()[1:]
check("--table=every 10: every tenth row of the full table", rows == all_rows[::10], "%d rows" % len(rows))
code, out, err, _ = run("--table=every", "0", scenario, "every-run")
check("--table=every 0: refused", code == 2 and "1 or more" in err, err)

# ---- the commands' help and options in any position ----
code, out, err, _ = run("--help")
check("route_sim --help", code == 0 and out.startswith("usage: route_sim"), out + err)
code, out, err, _ = run(scenario, "--bogus", "x")
check("route_sim: an unknown option", code == 2 and "unknown option --bogus" in err, err)
env = dict(os.environ, SIM_BUILD=os.path.abspath(build))
done = subprocess.run(["bash", simulate, "--help"], capture_output=True, env=env)
check("simulate.sh --help", done.returncode == 0 and b"Runs a scenario" in done.stdout, repr(done.stdout))
done = subprocess.run(["bash", simulate, scenario, "--check", os.path.join(work, "anywhere"), "--native",
                       "--table=none"], capture_output=True, env=env, cwd=work)
check("simulate.sh: options after the run folder", done.returncode == 0 and
      os.path.exists(os.path.join(work, "anywhere", "events.csv")), done.stderr.decode(errors="replace"))

# ---- check, curves and the layout check before a run ----
code, out, err, _ = run("check", scenario)
check("check: the sample layout is clean", code == 0 and out.endswith(": 0 errors, 0 warnings\n"), out + err)
# The signal beacon only 100 m before S1: a train at 80 km/h cannot stop.
close = write("close.scn", BASE.replace("beacon 1000 m type 3 signal S1", "beacon 1500 m type 3 signal S1"))
code, out, err, _ = run("check", close)
check("check: an error fails", code == 1, str(code))
check("check: the error's line, position, rule and fix",
      "close.scn:35: error: signal S1 at 1600.0 m: a train at the line speed of 80.0 km/h learns of the stop target "
      "only 100.0 m before S1" in out and "[passes-signal-at-stop]\n  fix: register the target 440 m before S1, with "
      "`beacon 1160 m type 3 signal S1 payload 7`" in out and out.endswith(": 1 error, 0 warnings\n"), out)
# Without the beacon at the signal, S1 clearing drops nothing: a warning.
lingering = write("lingering.scn", BASE.replace("beacon 1590 m type 3 signal S1 payload 7", ""))
code, out, err, _ = run("check", lingering)
check("check: a warning passes", code == 0 and "[target-not-dropped]" in out, out + err)
code, out, err, _ = run("check", "--strict", lingering)
check("check --strict: a warning fails", code == 1, str(code))
code, out, err, _ = run("check", os.path.join(work, "nowhere.scn"))
check("check: a missing scenario", code == 2 and "no such scenario file" in err, err)
with_settings = write("decel.ini", "[DATA]\r\nPdecelerate=24\r\n")
code, out, err, _ = run("check", "--settings", with_settings, scenario)
check("check --settings: a vehicle's settings file against the route",
      code == 1 and "error: setting Pdecelerate (from %s): Pdecelerate 24.00 km/h/s is above" % with_settings in out, out)

code, out, err, _ = run("--check", "--quiet", close, "close-run")
check("run --check: a layout error fails the run", code == 1 and "[passes-signal-at-stop]" in err and
      "the layout check found 1 error(s) and 0 warning(s)" in err, err)
code, out, err, _ = run("--check", "--quiet", lingering, "lingering-run")
check("run --check: a warning does not fail the run", code == 0, err)
code, out, err, _ = run("--check", "--strict", "--quiet", lingering, "lingering-run")
check("run --strict: a warning fails the run", code == 1, err)
code, out, err, _ = run(lingering, "lingering-run")
check("run: the summary lists the layout check", "Layout check:\n  %s:" % lingering in out and
      "[target-not-dropped]\n    fix: " in out, out)
code, out, err, _ = run("--chart-x", "sideways", scenario, "sideways-run")
check("--chart-x: only distance or time", code == 2 and "--chart-x takes distance or time" in err, err)
missed = os.path.join(os.path.dirname(base_scenario), "..", "tests", "data", "margins-missed.scn")
code, out, err, _ = run("--check", "--quiet", missed, "missed-run")
check("run --check: missed margin assertions fail the run with 1", code == 1 and "an expectation is not met" in err,
      "%d %s" % (code, err))

code, out, err, _ = run("curves", scenario, "curves-out")
check("curves: writes its table and chart script", code == 0 and all(
    os.path.exists(os.path.join(work, "curves-out", name)) for name in ("curves.csv", "curves-route.csv", "curves.gp",
                                                                        ".route-sim-run")), out + err)
before = snapshot(vehicle)
code, out, err, _ = run("curves", scenario, vehicle)
check("curves: the run folder rule", code == 2 and "holds files that no run of the simulator made" in err and
      snapshot(vehicle) == before, err)
beside = os.path.join(work, "beside")
run("--quiet", scenario, beside)
code, out, err, _ = run("curves", scenario, beside)
check("curves: into a run folder, beside the run", code == 0, err)
code, out, err, _ = run("--quiet", scenario, beside)
check("curves: a later run leaves the curves alone",
      code == 0 and os.path.exists(os.path.join(beside, "curves.csv")), err)
done = subprocess.run(["bash", simulate, "curves", "--native", scenario, os.path.join(work, "drawn")],
                      capture_output=True, env=env, cwd=work)
check("simulate.sh curves: draws curves.svg", done.returncode == 0 and
      os.path.exists(os.path.join(work, "drawn", "curves.svg")), done.stdout.decode() + done.stderr.decode())
done = subprocess.run(["bash", simulate, "--native", "curves", scenario, os.path.join(work, "drawn-first")],
                      capture_output=True, env=env, cwd=work)
check("simulate.sh: an option before the command word", done.returncode == 0 and
      os.path.exists(os.path.join(work, "drawn-first", "curves.svg")), done.stdout.decode() + done.stderr.decode())
done = subprocess.run(["bash", simulate, "check", "--native", close], capture_output=True, env=env, cwd=work)
check("simulate.sh check: passes the exit code on", done.returncode == 1 and b"[passes-signal-at-stop]" in done.stdout,
      repr(done.stdout))
done = subprocess.run(["bash", simulate, scenario, "--chart-x", "time", os.path.join(work, "timed"), "--native"],
                      capture_output=True, env=env, cwd=work)
check("simulate.sh --chart-x time", done.returncode == 0 and
      os.path.exists(os.path.join(work, "timed", "chart.svg")), done.stderr.decode(errors="replace"))

# ---- report: the pages of scenarios and sweeps ----
hand_sweep = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "hand-stop.sweep")
route = os.path.join(work, "route")
os.makedirs(route)
shutil.copy(scenario, os.path.join(route, "stop <b> & go.scn"))
shutil.copy(scenario, os.path.join(route, "plain.scn"))
write("other/plain.scn", BASE)
write(os.path.join("route", "notes.txt"), "not a scenario")
code, out, err, _ = run("report", "--quiet", "--jobs", "1", route, os.path.join(work, "other", "plain.scn"),
                        hand_sweep, "report-out")
pages = sorted(os.listdir(os.path.join(work, "report-out")))
check("report: exit code", code == 0, err)
check("report: a page per run and curve view, for each scenario of the folder and each named, and the sweep's",
      {"index.html", "run-plain.html", "run-plain-2.html", "curves-plain.html", "curves-plain-2.html",
       "run-stop__b____go.html", "curves-stop__b____go.html", "sweep-hand-stop.html"} <= set(pages), str(pages))
check("report: only pages of plain names", all(
    name == ".route-sim-report" or (name.endswith(".html") and all(c.isalnum() or c in "._-" for c in name))
    for name in pages), str(pages))
code, out, err, _ = run("report", "--quiet", "--check", os.path.join(work, "other", "plain.scn"), "report-out")
check("report: a later report replaces the pages of the earlier one",
      code == 0 and sorted(os.listdir(os.path.join(work, "report-out"))) ==
      [".route-sim-report", "curves-plain.html", "index.html", "run-plain.html"], err)
write("missing-expectation.scn", BASE + "expect no stop\n")
code, out, err, _ = run("report", "--quiet", "--check", "missing-expectation.scn", "report-failing")
check("report --check: exit 1 when a scenario fails", code == 1, err)
write("user-folder/notes.txt", "the user's own")
kept = snapshot(os.path.join(work, "user-folder"))
REPORT_REFUSALS = [
    # (what, arguments, exact stderr)
    ("a file that is no scenario", ["notes.txt", "report-refused"],
     "route_sim report: notes.txt is neither a scenario (.scn), a sweep (.sweep) nor a folder\n"),
    ("a faulty scenario", [os.path.join(work, "malformed", "twice.scn"), "report-refused"],
     "route_sim: %s:8: a second \"end ... s\" (the first is on line 2)\n" % os.path.join(work, "malformed", "twice.scn")),
    ("a folder of the user's", ["other", "user-folder"],
     "route_sim: the report folder %s holds files that no report of the simulator made (notes.txt); a report "
     "replaces only its own files, so nothing was changed: choose a new or empty folder\n" %
     os.path.join(work, "user-folder")),
    ("no out folder", ["other"], None),
]
for what, args, expected in REPORT_REFUSALS:
    code, out, err, _ = run("report", "--quiet", *args)
    check("report, %s: exit code 2" % what, code == 2, "%d %s" % (code, err))
    check("report, %s: says why" % what, expected is None or err == expected, repr(err))
check("report: nothing made where it refused", not os.path.exists(os.path.join(work, "report-refused")) and
      snapshot(os.path.join(work, "user-folder")) == kept)
done = subprocess.run(["bash", simulate, "report", "--native", "--quiet", os.path.join(work, "other"),
                       os.path.join(work, "simulated-report")], capture_output=True, env=env, cwd=work)
check("simulate.sh report", done.returncode == 0 and
      os.path.exists(os.path.join(work, "simulated-report", "run-plain.html")), done.stderr.decode(errors="replace"))

check.finish("command line: every case behaved")
