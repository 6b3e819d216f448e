/*
 * Turns an expression of the pool into a number or a truth value: an exact rational, a double or a
 * ball interval, with an EvalError when it cannot. For the first two, value() looks a node up in
 * the memo and otherwise calls compute(), which handles it by kind and comes back to value() for
 * subterms; conditions go through truth(), which calls value() for the two sides of a comparison.
 * The entries build a fresh evaluator per call, so no memo outlives one set of bindings. Intervals
 * go to interval_eval instead, and evaluate_in_mode picks among the three by number and wraps the
 * result.
 */
#include "core/integrate/evaluate.hpp"

#include <cmath>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/integrate/deep_stack.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/primitive/registry.hpp"
#include "core/validated/ball.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::eval {

namespace {

// The evaluator and its predicate twin, over the value type V (BigRat or
// double). The walk recurses once per level: deep inputs run on a large
// stack (on_deep_stack). Values are memoised by node, so a subterm shared by
// many parents is evaluated once (the walk follows the DAG, not its tree),
// and the budget is polled as nodes are evaluated.
template <class V, class Bindings>
struct Evaluator {
  const ExprPool& pool;
  // Held by reference, so the map must outlive the evaluator and stay unchanged while it runs: the
  // memo is keyed by node alone and would keep values from the old bindings.
  const Bindings& bindings;
  mutable std::unordered_map<ExprId, V> memo{};
  mutable std::size_t evaluated = 0;

  std::expected<V, EvalError> value(ExprId e) const {
    if (const auto it = memo.find(e); it != memo.end()) return it->second;
    // Memo hits return above and are not counted, so the poll follows the work done and not the
    // number of references to shared subterms.
    if (++evaluated % walk::kPollEvery == 0) budget::poll();
    auto v = compute(e);
    // Only successes are stored. A failure needs no entry because the callers pass the first error
    // straight up, which ends the walk.
    if (v) memo.emplace(e, *v);
    return v;
  }

  static V zero() {
    if constexpr (std::is_same_v<V, double>)
      return 0.0;
    else
      return BigRat();
  }
  static V one() {
    if constexpr (std::is_same_v<V, double>)
      return 1.0;
    else
      return BigRat(BigInt(1));
  }

  std::expected<V, EvalError> compute(ExprId e) const {
    using R = std::expected<V, EvalError>;
    auto unsupported = [](std::string_view kind) -> R {
      return std::unexpected(eval_error::UnsupportedExpression{kind});
    };
    return visit(
        pool, e,
        [&](const view::Symbol&) -> R {
          // The bindings are asked before the constants, so a caller that binds the pi symbol gets
          // its own value, and in exact mode a rational bound to pi avoids the refusal below.
          auto it = bindings.find(e);
          if (it != bindings.end()) return it->second;
          // The constants the engines write: pi has a double, no rational;
          // the imaginary unit has neither.
          if (walk::is_pi_symbol(pool, e)) {
            if constexpr (std::is_same_v<V, double>)
              return std::numbers::pi;
            else
              return std::unexpected(eval_error::UnsupportedExpression{"irrational_constant"});
          }
          if (walk::is_imaginary_symbol(pool, e))
            return std::unexpected(eval_error::UnsupportedExpression{"imaginary_unit"});
          return std::unexpected(eval_error::UnboundSymbol{e});
        },
        [](const view::Integer& n) -> R {
          if constexpr (std::is_same_v<V, double>)
            return n.value.to_double();
          else
            return BigRat(n.value);
        },
        [](const view::Rational& q) -> R {
          if constexpr (std::is_same_v<V, double>)
            return q.value.to_double();
          else
            return q.value;
        },
        [](const view::Float& f) -> R {
          // Exact mode refuses a float literal rather than converting it, so a rounded number
          // never enters a rational result.
          if constexpr (std::is_same_v<V, double>)
            return f.value.to_double();
          else
            return std::unexpected(eval_error::FloatLiteralInExactMode{});
        },
        [&](const view::Add& a) -> R {
          // Starts from the neutral element, so a sum without terms is 0, as a product without
          // factors is 1 below.
          V acc = zero();
          for (ExprId t : a.terms) {
            auto v = value(t);
            if (!v) return v;
            acc = acc + *v;
          }
          return acc;
        },
        [&](const view::Mul& m) -> R {
          // There is no early exit on a zero factor: 0·y with y unbound is an error, not 0.
          V acc = one();
          for (ExprId t : m.factors) {
            auto v = value(t);
            if (!v) return v;
            acc = acc * *v;
          }
          return acc;
        },
        [&](const view::Pow& p) { return power({p.base, p.exp}); },
        [&](const view::Func& f) { return function(f); },
        [&](const view::Piecewise& pw) -> R {
          // Branches are tried in order and only the chosen value is evaluated, so 1/x under a
          // condition that is false at x = 0 does no harm there. A condition that cannot be
          // decided fails the whole expression, even if a later branch would hold.
          for (const auto& [cond, val] : pw.branches) {
            auto c = truth(cond);
            if (!c) return std::unexpected(c.error());
            if (*c) return value(val);
          }
          return value(pw.default_value);
        },
        [&](const view::Predicate&) -> R {
          auto c = truth(e);
          if (!c) return std::unexpected(c.error());
          // A predicate used as a number counts as 1 or 0.
          return *c ? one() : zero();
        },
        [&](const view::Forall&) { return unsupported("Forall"); },
        [&](const view::Exists&) { return unsupported("Exists"); },
        [&](const view::BigO&) { return unsupported("BigO"); },
        [&](const view::RootSum&) { return unsupported("RootSum"); });
  }

  std::expected<V, EvalError> power(std::pair<ExprId, ExprId> p) const {
    auto b = value(p.first);
    if (!b) return b;
    if constexpr (std::is_same_v<V, double>) {
      auto n = value(p.second);
      if (!n) return n;
      // A negative base with a fractional exponent gives NaN here, returned as a value and not as
      // an error: (-8)^(1/3) is NaN, not -2.
      return std::pow(*b, *n);
    } else {
      // The exponent is read from its node and not evaluated: it must be an integer literal, or a
      // rational literal equal to an integer, that fits 64 bits. A symbol bound to 2 is refused as
      // an exponent.
      std::optional<BigInt> n;
      if (const BigInt* i = pool.integer_view(p.second)) n = *i;
      if (const BigRat* q = pool.rational_view(p.second); q && q->is_integer()) n = q->num();
      if (!n || !n->fits_i64()) return std::unexpected(eval_error::NonIntegerExponent{});
      return rational_powi(*b, n->to_i64());
    }
  }

  std::expected<V, EvalError> function(view::Func f) const {
    const std::string_view name = f.head.name();
    // Exact mode skips this block, so every function is unsupported there, even sqrt(4).
    if constexpr (std::is_same_v<V, double>) {
      using Fn = double (*)(double);
      static constexpr std::pair<std::string_view, Fn> kFns[] = {
          {"sqrt", [](double v) { return std::sqrt(v); }},
          {"sin", [](double v) { return std::sin(v); }},
          {"cos", [](double v) { return std::cos(v); }},
          {"exp", [](double v) { return std::exp(v); }},
          {"log", [](double v) { return std::log(v); }}};
      // The table serves one-argument calls only; the same name with another argument count goes
      // on to the registry.
      if (f.args.size() == 1) {
        for (auto [n, fn] : kFns) {
          if (n != name) continue;
          auto a = value(f.args[0]);
          if (!a) return a;
          return fn(*a);
        }
      }
      // Every other primitive through its own double kernel.
      if (const PrimitiveFunction* p = plain_default_registry().get(name)) {
        std::vector<double> args;
        args.reserve(f.args.size());
        for (ExprId a : f.args) {
          auto v = value(a);
          if (!v) return v;
          args.push_back(*v);
        }
        // A kernel that gives no value falls through to the same UnsupportedFunction error as an
        // unknown name.
        if (auto v = p->eval_f64(args)) return *v;
      }
    }
    return std::unexpected(eval_error::UnsupportedFunction{std::string(name)});
  }

  // Accepts predicate nodes only: a numeric 1 is indeterminate here, although a predicate reads as
  // 1 in value(). Truth values are not memoised, but the operands of comparisons are.
  std::expected<bool, EvalError> truth(ExprId e) const {
    auto p = pool.predicate_view(e);
    if (!p) return std::unexpected(eval_error::IndeterminatePredicate{});
    const auto arity = [&](unsigned expected) -> std::optional<EvalError> {
      if (p->args.size() == expected) return std::nullopt;
      return eval_error::InvalidPredicateArity{p->kind, expected,
                                               static_cast<unsigned>(p->args.size())};
    };
    switch (p->kind) {
      case PredicateKind::And:
      case PredicateKind::Or: {
        // And and Or share one loop: is_and is the neutral value, and the first argument that
        // differs from it decides. And(false, p) is therefore false even when p cannot be
        // evaluated, while And(p, false) fails. With no arguments And is true and Or is false.
        const bool is_and = p->kind == PredicateKind::And;
        for (ExprId a : p->args) {
          auto v = truth(a);
          if (!v) return v;
          if (*v != is_and) return !is_and;
        }
        return is_and;
      }
      case PredicateKind::Not: {
        if (auto err = arity(1)) return std::unexpected(*err);
        auto v = truth(p->args[0]);
        if (!v) return v;
        return !*v;
      }
      case PredicateKind::True:
      case PredicateKind::False:
        if (auto err = arity(0)) return std::unexpected(*err);
        return p->kind == PredicateKind::True;
      // The comparisons, made without tolerance: in doubles 0.1 + 0.2 == 0.3 is false.
      default: {
        if (auto err = arity(2)) return std::unexpected(*err);
        auto a = value(p->args[0]);
        if (!a) return std::unexpected(a.error());
        auto b = value(p->args[1]);
        if (!b) return std::unexpected(b.error());
        switch (p->kind) {
          case PredicateKind::Lt:
            return *a < *b;
          case PredicateKind::Le:
            return *a <= *b;
          case PredicateKind::Gt:
            return *a > *b;
          case PredicateKind::Ge:
            return *a >= *b;
          case PredicateKind::Eq:
            return *a == *b;
          default:
            // The remaining kind is the negation of equality, so a NaN operand makes it true while
            // the five cases above give false.
            return !(*a == *b);
        }
      }
    }
  }
};

}  // namespace

std::expected<BigRat, EvalError> exact(ExprId e, const ExprPool& pool, const ExactBindings& b) {
  return engine::on_deep_stack(pool, e, [&] {
    return Evaluator<BigRat, ExactBindings>{pool, b}.value(e);
  });
}
std::expected<bool, EvalError> exact_predicate(ExprId e, const ExprPool& pool,
                                               const ExactBindings& b) {
  return engine::on_deep_stack(pool, e, [&] {
    return Evaluator<BigRat, ExactBindings>{pool, b}.truth(e);
  });
}
std::expected<BigRat, EvalError> exact_entry(ExprId e, const ExprPool& pool,
                                             const ExactBindings& b) {
  return exact(e, pool, b);
}
// Infinity and NaN come back as successful values; f64_finite is the variant that rejects them.
std::expected<double, EvalError> f64(ExprId e, const ExprPool& pool, const DoubleBindings& b) {
  return engine::on_deep_stack(pool, e, [&] {
    return Evaluator<double, DoubleBindings>{pool, b}.value(e);
  });
}
std::expected<bool, EvalError> f64_predicate(ExprId e, const ExprPool& pool,
                                             const DoubleBindings& b) {
  return engine::on_deep_stack(pool, e, [&] {
    return Evaluator<double, DoubleBindings>{pool, b}.truth(e);
  });
}
std::expected<double, EvalError> f64_finite(ExprId e, const ExprPool& pool,
                                            const DoubleBindings& b) {
  auto v = f64(e, pool, b);
  // Only the final value is tested. An overflow on the way can vanish again: exp(1000)^(-1)
  // becomes infinity^(-1) = 0 and passes.
  if (v && !std::isfinite(*v)) return std::unexpected(eval_error::NonFiniteResult{});
  return v;
}

std::expected<ArbBall, EvalError> interval(ExprId e, const ExprPool& pool,
                                           const DoubleBindings& b) {
  // Working precision in bits, equal to that of a double's significand, used for the context and
  // for the bound values alike.
  constexpr std::uint32_t kPrec = 53;
  interval_eval::Context ctx(kPrec);
  for (const auto& [sym, v] : b) ctx.bind(sym, ArbBall::from_f64(v, kPrec));
  auto r = engine::on_deep_stack(pool, e, [&] { return interval_eval::eval(ctx, e, pool); });
  // The evaluator's own reason is dropped; callers see one error for all interval failures.
  if (!r) return std::unexpected(eval_error::IntervalEvaluationFailed{});
  return std::move(*r);
}

}  // namespace vortanix::eval

namespace vortanix::exp_case {
// g++ 12 takes the move of an EvalError (a variant holding a string) into
// another variant for a read of uninitialised storage once it is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::uint8_t mode_error_kind(const ModeError& e) {
  // For an EvalError the kind is the position of its alternative in the variant, so reordering
  // that variant renumbers the kinds.
  if (const EvalError* err = std::get_if<EvalError>(&e))
    return static_cast<std::uint8_t>(err->index());
  return std::holds_alternative<NonFiniteDouble>(e) ? 8 : 9;
}

std::expected<Evaluated, ModeError> evaluate_in_mode(ExprId e, const ExprPool& pool,
                                                     std::uint64_t mode,
                                                     const eval::ExactBindings& exact,
                                                     const eval::DoubleBindings& doubles) {
  // Mode 0 is exact and reads only the exact bindings; mode 1 is double, and every other number
  // means interval, both reading only the double bindings.
  if (mode == 0) {
    auto v = eval::exact(e, pool, exact);
    if (!v) return std::unexpected(ModeError(std::move(v.error())));
    return Evaluated{Evaluated::Exact{std::move(*v)}};
  }
  if (mode == 1) {
    auto v = eval::f64(e, pool, doubles);
    if (!v) return std::unexpected(ModeError(std::move(v.error())));
    // Tested here rather than through f64_finite so that the error can carry the offending value.
    if (!std::isfinite(*v)) return std::unexpected(ModeError(NonFiniteDouble{*v}));
    return Evaluated{Evaluated::Double{*v}};
  }
  auto b = eval::interval(e, pool, doubles);
  if (!b) return std::unexpected(ModeError(IntervalFailed{}));
  // The ball sits behind a shared pointer to const, so copies of the result share one ball that
  // none of them can alter.
  return Evaluated{Evaluated::Interval{std::make_shared<const ArbBall>(std::move(*b))}};
}
#pragma GCC diagnostic pop
}  // namespace vortanix::exp_case
