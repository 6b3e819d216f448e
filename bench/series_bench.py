"""Series, limits, power series, transforms and integer relations in one run,
as ratios against SymPy and mpmath (the peers installed from pip):

    VORTANIX_BUILD_DIR=build/dev python3 bench/series_bench.py

Every figure is the best of a few first calls in a fresh pool, so no memo of
an earlier call is reused. A limit that we refuse is listed as refused; one
that disagrees with SymPy is listed as WRONG (there should be none). giac,
Maxima, FriCAS and PARI/GP are timed, in the same run, only when bench/setup
has installed them (giac's figures are its own `time`, the others' a loop of
calls divided by its length, since their clocks tick in 10 ms steps).
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import mpmath  # noqa: E402
import sympy  # noqa: E402

import vortanix as vx  # noqa: E402


def best_of(fn, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


class Ns:
    def __init__(self, mod, x):
        self.x = x
        for n in ("exp", "log", "sin", "cos", "tan", "sqrt", "erf", "gamma", "atan"):
            setattr(self, n, getattr(mod, n))


# Limits at +oo of the kind the growth comparison is for.
LIMITS = [
    lambda m: m.exp(m.x) * (m.exp(1 / m.x - m.exp(-m.x)) - m.exp(1 / m.x)),
    lambda m: m.exp(m.x) * (m.exp(1 / m.x + m.exp(-m.x) + m.exp(-m.x**2)) - m.exp(1 / m.x - m.exp(-m.exp(m.x)))),
    lambda m: m.exp(m.exp(m.x - m.exp(-m.x)) / (1 - 1 / m.x)) - m.exp(m.exp(m.x)),
    lambda m: m.exp(m.exp(m.exp(m.x) / (1 - 1 / m.x))) - m.exp(m.exp(m.exp(m.x) / (1 - 1 / m.x - m.log(m.x)**(-m.log(m.x))))),
    lambda m: m.exp(m.exp(m.exp(m.x + m.exp(-m.x)))) / m.exp(m.exp(m.exp(m.x))),
    lambda m: m.exp(m.exp(m.exp(m.x))) / m.exp(m.exp(m.exp(m.x - m.exp(-m.exp(m.x))))),
    lambda m: m.exp(m.exp(m.exp(m.x))) / m.exp(m.exp(m.exp(m.x - m.exp(-m.exp(m.exp(m.x)))))),
    lambda m: m.exp(m.exp(m.x)) / m.exp(m.exp(m.x - m.exp(-m.exp(m.exp(m.x))))),
    lambda m: m.exp(m.exp(m.x)) / m.exp(m.exp(m.x - m.exp(-m.exp(m.x)))),
    lambda m: m.log(m.x)**2 * m.exp(m.sqrt(m.log(m.x)) * m.log(m.log(m.x))**2 * m.exp(m.sqrt(m.log(m.log(m.x))) * m.log(m.log(m.log(m.x)))**3)) / m.sqrt(m.x),
    lambda m: (m.x * m.log(m.x) * m.log(m.x * m.exp(m.x) - m.x**2)**2) / (m.log(m.log(m.x**2 + 2 * m.exp(m.exp(3 * m.x**3 * m.log(m.x)))))),
    lambda m: (m.exp(m.x * m.exp(-m.x) / (m.exp(-m.x) + m.exp(-2 * m.x**2 / (m.x + 1)))) - m.exp(m.x)) / m.x,
    lambda m: (3**m.x + 5**m.x)**(1 / m.x),
    lambda m: m.x / m.log(m.x**(m.log(m.x**(m.log(2) / m.log(m.x))))),
    lambda m: m.exp(m.exp(2 * m.log(m.x**5 + m.x) * m.log(m.log(m.x)))) / m.exp(m.exp(10 * m.log(m.x) * m.log(m.log(m.x)))),
    lambda m: m.exp(m.x) * (m.sin(1 / m.x + m.exp(-m.x)) - m.sin(1 / m.x)),
    lambda m: m.exp(m.x) * (m.erf(m.x - m.exp(-m.exp(m.x))) - m.erf(m.x)),
]


PEER_TIMEOUT = 300
PEER_LOOPS = 10


def _peer_run(cmd, stdin=""):
    try:
        p = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=PEER_TIMEOUT)
    except (subprocess.TimeoutExpired, OSError):
        return None
    return p.stdout + p.stderr


def _tagged(out, tag):
    """{index: text} from the lines "<tag><index> <text>" (or "<tag><index>,<text>")."""
    found = {}
    for line in (out or "").splitlines():
        m = re.match(r"\s*%s(\d+)[ ,]+(.*?)\s*$" % tag, line)
        if m:
            found[int(m.group(1))] = m.group(2)
    return found


def giac_times(jobs):
    """jobs: [(giac command text, e.g. "limit(f,x,inf)")] -> {i: (seconds, value text)}."""
    giac = shutil.which("giac")
    if giac is None:
        return None
    lines = ["threads:=1;"]
    for i, cmd in enumerate(jobs):
        lines.append("tt:=[-1,-1]; tt:=time(%s); print(\"T%d\",tt[1]); print(\"V%d\",%s);"
                     % (cmd, i, i, cmd))
    with tempfile.NamedTemporaryFile("w", suffix=".giac", delete=False) as fh:
        fh.write("\n".join(lines) + "\n")
        name = fh.name
    out = _peer_run([giac, name])
    os.unlink(name)
    t, v = _tagged(out, "T"), _tagged(out, "V")
    res = {}
    for i in range(len(jobs)):
        try:
            sec = float(t.get(i, "-1"))
        except ValueError:
            sec = -1
        if sec > 0 and i in v:
            res[i] = (sec, v[i])
    return res


def maxima_times(jobs):
    maxima = shutil.which("maxima")
    if maxima is None:
        return None
    lines = ["display2d:false$"]
    for i, cmd in enumerate(jobs):
        lines.append("errcatch(block(V:%s, t0:elapsed_real_time(), for k:1 thru %d do %s, "
                     "print(\"T%d\", (elapsed_real_time()-t0)/%d), print(\"V%d\", V)))$"
                     % (cmd, PEER_LOOPS, cmd, i, PEER_LOOPS, i))
    out = _peer_run([maxima, "--very-quiet", "--batch-string=" + "\n".join(lines) + "\n"])
    t, v = _tagged(out, "T"), _tagged(out, "V")
    # A time of 0 is below the clock's step: left out rather than counted as free.
    return {i: (float(t[i]), v[i]) for i in t
            if i in v and "limit(" not in v[i] and float(t[i]) > 0}


def fricas_times(jobs):
    fricas = shutil.which("fricas")
    if fricas is None:
        return None
    res = {}
    # One session per job: an error in FriCAS aborts the rest of its input.
    for i, cmd in enumerate(jobs):
        prog = (")set messages time on\nfor k in 1..%d repeat %s\n)set messages time off\n"
                "output(\"V%d\", %s)\n)quit\n" % (PEER_LOOPS, cmd, i, cmd))
        out = _peer_run([fricas, "-nosman"], prog)
        if out is None:
            continue
        m = re.search(r"Time:.*?=\s*([0-9.]+) sec", out)
        v = _tagged(out, "V")
        if m and i in v and "failed" not in v[i] and float(m.group(1)) > 0:
            res[i] = (float(m.group(1)) / PEER_LOOPS, v[i])
    return res


def peer_text(e):
    return str(e).replace("**", "^")


def report_peers(title, jobs, ours, make_giac, make_maxima, make_fricas):
    """ours: {i: seconds}. Prints each peer's times and the geometric-mean ratio on the cases
    both answer."""
    for name, run, make in (("giac", giac_times, make_giac), ("Maxima", maxima_times, make_maxima),
                            ("FriCAS", fricas_times, make_fricas)):
        got = run([make(j) for j in jobs])
        if got is None:
            print(f"  {name}: not installed (bench/setup)")
            continue
        both = [i for i in got if i in ours]
        if not both:
            print(f"  {name}: answered {len(got)}, none in common")
            continue
        r = geomean([ours[i] for i in both]) / geomean([got[i][0] for i in both])
        print(f"  {name}: answered {len(got)} of {len(jobs)}; on the {len(both)} both answer: "
              f"{name} {geomean([got[i][0] for i in both]) * 1e3:.2f} ms, ours "
              f"{geomean([ours[i] for i in both]) * 1e3:.2f} ms, ours/{name} {r:.2f}")


def bench_limits():
    print("limits at +oo (first call, fresh pool):")
    ours, theirs, refused, wrong = [], [], 0, 0
    peer_jobs, ours_by_job = [], {}
    for i, make in enumerate(LIMITS):
        sx = sympy.Symbol("x", positive=True)
        peer_jobs.append(peer_text(make(Ns(sympy, sx))))
        t0 = time.perf_counter()
        try:
            expect = sympy.limit(make(Ns(sympy, sx)), sx, sympy.oo)
        except Exception:  # SymPy may fail too; then there is nothing to compare
            expect = None
        t_sympy = time.perf_counter() - t0
        pool = vx.ExprPool()
        x = pool.symbol("x", vx.Domain.Positive)
        m = Ns(vx, x)
        try:
            e = make(m)
        except TypeError:
            print(f"  #{i + 1}: input not expressible here")
            continue
        t0 = time.perf_counter()
        try:
            got = vx.limit(e, x, pool.pos_infinity()).value
        except (vx.LimitError, vx.BudgetExceededError) as err:
            got = None
            refused += 1
            status = f"refused ({getattr(err, 'code', '?')})"
        t_ours = time.perf_counter() - t0
        if got is not None:
            value = sympy.sympify(str(got).replace("∞", "oo").replace("^", "**"))
            if expect is None:
                ok = False
            elif value.is_infinite or expect.is_infinite:
                ok = value == expect
            else:
                ok = sympy.simplify(value - expect) == 0
            if not ok:
                wrong += 1
            status = "ok" if ok else f"WRONG ({got} vs {expect})"
            ours_by_job[len(peer_jobs) - 1] = t_ours
            ours.append(t_ours)
            theirs.append(t_sympy)
        print(f"  #{i + 1}: {status}, ours {t_ours * 1e3:.2f} ms, SymPy {t_sympy * 1e3:.1f} ms")
    print(f"  answered {len(ours)}, refused {refused}, wrong {wrong}; geometric means on the answered: "
          f"ours {geomean(ours) * 1e3:.2f} ms, SymPy {geomean(theirs) * 1e3:.1f} ms, "
          f"ratio {geomean(theirs) / geomean(ours):.0f}x")
    report_peers("limits", peer_jobs, ours_by_job, lambda t: "limit(%s,x,inf)" % t,
                 lambda t: "limit(%s,x,inf)" % t, lambda t: "limit(%s, x=%%plusInfinity)" % t)


def bench_series():
    print("series:")
    peer_jobs, ours_by_job = [], {}
    cases = [("tan(sin(x)) - sin(tan(x))", 30, lambda m, x: m.tan(m.sin(x)) - m.sin(m.tan(x))),
             ("exp(sin(x))", 60, lambda m, x: m.exp(m.sin(x))),
             ("1/cos(x)", 40, lambda m, x: 1 / m.cos(x))]
    for name, order, make in cases:
        def ours():
            pool = vx.ExprPool()
            x = pool.symbol("x")
            vx.series(make(vx, x), x, pool.integer(0), order)
        sx = sympy.Symbol("x")
        t_ours = best_of(ours)
        ours_by_job[len(peer_jobs)] = t_ours
        peer_jobs.append((peer_text(make(sympy, sx)), order))
        t0 = time.perf_counter()
        sympy.series(make(sympy, sx), sx, 0, order) if order <= 30 else None
        t_sympy = time.perf_counter() - t0 if order <= 30 else None
        ratio = f"{t_sympy / t_ours:.0f}x" if t_sympy else "SymPy not timed at this order (minutes)"
        print(f"  {name} to order {order}: ours {t_ours * 1e3:.1f} ms, "
              f"SymPy {t_sympy * 1e3:.0f} ms, {ratio}" if t_sympy else
              f"  {name} to order {order}: ours {t_ours * 1e3:.1f} ms, {ratio}")
    # giac's and Maxima's order is the last power kept; ours is the O-term's exponent.
    report_peers("series", peer_jobs, ours_by_job, lambda j: "series(%s,x=0,%d)" % (j[0], j[1] - 1),
                 lambda j: "taylor(%s,x,0,%d)" % (j[0], j[1] - 1),
                 lambda j: "series(%s, x=0)" % j[0])


def flint_fps_times(n):
    """FLINT's own times for the same two cases, from bench/fps_flint.c."""
    import shutil
    import subprocess
    import tempfile
    cc = shutil.which("cc")
    if cc is None:
        return None
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "fps_flint")
        built = subprocess.run([cc, "-O2", os.path.join(here, "fps_flint.c"), "-o", exe,
                                "-lflint", "-lgmp"], capture_output=True)
        if built.returncode != 0:
            return None
        out = subprocess.run([exe, str(n)], capture_output=True, text=True, check=True)
    rev, comp = out.stdout.split()
    return float(rev), float(comp)


def bench_fps(n=500):
    from sympy.polys.ring_series import rs_series_reversion, rs_exp, rs_sin
    from sympy.polys.rings import ring
    from sympy.polys.domains import QQ
    print(f"Fps, {n} coefficients:")
    t_rev = best_of(lambda: vx.Fps.sin_series().revert().coeffs(n), 3)
    t_comp = best_of(lambda: vx.Fps.exp_series().compose(vx.Fps.sin_series()).coeffs(n), 3)
    r, x = ring("x", QQ)
    _, x2, y2 = ring("x,y", QQ)
    t0 = time.perf_counter()
    rs_exp(rs_sin(x, x, n), x, n)
    t_sy_comp = time.perf_counter() - t0
    # SymPy's reversion takes minutes at 500 coefficients; it is timed at 100.
    n_rev = min(n, 100)
    t0 = time.perf_counter()
    rs_series_reversion(rs_sin(x2, x2, n_rev), x2, n_rev, y2)
    t_sy_rev = time.perf_counter() - t0
    t_rev_small = best_of(lambda: vx.Fps.sin_series().revert().coeffs(n_rev), 3)
    fl = flint_fps_times(n)
    fl_rev = f", FLINT {fl[0]:.3f} s ({fl[0] / t_rev:.2f}x)" if fl else ""
    fl_comp = f", FLINT {fl[1]:.3f} s ({fl[1] / t_comp:.2f}x)" if fl else ""
    print(f"  revert(sin): ours {t_rev:.3f} s{fl_rev}; at {n_rev}: ours {t_rev_small * 1e3:.1f} ms, "
          f"SymPy ring_series {t_sy_rev:.2f} s ({t_sy_rev / t_rev_small:.0f}x)")
    print(f"  compose(exp, sin): ours {t_comp:.3f} s, SymPy ring_series {t_sy_comp:.2f} s "
          f"({t_sy_comp / t_comp:.1f}x){fl_comp}")


def bench_transforms():
    print("transforms (table cases):")
    pool = vx.ExprPool()
    t, s = pool.symbol("t"), pool.symbol("s")
    st, ss = sympy.symbols("t s", positive=True)
    cases = [
        ("L{t e^-t}", lambda: vx.laplace_transform(t * vx.exp(-t), t, s),
         lambda: sympy.laplace_transform(st * sympy.exp(-st), st, ss, noconds=True)),
        ("L{t sin t}", lambda: vx.laplace_transform(t * vx.sin(t), t, s),
         lambda: sympy.laplace_transform(st * sympy.sin(st), st, ss, noconds=True)),
        ("L^-1{1/(s^2+4)^2}", lambda: vx.inverse_laplace_transform(1 / (s**2 + 4)**2, s, t),
         lambda: sympy.inverse_laplace_transform(1 / (ss**2 + 4)**2, ss, st)),
    ]
    for name, ours, theirs in cases:
        t_ours = best_of(ours)
        t0 = time.perf_counter()
        theirs()
        t_sy = time.perf_counter() - t0
        print(f"  {name}: ours {t_ours * 1e6:.0f} µs, SymPy {t_sy * 1e3:.0f} ms, {t_sy / t_ours:.0f}x")


def bench_relations():
    mpmath.mp.prec = 664
    consts = [mpmath.pi, mpmath.e, mpmath.log(2), mpmath.sqrt(2), mpmath.zeta(3),
              mpmath.pi + 2 * mpmath.e - 3 * mpmath.log(2)]
    texts = [mpmath.nstr(c, 210, min_fixed=-1, max_fixed=1) for c in consts]
    t_ours = best_of(lambda: vx.guess_relation(texts, precision_bits=664))
    t0 = time.perf_counter()
    mpmath.pslq(consts, maxcoeff=10**6, maxsteps=10**6)
    t_mp = time.perf_counter() - t0
    print(f"guess_relation, six constants at 664 bits: ours {t_ours * 1e3:.1f} ms, "
          f"mpmath.pslq {t_mp * 1e3:.1f} ms, {t_mp / t_ours:.1f}x")
    gp = shutil.which("gp")
    if gp is None:
        print("  PARI/GP: not installed (bench/setup)")
        return
    prog = ("default(realprecision,210); v=[Pi,exp(1),log(2),sqrt(2),zeta(3),Pi+2*exp(1)-3*log(2)];"
            " t=getabstime(); for(i=1,%d,lindep(v)); print(\"T0 \", (getabstime()-t)/%d.0);"
            " print(\"V0 \", lindep(v))\n" % (PEER_LOOPS * 10, PEER_LOOPS * 10))
    out = _peer_run([gp, "-q"], prog)
    t = _tagged(out, "T")
    if 0 in t:
        ms = float(t[0])
        print(f"  PARI/GP lindep: {ms:.2f} ms, ours/PARI {t_ours * 1e3 / ms:.2f}")


if __name__ == "__main__":
    bench_limits()
    bench_series()
    bench_fps()
    bench_transforms()
    bench_relations()
