/*
 * Solves a linear system over Q(x) by moving its rows and right-hand side into the dense layer's
 * generic field solver.
 */
#include "core/holonomic/telescope/qfrac_solve.hpp"

#include <utility>

#include "core/poly/dense/qx.hpp"

namespace vortanix {

std::optional<std::vector<QFrac>> solve_qfrac_system(std::vector<std::vector<QFrac>> rows,
                                                     std::vector<QFrac> rhs) {
  return dense::solve_system(dense::QxFracField{}, std::move(rows), std::move(rhs));
}

}  // namespace vortanix
