"""Wall time of long operations stopped by their budget.

Each case runs in a fresh interpreter under push_budget(wall_ms=W) and
reports its wall time, how it ended, the target 2·W + 100 ms and its peak
resident size. Run from the repository root:

    VORTANIX_BUILD_DIR=build/dev python3 bench/budget_loops_bench.py [case ...]
"""
import json
import os
import subprocess
import sys

CASES = {
    # name: (wall_ms, setup, call)
    "simplify_with a->a+1": (1000, "a = pool.symbol('a'); x = pool.symbol('x')",
                             "vx.simplify_with(x + 1, [vx.make_rule(a, a + 1)])"),
    "simplify_with f(a)->f(f(a))": (
        1000, "a = pool.symbol('a'); x = pool.symbol('x'); f = lambda e: pool.func('f', [e])",
        "vx.simplify_with(f(x), [vx.make_rule(f(a), f(f(a)))])"),
    "nt_factorint 100-digit semiprime": (1000, SEMI := "n = str((10**49 + 9) * (3 * 10**49 + 117))",
                                         "vx.nt_factorint(n)"),
    "nt_totient 100-digit semiprime": (1000, SEMI, "vx.nt_totient(n)"),
    "nt_nextprime 10^3000": (1000, "", "vx.nt_nextprime('1' + '0' * 3000)"),
    "nt_factorint 3^400000": (200, "", "vx.nt_factorint(3**400000)"),
    "nt_totient 3^400000": (200, "", "vx.nt_totient(3**400000)"),
    "resultant degrees 399, 398": (
        500,
        "import random; rng = random.Random(1); x = pool.symbol('x')\n"
        "p = sum(pool.integer(rng.randrange(-10, 11)) * x**k for k in range(400))\n"
        "q = sum(pool.integer(rng.randrange(-10, 11)) * x**k for k in range(399))",
        "vx.resultant(p, q, x)"),
    "resultant degrees 399, 398, 20 digits": (
        500,
        "import random; rng = random.Random(1); x = pool.symbol('x')\n"
        "p = sum(pool.integer(rng.randrange(-10**20, 10**20)) * x**k for k in range(400))\n"
        "q = sum(pool.integer(rng.randrange(-10**20, 10**20)) * x**k for k in range(399))",
        "vx.resultant(p, q, x)"),
    "guess_relation 200 x 20000 bits": (
        2000, "import random; rng = random.Random(2)\n"
        "cs = ['0.' + ''.join(rng.choice('0123456789') for _ in range(6021)) for _ in range(200)]",
        "vx.guess_relation(cs, precision_bits=20000)"),
    "sparse_interp_univariate slow box": (
        500, "import time\ndef box(v):\n    time.sleep(0.05)\n    return (3 * v**5 + 2) % 1000003",
        "vx.sparse_interp_univariate(box, 200, 1000003)"),
    "UniPoly.factor_z x^4000+x^1999+7": (
        2000, "x = pool.symbol('x'); u = vx.UniPoly.from_symbolic(x**4000 + x**1999 + 7, x)",
        "u.factor_z()"),
}

CHILD = r"""
import json, resource, sys, time
import vortanix as vx
pool = vx.ExprPool()
wall_ms, setup, call = json.loads(sys.argv[1])
exec(setup)
vx.push_budget(wall_ms=wall_ms)
t = time.perf_counter()
try:
    eval(call)
    outcome = "returned"
except vx.BudgetExceededError as e:
    outcome = "BudgetExceededError " + str(e).split("]")[0].lstrip("[") + "]"
finally:
    vx.pop_budget()
dt = time.perf_counter() - t
print(json.dumps([dt, outcome, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss]))
"""


def main(names):
    env = dict(os.environ)
    build = env.get("VORTANIX_BUILD_DIR", "build/dev")
    env["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + env.get("PYTHONPATH", "")
    print(f"{'case':36} {'wall':>8} {'target':>8} {'ratio':>6} {'RSS MB':>7}  outcome")
    for name in names or CASES:
        wall_ms, setup, call = CASES[name]
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps([wall_ms, setup, call])],
                             env=env, capture_output=True, text=True, timeout=600)
        if out.returncode != 0:
            print(f"{name:36} failed: {out.stderr.strip().splitlines()[-1:]}")
            continue
        dt, outcome, rss = json.loads(out.stdout.strip().splitlines()[-1])
        target = 2 * wall_ms / 1000 + 0.1
        print(f"{name:36} {dt:7.3f}s {target:7.3f}s {dt / (wall_ms / 1000):6.2f} "
              f"{rss / 1024:7.0f}  {outcome}")


if __name__ == "__main__":
    main(sys.argv[1:])
