import re

import pytest

import vortanix as vx

TOO_DEEP = re.compile(r"^<expression too deep to render: depth \d+>$")


@pytest.fixture
def x(pool):
    return pool.symbol("x")


def unsimplified(e):
    """A DerivedResult holding `e` as it stands: no rule runs."""
    return vx.simplify_with(e, [])


def chain(pool, head, inner, depth):
    for _ in range(depth):
        inner = pool.func(head, [inner])
    return inner


class TestClass:
    def test_no_constructor(self):
        with pytest.raises(TypeError, match="^No constructor defined$"):
            vx.DerivedResult()

    def test_schema_versions_on_the_class(self):
        assert vx.DerivedResult.SCHEMA_VERSION == 1
        assert vx.DerivedResult.STEPS_SCHEMA_VERSION == 1

    def test_getters_are_read_only(self, x):
        dr = unsimplified(x)
        for name in ("value", "derivation", "steps"):
            with pytest.raises(AttributeError):
                setattr(dr, name, None)


class TestGetters:
    def test_no_steps(self, pool, x):
        dr = unsimplified(x + 1)
        assert dr.value == x + 1
        assert dr.derivation == "(no steps)"
        assert dr.steps == []

    def test_steps_and_text_agree(self, pool, x):
        dr = vx.simplify(x + 0)
        assert dr.value == x
        assert dr.steps, "x + 0 must be rewritten"
        for i, step in enumerate(dr.steps, 1):
            assert list(step) == ["rule", "before", "after", "side_conditions"]
            assert isinstance(step["side_conditions"], list)
            line = f"step {i}: {step['rule']} applied to {step['before']} → {step['after']}"
            assert dr.derivation.split("\n")[i - 1].startswith(line)
        assert len(dr.derivation.split("\n")) == len(dr.steps)

    def test_side_conditions_rendered(self, pool):
        # A Positive symbol brings the assumption-aware rebuild in; its step
        # carries the condition in both views.
        p = pool.symbol("p", vx.Domain.Positive)
        dr = vx.simplify_log_exp(pool.func("exp", [pool.func("log", [p])]))
        assert dr.value == p
        conditional = [s for s in dr.steps if s["side_conditions"]]
        assert [s["side_conditions"] for s in conditional] == [["p > 0"]]
        assert "  [p > 0]" in dr.derivation

    def test_fresh_lists(self, x):
        dr = vx.simplify(x + 0)
        dr.steps.clear()
        assert dr.steps

    def test_repr(self, pool, x):
        assert repr(unsimplified(x + 1)) == f"DerivedResult(value={x + 1})"

    @pytest.mark.parametrize(
        "make, truth",
        [
            (lambda p: p.integer(0), False),
            (lambda p: p.rational(0, 5), False),
            (lambda p: p.float(0.0), False),
            (lambda p: p.float(-0.0), False),
            (lambda p: p.float(float("nan")), True),
            (lambda p: p.integer(2), True),
            (lambda p: p.symbol("x") - p.symbol("x"), True),  # not a number node
        ],
    )
    def test_truth_value(self, pool, make, truth):
        assert bool(unsimplified(make(pool))) is truth


class TestEquality:
    def test_by_pool_and_value(self, pool, x):
        dr = unsimplified(x)
        assert dr == x and x == dr
        assert dr == vx.simplify(x + 0)
        assert not (dr != x)
        assert dr != 3 and dr != "x"
        other = vx.ExprPool()
        assert dr != unsimplified(other.symbol("x"))
        assert dr != other.symbol("x")

    def test_no_ordering(self, x):
        with pytest.raises(TypeError):
            unsimplified(x) < unsimplified(x)


class TestDeepRendering:
    def test_too_deep_expressions_render_as_placeholder(self, pool):
        y = pool.symbol("y")
        inner = chain(pool, "f", pool.func("g", [y]), 2100)
        a = pool.symbol("a")
        dr = vx.simplify_with(pool.func("g", [inner]), [vx.make_rule(pool.func("g", [a]), a)])
        texts = [t for s in dr.steps for t in (s["before"], s["after"])]
        assert "g(y)" in texts and "y" in texts
        deep = [t for t in texts if TOO_DEEP.match(t)]
        assert deep, texts
        assert all(TOO_DEEP.match(t) for t in texts if t not in ("g(y)", "y"))
        assert "<expression too deep to render: depth" in dr.derivation
        assert "g(y) → y" in dr.derivation
        with pytest.raises(vx.DepthLimitError) as info:
            repr(dr)
        assert info.value.code == "E-DEPTH-001"


class TestContextSimplify:
    def test_signature(self):
        assert vx._derived_result_context_simplify.__text_signature__ == "(dr)"

    @pytest.mark.parametrize("bad", [None, 3, "x"])
    def test_argument_must_be_a_result(self, pool, bad):
        with pytest.raises(TypeError, match="dr"):
            vx._derived_result_context_simplify(bad)
        with pytest.raises(TypeError, match="dr"):
            vx._derived_result_context_simplify(pool.symbol("x"))

    def test_simplified_value_gives_an_equal_copy(self, pool, x):
        dr = vx.simplify(x + 0)
        copy = vx._derived_result_context_simplify(dr)
        assert copy is not dr
        assert copy == dr
        assert copy.steps == dr.steps and copy.derivation == dr.derivation

    def test_inserts_one_context_step(self, pool, x):
        dr = unsimplified(x * 1 + 0 * x)
        out = vx._derived_result_context_simplify(dr)
        plain = vx.simplify(x * 1 + 0 * x)
        assert out.value == plain.value == x
        rules = [s["rule"] for s in out.steps]
        assert rules[0] == "context_simplify"
        assert out.steps[0]["before"] == str(x * 1 + 0 * x)
        assert out.steps[0]["after"] == "x"
        assert out.steps[0]["side_conditions"] == []
        assert out.steps[1:] == plain.steps
        # The argument is left as it was.
        assert dr.value == x * 1 + 0 * x and dr.steps == []

    def test_old_steps_come_first(self, pool, x):
        a = pool.symbol("a")
        k = pool.symbol("K")
        dr = vx.simplify_with(pool.func("h", [x]), [vx.make_rule(pool.func("h", [a]), a + 0 * k)])
        assert dr.steps and dr.value == x + 0 * k
        out = vx._derived_result_context_simplify(dr)
        n = len(dr.steps)
        assert out.steps[:n] == dr.steps
        assert out.steps[n]["rule"] == "context_simplify"
        assert out.value == x
