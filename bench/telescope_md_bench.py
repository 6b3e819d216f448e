"""telescope2d / telescope_md timings on the multi-index examples, with the
order found and whether the search stayed within the unknown ceilings (a
refusal shows as the ceiling note in the exhausted message).

    VORTANIX_BUILD_DIR=build/dev python3 bench/telescope_md_bench.py
"""
import os
import sys
import time

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx


def B(p, a, b):
    return p.func("binomial", [p.integer(a) if isinstance(a, int) else a, b])


def F(p, a):
    return p.func("factorial", [a])


# (name, index names, builder(p, n, xs), options)
CASES = [
    ("C(n,j)C(n,k)", "jk", lambda p, n, x: B(p, n, x[0]) * B(p, n, x[1]), {}),
    ("multinomial(n;j,k)", "jk",
     lambda p, n, x: F(p, n) * (F(p, x[0]) * F(p, x[1]) * F(p, n - x[0] - x[1])) ** -1, {}),
    ("C(n,j)C(j,k)", "jk", lambda p, n, x: B(p, n, x[0]) * B(p, x[0], x[1]),
     {"max_cert_degree": 3}),
    ("C(3,j)C(4,k)C(n,j+k)", "jk",
     lambda p, n, x: B(p, 3, x[0]) * B(p, 4, x[1]) * B(p, n, x[0] + x[1]), {"max_cert_degree": 3}),
    ("C(5,j)C(n,j)", "j", lambda p, n, x: B(p, 5, x[0]) * B(p, n, x[0]), {"max_cert_degree": 5}),
    ("C(n,j)^3 (exhausted, ceiling)", "j", lambda p, n, x: B(p, n, x[0]) ** 3,
     {"max_order": 1, "max_a_degree": 0, "max_cert_degree": 20}),
    ("3-index C(2,j)C(2,k)C(2,l)C(n,j+k+l) d<=1", "jkl",
     lambda p, n, x: B(p, 2, x[0]) * B(p, 2, x[1]) * B(p, 2, x[2]) * B(p, n, x[0] + x[1] + x[2]),
     {"max_order": 1, "max_a_degree": 0, "max_cert_degree": 1}),
]


def main():
    print(f"{'term':<44}{'entry':>13}{'order':>7}{'seconds':>10}  note")
    for name, names, build, opts in CASES:
        p = vx.ExprPool()
        n = p.symbol("n")
        xs = [p.symbol(s) for s in names]
        term = build(p, n, xs)
        entries = [("telescope_md", lambda: vx.telescope_md(term, n, xs, **opts))]
        if len(xs) == 2:
            entries.append(("telescope2d", lambda: vx.telescope2d(term, n, xs[0], xs[1], **opts)))
        for label, call in entries:
            t0 = time.perf_counter()
            try:
                order, note = call().order, ""
            except vx.HolonomicError as e:
                order = "-"
                note = e.code + (" (ceiling refused a probe)" if "ceilings" in str(e) else "")
            print(f"{name:<44}{label:>13}{order:>7}{time.perf_counter() - t0:10.3f}  {note}")


if __name__ == "__main__":
    main()
