"""Shared helpers of the ODE tests: vortanix expressions to SymPy and back."""

import sympy

import vortanix as vx


def to_sympy(e, names=None):
    """The SymPy expression of a vortanix Expr (symbols by name, `names` maps
    a vortanix name to a SymPy-friendly one)."""
    names = names or {}
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        return sympy.Symbol(names.get(node[1], node[1]), real=True)
    if kind == "integer":
        return sympy.Integer(int(node[1]))
    if kind == "rational":
        return sympy.Rational(int(node[1]), int(node[2]))
    if kind == "float":
        return sympy.Float(node[1], 30)
    if kind == "add":
        return sympy.Add(*[to_sympy(a, names) for a in node[1]])
    if kind == "mul":
        return sympy.Mul(*[to_sympy(a, names) for a in node[1]])
    if kind == "pow":
        return sympy.Pow(to_sympy(node[1], names), to_sympy(node[2], names))
    if kind == "func":
        fn = {"exp": sympy.exp, "log": sympy.log, "sin": sympy.sin, "cos": sympy.cos,
              "tan": sympy.tan, "sqrt": sympy.sqrt, "atan": sympy.atan, "sinh": sympy.sinh,
              "cosh": sympy.cosh, "tanh": sympy.tanh, "abs": sympy.Abs}[node[1]]
        return fn(*[to_sympy(a, names) for a in node[2]])
    raise NotImplementedError(kind)


def from_sympy(pool, e, symbols):
    """A vortanix Expr of a SymPy expression over `symbols` (name -> Expr)."""
    if e.is_Symbol:
        return symbols[e.name]
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.rational(int(e.p), int(e.q))
    if e.is_Add:
        out = pool.integer(0)
        for a in e.args:
            out = out + from_sympy(pool, a, symbols)
        return out
    if e.is_Mul:
        out = pool.integer(1)
        for a in e.args:
            out = out * from_sympy(pool, a, symbols)
        return out
    if e.is_Pow:
        return from_sympy(pool, e.base, symbols) ** from_sympy(pool, e.exp, symbols)
    fn = {sympy.exp: vx.exp, sympy.log: vx.log, sympy.sin: vx.sin, sympy.cos: vx.cos}
    return fn[e.func](from_sympy(pool, e.args[0], symbols))
