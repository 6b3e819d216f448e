// Whether a candidate differentiates back to the integrand: exactly when the
// simplified residual is the number 0, else numerically at fixed points.
#include <algorithm>
#include <cmath>

#include "core/diff/diff.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {
constexpr double kSamplePoints[] = {0.3719,  0.9137,  1.4231,  2.1719,  2.8123,  3.6411,
                                    -0.3719, -0.9137, -1.4231, -2.1719, -2.8123, -3.6411};

bool is_integer_zero(const ExprPool& pool, ExprId e) {
  const BigInt* v = pool.integer_view(e);
  return v != nullptr && v->is_zero();
}
}  // namespace

namespace {
// simplify(F' − f) is the number 0, for the simplified derivative g of F.
bool residual_is_zero(ExprId g, ExprId f, const ExprPool& pool) {
  const ExprId r = pool.add({g, pool.mul({pool.integer(-1), f})});
  return is_integer_zero(pool, simplify::simplify(r, pool).value);
}
}  // namespace

bool symbolic_derivative_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return false;
  return residual_is_zero(simplify::simplify(d->value, pool).value, f, pool);
}

namespace {
enum class Samples : std::uint8_t { Agree, Disagree, TooFew };

// g and f at the sample points: a non-finite g where f is finite, or values
// apart, is a disagreement; agreement needs two points where both are finite.
Samples compare_samples(ExprId g, ExprId f, ExprId x, const ExprPool& pool, bool bind_pi = false) {
  int agree = 0;
  const jit::sampler::PointEvaluator eval_g(g, pool), eval_f(f, pool);
  jit::sampler::Bindings at;
  if (bind_pi) {
    at = pi_bindings(g, pool);
    at.merge(pi_bindings(f, pool));
  }
  for (double p : kSamplePoints) {
    at.insert_or_assign(x, p);
    auto a = eval_g(at);
    auto b = eval_f(at);
    if (!a || !b || !std::isfinite(*b)) continue;
    if (!std::isfinite(*a)) return Samples::Disagree;
    if (std::fabs(*a - *b) > 1e-7 * (std::max(std::fabs(*a), std::fabs(*b)) + 1))
      return Samples::Disagree;
    ++agree;
  }
  return agree >= 2 ? Samples::Agree : Samples::TooFew;
}

// The same points and tolerance through the complex evaluator, for a g or f
// that holds the imaginary unit and so has no value in real doubles. x stays
// real: both sides are compared as the functions they are on the real line,
// so a side without i that the complex evaluator does not know (cosh, say)
// takes its real value.
Samples compare_complex_samples(ExprId g, ExprId f, ExprId x, const ExprPool& pool,
                                bool bind_pi) {
  ComplexBindings at;
  jit::sampler::Bindings real_at;
  if (bind_pi) {
    real_at = pi_bindings(g, pool);
    real_at.merge(pi_bindings(f, pool));
    for (const auto& [sym, v] : real_at) at.emplace(sym, Complex{v, 0.0});
  }
  struct Side {
    ExprId e;
    bool real;
    jit::sampler::PointEvaluator eval;
  };
  Side sides[] = {{g, !holds_imaginary_unit(g, pool), {g, pool}},
                  {f, !holds_imaginary_unit(f, pool), {f, pool}}};
  auto value = [&](const Side& side) -> std::optional<Complex> {
    if (auto v = eval::eval_complex(pool, side.e, at)) return *v;
    if (!side.real) return std::nullopt;
    if (auto v = side.eval(real_at)) return Complex{*v, 0.0};
    return std::nullopt;
  };
  auto finite = [](Complex v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); };
  int agree = 0;
  for (double p : kSamplePoints) {
    at.insert_or_assign(x, Complex{p, 0.0});
    real_at.insert_or_assign(x, p);
    auto b = value(sides[1]);
    if (!b || !finite(*b)) continue;
    auto a = value(sides[0]);
    if (!a) continue;
    if (!finite(*a)) return Samples::Disagree;
    if (std::abs(*a - *b) > 1e-7 * (std::max(std::abs(*a), std::abs(*b)) + 1))
      return Samples::Disagree;
    ++agree;
  }
  return agree >= 2 ? Samples::Agree : Samples::TooFew;
}

// Real samples first; when too few points give real values and the imaginary
// unit occurs, the complex samples decide.
Samples compare_any_samples(ExprId g, ExprId f, ExprId x, const ExprPool& pool,
                            bool bind_pi = false) {
  const Samples s = compare_samples(g, f, x, pool, bind_pi);
  if (s != Samples::TooFew) return s;
  if (!holds_imaginary_unit(g, pool) && !holds_imaginary_unit(f, pool)) return s;
  return compare_complex_samples(g, f, x, pool, bind_pi);
}

}  // namespace

namespace {

// Calls visit on each distinct subterm of e (through sums, products, powers
// and function arguments) until it returns true; whether one did.
template <class Visit>
bool any_subterm(ExprId e, const ExprPool& pool, Visit&& visit) {
  return walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
    return visit(t) ? walk::Next::End : walk::Next::Into;
  });
}

}  // namespace

std::unordered_map<ExprId, double> pi_bindings(ExprId e, const ExprPool& pool) {
  std::unordered_map<ExprId, double> out;
  any_subterm(e, pool, [&](ExprId t) {
    if (walk::is_pi_symbol(pool, t)) out.emplace(t, 3.141592653589793);
    return false;
  });
  return out;
}

bool holds_imaginary_unit(ExprId e, const ExprPool& pool) {
  return any_subterm(e, pool, [&](ExprId t) { return pool.is_imaginary_unit(t); });
}

namespace {
// g = f as rational functions of x over Q. Samples in doubles cannot confirm
// a sum of high powers of poles whose terms cancel far below their size
// (∫1/((x + 1)^24 (x + 2)^24)); the exact quotient can.
bool rational_identity(ExprId g, ExprId f, ExprId x, const ExprPool& pool) {
  const auto q = rational_integrate::constant_quotient(g, f, x, pool);
  return q && *q == BigRat(BigInt(1));
}

// The simplified derivative of F.
std::optional<ExprId> simplified_derivative(ExprId F, ExprId x, const ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return std::nullopt;
  return simplify::simplify(d->value, pool).value;
}
}  // namespace

Verification verify_antiderivative(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  // One derivative serves both tests: the exact one, then the samples.
  const auto g = simplified_derivative(F, x, pool);
  if (!g) return Verification::Unverified;
  if (residual_is_zero(*g, f, pool)) return Verification::Exact;
  // The symbol pi is the constant π (the exact √π/2 of a Gaussian holds it).
  if (compare_any_samples(*g, f, x, pool, true) == Samples::Agree) return Verification::Numeric;
  return rational_identity(*g, f, x, pool) ? Verification::Exact : Verification::Unverified;
}

Verification verify_antiderivative_binding_pi(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  const auto g = simplified_derivative(F, x, pool);
  if (!g) return Verification::Unverified;
  if (residual_is_zero(*g, f, pool)) return Verification::Exact;
  return compare_any_samples(*g, f, x, pool, true) == Samples::Agree ? Verification::Numeric
                                                                 : Verification::Unverified;
}

bool antiderivative_holds(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  const auto g = simplified_derivative(F, x, pool);
  if (!g) return false;
  return compare_any_samples(*g, f, x, pool, true) == Samples::Agree || residual_is_zero(*g, f, pool);
}

}  // namespace vortanix::engine
