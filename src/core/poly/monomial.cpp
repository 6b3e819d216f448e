/*
 * Answers small questions about monomials and expressions: divisibility within a list, whether a
 * rational polynomial is zero at a point, and where a target expression occurs in paired lists.
 * The functions keep no state, and the list search applies the pair test position by position.
 */
#include "core/poly/monomial.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/kernel/walk.hpp"

namespace vortanix::monomial {

bool no_other_divisor(const Exponents& m, std::span<const Exponents> list) {
  for (const Exponents& r : list) {
    // Duplicates of m do not count against it. For m = (2, 1), the entry (1) does, since 1 <= 2.
    if (r == m) continue;
    bool divides = true;
    for (std::size_t i = 0; i < std::min(r.size(), m.size()) && divides; ++i)
      divides = r[i] <= m[i];
    if (divides) return false;
  }
  return true;
}

bool vanishes_at(const std::map<Exponents, BigRat>& poly, std::span<const BigRat> values) {
  BigRat sum;
  for (const auto& [e, c] : poly) {
    BigRat term = c;
    for (std::size_t i = 0; i < e.size() && !term.is_zero(); ++i) {
      // Tested before the value is looked up, so a zero or missing value matters only where its
      // parameter occurs.
      if (e[i] == 0) continue;
      if (i >= values.size() || values[i].is_zero()) {
        term = BigRat();
        break;
      }
      // BigInt::pow refuses results past the size cap.
      term *= BigRat(values[i].num().pow(e[i]), values[i].den().pow(e[i]));
    }
    sum += term;
  }
  return sum.is_zero();
}

bool pair_mentions(const ExprPool& pool, std::pair<ExprId, ExprId> pair, ExprId target) {
  for (ExprId member : {pair.first, pair.second}) {
    // The member is compared here because the search below is given only its children.
    if (member == target) return true;
    const IdList kids = pool.children(member);
    if (expr::any_descendant_is(pool, kids, target)) return true;
  }
  return false;
}

std::vector<std::size_t> indices_mentioning(const ExprPool& pool, std::span<const ExprId> first,
                                            std::span<const ExprId> second, ExprId target) {
  std::vector<std::size_t> out;
  // Surplus entries of the longer list have no partner and are ignored.
  for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i)
    if (pair_mentions(pool, {first[i], second[i]}, target)) out.push_back(i);
  return out;
}

bool is_not_integer_one(const ExprPool& pool, ExprId id) {
  const BigInt* n = pool.integer_view(id);
  return n == nullptr || !(*n == 1L);
}

std::string triangular_refusal_text(std::uint64_t generators, std::uint64_t chain_length) {
  return fmt::format(
      "triangularize: the {} lex basis generators do not extract to a triangular set — the "
      "{}-polynomial chain does not generate an ideal containing them, so it cuts out a larger "
      "variety than the input system; refusing rather than returning an under-determined chain",
      generators, chain_length);
}

}  // namespace vortanix::monomial
