"""A fixed-seed sample of bench/fuzz_groebner.py (every route and order against
Singular's reduced basis), and the unit ideal that the lex routes once took
minutes over."""

import importlib.util
import pathlib
import shutil

import pytest

import vortanix as vx
from groebner_helpers import run_singular

GB = vx.GroebnerBasis
BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_groebner.py"


@pytest.fixture(scope="module")
def fuzz():
    if shutil.which("Singular") is None:
        pytest.skip("Singular is not installed (scripts/install-deps installs it)")
    spec = importlib.util.spec_from_file_location("fuzz_groebner", BENCH)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def test_sample_of_the_fuzzer_matches_singular(fuzz):
    import random

    import sympy

    rng = random.Random(47)
    systems = [fuzz.random_system(rng) for _ in range(150)]
    # Dense quadrics in four unknowns take seconds in a direct lex run; the
    # fuzzer covers them, the sample keeps to three unknowns there.
    systems = [s for s in systems if not (s[0] == "dense" and s[1] == 4)]
    assert {k for k, _, _ in systems} >= {"plain", "frac", "homog", "unit", "square", "param",
                                         "curve"}
    jobs = [(n, polys, o, kind == "param") for kind, n, polys in systems
            for o in ("grevlex", "grlex", "lex")]
    oracle = fuzz.singular_bases(jobs)
    pool = vx.ExprPool()
    a = sympy.Symbol("a")
    units = 0
    for (n, polys, o, param), want in zip(jobs, oracle):
        assert want is not None, (polys, o)
        vs = [pool.symbol(v) for v in fuzz.NAMES[:n]]
        # Generous: each of these takes milliseconds.
        vx.push_budget(wall_ms=20000)
        try:
            if param:
                pa = pool.symbol("a")
                exprs = [fuzz.to_vx(pool, vs + [pa], p) for p in polys]
                sp_vars = sympy.symbols(fuzz.NAMES[:n])
                got = fuzz.param_set(GB.compute(exprs, vs, order=o, params=[pa]), sp_vars, a, o)
                assert got == fuzz.singular_param_set(want, sp_vars, a, o), (polys, o)
                continue
            exprs = [fuzz.to_vx(pool, vs, p) for p in polys]
            expect = fuzz.monic_set_rational(want)
            units += expect == {frozenset({((0,) * n, 1)})}
            assert fuzz.vx_set(GB.compute(exprs, vs, order=o)) == expect, (polys, o, "compute")
            assert fuzz.vx_set(GB.compute_f5(exprs, vs, order=o)) == expect, (polys, o, "f5")
        finally:
            vx.pop_budget()
    assert units > 0


# Five quadrics in four unknowns with no common zero. Singular's lex std runs
# for minutes on it (its stdfglm and its grevlex std answer 1 in milliseconds);
# the lex route here once ran lex Buchberger on the inputs for over 140 s after
# its grevlex basis had already shown a constant, and F5 stalled in every order.
UNIT4 = [
    "-2+x+3*x^2+3*x*y+3*x*z-3*x*w-y-3*y^2+3*y*w+2*z*w+3*w^2",
    "-2+3*x*z-3*x+3*y*w-3*x*y+y^2+3*y*z-3*z+2*z^2-w+2*w^2",
    "3-3*x*w-3*y-3*y^2+2*z*w-3*x*y-3*z-2*x+x^2-x*z+2*y*z+y*w-2*w",
    "3*x*z-3*x+2+3*w+y^2+2*z^2+x^2-2*x*y-2*y*z-y*w-2*z-2*z*w",
    "3*x*y-3*x-1-3*y+2*w+2*y*z+x*z+2*x*w-2*y^2+2*y*w+3*z-z^2-3*z*w-w^2",
]


def test_unit_ideal_in_four_unknowns_is_one_in_every_route_and_order(pool):
    out = run_singular("ring r = 0,(x,y,z,w),dp; option(redSB); ideal i = "
                       + ",".join(UNIT4) + "; print(std(i)); quit;")
    assert out.stdout.split() == ["_[1]=1"] or out.stdout.split() == ["1"]
    vs = [pool.symbol(n) for n in "xyzw"]
    env = dict(zip("xyzw", vs))
    exprs = [eval(t.replace("^", "**"), {}, env) for t in UNIT4]
    for route in (GB.compute, GB.compute_f5):
        for order in ("lex", "grlex", "grevlex"):
            # A bound, not a timing: each answers in milliseconds now.
            vx.push_budget(wall_ms=10000)
            try:
                b = route(exprs, vs, order=order)
            finally:
                vx.pop_budget()
            assert [g.terms() for g in b] == [[((0, 0, 0, 0), 1)]], (route, order)
            assert b.order == order


def test_parametric_unit_ideal_is_one_in_every_order(pool):
    # Five equations in four unknowns over Q(a) without a common zero: the
    # grevlex run over Q(a) reaches a constant at once, the lex and grlex runs
    # once took 25 s and over 30 s before they did (found by the fuzzer).
    x, y, z, w, a = (pool.symbol(n) for n in "xyzwa")
    eqs = [-1 - 4 * w * a + 2 * x * w, 5 * w + 4 * x * z, -1 - 4 * x * w * a - 5 * x * y + 2 * x**2,
           -1 + 2 * z * w - z**2 * w + 3 * x * w * a, 2 - 5 * w - 2 * z - 4 * x**2]
    out = run_singular("ring r = (0,a),(x,y,z,w),dp; option(redSB); ideal i = "
                       "-1-4*w*a+2*x*w, 5*w+4*x*z, -1-4*x*w*a-5*x*y+2*x^2, "
                       "-1+2*z*w-z^2*w+3*x*w*a, 2-5*w-2*z-4*x^2; print(std(i)); quit;")
    assert out.stdout.split() == ["1"]
    at_one = run_singular("ring r = 0,(x,y,z,w),dp; option(redSB); ideal i = "
                          "-1-4*w+2*x*w, 5*w+4*x*z, -1-4*x*w-5*x*y+2*x^2, "
                          "-1+2*z*w-z^2*w+3*x*w, 2-5*w-2*z-4*x^2; print(std(i)); quit;")
    assert at_one.stdout.split() == ["_[1]=1"] or at_one.stdout.split() == ["1"]
    for order in ("lex", "grlex", "grevlex"):
        vx.push_budget(wall_ms=10000)
        try:
            b = GB.compute(eqs, [x, y, z, w], order=order, params=[a])
        finally:
            vx.pop_budget()
        assert [str(g) for g in b.to_exprs()] == ["1"], order
        # {1} holds wherever the recorded conditions do not vanish; a = 1 is
        # such a point (Singular: no zero there either).
        assert b.is_regular_at([1]), order
        assert [g.terms() for g in b.specialize([1])] == [[((0, 0, 0, 0), 1)]]


# Systems on which signature completion once went wrong or ran without end
# (found by the fuzzer), against Singular in every order: a grlex basis two
# generators short (a criterion too many), and y^3, y^5, y^7, ... added one
# per signature when the signature order did not extend the basis order.
F5_CASES = [
    ("x,y,z,w", ["-3*z+2*y+3*y*z-x*y", "6-x*z^2", "-5*y-2*y*z^2-4*y^2*w+x^2",
                 "-2+3*z*w-3*x*z*w+3*x*y*z"]),
    ("x,y,z", ["-3*z-2*y^2-2*x*z", "2*z-5*y"]),
]


@pytest.mark.parametrize("names, texts", F5_CASES)
def test_signature_completion_cases_match_singular(fuzz, names, texts):
    pool = vx.ExprPool()
    vs = [pool.symbol(n) for n in names.split(",")]
    env = dict(zip(names.split(","), vs))
    exprs = [eval(t.replace("^", "**"), {}, env) for t in texts]
    for order, ring in (("grevlex", "dp"), ("grlex", "Dp"), ("lex", "lp")):
        out = run_singular(fuzz.DUMP + f"ring r = 0,({names}),{ring}; ideal i = {','.join(texts)};"
                           ' print("@@0"); vxdump(std(i)); quit;')
        gens = [[(tuple(int(v) for v in t.split(":")[0].split(",")), t.split(":")[1])
                 for t in line.strip().split(";") if t]
                for line in out.stdout.split("@@0", 1)[1].splitlines() if line.strip()]
        vx.push_budget(wall_ms=10000)
        try:
            got = fuzz.vx_set(GB.compute_f5(exprs, vs, order=order))
        finally:
            vx.pop_budget()
        assert got == fuzz.monic_set_rational(gens), order


# Three dense quadrics in four unknowns: a curve whose reduced lex basis has
# coefficients of 2,700 bits (found by the fuzzer). Signature completion in
# lex spent 12-15 s here, nearly all of it in the gcds of rational
# coefficients, and met the fuzzer's 10 s budget; it now keeps its
# polynomials over the integers.
CURVE4 = [
    "-3-2*w-2*z+z^2+2*y+3*y*w+3*y*z+y^2+2*x+x*w-3*x*y-3*x^2",
    "-1-3*z*w+z^2+y+y*z-2*y^2+3*x*w+2*x*y-2*x^2",
    "-2*w+3*w^2+3*z-3*z*w+z^2-2*y-2*y*w+3*y*z+3*y^2+2*x+x*w+3*x*z+2*x*y+3*x^2",
]


def test_signature_completion_of_a_dense_lex_curve_matches_singular(fuzz):
    pool = vx.ExprPool()
    vs = [pool.symbol(n) for n in "xyzw"]
    env = dict(zip("xyzw", vs))
    exprs = [eval(t.replace("^", "**"), {}, env) for t in CURVE4]
    out = run_singular(fuzz.DUMP + "ring r = 0,(x,y,z,w),lp; ideal i = " + ",".join(CURVE4)
                       + '; print("@@0"); vxdump(groebner(i)); quit;')
    gens = [[(tuple(int(v) for v in t.split(":")[0].split(",")), t.split(":")[1])
             for t in line.strip().split(";") if t]
            for line in out.stdout.split("@@0", 1)[1].splitlines() if line.strip()]
    want = fuzz.monic_set_rational(gens)
    assert max(abs(c.numerator).bit_length() for g in want for _, c in g) > 1000
    vx.push_budget(wall_ms=10000)  # a bound the old run did not meet
    try:
        got = GB.compute_f5(exprs, vs, order="lex")
    finally:
        vx.pop_budget()
    assert fuzz.vx_set(got) == want and got.order == "lex"
