// Whether a candidate differentiates back to the integrand: exactly when the
// simplified residual is the number 0, else numerically at fixed points.
#include <algorithm>
#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {
constexpr double kSamplePoints[] = {0.3719,  0.9137,  1.4231,  2.1719,  2.8123,  3.6411,
                                    -0.3719, -0.9137, -1.4231, -2.1719, -2.8123, -3.6411};

bool is_integer_zero(const ExprPool& pool, ExprId e) {
  const BigInt* v = pool.integer_view(e);
  return v != nullptr && v->is_zero();
}
}  // namespace

bool symbolic_derivative_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return false;
  const ExprId s = simplify::simplify(d->value, pool).value;
  const ExprId r = pool.add({s, pool.mul({pool.integer(-1), f})});
  return is_integer_zero(pool, simplify::simplify(r, pool).value);
}

Verification verify_antiderivative(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  if (symbolic_derivative_check(F, f, x, pool)) return Verification::Exact;
  auto d = diff::diff(F, x, pool);
  if (!d) return Verification::Unverified;
  const ExprId g = simplify::simplify(d->value, pool).value;
  int agree = 0;
  for (double p : kSamplePoints) {
    const jit::sampler::Bindings at{{x, p}};
    auto a = jit::sampler::eval_at(g, at, pool);
    auto b = jit::sampler::eval_at(f, at, pool);
    if (!a || !b || !std::isfinite(*b)) continue;
    if (!std::isfinite(*a)) return Verification::Unverified;
    if (std::fabs(*a - *b) > 1e-7 * (std::max(std::fabs(*a), std::fabs(*b)) + 1))
      return Verification::Unverified;
    ++agree;
  }
  return agree >= 2 ? Verification::Numeric : Verification::Unverified;
}

}  // namespace vortanix::engine
