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
