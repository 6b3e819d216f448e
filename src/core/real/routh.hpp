#pragma once
// Routh–Hurwitz tables of a characteristic polynomial whose coefficients may
// hold parameters: the first column of the Routh array and the stability
// condition, read as "the first column keeps one sign".
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"
#include "core/real/real_error.hpp"

namespace vortanix::routh {

struct RouthTable {
  std::vector<ExprId> first_column;  // top to bottom, degree + 1 entries
  Formula condition;
  std::uint32_t degree = 0;
};

// The polynomial is a sum of monomials in `var` (not expanded first), of
// degree at most 24. A numeric leading coefficient fixes the sign every entry
// must have (entries equal to that sign's unit add no atom); a symbolic one
// gives (all > 0) ∨ (all < 0). A pivot that is identically zero is refused.
std::expected<RouthTable, CadOpError> routh_hurwitz(ExprId poly, ExprId var, const ExprPool& pool);

bool is_free_of(ExprId expr, ExprId var, const ExprPool& pool);
// (is polynomial, degree) of the unexpanded expression.
std::pair<bool, std::uint32_t> degree_in(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace vortanix::routh
