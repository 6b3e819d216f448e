#pragma once
// Exact linear programs over the rationals: minimise c·x subject to equality
// rows and x >= 0, by the two-phase primal simplex method on a dense tableau
// with Bland's rule (no cycling). Every pivot polls the budget.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::lp {

enum class LpStatus : std::uint8_t { Optimal, Infeasible, Unbounded, IterationLimit };

struct LpResult {
  LpStatus status = LpStatus::Infeasible;
  std::vector<BigRat> x;  // Optimal: one value per variable
};

struct LinearProgram {
  std::size_t n = 0;
  std::vector<std::vector<BigRat>> rows;  // a·x = b, each of length n
  std::vector<BigRat> rhs;
  std::vector<BigRat> objective;  // empty: feasibility only

  LpResult solve(std::uint64_t max_pivots = 100000) const;
};

}  // namespace vortanix::lp
