#!/usr/bin/env python3
"""Writes prim_kernels.tsv: reference values of the double-precision kernels.

Each line: primitive name, its double arguments, the value mpmath computes at
50 digits (or "none" where the real function is undefined), all as repr'd
doubles. Points are drawn with a fixed seed so the table is reproducible:

    python3 tests/cpp/data/prim_kernels_gen.py > tests/cpp/data/prim_kernels.tsv
"""

import random

import mpmath as mp

mp.mp.dps = 50
rng = random.Random(20240611)


def u(a, b):
    return rng.uniform(a, b)


# name, mpmath function, argument samplers
CASES = [
    ("EllipticK", lambda m: mp.ellipk(m), [lambda: u(-5, 0.99)]),
    ("EllipticE", lambda m: mp.ellipe(m), [lambda: u(-5, 0.99)]),
    ("EllipticE", lambda p, m: mp.ellipe(p, m), [lambda: u(-3, 3), lambda: u(-2, 0.9)]),
    ("EllipticF", lambda p, m: mp.ellipf(p, m), [lambda: u(-3, 3), lambda: u(-2, 0.9)]),
    ("EllipticPi", lambda n, p, m: mp.ellippi(n, p, m),
     [lambda: u(-2, 0.5), lambda: u(-1.4, 1.4), lambda: u(-2, 0.9)]),
    ("Ei", mp.ei, [lambda: u(-40, 60)]),
    ("Ei", mp.ei, [lambda: u(-1, 1)]),
    ("li", mp.li, [lambda: u(0, 50)]),
    ("Si", mp.si, [lambda: u(-30, 30)]),
    ("Ci", mp.ci, [lambda: u(0.01, 30)]),
    ("Shi", mp.shi, [lambda: u(-20, 20)]),
    ("Chi", mp.chi, [lambda: u(0.01, 20)]),
    ("fresnels", mp.fresnels, [lambda: u(-10, 10)]),
    ("fresnelc", mp.fresnelc, [lambda: u(-10, 10)]),
    ("dilog", lambda x: mp.polylog(2, x), [lambda: u(-20, 1)]),
    ("gamma", mp.gamma, [lambda: u(-4.5, 20)]),
    ("lambert_w", mp.lambertw, [lambda: u(-0.3678, 30)]),
    ("digamma", lambda x: mp.psi(0, x), [lambda: u(-4.5, 30)]),
    ("trigamma", lambda x: mp.psi(1, x), [lambda: u(-4.5, 30)]),
    ("bessel_j0", lambda x: mp.besselj(0, x), [lambda: u(-30, 30)]),
    ("bessel_j1", lambda x: mp.besselj(1, x), [lambda: u(-30, 30)]),
    ("erf", mp.erf, [lambda: u(-4, 4)]),
    ("atanh", mp.atanh, [lambda: u(-0.99, 0.99)]),
    ("asinh", mp.asinh, [lambda: u(-50, 50)]),
]

for name, f, samplers in CASES:
    for _ in range(12):
        args = [s() for s in samplers]
        v = f(*[mp.mpf(a) for a in args])
        if isinstance(v, mp.mpc):
            v = v.real if abs(v.imag) < mp.mpf(10) ** -40 else None
        cells = [name] + [repr(a) for a in args] + ["none" if v is None else repr(float(v))]
        print("\t".join(cells))
