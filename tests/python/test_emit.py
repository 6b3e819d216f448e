"""C and StableHLO text: exact texts, the argument contracts, and every C
text compiled by gcc -O2 and called through ctypes against the compiled
kernel."""
import ctypes
import math
import random
import shutil
import subprocess

import pytest

import vortanix as vx


@pytest.fixture
def xyz(pool):
    return pool.symbol("x"), pool.symbol("y"), pool.symbol("z")


def test_exact_texts(pool, xyz):
    x, y, _ = xyz
    assert vx.emit_c_expr(vx.sin(x) + x**2, [x]) == (
        "double f(double x) {\n    return (sin(x) + (x * x));\n}\n")
    assert vx.to_stablehlo(x + 1, [x], "f") == (
        "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n"
        "    %v0 = stablehlo.constant dense<1.0> : tensor<f64>\n"
        "    %v1 = stablehlo.add %arg0, %v0 : tensor<f64>\n"
        "    return %v1 : tensor<f64>\n  }\n}")
    assert vx.emit_c_vec([vx.sin(x), vx.cos(x)], x) == (
        "void eval_vec(double x, double *out) {\n    out[0] = sin(x);\n    out[1] = cos(x);\n}\n")
    assert vx.emit_c(3 * x**2 + 2 * x + 1, x) == (
        "double eval_poly(double x) {\n    return 1.0 + x * (2.0 + x * (3.0));\n}\n")
    assert vx.emit_c(3 * x**2 + 2 * x + 1, [x], var_name="t", fn_name="p").startswith(
        "double p(double t) {\n    return 1.0 + t * (2.0 + t * (3.0));")
    assert vx.emit_c(pool.integer(0), (x,)).endswith("return 0.0;\n}\n")
    assert vx.to_stablehlo(x, [x]) == (
        "module {\n  func.func @vortanix_fn(%arg0: tensor<f64>) -> tensor<f64> {\n    \n"
        "    return %arg0 : tensor<f64>\n  }\n}")


def _body(text):
    return [line.strip() for line in text.split("\n")[2:-3]]


def test_stablehlo_lowerings(pool, xyz):
    x, y, z = xyz
    assert _body(vx.to_stablehlo(vx.tan(x), [x])) == [
        "%v1 = stablehlo.sine %arg0 : tensor<f64>",
        "%v2 = stablehlo.cosine %arg0 : tensor<f64>",
        "%v0 = stablehlo.divide %v1, %v2 : tensor<f64>"]
    assert _body(vx.to_stablehlo(vx.sinh(x), [x])) == [
        "%v1 = stablehlo.exponential %arg0 : tensor<f64>",
        "%v2 = stablehlo.negate %arg0 : tensor<f64>",
        "%v3 = stablehlo.exponential %v2 : tensor<f64>",
        "%v4 = stablehlo.subtract %v1, %v3 : tensor<f64>",
        "%v5 = stablehlo.constant dense<2.0> : tensor<f64>",
        "%v0 = stablehlo.divide %v4, %v5 : tensor<f64>"]
    assert _body(vx.to_stablehlo(x / y, [x, y])) == [
        "%v0 = stablehlo.constant dense<1.0> : tensor<f64>",
        "%v1 = stablehlo.divide %v0, %arg1 : tensor<f64>",
        "%v2 = stablehlo.multiply %arg0, %v1 : tensor<f64>"]
    assert _body(vx.to_stablehlo(x**2, [x])) == ["%v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>"]
    assert _body(vx.to_stablehlo(x**3, [x])) == [
        "%v0 = stablehlo.constant dense<3.0> : tensor<f64>",
        "%v1 = stablehlo.power %arg0, %v0 : tensor<f64>"]
    assert "multiply %v0, %v1" in vx.to_stablehlo(vx.sin(x) * vx.cos(x), [x])
    # A repeated input would silently read its last argument: refused.
    with pytest.raises(ValueError, match="E-JIT-003"):
        vx.to_stablehlo(x, [x, x])
    for value, spelt in [(10**30, "1e30"), (pool.rational(1, 10000), "0.0001"),
                         (10**16, "1e16"), (pool.rational(247, 2), "123.5"),
                         (pool.rational(3, 2 * 10**7), "1.5e-7")]:
        c = value if not isinstance(value, int) else pool.integer(value)
        assert f"dense<{spelt}>" in vx.to_stablehlo(c * x, [x])
    # Whatever cannot be lowered makes the whole text empty: the documented
    # failure value.
    for e in [vx.erf(x) + 1, x + y, vx.piecewise([(pool.lt(x, pool.integer(0)), x)], y),
              pool.rational(10**400, 3) * x]:
        assert vx.to_stablehlo(e, [x]) == ""
    # A huge rational near 1 converts in one rounding.
    big = 10**400
    assert "dense<1.0>" in vx.to_stablehlo(pool.rational(big + 1, big) + x, [x])


@pytest.mark.parametrize("make, text", [
    (lambda p, x: x**2, "(x * x)"), (lambda p, x: x**3, "(x * x * x)"),
    (lambda p, x: x**-1, "(1.0 / x)"), (lambda p, x: x**4, "pow(x, 4.0)"),
    (lambda p, x: x**-2, "pow(x, -2.0)"), (lambda p, x: x ** p.rational(1, 2), "pow(x, 0.5)"),
    (lambda p, x: x * p.rational(1, 2), "(x * 0.5)"),
    (lambda p, x: x + p.float(1e-5), "(x + 1e-5)"),
    (lambda p, x: x + p.rational(1, 3), "(x + 0.3333333333333333)"),
    (lambda p, x: x + p.integer(10**30), "(x + 1000000000000000000000000000000.0)"),
    (lambda p, x: vx.sign(x), "((x) > 0.0 ? 1.0 : ((x) < 0.0 ? -1.0 : 0.0))"),
    (lambda p, x: vx.abs(x), "fabs(x)"),
    (lambda p, x: vx.piecewise([(p.lt(x, p.integer(0)), p.integer(0))], x),
     "(((x) < (0.0)) ? (0.0) : (x))"),
    # Numerator and denominator overflow a double: one rounding, no NaN.
    (lambda p, x: x + p.rational(10**400 + 1, 10**400), "(x + 1.0)"),
    (lambda p, x: x + p.rational(10**400, 3), "(x + INFINITY)"),
    (lambda p, x: x + p.rational(-(10**400), 3), "(x + -INFINITY)"),
])
def test_c_expression_texts(pool, make, text):
    x = pool.symbol("x")
    assert vx.emit_c_expr(make(pool, x), x) == f"double f(double x) {{\n    return {text};\n}}\n"


def test_c_temporaries(pool, xyz):
    x, y, z = xyz
    s = vx.sin(x + y + z + x * y)  # a call text of 25 bytes or more
    text = vx.emit_c_expr(s * s + vx.cos(s), [x, y, z])
    assert text == ("double f(double x, double y, double z) {\n"
                    "    double _t0 = sin((x + y + z + (x * y)));\n"
                    "    return ((_t0 * _t0) + cos(_t0));\n}\n")
    assert vx.emit_c_vec([x, s], [x, y, z]).count("double _t0 = ") == 1
    # The bound is 25 bytes: exp(<19 letters>) stays inline, exp(<20 letters>) does not.
    a19, a20 = pool.symbol("a" * 19), pool.symbol("b" * 20)
    assert vx.emit_c_expr(vx.exp(a19), a19).count("_t0") == 0
    assert vx.emit_c_expr(vx.exp(a20), a20).count("_t0") == 2


def test_c_emission_failures(pool, xyz):
    x, y, _ = xyz
    for e, msg in [(pool.func("diracdelta", [x]), "function 'diracdelta' has no C math.h equivalent"),
                   (vx.atanh(x), "function 'atanh' has no C math.h equivalent"),
                   (x + y, "symbol 'y' is not listed in the vars/var_names parameter")]:
        with pytest.raises(ValueError) as info:
            vx.emit_c_expr(e, [x])
        assert str(info.value) == msg and type(info.value) is ValueError
    with pytest.raises(ValueError, match="^expression node not supported in C emission: "):
        vx.emit_c_expr(pool.lt(x, y), [x, y])
    with pytest.raises(ValueError, match="^unexpected free symbol 'y' in polynomial expression$"):
        vx.emit_c(x + y, x)
    assert vx.emit_c_vec([pool.integer(1)], []) == "void eval_vec(double *out) {\n    out[0] = 1.0;\n}\n"
    assert vx.emit_c_expr(pool.integer(2), []) == "double f() {\n    return 2.0;\n}\n"


def test_argument_contracts(pool, xyz):
    x, y, _ = xyz
    assert vx.emit_c(x**2, [x]) == vx.emit_c(x**2, (x,)) == vx.emit_c(x**2, x)
    for bad, n in [([], 0), ([x, y], 2)]:
        with pytest.raises(TypeError, match=f"got a sequence of length {n}. emit_c only supports"):
            vx.emit_c(x, bad)
    for bad in [1, "x"]:
        with pytest.raises(TypeError, match=r"^var must be an Expr \(the polynomial variable\)"):
            vx.emit_c(x, bad)
    assert "double f(double t)" in vx.emit_c_expr(x + 1, x, var_names="t")
    assert "double v" in vx.emit_c_expr(x + 1, [x + 1])
    with pytest.raises(ValueError, match=r"^vars and var_names must have the same length \(got 2 and 1\)$"):
        vx.emit_c_expr(x + y, [x, y], var_names=["a"])
    with pytest.raises(TypeError, match="^vars must be an Expr or a list of Expr$"):
        vx.emit_c_expr(x, 3)
    with pytest.raises(TypeError, match="^var_names must be a str or list of str$"):
        vx.emit_c_expr(x, [x], var_names=[1])
    with pytest.raises(ValueError, match="^emit_c_vec requires at least one expression$"):
        vx.emit_c_vec([], 3)
    with pytest.raises(TypeError, match="fn_name"):
        vx.emit_c_expr(x, [x], fn_name=None)
    other = vx.ExprPool().symbol("x")
    for call in (lambda: vx.emit_c(x, other), lambda: vx.emit_c_expr(x, [other]),
                 lambda: vx.emit_c_vec([x], [other]), lambda: vx.to_stablehlo(x, [other])):
        with pytest.raises(vx.PoolError):
            call()


def test_names_must_be_c_identifiers(pool, xyz):
    x, _, _ = xyz
    bad = ["f(){return 0;} int g", "int", "1x", "", "a-b", "é"]
    for name in bad:
        with pytest.raises(ValueError, match="^fn_name must be a C identifier"):
            vx.emit_c_expr(x, [x], fn_name=name)
        with pytest.raises(ValueError, match="^fn_name must be a C identifier"):
            vx.to_stablehlo(x, [x], name)
        with pytest.raises(ValueError, match="^var_names must be a C identifier"):
            vx.emit_c_expr(x, [x], var_names=[name])
        with pytest.raises(ValueError, match="^var_name must be a C identifier"):
            vx.emit_c(x, x, var_name=name)
        with pytest.raises(ValueError, match="^fn_name must be a C identifier"):
            vx.emit_c_vec([x], [x], fn_name=name)
    odd = pool.symbol("x;y")
    with pytest.raises(ValueError, match="^vars: the symbol name 'x;y' is not a C identifier"):
        vx.emit_c_expr(odd, [odd])
    assert "double q(double x;y)" not in vx.emit_c_expr(odd, [odd], var_names="q", fn_name="q")


def test_depth_limit(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = vx.sin(e)
    for call in (lambda: vx.emit_c_expr(e, x), lambda: vx.emit_c_vec([x, e], x),
                 lambda: vx.to_stablehlo(e, [x]), lambda: vx.emit_c(e, x)):
        with pytest.raises(vx.DepthLimitError):
            call()


@pytest.mark.skipif(shutil.which("gcc") is None, reason="needs gcc")
def test_emitted_c_compiles_and_matches_the_kernel(pool, xyz, tmp_path):
    x, y, z = xyz
    s = vx.sin(x + y + z + x * y)
    cases = [
        (vx.sin(x) + x**2, [x]),
        (vx.exp(-x**2 / 3) * vx.cos(3 * y) - vx.log(2 + x * x), [x, y]),
        (vx.sqrt(1 + x**2) + vx.atan(y / (1 + z**4)), [x, y, z]),
        (s * s + vx.cos(s) + vx.tanh(s), [x, y, z]),
        (vx.sign(x - y) * vx.abs(y) + vx.floor(x) + vx.ceil(y), [x, y]),
        (vx.piecewise([(pool.lt(x, pool.integer(0)), -x), (pool.gt(y, x), vx.sinh(y))],
                      vx.cosh(x)), [x, y]),
        (x ** pool.rational(3, 2) + x**-1 + x**3 - x**7, [x]),
        (vx.asin(x / 3) + vx.acos(y / 3) + vx.tan(z), [x, y, z]),
        (x + pool.rational(10**400 + 1, 10**400), [x]),
    ]
    sources = ['#include <math.h>']
    for i, (e, vs) in enumerate(cases):
        sources.append(vx.emit_c_expr(e, vs, fn_name=f"f{i}"))
    vec_exprs = [vx.sin(x) * y, vx.exp(x) + z, s]
    sources.append(vx.emit_c_vec(vec_exprs, [x, y, z], fn_name="vec"))
    sources.append(vx.emit_c(5 * x**3 - 2 * x + 7, x, fn_name="poly"))
    src = tmp_path / "emitted.c"
    src.write_text("\n".join(sources))
    lib_path = tmp_path / "emitted.so"
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", str(lib_path), str(src), "-lm"],
                   check=True, capture_output=True)
    lib = ctypes.CDLL(str(lib_path))
    rng = random.Random(5)
    pts = [[rng.uniform(-2.5, 2.5) for _ in range(3)] for _ in range(1000)]

    def agree(a, b):
        # The C text writes small integer powers as products and sums without
        # the kernel's leading 0.0, so the last bit or the sign of a zero may
        # differ; the library calls are the same.
        return (math.isnan(a) and math.isnan(b)) or math.isclose(a, b, rel_tol=1e-13, abs_tol=1e-300)

    for i, (e, vs) in enumerate(cases):
        fn = getattr(lib, f"f{i}")
        fn.restype = ctypes.c_double
        fn.argtypes = [ctypes.c_double] * len(vs)
        k = vx.compile_expr(e, vs)
        for p in pts:
            assert agree(fn(*p[:len(vs)]), k(p[:len(vs)])), (i, p)
    vec = lib.vec
    vec.restype = None
    out = (ctypes.c_double * 3)()
    kernels = [vx.compile_expr(e, [x, y, z]) for e in vec_exprs]
    for p in pts:
        vec(ctypes.c_double(p[0]), ctypes.c_double(p[1]), ctypes.c_double(p[2]), out)
        assert all(agree(out[j], kernels[j](p)) for j in range(3))
    poly = lib.poly
    poly.restype = ctypes.c_double
    poly.argtypes = [ctypes.c_double]
    k = vx.compile_expr(5 * x**3 - 2 * x + 7, [x])
    for p in pts:
        assert agree(poly(p[0]), k(p[:1]))
