#include "py/errors.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/errors.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"
#include "py/bind/bind.hpp"
#include "py/error_codes.hpp"
#include "py/exceptions.hpp"

namespace vortanix::py {
namespace {

// Holds the interpreter lock for the conversion, taking it if this thread
// does not hold it already.
class HoldLock {
 public:
  HoldLock() : state_(PyGILState_Ensure()) {}
  ~HoldLock() { PyGILState_Release(state_); }
  HoldLock(const HoldLock&) = delete;
  HoldLock& operator=(const HoldLock&) = delete;

 private:
  PyGILState_STATE state_;
};

std::optional<std::string_view> as_optional(std::optional<std::string_view> r) { return r; }
std::optional<std::string_view> as_optional(std::string_view r) {
  if (r.empty()) return std::nullopt;
  return r;
}

// Engine texts may carry bytes from outside (a pool file's number text); a
// broken sequence must not turn the error report itself into a failure.
Ref utf8(std::string_view s) {
  return Ref(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

void set_attr_or_drop(PyObject* obj, const char* name, PyObject* value) {
  if (value == nullptr || PyObject_SetAttrString(obj, name, value) != 0) PyErr_Clear();
}

template <class E>
PyObject* raise_engine(PyObject* cls, const E& e) {
  return raise_coded(cls, e.code(), e.message(), as_optional(e.remediation()));
}

template <class E>
PyObject* raise_engine_locked(PyObject* (*cls)(), const E& e) {
  HoldLock lock;
  return raise_engine(cls(), e);
}

}  // namespace

std::string compose_error_message(std::string_view code, std::string_view message,
                                  std::optional<std::string_view> remediation) {
  if (remediation) return fmt::format("[{}] {}\nRemediation: {}", code, message, *remediation);
  return fmt::format("[{}] {}", code, message);
}

PyObject* raise_coded(PyObject* cls, std::string_view code, std::string_view message,
                      std::optional<std::string_view> remediation) {
  if (cls == nullptr) internal_fault("exception class missing for an engine error");
  Ref text = utf8(compose_error_message(code, message, remediation));
  if (!text) {
    PyErr_Clear();
    internal_fault("engine error text could not be converted");
  }
  Ref inst(PyObject_CallFunctionObjArgs(cls, text.get(), nullptr));
  if (!inst) {
    PyErr_Clear();
    internal_fault("exception instance could not be created");
  }
  Ref code_obj = utf8(code);
  set_attr_or_drop(inst.get(), "code", code_obj.get());
  if (remediation) {
    Ref rem = utf8(*remediation);
    set_attr_or_drop(inst.get(), "remediation", rem.get());
  } else {
    set_attr_or_drop(inst.get(), "remediation", Py_None);
  }
  set_attr_or_drop(inst.get(), "span", Py_None);
  PyErr_SetObject(cls, inst.get());
  return nullptr;
}

// ---------------------------------------------------------------- shared

PyObject* raise_budget_error(const BudgetError& e, PyObject* cls) {
  const ErrorRow& r = family_row(ErrorFamily::Budget, e.index());
  return raise_coded(cls, e.code(), e.message(), r.remediation_or_none());
}

PyObject* integration_error_class(const IntegrateError& e) {
  return e.is_budget() ? exc::BudgetExceededError() : exc::IntegrationError();
}

PyObject* raise_integration_error(const IntegrateError& e, PyObject* cls) {
  return raise_engine(cls, e);
}

PyObject* raise_with_remediation(std::string_view code, std::string_view message,
                                 std::string_view remediation) {
  return raise_coded(exc::VortanixError(), code, message, remediation);
}

PyObject* raise_solver_error(const PolySystemError& e, PyObject* cls) {
  return raise_engine(cls, e);
}

PyObject* raise_zero_test_error(const ZeroTestError& e, PyObject* cls) {
  return raise_engine(cls, e);
}

// ---------------------------------------------------------------- families

PyObject* raise_depth_error(const DepthLimit& e) {
  return raise_engine_locked(&exc::DepthLimitError, e);
}

PyObject* raise_pool_file_error(const PoolFileError& e) {
  return raise_engine_locked(&exc::IoError, e);
}

namespace {
PyObject* raise_report(PyObject* cls, const ErrorReport& r) {
  std::optional<std::string_view> rem;
  if (r.remediation) rem = *r.remediation;
  return raise_coded(cls, r.code, r.message, rem);
}
}  // namespace

PyObject* raise_matrix_error(const MatrixOpError& e) {
  HoldLock lock;
  return raise_report(exc::MatrixError(), report_with_zero_test(e));
}

PyObject* raise_eigen_error(const EigenOpError& e) {
  HoldLock lock;
  return raise_report(exc::EigenError(), report_with_zero_test(e));
}

PyObject* raise_linalg_error(const LinAlgError& e) {
  HoldLock lock;
  return raise_report(exc::LinearAlgebraError(), report_with_zero_test(e));
}

PyObject* raise_homotopy_error(const HomotopyOpError& e) {
  HoldLock lock;
  if (auto* s = e.get_if<homotopy_op_error::System>())
    return raise_solver_error(s->error, exc::SolverError());
  return raise_engine(exc::HomotopyError(), e);
}

PyObject* raise_lattice_error(const LatticeOpError& e) {
  return raise_engine_locked(&exc::LatticeError, e);
}
PyObject* raise_product_error(const ProductOpError& e) {
  return raise_engine_locked(&exc::ProductError, e);
}
PyObject* raise_cad_error(const CadOpError& e) { return raise_engine_locked(&exc::CadError, e); }
PyObject* raise_diff_error(const DiffOpError& e) { return raise_engine_locked(&exc::DiffError, e); }
PyObject* raise_poly_conversion_error(const PolyExprError& e) {
  return raise_engine_locked(&exc::ConversionError, e);
}
PyObject* raise_resultant_error(const ResultantOpError& e) {
  return raise_engine_locked(&exc::ResultantError, e);
}
PyObject* raise_real_root_error(const RealRootOpError& e) {
  return raise_engine_locked(&exc::RealRootError, e);
}
PyObject* raise_factor_error(const FlintFactorError& e) {
  return raise_engine_locked(&exc::FactorError, e);
}
PyObject* raise_modular_error(const ModularOpError& e) {
  return raise_engine_locked(&exc::ModularError, e);
}
PyObject* raise_number_theory_error(const NumberTheoryOpError& e) {
  return raise_engine_locked(&exc::NumberTheoryError, e);
}
PyObject* raise_sparse_interp_error(const SparseInterpOpError& e) {
  return raise_engine_locked(&exc::SparseInterpError, e);
}
PyObject* raise_sparse_gcd_error(const SparseGcdOpError& e) {
  return raise_engine_locked(&exc::SparseGcdError, e);
}
PyObject* raise_sum_error(const SumOpError& e) { return raise_engine_locked(&exc::SumError, e); }
PyObject* raise_zeilberger_error(const HolonomicOpError& e) {
  return raise_engine_locked(&exc::HolonomicError, e);
}
PyObject* raise_holonomic_error(const Telescoping2dError& e) {
  return raise_engine_locked(&exc::HolonomicError, e);
}
PyObject* raise_modular_recurrence_error(const ModRecurrenceError& e) {
  return raise_engine_locked(&exc::HolonomicError, e);
}
PyObject* raise_holonomic_sum_error(const QHolonomicError& e) {
  return raise_engine_locked(&exc::HolonomicError, e);
}

PyObject* raise_ideal_error(const IdealError& e) {
  HoldLock lock;
  return raise_report(exc::VortanixError(), report_with_refusal(e));
}

PyObject* raise_param_groebner_error(const ParamGbError& e) {
  return raise_engine_locked(&exc::ParamGroebnerError, e);
}
PyObject* raise_sos_error(const SosOpError& e) { return raise_engine_locked(&exc::SosError, e); }
PyObject* raise_validated_error(const EnclosureError& e) {
  return raise_engine_locked(&exc::ValidatedError, e);
}
PyObject* raise_ode_error(const OdeBuildError& e) { return raise_engine_locked(&exc::OdeError, e); }
PyObject* raise_ode_integration_error(const OdeIntegrationError& e) {
  return raise_engine_locked(&exc::OdeError, e);
}

PyObject* raise_pool_mismatch() {
  HoldLock lock;
  PyErr_SetString(exc::PoolError(),
                  "expressions belong to different ExprPool instances; combine only symbols and "
                  "values created from the same pool");
  return nullptr;
}

}  // namespace vortanix::py
