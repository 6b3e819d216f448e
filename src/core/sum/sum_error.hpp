#pragma once
// Errors of symbolic products, sums and the solving of linear recurrences.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace product_op_error {
struct UnsupportedShape {
  std::string text;
  friend bool operator==(const UnsupportedShape&, const UnsupportedShape&) = default;
};
struct FactorisationFailed {
  friend bool operator==(const FactorisationFailed&, const FactorisationFailed&) = default;
};
struct NonLinearFactor {
  friend bool operator==(const NonLinearFactor&, const NonLinearFactor&) = default;
};
struct BoundSubstitution {
  std::string text;
  friend bool operator==(const BoundSubstitution&, const BoundSubstitution&) = default;
};
}  // namespace product_op_error

// Symbolic products ("E-PROD-001".."004", one shared remediation).
class ProductOpError
    : public VariantError<product_op_error::UnsupportedShape, product_op_error::FactorisationFailed,
                          product_op_error::NonLinearFactor, product_op_error::BoundSubstitution> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace sum_op_error {
struct NotHypergeometric {
  std::string text;
  friend bool operator==(const NotHypergeometric&, const NotHypergeometric&) = default;
};
struct NotGosperSummable {
  friend bool operator==(const NotGosperSummable&, const NotGosperSummable&) = default;
};
struct BoundSubstitution {
  std::string text;
  friend bool operator==(const BoundSubstitution&, const BoundSubstitution&) = default;
};
}  // namespace sum_op_error

// Summation ("E-SUM-001".."003", one shared remediation).
class SumOpError
    : public VariantError<sum_op_error::NotHypergeometric, sum_op_error::NotGosperSummable,
                          sum_op_error::BoundSubstitution> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace recurrence_solve_error {
struct OrderUnsupported {
  std::uint64_t order;
  // Empty when the order is the cause; otherwise what about it is refused.
  std::string reason = {};
  friend bool operator==(const OrderUnsupported&, const OrderUnsupported&) = default;
};
struct InitialCount {
  std::uint64_t expected;
  std::uint64_t got;
  friend bool operator==(const InitialCount&, const InitialCount&) = default;
};
}  // namespace recurrence_solve_error

// Homogeneous linear recurrences of order one and two ("E-REC-001", "E-REC-002").
// OrderUnsupported carries the reason when the order itself is fine.
class RecurrenceSolveError : public VariantError<recurrence_solve_error::OrderUnsupported,
                                                 recurrence_solve_error::InitialCount> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace rsolve_error {
struct Malformed {
  std::string text;
  friend bool operator==(const Malformed&, const Malformed&) = default;
};
struct Nonlinear {
  friend bool operator==(const Nonlinear&, const Nonlinear&) = default;
};
struct NonPolynomialRhs {
  std::string text;
  friend bool operator==(const NonPolynomialRhs&, const NonPolynomialRhs&) = default;
};
struct Unsupported {
  std::string text;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct InitialValues {
  std::string text;
  friend bool operator==(const InitialValues&, const InitialValues&) = default;
};
}  // namespace rsolve_error

// The general recurrence solver ("E-RSOLVE-001".."005", one shared remediation).
class RsolveOpError : public VariantError<rsolve_error::Malformed, rsolve_error::Nonlinear,
                                          rsolve_error::NonPolynomialRhs, rsolve_error::Unsupported,
                                          rsolve_error::InitialValues> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(RecurrenceSolveError, "linear recurrence", LinearRecurrenceError);

VX_ERROR_TRAITS(RsolveOpError, "rsolve", RsolveError);

VX_ERROR_TRAITS(ProductOpError, "product", ProductError);

VX_ERROR_TRAITS(SumOpError, "sum", SumError);

}  // namespace vortanix
