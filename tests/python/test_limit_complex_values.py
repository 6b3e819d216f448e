"""Limits whose value is a complex number reached through an inverse
tangent: the value must match samples of the expression (principal
branches, mpmath) on both sides of the point."""
import mpmath
import pytest

import vortanix as vx
from test_limit_values import close, mentions, mpv, samples_at


def cases(p, x):
    I = p.imaginary_unit()
    h = x - 2
    third = p.rational(1, 3)
    return [
        # the cube root's base reaches -1 from above the cut (2i·h² >= 0)
        vx.atan((-1 - h + 2 * I * h**2) ** third),
        # ... and along the negative real axis, where the principal root is
        # continuous
        vx.atan((-1 - h - 2 * h**2) ** third - h / 2 - 1),
    ]


@pytest.mark.parametrize("case", range(2))
def test_complex_limits_through_atan(case):
    p = vx.ExprPool()
    x = p.symbol("x")
    e = cases(p, x)[case]
    got = vx.limit(e, x, p.integer(2)).value
    assert not mentions(got, "x"), str(got)
    with mpmath.workdps(40):
        value = mpmath.mpc(mpv(got, {}))
        assert abs(mpmath.im(value)) > 0.1, str(got)
        for side in (1, -1):
            for near in samples_at(e, mpmath.mpf(2), side):
                assert close(value, near, 1e-12), (str(got), value, near, side)
