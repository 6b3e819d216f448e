// Module start-up: the one registration table, in its fixed order.
#include <Python.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/diff/diff.hpp"
#include "core/flint/integer.hpp"
#include "core/integrate/engine.hpp"
#include "core/kernel/fault.hpp"
#include "py/bind/kit.hpp"
#include "py/exceptions.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Every public name, in registration order: functions and classes (1-240),
// exception classes (241-281), budget functions (282-290), constants (291-293).
// clang-format off
constexpr std::array<std::string_view, 293> kNames = {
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
    "RewriteRule", "grad", "jacobian", "Matrix", "ODE", "lower_to_first_order", "OdeTrajectory",
    "ode_integrate_rk4", "ode_integrate_rk45", "DAE", "pantelides", "Port", "Component",
    "AcausalSystem", "resistor", "capacitor", "voltage_source", "SensitivitySystem",
    "sensitivity_system", "adjoint_system", "Event", "HybridODE", "compile_expr", "eval_expr",
    "jit_is_available", "_build_features", "CompiledFn", "CompileCache", "ArbBall",
    "interval_eval", "simplify_par", "simplify_redex", "simplify_auto", "simplify_strategy",
    "horner", "emit_c", "emit_c_expr", "emit_c_vec", "collect_like_terms", "simplify_pauli",
    "simplify_clifford_orthogonal", "poly_normal", "cancel", "together", "PrimitiveRegistry",
    "piecewise", "satisfiable", "And", "Or", "Not", "Forall", "Exists", "decide", "cad_project",
    "Enclosure", "BoundsSupport", "bounds_supported", "bound_on_box", "verified_integral",
    "verified_no_roots", "verified_sign", "PositivityCertificate", "sos_decompose",
    "prove_nonneg", "cad_lift", "routh_hurwitz", "to_lean", "to_smtlib", "to_stablehlo",
    "GbPoly", "GroebnerBasis", "ParametricGbPoly", "ParametricGroebnerBasis",
    "RosenfeldGroebnerResult", "DaeIndexReduction", "PrimaryComponent", "RegularChain",
    "CertifiedSolution", "DiophantineSolution", "solve_numerical", "diophantine", "solve",
    "solve_side_conditions", "triangularize", "primary_decomposition", "radical",
    "rosenfeld_groebner", "dae_index_reduce", "expr_to_gbpoly", "resultant", "subresultant_prs",
    "sparse_interp_univariate", "sparse_interp", "gcd_sparse", "RootInterval", "real_roots",
    "refine_root", "factor_univariate_mod_p", "lat_lll_reduce_rows", "guess_relation",
    "MultiPolyFp", "modular_reduce", "modular_lift_crt", "modular_rational_reconstruction",
    "modular_mignotte_bound", "modular_select_lucky_prime", "DirichletChi", "nt_isprime",
    "nt_factorint", "nt_nextprime", "nt_totient", "nt_jacobi", "nt_nthroot_mod",
    "nt_discrete_log", "plot_svg", "plot_dot", "VortanixError", "ConversionError", "DomainError",
    "DiffError", "PoolError", "AssumptionError", "DepthLimitError", "IntegrationError",
    "SeriesError", "LimitError", "MatrixError", "EigenError", "LinearAlgebraError",
    "ModularError", "OdeError", "DaeError", "JitError", "SolverError", "HomotopyError",
    "CudaError", "IoError", "ParseError", "FactorError", "ResultantError", "SparseInterpError",
    "SparseGcdError", "RealRootError", "LatticeError", "PslqError", "CadError", "ValidatedError",
    "SosError", "SumError", "ProductError", "HolonomicError", "NumberTheoryError",
    "LinearRecurrenceError", "RsolveError", "DiophantineError", "ParamGroebnerError",
    "BudgetExceededError", "push_budget", "_note_context_push", "_note_context_pop",
    "pop_budget", "is_budget_active", "budget_seed", "request_cancel", "clear_cancel",
    "is_cancelled", "HAS_EGRAPH", "RESULT_SCHEMA_VERSION", "STEPS_SCHEMA_VERSION",
};
// clang-format on

constexpr std::size_t kFirstConstant = 290;

std::string_view py_version() { return "3.9.0"; }
// Static objects like this one fill the registration table before module start-up reads it. The
// public name must also be listed in kNames.
const Registrar kVersion{
    function<py_version>("version()", "Returns the vortanix-core version string.")};

// Tells whether a name was registered, not whether it is listed in kNames. The answer relies on
// the static registrars having run, which is the case by the time the module starts.
bool built(std::string_view name) { return find_registration(name) != nullptr; }

// What this build really contains: each feature is read off the registrations of
// the functions and classes that provide it, so a partial build never claims more.
Ref py_build_features() {
  struct Feature {
    const char* key;
    bool present;
  };
  // Three entries, jit, llvm_jit and cuda, are constant false, and the rest follow the
  // registrations. With compile_expr registered but CompiledFn absent, native_codegen is True and
  // native_jit is False, since that one needs both.
  const Feature features[] = {
      {"egraph", built("simplify_egraph")},
      {"groebner", built("GroebnerBasis")},
      {"jit", false},
      {"llvm_jit", false},
      {"parallel", built("simplify_par")},
      {"cuda", false},
      {"native_codegen", built("compile_expr")},
      {"native_jit", built("compile_expr") && built("CompiledFn")},
  };
  Ref dict = check(PyDict_New());
  for (const auto& f : features) {
    // The dict takes its own references to the key and the value, so the shared True and False
    // objects need no extra counting here.
    if (PyDict_SetItemString(dict.get(), f.key, f.present ? Py_True : Py_False) < 0)
      throw ErrorSet{};
  }
  return dict;
}
const Registrar kBuildFeatures{function<py_build_features>(
    "_build_features()",
    "A new dict from feature name to bool: what this build of the module contains.\n\n"
    "It takes no arguments and raises only TypeError, when given one.\n"
    "\n"
    ">>> vx._build_features()[\"egraph\"]\n"
    "True")};

// Appends `name` to __all__ (created on first use), then sets the attribute.
// A failure of the first step is a broken invariant; of the second, an ordinary
// start-up error.
void add_named(PyObject* module, std::string_view name, PyObject* value) {
  // The length is passed explicitly because a string_view need not end in a null character. One
  // key object serves both the list entry and the attribute.
  Ref key = check(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // On the first call the missing __all__ raises an error, which must be cleared before the list
    // is created. The module then holds its own reference to the list, and later calls find it
    // there.
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) {
      PyErr_Clear();
      internal_fault("could not create the module's __all__");
    }
  }
  // The type test guards the append, which works only on real lists. Names enter __all__ in call
  // order, so it follows the order of kNames without the skipped entries.
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), key.get()) < 0) {
    PyErr_Clear();
    internal_fault(fmt::format("could not append {} to __all__", name));
  }
  if (PyObject_SetAttr(module, key.get(), value) != 0) throw ErrorSet{};
}

Ref constant_value(std::string_view name) {
  // The singletons are borrowed into an owning Ref, so both branches return a reference that the
  // caller can release in the same way.
  if (name == "HAS_EGRAPH") return Ref::borrow(built("simplify_egraph") ? Py_True : Py_False);
  // Any name other than HAS_EGRAPH gets the value 1. A new constant with another value needs its
  // own branch above, or it silently becomes 1.
  return check(PyLong_FromLong(1));  // RESULT_SCHEMA_VERSION, STEPS_SCHEMA_VERSION
}

// The position in kNames decides how a name is handled. Indices 0 to 289 are looked up among the
// registrations, and 290 to 292 are constants. A function or class added to the table must go
// before the constants, and kFirstConstant must grow with it.
void register_one(PyObject* module, PyObject* module_name, std::size_t index) {
  std::string_view name = kNames[index];
  if (index >= kFirstConstant) return add_named(module, name, constant_value(name).get());
  const Registration* r = find_registration(name);
  // A listed name without a registration is skipped without an error, so it appears neither as an
  // attribute nor in __all__.
  if (r == nullptr) return;  // not part of this build
  if (r->function != nullptr) {
    // The function object keeps the pointer to its PyMethodDef, so the registered definition must
    // live as long as the function does. The cast is needed because the C API takes a non-const
    // pointer, and the module is passed as the function's self.
    Ref fn = check(PyCFunction_NewEx(const_cast<PyMethodDef*>(r->function), module, module_name));
    return add_named(module, name, fn.get());
  }
  // For a class this call may be the first to build the type. Null means that building failed with
  // the Python error already set.
  PyObject* type = r->type();
  if (type == nullptr) throw ErrorSet{};
  add_named(module, name, type);
}

// Searches only the part before the constants. A function registered as HAS_EGRAPH would therefore
// count as unlisted and be reported, instead of being hidden by the constant of that name.
bool listed(std::string_view name) {
  return std::find(kNames.begin(), kNames.begin() + kFirstConstant, name) !=
         kNames.begin() + kFirstConstant;
}

// Everything that keeps the module from starting, joined; empty when all is well.
std::string start_up_faults() {
  std::string faults;
  // Puts the separator in front of every text but the first, so two faults read as "a; b" and none
  // leaves the string empty.
  auto add = [&](std::string_view text) {
    if (!faults.empty()) faults += "; ";
    faults += text;
  };
  for (const std::string& f : binding_faults()) add(f);
  if (auto dup = duplicate_registration(); !dup.empty())
    add(fmt::format("module name registered twice: {}", dup));
  // Checks one direction only. A registration missing from kNames is a fault, because the loop in
  // module_init would never reach it, while a listed name without a registration just means a
  // smaller build.
  for (const Registration& r : registrations()) {
    if (!listed(r.name))
      add(fmt::format("registered name missing from the module's list: {}", r.name));
  }
  return faults;
}

// Runs the registrations in order; the first failure ends it.
void module_init(PyObject* module) {
  // The tables are checked before anything is attached, so one message can name all the faults
  // found and no half-filled module results from them.
  if (std::string faults = start_up_faults(); !faults.empty()) internal_fault(faults);
  // Out of memory in GMP or FLINT throws std::bad_alloc (MemoryError), from
  // the first call on.
  flint::install_abort_handler();
  // The built-ins differentiate their arguments through core/diff.
  diff::install_argument_derivative();
  // Integration's shared tables, once here rather than inside a first call.
  engine::prepare_tables();
  // Made once and shared by all the functions, which carry it as their __module__.
  Ref module_name = check(PyUnicode_FromString("vortanix"));
  // Follows the table and not the order in which the registrars ran, because the order of static
  // initialisation across source files is not fixed.
  for (std::size_t i = 0; i < kNames.size(); ++i) register_one(module, module_name.get(), i);
  exc::install_qualified_names(module);
}

// The method table is null because register_one attaches every function itself. The state size is
// 0, since the module's state lives in the globals below.
PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT, "vortanix", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Cannot clash with a real owner, because start_up rejects negative interpreter ids before it
// compares.
constexpr std::int64_t kNoInterpreter = -1;
std::atomic<std::int64_t> g_owner{kNoInterpreter};
PyObject* g_module = nullptr;  // written once, under the interpreter lock

// Builds the module on the first call and returns the same object on later ones. The process
// belongs to the first interpreter that gets here, and the claim is not given up if the rest
// fails, so that interpreter can try again while others stay shut out.
PyObject* start_up() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  std::int64_t id = PyInterpreterState_GetID(interp);
  if (id < 0) throw ErrorSet{};
  std::int64_t expected = kNoInterpreter;
  // A failed exchange writes the current owner into expected. With owner 0, another call from
  // interpreter 0 leaves expected at 0 and goes on, while one from interpreter 1 sees 0 instead of
  // 1 and gets the ImportError.
  if (!g_owner.compare_exchange_strong(expected, id) && expected != id) {
    throw_error(PyExc_ImportError,
                "vortanix cannot be loaded into a second interpreter of the same process");
  }
  // The caller receives a reference of its own, so the one held by g_module stays in place.
  if (g_module != nullptr) return Ref::borrow(g_module).release();
  Ref module = check(PyModule_Create2(&kModuleDef, PYTHON_ABI_VERSION));
  // If this throws, the Ref drops the unfinished module and g_module stays null, so the next
  // attempt starts with a new one.
  module_init(module.get());
  // Stored only after module_init has succeeded. The global takes a second reference, separate
  // from the one returned, and keeps the module alive for the rest of the process.
  if (g_module == nullptr) g_module = Ref::borrow(module.get()).release();
  return module.release();
}

}  // namespace

// The span points at static storage, so it stays valid. It lists the full table, including names
// that register_one skips.
std::span<const std::string_view> module_names() { return kNames; }

}  // namespace vortanix::py

// The import system finds this function by its name, which must match the module name. It is
// called from C, so the guard turns an exception into a null return.
PyMODINIT_FUNC PyInit_vortanix(void) {
  return vortanix::py::guarded<PyObject*>(nullptr, [] { return vortanix::py::start_up(); });
}
