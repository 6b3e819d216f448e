"""Limits against mpmath samples: branch cuts from either side, 0/0 forms with
parameters, no complex infinity as a value, exact values in canonical form,
and a fixed-seed sample of bench/fuzz_limit.py. A coded refusal is accepted
only where a case says so; a value is always checked against the samples."""
import importlib.util
import pathlib

import mpmath
import pytest

import vortanix as vx

_FUZZ = pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_limit.py"
_spec = importlib.util.spec_from_file_location("fuzz_limit", _FUZZ)
fuzz = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(fuzz)


def samples_limit(f, point, side, dps=60):
    """The limit of f (a function of an mpmath number) at point from `side`,
    read off samples at 10^-10 .. 10^-22."""
    with mpmath.workdps(dps):
        vals = [mpmath.mpc(f(mpmath.mpf(point) + side * mpmath.mpf(10) ** -k))
                for k in (10, 16, 22)]
        assert abs(vals[2] - vals[1]) < 1e-8, vals  # settled
        return vals[2]


def close(a, b, tol=1e-12):
    return abs(mpmath.mpc(a) - mpmath.mpc(b)) < tol * (1 + abs(mpmath.mpc(b)))


@pytest.fixture
def ns():
    pool = vx.ExprPool()
    x = pool.symbol("x")
    return pool, x, pool.imaginary_unit()


# ------------------------------------------------------------ branch cuts

# (vortanix expression, mpmath function, direction, the exact value
# as an mpmath number or None)
def cut_cases(pool, x, i):
    half = pool.rational(1, 2)
    third = pool.rational(1, 3)
    m = mpmath
    acot = lambda a: pool.func("acot", [a])  # noqa: E731
    return [
        (vx.log(i * x - 1), lambda t: m.log(1j * t - 1), "-", -1j * m.pi),
        (vx.log(-1 * i * x - 1), lambda t: m.log(-1j * t - 1), "+", -1j * m.pi),
        (vx.sqrt(i * x - 1), lambda t: m.sqrt(1j * t - 1), "-", -1j),
        ((i * x - 1) ** third, lambda t: m.cbrt(1) * m.power(1j * t - 1, m.mpf(1) / 3), "-",
         -m.power(-1, m.mpf(2) / 3)),
        (vx.atan(x + 2 * i), lambda t: m.atan(t + 2j), "-", -m.pi + 1j * m.atanh(2)),
        (acot(x + i * half), lambda t: m.acot(t + 0.5j), "+", None),
        (vx.sqrt(-1 * i * x**2 + x - 3), lambda t: m.sqrt(-1j * t**2 + t - 3), "+", None),
        (vx.sqrt(-1 * i * x**2 + x - 3), lambda t: m.sqrt(-1j * t**2 + t - 3), "-", None),
        # every function with a one-sided form, on each stretch of its cut
        (vx.asin(2 + i * x), lambda t: m.asin(2 + 1j * t), "-", None),
        (vx.asin(-2 + i * x), lambda t: m.asin(-2 + 1j * t), "-", None),
        (vx.acos(-3 + i * x), lambda t: m.acos(-3 + 1j * t), "+", None),
        (vx.acos(3 - i * x), lambda t: m.acos(3 - 1j * t), "+", None),
        (vx.atanh(2 - i * x), lambda t: m.atanh(2 - 1j * t), "+", None),
        (vx.atanh(-2 + i * x), lambda t: m.atanh(-2 + 1j * t), "-", None),
        (vx.acosh(-2 + i * x), lambda t: m.acosh(-2 + 1j * t), "-", None),
        (vx.acosh(half - i * x), lambda t: m.acosh(0.5 - 1j * t), "+", None),
        (vx.asinh(2 * i - x), lambda t: m.asinh(2j - t), "+", None),
        (vx.asinh(-2 * i + x), lambda t: m.asinh(-2j + t), "-", None),
        (acot(x), lambda t: m.acot(t), "-", -m.pi / 2),
        ((x * i - 2) ** pool.rational(3, 2), lambda t: m.power(1j * t - 2, 1.5), "-", None),
        # the side decided by a term past the first (x moves along the cut first)
        (vx.log(-1 + x + i * x**3), lambda t: m.log(-1 + t + 1j * t**3), "-", None),
        # nested: the outer function sees the inner one's side
        (vx.log(vx.sqrt(i * x - 1) + 1), lambda t: m.log(m.sqrt(1j * t - 1) + 1), "-", None),
    ]


def test_one_sided_limits_on_branch_cuts_take_the_side_of_approach(ns):
    pool, x, i = ns
    for e, f, d, exact in cut_cases(pool, x, i):
        got = fuzz.vx_value(vx.limit(e, x, pool.integer(0), d).value)
        want = samples_limit(f, 0, 1 if d == "+" else -1)
        assert close(got, want), (e, d, got, want)
        if exact is not None:
            assert close(got, exact), (e, d, got, exact)


def test_cuts_met_at_infinity_take_the_side_of_approach(ns):
    pool, x, i = ns
    m = mpmath
    oo = pool.pos_infinity()
    cases = [
        (vx.sqrt(-1 * x**2 - i * x) / x, lambda t: m.sqrt(-t**2 - 1j * t) / t, oo, -1j),
        (vx.log(-1 - i / x), lambda t: m.log(-1 - 1j / t), oo, -1j * m.pi),
        (vx.log(-1 + i / x), lambda t: m.log(-1 + 1j / t), -1 * oo, -1j * m.pi),
        (vx.atan(2 * i - 1 / x), lambda t: m.atan(2j - 1 / t), oo, None),
    ]
    for e, f, point, exact in cases:
        got = fuzz.vx_value(vx.limit(e, x, point).value)
        sign = 1 if str(point) == str(oo) else -1
        with m.workdps(60):
            want = f(sign * m.mpf(10) ** 30)
        assert close(got, want, 1e-9), (e, got, want)
        if exact is not None:
            assert close(got, exact), (e, got)


def test_two_sided_limit_across_a_cut_is_refused_as_such(ns):
    pool, x, i = ns
    for e in (vx.log(i * x - 1), vx.sqrt(-1 * i * x - 4), vx.atan(x + 2 * i),
              pool.func("acot", [x])):
        with pytest.raises(vx.LimitError) as err:
            vx.limit(e, x, pool.integer(0))
        assert err.value.code == "E-LIMIT-003"
        assert "from above and from below differ" in str(err.value)
    # the same functions off their cuts, or met along them, keep their value
    assert str(vx.limit(vx.log(i * x + 1), x, pool.integer(0)).value) == "0"
    assert close(fuzz.vx_value(vx.limit(vx.sqrt(x**2 - 4), x, pool.integer(0), "+").value), 2j)


def test_undecided_side_is_a_coded_refusal(ns):
    pool, x, i = ns
    y = pool.symbol("y")
    cases = [
        # Im(x^40) is the first term that leaves the cut, past the series' reach.
        vx.log(-1 + i * x**40),
        # whether y - 1 is on the cut of log depends on y
        vx.log(y - 1 + i * x),
    ]
    for e in cases:
        with pytest.raises(vx.LimitError) as err:
            vx.limit(e, x, pool.integer(0), "+")
        assert err.value.code == "E-LIMIT-005"
        assert "branch cut" in str(err.value)


def test_along_a_cut_the_principal_values_are_the_limit(ns):
    pool, x, _ = ns
    m = mpmath
    cases = [(vx.log(x - 2), lambda t: m.log(t - 2), None),
             (vx.sqrt(x**2 - 4), lambda t: m.sqrt(t**2 - 4), None),
             (vx.log(x**3 - 1) * vx.sqrt(x - 1), lambda t: m.log(t**3 - 1) * m.sqrt(t - 1), "-")]
    for e, f, d in cases:
        got = fuzz.vx_value(vx.limit(e, x, pool.integer(0), d).value)
        for side in ((1, -1) if d is None else (-1,)):
            assert close(got, samples_limit(f, 0, side)), (e, got)


def test_growth_that_is_not_real_is_no_infinity(ns):
    pool, x, i = ns
    # log(i x) = log x + i pi/2 and log(x + 1) at -oo = log|x + 1| + i pi.
    cases = [(vx.log(i * x), pool.integer(0), "+"),
             ((4 * x - 2 + vx.exp(2 * x)) / (2 - 3 * vx.log(x + 1)), -1 * pool.pos_infinity(),
              None)]
    for e, point, d in cases:
        with pytest.raises(vx.LimitError) as err:
            vx.limit(e, x, point, d)
        assert err.value.code == "E-LIMIT-005"


def test_a_function_at_its_singular_point_is_no_value(ns):
    # atan(i + 2x) = (i/2) log((1 - i z)/(1 + i z)) runs off through log(0):
    # exp of it keeps turning, so there is no limit.
    pool, x, i = ns
    for e in (vx.exp(vx.atan(i + 2 * x)), vx.exp(vx.atan(-1 * i + x**2 - 3 * x))):
        for d in (None, "+", "-"):
            with pytest.raises(vx.LimitError):
                vx.limit(e, x, pool.integer(0), d)


# ------------------------------------------------------------ parameters

def test_zero_over_zero_with_parameters(ns):
    pool, x, _ = ns
    z, a, s, n = (pool.symbol(c) for c in "zasn")
    cases = [
        (z / (1 - vx.sqrt(1 - z) * vx.cos(a)**2 - vx.sqrt(z + 1) * vx.sin(a)**2), z,
         pool.integer(0), "+", {"a": 0.3},
         lambda t, p: t / (1 - mpmath.sqrt(1 - t) * mpmath.cos(p["a"])**2
                           - mpmath.sqrt(t + 1) * mpmath.sin(p["a"])**2)),
        (vx.erf(s * x) / vx.erf(s), s, pool.integer(0), "+", {"x": 0.45},
         lambda t, p: mpmath.erf(t * p["x"]) / mpmath.erf(t)),
        (-1 * x / (x - 1) + x**(n + 1) * (n + 1) / (x**(n + 1) - 1), x, pool.integer(1), "+",
         {"n": 1.7},
         lambda t, p: -t / (t - 1) + t**(p["n"] + 1) * (p["n"] + 1) / (t**(p["n"] + 1) - 1)),
    ]
    for e, var, point, d, params, f in cases:
        got = vx.limit(e, var, point, d).value
        bound = vx.subs(got, {pool.symbol(k): pool.float(v) for k, v in params.items()})
        value = fuzz.vx_value(vx.simplify(bound).value)
        p = {k: mpmath.mpf(v) for k, v in params.items()}
        want = samples_limit(lambda t: f(t, p), int(str(point)), 1, dps=80)
        assert close(value, want, 1e-9), (e, got, want)


def test_infinity_times_a_parameter_is_no_value(ns):
    pool, x, _ = ns
    y, z = pool.symbol("y"), pool.symbol("z")
    with pytest.raises(vx.LimitError) as err:
        vx.limit(-1 * y * vx.log(2 * x) + z * vx.log(x), x, pool.integer(0), "+")
    assert err.value.code == "E-LIMIT-005"
    with pytest.raises(vx.LimitError):
        vx.limit(y * vx.log(x), x, pool.integer(0), "+")
    # a parameter of known sign decides the infinity
    b = pool.symbol("b", vx.Domain.Positive)
    assert str(vx.limit(b * vx.log(x), x, pool.integer(0), "+").value) == \
        str(-1 * pool.pos_infinity())


# ------------------------------------------------------------ canonical values

def test_exact_values_in_canonical_form(ns):
    pool, x, _ = ns
    zero, one = pool.integer(0), pool.integer(1)
    cases = [(x**2 / (1 - vx.cos(x)), zero, "2"), (x / vx.sin(x / 3), zero, "3"),
             (x / vx.sin(2 * x), zero, "1/2"), (x**pool.symbol("n"), one, "1"),
             # atanh(0) and asinh(0) are zero coefficients, not divisors
             (vx.atanh(2 * x) / vx.atanh(x), zero, "2"), (vx.asinh(x) / vx.tan(x), zero, "1")]
    for e, point, text in cases:
        assert str(vx.limit(e, x, point).value) == text, e


# ------------------------------------------------------------ messages

def test_log_from_below_says_what_was_wrong(ns):
    pool, x, _ = ns
    with pytest.raises(vx.LimitError) as err:
        vx.limit(vx.log(x), x, pool.integer(0), "-")
    assert err.value.code == "E-LIMIT-003"
    text = str(err.value)
    assert "from below" in text and "pass direction Plus or Minus" not in text
    assert "Plus" in err.value.remediation


# ------------------------------------------------------------ fuzzer sample

def test_fixed_seed_sample_of_the_fuzzer_finds_no_fault():
    faults = []
    for k, (t, point, d) in enumerate(fuzz.problems(2026, 350)):
        f = fuzz.check(t, point, d)
        if f and f["kind"] != "oracle":
            faults.append((k, fuzz.text(t), point, d, f))
    assert not faults, faults
