/*
 * Matches integrands built from one exponential with a polynomial argument and one radical whose
 * radicand reaches x through a single other tower level. It picks both generators out of f, forms
 * the derivative data for each, and passes everything to the integrator for the kind of the
 * radical's level. A shape that does not match and an integrator that finds nothing both end as a
 * decline without a reason.
 */
#include "core/integrate/algebraic/radicals/exp_times_radical.hpp"

#include <algorithm>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/algebraic/radicals/radical_ext.hpp"
#include "core/integrate/algebraic/radicals/radical_subst.hpp"

namespace vortanix::tower_integrate {

integrate::Outcome<Derivation> exp_or_log_times_radical(const integrate::Integrator& in, ExprId f,
                                                        ExprId x, const ExprPool& pool) {
  // The one distinct radical whose radicand reaches x through a tower level.
  std::vector<radical_subst::Radical> found, rads;
  radical_subst::collect_radicals(f, x, pool, found);
  for (const auto& r : found)
    if (tower::has_tower_atom(x, r.g, pool) && std::find(rads.begin(), rads.end(), r) == rads.end())
      rads.push_back(r);
  if (rads.size() != 1) return std::nullopt;
  const auto [n, R] = rads[0];
  const std::vector<TowerLevel> rl = tower::atoms(R, x, pool);
  if (rl.size() != 1) return std::nullopt;
  const TowerLevel& level = rl[0];

  std::optional<QList> L;
  ExprId E = 0;
  for (const TowerLevel& lv : tower::atoms(f, x, pool)) {
    // Skips the radicand's own level, which cannot also serve as E. Logarithms and exponentials of
    // non-polynomial arguments are passed over here rather than refused; only a second polynomial
    // exponential declines.
    if (lv.kind != TowerLevel::Exp || lv.term == level.term) continue;
    auto p = poly_rde::from_expr(lv.arg, x, pool);
    if (!p) continue;
    if (L) return std::nullopt;  // a second exponential
    L = std::move(p);
    E = lv.term;
  }
  if (!L) return std::nullopt;
  const RatFn wE = RatFn::from_poly(dense::derivative(poly_rde::trim(*L)));
  auto uR = poly_rde::from_expr(level.arg, x, pool);
  if (!uR) return std::nullopt;
  std::optional<Derivation> r;
  // The integrator expects θ' for a logarithm but θ'/θ for an exponential, so an argument x² gives
  // 2x/x² in this branch and 2x in the other.
  if (level.kind == TowerLevel::Log) {
    auto wR = tower::log_derivative_poly(*uR);
    if (!wR) return std::nullopt;
    r = radical_ext::exp_times_radical_over_tower<TowerLevel::Log>(in, *wR, level.term, E, wE, f, n,
                                                                   R, x, pool);
  } else {
    const RatFn wR = RatFn::from_poly(dense::derivative(poly_rde::trim(*uR)));
    r = radical_ext::exp_times_radical_over_tower<TowerLevel::Exp>(in, wR, level.term, E, wE, f, n,
                                                                   R, x, pool);
  }
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace vortanix::tower_integrate
