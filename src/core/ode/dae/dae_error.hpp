#pragma once
// The error of DAE index reduction; it reaches Python as ValueError with the
// message alone.
#include <cstdint>
#include <string>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace dae_error {
struct IndexTooHigh {
  friend bool operator==(const IndexTooHigh&, const IndexTooHigh&) = default;
};
struct Inconsistent {
  friend bool operator==(const Inconsistent&, const Inconsistent&) = default;
};
struct Differentiation {
  std::string text;
  friend bool operator==(const Differentiation&, const Differentiation&) = default;
};
// The reduced system's Jacobian in its highest derivatives is singular
// (shown_singular) or was not shown nonsingular: the structural count
// `index` need not be the differentiation index.
struct SingularJacobian {
  std::uint64_t index;
  bool shown_singular;
  friend bool operator==(const SingularJacobian&, const SingularJacobian&) = default;
};
}  // namespace dae_error

class DaeError : public VariantError<dae_error::IndexTooHigh, dae_error::Inconsistent,
                                     dae_error::Differentiation, dae_error::SingularJacobian> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

}  // namespace vortanix
