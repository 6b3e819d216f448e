/*
 * Gives the decomposition one error type over three causes, which callers tell apart by
 * alternative and print through message().
 */
#pragma once
// The error of differential-algebra decomposition.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace rosenfeld_groebner_error {
// The text is the error of the total derivative, passed on unchanged.
struct Differentiation {
  std::string text;
  friend bool operator==(const Differentiation&, const Differentiation&) = default;
};
struct NotPolynomial {
  std::string text;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
// Carries no data, so two of these compare equal.
struct EmptySystem {
  friend bool operator==(const EmptySystem&, const EmptySystem&) = default;
};
}  // namespace rosenfeld_groebner_error

// Differential-algebra decomposition; `rosenfeld_groebner` owns its codes.
class RosenfeldGroebnerError : public VariantError<rosenfeld_groebner_error::Differentiation,
                                                   rosenfeld_groebner_error::NotPolynomial,
                                                   rosenfeld_groebner_error::EmptySystem> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

}  // namespace vortanix
