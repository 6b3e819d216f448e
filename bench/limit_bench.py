"""Time of one limit call on the table of tests/python/test_limit.py (first
call in a fresh pool, best of five), and of one series call on a few
expansions at 0 and at +oo, with the median and the total; for measuring what
the exit checks cost, run it once on each build:

    VORTANIX_BUILD_DIR=build/dev python3 bench/limit_bench.py
"""
import importlib.util
import os
import pathlib
import statistics
import sys
import time

_root = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", str(_root / "build" / "dev")),
                                "python"))
sys.path.insert(0, str(_root / "tests" / "python"))
import vortanix as vx  # noqa: E402

_spec = importlib.util.spec_from_file_location("test_limit", _root / "tests" / "python" / "test_limit.py")
T = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(T)


def best(call, reps=5):
    out = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        try:
            call()
        except (vx.LimitError, vx.SeriesError):
            pass
        out = min(out, time.perf_counter() - t0)
    return out


def limit_times():
    times = []
    for make, p, d in T.CASES:
        def call(make=make, p=p, d=d):
            pool = vx.ExprPool()
            m = T.VxNs(pool)
            vx.limit(make(m), m.x, T._point(m, p), d)
        times.append(best(call))
    return times


SERIES = [
    (lambda x: vx.sin(x) / x, "0", 12), (lambda x: vx.exp(vx.sin(x)), "0", 10),
    (lambda x: vx.tan(x), "0", 15), (lambda x: vx.log(1 + x) * vx.cos(x), "0", 10),
    (lambda x: 1 / (x + 1), "oo", 8), (lambda x: vx.exp(1 / x), "oo", 8),
    (lambda x: vx.sqrt(x**2 + 1), "oo", 6), (lambda x: vx.atan(1 / x) * x, "oo", 8),
]


def series_times():
    times = []
    for make, p, order in SERIES:
        def call(make=make, p=p, order=order):
            pool = vx.ExprPool()
            x = pool.symbol("x")
            vx.series(make(x), x, pool.pos_infinity() if p == "oo" else pool.integer(0), order)
        times.append(best(call))
    return times


if __name__ == "__main__":
    for name, ts in (("limit", limit_times()), ("series", series_times())):
        print(f"{name}: {len(ts)} calls, median {statistics.median(ts) * 1e3:.3f} ms, "
              f"total {sum(ts) * 1e3:.1f} ms")
