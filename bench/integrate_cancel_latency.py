"""How long a running integrate takes to stop after request_cancel() from
another thread: the integrand is thousands of by-parts terms (seconds when
left alone); the watchdog cancels after 0.2 s and the time from the request
to the end of the call is reported, over a few runs.

    VORTANIX_BUILD_DIR=build/dev python3 bench/integrate_cancel_latency.py
"""
import os
import sys
import threading
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402


def one_run():
    pool = vx.ExprPool()
    x = pool.symbol("x")
    f = pool.add([x ** (k % 50) * vx.cos((k + 1) * x) for k in range(1, 5000)])
    out = {}

    def run():
        try:
            vx.integrate(f, x)
            out["code"] = "finished"
        except vx.BudgetExceededError as e:
            out["code"] = e.code
        out["end"] = time.perf_counter()

    worker = threading.Thread(target=run)
    worker.start()
    time.sleep(0.2)
    asked = time.perf_counter()
    vx.request_cancel()
    worker.join()
    vx.clear_cancel()
    return out["code"], (out["end"] - asked) * 1e3


def main():
    lat = []
    for _ in range(5):
        code, ms = one_run()
        lat.append(ms)
        print("%s after %.2f ms" % (code, ms))
    print("worst %.2f ms, median %.2f ms" % (max(lat), sorted(lat)[len(lat) // 2]))


if __name__ == "__main__":
    main()
