// Default answers of the dispatcher's genus-1, elliptic and residue-divisor
// calls: each declines, so no verdict rests on a route that is not there.
// The curve check, the genus and the torsion order are real.
#include "core/integrate/algfn/verdict_hooks.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/diff/diff.hpp"
#include "core/jit/sampler.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::algebraic {

namespace {
ExprId ratfn_expr(const RatFn& r, ExprId x, const ExprPool& pool) {
  const ExprId n = poly_rde::to_expr(r.num, x, pool);
  if (r.den == poly_rde::one()) return n;
  return pool.mul({n, pool.pow(poly_rde::to_expr(r.den, x, pool), pool.integer(-1))});
}
}  // namespace

bool check_on_curve(ExprId F, const RatFn& A, const RatFn& B, const QList& P, ExprId x,
                    const ExprPool& pool) {
  static constexpr double kPoints[] = {0.3719,  0.9137,  1.4231,  2.1719,  2.8123,  3.6411,
                                       -0.3719, -0.9137, -1.4231, -2.1719, -2.8123, -3.6411};
  auto d = diff::diff(F, x, pool);
  if (!d) return false;
  const ExprId dF = simplify::simplify(d->value, pool).value;
  const ExprId f = pool.add(
      {ratfn_expr(A, x, pool),
       pool.mul({ratfn_expr(B, x, pool), pool.func("sqrt", {poly_rde::to_expr(P, x, pool)})})});
  int agree = 0;
  for (double t : kPoints) {
    const jit::sampler::Bindings at{{x, t}};
    auto a = jit::sampler::eval_at(dF, at, pool);
    auto b = jit::sampler::eval_at(f, at, pool);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
    if (std::fabs(*a - *b) > 1e-7 * (std::fabs(*b) + 1)) return false;
    if (++agree == 6) break;
  }
  return agree >= 3;
}

std::optional<ExprId> genus2_coates_torsion_log(const QList&,
                                                const std::vector<jacobian_torsion::RationalPlace>&,
                                                std::uint32_t, const RatFn&, const RatFn&, ExprId,
                                                const ExprPool&, std::vector<RewriteStep>&) {
  return std::nullopt;
}

}  // namespace vortanix::algebraic

namespace vortanix::genus1_log {
std::optional<ExprId> integrate(const QList&, const RatFn&, const RatFn&, ExprId, const ExprPool&) {
  return std::nullopt;
}

std::string describe_curve(const QList& P) {
  const std::int64_t d = poly_rde::degree(P);
  if (auto g = find_order::superelliptic_genus(2, P))
    return fmt::format("on y² = P, deg P = {} squarefree ⇒ genus {}", d, *g);
  return fmt::format(
      "on y² = P, deg P = {}, genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does "
      "not describe the normalised curve)",
      d);
}
}  // namespace vortanix::genus1_log

namespace vortanix::elliptic_output {
std::optional<ExprId> first_kind(ExprId, ExprId, ExprId, ExprId, const ExprPool&) {
  return std::nullopt;
}
std::optional<ExprId> higher_kind(ExprId, ExprId, ExprId, ExprId, const ExprPool&) {
  return std::nullopt;
}
}  // namespace vortanix::elliptic_output

namespace vortanix::number_field {
std::optional<algebraic::ResidueDivisor> rational_part_helper(std::uint64_t, const QList&,
                                                              const RatFn&, const RatFn&) {
  return std::nullopt;
}
}  // namespace vortanix::number_field

namespace vortanix::genus_zero {
std::uint8_t rational_abscissa_verdict(const QList&, const algebraic::ResidueDivisor&) {
  return jacobian_torsion::TorsionVerdict::kUndecided;
}
std::uint8_t quadratic_abscissa_verdict(const QList&, const algebraic::ResidueDivisor&) {
  return jacobian_torsion::TorsionVerdict::kUndecided;
}
}  // namespace vortanix::genus_zero

namespace vortanix::find_order {
std::optional<std::uint32_t> superelliptic_genus(std::uint64_t n, const QList& P) {
  const std::int64_t d = poly_rde::degree(P);
  if (n != 2 || d < 1) return std::nullopt;
  if (poly_rde::degree(rational_rde::gcd(P, dense::derivative(P))) >= 1) return std::nullopt;
  return static_cast<std::uint32_t>((d - 1) / 2);
}

jacobian_torsion::TorsionVerdict torsion_order(
    std::uint64_t n, const QList& P, const std::vector<jacobian_torsion::RationalPlace>& places) {
  return jacobian_torsion::find_order_rational(n, P, places);
}
}  // namespace vortanix::find_order

namespace vortanix::subst {
algebraic::RouteOutcome generator_substitution(ExprId, ExprId, const ExprPool&) {
  return algebraic::RouteOutcome{algebraic::RouteOutcome::Declined{}};
}
}  // namespace vortanix::subst
