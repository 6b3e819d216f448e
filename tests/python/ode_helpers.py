"""Shared helpers of the ODE tests: vortanix expressions to SymPy and back."""

import sympy

import vortanix as vx

import sympy_bridge


def to_sympy(e, names=None):
    """The SymPy expression of a vortanix Expr, every symbol real (`names` maps
    a vortanix name to a SymPy-friendly one)."""
    symbols = {k: sympy.Symbol(v, real=True) for k, v in (names or {}).items()}
    return sympy_bridge.to_sympy(e, symbols, real=True)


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
    fn = {sympy.exp: vx.exp, sympy.log: vx.log, sympy.sin: vx.sin, sympy.cos: vx.cos,
          sympy.tan: vx.tan}
    return fn[e.func](from_sympy(pool, e.args[0], symbols))
