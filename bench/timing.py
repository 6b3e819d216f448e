"""Timing helper shared by the benchmark scripts."""

import time


def best(reps, f):
    """The fastest of `reps` runs of f(), in seconds."""
    out = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        f()
        out = min(out, time.perf_counter() - t0)
    return out
