import inspect
import os
import subprocess
import sys
import textwrap

import pytest
import vortanix

# The module's names in registration order: functions and classes, exception
# classes, budget functions, constants.
REGISTRATION_ORDER = [
    "version", "_derived_result_context_simplify", "simplify", "simplify_egraph",
    "simplify_egraph_with", "EgraphConfig", "simplify_with", "simplify_expanded",
    "simplify_trig", "simplify_trig_normal_form", "simplify_log_exp", "evaluate", "diff",
    "diff_forward", "integrate", "integrate_definite", "ParallelRischResult",
    "integrate_parallel_risch", "apart", "residue", "series", "limit", "sum_indefinite",
    "sum_definite", "product_indefinite", "product_definite",
    "solve_linear_recurrence_homogeneous", "rsolve", "verify_wz_pair", "AsymptoticReport",
    "euler_maclaurin", "coefficient_asymptotics", "ZeilbergerCertificate", "zeilberger",
    "QZeilbergerCertificate", "QRootOfUnitySpecialization", "q_zeilberger",
    "cyclotomic_polynomial", "Telescoping2dCertificate", "telescope2d",
    "TelescopingMdCertificate", "telescope_md", "ModularRecurrence", "ModularEvaluation",
    "binomial_mod", "RecurrenceAsymptotics", "asymptotics_from_recurrence", "match_pattern",
    "make_rule", "subs", "sin", "cos", "exp", "log", "sqrt", "conjugate", "re", "im", "arg",
    "tan", "sinh", "cosh", "tanh", "asin", "acos", "atan", "asinh", "acosh", "atanh", "erf",
    "erfc", "exp_integral_ei", "log_integral", "sin_integral", "cos_integral", "sinh_integral",
    "cosh_integral", "abs", "sign", "floor", "ceil", "round", "gamma", "lambert_w", "digamma",
    "bessel_j0", "bessel_j1", "trigamma", "fresnels", "fresnelc", "dilog", "heaviside",
    "dirac_delta", "dsolve", "laplace_transform", "inverse_laplace_transform",
    "fourier_transform", "inverse_fourier_transform", "z_transform", "inverse_z_transform",
    "multilimit", "asymptotic_expand", "series_solve", "Fps", "atan2", "min", "max",
    "elliptic_k", "elliptic_e", "elliptic_f", "elliptic_pi", "Domain", "ExprPool", "Expr",
    "EvaluationResult", "Assumptions", "DerivedResult", "Series", "UniPoly", "MultiPoly",
    "UniPolyFactorization", "MultiPolyFactorization", "UniPolyFactorModP", "RationalFunction",
    "RewriteRule", "grad", "jacobian", "Matrix", "ODE", "lower_to_first_order",
    "OdeTrajectory", "ode_integrate_rk4", "ode_integrate_rk45", "DAE", "pantelides", "Port",
    "Component", "AcausalSystem", "resistor", "capacitor", "voltage_source",
    "SensitivitySystem", "sensitivity_system", "adjoint_system", "Event", "HybridODE",
    "compile_expr", "eval_expr", "jit_is_available", "_build_features", "CompiledFn",
    "CompileCache", "ArbBall", "interval_eval", "simplify_par", "simplify_redex",
    "simplify_auto", "simplify_strategy", "horner", "emit_c", "emit_c_expr", "emit_c_vec",
    "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal", "poly_normal",
    "cancel", "together", "PrimitiveRegistry", "piecewise", "satisfiable", "And", "Or", "Not",
    "Forall", "Exists", "decide", "cad_project", "Enclosure", "BoundsSupport",
    "bounds_supported", "bound_on_box", "verified_integral", "verified_no_roots",
    "verified_sign", "PositivityCertificate", "sos_decompose", "prove_nonneg", "cad_lift",
    "routh_hurwitz", "to_lean", "to_smtlib", "to_stablehlo", "GbPoly", "GroebnerBasis",
    "ParametricGbPoly", "ParametricGroebnerBasis", "RosenfeldGroebnerResult",
    "DaeIndexReduction", "PrimaryComponent", "RegularChain", "CertifiedSolution",
    "DiophantineSolution", "solve_numerical", "diophantine", "solve", "solve_side_conditions",
    "triangularize", "primary_decomposition", "radical", "rosenfeld_groebner",
    "dae_index_reduce", "expr_to_gbpoly", "resultant", "subresultant_prs",
    "sparse_interp_univariate", "sparse_interp", "gcd_sparse", "RootInterval", "real_roots",
    "refine_root", "factor_univariate_mod_p", "lat_lll_reduce_rows", "guess_relation",
    "MultiPolyFp", "modular_reduce", "modular_lift_crt", "modular_rational_reconstruction",
    "modular_mignotte_bound", "modular_select_lucky_prime", "DirichletChi", "nt_isprime",
    "nt_factorint", "nt_nextprime", "nt_totient", "nt_jacobi", "nt_nthroot_mod",
    "nt_discrete_log", "plot_svg", "plot_dot", "VortanixError", "ConversionError",
    "DomainError", "DiffError", "PoolError", "AssumptionError", "DepthLimitError",
    "IntegrationError", "SeriesError", "LimitError", "MatrixError", "EigenError",
    "LinearAlgebraError", "ModularError", "OdeError", "DaeError", "JitError", "SolverError",
    "HomotopyError", "CudaError", "IoError", "ParseError", "FactorError", "ResultantError",
    "SparseInterpError", "SparseGcdError", "RealRootError", "LatticeError", "PslqError",
    "CadError", "ValidatedError", "SosError", "SumError", "ProductError", "HolonomicError",
    "NumberTheoryError", "LinearRecurrenceError", "RsolveError", "DiophantineError",
    "ParamGroebnerError", "BudgetExceededError", "push_budget", "_note_context_push",
    "_note_context_pop", "pop_budget", "is_budget_active", "budget_seed", "request_cancel",
    "clear_cancel", "is_cancelled", "HAS_EGRAPH", "RESULT_SCHEMA_VERSION",
    "STEPS_SCHEMA_VERSION",
]
FIRST_EXCEPTION = REGISTRATION_ORDER.index("VortanixError")
FIRST_BUDGET_FN = REGISTRATION_ORDER.index("push_budget")
CONSTANTS = ["HAS_EGRAPH", "RESULT_SCHEMA_VERSION", "STEPS_SCHEMA_VERSION"]


def run_python(code):
    """Runs code in a fresh interpreter that sees the same build."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env={"PYTHONPATH": os.path.dirname(vortanix.__file__)},
        timeout=60,
    )


def test_module_loads_from_the_stable_abi_build():
    assert vortanix.__file__.endswith("vortanix.abi3.so")
    assert vortanix.version() == "3.9.0"
    assert vortanix.__doc__ == ""


def test_registration_order_blocks_and_attributes():
    assert len(REGISTRATION_ORDER) == 293 and len(set(REGISTRATION_ORDER)) == 293
    all_names = vortanix.__all__
    assert len(all_names) == len(set(all_names))
    assert set(all_names) <= set(REGISTRATION_ORDER)
    positions = [REGISTRATION_ORDER.index(n) for n in all_names]
    assert positions == sorted(positions)
    assert all_names[0] == "version"
    assert all_names[-3:] == CONSTANTS
    # Blocks by position in the list: api, exception classes, budget functions, constants.
    blocks = [(0, "api"), (FIRST_EXCEPTION, "exception"), (FIRST_BUDGET_FN, "budget"),
              (len(REGISTRATION_ORDER) - 3, "constant")]
    kinds = [max(b for b in blocks if b[0] <= p)[1] for p in positions]
    assert kinds == sorted(kinds, key=[k for _, k in blocks].index)
    for name, kind in zip(all_names, kinds):
        assert hasattr(vortanix, name), name
        if kind == "exception":
            assert issubclass(getattr(vortanix, name), BaseException), name
    for name in set(REGISTRATION_ORDER) - set(all_names):
        assert not hasattr(vortanix, name), name


def test_module_functions_are_bound_and_documented_with_signatures():
    funcs = [getattr(vortanix, n) for n in vortanix.__all__]
    funcs = [f for f in funcs if type(f).__name__ == "builtin_function_or_method"]
    assert len(funcs) >= 11  # version, _build_features and the nine budget functions
    for f in funcs:
        assert f.__module__ == "vortanix"
        assert f.__self__ is vortanix
        # The docstring's first line is the text signature; the interpreter
        # strips it into __text_signature__ and keeps the text as __doc__.
        assert f.__text_signature__ is not None, f.__name__
        assert f.__text_signature__.startswith("(") and f.__text_signature__.endswith(")")
        assert str(inspect.signature(f)) == f.__text_signature__


def test_version_takes_no_arguments():
    assert vortanix.version.__text_signature__ == "()"
    assert vortanix.version.__doc__ == "Returns the vortanix-core version string."
    with pytest.raises(TypeError):
        vortanix.version(1)


def test_build_features_reports_this_build():
    a, b = vortanix._build_features(), vortanix._build_features()
    assert a == b and a is not b
    a["egraph"] = "changed"
    assert vortanix._build_features() == b
    assert len(b) == 8 and all(type(v) is bool for v in b.values())
    assert b["jit"] is False and b["llvm_jit"] is False and b["cuda"] is False
    present = set(vortanix.__all__)
    assert b["egraph"] == ("simplify_egraph" in present)
    assert b["groebner"] == ("GroebnerBasis" in present)
    assert b["parallel"] == ("simplify_par" in present)
    assert b["native_codegen"] == ("compile_expr" in present)


def test_constants():
    assert type(vortanix.HAS_EGRAPH) is bool
    assert vortanix.HAS_EGRAPH == vortanix._build_features()["egraph"]
    for name in ("RESULT_SCHEMA_VERSION", "STEPS_SCHEMA_VERSION"):
        value = getattr(vortanix, name)
        assert type(value) is int and value == 1


@pytest.mark.parametrize(
    "call, message",
    [
        ("push_budget(1, 2, 3, 4)",
         "push_budget() takes from 0 to 3 positional arguments but 4 were given"),
        ("push_budget(wall_ms=1, nope=2)", "push_budget() got an unexpected keyword argument 'nope'"),
        ("push_budget(5, wall_ms=1)", "push_budget() got multiple values for argument 'wall_ms'"),
        ("push_budget(**{'max_steps': 1, 'seed': 2, 'x': 3})",
         "push_budget() got an unexpected keyword argument 'x'"),
    ],
)
def test_argument_matching_errors(call, message):
    with pytest.raises(TypeError) as err:
        eval("vortanix." + call)
    assert str(err.value) == message
    assert not vortanix.is_budget_active()


def test_missing_required_argument_names_the_parameter():
    with pytest.raises(TypeError) as err:
        vortanix.ExprPool().symbol()
    assert str(err.value) == "ExprPool.symbol() missing 1 required positional argument: 'name'"


def test_reimport_returns_the_module_built_first():
    r = run_python(
        """
        import sys, vortanix
        first = vortanix
        del sys.modules["vortanix"]
        import vortanix
        assert vortanix is first
        assert len(vortanix.__all__) == len(set(vortanix.__all__))
        print("ok")
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ok"


def test_second_interpreter_gets_import_error():
    r = run_python(
        """
        import vortanix
        import _xxsubinterpreters as interpreters
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "import vortanix")
        except Exception as e:
            print(type(e).__name__, e)
        print(vortanix.version())
        """
    )
    assert r.returncode == 0, r.stderr
    lines = r.stdout.strip().splitlines()
    assert "ImportError" in lines[0] and "second interpreter" in lines[0]
    assert lines[1] == "3.9.0"

