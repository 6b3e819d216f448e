/*
 * Rewrites a special function applied to a literal number into a constant expression, such as
 * gamma(5) into 24. The dispatcher matches the head's name and hands the chosen helper args[0]
 * alone, so later arguments have no effect. Each helper reads the node through the pool's typed
 * views and gives up unless it finds a literal it accepts, which leaves symbolic arguments
 * untouched. Results are built in the same pool.
 */
#include "core/primitive/builtin_simplify.hpp"

#include <cmath>
#include <numbers>

namespace vortanix::primitive {
namespace {

// The Integer value of a node when it lies in [lo, hi].
std::optional<long> small_integer(ExprId id, const ExprPool& pool, long lo, long hi) {
  const BigInt* n = pool.integer_view(id);
  // The range is tested on the BigInt itself, before narrowing, so a huge literal is refused
  // rather than truncated.
  if (n == nullptr || *n < lo || *n > hi) return std::nullopt;
  return static_cast<long>(n->to_i64());
}

// (n − 1)! for 1 ≤ n ≤ 21.
std::optional<ExprId> gamma(ExprId a, const ExprPool& pool) {
  const auto n = small_integer(a, pool, 1, 21);
  if (!n) return std::nullopt;
  std::int64_t f = 1;
  // The bound of 21 on n matters here: 20! = 2432902008176640000 still fits in 64 bits, 21! does
  // not.
  for (long i = 2; i < *n; ++i) f *= i;
  return pool.integer_i64(f);
}

// W(0) = 0 and W(−1/e) = −1, the latter for Floats within 1e-14 of it.
std::optional<ExprId> lambert_w(ExprId a, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(a); n != nullptr && n->is_zero()) return pool.integer(0);
  if (const BigFloat* x = pool.float_view(a)) {
    const double v = x->to_double();
    if (std::fabs(v * std::numbers::e + 1.0) < 1e-14) return pool.integer(-1);
  }
  return std::nullopt;
}

// ψ(n) = H(n − 1) − γ for 1 ≤ n ≤ 20, γ as a 53-bit Float.
std::optional<ExprId> digamma(ExprId a, const ExprPool& pool) {
  const auto n = small_integer(a, pool, 1, 20);
  if (!n) return std::nullopt;
  BigRat h;
  // Exact rational sum: n = 4 gives 1 + 1/2 + 1/3 = 11/6, and n = 1 adds no term.
  for (long k = 1; k < *n; ++k) h += BigRat(BigInt(1), BigInt(k));
  const ExprId harmonic =
      h.is_integer() ? pool.integer_big(h.num()) : pool.rational_big(h.num(), h.den());
  return pool.add({harmonic, pool.float_(-0.5772156649015329, 53)});
}

std::optional<ExprId> dilog(ExprId a, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(a); n != nullptr && n->is_zero()) return pool.integer(0);
  return std::nullopt;
}

}  // namespace

std::optional<ExprId> builtin_simplify(FunctionId head, std::span<const ExprId> args,
                                       const ExprPool& pool) {
  if (args.empty()) return std::nullopt;
  const std::string_view name = head.name();
  if (name == "gamma") return gamma(args[0], pool);
  if (name == "lambert_w") return lambert_w(args[0], pool);
  if (name == "digamma") return digamma(args[0], pool);
  if (name == "dilog") return dilog(args[0], pool);
  return std::nullopt;
}

}  // namespace vortanix::primitive
