// c·P(x)·(a·x + b)^(−k) by Taylor's formula at the root of the linear
// denominator, for constants a, b of any kind.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <vector>

#include "core/diff/diff.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- c·P(x)·(a·x + b)^(−k) with P a polynomial and a, b any constants:
// P = Σ d_j·L^j by Taylor's formula at the root of L, then termwise.
constexpr std::int64_t kMaxTaylorDegree = 32;

}  // namespace

// Splits the product into x-free constants, the one power L^(−k) and polynomial factors multiplied
// into P, then adds one term for each nonzero derivative of P at the root x0 = −b/a. For x^2·(x +
// 1)^(−2), x0 = −1 and the d_j are 1, −2 and 1, giving −1/L − 2·log(L) + L.
RewriteOutcome linear_denominator(const integrate::Integrator& in, ExprId f, ExprId x,
                           const ExprPool& pool) {
  if (!pool.as_mul(f)) return std::nullopt;
  std::vector<ExprId> constants, poly;
  std::optional<std::pair<ExprId, std::int64_t>> den;
  for (ExprId t : pool.mul_factors(f)) {
    if (free_of(t, x, pool)) {
      constants.push_back(t);
      continue;
    }
    if (auto p = pool.as_pow(t)) {
      auto k = pool.small_integer(p->second);
      if (k && *k < 0 && *k >= -kMaxTaylorDegree && as_linear(p->first, x, pool)) {
        // Just one linear power is handled; a second one ends the attempt, even if it has the same
        // base.
        if (den) return std::nullopt;
        den = std::pair{p->first, -*k};
        continue;
      }
    }
    if (!is_polynomial_in(t, x, pool)) return std::nullopt;
    poly.push_back(t);
  }
  if (!den) return std::nullopt;
  const auto [L, k] = *den;
  const auto [a, b] = *as_linear(L, x, pool);
  const ExprId x0 = simplify::simplify(neg(pool, pool.mul({b, inv(pool, a)})), pool).value;
  ExprId p = poly.empty()       ? pool.integer(1)
             : poly.size() == 1 ? poly[0]
                                : pool.mul(std::move(poly));
  std::vector<ExprId> terms;
  BigInt factorial(1);
  for (std::int64_t j = 0;; ++j) {
    budget::poll();
    p = simplify::simplify_expanded(p, pool).value;
    // Differentiation lowers the degree each round, so a P of degree n leaves the loop here after
    // n + 1 terms. The literal zero test relies on the expansion just above.
    if (auto z = pool.integer_view(p); z && z->is_zero()) break;
    // Reached only while the derivative is still nonzero, so degree 32 passes and 33 is refused.
    if (j > kMaxTaylorDegree) return std::nullopt;
    if (j > 0) factorial *= BigInt(static_cast<long>(j));
    // d_j = P⁽ʲ⁾(x₀) / (j!·aʲ)
    const ExprId d =
        pool.mul({pool.substitute(p, {{x, x0}}), pool.rational_big(BigInt(1), factorial),
                  pool.pow(a, pool.integer_i64(-j))});
    // d_j·L^j over L^k leaves L^(j − k). Its antiderivative in L needs the log at e = −1, where
    // 1/(e + 1) would divide by zero.
    const std::int64_t e = j - k;
    const ExprId antider =
        e == -1 ? pool.func("log", {L})
                : pool.mul({pool.pow(L, pool.integer_i64(e + 1)), pool.rational_i64(1, e + 1)});
    // The factor 1/a comes from dx = dL/a, since antider integrates with respect to L.
    terms.push_back(pool.mul({d, inv(pool, a), antider}));
    auto dp = diff::diff(p, x, pool);
    if (!dp) return std::nullopt;
    p = dp->value;
  }
  // Empty only when P itself simplifies to zero in the first round.
  if (terms.empty()) return std::nullopt;
  constants.push_back(pool.add(std::move(terms)));
  const ExprId F = simplify::simplify(pool.mul(std::move(constants)), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_linear_denominator_taylor", f, F}}};
}

}  // namespace vortanix::engine::rewrite
