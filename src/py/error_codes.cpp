#include "py/error_codes.hpp"

#include <iterator>

#include "core/kernel/fault.hpp"
#include "py/exceptions.hpp"

namespace vortanix::py {

const ErrorRow& family_row(ErrorFamily f, std::size_t index) {
  std::span<const ErrorRow> rows = error_table(f);
  if (index >= rows.size()) internal_fault("error variant without a code table row");
  return rows[index];
}

namespace {
using ClassGetter = PyObject* (*)();

// In ErrorFamily order.
constexpr ClassGetter kFamilyClass[] = {
    exc::BudgetExceededError,  // Budget
    exc::IntegrationError,     // Integration
    exc::SolverError,          // PolySystem
    exc::HomotopyError,        // Homotopy
    exc::MatrixError,          // ZeroTest (the caller's matrix class in practice)
    exc::MatrixError,          // Matrix
    exc::EigenError,           // Eigen
    exc::LinearAlgebraError,   // LinAlg
    exc::LatticeError,         // Lattice
    exc::ProductError,         // Product
    exc::DepthLimitError,      // Depth
    exc::DiffError,            // Diff
    exc::ConversionError,      // PolyExpr
    exc::FactorError,          // Factor
    exc::ResultantError,       // Resultant
    exc::RealRootError,        // RealRoot
    exc::CadError,             // Cad
    exc::ModularError,         // Modular
    exc::NumberTheoryError,    // NumberTheory
    exc::SparseInterpError,    // SparseInterp
    exc::SparseGcdError,       // SparseGcd
    exc::SumError,             // Sum
    exc::HolonomicError,       // Holonomic
    exc::HolonomicError,       // ModRecurrence
    exc::HolonomicError,       // QHolonomic
    exc::HolonomicError,       // Telescoping2d
    exc::VortanixError,        // Ideal
    exc::ParamGroebnerError,   // ParamGb
    exc::SosError,             // Sos
    exc::ValidatedError,       // Validated
    exc::OdeError,             // OdeBuild
    exc::OdeError,             // OdeIntegration
    exc::IoError,              // PoolFile
};
static_assert(std::size(kFamilyClass) == kErrorFamilyCount);
}  // namespace

PyObject* family_class(ErrorFamily f) {
  auto i = static_cast<std::size_t>(f);
  if (i >= kErrorFamilyCount) internal_fault("unknown error family");
  return kFamilyClass[i]();
}

}  // namespace vortanix::py
