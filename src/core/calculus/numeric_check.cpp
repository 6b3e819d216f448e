// Exit checks by samples; see numeric_check.hpp.
#include "core/calculus/numeric_check.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/walk.hpp"
#include "core/validated/interval_eval.hpp"

#include <mpfr.h>

namespace vortanix::calc::numeric_check {

namespace {

// A sample is kept when its ball is this tight; a wider one says nothing.
constexpr double kTight = 1e-12;
// Growth of the series check's ratio below this is no growth.
constexpr double kGrowthFloor = 1e-30;
// What a value past the doubles' range reads as (its sign kept).
constexpr double kSaturated = 1e300;

// The symbols below `roots` other than `var` and the constants, each with a
// sample value of its domain; the symbols named pi go to `pis` when given.
std::vector<std::pair<ExprId, double>> parameters(const ExprPool& pool,
                                                  std::span<const ExprId> roots, ExprId var,
                                                  std::vector<ExprId>* pis = nullptr) {
  std::vector<std::pair<ExprId, double>> out;
  double next = 0.7236;
  for (ExprId root : roots) {
    // Most coefficients are numbers: nothing to walk.
    const NodeKind kind = pool.kind(root);
    if (kind == NodeKind::Integer || kind == NodeKind::Rational) continue;
    calc::any_below(
        pool, root, [](ExprId) { return true; },
        [&](ExprId n) {
          auto sym = pool.symbol_view(n);
          if (sym && pis != nullptr && walk::is_pi_symbol(pool, n) &&
              std::find(pis->begin(), pis->end(), n) == pis->end())
            pis->push_back(n);
          if (!sym || n == var || walk::is_pi_symbol(pool, n) || pool.is_imaginary_unit(n) ||
              calc::is_pos_infinity(pool, n))
            return false;
          if (std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == n; }) !=
              out.end())
            return false;
          out.emplace_back(n, sym->domain == Domain::Integer ? std::round(next * 3) + 1 : next);
          next += 0.4142;
          return false;
        });
  }
  return out;
}

// The double bindings of the parameters and of every symbol named pi, made
// once for all the samples of a check (what calc::eval binds at each call).
jit::sampler::Bindings double_bindings(const std::vector<std::pair<ExprId, double>>& params,
                                       std::span<const ExprId> pis) {
  jit::sampler::Bindings at(params.begin(), params.end());
  for (ExprId p : pis) at.emplace(p, std::numbers::pi);
  return at;
}

class Sampler {
 public:
  // The symbols below `roots` other than `var` and the constants are the
  // parameters.
  Sampler(const ExprPool& pool, std::uint32_t prec, std::span<const ExprId> roots, ExprId var)
      : Sampler(pool, prec, parameters(pool, roots, var)) {}
  Sampler(const ExprPool& pool, std::uint32_t prec, std::vector<std::pair<ExprId, double>> params)
      : pool_(pool), ctx_(prec), params_(std::move(params)) {
    // One context for every sample: π and the parameters are bound once,
    // the variable anew at each point.
    for (const auto& [sym, v] : params_) ctx_.bind(sym, ArbBall::from_f64(v, prec));
    ctx_.bind(walk::pi(pool), ArbBall::pi(prec));
  }

  // The value of e with `var` (when given) bound to the value of the node
  // `at`; a ball first, complex doubles when `coarse` admits them.
  std::optional<Complex> value(ExprId e, std::optional<ExprId> var = std::nullopt,
                               ExprId at = 0, bool coarse = true) const {
    std::optional<double> x_double;
    if (var) {
      auto xb = interval_eval::eval(ctx_, at, pool_);
      if (!xb || !xb->is_finite()) return std::nullopt;
      x_double = xb->mid_f64();
      ctx_.bind(*var, std::move(*xb));
    }
    if (auto b = interval_eval::eval(ctx_, e, pool_))
      if (auto v = reading(*b)) return v;
    if (!coarse) return std::nullopt;
    ComplexBindings c;
    for (const auto& [s, v] : params_) c.emplace(s, Complex(v, 0.0));
    if (var) c.insert_or_assign(*var, Complex(*x_double, 0.0));
    auto z = eval::eval_complex(pool_, e, c);
    if (!z || !std::isfinite(z->real()) || !std::isfinite(z->imag())) return std::nullopt;
    return *z;
  }

  // The ball of e with `var` (when given) bound to the ball of the node `at`.
  std::optional<ArbBall> ball(ExprId e, std::optional<ExprId> var = std::nullopt,
                              ExprId at = 0) const {
    if (var) {
      auto xb = interval_eval::eval(ctx_, at, pool_);
      if (!xb || !xb->is_finite()) return std::nullopt;
      ctx_.bind(*var, std::move(*xb));
    }
    auto b = interval_eval::eval(ctx_, e, pool_);
    if (!b || !b->is_finite()) return std::nullopt;
    return b;
  }

  // The number a ball is read as, when it is tight enough to say one.
  static std::optional<Complex> reading(const ArbBall& b) {
    if (!b.is_finite()) return std::nullopt;
    const double mid = b.mid_f64(), rad = b.rad_f64();
    // Past the doubles' range: a large number of that sign is all a
    // reading needs.
    if (std::isinf(mid) && !b.contains_zero()) return Complex(std::copysign(kSaturated, mid), 0.0);
    if (std::isfinite(mid) && rad <= kTight * std::fabs(mid)) return Complex(mid, 0.0);
    if (mid == 0.0 && rad < 1e-200) return Complex(0.0, 0.0);
    if (std::isfinite(mid) && rad <= kTight) return Complex(mid, 0.0);
    return std::nullopt;
  }

 private:
  const ExprPool& pool_;
  mutable interval_eval::Context ctx_;
  std::vector<std::pair<ExprId, double>> params_;
};

// A finite ball whose radius is below 2^bits of its midpoint (a double).
bool within(const ArbBall& b, int bits) {
  if (!b.is_finite() || b.mid().is_zero()) return false;
  const double mid = std::fabs(b.mid_f64()), rad = b.rad_f64();
  return std::isfinite(mid) && mid > 0.0 && rad <= std::ldexp(mid, bits);
}
// Its reading is the number to twelve digits whatever the precision it was
// computed at.
bool relatively_tight(const ArbBall& b) { return within(b, -40); }

bool is_infinite(const ExprPool& pool, ExprId p) {
  return calc::is_pos_infinity(pool, p) || calc::is_neg_infinity(pool, p);
}

// The sample points of one side, nearest last: point + side·10^-k, or
// side·10^k at ±∞; `coarse` marks those where doubles are still accurate.
struct Point {
  ExprId at;
  bool coarse;
};
std::vector<Point> approach(const ExprPool& pool, ExprId point, int side) {
  std::vector<Point> out;
  const bool inf = is_infinite(pool, point);
  // Three points a side: the reading needs three, and each costs a ball
  // evaluation. At ±∞, 10^16 is far enough out that a growth that later
  // turns (Gruntz's example) has left the doubles' range there, where it is
  // not read as growth.
  static constexpr int kAtInfinity[] = {4, 8, 16};
  static constexpr int kNear[] = {4, 10, 20};
  const std::span<const int> ks = inf ? std::span<const int>(kAtInfinity) : std::span<const int>(kNear);
  for (int k : ks) {
    const BigInt ten_k = BigInt(10).pow(static_cast<std::uint32_t>(k));
    if (inf) {
      const int s = calc::is_pos_infinity(pool, point) ? 1 : -1;
      out.push_back({pool.number(BigRat(ten_k * BigInt(s))), k <= 8});
    } else {
      out.push_back({pool.add({point, pool.number(BigRat(BigInt(side), ten_k))}), k <= 4});
    }
  }
  return out;
}

// The reading of one side's samples against a value; Unchecked when fewer
// than three samples have numbers.
Verdict read_side(const std::vector<Complex>& s, std::optional<Complex> finite, int inf_sign) {
  if (s.size() < 3) return Verdict::Unchecked;
  const Complex a = s[s.size() - 3], b = s[s.size() - 2], c = s.back();
  const double d1 = std::abs(b - a), d2 = std::abs(c - b);
  const bool settling = d2 <= d1 * 1.01 + 1e-300;
  // Growth is read only while it stays within the doubles: a value past
  // them (saturated) may come from a function that grows for a long while
  // and then falls (Gruntz's log² x·exp(√log x·…)/√x is 10^1883 at 10^16 and
  // tends to 0), which no sample tells from one that grows for ever.
  const bool saturated = std::abs(c) >= kSaturated || std::abs(b) >= kSaturated;
  const bool blowing = !saturated && std::abs(c) > 1e6 && std::abs(c) > 10 * std::abs(b) &&
                       std::abs(b) > 10 * std::abs(a);
  if (finite) {
    const double scale = 1.0 + std::abs(*finite);
    if (saturated) return Verdict::Unchecked;
    if (blowing && std::abs(c) > 1e6 * scale) return Verdict::Disagree;
    if (settling && std::abs(c - *finite) > 100 * d2 + 1e-6 * scale) return Verdict::Disagree;
    return std::abs(c - *finite) <= 1e-6 * scale ? Verdict::Agree : Verdict::Unchecked;
  }
  // An infinity: samples that settle at a modest number, or grow with the
  // other sign, refute it.
  if (!saturated && settling && d2 <= 1e-9 * (1.0 + std::abs(c)) && std::abs(c) < 1e6)
    return Verdict::Disagree;
  if (std::fabs(c.imag()) <= 1e-9 * std::abs(c) && c.real() * inf_sign < -1e3 &&
      std::abs(c) > 10 * std::abs(b))
    return Verdict::Disagree;
  return c.real() * inf_sign > 1e3 && std::abs(c) >= std::abs(b) ? Verdict::Agree
                                                                  : Verdict::Unchecked;
}

// The double samples at point + side·10^-2, 10^-3, 10^-4 (±10^2, 10^4,
// 10^8 at ±∞) agree with the value: a reading the balls need not repeat.
bool coarse_agree(const ExprPool& pool, const jit::sampler::PointEvaluator& expr, ExprId var,
                  ExprId point, int side, std::optional<Complex> finite, int inf_sign,
                  jit::sampler::Bindings at) {
  double p = 0;
  const bool inf = is_infinite(pool, point);
  if (!inf) {
    auto pd = jit::sampler::eval_at(point, at, pool);
    if (!pd || !std::isfinite(*pd)) return false;
    p = *pd;
  }
  std::vector<Complex> samples;
  for (int k : inf ? std::array<int, 3>{2, 4, 8} : std::array<int, 3>{2, 3, 4}) {
    const double step = std::pow(10.0, inf ? k : -k);
    at[var] = inf ? (calc::is_pos_infinity(pool, point) ? step : -step) : p + side * step;
    auto v = expr(at);
    if (!v || !std::isfinite(*v)) return false;
    samples.emplace_back(*v, 0.0);
  }
  if (read_side(samples, finite, inf_sign) == Verdict::Agree) return true;
  // Geometric convergence ((1 + h)^(1/h) at 0, errors falling by a factor
  // per step): the extrapolated limit f₃ + d₂·r/(1 − r), r = d₂/d₁, must
  // meet the value.
  if (!finite) return false;
  const Complex d1 = samples[1] - samples[0], d2 = samples[2] - samples[1];
  if (std::abs(d1) == 0.0) return false;
  const Complex r = d2 / d1;
  if (!(std::abs(r) < 0.5)) return false;
  const Complex extrapolated = samples[2] + d2 * r / (1.0 - r);
  return std::abs(extrapolated - *finite) <= 1e-6 * (1.0 + std::abs(*finite));
}

// The value Σ c·u^p of an expansion at u = sign·2^-k, in doubles, from the
// coefficients' values read once; the powers of u are exact.
double expansion_at(std::span<const SeriesTerm> terms, std::span<const double> c, int k,
                    int sign) {
  double s = 0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const std::int64_t p = terms[i].power;
    const double up = std::ldexp(sign < 0 && p % 2 != 0 ? -1.0 : 1.0, static_cast<int>(-k * p));
    s += c[i] * up;
  }
  return s;
}

// The series check in doubles at u = 2^-1, 2^-2, 2^-3, where u^e is still
// far above the doubles' rounding (e ≤ 10): Agree when the ratio does not
// grow; a growth (a missing term doubles it per step at least) and a case
// the doubles cannot read are left to the balls.
std::optional<Verdict> series_in_doubles(const ExprPool& pool, ExprId expr, ExprId var,
                                         ExprId point, std::span<const SeriesTerm> terms,
                                         std::int64_t e, jit::sampler::Bindings at) {
  if (e < 0 || e > 10) return std::nullopt;
  const bool inf = is_infinite(pool, point);
  const int side = calc::is_neg_infinity(pool, point) ? -1 : 1;
  double p = 0;
  if (!inf) {
    auto pd = jit::sampler::eval_at(point, at, pool);
    if (!pd || !std::isfinite(*pd)) return std::nullopt;
    p = *pd;
  }
  std::vector<double> coefficients;
  coefficients.reserve(terms.size());
  for (const SeriesTerm& t : terms) {
    // Most coefficients are numbers: read in place, without an evaluator.
    std::optional<double> c;
    if (const BigInt* z = pool.integer_view(t.coefficient)) c = z->to_double();
    else if (const BigRat* q = pool.rational_view(t.coefficient)) c = q->to_double();
    else c = jit::sampler::eval_at(t.coefficient, at, pool);
    if (!c || !std::isfinite(*c)) return std::nullopt;
    coefficients.push_back(*c);
  }
  // f at the three points through one prepared form.
  const jit::sampler::PointEvaluator f_at(expr, pool);
  std::vector<double> r;
  for (int k : {1, 2, 3}) {
    const double u = std::ldexp(1.0, -k);
    // At ±∞, u = 1/x with x = side/2^-k, so u itself carries the side.
    at[var] = inf ? side / u : p + side * u;
    auto f = f_at(at);
    const double s = expansion_at(terms, coefficients, k, inf ? side : 1);
    if (!f || !std::isfinite(*f) || !std::isfinite(s)) return std::nullopt;
    // The rounding of f and S must stay far below u^e.
    const double ue = std::ldexp(1.0, static_cast<int>(-k * e));
    if (std::max(std::fabs(*f), std::fabs(s)) * 1e-12 > ue) return std::nullopt;
    r.push_back(std::fabs(*f - s) / ue);
  }
  const double tiny = 1e-12;
  if (r[2] > 1.5 * r[1] + tiny && r[1] > 1.5 * r[0] + tiny) return std::nullopt;  // balls decide
  return Verdict::Agree;
}

}  // namespace

Verdict limit(const ExprPool& pool, ExprId expr, ExprId var, ExprId point, LimitDirection dir,
              ExprId value) {
  const ExprId roots[] = {expr, point, value};
  std::vector<ExprId> pis;
  const auto params = parameters(pool, roots, var, &pis);
  const jit::sampler::Bindings at = double_bindings(params, pis);
  std::optional<Sampler> sampler, first;
  std::optional<Complex> finite;
  int inf_sign = 0;
  if (calc::is_pos_infinity(pool, value)) {
    inf_sign = 1;
  } else if (calc::is_neg_infinity(pool, value)) {
    inf_sign = -1;
  } else {
    if (auto d = jit::sampler::eval_at(value, at, pool); d && std::isfinite(*d)) {
      finite = Complex(*d, 0.0);
    } else {
      sampler.emplace(pool, 256, roots, var);
      finite = sampler->value(value);
    }
    if (!finite) return Verdict::Unchecked;
  }
  std::vector<int> sides;
  if (is_infinite(pool, point) || dir == LimitDirection::Plus) sides.push_back(1);
  if (!is_infinite(pool, point) && dir != LimitDirection::Plus) sides.push_back(-1);
  if (!is_infinite(pool, point) && dir == LimitDirection::TwoSided) sides = {1, -1};
  bool agreed = false;
  // The expression prepared once for every double sample of both sides.
  const jit::sampler::PointEvaluator expr_at(expr, pool);
  for (int side : sides) {
    // Doubles first, at points where they are still accurate: when they
    // already agree, the balls are spared.
    if (coarse_agree(pool, expr_at, var, point, side, finite, inf_sign, at)) {
      agreed = true;
      continue;
    }
    if (!sampler) sampler.emplace(pool, 256, roots, var);
    // At a finite point each sample is first taken at 128 bits and read only
    // when its ball is within 2^-60 of its midpoint (then the reading is the
    // 256-bit one to an ulp of a double); else at 256 bits as before. The
    // points come nearer, where a ball loses more bits: once 128 bits do not
    // hold one, the rest go to 256 bits at once. At ±∞ the samples that
    // reach the balls are mostly cancellations of growing terms, which 128
    // bits seldom hold, so they go to 256 bits directly.
    bool first_loose = is_infinite(pool, point);
    if (!first_loose && !first) first.emplace(pool, 128, params);
    std::vector<Complex> samples;
    for (const Point& p : approach(pool, point, side)) {
      budget::poll();
      std::optional<Complex> v;
      if (!first_loose) {
        if (auto b = first->ball(expr, var, p.at); b && within(*b, -60)) v = Sampler::reading(*b);
        first_loose = !v;
      }
      if (!v) v = sampler->value(expr, var, p.at, p.coarse);
      if (v) samples.push_back(*v);
    }
    const Verdict v = read_side(samples, finite, inf_sign);
    if (v == Verdict::Disagree) return v;
    agreed = agreed || v == Verdict::Agree;
  }
  return agreed ? Verdict::Agree : Verdict::Unchecked;
}

Verdict series(const ExprPool& pool, ExprId expr, ExprId var, ExprId point,
               std::span<const SeriesTerm> terms, std::int64_t e) {
  std::vector<ExprId> roots{expr, point};
  for (const SeriesTerm& t : terms) roots.push_back(t.coefficient);
  std::vector<ExprId> pis;
  const auto params = parameters(pool, roots, var, &pis);
  if (auto quick = series_in_doubles(pool, expr, var, point, terms, e, double_bindings(params, pis)))
    return *quick;
  // u = 2^-3, 2^-6, 2^-9 on one side (the side of ±∞, else from above: the
  // expander has refused expansions that hold on one side only). f − S
  // cancels to about u^e beside f, which the balls' precision must hold.
  if (e < -64 || e > 64) return Verdict::Unchecked;
  // The cancellation at u = 2^-k is about k·|e| bits, so each point takes
  // the precision its own u^e needs, the nearest one the most, each with the
  // same 168 bits to spare (those of the nearest point, 96 + 9·8).
  auto prec_at = [&](int k) {
    return static_cast<std::uint32_t>(168 + k * std::llabs(e));
  };
  const bool inf = is_infinite(pool, point);
  const int side = calc::is_neg_infinity(pool, point) ? -1 : 1;
  // u carries the side's sign only at ±∞ (u = 1/x); the finite side is from
  // above.
  const int u_sign = inf ? side : 1;
  // The coefficients' balls, once for every u, each with the sign its power
  // of u takes: S(u) is then a sum of exact power-of-two scalings of them
  // (u = ±2^-k exactly).
  std::vector<ArbBall> coefficients;
  {
    const Sampler at_most(pool, prec_at(9), params);
    coefficients.reserve(terms.size());
    for (const SeriesTerm& t : terms) {
      // Most coefficients are rationals: their balls need no evaluator.
      auto q = pool.as_rational(t.coefficient);
      auto c = q ? std::optional<ArbBall>(ArbBall::from_rational(*q, prec_at(9)))
                 : at_most.ball(t.coefficient);
      if (!c) return Verdict::Unchecked;
      coefficients.push_back(u_sign < 0 && (t.power % 2 != 0) ? c->neg() : std::move(*c));
    }
  }
  // S at u = u_sign·2^-k, summed in place: one scratch ball for the scaled
  // terms, one for the sum.
  ArbBall scaled = ArbBall::zero(prec_at(9));
  auto ball_expansion_at = [&](int k) {
    ArbBall s = ArbBall::zero(prec_at(9));
    for (std::size_t i = 0; i < terms.size(); ++i) {
      scaled = coefficients[i];
      const long shift = static_cast<long>(-k * terms[i].power);
      mpfr_mul_2si(scaled.mid_raw(), scaled.mid_raw(), shift, MPFR_RNDN);
      mpfr_mul_2si(scaled.rad_raw(), scaled.rad_raw(), shift, MPFR_RNDU);
      s.add_assign(scaled);
    }
    return s;
  };
  // A first try spares 64 bits beyond what f − S ≈ c·u^e needs beside f ≈
  // S, taking the last coefficient's size for c's: its reading is taken
  // only when the ball of f − S is tight relative to its own midpoint, else
  // the point is evaluated again at the full margin and read as before.
  // Nothing (no first try) when that is no less than the full margin.
  int small_last = 0;  // −log2 of the last coefficient's size, when below 1
  if (!coefficients.empty()) {
    const double c = std::fabs(coefficients.back().mid_f64());
    if (!(c > 0.0) || !std::isfinite(c)) small_last = 1 << 20;
    else if (c < 1.0) small_last = -std::ilogb(c);
  }
  auto first_prec_at = [&](int k, const ArbBall& s) -> std::optional<std::uint32_t> {
    const double size = std::fabs(s.mid_f64());
    const int big_s = size > 1.0 && std::isfinite(size) ? std::ilogb(size) + 1
                      : std::isfinite(size)           ? 0
                                                      : 1 << 20;
    const std::int64_t p = 64 + k * std::llabs(e) + std::int64_t{big_s} + small_last;
    if (p >= static_cast<std::int64_t>(prec_at(k))) return std::nullopt;
    return static_cast<std::uint32_t>(p);
  };
  // The node of the sample point at u = 2^-k.
  auto point_at = [&](int k) {
    const BigInt two_k = BigInt(2).pow(static_cast<std::uint32_t>(k));
    return inf ? pool.number(BigRat(BigInt(side) * two_k))
               : pool.add({point, pool.number(BigRat(BigInt(side), two_k))});
  };
  std::vector<double> r;
  for (int k : {3, 6, 9}) {
    budget::poll();
    const ExprId at = point_at(k);
    const ArbBall s = ball_expansion_at(k);
    std::optional<Complex> v;
    if (const auto first_prec = first_prec_at(k, s)) {
      const Sampler first(pool, *first_prec, params);
      if (auto f = first.ball(expr, var, at)) {
        const ArbBall d = ArbBall::sub(*f, s);
        if (relatively_tight(d)) v = Sampler::reading(d);
      }
    }
    if (!v) {
      const Sampler sampler(pool, prec_at(k), params);
      auto f = sampler.ball(expr, var, at);
      if (!f) return Verdict::Unchecked;
      v = Sampler::reading(ArbBall::sub(*f, s));
    }
    if (!v) return Verdict::Unchecked;
    // over |u|^e, with |u| = 2^-k
    r.push_back(std::abs(*v) * std::pow(2.0, static_cast<double>(k * e)));
    // A disagreement needs growth at both steps: when the first step shows
    // none, the nearest (dearest) point cannot change the verdict and is not
    // evaluated. Its node is still made, so that the pool ends with the
    // same nodes either way.
    if (r.size() == 2 && !(r[1] > 4 * r[0] + kGrowthFloor)) {
      point_at(9);
      return Verdict::Agree;
    }
  }
  // A term missing below u^e makes the ratio grow 8-fold per step at least;
  // a right expansion leaves it near the next coefficient.
  if (r[2] > 4 * r[1] + kGrowthFloor && r[1] > 4 * r[0] + kGrowthFloor) return Verdict::Disagree;
  return Verdict::Agree;
}

Verdict asymptotic(const ExprPool& pool, ExprId f, ExprId var, std::span<const ExprId> terms) {
  if (terms.empty()) return Verdict::Unchecked;
  std::vector<ExprId> roots{f};
  roots.insert(roots.end(), terms.begin(), terms.end());
  Sampler sampler(pool, 512, roots, var);
  std::vector<ExprId> rest{f};
  for (ExprId t : terms) rest.push_back(pool.mul({pool.integer(-1), t}));
  const ExprId diff = pool.add(std::move(rest));
  std::vector<double> r;
  for (int k : {10, 20, 40}) {
    budget::poll();
    const ExprId at = pool.number(BigRat(BigInt(2).pow(static_cast<std::uint32_t>(k))));
    auto d = sampler.value(diff, var, at, false);
    auto last = sampler.value(terms.back(), var, at, false);
    if (!d || !last || std::abs(*last) == 0.0) continue;
    r.push_back(std::abs(*d) / std::abs(*last));
  }
  if (r.size() < 2) return Verdict::Unchecked;
  const double a = r[r.size() - 2], b = r.back();
  // A wrong expansion leaves a ratio that stays put; a right one falls, if
  // only as slowly as 1/log x.
  if (b > 0.5 && b >= 0.9 * a) return Verdict::Disagree;
  return Verdict::Agree;
}

}  // namespace vortanix::calc::numeric_check
