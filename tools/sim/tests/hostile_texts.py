#!/usr/bin/env python3
"""Scenario files are shared between route authors, so every text of a
scenario that reaches a generated file must stay inert there. Each title
below tries a way to make gnuplot run a command while it draws the chart
(backquotes, system(), quotes and backslashes that would close a string,
macros); the run must draw the chart, and the curve view its chart, run
nothing, and each chart must show the title exactly as written. Signal and
mark names reach the charts' labels only through the data files.

    hostile_texts.py <route_sim> <base scenario> <work folder>
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

route_sim, base_scenario, work = sys.argv[1:4]
work = os.path.abspath(work)
pwned = os.path.join(work, "PWNED")
touch = "touch " + pwned

TITLES = [
    "`" + touch + "`",
    "$(" + touch + ")",
    '" . system("' + touch + '") . "',
    "'; system('" + touch + "'); '",
    '\\" . system("' + touch + '") . \\"',
    "ends in a backslash \\",
    "system(\"" + touch + "\")",
    "@PWN @ARG0 @GPVAL_PWD",
    'it\'s "quoted" & <tagged>',
    "x^2_{a} {/Symbol a} ~x",
    "\u00dcberf\u00fchrung \u2014 30 km/h",
]

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
with open(base_scenario, encoding="utf-8") as f:
    base = [line for line in f.read().splitlines() if not line.startswith("title ")]

failures = 0
for number, title in enumerate(TITLES):
    scenario = os.path.join(work, "case%d.scn" % number)
    run = os.path.join(work, "run%d" % number)
    with open(scenario, "w", encoding="utf-8") as f:
        f.write("title " + title + "\n" + "\n".join(base) + "\n")
    for command, script, chart, shows in (([], "chart.gp", "chart.svg", title),
                                          (["curves"], "curves.gp", "curves.svg", title + ": curves of the plug-in")):
        done = subprocess.run([route_sim, *command, *([] if command else ["--quiet"]), scenario, run],
                              capture_output=True)
        if done.returncode != 0:
            print("case %d: route_sim %s exited with %d: %s" % (number, " ".join(command), done.returncode,
                                                              done.stderr.decode(errors="replace")))
            failures += 1
            continue
        drawn = subprocess.run(["gnuplot", script], cwd=run, capture_output=True)
        shown = []
        if drawn.returncode == 0 and os.path.exists(os.path.join(run, chart)):
            shown = ["".join(node.itertext()) for node in ElementTree.parse(os.path.join(run, chart)).iter()
                     if node.tag.endswith("}text") or node.tag == "text"]
        if os.path.exists(pwned):
            print("case %d: the title %r ran a command from %s" % (number, title, script))
            os.remove(pwned)
            failures += 1
        if drawn.returncode != 0:
            print("case %d: gnuplot failed on %s with the title %r: %s" % (number, script, title,
                                                                           drawn.stderr.decode(errors="replace")))
            failures += 1
        elif shows not in shown:
            print("case %d: %s does not show the title %r (texts: %r)" % (number, chart, shows, shown[:3]))
            failures += 1

if failures:
    print("%d of %d hostile titles failed" % (failures, len(TITLES)))
    sys.exit(1)
print("%d hostile titles: nothing ran, every run chart and curve chart shows its title as written" % len(TITLES))
