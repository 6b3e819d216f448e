"""solve_numerical: real solutions against numpy.roots and Singular's
solve.lib, and every certified enclosure checked by Newton's method in
mpmath."""
import math
import re
import shutil
import subprocess

import mpmath
import numpy
import pytest
import sympy

import vortanix as vx


@pytest.fixture
def xy():
    p = vx.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.symbol("z")


def check_enclosures(sols, sympy_eqs, syms):
    """Newton at 50 digits from each certified end point converges to a root
    inside its balls; an uncertified end point carries none."""
    mpmath.mp.dps = 50
    fs = [sympy.lambdify(syms, e, "mpmath") for e in sympy_eqs]
    for s in sols:
        balls = s.enclosures()
        if not s.smale_certified:
            assert balls == []
            continue
        assert len(balls) == len(s.coordinates)
        root = mpmath.findroot(fs, [mpmath.mpf(c) for c in s.coordinates], tol=1e-40)
        root = [root[i] for i in range(len(syms))] if hasattr(root, "rows") else [root]
        for ball, r in zip(balls, root):
            lo, hi = mpmath.mpf(ball.lo), mpmath.mpf(ball.hi)
            assert lo <= r <= hi, (ball, r)


UNIVARIATE = [
    [1, 0, -2],
    [1, -6, 11, -6],
    [2, 0, -7, 0, 3],
    [1, 1, -9, -9, 14],
    [1, 0, 0, 0, -5],
    [3, -1, -11, 4, 6],
    [1, 0, 1],
]


@pytest.mark.parametrize("coeffs", UNIVARIATE)
def test_univariate_against_numpy_roots(xy, coeffs):
    p, x, _, _ = xy
    eq = sum((c * x ** (len(coeffs) - 1 - i) for i, c in enumerate(coeffs)), p.integer(0))
    sols = vx.solve_numerical([eq], [x])
    real = sorted(r.real for r in numpy.roots(coeffs) if abs(r.imag) < 1e-9)
    assert [s.coordinates[0] for s in sols] == pytest.approx(real, rel=1e-9)
    sx = sympy.Symbol("x")
    check_enclosures(sols, [sum(c * sx ** (len(coeffs) - 1 - i) for i, c in enumerate(coeffs))], [sx])


def test_square_root_of_two_and_the_object(xy):
    _, x, _, _ = xy
    neg, pos = vx.solve_numerical([x**2 - 2], [x])
    assert neg.coordinates == pytest.approx([-math.sqrt(2)]) and pos.coordinates == pytest.approx([math.sqrt(2)])
    assert neg.smale_certified and pos.smale_certified and neg.smale_alpha < 0.125
    assert pos.to_dict() == {x: pos.coordinates[0]}
    assert repr(pos) == f"CertifiedSolution(residual={pos.max_residual!r}, certified=true)"
    with pytest.raises(TypeError):
        vx.CertifiedSolution()


SINGULAR_SYSTEMS = [
    ("x2+y2-4, xy-1", "x**2 + y**2 - 4, x*y - 1", "x,y"),
    ("x2-y-1, x+y2-3", "x**2 - y - 1, x + y**2 - 3", "x,y"),
    ("x3-2xy+y2-1, x2+y2-5", "x**3 - 2*x*y + y**2 - 1, x**2 + y**2 - 5", "x,y"),
    ("x2+y2+z2-6, x+y-z, xy+1", "x**2 + y**2 + z**2 - 6, x + y - z, x*y + 1", "x,y,z"),
    ("xy+x-2, xy+y-3", "x*y + x - 2, x*y + y - 3", "x,y"),
    # katsura-4: twelve real solutions among sixteen, some paths close together
    ("x2+2y2+2z2+2u2+2v2-x, 2xy+2yz+2zu+2uv-y, 2xz+y2+2yu+2zv-z, 2xu+2yz+2yv-u, x+2y+2z+2u+2v-1",
     "x**2 + 2*y**2 + 2*z**2 + 2*u**2 + 2*v**2 - x, 2*x*y + 2*y*z + 2*z*u + 2*u*v - y, "
     "2*x*z + y**2 + 2*y*u + 2*z*v - z, 2*x*u + 2*y*z + 2*y*v - u, x + 2*y + 2*z + 2*u + 2*v - 1",
     "x,y,z,u,v"),
]


def singular_real_solutions(ideal, names):
    script = (f'LIB "solve.lib"; ring r=0,({names}),dp; ideal i = {ideal}; '
              'def S = solve(i, 30, 0, "nodisplay"); setring S; SOL; quit;')
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True,
                         timeout=60).stdout
    values = [line.strip() for line in out.splitlines()
              if re.fullmatch(r"\s*\(?[-+0-9.e*iI]+\)?\s*", line) and not line.strip().startswith("[")]
    n = len(names.split(","))
    tuples = [values[k:k + n] for k in range(0, len(values), n)]
    return sorted(tuple(float(v) for v in t) for t in tuples if all("i" not in v.lower() for v in t))


@pytest.mark.skipif(shutil.which("Singular") is None, reason="Singular is installed by scripts/install-deps")
@pytest.mark.parametrize("ideal,text,names", SINGULAR_SYSTEMS)
def test_systems_against_singular(xy, ideal, text, names):
    p, x, y, z = xy
    env = {"x": x, "y": y, "z": z, "u": p.symbol("u"), "v": p.symbol("v")}
    eqs = list(eval(f"[{text}]", {}, env))
    vs = [env[n] for n in names.split(",")]
    sols = vx.solve_numerical(eqs, vs)
    expected = singular_real_solutions(ideal, names)
    got = sorted(tuple(s.coordinates) for s in sols)
    assert len(got) == len(expected) > 0
    for a, b in zip(got, expected):
        assert a == pytest.approx(b, abs=1e-8)
    syms = sympy.symbols(names.replace(",", " "))
    check_enclosures(sols, sympy.sympify(f"[{text}]"), list(syms))


def test_lost_paths_are_reported_and_multiple_roots_kept(xy):
    _, x, y, _ = xy
    with pytest.raises(vx.HomotopyError) as info:
        vx.solve_numerical([x**4], [x])
    assert info.value.code == "E-HOMOTOPY-004" and "abandoned" in str(info.value)
    (only,) = vx.solve_numerical([(x - 1) ** 2 * (x + 2)], [x])[1:]
    assert only.coordinates == pytest.approx([1.0]) and not only.smale_certified
    assert only.enclosures() == []
    # Paths of a deficient system run to infinity and are dropped quietly.
    sols = vx.solve_numerical([x * y + x - 2, x * y + y - 3], [x, y])
    assert len(sols) == 2 and all(s.smale_certified for s in sols)
    assert vx.solve_numerical([x**2 + 1], [x]) == []


def _poly(pool, v, coeffs):
    acc = pool.integer(0)
    for i, c in enumerate(coeffs):
        c = sympy.Rational(c)
        if c:
            cc = pool.rational(int(c.p), int(c.q)) if c.q != 1 else pool.integer(int(c.p))
            acc = acc + (cc * v ** i if i else cc)
    return acc


# Systems whose paths jump (two close y roots beside a complex x root; the
# path of the root y = -4 onto the double pair y = 5 ± 3i, which then has more
# paths on one side than on the other) or end off the real axis beside a
# cluster of three real roots 1e-5 apart: a list whose points are all
# certified must then hold every real root, or the solve must say that roots
# may be missing.
@pytest.mark.parametrize("p,q,real_count", [
    ([0, 950, "1283/2", 171, "43/2", 1],
     ["-2890051/180000", "6800111/180000", "-355003/30000", 1], 9),
    (["-210939187503/1000000000", "2320322062501/20000000000", "-14061974999/5000000000",
      "-725003/100000", 1], None, 4),
    (["19/3", 1], [-11560, 8534, -1544, -228, 128, "-37/2", 1], 2),
])
def test_a_certified_list_misses_no_real_root(xy, p, q, real_count):
    pool, x, y, _ = xy
    second = _poly(pool, y, q) if q else y - (x**2 + x + 2)
    try:
        sols = vx.solve_numerical([_poly(pool, x, p), second], [x, y])
    except vx.HomotopyError as e:
        assert e.code == "E-HOMOTOPY-004" and "missing" in str(e)
        return
    if all(s.smale_certified for s in sols):
        assert len(sols) == real_count


def test_budget_and_argument_errors(xy):
    p, x, y, z = xy
    with pytest.raises(vx.HomotopyError, match="20001") as info:
        vx.solve_numerical([x**20001 - 1], [x])
    assert info.value.code == "E-HOMOTOPY-002"
    with pytest.raises(vx.HomotopyError, match="18446744073709551615"):
        vx.solve_numerical([x**(2**32 - 1), y**(2**32 - 1), z**(2**32 - 1)], [x, y, z])
    with pytest.raises(vx.HomotopyError, match=" 4 "):
        vx.solve_numerical([x**2 + y**2 - 1, x**2 - y], [x, y], max_bezout_paths=3)
    # The mixed area (2) is what a budget below it is compared with.
    with pytest.raises(vx.HomotopyError, match=" 2 "):
        vx.solve_numerical([x * y + x - 2, x * y + y - 3], [x, y], max_bezout_paths=1)
    with pytest.raises(vx.SolverError) as info:
        vx.solve_numerical([x, y], [x, y, z])
    assert info.value.code == "E-SOLVE-003"
    with pytest.raises(vx.SolverError, match="'z'") as info:
        vx.solve_numerical([x - z], [x])
    assert info.value.code == "E-SOLVE-001"
    with pytest.raises(ValueError, match="at least one equation"):
        vx.solve_numerical([x], [])
    for bad in (-1, 2**64):
        with pytest.raises(OverflowError):
            vx.solve_numerical([x], [x], max_bezout_paths=bad)
    with pytest.raises(OverflowError):
        vx.solve_numerical([x], [x], certify_prec_bits=2**32)
    for bad in (0, 2**32 - 1):
        with pytest.raises(ValueError, match="precision"):
            vx.solve_numerical([x], [x], certify_prec_bits=bad)
    with pytest.raises(TypeError):
        vx.solve_numerical([x], [x], certify_prec_bits=1.0)
    (s,) = vx.solve_numerical([x - 3], [x], certify_prec_bits=53)
    assert s.coordinates == [3.0] and s.smale_alpha == 0.0
    with pytest.raises(vx.PoolError):
        vx.solve_numerical([x - 1], [vx.ExprPool().symbol("x")])


def nested_sin(x, depth):
    e = x
    for _ in range(depth):
        e = vx.sin(e)
    return e


# With several arguments refused, the first check in this order speaks: an
# empty list, then the nesting depth, then the precision.
@pytest.mark.parametrize(
    "make, exc, text",
    [
        (lambda x: ([nested_sin(x, 3000)], [], 0), ValueError, "at least one equation"),
        (lambda x: ([nested_sin(x, 3000)], [x], 0), vx.DepthLimitError, "nesting depth"),
        (lambda x: ([x], [x], 0), ValueError, "precision"),
    ],
)
def test_the_first_refused_argument_is_reported(xy, make, exc, text):
    p, x, y, z = xy
    equations, vars_, bits = make(x)
    with pytest.raises(exc, match=text):
        vx.solve_numerical(equations, vars_, certify_prec_bits=bits)


def test_fixed_seed_is_deterministic(xy):
    _, x, y, _ = xy
    eqs = [x**3 - 2 * x * y + y**2 - 1, x**2 + y**2 - 5]
    a = [s.coordinates for s in vx.solve_numerical(eqs, [x, y])]
    b = [s.coordinates for s in vx.solve_numerical(eqs, [x, y])]
    assert a == b


def test_path_loop_polls_the_budget(xy):
    _, x, y, _ = xy
    vx.push_budget(max_steps=50)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.solve_numerical([x**3 - 2 * x * y + y**2 - 1, x**2 + y**2 - 5], [x, y])
    finally:
        vx.pop_budget()
