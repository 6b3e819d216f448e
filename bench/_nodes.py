"""The fuzzers' bridges to the node tree: readers of a vortanix Expr (never
its text) for the oracles, its SymPy form and its value at mpmath precision,
and the writer of a SymPy input node by node.

`readers(sp_funcs, mp_funcs, imaginary=..., branch_guard=...)` gives the pair
(to_sympy, mp_value) over the fuzzer's own function tables. `imaginary` reads
the symbol I as the imaginary unit; `branch_guard` refuses (ValueError) a
complex value on the negative real axis up to rounding under a log, a root or
a fractional power, where the branch taken depends on the rounding, and a zero
raised to a negative integer (ZeroDivisionError). `writer(...)` gives to_vx.
"""
import mpmath
import sympy

CUT = mpmath.mpf(10) ** -30


def off_cut(v):
    """v, unless it is a complex value on the negative real axis up to rounding:
    there the branch a log or a root takes depends on the rounding, and the
    point is not judged."""
    if isinstance(v, mpmath.mpc) and v.real < 0 and abs(v.imag) <= CUT * abs(v):
        raise ValueError("on a branch cut")
    return v


def readers(sp_funcs, mp_funcs, imaginary=False, branch_guard=False):
    sp_symbols = {"pi": sympy.pi, "I": sympy.I} if imaginary else {"pi": sympy.pi}
    mp_symbols = ("pi", "I") if imaginary else ("pi",)

    def to_sympy(e):
        """SymPy form of a vortanix Expr, read from its node tree (never its text)."""
        node = e.node()
        kind = node[0]
        if kind == "symbol":
            return sp_symbols.get(node[1]) or sympy.Symbol(node[1])
        if kind == "integer":
            return sympy.Integer(int(node[1]))
        if kind == "rational":
            return sympy.Rational(int(node[1]), int(node[2]))
        if kind == "float":
            return sympy.Float(node[1], 17)
        if kind == "add":
            return sympy.Add(*[to_sympy(a) for a in node[1]])
        if kind == "mul":
            return sympy.Mul(*[to_sympy(a) for a in node[1]])
        if kind == "pow":
            return sympy.Pow(to_sympy(node[1]), to_sympy(node[2]))
        if kind == "func":
            return sp_funcs[node[1]](*[to_sympy(a) for a in node[2]])
        raise NotImplementedError(kind)

    def mp_value(e, env=None):
        """The value of a vortanix Expr at mpmath precision, read from its node tree."""
        node = e.node()
        kind = node[0]
        if kind == "symbol":
            if node[1] in mp_symbols:
                return mpmath.pi if node[1] == "pi" else mpmath.mpc(0, 1)
            return env[node[1]]
        if kind == "integer":
            return mpmath.mpf(int(node[1]))
        if kind == "rational":
            return mpmath.mpf(int(node[1])) / int(node[2])
        if kind == "float":
            return mpmath.mpf(node[1])
        if kind == "add":
            return mpmath.fsum(mp_value(a, env) for a in node[1])
        if kind == "mul":
            out = mpmath.mpf(1)
            for a in node[1]:
                out *= mp_value(a, env)
            return out
        if kind == "pow":
            b, k = mp_value(node[1], env), mp_value(node[2], env)
            if k == int(k):
                if branch_guard and b == 0 and k < 0:
                    raise ZeroDivisionError
                return b ** int(k)
            return (off_cut(b) if branch_guard else b) ** k
        if kind == "func":
            args = [mp_value(a, env) for a in node[2]]
            if branch_guard and node[1] in ("log", "sqrt"):
                args = [off_cut(a) for a in args]
            return mp_funcs[node[1]](*args)
        raise NotImplementedError(kind)

    return to_sympy, mp_value


def writer(vx_names, symbol, pi=None, sqrt_as_func=False):
    """to_vx(pool, env, e): the vortanix Expr of a SymPy expression, built node
    by node. `symbol(env, name)` gives a Symbol's Expr, `pi(pool)` the Expr of
    π (without it π is refused like any unnamed function), and `sqrt_as_func`
    writes a square root as the function sqrt rather than a power;
    `vx_names` maps SymPy's functions to vortanix's names."""

    def to_vx(pool, env, e):
        if e.is_Symbol:
            return symbol(env, e.name)
        if pi is not None and e == sympy.pi:
            return pi(pool)
        if e == sympy.E:  # exp(1): SymPy's expand splits exp(u + c) into E**c * exp(u)
            return pool.func("exp", [pool.integer(1)])
        if e.is_Integer:
            return pool.integer(int(e))
        if e.is_Rational:
            return pool.rational(int(e.p), int(e.q))
        if e.is_Add:
            return pool.add([to_vx(pool, env, a) for a in e.args])
        if e.is_Mul:
            return pool.mul([to_vx(pool, env, a) for a in e.args])
        if e.is_Pow:
            if sqrt_as_func and e.exp == sympy.Rational(1, 2):
                return pool.func("sqrt", [to_vx(pool, env, e.base)])
            return to_vx(pool, env, e.base) ** to_vx(pool, env, e.exp)
        return pool.func(vx_names[e.func], [to_vx(pool, env, a) for a in e.args])

    return to_vx
