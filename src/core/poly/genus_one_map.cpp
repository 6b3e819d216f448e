/*
 * Solves the header's substitution for λ in rational arithmetic, then builds the second coordinate
 * from λ and u.
 */
#include "core/poly/genus_one_map.hpp"

namespace vortanix::elliptic {

std::optional<std::pair<BigRat, BigRat>> map_point(const GenusOneModel& model, const BigRat& x,
                                                   const BigRat& y) {
  const BigRat u = x - model.base_x;
  if (u.is_zero()) return std::nullopt;
  // Divides by u², hence the zero check first; base (0, 1), slope 0 and point (2, 5) give λ = 4/4
  // = 1.
  const BigRat lambda = ((y - model.base_y) - model.slope * u) / (u * u);
  const BigRat two(BigInt(2));
  BigRat big_y =
      two * (lambda * lambda - model.coef4) * u - model.coef3 + two * model.slope * lambda;
  return std::pair{lambda, std::move(big_y)};
}

}  // namespace vortanix::elliptic
