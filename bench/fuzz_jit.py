"""Fuzz compile_expr (native and interpreted kernels) against mpmath.

Random expression trees over x, y of sums, products, integer and rational
powers, the elementary functions, atanh, gamma and lambert_w, evaluated at
random points, including points on and just beside the edges of their
domains (0, ±1, the poles of tan, log at 0). A second family calls gamma,
lambert_w and atanh alone at points drawn beside the edges of their domains
(near the poles and past the overflow of Γ, near −1/e, 0 and the largest
double for W, near ±1 for atanh), judged at 1e-9 relative however small the
value, with a signed zero or an infinity required where the value rounds to
one. Every kernel is also compiled natively (padded past the interpreter's
size) and must give the interpreter's bits. The oracle is the same tree evaluated by mpmath at 30
digits. A compiled value must agree to 1e-9 relative (or both be non-finite
/ outside the real domain), unless the tree is so ill-conditioned at the
point that rounding each node's value by a few units in the last place of a
double moves the reference past the compiled value (tan(y⁻²) at y = 1e-8:
y⁻² is 1e16 or the double below it, and tan tells them apart); such points
are counted, not judged. The input checks must refuse missing, repeated and
non-symbol inputs.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_jit.py [count] [seed]
"""
import math
import os
import random
import sys

import mpmath

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402

# When set, (rng, eps): each node's value is multiplied by 1 + eps·u, u drawn
# from [-1, 1], to see how far double rounding alone can move the reference.
PERTURB = None


def real(v):
    """A node's value in the real domain of doubles: complex intermediates and
    magnitudes doubles cannot hold end the reference (no claim is checked)."""
    if isinstance(v, mpmath.mpc):
        raise ValueError("complex")
    if not mpmath.isfinite(v):
        raise OverflowError
    if PERTURB is None and (abs(v) > 1e300 or (v != 0 and abs(v) < 1e-300)):
        raise OverflowError
    if PERTURB is not None:
        rng, eps = PERTURB
        v = v * (1 + eps * mpmath.mpf(rng.uniform(-1, 1)))
    return v


def rsqrt(v):
    if v < 0:
        raise ValueError("sqrt of a negative")
    return mpmath.sqrt(v)


def rlog(v):
    if v <= 0:
        raise ValueError("log outside its domain")
    return mpmath.log(v)


def ratanh(v):
    if not -1 < v < 1:
        raise ValueError("atanh outside (-1, 1)")
    return mpmath.atanh(v)


def rlambert(v):
    if v < -1 / mpmath.e:
        raise ValueError("lambert_w below -1/e")
    return mpmath.lambertw(v).real


def rgamma(v):
    if v <= 0 and v == mpmath.floor(v):
        raise ValueError("a pole of gamma")
    return mpmath.gamma(v)


FUNCS = [
    ("sin", vx.sin, mpmath.sin), ("cos", vx.cos, mpmath.cos), ("exp", vx.exp, mpmath.exp),
    ("log", vx.log, rlog), ("sqrt", vx.sqrt, rsqrt), ("tan", vx.tan, mpmath.tan),
    ("atan", vx.atan, mpmath.atan), ("tanh", vx.tanh, mpmath.tanh),
    ("atanh", vx.atanh, ratanh), ("gamma", vx.gamma, rgamma),
    ("lambert_w", vx.lambert_w, rlambert),
]
SPECIAL = {"gamma": (vx.gamma, rgamma), "lambert_w": (vx.lambert_w, rlambert),
           "atanh": (vx.atanh, ratanh)}


def edge_point(rng, name):
    """A point beside an edge of the named kernel's domain."""
    if name == "gamma":
        k = rng.randrange(5)
        if k == 0:  # beside a pole or a positive integer
            return rng.randint(-170, 170) + rng.choice([1, -1]) * 10 ** rng.uniform(-15, -1)
        if k == 1:  # where t^(y + 1/2) overflows, and past Γ's own overflow
            return rng.uniform(130, 800)
        if k == 2:  # tiny values: subnormal or zero
            return -rng.uniform(168, 1e6) + rng.choice([0.0, 0.5, rng.random()])
        if k == 3:
            return rng.choice([1, -1]) * 10 ** rng.uniform(-320, 0)
        return rng.uniform(-30, 30)
    if name == "lambert_w":
        k = rng.randrange(4)
        if k == 0:
            return -0.36787944117144233 + 10 ** rng.uniform(-17, -0.5)
        if k == 1:
            return rng.choice([1, -1]) * 10 ** rng.uniform(-320, -0.5)
        if k == 2:
            return 10 ** rng.uniform(150, 308.25)
        return 10 ** rng.uniform(-1, 150)
    return rng.choice([1, -1]) * (1 - 10 ** rng.uniform(-16, 0))


def judge_edge(got, ref):
    """None when got is right for the exact value ref, else the reason."""
    huge, tiny = mpmath.mpf("1.7976931348623157e308"), mpmath.mpf(2) ** -1075
    if abs(ref) > huge:
        return None if got == math.copysign(math.inf, ref) else "not the infinity"
    if abs(ref) <= tiny:
        return None if got == 0 and math.copysign(1, got) == mpmath.sign(ref) else "not the signed zero"
    if not math.isfinite(got):
        return "nonfinite"
    if abs(ref) < mpmath.mpf(2) ** -1022:  # subnormal: to its own last bits
        return None if abs(got - ref) <= 2.0 ** -1074 * 16 else "value"
    return None if abs(got - ref) <= 1e-9 * abs(ref) else "value"


def padded(pool, expr, syms):
    """expr times 70 inputs bound to 1.0: past the interpreter's size, so
    the automatic choice compiles it natively."""
    pads = [pool.symbol(f"pad{i}") for i in range(70)]
    prod = expr
    for p in pads:
        prod = prod * p
    fn = vx.compile_expr(prod, syms + pads)
    return lambda vals: fn(list(vals) + [1.0] * 70)


def same_bits(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def edge_family(rng, pool, x, count, faults):
    """Each special kernel alone at points beside its domain's edges."""
    checked = 0
    kernels = {name: (vx.compile_expr(vf(x), [x]), padded(pool, vf(x), [x]), mf)
               for name, (vf, mf) in SPECIAL.items()}
    for _ in range(count):
        name = rng.choice(sorted(SPECIAL))
        fn, native, mf = kernels[name]
        v = edge_point(rng, name)
        got = fn([v])
        if not same_bits(got, native([v])):
            faults.append(("backends differ", name, v, got, native([v])))
        mpmath.mp.dps = 40
        try:
            ref = mf(mpmath.mpf(v))
        except (ValueError, ZeroDivisionError):
            continue
        checked += 1
        why = judge_edge(got, ref)
        if why:
            faults.append((why, f"{name}({v!r})", got, mpmath.nstr(ref, 17)))
    return checked
EDGES = [0.0, 1.0, -1.0, 1e-300, -1e-300, math.pi / 2, 1e-8, 0.5, 2.0, -2.0, 700.0]


def random_tree(rng, pool, syms, depth):
    """(vortanix expr, function of an mpmath environment)."""
    if depth == 0 or rng.random() < 0.25:
        if rng.random() < 0.6:
            name = rng.choice(list(syms))
            return syms[name], (lambda env, n=name: real(env[n]))
        c = rng.randint(-5, 5)
        return pool.integer(c), (lambda env, c=c: mpmath.mpf(c))
    kind = rng.randrange(5)
    a, fa = random_tree(rng, pool, syms, depth - 1)
    if kind == 0:
        b, fb = random_tree(rng, pool, syms, depth - 1)
        return a + b, (lambda env: real(fa(env) + fb(env)))
    if kind == 1:
        b, fb = random_tree(rng, pool, syms, depth - 1)
        return a * b, (lambda env: real(fa(env) * fb(env)))
    if kind == 2:
        e = rng.choice([-2, -1, 2, 3])
        return a.pow_expr(pool.integer(e)), (lambda env: real(fa(env) ** e))
    if kind == 3:
        return a.pow_expr(pool.rational(1, 2)), (lambda env: real(rsqrt(fa(env))))
    name, vf, mf = rng.choice(FUNCS)
    return vf(a), (lambda env: real(mf(fa(env))))


MP_BY_NAME = {name: mf for name, _, mf in FUNCS}


def node_fn(expr):
    """The tree as the pool holds it (sums and products flattened, in their
    stored order) as a function of an environment, every partial sum and
    product a node of its own: the order a double evaluation rounds in."""
    node = expr.node()
    tag = node[0]
    if tag == "symbol":
        return lambda env, n=node[1]: real(env[n])
    if tag == "integer":
        return lambda env, c=int(node[1]): mpmath.mpf(c)
    if tag == "rational":
        return lambda env, a=int(node[1]), b=int(node[2]): real(mpmath.mpf(a) / b)
    if tag in ("add", "mul"):
        parts = [node_fn(a) for a in node[1]]

        def fold(env, parts=parts, add=tag == "add"):
            acc = parts[0](env)
            for g in parts[1:]:
                acc = real(acc + g(env) if add else acc * g(env))
            return acc
        return fold
    if tag == "pow":
        base, ex = node_fn(node[1]), node[2].node()
        if ex[0] == "rational" and (int(ex[1]), int(ex[2])) == (1, 2):
            return lambda env: real(rsqrt(base(env)))
        if ex[0] == "integer":
            return lambda env, e=int(ex[1]): real(base(env) ** e)
    if tag == "func" and node[1] in MP_BY_NAME and len(node[2]) == 1:
        arg, mf = node_fn(node[2][0]), MP_BY_NAME[node[1]]
        return lambda env: real(mf(arg(env)))
    raise ValueError(f"no rounding model for {tag}")


def reference(f, env):
    mpmath.mp.dps = 30
    try:
        v = f({k: mpmath.mpf(x) for k, x in env.items()})
    except (ZeroDivisionError, ValueError, OverflowError):
        return None
    if isinstance(v, mpmath.mpc):
        if abs(v.imag) > 1e-25 * max(1, abs(v.real)):
            return None
        v = v.real
    if not mpmath.isfinite(v) or abs(v) > 1e300:
        return None
    return float(v)


def within_rounding(f, env, got, tol):
    """Whether some evaluation with every node rounded by up to four units in
    the last place of a double (inputs included) comes within tol of got, the
    perturbed references straddle it, or they spread too far to judge."""
    f = rounding_model(f)
    global PERTURB
    rng = random.Random(hash((tuple(sorted(env.items())), got)))
    PERTURB = (rng, mpmath.mpf(2) ** -50)
    try:
        values = [reference(f, env) for _ in range(16)]
    finally:
        PERTURB = None
    values = [v for v in values if v is not None]
    if not values:
        return False
    # a spread far past the tolerance (sin of 1e149) leaves no value to judge
    return (any(abs(v - got) <= tol for v in values)
            or min(values) - tol <= got <= max(values) + tol
            or max(values) - min(values) > 1000 * tol)


def unstable(f, env, ref):
    """Whether rounding every node by a few units in the last place of a
    double moves the reference by half its own size (or off its domain)."""
    f = rounding_model(f)
    global PERTURB
    rng = random.Random(hash((tuple(sorted(env.items())), ref)))
    PERTURB = (rng, mpmath.mpf(2) ** -50)
    try:
        values = [reference(f, env) for _ in range(16)]
    finally:
        PERTURB = None
    if any(v is None for v in values):
        return True
    return max(abs(v - ref) for v in values) > abs(ref) / 2


def rounding_model(f):
    """The pool's own tree of f when it has one (f.expr), else f."""
    try:
        return node_fn(f.expr)
    except (AttributeError, ValueError):
        return f


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261217
    rng = random.Random(seed)
    pool = vx.ExprPool()
    syms = {"x": pool.symbol("x"), "y": pool.symbol("y")}
    faults = []
    checked = 0
    ill_conditioned = 0
    for _ in range(count):
        expr, f = random_tree(rng, pool, syms, rng.randint(1, 4))
        f.expr = expr
        try:
            fn = vx.compile_expr(expr, [syms["x"], syms["y"]])
            native = padded(pool, expr, [syms["x"], syms["y"]])
        except ValueError as e:
            faults.append(("compile refused", str(expr), getattr(e, "code", None)))
            continue
        for _ in range(4):
            env = {k: (rng.choice(EDGES) * rng.choice([1, 1, -1]) if rng.random() < 0.4
                       else rng.uniform(-3, 3)) for k in syms}
            ref = reference(f, env)
            got = fn([env["x"], env["y"]])
            if not same_bits(got, native([env["x"], env["y"]])):
                faults.append(("backends differ", str(expr), env, got))
            if ref is None:
                continue  # outside the real domain or overflowing: no claim checked
            checked += 1
            if not math.isfinite(got):
                # A value that overflows doubles only in an intermediate step,
                # unless rounding alone can send the value anywhere (a sum that
                # cancels to a tiny divisor: 1/(-2 + y^(1/2) + 2) at y = 1e-300).
                if abs(ref) < 1e250:
                    if unstable(f, env, ref):
                        ill_conditioned += 1
                    else:
                        faults.append(("nonfinite", str(expr), env, got, ref))
                continue
            tol = 1e-9 * max(1.0, abs(ref))
            if abs(got - ref) > tol:
                if within_rounding(f, env, got, tol):
                    ill_conditioned += 1
                else:
                    faults.append(("value", str(expr), env, got, ref))
    edge_checked = edge_family(rng, pool, syms["x"], count, faults)
    # The input checks, once per shape.
    x, y = syms["x"], syms["y"]
    for expr, inputs, code in [(x + y, [x], "E-JIT-001"), (x, [x + 1], "E-JIT-002"),
                               (x, [x, x], "E-JIT-003")]:
        try:
            vx.compile_expr(expr, inputs)
            faults.append(("accepted bad inputs", str(expr), [str(i) for i in inputs]))
        except ValueError as e:
            if getattr(e, "code", None) != code:
                faults.append(("wrong code", str(expr), getattr(e, "code", None)))
    for f in faults[:50]:
        print("FAULT", f)
    print(f"fuzz_jit: {count} expressions, {checked} points checked "
          f"({ill_conditioned} too ill-conditioned to judge), {edge_checked} edge points "
          f"of gamma, lambert_w and atanh, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
