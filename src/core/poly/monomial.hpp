#pragma once
// Small rules on exponent vectors and expressions that the ideal, DAE and
// product code share, and the refusal text of the triangular decomposition.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "support/exponents.hpp"

namespace vortanix::monomial {

// No key has a nonzero entry at a listed position (missing entries are 0).
template <class Coeff>
bool free_of_positions(const std::map<Exponents, Coeff>& poly,
                       std::span<const std::uint64_t> positions) {
  for (const auto& [key, c] : poly)
    for (std::uint64_t p : positions)
      if (p < key.size() && key[p] != 0) return false;
  return true;
}

// No vector r ≠ m of the list divides m (r[i] ≤ m[i] where both have entries).
bool no_other_divisor(const Exponents& m, std::span<const Exponents> list);

// The parameter polynomial is exactly 0 at the point (one value per
// parameter; a missing value counts as 0).
bool vanishes_at(const std::map<Exponents, BigRat>& poly, std::span<const BigRat> values);
template <class Record>
requires requires(const Record& r) { r.poly; }
bool vanishes_at(const Record& record, std::span<const BigRat> values) {
  return vanishes_at(record.poly, values);
}

// first is target or contains it, else the same for second.
bool pair_mentions(const ExprPool& pool, std::pair<ExprId, ExprId> pair, ExprId target);
// The indices i, ascending, at which (first[i], second[i]) mentions target.
std::vector<std::size_t> indices_mentioning(const ExprPool& pool, std::span<const ExprId> first,
                                            std::span<const ExprId> second, ExprId target);

// False only for the Integer 1.
bool is_not_integer_one(const ExprPool& pool, ExprId id);

// The triangular decomposition's refusal of a lex basis.
std::string triangular_refusal_text(std::uint64_t generators, std::uint64_t chain_length);

}  // namespace vortanix::monomial
