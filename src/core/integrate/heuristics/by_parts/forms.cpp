// Equal forms of a by-parts step: a smaller v that still differentiates to
// dv, and the ordered list of forms of the new integrand that the driver is
// asked to integrate.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/jit/sampler.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::by_parts {

namespace {

// The simplifier answers what its finished passes reached when the budget
// runs out; the forms below go on from its answer to more simplifier calls
// on large expressions, so each call is followed by a poll of the clock and
// cancellation (counting no step, so step limits fall where they did).
ExprId simplified(ExprId e, const ExprPool& pool) {
  const ExprId r = simplify::simplified(e, pool);
  budget::poll_clock();
  return r;
}
ExprId expanded(ExprId e, const ExprPool& pool) {
  const ExprId r = simplify::simplify_expanded(e, pool).value;
  budget::poll_clock();
  return r;
}

void add_if_new(std::vector<ExprId>& list, ExprId e) {
  if (std::ranges::find(list, e) == list.end()) list.push_back(e);
}

std::optional<ExprId> cancelled(ExprId e, ExprId x, const ExprPool& pool) {
  if (!small_powers(e, pool)) return std::nullopt;
  const ExprId vars[] = {x};
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto c = budget::catch_refusal([&] { return cancel::cancel(e, vars, pool); });
  if (!c || !*c) return std::nullopt;
  return **c;
}

constexpr double kPoints[] = {0.1237, -0.1237, 0.3719, -0.3719, 0.6113,
                              -0.6113, 1.4231, -1.4231, 2.8123, -2.8123};

bool agrees_numerically(ExprId s, ExprId w, ExprId x, const ExprPool& pool) {
  std::uint32_t compared = 0;
  const jit::sampler::PointEvaluator eval_s(s, pool), eval_w(w, pool);
  for (double p : kPoints) {
    jit::sampler::Bindings bind{{x, p}};
    auto a = eval_s(bind);
    auto b = eval_w(bind);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
    if (std::abs(*a - *b) > (std::max(std::abs(*a), std::abs(*b)) + 1) * 1e-9) return false;
    ++compared;
  }
  return compared > 0;
}

bool wants_sqrt_rewriting(ExprId w, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> roots;
  collect_var_sqrt_atoms(w, x, pool, roots);
  if (roots.size() >= 2) return true;
  if (roots.size() == 1) return !UniPoly::from_symbolic(pool.func_view(roots[0])->args[0], x, pool);
  return false;
}

}  // namespace

ExprId antiderivative_form(const integrate::Integrator& in, ExprId initial, ExprId dv, ExprId x,
                           const ExprPool& pool) {
  ExprId cur = initial, best = initial;
  // The forms repeat within and across the rounds; cancel is the costly
  // step, so each distinct form is cancelled once.
  std::unordered_map<ExprId, std::optional<ExprId>> cancel_memo;
  auto cancelled_once = [&](ExprId e) {
    auto [it, fresh] = cancel_memo.try_emplace(e);
    if (fresh)
      if (auto c = cancelled(e, x, pool)) it->second = simplified(*c, pool);
    return it->second;
  };
  // The comparisons below walk the same forms again and again.
  std::unordered_map<ExprId, std::uint64_t> counts;
  auto count_of = [&](ExprId e) {
    auto [it, fresh] = counts.try_emplace(e, 0);
    if (fresh) it->second = in.operation_count(e, pool);
    return it->second;
  };
  // The rewrites below are pure functions of a, and a round that moves to
  // the smallest form often meets the same a again.
  std::unordered_map<ExprId, std::vector<ExprId>> forms_of;
  for (int iter = 0; iter < 3; ++iter) {
    const ExprId a = simplified(normalize_powers(expanded(cur, pool), pool), pool);
    auto [known, fresh] = forms_of.try_emplace(a);
    if (fresh) {
      const ExprId b = normalize_powers(rationalize_denominators(a, pool), pool);
      std::vector<ExprId> forms{a, simplified(b, pool), expanded(b, pool)};
      for (std::size_t i = 0; i < 3; ++i)
        add_if_new(forms, simplify::simplify(combine_like_terms(forms[i], pool), pool).value);
      known->second = std::move(forms);
    }
    std::vector<ExprId> L = known->second;
    const std::size_t n = L.size();
    for (std::size_t i = 0; i < n; ++i)
      if (auto c = cancelled_once(L[i])) add_if_new(L, *c);
    ExprId smallest = L[0];
    for (ExprId e : L)
      if (count_of(e) < count_of(smallest)) smallest = e;
    const ExprId before = best;
    for (ExprId e : L) {
      if (e == best) continue;
      if (count_of(e) < count_of(best) && in.antiderivative_holds(e, dv, x, pool)) best = e;
    }
    if (smallest == cur && best == before) break;
    cur = smallest;
  }
  return best;
}

std::vector<ExprId> integrand_forms(ExprId w, ExprId w_raw, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> W{w};
  add_if_new(W, expanded(w_raw, pool));
  if (auto c = cancelled(w, x, pool)) add_if_new(W, simplified(*c, pool));
  const std::size_t n = W.size();
  for (std::size_t i = 0; i < n; ++i)
    add_if_new(W, simplified(combine_like_terms(W[i], pool), pool));
  std::vector<ExprId> E;
  for (ExprId e : W) {
    if (auto m = merge_square_roots(e, x, pool)) E.push_back(*m);
    if (auto a = pool.as_add(e)) {
      std::vector<ExprId> terms;
      for (ExprId t : *a) terms.push_back(merge_square_roots(t, x, pool).value_or(t));
      const ExprId s = simplified(pool.add(std::move(terms)), pool);
      if (s != e) E.push_back(s);
    }
  }
  for (ExprId e : E) add_if_new(W, e);
  if (!wants_sqrt_rewriting(w, x, pool)) return W;
  std::vector<ExprId> accepted;
  ExprId cur = w;
  for (int iter = 0; iter < 3; ++iter) {
    budget::poll();
    const ExprId t1 = simplified(
        normalize_powers(
            split_sqrt_fraction(
                extract_square_factors(
                    merge_square_roots_deep(normalize_powers(expanded(cur, pool), pool), x, pool),
                    x, pool),
                x, pool),
            pool),
        pool);
    const ExprId t2 = simplified(normalize_powers(rationalize_denominators(t1, pool), pool), pool);
    std::vector<ExprId> S{t1, t2};
    for (ExprId t : {t1, t2})
      if (auto c = cancelled(t, x, pool)) S.push_back(simplified(normalize_powers(*c, pool), pool));
    bool changed = false;
    std::optional<ExprId> next;
    for (ExprId s : S) {
      if (!agrees_numerically(s, w, x, pool)) continue;
      if (s != w) add_if_new(accepted, s);
      if (s != cur) changed = true;
      next = s;
    }
    if (!changed || !next || *next == cur) break;
    cur = *next;
  }
  for (ExprId e : accepted) add_if_new(W, e);
  return W;
}

}  // namespace vortanix::by_parts
