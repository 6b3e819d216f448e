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
