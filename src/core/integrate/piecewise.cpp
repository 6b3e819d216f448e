// A piecewise integrand whose conditions compare linear functions of x with
// numeric coefficients. The break points cut the line into open intervals on
// each of which one branch holds; each branch value goes through the driver,
// and constants chosen left to right keep the antiderivative continuous
// wherever both sides have a finite value at the break point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {

constexpr std::size_t kMaxBreaks = 16;

ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }

// a − b = α·x + β with rational α, β.
std::optional<std::pair<BigRat, BigRat>> linear_difference(ExprId a, ExprId b, ExprId x,
                                                           const ExprPool& pool) {
  const ExprId d = simp(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
  if (auto q = pool.as_rational(d)) return std::pair{BigRat(BigInt(0)), *q};
  auto lin = as_linear(d, x, pool);
  if (!lin) return std::nullopt;
  auto alpha = pool.as_rational(simp(lin->first, pool));
  auto beta = pool.as_rational(simp(lin->second, pool));
  if (!alpha || !beta) return std::nullopt;
  return std::pair{std::move(*alpha), std::move(*beta)};
}

// The break points of a condition; false when it is not of the linear kind.
bool collect_breaks(ExprId c, ExprId x, const ExprPool& pool, std::vector<BigRat>& out) {
  auto p = pool.predicate_view(c);
  if (!p) return false;
  switch (p->kind) {
    case PredicateKind::True:
    case PredicateKind::False:
      return true;
    case PredicateKind::And:
    case PredicateKind::Or:
    case PredicateKind::Not:
      for (ExprId a : p->args)
        if (!collect_breaks(a, x, pool, out)) return false;
      return true;
    default:
      break;
  }
  if (p->args.size() != 2) return false;
  auto lin = linear_difference(p->args[0], p->args[1], x, pool);
  if (!lin) return false;
  if (!lin->first.is_zero()) out.push_back(-lin->second / lin->first);
  return out.size() <= kMaxBreaks * 4;
}

// The truth of a condition at x = t, a point that is no break point.
std::optional<bool> holds_at(ExprId c, const BigRat& t, ExprId x, const ExprPool& pool) {
  auto p = pool.predicate_view(c);
  if (!p) return std::nullopt;
  switch (p->kind) {
    case PredicateKind::True:
      return true;
    case PredicateKind::False:
      return false;
    case PredicateKind::And:
    case PredicateKind::Or: {
      const bool is_and = p->kind == PredicateKind::And;
      for (ExprId a : p->args) {
        auto v = holds_at(a, t, x, pool);
        if (!v) return std::nullopt;
        if (*v != is_and) return !is_and;
      }
      return is_and;
    }
    case PredicateKind::Not: {
      if (p->args.size() != 1) return std::nullopt;
      auto v = holds_at(p->args[0], t, x, pool);
      if (!v) return std::nullopt;
      return !*v;
    }
    default:
      break;
  }
  if (p->args.size() != 2) return std::nullopt;
  auto lin = linear_difference(p->args[0], p->args[1], x, pool);
  if (!lin) return std::nullopt;
  const int s = (lin->first * t + lin->second).sign();
  switch (p->kind) {
    case PredicateKind::Lt:
      return s < 0;
    case PredicateKind::Le:
      return s <= 0;
    case PredicateKind::Gt:
      return s > 0;
    case PredicateKind::Ge:
      return s >= 0;
    case PredicateKind::Eq:
      return s == 0;
    case PredicateKind::Ne:
      return s != 0;
    default:
      return std::nullopt;
  }
}

// F at x = b, simplified: nothing when F is infinite there, an error when
// its value cannot be told.
std::expected<std::optional<ExprId>, bool> value_at(ExprId F, const BigRat& b, ExprId x,
                                                    const ExprPool& pool) {
  const ExprId v = simp(pool.substitute(F, {{x, pool.number(b)}}), pool);
  auto d = jit::sampler::eval_checked(v, pi_bindings(v, pool), pool);
  if (d) return std::optional<ExprId>{v};
  if (d.error() == jit::sampler::SampleError::NonFinite) return std::optional<ExprId>{};
  return std::unexpected(false);
}

// The first |L| or sign(L) in e with L linear in x and rational coefficients.
std::optional<ExprId> abs_or_sign_of_linear(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> stack{e}, seen;
  while (!stack.empty()) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    if (auto fv = pool.func_view(t); fv && fv->args.size() == 1 &&
                                     (fv->head.name() == "abs" || fv->head.name() == "sign")) {
      auto lin = linear_difference(fv->args[0], pool.integer(0), x, pool);
      if (lin && !lin->first.is_zero()) return t;
    }
    if (pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || pool.func_view(t)) {
      const IdList ops = pool.operands(t);
      for (auto it = ops.end(); it != ops.begin();) stack.push_back(*--it);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::expected<Derivation, IntegrateError>> integrate_piecewise(ExprId f, ExprId x,
                                                                             const ExprPool& pool) {
  // A by-parts chain differentiates a piecewise factor without its jumps:
  // no piecewise antiderivative is handed back to one.
  if (by_parts::active_on_thread()) return std::nullopt;
  auto pw = pool.piecewise_view(f);
  const auto m = pool.as_mul(f);
  const bool has_piecewise_factor =
      m && std::any_of(m->begin(), m->end(), [&](ExprId t) { return pool.piecewise_view(t); });
  if (!pw && !has_piecewise_factor) {
    // |L| and sign(L) of a linear L: the two cases L < 0 and L > 0.
    auto k = abs_or_sign_of_linear(f, x, pool);
    if (!k) return std::nullopt;
    const auto fv = *pool.func_view(*k);
    const ExprId L = fv.args[0];
    const bool is_abs = fv.head.name() == "abs";
    const ExprId below = is_abs ? pool.mul({pool.integer(-1), L}) : pool.integer(-1);
    const ExprId above = is_abs ? L : pool.integer(1);
    const ExprId g = pool.piecewise(
        {{pool.pred_lt(L, pool.integer(0)), simp(pool.substitute(f, {{*k, below}}), pool)}},
        simp(pool.substitute(f, {{*k, above}}), pool));
    auto r = integrate_piecewise(g, x, pool);
    if (r && *r) (*r)->steps.front().before = f;
    return r;
  }
  if (!pw) {
    // A product with one piecewise factor: the other factors go into its branches.
    std::optional<ExprId> inner;
    std::vector<ExprId> rest;
    for (ExprId t : *m) {
      if (pool.piecewise_view(t)) {
        if (inner) return std::nullopt;
        inner = t;
      } else {
        rest.push_back(t);
      }
    }
    if (!inner) return std::nullopt;
    const ExprId c = rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
    auto v = *pool.piecewise_view(*inner);
    std::vector<node::Branch> branches;
    for (const auto& [cond, value] : v.branches) branches.emplace_back(cond, pool.mul({c, value}));
    const ExprId g = pool.piecewise(std::move(branches), pool.mul({c, v.default_value}));
    auto r = integrate_piecewise(g, x, pool);
    if (r && *r) (*r)->steps.front().before = f;
    return r;
  }
  std::vector<BigRat> breaks;
  for (const auto& [cond, value] : pw->branches)
    if (!collect_breaks(cond, x, pool, breaks)) return std::nullopt;
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  if (breaks.size() > kMaxBreaks) return std::nullopt;
  // One sample point inside each open interval.
  std::vector<BigRat> samples;
  const BigRat one(BigInt(1)), two(BigInt(2));
  if (breaks.empty()) {
    samples.push_back(BigRat(BigInt(0)));
  } else {
    samples.push_back(breaks.front() - one);
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i)
      samples.push_back((breaks[i] + breaks[i + 1]) / two);
    samples.push_back(breaks.back() + one);
  }
  std::vector<ExprId> pieces;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    ExprId value = pw->default_value;
    for (const auto& [cond, v] : pw->branches) {
      auto h = holds_at(cond, samples[i], x, pool);
      if (!h) return std::nullopt;
      if (*h) {
        value = v;
        break;
      }
    }
    auto F = integrate(value, x, pool);
    if (!F) {
      if (F.error().is_budget()) return std::unexpected(std::move(F.error()));
      return std::nullopt;
    }
    ExprId piece = F->value;
    // Continuity at the break point on the left, when both sides are finite there.
    if (i > 0) {
      auto left = value_at(pieces.back(), breaks[i - 1], x, pool);
      auto right = value_at(piece, breaks[i - 1], x, pool);
      if (!left || !right) return std::nullopt;
      if (*left && *right)
        piece = simp(pool.add({piece, **left, pool.mul({pool.integer(-1), **right})}), pool);
    }
    pieces.push_back(piece);
  }
  ExprId result = pieces.back();
  if (std::any_of(pieces.begin(), pieces.end(), [&](ExprId p) { return p != result; })) {
    std::vector<node::Branch> out;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
      out.emplace_back(pool.pred_lt(x, pool.number(breaks[i])), pieces[i]);
    result = pool.piecewise(std::move(out), pieces.back());
  }
  return Derivation{result, {RewriteStep{{}, "int_piecewise", f, result}}};
}

}  // namespace vortanix::engine
