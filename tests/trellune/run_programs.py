#!/usr/bin/env python3
"""Runs every program of tests/trellune/programs through the trellune command
line: prog.out holds the exact standard output of a run that must succeed,
prog.err a line that the error output of a failing run must contain."""
import pathlib
import subprocess
import sys

binary = sys.argv[1]
folder = pathlib.Path(__file__).resolve().parent / "programs"
failures = []
programs = sorted(folder.glob("*.tl"))
for prog in programs:
    run = subprocess.run([binary, "-F", str(folder), str(prog)], capture_output=True,
                         timeout=60, stdin=subprocess.DEVNULL)
    out, err = prog.with_suffix(".out"), prog.with_suffix(".err")
    if err.exists():
        want = err.read_text().strip()
        if run.returncode != 1 or want not in run.stderr.decode("utf-8", "replace"):
            failures.append(f"{prog.name}: status {run.returncode}, no {want!r} in the errors")
    elif out.exists():
        if run.returncode != 0 or run.stdout.decode() != out.read_text():
            failures.append(f"{prog.name}: status {run.returncode}, output differs:\n"
                            f"{run.stdout.decode()}\n--- wanted ---\n{out.read_text()}")
    else:
        failures.append(f"{prog.name}: neither .out nor .err")
if not programs:
    failures.append("no programs found")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
