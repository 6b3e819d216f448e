"""compile_expr, CompiledFn, CompileCache: values against a Python evaluation
that makes the same libm calls in the same order, the batch paths, and the
argument contracts."""
import gc
import math
import random
import threading
from fractions import Fraction

import mpmath
import numpy as np
import pytest

import vortanix as vx


def _guard(f):
    def g(a):
        try:
            return f(a)
        except ValueError:  # math's domain error where C gives NaN
            return math.nan
    return g


def _pow(a, b):
    try:
        return math.pow(a, b)
    except ValueError:  # C's pow: a pole at zero, NaN for a negative base
        if a == 0.0 and b < 0.0:
            odd = b == math.floor(b) and math.fmod(b, 2.0) != 0.0
            return math.copysign(math.inf, a) if odd else math.inf
        return math.nan


def _fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def _dd_mul(hi, lo, bhi, blo):
    p = hi * bhi
    e = _fma(hi, bhi, -p)
    s = e + _fma(hi, blo, lo * bhi)
    h = p + s
    return h, s - (h - p)


def _powi(a, n):
    """The kernels' integer power: binary powering in double-double with a
    correctly rounded fma, C's pow where the result leaves [2^-960, 2^1000]."""
    if not math.isfinite(a) or a == 0.0:
        return _pow(a, n)
    m, hi, lo = abs(n), a, 0.0
    for bit in range(m.bit_length() - 2, -1, -1):
        if not math.isfinite(hi):
            return _pow(a, n)
        hi, lo = _dd_mul(hi, lo, hi, lo)
        if (m >> bit) & 1 and math.isfinite(hi):
            hi, lo = _dd_mul(hi, lo, a, 0.0)
    if not 2.0**-960 <= abs(hi) <= 2.0**1000:
        return _pow(a, n)
    if n > 0:
        return hi
    q = 1.0 / hi
    return _fma(q, _fma(-q, lo, _fma(-q, hi, 1.0)), q)


def kernel_pow(a, b):
    """The kernels' power: exact operations for the exponents 2, 1, -1, 1/2,
    _powi for other integers up to 64 in size, C's pow otherwise."""
    if b == 2.0:
        return a * a
    if b == 1.0:
        return a
    if b == -1.0:
        return math.copysign(math.inf, a) if a == 0.0 else 1.0 / a
    if b == 0.5:
        if a == -math.inf:
            return math.inf
        if math.isnan(a) or a < 0.0:
            return math.nan
        return math.sqrt(a) + 0.0
    if b != 0.0 and abs(b) <= 64 and b == math.floor(b):
        return _powi(a, int(b))
    return _pow(a, b)


_FUNCS = {name: _guard(getattr(math, name)) for name in (
    "sin", "cos", "exp", "sqrt", "tan", "tanh", "atan", "asinh", "asin", "acos", "acosh")}
_FUNCS["abs"] = math.fabs
_FUNCS["log"] = lambda a: -math.inf if a == 0.0 else _guard(math.log)(a)


def _atanh(a):
    """The runtime's atanh: 0.5 * log1p(2m / (1 - m)) at m = |a|, signed as a."""
    m = abs(a)
    v = math.inf if m == 1.0 else 0.5 * _guard(math.log1p)(2.0 * m / (1.0 - m))
    return math.copysign(v, a)


_FUNCS["atanh"] = _atanh


def oracle(expr, names):
    """A closure over a point that follows the expression's stored structure:
    sums from 0.0, products from 1.0, operands in stored order, kernel_pow for
    every power."""
    node = expr.node()
    tag = node[0]
    if tag == "symbol":
        i = names.index(node[1])
        return lambda p: p[i]
    if tag == "integer":
        v = float(int(node[1]))
        return lambda p: v
    if tag == "rational":
        v = float(int(node[1])) / float(int(node[2]))
        return lambda p: v
    if tag == "float":
        v = float(node[1])
        return lambda p: v
    if tag in ("add", "mul"):
        kids = [oracle(c, names) for c in node[1]]
        if tag == "add":
            def add(p):
                acc = 0.0
                for k in kids:
                    acc = acc + k(p)
                return acc
            return add

        def mul(p):
            acc = 1.0
            for k in kids:
                acc = acc * k(p)
            return acc
        return mul
    if tag == "pow":
        b, e = oracle(node[1], names), oracle(node[2], names)
        return lambda p: kernel_pow(b(p), e(p))
    if tag == "func":
        f, a = _FUNCS[node[1]], oracle(node[2][0], names)
        return lambda p: f(a(p))
    raise AssertionError(node)


def random_expr(pool, rng, syms, depth):
    choice = rng.randrange(3 if depth <= 0 else 9)
    if choice < 2:
        return syms[rng.randrange(len(syms))]
    if choice == 2:
        return pool.rational(rng.randrange(-9, 10), rng.randrange(1, 8))
    a = random_expr(pool, rng, syms, depth - 1)
    if choice in (3, 4):
        return a + random_expr(pool, rng, syms, depth - 1)
    if choice in (5, 6):
        return a * random_expr(pool, rng, syms, depth - 1)
    if choice == 7:
        return a ** pool.rational(rng.randrange(-3, 4), rng.randrange(1, 3))
    return pool.func(rng.choice(sorted(_FUNCS)), [a])


def node_total(expr):
    seen = set()

    def walk(e):
        s = str(e)
        if s in seen:
            return
        seen.add(s)
        n = e.node()
        if n[0] in ("add", "mul"):
            for c in n[1]:
                walk(c)
        elif n[0] == "pow":
            walk(n[1]), walk(n[2])
        elif n[0] == "func":
            for c in n[2]:
                walk(c)
    walk(expr)
    return len(seen)


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def test_kernels_agree_bit_for_bit_with_python_math(pool):
    rng = random.Random(11)
    syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("z")]
    names = ["x", "y", "z"]
    kinds = {"small": 0, "large": 0}
    finite = 0
    for t in range(200):
        if t % 2:
            e = random_expr(pool, rng, syms, 3)
        else:  # large enough for native code under the automatic choice
            e = sum((random_expr(pool, rng, syms, 5) for _ in range(16)), pool.integer(0))
        kinds["large" if node_total(e) > 64 else "small"] += 1
        f = vx.compile_expr(e, syms)
        ref = oracle(e, names)
        pts = [[rng.uniform(-2.0, 2.0) for _ in range(3)] for _ in range(1000)]
        cols = [np.array([p[j] for p in pts]) for j in range(3)]
        seq, par = np.empty(len(pts)), np.empty(len(pts))
        f.call_batch_buffer(cols, seq)
        f.call_batch_buffer_par(cols, par)
        for i, p in enumerate(pts):
            try:
                want = ref(p)
            except OverflowError:  # C gives an infinity; math raises
                continue
            got = f(p)
            assert same(got, want), (str(e), p, got, want)
            assert same(seq[i], got) and same(par[i], got)
            finite += math.isfinite(got)
    assert kinds["small"] > 50 and kinds["large"] > 50
    assert finite > 200 * 1000 // 3


def test_peer_expression_at_ten_thousand_points(pool):
    x = pool.symbol("x")
    e = (vx.sin(x) * vx.exp(-x**2 / 3) + vx.sqrt(1 + x**2) * vx.cos(3 * x) - vx.log(2 + x)
         + x**3 / (1 + x**4))
    f = vx.compile_expr(e, [x])
    ref = oracle(e, ["x"])
    xs = np.linspace(-1.5, 4.0, 10_000)
    out = np.empty_like(xs)
    f.call_batch_buffer([xs], out)
    raw = f.call_batch_raw_par(list(xs), 1, len(xs))
    for i in range(len(xs)):
        want = ref([float(xs[i])])
        assert same(float(out[i]), want) and same(raw[i], want)


def _c_pow(a, b):
    """C's pow, with the infinities where math.pow raises OverflowError."""
    try:
        return _pow(a, b)
    except OverflowError:
        odd = b == math.floor(b) and math.fmod(b, 2.0) != 0.0
        return -math.inf if a < 0 and odd else math.inf


def _ulps(got, want):
    """Distance in units in the last place of `want` (a float)."""
    return abs(got - want) / math.ulp(want)


def _both_back_ends(pool, e, x):
    """e compiled as it stands (interpreted when small) and multiplied by 70
    inputs bound to 1.0, which makes the kernel native."""
    pads = [pool.symbol(f"pad{i}") for i in range(70)]
    small = vx.compile_expr(e, [x])
    big = vx.compile_expr(e * math.prod(pads), [x] + pads)
    return (lambda v: small([v])), (lambda v: big([v] + [1.0] * 70)), big


@pytest.mark.parametrize("num,den", [(2, 1), (3, 1), (4, 1), (5, 1), (7, 1), (64, 1), (-1, 1),
                                     (-2, 1), (-3, 1), (-4, 1), (-64, 1), (1, 2), (3, 2),
                                     (-1, 2), (1, 3), (65, 1), (0, 1)])
def test_powers_against_mpmath_and_at_the_edges(pool, num, den):
    """Constant powers agree bit for bit between the interpreter, native point
    calls and native batches, lie within an ulp of mpmath at random points,
    and equal C's pow at zeros, infinities, NaN, negative bases and where the
    result overflows or underflows."""
    x = pool.symbol("x")
    y = pool.rational(num, den)
    interp, native, big = _both_back_ends(pool, x ** y, x)
    rng = random.Random(num * 31 + den)
    pts = [rng.uniform(-3.0, 3.0) for _ in range(300)] + [rng.uniform(0.0, 1e-3) for _ in range(50)]
    pts += [math.ldexp(rng.uniform(0.5, 1.0), rng.randrange(-1074, 1024)) for _ in range(200)]
    edges = [0.0, -0.0, math.inf, -math.inf, math.nan, -1.0, -2.5, 1e-300, -1e-300, 1e300, -1e300,
             5e-324, 2.0**-960, 2.0**1000, 1.0, -1.0]
    cols = [np.array(pts + edges)] + [np.ones(len(pts) + len(edges))] * 70
    batch = np.empty(len(pts) + len(edges))
    big.call_batch_buffer(cols, batch)
    e = num / den
    with mpmath.workdps(40):
        for i, v in enumerate(pts + edges):
            got = interp(v)
            assert same(native(v), got) and same(float(batch[i]), got), (v, native(v), got)
            try:
                want = kernel_pow(v, e)
            except OverflowError:
                want = _c_pow(v, e)
            assert same(got, want), (v, got, want)
            if v in edges or not math.isfinite(got) or got == 0.0 or abs(got) < 2.0**-1000:
                assert same(got, _c_pow(v, e)), (v, got, _c_pow(v, e))
            elif v < 0 and den != 1:
                assert math.isnan(got)
            else:
                exact = mpmath.power(mpmath.mpf(v), mpmath.mpf(e))  # the double exponent
                assert _ulps(got, float(exact)) <= 1.0, (v, got, exact)


def test_call_errors(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.compile_expr(x * y, [x, y])
    assert f.n_inputs == 2 and repr(f) == "<CompiledFn n_inputs=2>"
    assert f([2.0, 3.5]) == 7.0 and f((2, 3)) == 6.0
    with pytest.raises(TypeError, match=r"the 2 input value\(s\).*got 2 positional arguments"):
        f(1.0, 2.0)
    with pytest.raises(TypeError, match=r"single sequence, e.g. f\(\[1.0, 2.0\]\); got builtins.str"):
        f("ab")
    with pytest.raises(TypeError, match="single sequence"):
        f([1.0, "a"])
    with pytest.raises(ValueError, match=r"^expected 2 inputs, got 1; CompiledFn evaluates one"):
        f([1.0])
    with pytest.raises(TypeError, match="inputs"):
        vx.compile_expr(x, (x,))
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        vx.compile_expr(x, [x, 1])
    with pytest.raises(TypeError, match="No constructor"):
        type(f)()
    other = vx.ExprPool().symbol("x")
    with pytest.raises(vx.PoolError):
        vx.compile_expr(x, [other])
    # Of several faults, the expression's comes first, then the list's, then
    # the fit of the inputs to the expression.
    deep = x
    for _ in range(3000):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.compile_expr(deep, (x,))
    with pytest.raises(vx.PoolError):
        vx.compile_expr(x + y, [x, other])
    with pytest.raises(ValueError, match="E-JIT-003"):
        vx.compile_expr(x + y, [x, x])


def test_batch_raw(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.compile_expr(x + 10 * y, [x, y])
    for call in (f.call_batch_raw, f.call_batch_raw_par):
        assert call([1, 2, 3, 10, 20, 30], 2, 3) == [101.0, 202.0, 303.0]
        assert call([], 2, 0) == []
        with pytest.raises(ValueError, match=r"^inputs_flat length 5 != n_vars\(2\) \* n_points\(3\)$"):
            call([1.0] * 5, 2, 3)
        with pytest.raises(ValueError, match=r"inputs_flat length 1 != n_vars\(2\) \* n_points\(9223372036854775808\)"):
            call([1.0], 2, 2**63)
        with pytest.raises(ValueError, match=r"^expected 2 variables, got 3$"):
            call([1.0] * 6, 3, 2)
        with pytest.raises(TypeError, match="inputs_flat"):
            call("abc", 1, 3)
        with pytest.raises(OverflowError):
            call([], -1, 0)


def test_kernel_without_inputs_fills_every_batch(pool):
    f = vx.compile_expr(pool.rational(7, 2), [])
    assert f([]) == 3.5
    assert f.call_batch_raw([], 0, 4) == [3.5] * 4
    assert f.call_batch_raw_par([], 0, 3) == [3.5] * 3
    for call in (f.call_batch_buffer, f.call_batch_buffer_par):
        out = np.full(5, -1.0)
        call([], out)
        assert out.tolist() == [3.5] * 5


def test_batch_buffer_checks(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.compile_expr(x - y, [x, y])
    xs, ys = np.arange(6.0), np.ones(6)
    for call in (f.call_batch_buffer, f.call_batch_buffer_par):
        out = np.empty(6)
        assert call([xs, ys], out) is None
        assert out.tolist() == [-1.0, 0.0, 1.0, 2.0, 3.0, 4.0]
        # A strided output is written in C order.
        wide = np.zeros(12)
        call([xs, ys], wide[::2])
        assert wide[::2].tolist() == out.tolist() and not wide[1::2].any()
        with pytest.raises(ValueError, match=r"^expected 2 input array\(s\), got 1$"):
            call([xs], out)
        with pytest.raises(ValueError, match=r"^all input arrays must have length 6, got 5$"):
            call([xs, np.asfortranarray(np.ones((5, 1)))[:, 0][::-1]], out)
        fortran = np.asfortranarray(np.ones((2, 3)))
        with pytest.raises(ValueError, match=r"C-contiguous \(use np.ascontiguousarray\)"):
            call([xs, fortran], out)
        with pytest.raises(TypeError, match="inputs"):
            call([xs, np.ones(6, dtype=np.float32)], out)
        with pytest.raises(TypeError, match="output"):
            call([xs, ys], np.empty(6, dtype=np.int64))
        ro = np.zeros(6)
        ro.setflags(write=False)
        with pytest.raises(ValueError, match=r"^failed to write output buffer: \S"):
            call([xs, ys], ro)
        assert not ro.any()
        # The output may not share memory with an input.
        shared = np.arange(6.0)
        with pytest.raises(ValueError, match="overlaps"):
            call([shared, ys], shared)
        buf = np.arange(12.0)
        with pytest.raises(ValueError, match="overlaps"):
            call([buf[:6], ys], buf[5:11])
        call([buf[:6], ys], buf[6:])
        assert buf[6:].tolist() == [-1.0, 0.0, 1.0, 2.0, 3.0, 4.0]


def test_parallel_buffer_call_copies_every_piece(pool):
    # Long enough that the parallel call copies its inputs and output in
    # several pieces, the last one short; two interpreted inputs and a native
    # kernel, into a contiguous and a strided output.
    x, y = pool.symbol("x"), pool.symbol("y")
    n = 3 * 32768 + 5
    xs, ys = np.arange(n, dtype=np.float64), np.arange(n, dtype=np.float64)[::-1].copy()
    small = x + 10 * y
    big = sum((vx.sin(x + k) * y for k in range(30)), pool.integer(0))
    assert node_total(small) <= 64 < node_total(big)
    for e in (small, big):
        f = vx.compile_expr(e, [x, y])
        seq = np.empty(n)
        f.call_batch_buffer([xs, ys], seq)
        for i in (0, 32767, 32768, 2 * 32768, n - 1):
            assert seq[i] == f([xs[i], ys[i]]), i
        if e is small:
            assert np.array_equal(seq, xs + 10 * ys)
        par = np.full(n, -1.0)
        f.call_batch_buffer_par([xs, ys], par)
        assert np.array_equal(par, seq)
        wide = np.zeros(2 * n)
        f.call_batch_buffer_par([xs, ys], wide[1::2])
        assert np.array_equal(wide[1::2], seq) and not wide[::2].any()


def test_buffer_inputs_read_in_place_keep_their_order(pool):
    # Inputs are read where they lie: two halves of one array side by side
    # (in order, swapped, the same half twice) and an offset slice must each
    # give the values of a point-by-point call, in both call forms.
    x, y = pool.symbol("x"), pool.symbol("y")
    n = 1000
    buf = np.linspace(-2.0, 3.0, 2 * n + 3)
    lo, hi = buf[:n], buf[n:2 * n]
    for e in (x - 3 * y, sum((vx.sin(x + k) * vx.exp(-y) for k in range(30)), pool.integer(0))):
        f = vx.compile_expr(e, [x, y])
        for cols in ([lo, hi], [hi, lo], [lo, lo], [buf[3:n + 3], hi]):
            want = np.array([f([a, b]) for a, b in zip(*cols)])
            for call in (f.call_batch_buffer, f.call_batch_buffer_par):
                out = np.full(n, 7.0)
                call(cols, out)
                assert np.array_equal(out, want)
    g = vx.compile_expr(vx.cos(x) * x, [x])
    out = np.empty(n - 1)
    g.call_batch_buffer([buf[1:n]], out)
    assert np.array_equal(out, [g([v]) for v in buf[1:n]])


def test_buffer_calls_release_the_lock(pool):
    x = pool.symbol("x")
    e = x
    for k in range(40):
        e = vx.sin(e) + x * k
    f = vx.compile_expr(e, [x])
    xs = np.linspace(0, 1, 400_000)
    out = np.empty_like(xs)
    ticks = []
    done = threading.Event()

    def work():
        f.call_batch_buffer([xs], out)
        done.set()

    t = threading.Thread(target=work)
    t.start()
    while not done.is_set():
        ticks.append(1)
        done.wait(0.0005)
    t.join()
    assert out[-1] == f([1.0])
    assert len(ticks) > 5  # the main thread ran while the batch did


def test_compile_cache(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    c = vx.CompileCache()
    assert c.len == 0 and c.is_empty
    assert c.stats() == {"len": 0.0, "compiles": 0.0, "hits": 0.0, "hit_rate": 0.0}
    assert repr(c) == "<CompileCache len=0 hits=0 compiles=0>"
    assert not c.contains(x**2, [x])
    a, b = c.compile(x**2, [x]), c.compile(x**2, [x])
    assert a is not b and a([3.0]) == b([3.0]) == 9.0
    assert c.contains(x**2, [x])
    s = c.stats()
    assert s == {"len": 1.0, "compiles": 1.0, "hits": 1.0, "hit_rate": 0.5}
    assert all(type(v) is float for v in s.values())
    c.compile(x + 2 * y, [x, y])
    c.compile(x + 2 * y, [y, x])
    assert c.len == 3 and repr(c) == "<CompileCache len=3 hits=1 compiles=3>"
    c.clear()
    assert c.len == 0 and c.is_empty and c.stats()["compiles"] == 3.0
    assert a([4.0]) == 16.0
    with pytest.raises(TypeError, match="inputs"):
        c.compile(x, (x,))


def test_compile_cache_keeps_pools_apart():
    p, q = vx.ExprPool(), vx.ExprPool()
    xp, xq = p.symbol("x"), q.symbol("x")
    sin_p, cos_q = vx.sin(xp), vx.cos(xq)  # the same id in two pools
    c = vx.CompileCache()
    assert c.compile(sin_p, [xp])([0.0]) == 0.0
    assert not c.contains(cos_q, [xq])
    assert c.compile(cos_q, [xq])([0.0]) == 1.0
    assert c.stats()["compiles"] == 2.0
    with pytest.raises(vx.PoolError):
        c.compile(sin_p, [xq])
    with pytest.raises(vx.PoolError):
        c.contains(sin_p, [xq])


def test_compile_depth_limit(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = vx.sin(e)
    with pytest.raises(vx.DepthLimitError):
        vx.compile_expr(e, [x])
    with pytest.raises(vx.DepthLimitError):
        vx.CompileCache().compile(e, [x])


def test_jit_is_available():
    assert vx.jit_is_available() is True
    assert vx._build_features()["native_jit"] is True


def test_interpreted_piecewise_and_huge_rationals(pool):
    x = pool.symbol("x")
    f = vx.compile_expr(vx.piecewise([(pool.lt(x, pool.integer(0)), -x)], x), [x])
    assert f([-2.0]) == 2.0 and f([3.0]) == 3.0
    assert math.isnan(vx.compile_expr(pool.lt(x, pool.integer(0)), [x])([-1.0]))
    # Numerator and denominator both overflow a double; the value is near 1.
    big = 10**400
    q = pool.rational(big + 1, big)
    assert vx.compile_expr(q * x, [x])([2.0]) == 2.0
    assert vx.eval_expr(q, {}) == 1.0


def test_small_kernels_give_the_same_values_on_long_batches(pool):
    """A small expression is interpreted point by point and given machine code
    on its first batch of more than 16 points: both give the same doubles, bit
    for bit, and the function outlives its pool."""
    x, y = pool.symbol("x"), pool.symbol("y")
    exprs = [
        vx.sin(x) * vx.exp(-x**2 / 3) + vx.sqrt(1 + x**2) * vx.cos(3 * y),
        x**3 / (1 + y**4) - vx.log(2 + x),
        (x - y) ** pool.rational(1, 3) + x ** -2,
        vx.piecewise([(pool.lt(x, y), x * y)], x + y),
        vx.atan(x / y) + vx.tanh(x) * vx.gamma(y),
    ]
    rng = random.Random(7)
    pts = [[rng.uniform(-3.0, 3.0), rng.choice([0.0, -0.0, rng.uniform(-3.0, 3.0)])]
           for _ in range(400)]
    cols = [np.array([p[j] for p in pts]) for j in range(2)]
    fns = []
    for e in exprs:
        one = vx.compile_expr(e, [x, y])
        want = [one(p) for p in pts]
        f = vx.compile_expr(e, [x, y])
        for n in (16, 17, len(pts)):
            out = np.empty(n)
            f.call_batch_buffer([c[:n] for c in cols], out)
            assert all(same(float(out[i]), want[i]) for i in range(n)), (str(e), n)
        assert all(same(f(p), w) for p, w in zip(pts, want))
        raw = f.call_batch_raw([v for c in cols for v in c], 2, len(pts))
        assert all(same(r, w) for r, w in zip(raw, want))
        fns.append((f, want))
    del pool, x, y, exprs
    gc.collect()
    for f, want in fns:
        out = np.empty(len(pts))
        f.call_batch_buffer(cols, out)
        assert all(same(float(out[i]), want[i]) for i in range(len(pts)))


def _lambert(v):
    return mpmath.lambertw(v).real


# (function, argument, mpmath's value or the exact double expected): the
# edges of the double kernels' domains, where overflow inside a formula, the
# rounding of πx, cancellation in 1 + t or a dropped series term once gave
# NaN, an infinity or a few correct digits.
_EDGE_CASES = [
    ("gamma", -1 + 1e-12, mpmath.gamma), ("gamma", -3 - 1e-9, mpmath.gamma),
    ("gamma", 2 - 1e-13, mpmath.gamma), ("gamma", -20.3, mpmath.gamma),
    ("gamma", 142.0, mpmath.gamma), ("gamma", 150.0, mpmath.gamma),
    ("gamma", 171.5, mpmath.gamma), ("gamma", -170.5, mpmath.gamma),
    ("gamma", -171.5, mpmath.gamma), ("gamma", 1e-300, mpmath.gamma),
    ("gamma", 171.7, math.inf), ("gamma", 738.6, math.inf), ("gamma", 1e6, math.inf),
    ("gamma", -100000.5, -0.0), ("gamma", -100001.5, 0.0), ("gamma", -1e15 - 0.5, -0.0),
    ("lambert_w", 7.5e154, _lambert), ("lambert_w", 1e300, _lambert),
    ("lambert_w", 1.7976931348623157e308, _lambert), ("lambert_w", 1e-8, _lambert),
    ("lambert_w", -1e-8, _lambert), ("lambert_w", 1e-300, _lambert),
    ("lambert_w", -0.3678794411714, _lambert), ("lambert_w", -0.36787944117, _lambert),
    ("lambert_w", -0.3678794411, _lambert), ("lambert_w", math.inf, math.inf),
    ("atanh", -0.999999999999999, mpmath.atanh), ("atanh", 0.999999999999999, mpmath.atanh),
    ("atanh", -1 + 2.0**-53, mpmath.atanh), ("atanh", -0.5, mpmath.atanh),
    ("atanh", -1.0, -math.inf), ("atanh", -0.0, -0.0),
]


@pytest.mark.parametrize("name,v,want", _EDGE_CASES)
def test_special_kernels_at_their_domain_edges(pool, name, v, want):
    """compile_expr and eval_expr agree with mpmath to 1e-12 relative at the
    edges of the kernels' domains (a subnormal value to its own last bits),
    return the signed zero or infinity where the value rounds to one, and
    give the same bits on every path: point calls, sequential and parallel
    batches, and the native kernel where the function is lowered."""
    x = pool.symbol("x")
    e = getattr(vx, name)(x)
    interp, native, big = _both_back_ends(pool, e, x)
    got = interp(v)
    cols = [np.array([v])] + [np.ones(1)] * 70
    seq, par = np.empty(1), np.empty(1)
    big.call_batch_buffer(cols, seq)
    big.call_batch_buffer_par(cols, par)
    assert same(native(v), got) and same(float(seq[0]), got) and same(float(par[0]), got)
    if math.isfinite(got):
        assert same(vx.eval_expr(e, {x: v}), got)
    if not callable(want):
        assert same(got, want), (name, v, got)
        return
    with mpmath.workdps(40):
        ref = want(mpmath.mpf(v))
    assert math.isfinite(got), (name, v, got)
    tol = 1e-12 * abs(ref) if abs(ref) > 2.2e-308 else 2.0**-1074 * 16
    assert abs(got - ref) <= tol, (name, v, got, ref)


def test_atanh_native_and_interpreter_agree_bit_for_bit(pool):
    """The native runtime and the interpreter share one atanh kernel."""
    x = pool.symbol("x")
    interp, native, _ = _both_back_ends(pool, vx.atanh(x), x)
    rng = random.Random(64)
    pts = [rng.choice([1, -1]) * (1 - 10 ** rng.uniform(-16, 0)) for _ in range(500)]
    pts += [rng.uniform(-3, 3) for _ in range(200)] + [0.0, -0.0, 1.0, -1.0, math.nan, math.inf]
    for v in pts:
        assert same(interp(v), native(v)), v
        assert same(interp(v), _atanh(v)), v
