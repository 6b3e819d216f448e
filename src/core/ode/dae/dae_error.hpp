#pragma once
// The error of DAE index reduction; it reaches Python as ValueError with the
// message alone.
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
}  // namespace dae_error

class DaeError : public VariantError<dae_error::IndexTooHigh, dae_error::Inconsistent,
                                     dae_error::Differentiation> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

}  // namespace vortanix
