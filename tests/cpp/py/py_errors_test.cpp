// Engine errors raised through the one generic raise_error, in an embedded
// interpreter: the class each trait names, the attributes and the text, and
// the hooks Python cannot reach on demand (budget marker, zero-test and
// refusal records).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/flint_error.hpp"
#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/qzeil/qzeil_error.hpp"
#include "core/ideal/ideal_error.hpp"
#include "core/integrate/integrate_error.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"
#include "core/lattice/lattice_error.hpp"
#include "core/matrix/matrix_error.hpp"
#include "core/modular/modular_error.hpp"
#include "core/ode/ode_error.hpp"
#include "core/poly/groebner/groebner_error.hpp"
#include "core/poly/poly_error.hpp"
#include "core/primitive/primitive_error.hpp"
#include "core/real/real_error.hpp"
#include "core/solver/solver_error.hpp"
#include "core/sum/sum_error.hpp"
#include "core/validated/validated_error.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py_embed.hpp"

namespace vortanix::py {
namespace {

// The exception a raise left set, read back through Python and cleared.
struct Raised {
  // The class's own __name__, which carries a Py prefix that the module attribute lacks:
  // vortanix.SumError is named PySumError.
  std::string class_name;
  bool is_module_class = false;  // exactly vortanix.<name>, not a subclass
  std::string text;
  // Empty when the attribute is None and also when it could not be read.
  std::optional<std::string> code, remediation;
  bool span_is_none = false;
};

std::optional<std::string> text_or_none(PyObject* o) {
  if (o == nullptr || o == Py_None) return std::nullopt;
  return testing::text_of(o);
}

// A test raises through raise_error, take() turns the pending exception into a plain Raised record
// and clears it, and expect_raised() compares that record with an ErrorReport. Each raise must be
// followed by its own take() before more Python code runs.
class RaiseError : public testing::Embedded {
 protected:
  Raised take(const char* expected_name) {
    Raised r;
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    // Fetching clears the error indicator and hands over the three references. It must come first,
    // since the eval below runs Python code, which must not start with an exception pending.
    PyErr_Fetch(&type, &value, &trace);
    // The fetched value may not be an instance of the class yet. Normalising makes it one, so that
    // code, remediation and span can be read from it.
    PyErr_NormalizeException(&type, &value, &trace);
    Ref t(type), v(value), tb(trace);
    if (!t || !v) {
      ADD_FAILURE() << "no exception set";
      return r;
    }
    Ref name(PyObject_GetAttrString(t.get(), "__name__"));
    r.class_name = testing::text_of(name.get());
    Ref module_class = eval(std::string("vortanix.") + expected_name);
    // Identity with the module's attribute, so a subclass or another class of the same name does
    // not pass.
    r.is_module_class = module_class.get() == t.get();
    r.text = testing::text_of(v.get());
    Ref code(PyObject_GetAttrString(v.get(), "code"));
    Ref rem(PyObject_GetAttrString(v.get(), "remediation"));
    Ref span(PyObject_GetAttrString(v.get(), "span"));
    // Reading an attribute that does not exist leaves an AttributeError behind, which would
    // otherwise make TearDown fail. The null reference then shows up as an empty field, or as a
    // span that is not None.
    PyErr_Clear();
    r.code = text_or_none(code.get());
    r.remediation = text_or_none(rem.get());
    r.span_is_none = span.get() == Py_None;
    return r;
  }

  // Raises through `raise`, then checks the class, the attributes and the text
  // against `want`.
  void expect_raised(const std::function<PyObject*()>& raise, const char* class_name,
                     const ErrorReport& want) {
    SCOPED_TRACE(std::string(class_name) + " " + want.code);
    // Raising returns null, the value by which a C function tells the interpreter that an
    // exception is set.
    EXPECT_EQ(raise(), nullptr);
    Raised got = take(class_name);
    EXPECT_EQ(got.class_name, std::string("Py") + class_name);
    EXPECT_TRUE(got.is_module_class);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.remediation, want.remediation);
    EXPECT_TRUE(got.span_is_none);
    // The text is rebuilt from the report's parts, and the remediation line is added only when
    // there is one.
    std::string text = "[" + want.code + "] " + want.message;
    if (want.remediation) text += "\nRemediation: " + *want.remediation;
    EXPECT_EQ(got.text, text);
  }

  template <class E>
  void expect_raised(const E& e, const char* class_name) {
    // The expected report comes from the same error object, so this checks that class, code and
    // text reach Python unchanged, not that the wording is right. Literal wording is checked in
    // the tests further down.
    expect_raised([&] { return raise_error(e); }, class_name, make_report(e));
  }
};

TEST_F(RaiseError, EachFamilyRaisesItsClass) {
  // Named because they are used more than once or wrapped: zero_den is raised by itself as a
  // ConversionError and again inside a CadOpError, where the class becomes CadError.
  PolySystemError system = poly_system_error::NotSquareSystem{};
  PolyExprError zero_den = poly_expr_error::ZeroDenominator{};
  using HK = HolonomicOpKind;
  expect_raised(BudgetError(BudgetError::StepLimit{10, 11}), "BudgetExceededError");
  expect_raised(IntegrateError(integrate_error::NonElementary{"exp(x^2)"}), "IntegrationError");
  expect_raised(system, "SolverError");
  expect_raised(HomotopyOpError(homotopy_op_error::TrackerFailed{"t=1"}), "HomotopyError");
  expect_raised(ZeroTestError("x - y", true), "MatrixError");
  expect_raised(MatrixOpError(matrix_op_error::NotSquare{}), "MatrixError");
  expect_raised(EigenOpError(eigen_op_error::IrreducibleDegree{5}), "EigenError");
  expect_raised(LinAlgError(lin_alg_error::Nullspace{}), "LinearAlgebraError");
  expect_raised(LatticeOpError(lattice_op_error::SwapLimit{9}), "LatticeError");
  expect_raised(ProductOpError(product_op_error::NonLinearFactor{}), "ProductError");
  expect_raised(DepthLimit{2101, 2048}, "DepthLimitError");
  expect_raised(DiffOpError(diff_op_error::UnknownFunction{"f"}), "DiffError");
  expect_raised(zero_den, "ConversionError");  // no remediation
  expect_raised(FlintFactorError(FlintFactorError::Tag::ModulusTooSmall), "FactorError");
  expect_raised(ResultantOpError(resultant_op_error::FlintFailed{}), "ResultantError");
  expect_raised(RealRootOpError(real_root_op_error::ZeroPolynomial{}), "RealRootError");
  expect_raised(CadOpError(cad_op_error::Cad{"deep"}), "CadError");
  expect_raised(CadOpError(cad_op_error::Poly{zero_den}), "CadError");  // the inner code
  expect_raised(ModularOpError(modular_op_error::InvalidModulus{12}), "ModularError");
  expect_raised(NumberTheoryOpError(number_theory_op_error::NeedsPrime{}), "NumberTheoryError");
  expect_raised(SparseInterpOpError(sparse_interp_op_error::RootsNotFound{}),
                "SparseInterpError");
  expect_raised(SparseGcdOpError(sparse_gcd_op_error::CrtFailed{"c"}), "SparseGcdError");
  expect_raised(SumOpError(sum_op_error::NotGosperSummable{}), "SumError");
  // Four error types of the holonomic engines share one Python class, so a caller has to tell them
  // apart by code and text.
  expect_raised(HolonomicOpError(HK::SearchExhausted, "s"), "HolonomicError");
  expect_raised(ModRecurrenceError(ModRecurrenceKind::WorkLimit, "w"), "HolonomicError");
  expect_raised(QHolonomicError(QHolonomicKind::Unsupported, "u"), "HolonomicError");
  expect_raised(Telescoping2dError(Telescoping2dKind::InvalidInput, "i"), "HolonomicError");
  // Ideal errors name the general VortanixError and not a class of their own.
  expect_raised(IdealError(ideal_error::NoGenerators{}), "VortanixError");
  expect_raised(ParamGbError(param_gb_error::ValueCount{2, 1}), "ParamGroebnerError");
  expect_raised(SosOpError(SosOpKind::Negative, "x=-1"), "SosError");
  expect_raised(EnclosureError(EnclosureKind::UnboundSymbol, "y"), "ValidatedError");
  expect_raised(OdeBuildError(ode_build_error::NotFirstOrder{}), "OdeError");
  expect_raised(OdeIntegrationError(ode_integration_error::NoState{}), "OdeError");
  expect_raised(PoolFileError(poolfile_error::Truncated{}), "IoError");
}

TEST_F(RaiseError, TextIsCodeMessageAndRemediationLine) {
  EXPECT_EQ(raise_error(LatticeOpError(lattice_op_error::RowLength{3, 4, 5})), nullptr);
  Raised got = take("LatticeError");
  // Spelled out in full, so that a change of wording or layout is noticed. The fields 3, 4 and 5
  // appear as row, length and expected dimension.
  EXPECT_EQ(got.text,
            "[E-LAT-002] row 3 has length 4; expected ambient dimension 5\n"
            "Remediation: pad or trim rows so every basis vector lies in ℤ^m for fixed m");
  EXPECT_EQ(raise_error(OdeIntegrationError(ode_integration_error::NoState{})), nullptr);
  got = take("OdeError");
  // With no remediation the text ends after the message, without a trailing newline or an empty
  // Remediation line.
  EXPECT_EQ(got.text, "[E-ODE-020] ODE system has no state variables");
  EXPECT_EQ(got.remediation, std::nullopt);
}

TEST_F(RaiseError, IntegrationBudgetMarkerRaisesTheBudgetClass) {
  // Each pair is seconds and nanoseconds: 250'000'000 ns is the 250ms limit, and 300'000'000 ns
  // the 300ms elapsed.
  BudgetError wall(BudgetError::WallClock{{0, 250'000'000}, {0, 300'000'000}});
  // The integration error carries the budget failure only as marked text, so raise_error has to
  // recognise the marker in the message to choose the class.
  IntegrateError marked = integrate_error::NotImplemented{budget::error_message(wall)};
  // The expected message has no [[budget]] marker but gains the prefix "integrate: ", and the
  // remediation is the budget error's own.
  expect_raised([&] { return raise_error(marked); }, "BudgetExceededError",
                {"E-BUDGET-001",
                 "integrate: [E-BUDGET-001] budget exceeded: wall-clock limit 250ms elapsed "
                 "(300ms elapsed)",
                 make_report(wall).remediation});
  // Marked but with an unknown code: the budget class, the integration code.
  IntegrateError odd = integrate_error::NotImplemented{"[[budget]][E-BUDGET-009] strange"};
  EXPECT_EQ(raise_error(odd), nullptr);
  Raised got = take("BudgetExceededError");
  EXPECT_EQ(got.class_name, "PyBudgetExceededError");
  EXPECT_EQ(got.code, "E-INT-001");
}

TEST_F(RaiseError, WrappedSystemErrorOfHomotopyRaisesSolverError) {
  PolySystemError system = poly_system_error::DegreeUnsupported{5};
  // The wrapper leaves no trace: class, code and text are those of the inner system error, not
  // HomotopyError.
  expect_raised([&] { return raise_error(HomotopyOpError(homotopy_op_error::System{system})); },
                "SolverError", make_report(system));
}

TEST_F(RaiseError, ACarriedZeroTestTurnsTheFamilyErrorIntoTheUndecidedTest) {
  // The three tests differ in expression, and entry also in its flag, so a report taken from the
  // wrong one would not match.
  const ZeroTestError det("a*d - b*c", true), entry("e", false), m("m", true);
  // the family's class, the carried test's code and text
  expect_raised([&] { return raise_error(LinAlgError(lin_alg_error::OutsideField{det})); },
                "LinearAlgebraError", make_report(det));
  // without one the error reports itself
  expect_raised(LinAlgError(lin_alg_error::OutsideField{}), "LinearAlgebraError");
  expect_raised([&] { return raise_error(EigenOpError(eigen_op_error::Eigenvectors{entry})); },
                "EigenError", make_report(entry));
  expect_raised([&] { return raise_error(MatrixOpError(matrix_op_error::SingularMatrix{m})); },
                "MatrixError", make_report(m));
}

TEST_F(RaiseError, IdealRefusalGivesTheRefusalCode) {
  EXPECT_EQ(raise_error(IdealError(ideal_error::Other{
                "primary decomposition not certified", ideal::RefusedOperation::PrimaryDecomposition})),
            nullptr);
  Raised got = take("VortanixError");
  EXPECT_EQ(got.class_name, "PyVortanixError");
  EXPECT_EQ(got.code, "E-IDEAL-006");
  // The rows are indexed from zero, so [5] is the sixth row, which must be the one for
  // E-IDEAL-006. Reordering the table breaks this line.
  EXPECT_EQ(got.remediation, std::string(ErrorTraits<IdealError>::rows()[5].remediation));
  // Cut at the first newline, which leaves out the remediation line already compared above.
  EXPECT_EQ(got.text.substr(0, got.text.find('\n')),
            "[E-IDEAL-006] primary decomposition not certified");
}

TEST_F(RaiseError, TakesTheLockWhenTheThreadDoesNotHoldIt) {
  // Releases the lock and detaches the thread state, so raise_error has to acquire the lock itself
  // before it touches a Python object.
  PyThreadState* saved = PyEval_SaveThread();
  int held = -1;
  PyObject* result = raise_error(SumOpError(sum_op_error::NotGosperSummable{}));
  // Asked before the state is restored, because afterwards the thread holds the lock in any case.
  // PyGILState_Check may be called without the lock.
  held = PyGILState_Check();
  PyEval_RestoreThread(saved);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(held, 0);  // released again afterwards
  // The exception is stored in the thread state, and this thread gets the same one back, so it is
  // still pending here. The restore has to come first, since take() calls Python.
  Raised got = take("SumError");
  EXPECT_EQ(got.code, "E-SUM-002");
}

TEST_F(RaiseError, EveryKindNamesTheClassAtItsPosition) {
  auto classes = exc::all();
  // The enum value is used as an index into this list, so the two must have the same length and
  // order. A class inserted in the middle of only one of them would shift every later kind to the
  // wrong class.
  ASSERT_EQ(classes.size(), kExceptionKindCount);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    PyObject* cls = exc::class_of(static_cast<ExceptionKind>(i));
    EXPECT_EQ(cls, classes[i].getter()) << classes[i].short_name;
    Ref module_class = eval("vortanix." + std::string(classes[i].short_name));
    // The third view of the same class: the attribute under its short name in the module must be
    // the identical type object, or an except clause in Python would not match what C++ raises.
    EXPECT_EQ(cls, module_class.get()) << classes[i].short_name;
  }
}

}  // namespace
}  // namespace vortanix::py
