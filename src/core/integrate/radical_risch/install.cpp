/*
 * Tries four radical solvers in turn on one exponential term and makes that search reachable
 * through a hook: install() registers an adapter that packs its loose arguments into a TermInput
 * and passes on the result.
 */
#include "core/integrate/radical_risch/install.hpp"

#include "core/integrate/radical_risch/exp_radicals.hpp"
#include "core/integrate/radical_risch/tower_integrate.hpp"

namespace vortanix {

namespace exp_case {
DelegateOutcome radical_delegates(const TermInput& in) {
  // A later solver runs only when those before it returned nothing.
  for (auto solver : {&sqrt_poly, &radical_poly, &compositum_poly, &nested_radical_poly}) {
    if (auto r = solver(in)) return r;
  }
  return std::nullopt;
}
}  // namespace exp_case

namespace radical_risch {

namespace {
std::optional<IntegrateResult> exp_term(ExprId r, std::int64_t k, const QList& deta, ExprId E,
                                        ExprId c0, ExprId c, ExprId x, const ExprPool& pool,
                                        std::vector<RewriteStep>& steps) {
  return exp_case::radical_delegates({r, k, deta, E, c0, c, x, pool, steps});
}
}  // namespace

void install() {
  risch::RadicalHooks h;
  h.exp_term = &exp_term;
  risch::set_radical_hooks(h);
}

}  // namespace radical_risch

}  // namespace vortanix
