import inspect

import pytest

import vortanix as vx

POOL_MIX = "expressions must belong to the same ExprPool"
POOL_ERROR = (
    "expressions belong to different ExprPool instances; combine only symbols and values "
    "created from the same pool"
)

# Python name -> interned function name, for every one-argument constructor.
UNARY = {
    "sin": "sin", "cos": "cos", "exp": "exp", "log": "log", "sqrt": "sqrt",
    "conjugate": "conjugate", "re": "re", "im": "im", "arg": "arg", "tan": "tan",
    "sinh": "sinh", "cosh": "cosh", "tanh": "tanh", "asin": "asin", "acos": "acos",
    "atan": "atan", "asinh": "asinh", "acosh": "acosh", "atanh": "atanh", "erf": "erf",
    "erfc": "erfc", "exp_integral_ei": "Ei", "log_integral": "li", "sin_integral": "Si",
    "cos_integral": "Ci", "sinh_integral": "Shi", "cosh_integral": "Chi", "abs": "abs",
    "sign": "sign", "floor": "floor", "ceil": "ceil", "round": "round", "gamma": "gamma",
    "lambert_w": "lambert_w", "digamma": "digamma", "bessel_j0": "bessel_j0",
    "bessel_j1": "bessel_j1", "trigamma": "trigamma", "fresnels": "fresnels",
    "fresnelc": "fresnelc", "dilog": "dilog", "heaviside": "heaviside",
    "dirac_delta": "diracdelta",
}
# Python name -> (interned name, parameter names), for the others.
MULTI = {
    "elliptic_k": ("EllipticK", ["m"]),
    "atan2": ("atan2", ["y", "x"]),
    "min": ("min", ["a", "b"]),
    "max": ("max", ["a", "b"]),
    "elliptic_f": ("EllipticF", ["phi", "m"]),
    "elliptic_pi": ("EllipticPi", ["n", "phi", "m"]),
}


@pytest.fixture
def syms(pool):
    return [pool.symbol(n) for n in ("x", "y", "z")]


def test_every_primitive_has_exactly_one_constructor(syms):
    names = set(UNARY.values()) | {v[0] for v in MULTI.values()} | {"EllipticE"}
    assert len(names) == 50
    # polygamma(m, x) is what derivatives of trigamma are written in; it has
    # no constructor of its own (pool.func builds it).
    assert not hasattr(vx, "polygamma")
    names.add("polygamma")
    registry = vx.PrimitiveRegistry()
    assert names == {row["name"] for row in registry.coverage_report()}


@pytest.mark.parametrize("py_name,head", sorted(UNARY.items()))
def test_unary_constructor_interns_one_func_node(pool, syms, py_name, head):
    x = syms[0]
    fn = getattr(vx, py_name)
    a, b = fn(x), fn(expr=x)
    assert a == b and a.node() == ["func", head, [x]]
    assert fn(fn(x)).node() == ["func", head, [fn(x)]]
    # No mathematics at construction: a "bad" argument builds like any other.
    assert fn(pool.integer(0)).node()[0] == "func"
    with pytest.raises(TypeError, match=r"^argument 'expr': 'int' object cannot be converted to 'Expr'$"):
        fn(1)


@pytest.mark.parametrize("py_name", sorted(MULTI))
def test_multi_argument_constructors_keep_order_and_one_pool(pool, syms, py_name):
    head, params = MULTI[py_name]
    fn = getattr(vx, py_name)
    args = syms[: len(params)]
    assert fn(*args).node() == ["func", head, list(args)]
    # By keyword in reverse order: still interned in parameter order.
    kwargs = dict(reversed(list(zip(params, args))))
    assert fn(**kwargs) == fn(*args)
    if len(args) > 1:
        assert fn(*reversed(args)) != fn(*args)
        other = vx.ExprPool().symbol("w")
        with pytest.raises(ValueError, match=f"^{POOL_MIX}$") as info:
            fn(*args[:-1], other)
        assert not isinstance(info.value, vx.PoolError)
    with pytest.raises(TypeError, match=f"argument '{params[-1]}'"):
        fn(*args[:-1], 1.5)
    with pytest.raises(TypeError):
        fn(*args, syms[0])


def test_elliptic_e_complete_and_incomplete(syms):
    m, phi = syms[0], syms[1]
    assert vx.elliptic_e(m) == vx.elliptic_e(m, None) == vx.elliptic_e(arg1=m)
    assert vx.elliptic_e(m).node() == ["func", "EllipticE", [m]]
    assert vx.elliptic_e(phi, m).node() == ["func", "EllipticE", [phi, m]]
    with pytest.raises(ValueError, match=POOL_MIX):
        vx.elliptic_e(phi, vx.ExprPool().symbol("m"))


def test_docstrings_begin_with_the_signature():
    assert inspect.signature(vx.elliptic_e).parameters["arg2"].default is None
    assert str(inspect.signature(vx.atan2)) == "(y, x)"
    assert "Cauchy principal value" in vx.log_integral.__doc__
    assert "polygamma(2, x)" in vx.trigamma.__doc__
    assert "Predicate" in vx.piecewise.__doc__
    assert "vortanix.subs(expr, {x: pool.integer(3)})" in vx.subs.__doc__


def test_constructors_do_not_check_depth(pool, syms):
    e = syms[0]
    for _ in range(2100):
        e = vx.sin(e)
    assert vx.cos(e).node()[0] == "func"
    with pytest.raises(vx.DepthLimitError) as info:
        vx.subs(e, {})
    assert info.value.code == "E-DEPTH-001"


# ------------------------------------------------------------ piecewise


def test_piecewise_builds_branches_in_order(pool, syms):
    x, y, z = syms
    c1, c2 = pool.lt(x, y), pool.gt(x, z)
    pw = vx.piecewise([(c1, x), (c2, y)], z)
    assert pw.node() == ["piecewise", [(c1, x), (c2, y)], z]
    assert vx.piecewise(((c1, x), (c2, y)), default=z) == pw
    assert vx.piecewise([], z).node() == ["piecewise", [], z]
    # Conditions are not tested for being predicates.
    assert vx.piecewise([(x, y)], z).node() == ["piecewise", [(x, y)], z]


@pytest.mark.parametrize(
    "branches,message",
    [
        ("ab", "branches"),
        (5, "branches"),
        ([[1, 2]], "branches"),
        ([("c",)], "length 1"),
        ([(1, 2, 3)], "length 3"),
        ([(1, 2)], "'int' object"),
    ],
)
def test_piecewise_refuses_malformed_branches(pool, branches, message):
    with pytest.raises(TypeError, match=message):
        vx.piecewise(branches, pool.symbol("d"))


def test_piecewise_refuses_bad_default_and_mixed_pools(pool, syms):
    x, y, _ = syms
    with pytest.raises(TypeError, match="argument 'default'"):
        vx.piecewise([(pool.lt(x, y), x)], 0)
    w = vx.ExprPool().symbol("w")
    with pytest.raises(ValueError, match=f"^{POOL_MIX}$"):
        vx.piecewise([(pool.lt(x, y), x)], w)
    with pytest.raises(ValueError, match=f"^{POOL_MIX}$"):
        vx.piecewise([(pool.lt(x, y), w)], y)


# ------------------------------------------------------------ subs


def test_subs_replaces_simultaneously(pool, syms):
    x, y, z = syms
    e = x * y + vx.sin(x)
    # Simultaneous: x -> y and y -> x swap, never chain.
    swapped = vx.subs(e, {x: y, y: x})
    assert swapped == y * x + vx.sin(y)
    assert vx.subs(e, {vx.sin(x): z}) == x * y + z
    assert vx.subs(e, {}) == e


def test_subs_coerces_numbers_and_derived_results(pool, syms):
    x, y, _ = syms
    assert vx.subs(x * y, {x: 3}) == pool.integer(3) * y
    assert vx.subs(x, {x: 2**70}).node() == ["integer", str(2**70)]
    assert vx.subs(x, {x: 0.5}).node()[0] == "float"
    dr = vx.diff(x**2, x)
    assert vx.subs(y, {y: dr}) == dr.value
    # Later keys with the same id win.
    assert vx.subs(x, {x: 1, pool.symbol("x"): 2}) == pool.integer(2)


def test_subs_folds_decided_predicates_and_piecewise(pool, syms):
    x, y, z = syms
    assert vx.subs(pool.lt(x, y), {x: 1, y: 2}).node() == ["predicate", "true", []]
    assert vx.subs(pool.lt(x, y), {x: 3, y: 2}).node() == ["predicate", "false", []]
    pw = vx.piecewise([(pool.lt(x, pool.integer(0)), y)], z)
    assert vx.subs(pw, {x: -1}) == y
    assert vx.subs(pw, {x: 1}) == z


def test_subs_argument_errors(pool, syms):
    x, y, _ = syms
    with pytest.raises(TypeError, match="argument 'expr'"):
        vx.subs(3, {x: y})
    with pytest.raises(TypeError, match="argument 'mapping'"):
        vx.subs(x, [(x, y)])
    with pytest.raises(TypeError):
        vx.subs(x, {x: "a"})
    other = vx.ExprPool()
    for mapping in ({other.symbol("x"): y}, {x: other.symbol("y")},
                    {x: vx.diff(other.symbol("q") ** 2, other.symbol("q"))}):
        with pytest.raises(vx.PoolError, match=f"^{POOL_ERROR}$"):
            vx.subs(x, mapping)
    # The mapping is read before the expression's depth is checked.
    deep = x
    for _ in range(3000):
        deep = vx.sin(deep)
    with pytest.raises(TypeError, match="argument 'mapping'"):
        vx.subs(deep, {x: "a"})
    with pytest.raises(vx.PoolError):
        vx.subs(deep, {x: other.symbol("y")})
    with pytest.raises(vx.DepthLimitError):
        vx.subs(deep, {x: y})


def test_subs_accepts_a_dict_subclass(pool, syms):
    class Mapping(dict):
        pass

    x, y, _ = syms
    assert vx.subs(x, Mapping({x: y})) == y
