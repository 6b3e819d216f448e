"""Compiled evaluation: an expression turned into machine code and run over a
million points of a numpy array, checked against numpy's own evaluation."""
import time

import numpy as np

import vortanix

pool = vortanix.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

expr = vortanix.sin(x) * vortanix.exp(-x * x / 2) + x**3 * y - vortanix.cos(x * y)
f = vortanix.compile_expr(expr, [x, y])
print("compiled:", expr.display_unicode(), " JIT available:", vortanix.jit_is_available())

rng = np.random.default_rng(1)
n = 1_000_000
xs, ys = rng.uniform(-3, 3, n), rng.uniform(-3, 3, n)
out = np.empty(n)


def best_of(k, run):
    times = []
    for _ in range(k):
        t0 = time.perf_counter()
        run()
        times.append(time.perf_counter() - t0)
    return min(times)


ours = best_of(5, lambda: f.call_batch_buffer([xs, ys], out))
ours_par = best_of(5, lambda: f.call_batch_buffer_par([xs, ys], out))
reference = np.sin(xs) * np.exp(-xs * xs / 2) + xs**3 * ys - np.cos(xs * ys)
theirs = best_of(5, lambda: np.sin(xs) * np.exp(-xs * xs / 2) + xs**3 * ys - np.cos(xs * ys))
print(f"largest difference from numpy over {n:,} points: {np.max(np.abs(out - reference)):.1e}")
print(f"compiled: {ours * 1e9 / n:.0f} ns a point ({ours_par * 1e9 / n:.0f} on worker threads); "
      f"numpy: {theirs * 1e9 / n:.0f} ns a point")

# The same function as C source, for a program of your own.
print(vortanix.emit_c_expr(expr, [x, y], fn_name="f"))
