#!/usr/bin/env python3
"""Mutation testing of the plug-in's sources against the native tests.

Each mutant is one small change at one place of one source file (a
relational operator flipped, an arithmetic operator swapped, a constant
moved by one, a condition negated, a statement removed, ...). Every mutant
is applied to a private copy of the source tree, built incrementally and
run against the native tests through CTest. A mutant that makes a test fail
(or hang past the time limit) is killed; one that passes every test has
survived; one that no longer compiles (warnings are errors) is not counted.

Survivors that no test can ever tell apart from the original, because the
change does not alter what the plug-in does, are listed with a reason in
scripts/mutation-equivalent.txt; the score leaves them out:

    score = killed / (killed + survivors not listed as equivalent)

This is a small mutator of the project's own, standard library only: no
maintained mutation tool for C++ could be installed on the machines the
project is built on (no package index reachable, none in the distribution).
scripts/mutation.sh is the command; see it for the options.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The plug-in's sources as the native build compiles them. The Windows-only
# files are not built natively, and the portable stand-in for the Windows
# profile services is test scaffolding, not part of the DLL.
DEFAULT_EXCLUDED = {
    "src/plugin/dllmain.cpp",
    "src/settings/profile_win32.cpp",
    "src/settings/profile_portable.cpp",
}

# What the mutants are built and tested with: the unit tests and the route
# simulator's native tests, everything CTest holds but the benchmarks and
# the checks of the simulator's own command lines, scripts, charts and its
# Slurm script (they test the tool, and take most of the time), and the
# set-up step's wait for the package manager (it runs no plug-in code).
BUILD_TARGETS = ["unit_tests", "sim_tests", "route_sim"]
CTEST_EXCLUDE = ("^(bench_smoke|bench_run_smoke|sim_command_line|sim_sweep_command_line|sim_hostile_texts"
                 "|sim_docs_layouts|sim_curves_.*|sim_slurm_sweep|setup_package_lock_wait)$")

# What of the tree a worker copies: everything CMake reads for the native
# build, and the documents and scripts that tests read or run.
TREE_ITEMS = ["CMakeLists.txt", "cmake", "src", "tests", "tools", "bench", "fuzz", "docs", "scripts"]


@dataclass
class Mutant:
    path: str          # relative to the tree root
    line: int          # 1-based
    column: int        # 0-based, within the line as written
    original: str      # the text replaced
    replacement: str   # what replaces it
    start: int         # offset in the file
    end: int
    operator: str      # the operator's name, for the report
    key: str = ""      # identity for the equivalence list, set later
    outcome: str = ""  # killed, timeout, survived, unbuilt
    killer: str = ""   # the test that failed, for a killed mutant
    seconds: float = 0.0


# ---------------------------------------------------------------- source text

def mask_source(text):
    """The text with comments, string and character literals and
    preprocessor lines replaced by spaces (newlines kept), so that the
    operators below only ever match code."""
    out = list(text)
    i = 0
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            while i < n and text[i] != "\n":
                # A backslash at the end continues the directive.
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out[i] = " "
                    i += 2
                    continue
                out[i] = " "
                i += 1
            continue
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out[i] = " "
                i += 1
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if text[k] != "\n":
                    out[k] = " "
            i = j
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i, min(j + 1, n)):
                out[k] = " "
            i = j + 1
            continue
        i += 1
    return "".join(out)


def line_starts(text):
    starts = [0]
    for m in re.finditer("\n", text):
        starts.append(m.end())
    return starts


def matching_paren(masked, open_index):
    depth = 0
    for k in range(open_index, len(masked)):
        if masked[k] == "(":
            depth += 1
        elif masked[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


# ---------------------------------------------------------------- operators

# Binary operators are written with a space on each side throughout the
# sources, while template brackets, pointer declarators and unary signs are
# not; the patterns rely on that.
RELATIONAL = {
    "<": ["<=", ">="],
    "<=": ["<", ">"],
    ">": [">=", "<="],
    ">=": [">", "<"],
    "==": ["!="],
    "!=": ["=="],
}
ARITHMETIC = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["/"]}
COMPOUND = {"+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="]}
LOGICAL = {"&&": ["||"], "||": ["&&"]}

NUMBER = re.compile(
    r"(?<![\w.])((?:\d+\.\d*|\.\d+|\d+)(?:[eE][+-]?\d+)?)([fFuUlL]*)(?![\w.'])")
# Statements that removing cannot leave compilable, or that are no statements.
KEYWORD_LINE = re.compile(r"^\s*(return|break|continue|case|default|using|namespace|typedef|template|"
                          r"struct|enum|extern|static_assert|\}|\{)")
DECLARATION = re.compile(r"^\s*(?:(?:const|constexpr|static|inline)\s+)*[A-Za-z_][\w:<>,]*\s*[&*]?\s+"
                         r"[&*]?[A-Za-z_]\w*\s*(?:=|;|\{|\[|\()")


def number_variants(literal):
    """The constant one up, one down, and 0 (or 1 for a zero)."""
    is_float = any(ch in literal for ch in ".eE")
    value = float(literal) if is_float else int(literal)
    variants = []
    for candidate in (value + 1, value - 1, 0 if value != 0 else 1):
        if is_float:
            text = repr(float(candidate))
            if "e" not in text and "." not in text:
                text += ".0"
        else:
            text = str(int(candidate))
        if text != literal and text not in variants and not text.startswith("-"):
            variants.append(text)
        elif text.startswith("-") and text not in variants:
            variants.append("(" + text + ")")
    return variants


def generate(path, text):
    masked = mask_source(text)
    starts = line_starts(text)
    mutants = []

    def add(start, end, replacement, operator):
        line = next(k for k in range(len(starts) - 1, -1, -1) if starts[k] <= start)
        mutants.append(Mutant(path, line + 1, start - starts[line], text[start:end], replacement,
                              start, end, operator))

    skip_lines = set()
    for k, s in enumerate(starts):
        e = starts[k + 1] if k + 1 < len(starts) else len(text)
        if "static_assert" in masked[s:e]:
            skip_lines.add(k)

    def skipped(index):
        line = next(k for k in range(len(starts) - 1, -1, -1) if starts[k] <= index)
        return line in skip_lines

    for table, name in ((RELATIONAL, "relational"), (ARITHMETIC, "arithmetic"),
                        (LOGICAL, "logical")):
        ops = sorted(table, key=len, reverse=True)
        pattern = re.compile(r"(?<=\s)(" + "|".join(re.escape(o) for o in ops) + r")(?=\s)")
        for m in pattern.finditer(masked):
            if skipped(m.start()):
                continue
            for replacement in table[m.group(1)]:
                add(m.start(), m.end(), replacement, name)
    for m in re.finditer(r"(?<=\s)(\+=|-=|\*=|/=)(?=\s)", masked):
        add(m.start(), m.end(), COMPOUND[m.group(1)][0], "compound")
    for m in re.finditer(r"\+\+|--", masked):
        add(m.start(), m.end(), "--" if m.group(0) == "++" else "++", "increment")
    for m in re.finditer(r"\b(true|false)\b", masked):
        add(m.start(), m.end(), "false" if m.group(1) == "true" else "true", "boolean")
    for m in re.finditer(r"(?<![\w)\]])!(?!=)", masked):
        add(m.start(), m.end(), "", "negation removed")
    for m in re.finditer(r"(?<=[\s(,=\[?:])-(?=[\w(.])", masked):
        if not skipped(m.start()):
            add(m.start(), m.end(), "", "sign removed")
    for m in NUMBER.finditer(masked):
        if skipped(m.start()):
            continue
        for variant in number_variants(m.group(1)):
            add(m.start(1), m.end(1), variant, "constant")
    for m in re.finditer(r"\b(if|while) \(", masked):
        open_index = m.end() - 1
        close = matching_paren(masked, open_index)
        if close < 0:
            continue
        condition = text[open_index + 1:close]
        add(open_index + 1, close, "!(" + condition + ")", "condition negated")
    previous_code = ";"
    for k, s in enumerate(starts):
        e = starts[k + 1] - 1 if k + 1 < len(starts) else len(text)
        code = masked[s:e]
        stripped = code.strip()
        # A statement of its own: one whole line that follows the end of
        # another statement or block, not a declaration.
        whole = previous_code[-1:] in (";", "{", "}", ":") and stripped.endswith(";")
        if stripped:
            previous_code = stripped
        if (not whole or KEYWORD_LINE.match(code) or DECLARATION.match(code)
                or code.count("(") != code.count(")") or k in skip_lines):
            continue
        first = s + len(code) - len(code.lstrip())
        last = s + len(code.rstrip())
        add(first, last, ";", "statement removed")
    mutants.sort(key=lambda m: (m.start, m.end, m.replacement))
    return mutants


def one_line(code):
    return " ".join(code.split())


def assign_keys(mutants, text):
    """A key that survives edits elsewhere in the file: the trimmed line,
    which of the identical lines of the file it is, the column within the
    trimmed line, and the change."""
    lines = text.split("\n")
    seen = {}
    nth_of_line = {}
    for number, line in enumerate(lines, start=1):
        trimmed = line.strip()
        seen[trimmed] = seen.get(trimmed, 0) + 1
        nth_of_line[number] = seen[trimmed]
    for m in mutants:
        line = lines[m.line - 1]
        trimmed = line.strip()
        column = m.column - (len(line) - len(line.lstrip()))
        occurrence = "" if nth_of_line[m.line] == 1 else "#%d" % nth_of_line[m.line]
        m.key = "%s | col %d%s | `%s` -> `%s` | %s" % (m.path, column, occurrence, one_line(m.original),
                                                        one_line(m.replacement), trimmed)


def read_equivalents(path):
    """Keys of the mutants listed as equivalent; each key line is followed by
    an indented line with the reason."""
    keys = {}
    if not path.exists():
        return keys
    lines = path.read_text().split("\n")
    for i, line in enumerate(lines):
        if not line.strip() or line.startswith("#") or line.startswith((" ", "\t")):
            continue
        reason = lines[i + 1].strip() if i + 1 < len(lines) else ""
        keys[line.rstrip()] = reason
    return keys


# ---------------------------------------------------------------- workers

class Worker:
    def __init__(self, number, base, jobs_per_test):
        self.number = number
        self.tree = base / ("worker-%d" % number) / "tree"
        self.build = base / ("worker-%d" % number) / "build"
        self.jobs = jobs_per_test
        self.dirty = None  # (path, original text) of the file currently mutated

    def prepare(self, source_root, build_type_flags):
        if self.tree.exists():
            shutil.rmtree(self.tree)
        self.tree.mkdir(parents=True)
        # Fresh modification times, newer than anything in the kept build
        # folder: a run stopped while a mutant was built leaves that
        # mutant's objects behind, and a copy with the sources' own older
        # times would let the build keep them.
        for item in TREE_ITEMS:
            src = source_root / item
            if src.is_dir():
                shutil.copytree(src, self.tree / item, copy_function=shutil.copy)
            elif src.exists():
                shutil.copy(src, self.tree / item)
        generator = "Ninja" if shutil.which("ninja") else "Unix Makefiles"
        configure = ["cmake", "-S", str(self.tree), "-B", str(self.build), "-G", generator,
                     "--no-warn-unused-cli", "-DCMAKE_BUILD_TYPE=Mutation"] + build_type_flags
        run(configure)

    def build_tree(self, timeout):
        result = run(["cmake", "--build", str(self.build), "--target"] + BUILD_TARGETS,
                     timeout=timeout, check=False)
        return result is not None and result.returncode == 0

    def test_tree(self, timeout, per_test_timeout):
        """"passed", "timeout", or "failed" with the name of the test that failed."""
        # Each worker's tests get a temporary folder of their own: some name
        # their scratch folders after the test alone, and workers run the
        # same tests at the same time.
        scratch = self.build.parent / "tmp"
        scratch.mkdir(exist_ok=True)
        environment = dict(os.environ, TEST_TMPDIR=str(scratch) + "/", TMPDIR=str(scratch))
        result = run(["ctest", "--test-dir", str(self.build), "-E", CTEST_EXCLUDE, "-j", str(self.jobs),
                      "--stop-on-failure", "--timeout", str(per_test_timeout)],
                     timeout=timeout, check=False, environment=environment)
        if result is None:
            return "timeout", ""
        if result.returncode == 0:
            return "passed", ""
        failed = re.findall(r"\d+ - (\S+) \((?:Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)", result.stdout)
        return "failed", failed[0] if failed else "?"

    def apply(self, mutant, original_text):
        target = self.tree / mutant.path
        if self.dirty is not None and self.dirty[0] != mutant.path:
            self.restore()
        mutated = original_text[:mutant.start] + mutant.replacement + original_text[mutant.end:]
        target.write_text(mutated)
        self.dirty = (mutant.path, original_text)

    def restore(self):
        if self.dirty is not None:
            (self.tree / self.dirty[0]).write_text(self.dirty[1])
            self.dirty = None


def run(command, timeout=None, check=True, environment=None):
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=timeout, text=True, env=environment)
    except subprocess.TimeoutExpired:
        return None
    if check and result.returncode != 0:
        sys.stderr.write(result.stdout[-4000:])
        raise SystemExit("mutation: command failed: " + " ".join(command))
    return result


# ---------------------------------------------------------------- report

def report(results, equivalents, check_stale, seconds):
    """Prints each survivor that is not listed as equivalent, list entries
    that no longer match a survivor, and the summary line. `results` holds
    (path, line, key, outcome) for each mutant."""
    count = {name: 0 for name in ("killed", "timeout", "survived", "equivalent", "unbuilt")}
    survivors = []
    for path, line, key, outcome in results:
        if outcome == "survived" and key in equivalents:
            outcome = "equivalent"
        count[outcome] += 1
        if outcome == "survived":
            survivors.append((path, line, key))
    if survivors:
        print("survivors (file:line: the change, then the line to list it under as equivalent):")
        for path, line, key in survivors:
            change = key.split(" | ")[2]
            print("  %s:%d: %s\n    %s" % (path, line, change, key))
    keys = {key for _, _, key, _ in results}
    for key in equivalents:
        if check_stale and key not in keys:
            print("mutation: listed as equivalent but no longer made: " + key)
    for _, _, key, outcome in results:
        if key in equivalents and outcome in ("killed", "timeout"):
            print("mutation: listed as equivalent but killed: " + key)
    killed = count["killed"] + count["timeout"]
    survived = count["survived"]
    score = 100.0 * killed / (killed + survived) if killed + survived else 100.0
    took = "" if seconds is None else " in %.0f s" % seconds
    print("mutation: %d mutants%s: %d did not build, %d equivalent (listed), %d timed out (killed)" %
          (len(results), took, count["unbuilt"], count["equivalent"], count["timeout"]))
    print("mutation: %d killed, %d survived, score %.1f%%" % (killed, survived, score))


# ---------------------------------------------------------------- main

def collect_sources(root, arguments):
    if arguments:
        return sorted(arguments)
    sources = []
    for path in sorted((root / "src").rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.suffix in (".cpp", ".h") and relative not in DEFAULT_EXCLUDED:
            sources.append(relative)
    return sources


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", help="sources to mutate, relative to the tree (default: src/)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--source", default=str(ROOT), help="the tree to mutate (default: this one)")
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "mutation"))
    parser.add_argument("--equivalent", default=str(ROOT / "scripts" / "mutation-equivalent.txt"))
    parser.add_argument("--limit", type=int, default=0, help="run only the first N mutants (a trial)")
    parser.add_argument("--match", default="", help="run only mutants whose key contains this text")
    parser.add_argument("--list", action="store_true", help="list the mutants and run nothing")
    parser.add_argument("--timeout", type=float, default=0, help="seconds a mutant's tests may take "
                        "(default: ten times the unmutated run, at least 60)")
    parser.add_argument("--log", default="", help="also write every mutant's outcome to this file")
    parser.add_argument("--rescore", default="", metavar="LOG",
                        help="run nothing: report the outcomes of an earlier run's log against the current "
                        "list of equivalent mutants")
    options = parser.parse_args()
    equivalents_path = Path(options.equivalent)
    if options.rescore:
        results = []
        for line in Path(options.rescore).read_text().splitlines():
            outcome, place, key = line.split("\t")[:3]
            path, number = place.rsplit(":", 1)
            results.append((path, int(number), key, outcome))
        report(results, read_equivalents(equivalents_path), check_stale=True, seconds=None)
        return 0

    source = Path(options.source).resolve()
    sources = collect_sources(source, options.files)
    texts = {path: (source / path).read_text() for path in sources}
    mutants = []
    for path in sources:
        generated = generate(path, texts[path])
        assign_keys(generated, texts[path])
        mutants.extend(generated)
    if options.match:
        mutants = [m for m in mutants if options.match in m.key]
    if options.limit:
        mutants = mutants[:options.limit]
    if options.list:
        for m in mutants:
            print("%s:%d: %s" % (m.path, m.line, m.key))
        print("mutation: %d mutants" % len(mutants))
        return 0
    base = Path(options.build_dir).resolve()
    base.mkdir(parents=True, exist_ok=True)
    workers = [Worker(k, base, 1) for k in range(max(1, min(options.workers, len(mutants) or 1)))]
    # No optimisation beyond -O1 and no debug information: the mutants build
    # faster and the tests compute the same (plain IEEE arithmetic throughout).
    flags = ["-DCMAKE_CXX_FLAGS_MUTATION=-O1", "-DCMAKE_C_FLAGS_MUTATION=-O1"]
    print("mutation: %d mutants in %d files, %d workers; preparing the trees" %
          (len(mutants), len(sources), len(workers)), flush=True)
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(lambda w: w.prepare(source, flags), workers))

        def baseline(worker):
            if not worker.build_tree(None):
                raise SystemExit("mutation: the unmutated tree does not build")
            t0 = time.time()
            outcome, failed = worker.test_tree(None, 600)
            if outcome != "passed":
                raise SystemExit("mutation: the unmutated tree fails its tests (%s)" % (failed or outcome))
            return time.time() - t0
        durations = list(pool.map(baseline, workers))
    test_timeout = options.timeout or max(60.0, 10 * max(durations))
    per_test_timeout = int(max(30.0, test_timeout / 2))
    print("mutation: trees ready in %.0f s; the tests take %.1f s unmutated" %
          (time.time() - started, max(durations)), flush=True)

    queue = list(mutants)
    lock = threading.Lock()
    done = [0]
    log = open(options.log, "w") if options.log else None

    def work(worker):
        while True:
            with lock:
                if not queue:
                    break
                mutant = queue.pop(0)
            t0 = time.time()
            worker.apply(mutant, texts[mutant.path])
            if not worker.build_tree(600):
                mutant.outcome = "unbuilt"
            else:
                result, mutant.killer = worker.test_tree(test_timeout, per_test_timeout)
                mutant.outcome = {"failed": "killed", "timeout": "timeout", "passed": "survived"}[result]
            mutant.seconds = time.time() - t0
            with lock:
                done[0] += 1
                if log:
                    log.write("%s\t%s:%d\t%s\t%s\n" % (mutant.outcome, mutant.path, mutant.line, mutant.key,
                                                       mutant.killer))
                    log.flush()
                if done[0] % 50 == 0:
                    print("mutation: %d of %d done" % (done[0], len(mutants)), flush=True)
        worker.restore()
        worker.build_tree(600)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(work, workers))
    if log:
        log.close()

    # The list is read only now, so it may be written while the run goes on.
    results = [(m.path, m.line, m.key, m.outcome) for m in mutants]
    # Only a whole run can tell that a listed mutant is no longer made.
    whole = not (options.match or options.limit or options.files)
    report(results, read_equivalents(equivalents_path), check_stale=whole, seconds=time.time() - started)
    return 0


if __name__ == "__main__":
    sys.exit(main())
