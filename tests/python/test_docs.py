import inspect

import pytest

import vortanix as vx

# (class, text signature or None, class documentation), for every class the
# module has. A class with a signature and no docstring reads as "".
CLASSES = [
    ("Domain", None,
     "Python-visible symbol domain (matches :class:`vortanix_core::kernel::Domain`)."),
    ("ExprPool", "()", ""),
    ("Expr", None, None),
]


@pytest.mark.parametrize("name,signature,doc", CLASSES)
def test_class_signature_and_documentation(name, signature, doc):
    cls = getattr(vx, name)
    assert cls.__text_signature__ == signature
    if signature is None:
        with pytest.raises(ValueError):
            inspect.signature(cls)
    else:
        assert str(inspect.signature(cls)) == signature
    # The signature line and its "--" marker never show as documentation.
    assert cls.__doc__ == doc


@pytest.mark.xfail(strict=True, reason="the classes bound by the simplifier, polynomial and "
                   "calculus bindings keep their documentation in their own files, not yet in "
                   "the one table")
def test_every_class_of_the_module_has_its_row():
    classes = {n for n in vx.__all__ if isinstance(getattr(vx, n), type)
               and not issubclass(getattr(vx, n), BaseException)}
    assert classes == {name for name, _, _ in CLASSES}
