// The generator search: t = T(a x + b) for each generator and kind, the
// reduced integral handed to the driver, candidates gated and scored.
#include "core/integrate/algebraic/radicals/substitution/generator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/integrate/algebraic/radicals/substitution/substitution.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::generator_subst {
namespace {

bool depends(ExprId e, ExprId x, const ExprPool& pool) { return !expr::is_free_of(pool, e, x); }
using simplify::simplified;

// tan and tanh are absent because search runs split_tan first, after which they appear as sin,
// cos, sinh and cosh.
constexpr const char* kGeneratorHeads[] = {"sin", "cos", "sinh", "cosh", "exp"};

bool is_generator_head(std::string_view name) {
  for (const char* h : kGeneratorHeads)
    if (name == h) return true;
  return false;
}

}  // namespace

ExprId back_substitute(ExprId t, ExprId T, ExprId e, const ExprPool& pool) {
  return simplified(pool.substitute(e, {{t, T}}), pool);
}

// Decides whether the search is worth starting: √(1 + sin x) qualifies, √(x² + 1) does not, and
// neither does a radicand free of x. Radicals nested inside another radicand, a function argument
// or the base of a power are found as well.
bool has_non_polynomial_radical(ExprId f, ExprId x, const ExprPool& pool) {
  if (auto fn = pool.func_view(f)) {
    const std::string_view name = fn->head.name();
    if (fn->args.size() == 1 && (name == "sqrt" || name == "cbrt")) {
      const ExprId u = fn->args[0];
      if (depends(u, x, pool) && !poly_rde::from_expr(u, x, pool)) return true;
      return has_non_polynomial_radical(u, x, pool);
    }
    for (ExprId a : fn->args)
      if (has_non_polynomial_radical(a, x, pool)) return true;
    return false;
  }
  if (auto pw = pool.as_pow(f)) {
    const BigRat* q = pool.rational_view(pw->second);
    // An integer exponent is no radical, so (1 + sin x)² only has its base searched.
    if (q && !q->is_integer() && depends(pw->first, x, pool) &&
        !poly_rde::from_expr(pw->first, x, pool))
      return true;
    return has_non_polynomial_radical(pw->first, x, pool);
  }
  for (ExprId o : walk::operands(pool, f))
    if (has_non_polynomial_radical(o, x, pool)) return true;
  return false;
}

// Rebuilds f from the leaves up with tan u as sin u·(cos u)⁻¹ and tanh u likewise. Both new
// functions keep the same argument u, so collect_generators still sees one generator. A tangent
// free of x stays as it is, and so do exponents.
ExprId split_tan(ExprId f, ExprId x, const ExprPool& pool) {
  if (auto fn = pool.func_view(f)) {
    std::vector<ExprId> args;
    for (ExprId a : fn->args) args.push_back(split_tan(a, x, pool));
    const std::string_view name = fn->head.name();
    if (args.size() == 1 && depends(args[0], x, pool) && (name == "tan" || name == "tanh")) {
      const bool hyp = name == "tanh";
      return pool.mul({pool.func(hyp ? "sinh" : "sin", {args[0]}),
                       pool.pow(pool.func(hyp ? "cosh" : "cos", {args[0]}), pool.integer(-1))});
    }
    return pool.func(fn->head, std::move(args));
  }
  if (auto pw = pool.as_pow(f)) return pool.pow(split_tan(pw->first, x, pool), pw->second);
  if (auto ops = pool.as_add(f)) {
    std::vector<ExprId> out;
    for (ExprId o : *ops) out.push_back(split_tan(o, x, pool));
    return pool.add(std::move(out));
  }
  if (auto ops = pool.as_mul(f)) {
    std::vector<ExprId> out;
    for (ExprId o : *ops) out.push_back(split_tan(o, x, pool));
    return pool.mul(std::move(out));
  }
  return f;
}

// Returns the arguments, not the functions: sin(2x)·exp(2x) yields the single entry 2x. The order
// of first occurrence is also the order in which search tries them.
std::vector<ExprId> collect_generators(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  // Pre-order, operands first to last. A shared node is visited once: a
  // second visit would find the same generators.
  walk::pre_order_operands(pool, f, walk::OperandOrder::FirstFirst, [&](ExprId e) {
    if (auto fn = pool.func_view(e); fn && fn->args.size() == 1 &&
                                     is_generator_head(fn->head.name()) &&
                                     depends(fn->args[0], x, pool) &&
                                     std::find(out.begin(), out.end(), fn->args[0]) == out.end())
      out.push_back(fn->args[0]);
    return walk::Next::Into;
  });
  return out;
}

// The heads applied to exactly g, which kinds_for turns into the substitutions to try; sin(2x)
// does not count for g = x.
std::set<std::string> collect_generator_functions(ExprId f, ExprId g, const ExprPool& pool) {
  std::set<std::string> out;
  walk::pre_order_operands(pool, f, walk::OperandOrder::FirstFirst, [&](ExprId e) {
    if (auto fn = pool.func_view(e);
        fn && fn->args.size() == 1 && fn->args[0] == g && is_generator_head(fn->head.name()))
      out.insert(std::string(fn->head.name()));
    return walk::Next::Into;
  });
  return out;
}

}  // namespace vortanix::generator_subst

namespace vortanix::subst {
namespace {

using generator_subst::GeneratorKind;

// The score is the number of sample points, out of those where f is finite, at which the candidate
// is finite too.
struct Best {
  ExprId candidate;
  std::size_t score;
};

// What one attempt left: a reason or a passing candidate (a budget stop of
// the nested driver call is thrown on: it ends the whole search).
struct Attempt {
  // attempt fills exactly one of the two fields.
  std::optional<std::string> reason;
  std::optional<Best> passed;
};

// Counts finite values only. Whether the candidate is an antiderivative at all is settled by the
// gate before this is called.
std::size_t score_of(ExprId c, ExprId x, std::span<const double> evaluable, const ExprPool& pool) {
  std::size_t n = 0;
  for (double p : evaluable) {
    auto v = gate::eval_f64(c, x, p, pool);
    if (v && std::isfinite(*v)) ++n;
  }
  return n;
}

// Integrates the reduced integrand in t, substitutes the generator back and keeps the best
// candidate that passes the gate against the original f.
Attempt attempt(const integrate::Integrator& in, const generator_subst::Reduction& r, ExprId f,
                ExprId x, ExprId t, const gate::Domain& domain, std::span<const double> evaluable,
                const ExprPool& pool) {
  Attempt out;
  // The lambda limits the lifetime of the policy scope to this one nested driver call.
  std::expected<Derivation, IntegrateError> H = [&] {
    const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
    return in.integrate(r.h, t, pool);
  }();
  if (!H) {
    // A failure of the inner integral is kept as text only, even when it is a proof of
    // non-elementarity: the proof concerns h(t), and search must not report it as a verdict on f.
    if (auto ne = H.error().get_if<integrate_error::NonElementary>())
      out.reason = fmt::format(
          "the reduced integral ∫h(t) dt was reported non-elementary ({}); that is a statement "
          "about t and is not imported",
          ne->text);
    else
      out.reason = fmt::format("the reduced integral ∫h(t) dt declined: {}", H.error().message());
    return out;
  }
  if (contains_root_sum(H->value, pool)) {
    out.reason = "the reduced integral needs an unevaluable RootSum";
    return out;
  }
  const ExprId F0 = generator_subst::back_substitute(t, r.generator, H->value, pool);
  std::vector<ExprId> candidates{F0};
  // A rewritten radical may match the original only up to a factor that changes between intervals,
  // so two corrected variants compete with F0. The sign factor is s/√(s²), which is 1 for s = 3
  // and −1 for s = −3.
  if (r.radical_rewritten) {
    const ExprId ratio = generator_subst::back_substitute(t, r.generator, r.radical_ratio, pool);
    const ExprId s = generator_subst::back_substitute(t, r.generator, r.sign_base, pool);
    const ExprId sign = pool.mul(
        {s, pool.pow(pool.func("sqrt", {pool.pow(s, pool.integer(2))}), pool.integer(-1))});
    candidates.push_back(simplify::simplify(pool.mul({F0, ratio}), pool).value);
    candidates.push_back(simplify::simplify(pool.mul({F0, sign}), pool).value);
  }
  const gate::GateConfig settings = gate_settings();
  // The check uses f and not its rewritten form, so an error made in rewriting or reducing cannot
  // pass unnoticed by construction. The strict comparison lets the earlier candidate win a tie,
  // which prefers F0 to its corrected variants.
  for (ExprId c : candidates) {
    if (!gate::accepts(gate::check(c, gate::Integrand{{}, f}, x, domain, settings, pool))) continue;
    const std::size_t s = score_of(c, x, evaluable, pool);
    if (!out.passed || s > out.passed->score) out.passed = Best{c, s};
  }
  if (!out.passed)
    out.reason = fmt::format("no back-substituted candidate for t = {} passed the gate",
                             ExprDisplay{pool, r.generator}.to_string());
  return out;
}

// The order of the list is the order of trial. A generator under both circular and hyperbolic
// functions gets twelve kinds, more than kMaxAttempts allows to be integrated.
std::vector<GeneratorKind> kinds_for(const std::set<std::string>& names) {
  std::vector<GeneratorKind> out;
  if (names.count("sin") || names.count("cos"))
    out.insert(out.end(), {GeneratorKind::Tan, GeneratorKind::Cot, GeneratorKind::Cos,
                           GeneratorKind::Sin, GeneratorKind::Sec, GeneratorKind::Csc});
  if (names.count("sinh") || names.count("cosh"))
    out.insert(out.end(), {GeneratorKind::Tanh, GeneratorKind::Coth, GeneratorKind::Cosh,
                           GeneratorKind::Sinh, GeneratorKind::Sech, GeneratorKind::Csch});
  if (names.count("exp")) out.push_back(GeneratorKind::Exp);
  return out;
}

// Counts nested integrations over all generators together; a kind that reduce turns down costs
// nothing.
constexpr int kMaxAttempts = 8;

// Tries rationalizing_substitution first and falls back on its outcome whenever the generator
// search has nothing better to offer.
AlgebraicRouteOutcome search(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  AlgebraicRouteOutcome first = rationalizing_substitution(in, f, x, pool);
  // An answer ends the call here (a budget stop was thrown on).
  if (first.answered()) return first;
  const ExprId t = pool.symbol("$gensubst_t$", Domain::Real);
  // The nested driver call integrates in t and may lead back here; stopping at x == t keeps the
  // search from starting again inside itself.
  if (x == t || !generator_subst::has_non_polynomial_radical(f, x, pool)) return first;

  // Generators are found in f1, the form without tangents, while sampling, the domain and the gate
  // stay with f.
  const ExprId f1 = simplify::simplify(generator_subst::split_tan(f, x, pool), pool).value;
  const std::vector<double>& grid = sampling_grid();
  auto finite_f = [&](double p) {
    auto v = gate::eval_f64(f, x, p, pool);
    return v && std::isfinite(*v);
  };
  // The size of this list is the highest score a candidate can reach, which ends the search early.
  std::vector<double> evaluable;
  for (double p : grid)
    if (finite_f(p)) evaluable.push_back(p);
  // The domain depends on f alone, so it is built once and shared by the attempts.
  gate::Domain domain;
  domain.samples = grid;
  domain = gate::Domain::with_finite_predicate(std::move(domain), f, x, pool);
  const auto boxes = run_intervals(grid, finite_f);
  domain = with_boxes(std::move(domain), boxes);

  int attempts = 0;
  std::optional<Best> best;
  std::optional<std::string> reason;
  // A break leaves only the inner loop over kinds; this flag ends the loop over generators as
  // well.
  bool finished = false;
  for (ExprId g : generator_subst::collect_generators(f1, x, pool)) {
    if (finished) break;
    auto lin = poly_rde::from_expr(g, x, pool);
    // Only g = a·x + b with rational coefficients and a ≠ 0 goes on. Coefficients are stored from
    // the constant term up, so 3x + 1 has size 2 and a = 3, while x² has size 3 and is skipped.
    if (!lin || lin->size() != 2 || (*lin)[1].is_zero()) continue;
    const BigRat a = (*lin)[1];
    for (GeneratorKind k : kinds_for(generator_subst::collect_generator_functions(f1, g, pool))) {
      if (attempts >= kMaxAttempts) {
        finished = true;
        break;
      }
      // Reductions simplify and evaluate without a driver call of their
      // own: a stop must not pass for a declined kind.
      budget::poll();
      auto r = generator_subst::reduce(f1, f, x, g, a, k, t, pool);
      if (!r) continue;
      Attempt at = attempt(in, *r, f, x, t, domain, evaluable, pool);
      ++attempts;
      // A later reason replaces an earlier one, so the message at the end describes the last
      // failed attempt.
      if (at.reason) reason = at.reason;
      if (at.passed) {
        if (!best || at.passed->score > best->score) best = at.passed;
        // Finite wherever f is: nothing later can do better.
        if (at.passed->score >= evaluable.size()) {
          finished = true;
          break;
        }
      }
    }
  }
  // The derivation holds one step from f to the result; the steps of the inner integral, which
  // speak of t, are not carried over.
  if (best)
    return AlgebraicRouteOutcome::answer(Derivation{
        best->candidate, {RewriteStep{{}, "generator_substitution", f, best->candidate}}});
  // The collected reason is used only where the first route declined without one. A reason or
  // verdict of its own takes precedence and is returned unchanged.
  if (reason && first.declined() && first.reason() == nullptr)
    return AlgebraicRouteOutcome::decline(integrate_error::NotImplemented{
        "generator substitution t = g(x) reduced the integrand, but " + *reason});
  return first;
}

}  // namespace

// Includes the attempt at rationalizing_substitution, so a caller need not run that route
// beforehand.
AlgebraicRouteOutcome generator_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                    const ExprPool& pool) {
  return search(in, f, x, pool);
}

}  // namespace vortanix::subst
