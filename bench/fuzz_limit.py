"""Random limit problems from a fixed seed, each answer checked against mpmath.

    python3 bench/fuzz_limit.py [--count N] [--seed S] [--sympy] [--verbose]

Shapes: rational functions at their poles and zeros, 0/0 quotients of
elementary functions of polynomials, elementary functions of polynomials with
complex coefficients whose arguments meet a branch cut, and quotients of
exponentials, logarithms and powers at +oo and -oo; one-sided and two-sided;
powers and growth with a positive parameter a and with a real parameter b of
either sign (read at b < 0, b = 0 and b > 0, so that an answer right for one
sign only is caught; a power of zero with a symbolic exponent, 0^b, is no
value and always a fault).

The oracle samples the expression with mpmath at 60 digits along a sequence
approaching the point from the given side (both sides for a two-sided limit)
and reads a value, +oo or -oo off it, or "no limit" (sides differ, or a
growth that is not a real infinity), or nothing when the samples have not
settled. A coded refusal of vortanix is never a fault; a value the samples
contradict is. With --sympy each fault is also put to SymPy 1.14's limit: when
SymPy agrees with vortanix and not with the samples, the fault is counted as
the oracle's.
"""
import argparse
import random
import signal
import sys

import mpmath

import os

sys.path.insert(0, os.path.join(os.environ.get(
    "VORTANIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "dev")), "python"))
import vortanix as vx  # noqa: E402

DPS = 60
WALL_MS = 4000

# ------------------------------------------------------------ expression trees
# ("x",) ("n", p, q) ("I",) ("pi",) ("add", a, b) ("mul", a, b) ("div", a, b)
# ("pow", a, (p, q)) ("f", name, a) ("a",) ("b",) ("powe", a, b): a^b for any tree b

MP = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "atan": mpmath.atan, "asin": mpmath.asin,
    "acos": mpmath.acos, "atanh": mpmath.atanh, "acosh": mpmath.acosh, "asinh": mpmath.asinh,
    "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh, "acot": mpmath.acot,
    "erf": mpmath.erf, "abs": abs, "sign": mpmath.sign, "floor": mpmath.floor,
    "ceil": mpmath.ceil, "gamma": mpmath.gamma,
    "heaviside": lambda v: mpmath.mpf(0) if v < 0 else mpmath.mpf(1) if v > 0 else mpmath.mpf(0.5),
    # half away from zero, as vortanix rounds
    "round": lambda v: mpmath.sign(v) * mpmath.floor(abs(v) + mpmath.mpf(1) / 2),
}
VX = {name: getattr(vx, name) for name in MP if hasattr(vx, name)}


# The values the oracle gives the parameters: a is positive, b a real of
# either sign (or zero).
PARAM = {"a": mpmath.mpf("0.7"), "b": mpmath.mpf("0.7")}


def mp_eval(t, xv):
    tag = t[0]
    if tag == "x":
        return xv
    if tag in ("a", "b"):
        return PARAM[tag]
    if tag == "n":
        return mpmath.mpf(t[1]) / t[2]
    if tag == "powe":
        return mpmath.power(mp_eval(t[1], xv), mp_eval(t[2], xv))
    if tag == "I":
        return mpmath.mpc(0, 1)
    if tag == "pi":
        return +mpmath.pi
    if tag == "add":
        return mp_eval(t[1], xv) + mp_eval(t[2], xv)
    if tag == "mul":
        return mp_eval(t[1], xv) * mp_eval(t[2], xv)
    if tag == "div":
        return mp_eval(t[1], xv) / mp_eval(t[2], xv)
    if tag == "pow":
        b = mp_eval(t[1], xv)
        p, q = t[2]
        if q == 1:
            return b ** p
        return mpmath.power(b, mpmath.mpf(p) / q)
    if tag == "f":
        return MP[t[1]](mp_eval(t[2], xv))
    raise ValueError(tag)


def to_vx(t, pool, x):
    tag = t[0]
    if tag == "x":
        return x
    if tag == "a":
        return pool.symbol("a", vx.Domain.Positive)
    if tag == "b":
        return pool.symbol("b")
    if tag == "powe":
        return to_vx(t[1], pool, x) ** to_vx(t[2], pool, x)
    if tag == "n":
        return pool.rational(t[1], t[2]) if t[2] != 1 else pool.integer(t[1])
    if tag == "I":
        return pool.imaginary_unit()
    if tag == "pi":
        return pool.symbol("pi")
    if tag == "add":
        return to_vx(t[1], pool, x) + to_vx(t[2], pool, x)
    if tag == "mul":
        return to_vx(t[1], pool, x) * to_vx(t[2], pool, x)
    if tag == "div":
        return to_vx(t[1], pool, x) / to_vx(t[2], pool, x)
    if tag == "pow":
        p, q = t[2]
        return to_vx(t[1], pool, x) ** (pool.rational(p, q) if q != 1 else pool.integer(p))
    if tag == "f":
        arg = to_vx(t[2], pool, x)
        return VX[t[1]](arg) if t[1] in VX else pool.func(t[1], [arg])
    raise ValueError(tag)


def to_sympy(t, sx):
    import sympy
    tag = t[0]
    if tag == "x":
        return sx
    if tag == "a":
        return sympy.Symbol("a", positive=True)
    if tag == "b":
        return sympy.Symbol("b", real=True)
    if tag == "powe":
        return to_sympy(t[1], sx) ** to_sympy(t[2], sx)
    if tag == "n":
        return sympy.Rational(t[1], t[2])
    if tag == "I":
        return sympy.I
    if tag == "pi":
        return sympy.pi
    if tag in ("add", "mul", "div"):
        a, b = to_sympy(t[1], sx), to_sympy(t[2], sx)
        return a + b if tag == "add" else a * b if tag == "mul" else a / b
    if tag == "pow":
        return to_sympy(t[1], sx) ** sympy.Rational(*t[2])
    if tag == "f":
        return getattr(sympy, t[1])(to_sympy(t[2], sx))
    raise ValueError(tag)


def text(t):
    tag = t[0]
    if tag in ("x", "I", "pi", "a", "b"):
        return tag
    if tag == "powe":
        return f"{text(t[1])}**({text(t[2])})"
    if tag == "n":
        return str(t[1]) if t[2] == 1 else f"({t[1]}/{t[2]})"
    if tag in ("add", "mul", "div"):
        op = {"add": " + ", "mul": "*", "div": "/"}[tag]
        return f"({text(t[1])}{op}{text(t[2])})"
    if tag == "pow":
        p, q = t[2]
        return f"{text(t[1])}**({p}/{q})" if q != 1 else f"{text(t[1])}**{p}"
    return f"{t[1]}({text(t[2])})"


# ------------------------------------------------------------ vortanix values

def vx_value(e):
    """A vortanix value as an mpmath number (inf, -inf for the infinities)."""
    n = e.node()
    tag = n[0]
    if tag == "integer":
        return mpmath.mpf(int(n[1]))
    if tag == "rational":
        return mpmath.mpf(int(n[1])) / int(n[2])
    if tag == "float":
        return mpmath.mpf(n[1])
    if tag == "symbol":
        return {"pi": +mpmath.pi, "E": +mpmath.e, "I": mpmath.mpc(0, 1),
                "∞": mpmath.inf, "a": PARAM["a"], "b": PARAM["b"]}[n[1]]
    if tag == "add":
        return mpmath.fsum(vx_value(c) for c in n[1])
    if tag == "mul":
        r = mpmath.mpf(1)
        for c in n[1]:
            r = r * vx_value(c)
        return r
    if tag == "pow":
        return mpmath.power(vx_value(n[1]), vx_value(n[2]))
    if tag == "func":
        name = n[1]
        fns = dict(MP, cot=mpmath.cot, erfc=mpmath.erfc)
        return fns[name](*[vx_value(a) for a in n[2]])
    raise ValueError(f"cannot read {n}")


# ------------------------------------------------------------ the oracle

def samples(t, point, side):
    if point == "oo" or point == "-oo":
        sgn = 1 if point == "oo" else -1
        xs = [sgn * mpmath.mpf(10) ** k for k in (4, 8, 12, 16)]
    else:
        p = mpmath.mpf(point[0]) / point[1]
        xs = [p + side * mpmath.mpf(10) ** -k for k in (8, 12, 16, 20)]
    out = []
    for xv in xs:
        try:
            out.append(mpmath.mpc(mp_eval(t, xv)))
        except (ZeroDivisionError, ValueError, OverflowError):
            return None
    return out


def read_side(vals):
    """('value', v) | ('inf', +1/-1) | ('cinf',) | None (not settled)."""
    if vals is None:
        return None
    a, b, c, d = vals
    big = [abs(v) for v in vals]
    if big[3] > 1e12 and big[3] > big[2] * 10 and big[2] > big[1] * 2:
        # A real infinity keeps a vanishing imaginary part relative to its size.
        if all(abs(v.imag) < 1e-20 * abs(v) for v in vals[2:]):
            return ("inf", 1 if d.real > 0 else -1)
        return ("cinf",)
    if abs(d - c) < mpmath.mpf(10) ** -8 * (1 + abs(d)) and \
            abs(c - b) < mpmath.mpf(10) ** -4 * (1 + abs(c)):
        return ("value", d)
    return None


def oscillates(t, point, side):
    """True when values at nearby points of two small scales spread widely:
    sin(1/x) at 0, sin(x) at +oo. Slowly varying functions (1/log x) do not."""
    spreads = []
    for k in (12, 18) if point not in ("oo", "-oo") else (6, 9):
        vals = []
        for j in range(6):
            if point in ("oo", "-oo"):
                xv = (1 if point == "oo" else -1) * mpmath.mpf(10) ** k * (1 + mpmath.mpf(j) * 0.37)
            else:
                p = mpmath.mpf(point[0]) / point[1]
                xv = p + side * mpmath.mpf(10) ** -k * (1 + mpmath.mpf(j) * 0.37)
            try:
                vals.append(mpmath.mpc(mp_eval(t, xv)))
            except (ZeroDivisionError, ValueError, OverflowError):
                return False
        if any(abs(v) > 1e6 for v in vals):
            return False
        mean = sum(vals) / len(vals)
        spreads.append(max(abs(v - mean) for v in vals) / (1 + abs(mean)))
    return all(sp > 0.1 for sp in spreads)


def oracle(t, point, direction):
    if point in ("oo", "-oo"):
        if oscillates(t, point, 1):
            return ("dne",)
        return read_side(samples(t, point, 1))
    sides0 = [1] if direction == "+" else [-1] if direction == "-" else [1, -1]
    if any(oscillates(t, point, s) for s in sides0):
        return ("dne",)
    sides = [1] if direction == "+" else [-1] if direction == "-" else [1, -1]
    reads = [read_side(samples(t, point, s)) for s in sides]
    if any(r is None for r in reads):
        return None
    if len(reads) == 1:
        return reads[0]
    a, b = reads
    if a[0] == "value" and b[0] == "value":
        return a if abs(a[1] - b[1]) < 1e-6 * (1 + abs(a[1])) else ("dne",)
    if a == b:
        return a
    return ("dne",)


def agrees(value, read):
    """Whether a vortanix value agrees with an oracle reading."""
    if read[0] == "value":
        return value is not None and mpmath.isfinite(value) and \
            abs(value - read[1]) < 1e-6 * (1 + abs(read[1]))
    if read[0] == "inf":
        return value is not None and value == read[1] * mpmath.inf
    return False  # no limit: any value is wrong


# ------------------------------------------------------------ generators

def rnum(rng, lo=-4, hi=4, zero=False):
    while True:
        p = rng.randint(lo, hi)
        if p or zero:
            return ("n", p, rng.choice((1, 1, 1, 2, 3)))


def poly(rng, deg, x=("x",), complex_=False):
    t = rnum(rng, zero=True)
    for k in range(1, deg + 1):
        c = rnum(rng)
        if complex_ and rng.random() < 0.4:
            c = ("mul", c, ("I",))
        t = ("add", t, ("mul", c, ("pow", x, (k, 1)) if k > 1 else x))
    return t


def shifted(x, p):
    return ("add", ("x",), ("n", -p[0], p[1])) if p[0] else ("x",)


def gen_rational(rng):
    p = (rng.randint(-2, 2), 1)
    r = shifted(None, p)
    num = ("add", poly(rng, rng.randint(0, 2)), ("mul", rnum(rng), ("pow", r, (rng.randint(0, 2), 1))))
    den = ("pow", r, (rng.randint(1, 3), 1))
    if rng.random() < 0.5:
        den = ("mul", den, poly(rng, 1))
    return ("div", num, den), p, rng.choice(("+", "-", None))


ZERO_AT_0 = ["sin", "tan", "atan", "sinh", "tanh", "asin", "asinh", "atanh", "erf"]


def gen_quotient(rng):
    """0/0 at 0: f(a x + b x^2) - series part, over a power of x."""
    def vanishing():
        f = rng.choice(ZERO_AT_0 + ["exp", "log", "cos", "sqrt"])
        arg = ("add", ("mul", rnum(rng), ("x",)), ("mul", rnum(rng, zero=True), ("pow", ("x",), (2, 1))))
        if f in ("exp", "cos"):
            return ("add", ("f", f, arg), ("n", -1, 1))
        if f in ("log", "sqrt"):
            return ("add", ("f", f, ("add", ("n", 1, 1), arg)), ("n", 0 if f == "log" else -1, 1))
        return ("f", f, arg)
    num = vanishing()
    if rng.random() < 0.5:
        num = ("add", num, ("mul", rnum(rng), vanishing()))
    den = vanishing() if rng.random() < 0.5 else ("pow", ("x",), (rng.randint(1, 3), 1))
    return ("div", num, den), (0, 1), rng.choice(("+", "-", None, None))


CUT_FUNCS = ["log", "sqrt", "atan", "asin", "acos", "atanh", "acosh", "asinh", "acot", "cbrt"]


def gen_cut(rng):
    """An elementary function of a polynomial with complex coefficients whose
    value at 0 is often on the function's cut."""
    f = rng.choice(CUT_FUNCS)
    imag_axis = f in ("atan", "asinh", "acot")
    if imag_axis:
        c0 = ("mul", rnum(rng, zero=True), ("I",))
    else:
        c0 = rnum(rng, -4, 2, zero=True)
    lin = rnum(rng)
    if rng.random() < 0.6:
        lin = ("mul", lin, ("I",)) if not imag_axis else lin
    quad = rnum(rng, zero=True)
    if rng.random() < 0.5:
        quad = ("mul", quad, ("I",))
    arg = ("add", c0, ("add", ("mul", lin, ("x",)), ("mul", quad, ("pow", ("x",), (2, 1)))))
    if f == "cbrt":
        body = ("pow", arg, (1, 3))
    else:
        body = ("f", f, arg)
    if rng.random() < 0.3:
        body = ("add", body, ("mul", rnum(rng), ("x",)))
    return body, (0, 1), rng.choice(("+", "-", None))


def gen_infinity(rng):
    x = ("x",)
    def grow():
        k = rng.choice(("poly", "exp", "log", "sqrt"))
        if k == "poly":
            return poly(rng, rng.randint(1, 3))
        if k == "exp":
            return ("mul", rnum(rng), ("f", "exp", ("mul", rnum(rng, -2, 2), x)))
        if k == "log":
            return ("mul", rnum(rng), ("f", "log", ("add", ("pow", x, (rng.randint(1, 3), 1)), ("n", 1, 1))))
        return ("mul", rnum(rng), ("f", "sqrt", ("add", ("pow", x, (2, 1)), rnum(rng, 1, 4))))
    shape = rng.random()
    if shape < 0.5:
        e = ("div", ("add", grow(), grow()), ("add", grow(), rnum(rng)))
    elif shape < 0.75:
        e = ("add", ("f", "sqrt", ("add", ("pow", x, (2, 1)), ("mul", rnum(rng), x))), ("mul", rnum(rng), x))
    else:
        e = ("pow", ("add", ("n", 1, 1), ("div", rnum(rng), x)), (1, 1))
        e = ("f", "exp", ("mul", ("mul", rnum(rng), x), ("f", "log", ("add", ("n", 1, 1), ("div", rnum(rng, 1, 3), x)))))
    return e, rng.choice(("oo", "oo", "-oo")), None


def gen_param(rng):
    """A positive parameter a in 0/0 forms, powers and growth; the oracle
    reads the answer at two values of a."""
    x, a = ("x",), ("a",)
    k = rng.randrange(7)
    if k == 0:
        f = rng.choice(ZERO_AT_0)
        e = ("div", ("f", f, ("mul", a, x)), ("f", rng.choice(ZERO_AT_0), ("mul", rnum(rng, 1, 3), x)))
        return e, (0, 1), rng.choice(("+", "-", None))
    if k == 1:
        e = ("div", ("add", ("f", "exp", ("mul", ("pow", x, (rng.randint(1, 2), 1)), ("f", "log", ("add", a, ("n", 1, 1))))), ("n", -1, 1)), ("add", x, ("n", -1, 1)))
        e = ("div", ("add", ("f", "exp", ("mul", a, ("f", "log", x))), ("n", -1, 1)), ("add", x, ("n", -1, 1)))
        return e, (1, 1), rng.choice(("+", "-", None))
    if k == 2:
        e = ("f", "exp", ("mul", ("mul", rnum(rng, 1, 3), x), ("f", "log", ("add", ("n", 1, 1), ("div", a, x)))))
        return e, "oo", None
    if k == 3:
        e = ("mul", ("add", a, rnum(rng, -2, 2, zero=True)), ("f", "log", x))
        return e, (0, 1), "+"
    if k == 4:
        e = ("div", ("add", ("f", "sqrt", ("add", ("n", 1, 1), ("mul", a, x))), ("n", -1, 1)), x)
        return e, (0, 1), rng.choice(("+", "-", None))
    if k == 5:
        e = ("div", ("add", ("f", "exp", ("mul", a, x)), ("mul", rnum(rng), ("f", "exp", x))), ("add", ("f", "exp", ("mul", ("n", 2, 1), x)), ("n", 1, 1)))
        return e, "oo", None
    e = ("div", ("mul", a, ("pow", x, (2, 1))), ("add", ("n", 1, 1), ("mul", ("n", -1, 1), ("f", "cos", ("mul", a, x)))))
    return e, (0, 1), None


def gen_real_param(rng):
    """Powers and growth whose limit turns on the sign of a real parameter b
    (x^b at 0 is 0, 1 or +oo): the oracle reads the answer at b < 0, b = 0
    and b > 0, so an answer that holds for one sign only is caught."""
    x, b = ("x",), ("b",)
    k = rng.randrange(6)
    if k == 0:
        e = ("powe", x, ("add", b, rnum(rng, -1, 1, zero=True)))
        return e, (0, 1), rng.choice(("+", "+", None))
    if k == 1:
        e = ("mul", ("powe", x, b), ("f", rng.choice(("exp", "cos")), x))
        return e, (0, 1), "+"
    if k == 2:
        e = ("div", ("mul", b, rnum(rng)), ("pow", x, (rng.randint(1, 2), 1)))
        return e, (0, 1), rng.choice(("+", "-"))
    if k == 3:
        e = ("powe", x, ("mul", b, rnum(rng)))
        return e, rng.choice(("oo", (0, 1))), "+"
    if k == 4:
        e = ("f", "exp", ("mul", ("mul", b, rnum(rng)), x))
        return e, rng.choice(("oo", "-oo")), None
    e = ("powe", ("add", ("n", 1, 1), ("mul", b, x)), ("div", ("n", 1, 1), x))
    return e, (0, 1), rng.choice(("+", "-", None))


def gen_nested(rng):
    """Cut functions of cut functions, and cuts away from 0."""
    inner, p, d = gen_cut(rng)
    shift = rng.randint(-2, 2)
    if shift:
        inner = subst_shift(inner, shift)
        p = (shift, 1)
    outer = rng.choice(("log", "sqrt", "exp", "atan", "sin"))
    e = ("f", outer, ("add", inner, rnum(rng, -3, 3, zero=True)))
    return e, p, d


def subst_shift(t, c):
    """t with x replaced by x - c."""
    if t[0] == "x":
        return ("add", ("x",), ("n", -c, 1))
    if t[0] in ("add", "mul", "div"):
        return (t[0], subst_shift(t[1], c), subst_shift(t[2], c))
    if t[0] == "pow":
        return ("pow", subst_shift(t[1], c), t[2])
    if t[0] == "f":
        return ("f", t[1], subst_shift(t[2], c))
    return t


def gen_cut_param(rng):
    """A cut function whose argument's limit holds the parameter a."""
    f = rng.choice(("log", "sqrt", "asin", "atanh", "acosh"))
    c0 = ("add", ("mul", rnum(rng, -2, 2), ("a",)), rnum(rng, -2, 2, zero=True))
    arg = ("add", c0, ("mul", ("mul", rnum(rng), ("I",)), ("x",)))
    return ("f", f, arg), (0, 1), rng.choice(("+", "-"))


def gen_cut_infinity(rng):
    """Arguments that run off to infinity along or beside a cut."""
    x = ("x",)
    if rng.random() < 0.5:
        # the argument settles on a cut point, from a side 1/x decides
        f = rng.choice(CUT_FUNCS)
        c0 = ("mul", rnum(rng), ("I",)) if f in ("atan", "asinh", "acot") else rnum(rng, -4, 2)
        step = ("div", rnum(rng), x)
        if f not in ("atan", "asinh", "acot"):
            step = ("mul", step, ("I",))
        arg = ("add", c0, ("add", step, ("div", rnum(rng, zero=True), ("pow", x, (2, 1)))))
        body = ("pow", arg, (1, 3)) if f == "cbrt" else ("f", f, arg)
        if rng.random() < 0.3:
            body = ("div", ("f", "sqrt", ("add", ("mul", rnum(rng), ("pow", x, (2, 1))),
                                          ("mul", ("mul", rnum(rng), ("I",)), x))), x)
        return body, rng.choice(("oo", "-oo")), None
    f = rng.choice(("log", "sqrt", "atan", "acot", "asinh"))
    lead = ("mul", rnum(rng), ("pow", x, (rng.randint(1, 2), 1)))
    side = ("mul", ("mul", rnum(rng), ("I",)), ("div", ("n", 1, 1), x) if rng.random() < 0.5 else x)
    body = ("f", f, ("add", lead, side))
    if f in ("log", "sqrt", "asinh"):
        body = ("div", body, ("f", "log", ("add", ("pow", x, (2, 1)), ("n", 1, 1))))
    return body, rng.choice(("oo", "-oo")), None


def gen_zero_powers(rng):
    """x log x, x^x and their kin at 0 from above, and real roots of
    polynomials at their zeros from either side."""
    x = ("x",)
    k = rng.randrange(4)
    if k == 0:
        e = ("mul", ("pow", x, (rng.randint(1, 3), 1)), ("pow", ("f", "log", x), (rng.randint(1, 3), 1)))
        return e, (0, 1), "+"
    if k == 1:
        e = ("f", "exp", ("mul", ("mul", rnum(rng), ("f", "sin", x)), ("f", "log", x)))
        return e, (0, 1), "+"
    if k == 2:
        q = rng.choice((2, 3, 4))
        e = ("pow", ("add", ("pow", x, (2, 1)), ("n", -1, 1)), (1, q))
        return ("div", e, ("pow", ("add", x, ("n", -1, 1)), (1, q))), (1, 1), rng.choice(("+", "-"))
    e = ("div", ("f", "log", ("add", ("n", 1, 1), ("mul", rnum(rng), x))), ("f", "sqrt", ("pow", x, (2, 1))))
    return e, (0, 1), rng.choice(("+", "-", None))


def gen_oscillating(rng):
    """Bounded oscillations against parts that vanish, stay or grow: some have
    a limit (x sin(1/x) at 0), some none (sin(1/x), x + sin(x)·x)."""
    x = ("x",)
    trig = rng.choice(("sin", "cos"))
    at_zero = rng.random() < 0.5
    inner = ("div", rnum(rng, 1, 3), x) if at_zero else ("mul", rnum(rng, 1, 3), x)
    osc = ("f", trig, inner)
    k = rng.randrange(4)
    small = ("pow", x, (rng.randint(0, 2), 1)) if at_zero else ("div", ("n", 1, 1), ("pow", x, (rng.randint(0, 2), 1)))
    if k == 0:
        e = ("mul", small, osc)
    elif k == 1:
        e = ("add", ("mul", rnum(rng), small), ("mul", rnum(rng), osc))
    elif k == 2:
        e = ("div", ("add", x, ("mul", rnum(rng), osc)), ("add", x, ("n", 1, 1)))
    else:
        e = ("f", "exp", ("mul", ("mul", rnum(rng), osc), small))
    if at_zero:
        return e, (0, 1), rng.choice(("+", "-", None))
    return e, rng.choice(("oo", "-oo")), None


def gen_jumps(rng):
    """abs, sign, floor, ceil and gamma where they jump, bend or have poles."""
    x = ("x",)
    f = rng.choice(("abs", "sign", "floor", "ceil", "gamma"))
    c = rng.randint(-2, 2)
    arg = ("add", ("mul", rnum(rng, 1, 2), x), ("n", -c, 1)) if f != "gamma" else \
        ("add", x, ("n", -c, 1))
    body = ("f", f, arg)
    k = rng.randrange(3)
    if k == 0:
        e = body
    elif k == 1:
        e = ("div", body, ("add", x, ("n", -c, 1)))
    else:
        e = ("mul", ("add", x, ("n", -c, 1)), body)
    return e, (c, 1), rng.choice(("+", "-", None))


def disguised_zero(rng):
    """A constant that is 0 though not written as 0: cos(acos(-c)) + c,
    sqrt(8) - 2*sqrt(2), sin(pi)^2 + cos(2*pi) - 1, log(4) - 2*log(2)."""
    c = ("n", rng.randint(1, 4), rng.randint(5, 7))
    k = rng.randrange(4)
    if k == 0:
        return ("add", ("f", "cos", ("f", "acos", ("mul", ("n", -1, 1), c))), c)
    if k == 1:
        return ("add", ("pow", ("n", 8, 1), (1, 2)), ("mul", ("n", -2, 1), ("pow", ("n", 2, 1), (1, 2))))
    if k == 2:
        return ("add", ("add", ("pow", ("f", "sin", ("pi",)), (2, 1)),
                        ("f", "cos", ("mul", ("n", 2, 1), ("pi",)))), ("n", -1, 1))
    return ("add", ("f", "log", ("n", 4, 1)), ("mul", ("n", -2, 1), ("f", "log", ("n", 2, 1))))


def gen_disguised_zero(rng):
    """Zero in disguise as a rate, a coefficient or a divisor, at finite
    points and at +-oo: the limit treats it as 0 (or refuses), never as a
    number that is not 0 and never divides by it."""
    x = ("x",)
    z = disguised_zero(rng)
    k = rng.randrange(6)
    if k == 0:
        e = ("f", "exp", ("mul", z, x))                     # rate: exp(0*x) = 1
    elif k == 1:
        e = ("add", ("mul", z, ("pow", x, (2, 1))), ("div", ("n", 1, 1), ("add", x, ("n", 1, 1))))
    elif k == 2:
        e = ("div", ("f", "sin", x), ("add", x, z))         # sin(x)/(x + 0)
    elif k == 3:
        e = ("add", x, ("div", ("n", 1, 1), z))             # a division by 0: no value
    elif k == 4:
        e = ("f", "atan", ("div", ("n", 1, 1), ("add", ("f", "cos", x), ("f", "cos", ("f", "acos", ("n", -1, 3))),
                                                ("n", 1, 3))))
    else:
        e = ("mul", ("add", ("n", 1, 1), z), ("div", ("f", "log", ("add", ("n", 1, 1), x)), x))
    point = rng.choice([(0, 1), "oo", "-oo", (1, 2)])
    return e, point, rng.choice(("+", "-", None)) if point not in ("oo", "-oo") else None


def gen_poles_written_out(rng):
    """Functions at their poles inside a quotient: 1/gamma at 0, -1, -2,
    1/(1 + tan^2) at pi/2, tan/sec at odd multiples of pi/2."""
    x = ("x",)
    k = rng.randrange(3)
    if k == 0:
        n = rng.randint(0, 3)
        e = ("div", ("mul", rnum(rng), ("pow", x, (rng.randint(0, 1), 1))), ("f", "gamma", x))
        return e, (-n, 1), rng.choice(("+", "-", None))
    if k == 1:
        e = ("div", ("n", 1, 1), ("add", ("n", 1, 1), ("pow", ("f", "tan", x), (rng.randint(1, 2) * 2, 1))))
    else:
        e = ("div", ("f", "tan", x), ("add", ("n", 1, 1), ("pow", ("f", "tan", x), (2, 1))))
    # at x = pi/2, written as x + pi/2 at 0
    return replace_x(e, ("add", x, ("mul", ("n", 1, 2), ("pi",)))), (0, 1), \
        rng.choice(("+", "-", None))


def gen_steps(rng):
    """floor, ceil, round, sign and heaviside of an argument that tends to one
    of their jumps along a curve (J + c·x², J + c·(1 - cos x), J + c/x at
    +oo, ...), so that the side it comes from, not the argument's limit,
    fixes the value; some arguments end off the jumps, and some oscillate
    about them (no limit)."""
    x = ("x",)
    f = rng.choice(("floor", "ceil", "round", "sign", "heaviside"))
    j = rng.randint(-2, 2) if f in ("floor", "ceil", "round") else 0
    jump = ("n", 2 * j + 1, 2) if f == "round" else ("n", j, 1)
    if rng.random() < 0.2:
        # off the jumps (an integer is none for sign and heaviside)
        jump = ("add", jump, rng.choice((("n", 1, 3), ("n", 1, 1), ("n", -2, 1))))
    c = rng.choice((("n", 1, 1), ("n", -1, 1), ("n", 2, 1), ("n", -1, 3)))
    if rng.random() < 0.5:
        p = rng.choice(((0, 1), (1, 1), (-1, 2)))
        d = ("add", x, ("n", -p[0], p[1])) if p[0] else x
        # mpmath's 60 digits still resolve J + h at the oracle's nearest points
        h = rng.choice((("pow", d, (2, 1)), ("f", "sin", d), ("add", ("n", 1, 1), ("mul", ("n", -1, 1), ("f", "cos", d))),
                        ("mul", d, ("f", "exp", d)), ("f", "log", ("add", ("n", 1, 1), d)), d))
        direction = rng.choice(("+", "-", None))
    else:
        p = rng.choice(("oo", "-oo"))
        h = rng.choice((("div", ("n", 1, 1), x), ("div", ("n", 1, 1), ("pow", x, (2, 1))),
                        ("div", x, ("add", ("pow", x, (2, 1)), ("n", 1, 1))),
                        ("add", ("f", "atan", x), ("mul", ("n", -1, 2), ("pi",))),
                        ("div", ("f", "sin", x), ("pow", x, (2, 1)))))
        direction = None
    body = ("f", f, ("add", jump, ("mul", c, h)))
    k = rng.randrange(3)
    if k == 1:
        body = ("add", body, ("div", ("n", 1, 1), ("add", ("pow", x, (2, 1)), ("n", 3, 1))))
    elif k == 2:
        body = ("mul", body, ("add", ("pow", x, (2, 1)), ("n", 1, 1)))
    return body, p, direction


def replace_x(t, by):
    if t == ("x",):
        return by
    return tuple(replace_x(c, by) if isinstance(c, tuple) and c and isinstance(c[0], str) else c
                 for c in t)


GENERATORS = [gen_jumps, gen_rational, gen_quotient, gen_cut, gen_cut, gen_infinity, gen_param, gen_nested,
              gen_cut_param, gen_cut_infinity, gen_zero_powers, gen_oscillating, gen_real_param,
              gen_disguised_zero, gen_poles_written_out]


def problems(seed, count):
    rng = random.Random(seed)
    for i in range(count):
        yield GENERATORS[i % len(GENERATORS)](rng)


def steps_problems(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        yield gen_steps(rng)


# ------------------------------------------------------------ running

class Timeout(Exception):
    pass


def sympy_limit(t, point, direction, seconds=20):
    import sympy
    sx = sympy.Symbol("x", real=True)
    pt = sympy.oo if point == "oo" else -sympy.oo if point == "-oo" else sympy.Rational(*point)

    def alarm(*_):
        raise Timeout()
    old = signal.signal(signal.SIGALRM, alarm)
    signal.alarm(seconds)
    try:
        f = to_sympy(t, sx).subs({sympy.Symbol("a", positive=True): sympy.Rational(str(PARAM["a"])),
                                  sympy.Symbol("b", real=True): sympy.Rational(str(PARAM["b"]))})
        v = sympy.limit(f, sx, pt, direction or "+-")
        if v in (sympy.oo, -sympy.oo):
            return mpmath.inf if v == sympy.oo else -mpmath.inf
        if v.has(sympy.zoo, sympy.nan, sympy.AccumBounds, sympy.Limit):
            return "none"
        return mpmath.mpc(complex(sympy.N(v, 30)))
    except Timeout:
        return "timeout"
    except Exception:  # SymPy's own failure: no opinion
        return "error"
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


def run_one(t, point, direction):
    """(status, value): status 'value', 'refused' or 'budget'."""
    pool = vx.ExprPool()
    x = pool.symbol("x")
    e = to_vx(t, pool, x)
    if point == "oo":
        pt = pool.pos_infinity()
    elif point == "-oo":
        pt = -1 * pool.pos_infinity()
    else:
        pt = pool.rational(*point) if point[1] != 1 else pool.integer(point[0])
    vx.push_budget(wall_ms=WALL_MS)
    try:
        r = vx.limit(e, x, pt, direction)
        return "value", r.value
    except vx.BudgetExceededError:
        return "budget", None
    except vx.LimitError as err:
        return "refused", err.code
    finally:
        vx.pop_budget()


CHECKED = [0]  # answers the samples could judge


def has_param(t, name="a"):
    return t[0] == name or any(isinstance(c, tuple) and has_param(c, name) for c in t[1:])


def zero_power(e):
    """A power of zero whose exponent is not a number in the answer: 0^b is
    0, 1 or a pole by the sign of b, no value."""
    n = e.node()
    if n[0] == "pow" and list(n[1].node()) == ["integer", "0"] and \
            n[2].node()[0] not in ("integer", "rational"):
        return True
    kids = n[1] if n[0] in ("add", "mul") else n[1:] if n[0] == "pow" else \
        n[2] if n[0] == "func" else []
    return any(zero_power(k) for k in kids)


def check(t, point, direction, use_sympy=False):
    """None when fine, else a fault record (a dict)."""
    mpmath.mp.dps = DPS
    status, got = run_one(t, point, direction)
    if status != "value":
        return None
    if zero_power(got):
        return {"kind": "ours", "value": str(got), "numeric": None, "oracle": "a power of zero"}
    values = [(a, "0.7") for a in ("0.7", "2.3")] if has_param(t) else [("0.7", "0.7")]
    if has_param(t, "b"):
        values = [(v[0], b) for v in values for b in ("-0.7", "0", "0.7", "2.3")]
    for a, b in values:
        PARAM["a"], PARAM["b"] = mpmath.mpf(a), mpmath.mpf(b)
        try:
            value = vx_value(got)
        except (KeyError, ValueError, ZeroDivisionError) as err:
            return {"kind": "unreadable", "value": str(got), "why": str(err)}
        read = oracle(t, point, direction)
        CHECKED[0] += read is not None
        if read is not None and not agrees(value, read):
            break
    else:
        return None
    fault = {"kind": "ours", "value": str(got), "numeric": value, "oracle": read}
    if use_sympy:
        s = sympy_limit(t, point, direction)
        fault["sympy"] = s
        # A growth with a lasting imaginary part, or sides that differ, is
        # read off the samples directly; SymPy's real infinity does not
        # overrule it.
        if not isinstance(s, str) and read[0] in ("value", "inf"):
            if s == value or (mpmath.isfinite(s) and mpmath.isfinite(value)
                              and abs(s - value) < 1e-6 * (1 + abs(s))):
                fault["kind"] = "oracle"
    return fault


# ------------------------------------------------------------ root sums

def mp_tree(e, env):
    """A vortanix expression at mpmath values of its symbols (by name), a
    root sum over the numeric roots of its polynomial."""
    n = e.node()
    tag = n[0]
    if tag == "root_sum":
        poly, var, body = n[1], n[2], n[3]
        name = var.node()[1]
        deg = 0
        while deg < 64 and mentions_power(poly, name, deg + 1):
            deg += 1
        # coefficients by interpolation at deg + 1 points, then the roots
        xs = [mpmath.mpf(k) for k in range(deg + 1)]
        ys = [mp_tree(poly, dict(env, **{name: xv})) for xv in xs]
        coeffs = mpmath.lu_solve(mpmath.matrix([[xv ** j for j in range(deg, -1, -1)] for xv in xs]),
                                 mpmath.matrix(ys))
        roots = mpmath.polyroots(list(coeffs), maxsteps=200, extraprec=200)
        return mpmath.fsum(mp_tree(body, dict(env, **{name: r})) for r in roots)
    if tag == "symbol":
        if n[1] in env:
            return env[n[1]]
        return {"pi": +mpmath.pi, "E": +mpmath.e, "I": mpmath.mpc(0, 1)}[n[1]]
    if tag in ("integer", "rational", "float"):
        return vx_value(e)
    if tag == "add":
        return mpmath.fsum(mp_tree(c, env) for c in n[1])
    if tag == "mul":
        return mpmath.fprod(mp_tree(c, env) for c in n[1])
    if tag == "pow":
        return mpmath.power(mp_tree(n[1], env), mp_tree(n[2], env))
    if tag == "func":
        return dict(MP, cot=mpmath.cot)[n[1]](*[mp_tree(a, env) for a in n[2]])
    raise ValueError(f"cannot read {n}")


def mentions_power(e, name, k):
    """Whether name^j for some j >= k occurs (the degree bound of a
    polynomial read off its printed powers)."""
    n = e.node()
    if n[0] == "symbol":
        return k <= 1 and n[1] == name
    if n[0] == "pow" and list(n[1].node()) == ["symbol", name] and n[2].node()[0] == "integer":
        return int(n[2].node()[1]) >= k
    kids = n[1] if n[0] in ("add", "mul") else n[1:] if n[0] == "pow" else []
    return any(mentions_power(c, name, k) for c in kids)


def root_sum_problems(seed, count):
    """Antiderivatives of rational functions (RootSums and logarithms) and
    their limits at +oo, -oo and a finite point."""
    rng = random.Random(seed)
    for _ in range(count):
        deg = rng.randint(3, 6)
        den = [rng.randint(-3, 3) for _ in range(deg)] + [1]
        den[0] = den[0] or 1
        num = [rng.randint(-3, 3) for _ in range(rng.randint(1, deg - 1))]
        yield num, den, rng.choice(["oo", "-oo", (rng.randint(-2, 2), rng.choice((1, 2)))])


def root_sum_branch_problems(seed, count):
    """Antiderivatives of rational functions whose root sums meet the
    logarithm's cut: denominators x^(2m) + k, biquadratic and reciprocal
    quartics, octics in x^4 and degree 3 to 5 polynomials, at -oo, +oo and at
    finite points (0, where the logs of the even cases meet their cut, among
    them), two-sided and from either side."""
    rng = random.Random(seed)
    shapes = [
        lambda k, p, q: [k] + [0] * 7 + [1],                  # x^8 + k
        lambda k, p, q: [k] + [0] * 3 + [1],                  # x^4 + k
        lambda k, p, q: [q, 0, p, 0, 1],                      # x^4 + p x^2 + q
        lambda k, p, q: [q, 0, 0, 0, p, 0, 0, 0, 1],          # x^8 + p x^4 + q
        lambda k, p, q: [k, 0, 0, 0, 0, 0, 1],                # x^6 + k
        lambda k, p, q: [1, 0, p, 0, p, 0, 1],                # reciprocal sextic
        lambda k, p, q: [k, 1, 0, 0, 0, 1],                   # x^5 + x + k
        lambda k, p, q: [k, 1, 0, 1],                         # x^3 + x + k
        lambda k, p, q: [k, 1, 0, 0, 1],                      # x^4 + x + k
    ]
    for _ in range(count):
        k, p = rng.randint(1, 9), rng.randint(-2, 4)
        q = rng.randint(max(1, p * p // 4 + 1), 12)  # p^2 < 4q: no real root of the quartic
        den = rng.choice(shapes)(k, p, q)
        even = rng.random() < 0.6
        num = [rng.randint(-3, 3) if not (even and j % 2) else 0
               for j in range(rng.randint(1, len(den) - 2))]
        num[0] = num[0] or 1
        point = rng.choice(["oo", "-oo", "-oo", (0, 1), (0, 1),
                            (rng.randint(-3, 3), rng.choice((1, 2, 3)))])
        direction = None if point in ("oo", "-oo") else rng.choice([None, "+", "-"])
        yield num, den, point, direction


ROOT_SUM_REFUSED = [0]


def check_root_sum(num, den, point, direction=None):
    """None when fine, else a fault text."""
    mpmath.mp.dps = DPS
    pool = vx.ExprPool()
    x = pool.symbol("x")
    p = sum((c * x**k for k, c in enumerate(num) if c), pool.integer(0))
    q = sum((c * x**k for k, c in enumerate(den) if c), pool.integer(0))
    vx.push_budget(wall_ms=WALL_MS)
    try:
        F = vx.integrate(p / q, x)
        F = getattr(F, "value", F)
        pt = pool.pos_infinity() if point == "oo" else -1 * pool.pos_infinity() \
            if point == "-oo" else pool.rational(*point)
        got = (vx.limit(F, x, pt, direction) if direction else vx.limit(F, x, pt)).value
    except (vx.BudgetExceededError, vx.LimitError, vx.IntegrationError) as err:
        ROOT_SUM_REFUSED[0] += 1
        return None  # a coded refusal is never a fault
    except Exception as err:  # noqa: BLE001
        return f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()
    if "x" in [s for s in str(got).replace("(", " ").replace(")", " ").split()]:
        return f"a value still in x: {got}"
    infinite = {"∞": 1, "(-1 * ∞)": -1}.get(str(got))
    if infinite is None:
        try:
            value = mp_tree(got, {})
        except (ValueError, KeyError, ZeroDivisionError) as err:
            return f"unreadable value {got}: {err}"
    if point in ("oo", "-oo"):
        s = 1 if point == "oo" else -1
        xs = [s * mpmath.mpf(10) ** k for k in (20, 30)]
    else:
        c = mpmath.mpf(point[0]) / point[1]
        sides = [1] if direction == "+" else [-1] if direction == "-" else [1, -1]
        xs = [c + s * mpmath.mpf(10) ** -k for s in sides for k in (20, 30)]
    try:
        samples = [mp_tree(F, {"x": xv}) for xv in xs]
    except (ValueError, ZeroDivisionError):
        return None
    if any(not mpmath.isfinite(v) for v in samples):
        return None
    near = samples[1::2]
    if infinite is not None:
        # Real samples moving the infinity's way on every side asked.
        far = samples[0::2]
        if all(abs(mpmath.im(n)) <= 1e-9 * (1 + abs(n)) and infinite * (mpmath.re(n) - mpmath.re(f)) > 0
               for n, f in zip(near, far)):
            return None
        return f"limit = {got}, samples {[mpmath.nstr(v, 12) for v in samples]}"
    if all(abs(v - value) < 1e-8 * (1 + abs(value)) for v in near):
        return None
    return f"limit = {got} ({mpmath.nstr(value, 12)}), samples {[mpmath.nstr(v, 12) for v in near]}"


def main_root_sum_branches(seed, count):
    faults = 0
    for i, (num, den, point, direction) in enumerate(root_sum_branch_problems(seed, count)):
        f = check_root_sum(num, den, point, direction)
        if f:
            faults += 1
            print(f"FAULT #{i} limit(integrate({num}/{den}), x, {point}, {direction}): {f}")
    print(f"root sum branches: inputs {count}, refused {ROOT_SUM_REFUSED[0]}; faults {faults}")
    return 1 if faults else 0


def main_root_sums(seed, count):
    faults = 0
    for i, (num, den, point) in enumerate(root_sum_problems(seed, count)):
        f = check_root_sum(num, den, point)
        if f:
            faults += 1
            print(f"FAULT #{i} limit(integrate({num}/{den}), x, {point}): {f}")
    print(f"root sums: inputs {count}, refused {ROOT_SUM_REFUSED[0]}; faults {faults}")
    return 1 if faults else 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--sympy", action="store_true", help="ask SymPy about every fault")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--steps", action="store_true",
                    help="steps of arguments tending to their jumps along curves instead")
    ap.add_argument("--root-sums", action="store_true",
                    help="limits of antiderivatives of rational functions instead")
    ap.add_argument("--root-sum-branches", action="store_true",
                    help="limits of antiderivatives whose root sums meet the log's cut instead")
    args = ap.parse_args(argv)
    if args.root_sum_branches:
        return main_root_sum_branches(args.seed, args.count)
    if args.root_sums:
        return main_root_sums(args.seed, args.count)
    counts = {"value": 0, "refused": 0, "budget": 0}
    faults = []
    draws = steps_problems(args.seed, args.count) if args.steps else problems(args.seed, args.count)
    for i, (t, point, direction) in enumerate(draws):
        status, _ = run_one(t, point, direction)
        counts[status] += 1
        f = check(t, point, direction, args.sympy) if status == "value" else None
        if f:
            faults.append((i, t, point, direction, f))
            print(f"FAULT #{i} [{f['kind']}] limit({text(t)}, x, {point}, {direction!r}) = "
                  f"{f.get('value')}; oracle {f.get('oracle')}; sympy {f.get('sympy', '-')}")
        elif args.verbose:
            print(f"ok #{i} {status} limit({text(t)}, x, {point}, {direction!r})")
    ours = sum(1 for *_, f in faults if f["kind"] != "oracle")
    print(f"inputs {args.count}: answered {counts['value']} ({CHECKED[0]} judged by the samples), "
          f"refused {counts['refused']}, "
          f"budget stops {counts['budget']}; faults {len(faults)} "
          f"({ours} ours, {len(faults) - ours} the oracle's)")
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main())
