#include "py/error_codes.hpp"

#include "core/kernel/fault.hpp"
#include "py/exceptions.hpp"

namespace vortanix::py {

const ErrorRow& family_row(ErrorFamily f, std::size_t index) {
  std::span<const ErrorRow> rows = error_table(f);
  if (index >= rows.size()) internal_fault("error variant without a code table row");
  return rows[index];
}

PyObject* family_class(ErrorFamily f) {
  using F = ErrorFamily;
  switch (f) {
    case F::Budget: return exc::BudgetExceededError();
    case F::Integration: return exc::IntegrationError();
    case F::PolySystem: return exc::SolverError();
    case F::Homotopy: return exc::HomotopyError();
    case F::ZeroTest: return exc::MatrixError();
    case F::Matrix: return exc::MatrixError();
    case F::Eigen: return exc::EigenError();
    case F::LinAlg: return exc::LinearAlgebraError();
    case F::Lattice: return exc::LatticeError();
    case F::Product: return exc::ProductError();
    case F::Depth: return exc::DepthLimitError();
    case F::Diff: return exc::DiffError();
    case F::PolyExpr: return exc::ConversionError();
    case F::Factor: return exc::FactorError();
    case F::Resultant: return exc::ResultantError();
    case F::RealRoot: return exc::RealRootError();
    case F::Cad: return exc::CadError();
    case F::Modular: return exc::ModularError();
    case F::NumberTheory: return exc::NumberTheoryError();
    case F::SparseInterp: return exc::SparseInterpError();
    case F::SparseGcd: return exc::SparseGcdError();
    case F::Sum: return exc::SumError();
    case F::Holonomic:
    case F::ModRecurrence:
    case F::QHolonomic:
    case F::Telescoping2d: return exc::HolonomicError();
    case F::Ideal: return exc::VortanixError();
    case F::ParamGb: return exc::ParamGroebnerError();
    case F::Sos: return exc::SosError();
    case F::Validated: return exc::ValidatedError();
    case F::OdeBuild:
    case F::OdeIntegration: return exc::OdeError();
    case F::PoolFile: return exc::IoError();
  }
  internal_fault("unknown error family");
}

}  // namespace vortanix::py
