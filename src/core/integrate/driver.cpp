// The integration driver: a fixed road of methods, the first success wins.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/algfn.hpp"
#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/integrate/heuristics/late_routes.hpp"
#include "core/integrate/deep_stack.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/integrate/algebraic/radicals/exp_radicals.hpp"
#include "core/integrate/algebraic/radicals/tower_integrate.hpp"
#include "core/integrate/heuristics/rewrite_stage.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/integrate/algebraic/radicals/exp_algebraic.hpp"
#include "core/integrate/algebraic/radicals/exp_times_radical.hpp"
#include "core/integrate/algebraic/radicals/radical_subst.hpp"
#include "core/integrate/risch/case_helpers.hpp"
#include "core/integrate/risch/risch.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/mpoly.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/complex_interval_eval.hpp"

namespace vortanix::engine {

namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;

Derivation with_simplified(const char* tag, ExprId before, ExprId value,
                           std::vector<RewriteStep> method_steps, const ExprPool& pool) {
  Derivation s = simplify::simplify(value, pool);
  if (tag != nullptr) method_steps.push_back(RewriteStep{{}, tag, before, s.value});
  for (RewriteStep& st : s.steps) method_steps.push_back(std::move(st));
  return Derivation{s.value, std::move(method_steps)};
}

// ---- logarithmic-derivative rule

struct Atom {
  bool is_log;
  ExprId node;
  ExprId arg;
};
std::optional<Atom> atom_at(ExprId t, ExprId x, const ExprPool& pool) {
  auto fn = pool.func_view(t);
  if (!fn || fn->args.size() != 1) return std::nullopt;
  const std::string_view name = fn->head.name();
  if ((name != "exp" && name != "log") || free_of(fn->args[0], x, pool)) return std::nullopt;
  return Atom{name == "log", t, fn->args[0]};
}

// The distinct exp and log atoms of f, each once. The rule reads them only
// when there is exactly one, so their order does not matter: a small f takes
// the bounded walk, which has no visited set (the atoms are told apart by
// their nodes), a large one is walked once per node.
std::vector<Atom> collect_atoms(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Atom> out;
  const auto small = walk::bounded_pre_order(pool, f, [&](ExprId t) {
    if (auto a = atom_at(t, x, pool);
        a && std::ranges::none_of(out, [&](const Atom& b) { return b.node == t; }))
      out.push_back(*a);
    return walk::Next::Into;
  });
  if (small == walk::Bounded::Finished) return out;
  out.clear();
  walk::pre_order_operands(pool, f, walk::OperandOrder::LastFirst, [&](ExprId t) {
    if (auto a = atom_at(t, x, pool)) out.push_back(*a);
    return walk::Next::Into;
  });
  return out;
}

// e as cofactor·atom^k, k ≠ 0.
std::optional<std::pair<ExprId, std::int64_t>> split_power(ExprId e, ExprId atom,
                                                           const ExprPool& pool) {
  if (e == atom) return std::pair{pool.integer(1), std::int64_t{1}};
  if (auto m = pool.as_mul(e)) {
    std::int64_t k = 0;
    std::vector<ExprId> rest;
    for (ExprId f : *m) {
      if (f == atom) {
        if (__builtin_add_overflow(k, 1, &k)) return std::nullopt;
        continue;
      }
      auto s = split_power(f, atom, pool);
      if (!s) {
        rest.push_back(f);
        continue;
      }
      if (__builtin_add_overflow(k, s->second, &k)) return std::nullopt;
      if (!(pool.integer_view(s->first) && *pool.integer_view(s->first) == 1L))
        rest.push_back(s->first);
    }
    if (k == 0) return std::nullopt;
    const ExprId c = rest.empty()       ? pool.integer(1)
                     : rest.size() == 1 ? rest[0]
                                        : pool.mul(std::move(rest));
    return std::pair{c, k};
  }
  if (auto p = pool.as_pow(e)) {
    auto n = pool.small_integer(p->second);
    if (!n) return std::nullopt;
    if (p->first == atom) return std::pair{pool.integer(1), *n};
    if (pool.as_add(p->first) || pool.as_mul(p->first)) {
      auto s = split_power(p->first, atom, pool);
      std::int64_t j = 0;
      if (!s || __builtin_mul_overflow(s->second, *n, &j)) return std::nullopt;
      return std::pair{pool.pow(s->first, p->second), j};
    }
  }
  return std::nullopt;
}

// ---- non-elementary verdicts

std::optional<std::pair<std::string, ExprId>> log_reciprocal_verdict(ExprId e, ExprId x,
                                                                     const ExprPool& pool) {
  auto p = pool.as_pow(e);
  if (!p) return std::nullopt;
  auto n = pool.small_integer(p->second);
  auto fn = pool.func_view(p->first);
  if (!n || *n >= 0 || !fn || fn->head.name() != "log" || fn->args.size() != 1) return std::nullopt;
  if (!as_linear(fn->args[0], x, pool)) return std::nullopt;
  return std::pair{fmt::format("1/{} is the logarithmic integral li, which is not elementary "
                               "(Liouville's theorem)",
                               plain_text(pool, p->first)),
                   fn->args[0]};
}

// c with a = c·b for two coefficient lists of the same, nonzero length.
std::optional<BigRat> constant_ratio(const QList& a, const QList& b) {
  if (a.size() != b.size() || a.empty()) return std::nullopt;
  const BigRat c = a.back() / b.back();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == c * b[i])) return std::nullopt;
  return c;
}

// A constant proved nonzero: a nonzero number, or a closed constant whose
// complex enclosure excludes 0. A parameter is never proved nonzero.
bool proved_nonzero_constant(ExprId e, const ExprPool& pool) {
  const ExprId s = simplify::simplify(e, pool).value;
  if (auto q = pool.as_rational(s)) return !q->is_zero();
  if (const BigInt* n = pool.integer_view(s)) return !n->is_zero();
  const interval_eval::Context ctx(128);
  auto b = interval_eval::eval_complex(ctx, s, pool);
  return b && b->is_finite() && !b->contains_zero();
}

// The degree in x of a polynomial whose leading coefficient is proved
// nonzero; nothing when a term is not c·x^k or the top coefficient may vanish.
std::optional<std::int64_t> proved_degree(ExprId P, ExprId x, const ExprPool& pool) {
  const ExprId e = simplify::simplify_expanded(P, pool).value;
  std::map<std::int64_t, std::vector<ExprId>> by_degree;
  std::vector<ExprId> terms{e};
  if (auto a = pool.as_add(e)) terms.assign(a->begin(), a->end());
  for (ExprId t : terms) {
    std::int64_t k = 0;
    std::vector<ExprId> coefficient;
    for (ExprId fac : pool.mul_factors(t)) {
      if (free_of(fac, x, pool)) {
        coefficient.push_back(fac);
      } else if (fac == x) {
        ++k;
      } else if (auto p = pool.as_pow(fac); p && p->first == x) {
        auto n = pool.small_integer(p->second);
        if (!n || *n < 1 || *n > 4096) return std::nullopt;
        k += *n;
      } else {
        return std::nullopt;
      }
    }
    by_degree[k].push_back(coefficient.empty()       ? pool.integer(1)
                           : coefficient.size() == 1 ? coefficient[0]
                                                     : pool.mul(std::move(coefficient)));
  }
  if (by_degree.empty()) return std::nullopt;
  const auto& [top, cs] = *by_degree.rbegin();
  if (!proved_nonzero_constant(cs.size() == 1 ? cs[0] : pool.add(cs), pool)) return std::nullopt;
  return top;
}

}  // namespace

std::optional<Derivation> log_derivative_rule(ExprId f, ExprId x, const ExprPool& pool) {
  const std::vector<Atom> atoms = collect_atoms(f, x, pool);
  if (atoms.size() != 1 || !atoms[0].is_log) return std::nullopt;
  const ExprId L = atoms[0].node, g = atoms[0].arg;
  auto sp = split_power(f, L, pool);
  if (!sp) return std::nullopt;
  const auto [R, k] = *sp;
  auto dg = diff::diff(g, x, pool);
  if (!dg) return std::nullopt;
  // The rule answers when R·g/g' is a nonzero rational constant c. With R
  // free of x that asks g'/g = R/c, a nonzero constant; but g is a rational
  // function of x (or the rule declines), and then g'/g = u'/u − v'/v for
  // g = u/v, whose numerator has a lower degree than its denominator: it is
  // 0 (g constant, a zero g' that the rule declines) or tends to 0, never a
  // nonzero constant. So ∫ c·log(g)^k declines here, without the rational
  // functions; the nodes made so far are those the full test makes.
  if (free_of(R, x, pool)) return std::nullopt;
  // R / (g'/g) = (Rn·Pd·Gn) / (Rd·Pn·Gd) must be a rational constant c.
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto c = budget::catch_refusal([&]() -> std::optional<BigRat> {
    auto r = RatFn::from_expr(R, x, pool);
    auto dgr = RatFn::from_expr(dg->value, x, pool);
    auto gr = RatFn::from_expr(g, x, pool);
    if (!r || !dgr || !gr) return std::nullopt;
    // Both sides are products of three polynomials: a zero factor or unequal
    // degrees leave no constant ratio, so those products are not formed.
    using poly_rde::degree;
    const std::int64_t left[] = {degree(r->num), degree(dgr->den), degree(gr->num)};
    const std::int64_t right[] = {degree(dgr->num), degree(gr->den), degree(r->den)};
    if (std::ranges::min(left) < 0 || std::ranges::min(right) < 0 ||
        left[0] + left[1] + left[2] != right[0] + right[1] + right[2])
      return std::nullopt;
    const QList a = poly_rde::mul(dgr->num, gr->den), b = poly_rde::mul(dgr->den, gr->num);
    return constant_ratio(poly_rde::trim(poly_rde::mul(r->num, b)),
                          poly_rde::trim(poly_rde::mul(a, r->den)));
  });
  if (!c || (*c && (*c)->is_zero())) return std::nullopt;
  ExprId q;
  if (*c) {
    q = pool.number(**c);
  } else {
    // With parameters (log(c·x)) the ratio is not over Q(x): it is cancelled
    // over x and the symbols, and must come out free of x and nonzero.
    const ExprId ratio = pool.mul({R, g, pool.pow(dg->value, pool.integer(-1))});
    const std::vector<ExprId> gens = multipoly::sorted_free_symbols(ratio, pool);
    if (gens.size() < 2) return std::nullopt;
    // A size refusal inside (steps left) declines; a spent budget goes on.
    auto r = budget::catch_refusal([&] { return cancel::cancel(ratio, gens, pool); });
    if (!r || !*r || !free_of(**r, x, pool)) return std::nullopt;
    const BigInt* z = pool.integer_view(**r);
    if (z != nullptr && z->is_zero()) return std::nullopt;
    q = **r;
  }
  ExprId F;
  if (k == -1) {
    F = pool.func("log", {L});
  } else {
    if (k == INT64_MAX) return std::nullopt;
    F = pool.pow(L, pool.integer_i64(k + 1));
    q = pool.mul({q, pool.pow(pool.integer_i64(k + 1), pool.integer(-1))});
  }
  F = pool.mul({q, F});
  return with_simplified("log_derivative_rule", f, F, {}, pool);
}

// The verdicts are theorems about exact shapes: κ·log(α·x + β)^(−n),
// κ·log(α·x + β)^(−n)/P(x) and κ·T(α·x + β)/P(x) with T in exp, sin, cos,
// sinh, cosh, κ free of x and P a polynomial. Each holds only where α is a
// nonzero number (a parameter that may vanish makes the integrand elementary
// at that value) and, for the quotients, where P's degree and its relation to
// the logarithm's argument are proved; anything else gives no verdict.
std::optional<IntegrateError> non_elementary_verdict(ExprId f, ExprId x, const ExprPool& pool) {
  // The degree of Π baseᵢ^nᵢ from the factors' own degrees, each expanded
  // alone (the product is never multiplied out).
  auto product_degree =
      [&](const std::vector<std::pair<ExprId, std::int64_t>>& fs) -> std::optional<std::int64_t> {
    if (fs.empty()) return std::nullopt;
    std::int64_t total = 0;
    for (const auto& [base, n] : fs) {
      auto d = proved_degree(base, x, pool);
      std::int64_t dn = 0;
      if (!d || __builtin_mul_overflow(*d, n, &dn) || __builtin_add_overflow(total, dn, &total))
        return std::nullopt;
    }
    return total;
  };
  auto slope_proved = [&](ExprId g) {
    auto lin = as_linear(g, x, pool);
    return lin && proved_nonzero_constant(lin->first, pool);
  };
  if (auto v = log_reciprocal_verdict(f, x, pool); v && slope_proved(v->second))
    return NonElementary{std::move(v->first)};
  auto m = pool.as_mul(f);
  if (!m) return std::nullopt;
  std::optional<std::string> transcendental;
  std::optional<std::pair<std::string, ExprId>> li;
  std::vector<std::pair<ExprId, std::int64_t>> dens;  // base^n, n ≥ 1
  std::vector<ExprId> kappa;
  for (ExprId fac : *m) {
    if (free_of(fac, x, pool)) {
      kappa.push_back(fac);
      continue;
    }
    if (auto fn = pool.func_view(fac); fn && fn->args.size() == 1) {
      const std::string_view n = fn->head.name();
      const bool kind = n == "exp" || n == "sin" || n == "cos" || n == "sinh" || n == "cosh";
      if (!kind || !slope_proved(fn->args[0]) || transcendental) return std::nullopt;
      transcendental = plain_text(pool, fac);
      continue;
    }
    if (auto p = pool.as_pow(fac)) {
      auto n = pool.small_integer(p->second);
      if (n && *n < 0 && *n != INT64_MIN) {
        if (auto v = log_reciprocal_verdict(fac, x, pool)) {
          if (li || !slope_proved(v->second)) return std::nullopt;
          li = std::move(v);
          continue;
        }
        if (!free_of(p->first, x, pool) && is_polynomial_in(p->first, x, pool)) {
          dens.emplace_back(p->first, -*n);
          continue;
        }
      }
    }
    return std::nullopt;
  }
  // One family per integrand: a transcendental factor beside a logarithm is
  // neither shape.
  if (transcendental && li) return std::nullopt;
  // The shapes are theorems about the integrand without κ: one that is zero
  // though not written 0 (log(2) + log(3) − log(6)) makes the integrand 0.
  if (!kappa.empty() &&
      !risch_case::factor_not_zero(kappa.size() == 1 ? kappa[0] : pool.mul(kappa), pool))
    return std::nullopt;
  if (transcendental) {
    // ∫ R·e^(α·x) is elementary exactly when R = S′ + α·S for a rational S;
    // for R = 1/P with deg P ≥ 1 the degrees at infinity rule S out.
    auto deg = product_degree(dens);
    if (!deg || *deg < 1) return std::nullopt;
    return NonElementary{*transcendental +
                         " divided by a polynomial gives a special-function integral "
                         "(Ei/Si/Ci/Shi/Chi), which is not elementary (Liouville's theorem)"};
  }
  if (!li) return std::nullopt;
  if (dens.empty()) return NonElementary{std::move(li->first)};
  // With u = α·x + β the integrand is e^t/(P̃(e^t)·tⁿ) in t = log u, elementary
  // exactly when P̃(u) is a constant multiple of u: P of degree one with
  // p₁·β − p₀·α = 0. A verdict needs the degree, or that determinant, proved.
  auto deg = product_degree(dens);
  if (!deg || *deg < 1) return std::nullopt;
  if (*deg == 1) {
    // one linear factor to the first power
    const ExprId P = dens.front().first;
    auto pl = as_linear(simplify::simplify_expanded(P, pool).value, x, pool);
    auto gl = as_linear(li->second, x, pool);
    if (!pl || !gl) return std::nullopt;
    const ExprId det = pool.add(
        {pool.mul({pl->first, gl->second}), pool.mul({pool.integer(-1), pl->second, gl->first})});
    if (!proved_nonzero_constant(det, pool)) return std::nullopt;
  }
  return NonElementary{std::move(li->first)};
}

std::expected<Derivation, IntegrateError> special_function_fallback(const integrate::Integrator& in,
                                                                    IntegrateError error, ExprId f,
                                                                    ExprId x,
                                                                    const ExprPool& pool) {
  if (!error.is<NonElementary>()) return std::unexpected(std::move(error));
  budget::poll();
  if (auto v = special::integrate_special(f, x, pool))
    return Derivation{v->first, {RewriteStep{{}, "special_function_integral", f, v->first}}};
  if (auto v = special::integrate_special_further(in, f, x, pool))
    return Derivation{v->first, {RewriteStep{{}, "special_function_integral", f, v->first}}};
  budget::poll();
  if (auto r = integrate_special_by_parts(in, f, x, pool)) return std::move(*r);
  return std::unexpected(std::move(error));
}

namespace {
std::expected<Derivation, IntegrateError> elementary_stage(const integrate::Integrator& in,
                                                           ExprId f, ExprId x, const ExprPool& pool,
                                                           std::uint32_t depth) {
  budget::poll();
  std::vector<RewriteStep> steps;
  auto rules = rule_road(in, f, x, pool, steps);
  if (rules) return with_simplified(nullptr, f, *rules, std::move(steps), pool);
  // The rule road throws a budget stop on, so its failure is never the
  // budget-marked one.
  if (!rules.error().is<NotImplemented>()) return std::unexpected(std::move(rules.error()));
  IntegrateError held = std::move(rules.error());
  if (auto v = rational_integrate::integrate_rational(f, x, pool, in.state().policy)) {
    Derivation s = simplify::simplify(*v, pool);
    if (verify_antiderivative(s.value, f, x, pool) != Verification::Unverified) {
      std::vector<RewriteStep> steps{RewriteStep{{}, "rothstein_trager", f, s.value}};
      for (RewriteStep& st : s.steps) steps.push_back(std::move(st));
      return Derivation{s.value, std::move(steps)};
    }
  }
  budget::poll();
  if (auto u = u_substitution(in, f, x, pool, depth))
    return with_simplified("u_substitution", f, *u, {}, pool);
  return std::unexpected(std::move(held));
}

// ---- the road: a fixed table of stages over one integrand, the first
// that settles the call ending it.

using Result = std::expected<Derivation, IntegrateError>;
using Out = integrate::Outcome<Derivation>;

// One integrand on its way along the road, and what the earlier stages
// learnt of it for the later ones.
struct Road {
  const integrate::Integrator& in;
  ExprId f;
  ExprId x;
  const ExprPool& pool;
  bool skip_algebraic = true;
  bool risch_applied = false;
};

// A stage answers, gives the verdict that ends the call (a failure that is
// not an undecided one), or declines and
// hands the integrand on: for the reason the call reports when every later
// stage declines too, or without one.
using Stage = Out (*)(Road& r);

// A method's result as the stage's outcome: an undecided failure its
// decline's reason; any other failure the verdict after the special-function
// fallback (which may still answer).
Out settled(Result&& a, Road& r) {
  if (a) return std::move(*a);
  if (!a.error().is<NotImplemented>()) {
    auto s = special_function_fallback(r.in, std::move(a.error()), r.f, r.x, r.pool);
    if (s) return std::move(*s);
    return Out::verdict(std::move(s.error()));
  }
  return Out::decline(std::move(a.error()));
}

Out entry_stage(Road& r) {
  budget::poll();
  if (divides_by_zero(r.f, r.pool)) return Out::verdict(integrate_error::DivisionByZero{});
  const bool algebraic =
      exp_case::contains_radical(r.f, r.pool) || algebraic::contains_cbrt_of(r.f, r.x, r.pool);
  r.skip_algebraic = !algebraic || contains_inverse_trig(r.f, r.pool);
  return std::nullopt;
}

Out risch_stage(Road& r) {
  r.risch_applied = risch::applies(r.f, r.x, r.pool);
  if (!r.risch_applied) return std::nullopt;
  return settled(risch::integrate_transcendental(r.in, r.f, r.x, r.pool), r);
}

Out algebraic_stage(Road& r) {
  if (r.skip_algebraic) return std::nullopt;
  auto a = algebraic::integrate(r.in, r.f, r.x, r.pool);
  // After a failed Risch stage only a success counts.
  if (r.risch_applied) {
    if (a) return std::move(*a);
    return std::nullopt;
  }
  return settled(std::move(a), r);
}

Out log_derivative_stage(Road& r) {
  if (auto d = log_derivative_rule(r.f, r.x, r.pool)) return std::move(*d);
  return std::nullopt;
}

Out verdict_stage(Road& r) {
  auto v = non_elementary_verdict(r.f, r.x, r.pool);
  if (!v) return std::nullopt;
  auto s = special_function_fallback(r.in, std::move(*v), r.f, r.x, r.pool);
  if (s) return std::move(*s);
  return Out::verdict(std::move(s.error()));
}

Out elementary_road_stage(Road& r) {
  return settled(integrate_elementary(r.in, r.f, r.x, r.pool, 0), r);
}

// A decline's reason is dropped, and so is a size refusal inside the
// attempt (steps left); a spent budget goes on.
Out norman_stage(Road& r) {
  auto rn =
      budget::catch_refusal([&] { return norman::integrate_risch_norman(r.in, r.f, r.x, r.pool); });
  if (rn && *rn) return with_simplified("risch_norman", r.f, (*rn)->antiderivative, {}, r.pool);
  return std::nullopt;
}

Out special_stage(Road& r) {
  if (auto d = special::special_function_integral(r.f, r.x, r.pool)) return std::move(*d);
  if (auto d = special::further_special_function_integral(r.in, r.f, r.x, r.pool))
    return std::move(*d);
  return std::nullopt;
}

Out rewrite_road_stage(Road& r) {
  if (auto d = integrate_by_rewrite(r.in, r.f, r.x, r.pool)) return std::move(*d);
  return std::nullopt;
}

Out by_parts_stage(Road& r) {
  std::vector<RewriteStep> parts;
  if (auto v = by_parts::integrate_by_parts(r.in, r.f, r.x, r.pool, parts))
    return with_simplified(nullptr, r.f, *v, std::move(parts), r.pool);
  return std::nullopt;
}

Out after_parts_stage(Road& r) {
  if (auto d = integrate_after_parts(r.in, r.f, r.x, r.pool)) return std::move(*d);
  return std::nullopt;
}

Out piecewise_stage(Road& r) {
  if (auto p = integrate_piecewise(r.in, r.f, r.x, r.pool)) return std::move(*p);
  return std::nullopt;
}

Out late_stage(Road& r) { return late_routes::integrate_late(r.in, r.f, r.x, r.pool); }

struct RoadStage {
  Stage run;
  // The budget is asked first: a stop ends the call before the stage.
  bool checkpoint_first;
};
constexpr RoadStage kRoad[] = {
    {&entry_stage, false},            // the budget, a division by zero
    {&risch_stage, false},            // transcendental Risch
    {&algebraic_stage, false},        // algebraic functions
    {&log_derivative_stage, false},   // c·log(g)^k·g'/g
    {&verdict_stage, false},          // NonElementary by shape
    {&elementary_road_stage, false},  // rules, rational functions, u-substitution
    {&norman_stage, true},            // Risch–Norman
    {&special_stage, true},           // special-function antiderivatives
    {&rewrite_road_stage, true},      // equal forms
    {&by_parts_stage, false},         // integration by parts
    {&after_parts_stage, true},       // what by parts would answer first
    {&piecewise_stage, false},        // piecewise integrands
    {&late_stage, false},             // the last resort
};

// The constants (free of x, not numbers) that e divides by.
std::vector<ExprId> constant_divisors(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk::pre_order_operands(pool, e, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    if (auto p = pool.as_pow(t)) {
      const BigInt* n = pool.integer_view(p->second);
      const BigRat* q = pool.rational_view(p->second);
      if (((n != nullptr && n->sign() < 0) || (q != nullptr && q->sign() < 0)) &&
          !risch_case::number_of(p->first, pool) && free_of(p->first, x, pool))
        out.push_back(p->first);
    }
    return walk::Next::Into;
  });
  return out;
}

// A constant that F divides by, that f does not divide by already, and that
// is not shown nonzero. The methods read a constant the simplifier leaves
// alone, such as log(2) + log(3) − log(6), as they read a parameter:
// ∫ x·exp(c·x) is answered with 1/c², which has no value where c is 0. A
// parameter is taken generic, as in the verdicts (risch_case::
// factor_not_zero); a closed constant off the real line (√i) is shown
// nonzero by its complex enclosure.
std::optional<ExprId> unshown_constant_divisor(ExprId F, ExprId f, ExprId x,
                                               const ExprPool& pool) {
  const std::vector<ExprId> in_f = constant_divisors(f, x, pool);
  for (ExprId c : constant_divisors(F, x, pool))
    if (std::ranges::find(in_f, c) == in_f.end() && !risch_case::factor_not_zero(c, pool) &&
        !proved_nonzero_constant(c, pool))
      return c;
  return std::nullopt;
}

// The first answer or verdict ends the call (an answer that divides by a
// constant not shown nonzero is withheld, and the road goes on); when every
// stage declines, the first reason given is the call's failure (the Risch or
// the algebraic stage's undecided failure, else the elementary stage's,
// which always gives one).
Result driver(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  Road road{in, f, x, pool};
  std::optional<IntegrateError> reason;
  for (const RoadStage& stage : kRoad) {
    if (stage.checkpoint_first) budget::poll();
    Out o = stage.run(road);
    if (o) {
      // An answer that divides by zero outright (a rate that simplified to
      // 0 after the method divided by it) is no antiderivative anywhere.
      if (divides_by_zero(o->value, pool) && !divides_by_zero(f, pool)) {
        if (!reason)
          reason = NotImplemented{fmt::format(
              "the answer {} divides by zero, so it is not an antiderivative of {}",
              risch_case::show(pool, o->value), risch_case::show(pool, f))};
        continue;
      }
      const auto c = unshown_constant_divisor(o->value, f, x, pool);
      if (!c) return std::move(*o);
      // Withheld: a later method may answer without the division.
      if (!reason)
        reason = NotImplemented{fmt::format(
            "the answer {} divides by {}, a constant not shown nonzero, so it is not an "
            "antiderivative of {} where that constant vanishes",
            risch_case::show(pool, o->value), risch_case::show(pool, *c),
            risch_case::show(pool, f))};
      continue;
    }
    if (o.decided()) return std::unexpected(std::move(o.proof()));
    if (!reason && o.reason() != nullptr) reason = std::move(*o.reason());
  }
  if (!reason) throw InternalFault("integrate: the road ended without a reason");
  return std::unexpected(std::move(*reason));
}

// The driver's road for an outermost call (engine::integrate) with `in` as
// the call under way: one driver call more in its state, on a deep stack
// when f is deep, a budget stop thrown below reported as the budget-marked
// failure.
std::expected<Derivation, IntegrateError> run_driver(const integrate::Integrator& in, ExprId f,
                                                     ExprId x, const ExprPool& pool) {
  const late_routes::DriverDepth depth(in);
  return on_deep_stack(pool, f, [&] {
    return integrate_error::catching_stop([&] { return driver(in, f, x, pool); });
  });
}

// The same road for an integral inside a call under way: every budget stop,
// a size refusal included, is thrown on as budget::Stop; a method that
// declines on a refusal catches it where it declines (budget::catch_refusal).
std::expected<Derivation, IntegrateError> run_nested(const integrate::Integrator& in, ExprId f,
                                                     ExprId x, const ExprPool& pool) {
  const late_routes::DriverDepth depth(in);
  return on_deep_stack(pool, f, [&] { return driver(in, f, x, pool); });
}

}  // namespace

std::expected<Derivation, IntegrateError> Driver::integrate(ExprId f, ExprId x,
                                                            const ExprPool& pool) const {
  return run_nested(*this, f, x, pool);
}
// The rule table, its budget stops thrown on in the same way.
std::expected<ExprId, IntegrateError> Driver::integrate_by_rules(
    ExprId f, ExprId x, const ExprPool& pool, std::vector<RewriteStep>& steps) const {
  return rule_road(*this, f, x, pool, steps);
}
std::optional<ExprId> Driver::integrate_rational(ExprId f, ExprId x, const ExprPool& pool) const {
  return rational_integrate::integrate_rational(f, x, pool, state().policy);
}
bool Driver::verify(ExprId F, ExprId f, ExprId x, const ExprPool& pool) const {
  return verify_antiderivative_binding_pi(F, f, x, pool) != Verification::Unverified;
}
Verification Driver::verify_antiderivative(ExprId F, ExprId f, ExprId x,
                                           const ExprPool& pool) const {
  return engine::verify_antiderivative(F, f, x, pool);
}
bool Driver::antiderivative_holds(ExprId F, ExprId f, ExprId x, const ExprPool& pool) const {
  return engine::antiderivative_holds(F, f, x, pool);
}
std::uint64_t Driver::operation_count(ExprId e, const ExprPool& pool) const {
  return engine::operation_count(e, pool);
}
integrate::ResultOutcome Driver::radical_exp_term(const exp_case::TermInput& term) const {
  return exp_case::radical_delegates(term);
}
integrate::Outcome<Derivation> Driver::radical_methods(ExprId f, ExprId x,
                                                       const ExprPool& pool) const {
  auto ends = [](const Out& o) { return !o.declined() || o.reason() != nullptr; };
  if (Out r = tower_integrate::radical_over_transcendental(*this, f, x, pool); ends(r)) return r;
  if (Out r = tower_integrate::exp_or_log_times_radical(*this, f, x, pool); ends(r)) return r;
  if (Out r = risch_exp_of_algebraic(*this, f, x, pool); ends(r)) return r;
  return risch_radical_over_exp_subst(*this, f, x, pool);
}

std::expected<Derivation, IntegrateError> integrate_elementary(const integrate::Integrator& in,
                                                               ExprId f, ExprId x,
                                                               const ExprPool& pool,
                                                               std::uint32_t depth) {
  return on_deep_stack(pool, f, [&] { return elementary_stage(in, f, x, pool, depth); });
}
std::expected<Derivation, IntegrateError> integrate_elementary(ExprId f, ExprId x,
                                                               const ExprPool& pool,
                                                               std::uint32_t depth) {
  const Driver in;
  return on_deep_stack(pool, f, [&] {
    return integrate_error::catching_stop([&] { return elementary_stage(in, f, x, pool, depth); });
  });
}

void prepare_tables() {
  (void)plain_default_registry();
  // The lists are built on their first use; a scratch pool serves for that.
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Complex);
  const ExprId e = pool.add({pool.mul({pool.integer(2), pool.func("sin", {x})}), pool.integer(1)});
  (void)simplify::simplify(e, pool);
  (void)simplify::simplify_expanded(e, pool);
  (void)simplify::simplify_trig(e, pool);
}

std::expected<Derivation, IntegrateError> integrate(ExprId f, ExprId x, const ExprPool& pool) {
  const Driver in;
  return run_driver(in, f, x, pool);
}

std::expected<Derivation, IntegrateError> integrate_nested(const integrate::Integrator& in,
                                                           ExprId f, ExprId x,
                                                           const ExprPool& pool) {
  return run_nested(in, f, x, pool);
}

}  // namespace vortanix::engine
