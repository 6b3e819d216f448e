// Expressions of parametric polynomials, built with the pool's constructors.
#include "core/poly/groebner/param_expr.hpp"

#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix {

namespace {

// The powers of one exponent vector's named positions; none past the names.
std::optional<std::vector<ExprId>> power_factors(const Exponents& e, std::span<const ExprId> names,
                                                 const ExprPool& pool) {
  // Each factor stands for one non-zero exponent: (2, 0, 1) over x, y, z gives x^2 and z. An
  // all-zero vector gives an empty list, which callers must fill before they build a product.
  std::vector<ExprId> factors;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] == 0) continue;
    // The zero test comes first, so an exponent vector longer than the names is accepted as long
    // as its extra positions are zero.
    if (i >= names.size()) return std::nullopt;
    factors.push_back(e[i] == 1 ? names[i] : pool.pow(names[i], pool.integer_i64(e[i])));
  }
  return factors;
}

// The list must not be empty. Callers keep this by inserting the coefficient whenever no power is
// left, and a single factor is returned as it is.
ExprId product(std::vector<ExprId> factors, const ExprPool& pool) {
  return factors.size() == 1 ? factors.front() : pool.mul(std::move(factors));
}

ExprId sum(std::vector<ExprId> terms, const ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace

std::optional<ExprId> sparse_poly_to_expr(const std::map<Exponents, BigInt>& terms,
                                          std::span<const ExprId> names, const ExprPool& pool) {
  std::vector<ExprId> out;
  for (const auto& [e, c] : terms) {
    auto factors = power_factors(e, names, pool);
    if (!factors) return std::nullopt;
    // A constant term keeps its coefficient even when it is 1, since its factor list would
    // otherwise be empty. With names {x}, the terms {(0): 1, (2): 3} become 1 and 3·x^2, in the
    // map's order.
    if (factors->empty() || c != 1) factors->insert(factors->begin(), pool.integer_big(c));
    out.push_back(product(std::move(*factors), pool));
  }
  return sum(std::move(out), pool);
}

namespace bindings {

std::optional<ExprId> param_coeff_to_expr(const ParamRatFn& c, std::span<const ExprId> params,
                                          const ExprPool& pool) {
  auto num = sparse_poly_to_expr(c.num.terms, params, pool);
  if (!num) return std::nullopt;
  // Only the denominator 1 is dropped. A constant one such as 2 still gives num · 2^−1.
  if (ParamPoly::is_one(c.den)) return num;
  auto den = sparse_poly_to_expr(c.den.terms, params, pool);
  if (!den) return std::nullopt;
  return pool.mul({*num, pool.pow(*den, pool.integer(-1))});
}

std::optional<ExprId> poly_terms_to_expr(const std::map<Exponents, ParamRatFn>& terms,
                                         std::span<const ExprId> vars,
                                         std::span<const ExprId> params, const ExprPool& pool) {
  std::vector<ExprId> out;
  for (const auto& [e, c] : terms) {
    auto coef = param_coeff_to_expr(c, params, pool);
    if (!coef) return std::nullopt;
    auto factors = power_factors(e, vars, pool);
    if (!factors) return std::nullopt;
    if (factors->empty() || !ParamRatFn::is_one(c)) factors->insert(factors->begin(), *coef);
    out.push_back(product(std::move(*factors), pool));
  }
  return sum(std::move(out), pool);
}

}  // namespace bindings

}  // namespace vortanix
