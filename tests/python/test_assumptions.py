import pytest

import vortanix as vx


@pytest.fixture
def x(pool):
    return pool.symbol("x")


class TestDomain:
    @pytest.mark.parametrize(
        "attr, code, text",
        [
            ("Real", 0, "real"),
            ("Complex", 1, "complex"),
            ("Integer", 2, "integer"),
            ("Positive", 3, "positive"),
            ("NonNegative", 4, "nonneg"),
            ("NonZero", 5, "nonzero"),
        ],
    )
    def test_values(self, attr, code, text):
        d = getattr(vx.Domain, attr)
        assert int(d) == code
        assert str(d) == text
        assert repr(d) == f"Domain.{attr}"
        assert d == code and not (d != code)
        assert d == getattr(vx.Domain, attr)

    def test_comparisons(self):
        assert vx.Domain.Positive != "positive"
        assert vx.Domain.Positive != vx.Domain.NonZero
        with pytest.raises(TypeError):
            vx.Domain.Real < vx.Domain.Complex
        with pytest.raises(TypeError, match="^No constructor defined$"):
            vx.Domain()


class TestShape:
    def test_constructor_and_docs(self, pool):
        assert vx.Assumptions.__text_signature__ == "(pool)"
        assert vx.Assumptions.__doc__ == (
            "Pool-scoped assumptions for conservative simplification (stable top-level)."
        )
        a = vx.Assumptions(pool)
        assert a.predicates == []
        assert vx.Assumptions(pool=pool).predicates == []
        assert vx.Assumptions.is_positive.__text_signature__ == "($self, expr)"

    @pytest.mark.parametrize("bad", [None, 3, "pool"])
    def test_pool_must_be_a_pool(self, bad):
        with pytest.raises(TypeError, match="pool"):
            vx.Assumptions(bad)

    def test_missing_pool(self):
        with pytest.raises(TypeError):
            vx.Assumptions()

    def test_predicates_is_read_only(self, pool):
        with pytest.raises(AttributeError):
            vx.Assumptions(pool).predicates = []


class TestIsPositive:
    def test_new_context_knows_only_domains(self, pool, x):
        a = vx.Assumptions(pool)
        p = pool.symbol("p", vx.Domain.Positive)
        nn = pool.symbol("n", vx.Domain.NonNegative)
        nz = pool.symbol("z", vx.Domain.NonZero)
        assert a.is_positive(p) is True
        # Nothing is derived: sums of positives, non-negatives and non-zeros are not positive.
        for e in (x, nn, nz, p + p, p * p, pool.integer(3)):
            assert a.is_positive(e) is False

    def test_argument_errors(self, pool, x):
        a = vx.Assumptions(pool)
        with pytest.raises(TypeError, match="expr"):
            a.is_positive(3)
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            a.is_positive(vx.ExprPool().symbol("x"))


class TestRefine:
    def test_docstring(self):
        assert vx.Assumptions.refine.__text_signature__ == "($self, predicate)"
        assert vx.Assumptions.refine.__doc__ == (
            "Add a predicate to this context.\n\n"
            "Only positive and non-zero facts authorize conditional rewrites. Other\n"
            "predicates remain provenance for contradiction detection."
        )

    @pytest.mark.parametrize(
        "make, positive",
        [
            (lambda p, x: p.lt(p.integer(0), x), True),
            (lambda p, x: p.gt(x, p.integer(0)), True),
            (lambda p, x: p.pred_and([p.gt(x, p.integer(0)), p.pred_true()]), True),
            (lambda p, x: p.ge(x, p.integer(0)), False),
            (lambda p, x: p.pred_ne(x, p.integer(0)), False),
            (lambda p, x: p.gt(x, p.integer(1)), False),  # nothing is derived
            (lambda p, x: p.pred_true(), False),
            (lambda p, x: x + 1, False),  # not a predicate at all: accepted, no fact
        ],
    )
    def test_facts(self, pool, x, make, positive):
        a = vx.Assumptions(pool)
        pred = make(pool, x)
        assert a.refine(pred) is None
        assert a.predicates == [pred]
        assert a.is_positive(x) is positive

    def test_order_and_repeats(self, pool, x):
        y = pool.symbol("y")
        a = vx.Assumptions(pool)
        p1, p2 = pool.gt(x, pool.integer(0)), pool.pred_ne(y, pool.integer(0))
        for p in (p1, p2, p1):
            a.refine(p)
        assert a.predicates == [p1, p2, p1]
        assert a.is_positive(x) and not a.is_positive(y)

    @pytest.mark.parametrize(
        "first, second",
        [
            (lambda p, x: p.gt(x, p.integer(0)), lambda p, x: p.lt(x, p.integer(0))),
            (lambda p, x: p.gt(x, p.integer(3)), lambda p, x: p.lt(x, p.integer(2))),
            (lambda p, x: p.pred_eq(x, p.integer(0)), lambda p, x: p.pred_ne(x, p.integer(0))),
        ],
    )
    def test_contradiction_is_refused(self, pool, x, first, second):
        a = vx.Assumptions(pool)
        a.refine(first(pool, x))
        with pytest.raises(vx.AssumptionError) as info:
            a.refine(second(pool, x))
        err = info.value
        assert err.code == "E-SIMPLIFY-001"
        assert err.remediation == (
            "remove the conflicting refinement or create a separate AssumptionContext"
        )
        assert err.span is None
        assert str(err) == (
            "[E-SIMPLIFY-001] assumption contradicts the current context\n"
            "Remediation: remove the conflicting refinement or create a separate AssumptionContext"
        )
        assert a.predicates == [first(pool, x)]

    def test_compatible_facts_are_accepted(self, pool, x):
        a = vx.Assumptions(pool)
        for p in (pool.gt(x, pool.integer(0)), pool.lt(x, pool.integer(5)),
                  pool.pred_ne(x, pool.integer(2))):
            a.refine(p)
        assert len(a.predicates) == 3

    def test_argument_errors_leave_the_context(self, pool, x):
        a = vx.Assumptions(pool)
        with pytest.raises(TypeError, match="predicate"):
            a.refine(True)
        other = vx.ExprPool()
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            a.refine(other.gt(other.symbol("x"), other.integer(0)))
        assert a.predicates == [] and not a.is_positive(x)


class TestSimplify:
    def test_docstring(self):
        assert vx.Assumptions.simplify.__text_signature__ == "($self, expr)"
        assert vx.Assumptions.simplify.__doc__ == (
            "Simplify an expression under this explicit assumption context."
        )

    def test_facts_authorise_conditional_rewrites(self, pool, x):
        a = vx.Assumptions(pool)
        e = pool.func("sqrt", [x ** 2])
        assert a.simplify(e).value == vx.simplify(e).value
        a.refine(pool.gt(x, pool.integer(0)))
        dr = a.simplify(e)
        assert isinstance(dr, vx.DerivedResult) and dr.value == x
        assert [s["side_conditions"] for s in dr.steps if s["side_conditions"]] == [[f"{x} > 0"]]

    def test_non_zero_fact(self, pool, x):
        a = vx.Assumptions(pool)
        a.refine(pool.pred_ne(x, pool.integer(0)))
        assert a.simplify(x * x ** -1).value == pool.integer(1)
        assert not a.is_positive(x)

    def test_errors(self, pool, x):
        a = vx.Assumptions(pool)
        with pytest.raises(TypeError, match="expr"):
            a.simplify(1)
        with pytest.raises(vx.PoolError):
            a.simplify(vx.ExprPool().symbol("x"))
        deep = x
        for _ in range(3000):
            deep = pool.func("f", [deep])
        with pytest.raises(vx.DepthLimitError) as info:
            a.simplify(deep)
        assert info.value.code == "E-DEPTH-001"
