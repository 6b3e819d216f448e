#pragma once
// Engine errors to Python exceptions. Each raise_* function builds an instance
// of the family's class with the message "[CODE] message" (plus a line
// "Remediation: ..." when the variant has one), sets `code`, `remediation` and
// `span` on it, makes it the current exception and returns nullptr, so a
// binding ends with `return raise_matrix_error(e);` (or raises, then throws
// ErrorSet from bind.hpp).
//
// The family conversions take the interpreter lock themselves when the calling
// thread does not hold it; the shared ones marked "caller holds the lock"
// (budget, integration, residue, solver, zero test) rely on the caller.
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

namespace vortanix {
class BudgetError;
struct DepthLimit;
class PoolFileError;
class ZeroTestError;
class MatrixOpError;
class EigenOpError;
class LinAlgError;
class LatticeOpError;
class ProductOpError;
class HomotopyOpError;
class PolySystemError;
class CadOpError;
class DiffOpError;
class PolyExprError;
class ResultantOpError;
class RealRootOpError;
class FlintFactorError;
class ModularOpError;
class NumberTheoryOpError;
class SparseInterpOpError;
class SparseGcdOpError;
class IntegrateError;
class SumOpError;
class HolonomicOpError;
class Telescoping2dError;
class ModRecurrenceError;
class QHolonomicError;
class IdealError;
class ParamGbError;
class SosOpError;
class EnclosureError;
class OdeBuildError;
class OdeIntegrationError;
}  // namespace vortanix

namespace vortanix::py {

// "[code] message", then "\nRemediation: remediation" when there is one.
std::string compose_error_message(std::string_view code, std::string_view message,
                                  std::optional<std::string_view> remediation);

// The common step: calls `cls` with the composed text, sets code, remediation
// (None when absent) and span (None), raises it; returns nullptr. Caller holds
// the lock.
PyObject* raise_coded(PyObject* cls, std::string_view code, std::string_view message,
                      std::optional<std::string_view> remediation);

// --- shared conversions: the caller chooses the class and holds the lock ---
PyObject* raise_budget_error(const BudgetError& e, PyObject* cls);
// `cls` is normally integration_error_class(e).
PyObject* raise_integration_error(const IntegrateError& e, PyObject* cls);
// BudgetExceededError when the error carries the budget marker, else IntegrationError.
PyObject* integration_error_class(const IntegrateError& e);
// A residue refusal: VortanixError with the caller's code, message and remediation.
PyObject* raise_with_remediation(std::string_view code, std::string_view message,
                                 std::string_view remediation);
PyObject* raise_solver_error(const PolySystemError& e, PyObject* cls);
PyObject* raise_zero_test_error(const ZeroTestError& e, PyObject* cls);

// --- family conversions: fixed class, take the lock when needed ---
PyObject* raise_depth_error(const DepthLimit& e);          // DepthLimitError
PyObject* raise_pool_file_error(const PoolFileError& e);   // IoError
PyObject* raise_matrix_error(const MatrixOpError& e);      // MatrixError (zero-test hook)
PyObject* raise_eigen_error(const EigenOpError& e);        // EigenError (zero-test hook)
PyObject* raise_linalg_error(const LinAlgError& e);        // LinearAlgebraError (zero-test hook)
PyObject* raise_homotopy_error(const HomotopyOpError& e);  // HomotopyError / SolverError
PyObject* raise_lattice_error(const LatticeOpError& e);    // LatticeError
PyObject* raise_product_error(const ProductOpError& e);    // ProductError
PyObject* raise_cad_error(const CadOpError& e);            // CadError
PyObject* raise_diff_error(const DiffOpError& e);          // DiffError
PyObject* raise_poly_conversion_error(const PolyExprError& e);          // ConversionError
PyObject* raise_resultant_error(const ResultantOpError& e);             // ResultantError
PyObject* raise_real_root_error(const RealRootOpError& e);              // RealRootError
PyObject* raise_factor_error(const FlintFactorError& e);                // FactorError
PyObject* raise_modular_error(const ModularOpError& e);                 // ModularError
PyObject* raise_number_theory_error(const NumberTheoryOpError& e);      // NumberTheoryError
PyObject* raise_sparse_interp_error(const SparseInterpOpError& e);      // SparseInterpError
PyObject* raise_sparse_gcd_error(const SparseGcdOpError& e);            // SparseGcdError
PyObject* raise_sum_error(const SumOpError& e);                         // SumError
PyObject* raise_zeilberger_error(const HolonomicOpError& e);            // HolonomicError
PyObject* raise_holonomic_error(const Telescoping2dError& e);           // HolonomicError
PyObject* raise_modular_recurrence_error(const ModRecurrenceError& e);  // HolonomicError
PyObject* raise_holonomic_sum_error(const QHolonomicError& e);          // HolonomicError
PyObject* raise_ideal_error(const IdealError& e);             // VortanixError (refusal hook)
PyObject* raise_param_groebner_error(const ParamGbError& e);  // ParamGroebnerError
PyObject* raise_sos_error(const SosOpError& e);               // SosError
PyObject* raise_validated_error(const EnclosureError& e);     // ValidatedError
PyObject* raise_ode_error(const OdeBuildError& e);            // OdeError
PyObject* raise_ode_integration_error(const OdeIntegrationError& e);  // OdeError

// PoolError "expressions belong to different ExprPool instances; ..." with no
// code, remediation or span attribute.
PyObject* raise_pool_mismatch();

}  // namespace vortanix::py
