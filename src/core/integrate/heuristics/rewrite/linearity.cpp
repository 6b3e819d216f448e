// A sum term by term, or a product with an x-free factor (or its
// expanded terms), each piece through the whole driver.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <algorithm>
#include <vector>

#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

constexpr std::size_t kMaxTerms = 64;

}  // namespace

// A budget stop ends the stage; any other failure of a piece only ends
// that attempt.
RewriteOutcome by_linearity(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                     bool expand) {
  std::vector<ExprId> pieces;
  ExprId constant = pool.integer(1);
  if (auto s = pool.as_add(f)) {
    if (s->size() > kMaxTerms) return std::nullopt;
    pieces.assign(s->begin(), s->end());
  } else if (pool.as_mul(f)) {
    std::vector<ExprId> free, dependent;
    for (ExprId t : pool.mul_factors(f)) (free_of(t, x, pool) ? free : dependent).push_back(t);
    if (dependent.empty() || (free.empty() && !expand)) return std::nullopt;
    if (free.empty()) {
      // A product of sums: its expanded terms, if that splits it.
      const ExprId g = simplify::simplify_expanded(f, pool).value;
      auto s = pool.as_add(g);
      if (!s || s->size() > kMaxTerms) return std::nullopt;
      pieces.assign(s->begin(), s->end());
    } else {
      // Numeric factors every method takes in its stride.
      if (std::all_of(free.begin(), free.end(), [&](ExprId t) { return pool.as_rational(t); }))
        return std::nullopt;
      constant = free.size() == 1 ? free[0] : pool.mul(std::move(free));
      pieces.push_back(dependent.size() == 1 ? dependent[0] : pool.mul(std::move(dependent)));
    }
  } else {
    return std::nullopt;
  }
  if (expand && pool.as_add(f)) return std::nullopt;
  std::vector<ExprId> parts;
  for (ExprId t : pieces) {
    if (free_of(t, x, pool)) {
      parts.push_back(pool.mul({t, x}));
      continue;
    }
    auto r = integrate_nested(in, t, x, pool);
    if (!r) return std::nullopt;
    parts.push_back(r->value);
  }
  const ExprId sum = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
  const ExprId F = simplify::simplify(pool.mul({constant, sum}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_linearity_by_driver", f, F}}};
}

}  // namespace vortanix::engine::rewrite
