#pragma once
// Errors of polynomial-system solving and of homotopy continuation.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace poly_system_error {
struct NotPolynomial {
  std::string text;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct DegreeUnsupported {
  std::uint64_t degree;
  friend bool operator==(const DegreeUnsupported&, const DegreeUnsupported&) = default;
};
struct NotSquareSystem {
  friend bool operator==(const NotSquareSystem&, const NotSquareSystem&) = default;
};
// A triangular set read off the lex basis whose ideal does not contain it.
struct TriangularRefusal {
  std::uint64_t generators;
  std::uint64_t chain_len;
  friend bool operator==(const TriangularRefusal&, const TriangularRefusal&) = default;
};
// An answer withheld: the exit check refuted it, or the method cannot give
// the complete solution set over the variables' domains.
struct Declined {
  std::string reason;
  friend bool operator==(const Declined&, const Declined&) = default;
};
}  // namespace poly_system_error

// Polynomial-system solving ("E-SOLVE-001".."005").
class PolySystemError
    : public VariantError<poly_system_error::NotPolynomial, poly_system_error::DegreeUnsupported,
                          poly_system_error::NotSquareSystem,
                          poly_system_error::TriangularRefusal, poly_system_error::Declined> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace homotopy_op_error {
struct System {
  PolySystemError error;
  friend bool operator==(const System&, const System&) = default;
};
struct PathBudgetExceeded {
  std::uint64_t paths;
  friend bool operator==(const PathBudgetExceeded&, const PathBudgetExceeded&) = default;
};
struct SingularJacobian {
  friend bool operator==(const SingularJacobian&, const SingularJacobian&) = default;
};
struct TrackerFailed {
  std::string text;
  friend bool operator==(const TrackerFailed&, const TrackerFailed&) = default;
};
}  // namespace homotopy_op_error

// Homotopy continuation ("E-HOMOTOPY-002".."004"; System takes the E-SOLVE codes).
class HomotopyOpError
    : public VariantError<homotopy_op_error::System, homotopy_op_error::PathBudgetExceeded,
                          homotopy_op_error::SingularJacobian, homotopy_op_error::TrackerFailed> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(PolySystemError, "polynomial system", SolverError);

// Rows from the second variant on: the wrapped system error keeps its own.
// The wrapped system error raises as a solver error.
VX_ERROR_TRAITS(HomotopyOpError, "homotopy", HomotopyError,
                static ExceptionKind exception_for(const HomotopyOpError& e) {
                  return e.is<homotopy_op_error::System>() ? ExceptionKind::SolverError
                                                           : exception;
                });

}  // namespace vortanix
