// The limit engine's exit checks: forms that are no value, and samples that
// contradict a candidate (each check only ever refuses).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/calculus/gruntz_internal.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::gruntz::detail {

namespace {

// Samples of f near p; the checks below only ever refuse a value.
struct Sampler {
  const ExprPool& pool;
  ExprId e, x;
  std::optional<double> at(double v) const {
    auto r = calc::eval(pool, e, {{x, v}});
    return r;
  }
};

std::optional<std::pair<double, double>> one_sided_estimate(const Sampler& f, double p, int side) {
  std::vector<double> kept;
  for (double h : {0.1, 0.01, 0.001, 0.0001})
    if (auto v = f.at(p + side * h); v && std::isfinite(*v)) kept.push_back(*v);
  if (kept.size() < 3) return std::nullopt;
  const double u = kept.back(), t = std::fabs(u - kept[kept.size() - 2]);
  if (t > (std::fabs(u) + 1) * 0.01) return std::nullopt;
  return std::pair{u, t};
}

}  // namespace

// Real for real x and real symbols: such an argument runs along a cut on
// the real axis (or stays off it), where the principal values are the limit.
bool real_path(const ExprPool& pool, ExprId e, ExprId x) {
  if (e == x || pool.as_rational(e)) return true;
  if (pool.is_imaginary_unit(e)) return false;
  if (auto sym = pool.symbol_view(e)) return sym->domain != Domain::Complex;
  auto all_real = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!real_path(pool, c, x)) return false;
    return true;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return all_real(a.terms); },
      [&](const view::Mul& m) { return all_real(m.factors); },
      [&](const view::Pow& p) { return pool.as_integer(p.exp) && real_path(pool, p.base, x); },
      [&](const view::Func& f) {
        static constexpr std::string_view kReal[] = {"exp",  "sin",  "cos",  "tan",   "atan",
                                                     "sinh", "cosh", "tanh", "asinh", "erf",
                                                     "erfc", "abs",  "Si",   "Shi",   "gamma"};
        return f.args.size() == 1 &&
               std::find(std::begin(kReal), std::end(kReal), f.head.name()) != std::end(kReal) &&
               real_path(pool, f.args[0], x);
      },
      [](const auto&) { return false; });
}

// A function at a point where it has no value: log and the logarithmic
// integrals at 0, li at 1, atanh at ±1, atan and acot at ±i, the poles of Γ,
// the polygammas and the trigonometric quotients, and a negative power of a
// base that is zero (or may be) though not written as 0.
bool has_singular_value(const ExprPool& pool, ExprId v) {
  const BigRat one(BigInt(1)), minus_one(BigInt(-1));
  // Zero, or possibly zero: a value tiny at samples that no rule reduces.
  auto zero_or_unsure = [&](ExprId e) {
    bool uncertain = false;
    return series::is_zero_coefficient(pool, e, &uncertain) || uncertain;
  };
  auto singular = [&](ExprId n) {
    // A division by a constant that is zero in disguise (a + cos(acos(−a))).
    if (auto p = pool.as_pow(n)) {
      auto k = pool.as_rational(p->second);
      return k && k->sign() < 0 && !pool.as_rational(p->first) && zero_or_unsure(p->first);
    }
    auto f = pool.func_view(n);
    if (!f) return false;
    const std::string_view name = f->head.name();
    // Poles the simplifier leaves written out: Γ and the polygammas at 0, −1,
    // −2, …; tan and sec where cos vanishes, cot and csc where sin does.
    auto at_gamma_pole = [&](ExprId arg) {
      auto k = pool.as_rational(simplify::simplify(arg, pool).value);
      return k && k->is_integer() && k->sign() <= 0;
    };
    if (name == "polygamma" && f->args.size() == 2) return at_gamma_pole(f->args[1]);
    if (f->args.size() != 1) return false;
    if ((name == "gamma" || name == "digamma" || name == "trigamma") && at_gamma_pole(f->args[0]))
      return true;
    if (name == "tan" || name == "sec" || name == "cot" || name == "csc") {
      const bool cosine = name == "tan" || name == "sec";
      return zero_or_unsure(pool.func(cosine ? "cos" : "sin", {f->args[0]}));
    }
    const ExprId a = simplify::simplify(f->args[0], pool).value;
    auto q = pool.as_rational(a);
    if (q && q->is_zero() && (name == "log" || name == "Ei" || name == "Ci" || name == "Chi"))
      return true;
    if (q && name == "li" && *q == one) return true;
    if (q && name == "atanh" && (*q == one || *q == minus_one)) return true;
    return (name == "atan" || name == "acot") && !q &&
           (pool.is_imaginary_unit(a) ||
            series::is_zero_coefficient(pool, pool.add({a, pool.imaginary_unit()})));
  };
  return walk::pre_order_children(pool, v, walk::OperandOrder::LastFirst, [&](ExprId n) {
    return singular(n) ? walk::Next::End : walk::Next::Into;
  });
}

// False when samples on the requested side contradict the value.
bool numeric_check(const ExprPool& pool, ExprId e, ExprId x, ExprId point, ExprId value,
                   LimitDirection dir) {
  auto p = calc::eval(pool, point, {});
  if (!p || !std::isfinite(*p)) return true;
  const Sampler f{pool, e, x};
  if (dir != LimitDirection::TwoSided) {
    // No real value on the requested side but some on the other: undefined.
    const int s = dir == LimitDirection::Plus ? 1 : -1;
    bool all_nan = true;
    for (double h : {0.1, 0.01, 0.001, 0.0001}) {
      auto v = f.at(*p + s * h);
      if (!v || !std::isnan(*v)) all_nan = false;
    }
    if (all_nan)
      for (double h : {0.1, 0.01, 0.001, 0.0001})
        if (auto v = f.at(*p - s * h); v && std::isfinite(*v)) return false;
  }
  auto lv = calc::eval(pool, value, {});
  const bool finite = lv && std::isfinite(*lv);
  const auto left = one_sided_estimate(f, *p, -1), right = one_sided_estimate(f, *p, 1);
  if (dir == LimitDirection::TwoSided && left && right &&
      std::fabs(left->first - right->first) > (left->second + right->second) * 20 + 1e-6)
    return false;
  if (!finite) return true;
  for (const auto* est : {dir != LimitDirection::Plus ? &left : nullptr,
                          dir != LimitDirection::Minus ? &right : nullptr})
    if (est != nullptr && *est &&
        std::fabs((*est)->first - *lv) > (*est)->second * 20 + (std::fabs(*lv) + 1) * 1e-6)
      return false;
  return true;
}

// An expression not real by its form, whose value grows: it tends to a real
// infinity only if its imaginary part fades on the way (log(i·x) at 0 keeps
// π/2). Samples in complex doubles; only samples that show an imaginary part
// that stays make it false.
bool real_near(const ExprPool& pool, ExprId e, ExprId x, ExprId point, LimitDirection dir) {
  std::vector<double> xs;
  const int s = dir == LimitDirection::Minus ? -1 : 1;
  if (calc::is_pos_infinity(pool, point) || calc::is_neg_infinity(pool, point)) {
    const double sg = calc::is_pos_infinity(pool, point) ? 1.0 : -1.0;
    xs = {sg * 20, sg * 40, sg * 80};  // exponentials stay within doubles
  } else {
    auto p = calc::eval(pool, point, {});
    if (!p || !std::isfinite(*p)) return true;
    for (double h : {1e-3, 1e-5, 1e-7}) xs.push_back(*p + s * h);
  }
  double last = std::numeric_limits<double>::infinity();
  for (double xv : xs) {
    auto v = eval::eval_complex(pool, e, {{x, Complex(xv, 0.0)}});
    if (!v || !std::isfinite(v->real()) || !std::isfinite(v->imag())) return true;
    // Rounding leaves a trace of an imaginary part on a real value.
    const double im = std::fabs(v->imag()) <= 1e-9 * (1.0 + std::fabs(v->real()))
                          ? 0.0
                          : std::fabs(v->imag());
    if (im > last * 1.000001) return false;
    last = im;
  }
  return last < 1e-6;
}

// A power of zero whose exponent is not a number, and that the input does
// not hold itself: 0^c is 0, 1 or a pole by the sign of c, so it is no value.
bool has_new_symbolic_zero_power(const ExprPool& pool, ExprId v, ExprId expr) {
  return walk::pre_order_children(pool, v, walk::OperandOrder::LastFirst, [&](ExprId n) {
    if (auto p = pool.as_pow(n)) {
      auto zb = pool.as_rational(simplify::simplify(p->first, pool).value);
      if (zb && zb->is_zero() && !pool.as_rational(p->second) && !pool.occurs(expr, n))
        return walk::Next::End;
    }
    return walk::Next::Into;
  });
}

bool has_float(const ExprPool& pool, ExprId e) {
  return found_below(
      pool, e, [](ExprId) { return true; },
      [&](ExprId n) { return pool.kind(n) == NodeKind::Float; });
}

// Integer powers of rationals as the rationals they are ((1/2)^-1 is 2),
// small enough to be written out.
ExprId fold_number_powers(const ExprPool& pool, ExprId e) {
  if (pool.kind(e) == NodeKind::Pow) {
    auto [b, k] = *pool.as_pow(e);
    const ExprId fb = fold_number_powers(pool, b);
    auto q = pool.as_rational(fb);
    if (q && *q == BigRat(BigInt(1)) && !calc::has_zero_division(pool, k) &&
        !pool.occurs(k, pool.pos_infinity()))
      return pool.integer(1);
    auto n = pool.as_integer(k);
    if (q && n && n->fits_i64() && std::llabs(n->to_i64()) <= 64 &&
        (q->num().bit_length() + q->den().bit_length()) * std::llabs(n->to_i64()) <= 4096)
      if (auto r = eval::rational_powi(*q, n->to_i64())) return pool.number(*r);
    return pool.pow(fb, fold_number_powers(pool, k));
  }
  if (pool.children(e).empty()) return e;
  std::vector<ExprId> kids;
  bool changed = false;
  for (ExprId c : pool.children(e)) {
    kids.push_back(fold_number_powers(pool, c));
    changed = changed || kids.back() != c;
  }
  return changed ? expr::with_all_children(pool, e, kids) : e;
}

// A part of e free of var (the largest such parts) that has no value.
bool has_undefined_constant(const ExprPool& pool, ExprId e, ExprId var) {
  bool found = false;
  walk::pre_order_children(pool, e, walk::OperandOrder::LastFirst, [&](ExprId n) {
    if (pool.as_rational(n) || pool.kind(n) == NodeKind::Symbol) return walk::Next::Over;
    if (!expr::is_free_of(pool, n, var)) return walk::Next::Into;
    if (has_singular_value(pool, n) || calc::has_zero_division(pool, n)) {
      found = true;
      return walk::Next::End;
    }
    return walk::Next::Over;
  });
  return found;
}

// Whether a value has a number: a constant at once, a value with parameters
// at one of a few sample values of them. A form without one (Γ(−2)⁻¹, which
// the simplifier keeps written out) is no limit.
bool has_number(const ExprPool& pool, ExprId v) {
  if (calc::is_pos_infinity(pool, v) || calc::is_neg_infinity(pool, v)) return true;
  std::vector<ExprId> params;
  found_below(
      pool, v, [](ExprId) { return true; },
      [&](ExprId n) {
        auto sym = pool.symbol_view(n);
        if (sym && sym->name != "pi" && !pool.is_imaginary_unit(n) &&
            std::find(params.begin(), params.end(), n) == params.end())
          params.push_back(n);
        return false;
      });
  for (double base : {0.7236, 1.3817, 2.6458}) {
    std::unordered_map<ExprId, double> at;
    ComplexBindings c;
    double next = base;
    for (ExprId q : params) {
      const double value =
          pool.symbol_view(q)->domain == Domain::Integer ? std::round(next * 3) + 1 : next;
      at.emplace(q, value);
      c.emplace(q, Complex(value, 0.0));
      next += 0.4142;
    }
    if (auto r = calc::eval(pool, v, at); r && std::isfinite(*r)) return true;
    if (eval::eval_complex_finite(pool, v, c)) return true;
    interval_eval::Context balls(128);
    for (const auto& [q, d] : at) balls.bind(q, ArbBall::from_f64(d, 128));
    balls.bind(walk::pi(pool), ArbBall::pi(128));
    if (auto b = interval_eval::eval(balls, v, pool); b && b->is_finite()) return true;
    if (params.empty()) break;
  }
  // The evaluators have no kernels for the inverse functions off the real
  // line (atanh(2) + iπ/2): a value with the imaginary unit that none of them
  // reads is left to the other checks.
  return walk::constants_used(pool, v).imaginary;
}

}  // namespace vortanix::gruntz::detail
