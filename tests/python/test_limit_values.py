"""A limit is a number the expression approaches, never a form the simplifier
left standing: values at poles written out (Γ(−2)⁻¹, tan(π/2)), divisions by
a constant that is zero in disguise, and sums over the roots of a polynomial
that still depend on the variable. Each value is checked against mpmath
samples of the expression; a coded refusal is accepted where a case says so."""
import mpmath
import pytest
import sympy

import vortanix as vx

MP = {name: getattr(mpmath, name) for name in (
    "log", "exp", "sin", "cos", "tan", "atan", "asin", "acos", "gamma", "sqrt", "sinh", "cosh",
    "tanh", "asinh")}


def to_sympy(e, names):
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return sympy.Integer(int(n[1]))
    if tag == "rational":
        return sympy.Rational(int(n[1]), int(n[2]))
    if tag == "symbol":
        return names.setdefault(n[1], sympy.Symbol(n[1]))
    if tag == "add":
        return sympy.Add(*[to_sympy(c, names) for c in n[1]])
    if tag == "mul":
        return sympy.Mul(*[to_sympy(c, names) for c in n[1]])
    if tag == "pow":
        return to_sympy(n[1], names) ** to_sympy(n[2], names)
    raise ValueError(f"not a rational polynomial: {n}")


def mpv(e, env):
    """The value of a vortanix expression in mpmath, symbols from env (by
    name); a root sum over the numeric roots of its polynomial."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return mpmath.mpf(int(n[1]))
    if tag == "rational":
        return mpmath.mpf(int(n[1])) / int(n[2])
    if tag == "symbol":
        consts = {"pi": +mpmath.pi, "E": +mpmath.e, "I": mpmath.mpc(0, 1), "∞": mpmath.inf}
        return env[n[1]] if n[1] in env else consts[n[1]]
    if tag == "add":
        return mpmath.fsum(mpv(c, env) for c in n[1])
    if tag == "mul":
        r = mpmath.mpf(1)
        for c in n[1]:
            r *= mpv(c, env)
        return r
    if tag == "pow":
        return mpmath.power(mpv(n[1], env), mpv(n[2], env))
    if tag == "func":
        return MP[n[1]](*[mpv(a, env) for a in n[2]])
    if tag == "root_sum":
        poly, var, body = n[1], n[2], n[3]
        names = {}
        p = sympy.Poly(to_sympy(poly, names), names[var.node()[1]])
        roots = mpmath.polyroots([mpmath.mpf(sympy.Rational(c).p) / sympy.Rational(c).q
                                  for c in p.all_coeffs()], maxsteps=200, extraprec=200)
        return mpmath.fsum(mpv(body, dict(env, **{var.node()[1]: r})) for r in roots)
    raise ValueError(f"cannot read {n}")


def mentions(e, name):
    n = e.node()
    if n[0] == "symbol":
        return n[1] == name
    kids = [k for part in n[1:] for k in (part if isinstance(part, (list, tuple)) else [part])]
    return any(mentions(k, name) for k in kids if hasattr(k, "node"))


def samples_at(e, point, side):
    """Samples of e approaching point (a number, or +-inf) from side."""
    with mpmath.workdps(50):
        if mpmath.isinf(point):
            xs = [(1 if point > 0 else -1) * mpmath.mpf(10) ** k for k in (20, 30)]
        else:
            xs = [point + side * mpmath.mpf(10) ** -k for k in (15, 25)]
        return [mpmath.mpc(mpv(e, {"x": xv, "a": mpmath.mpf("0.3")})) for xv in xs]


def close(a, b, tol=1e-8):
    return abs(mpmath.mpc(a) - mpmath.mpc(b)) < tol * (1 + abs(mpmath.mpc(b)))


def assert_limit(e, x, point_expr, point, d, refusal_ok):
    try:
        got = vx.limit(e, x, point_expr, d).value
    except vx.LimitError as err:
        assert refusal_ok, (str(e), d, err)
        assert err.code in ("E-LIMIT-003", "E-LIMIT-005"), err
        return
    assert not mentions(got, "x"), (str(e), str(got))
    value = mpv(got, {"a": mpmath.mpf("0.3")})
    sides = [1] if d == "+" else [-1] if d == "-" else [1, -1]
    for s in sides:
        far, near = samples_at(e, point, s)
        assert close(far, near, 1e-6), (str(e), "samples did not settle")
        assert close(value, near), (str(e), d, str(got), near)


@pytest.fixture
def ns():
    pool = vx.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("a"), pool.symbol("pi")


def test_values_at_poles_are_limits_not_forms(ns):
    pool, x, a, pi = ns
    half_pi = pi / 2
    cases = [
        # (expression, point as Expr, point as mpmath, direction, refusal accepted)
        (1 / vx.gamma(x), pool.integer(-2), -2, None, False),
        (1 / vx.gamma(x), pool.integer(0), 0, None, False),
        (x / vx.gamma(x + 3), pool.integer(-5), -5, None, False),
        (1 / (1 + vx.tan(x) ** 2), half_pi, mpmath.pi / 2, None, False),
        (vx.tan(x) / (1 + vx.tan(x) ** 2), half_pi, mpmath.pi / 2, None, False),
        (1 / (1 + vx.tan(x) ** 2), half_pi, mpmath.pi / 2, "+", False),
        # a division by a + cos(acos(-a)), which is 0 for every a
        (vx.atan(1 / (vx.cos(x) + a)), vx.acos(-1 * a), mpmath.acos(-0.3), None, True),
        (vx.atan(1 / (vx.cos(x) + a)), vx.acos(-1 * a), mpmath.acos(-0.3), "+", True),
        (x + 1 / (a + vx.cos(vx.acos(-1 * a))), pool.integer(0), 0, None, True),
    ]
    for e, pe, p, d, ok in cases:
        assert_limit(e, x, pe, p, d, ok)


def test_division_by_a_constant_zero_in_disguise_is_no_value(ns):
    pool, x, a, pi = ns
    eight, two = pool.integer(8), pool.integer(2)
    for e, p in [(x + 1 / (a + vx.cos(vx.acos(-1 * a))), pool.integer(0)),
                 (x + 1 / (vx.sqrt(eight) - 2 * vx.sqrt(two)), pool.integer(1)),
                 (vx.exp(x) / (a + vx.cos(vx.acos(-1 * a))), pool.pos_infinity()),
                 # the rest tends to -oo, which does not make x + 1/0 tend there
                 (x + 1 / (pool.rational(4, 5) + vx.cos(vx.acos(pool.rational(-4, 5)))),
                  -1 * pool.pos_infinity())]:
        with pytest.raises(vx.LimitError):
            vx.limit(e, x, p)


RATIONAL_INTEGRANDS = [
    lambda x: 1 / (x**5 + 1),
    lambda x: 1 / (x**3 + 2),
    lambda x: x / (x**5 + 3),
    lambda x: (x**2 + 1) / (x**6 + 2),
    lambda x: 1 / (x**4 + x + 1),
    lambda x: x**3 / (x**5 + 1),
]


@pytest.mark.parametrize("case", range(len(RATIONAL_INTEGRANDS)))
def test_limits_of_root_sum_antiderivatives(case):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    F = vx.integrate(RATIONAL_INTEGRANDS[case](x), x)
    F = getattr(F, "value", F)
    oo = pool.pos_infinity()
    # +oo is read off the sum's logarithms; -oo and a finite point may be
    # refused, never answered with a wrong value or a form still in x.
    assert_limit(F, x, oo, mpmath.inf, None, False)
    assert_limit(F, x, -1 * oo, -mpmath.inf, None, True)
    assert_limit(F, x, pool.integer(2), 2, None, True)


def test_values_confirmed_by_samples_say_so(ns):
    pool, x, a, pi = ns
    oo = pool.pos_infinity()
    for e, p in [(vx.log(x) / x, oo), ((vx.exp(x) - 1 - x) / x**2, pool.integer(0)),
                 (x**3 - x, oo), ((1 + a / x) ** x, oo)]:
        r = vx.limit(e, x, p)
        assert r.verification["status"] in ("numerically_checked", "certificate_available",
                                              "exactly_verified"), (str(e), r.verification)
    r = vx.limit(vx.log(x) / x, x, oo)
    assert r.verification["status"] == "numerically_checked"
    assert r.verification["method"] == "ball_samples"


# Difference quotients (f(c + h) - f(c))/h at h -> 0: a 0/0 form at a finite
# point that the series route covers; the value is f'(c).
QUOTIENT_FUNCTIONS = [
    (lambda m, z: m.sqrt(z**3), (3, 4)),
    (lambda m, z: m.sqrt(z), (3, 4)),
    (lambda m, z: m.sqrt(z**2 + 2) * m.sinh(z), (2, 3)),
    (lambda m, z: m.sqrt(3 * z**3 + 2) * m.cosh(z), (1, 4)),
    (lambda m, z: z * m.sqrt(z + 1), (1, 2)),
    (lambda m, z: m.exp(m.sqrt(z)), (1, 3)),
    (lambda m, z: m.atan(z) * m.sqrt(z), (1, 2)),
    (lambda m, z: m.log(z) * m.tan(z), (1, 3)),
]


@pytest.mark.parametrize("case", range(len(QUOTIENT_FUNCTIONS)))
def test_difference_quotients_are_derivatives(case):
    f, (p, q) = QUOTIENT_FUNCTIONS[case]
    pool = vx.ExprPool()
    h = pool.symbol("h")
    c = pool.rational(p, q)
    got = vx.limit((f(vx, c + h) - f(vx, c)) / h, h, pool.integer(0)).value
    with mpmath.workdps(30):
        want = mpmath.diff(lambda z: f(mpmath, z), mpmath.mpf(p) / q)
        assert close(mpv(got, {}), want, 1e-20), (str(got), want)


def test_fixed_seed_sample_of_root_sum_limits():
    """A sample of bench/fuzz_limit.py --root-sums: antiderivatives of random
    rational functions at +oo, -oo and finite points, against mpmath sums
    over the numeric roots."""
    import importlib.util
    import pathlib
    path = pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_limit.py"
    spec = importlib.util.spec_from_file_location("fuzz_limit_rs", path)
    fuzz = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(fuzz)
    faults = []
    cases = list(fuzz.root_sum_problems(20261228, 30))
    for num, den, point in cases:
        f = fuzz.check_root_sum(num, den, point)
        if f:
            faults.append(f"{num}/{den} at {point}: {f}")
    assert not faults, "\n".join(faults)
    assert fuzz.ROOT_SUM_REFUSED[0] < len(cases)  # some were answered, and judged
