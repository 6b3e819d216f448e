import os
import struct

import pytest

import vortanix

# Registration order; None marks the base VortanixError (base ValueError).
CLASSES = [
    ("VortanixError", None), ("ConversionError", "VortanixError"), ("DomainError", "VortanixError"),
    ("DiffError", "VortanixError"), ("PoolError", "VortanixError"),
    ("AssumptionError", "VortanixError"), ("DepthLimitError", "VortanixError"),
    ("IntegrationError", "VortanixError"), ("SeriesError", "VortanixError"),
    ("LimitError", "VortanixError"), ("MatrixError", "VortanixError"),
    ("EigenError", "MatrixError"), ("LinearAlgebraError", "MatrixError"),
    ("ModularError", "VortanixError"), ("OdeError", "VortanixError"),
    ("DaeError", "VortanixError"), ("JitError", "VortanixError"),
    ("SolverError", "VortanixError"), ("HomotopyError", "VortanixError"),
    ("CudaError", "VortanixError"), ("IoError", "VortanixError"),
    ("ParseError", "VortanixError"), ("FactorError", "VortanixError"),
    ("ResultantError", "VortanixError"), ("SparseInterpError", "VortanixError"),
    ("SparseGcdError", "VortanixError"), ("RealRootError", "VortanixError"),
    ("LatticeError", "VortanixError"), ("PslqError", "VortanixError"),
    ("CadError", "VortanixError"), ("ValidatedError", "VortanixError"),
    ("SosError", "VortanixError"), ("SumError", "VortanixError"),
    ("ProductError", "VortanixError"), ("HolonomicError", "VortanixError"),
    ("NumberTheoryError", "VortanixError"), ("LinearRecurrenceError", "VortanixError"),
    ("RsolveError", "VortanixError"), ("DiophantineError", "VortanixError"),
    ("ParamGroebnerError", "VortanixError"), ("BudgetExceededError", "VortanixError"),
]


def test_module_exposes_exactly_the_41_classes():
    exposed = {
        name for name in dir(vortanix)
        if isinstance(getattr(vortanix, name), type)
        and issubclass(getattr(vortanix, name), vortanix.VortanixError)
    }
    assert exposed == {n for n, _ in CLASSES}
    assert len(CLASSES) == 41


def ancestors(name):
    """The class and its bases up to VortanixError, read from the table."""
    bases = dict(CLASSES)
    chain = []
    while name is not None:
        chain.append(name)
        name = bases[name]
    return chain


@pytest.mark.parametrize("name,base", CLASSES)
def test_class_name_base_and_place_in_the_hierarchy(name, base):
    cls = getattr(vortanix, name)
    assert cls.__name__ == "Py" + name
    assert cls.__module__ == "vortanix"
    assert cls.__doc__ is None
    expected_base = ValueError if base is None else getattr(vortanix, base)
    assert cls.__bases__ == (expected_base,)
    # every engine failure is caught as ValueError and as VortanixError
    assert issubclass(cls, ValueError)
    # a subclass of exactly its own chain among the module's classes
    chain = set(ancestors(name))
    for other, _ in CLASSES:
        assert issubclass(cls, getattr(vortanix, other)) == (other in chain), other
    assert not issubclass(KeyError, cls)


def test_classes_are_listed_in_all_in_registration_order():
    names = [n for n, _ in CLASSES]
    all_ = list(vortanix.__all__)
    start = all_.index("VortanixError")
    assert all_[start:start + 41] == names
    # functions and classes come first, the budget functions after
    assert start > 0
    if "push_budget" in all_:
        assert all_.index("push_budget") == start + 41


def test_unraised_class_can_be_raised_and_caught_with_attributes():
    with pytest.raises(vortanix.CudaError) as info:
        err = vortanix.CudaError("no device")
        err.code = "anything at all"
        err.other = 3
        raise err
    assert str(info.value) == "no device"
    assert info.value.code == "anything at all"
    with pytest.raises(ValueError):
        raise vortanix.ParseError("x")


# --- conversions reached through the module's own entry points ---


def check_coded(exc, code, message, remediation):
    assert exc.code == code
    assert exc.span is None
    assert exc.remediation == remediation
    text = str(exc)
    if remediation is None:
        assert text == f"[{code}] {message}"
        assert "\n" not in text
    else:
        assert text == f"[{code}] {message}\nRemediation: {remediation}"
        assert len(text.split("\n")) == 2


TRUNCATED_FIX = "file was truncated (likely a crash while it was saved); rerun from source and save it again with ExprPool.save_to(path)"
VERSION_FIX = "the file was written by a newer build or is damaged; load it with that build, or regenerate it from source and save it with ExprPool.save_to(path)"
MAGIC_FIX = "file is not an vortanix pool; check the path or regenerate it with ExprPool.save_to(path)"


@pytest.mark.parametrize(
    "content,code,message,remediation",
    [
        (b"VTX", "E-IO-004", "pool file truncated or incomplete", TRUNCATED_FIX),
        (b"NOPE" + struct.pack("<I", 5) + b"\0" * 16, "E-IO-002",
         "not an vortanix pool file (bad magic)", MAGIC_FIX),
        (b"VTXP" + struct.pack("<I", 6) + b"\0" * 16, "E-IO-003",
         "unsupported pool file version 6; this build reads versions 1 to 5", VERSION_FIX),
    ],
)
def test_pool_file_errors_raise_io_error(tmp_path, content, code, message, remediation):
    path = tmp_path / "pool.vtx"
    path.write_bytes(content)
    with pytest.raises(vortanix.IoError) as info:
        vortanix.ExprPool.load_from(str(path))
    check_coded(info.value, code, message, remediation)


def test_io_failure_is_one_line_without_remediation(tmp_path):
    pool = vortanix.ExprPool()
    pool.symbol("x")
    target = tmp_path / "missing" / "pool.vtx"
    with pytest.raises(vortanix.IoError) as info:
        pool.save_to(str(target))
    exc = info.value
    assert exc.code == "E-IO-001"
    assert exc.remediation is None and exc.span is None
    assert str(exc).startswith("[E-IO-001] io error: ")
    assert "\n" not in str(exc)
    assert not target.parent.exists()


def test_depth_error_on_rendering_a_deep_expression():
    pool = vortanix.ExprPool()
    e = pool.symbol("x")
    for _ in range(2100):
        e = e ** 2
    with pytest.raises(vortanix.DepthLimitError) as info:
        str(e)
    check_coded(
        info.value,
        "E-DEPTH-001",
        "expression nesting depth 2101 exceeds the limit of 2048; recursing over it would overflow the stack",
        "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of "
        "binary ones is not), or process it in smaller pieces",
    )


def test_pool_error_carries_a_message_only():
    x = vortanix.ExprPool().symbol("x")
    y = vortanix.ExprPool().symbol("y")
    with pytest.raises(vortanix.PoolError) as info:
        x + y
    assert str(info.value) == (
        "expressions belong to different ExprPool instances; combine only symbols and values "
        "created from the same pool"
    )
    for attr in ("code", "remediation", "span"):
        assert not hasattr(info.value, attr)


# Each refusal below is reached from Python as shown; its text must say what is true of that
# input and name only what a Python caller can type.
def _pool_xy():
    p = vortanix.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def _under_budget(call, **limits):
    vortanix.push_budget(**limits)
    try:
        call()
    finally:
        vortanix.pop_budget()


def _limit_at_pole():
    p, x, _ = _pool_xy()
    vortanix.limit(1 / x, x, p.integer(0))


def _lower_order_zero():
    p, x, _ = _pool_xy()
    vortanix.lower_to_first_order(x, -4 * x, 0, p.symbol("t"))


def _diff_unknown():
    p, x, _ = _pool_xy()
    vortanix.diff(p.func("foo", [x]), x)


def _diff_forward_gamma():
    _, x, _ = _pool_xy()
    vortanix.diff_forward(vortanix.gamma(x), x)


def _diff_symbolic_power():
    _, x, y = _pool_xy()
    vortanix.diff(x**y, x)


def _diff_forward_symbolic_power():
    _, x, y = _pool_xy()
    vortanix.diff_forward(x**y, x)


def _inverse_of_a_row():
    p, _, _ = _pool_xy()
    vortanix.Matrix([[p.integer(1), p.integer(2)]]).inverse()


def _zeilberger_exhausted():
    p = vortanix.ExprPool()
    n, k = p.symbol("n"), p.symbol("k")
    vortanix.zeilberger(p.func("binomial", [n, k]) ** 3, n, k, max_order=1, max_degree=1)


def _telescope2d_exhausted():
    p = vortanix.ExprPool()
    n, j, k = p.symbol("n"), p.symbol("j"), p.symbol("k")
    term = p.func("binomial", [n, k]) ** 3 * p.func("binomial", [n, j]) ** 3
    vortanix.telescope2d(term, n, j, k, max_order=1, max_a_degree=1, max_cert_degree=1)


def _integrate_under(**limits):
    def call():
        _, x, _ = _pool_xy()
        _under_budget(lambda: vortanix.integrate(x**20 * vortanix.exp(x) * vortanix.sin(x), x),
                      **limits)
    return call


def _integrate_declined():
    _, x, _ = _pool_xy()
    vortanix.integrate(vortanix.sin(vortanix.sin(x)), x)


def _homotopy_at_a_double_root():
    _, x, y = _pool_xy()
    vortanix.solve_numerical([(x - 1) ** 2 * (x - 2), y], [x, y])


def _bound_at_order_25():
    _, x, _ = _pool_xy()
    vortanix.bound_on_box(x, [(x, 0.0, 1.0)], order=25)


def _solve_sin_plus_x():
    p, x, _ = _pool_xy()
    vortanix.solve([vortanix.sin(x) + x - 1], [x])


def _rk4_with_a_parameter():
    p, x, y = _pool_xy()
    ode = vortanix.ODE([x], [x + y], p.symbol("t"))
    vortanix.ode_integrate_rk4(ode, [1.0], 0.0, 1.0)


def _companion_of_x4_minus_2():
    i = vortanix.ExprPool().integer
    rows = [[0, 0, 0, 2], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]
    return vortanix.Matrix([[i(v) for v in row] for row in rows])


def _jordan_block():
    i = vortanix.ExprPool().integer
    return vortanix.Matrix([[i(1), i(1)], [i(0), i(1)]])


def _rsolve_with_a_coefficient_in_n():
    p = vortanix.ExprPool()
    n = p.symbol("n")
    vortanix.rsolve(p.func("a", [n + 1]) - n * p.func("a", [n]), n, "a")


TRUE_REFUSALS = [
    # (call, code, fragment of the message, fragment of the remediation)
    (_limit_at_pole, "E-LIMIT-003", "pass dir='+' or dir='-'", "dir='+'"),
    (_lower_order_zero, "E-ODE-002", "order 0 has no derivative to lower",
     "pass order >= 1 to lower_to_first_order"),
    (_diff_unknown, "E-DIFF-001", "cannot differentiate 'foo': no derivative rule",
     "functions that have a derivative rule"),
    (_diff_forward_gamma, "E-DIFF-003", "no forward-mode rule for 'gamma'", "call diff"),
    (_diff_symbolic_power, "E-DIFF-002", "exponent is not a rational number",
     "substitute a rational number"),
    (_diff_forward_symbolic_power, "E-DIFF-004", "exponent is not a rational number",
     "substitute a rational number"),
    (_inverse_of_a_row, "E-MAT-002", "matrix is not square", "(A^T A)^-1 A^T"),
    (lambda: vortanix.factor_univariate_mod_p([1], 1), "E-POLY-009", "modulus must be at least 2",
     "fits in 64 bits"),
    (_zeilberger_exhausted, "E-HOLO-002", "search exhausted", "max_degree to zeilberger"),
    (_telescope2d_exhausted, "E-HOLO-041", "search exhausted", "to telescope2d or telescope_md"),
    (_integrate_under(max_steps=10), "E-BUDGET-002", "step limit 10",
     "push_budget(max_steps=...)"),
    (_integrate_under(wall_ms=0), "E-BUDGET-001", "wall-clock limit", "push_budget(wall_ms=...)"),
    (_integrate_declined, "E-INT-001", "not implemented", "verified_integral"),
    (_homotopy_at_a_double_root, "E-HOMOTOPY-004", "abandoned", "divide out repeated factors"),
    (lambda: vortanix.guess_relation([1.0]), "E-PSLQ-001", "guess_relation needs at least two",
     "n ≥ 2"),
    (lambda: vortanix.guess_relation([1.0, float("inf")]), "E-PSLQ-002", "not all finite",
     "pass finite constants"),
    (lambda: vortanix.nt_nthroot_mod(2, 0, 7), "E-NT-001", "root degree must be ≥ 1",
     "a root degree k ≥ 1"),
    (lambda: vortanix.nt_discrete_log(2, 3, 9), "E-NT-004", "requires a prime modulus",
     "use a prime modulus"),
    (lambda: vortanix.nt_nthroot_mod(2, 3, 7), "E-NT-005", "requires k=2", "use k = 2"),
    (_bound_at_order_25, "E-VALIDATED-005", "Taylor order must be between 1 and 24",
     "order between 1 and 24"),
    (_solve_sin_plus_x, "E-SOLVE-001", "not a polynomial", "by inverting sin/cos/tan"),
    (lambda: _companion_of_x4_minus_2().eigenvals(), "E-EIGEN-004", "degree 4",
     "real_roots(p, lam)"),
    (lambda: _companion_of_x4_minus_2().jordan_form(), "E-LINALG-006", "degree 4",
     "rational_canonical_form()"),
    (lambda: _jordan_block().diagonalize(), "E-EIGEN-005", "not diagonalizable", "jordan_form()"),
    (_rsolve_with_a_coefficient_in_n, "E-RSOLVE-002", "multiplied by a non-constant factor",
     "rational numbers (constant in n)"),
    (_rk4_with_a_parameter, "E-ODE-024", "neither the time nor a state variable: (x + y)",
     "either the time variable or a state variable"),
]


@pytest.mark.parametrize("call,code,message,remediation", TRUE_REFUSALS,
                         ids=[row[1] for row in TRUE_REFUSALS])
def test_refusal_texts_are_true_of_the_input(call, code, message, remediation):
    with pytest.raises(vortanix.VortanixError) as info:
        call()
    err = info.value
    assert err.code == code, str(err)
    first, _, rest = str(err).partition("\nRemediation: ")
    assert message in first
    assert remediation in err.remediation and remediation in rest
    for cxx in ("::", "Opts", "Budget(", "PrimitiveRegistry, or", "nmod"):
        assert cxx not in str(err)
