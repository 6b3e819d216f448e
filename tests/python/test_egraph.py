import random
import threading
import time

import mpmath
import pytest

import vortanix as vx

ONES = dict(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None,
            iter_limit=None, include_trig_rules=True, include_log_exp_rules=True,
            disjoint_schedule=True)


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")


def rules(result):
    return [s["rule"] for s in result.steps]


# ------------------------------------------------------------ oracles

FUNCS = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log,
         "sqrt": mpmath.sqrt, "tan": mpmath.tan}


def value(e, env):
    """The complex value of `e` at `env` (symbol name -> number), by mpmath."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return mpmath.mpc(env[node[1]])
    if tag == "integer":
        return mpmath.mpc(int(node[1]))
    if tag == "rational":
        return mpmath.mpc(mpmath.mpf(int(node[1])) / int(node[2]))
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


def cost(e):
    """Tree size with a k-operand sum or product counting k - 1 operators."""
    node = e.node()
    tag = node[0]
    if tag in ("add", "mul"):
        ops = node[1]
        return max(len(ops) - 1, 0) + sum(cost(a) for a in ops) if ops else 1
    if tag == "pow":
        return 1 + cost(node[1]) + cost(node[2])
    if tag == "func":
        return 1 + sum(cost(a) for a in node[2])
    return 1


def distinct_nodes(e):
    seen = set()
    todo = [e]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        node = n.node()
        if node[0] in ("add", "mul"):
            todo.extend(node[1])
        elif node[0] == "pow":
            todo.extend(node[1:3])
        elif node[0] == "func":
            todo.extend(node[2])
    return len(seen)


def random_expr(pool, rng, syms, size):
    """About `size` nodes of sums, products, small powers and the named functions."""
    if size <= 1:
        pick = rng.random()
        if pick < 0.6:
            return rng.choice(syms)
        if pick < 0.9:
            return pool.integer(rng.choice([-1, 0, 1, 2, 3, -2]))
        return pool.rational(rng.randint(-5, 5), rng.randint(2, 4))
    kind = rng.random()
    if kind < 0.35:
        k = rng.randint(2, 3)
        return pool.add([random_expr(pool, rng, syms, (size - 1) // k) for _ in range(k)])
    if kind < 0.65:
        k = rng.randint(2, 3)
        return pool.mul([random_expr(pool, rng, syms, (size - 1) // k) for _ in range(k)])
    if kind < 0.8:
        return random_expr(pool, rng, syms, size - 2) ** rng.choice([0, 1, 2, 3, -1, -2])
    name = rng.choice(sorted(FUNCS))
    return pool.func(name, [random_expr(pool, rng, syms, size - 1)])


def same_value(before, after, points):
    compared = 0
    for env in points:
        try:
            with mpmath.workdps(30):
                a = value(before, env)
        except (ZeroDivisionError, ValueError, OverflowError):
            continue
        if not mpmath.isfinite(a) or abs(a) > 1e12:
            continue  # the input is undefined or huge there: nothing to compare
        with mpmath.workdps(30):
            b = value(after, env)
        assert abs(a - b) <= 1e-9 * (1 + abs(a)), (str(before), str(after), env, a, b)
        compared += 1
    return compared


# ------------------------------------------------------------ soundness


class TestRandomExpressions:
    @pytest.mark.parametrize("seed", range(10))
    def test_equal_in_value_and_never_costlier(self, seed):
        rng = random.Random(seed)
        pool = vx.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("z")]
        points = [{s: rng.uniform(-2, 2) for s in "xyz"} for _ in range(4)]
        compared = 0
        changed = 0
        for _ in range(12):
            e = random_expr(pool, rng, syms, rng.randint(6, 30))
            for r in (vx.simplify_egraph(e),
                      vx.simplify_egraph_with(e, vx.EgraphConfig(disjoint_schedule=False))):
                assert cost(r.value) <= cost(e), (str(e), str(r.value))
                compared += same_value(e, r.value, points)
                # One egraph step exactly when the value changed; other steps
                # only come from the rule simplifier the gates fall back to.
                if not rules(r) or rules(r)[0].startswith("egraph"):
                    assert rules(r) == (["egraph_simplify"] if r.value != e else [])
                changed += r.value != e
        assert compared > 0 and changed > 0


# ------------------------------------------------------------ acceptance


class TestSimplifyEgraph:
    def test_identity_removed_with_one_step(self, pool, x):
        e = x + pool.integer(0)
        r = vx.simplify_egraph(e)
        assert isinstance(r, vx.DerivedResult)
        assert r.value == x
        assert r.steps == [{"rule": "egraph_simplify", "before": str(e), "after": str(x),
                            "side_conditions": []}]
        assert vx.simplify_egraph(x).steps == []

    @pytest.mark.parametrize("build, want", [
        (lambda p, x, y: x * x ** -1, lambda p, x, y: p.integer(1)),
        (lambda p, x, y: p.func("sin", [y]) ** 2 + p.func("cos", [y]) ** 2,
         lambda p, x, y: p.integer(1)),
        (lambda p, x, y: p.integer(2) ** 10 + x, lambda p, x, y: x + 1024),
        (lambda p, x, y: p.func("sqrt", [p.integer(49)]) * y, lambda p, x, y: 7 * y),
        (lambda p, x, y: x + x + x, lambda p, x, y: 3 * x),
        (lambda p, x, y: (x + 0) * 1 + y * 0, lambda p, x, y: x),
    ])
    def test_cases(self, pool, x, y, build, want):
        assert vx.simplify_egraph(build(pool, x, y)).value == want(pool, x, y)

    def test_trig_rules_can_be_disabled(self, pool, y):
        e = pool.func("sin", [y]) ** 2 + pool.func("cos", [y]) ** 2
        assert vx.simplify_egraph_with(e, vx.EgraphConfig(include_trig_rules=False)).value == e

    def test_log_exp_flag_leaves_the_value(self, pool, x, y):
        e = x * x ** -1 + pool.func("exp", [pool.func("log", [y])]) * 1
        off = vx.simplify_egraph_with(e, vx.EgraphConfig(include_log_exp_rules=False))
        assert off.value == vx.simplify_egraph(e).value

    def test_noncommutative_falls_back_to_simplify(self, pool):
        a = pool.symbol("A", commutative=False)
        b = pool.symbol("B", commutative=False)
        e = a * b * 1 + 0
        r, s = vx.simplify_egraph(e), vx.simplify(e)
        assert r.value == s.value and r.steps == s.steps
        assert "egraph_simplify" not in rules(r)

    def test_zero_bases_fall_back(self, pool, x, y):
        for base in (pool.integer(0), pool.float(0.0), x - x):
            e = base ** -1 + y
            r, s = vx.simplify_egraph(e), vx.simplify(e)
            assert (r.value, r.steps) == (s.value, s.steps)
        # A symbol base, a nonzero number and an undecided compound base stay.
        for base in (x, pool.integer(2), x + y):
            r = vx.simplify_egraph(base ** -1 + 0)
            assert rules(r) == ["egraph_simplify"]

    def test_bases_the_zero_test_proves_zero_fall_back(self, pool, x):
        # The rule simplifier does not reduce these to 0; the zero test does.
        sqrt = lambda a: pool.func("sqrt", [a])
        sin, cos = pool.func("sin", [x]), pool.func("cos", [x])
        for base in (sqrt(pool.integer(8)) - 2 * sqrt(pool.integer(2)),
                     (x + 1) ** 2 - x ** 2 - 2 * x - 1,
                     sin ** 2 + cos ** 2 - 1):
            assert vx.simplify(base).value != pool.integer(0)
            e = base * base ** -1
            r, s = vx.simplify_egraph(e), vx.simplify(e)
            assert (r.value, r.steps) == (s.value, s.steps)
            assert "egraph_simplify" not in rules(r)

    @pytest.mark.parametrize("width", [4095, 4096, 6000])
    def test_wide_sums_reach_the_engine(self, pool, width):
        s = pool.symbol("s")
        ts = [pool.symbol(f"t{k}") for k in range(1, width)]
        one = pool.func("exp", [s]) * pool.func("exp", [s]) ** -1
        r = vx.simplify_egraph(pool.add([one] + ts))
        assert r.value == pool.add([pool.integer(1)] + ts)
        assert rules(r) == ["egraph_simplify"]

    def test_engine_overflow_leaves_the_passes(self, pool):
        e = pool.add([pool.integer(2**63 - 1), pool.integer(1)])
        r = vx.simplify_egraph(e)
        assert r.value == pool.integer(2**63)
        assert rules(r) == ["egraph_simplify"]

    def test_node_limit(self, pool, x, y):
        e = x + 2 * y
        n = distinct_nodes(e)
        assert n == 5
        at = vx.simplify_egraph_with(e, vx.EgraphConfig(node_limit=n))
        assert at.value == e and rules(at) == []
        for limit in (n - 1, 0):
            over = vx.simplify_egraph_with(e, vx.EgraphConfig(node_limit=limit))
            assert over.value == e
            assert rules(over) == ["egraph_node_limit_exceeded"]
            assert over.steps[0]["before"] == over.steps[0]["after"] == str(e)

    def test_shared_dag_takes_the_node_limit_path(self, pool, x):
        e = x
        for k in range(80):
            e = (e + 1) * (e + 2)
        start = time.monotonic()
        r = vx.simplify_egraph(e)
        assert time.monotonic() - start < 10
        assert r.value == e
        assert rules(r) == ["egraph_node_limit_exceeded"]

    def test_huge_power_is_left_unfolded(self, pool, x):
        p = pool.integer(3) ** pool.integer(2**32 - 1)
        start = time.monotonic()
        r = vx.simplify_egraph(p + x * 1)
        assert time.monotonic() - start < 10
        assert r.value == p + x

    def test_iter_limit_caps_each_run(self, pool, x):
        e = x * x ** -1
        assert vx.simplify_egraph_with(e, vx.EgraphConfig(iter_limit=0)).value == e
        assert vx.simplify_egraph_with(e, vx.EgraphConfig(iter_limit=1)).value == pool.integer(1)

    def test_cancellation_and_budget(self, pool, x):
        e = x * x ** -1
        vx.request_cancel()
        try:
            r = vx.simplify_egraph(e)
        finally:
            vx.clear_cancel()
        assert r.value == e and rules(r) == ["egraph_budget_exceeded"]
        vx.push_budget(wall_ms=0)
        try:
            r = vx.simplify_egraph(e)
        finally:
            vx.pop_budget()
        assert r.value == e and rules(r) == ["egraph_budget_exceeded"]

    def test_a_stopped_run_keeps_what_finished_and_says_so(self, pool):
        # Far more work than 50 ms on any machine (400 terms can finish within
        # it on a fast idle core): the stop comes during the engine's run.
        n = 4000
        xs = [pool.symbol(f"s{k}") for k in range(n)]
        e = pool.add([pool.func("sin", [v]) ** 2 + pool.func("cos", [v]) ** 2 for v in xs])
        vx.push_budget(wall_ms=50)
        try:
            r = vx.simplify_egraph(e)
        finally:
            vx.pop_budget()
        assert rules(r)[-1] == "egraph_budget_exceeded"
        assert r.steps[-1]["before"] == r.steps[-1]["after"] == str(r.value)
        env = {f"s{k}": 0.1 + 0.01 * k for k in range(n)}
        assert mpmath.almosteq(value(r.value, env), value(e, env), 1e-9)

    def test_depth_limit(self, pool, x):
        e = x
        for _ in range(2100):
            e = pool.func("sin", [e])
        with pytest.raises(vx.DepthLimitError) as info:
            vx.simplify_egraph(e)
        assert info.value.code == "E-DEPTH-001"

    def test_argument_types(self, pool, x):
        with pytest.raises(TypeError, match="expr"):
            vx.simplify_egraph(3)
        with pytest.raises(TypeError, match="config"):
            vx.simplify_egraph_with(x, 3)
        with pytest.raises(TypeError, match="expr"):
            vx.simplify_egraph_with(3, vx.EgraphConfig())

    def test_threads(self, pool, x):
        errors = []

        def work():
            try:
                for k in range(20):
                    assert vx.simplify_egraph(x * x ** -1 + k).value == pool.integer(k + 1)
            except BaseException as exc:  # handed to the main thread
                errors.append(exc)

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors


# ------------------------------------------------------------ EgraphConfig


class TestEgraphConfig:
    def test_defaults_and_positions(self):
        c = vx.EgraphConfig()
        assert {k: getattr(c, k) for k in ONES} == ONES
        assert vx.EgraphConfig(7).shrink_iters == 7
        c = vx.EgraphConfig(1, 2, 3, 4, 5, False, False, False)
        assert (c.shrink_iters, c.explore_iters, c.const_fold_iters, c.node_limit, c.iter_limit,
                c.include_trig_rules, c.include_log_exp_rules, c.disjoint_schedule) == \
            (1, 2, 3, 4, 5, False, False, False)
        assert vx.EgraphConfig(node_limit=2**64 - 1).node_limit == 2**64 - 1

    @pytest.mark.parametrize("kwargs, exc, name", [
        (dict(shrink_iters=None), TypeError, "shrink_iters"),
        (dict(explore_iters="3"), TypeError, "explore_iters"),
        (dict(node_limit=-1), OverflowError, None),
        (dict(iter_limit=2**64), OverflowError, None),
        (dict(include_trig_rules=1), TypeError, "include_trig_rules"),
        (dict(disjoint_schedule=None), TypeError, "disjoint_schedule"),
    ])
    def test_refused(self, kwargs, exc, name):
        with pytest.raises(exc) as info:
            vx.EgraphConfig(**kwargs)
        if name:
            assert name in str(info.value)

    def test_numpy_bool_and_index(self):
        numpy = pytest.importorskip("numpy")
        c = vx.EgraphConfig(numpy.int64(9), include_trig_rules=numpy.bool_(False))
        assert c.shrink_iters == 9 and c.include_trig_rules is False

    def test_read_only(self):
        c = vx.EgraphConfig()
        with pytest.raises(AttributeError):
            c.shrink_iters = 1
        with pytest.raises(AttributeError):
            c.other = 1

    def test_docs(self):
        assert vx.EgraphConfig.__text_signature__ == (
            "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, "
            "iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, "
            "disjoint_schedule=True)")
        assert "Python-visible configuration for the e-graph simplifier." in vx.EgraphConfig.__doc__
        assert vx.simplify_egraph.__text_signature__ == "(expr)"
        assert vx.simplify_egraph_with.__text_signature__ == "(expr, config)"
        assert vx.simplify_egraph_with.__doc__.splitlines()[0] == (
            "Simplify using the e-graph backend with a custom [`EgraphConfig`].")

    def test_feature_flags(self):
        assert vx.HAS_EGRAPH is True
        assert vx._build_features()["egraph"] is True
