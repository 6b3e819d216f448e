// zeilberger's modular screens on FLINT's word-size arithmetic: the degree
// of a gcd after a Taylor shift, and the consistency of a linear system
// given by its columns (FLINT's reduced row echelon form).
#include "core/holonomic/telescope/zeilberger_modp.hpp"

#include <algorithm>
#include <cstddef>

#include "core/flint/nmod_linear.hpp"
#include "core/flint/nmod_mat.hpp"

namespace vortanix::zeilberger::detail {

int shifted_gcd_degree(const NmodPoly& a, const NmodPoly& b, std::uint64_t h) {
  NmodPoly shifted(fp::kPrime), g(fp::kPrime);
  flint::nmod_shift(shifted, b, h);
  NmodPoly::gcd(g, a, shifted);
  return static_cast<int>(g.degree());
}

bool columns_solvable(std::span<const NmodPoly> cols) {
  std::int64_t rows = 0;
  for (const NmodPoly& c : cols) rows = std::max(rows, c.length());
  NmodMat M(static_cast<std::uint64_t>(rows), cols.size(), fp::kPrime);
  for (std::size_t j = 0; j < cols.size(); ++j)
    for (std::int64_t i = 0; i < cols[j].length(); ++i)
      flint::nmod_mat_put(M, static_cast<std::uint64_t>(i), j, cols[j].get_coeff(i));
  return flint::nmod_augmented_solvable(M);
}

}  // namespace vortanix::zeilberger::detail
