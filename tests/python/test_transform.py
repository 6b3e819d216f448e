"""The six transforms against numbers: Laplace against mpmath.quad, inverse
Laplace by round trip and mpmath.invertlaplace, Z against mpmath.nsum,
inverse Z against SymPy's Laurent coefficients in 1/z, Fourier against
mpmath.quad; and every refusal text with its code."""
import mpmath
import pytest
import sympy

import vortanix as vx

SYMS = {name: sympy.Symbol(name) for name in ("t", "s", "n", "z", "x", "xi")}
LOCALS = dict(SYMS, exp=sympy.exp, sin=sympy.sin, cos=sympy.cos, sinh=sympy.sinh,
              cosh=sympy.cosh, sqrt=sympy.sqrt, acos=sympy.acos, abs=sympy.Abs, pi=sympy.pi,
              I=sympy.I, heaviside=lambda a: sympy.Heaviside(a, 1), diracdelta=sympy.DiracDelta)


def sym(e):
    return sympy.sympify(str(e).replace("^", "**"), locals=LOCALS)


def num(e, **values):
    f = sym(e).subs({SYMS[k]: v for k, v in values.items()})
    return complex(sympy.N(f, 30))


@pytest.fixture
def v(pool):
    class V:
        p = pool
        t, s, n, z, x, xi = (pool.symbol(k) for k in ("t", "s", "n", "z", "x", "xi"))
    return V


LAPLACE = [
    lambda v: 5 + 0 * v.t,
    lambda v: v.t**3,
    lambda v: v.t * vx.exp(-v.t),
    lambda v: vx.sin(3 * v.t),
    lambda v: vx.cosh(2 * v.t),
    lambda v: v.t * vx.sin(v.t),
    lambda v: vx.exp(-2 * v.t) * vx.cos(v.t),
    lambda v: vx.heaviside(v.t - 2),
    lambda v: vx.heaviside(v.t - 1) * v.t,
    lambda v: 3 * v.t**2 + vx.exp(v.t / 2),
]


@pytest.mark.parametrize("case", range(len(LAPLACE)))
def test_laplace_against_quadrature(v, case):
    f = LAPLACE[case](v)
    big_f = vx.laplace_transform(f, v.t, v.s)
    fs = sympy.lambdify(SYMS["t"], sym(f), modules=[{"Heaviside": lambda a, h=1: 1 if a >= 0 else 0}, "mpmath"])
    mpmath.mp.dps = 30
    for s_val in (3, 5.5):
        want = mpmath.quad(lambda tt: fs(tt) * mpmath.exp(-s_val * tt), [0, 1, 2, 3, mpmath.inf])
        assert abs(num(big_f, s=s_val) - complex(want)) < 1e-12 * (1 + abs(want))


INVERSE_LAPLACE = [
    lambda v: 1 / (v.s**2 + 4),
    lambda v: v.s / (v.s**2 + 4),
    lambda v: 1 / (v.s**2 + 4)**2,
    lambda v: v.s / (v.s**2 + 4)**2,
    lambda v: 3 / (v.s + 1)**2,
    lambda v: 1 / (v.s**2 - 2),
    lambda v: (v.s + 2) / ((v.s + 1) * (v.s**2 + 2 * v.s + 5)),
    lambda v: 5 * v.s / (v.s**2 + 1),
    lambda v: 1 / v.s**3,
]


@pytest.mark.parametrize("case", range(len(INVERSE_LAPLACE)))
def test_inverse_laplace_round_trip_and_numeric(v, case):
    big_f = INVERSE_LAPLACE[case](v)
    f = vx.inverse_laplace_transform(big_f, v.s, v.t)
    back = vx.laplace_transform(f, v.t, v.s)
    for s_val in (2.5, 4):
        assert abs(num(back, s=s_val) - num(big_f, s=s_val)) < 1e-12
    mpmath.mp.dps = 30
    fs = sympy.lambdify(SYMS["s"], sym(big_f), "mpmath")
    for t_val in (0.5, 1.5):
        want = mpmath.invertlaplace(fs, t_val, method="talbot")
        assert abs(num(f, t=t_val) - complex(want)) < 1e-10


def test_delayed_image(v):
    f = vx.inverse_laplace_transform(vx.exp(-3 * v.s) / (v.s + 1), v.s, v.t)
    assert abs(num(f, t=2.0)) == 0
    assert abs(num(f, t=4.0) - complex(mpmath.exp(-1))) < 1e-14


Z = [
    lambda v: 3 + 0 * v.n,
    lambda v: v.n,
    lambda v: 3 * v.n**2,
    lambda v: v.p.integer(2)**v.n,
    lambda v: v.n * v.p.integer(2)**v.n,
    lambda v: vx.sin(v.n),
    lambda v: vx.cos(2 * v.n) + v.p.rational(1, 2)**v.n,
    lambda v: v.n**2 * vx.sin(v.n),
]


@pytest.mark.parametrize("case", range(len(Z)))
def test_z_against_nsum(v, case):
    a = Z[case](v)
    big_x = vx.z_transform(a, v.n, v.z)
    an = sympy.lambdify(SYMS["n"], sym(a), "mpmath")
    mpmath.mp.dps = 30
    for zv in (3, 3j, -3):
        want = mpmath.nsum(lambda k: an(k) * mpmath.mpf(1) * mpmath.mpc(zv) ** (-k), [0, mpmath.inf])
        assert abs(num(big_x, z=zv) - complex(want)) < 1e-12 * (1 + abs(want))


INVERSE_Z = [
    lambda v: v.z / (v.z - 3)**2,
    lambda v: v.z / (v.z - 2),
    lambda v: 5 * v.z / (v.z - 1),
    lambda v: v.z / ((v.z - 2) * (v.z - v.p.rational(1, 2))),
    lambda v: v.z**2 / (v.z**2 + 1),
    lambda v: v.z / (v.z**2 - v.z + 1),
]


@pytest.mark.parametrize("case", range(len(INVERSE_Z)))
def test_inverse_z_against_laurent_coefficients(v, case):
    big_x = INVERSE_Z[case](v)
    seq = vx.inverse_z_transform(big_x, v.z, v.n)
    w = sympy.Symbol("w")
    laurent = sympy.series(sym(big_x).subs(SYMS["z"], 1 / w), w, 0, 10).removeO()
    for k in range(10):
        want = complex(laurent.coeff(w, k))
        assert abs(num(seq, n=k) - want) < 1e-12, (k, seq)


def test_inverse_z_acceptance(v):
    seq = vx.inverse_z_transform(v.z / (v.z - 3)**2, v.z, v.n)
    assert sympy.simplify(sym(seq) - SYMS["n"] * 3**SYMS["n"] / 3) == 0


FOURIER = [
    lambda v: vx.heaviside(v.x) * vx.exp(-2 * v.x),
    lambda v: vx.exp(-v.p.symbol("pi") * v.x**2),
    lambda v: vx.exp(-v.x**2 / 2),
    lambda v: vx.exp(-(v.x - 1)**2),
    lambda v: vx.exp(-vx.abs(v.x)),
    lambda v: 3 * vx.exp(-2 * vx.abs(v.x)),
]


@pytest.mark.parametrize("case", range(len(FOURIER)))
def test_fourier_against_quadrature(v, case):
    f = FOURIER[case](v)
    big_f = vx.fourier_transform(f, v.x, v.xi)
    fx = sympy.lambdify(SYMS["x"], sym(f), modules=[{"Heaviside": lambda a, h=1: 1 if a >= 0 else 0}, "mpmath"])
    mpmath.mp.dps = 30
    for xv in (0.3, 1.1):
        want = mpmath.quad(lambda xx: fx(xx) * mpmath.exp(-2j * mpmath.pi * xx * xv),
                           [-mpmath.inf, -1, 0, 1, mpmath.inf])
        assert abs(num(big_f, xi=xv) - complex(want)) < 1e-10
    # The inverse brings the image back, or refuses with a code.
    try:
        back = vx.inverse_fourier_transform(big_f, v.xi, v.x)
    except ValueError as e:
        assert "[E-TRANSFORM-011]" in str(e)
        return
    for xv in (0.2, 0.7):
        assert abs(num(back, x=xv) - num(f, x=xv)) < 1e-12


def test_fourier_special_pairs(v):
    assert str(vx.inverse_fourier_transform(vx.dirac_delta(v.xi), v.xi, v.x)) == "1"
    lorentz = 2 / (1 + 4 * v.p.symbol("pi")**2 * v.x**2)
    assert abs(num(vx.fourier_transform(lorentz, v.x, v.xi), xi=0.4) - complex(mpmath.exp(-0.4))) < 1e-14
    # A negative numerator is the negated pair, not a growing exponential.
    pi2 = v.p.symbol("pi")**2
    for c, a in ((-2, 1), (-6, 3), (6, 3)):
        image = vx.fourier_transform(c / (a * a + 4 * pi2 * v.x**2), v.x, v.xi)
        for xv in (0.3, -1.2):
            want = (1 if c > 0 else -1) * mpmath.exp(-a * abs(xv))
            assert abs(num(image, xi=xv) - complex(want)) < 1e-14


REFUSALS = [
    (lambda v: vx.laplace_transform(vx.exp(2 * v.t + 1), v.t, v.s),
     "laplace_transform: no rule for exp(a t + b): nonzero constant offset [E-TRANSFORM-001]"),
    (lambda v: vx.laplace_transform(vx.heaviside(v.t + 2), v.t, v.s),
     "laplace_transform: no rule for shift a = -2 must be ≥ 0 for unilateral Heaviside/Dirac [E-TRANSFORM-001]"),
    (lambda v: vx.laplace_transform(vx.tan(v.t), v.t, v.s), "laplace_transform: no rule for tan(...) [E-TRANSFORM-001]"),
    (lambda v: vx.laplace_transform(v.t, v.t, v.t),
     "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]"),
    (lambda v: vx.laplace_transform(v.t**2147483647, v.t, v.s), "size cap"),
    (lambda v: vx.laplace_transform(v.t**1000 * vx.sin(v.t), v.t, v.s), "differentiations"),
    (lambda v: vx.inverse_laplace_transform(1 / (v.s**2 + 1)**3, v.s, v.t),
     "inverse_laplace_transform: cannot invert repeated irreducible quadratic pole (n ≥ 3) not in table [E-TRANSFORM-002]"),
    (lambda v: vx.inverse_laplace_transform(vx.exp(2 * v.s) / v.s, v.s, v.t), "delay -2 is negative"),
    (lambda v: vx.inverse_laplace_transform(1 / (v.s**3 + v.s + 1), v.s, v.t), "E-TRANSFORM-002"),
    (lambda v: vx.z_transform(v.n**3, v.n, v.z),
     "z_transform: no rule for n^e (only n and n^2 are tabulated): n^3 [E-TRANSFORM-101]"),
    (lambda v: vx.z_transform(vx.exp(v.n), v.n, v.z), "z_transform: no rule for exp(...) [E-TRANSFORM-101]"),
    (lambda v: vx.z_transform(v.n**2147483647 * vx.sin(v.n), v.n, v.z), "rounds of"),
    # The scaling rule divides by the base: 0^n·cos(2n) once gave z·0^-1·(…).
    (lambda v: vx.z_transform(v.p.integer(0)**v.n * vx.cos(2 * v.n), v.n, v.z),
     "z_transform: no rule for 0^n·x[n]: the scaling z/b has b = 0 [E-TRANSFORM-101]"),
    (lambda v: vx.z_transform(v.n, v.n, v.n),
     "z_transform: index and frequency variables must differ [E-TRANSFORM-103]"),
    (lambda v: vx.inverse_z_transform(v.p.integer(1) + 0 * v.z, v.z, v.n), "E-TRANSFORM-102"),
    (lambda v: vx.fourier_transform(vx.heaviside(v.x) * vx.exp(2 * v.x), v.x, v.xi), "grows without bound"),
    (lambda v: vx.fourier_transform(vx.exp(2 * vx.abs(v.x)), v.x, v.xi), "does not decay"),
    (lambda v: vx.fourier_transform(vx.sin(v.x), v.x, v.xi), "fourier_transform: no rule for sin(...) [E-TRANSFORM-011]"),
    (lambda v: vx.fourier_transform(v.x, v.x, v.x),
     "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]"),
    (lambda v: vx.inverse_fourier_transform(v.x, v.x, v.x), "E-TRANSFORM-012"),
]


@pytest.mark.parametrize("case", range(len(REFUSALS)))
def test_refusals(v, case):
    call, text = REFUSALS[case]
    with pytest.raises(ValueError) as e:
        call(v)
    assert text in str(e.value)
    assert not isinstance(e.value, vx.VortanixError)


def test_dependent_nodes_are_not_constants(v):
    """A piecewise, predicate or O(.) that contains the variable has no rule."""
    p = v.p
    for var, call in ((v.t, lambda e: vx.laplace_transform(e, v.t, v.s)),
                      (v.n, lambda e: vx.z_transform(e, v.n, v.z)),
                      (v.x, lambda e: vx.fourier_transform(e, v.x, v.xi))):
        for e in (vx.piecewise([(p.gt(var, p.integer(1)), var)], p.integer(0)), p.lt(var, p.integer(2))):
            with pytest.raises(ValueError, match="no rule"):
                call(e)


def test_pools_must_match(v):
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.laplace_transform(v.t, v.t, other.symbol("s"))
    with pytest.raises(vx.PoolError):
        vx.inverse_z_transform(v.z, other.symbol("z"), v.n)
