"""Numbers as Expr arguments, the engines' one input normal form, the connectives'
pool refusal, the constants evaluate() knows, big numbers across the boundary, and
exceptions that pickle."""
import concurrent.futures
import math
import pickle
from fractions import Fraction

import mpmath
import pytest

import vortanix as vx


@pytest.fixture
def syms(pool):
    return pool, pool.symbol("x"), pool.symbol("k")


# ------------------------------------------------------------ numbers as Expr arguments

def test_numbers_stand_for_exprs_of_the_calls_pool(syms):
    pool, x, k = syms
    oo = pool.pos_infinity()
    cases = [
        (lambda: vx.limit(vx.sin(x) / x, x, 0), lambda: vx.limit(vx.sin(x) / x, x, pool.integer(0))),
        (lambda: vx.integrate_definite(x**2, x, 0, 1),
         lambda: vx.integrate_definite(x**2, x, pool.integer(0), pool.integer(1))),
        (lambda: vx.integrate_definite(x, x, 0, Fraction(1, 2)),
         lambda: vx.integrate_definite(x, x, pool.integer(0), pool.rational(1, 2))),
        (lambda: vx.sum_definite(1 / k**2, k, 1, oo), lambda: vx.sum_definite(k**-2, k, pool.integer(1), oo)),
        (lambda: vx.sum_definite(1, k, 1, 10), lambda: vx.sum_definite(pool.integer(1), k, pool.integer(1), pool.integer(10))),
        (lambda: vx.product_definite(k, k, 1, 5), lambda: vx.product_definite(k, k, pool.integer(1), pool.integer(5))),
    ]
    for with_numbers, with_exprs in cases:
        assert str(with_numbers().value) == str(with_exprs().value)
    assert str(vx.series(vx.sin(x), x, 0, 5)) == str(vx.series(vx.sin(x), x, pool.integer(0), 5))
    # a Fraction is exact, not its float
    assert str(vx.series(x, x, Fraction(1, 3), 3)) == str(vx.series(x, x, pool.rational(1, 3), 3))
    assert vx.sum_definite(1, k, 1, 10).value.node() == ["integer", "10"]


def test_a_big_int_argument_is_exact(syms):
    pool, x, k = syms
    n = 3**10000  # far past the interpreter's decimal-text limit
    value = vx.sum_definite(1, k, 1, n).value
    assert vx.evaluate(value, {}, mode="exact").value == n
    q = Fraction(n, 7)
    assert vx.evaluate(vx.limit(x, x, q).value, {}, mode="exact").value == q


def test_refused_number_arguments(syms):
    pool, x, k = syms
    with pytest.raises(TypeError, match="argument 'lo'.*'bool'"):
        vx.sum_definite(k, k, True, 5)
    with pytest.raises(TypeError, match="argument 'lo'.*'str'"):
        vx.sum_definite(k, k, "1", 5)
    with pytest.raises(ValueError, match="argument 'upper': inf is not a finite number"):
        vx.integrate_definite(x, x, 0, math.inf)
    with pytest.raises(ValueError, match="argument 'point': nan"):
        vx.limit(x, x, math.nan)
    # A number is no variable: the engines would read it as an opaque name.
    for call, param in [(lambda: vx.diff(x, 2), "var"), (lambda: vx.integrate(x, 2), "var"),
                        (lambda: vx.limit(x, 2, 0), "var"), (lambda: vx.series(x, 2, 0, 3), "var"),
                        (lambda: vx.sum_indefinite(x, 2), "k"), (lambda: vx.product_definite(k, 1, 1, 3), "k")]:
        with pytest.raises(TypeError, match=f"argument '{param}': 'int' object cannot be converted"):
            call()
    # No Expr argument at all: nothing to take the pool from.
    with pytest.raises(TypeError, match="argument 'expr'.*this call has none"):
        vx.sum_indefinite(1, 2)
    other = vx.ExprPool().symbol("y")
    with pytest.raises(vx.PoolError):
        vx.sum_definite(k, other, 1, 5)


# ------------------------------------------------------------ one input normal form

def equal_forms(pool, k):
    one = pool.integer(1)
    return {
        "1/k**2": 1 / k**2,
        "k**-2": k**-2,
        "(k**2)**-1": (k**2) ** -1,
        "1*k**-2": 1 * k**-2,
        "one/k**2": one / k**2,
        "(2*k**2)**-1*2": (2 * k**2) ** -1 * 2,
        "k**-1*k**-1": k**-1 * k**-1,
    }


ENGINES = [
    ("sum_definite to oo", lambda p, k, f: vx.sum_definite(f, k, 1, p.pos_infinity()).value),
    ("product_definite 1..6", lambda p, k, f: vx.product_definite(f, k, 1, 6).value),
    ("limit at oo of k**2 f", lambda p, k, f: vx.limit(f * k**2, k, p.pos_infinity()).value),
    ("limit at 2", lambda p, k, f: vx.limit(f, k, 2).value),
    ("series at 1", lambda p, k, f: vx.series(f, k, 1, 3).expr),
    ("integrate", lambda p, k, f: vx.integrate(f, k).value),
    ("integrate_definite 1..oo", lambda p, k, f: vx.integrate_definite(f, k, 1, p.pos_infinity()).value),
]


@pytest.mark.parametrize("name,engine", ENGINES, ids=[e[0] for e in ENGINES])
def test_equal_inputs_built_differently_get_one_answer(pool, name, engine):
    k = pool.symbol("k")
    answers = {label: str(engine(pool, k, f)) for label, f in equal_forms(pool, k).items()}
    assert len(set(answers.values())) == 1, answers


def test_basel_values_agree_with_mpmath(pool):
    k = pool.symbol("k")
    for p in (2, 4, 6):
        for f in (1 / k**p, (k**p) ** -1, 1 * k**-p):
            v = vx.sum_definite(f, k, 1, pool.pos_infinity()).value
            got = vx.evaluate(v, {}, mode="f64").value
            assert got == pytest.approx(float(mpmath.zeta(p)), rel=1e-14)


@pytest.mark.parametrize("build", [lambda k: k * k**-1, lambda k: (k**-1) ** -1 * k**-1,
                                   lambda k: (k - 1) / (k - 1)])
def test_a_pole_that_simplifying_cancels_is_still_refused(pool, build):
    k = pool.symbol("k")
    with pytest.raises(vx.SumError, match="E-SUM-003.*undefined at k = [01]"):
        vx.sum_definite(build(k), k, 0, 3)


def test_the_record_keeps_the_input_as_given(pool):
    k = pool.symbol("k")
    f = 1 / (k * (k + 1))
    r = vx.sum_definite(f, k, 1, 9)
    assert r.steps[0]["before"] == str(f)
    assert vx.evaluate(r.value, {}, mode="exact").value == Fraction(9, 10)


# ------------------------------------------------------------ connectives over two pools

def test_connectives_refuse_two_pools_with_the_constructors_text(pool):
    x = pool.symbol("x")
    other = vx.ExprPool()
    y = other.symbol("y")
    a, b = pool.gt(x, pool.integer(0)), other.gt(y, other.integer(0))
    for call in (lambda: vx.And(a, b), lambda: vx.Or(b, a), lambda: vx.Forall(x, b), lambda: vx.Exists(y, a)):
        with pytest.raises(vx.PoolError) as info:
            call()
        assert str(info.value) == "expressions must belong to the same ExprPool"
        assert isinstance(info.value, ValueError)
    assert vx.Not(b).node()[0] == "predicate"
    assert vx.And(a, a) == vx.And(a, a)


# ------------------------------------------------------------ constants in evaluate

MODES = ["auto", "exact", "f64", "complex", "interval"]


def test_pi_as_the_module_writes_it_evaluates(pool):
    x = pool.symbol("x")
    pi = vx.integrate_definite(1 / (x**2 + 1), x, -1 * pool.pos_infinity(), pool.pos_infinity()).value
    assert str(pi) == "pi"
    got = {m: vx.evaluate(pi, {}, mode=m) for m in MODES}
    assert got["auto"].value == got["f64"].value == math.pi
    assert got["complex"].value == complex(math.pi, 0)
    ball = got["interval"].value
    assert ball.lo() <= math.pi <= ball.hi() if callable(ball.lo) else ball.lo <= math.pi <= ball.hi
    # pi has no rational value: refused with a code, not called an unbound symbol.
    assert (got["exact"].status, got["exact"].reason) == ("unsupported", "E-EVAL-006")
    two_pi = vx.evaluate(2 * pi + x, {x: 1}, mode="f64").value
    assert two_pi == pytest.approx(2 * math.pi + 1)


def test_the_imaginary_unit_evaluates_where_it_can(pool):
    i = pool.imaginary_unit()
    got = {m: vx.evaluate(2 * i, {}, mode=m) for m in MODES}
    assert got["auto"].value == got["complex"].value == 2j
    assert got["exact"].reason == got["f64"].reason == "E-EVAL-006"
    assert got["interval"].status == "unsupported"
    # a binding of the same name still wins
    assert vx.evaluate(pool.symbol("pi") * 2, {pool.symbol("pi"): 3}, mode="exact").value == 6


# ------------------------------------------------------------ big integers into Python

def test_big_exact_results_cross_without_decimal_text(pool):
    x = pool.symbol("x")
    r = vx.evaluate(x**100000, {x: 3}, mode="exact")
    assert r.status == "ok" and r.value == 3**100000 and isinstance(r.value, Fraction)
    r = vx.evaluate(x**-20000, {x: 3}, mode="exact")
    assert r.value == Fraction(1, 3**20000)
    # and a huge Fraction binding goes in exactly
    q = Fraction(7**9000, 3**9000)
    assert vx.evaluate(x * 2, {x: q}, mode="exact").value == 2 * q


# ------------------------------------------------------------ picklable exceptions

def raise_sum_error(pool):
    k = pool.symbol("k")
    with pytest.raises(vx.SumError) as info:
        vx.sum_definite(pool.integer(2) ** k, k, 1, pool.pos_infinity())
    return info.value


def test_exceptions_pickle_with_code_message_and_remediation(pool):
    e = raise_sum_error(pool)
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is vx.SumError
    assert (str(back), back.code, back.remediation, back.span) == (str(e), e.code, e.remediation, None)
    for name in ("VortanixError", "DiffError", "EigenError", "BudgetExceededError"):
        cls = getattr(vx, name)
        assert pickle.loads(pickle.dumps(cls)) is cls
        assert pickle.loads(pickle.dumps(cls("text"))).args == ("text",)
    with pytest.raises(AttributeError, match="PyNoSuchError"):
        vx.PyNoSuchError
    assert "PyDiffError" not in vx.__all__


def test_an_error_crosses_a_process_pool():
    with concurrent.futures.ProcessPoolExecutor(max_workers=1) as ex:
        future = ex.submit(vx.nt_totient, 0)
        with pytest.raises(vx.NumberTheoryError) as info:
            future.result(timeout=60)
    assert info.value.code == "E-NT-002"
    assert info.value.remediation and str(info.value).startswith("[E-NT-002] ")


# ------------------------------------------------------------ messages about what was given

@pytest.mark.parametrize("end", ["t_start", "t_end"])
@pytest.mark.parametrize("value", [math.inf, -math.inf, math.nan])
def test_an_open_interval_is_refused_at_entry_naming_the_end(pool, end, value):
    t, y = pool.symbol("t"), pool.symbol("y")
    ode = vx.ODE([y], [-1 * y], t)
    ends = {"t_start": 0.0, "t_end": 1.0, end: value}
    for integrate in (vx.ode_integrate_rk4, vx.ode_integrate_rk45):
        with pytest.raises(vx.OdeError) as info:
            integrate(ode, [1.0], ends["t_start"], ends["t_end"])
        assert info.value.code == "E-ODE-026" and isinstance(info.value, ValueError)
        assert f"{end} must be a finite number, got {value}" in str(info.value)


def test_a_zero_summand_sums_to_zero(pool):
    k = pool.symbol("k")
    for zero in (pool.integer(0), k - k, 0 * k):
        assert str(vx.sum_definite(zero, k, 1, pool.pos_infinity()).value) == "0"
    assert str(vx.sum_definite(0, k, 1, 5).value) == "0"


def test_compiled_fn_messages_name_methods_that_exist(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.compile_expr(x + y, [x, y])
    texts = []
    for call in (lambda: f(1.0, 2.0), lambda: f("ab"), lambda: f([1.0])):
        with pytest.raises((TypeError, ValueError)) as info:
            call()
        texts.append(str(info.value))
    for text in texts:
        assert "numpy_eval" not in text
        if "call_batch_buffer" in text:
            assert hasattr(f, "call_batch_buffer")
