// Double-exponential quadrature at 128 bits, and the numeric check that
// every value of integrate_definite passes before it is returned.
//
// The integrand is evaluated in balls at nodes computed in MPFR, so each
// sample is rigorous and the only unproved part is the discretisation error,
// estimated (as usual for these rules) by the change between two successive
// halvings of the step. Every map sends the range to the whole t-line:
//   [a, b]    x = a + (b − a)(1 + tanh s)/2   (tanh-sinh)
//   [a, ∞)    x = a + e^s                     (exp-sinh)
//   (−∞, b]   x = b − e^s
//   (−∞, ∞)   x = sinh s                      (sinh-sinh)
// with s = (π/2)·sinh t. Offsets from a finite end are formed without
// cancellation, so an integrable singularity at an end is sampled as close
// as the precision allows.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/definite/definite.hpp"
#include "core/integrate/evaluate.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::engine {

namespace {

constexpr std::uint32_t kPrec = 128;
constexpr int kMaxLevel = 8;        // step 2^-9 at the last level
constexpr double kMaxT = 6.5;       // beyond, every map's weight is below 2^-128 of its peak
constexpr double kConverged = 1e-24;  // relative change between levels that counts as converged

enum class Shape { Finite, Upper, Lower, Line };

struct Mp {
  BigFloat v{0.0, kPrec};
  mpfr_ptr p() { return v.inner(); }
};

BigFloat mp(double d) { return BigFloat(d, kPrec); }

double to_d(const BigFloat& b) { return b.to_double(); }

// Nodes x(±t) and the weight dx/dt there, for one t > 0 (t = 0 gives one
// node, returned twice with half the weight each).
struct NodePair {
  BigFloat x_plus{0.0, kPrec}, x_minus{0.0, kPrec};
  BigFloat w_plus{0.0, kPrec}, w_minus{0.0, kPrec};
};

class Rule {
 public:
  Rule(Shape shape, const BigFloat& a, const BigFloat& b) : shape_(shape), a_(a), b_(b) {
    mpfr_const_pi(half_pi_.p(), MPFR_RNDN);
    mpfr_div_2ui(half_pi_.p(), half_pi_.p(), 1, MPFR_RNDN);
    mpfr_sub(len_.p(), b_.inner(), a_.inner(), MPFR_RNDN);
  }

  NodePair nodes(double t_d) {
    NodePair n;
    Mp t, s, ch, e, tmp, tmp2;
    mpfr_set_d(t.p(), t_d, MPFR_RNDN);
    mpfr_sinh(s.p(), t.p(), MPFR_RNDN);
    mpfr_mul(s.p(), s.p(), half_pi_.p(), MPFR_RNDN);
    mpfr_cosh(ch.p(), t.p(), MPFR_RNDN);
    mpfr_mul(ch.p(), ch.p(), half_pi_.p(), MPFR_RNDN);  // (π/2)·cosh t
    switch (shape_) {
      case Shape::Finite: {
        // e = exp(−2s); offset d = L·e/(1 + e); weight L·(π/2)cosh t·2e/(1 + e)².
        mpfr_mul_si(tmp.p(), s.p(), -2, MPFR_RNDN);
        mpfr_exp(e.p(), tmp.p(), MPFR_RNDN);
        mpfr_add_ui(tmp.p(), e.p(), 1, MPFR_RNDN);
        mpfr_div(tmp2.p(), e.p(), tmp.p(), MPFR_RNDN);
        mpfr_mul(tmp2.p(), tmp2.p(), len_.p(), MPFR_RNDN);  // d
        mpfr_sub(n.x_plus.inner(), b_.inner(), tmp2.p(), MPFR_RNDN);
        mpfr_add(n.x_minus.inner(), a_.inner(), tmp2.p(), MPFR_RNDN);
        mpfr_sqr(tmp.p(), tmp.p(), MPFR_RNDN);
        mpfr_div(tmp2.p(), e.p(), tmp.p(), MPFR_RNDN);
        mpfr_mul_2ui(tmp2.p(), tmp2.p(), 1, MPFR_RNDN);
        mpfr_mul(tmp2.p(), tmp2.p(), ch.p(), MPFR_RNDN);
        mpfr_mul(n.w_plus.inner(), tmp2.p(), len_.p(), MPFR_RNDN);
        mpfr_set(n.w_minus.inner(), n.w_plus.inner(), MPFR_RNDN);
        break;
      }
      case Shape::Upper:
      case Shape::Lower: {
        const int sign = shape_ == Shape::Upper ? 1 : -1;
        const BigFloat& base = shape_ == Shape::Upper ? a_ : b_;
        for (int side : {1, -1}) {
          mpfr_mul_si(tmp.p(), s.p(), side, MPFR_RNDN);
          mpfr_exp(e.p(), tmp.p(), MPFR_RNDN);
          BigFloat& x = side > 0 ? n.x_plus : n.x_minus;
          BigFloat& w = side > 0 ? n.w_plus : n.w_minus;
          if (sign > 0)
            mpfr_add(x.inner(), base.inner(), e.p(), MPFR_RNDN);
          else
            mpfr_sub(x.inner(), base.inner(), e.p(), MPFR_RNDN);
          mpfr_mul(w.inner(), e.p(), ch.p(), MPFR_RNDN);
        }
        break;
      }
      case Shape::Line: {
        mpfr_sinh(n.x_plus.inner(), s.p(), MPFR_RNDN);
        mpfr_neg(n.x_minus.inner(), n.x_plus.inner(), MPFR_RNDN);
        mpfr_cosh(tmp.p(), s.p(), MPFR_RNDN);
        mpfr_mul(n.w_plus.inner(), tmp.p(), ch.p(), MPFR_RNDN);
        mpfr_set(n.w_minus.inner(), n.w_plus.inner(), MPFR_RNDN);
        break;
      }
    }
    return n;
  }

 private:
  Shape shape_;
  BigFloat a_, b_;
  Mp half_pi_, len_;
};

// f at one node: its midpoint times the weight, and the radius bound of that
// product (absolute, in doubles rounded up).
struct Term {
  BigFloat wf{0.0, kPrec};
  double rad = 0;
};

}  // namespace

std::optional<Quadrature> de_quadrature(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                        const NumericBindings& params, const ExprPool& pool) {
  interval_eval::Context ctx(kPrec);
  for (const auto& [s, v] : params) ctx.bind(s, ArbBall::from_f64(v, kPrec));
  // The bounds are read as given: the check spends none of the caller's
  // budget on simplifying them.
  const ExprId lo_s = lower, hi_s = upper;
  const ExprId inf = pool.pos_infinity();
  auto end = [&](ExprId e) -> std::optional<BigFloat> {
    auto b = interval_eval::eval(ctx, e, pool);
    if (!b || !b->is_finite()) return std::nullopt;
    // A bound known to fewer than about 100 bits would blur the value.
    const double m = std::abs(b->mid_f64()), r = b->rad_f64();
    if (!(r <= 1e-30 * (1 + m))) return std::nullopt;
    return BigFloat(b->mid());
  };
  const bool lo_inf = is_infinite(lo_s, pool), hi_inf = is_infinite(hi_s, pool);
  int orientation = 1;
  std::optional<BigFloat> a, b;
  Shape shape = Shape::Finite;
  // Oriented so that the range runs upward; the sign goes on the value.
  const bool lo_neg = lo_inf && lo_s != inf, hi_pos = hi_s == inf;
  const bool lo_pos = lo_s == inf, hi_neg = hi_inf && hi_s != inf;
  if (lo_inf && hi_inf) {
    if (lo_neg && hi_pos) {
      shape = Shape::Line;
    } else if (lo_pos && hi_neg) {
      shape = Shape::Line;
      orientation = -1;
    } else {
      return Quadrature{mp(0), 0.0};
    }
    a = mp(0);
    b = mp(0);
  } else if (lo_inf || hi_inf) {
    const ExprId finite = lo_inf ? hi_s : lo_s;
    auto c = end(finite);
    if (!c) return std::nullopt;
    a = *c;
    b = *c;
    const bool to_plus = (hi_inf && hi_pos) || (lo_inf && lo_pos);
    shape = to_plus ? Shape::Upper : Shape::Lower;
    // ∫_c^∞ with c the lower bound runs upward; ∫_∞^c is its negative.
    if ((lo_inf && lo_pos) || (hi_inf && hi_neg)) orientation = -1;
  } else {
    a = end(lo_s);
    b = end(hi_s);
    if (!a || !b) return std::nullopt;
    const int c = mpfr_cmp(a->inner(), b->inner());
    if (c == 0) return Quadrature{mp(0), 0.0};
    if (c > 0) {
      std::swap(a, b);
      orientation = -1;
    }
  }
  Rule rule(shape, *a, *b);

  auto term = [&](const BigFloat& xv, const BigFloat& w) -> std::optional<Term> {
    budget::poll_clock();
    ctx.bind(x, ArbBall::from_float(xv, kPrec));
    auto v = interval_eval::eval(ctx, f, pool);
    if (!v || !v->is_finite()) return std::nullopt;
    Term out;
    mpfr_mul(out.wf.inner(), v->mid().inner(), w.inner(), MPFR_RNDN);
    const double wd = std::abs(to_d(w));
    out.rad = v->rad_f64() * wd * (1 + 1e-15) + std::abs(to_d(out.wf)) * 1e-36;
    if (!std::isfinite(out.rad) || !mpfr_number_p(out.wf.inner())) return std::nullopt;
    return out;
  };

  // Level 0 walks each side outward from t = 0 until the terms stop
  // mattering (or the integrand cannot be evaluated that close to an end,
  // whose remaining part is then below the precision); later levels fill in
  // the odd multiples of the halved step inside the same cut.
  double h = 0.5;
  Mp raw, abs_raw;
  double rad_sum = 0;
  double cut_plus = 0, cut_minus = 0;
  BigFloat peak = mp(0);
  {
    auto n0 = rule.nodes(0.0);
    auto t0 = term(n0.x_plus, n0.w_plus);
    if (!t0) return std::nullopt;
    mpfr_set(raw.p(), t0->wf.inner(), MPFR_RNDN);
    mpfr_abs(abs_raw.p(), t0->wf.inner(), MPFR_RNDN);
    mpfr_set(peak.inner(), abs_raw.p(), MPFR_RNDN);
    rad_sum = t0->rad;
    for (int side : {1, -1}) {
      int small = 0;
      double& cut = side > 0 ? cut_plus : cut_minus;
      for (double t = h; t <= kMaxT; t += h) {
        auto n = rule.nodes(t);
        auto tm = side > 0 ? term(n.x_plus, n.w_plus) : term(n.x_minus, n.w_minus);
        if (!tm) {
          // Failure right next to the middle is no end effect.
          if (t < 1.0) return std::nullopt;
          break;
        }
        cut = t;
        mpfr_add(raw.p(), raw.p(), tm->wf.inner(), MPFR_RNDN);
        Mp mag;
        mpfr_abs(mag.p(), tm->wf.inner(), MPFR_RNDN);
        mpfr_add(abs_raw.p(), abs_raw.p(), mag.p(), MPFR_RNDN);
        rad_sum += tm->rad;
        if (mpfr_cmp(mag.p(), peak.inner()) > 0) mpfr_set(peak.inner(), mag.p(), MPFR_RNDN);
        Mp thr;
        mpfr_mul_2si(thr.p(), peak.inner(), -136, MPFR_RNDN);
        small = mpfr_cmp(mag.p(), thr.p()) <= 0 ? small + 1 : 0;
        if (small >= 2) break;
      }
      // Terms that have not died out by the end of the walk (sin x on a
      // half-line) leave nothing to converge to.
      if (small < 2 && cut >= kMaxT - h) return std::nullopt;
    }
  }
  auto level_value = [&](double step) {
    BigFloat s = mp(0);
    mpfr_mul_d(s.inner(), raw.p(), step, MPFR_RNDN);
    return s;
  };
  BigFloat prev = level_value(h);
  double last_change = INFINITY;
  for (int level = 1; level <= kMaxLevel; ++level) {
    const double step = h / 2;
    for (int side : {1, -1}) {
      const double cut = side > 0 ? cut_plus : cut_minus;
      for (double t = step; t <= cut + 1e-12; t += 2 * step) {
        auto n = rule.nodes(t);
        auto tm = side > 0 ? term(n.x_plus, n.w_plus) : term(n.x_minus, n.w_minus);
        if (!tm) return std::nullopt;
        mpfr_add(raw.p(), raw.p(), tm->wf.inner(), MPFR_RNDN);
        Mp mag;
        mpfr_abs(mag.p(), tm->wf.inner(), MPFR_RNDN);
        mpfr_add(abs_raw.p(), abs_raw.p(), mag.p(), MPFR_RNDN);
        rad_sum += tm->rad;
      }
    }
    h = step;
    BigFloat cur = level_value(h);
    Mp diff;
    mpfr_sub(diff.p(), cur.inner(), prev.inner(), MPFR_RNDN);
    last_change = std::abs(mpfr_get_d(diff.p(), MPFR_RNDU));
    const double scale = mpfr_get_d(abs_raw.p(), MPFR_RNDN) * h;
    prev = std::move(cur);
    if (level >= 3 && last_change <= kConverged * scale) break;
  }
  Quadrature q{prev, 0.0};
  const double scale = mpfr_get_d(abs_raw.p(), MPFR_RNDN) * h;
  q.error = last_change + rad_sum * h + scale * 1e-33;
  q.scale = scale;
  if (orientation < 0) mpfr_neg(q.value.inner(), q.value.inner(), MPFR_RNDN);
  if (!std::isfinite(q.error)) return std::nullopt;
  return q;
}

namespace {

// The same rules in doubles, through the sampler's tape: the cheap first
// look. Its agreement is recorded; a disagreement is only a reason to ask
// the 128-bit rule, which alone may refute a value.
struct QuickQuadrature {
  double value = 0, error = 0, scale = 0;
};

std::optional<QuickQuadrature> de_quadrature_f64(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                                 const NumericBindings& params,
                                                 const ExprPool& pool) {
  jit::sampler::Bindings bind(params.begin(), params.end());
  bind[residue_theorem::pi_symbol(pool)] = M_PI;
  const ExprId lo_s = lower, hi_s = upper;
  const ExprId inf = pool.pos_infinity();
  const bool lo_inf = is_infinite(lo_s, pool), hi_inf = is_infinite(hi_s, pool);
  auto end = [&](ExprId e) -> std::optional<double> {
    auto v = jit::sampler::eval_at(e, bind, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v;
  };
  Shape shape = Shape::Finite;
  double a = 0, b = 0;
  int orientation = 1;
  if (lo_inf && hi_inf) {
    if (lo_s == hi_s) return QuickQuadrature{};
    shape = Shape::Line;
    if (lo_s == inf) orientation = -1;
  } else if (lo_inf || hi_inf) {
    auto c = end(lo_inf ? hi_s : lo_s);
    if (!c) return std::nullopt;
    a = b = *c;
    const bool to_plus = (hi_inf && hi_s == inf) || (lo_inf && lo_s == inf);
    shape = to_plus ? Shape::Upper : Shape::Lower;
    if ((lo_inf && lo_s == inf) || (hi_inf && hi_s != inf)) orientation = -1;
  } else {
    auto ea = end(lo_s), eb = end(hi_s);
    if (!ea || !eb) return std::nullopt;
    a = *ea;
    b = *eb;
    if (a == b) return QuickQuadrature{};
    if (a > b) {
      std::swap(a, b);
      orientation = -1;
    }
  }
  const jit::sampler::PointEvaluator F(f, pool);
  const double L = b - a;
  // The weighted integrand at ±t (side ±1); nothing when it has no value.
  auto term = [&](double t, int side) -> std::optional<double> {
    const double s = M_PI_2 * std::sinh(t) * side, ch = M_PI_2 * std::cosh(t);
    double xv = 0, w = 0;
    switch (shape) {
      case Shape::Finite: {
        const double e = std::exp(-2 * std::abs(s)), d = L * e / (1 + e);
        xv = side > 0 ? b - d : a + d;
        w = L * ch * 2 * e / ((1 + e) * (1 + e));
        break;
      }
      case Shape::Upper:
      case Shape::Lower: {
        const double e = std::exp(s);
        xv = shape == Shape::Upper ? a + e : b - e;
        w = ch * e;
        break;
      }
      case Shape::Line:
        xv = std::sinh(s);
        w = ch * std::cosh(s);
        break;
    }
    if (!std::isfinite(xv) || !std::isfinite(w)) return std::nullopt;
    if (w == 0) return 0.0;
    bind[x] = xv;
    auto v = F(bind);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v * w;
  };
  double h = 0.5, raw = 0, abs_raw = 0, peak = 0;
  double cut[2] = {0, 0};
  {
    auto t0 = term(0.0, 1);
    if (!t0) return std::nullopt;
    raw = *t0;
    abs_raw = peak = std::abs(*t0);
    for (int k = 0; k < 2; ++k) {
      const int side = k == 0 ? 1 : -1;
      int small = 0;
      for (double t = h; t <= kMaxT; t += h) {
        auto v = term(t, side);
        if (!v) {
          if (t < 1.0) return std::nullopt;
          break;
        }
        cut[k] = t;
        raw += *v;
        abs_raw += std::abs(*v);
        peak = std::max(peak, std::abs(*v));
        small = std::abs(*v) <= peak * 1e-15 ? small + 1 : 0;
        if (small >= 2) break;
      }
      if (small < 2 && cut[k] >= kMaxT - h) return std::nullopt;
    }
  }
  double prev = raw * h, change = INFINITY;
  for (int level = 1; level <= 6; ++level) {
    budget::poll_clock();
    const double step = h / 2;
    for (int k = 0; k < 2; ++k)
      for (double t = step; t <= cut[k] + 1e-12; t += 2 * step) {
        auto v = term(t, k == 0 ? 1 : -1);
        if (!v) return std::nullopt;
        raw += *v;
        abs_raw += std::abs(*v);
      }
    h = step;
    const double cur = raw * h;
    change = std::abs(cur - prev);
    prev = cur;
    // The error of these rules is about the square of the last change
    // (each halving doubles the digits), so a change of 10^-6 leaves 10^-12.
    if (change <= 1e-6 * abs_raw * h) break;
  }
  const double scale = abs_raw * h;
  const double error = scale > 0 ? 100 * change * change / scale + 1e-15 * scale : change;
  QuickQuadrature q{orientation * prev, error, scale};
  if (!std::isfinite(q.value) || !std::isfinite(q.error)) return std::nullopt;
  return q;
}

}  // namespace

namespace {

// The quadratures of consecutive pieces, summed.
std::optional<QuickQuadrature> split_f64(ExprId f, ExprId x, const std::vector<ExprId>& ends,
                                         const NumericBindings& params, const ExprPool& pool) {
  QuickQuadrature sum;
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    auto q = de_quadrature_f64(f, x, ends[i], ends[i + 1], params, pool);
    if (!q) return std::nullopt;
    sum.value += q->value;
    sum.error += q->error;
    sum.scale += q->scale;
  }
  return sum;
}

std::optional<Quadrature> split_mp(ExprId f, ExprId x, const std::vector<ExprId>& ends,
                                   const NumericBindings& params, const ExprPool& pool) {
  Quadrature sum{mp(0), 0.0, 0.0};
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    auto q = de_quadrature(f, x, ends[i], ends[i + 1], params, pool);
    if (!q) return std::nullopt;
    mpfr_add(sum.value.inner(), sum.value.inner(), q->value.inner(), MPFR_RNDN);
    sum.error += q->error;
    sum.scale += q->scale;
  }
  return sum;
}

// Parameter values to sample, by the symbol's domain.
std::vector<double> samples_for(ExprId s, const ExprPool& pool) {
  auto sv = pool.symbol_view(s);
  if (!sv) return {};
  switch (sv->domain) {
    case Domain::Integer:
      return {2, 3, 1};
    case Domain::Positive:
      return {1.07, 0.43, 2.13};
    case Domain::NonNegative:
      return {1.07, 0.43, 2.13};
    case Domain::Complex:
      return {};
    case Domain::NonZero:
    case Domain::Real:
      break;
  }
  return {1.07, 0.43, 2.13, -0.43};
}

// The candidate value as a ball (or, for what balls cannot enclose, such as a
// RootSum, a double with a generous error).
std::optional<std::pair<BigFloat, double>> value_of(ExprId v, const NumericBindings& params,
                                                    const ExprPool& pool) {
  interval_eval::Context ctx(kPrec);
  for (const auto& [s, d] : params) ctx.bind(s, ArbBall::from_f64(d, kPrec));
  if (auto b = interval_eval::eval(ctx, v, pool); b && b->is_finite())
    return std::pair{BigFloat(b->mid()), b->rad_f64()};
  jit::sampler::Bindings bind(params.begin(), params.end());
  bind[residue_theorem::pi_symbol(pool)] = M_PI;
  auto d = jit::sampler::eval_at(v, bind, pool);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return std::pair{mp(*d), 1e-8 * (1 + std::abs(*d))};
}

}  // namespace

NetOutcome numeric_cross_check(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprId value,
                               const ExprPool& pool) {
  std::vector<ExprId> params;
  for (ExprId e : {f, value, lower, upper}) collect_parameters(e, x, pool, params);
  if (std::ranges::find(params, x) != params.end()) return {NetVerdict::Unchecked, {}};
  std::vector<NumericBindings> assignments;
  if (params.empty()) {
    assignments.emplace_back();
  } else if (params.size() <= kNetMaxParameters) {
    // Assignment i gives parameter j its ((i + j) mod n)-th sample.
    std::vector<std::vector<double>> per;
    for (ExprId p : params) {
      per.push_back(samples_for(p, pool));
      if (per.back().empty()) return {NetVerdict::Unchecked, {}};
    }
    for (std::size_t i = 0; i < 3; ++i) {
      NumericBindings b;
      for (std::size_t j = 0; j < params.size(); ++j) b[params[j]] = per[j][(i + j) % per[j].size()];
      assignments.push_back(std::move(b));
    }
  } else {
    return {NetVerdict::Unchecked, {}};
  }
  // Integrable singularities inside a finite range are piece ends of the
  // quadrature too, where its nodes crowd.
  std::vector<ExprId> ends{lower};
  if (params.empty()) {
    const jit::sampler::Bindings at_pi{{residue_theorem::pi_symbol(pool), M_PI}};
    auto lo = jit::sampler::eval_at(lower, at_pi, pool), hi = jit::sampler::eval_at(upper, at_pi, pool);
    if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *lo != *hi) {
      std::vector<SplitPoint> inner = singular_points(f, x, std::min(*lo, *hi), std::max(*lo, *hi), pool);
      if (*lo > *hi) std::ranges::reverse(inner);
      for (const SplitPoint& sp : inner) ends.push_back(sp.at);
    }
  }
  ends.push_back(upper);
  bool agreed = false;
  for (const NumericBindings& bind : assignments) {
    jit::sampler::Bindings vb(bind.begin(), bind.end());
    vb[residue_theorem::pi_symbol(pool)] = M_PI;
    // First in doubles: an agreement there to ten digits is recorded.
    if (auto vd = jit::sampler::eval_at(value, vb, pool); vd && std::isfinite(*vd)) {
      if (auto q = split_f64(f, x, ends, bind, pool)) {
        const double tol = 10 * q->error + 1e-12 * q->scale + 1e-10 * (1 + std::abs(*vd));
        if (std::abs(q->value - *vd) <= tol) {
          agreed = true;
          continue;
        }
        // Far from converged in doubles: no judgement.
        if (!(q->error <= 1e-6 * (1 + q->scale))) continue;
      }
    }
    auto V = value_of(value, bind, pool);
    if (!V) continue;
    auto Q = split_mp(f, x, ends, bind, pool);
    if (!Q) continue;
    const double qv = Q->value.to_double();
    // Converged to about 20 digits of the size of the integrand's mass.
    if (!(Q->error <= 1e-20 * (1 + Q->scale))) continue;
    Mp d;
    mpfr_sub(d.p(), Q->value.inner(), V->first.inner(), MPFR_RNDN);
    const double diff = std::abs(mpfr_get_d(d.p(), MPFR_RNDU));
    const double vv = V->first.to_double();
    const double agree_tol = V->second + 10 * Q->error + 1e-15 * (1 + std::abs(vv));
    if (diff <= agree_tol) {
      agreed = true;
      continue;
    }
    const double refute_tol =
        V->second + 1e3 * Q->error + 1e-9 * (1 + Q->scale + std::abs(vv));
    if (diff <= refute_tol) continue;
    std::string at;
    for (ExprId p : params)
      at += fmt::format("{}{} = {}", at.empty() ? " at " : ", ", plain_text(pool, p),
                        plain_decimal(bind.at(p)));
    return {NetVerdict::Disagrees,
            fmt::format("the numeric check of the value failed{}: the value {} ≈ {}, but "
                        "double-exponential quadrature of the integrand over [{}, {}] gives {} "
                        "(error bound {}); declining rather than returning a value the "
                        "quadrature refutes",
                        at, plain_text(pool, value), plain_decimal(vv), plain_text(pool, lower),
                        plain_text(pool, upper), plain_decimal(qv), exponent_form(Q->error))};
  }
  return {agreed ? NetVerdict::Agrees : NetVerdict::Unchecked, {}};
}

}  // namespace vortanix::engine
