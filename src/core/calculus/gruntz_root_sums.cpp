// The limit engine: sums over the roots of a polynomial, replaced by their
// main part at +∞ or by their value at a point where they are continuous.
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/gruntz_internal.hpp"
#include "core/calculus/root_sum_branch.hpp"
#include "core/eval/root_sum.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::gruntz::detail {

std::vector<ExprId> Engine::terms_of(ExprId e) const {
  if (pool_.kind(e) != NodeKind::Add) return {e};
  const IdList kids = pool_.children(e);
  return std::vector<ExprId>(kids.begin(), kids.end());
}

// A root sum Σ_{P(r)=0} Σ_j c_j(r)·log(A_j(x, r)), with P and the c_j
// rational polynomials in r and each A_j ~ ℓ_j·x^(d_j) at +∞ for a positive
// ℓ_j free of r: for real x > 0, log A_j = d_j·log x + log ℓ_j + log(1 + u)
// exactly, with u → 0 for every root (arg(ℓ_j·x^(d_j)) = 0 keeps the
// principal branch), so the sum is Σ_j S_j·(d_j·log x + log ℓ_j) + o(1),
// S_j = Σ_r c_j(r). Nothing for any other body.
std::optional<ExprId> Engine::root_sum_main_part(ExprId node, ExprId x) const {
  auto rs = pool_.root_sum_view(node);
  if (!rs || !expr::is_free_of(pool_, rs->poly, x)) return std::nullopt;
  auto p = root_sum::rational_coefficients(pool_, rs->poly, rs->var);
  if (!p || p->size() < 2) return std::nullopt;
  const ExprId r = rs->var;
  const ExprId t = pool_.symbol("__lt_reg", Domain::Positive);
  const ExprId inv_t = pool_.pow(t, pool_.integer(-1));
  std::vector<ExprId> out;
  const std::vector<ExprId> terms = terms_of(rs->body);
  for (ExprId term : terms) {
    std::vector<ExprId> coefficient;
    std::optional<ExprId> log_arg;
    for (ExprId f : pool_.mul_factors(term)) {
      if (expr::is_free_of(pool_, f, x)) {
        coefficient.push_back(f);
        continue;
      }
      auto fv = pool_.func_view(f);
      if (log_arg || !fv || fv->head != fn::log() || fv->args.size() != 1) return std::nullopt;
      log_arg = fv->args[0];
    }
    const ExprId c = coefficient.empty() ? one_ : simp(pool_.mul(std::move(coefficient)));
    auto cq = root_sum::rational_coefficients(pool_, c, r);
    if (!cq) return std::nullopt;
    auto sum = root_sum::sum_over_roots(*p, *cq);
    if (!sum) return std::nullopt;
    const ExprId s = pool_.number(*sum);
    if (!log_arg) {
      out.push_back(s);  // a term free of x: c(r) itself
      continue;
    }
    series::Expander ex = expander(t);
    auto lead = ex.leading(simp(pool_.substitute(*log_arg, {{x, inv_t}})), 16);
    if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
    if (!lead || lead->first > 0) return std::nullopt;
    ExprId ell = simp(lead->second);
    if (!expr::is_free_of(pool_, ell, r) || !expr::is_free_of(pool_, ell, t)) return std::nullopt;
    const int ell_sign = calc::definite_sign(pool_, ell);
    if (ell_sign < 0) {
      // ℓ < 0: each root's logarithm meets the cut as x grows, and keeps
      // ±iπ by the side it approaches it from.
      auto a = root_sum_branch::coefficients_in(pool_, *log_arg, x, r);
      if (!a || a->empty() || static_cast<std::int32_t>(a->size()) - 1 != -lead->first)
        return std::nullopt;
      auto k = root_sum_branch::branch_constant(pool_, *p, *cq, *a);
      if (!k) return std::nullopt;
      out.push_back(*k);
      ell = simp(neg(ell));
    } else if (ell_sign <= 0) {
      return std::nullopt;
    }
    out.push_back(pool_.mul({s, pool_.integer(-lead->first), pool_.func(fn::log(), {x})}));
    out.push_back(pool_.mul({s, pool_.func(fn::log(), {ell})}));
  }
  return out.empty() ? zero_ : simp(pool_.add(std::move(out)));
}

// e with each root sum that stands as a term (or a constant multiple of
// one) replaced by what `replace` gives for it; nothing when a root sum
// stands anywhere else or `replace` gives nothing.
template <class Replace>
std::optional<ExprId> Engine::replace_root_sum_terms(ExprId e, ExprId x, Replace&& replace) const {
  std::vector<ExprId> out;
  for (ExprId term : terms_of(e)) {
    if (!calc::has_opaque_dependence(pool_, term, x)) {
      out.push_back(term);
      continue;
    }
    std::vector<ExprId> factors;
    bool replaced = false;
    for (ExprId f : pool_.mul_factors(term)) {
      if (!replaced && pool_.kind(f) == NodeKind::RootSum) {
        std::optional<ExprId> v = replace(f);
        if (!v) return std::nullopt;
        factors.push_back(*v);
        replaced = true;
      } else if (!expr::is_free_of(pool_, f, x)) {
        return std::nullopt;
      } else {
        factors.push_back(f);
      }
    }
    out.push_back(pool_.mul(std::move(factors)));
  }
  return simp(pool_.add(std::move(out)));
}

// e with each root sum replaced by its main part at +∞: adding a part that
// tends to 0 leaves the limit of the rest unchanged.
std::optional<ExprId> Engine::without_root_sums(ExprId e, ExprId x) const {
  return replace_root_sum_terms(e, x, [&](ExprId f) { return root_sum_main_part(f, x); });
}

// e with each root sum replaced by its value at the point, where it is
// continuous there.
std::optional<ExprId> Engine::root_sums_at(ExprId e, ExprId x, ExprId point) const {
  return replace_root_sum_terms(e, x, [&](ExprId f) {
    return root_sum_branch::value_at_point(pool_, f, x, point);
  });
}

}  // namespace vortanix::gruntz::detail
