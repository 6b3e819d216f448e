#pragma once
// Linear recurrences with constant rational coefficients and a polynomial
// right-hand side, solved in closed form from the characteristic roots.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/dense/dense_q.hpp"
#include "core/sum/sum_error.hpp"

namespace vortanix::rsolve {

// The largest order (distance between the extreme shifts) the solver takes.
inline constexpr std::uint64_t kMaxOrder = 1024;

// a_0·f(n) + a_1·f(n−1) + … + a_d·f(n−d) = rhs(n), a_0 = 1.
struct NormalizedRecurrence {
  ExprId variable = 0;
  std::int64_t top_shift = 0;
  std::vector<BigRat> coeffs;
  RatUniPoly rhs;
  std::uint64_t order() const { return coeffs.size() - 1; }
};

std::expected<NormalizedRecurrence, RsolveOpError> normalize(const ExprPool& pool, ExprId equation,
                                                             ExprId n, std::string_view seq_name);

// The closed form of the sequence `seq_name` with `equation` = 0; with
// initial values the free constants are fitted (orders 1 and 2). Free
// constants are named C0, C1, … skipping names the equation uses.
std::expected<ExprId, RsolveOpError> solve(
    const ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
    const std::optional<std::map<std::int64_t, ExprId>>& initials);

// g with its free constants set to sample values satisfies rec at a few
// indices in double precision; true also when the sampler cannot evaluate g.
bool satisfies_numerically(const ExprPool& pool, const NormalizedRecurrence& rec, ExprId g,
                           const std::vector<ExprId>& constants);

// Positive divisors of |m|, ascending; [1] for |m| ≤ 1.
std::vector<BigInt> positive_divisors(const BigInt& m);

}  // namespace vortanix::rsolve

namespace vortanix::recurrence {

// c_0·a(n) + c_1·a(n+1) [+ c_2·a(n+2)] = 0 from a(0) [, a(1)].
std::expected<ExprId, RecurrenceSolveError> solve_homogeneous(const ExprPool& pool, ExprId n,
                                                              const std::vector<BigRat>& coeffs,
                                                              const std::vector<ExprId>& initials);

}  // namespace vortanix::recurrence
