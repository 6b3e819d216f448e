/*
 * Rebuilds an expression from a polynomial's exponent vectors and coefficients, pairing slot i
 * with vars[i] and adding up one product per term.
 */
#include "core/solver/mod.hpp"

#include "core/solver/views.hpp"

namespace vortanix::solver {

std::optional<ExprId> to_expr(const GbPoly& p, std::span<const ExprId> vars, const ExprPool& pool) {
  std::vector<ExprId> terms;
  const BigRat one(BigInt(1));
  for (const auto& [e, c] : p.terms) {
    std::vector<ExprId> factors;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      // Zero exponents were skipped above, so only a slot really in use beyond vars fails the
      // conversion.
      if (i >= vars.size()) return std::nullopt;
      factors.push_back(e[i] == 1 ? vars[i] : pool.pow(vars[i], pool.integer_i64(e[i])));
    }
    // A coefficient of one is left out of a product, but the constant term 1 has no factors and
    // must still produce a node.
    if (c == one && !factors.empty()) {
      terms.push_back(factors.size() == 1 ? factors.front() : pool.mul(std::move(factors)));
      continue;
    }
    const ExprId coef = rational_to_expr(c, pool);
    if (factors.empty()) {
      terms.push_back(coef);
    } else {
      factors.insert(factors.begin(), coef);
      terms.push_back(pool.mul(std::move(factors)));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace vortanix::solver
