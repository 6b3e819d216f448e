"""dsolve: every solution substituted back into its equation (SymPy
simplification, else mpmath at 40 digits), the constant count against the
order and against SymPy's dsolve on the same equations, and the refusals."""

import mpmath
import pytest
import sympy

import vortanix as vx
from ode_helpers import from_sympy, to_sympy

X = sympy.Symbol("x", real=True)
F = sympy.Function("f")


def sym_table(pool):
    names = ["x", "y", "yp", "ypp", "y3", "y4", "k"]
    return {n: pool.symbol(n) for n in names}


def solve_vx(pool, ode, order):
    """ode: a SymPy expression in x, y, yp, ypp, y3 (read as = 0)."""
    s = sym_table(pool)
    eq = from_sympy(pool, ode, s)
    derivs = [s[n] for n in ["yp", "ypp", "y3", "y4"][:order]]
    return vx.dsolve(eq, s["x"], s["y"], derivs)


def as_function_ode(ode):
    """The same equation over f(x), for SymPy's dsolve."""
    f = F(X)
    subs = {sympy.Symbol("y", real=True): f}
    for k, n in enumerate(["yp", "ypp", "y3", "y4"], start=1):
        subs[sympy.Symbol(n, real=True)] = f.diff(X, k)
    return ode.subs(subs)


def residual_vanishes(ode, sol, constants, order):
    Y = to_sympy(sol)
    subs = {sympy.Symbol("y", real=True): Y}
    for k, n in enumerate(["yp", "ypp", "y3", "y4"][:order], start=1):
        subs[sympy.Symbol(n, real=True)] = Y.diff(X, k)
    res = ode.subs(subs)
    if sympy.simplify(res) == 0:
        return True
    has_float = any(a.is_Float for a in sympy.preorder_traversal(Y))
    tol = mpmath.mpf(10) ** (-12 if has_float else -40)
    cs = [to_sympy(c) for c in constants]
    with mpmath.workdps(50):
        for choice in ([1.5, -0.75, 2.25, 0.5], [-2, 3, 1, -1], [0.3, 0.7, -1.1, 2]):
            r = res.subs(dict(zip(cs, choice)))
            for xv in ("0.31", "0.57", "0.93", "1.41", "1.87"):
                v = sympy.N(r.subs(X, sympy.Rational(xv)), 50)
                if abs(complex(v)) > tol * max(1, abs(complex(sympy.N(Y.subs(dict(zip(cs, choice))).subs(X, sympy.Rational(xv)), 50)))):
                    return False
    return True


y, yp, ypp, y3, y4, k = sympy.symbols("y yp ypp y3 y4 k", real=True)
x = X

# (equation = 0, order, method) — the families of first- and second-order
# equations and constant-coefficient ones of higher order.
CASES = [
    (yp - y, 1, "separable"),
    (yp - x * y, 1, "separable"),
    (yp - x**2 * y**2, 1, "bernoulli"),
    (yp - sympy.exp(x) * y, 1, "separable"),
    (yp * x - y, 1, "clairaut"),
    (yp - y / (x + 1), 1, "separable"),
    (yp - sympy.cos(x) * y, 1, "separable"),
    (yp - y**2, 1, "bernoulli"),
    (yp + 2 * x * y, 1, "separable"),
    (yp - x, 1, "linear"),
    (yp - sympy.sin(x), 1, "linear"),
    (yp + y - x, 1, "linear"),
    (yp + y - sympy.exp(x), 1, "linear"),
    (yp - 2 * y - x**2, 1, "linear"),
    (x * yp + y - x**3, 1, "linear"),
    (yp + y / x - x, 1, "linear"),
    (yp - y - y**3, 1, None),
    (yp + y - x * y**2, 1, "bernoulli"),
    (yp - y / x - x * y**2, 1, "bernoulli"),
    (yp - (x + y) / x, 1, "linear"),
    (yp - (y**2 - 2 * x * y + x**2 + 1), 1, "riccati"),
    (y - x * yp - yp**2, 1, "clairaut"),
    (y - x * yp + yp**3, 1, "clairaut"),
    (2 * x * y + (x**2 + 1) * yp, 1, "separable"),
    (ypp - 3 * yp + 2 * y, 2, "constant_coefficient"),
    (ypp + 2 * yp + y, 2, "constant_coefficient"),
    (ypp, 2, "constant_coefficient"),
    (ypp + 4 * y, 2, "constant_coefficient"),
    (ypp - y, 2, "constant_coefficient"),
    (ypp + yp, 2, "constant_coefficient"),
    (ypp - 4 * yp + 4 * y, 2, "constant_coefficient"),
    (ypp + 2 * yp + 5 * y, 2, "constant_coefficient"),
    (2 * ypp - yp, 2, "constant_coefficient"),
    (ypp + y - x**2, 2, "constant_coefficient"),
    (ypp - y - sympy.exp(x), 2, "constant_coefficient"),
    (ypp + y - sympy.sin(x), 2, "constant_coefficient"),
    (ypp + y - x - 1, 2, "constant_coefficient"),
    (ypp - 3 * yp + 2 * y - sympy.exp(3 * x), 2, "constant_coefficient"),
    (ypp + 4 * y - sympy.cos(x), 2, "constant_coefficient"),
    (ypp - 2 * yp + y - x * sympy.exp(x), 2, "constant_coefficient"),
    (ypp + y - sympy.tan(x), 2, "constant_coefficient"),
    (ypp - y - x * sympy.exp(2 * x), 2, "constant_coefficient"),
    (x**2 * ypp - 2 * x * yp + 2 * y, 2, "euler_cauchy"),
    (x**2 * ypp + x * yp + y, 2, "euler_cauchy"),
    (x**2 * ypp + 3 * x * yp + y, 2, "euler_cauchy"),
    (x**2 * ypp + x * yp - 4 * y, 2, "euler_cauchy"),
    (x**2 * ypp - 3 * x * yp + 4 * y, 2, "euler_cauchy"),
    (x**2 * ypp + x * yp - y - x, 2, "euler_cauchy"),
    (x * ypp - (x + 1) * yp + y, 2, "reduction_of_order"),
    (x**2 * ypp - x * (x + 2) * yp + (x + 2) * y, 2, "reduction_of_order"),
    (y3 - y, 3, "constant_coefficient"),
    (y3 - 6 * ypp + 11 * yp - 6 * y, 3, "constant_coefficient"),
    (y3 + yp, 3, "constant_coefficient"),
    (y3 - 3 * ypp + 3 * yp - y, 3, "constant_coefficient"),
    (y4 - y, 4, "constant_coefficient"),
    (y4 + 2 * ypp + y, 4, "constant_coefficient"),
    (y3 - x, 3, "constant_coefficient"),
    (y4 - 5 * ypp + 4 * y, 4, "constant_coefficient"),
]


@pytest.mark.parametrize("ode, order, method", CASES, ids=[str(c[0]) for c in CASES])
def test_solutions_satisfy_the_equation(pool, ode, order, method):
    sols = solve_vx(pool, ode, order)
    assert len(sols) == 1
    s = sols[0]
    assert list(s) == ["y_of_x", "constants", "method"]
    if method is not None:
        assert s["method"] == method
    assert len(s["constants"]) == order
    assert residual_vanishes(ode, s["y_of_x"], s["constants"], order)


# The same equations multiplied through by a small or a large number: the
# root search and the check of a candidate once judged sizes absolutely, and
# (y'' + y)/10^8 came back as C1 + C2·x.
SCALED = [(ypp + y, 2), (y3 - y, 3), (ypp - 3 * yp + 2 * y, 2), (y4 - 5 * ypp + 4 * y, 4),
          (x**2 * ypp + x * yp - y, 2), (x**2 * ypp + 3 * x * yp + 5 * y, 2), (yp + 2 * y - x, 1)]


@pytest.mark.parametrize("ode, order", SCALED, ids=[str(c[0]) for c in SCALED])
@pytest.mark.parametrize("scale", [sympy.Rational(1, 10**8), sympy.Rational(1, 1000), 10**6])
def test_scaled_equations_keep_their_solutions(pool, ode, order, scale):
    scaled = sympy.expand(scale * ode)
    sols = solve_vx(pool, scaled, order)
    assert len(sols) == 1 and len(sols[0]["constants"]) == order
    assert residual_vanishes(ode, sols[0]["y_of_x"], sols[0]["constants"], order)


# SymPy takes minutes on the cubic Clairaut equation; it is left out here.
SYMPY_CASES = [c for c in CASES if c[1] <= 2 and not c[0].has(yp**3)]


@pytest.mark.parametrize("ode, order, method", SYMPY_CASES[::2],
                         ids=[str(c[0]) for c in SYMPY_CASES[::2]])
def test_same_constant_count_as_sympy_and_both_solve(pool, ode, order, method):
    theirs = sympy.dsolve(as_function_ode(ode), F(X))
    theirs = theirs if isinstance(theirs, list) else [theirs]
    assert sympy.checkodesol(as_function_ode(ode), theirs[0], F(X))[0]
    their_constants = {str(c) for c in theirs[0].free_symbols if str(c).startswith("C")}
    ours = solve_vx(pool, ode, order)[0]
    assert len(ours["constants"]) == len(their_constants) == order


def test_known_forms(pool):
    s = sym_table(pool)
    X_, Y_ = s["x"], s["y"]
    C1, C2 = pool.symbol("C1"), pool.symbol("C2")
    sol = vx.dsolve(s["ypp"] - 3 * s["yp"] + 2 * Y_, X_, Y_, [s["yp"], s["ypp"]])[0]
    assert sympy.simplify(to_sympy(sol["y_of_x"]) - (to_sympy(C1) * sympy.exp(2 * X) + to_sympy(C2) * sympy.exp(X))) == 0
    sol = vx.dsolve(Y_ - X_ * s["yp"] - s["yp"] ** 2, X_, Y_, [s["yp"]])[0]
    assert sympy.expand(to_sympy(sol["y_of_x"]) - (to_sympy(C1) * X + to_sympy(C1) ** 2)) == 0
    sol = vx.dsolve(s["yp"] - (Y_**2 - 2 * X_ * Y_ + X_**2 + 1), X_, Y_, [s["yp"]])[0]
    assert sympy.simplify(to_sympy(sol["y_of_x"]) - (X + 1 / (to_sympy(C1) - X))) == 0
    sol = vx.dsolve(X_**2 * s["ypp"] - 2 * X_ * s["yp"] + 2 * Y_, X_, Y_, [s["yp"], s["ypp"]])[0]
    assert sympy.expand(to_sympy(sol["y_of_x"]) - (to_sympy(C1) * X**2 + to_sympy(C2) * X)) == 0
    sol = vx.dsolve(s["ypp"] + Y_ - X_**2, X_, Y_, [s["yp"], s["ypp"]])[0]
    particular = to_sympy(sol["y_of_x"]).subs({to_sympy(C1): 0, to_sympy(C2): 0})
    assert sympy.expand(particular - (X**2 - 2)) == 0


def test_constants_skip_names_the_equation_uses(pool):
    s = sym_table(pool)
    c1, c3 = pool.symbol("C1"), pool.symbol("C3")
    zero = pool.integer(0)
    one = vx.dsolve(s["ypp"] + s["y"] + zero * c1, s["x"], s["y"], [s["yp"], s["ypp"]])[0]
    assert [str(c) for c in one["constants"]] == ["C2", "C3"]
    two = vx.dsolve(s["ypp"] + s["y"] + zero * c1 + zero * c3, s["x"], s["y"], [s["yp"], s["ypp"]])[0]
    assert [str(c) for c in two["constants"]] == ["C2", "C4"]
    again = vx.dsolve(s["ypp"] + s["y"], s["x"], s["y"], [s["yp"], s["ypp"]])[0]
    assert [str(c) for c in again["constants"]] == ["C1", "C2"]


@pytest.mark.parametrize("build, order, text", [
    (lambda s: s["y"], 0, "dsolve: unsupported ODE: order 0 ODE"),
    (lambda s: s["y4"] + s["y"], 4,
     "dsolve: unsupported ODE: characteristic polynomial has an irreducible factor of degree ≥ 3"),
    (lambda s: s["ypp"] + s["k"] * s["y"], 2, "dsolve: unsupported ODE: non-numeric constant coefficient"),
    (lambda s: s["y3"] + s["x"] * s["y"], 3,
     "dsolve: unsupported ODE: higher-order non-constant-coefficient equations are not supported"),
    (lambda s: s["y"] * s["ypp"] + s["y"], 2,
     "dsolve: unsupported ODE: equation is not linear in y and its derivatives"),
    (lambda s: s["yp"] ** 2 - s["y"], 1,
     "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"),
    (lambda s: s["yp"] * vx.exp(s["yp"]) - s["x"], 1,
     "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"),
    (lambda s: s["ypp"] + s["y"] - s["k"] * s["x"], 2, "dsolve: unsupported ODE: rhs evaluation failed"),
])
def test_refusal_texts(pool, build, order, text):
    s = sym_table(pool)
    derivs = [s[n] for n in ["yp", "ypp", "y3", "y4"][:order]]
    with pytest.raises(ValueError) as e:
        vx.dsolve(build(s), s["x"], s["y"], derivs)
    assert str(e.value) == text


def test_mixed_pools_are_refused(pool):
    s = sym_table(pool)
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.dsolve(s["yp"] - s["y"], other.symbol("x"), s["y"], [s["yp"]])
    with pytest.raises(vx.PoolError):
        vx.dsolve(s["yp"] - s["y"], s["x"], s["y"], [other.symbol("yp")])


def test_cancellation_stops_the_search(pool):
    s = sym_table(pool)
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.dsolve(s["yp"] - (s["y"] ** 2 + 1 - s["x"] ** 2), s["x"], s["y"], [s["yp"]])
    finally:
        vx.clear_cancel()


Yv, YP, YPP = (sympy.Symbol(n, real=True) for n in ("y", "yp", "ypp"))


def _floats_in(e):
    return [a for a in sympy.preorder_traversal(e) if isinstance(a, sympy.Float)]


# Forcings that are sums of different shapes: the particular part once came
# from variation of parameters through the half-angle substitution, with
# atan(tan(x/2)) sawtooths that jump at x = π, 2π. The solution must be
# smooth: SymPy's particular part plus a homogeneous one.
SUPERPOSED = [
    YPP + Yv - sympy.sin(X) - X,
    YPP + Yv - sympy.cos(X) - 1,
    YPP + 4 * Yv - sympy.sin(2 * X) - X**2,
    YPP - Yv - sympy.exp(X) - sympy.sin(X),
]


@pytest.mark.parametrize("ode", SUPERPOSED)
def test_superposed_forcing_gives_a_smooth_solution(pool, ode):
    (sol,) = solve_vx(pool, ode, 2)
    Y = to_sympy(sol["y_of_x"])
    assert not Y.has(sympy.atan, sympy.tan)
    C = [to_sympy(c) for c in sol["constants"]]
    # The difference from SymPy's solution (constants 0) solves the
    # homogeneous equation: it is a combination of the basis.
    theirs = sympy.dsolve(as_function_ode(ode), F(X)).rhs.subs({sympy.Symbol("C1"): 0, sympy.Symbol("C2"): 0})
    diff = Y.subs({c: 0 for c in C}) - theirs
    hom = ode.subs({Yv: diff, YP: diff.diff(X), YPP: diff.diff(X, 2)}) - ode.subs({Yv: 0, YP: 0, YPP: 0})
    assert sympy.simplify(hom) == 0
    # Continuous across the multiples of π, where the sawtooths jumped.
    f = sympy.lambdify(X, Y.subs({c: 1 for c in C}), "mpmath")
    mpmath.mp.dps = 30
    for k in (1, 2, 3):
        p = k * mpmath.pi
        left, right = f(p - mpmath.mpf("1e-12")), f(p + mpmath.mpf("1e-12"))
        assert abs(left - right) < 1e-6 * (1 + abs(left))


# Rational data whose particular parts and characteristic roots are rational:
# every coefficient is built as a fraction, none as a rounded double.
EXACT = [
    YPP - 3 * YP + 2 * Yv - X / 16,
    YPP - Yv / 256,
    YPP + Yv / 169,
    YPP + 2 * YP + Yv - sympy.exp(X) / 16,
    YPP - YP / 10 + (sympy.Rational(1, 400) + sympy.Rational(1, 196)) * Yv - X,
    16 * YPP - Yv - X,
]


def exact_residual(pool, ode):
    """The floats left in the second-order solution and its residual, simplified."""
    (sol,) = solve_vx(pool, ode, 2)
    Y = to_sympy(sol["y_of_x"])
    residual = ode.subs({Yv: Y, YP: Y.diff(X), YPP: Y.diff(X, 2)})
    return _floats_in(Y), residual


@pytest.mark.parametrize("ode", EXACT)
def test_rational_data_give_exact_coefficients(pool, ode):
    floats, residual = exact_residual(pool, ode)
    assert floats == []
    assert sympy.simplify(residual) == 0


# Rational data whose characteristic roots are quadratic surds, real or
# complex: the roots are written as u ± √s and u ± i·√s, never as doubles.
SURDS = [
    YPP + YP + Yv - sympy.sin(X),
    YPP - 2 * Yv,
    YPP - 2 * YP - Yv,
    4 * YPP + 4 * YP + 3 * Yv,
    YPP + 12 * Yv - X,
    9 * YPP + 2 * Yv,
]


@pytest.mark.parametrize("ode", SURDS)
def test_quadratic_surd_roots_are_exact(pool, ode):
    floats, residual = exact_residual(pool, ode)
    assert floats == []
    assert sympy.simplify(sympy.expand(residual)) == 0
