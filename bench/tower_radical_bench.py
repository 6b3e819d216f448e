"""Radicals over an exponential and exponentials of radicals, warm, against
giac and FriCAS in one run: the substitution Uⁿ = a + b·exp(c·x), the
exponential of an algebraic argument and the exponential times a radical
over a tower, with the step that answered and the cases only one side
answers.

    bench/setup   # once: installs the peers
    VORTANIX_BUILD_DIR=build/release python3 bench/tower_radical_bench.py [--quick]

Times are means of warm calls; ratios are peer / ours.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import risch_bench as rb  # noqa: E402  (our module path, the peers' drivers)
from risch_bench import vx  # noqa: E402

# (our text, the peers' text)
CASES = [
    ("exp(x)/sqrt(exp(x) + 4)", "exp(x)/sqrt(exp(x)+4)"),
    ("exp(x)*sqrt(exp(x) + 1)", "exp(x)*sqrt(exp(x)+1)"),
    ("sqrt(1 + exp(x))", "sqrt(1+exp(x))"),
    ("1/sqrt(exp(2*x) + 1)", "1/sqrt(exp(2*x)+1)"),
    ("exp(x)*(1 + exp(x))**r(1, 3)", "exp(x)*(1+exp(x))^(1/3)"),
    ("exp(sqrt(x))", "exp(sqrt(x))"),
    ("exp(sqrt(x))/sqrt(x)", "exp(sqrt(x))/sqrt(x)"),
    ("x*exp(sqrt(x))", "x*exp(sqrt(x))"),
    ("exp(x**r(1, 3))", "exp(x^(1/3))"),
    ("exp(sqrt(x))/x", "exp(sqrt(x))/x"),
    ("exp(x**2)*(2*x + exp(x)/(2*(exp(x) + 1)))*sqrt(exp(x) + 1)",
     "exp(x^2)*(2*x+exp(x)/(2*(exp(x)+1)))*sqrt(exp(x)+1)"),
    ("exp(x)*(1 + 1/(2*x*log(x)))*sqrt(log(x))", "exp(x)*(1+1/(2*x*log(x)))*sqrt(log(x))"),
]


def ours(text, reps):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    env = {"x": x, "exp": vx.exp, "log": vx.log, "sqrt": vx.sqrt, "r": pool.rational}
    f = eval(text, {"__builtins__": {}}, env)  # noqa: S307 - our own table
    outcome = None
    try:
        r = vx.integrate(f, x)
        outcome = r.steps[0]["rule"] if r.steps else "answer"
    except vx.IntegrationError as e:
        outcome = e.code
    t0 = rb.time.perf_counter()
    for _ in range(reps):
        try:
            vx.integrate(f, x)
        except vx.IntegrationError:
            pass
    return (rb.time.perf_counter() - t0) / reps, outcome


def main():
    reps = 3 if rb.QUICK else 20
    print(f"{'integrand':58} {'ours':>11} {'giac':>11} {'ratio':>7} {'FriCAS':>11} {'ratio':>7}  "
          "ours answered by")
    for text, peer in CASES:
        t, out = ours(text, reps * 5)
        gi = rb.giac(peer, reps)
        fr = rb.fricas(peer, reps)
        print(f"{text[:58]:58} {rb.fmt(t):>11} {rb.fmt(gi):>11} {rb.ratio(gi, t):>7} "
              f"{rb.fmt(fr):>11} {rb.ratio(fr, t):>7}  {out}")


if __name__ == "__main__":
    main()
