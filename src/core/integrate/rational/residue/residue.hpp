#pragma once
// The residue of a rational function of one variable over Q at a point of
// Q(i), exactly.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/gaussian.hpp"

namespace vortanix {

class ResidueError {
 public:
  enum class Kind : std::uint8_t {
    NotRational = 0,
    ZeroDenominator = 1,
    PoleOrderTooHigh = 2,
    DivisionByZero = 3,
  };
  Kind kind;
  std::uint32_t order = 0;  // PoleOrderTooHigh only

  std::size_t index() const { return static_cast<std::size_t>(kind); }
  VX_ERROR_TABLE_ACCESS;
  friend bool operator==(const ResidueError&, const ResidueError&) = default;
};

VX_ERROR_TRAITS(ResidueError, "residue", VortanixError);

namespace residue {

inline constexpr std::uint32_t kMaxPoleOrder = 32;

// re + im·I with I the complex symbol "I".
ExprId gauss_to_expr(const GaussRational& z, const ExprPool& pool);

// Res_{x=a} f for f a rational function of x over Q.
std::expected<ExprId, ResidueError> rational_residue(ExprId f, ExprId x, GaussRational a,
                                                     const ExprPool& pool);

}  // namespace residue
}  // namespace vortanix
