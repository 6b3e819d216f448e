"""triangularize and RegularChain: the defined splits and refusals, and the
roots of the chains against SymPy's solutions of the same systems."""

import mpmath
import pytest
import sympy

import vortanix as vx
from groebner_helpers import run_singular


@pytest.fixture
def xy(pool):
    return pool, pool.symbol("x"), pool.symbol("y")


def chains_as_text(chains):
    return [[str(e) for e in c.to_exprs()] for c in chains]


def test_defined_decompositions(xy):
    pool, x, y = xy

    def gb(e):
        return vx.expr_to_gbpoly(e, [x, y]).terms()

    cases = [
        ([x**2 - 1, y**2 - 1], [[x**2 - 1, y - 1], [x**2 - 1, y + 1]]),
        ([x - 1, x - 2], []),
        ([x * y - 1], [[x * y - 1]]),
        ([x - y, (y**2 - 2) ** 2], [[x - y, y**4 - 4 * y**2 + 4]]),
        ([x - y, (y - 1) ** 2], [[x - y, y**2 - 2 * y + 1]]),
    ]
    for eqs, want in cases:
        chains = vx.triangularize(eqs, [x, y])
        assert [[p.terms() for p in c.polys()] for c in chains] == [[gb(e) for e in w] for w in want]
        for c in chains:
            assert len(c) == len(c.polys()) == len(c.to_exprs())
            assert [str(v) for v in c.variables()] == ["x", "y"] and c.n_vars == 2
            assert repr(c) == f"RegularChain(n_vars=2, n_polys={len(c)})"
            assert [str(p.to_expr()) for p in c.polys()] == [str(e) for e in c.to_exprs()]


def test_refusals(xy):
    pool, x, y = xy
    with pytest.raises(vx.SolverError) as err:
        vx.triangularize([x**2, x * y, y**2], [x, y])
    assert err.value.code == "E-SOLVE-004" and err.value.span is None
    assert "the 3 lex basis generators" in str(err.value)
    assert "the 2-polynomial chain" in str(err.value)
    assert err.value.remediation.startswith("this ideal needs a splitting triangular decomposition")
    # A later failure on the same thread reports its own code.
    with pytest.raises(vx.SolverError) as err:
        vx.triangularize([pool.symbol("z")], [x, y])
    assert err.value.code == "E-SOLVE-001"
    assert "not a polynomial: free symbol 'z' not in variable list" in str(err.value)
    deep = x
    for _ in range(3000):
        deep = vx.sin(deep)
    # An empty list is refused before the nesting depth is checked.
    for eqs, vs in (([], [x]), ([x], []), ([deep], [])):
        with pytest.raises(ValueError, match="requires at least one equation and one variable"):
            vx.triangularize(eqs, vs)
    with pytest.raises(vx.DepthLimitError):
        vx.triangularize([deep], [x])
    with pytest.raises(vx.SolverError, match="exceeds the largest supported exponent"):
        vx.triangularize([x ** (2**40) - 1], [x])


def chain_roots(chain, x, y):
    """All (x, y) roots of a chain [f(x, y), g(y)] by back-substitution."""
    sx, sy = sympy.symbols("x y")
    polys = [sympy.sympify(str(e).replace("^", "**"), locals={"x": sx, "y": sy})
             for e in chain.to_exprs()]
    g = sympy.Poly(polys[-1], sy)
    out = []
    for ry in mpmath.polyroots([complex(c) for c in g.all_coeffs()], maxsteps=200, extraprec=200):
        f = sympy.Poly(polys[0].subs(sy, sympy.Float(mpmath.re(ry), 40) + sympy.I * sympy.Float(mpmath.im(ry), 40)), sx)
        coeffs = [complex(c) for c in f.all_coeffs()]
        for rx in (mpmath.polyroots(coeffs, maxsteps=200, extraprec=200) if len(coeffs) > 1 else []):
            out.append((complex(rx), complex(ry)))
    return out


@pytest.mark.parametrize("system", [
    "x**2 + y**2 - 5, x*y - 2",
    "x**2 - 1, y**2 - 4",
    "x - y**2, y**3 - 2*y",
    "x**2 + y - 3, y**2 - 1",
])
def test_chain_roots_are_the_system_roots(xy, system):
    pool, x, y = xy
    sx, sy = sympy.symbols("x y")
    sp = [sympy.sympify(s) for s in system.split(",")]
    exprs = [eval(s, {}, {"x": x, "y": y}) for s in system.split(",")]
    chains = vx.triangularize(exprs, [x, y])
    ours = [r for c in chains for r in chain_roots(c, x, y)]
    theirs = [(complex(a), complex(b)) for a, b in sympy.solve_poly_system(sp, sx, sy)]
    assert len(ours) == len(theirs)
    for rx, ry in ours:
        assert min(abs(rx - a) + abs(ry - b) for a, b in theirs) < 1e-9
        for p in sp:
            assert abs(complex(p.subs({sx: rx, sy: ry}))) < 1e-8


def singular_roots(system):
    """The complex roots Singular's solve.lib finds, as (x, y) pairs."""
    script = "\n".join([
        'LIB "solve.lib";', "ring r = 0, (x,y), lp;",
        f"ideal i = {system.replace('**', '^')};",
        'def S = solve(i, 30, 0, "nodisplay");', "setring S; int k;",
        'for (k = 1; k <= size(SOL); k++) { print("root " + string(SOL[k][1]) + " ; "'
        ' + string(SOL[k][2])); }', "quit;"])
    out = run_singular(script)

    def number(text):
        return complex(eval(text.strip().replace("i*", "1j*"), {"__builtins__": {}}, {}))

    return [tuple(number(t) for t in line[5:].split(";"))
            for line in out.stdout.splitlines() if line.startswith("root ")]


@pytest.mark.parametrize("system", [
    "x**2 + y**2 - 5, x*y - 2",
    "x**2 - 1, y**2 - 4",
    "x - y**2, y**3 - 2*y",
    "x**2 + y + 1, y**2 - 2",
    "x**3 - x*y + 1, y**2 - 3*y + 2",
])
def test_chain_roots_are_singulars_roots(xy, system):
    pool, x, y = xy
    chains = vx.triangularize([eval(s, {}, {"x": x, "y": y}) for s in system.split(",")], [x, y])
    ours = [r for c in chains for r in chain_roots(c, x, y)]
    theirs = singular_roots(system)
    assert theirs and len(ours) == len(theirs)
    for a in ours:
        assert min(abs(a[0] - b[0]) + abs(a[1] - b[1]) for b in theirs) < 1e-9
    for b in theirs:
        assert min(abs(a[0] - b[0]) + abs(a[1] - b[1]) for a in ours) < 1e-9
