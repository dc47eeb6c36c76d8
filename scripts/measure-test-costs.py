#!/usr/bin/python3
"""Writes cmake/OrvaneTestCosts.txt: the CPU milliseconds of every test suite run alone, which the ctest
entries use to give each shard even work (cmake/OrvaneTestEntries.cmake).

    scripts/measure-test-costs.py [build folder] [--jobs N] [--programs REGEX] [--suites REGEX]

Each suite runs as ctest would run it chosen by name, with its entry's command, folder and environment, less
what its program costs running no test (its start and exit, which a shard pays once).
A suite keeps the marks the table gave it ("waits", "sets-up:", "needs:", "cold"); --programs measures only
the programs it matches and keeps the other programs' lines, and --suites only the suites it matches.
--cold measures the chosen suites from empty shader caches of their own, as a clean run meets them, and marks
their lines "cold"; a line so marked is measured that way again.
Measure on a machine as quiet as can be had.
"""
import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = ROOT / "cmake" / "OrvaneTestCosts.txt"
HEADER = """\
# CPU milliseconds of each test suite run alone (user and system time, its child processes included,
# less its program's start and exit), written by scripts/measure-test-costs.py. The ctest entries
# (cmake/OrvaneTestEntries.cmake) deal the suites to the shards by these figures; "waits" marks a suite
# that mostly waits on real time, which runs as an entry of its own; of those, "sets-up:<name>" marks one
# that a full run plays before the ones marked "needs:<name>" (a ctest fixture: what it leaves, they use);
# "cold" marks a suite measured from empty shader caches, as a clean run meets it, not from the build's;
# "busy:<percent>" the share of a core a waiting suite, or any suite of a waiting program, keeps busy.
# <program> <suite> <milliseconds> [waits] [sets-up:<name>] [needs:<name>] [cold] [busy:<percent>]
"""


def read_table():
    lines = {}
    if TABLE.exists():
        for line in TABLE.read_text().splitlines():
            words = line.split()
            if len(words) >= 3 and not line.startswith("#"):
                lines[(words[0], words[1])] = words[2:]
    return lines


# Suites of a program that mostly waits on real time (its entries' cost says so).
WAITING = set()


def entries(build, programs):
    # A name filter makes the entries one per suite, "<program>.<suite>".
    shown = subprocess.run(["ctest", "--test-dir", str(build), "-R", ".", "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
    for test in json.loads(shown)["tests"]:
        program, _, suite = test["name"].partition(".")
        if not suite or not re.search(programs, program):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if "fresh-process" in properties.get("LABELS", []):
            continue
        environment = dict(os.environ)
        for variable in properties.get("ENVIRONMENT", []):
            name, _, value = variable.partition("=")
            environment[name] = value
        # A waiting program's entries cost a billion more (they start first).
        if properties.get("COST", 0) >= 1e9:
            WAITING.add((program, suite))
        yield program, suite, test["command"], properties.get("WORKING_DIRECTORY"), environment


def run(command, folder, environment):
    """CPU seconds (the child processes it waited for included), wall seconds and exit code of a command."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime, time.monotonic() - start, os.waitstatus_to_exitcode(status)


def measure(entry, cold):
    program, suite, command, folder, environment = entry
    if not cold:
        return (program, suite) + run(command, folder, environment)
    # A drawing suite's first run translates and compiles every shader it draws with: in a clean run (CI's) that
    # is most of its time, and it differs between suites far more than their warm time does.
    caches = tempfile.mkdtemp(prefix="measure-cold-")
    try:
        environment = dict(environment, MESA_SHADER_CACHE_DIR=caches + "/mesa",
                           ORVANE_SHADER_CACHE_DIR=caches + "/shaders")
        return (program, suite) + run(command, folder, environment)
    finally:
        shutil.rmtree(caches, ignore_errors=True)


def baseline(entry):
    """The least of three runs of the program with no test chosen."""
    program, _, command, folder, environment = entry
    empty = [word for word in command if not word.startswith("--gtest_filter=")] + ["--gtest_filter=-*"]
    return program, min(run(empty, folder, environment)[0] for _ in range(3))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=str(ROOT / "build"))
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--programs", default=".")
    parser.add_argument("--suites", default=".")
    parser.add_argument("--cold", action="store_true", help="measure from empty shader caches, marking the lines")
    arguments = parser.parse_args()
    # Absolute: the cache folders below reach programs that run in folders of their own.
    arguments.build = str(Path(arguments.build).resolve())
    os.environ.setdefault("MESA_SHADER_CACHE_DIR", str(Path(arguments.build) / "mesa-cache"))
    os.environ.setdefault("ORVANE_SHADER_CACHE_DIR", str(Path(arguments.build) / "shader-cache"))

    old = read_table()
    chosen = [entry for entry in entries(arguments.build, arguments.programs) if re.search(arguments.suites, entry[1])]
    firsts = {entry[0]: entry for entry in reversed(chosen)}
    measured = {}
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        start = dict(pool.map(baseline, firsts.values()))
        colds = [arguments.cold or "cold" in old.get(entry[:2], []) for entry in chosen]
        for program, suite, cpu, wall, code in pool.map(measure, chosen, colds):
            ms = max(1, round((cpu - start[program]) * 1000))
            print(f"{program} {suite}: {ms} ms CPU, {wall:.1f} s{'' if code == 0 else f' (failed: {code})'}")
            measured[(program, suite)] = ms, min(100, max(1, round(100 * cpu / wall)))
    if not measured:
        sys.exit("no test suite measured: build the tests first")

    table = {key: words for key, words in old.items()
             if not (re.search(arguments.programs, key[0]) and re.search(arguments.suites, key[1]))}
    for key, (ms, busy) in measured.items():
        marks = [mark for mark in old.get(key, [])[1:] if not mark.startswith("busy:")]
        if arguments.cold and "cold" not in marks:
            marks.append("cold")
        if ("waits" in marks or key in WAITING) and busy < 100:
            marks.append(f"busy:{busy}")
        table[key] = [str(ms)] + marks
    with open(TABLE, "w") as out:
        out.write(HEADER)
        for (program, suite), words in sorted(table.items()):
            out.write(" ".join([program, suite] + words) + "\n")


if __name__ == "__main__":
    main()
