"""Certified primary decompositions and radicals from Python, checked
against Singular's primdec.lib: the intersection of the primaries is the
ideal, each associated prime is the radical of its primary, the primes and
isolated primaries agree with primdecGTZ, and radical agrees with Singular's
radical. Refusals carry their own codes."""

from fractions import Fraction

import pytest

import vortanix as vx
from groebner_helpers import assert_releases_lock_and_stops_on_cancel, run_singular

NAMES = ("x", "y", "z")


@pytest.fixture
def ring(pool):
    return pool, [pool.symbol(n) for n in NAMES]


def gb_text(g, names):
    """Singular text of a GbPoly from its exact terms."""
    parts = []
    for exps, c in g.terms():
        c = Fraction(c)
        mono = "*".join(f"{n}^{e}" for n, e in zip(names, exps) if e)
        coef = f"({c.numerator}/{c.denominator})"
        parts.append(f"{coef}*{mono}" if mono else coef)
    return "+".join(parts) if parts else "0"


def ideal_text(basis, names):
    gens = [gb_text(g, names) for g in basis]
    return ",".join(gens) if gens else "0"


def singular(script):
    out = run_singular(script + "\nquit;\n")
    assert out.returncode == 0, out.stderr
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


SINGULAR_PRELUDE = """LIB "primdec.lib";
proc same(ideal a, ideal b) { return(size(reduce(a, std(b), 1)) == 0 && size(reduce(b, std(a), 1)) == 0); }
"""


def check_against_primdec(names, inputs, comps):
    """Singular's verdicts on a decomposition, one 0/1 per line."""
    n = len(names)
    lines = [SINGULAR_PRELUDE, f"ring r = 0, ({','.join(names)}), lp;",
             f"ideal I = {','.join(inputs)};"]
    for k, c in enumerate(comps):
        lines.append(f"ideal Q{k} = {ideal_text(c.primary(), names)};")
        lines.append(f"ideal P{k} = {ideal_text(c.associated_prime(), names)};")
    inter = ",".join(f"Q{k}" for k in range(len(comps)))
    lines.append(f"print(same(intersect({inter}), I));")
    # Each associated prime is prime and the radical of its primary.
    for k in range(len(comps)):
        lines.append(f"print(same(radical(Q{k}), P{k}) && size(primdecGTZ(P{k})) == 1"
                     f" && same(primdecGTZ(P{k})[1][2], P{k}));")
    # The associated primes agree with primdecGTZ's, as sets; at a minimal
    # (isolated) prime, where the primary is unique, the intersection of our
    # primaries with that prime is primdecGTZ's primary.
    k = len(comps)
    lines.append(f"list Qs = {','.join(f'Q{i}' for i in range(k))};")
    lines.append(f"list Ps = {','.join(f'P{i}' for i in range(k))};")
    lines.append(f"""list L = primdecGTZ(I); int i; int j; int t; int hit; int iso; ideal acc;
for (i = 1; i <= size(L); i++) {{
  acc = 1; hit = 0;
  for (t = 1; t <= {k}; t++) {{ if (same(L[i][2], Ps[t])) {{ hit = 1; acc = intersect(acc, Qs[t]); }} }}
  iso = 1;
  for (j = 1; j <= size(L); j++) {{ if (j != i && size(reduce(L[j][2], std(L[i][2]), 1)) == 0) {{ iso = 0; }} }}
  print(hit == 1 && (iso == 0 || same(acc, L[i][1])));
}}
for (t = 1; t <= {k}; t++) {{
  hit = 0;
  for (i = 1; i <= size(L); i++) {{ if (same(L[i][2], Ps[t])) {{ hit = 1; }} }}
  print(hit);
}}""")
    return singular("\n".join(lines))


def sym_text(e):
    return str(e).replace(" ", "")


# (inputs, variable count): ideals whose decomposition is certified.
DECOMPOSABLE = [
    ("x*y, y^2-y", 2),
    ("x*y", 2),
    ("x^2, x*y", 2),
    ("x^2-1, y", 2),
    ("x-y, y^2", 2),
    ("x*y, y*z, x*z", 3),
    ("x^2*y-y^3", 2),
    ("x^3-x, y^2-1", 2),
    ("x-y^2, y^3-y", 2),
    ("x^2+y^2-1, x-y", 2),
    ("x^2-x, x*y", 2),
    ("x*y^2, x^2*y*z, z^3", 3),
    ("(x-1)^2*(y+2), x*y*(x-1)", 2),
    ("x-z^2, y-z^3, z^4-z^2", 3),
]


def build(pool, vs, text):
    env = dict(zip(NAMES, vs))
    return [eval(p.replace("^", "**"), {}, env) + pool.integer(0) for p in text.split(", ")]


@pytest.mark.parametrize("text,n", DECOMPOSABLE)
def test_decompositions_agree_with_primdec(ring, text, n):
    pool, vs = ring
    vs = vs[:n]
    names = NAMES[:n]
    comps = vx.primary_decomposition(build(pool, vs, text), vs)
    assert comps
    for c in comps:
        for b in (c.primary(), c.associated_prime()):
            assert b.order == "lex" and b.variables() == vs
    verdicts = check_against_primdec(names, text.split(", "), comps)
    assert verdicts and set(verdicts) == {"1"}, (text, verdicts)


@pytest.mark.parametrize("text,n", DECOMPOSABLE + [("x*y, x*z", 3), ("x^2-2*x+1", 1)])
def test_radicals_agree_with_singular(ring, text, n):
    pool, vs = ring
    vs = vs[:n]
    names = NAMES[:n]
    r = vx.radical(build(pool, vs, text), vs)
    assert r.variables() == vs and r.order == "lex"
    out = singular("\n".join([SINGULAR_PRELUDE, f"ring r = 0, ({','.join(names)}), lp;",
                              f"ideal I = {text};",
                              f"print(same(radical(I), ideal({ideal_text(r, names)})));"]))
    assert out == ["1"], text


def gens(basis):
    return [sym_text(e) for e in basis.to_exprs()]


def test_defined_components_in_order(ring):
    pool, (x, y, z) = ring
    cases = [
        ([x * y, y**2 - y], [(["y"], ["y"]), (["x", "(y+-1)"], ["x", "(y+-1)"])]),
        ([x * y], [(["x"], ["x"]), (["y"], ["y"])]),
        ([x - y, y**2], [(["(x+(y*-1))", "y^2"], ["x", "y"])]),
    ]
    for polys, want in cases:
        got = [(gens(c.primary()), gens(c.associated_prime()))
               for c in vx.primary_decomposition(polys, [x, y])]
        assert [(sorted(a), sorted(b)) for a, b in got] == [(sorted(a), sorted(b)) for a, b in want]
    # The two factors of x² − 1 each give one point.
    comps = vx.primary_decomposition([x**2 - 1, y], [x, y])
    assert sorted(sorted(gens(c.associated_prime())) for c in comps) == [
        ["(x+-1)", "y"], ["(x+1)", "y"]]
    assert vx.primary_decomposition([pool.integer(1)], [x]) == []
    assert vx.primary_decomposition([x, x - 1], [x, y]) == []
    (zero,) = vx.primary_decomposition([pool.integer(0)], [x, y])
    assert len(zero.primary()) == 0 and len(zero.associated_prime()) == 0
    assert repr(vx.primary_decomposition([x * y], [x, y])[0]) == (
        "PrimaryComponent(primary_generators=1, associated_generators=1)")


def test_radical_variables_and_defined_results(ring):
    pool, (x, y, z) = ring
    assert gens(vx.radical([x**2])) == ["x"]
    assert vx.radical([y**2, x**2]).variables() == [x, y]
    assert gens(vx.radical([x**2 * y, x * y**3], [x, y])) == ["(x*y)"]
    assert len(vx.radical([pool.integer(0)], [x])) == 0
    assert gens(vx.radical([pool.integer(1)], [x])) == ["1"]


def test_ceiling_and_refusals_carry_their_codes(pool):
    a = [pool.symbol(f"a{i}") for i in range(9)]
    b = [pool.symbol(f"b{i}") for i in range(9)]
    comps = vx.primary_decomposition([a[i] * b[i] for i in range(8)], a[:8] + b[:8])
    assert len(comps) == 256
    with pytest.raises(vx.VortanixError) as e:
        vx.primary_decomposition([a[i] * b[i] for i in range(9)], a + b)
    assert e.value.code == "E-IDEAL-006" and "component ceiling" in str(e.value)
    x, y = a[0], b[0]
    with pytest.raises(vx.VortanixError) as e:
        vx.primary_decomposition([x * y - x, x**2], [x, y])
    assert type(e.value) is vx.VortanixError and isinstance(e.value, ValueError)
    assert e.value.code == "E-IDEAL-006" and "splits no further" in str(e.value)
    with pytest.raises(vx.VortanixError) as e:
        vx.radical([x * y - x, x**2], [x, y])
    assert e.value.code == "E-IDEAL-005" and "cannot certify √I" in str(e.value)


def test_argument_errors(ring, pool):
    p, (x, y, z) = ring
    for call, text in [
        (lambda: vx.primary_decomposition([], [x]), "requires at least one polynomial and one"),
        (lambda: vx.primary_decomposition([x], []), "requires at least one polynomial and one"),
        (lambda: vx.primary_decomposition([x - y], [x]), "free symbol 'y' not in variable list"),
        (lambda: vx.radical([], [x]), "radical requires at least one polynomial"),
        (lambda: vx.radical([p.integer(3)]), "no free symbols found"),
        (lambda: vx.radical([x], []), "radical requires at least one variable"),
    ]:
        with pytest.raises(ValueError, match=text):
            call()
    with pytest.raises(TypeError, match="vars"):
        vx.radical([x], "x")
    other = vx.ExprPool().symbol("x")
    with pytest.raises(vx.PoolError):
        vx.primary_decomposition([x * y], [other, y])
    with pytest.raises(vx.PoolError):
        vx.radical([x, other])
    with pytest.raises(ValueError, match="4294967296"):
        vx.radical([x ** (2**32) * y, y], [x, y])


def test_several_bad_arguments_report_the_same_one_first(ring):
    _, (x, y, _) = ring
    deep = x
    for _ in range(3000):
        deep = vx.sin(deep)
    # Depth is checked before an empty variable list, and after an empty
    # polynomial list where radical is asked.
    with pytest.raises(vx.DepthLimitError):
        vx.primary_decomposition([deep], [])
    with pytest.raises(vx.DepthLimitError):
        vx.radical([deep], [])
    with pytest.raises(ValueError, match="radical requires at least one polynomial"):
        vx.radical([], [deep])
    # Emptiness and the symbol search come before any polynomial is read.
    with pytest.raises(ValueError, match="requires at least one polynomial and one"):
        vx.primary_decomposition([vx.sin(x)], [])
    with pytest.raises(ValueError, match="requires at least one variable"):
        vx.radical([vx.sin(x)], [])
    with pytest.raises(ValueError, match="function 'sin' is not a polynomial"):
        vx.radical([vx.sin(x), y])
    # A foreign pool is found while the arguments are read, before all of these.
    with pytest.raises(vx.PoolError):
        vx.primary_decomposition([deep], [vx.ExprPool().symbol("x")])


def slow_ideal(pool):
    """A decomposition with many saturations and factor splits."""
    vs = [pool.symbol(f"c{i}") for i in range(6)]
    polys = []
    for i in range(6):
        v = vs[i]
        polys.append(v * (v - 1) * (v - 2) * (v + 3) * (v - 5))
    return polys, vs


def test_decomposition_releases_the_lock_and_stops_on_cancel(pool):
    polys, vs = slow_ideal(pool)
    assert_releases_lock_and_stops_on_cancel(
        lambda: vx.primary_decomposition(polys, vs), spin_seconds=0.3
    )
