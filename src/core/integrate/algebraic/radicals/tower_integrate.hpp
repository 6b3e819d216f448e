#pragma once
// One radical y = R^(1/n) over a transcendental level Q(x)(t) (t = exp(u) or
// log(u), u a polynomial): the residue criterion that shows such an
// integrand non-elementary, and the integrator of f = Σ Aᵢ·yⁱ that solves
// one tower equation per power of y.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/radicals/tower_rde.hpp"
#include "core/integrate/exact/integrate_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix::tower_integrate {

struct TowerRadical {
  std::int64_t n;
  ExprId R;
};
// R^(p/q) (q ≥ 2, R with a tower level) and sqrt/cbrt of such an R, in walk
// order; the radicand is not searched further.
void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<TowerRadical>& out);
// The one distinct tower radical of f.
std::optional<TowerRadical> applies(ExprId f, ExprId x, const ExprPool& pool);

// f = Σ Aᵢ·yⁱ over y^n = R: true only when the Rothstein–Trager resultant
// Q(z) = res_t(D, res_y(N − z·D', y^n − R)) of f = N/D has two coefficients
// whose ratio is provably not constant (exactly, over Q(x)). Every failure
// on the way, and a variable named like one of the eliminated symbols, is
// false: nothing shown.
bool residue_criterion_fails(const std::vector<TExpr>& A, const TExpr& R,
                             const tower_field::TowerField& F, ExprId t, std::int64_t n, ExprId x,
                             const ExprPool& pool);

// f as Σ Aᵢ·yⁱ (i < n) over y^n = R_T, `radicand` the node of R; nothing
// when f is not in Q(x)(t)(y).
std::optional<std::vector<TExpr>> expr_to_radical_elem(ExprId f, std::int64_t n, ExprId radicand,
                                                       const TExpr& R_T, ExprId x, ExprId t,
                                                       const ExprPool& pool);

// The antiderivative, a verdict that ends the integration (NonElementary by
// the residue criterion), or a decline without a reason. A budget stop of
// the y-free part's integral, a size refusal included, goes on as
// budget::Stop.
integrate::Outcome<Derivation> radical_over_transcendental(const integrate::Integrator& in,
                                                           ExprId f, ExprId x,
                                                           const ExprPool& pool);

}  // namespace vortanix::tower_integrate
