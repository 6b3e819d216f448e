"""One workload of the node readers outside the kernel, chosen by name, for
instruction counts under callgrind (one process a workload; the `import`
workload is the fixed cost to subtract):

    VORTANIX_BUILD_DIR=build/dev valgrind --tool=callgrind --callgrind-out-file=/dev/null \\
        python3 bench/view_bench.py diff

Workloads: import, diff, grad, print, jit, native, sampler, export.
"""
import os
import sys

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402


def peer(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = (vx.sin(x) ** 10 * vx.cos(x) ** 7 * vx.exp(x * y) * vx.log(1 + x ** 2)
         + vx.sqrt(1 + x * y))
    return x, y, f


def derivatives(pool, order):
    x, y, f = peer(pool)
    out = [f]
    for _ in range(order):
        out.append(vx.diff(out[-1], x).value)
    return x, y, out


def main(which):
    pool = vx.ExprPool()
    if which == "import":
        return
    if which == "diff":
        derivatives(pool, 7)
        return
    if which == "grad":
        x, y, f = peer(pool)
        g = f
        for _ in range(5):
            g = vx.grad(g, [x, y])[0]
        for _ in range(20):
            vx.diff_forward(f, x)
        return
    x, y, ds = derivatives(pool, 4)
    if which == "print":
        for _ in range(10):
            for d in ds:
                str(d)
                d.display_latex()
                d.display_unicode()
                vx.plot_dot(d)
                d.node()
        return
    e = (vx.sin(x) * vx.exp(-x ** 2 / 3) + vx.sqrt(1 + x ** 2) * vx.cos(3 * x) - vx.log(2 + x)
         + x ** 3 / (1 + x ** 4))
    if which == "jit":
        xs = [0.0001 * k - 0.9 for k in range(30000)]
        for _ in range(200):
            f = vx.compile_expr(e, [x])
        out = [0.0] * len(xs)
        import array
        buf = array.array("d", out)
        f.call_batch_buffer([array.array("d", xs)], buf)
        for v in xs[:5000]:
            f([v])
        return
    if which == "native":
        for d in ds:
            f = vx.compile_expr(d, [x, y])
            f([0.3, 0.7])
        vx.emit_c_expr(ds[-1], [x, y])
        vx.to_stablehlo(ds[-1], [x, y], "f")
        return
    if which == "sampler":
        for k in range(600):
            vx.eval_expr(ds[-1], {x: 0.01 * k + 0.1, y: 0.7})
            vx.eval_expr(e, {x: 0.01 * k + 0.1})
        return
    if which == "export":
        p = (x + 2 * y - 3) ** 6 - x * y
        for _ in range(40):
            vx.to_smtlib(pool.gt(p, pool.integer(0)))
            vx.to_lean(p + 0)
            vx.diff(x ** 5 + 3 * x ** 2, x).certificate
        return
    raise SystemExit(f"unknown workload {which}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "diff")
