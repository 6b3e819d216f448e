import json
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


ENVELOPE_KEYS = ["kind", "schema_version", "steps_schema_version", "value", "verification",
                 "certificate_status", "steps", "has_certificate"]
VERIFICATION_KEYS = ["status", "evidence", "externally_verified", "artifact_format",
                     "side_conditions", "method"]
STATUSES = {"exactly_verified", "numerically_checked", "unverified", "certificate_available"}
REASONS = {"emitted", "withheld_no_derivation", "withheld_integration_shape",
           "withheld_tendsto_shape", "withheld_gosper_shape", "withheld_product_shape",
           "withheld_uncertifiable_step"}


def results(pool):
    """Derived results of several producers, with steps and without."""
    x, y = pool.symbol("x"), pool.symbol("y")
    p = pool.symbol("p", vx.Domain.Positive)
    return {
        "simplify": vx.simplify(x + 0),
        "simplify_nothing": vx.simplify(x),
        "simplify_conditions": vx.simplify_log_exp(pool.func("exp", [pool.func("log", [p])])),
        "diff": vx.diff(x**3 + pool.func("sin", [x]), x),
        "diff_forward": vx.diff_forward(x**2 * y, x),
        "resultant": vx.resultant(x**2 + y**2 - 1, y - x, y),
    }


@pytest.fixture(params=["simplify", "simplify_nothing", "simplify_conditions", "diff",
                        "diff_forward", "resultant"])
def result(request, pool):
    return results(pool)[request.param]


class TestEnvelope:
    def test_full_form(self, result):
        d = result.to_dict()
        assert list(d) == ENVELOPE_KEYS
        assert d["kind"] == "vortanix.derived_result"
        assert d["schema_version"] == vx.RESULT_SCHEMA_VERSION == 1
        assert d["steps_schema_version"] == vx.STEPS_SCHEMA_VERSION == 1
        assert type(d["schema_version"]) is int and type(d["has_certificate"]) is bool
        assert d["value"] == str(result.value)
        assert d["verification"] == result.verification
        assert list(d["verification"]) == VERIFICATION_KEYS
        assert d["verification"]["status"] in STATUSES
        assert d["verification"]["externally_verified"] is False
        assert d["certificate_status"] == result.certificate_status
        assert list(d["certificate_status"]) == ["certifiable", "reason", "blocking_steps"]
        assert d["certificate_status"]["reason"] in REASONS
        assert d["steps"] == result.steps
        assert d["has_certificate"] is (result.certificate is not None)
        assert d["certificate_status"]["certifiable"] is d["has_certificate"]
        assert (d["certificate_status"]["reason"] == "emitted") is d["has_certificate"]
        assert (d["verification"]["artifact_format"] == "lean4") is d["has_certificate"]
        # The certificate text itself never travels in the envelope.
        if result.certificate is not None:
            assert result.certificate not in json.dumps(d)

    def test_compact_form(self, result):
        full, compact = result.to_dict(), result.to_dict("compact")
        assert list(compact) == ENVELOPE_KEYS
        for key in ("kind", "schema_version", "steps_schema_version", "value", "has_certificate"):
            assert compact[key] == full[key]
        assert compact["verification"] == {
            "status": full["verification"]["status"],
            "externally_verified": False}
        assert list(compact["certificate_status"]) == ["certifiable", "reason"]
        assert compact["certificate_status"]["reason"] == full["certificate_status"]["reason"]
        assert len(compact["steps"]) == len(full["steps"])
        for small, big in zip(compact["steps"], full["steps"]):
            expected = {"r": big["rule"]}
            if big["side_conditions"]:
                expected["s"] = big["side_conditions"]
            assert small == expected and list(small) == list(expected)

    @pytest.mark.parametrize("mode", ["full", "compact"])
    def test_json_is_the_dumps_of_the_dict(self, result, mode):
        text = result.to_json(mode=mode)
        assert text == json.dumps(result.to_dict(mode=mode))
        assert json.loads(text) == result.to_dict(mode)
        assert result.to_json() == result.to_json("full")

    def test_compact_is_strictly_smaller(self, result):
        assert len(result.to_json("compact")) < len(result.to_json("full"))

    def test_side_conditions_reach_every_view(self, pool):
        d = results(pool)["simplify_conditions"].to_dict()
        assert d["verification"]["side_conditions"] == ["p > 0"]
        compact = results(pool)["simplify_conditions"].to_dict("compact")
        assert [s["s"] for s in compact["steps"] if "s" in s] == [["p > 0"]]

    def test_fresh_dictionaries(self, pool):
        dr = results(pool)["simplify"]
        dr.verification.clear()
        dr.certificate_status["reason"] = "changed"
        dr.to_dict()["steps"].clear()
        assert dr.verification["status"] == "certificate_available"
        assert dr.certificate_status["reason"] == "emitted"
        assert dr.to_dict()["steps"]

    @pytest.mark.parametrize("mode, shown", [
        ("Full", '"Full"'),
        ("FULL", '"FULL"'),
        ("", '""'),
        (" full", '" full"'),
        ('a"b\\c\n\t', '"a\\"b\\\\c\\n\\t"'),
    ])
    def test_other_modes_are_refused(self, pool, mode, shown):
        dr = results(pool)["simplify"]
        message = ("DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got "
                   + shown)
        for call in (dr.to_dict, dr.to_json):
            with pytest.raises(ValueError) as info:
                call(mode)
            assert str(info.value) == message

    @pytest.mark.parametrize("mode", [None, 1, b"full"])
    def test_mode_must_be_a_string(self, pool, mode):
        dr = results(pool)["simplify"]
        for call in (dr.to_dict, dr.to_json):
            with pytest.raises(TypeError, match="mode"):
                call(mode=mode)

    def test_method_signatures(self):
        assert vx.DerivedResult.to_dict.__text_signature__ == '($self, mode="full")'
        assert vx.DerivedResult.to_json.__text_signature__ == '($self, mode="full")'

    def test_too_deep_value(self, pool):
        y = pool.symbol("y")
        a = pool.symbol("a")
        dr = vx.simplify_with(pool.func("g", [chain(pool, "f", y, 2100)]),
                              [vx.make_rule(pool.func("g", [a]), a)])
        assert dr.steps  # the step texts render the placeholder, never raise
        for call in (dr.to_dict, dr.to_json):
            with pytest.raises(vx.DepthLimitError) as info:
                call()
            assert info.value.code == "E-DEPTH-001"


class TestCertificate:
    def test_docstring(self):
        assert vx.DerivedResult.certificate.__doc__ == (
            "Lean 4 proof certificate (``.lean`` source), when the derivation log is\n"
            "certifiable without ``sorry`` and without false unwrapped equalities.\n\n"
            "Returns ``None`` when the log is empty, records an integration (where\n"
            "``integrand = F`` would be false), the Tendsto emitter does not\n"
            "recognise the limit pattern, or the proof would require an admission\n(B3).")
        assert vx.DerivedResult.verification.__doc__.startswith(
            "Machine-readable evidence metadata for this derived result.")
        assert vx.DerivedResult.certificate_status.__doc__.startswith(
            "Why this result does (or does not) carry a Lean certificate.")

    def test_certifiable_simplification(self, pool, x):
        dr = vx.simplify(x + 0)
        text = dr.certificate
        assert text.startswith("import Mathlib.Tactic\n")
        assert "-- Step 1: add_zero\n" in text
        # The same chain the plain export writes for the expression.
        assert text == vx.to_lean(x + 0)
        assert dr.verification == {
            "status": "certificate_available", "evidence": "derivation_log",
            "externally_verified": False, "artifact_format": "lean4",
            "side_conditions": [], "method": "derivation_log"}
        assert dr.certificate_status == {"certifiable": True, "reason": "emitted",
                                         "blocking_steps": []}
        assert dr.to_dict()["has_certificate"] is True

    def test_empty_log(self, pool, x):
        for dr in (vx.simplify(x), unsimplified(x + 1)):
            assert dr.steps == []
            assert dr.certificate is None
            assert dr.verification == {
                "status": "unverified", "evidence": "none", "externally_verified": False,
                "artifact_format": None, "side_conditions": [], "method": "derivation_log"}
            assert dr.certificate_status == {"certifiable": False,
                                             "reason": "withheld_no_derivation",
                                             "blocking_steps": []}
            for mode in ("full", "compact"):
                d = dr.to_dict(mode)
                assert d["steps"] == [] and d["has_certificate"] is False
                assert d["certificate_status"]["reason"] == "withheld_no_derivation"

    @pytest.mark.parametrize("name", ["sorry", "admit", "sorry_x", "x_admit", "readmitted"])
    def test_no_text_holding_sorry_or_admit(self, pool, name):
        s = pool.symbol(name)
        for dr in (vx.simplify(s + 0), vx.simplify(s * 1 + 0), vx.diff(s**2, s),
                   vx.diff(pool.func("sin", [s]) * s, s)):
            assert dr.certificate is None
            d = dr.to_dict()
            assert d["has_certificate"] is False
            assert d["certificate_status"]["reason"] == "withheld_uncertifiable_step"
            assert d["verification"]["status"] == "unverified"

    def test_getters_agree_for_every_producer(self, result):
        text = result.certificate
        assert text is None or ("sorry" not in text and "admit" not in text and text)
        assert result.certificate_status["certifiable"] is (text is not None)
        assert result.verification["status"] == (
            "certificate_available" if text is not None else "unverified")
        if result.certificate_status["reason"] != "withheld_uncertifiable_step":
            assert result.certificate_status["blocking_steps"] == []

    def test_derivative_chain_is_certified_with_its_variable(self, pool, x):
        dr = vx.diff(x**2, x)
        assert dr.steps
        text = dr.certificate
        if text is not None:
            assert "deriv (fun" in text
        else:
            assert dr.certificate_status["reason"] == "withheld_uncertifiable_step"

    def test_context_simplify_keeps_certifiability(self, pool, x):
        out = vx._derived_result_context_simplify(unsimplified(x + 0))
        assert [s["rule"] for s in out.steps][0] == "context_simplify"
        assert out.certificate_status["reason"] in REASONS - {"withheld_no_derivation"}
