import inspect

import pytest

import vortanix as vx

# (class, text signature or None, first line of its documentation or "" for
# none), for every class of the module in registration order. Classes still to
# be bound are skipped where they are missing.
CLASSES = [
    ('EgraphConfig', '(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)', 'Python-visible configuration for the e-graph simplifier.'),
    ('ParallelRischResult', None, 'The result of a Risch–Norman (parallel Risch) attempt, returned by'),
    ('AsymptoticReport', None, 'An asymptotic expansion together with the evidence for it.'),
    ('ZeilbergerCertificate', None, 'A **verified** Zeilberger certificate, returned by :func:`vortanix.zeilberger`.'),
    ('QZeilbergerCertificate', None, 'A **verified** ``q``-Zeilberger certificate, from'),
    ('QRootOfUnitySpecialization', None, 'The verdict on specialising a ``q``-Zeilberger certificate at a primitive'),
    ('Telescoping2dCertificate', None, 'A **verified** double-sum creative-telescoping certificate, returned by'),
    ('TelescopingMdCertificate', None, 'A **verified** `m`-bound-index creative-telescoping certificate, returned'),
    ('ModularRecurrence', '(coeffs, initial, *, rhs=None, start=0)', 'A P-recursive recurrence prepared for evaluation modulo prime powers.'),
    ('ModularEvaluation', None, 'The result of evaluating a :class:`vortanix.ModularRecurrence`, with the'),
    ('RecurrenceAsymptotics', None, 'Asymptotics of a P-recursive sequence, read off its recurrence.'),
    ('Fps', None, 'Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients'),
    ('Domain', None, 'Python-visible symbol domain (matches :class:`vortanix_core::kernel::Domain`).'),
    ('ExprPool', '()', ''),
    ('Expr', None, ''),
    ('EvaluationResult', None, 'Structured result returned by the unified evaluator (stable top-level).'),
    ('Assumptions', '(pool)', 'Pool-scoped assumptions for conservative simplification (stable top-level).'),
    ('DerivedResult', None, ''),
    ('Series', None, ''),
    ('UniPoly', None, ''),
    ('MultiPoly', None, ''),
    ('UniPolyFactorization', None, ''),
    ('MultiPolyFactorization', None, ''),
    ('UniPolyFactorModP', None, ''),
    ('RationalFunction', '(numer, denom)', ''),
    ('RewriteRule', None, ''),
    ('Matrix', '(rows)', ''),
    ('ODE', '(state_vars, rhs, time_var)', 'Symbolic system of first-order ordinary differential equations.'),
    ('OdeTrajectory', None, 'Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and'),
    ('DAE', None, 'Symbolic differential-algebraic equation system.'),
    ('Port', None, ''),
    ('Component', None, 'A physical component (resistor, capacitor, voltage source, …) with named'),
    ('AcausalSystem', '(pool)', 'Acausal component-based modelling system.'),
    ('SensitivitySystem', None, ''),
    ('Event', None, ''),
    ('HybridODE', None, 'Ordinary differential equation system with discrete events.'),
    ('CompiledFn', None, ''),
    ('CompileCache', '()', 'Content-addressed cache of JIT-compiled functions.'),
    ('ArbBall', '(mid, rad=0.0, prec=128)', ''),
    ('PrimitiveRegistry', '()', 'Python-visible wrapper around [`PrimitiveRegistry`].'),
    ('Enclosure', None, 'A **rigorous** enclosure: the true value is guaranteed to lie in'),
    ('BoundsSupport', None, 'Whether the validated-bounds subsystem can bound an expression at all.'),
    ('PositivityCertificate', None, 'An exact, re-checkable proof that a polynomial is non-negative.'),
    ('GbPoly', None, 'A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery.'),
    ('GroebnerBasis', None, 'A computed Gröbner basis for a polynomial ideal.'),
    ('ParametricGbPoly', None, 'A polynomial in the ring variables whose coefficients are rational'),
    ('ParametricGroebnerBasis', None, 'A Gröbner basis computed with the parameters in the **coefficient field**.'),
    ('RosenfeldGroebnerResult', None, 'V2-13 — result of Rosenfeld–Gröbner-style differential elimination.'),
    ('DaeIndexReduction', None, ''),
    ('PrimaryComponent', None, ''),
    ('RegularChain', None, 'One triangular component of a decomposition, as returned by'),
    ('CertifiedSolution', None, 'One homotopy endpoint with optional Smale diagnostics.'),
    ('DiophantineSolution', None, 'Result of [`diophantine`](py_diophantine): a parametric linear family,'),
    ('RootInterval', None, 'A closed rational interval `[lo, hi]` isolating exactly one real root.'),
    ('MultiPolyFp', None, ''),
    ('DirichletChi', '(conductor:int)', 'Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\).'),
]

BY_NAME = {name: (sig, first) for name, sig, first in CLASSES}


def module_classes():
    return [n for n in vx.__all__ if isinstance(getattr(vx, n), type)
            and not issubclass(getattr(vx, n), BaseException)]


@pytest.mark.parametrize("name,signature,first", CLASSES)
def test_class_signature_and_documentation(name, signature, first):
    if not hasattr(vx, name):
        pytest.skip(f"{name} is not bound yet")
    cls = getattr(vx, name)
    assert cls.__text_signature__ == signature
    if signature is None:
        with pytest.raises(ValueError):
            inspect.signature(cls)
    elif ":" in signature:
        # CPython's reader of text signatures refuses annotations: the text is what holds.
        with pytest.raises(ValueError, match="Annotations"):
            inspect.signature(cls)
    else:
        assert str(inspect.signature(cls)) == signature
    doc = cls.__doc__
    if not first:
        # Undocumented: nothing without a signature, "" after the signature block.
        assert doc == ("" if signature else None)
        return
    # The signature line and its "--" marker never show as documentation.
    assert doc.split("\n")[0] == first
    assert "\n--\n" not in doc and "\0" not in doc


def test_every_class_of_the_module_has_its_row():
    missing = [n for n in module_classes() if n not in BY_NAME]
    assert not missing, f"classes without a documentation row: {missing}"


def test_classes_register_in_table_order():
    order = [n for n, _, _ in CLASSES]
    bound = module_classes()
    assert bound == sorted(bound, key=order.index)


def test_promised_docstrings_carry_their_contracts():
    # A few of the bound classes whose documentation states a contract.
    assert "keyword-only" in vx.EgraphConfig.__doc__
    assert vx.Domain.__doc__.count("\n") == 0
    assert vx.ArbBall.__doc__ == ""


# ---------------------------------------------------------------------------
# Every module function and class shows one example in its documentation, and
# every example runs and prints what it claims. Each docstring's examples run
# with `vx`, a fresh `pool` and the symbols x, y, z, t, n, k of that pool.

import doctest
import io

# Names whose documentation text is fixed as it stands (an exact text, the
# signature alone, or no class documentation at all): they keep that text and
# carry no example.
FIXED_TEXTS = {
    # budget and context hooks: exact texts
    "push_budget", "_note_context_push", "_note_context_pop", "pop_budget",
    "is_budget_active", "budget_seed", "request_cancel", "clear_cancel", "is_cancelled",
    # the e-graph entry with the default configuration: the signature alone
    "simplify_egraph",
    # constructors whose meaning is the plain function name: the signature alone
    "sin", "cos", "exp", "log", "sqrt", "tan", "sinh", "cosh", "tanh", "asin", "acos",
    "atan", "asinh", "acosh", "atanh", "erf", "erfc", "abs", "sign", "floor", "ceil",
    "round", "gamma", "atan2", "min", "max",
    # classes with an exact text (Domain's is one line)
    "Assumptions", "Domain", "PrimitiveRegistry",
    # classes without documentation
    "Expr", "DerivedResult", "UniPolyFactorModP", "Port", "CompiledFn", "ArbBall",
    "DaeIndexReduction", "PrimaryComponent", "ExprPool", "Series", "UniPoly", "MultiPoly",
    "UniPolyFactorization", "MultiPolyFactorization", "RationalFunction", "RewriteRule",
    "Matrix", "SensitivitySystem", "Event", "MultiPolyFp",
    # an exact text
    "version",
    # the signature alone, or a text that says no more than the name
    "simplify", "apart", "residue", "sum_indefinite", "sum_definite", "product_indefinite",
    "product_definite", "solve_linear_recurrence_homogeneous", "rsolve", "verify_wz_pair",
    # exact one-line texts
    "simplify_trig", "simplify_pauli", "simplify_clifford_orthogonal", "triangularize",
    # exact bodies
    "laplace_transform", "inverse_laplace_transform", "fourier_transform",
    "inverse_fourier_transform", "z_transform", "inverse_z_transform",
}

# Ellipsis lets an example elide what is long or machine-dependent; whitespace
# is normalised so that long reprs may wrap. Both keep the shown value checked.
DOCTEST_FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE
_parser = doctest.DocTestParser()


def documented_names():
    """Module functions and the classes that are not exceptions."""
    names = []
    for name in vx.__all__:
        obj = getattr(vx, name)
        if isinstance(obj, type):
            if not issubclass(obj, BaseException):
                names.append(name)
        elif callable(obj):
            names.append(name)
    return names


def examples_of(name):
    return _parser.get_examples(getattr(vx, name).__doc__ or "")


def doc_globals():
    pool = vx.ExprPool()
    names = ("x", "y", "z", "t", "n", "k")
    return {"vx": vx, "pool": pool, **{s: pool.symbol(s) for s in names}}


def run_examples(name, doc):
    test = _parser.get_doctest(doc, doc_globals(), f"vortanix.{name}", None, 0)
    out = io.StringIO()
    runner = doctest.DocTestRunner(optionflags=DOCTEST_FLAGS, verbose=False)
    result = runner.run(test, out=out.write, clear_globs=True)
    return result, out.getvalue()


@pytest.mark.parametrize("name", documented_names())
def test_every_docstring_example_runs_and_shows_its_result(name):
    doc = getattr(vx, name).__doc__ or ""
    if not _parser.get_examples(doc):
        if name in FIXED_TEXTS:
            pytest.skip(f"{name}: its documentation text is fixed")
        pytest.fail(f"{name}: the documentation shows no example")
    result, report = run_examples(name, doc)
    assert result.failed == 0, report


def method_docs():
    """(Class.name, doc) for the public methods and attributes of the module's
    classes whose own documentation shows examples (these are optional)."""
    found = []
    for cls_name in documented_names():
        cls = getattr(vx, cls_name)
        if not isinstance(cls, type):
            continue
        for attr, obj in vars(cls).items():
            # Data such as an int constant would report its type's documentation.
            if attr.startswith("_") or not (callable(obj) or hasattr(obj, "__get__")):
                continue
            doc = getattr(obj, "__doc__", None) or ""
            if _parser.get_examples(doc):
                found.append((f"{cls_name}.{attr}", doc))
    return found


@pytest.mark.parametrize("name,doc", method_docs())
def test_method_examples_run_and_show_their_results(name, doc):
    result, report = run_examples(name, doc)
    assert result.failed == 0, report


def test_the_fixed_table_names_module_names_only():
    known = set(documented_names())
    assert not (FIXED_TEXTS - known), sorted(FIXED_TEXTS - known)


def test_fixed_texts_carry_no_example():
    # A name with an example needs no exemption; a stale row would hide a
    # function that lost its example.
    stale = sorted(n for n in FIXED_TEXTS if examples_of(n))
    assert not stale, stale


def test_the_runner_catches_a_wrong_example():
    result, report = run_examples("probe", ">>> vx.diff(x**2, x).value\n(x * 3)\n")
    assert result.failed == 1 and "Expected" in report
    result, _ = run_examples("probe", ">>> vx.diff(x**2, x).value\n(x * 2)\n")
    assert result.failed == 0
