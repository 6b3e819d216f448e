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
