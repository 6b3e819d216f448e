#!/usr/bin/env python3
"""Puiseux expansions against Singular's hnoether.lib, and factorisation over
number fields against PARI/GP's nffactor, in one run.

    VORTANIX_BUILD_DIR=build/dev python3 bench/puiseux_vs_peers.py

Each operation is timed inside its own program (the engine's request driver,
Singular's rtimer, gp's getabstime), so start-up costs are left out. Prints
one line per input and the ratio of the totals (ours / peer)."""

import json
import re
import os
import shutil
import subprocess
import sys

import sympy as sp

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(ROOT, "build", "dev"))
PROBE = os.path.join(BUILD, "tests", "cpp", "puiseux", "puiseux_probe")
REPEAT = 5
PARI_LOOPS = 200

x, y, t = sp.symbols("x y t")

CURVES = [
    (y**2 - x**3) ** 2 - 4 * x**5 * y - x**7,
    y**4 - 2 * x**3 * y**2 + x**6 - x**7,
    y**3 - x**7,
    y**2 - x**2 - x**3,
    (y - x**2) ** 2 - x**5,
    y**5 - x**3 + x**4 * y,
    (y**3 - x**2) * (y - x) + x**5,
    y**3 - 3 * x**2 * y + x**4,
    (y**2 - 3 * x**3) * (y - 2 * x**2) + x**9,
    y**4 - x**6 - x**5 * y,
]
ORDER = 20

FIELDS = {"Q(sqrt2, sqrt3)": t**4 - 10 * t**2 + 1, "Q(2^(1/3))": t**3 - 2}
POLYS = [
    ("Q(sqrt2, sqrt3)", x**6 - 5 * x**4 + 6 * x**2 - 1),
    ("Q(sqrt2, sqrt3)", (x**4 - 10 * x**2 + 1) * (x**2 - t)),
    ("Q(sqrt2, sqrt3)", x**8 - 16 * x**6 + 62 * x**4 - 16 * x**2 + 1),
    ("Q(sqrt2, sqrt3)", (x**3 - t * x + 1) * (x**3 + x**2 - t**2)),
    ("Q(sqrt2, sqrt3)", x**12 - 2),
    ("Q(2^(1/3))", x**6 - 4),
    ("Q(2^(1/3))", (x**3 - 2) * (x**3 - 3) * (x**2 + t)),
    ("Q(2^(1/3))", x**9 - 2 * x**3 + t),
    ("Q(2^(1/3))", x**12 - 16),
    ("Q(2^(1/3))", (x**4 + t * x + 1) * (x**4 - t**2)),
]


def curve_terms(f):
    p = sp.Poly(sp.expand(f), x, y)
    return " ".join(f"{i},{j},{sp.Rational(c)}" for (i, j), c in p.terms())


def rat_list(p, var):
    return ",".join(str(sp.Rational(v)) for v in sp.Poly(p, var).all_coeffs()[::-1])


def kpoly_arg(f):
    coeffs = sp.Poly(sp.expand(f), x).all_coeffs()[::-1]
    return ";".join(rat_list(c, t) if c != 0 else "-" for c in coeffs)


def ours(lines):
    out = subprocess.run([PROBE], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout
    return [json.loads(line)["usec"] for line in out.splitlines()]


def best_of(lines):
    runs = [ours(lines) for _ in range(REPEAT)]
    return [min(r[i] for r in runs) for i in range(len(lines))]


def singular_times(curves):
    script = r"""LIB "hnoether.lib";
system("--ticks-per-sec", 1000000);
proc run(poly f, int n)
{
  int best = -1; int k; def R0 = basering;
  for (k = 1; k <= %d; k++) {
    int t0 = rtimer;
    def L = hnexpansion(f);
    int i;
    if (typeof(L[1]) == "ring") {
      def HNring = L[1]; setring HNring;
      for (i = 1; i <= size(hne); i++) { list e = extdevelop(hne[i], n); list p = param(e, 0); kill e; kill p; }
      setring R0; kill HNring;
    } else {
      for (i = 1; i <= size(L); i++) { list e = extdevelop(L[i], n); list p = param(e, 0); kill e; kill p; }
    }
    int dt = rtimer - t0;
    if (best < 0 || dt < best) { best = dt; }
    kill L; kill i; kill dt; kill t0;
  }
  print("usec " + string(best));
}
ring r = 0,(x,y),ds;
""" % REPEAT
    script += "".join(f"run({str(c).replace('**', '^')}, {ORDER});\n" for c in curves) + "quit;\n"
    out = subprocess.run(["Singular", "-q", "--no-warn"], input=script, capture_output=True,
                         text=True, timeout=1200).stdout
    # Singular's warnings may share a line with the figure.
    return [int(v) for v in re.findall(r"usec (\d+)", out)]


def pari_times(polys):
    script = "default(output, 0);\n"
    for name, f in polys:
        m = str(FIELDS[name]).replace("**", "^")
        g = str(sp.expand(f)).replace("**", "^")
        script += (f"K = nfinit({m}); t0 = getabstime(); for (k = 1, {PARI_LOOPS}, "
                   f"F = nffactor(K, {g})); print(\"msec \", (getabstime() - t0) * 1.0 / {PARI_LOOPS});\n")
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True,
                         timeout=1200).stdout
    # getabstime counts whole milliseconds: the loop makes its mean exact enough.
    return [float(line.split()[1]) * 1000 for line in out.splitlines() if line.startswith("msec")]


def report(title, labels, mine, theirs, peer):
    if len(theirs) != len(mine):
        sys.exit(f"{peer} gave {len(theirs)} figures for {len(mine)} inputs")
    print(f"\n{title}")
    for label, a, b in zip(labels, mine, theirs):
        print(f"  {label:<48} ours {a / 1000:9.2f} ms   {peer} {b / 1000:9.2f} ms   {a / max(b, 1):6.2f}x")
    print(f"  total: ours {sum(mine) / 1000:.2f} ms, {peer} {sum(theirs) / 1000:.2f} ms, "
          f"ratio {sum(mine) / max(sum(theirs), 1):.2f}")


def main():
    if not os.path.exists(PROBE):
        sys.exit(f"build {PROBE} first")
    labels = [str(c)[:48] for c in CURVES]
    mine = best_of([f"origin {ORDER} {curve_terms(c)}" for c in CURVES])
    if shutil.which("Singular"):
        report(f"Expansions to order {ORDER} (expand_at_origin vs hnexpansion + extdevelop + param)",
               labels, mine, singular_times(CURVES), "Singular")
    else:
        print("Singular not installed: expansions not compared")
    labels = [f"{n}: {str(sp.expand(f))[:30]}" for n, f in POLYS]
    mine = best_of([f"factor {rat_list(FIELDS[n], t)} {kpoly_arg(f)}" for n, f in POLYS])
    if shutil.which("gp"):
        report("Factorisation over number fields (factor_in_field vs nffactor)", labels, mine,
               pari_times(POLYS), "PARI/GP")
    else:
        print("gp not installed: factorisations not compared")


if __name__ == "__main__":
    main()
