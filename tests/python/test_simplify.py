import os
import random
import subprocess
import sys
import textwrap

import mpmath
import pytest

import vortanix as vx

SEQUENTIAL = [
    "simplify", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form",
    "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal",
]
PARALLEL = ["simplify_par", "simplify_redex", "simplify_auto"]
ONE_ARG = SEQUENTIAL + PARALLEL + ["simplify_strategy"]


@pytest.fixture
def x(pool):
    return pool.symbol("x")


def chain(pool, inner, depth, head="f"):
    for _ in range(depth):
        inner = pool.func(head, [inner])
    return inner


# ------------------------------------------------------------ numeric oracle

FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "abs": abs, "sinh": mpmath.sinh,
    "cosh": mpmath.cosh, "tanh": mpmath.tanh, "atan": mpmath.atan,
}


def value(e, env):
    """The complex value of `e` at the point `env` (symbol name -> number), by mpmath."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return mpmath.mpc(env[node[1]])
    if tag == "integer":
        return mpmath.mpc(int(node[1]))
    if tag == "rational":
        return mpmath.mpc(mpmath.mpf(int(node[1])) / int(node[2]))
    if tag == "float":
        return mpmath.mpc(mpmath.mpf(node[1]))
    if tag == "add":
        return mpmath.fsum(value(a, env) for a in node[1])
    if tag == "mul":
        out = mpmath.mpc(1)
        for a in node[1]:
            out *= value(a, env)
        return out
    if tag == "pow":
        return mpmath.power(value(node[1], env), value(node[2], env))
    if tag == "func":
        return FUNCS[node[1]](*(value(a, env) for a in node[2]))
    raise AssertionError(f"unexpected node {tag}")


def random_expr(pool, rng, syms, depth):
    if depth == 0 or rng.random() < 0.25:
        pick = rng.random()
        if pick < 0.55:
            return rng.choice(syms)
        if pick < 0.85:
            return pool.integer(rng.randint(-3, 4))
        return pool.rational(rng.randint(-5, 5), rng.randint(1, 4))
    kind = rng.random()
    if kind < 0.3:
        return pool.add([random_expr(pool, rng, syms, depth - 1) for _ in range(rng.randint(2, 4))])
    if kind < 0.6:
        return pool.mul([random_expr(pool, rng, syms, depth - 1) for _ in range(rng.randint(2, 3))])
    if kind < 0.75:
        return random_expr(pool, rng, syms, depth - 1) ** rng.choice([0, 1, 2, 3, -1, -2])
    name = rng.choice(sorted(FUNCS))
    return pool.func(name, [random_expr(pool, rng, syms, depth - 1)])


def check_same_value(before, after, points):
    compared = 0
    for env in points:
        try:
            with mpmath.workdps(30):
                a = value(before, env)
        except (ZeroDivisionError, ValueError, OverflowError):
            continue
        if not mpmath.isfinite(a) or abs(a) > 1e12 or abs(a.imag) > 1e-20 * max(1, abs(a)):
            continue  # off the real domain of the input: nothing is claimed there
        with mpmath.workdps(30):
            b = value(after, env)
        assert abs(a - b) <= 1e-9 * (1 + abs(a)), (str(before), str(after), env, a, b)
        compared += 1
    return compared


class TestSoundnessByValue:
    FUNCTIONS = ["simplify", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form",
                 "simplify_log_exp", "collect_like_terms", "simplify_par", "simplify_redex",
                 "simplify_auto"]

    @pytest.mark.parametrize("seed", range(12))
    def test_random_expressions(self, seed):
        rng = random.Random(seed)
        pool = vx.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("p", vx.Domain.Positive)]
        points = [{"x": rng.uniform(-2, 2), "y": rng.uniform(-2, 2), "p": rng.uniform(0.1, 3)}
                  for _ in range(4)]
        compared = 0
        for _ in range(8):
            e = random_expr(pool, rng, syms, 4)
            for name in self.FUNCTIONS:
                compared += check_same_value(e, getattr(vx, name)(e).value, points)
        assert compared > 0


# ------------------------------------------------------------ surface


class TestSignatures:
    @pytest.mark.parametrize(
        "name, sig",
        [(n, "(expr)") for n in ONE_ARG]
        + [("simplify_log_exp", "(expr, assumptions=None)"), ("simplify_with", "(expr, rules)")],
    )
    def test_text_signature(self, name, sig):
        assert getattr(vx, name).__text_signature__ == sig

    @pytest.mark.parametrize(
        "name, first_line",
        [
            ("simplify_expanded", "`vortanix.simplify_expanded(expr)` — simplify with distributive expansion."),
            ("simplify_trig", "`vortanix.simplify_trig(expr)` — simplify with trigonometric identities."),
            ("simplify_trig_normal_form", "`vortanix.simplify_trig_normal_form(expr)` — reduce to a trig normal form."),
            ("simplify_log_exp", "`vortanix.simplify_log_exp(expr, assumptions=None)` — simplify with log/exp identities."),
            ("simplify_with", "`vortanix.simplify_with(expr, rules)` — simplify using a custom rule list."),
            ("collect_like_terms", "Collect like terms in an expression: `2*x + 3*x → 5*x`."),
            ("simplify_par", "Simplify an expression using a recursive fork-join traversal."),
            ("simplify_redex", "Simplify an expression by scheduling independent rewrites level by level."),
            ("simplify_auto", "Simplify in parallel, choosing the strategy from the expression's shape."),
            ("simplify_strategy", "Report which strategy :func:`simplify_auto` would use for ``expr``."),
        ],
    )
    def test_docstring(self, name, first_line):
        assert getattr(vx, name).__doc__.split("\n")[0] == first_line

    @pytest.mark.parametrize("name", ONE_ARG + ["simplify_log_exp", "simplify_with"])
    def test_expr_must_be_an_expr(self, pool, name):
        extra = ([],) if name == "simplify_with" else ()
        for bad in (2, 2.5, "x", None):
            with pytest.raises(TypeError, match="expr"):
                getattr(vx, name)(bad, *extra)

    @pytest.mark.parametrize("name", ONE_ARG)
    def test_keyword_and_arity(self, x, name):
        fn = getattr(vx, name)
        assert fn(expr=x) == fn(x)
        with pytest.raises(TypeError):
            fn()
        with pytest.raises(TypeError):
            fn(x, x)


class TestResults:
    @pytest.mark.parametrize("name", SEQUENTIAL + PARALLEL + ["simplify_log_exp"])
    def test_returns_derived_result_in_the_pool(self, pool, x, name):
        dr = getattr(vx, name)(x)
        assert isinstance(dr, vx.DerivedResult)
        assert dr.value == x

    def test_simple_cases(self, pool, x):
        y = pool.symbol("y")
        cases = [
            (vx.simplify, x + 0, x),
            (vx.simplify, x * 1, x),
            (vx.simplify, x * 0, pool.integer(0)),
            (vx.simplify, x ** 1, x),
            (vx.collect_like_terms, 2 * x + 3 * x, 5 * x),
            (vx.simplify_expanded, (x + y) * (x - y), vx.simplify(x ** 2 - y ** 2).value),
        ]
        for fn, e, want in cases:
            assert fn(e).value == want, (fn.__name__, str(e), str(fn(e).value))

    def test_collect_like_terms_is_simplify(self, pool, x):
        y = pool.symbol("y")
        e = 2 * x * y + 3 * y * x + x ** 2 * 0 + (x + 1) * 1
        a, b = vx.collect_like_terms(e), vx.simplify(e)
        assert a == b and a.steps == b.steps and a.derivation == b.derivation

    def test_parallel_match_simplify(self, pool):
        rng = random.Random(7)
        syms = [pool.symbol(n) for n in "xyz"]
        for _ in range(20):
            e = random_expr(pool, rng, syms, 4)
            want = vx.simplify(e).value
            for name in PARALLEL:
                assert getattr(vx, name)(e).value == want, (name, str(e))

    def test_redex_log_is_deterministic(self, pool):
        syms = [pool.symbol(f"s{i}") for i in range(50)]
        e = pool.add([(s + 0) * 1 + 2 * s for s in syms])
        first = vx.simplify_redex(e).steps
        assert first and all(vx.simplify_redex(e).steps == first for _ in range(3))

    def test_strategy(self, pool, x):
        import os

        deep = chain(pool, x, 40)
        for e in (x, deep, pool.add([pool.symbol(f"w{i}") for i in range(200)])):
            answer = vx.simplify_strategy(e)
            assert answer in ("level_scheduled", "fork_join")
        if len(os.sched_getaffinity(0)) < 8:
            assert vx.simplify_strategy(x) == "level_scheduled"
        # A narrow chain has as many levels as nodes: never fork-join.
        assert vx.simplify_strategy(deep) == "level_scheduled"

    def test_trig_rules_alone(self, pool, x):
        s, c = pool.func("sin", [x]), pool.func("cos", [x])
        assert vx.simplify_trig(s ** 2 + c ** 2).value == pool.integer(1)
        # Only the two flattening rules of the default list are in the trig list.
        assert vx.simplify_trig(x + 0).value == x + 0

    def test_pauli_and_clifford(self, pool):
        nc = lambda n, d="real": pool.symbol(n, d, False)  # noqa: E731
        sx, sy = nc("sx"), nc("sy")
        e1, e2 = nc("cliff_e1"), nc("cliff_e2")
        dr = vx.simplify_pauli(sx * sy)
        assert dr.value == pool.mul([pool.symbol("ImagUnit", "complex"), nc("sz", "complex")])
        assert [s["rule"] for s in dr.steps] == ["pauli_algebra"]
        assert vx.simplify(sx * sy).value == sx * sy
        dr = vx.simplify_clifford_orthogonal(e1 * e2)
        assert dr.value == pool.mul([pool.integer(-1), e2, e1])
        assert vx.simplify_clifford_orthogonal(e2 * e1).steps == []
        assert vx.simplify(e1 * e2).value == e1 * e2


class TestSimplifyWith:
    def test_empty_rules(self, pool, x):
        e = x + 0
        dr = vx.simplify_with(e, [])
        assert dr.value == e and dr.steps == [] and dr.derivation == "(no steps)"

    @pytest.mark.parametrize("bad", ["rule", [1], 3, None, [None]])
    def test_rules_must_be_rewrite_rules(self, x, bad):
        with pytest.raises(TypeError, match="rules"):
            vx.simplify_with(x, bad)

    def test_user_rule_fires(self, pool):
        a, b, c = (pool.symbol(n) for n in "abc")
        X, Y, Z = (pool.symbol(n) for n in "XYZ")
        rule = vx.make_rule(a * b + a * c, a * (b + c))
        dr = vx.simplify_with(X * Y + X * Z, (rule,))
        assert dr.value == X * (Y + Z)
        assert [s["rule"] for s in dr.steps] == ["pattern_rule"]
        assert dr.steps[0]["side_conditions"] == []

    def test_rules_apply_in_order_without_default_rules(self, pool):
        a, X = pool.symbol("a"), pool.symbol("X")
        f, g = (lambda e: pool.func("f", [e])), (lambda e: pool.func("g", [e]))
        to_g = vx.make_rule(f(a), g(a))
        to_h = vx.make_rule(f(a), pool.func("h", [a]))
        assert vx.simplify_with(f(X) + 0, [to_g, to_h]).value == g(X) + 0
        assert vx.simplify_with(f(X), [to_h, to_g]).value == pool.func("h", [X])

    def test_rule_that_never_fires(self, pool, x):
        assert vx.simplify_with(x + 1, [vx.make_rule(x, x)]).steps == []

    def test_runaway_rule_is_stopped_by_the_budget(self, pool):
        # Every firing makes a node the rule fires on again; a wall-clock
        # budget ends the run with the steps taken so far.
        a, X = pool.symbol("a"), pool.symbol("X")
        grow = vx.make_rule(a, a * 1)
        vx.push_budget(wall_ms=200)
        try:
            dr = vx.simplify_with(X, [grow])
        finally:
            vx.pop_budget()
        assert dr.steps and all(s["rule"] == "pattern_rule" for s in dr.steps[:10])

    def test_rule_of_another_pool(self, pool, x):
        other = vx.ExprPool()
        rule = vx.make_rule(other.symbol("a") + 0, other.symbol("a"))
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            vx.simplify_with(x + 0, [rule])


class TestLogExp:
    def test_unconditional_and_conditional(self, pool, x):
        p = pool.symbol("p", vx.Domain.Positive)
        log, exp = (lambda e: pool.func("log", [e])), (lambda e: pool.func("exp", [e]))
        assert vx.simplify_log_exp(log(exp(x))).value == x
        assert vx.simplify_log_exp(exp(x) * exp(p)).value == exp(x + p)
        assert vx.simplify_log_exp(exp(log(x))).value == exp(log(x))
        assert vx.simplify_log_exp(exp(log(p))).value == p

    def test_facts_from_assumptions(self, pool, x):
        a = vx.Assumptions(pool)
        a.refine(pool.gt(x, pool.integer(0)))
        e = pool.func("exp", [pool.func("log", [x])])
        dr = vx.simplify_log_exp(e, a)
        assert dr.value == x
        assert any(s["side_conditions"] == [f"{x} > 0"] for s in dr.steps)
        assert vx.simplify_log_exp(e, assumptions=None).value == vx.simplify_log_exp(e).value

    def test_assumptions_argument(self, pool, x):
        with pytest.raises(TypeError, match="assumptions"):
            vx.simplify_log_exp(x, 3)
        deep = chain(pool, x, 3000)
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            vx.simplify_log_exp(deep, vx.Assumptions(vx.ExprPool()))


def test_folded_constants_are_the_pi_of_the_rest_of_the_system(pool):
    # arg(±I) folds to ±pi/2; that pi must be the one every other part writes
    # and reads, or pi/2 - pi/2 stays two terms.
    i, pi = pool.imaginary_unit(), pool.symbol("pi")
    assert vx.simplify(vx.arg(i) - pi / 2).value == pool.integer(0)
    assert vx.simplify(vx.arg(-i) + pi / 2).value == pool.integer(0)
    assert vx.simplify(vx.arg(i) + vx.arg(-i)).value == pool.integer(0)


class TestDepthGate:
    def test_deep_without_facts_is_simplified(self, pool, x):
        deep = chain(pool, x + 0, 3000)
        for name in ("simplify", "collect_like_terms", "simplify_redex", "simplify_par"):
            assert getattr(vx, name)(deep).value == chain(pool, x, 3000), name
        assert vx.simplify_strategy(deep) in ("level_scheduled", "fork_join")

    @pytest.mark.parametrize("name", ONE_ARG)
    def test_deep_with_a_positive_symbol_is_refused(self, pool, name):
        p = pool.symbol("p", vx.Domain.Positive)
        with pytest.raises(vx.DepthLimitError) as info:
            getattr(vx, name)(chain(pool, p, 3000))
        assert info.value.code == "E-DEPTH-001"

    def test_log_exp_refuses_every_deep_input(self, pool, x):
        with pytest.raises(vx.DepthLimitError):
            vx.simplify_log_exp(chain(pool, x, 3000))
        assert vx.simplify_log_exp(chain(pool, x, 2000)).value == chain(pool, x, 2000)


class TestResourceExhaustion:
    def test_a_segment_the_system_refuses_is_a_memory_error(self):
        # Deep nesting runs on 16 MiB stack segments; with the address space
        # capped a few MiB above what the process uses, the first segment
        # cannot be mapped. That is running out of memory, not a fault.
        code = """
            import resource, vortanix as vx
            pool = vx.ExprPool()
            e = pool.symbol("x") + 0
            for _ in range(3000):
                e = pool.func("sin", [e])
            with open("/proc/self/statm") as f:
                used = int(f.read().split()[0]) * resource.getpagesize()
            limit = used + (8 << 20)
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            try:
                vx.simplify(e)
                print("completed")
            except BaseException as exc:
                print(type(exc).__name__)
        """
        out = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True, text=True, timeout=120,
            env={**os.environ, "PYTHONPATH": os.path.dirname(vx.__file__)},
        )
        assert out.stdout.strip() == "MemoryError", out.stderr


class TestCancellationAndThreads:
    def test_cancelled_run_returns_what_it_has(self, pool, x):
        vx.request_cancel()
        try:
            for name in SEQUENTIAL + PARALLEL:
                assert isinstance(getattr(vx, name)(x + 0), vx.DerivedResult)
        finally:
            vx.clear_cancel()

    def test_parallel_calls_from_several_threads(self, pool):
        import threading

        syms = [pool.symbol(f"t{i}") for i in range(3000)]
        e = pool.add([(s + 0) * 1 * s ** 1 for s in syms])
        want = vx.simplify(e).value
        results, errors = [], []

        def work(name):
            try:
                results.append(getattr(vx, name)(e).value == want)
            except Exception as exc:  # pragma: no cover - reported below
                errors.append(exc)

        threads = [threading.Thread(target=work, args=(n,)) for n in PARALLEL * 2]
        for t in threads:
            t.start()
        # Other threads keep interning into the same pool meanwhile.
        extra = [pool.symbol(f"u{i}") + 1 for i in range(2000)]
        for t in threads:
            t.join()
        assert not errors and results == [True] * len(threads)
        assert extra[5] == pool.symbol("u5") + 1


# Values folded to their exact form: positive rational powers of 0, and the
# elementary and special functions at 0. A negative power of 0 stays (it is a
# division by zero); mpmath gives each value.
@pytest.mark.parametrize("build,want", [
    (lambda p: p.integer(0) ** p.rational(1, 3), 0),
    (lambda p: p.integer(0) ** p.rational(2, 3), 0),
    (lambda p: vx.sqrt(p.integer(0)), float(mpmath.sqrt(0))),
    (lambda p: vx.erf(p.integer(0)), float(mpmath.erf(0))),
    (lambda p: vx.erfc(p.integer(0)), float(mpmath.erfc(0))),
    (lambda p: vx.tanh(p.integer(0)), float(mpmath.tanh(0))),
    (lambda p: vx.atanh(p.integer(0)), float(mpmath.atanh(0))),
    (lambda p: vx.asinh(p.integer(0)), float(mpmath.asinh(0))),
    (lambda p: vx.fresnels(p.integer(0)), float(mpmath.fresnels(0))),
    (lambda p: vx.lambert_w(p.integer(0)), float(mpmath.lambertw(0).real)),
    (lambda p: vx.atan(p.integer(0) ** p.rational(1, 2)), 0),
    (lambda p: 3 - 3 * p.integer(0) ** p.rational(1, 3), 3),
])
def test_values_at_zero_fold(pool, build, want):
    r = vx.simplify(build(pool))
    assert r.value.node() == ["integer", str(int(want))]


def test_a_negative_power_of_zero_is_left_alone(pool):
    e = pool.integer(0) ** pool.rational(-1, 2)
    assert vx.simplify(e).value == e
