// A piecewise integrand whose conditions compare linear functions of x with
// numeric coefficients. The break points cut the line into open intervals on
// each of which one branch holds; each branch value goes through the driver,
// and constants chosen left to right keep the antiderivative continuous
// wherever both sides have a finite value at the break point.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/post_order.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {

constexpr std::size_t kMaxBreaks = 16;

using simplify::simplified;

// a − b = α·x + β with rational α, β.
std::optional<std::pair<BigRat, BigRat>> linear_difference(ExprId a, ExprId b, ExprId x,
                                                           const ExprPool& pool) {
  const ExprId d = simplified(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
  if (auto q = pool.as_rational(d)) return std::pair{BigRat(BigInt(0)), *q};
  auto lin = as_linear(d, x, pool);
  if (!lin) return std::nullopt;
  auto alpha = pool.as_rational(simplified(lin->first, pool));
  auto beta = pool.as_rational(simplified(lin->second, pool));
  if (!alpha || !beta) return std::nullopt;
  return std::pair{std::move(*alpha), std::move(*beta)};
}

// The |L| in e with L linear in x and rational coefficients; false when e
// holds another |…| or more than kMaxAbs of them.
constexpr std::size_t kMaxAbs = 3;

bool abs_of_linear_terms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  const bool refused =
      walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
        auto fv = pool.func_view(t);
        if (!fv || fv->head.name() != "abs") return walk::Next::Into;
        if (fv->args.size() != 1 || !linear_difference(fv->args[0], pool.integer(0), x, pool))
          return walk::Next::End;
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        return out.size() > kMaxAbs ? walk::Next::End : walk::Next::Over;
      });
  return !refused;
}

// The break points of a comparison of a and b whose difference is linear in
// x once each |L| in it is read as L or −L: the zeros of every L and, for
// every choice of signs, the zero of the linear difference (a superset of the
// points where the comparison changes; extra points only cut an interval).
bool abs_linear_breaks(ExprId a, ExprId b, ExprId x, const ExprPool& pool,
                       std::vector<BigRat>& out) {
  const ExprId d = simplified(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
  std::vector<ExprId> abs_terms;
  if (!abs_of_linear_terms(d, x, pool, abs_terms) || abs_terms.empty()) return false;
  for (ExprId t : abs_terms) {
    auto lin = linear_difference(pool.func_view(t)->args[0], pool.integer(0), x, pool);
    out.push_back(-lin->second / lin->first);
  }
  for (std::size_t signs = 0; signs < (std::size_t{1} << abs_terms.size()); ++signs) {
    std::unordered_map<ExprId, ExprId> map;
    for (std::size_t i = 0; i < abs_terms.size(); ++i) {
      const ExprId L = pool.func_view(abs_terms[i])->args[0];
      map.emplace(abs_terms[i], (signs >> i) & 1 ? L : pool.mul({pool.integer(-1), L}));
    }
    auto lin = linear_difference(pool.substitute(d, map), pool.integer(0), x, pool);
    if (!lin) return false;
    if (!lin->first.is_zero()) out.push_back(-lin->second / lin->first);
  }
  return true;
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
  if (auto lin = linear_difference(p->args[0], p->args[1], x, pool)) {
    if (!lin->first.is_zero()) out.push_back(-lin->second / lin->first);
  } else if (!abs_linear_breaks(p->args[0], p->args[1], x, pool, out)) {
    return false;
  }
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
  int s = 0;
  if (auto lin = linear_difference(p->args[0], p->args[1], x, pool)) {
    s = (lin->first * t + lin->second).sign();
  } else {
    // A piecewise-linear difference: its exact value at the rational t, each
    // |L| replaced by the value of |L(t)|.
    const ExprId d = pool.add({p->args[0], pool.mul({pool.integer(-1), p->args[1]})});
    std::vector<ExprId> abs_terms;
    if (!abs_of_linear_terms(d, x, pool, abs_terms)) return std::nullopt;
    std::unordered_map<ExprId, ExprId> map{{x, pool.number(t)}};
    for (ExprId a : abs_terms) {
      auto L = linear_difference(pool.func_view(a)->args[0], pool.integer(0), x, pool);
      BigRat v = L->first * t + L->second;
      map.emplace(a, pool.number(v.sign() < 0 ? -v : v));
    }
    auto q = pool.as_rational(simplified(pool.substitute(d, map), pool));
    if (!q) return std::nullopt;
    s = q->sign();
  }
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
  const ExprId v = simplified(pool.substitute(F, {{x, pool.number(b)}}), pool);
  auto d = jit::sampler::eval_checked(v, pi_bindings(v, pool), pool);
  if (d) return std::optional<ExprId>{v};
  if (d.error() == jit::sampler::SampleError::NonFinite) return std::optional<ExprId>{};
  return std::unexpected(false);
}

// The first |L| or sign(L) in e with L linear in x and rational coefficients.
std::optional<ExprId> abs_or_sign_of_linear(ExprId e, ExprId x, const ExprPool& pool) {
  std::optional<ExprId> found;
  walk::pre_order_operands(pool, e, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    if (auto fv = pool.func_view(t);
        fv && fv->args.size() == 1 && (fv->head.name() == "abs" || fv->head.name() == "sign")) {
      auto lin = linear_difference(fv->args[0], pool.integer(0), x, pool);
      if (lin && !lin->first.is_zero()) found = t;
    }
    return found ? walk::Next::End : walk::Next::Into;
  });
  return found;
}

// One sample point inside each open interval the sorted break points cut.
std::vector<BigRat> interval_samples(const std::vector<BigRat>& breaks) {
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
  return samples;
}

constexpr std::size_t kMaxSwitches = 8;

// Functions strictly increasing on the real line: h(u) < h(v) exactly where u < v.
bool strictly_increasing(std::string_view name) {
  return name == "exp" || name == "sinh" || name == "atan" || name == "asinh" || name == "tanh" ||
         name == "erf";
}

// (u, v) with a < b exactly where u < v, and u − v linear in x: a and b
// themselves, or the real linear arguments of one strictly increasing
// function applied to both.
std::optional<std::pair<ExprId, ExprId>> linear_comparison(ExprId a, ExprId b, ExprId x,
                                                           const ExprPool& pool) {
  if (linear_difference(a, b, x, pool)) return std::pair{a, b};
  auto fa = pool.func_view(a);
  auto fb = pool.func_view(b);
  if (!fa || !fb || fa->args.size() != 1 || fb->args.size() != 1 ||
      fa->head.name() != fb->head.name() || !strictly_increasing(fa->head.name()))
    return std::nullopt;
  const ExprId u = fa->args[0], v = fb->args[0];
  if (!linear_difference(u, pool.integer(0), x, pool) ||
      !linear_difference(v, pool.integer(0), x, pool))
    return std::nullopt;
  return std::pair{u, v};
}

// Every piecewise, min and max in e that depends on x, mapped to its
// piecewise (min(a, b) is a where a < b, else b); false when a min or max
// compares its arguments in a way that is not linear.
bool collect_switches(ExprId e, ExprId x, const ExprPool& pool,
                      std::unordered_map<ExprId, ExprId>& out) {
  const bool refused =
      walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
        if (free_of(t, x, pool)) return walk::Next::Over;
        if (pool.piecewise_view(t)) {
          out.emplace(t, t);
          return out.size() > kMaxSwitches ? walk::Next::End : walk::Next::Over;
        }
        auto fv = pool.func_view(t);
        if (!fv || (fv->head.name() != "min" && fv->head.name() != "max")) return walk::Next::Into;
        if (fv->args.size() != 2) return walk::Next::End;
        auto c = linear_comparison(fv->args[0], fv->args[1], x, pool);
        if (!c) return walk::Next::End;
        const bool is_min = fv->head.name() == "min";
        out.emplace(t, pool.piecewise({{pool.pred_lt(c->first, c->second),
                                        is_min ? fv->args[0] : fv->args[1]}},
                                      is_min ? fv->args[1] : fv->args[0]));
        return out.size() > kMaxSwitches ? walk::Next::End : walk::Next::Over;
      });
  return !refused;
}

// An integrand holding several piecewise factors, or a piecewise, min or max
// below a power or a function: the break points of all of them cut the line,
// and on each interval every one of them is its holding branch. The result
// is one piecewise in x < b, integrated as such.
DerivationOutcome integrate_switches(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> switches;
  if (!collect_switches(f, x, pool, switches) || switches.empty()) return std::nullopt;
  std::vector<BigRat> breaks;
  for (const auto& [node, pw] : switches) {
    const auto v = *pool.piecewise_view(pw);
    for (const auto& [cond, value] : v.branches)
      if (!collect_breaks(cond, x, pool, breaks)) return std::nullopt;
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  if (breaks.size() > kMaxBreaks) return std::nullopt;
  const std::vector<BigRat> samples = interval_samples(breaks);
  std::vector<ExprId> pieces;
  for (const BigRat& t : samples) {
    budget::poll();
    std::unordered_map<ExprId, ExprId> map;
    for (const auto& [node, pw] : switches) {
      const auto v = *pool.piecewise_view(pw);
      ExprId value = v.default_value;
      for (const auto& [cond, branch] : v.branches) {
        auto h = holds_at(cond, t, x, pool);
        if (!h) return std::nullopt;
        if (*h) {
          value = branch;
          break;
        }
      }
      map.emplace(node, value);
    }
    pieces.push_back(simplified(pool.substitute(f, map), pool));
  }
  if (breaks.empty()) {
    // One branch holds on the whole line.
    auto F = integrate_nested(in, pieces.front(), x, pool);
    if (!F) return std::nullopt;
    return Derivation{F->value, {RewriteStep{{}, "int_piecewise", f, F->value}}};
  }
  // A break point between equal pieces cuts nothing.
  std::vector<node::Branch> branches;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
    if (pieces[i] != pieces[i + 1])
      branches.emplace_back(pool.pred_lt(x, pool.number(breaks[i])), pieces[i]);
  const ExprId g = pool.piecewise(std::move(branches), pieces.back());
  if (!pool.piecewise_view(g)) return std::nullopt;
  auto r = integrate_piecewise(in, g, x, pool);
  if (r) r->steps.front().before = f;
  return r;
}

}  // namespace

DerivationOutcome integrate_piecewise(const integrate::Integrator& in, ExprId f, ExprId x,
                                      const ExprPool& pool) {
  // A by-parts chain differentiates a piecewise factor without its jumps:
  // no piecewise antiderivative is handed back to one.
  if (by_parts::active(in)) return std::nullopt;
  auto pw = pool.piecewise_view(f);
  const auto m = pool.as_mul(f);
  const bool has_piecewise_factor =
      m && std::any_of(m->begin(), m->end(), [&](ExprId t) { return pool.piecewise_view(t); });
  if (!pw && !has_piecewise_factor) {
    // |L| and sign(L) of a linear L: the two cases L < 0 and L > 0.
    auto k = abs_or_sign_of_linear(f, x, pool);
    if (!k) return integrate_switches(in, f, x, pool);
    const auto fv = *pool.func_view(*k);
    const ExprId L = fv.args[0];
    const bool is_abs = fv.head.name() == "abs";
    const ExprId below = is_abs ? pool.mul({pool.integer(-1), L}) : pool.integer(-1);
    const ExprId above = is_abs ? L : pool.integer(1);
    const ExprId g = pool.piecewise(
        {{pool.pred_lt(L, pool.integer(0)), simplified(pool.substitute(f, {{*k, below}}), pool)}},
        simplified(pool.substitute(f, {{*k, above}}), pool));
    auto r = integrate_piecewise(in, g, x, pool);
    if (r) r->steps.front().before = f;
    return r;
  }
  if (!pw) {
    // A product with one piecewise factor: the other factors go into its branches.
    std::optional<ExprId> inner;
    std::vector<ExprId> rest;
    for (ExprId t : *m) {
      if (pool.piecewise_view(t)) {
        if (inner) return integrate_switches(in, f, x, pool);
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
    auto r = integrate_piecewise(in, g, x, pool);
    if (r) r->steps.front().before = f;
    return r;
  }
  std::vector<BigRat> breaks;
  for (const auto& [cond, value] : pw->branches)
    if (!collect_breaks(cond, x, pool, breaks)) return std::nullopt;
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  if (breaks.size() > kMaxBreaks) return std::nullopt;
  const std::vector<BigRat> samples = interval_samples(breaks);
  std::vector<ExprId> pieces;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    budget::poll();
    ExprId value = pw->default_value;
    for (const auto& [cond, v] : pw->branches) {
      auto h = holds_at(cond, samples[i], x, pool);
      if (!h) return std::nullopt;
      if (*h) {
        value = v;
        break;
      }
    }
    auto F = integrate_nested(in, value, x, pool);
    if (!F) return std::nullopt;
    ExprId piece = F->value;
    // Continuity at the break point on the left, when both sides are finite there.
    if (i > 0) {
      auto left = value_at(pieces.back(), breaks[i - 1], x, pool);
      auto right = value_at(piece, breaks[i - 1], x, pool);
      if (!left || !right) return std::nullopt;
      if (*left && *right)
        piece = simplified(pool.add({piece, **left, pool.mul({pool.integer(-1), **right})}), pool);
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
