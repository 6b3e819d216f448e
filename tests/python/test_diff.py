import random

import mpmath
import pytest

import vortanix as vx

POOL_ERROR = (
    "expressions belong to different ExprPool instances; combine only symbols and values "
    "created from the same pool"
)

# ------------------------------------------------------------ numeric oracle

MP_FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh, "asin": mpmath.asin, "acos": mpmath.acos, "atan": mpmath.atan,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh, "erf": mpmath.erf,
    "erfc": mpmath.erfc, "Ei": mpmath.ei, "li": mpmath.li, "Si": mpmath.si, "Ci": mpmath.ci,
    "Shi": mpmath.shi, "Chi": mpmath.chi, "abs": abs, "sign": mpmath.sign,
    "floor": mpmath.floor, "ceil": mpmath.ceil, "round": mpmath.nint, "gamma": mpmath.gamma,
    "lambert_w": mpmath.lambertw, "digamma": mpmath.digamma,
    "trigamma": lambda z: mpmath.psi(1, z),
    "bessel_j0": lambda z: mpmath.besselj(0, z), "bessel_j1": lambda z: mpmath.besselj(1, z),
    "fresnels": mpmath.fresnels, "fresnelc": mpmath.fresnelc,
    "dilog": lambda z: mpmath.polylog(2, z),
    "heaviside": lambda z: mpmath.mpf(1) if z > 0 else (mpmath.mpf(0) if z < 0 else mpmath.mpf(0.5)),
    "diracdelta": lambda z: mpmath.mpf(0) if z != 0 else mpmath.inf,
    "atan2": mpmath.atan2, "min": min, "max": max,
    "EllipticK": mpmath.ellipk, "EllipticE": mpmath.ellipe, "EllipticF": mpmath.ellipf,
    "EllipticPi": mpmath.ellippi,
}
RELATIONS = {"lt": lambda a, b: a < b, "le": lambda a, b: a <= b, "gt": lambda a, b: a > b,
             "ge": lambda a, b: a >= b, "eq": lambda a, b: a == b, "ne": lambda a, b: a != b}


def value(e, env, memo=None):
    """The real value of `e` at `env` (symbol name -> number), by mpmath, read off `node()`."""
    memo = {} if memo is None else memo
    if e in memo:
        return memo[e]
    node = e.node()
    tag = node[0]
    ev = lambda a: value(a, env, memo)  # noqa: E731
    if tag == "symbol":
        out = mpmath.mpf(env[node[1]])
    elif tag == "integer":
        out = mpmath.mpf(int(node[1]))
    elif tag == "rational":
        out = mpmath.mpf(int(node[1])) / int(node[2])
    elif tag == "float":
        out = mpmath.mpf(node[1])
    elif tag == "add":
        out = mpmath.fsum(ev(a) for a in node[1])
    elif tag == "mul":
        out = mpmath.fprod(ev(a) for a in node[1])
    elif tag == "pow":
        out = mpmath.power(ev(node[1]), ev(node[2]))
    elif tag == "func":
        out = MP_FUNCS[node[1]](*(ev(a) for a in node[2]))
    elif tag == "piecewise":
        out = None
        for cond, val in node[1]:
            if ev(cond):
                out = ev(val)
                break
        if out is None:
            out = ev(node[2])
    elif tag == "predicate":
        kind, args = node[1], node[2]
        if kind in RELATIONS:
            out = RELATIONS[kind](*(ev(a) for a in args))
        elif kind == "and":
            out = all(ev(a) for a in args)
        elif kind == "or":
            out = any(ev(a) for a in args)
        elif kind == "not":
            out = not ev(args[0])
        else:
            out = kind == "true"
    else:
        raise AssertionError(f"unexpected node {tag}")
    memo[e] = out
    return out


def numeric_derivative(e, var, env):
    name = var.node()[1]

    def f(t):
        return value(e, {**env, name: t})

    return mpmath.diff(f, mpmath.mpf(env[name]))


def assert_derivative(e, var, d, env, rel):
    with mpmath.workdps(40):
        want = numeric_derivative(e, var, env)
        got = value(d, env)
    assert abs(got - want) <= rel * max(1, abs(want)), (str(e), str(d), env, got, want)


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


# ------------------------------------------------------------ random expressions


def random_expr(pool, rng, syms, depth, top=True):
    if depth == 0 or (not top and rng.random() < 0.2):
        if rng.random() < 0.7:
            return rng.choice(syms)
        return pool.rational(rng.randint(-5, 5), rng.randint(1, 3))
    kind = rng.random()
    sub = lambda: random_expr(pool, rng, syms, depth - 1, False)  # noqa: E731
    if kind < 0.25:
        return pool.add([sub() for _ in range(rng.randint(2, 3))])
    if kind < 0.5:
        return pool.mul([sub() for _ in range(rng.randint(2, 3))])
    if kind < 0.65:
        return sub() ** rng.choice([2, 3, -1, -2, 5])
    # Functions kept real and smooth on the whole line by their argument.
    inner = sub()
    pick = rng.choice(["sin", "cos", "exp_small", "atan", "tanh", "log1p2", "sqrt1p2", "erf"])
    if pick == "exp_small":
        return vx.exp(vx.sin(inner))
    if pick == "log1p2":
        return vx.log(pool.add([pool.integer(1), inner**2]))
    if pick == "sqrt1p2":
        return vx.sqrt(pool.add([pool.integer(2), inner**2]))
    return getattr(vx, pick)(inner)


POINTS = [{"x": 0.3, "y": 0.7}, {"x": -1.2, "y": 0.45}, {"x": 2.1, "y": -0.8}]


@pytest.mark.parametrize("seed", range(20))
def test_diff_of_random_expressions_matches_numerical_derivative(pool, xy, seed):
    rng = random.Random(seed)
    x, y = xy
    e = random_expr(pool, rng, [x, y], 4)
    symbolic = vx.diff(e, x)
    forward_free = "erf" not in str(e)
    for env in POINTS:
        try:
            with mpmath.workdps(40):
                base = value(e, env)
        except ZeroDivisionError:
            continue
        if not mpmath.isfinite(base) or abs(base) > 1e8:
            continue
        # erf's derivative carries 2/sqrt(pi) as a double constant.
        rel = 1e-25 if forward_free else 1e-13
        assert_derivative(e, x, symbolic.value, env, rel)
        assert_derivative(e, y, vx.diff(e, y).value, env, rel)
        gx, gy = vx.grad(e, [x, y])
        assert_derivative(e, x, gx, env, rel)
        assert_derivative(e, y, gy, env, rel)


@pytest.mark.parametrize("seed", range(10))
def test_diff_forward_agrees_with_numerical_derivative(pool, xy, seed):
    rng = random.Random(100 + seed)
    x, y = xy
    e = random_expr(pool, rng, [x, y], 3)
    if any(f in str(e) for f in ("tanh", "erf")):  # forward mode has six functions
        with pytest.raises(vx.DiffError) as info:
            vx.diff_forward(e, x)
        assert info.value.code == "E-DIFF-003"
        return
    d = vx.diff_forward(e, x)
    assert d.steps[0]["rule"] == "diff_forward"
    assert_derivative(e, x, d.value, POINTS[0], 1e-25)


# Each differentiable primitive at a point inside its real domain; args not
# named "x" are held at their constants.
PRIMITIVE_POINTS = [
    ("sin", 0.4), ("cos", 0.4), ("tan", 0.4), ("exp", 0.4), ("log", 1.7), ("sqrt", 1.7),
    ("sinh", 0.4), ("cosh", 0.4), ("tanh", 0.4), ("asin", 0.4), ("acos", 0.4), ("atan", 0.4),
    ("asinh", 0.4), ("acosh", 1.7), ("atanh", 0.4), ("erf", 0.4), ("erfc", 0.4),
    ("exp_integral_ei", 0.4), ("log_integral", 1.7), ("sin_integral", 0.4),
    ("cos_integral", 0.4), ("sinh_integral", 0.4), ("cosh_integral", 0.4), ("gamma", 1.7),
    ("lambert_w", 0.4), ("digamma", 1.7), ("bessel_j0", 0.4), ("bessel_j1", 0.4),
    ("fresnels", 0.4), ("fresnelc", 0.4), ("dilog", 0.4), ("heaviside", 0.4),
    ("elliptic_k", 0.4), ("elliptic_e", 0.4),
]


@pytest.mark.parametrize("name,at", PRIMITIVE_POINTS)
def test_each_primitive_derivative_matches_mpmath(pool, xy, name, at):
    x, _ = xy
    e = getattr(vx, name)(pool.integer(3) * x)  # the chain rule is exercised too
    d = vx.diff(e, x)
    assert_derivative(e, x, d.value, {"x": at / 3}, 1e-12)


@pytest.mark.parametrize(
    "build,at",
    [
        (lambda p, x: vx.atan2(x, p.rational(1, 2)), 0.3),
        (lambda p, x: vx.atan2(p.rational(1, 2), x), 0.3),
        (lambda p, x: vx.elliptic_e(x, p.rational(1, 3)), 0.6),
        (lambda p, x: vx.elliptic_e(p.rational(1, 2), x), 0.3),
        (lambda p, x: vx.elliptic_f(x, p.rational(1, 3)), 0.6),
        (lambda p, x: vx.elliptic_f(p.rational(1, 2), x), 0.3),
        (lambda p, x: vx.elliptic_pi(x, p.rational(1, 2), p.rational(1, 3)), 0.2),
        (lambda p, x: vx.elliptic_pi(p.rational(1, 5), x, p.rational(1, 3)), 0.6),
        (lambda p, x: vx.elliptic_pi(p.rational(1, 5), p.rational(1, 2), x), 0.3),
    ],
)
def test_multi_argument_derivatives_match_mpmath(pool, xy, build, at):
    x, _ = xy
    e = build(pool, x)
    assert_derivative(e, x, vx.diff(e, x).value, {"x": at}, 1e-12)


# ------------------------------------------------------------ results


def test_diff_returns_a_derived_result_of_the_expression_pool(pool, xy):
    x, y = xy
    r = vx.diff(x**3 * y, x)
    assert isinstance(r, vx.DerivedResult)
    assert str(r.value) == "(y * 3 * x^2)"
    assert r.steps and all(set(s) >= {"rule", "before", "after"} for s in r.steps)
    f = vx.diff_forward(x**3 * y, x)
    assert isinstance(f, vx.DerivedResult)
    assert value(f.value, {"x": 1.5, "y": 2.0}) == value(r.value, {"x": 1.5, "y": 2.0})
    assert vx.diff(y, x).value.node() == ["integer", "0"]


def test_grad_order_and_empty(pool, xy):
    x, y = xy
    z = pool.symbol("z")
    e = x * y**2 + vx.sin(z)
    parts = vx.grad(e, [z, x, y, z])
    env = {"x": 0.5, "y": 1.5, "z": 0.25}
    want = [mpmath.cos(0.25), 1.5**2, 2 * 0.5 * 1.5, mpmath.cos(0.25)]
    assert [float(value(p, env)) for p in parts] == pytest.approx([float(w) for w in want])
    assert vx.grad(e, []) == []
    assert [float(value(p, env)) for p in vx.grad(e, (x,))] == [2.25]
    with pytest.raises(TypeError, match="argument 'vars'"):
        vx.grad(e, "xy")
    with pytest.raises(TypeError, match="argument 'vars'"):
        vx.grad(e, [x, "1"])


def test_jacobian_matrix(pool, xy):
    x, y = xy
    z = pool.symbol("z")
    f, g = x * y * z, vx.sin(x) + z**2
    m = vx.jacobian([f, g], [x, y, z])
    assert isinstance(m, vx.Matrix)
    assert m.shape() == (2, 3) and (m.rows, m.cols) == (2, 3)
    rows = m.to_list()
    assert len(rows) == 2 and all(len(r) == 3 for r in rows)
    for i, fn in enumerate([f, g]):
        for j, v in enumerate([x, y, z]):
            assert m.get(i, j) == rows[i][j] == vx.diff(fn, v).value
    assert repr(m) == "[" + ", ".join(
        "[" + ", ".join(str(e) for e in row) + "]" for row in rows) + "]"
    assert repr(vx.jacobian([x * y], [x, y])) == "[[y, x]]"
    with pytest.raises(IndexError, match=r"^matrix index \(2, 0\) out of range for a 2x3 matrix$"):
        m.get(2, 0)
    with pytest.raises(IndexError, match=r"\(0, 3\)"):
        m.get(0, 3)
    with pytest.raises(OverflowError):
        m.get(-1, 0)
    with pytest.raises(TypeError, match="rows"):
        vx.Matrix()


@pytest.mark.parametrize("f_vec,x_vec", [([], ["x"]), (["x"], []), ([], [])])
def test_jacobian_refuses_empty_inputs(pool, f_vec, x_vec):
    conv = lambda names: [pool.symbol(n) for n in names]  # noqa: E731
    with pytest.raises(ValueError, match="^f_vec and x_vec must be non-empty$"):
        vx.jacobian(conv(f_vec), conv(x_vec))


# ------------------------------------------------------------ errors

DIFF_ERRORS = [
    # (builder, function, code, message)
    (lambda p, x: p.func("foo", [x]), vx.diff, "E-DIFF-001",
     "cannot differentiate 'foo': no derivative rule for it at these arguments"),
    # A polygamma whose order is not a fixed integer has no derivative.
    (lambda p, x: p.func("polygamma", [p.symbol("m"), x]), vx.diff, "E-DIFF-001",
     "cannot differentiate 'polygamma': no derivative rule for it at these arguments"),
    (lambda p, x: x ** p.symbol("n"), vx.diff, "E-DIFF-002",
     "cannot differentiate a power whose exponent is not a rational number"),
    (lambda p, x: vx.gamma(x), vx.diff_forward, "E-DIFF-003",
     "diff_forward: no forward-mode rule for 'gamma'"),
    (lambda p, x: x ** p.symbol("n"), vx.diff_forward, "E-DIFF-004",
     "diff_forward: exponent is not a rational number"),
]
REMEDIATION = {
    "E-DIFF-001": "write the expression in functions that have a derivative rule (an unknown function has none, polygamma only at an integer order)",
    "E-DIFF-002": "substitute a rational number for the exponent first; diff_forward refuses such powers too",
    "E-DIFF-003": "forward mode covers fewer functions than diff: call diff, which has rules for more of them",
    "E-DIFF-004": "substitute a rational number for the exponent first",
}


NO_DERIVATIVE = ["abs", "sign", "floor", "ceil", "round", "dirac_delta",
                 "conjugate", "re", "im", "arg"]


@pytest.mark.parametrize("name", NO_DERIVATIVE)
def test_primitives_without_a_derivative_rule_are_refused(pool, xy, name):
    x, _ = xy
    e = getattr(vx, name)(x)
    with pytest.raises(vx.DiffError, match=rf"^\[E-DIFF-001\] cannot differentiate '\w+': no derivative rule"):
        vx.diff(e, x)


@pytest.mark.parametrize("build,fn,code,message", DIFF_ERRORS)
def test_diff_errors_carry_code_and_remediation(pool, xy, build, fn, code, message):
    x, _ = xy
    with pytest.raises(vx.DiffError) as info:
        fn(build(pool, x), x)
    err = info.value
    assert isinstance(err, vx.VortanixError) and isinstance(err, ValueError)
    assert (err.code, err.remediation, err.span) == (code, REMEDIATION[code], None)
    assert str(err) == f"[{code}] {message}\nRemediation: {REMEDIATION[code]}"


def test_jacobian_raises_the_bare_message(pool, xy):
    x, _ = xy
    with pytest.raises(ValueError) as info:
        vx.jacobian([x, pool.func("foo", [x])], [x])
    assert type(info.value) is ValueError
    assert str(info.value) == "cannot differentiate 'foo': no derivative rule for it at these arguments"


def test_grad_refusal_is_a_diff_error(pool, xy):
    x, _ = xy
    with pytest.raises(vx.DiffError) as info:
        vx.grad(pool.func("foo", [x]), [x])
    assert info.value.code == "E-DIFF-001"


def test_argument_errors_name_the_parameter(pool, xy):
    x, _ = xy
    with pytest.raises(TypeError, match="argument 'expr'"):
        vx.diff("2", x)
    with pytest.raises(TypeError, match="argument 'var'"):
        vx.diff_forward(x, 2)
    with pytest.raises(TypeError, match="argument 'expr'"):
        vx.diff(vx.diff(x**2, x), x)  # a DerivedResult is not coerced
    with pytest.raises(TypeError):
        vx.diff(x)
    with pytest.raises(TypeError, match="argument 'f_vec'"):
        vx.jacobian(x, [x])


def test_mixed_pools_raise_pool_error(pool, xy):
    x, y = xy
    w = vx.ExprPool().symbol("w")
    calls = [
        lambda: vx.diff(x, w),
        lambda: vx.diff_forward(x, w),
        lambda: vx.grad(x, [y, w]),
        lambda: vx.jacobian([x, w], [x]),
        lambda: vx.jacobian([x], [w]),
    ]
    for call in calls:
        with pytest.raises(vx.PoolError, match=f"^{POOL_ERROR}$"):
            call()


def test_depth_is_checked_on_the_differentiated_input_only(pool, xy):
    x, _ = xy
    deep = x
    for _ in range(2100):
        deep = vx.sin(deep)
    for call in (lambda: vx.diff(deep, x), lambda: vx.diff_forward(deep, x),
                 lambda: vx.grad(deep, [x]), lambda: vx.jacobian([x, deep], [x])):
        with pytest.raises(vx.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"
    # A deep variable or x_vec entry is not refused by the check.
    assert vx.diff(x, deep).value.node() == ["integer", "0"]
    assert vx.jacobian([x], [deep]).get(0, 0).node() == ["integer", "0"]
    # Just under the limit goes through, without exhausting the stack.
    ok = x
    for _ in range(2000):
        ok = vx.sin(ok)
    assert vx.diff(ok, x).value.node()[0] in ("mul", "func")


def test_budget_stops_raise_budget_exceeded(pool, xy):
    x, _ = xy
    e = pool.mul([vx.sin(pool.add([x, pool.integer(i)])) for i in range(300)])
    calls = [lambda: vx.diff(e, x), lambda: vx.diff_forward(e, x),
             lambda: vx.grad(e, [x]), lambda: vx.jacobian([e], [x])]
    vx.push_budget(max_steps=1000)
    try:
        for call in calls:
            with pytest.raises(vx.BudgetExceededError) as info:
                call()
            assert info.value.code == "E-BUDGET-002"
    finally:
        vx.pop_budget()
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError) as info:
            vx.diff(e, x)
        assert info.value.code == "E-BUDGET-003"
    finally:
        vx.clear_cancel()
    assert vx.diff(x**2, x).value is not None  # usable again after the stops
