// The transcendental Risch entry: picks one tower level and hands the
// integrand to the exponential or logarithmic case.
#include "core/integrate/risch/risch.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::risch {

namespace {
// The (index, radicand) of every radical in e whose radicand depends on x
// through a tower level. Each distinct node once: the radicals are
// deduplicated afterwards, so a subterm met again below another parent adds
// nothing.
void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<std::pair<std::int64_t, ExprId>>& out,
                            std::unordered_set<ExprId>& seen) {
  if (!seen.insert(e).second) return;
  if (seen.size() % walk::kPollEvery == 0) budget::poll();
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) collect_tower_radicals(c, x, pool, out, seen);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) collect_tower_radicals(c, x, pool, out, seen);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    if (const BigRat* q = pool.rational_view(p->second)) {
      const BigInt d = q->den();
      if (d.fits_i64() && d.to_i64() >= 2 && tower::has_tower_atom(x, p->first, pool)) {
        out.push_back({d.to_i64(), p->first});
        return;
      }
    }
    collect_tower_radicals(p->first, x, pool, out, seen);
    return;
  }
  if (auto fn = pool.func_view(e); fn && fn->args.size() == 1) {
    const std::string_view n = fn->head.name();
    if ((n == "sqrt" || n == "cbrt") && tower::has_tower_atom(x, fn->args[0], pool))
      out.push_back({n == "sqrt" ? 2 : 3, fn->args[0]});
  }
}

// Exactly one distinct radical whose radicand depends on x through a level.
bool tower_radical_applies(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<std::pair<std::int64_t, ExprId>> rads;
  std::unordered_set<ExprId> seen;
  collect_tower_radicals(f, x, pool, rads, seen);
  std::sort(rads.begin(), rads.end());
  rads.erase(std::unique(rads.begin(), rads.end()), rads.end());
  return rads.size() == 1;
}

std::expected<Derivation, IntegrateError> with_simplified(ExprId v, std::vector<RewriteStep> steps,
                                                          const ExprPool& pool) {
  Derivation s = simplify::simplify(v, pool);
  for (RewriteStep& st : s.steps) steps.push_back(std::move(st));
  return Derivation{s.value, std::move(steps)};
}

IntegrateError interactions_error(const std::vector<TowerLevel>& levels, const ExprPool& pool) {
  std::string list;
  for (const TowerLevel& l : levels) {
    if (!list.empty()) list += ", ";
    list += fmt::format("\"{}\"", plain_text(pool, l.term));
  }
  return integrate_error::NotImplemented{
      fmt::format("Risch: generators [{}] involve interactions not yet supported", list)};
}
}  // namespace

namespace {
// Whether e is built of symbols and numbers by sums, products and powers
// alone, with no power of a product, read by the bounded walk (false where
// e is too large for it). The tests of applies each need a call below such nodes: the
// exponential case an exp, the logarithmic case a log, the tower atoms an
// exp or a log, and a radical over the tower a tower atom under its power
// or its sqrt or cbrt. So none of them holds for such an e; and as the
// cases build nodes only for a power of a product (distributing it), they
// would have built none.
bool call_free(ExprId e, const ExprPool& pool) {
  using walk::Next;
  // Numbers and symbols end the branch; a sum, a product or a power of
  // anything but a product is looked into; every other kind is a call.
  const auto found = walk::bounded_pre_order(pool, e, [&](ExprId t) {
    return visit(
        pool, t, [](const view::Symbol&) { return Next::Over; },
        [](const view::Integer&) { return Next::Over; },
        [](const view::Rational&) { return Next::Over; },
        [](const view::Float&) { return Next::Over; }, [](const view::Add&) { return Next::Into; },
        [](const view::Mul&) { return Next::Into; },
        [&](const view::Pow& p) {
          return pool.kind(p.base) == NodeKind::Mul ? Next::End : Next::Into;
        },
        [](const auto&) { return Next::End; });
  });
  return found == walk::Bounded::Finished;
}
}  // namespace

bool applies(ExprId f, ExprId x, const ExprPool& pool) {
  if (call_free(f, pool)) return false;
  if (exp_case::applies(f, x, pool) || log_case::applies(f, x, pool) ||
      tower_radical_applies(f, x, pool))
    return true;
  bool e = false, l = false;
  for (const TowerLevel& lv : tower::atoms(f, x, pool)) (lv.kind == TowerLevel::Exp ? e : l) = true;
  return e && l;
}

std::expected<Derivation, IntegrateError> integrate_transcendental(const Integrator& in, ExprId f,
                                                                   ExprId x, const ExprPool& pool) {
  if (auto r = in.radical_methods(f, x, pool); !r.declined()) {
    if (r) return std::move(*r);
    return std::unexpected(std::move(r.proof()));
  } else if (r.reason() != nullptr) {
    return std::unexpected(std::move(*r.reason()));
  }
  const std::vector<TowerLevel> levels = tower::atoms(f, x, pool);
  std::vector<TowerLevel> E, L;
  for (const TowerLevel& lv : levels) (lv.kind == TowerLevel::Exp ? E : L).push_back(lv);
  std::vector<RewriteStep> steps;
  if (!E.empty()) {
    const TowerLevel* top = &E.front();
    for (const TowerLevel& cand : E) {
      bool inside = false;
      for (const TowerLevel& other : E)
        if (&other != &cand && exp_case::depends_on(other.arg, cand.term, pool)) inside = true;
      if (!inside) {
        top = &cand;
        break;
      }
    }
    auto r = integrate_exp_tower(in, f, *top, x, pool, steps);
    if (r) return with_simplified(*r, std::move(steps), pool);
    if (L.empty() || !r.error().is<integrate_error::NotImplemented>())
      return std::unexpected(std::move(r.error()));
  } else if (!L.empty()) {
    auto r = integrate_log_tower(in, f, L.front(), x, pool, steps);
    if (r) return with_simplified(*r, std::move(steps), pool);
    return std::unexpected(std::move(r.error()));
  }
  auto terms = pool.as_add(f);
  if (levels.empty() || !terms) return std::unexpected(interactions_error(levels, pool));
  std::vector<RewriteStep> acc;
  std::vector<ExprId> values;
  for (ExprId term : *terms) {
    if (applies(term, x, pool)) {
      auto r = integrate_transcendental(in, term, x, pool);
      if (!r) return std::unexpected(interactions_error(levels, pool));
      values.push_back(r->value);
      for (RewriteStep& s : r->steps) acc.push_back(std::move(s));
    } else {
      std::vector<RewriteStep> local;
      auto r = in.integrate_by_rules(term, x, pool, local);
      if (!r) return std::unexpected(interactions_error(levels, pool));
      values.push_back(*r);
      for (RewriteStep& s : local) acc.push_back(std::move(s));
    }
  }
  const ExprId sum = values.empty()       ? pool.integer(0)
                     : values.size() == 1 ? values[0]
                                          : pool.add(values);
  return with_simplified(sum, std::move(acc), pool);
}

}  // namespace vortanix::risch
