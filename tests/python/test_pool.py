import sys
import threading
import types

import pytest

import vortanix as vx

@pytest.fixture
def context_module():
    """Installs a fake `vortanix._context` whose answer the test chooses."""
    mod = types.ModuleType("vortanix._context")
    calls = []

    def active_domain():
        calls.append(1)
        return mod.answer()

    mod.answer = lambda: None
    mod.active_domain = active_domain
    mod.calls = calls
    saved = sys.modules.get("vortanix._context")
    sys.modules["vortanix._context"] = mod
    yield mod
    if saved is None:
        sys.modules.pop("vortanix._context", None)
    else:
        sys.modules["vortanix._context"] = saved


@pytest.fixture
def open_context():
    vx._note_context_push()
    yield
    vx._note_context_pop()


def test_constructor_takes_no_arguments():
    assert isinstance(vx.ExprPool(), vx.ExprPool)
    with pytest.raises(TypeError):
        vx.ExprPool(1)


class TestSymbol:
    def test_same_name_is_same_node_and_domain_distinguishes(self, pool):
        x = pool.symbol("x")
        assert x == pool.symbol("x")
        assert x == pool.symbol("x", "real") == pool.symbol("x", vx.Domain.Real)
        assert pool.symbol("x", "positive") != x
        assert pool.symbol("x", "positive") == pool.symbol("x", vx.Domain.Positive)

    @pytest.mark.parametrize(
        "text,domain",
        [
            ("complex", vx.Domain.Complex),
            ("integer", vx.Domain.Integer),
            ("positive", vx.Domain.Positive),
            ("nonneg", vx.Domain.NonNegative),
            ("nonnegative", vx.Domain.NonNegative),
            ("nonzero", vx.Domain.NonZero),
            ("Positive", vx.Domain.Real),
            ("POSITIVE", vx.Domain.Real),
            ("bogus", vx.Domain.Real),
            ("", vx.Domain.Real),
        ],
    )
    def test_domain_texts(self, pool, text, domain):
        assert pool.symbol("x", text) == pool.symbol("x", domain)

    def test_bad_domain_type(self, pool):
        with pytest.raises(TypeError, match=r"domain must be a str \(e.g. 'real'\) or vortanix.Domain"):
            pool.symbol("x", 3)

    def test_bad_name_and_commutative_types(self, pool):
        with pytest.raises(TypeError, match="name"):
            pool.symbol(1)
        with pytest.raises(TypeError, match="commutative"):
            pool.symbol("x", None, 1)
        with pytest.raises(TypeError):
            pool.symbol()

    def test_non_commutative_is_distinct(self, pool):
        a = pool.symbol("A", commutative=False)
        assert a != pool.symbol("A")
        assert a == pool.symbol("A", None, False)
        assert pool.symbol("A", commutative=True) == pool.symbol("A")
        assert a.node() == ["symbol", "A"]

    def test_empty_and_unicode_names(self, pool):
        assert pool.symbol("").node() == ["symbol", ""]
        assert pool.symbol("αβ").node() == ["symbol", "αβ"]

    def test_special_symbols(self, pool):
        assert pool.symbol("I", "complex") == pool.imaginary_unit()
        assert pool.symbol("I") != pool.imaginary_unit()
        assert pool.symbol("∞", "positive") == pool.pos_infinity()

    def test_context_not_consulted_while_counter_zero(self, pool, context_module):
        context_module.answer = lambda: "positive"
        assert pool.symbol("x") == pool.symbol("x", "real")
        assert context_module.calls == []

    def test_open_context_supplies_domain(self, pool, context_module, open_context):
        context_module.answer = lambda: "positive"
        assert pool.symbol("x") == pool.symbol("x", "positive")
        assert pool.symbol("x", None) == pool.symbol("x", "positive")
        # An explicit domain wins over the context.
        assert pool.symbol("y", "real") == pool.symbol("y", vx.Domain.Real)
        context_module.answer = lambda: vx.Domain.Integer
        assert pool.symbol("z") == pool.symbol("z", "integer")

    @pytest.mark.parametrize(
        "answer",
        [lambda: None, lambda: 7, lambda: "no-such-domain", lambda: 1 / 0],
        ids=["none", "number", "unknown-text", "raises"],
    )
    def test_context_failures_fall_back_to_real(self, pool, context_module, open_context, answer):
        context_module.answer = answer
        assert pool.symbol("x") == pool.symbol("x", "real")
        assert len(context_module.calls) == 1

    @pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
    def test_context_interrupts_are_not_swallowed(self, pool, context_module, open_context, exc):
        def answer():
            raise exc

        context_module.answer = answer
        with pytest.raises(exc):
            pool.symbol("x")
        context_module.answer = lambda: "positive"
        assert pool.symbol("x") == pool.symbol("x", "positive")

    def test_missing_context_module_falls_back_to_real(self, pool, open_context):
        saved = sys.modules.get("vortanix._context")
        sys.modules["vortanix._context"] = None  # makes the import fail
        try:
            assert pool.symbol("x") == pool.symbol("x", "real")
        finally:
            if saved is None:
                sys.modules.pop("vortanix._context", None)
            else:
                sys.modules["vortanix._context"] = saved


class TestNumbers:
    def test_rational_is_canonical_and_stays_rational(self, pool):
        assert pool.rational(2, -4) == pool.rational(-1, 2)
        assert pool.rational(2, -4).node() == ["rational", "-1", "2"]
        assert pool.rational(4, 2).node() == ["rational", "2", "1"]
        assert pool.rational(4, 2) != pool.integer(2)
        big = pool.rational(2**90, 3 * 2**89)
        assert big.node() == ["rational", "2", "3"]

    def test_rational_zero_denominator_leaves_pool_unchanged(self, pool, node_count):
        before = node_count(pool)
        with pytest.raises(ZeroDivisionError, match=r"^pool.rational\(p, q\) needs a non-zero denominator$"):
            pool.rational(1, 0)
        with pytest.raises(OverflowError):
            pool.rational(1.5, 2)
        assert node_count(pool) == before

    def test_float_argument_types(self, pool):
        with pytest.raises(TypeError, match="^argument 'value': "):
            pool.float("x")
        with pytest.raises(TypeError, match="^argument 'prec': "):
            pool.float(0.1, 53.0)
        assert pool.float(0.5, None) == pool.float(0.5, 53)

    def test_float_text(self, pool):
        assert pool.float(1.5).node() == ["float", "1.5000000000000000"]
        assert pool.float(0.1, 10).node() == ["float", "9.9976e-2"]


class TestCompound:
    def test_add_order_independent(self, pool):
        a, b = pool.symbol("a"), pool.symbol("b")
        assert pool.add([b, a]) == pool.add([a, b])
        assert pool.add((a, b)) == pool.add([a, b])

    def test_mul_keeps_non_commutative_order(self, pool):
        a, b = pool.symbol("A", commutative=False), pool.symbol("B", commutative=False)
        assert pool.mul([a, b]) != pool.mul([b, a])
        assert pool.mul([a, b]).node()[1] == [a, b]

    def test_func_is_an_uninterpreted_application(self, pool):
        x, n = pool.symbol("x"), pool.symbol("n")
        assert pool.func("f", [n]).node() == ["func", "f", [n]]
        assert pool.func("g", [x, n]).node() == ["func", "g", [x, n]]
        assert pool.func("f", [n]) != pool.func("f", [x])

    def test_func_sin_matches_the_sine_constructor(self, pool):
        if not hasattr(vx, "sin"):
            pytest.skip("the elementary constructors are not in this build")
        x = pool.symbol("x")
        assert pool.func("sin", [x]) == vx.sin(x)

    @pytest.mark.parametrize("method", ["add", "mul", "pred_and", "pred_or"])
    def test_sequence_arguments(self, pool, method):
        x = pool.symbol("x")
        with pytest.raises(TypeError):
            getattr(pool, method)("xy")
        with pytest.raises(TypeError):
            getattr(pool, method)([x, "1"])
        assert getattr(pool, method)([]).node()[-1] == []

    def test_predicates_and_quantifiers(self, pool):
        x, y = pool.symbol("x"), pool.symbol("y")
        for name, tag in [("lt", "lt"), ("le", "le"), ("gt", "gt"), ("ge", "ge"), ("pred_eq", "eq"), ("pred_ne", "ne")]:
            assert getattr(pool, name)(x, y).node() == ["predicate", tag, [x, y]]
        assert pool.pred_not(x).node() == ["predicate", "not", [x]]
        assert pool.pred_and([y, x]).node() == ["predicate", "and", [y, x]]
        assert pool.pred_false().node() == ["predicate", "false", []]
        assert pool.forall(x, pool.lt(x, y)).node() == ["forall", x, pool.lt(x, y)]
        assert pool.exists(x, y).node() == ["exists", x, y]
        assert pool.big_o(x).node() == ["big_o", x]

    def test_keyword_arguments(self, pool):
        x = pool.symbol(name="x", domain="positive", commutative=True)
        assert pool.lt(a=x, b=x) == pool.lt(x, x)
        assert pool.float(value=2.0, prec=10) == pool.float(2.0, 10)
        assert pool.rational(p=1, q=3) == pool.rational(1, 3)

    def test_with_statement(self):
        with vx.ExprPool() as p:
            assert isinstance(p, vx.ExprPool)
            x = p.symbol("x")
        assert str(x) == "x"
        with pytest.raises(KeyError):
            with vx.ExprPool():
                raise KeyError("inside")
        p = vx.ExprPool()
        assert p.__enter__() is p
        assert p.__exit__(None, None, None) is False


def test_docstrings_carry_signatures():
    assert vx.ExprPool.symbol.__doc__.startswith("Free symbol.")
    assert vx.ExprPool.imaginary_unit.__doc__.startswith("Canonical imaginary unit")
    assert vx.ExprPool.add.__doc__.startswith("Build an addition node")
    assert vx.ExprPool.__text_signature__ == "()"
    assert "atomically (temp + rename)" in vx.ExprPool.save_to.__doc__


def test_pool_outlives_its_object_while_expressions_live():
    x = vx.ExprPool().symbol("x")
    y = x + 1
    assert str(y) == "(x + 1)"


def test_threads_build_in_one_pool():
    pool = vx.ExprPool()
    x = pool.symbol("x")
    results = [None] * 8

    def work(k):
        out = []
        for i in range(300):
            out.append(pool.add([x, pool.integer(i)]))
        results[k] = out

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for out in results[1:]:
        assert out == results[0]
    assert len({hash(e) for e in results[0]}) == 300


class TestReferenceCounts:
    def test_expressions_hold_their_pool_until_they_die(self, pool):
        x = pool.symbol("x")
        base = sys.getrefcount(pool)
        exprs = [pool.add([x, pool.integer(i)]) for i in range(1000)]
        assert sys.getrefcount(pool) == base + 1000
        lists = [e.node() for e in exprs]
        assert sys.getrefcount(pool) == base + 3000  # each list holds two new children
        del lists
        assert sys.getrefcount(pool) == base + 1000
        del exprs
        assert sys.getrefcount(pool) == base

    def test_failed_conversions_keep_nothing(self, pool):
        x = pool.symbol("x")
        other = vx.ExprPool().symbol("y")
        args = [x, "1"]
        base = (sys.getrefcount(pool), sys.getrefcount(x), sys.getrefcount(args))
        calls = [
            lambda: pool.add(args),
            lambda: pool.add([x, other]),
            lambda: pool.func(1, [x]),
            lambda: pool.float("x"),
            lambda: pool.integer(None),
            lambda: pool.symbol("x", 3),
            lambda: x.pow_expr(other),
            lambda: x + "a",
        ]
        for _ in range(100):
            for call in calls:
                with pytest.raises((TypeError, ValueError, OverflowError)):
                    call()
        assert (sys.getrefcount(pool), sys.getrefcount(x), sys.getrefcount(args)) == base


class TestDomain:
    def test_values(self):
        table = [
            (vx.Domain.Real, 0, "Domain.Real", "real"),
            (vx.Domain.Complex, 1, "Domain.Complex", "complex"),
            (vx.Domain.Integer, 2, "Domain.Integer", "integer"),
            (vx.Domain.Positive, 3, "Domain.Positive", "positive"),
            (vx.Domain.NonNegative, 4, "Domain.NonNegative", "nonneg"),
            (vx.Domain.NonZero, 5, "Domain.NonZero", "nonzero"),
        ]
        for d, n, r, s in table:
            assert int(d) == n and repr(d) == r and str(d) == s
            assert d == n and not (d != n)
            assert d is getattr(vx.Domain, r.split(".")[1])

    def test_comparisons(self):
        assert vx.Domain.Positive == vx.Domain.Positive
        assert vx.Domain.Positive != vx.Domain.Real
        assert vx.Domain.Positive != "positive"
        assert vx.Domain.Positive != 2**80
        with pytest.raises(TypeError):
            vx.Domain.Real < vx.Domain.Complex
        assert {vx.Domain.Real: 1}[vx.Domain.Real] == 1

    def test_no_constructor(self):
        with pytest.raises(TypeError, match="^No constructor defined$"):
            vx.Domain()
