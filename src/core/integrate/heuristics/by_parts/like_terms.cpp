// Rational coefficients of terms, like-term merging, and the number tests the
// integration code shares.
#include <algorithm>

#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/integrate/heuristics/by_parts/rebuild.hpp"

namespace vortanix {

// Tests numeric leaves and gathers terms that differ only in a rational coefficient.
// combine_like_terms visits sums bottom-up through rebuild, takes each term apart with
// split_coefficient and adds the coefficients of equal remainders.
bool integrate::is_zero_number(ExprId e, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(e)) return n->is_zero();
  if (const BigRat* q = pool.rational_view(e)) return q->is_zero();
  if (const BigFloat* f = pool.float_view(e)) return f->is_zero();
  return false;
}

// Only an Integer node can pass; a float equal to 1 gives false.
bool integrate::is_integer_one(ExprId e, const ExprPool& pool) {
  const BigInt* n = pool.integer_view(e);
  return n != nullptr && *n == 1L;
}

namespace by_parts {

// The result multiplies back to the term: 2·x·(1/3) gives (2/3, x), the number 5 gives (5, 1) and
// x gives (1, x). Floats are left in the remainder.
std::pair<BigRat, ExprId> split_coefficient(ExprId term, const ExprPool& pool) {
  const NodeKind k = pool.kind(term);
  if (k == NodeKind::Integer || k == NodeKind::Rational)
    return {*pool.as_rational(term), pool.integer(1)};
  if (auto m = pool.as_mul(term)) {
    BigRat c(BigInt(1));
    std::vector<ExprId> rest;
    for (ExprId f : *m) {
      const NodeKind fk = pool.kind(f);
      if (fk == NodeKind::Integer || fk == NodeKind::Rational)
        c = c * *pool.as_rational(f);
      else
        rest.push_back(f);
    }
    return {std::move(c), product_of(std::move(rest), pool)};
  }
  return {BigRat(BigInt(1)), term};
}

ExprId combine_like_terms(ExprId e, const ExprPool& pool) {
  return rebuild(e, pool, [&](ExprId node) -> ExprId {
    auto a = pool.as_add(node);
    if (!a) return node;
    std::vector<std::pair<ExprId, BigRat>> seen;
    for (ExprId t : *a) {
      auto [c, rest] = split_coefficient(t, pool);
      // Remainders match by node id. In 2·x + 5 + 3·x, the list becomes (x, 5), (1, 5), which is
      // written back as 5·x + 5.
      auto it = std::ranges::find_if(seen, [&](const auto& s) { return s.first == rest; });
      if (it != seen.end())
        it->second = it->second + c;
      else
        seen.emplace_back(rest, std::move(c));
    }
    std::vector<ExprId> terms;
    for (auto& [rest, c] : seen) {
      if (c.is_zero()) continue;
      if (integrate::is_integer_one(rest, pool))
        terms.push_back(pool.rational_of(c));
      else if (c == BigRat(BigInt(1)))
        terms.push_back(rest);
      else
        terms.push_back(pool.mul({pool.rational_of(c), rest}));
    }
    // Every coefficient cancelled, as in x − x.
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
  });
}

}  // namespace by_parts
}  // namespace vortanix
