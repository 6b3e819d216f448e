"""One reading of a vortanix Expr as a SymPy expression, for the tests that
check our answers against SymPy: walked off `Expr.node()`, so no printed form
is parsed back."""
import sympy

FUNCS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "log": sympy.log,
    "sqrt": sympy.sqrt, "cbrt": sympy.cbrt, "sinh": sympy.sinh, "cosh": sympy.cosh,
    "tanh": sympy.tanh, "asin": sympy.asin, "acos": sympy.acos, "atan": sympy.atan,
    "asinh": sympy.asinh, "acosh": sympy.acosh, "atanh": sympy.atanh, "erf": sympy.erf,
    "erfc": sympy.erfc, "Ei": sympy.Ei, "li": sympy.li, "Si": sympy.Si, "Ci": sympy.Ci,
    "Shi": sympy.Shi, "Chi": sympy.Chi, "abs": sympy.Abs, "sign": sympy.sign,
    "heaviside": sympy.Heaviside, "diracdelta": sympy.DiracDelta, "lambert_w": sympy.LambertW,
    "gamma": sympy.gamma, "dilog": lambda z: sympy.polylog(2, z), "fresnels": sympy.fresnels,
    "fresnelc": sympy.fresnelc, "bessel_j0": lambda z: sympy.besselj(0, z),
    "bessel_j1": lambda z: sympy.besselj(1, z), "EllipticF": sympy.elliptic_f,
    "EllipticE": sympy.elliptic_e, "EllipticPi": sympy.elliptic_pi,
}

RELATIONS = {"lt": sympy.Lt, "le": sympy.Le, "gt": sympy.Gt, "ge": sympy.Ge, "eq": sympy.Eq,
             "ne": sympy.Ne, "and": sympy.And, "or": sympy.Or, "not": sympy.Not}

CONSTANTS = {"pi": sympy.pi, "I": sympy.I}


def to_sympy(e, symbols=None, real=False):
    """SymPy's expression for `e`. `symbols` maps a symbol's name to the SymPy
    object to use for it (the test's own symbols); other names become
    sympy.Symbol(name), real when `real` is set; pi and I are the constants."""
    symbols = symbols or {}

    def walk(e):
        node = e.node()
        tag = node[0]
        if tag == "symbol":
            name = node[1]
            if name in symbols:
                return symbols[name]
            if name in CONSTANTS:
                return CONSTANTS[name]
            return sympy.Symbol(name, real=True) if real else sympy.Symbol(name)
        if tag == "integer":
            return sympy.Integer(int(node[1]))
        if tag == "rational":
            return sympy.Rational(int(node[1]), int(node[2]))
        if tag == "float":
            return sympy.Float(node[1], 30)
        if tag == "add":
            return sympy.Add(*[walk(a) for a in node[1]])
        if tag == "mul":
            return sympy.Mul(*[walk(a) for a in node[1]])
        if tag == "pow":
            return sympy.Pow(walk(node[1]), walk(node[2]))
        if tag == "func":
            fn = FUNCS.get(node[1]) or getattr(sympy, node[1])
            return fn(*[walk(a) for a in node[2]])
        if tag == "piecewise":
            return sympy.Piecewise(*[(walk(v), walk(c)) for c, v in node[1]], (walk(node[2]), True))
        if tag == "predicate":
            return RELATIONS[node[1]](*[walk(a) for a in node[2]])
        raise AssertionError(f"no SymPy reading of node {node}")

    return walk(e)
