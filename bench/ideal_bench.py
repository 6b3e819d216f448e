"""primary_decomposition and radical on ten small ideals against Singular's
primdecGTZ and radical (primdec.lib) in one run (run with VORTANIX_BUILD_DIR
set or vortanix installed; a missing Singular is reported as such).

    python3 bench/ideal_bench.py
"""
import os
import re
import shutil
import subprocess
import sys

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx
from timing import best

NAMES = ["x", "y", "z"]
IDEALS = [  # (generators, number of variables)
    ("x*y, y^2-y", 2),
    ("x^2, x*y", 2),
    ("x^2-1, y", 2),
    ("x-y, y^2", 2),
    ("x*y, y*z, x*z", 3),
    ("x^2*y-y^3", 2),
    ("x^3-x, y^2-1", 2),
    ("x-y^2, y^3-y", 2),
    ("x*y^2, x^2*y*z, z^3", 3),
    ("x-z^2, y-z^3, z^4-z^2", 3),
]


def singular_times(reps):
    """Seconds per call of primdecGTZ and radical for each ideal."""
    exe = shutil.which("Singular")
    if exe is None:
        return None
    lines = ['LIB "primdec.lib";', 'system("--ticks-per-sec", 1000000);']
    for text, n in IDEALS:
        lines.append(f"ring r = 0, ({','.join(NAMES[:n])}), lp;")
        lines.append("int t; int k; list L; ideal R;")
        lines.append(f"ideal I = {text};")
        lines.append(f"t = rtimer; for (k = 1; k <= {reps}; k++) {{ L = primdecGTZ(I); }}"
                     " print(rtimer - t);")
        lines.append(f"t = rtimer; for (k = 1; k <= {reps}; k++) {{ R = radical(I); }}"
                     " print(rtimer - t);")
        lines.append("kill r;")
    out = subprocess.run([exe, "-q", "--no-warn"], input="\n".join(lines) + "\nquit;\n",
                         capture_output=True, text=True, timeout=900)
    nums = [int(n) / 1e6 / reps for n in re.findall(r"^\d+$", out.stdout, re.M)]
    if len(nums) != 2 * len(IDEALS):
        return None
    return [(nums[2 * i], nums[2 * i + 1]) for i in range(len(IDEALS))]


def main():
    reps = 20
    pool = vx.ExprPool()
    env = {n: pool.symbol(n) for n in NAMES}
    peer = singular_times(reps)
    ratios = {"primary_decomposition": [], "radical": []}
    print(f"{'ideal':28} {'ours pd':>10} {'GTZ':>10} {'ours rad':>10} {'radical':>10}")
    for k, (text, n) in enumerate(IDEALS):
        vs = [env[v] for v in NAMES[:n]]
        polys = [eval(t.replace("^", "**"), {}, dict(env)) + pool.integer(0)
                 for t in text.split(", ")]
        pd = best(reps, lambda: vx.primary_decomposition(polys, vs))
        rad = best(reps, lambda: vx.radical(polys, vs))
        if peer:
            gtz, srad = peer[k]
            ratios["primary_decomposition"].append(pd / gtz)
            ratios["radical"].append(rad / srad)
            print(f"{text:28} {pd * 1e3:8.3f}ms {gtz * 1e3:8.3f}ms {rad * 1e3:8.3f}ms"
                  f" {srad * 1e3:8.3f}ms")
        else:
            print(f"{text:28} {pd * 1e3:8.3f}ms {'n/a':>10} {rad * 1e3:8.3f}ms {'n/a':>10}")
    if not peer:
        print("Singular: not installed")
        return
    for name, rs in ratios.items():
        print(f"{name}: ours / Singular, worst {max(rs):.2f}, median {sorted(rs)[len(rs) // 2]:.2f}")


if __name__ == "__main__":
    main()
