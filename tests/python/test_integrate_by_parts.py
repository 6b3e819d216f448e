import pytest

import vortanix as vx
from vortanix import cos, exp, log, sin
from test_integrate import assert_antiderivative


@pytest.mark.parametrize(
    "build",
    [lambda x: sin(log(x)), lambda x: cos(log(x)), lambda x: exp(x) * sin(x) * cos(x),
     lambda x: x * sin(log(x)), lambda x: x / cos(x) ** 2],
)
def test_integrate_falls_back_to_integration_by_parts(pool, build):
    x = pool.symbol("x")
    f = build(x)
    r = vx.integrate(f, x)
    assert r.steps[0]["rule"] == "int_by_parts"
    assert r.steps[0]["before"] == str(f)
    assert_antiderivative(r.value, f, x)


def test_a_budget_exhausted_inside_by_parts_is_the_budget_error(pool):
    x = pool.symbol("x")
    # Most of the steps this call needs are taken inside integration by parts.
    vx.push_budget(max_steps=350)
    try:
        with pytest.raises(vx.BudgetExceededError) as err:
            vx.integrate(exp(x) * sin(x) * cos(x), x)
    finally:
        vx.pop_budget()
    assert err.value.code == "E-BUDGET-002"
