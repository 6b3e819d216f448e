#pragma once
// The point map of a genus-one curve model y² = Q(x) with a rational base
// point: the substitution y = y0 + s·u + λ·u², u = x − x0, sends a curve point
// to (λ, 2(λ² − e4)u − e3 + 2sλ) on a cubic model.
#include <optional>
#include <utility>

#include "core/kernel/number.hpp"

namespace vortanix {

// The fields of the genus-one model that the point map reads; the model is
// built by the algebraic integration code.
struct GenusOneModel {
  BigRat base_x;
  BigRat base_y;
  BigRat slope;
  BigRat coef3;
  BigRat coef4;
};

namespace elliptic {
// Nothing for x = x0 (the image is the point at infinity).
std::optional<std::pair<BigRat, BigRat>> map_point(const GenusOneModel& model, const BigRat& x,
                                                   const BigRat& y);
}  // namespace elliptic

}  // namespace vortanix
