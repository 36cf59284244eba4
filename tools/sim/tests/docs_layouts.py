#!/usr/bin/env python3
"""The worked layouts of docs/route-authors.md are complete scenarios (each
code block that starts with "# A checked layout"); route_sim check
--strict must find nothing in any of them, so the page never recommends a
layout the check would fault.

    docs_layouts.py <route_sim> <route-authors.md> <work folder>
"""
import os
import re
import shutil
import subprocess
import sys

route_sim, page, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
with open(page, encoding="utf-8") as f:
    blocks = re.findall(r"```\n(# A checked layout.*?)```", f.read(), re.S)
if len(blocks) < 2:
    print("expected the worked layouts (a signal at stop, a limit over a bridge), found %d" % len(blocks))
    sys.exit(1)
failures = 0
for number, block in enumerate(blocks):
    scenario = os.path.join(work, "layout%d.scn" % number)
    with open(scenario, "w", encoding="utf-8") as f:
        f.write(block)
    done = subprocess.run([route_sim, "check", "--strict", scenario], capture_output=True, text=True)
    if done.returncode != 0:
        print("%s\n%s%s" % (block.splitlines()[0], done.stdout, done.stderr))
        failures += 1
if failures:
    sys.exit(1)
print("%d worked layouts: route_sim check finds nothing" % len(blocks))
