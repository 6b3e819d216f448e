// Ball kernels of gamma, digamma, trigamma and Bessel J.
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix::ball {

using ball_detail::monotone;
using ball_detail::monotone_image;
using ball_detail::number;

namespace {

// The minimum of gamma on (0, inf) lies at 1.46163214496836..., where gamma
// is 0.88560319441088870...; the three doubles bracket and bound it.
constexpr double kGammaMinBelow = 1.4616;
constexpr double kGammaMinAbove = 1.4617;
constexpr double kGammaMinValueBelow = 0.885603194410888;

// The shift up to which the asymptotic series of trigamma reaches 2^-prec
// with the Bernoulli numbers above, and the most shift steps allowed.
constexpr double kShiftSteps = 1e6;

// A ball around trigamma(x) for x > 0, at `wp` bits: the sum of 1/(x+k)^2
// up to a shift y, then 1/y + 1/(2y^2) + sum B_2k / y^(2k+1), whose error is
// below the first term left out.
std::optional<ArbBall> trigamma_at(mpfr_srcptr x, std::uint32_t wp) {
  const double target = std::max(20.0, 6.0 * std::exp2((wp + 10.0) / 96.0));
  const double xd = mpfr_get_d(x, MPFR_RNDD);
  const double steps = xd < target ? std::ceil(target - xd) : 0.0;
  if (!(steps <= kShiftSteps)) return std::nullopt;
  const ArbBall one = ArbBall::from_f64(1.0, wp);
  ArbBall y = ArbBall::from_float(x, wp);
  ArbBall acc = ArbBall::zero(wp);
  for (long i = 0; i < static_cast<long>(steps); ++i) {
    const auto inv = ArbBall::div(one, ArbBall::mul(y, y));
    if (!inv) return std::nullopt;
    acc = ArbBall::add(acc, *inv);
    y = ArbBall::add(y, one);
  }
  const auto u = ArbBall::div(one, y);
  if (!u) return std::nullopt;
  const ArbBall u2 = ArbBall::mul(*u, *u);
  ArbBall sum = ArbBall::add(*u, ArbBall::mul(u2, ArbBall::from_f64(0.5, wp)));
  ArbBall power = ArbBall::mul(*u, u2);
  BigFloat tol = u->mag_lower();
  mpfr_mul_2si(tol.inner(), tol.inner(), -static_cast<long>(wp) - 4, MPFR_RNDD);
  const auto& bern = ball_detail::even_bernoulli();
  std::optional<ArbBall> tail;
  for (std::size_t k = 1; k < bern.size(); ++k) {
    ArbBall term = ArbBall::mul(ArbBall::from_rational(bern[k], wp), power);
    BigFloat m = term.mag_upper();
    if (mpfr_lessequal_p(m.inner(), tol.inner()) || k + 1 == bern.size()) {
      mpfr_mul_2ui(m.inner(), m.inner(), 1, MPFR_RNDU);
      tail = ArbBall::symmetric(m.inner(), wp);
      break;
    }
    sum = ArbBall::add(sum, term);
    power = ArbBall::mul(power, u2);
  }
  return ArbBall::add(ArbBall::add(acc, sum), *tail);
}

}  // namespace
}  // namespace vortanix::ball

namespace vortanix::ball_detail {

const std::vector<BigRat>& even_bernoulli() {
  static const std::vector<BigRat> table = [] {
    constexpr int kMax = 96;
    std::vector<BigRat> b(kMax + 1);
    b[0] = BigRat(BigInt(1));
    // sum_{j=0}^{m} C(m+1, j) B_j = 0.
    for (int m = 1; m <= kMax; ++m) {
      BigRat acc;
      BigInt binom(1);  // C(m+1, j)
      for (int j = 0; j < m; ++j) {
        acc += BigRat(binom) * b[static_cast<std::size_t>(j)];
        binom = (binom * BigInt(m + 1 - j)).tdiv(BigInt(j + 1));
      }
      b[static_cast<std::size_t>(m)] = -acc / BigRat(BigInt(m + 1));
    }
    std::vector<BigRat> even;
    for (int k = 0; k <= kMax; k += 2) even.push_back(b[static_cast<std::size_t>(k)]);
    return even;
  }();
  return table;
}

ArbBall round_to(const ArbBall& b, std::uint32_t prec) {
  BigFloat m = number(prec);
  BigFloat r = number(prec);
  const int t = mpfr_set(m.inner(), b.mid().inner(), MPFR_RNDN);
  mpfr_set(r.inner(), b.rad().inner(), MPFR_RNDU);
  cover_rounding(r.inner(), m.inner(), t);
  return ArbBall(std::move(m), std::move(r), prec);
}

namespace {

// Precision of the error bounds, all rounded upward.
constexpr mpfr_prec_t kErrPrec = 64;

// log2 of an estimate of |B_2k| (2 (2k)! zeta(2k) / (2 pi)^2k); it only picks
// the shift and the number of terms, never a bound.
double log2_bernoulli(int k) {
  return 1.73 + std::lgamma(2.0 * k + 1.0) / std::log(2.0) - 2.0 * k * std::log2(2.0 * M_PI);
}

// How far the argument is shifted up and how many terms of the series are
// summed at `w` bits, with the coefficients, built once per precision:
// c_k = B_2k / (2k (2k - 1)) for log gamma and d_k = B_2k / (2k) for psi.
struct StirlingPlan {
  std::uint32_t w = 0;
  double y_min = 0;
  int terms = 0;
  std::vector<BigFloat> c, d;          // at w, rounded to nearest
  std::vector<double> c_abs, d_abs;    // |c_k|, |d_k| rounded up
  BigFloat c_tail{0.0, kErrPrec};      // |c_(terms+1)|, |d_(terms+1)| rounded up
  BigFloat d_tail{0.0, kErrPrec};
  BigFloat half_log_2pi{0.0, 2};  // within 2^-w of log(2 pi) / 2
  // A shifted argument lies in [y_min, y_min + 1): its logarithm is that of
  // the nearest node y_min + j / 2^kLogGridBits plus 2 atanh(u) with
  // u = (y - node) / (y + node), summed to atanh_terms terms. MPFR's log costs
  // several times more at these precisions.
  std::vector<BigFloat> log_node;  // log of each node, within 2 |value| 2^-w
  std::vector<BigFloat> atanh_c;   // 1 / (2k + 1) at w, rounded to nearest
  // The terms past `head` are below 2^-(w - 50) for every y >= y_min: their
  // Horner steps run in doubles (c_d holds c_k rounded to nearest).
  int head = 0;
  std::vector<double> c_d;
};

constexpr int kLogGridBits = 4;

constexpr int kMaxStirlingTerms = 47;  // B_2(terms+1) stays within the table

BigFloat at_prec(const BigRat& q, mpfr_prec_t prec, mpfr_rnd_t rnd, bool absolute) {
  BigFloat v(0.0, static_cast<std::uint32_t>(prec));
  mpfr_set_q(v.inner(), q.raw(), rnd);
  if (absolute) mpfr_abs(v.inner(), v.inner(), rnd);
  return v;
}

const StirlingPlan* stirling_plan(std::uint32_t w) {
  thread_local std::vector<std::unique_ptr<StirlingPlan>> cache;
  for (const auto& plan : cache)
    if (plan->w == w) return plan.get();
  // The cheapest shift and length (a shift step costs about three
  // operations, a term four) whose first omitted term of either series falls
  // below 2^-(w + 4) at the shifted argument.
  double best_cost = HUGE_VAL;
  int best_y = 0, best_n = 0;
  const double target = static_cast<double>(w) + 4.0;
  for (int n = 1; n <= kMaxStirlingTerms; ++n) {
    // The least y with both omitted terms at most 2^-target.
    const double b = log2_bernoulli(n + 1);
    const double lg = (b - std::log2((2.0 * n + 2) * (2.0 * n + 1)) + target) / (2.0 * n + 1);
    const double ld = (b - std::log2(2.0 * n + 2) + target) / (2.0 * n + 2);
    const double y = std::max(1.0, std::ceil(std::exp2(std::max(lg, ld))));
    if (!(y <= 4096.0)) continue;
    const double cost = 3.0 * y + 4.0 * n;
    if (cost < best_cost) {
      best_cost = cost;
      best_y = static_cast<int>(y);
      best_n = n;
    }
  }
  if (best_n == 0) return nullptr;
  auto plan = std::make_unique<StirlingPlan>();
  plan->w = w;
  plan->y_min = best_y;
  plan->terms = best_n;
  const auto& bern = even_bernoulli();
  for (long k = 1; k <= best_n + 1; ++k) {
    const BigRat& b = bern[static_cast<std::size_t>(k)];
    const BigRat cq = b / BigRat(BigInt(2 * k * (2 * k - 1)));
    const BigRat dq = b / BigRat(BigInt(2 * k));
    if (k <= best_n) {
      plan->c.push_back(at_prec(cq, w, MPFR_RNDN, false));
      plan->d.push_back(at_prec(dq, w, MPFR_RNDN, false));
      plan->c_abs.push_back(mpfr_get_d(at_prec(cq, kErrPrec, MPFR_RNDU, true).inner(), MPFR_RNDU));
      plan->d_abs.push_back(mpfr_get_d(at_prec(dq, kErrPrec, MPFR_RNDU, true).inner(), MPFR_RNDU));
    } else {
      plan->c_tail = at_prec(cq, kErrPrec, MPFR_RNDU, true);
      plan->d_tail = at_prec(dq, kErrPrec, MPFR_RNDU, true);
    }
  }
  // 32 extra bits, then one rounding: within 2^-w of the value, below 1.
  BigFloat h(0.0, w + 32);
  mpfr_const_pi(h.inner(), MPFR_RNDN);
  mpfr_mul_2ui(h.inner(), h.inner(), 1, MPFR_RNDN);
  mpfr_log(h.inner(), h.inner(), MPFR_RNDN);
  mpfr_div_2ui(h.inner(), h.inner(), 1, MPFR_RNDN);
  plan->half_log_2pi = BigFloat(0.0, w);
  mpfr_set(plan->half_log_2pi.inner(), h.inner(), MPFR_RNDN);
  // The fewest head terms with the double tail's error bound, about
  // 3 (m + 1) 2^-53 times m times its largest term, below 2^-(w + 2).
  plan->head = best_n;
  for (int k0 = best_n - 1; k0 >= 0 && w >= 64; --k0) {
    const int m = best_n - k0;
    double top = -HUGE_VAL;
    for (int k = k0 + 1; k <= best_n; ++k)
      top = std::max(top, std::log2(plan->c_abs[static_cast<std::size_t>(k - 1)]) -
                              (2.0 * k - 1.0) * std::log2(plan->y_min));
    if (top + std::log2(3.0 * (m + 1) * m) - 53.0 > -(static_cast<double>(w) + 2.0)) break;
    plan->head = k0;
  }
  for (int k = plan->head + 1; k <= best_n; ++k)
    plan->c_d.push_back(mpfr_get_d(plan->c[static_cast<std::size_t>(k - 1)].inner(), MPFR_RNDN));
  // Correctly rounded at w + 32 bits, then to w: within 2 |log| 2^-w.
  for (int j = 0; j <= (1 << kLogGridBits); ++j) {
    mpfr_set_d(h.inner(), plan->y_min + std::ldexp(j, -kLogGridBits), MPFR_RNDN);
    mpfr_log(h.inner(), h.inner(), MPFR_RNDN);
    BigFloat node(0.0, w);
    mpfr_set(node.inner(), h.inner(), MPFR_RNDN);
    plan->log_node.push_back(std::move(node));
  }
  // |u| <= 2^-(kLogGridBits + 1) / (2 y_min); the first omitted term
  // 2 |u|^(2K + 1) / (2K + 1) below 2^-(w + 4).
  const double log2_u = -(kLogGridBits + 2.0) - std::log2(plan->y_min);
  for (int k = 0; k == 0 || (2.0 * k + 1.0) * log2_u > -target; ++k) {
    BigFloat c(0.0, w);
    mpfr_set_ui(c.inner(), 1, MPFR_RNDN);
    mpfr_div_ui(c.inner(), c.inner(), 2 * static_cast<unsigned long>(k) + 1, MPFR_RNDN);
    plan->atanh_c.push_back(std::move(c));
  }
  if (cache.size() >= 16) cache.clear();
  cache.push_back(std::move(plan));
  return cache.back().get();
}

// out = sum_k coef[k] z^k by Horner's rule (out must not be z).
void horner(mpfr_ptr out, const std::vector<BigFloat>& coef, mpfr_srcptr z, mpfr_rnd_t rnd) {
  mpfr_set(out, coef.back().inner(), rnd);
  for (std::size_t k = coef.size() - 1; k-- > 0;) {
    mpfr_mul(out, out, z, rnd);
    mpfr_add(out, out, coef[k].inner(), rnd);
  }
}

// An upper bound of sum coef[k] z^k for nonnegative doubles, or +inf.
double horner_up(std::span<const double> coef, double z) {
  double r = coef.back();
  const std::size_t m = coef.size() - 1;
  if (!(z <= 1.0)) {
    // Each step moved up one ulp (rounding to nearest is off by half of one).
    for (std::size_t k = m; k-- > 0;) {
      r = std::nextafter(r * z, HUGE_VAL);
      r = std::nextafter(r + coef[k], HUGE_VAL);
    }
    return r;
  }
  // Rounded to nearest, nonnegative data: within γ_(2m) (unit 2^-53) of the
  // value, plus at most 2m underflows of 2^-1074 that z <= 1 never enlarges;
  // the factor and the sum below are each moved up one ulp.
  for (std::size_t k = m; k-- > 0;) r = r * z + coef[k];
  const double grow = 1.0 + static_cast<double>(2 * m + 2) * 0x1p-52;
  r = std::nextafter(r * grow, HUGE_VAL);
  return std::nextafter(r + static_cast<double>(2 * m) * 0x1p-1073, HUGE_VAL);
}

// The calling thread's registers of gamma_stirling: the values at the
// working precision and the error bounds at kErrPrec.
struct StirlingRegs {
  static constexpr int kValues = 12;
  static constexpr int kBounds = 10;
  mpfr_t v[kValues];
  mpfr_t e[kBounds];
  mpfr_prec_t prec = MPFR_PREC_MIN;
  StirlingRegs() {
    for (auto& r : v) mpfr_init2(r, MPFR_PREC_MIN);
    for (auto& r : e) mpfr_init2(r, kErrPrec);
  }
  ~StirlingRegs() {
    for (auto& r : v) mpfr_clear(r);
    for (auto& r : e) mpfr_clear(r);
  }
  StirlingRegs(const StirlingRegs&) = delete;
  StirlingRegs& operator=(const StirlingRegs&) = delete;
  void at(mpfr_prec_t p) {
    if (p == prec) return;
    for (auto& r : v) mpfr_set_prec(r, p);
    prec = p;
  }
};

// Past this the logarithm of gamma needs more guard bits than are worth it.
constexpr double kStirlingMaxArg = 67108864.0;  // 2^26
// The rounding-error bounds below take k·u for γ_k = k·u / (1 - k·u) with a
// 2% margin, and e^ε - 1 <= 1.01·ε: both need the errors this small.
constexpr long kMaxRelErrExp = -20;

// out = b^k rounded up for b >= 0 by repeated squaring (out must not be b);
// mpfr_pow_ui costs several times more at this precision.
void pow_up(mpfr_ptr out, mpfr_srcptr b, unsigned long k, mpfr_ptr scratch) {
  // In doubles with the exponent kept apart (b's double rounded up, each
  // product of mantissas in [1/2, 1) moved up one ulp), unless b is out of
  // the double's normal range.
  const double bd = mpfr_get_d(b, MPFR_RNDU);
  if (std::isnormal(bd) && mpfr_get_prec(out) >= 53) {
    int be = 0, re = 0;
    double bm = std::frexp(bd, &be), rm = 1.0;
    long rexp = 0, bexp = be;
    for (; k > 0; k >>= 1) {
      if (k & 1) {
        rm = std::frexp(std::nextafter(rm * bm, HUGE_VAL), &re);
        rexp += bexp + re;
      }
      if (k > 1) {
        bm = std::frexp(std::nextafter(bm * bm, HUGE_VAL), &be);
        bexp = 2 * bexp + be;
      }
    }
    mpfr_set_d(out, rm, MPFR_RNDU);
    mpfr_mul_2si(out, out, rexp, MPFR_RNDU);
    return;
  }
  mpfr_set_ui(out, 1, MPFR_RNDU);
  mpfr_set(scratch, b, MPFR_RNDU);
  for (; k > 0; k >>= 1) {
    if (k & 1) mpfr_mul(out, out, scratch, MPFR_RNDU);
    if (k > 1) mpfr_sqr(scratch, scratch, MPFR_RNDU);
  }
}

// b = b·k·(1 + margin)·2^-w, rounded up.
void times_ku(mpfr_ptr b, unsigned long k, std::uint32_t w) {
  mpfr_mul_ui(b, b, k, MPFR_RNDU);
  mpfr_mul_d(b, b, 1.02, MPFR_RNDU);
  mpfr_div_2ui(b, b, w, MPFR_RNDU);
}

// l = log y for y > 0, and an upper bound err of |l - log y| at kErrPrec
// (zero where MPFR's correctly rounded log is taken). w1, w2 (at w) and uu
// (at kErrPrec) are scratch.
void stirling_log(mpfr_ptr l, mpfr_ptr err, mpfr_srcptr y, const StirlingPlan& plan, mpfr_ptr w1,
                  mpfr_ptr w2, mpfr_ptr uu, std::uint32_t w) {
  constexpr mpfr_rnd_t N = MPFR_RNDN, U = MPFR_RNDU;
  mpfr_set_ui(err, 0, U);
  const double steps = std::ldexp(mpfr_get_d(y, N) - plan.y_min, kLogGridBits);
  const double j = std::nearbyint(steps);
  if (!(j >= 0 && j < static_cast<double>(plan.log_node.size()))) {
    mpfr_log(l, y, N);
    return;
  }
  const double node = plan.y_min + std::ldexp(j, -kLogGridBits);
  // Both exact, or the bound below does not hold.
  if (mpfr_sub_d(w1, y, node, N) != 0 || mpfr_add_d(w2, y, node, N) != 0) {
    mpfr_log(l, y, N);
    return;
  }
  const BigFloat& log_node = plan.log_node[static_cast<std::size_t>(j)];
  mpfr_div(w1, w1, w2, N);  // u, within 2^-w relatively
  mpfr_sqr(w2, w1, N);
  horner(l, plan.atanh_c, w2, N);
  mpfr_mul(l, l, w1, N);
  mpfr_mul_2ui(l, l, 1, N);
  mpfr_add(l, l, log_node.inner(), N);
  // The node's log is off by 2 |log node| 2^-w, the last addition by
  // |l| 2^-w. With uu >= |u|, the sum 2 u P(u^2) with P of K terms, all
  // positive, is within γ_(3K+2) of its value (coefficients, the rounded
  // square, Horner, the product by u); u's own rounding moves 2 atanh(u) by
  // 2.01 uu 2^-w: together below (8K + 16) uu 2^-w. The omitted terms add at
  // most 2.01 uu^(2K+1) / (2K+1).
  const unsigned long K = plan.atanh_c.size();
  mpfr_abs(uu, w1, U);
  mpfr_mul_d(uu, uu, 1.001, U);
  mpfr_mul_ui(err, uu, 8 * K + 16, U);
  mpfr_abs(w1, log_node.inner(), U);
  mpfr_mul_2ui(w1, w1, 1, U);
  mpfr_add(err, err, w1, U);
  mpfr_abs(w1, l, U);
  mpfr_add(err, err, w1, U);
  mpfr_div_2ui(err, err, w, U);
  pow_up(w1, uu, 2 * K + 1, w2);
  mpfr_mul_d(w1, w1, 2.01, U);
  mpfr_div_ui(w1, w1, 2 * K + 1, U);
  mpfr_add(err, err, w1, U);
}

}  // namespace

std::optional<GammaPoint> gamma_stirling(mpfr_srcptr x, std::uint32_t wp, bool with_digamma,
                                         std::uint32_t out_prec) {
  if (!mpfr_number_p(x) || mpfr_sgn(x) <= 0) return std::nullopt;
  const double xd = mpfr_get_d(x, MPFR_RNDU);
  if (!(xd <= kStirlingMaxArg)) return std::nullopt;
  // log gamma(y) is about y log y: its absolute error costs that many bits of
  // the relative precision of gamma.
  const double big = std::max(xd, 64.0);
  const auto guard = static_cast<std::uint32_t>(10.0 + std::ceil(std::log2(big * std::log(big))));
  const std::uint64_t w64 = std::uint64_t{wp} + guard;
  if (w64 > kMaxInternalPrec) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(w64);
  if (mpfr_get_prec(x) > static_cast<mpfr_prec_t>(w)) return std::nullopt;
  const StirlingPlan* plan = stirling_plan(w);
  if (plan == nullptr) return std::nullopt;
  thread_local StirlingRegs regs;
  regs.at(static_cast<mpfr_prec_t>(w));
  mpfr_ptr a = regs.v[0], den = regs.v[1], num = regs.v[2], y = regs.v[3], l = regs.v[4],
           v = regs.v[5], z = regs.v[6], t = regs.v[7], s = regs.v[8], g = regs.v[9],
           w1 = regs.v[10], w2 = regs.v[11];
  mpfr_ptr e0 = regs.e[0], e1 = regs.e[1], vu = regs.e[2], zu = regs.e[3], eps = regs.e[4],
           rel = regs.e[5], e2 = regs.e[6], e3 = regs.e[7], el = regs.e[8], uu = regs.e[9];
  constexpr mpfr_rnd_t N = MPFR_RNDN, U = MPFR_RNDU;
  // gamma(x) = gamma(y) / (x (x + 1) ... (x + m - 1)) and
  // psi(x) = psi(y) - sum_i 1 / (x + i) with y = x + m; the sum is kept as
  // num / den. The shifted arguments must be exact: every bound below rests
  // on that.
  const double shift = xd < plan->y_min ? std::ceil(plan->y_min - xd) : 0.0;
  const auto m = static_cast<unsigned long>(shift);
  // y exact makes every x + i (i < m) exact too: none has a bit below x's
  // lowest or above y's highest.
  bool exact = mpfr_add_ui(y, x, m, N) == 0;
  // Without psi the product is taken in pairs, (x + i)(x + m - 1 - i) =
  // s + i (m - 1 - i) with s = x^2 + (m - 1) x: each pair within γ_4 of its
  // value (s has three roundings), the k factors' product within γ_(5k).
  unsigned long den_rounding = m > 0 ? m - 1 : 0;  // den is within γ of this many
  if (m > 1 && !with_digamma && exact) {
    mpfr_sqr(num, x, N);
    mpfr_mul_ui(a, x, m - 1, N);
    mpfr_add(num, num, a, N);  // s
    unsigned long k = 0;
    for (unsigned long i = 0; 2 * i + 1 < m; ++i, ++k) {
      mpfr_add_ui(a, num, i * (m - 1 - i), N);
      if (i == 0)
        mpfr_set(den, a, N);
      else
        mpfr_mul(den, den, a, N);
    }
    if (m % 2 == 1) {
      mpfr_add_ui(a, x, (m - 1) / 2, N);
      mpfr_mul(den, den, a, N);
      ++k;
    }
    den_rounding = 5 * k;
  } else if (m > 0) {
    mpfr_set(den, x, N);
    mpfr_set_ui(num, 1, N);
    for (unsigned long i = 1; i < m && exact; ++i) {
      exact = mpfr_add_ui(a, x, i, N) == 0;
      if (with_digamma) {
        mpfr_mul(num, num, a, N);
        mpfr_add(num, num, den, N);
      }
      mpfr_mul(den, den, a, N);
    }
  }
  if (!exact || mpfr_sub_d(a, y, 0.5, N) != 0) return std::nullopt;
  const unsigned long n = static_cast<unsigned long>(plan->terms);
  stirling_log(l, el, y, *plan, w1, w2, uu, w);
  mpfr_ui_div(v, 1, y, N);
  mpfr_sqr(z, v, N);
  // log gamma(y) ~ (y - 1/2) log y - y + log(2 pi)/2 + sum_k c_k v^(2k - 1).
  // The tail in doubles, h = sum_(k > head) c_k z^(k - head - 1); then the
  // head at w from h.
  const auto head = static_cast<std::size_t>(plan->head);
  double zd = 0, h = 0;
  if (plan->c_d.empty()) {
    horner(t, plan->c, z, N);
  } else {
    zd = mpfr_get_d(z, N);
    h = plan->c_d.back();
    for (std::size_t k = plan->c_d.size() - 1; k-- > 0;) h = h * zd + plan->c_d[k];
    mpfr_set_d(t, h, N);  // exact: w >= 64
    for (std::size_t k = head; k-- > 0;) {
      mpfr_mul(t, t, z, N);
      mpfr_add(t, t, plan->c[k].inner(), N);
    }
  }
  mpfr_mul(t, t, v, N);
  mpfr_mul(s, a, l, N);
  mpfr_sub(s, s, y, N);
  mpfr_add(s, s, plan->half_log_2pi.inner(), N);
  mpfr_add(s, s, t, N);
  mpfr_exp(g, s, N);
  if (m > 0) mpfr_div(g, g, den, N);
  if (!mpfr_number_p(g) || mpfr_zero_p(g)) return std::nullopt;
  // Bounds with v <= vu = 1/y rounded up, z <= zu. The computed log gamma is
  // off by at most γ_(5n+12) times the sum of the absolute values of its
  // terms (Horner with rounded powers and coefficients, four additions),
  // 2^-w for log(2 pi)/2, and the first term left out.
  mpfr_ui_div(vu, 1, y, U);
  mpfr_sqr(zu, vu, U);
  mpfr_set_d(e0, horner_up(plan->c_abs, mpfr_get_d(zu, MPFR_RNDU)), U);
  mpfr_mul(e0, e0, vu, U);
  mpfr_abs(e1, l, U);
  mpfr_mul(e1, e1, a, U);
  mpfr_add(e0, e0, e1, U);
  mpfr_add(e0, e0, y, U);
  mpfr_add_ui(e0, e0, 1, U);
  times_ku(e0, 5 * n + 12, w);
  mpfr_set_ui_2exp(e1, 2, -static_cast<mpfr_exp_t>(w), U);
  mpfr_add(eps, e0, e1, U);
  pow_up(e1, vu, 2 * n + 1, e2);
  mpfr_mul(e1, e1, plan->c_tail.inner(), U);
  mpfr_add(eps, eps, e1, U);
  if (!plan->c_d.empty()) {
    // h is within γ_(3m+1) (unit 2^-53: its coefficients, z's rounding to a
    // double, m - 1 steps of two roundings) of the sum of the absolute values
    // of its terms, plus m underflows; it counts v z^head times that.
    const std::span<const double> tail_abs(plan->c_abs.data() + head, plan->c_abs.size() - head);
    const auto m = static_cast<unsigned long>(tail_abs.size());
    mpfr_set_d(e1, horner_up(tail_abs, mpfr_get_d(zu, MPFR_RNDU)), U);
    mpfr_mul_ui(e1, e1, 3 * m + 1, U);
    mpfr_mul_d(e1, e1, 1.02, U);
    mpfr_div_2ui(e1, e1, 53, U);
    mpfr_set_ui_2exp(e2, m + 1, -1070, U);
    mpfr_add(e1, e1, e2, U);
    pow_up(e2, zu, head, e3);
    mpfr_mul(e1, e1, e2, U);
    mpfr_mul(e1, e1, vu, U);
    mpfr_add(eps, eps, e1, U);
  }
  // The log's own error, times y - 1/2 (a is exact).
  mpfr_mul(e1, el, a, U);
  mpfr_add(eps, eps, e1, U);
  // gamma(x) / computed = e^η (1 + θ_r) / ((1 + δ)(1 + δ')) with
  // |η| <= eps and r the roundings of den: within 1.1 (eps + (r + 3) 2^-w)
  // relatively.
  mpfr_set_ui_2exp(e1, den_rounding + 3, -static_cast<mpfr_exp_t>(w), U);
  mpfr_add(rel, eps, e1, U);
  if (mpfr_cmp_ui_2exp(rel, 1, kMaxRelErrExp) > 0) return std::nullopt;
  mpfr_mul_d(rel, rel, 1.1, U);
  BigFloat gmid(0.0, w), grad(0.0, w);
  mpfr_set(gmid.inner(), g, N);
  mpfr_abs(e1, g, U);
  mpfr_mul(e1, e1, rel, U);
  mpfr_set(grad.inner(), e1, U);
  GammaPoint out{
      round_to(ArbBall(std::move(gmid), std::move(grad), w), out_prec != 0 ? out_prec : wp),
      std::nullopt};
  if (!with_digamma) return out;
  // psi(y) ~ log y - v/2 - sum_k d_k v^(2k), off by at most γ_(5n+12) times
  // the sum of the absolute values of its terms and the first term left out.
  horner(t, plan->d, z, N);
  mpfr_mul(t, t, z, N);
  mpfr_div_2ui(s, v, 1, N);
  mpfr_sub(s, l, s, N);
  mpfr_sub(s, s, t, N);
  mpfr_set_d(e0, horner_up(plan->d_abs, mpfr_get_d(zu, MPFR_RNDU)), U);
  mpfr_mul(e0, e0, zu, U);
  mpfr_abs(e1, l, U);
  mpfr_add(e0, e0, e1, U);
  mpfr_div_2ui(e1, vu, 1, U);
  mpfr_add(e0, e0, e1, U);
  times_ku(e0, 5 * n + 12, w);
  pow_up(e1, vu, 2 * n + 2, e2);
  mpfr_mul(e1, e1, plan->d_tail.inner(), U);
  mpfr_add(eps, e0, e1, U);
  mpfr_add(eps, eps, el, U);
  if (m > 0) {
    // num and den are sums of products of positive numbers: relative errors
    // γ_2m and γ_m, so num / den is within γ_(3m+2) of the sum S. The final
    // subtraction adds 2^-w (|psi(y)| + S).
    mpfr_div(a, num, den, N);
    mpfr_abs(e2, s, U);  // the computed psi(y)
    mpfr_set(e3, a, U);
    mpfr_set_ui_2exp(e1, 2 * (3 * m + 2), -static_cast<mpfr_exp_t>(w), U);
    mpfr_add_ui(e1, e1, 1, U);
    mpfr_mul(e3, e3, e1, U);  // S, rounded up
    mpfr_set(e1, e3, U);
    times_ku(e1, 3 * m + 2, w);
    mpfr_add(eps, eps, e1, U);
    mpfr_add(e2, e2, e3, U);
    mpfr_add(e2, e2, eps, U);
    times_ku(e2, 1, w);
    mpfr_add(eps, eps, e2, U);
    mpfr_sub(s, s, a, N);
  }
  mpfr_mul_d(eps, eps, 1.05, U);
  if (!mpfr_number_p(s) || !mpfr_number_p(eps)) return std::nullopt;
  BigFloat pmid(0.0, w), prad(0.0, w);
  mpfr_set(pmid.inner(), s, N);
  mpfr_set(prad.inner(), eps, U);
  out.digamma = round_to(ArbBall(std::move(pmid), std::move(prad), w), wp);
  return out;
}

}  // namespace vortanix::ball_detail

namespace vortanix::ball {

std::optional<ArbBall> gamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  if (x.is_exact()) {
    // The series at a few guard bits is several times cheaper than MPFR.
    // Three are enough when its result is rounded once, straight to p: its
    // error then stays below a fraction of that rounding, and the fewer bits
    // can save a limb in every operation.
    if (auto g = ball_detail::gamma_stirling(lo.inner(), p + 3, false, p))
      return std::move(g->gamma);
    return monotone(x, mpfr_gamma, true);
  }
  const BigFloat hi = x.hi();
  // Enclosures of gamma at both ends by the series; MPFR where it declines.
  const std::uint32_t wp = p + 16;
  auto g_lo = ball_detail::gamma_stirling(lo.inner(), wp, false);
  auto g_hi = g_lo ? ball_detail::gamma_stirling(hi.inner(), wp, false) : std::nullopt;
  // Gamma falls to its minimum and rises after it.
  if (mpfr_cmp_d(hi.inner(), kGammaMinBelow) <= 0) {
    if (!g_hi) return monotone_image(lo.inner(), hi.inner(), mpfr_gamma, false, p);
    const BigFloat a = g_hi->gamma.lo(), b = g_lo->gamma.hi();
    return ArbBall::from_endpoints(a.inner(), b.inner(), p);
  }
  if (mpfr_cmp_d(lo.inner(), kGammaMinAbove) >= 0) {
    if (!g_hi) return monotone_image(lo.inner(), hi.inner(), mpfr_gamma, true, p);
    const BigFloat a = g_lo->gamma.lo(), b = g_hi->gamma.hi();
    return ArbBall::from_endpoints(a.inner(), b.inner(), p);
  }
  BigFloat a = number(p), b = number(p);
  if (g_hi) {
    a = g_lo->gamma.hi();
    b = g_hi->gamma.hi();
  } else {
    mpfr_gamma(a.inner(), lo.inner(), MPFR_RNDU);
    mpfr_gamma(b.inner(), hi.inner(), MPFR_RNDU);
  }
  mpfr_max(a.inner(), a.inner(), b.inner(), MPFR_RNDU);
  b = number(p);
  mpfr_set_d(b.inner(), kGammaMinValueBelow, MPFR_RNDD);
  return ArbBall::from_endpoints(b.inner(), a.inner(), p);
}

std::optional<ArbBall> digamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  // Poles at 0, -1, -2, ...; between them digamma increases.
  if (mpfr_sgn(hi.inner()) >= 0) {
    if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  } else {
    BigFloat f = number(p);
    mpfr_floor(f.inner(), hi.inner());
    if (mpfr_greaterequal_p(f.inner(), lo.inner())) return std::nullopt;
  }
  if (x.is_exact()) return monotone(x, mpfr_digamma, true);
  return monotone_image(lo.inner(), hi.inner(), mpfr_digamma, true, p);
}

std::optional<ArbBall> trigamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  const std::uint32_t wp = p + 32;
  const auto at_lo = trigamma_at(lo.inner(), wp);
  if (!at_lo) return std::nullopt;
  if (x.is_exact()) {
    const BigFloat l = at_lo->lo(), h = at_lo->hi();
    return ArbBall::from_endpoints(l.inner(), h.inner(), p);
  }
  const BigFloat hi = x.hi();
  const auto at_hi = trigamma_at(hi.inner(), wp);
  if (!at_hi) return std::nullopt;
  // Decreasing on (0, inf).
  const BigFloat l = at_hi->lo(), h = at_lo->hi();
  return ArbBall::from_endpoints(l.inner(), h.inner(), p);
}

std::optional<ArbBall> bessel_j(const ArbBall& x, int order) {
  if (order != 0 && order != 1) return std::nullopt;
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return ball_detail::nan_ball(p);
  BigFloat y = number(p);
  const int t = mpfr_jn(y.inner(), order, x.mid().inner(), MPFR_RNDN);
  // |J0'| = |J1| <= 1 and |J1'| = |J0 - J2|/2 <= 1, and |J0|, |J1| <= 1.
  BigFloat r = x.rad();
  ball_detail::cover_rounding(r.inner(), y.inner(), t);
  if (mpfr_cmp_ui(r.inner(), 1) > 0) {
    const BigFloat one(1.0, p);
    return ArbBall::symmetric(one.inner(), p);
  }
  return ArbBall(std::move(y), std::move(r), p);
}

}  // namespace vortanix::ball
