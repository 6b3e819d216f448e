"""Which primitives the registry reports as having rigorous Taylor-model rules."""
import pytest

import vortanix as vx

WITH_RULES = ["Ei", "li", "Si", "Ci", "Shi", "Chi", "exp", "log", "abs", "sin", "cos", "tan", "sinh",
              "cosh", "tanh", "sqrt", "atan", "asin", "acos", "erf", "erfc", "acosh", "asinh", "atanh", "lambert_w", "bessel_j0",
              "bessel_j1", "fresnels", "fresnelc", "gamma",
              "digamma", "trigamma", "dilog"]
# Non-smooth or without a rule for one argument.
WITHOUT = ["heaviside", "sign", "floor", "round", "atan2", "min", "diracdelta"]


@pytest.fixture(scope="module")
def registry():
    return vx.PrimitiveRegistry()


@pytest.mark.parametrize("name", WITH_RULES)
def test_exponential_integrals_and_elementary_rules_are_reported(registry, name):
    assert registry.capabilities(name)["taylor_model"] is True


@pytest.mark.parametrize("name", WITHOUT)
def test_functions_without_a_rule_are_not(registry, name):
    assert registry.capabilities(name)["taylor_model"] is False


def test_report_and_markdown_carry_the_flag(registry):
    rows = {r["name"]: r for r in registry.coverage_report()}
    assert all(rows[n]["taylor_model"] for n in WITH_RULES)
    lines = registry.coverage_report_markdown().split("\n")
    chi = next(line for line in lines if line.startswith("| Chi |"))
    assert chi.endswith("| \u2713 |")
