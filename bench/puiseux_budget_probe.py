#!/usr/bin/env python3
"""Puiseux and number-field requests at a sweep of step budgets, through the
line driver tests/cpp/puiseux/puiseux_probe: prints each request and its JSON
answer (the driver's timing dropped), for a byte-for-byte comparison of two
builds.

    python3 bench/puiseux_budget_probe.py [path/to/puiseux_probe] > out.log
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(ROOT, "build", "dev"))
PROBE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    BUILD, "tests", "cpp", "puiseux", "puiseux_probe")

# Curves as "x,y,c" terms.
CURVES = [
    "0,2,1 3,0,-1",                                   # y^2 - x^3
    "0,3,1 7,0,-1",                                   # y^3 - x^7
    "0,2,1 2,0,-2",                                   # y^2 - 2x^2
    "0,2,1 2,0,-1 3,0,-1",                            # y^2 - x^2 - x^3
    "0,4,1 3,2,-2 6,0,1 7,0,-1",                      # y^4 - 2x^3y^2 + x^6 - x^7
    "0,4,1 6,0,-1 5,1,-1",                            # y^4 - x^6 - x^5 y
    "0,5,1 3,0,-1 4,1,1",                             # y^5 - x^3 + x^4 y
    "0,3,1 2,1,-3 4,0,1",                             # y^3 - 3x^2y + x^4
    "0,4,1 3,2,-2 6,0,1 5,1,-4 7,0,-1",               # (y^2-x^3)^2 - 4x^5y - x^7
]
# (minimal polynomial, f over Q[t]) for factor and norm.
FIELDS = [
    ("-2,0,1", "1;0;-10;0;1"),
    ("-2,0,1", "0,-1;1"),
    ("-2,0,0,1", "-4;0;0;0;0;0;1"),
    ("1,0,1", "1;0;0;0;1"),
    ("1,0,-10,0,1", "6;0;-5;0;1"),
    ("-5,0,1", "0,-1;5;0;-5;0;1"),
]
BUDGETS = [None] + [1, 2, 3, 5, 8, 13, 20, 30, 50, 80, 130, 200, 300, 500, 800, 1300, 2000,
                    5000, 20000]

lines = []
for s in BUDGETS:
    pre = "" if s is None else f"steps {s} "
    for order in (6, 12):
        lines += [f"{pre}origin {order} {c}" for c in CURVES]
    lines += [f"{pre}factor {m} {f}" for m, f in FIELDS]
    lines += [f"{pre}norm {m} {f}" for m, f in FIELDS]
out = subprocess.run([PROBE], input="\n".join(lines) + "\n", capture_output=True, text=True,
                     check=True).stdout.splitlines()
assert len(out) == len(lines), (len(out), len(lines))
for req, ans in zip(lines, out):
    print(req)
    print(re.sub(r',?"usec":\d+', "", ans))
