// The limit engine at +∞: the forms the growth comparison reads (only exp
// and log), bounded parts, the last resort term by term, and signs.
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/branch_cut.hpp"
#include "core/calculus/gruntz_internal.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::gruntz::detail {

// Only exp and log stay: powers with a varying exponent become exp·log,
// hyperbolic functions exponentials, and log(exp(a)), exp(log(a)) fold.
ExprId Engine::normalize(ExprId e, ExprId x) const {
  std::unordered_map<ExprId, ExprId> memo;
  return normalize_rec(e, x, memo);
}

ExprId Engine::normalize_rec(ExprId e, ExprId x, std::unordered_map<ExprId, ExprId>& memo) const {
  if (!pool_.occurs(e, x)) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto each = [&](std::span<const ExprId> operands) {
    std::vector<ExprId> ops;
    for (ExprId c : operands) ops.push_back(normalize_rec(c, x, memo));
    return ops;
  };
  const ExprId r = visit(
      pool_, e, [&](const view::Add& a) { return pool_.add(each(a.terms)); },
      [&](const view::Mul& m) { return pool_.mul(each(m.factors)); },
      [&](const view::Pow& p) {
        const ExprId nb = normalize_rec(p.base, x, memo), np = normalize_rec(p.exp, x, memo);
        return pool_.occurs(np, x)
                   ? pool_.func(fn::exp(), {pool_.mul({np, pool_.func(fn::log(), {nb})})})
                   : pool_.pow(nb, np);
      },
      [&](const view::Func& f) { return normalize_func(f, each(f.args), x, memo); },
      [&](const auto&) { return e; });
  memo.emplace(e, r);
  return r;
}

// A function of normalised arguments: the hyperbolic functions, roots and
// log(exp(a)), exp(log(a)) rewritten.
ExprId Engine::normalize_func(const view::Func& f, std::vector<ExprId> args, ExprId x,
                              std::unordered_map<ExprId, ExprId>& memo) const {
  const std::string_view name = f.head.name();
  if (args.size() != 1) return pool_.func(f.head, std::move(args));
  const ExprId a = args[0];
  auto inner = pool_.func_view(a);
  const ExprId ea = pool_.func(fn::exp(), {a});
  const ExprId ema = pool_.func(fn::exp(), {neg(a)});
  const ExprId half = pool_.rational(1, 2);
  auto power = pool_.as_pow(a);
  if (name == "log" && inner && inner->head == fn::exp() && inner->args.size() == 1)
    return inner->args[0];
  if (name == "log" && power && positive_at_infinity(power->first, x)) {
    // log(b^k) = k·log(b) for b > 0.
    return normalize_rec(pool_.mul({power->second, pool_.func(fn::log(), {power->first})}), x,
                         memo);
  }
  if (name == "exp" && inner && inner->head == fn::log() && inner->args.size() == 1)
    return inner->args[0];
  if (name == "sqrt") return pool_.pow(a, half);
  if (name == "cbrt") return pool_.pow(a, pool_.rational(1, 3));
  if (name == "sinh") return pool_.mul({half, pool_.add({ea, neg(ema)})});
  if (name == "cosh") return pool_.mul({half, pool_.add({ea, ema})});
  if (name == "tanh")
    return pool_.mul(
        {pool_.add({ea, neg(ema)}), pool_.pow(pool_.add({ea, ema}), pool_.integer(-1))});
  return pool_.func(f.head, std::move(args));
}

// Positive for every large x: the variable, exp of anything real, and
// products and positive powers of such.
bool Engine::positive_at_infinity(ExprId b, ExprId x) const {
  if (b == x) return true;
  if (auto f = pool_.func_view(b); f && f->head == fn::exp()) return true;
  if (auto m = pool_.as_mul(b)) {
    for (ExprId c : *m)
      if (!positive_at_infinity(c, x) && calc::definite_sign(pool_, c) <= 0) return false;
    return true;
  }
  if (auto p = pool_.as_pow(b)) return positive_at_infinity(p->first, x);
  return !pool_.occurs(b, x) && calc::definite_sign(pool_, b) > 0;
}

bool Engine::has_exp_or_log(ExprId e, ExprId x) const {
  return found_below(
      pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
      [&](ExprId n) {
        auto f = pool_.func_view(n);
        return f && (f->head == fn::exp() || f->head == fn::log());
      });
}

Result Engine::at_infinity(ExprId e, ExprId x, std::uint32_t depth) {
  if (auto it = at_inf_memo_.find(e); it != at_inf_memo_.end() && it->second.first == x)
    return it->second.second;
  Result r = at_infinity_uncached(e, x, depth);
  if (r) at_inf_memo_.emplace(e, std::pair{x, *r});
  return r;
}

bool Engine::has_special(ExprId e, ExprId x) const {
  return found_below(
      pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
      [&](ExprId n) {
        auto f = pool_.func_view(n);
        if (!f) return false;
        const std::string_view name = f->head.name();
        return name == "erf" || name == "erfc" || name == "gamma";
      });
}

Result Engine::at_infinity_uncached(ExprId e, ExprId x, std::uint32_t depth) {
  Result r = at_infinity_once(e, x, depth);
  if (!r && !unfold_special_ && r.error().is<limit_error::NotComputable>() && has_special(e, x)) {
    unfold_special_ = true;
    r = at_infinity_once(e, x, depth);
    unfold_special_ = false;
  }
  if (r || !r.error().is<limit_error::NotComputable>()) return r;
  if (auto t = termwise(e, x, depth + 1)) return *t;
  return r;
}

// The last resort at +∞: a sum whose terms all have limits, none two
// infinities of opposite signs, tends to their sum; a product is first
// multiplied out over its first sum (x·(1 + sin(x)/x) is x + sin(x)).
std::optional<Result> Engine::termwise(ExprId e, ExprId x, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  ExprId f = simp(e);
  if (pool_.kind(f) == NodeKind::Mul) {
    const IdList factors = pool_.children(f);
    std::vector<ExprId> rest(factors.begin(), factors.end());
    auto sum = std::find_if(rest.begin(), rest.end(), [&](ExprId c) {
      return pool_.kind(c) == NodeKind::Add && pool_.occurs(c, x);
    });
    if (sum == rest.end()) return std::nullopt;
    const IdList terms = pool_.children(*sum);
    rest.erase(sum);
    std::vector<ExprId> spread;
    for (ExprId t : terms) {
      std::vector<ExprId> product = rest;
      product.push_back(t);
      spread.push_back(pool_.mul(std::move(product)));
    }
    f = pool_.add(std::move(spread));
  }
  if (pool_.kind(f) != NodeKind::Add) return std::nullopt;
  std::vector<ExprId> finite;
  int infinite = 0;
  for (ExprId t : pool_.children(f)) {
    auto l = limit(t, x, inf_, LimitDirection::TwoSided, depth + 1);
    if (!l) {
      if (l.error().is<limit_error::Budget>() || l.error().is<limit_error::DepthExceeded>())
        return l;
      return std::nullopt;
    }
    const int s =
        calc::is_pos_infinity(pool_, *l) ? 1 : (calc::is_neg_infinity(pool_, *l) ? -1 : 0);
    if (s != 0 && infinite == -s) return std::nullopt;
    if (s != 0)
      infinite = s;
    else
      finite.push_back(*l);
  }
  if (infinite != 0) {
    // ±∞ plus a part that is not real (log(i/y) = log(i) − log(y)) is no
    // real infinity.
    for (ExprId f : finite)
      if (calc::crossing_sign(pool_, simp(f), calc::CutAxis::Real) != 0)
        return std::nullopt;
    return Result(signed_inf(infinite));
  }
  return constant_value(pool_.add(std::move(finite)));
}

Result Engine::at_infinity_once(ExprId e, ExprId x, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
  if (auto s = work_check(); !s) return std::unexpected(s.error());
  auto unfolded = unfold_at_infinity(normalize(simp(e), x), x, depth + 1);
  if (!unfolded) return std::unexpected(unfolded.error());
  const ExprId f = *unfolded;
  if (!pool_.occurs(f, x)) return constant_value(f);
  if (auto r = bounded_part(f, x, depth + 1)) return *r;
  if (!has_exp_or_log(f, x)) {
    // Algebraic and trigonometric forms: the series in 1/x from above.
    const ExprId t = pool_.symbol("__lt_reg", Domain::Positive);
    const ExprId g = pool_.substitute(f, {{x, pool_.pow(t, pool_.integer(-1))}});
    series::Expander ex = expander(t);
    auto lead = ex.leading(g, 16);
    if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
    if (lead) return from_leading(lead->first, lead->second, LimitDirection::Plus);
  }
  auto lead = mrv_leading(f, x, depth + 1);
  if (!lead) return std::unexpected(lead.error());
  const auto [k, c] = *lead;
  if (k > 0) return zero_;
  if (k == 0) return limit(c, x, inf_, LimitDirection::TwoSided, depth + 1);
  auto s = sign_at_infinity(c, x, depth + 1);
  if (!s) return std::unexpected(s.error());
  return signed_inf(*s);
}

// Functions of an argument a → ±∞ in forms the growth comparison reads:
// atan(a) = ±π/2 − atan(1/a); erf and erfc through exp(−a²) and the tail
// of erfc; Γ(a) for a → +∞ through Stirling's form of log Γ.
std::expected<ExprId, LimitError> Engine::unfold_at_infinity(ExprId e, ExprId x,
                                                             std::uint32_t depth) {
  if (!pool_.occurs(e, x)) return e;
  std::vector<ExprId> kids;
  bool changed = false;
  for (ExprId c : pool_.children(e)) {
    auto k = unfold_at_infinity(c, x, depth);
    if (!k) return k;
    changed = changed || *k != c;
    kids.push_back(*k);
  }
  ExprId r = e;
  if (changed) r = expr::with_all_children(pool_, e, kids);
  auto f = pool_.func_view(r);
  if (!f || f->args.size() != 1) return r;
  const std::string_view name = f->head.name();
  if (name != "atan" &&
      (!unfold_special_ || (name != "erf" && name != "erfc" && name != "gamma")))
    return r;
  const ExprId a = f->args[0];
  auto l = limit(a, x, inf_, LimitDirection::TwoSided, depth + 1);
  if (!l || !is_inf(*l)) return r;
  const bool up = calc::is_pos_infinity(pool_, *l);
  if (name == "atan") {
    const ExprId half_pi =
        pool_.mul({pool_.rational(up ? 1 : -1, 2), walk::pi(pool_)});
    return pool_.add({half_pi, neg(pool_.func("atan", {pool_.pow(a, pool_.integer(-1))}))});
  }
  if (name == "gamma") {
    if (!up) return r;  // poles all the way down: no limit, no growth class
    const ExprId log_a = pool_.func(fn::log(), {a});
    const ExprId stirling = pool_.add(
        {pool_.mul({pool_.add({a, pool_.rational(-1, 2)}), log_a}), neg(a),
         pool_.mul({pool_.rational(1, 2),
                    pool_.func(fn::log(), {pool_.mul({pool_.integer(2),
                                                      walk::pi(pool_)})})}),
         pool_.func(series::kLogGammaTail, {a})});
    return pool_.func(fn::exp(), {stirling});
  }
  // erfc(b) = exp(−b²)·tail(b) for b = ±a → +∞; erf = 1 − erfc; both odd
  // or reflected for a → −∞: erf(a) = −erf(−a), erfc(a) = 2 − erfc(−a).
  const ExprId b = up ? a : neg(a);
  const ExprId small = pool_.mul({pool_.func(fn::exp(), {neg(pool_.pow(b, pool_.integer(2)))}),
                                  pool_.func(series::kErfcTail, {b})});
  if (name == "erfc") return up ? small : pool_.add({pool_.integer(2), neg(small)});
  const ExprId erf_b = pool_.add({one_, neg(small)});
  return up ? erf_b : neg(erf_b);
}

// Real and bounded for real x: constants, sin, cos, atan, tanh and erf of
// anything, and sums, products and positive integer powers of these.
bool Engine::bounded(ExprId e, ExprId x) const {
  if (!pool_.occurs(e, x)) return !calc::has_zero_division(pool_, e);
  auto all_bounded = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!bounded(c, x)) return false;
    return true;
  };
  return visit(
      pool_, e, [&](const view::Add& a) { return all_bounded(a.terms); },
      [&](const view::Mul& m) { return all_bounded(m.factors); },
      [&](const view::Pow& p) {
        auto n = pool_.as_integer(p.exp);
        return n && n->sign() > 0 && bounded(p.base, x);
      },
      [&](const view::Func& f) {
        const std::string_view name = f.head.name();
        return f.args.size() == 1 && real_form(f.args[0]) &&
               (name == "sin" || name == "cos" || name == "atan" || name == "tanh" ||
                name == "erf");
      },
      [](const auto&) { return false; });
}

// Real for every real value of its symbols: symbols of a real domain,
// rationals, sums, products, integer powers, and exp, sin, cos and atan of
// such. sin(I·x) or sin(sqrt(-x)) grow; they are not read as bounded.
bool Engine::real_form(ExprId e) const {
  if (pool_.as_rational(e)) return true;
  if (auto sym = pool_.symbol_view(e)) return sym->domain != Domain::Complex && sym->name != "I";
  auto all_real = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!real_form(c)) return false;
    return true;
  };
  return visit(
      pool_, e, [&](const view::Add& a) { return all_real(a.terms); },
      [&](const view::Mul& m) { return all_real(m.factors); },
      [&](const view::Pow& p) { return pool_.as_integer(p.exp) && real_form(p.base); },
      [&](const view::Func& f) {
        const std::string_view name = f.head.name();
        return f.args.size() == 1 &&
               (name == "exp" || name == "sin" || name == "cos" || name == "atan") &&
               real_form(f.args[0]);
      },
      [](const auto&) { return false; });
}

bool Engine::has_trig(ExprId e, ExprId x) const {
  return found_below(
      pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
      [&](ExprId n) {
        auto f = pool_.func_view(n);
        return f && (f->head.name() == "sin" || f->head.name() == "cos");
      });
}

// A bounded factor with sin or cos in it (an oscillation the growth
// comparison cannot read) times a part that tends to 0 tends to 0; a
// bounded term plus a part that tends to ±∞ tends there too. Nothing when
// the form does not split so.
std::optional<Result> Engine::bounded_part(ExprId e, ExprId x, std::uint32_t depth) {
  const NodeKind k = pool_.kind(e);
  if (k != NodeKind::Add && k != NodeKind::Mul) return std::nullopt;
  std::vector<ExprId> rest;
  bool found = false;
  for (ExprId c : pool_.children(e)) {
    if (pool_.occurs(c, x) && has_trig(c, x) && bounded(c, x))
      found = true;
    else
      rest.push_back(c);
  }
  if (!found || rest.empty()) return std::nullopt;
  const ExprId r = k == NodeKind::Add ? pool_.add(std::move(rest)) : pool_.mul(std::move(rest));
  auto l = limit(r, x, inf_, LimitDirection::TwoSided, depth + 1);
  if (!l) {
    if (l.error().is<limit_error::Budget>() || l.error().is<limit_error::DepthExceeded>())
      return l;
    return std::nullopt;
  }
  if (k == NodeKind::Mul && series::is_zero_coefficient(pool_, *l)) return Result(zero_);
  if (k == NodeKind::Add && is_inf(*l)) return l;
  return std::nullopt;
}

// +1 or −1: the sign of c for all large x.
std::expected<int, LimitError> Engine::sign_at_infinity(ExprId c, ExprId x, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
  if (!pool_.occurs(c, x)) {
    const int s = calc::definite_sign(pool_, simp(c));
    if (s == 0) return std::unexpected(limit_error::NotComputable{});
    return s;
  }
  auto l = limit(c, x, inf_, LimitDirection::TwoSided, depth + 1);
  if (!l) return std::unexpected(l.error());
  if (calc::is_pos_infinity(pool_, *l)) return 1;
  if (calc::is_neg_infinity(pool_, *l)) return -1;
  if (!series::is_zero_coefficient(pool_, *l)) {
    const int s = calc::definite_sign(pool_, *l);
    if (s == 0) return std::unexpected(limit_error::NotComputable{});
    return s;
  }
  auto lead = mrv_leading(normalize(simp(c), x), x, depth + 1);
  if (!lead) return std::unexpected(lead.error());
  return sign_at_infinity(lead->second, x, depth + 1);
}

}  // namespace vortanix::gruntz::detail
