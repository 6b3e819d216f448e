// Fresnel integrals: the power series below 6 with guard bits for its
// cancellation, the auxiliary functions' asymptotic sums from 6 on.
#include "core/validated/fresnel_series.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vortanix::fresnel {
namespace {

// Owns one mpfr_t from init to clear. Copying is deleted because two copies would share the same
// limb storage and clear it twice. A fresh register is NaN until it is set.
class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t prec) { mpfr_init2(v_, prec); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  ~Mpfr() { mpfr_clear(v_); }
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

// Rounds an estimate of lost bits up: 57.5 gives 58. Zero, negative and NaN inputs fail v > 0 and
// give 0; the cap keeps the cast defined for a huge or infinite v.
std::uint32_t extra_bits(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(std::ceil(v), 4294967295.0));
}

// Both callers pass their own working precision, so this copy rounds nothing and the results keep
// their guard bits.
BigFloat at(mpfr_srcptr v, std::uint32_t prec) {
  Mpfr r(static_cast<mpfr_prec_t>(prec));
  mpfr_set(r.get(), v, MPFR_RNDN);
  return BigFloat(r.get(), prec);
}

// The series for a = |x| < 6; W bits of working precision.
std::optional<Values> series(mpfr_srcptr a, double t, std::uint32_t prec) {
  // Terms grow to about e^z with z = πt²/2, which is about 2.27·t² bits that the alternating sum
  // cancels again. At t = 5 and prec = 53 the working precision is 53 + 58 + 64 = 175.
  const std::uint64_t w64 = std::uint64_t{prec} + extra_bits(2.3 * t * t) + 64;
  if (w64 > BigFloat::kMaxPrec) return std::nullopt;
  const auto w = static_cast<mpfr_prec_t>(w64);
  Mpfr z(w), z2(w), u(w), v(w), c(w), s(w), mmax(w), tmp(w), tol(w), tail(w);
  mpfr_const_pi(z.get(), MPFR_RNDN);
  mpfr_mul(z.get(), z.get(), a, MPFR_RNDN);
  mpfr_mul(z.get(), z.get(), a, MPFR_RNDN);
  mpfr_div_ui(z.get(), z.get(), 2, MPFR_RNDN);
  mpfr_sqr(z2.get(), z.get(), MPFR_RNDN);
  // u holds z^(2n)/(2n)! and v holds z^(2n+1)/(2n+1)!, starting at n = 0 as 1 and z. C is a times
  // the alternating sum of u/(4n+1), S is a times that of v/(4n+3).
  mpfr_set_ui(u.get(), 1, MPFR_RNDN);
  mpfr_set(v.get(), z.get(), MPFR_RNDN);
  mpfr_set_zero(c.get(), 1);
  mpfr_set_zero(s.get(), 1);
  mpfr_set_ui(mmax.get(), 1, MPFR_RNDN);
  mpfr_set_ui_2exp(tol.get(), 1, -(w - 8), MPFR_RNDN);
  std::uint64_t rounds = 0;
  bool settled = false;
  for (std::uint64_t n = 0; n < 400; ++n) {
    rounds = n + 1;
    mpfr_div_ui(tmp.get(), u.get(), 4 * n + 1, MPFR_RNDN);
    (n % 2 == 0 ? mpfr_add : mpfr_sub)(c.get(), c.get(), tmp.get(), MPFR_RNDN);
    mpfr_div_ui(tmp.get(), v.get(), 4 * n + 3, MPFR_RNDN);
    (n % 2 == 0 ? mpfr_add : mpfr_sub)(s.get(), s.get(), tmp.get(), MPFR_RNDN);
    mpfr_abs(tmp.get(), u.get(), MPFR_RNDN);
    mpfr_max(mmax.get(), mmax.get(), tmp.get(), MPFR_RNDN);
    mpfr_abs(tmp.get(), v.get(), MPFR_RNDN);
    mpfr_max(mmax.get(), mmax.get(), tmp.get(), MPFR_RNDN);
    mpfr_mul(u.get(), u.get(), z2.get(), MPFR_RNDN);
    mpfr_div_ui(u.get(), u.get(), (2 * n + 1) * (2 * n + 2), MPFR_RNDN);
    mpfr_mul(v.get(), v.get(), z2.get(), MPFR_RNDN);
    mpfr_div_ui(v.get(), v.get(), (2 * n + 2) * (2 * n + 3), MPFR_RNDN);
    // u and v are now the terms of round n + 1, the first ones left out if the loop stops.
    // Omitting their divisors 4n+5 and 4n+7 only enlarges the tail.
    mpfr_abs(tail.get(), u.get(), MPFR_RNDN);
    mpfr_abs(tmp.get(), v.get(), MPFR_RNDN);
    mpfr_max(tail.get(), tail.get(), tmp.get(), MPFR_RNDN);
    // A small term is not enough to stop. The ratio just applied to u must also be below 1: later
    // ratios are smaller, so the terms keep falling and the first omitted one bounds the
    // alternating remainder.
    if (mpfr_cmp_ui(z2.get(), (2 * n + 1) * (2 * n + 2)) < 0 &&
        mpfr_less_p(tail.get(), tol.get())) {
      settled = true;
      break;
    }
  }
  if (!settled) return std::nullopt;
  // error = max(a, 1)·(tail + 4N²·Mmax·2^−W)
  Mpfr err(w);
  mpfr_mul_ui(err.get(), mmax.get(), 4 * rounds * rounds, MPFR_RNDN);
  mpfr_div_2ui(err.get(), err.get(), static_cast<unsigned long>(w), MPFR_RNDN);
  mpfr_add(err.get(), err.get(), tail.get(), MPFR_RNDN);
  // The sums are multiplied by a next, and their error with them. For a ≤ 1 the unscaled, larger
  // bound is kept.
  if (mpfr_cmp_ui(a, 1) > 0) mpfr_mul(err.get(), err.get(), a, MPFR_RNDN);
  mpfr_mul(s.get(), s.get(), a, MPFR_RNDN);
  mpfr_mul(c.get(), c.get(), a, MPFR_RNDN);
  const auto wp = static_cast<std::uint32_t>(w);
  return Values{at(s.get(), wp), at(c.get(), wp), at(err.get(), wp)};
}

// The auxiliary functions f and g for a ≥ 6.
std::optional<Values> asymptotic(mpfr_srcptr a, double t, std::uint32_t prec) {
  // f is about 1/(πa) and z is πa²/2, so a relative error of 2^−W in z moves f·sin z by about
  // a/2·2^−W. The log2(t) bits offset that growth: t = 1024 adds 10.
  const std::uint64_t w64 = std::uint64_t{prec} + extra_bits(std::log2(t)) + 96;
  if (w64 > BigFloat::kMaxPrec) return std::nullopt;
  const auto w = static_cast<mpfr_prec_t>(w64);
  Mpfr pi(w), pa2(w), z(w), sz(w), cz(w), term(w), prev(w), f(w), g(w), tail_f(w), tail_g(w);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_mul(pa2.get(), pi.get(), a, MPFR_RNDN);
  mpfr_mul(pa2.get(), pa2.get(), a, MPFR_RNDN);
  mpfr_div_ui(z.get(), pa2.get(), 2, MPFR_RNDN);
  mpfr_sin_cos(sz.get(), cz.get(), z.get(), MPFR_RNDN);
  mpfr_ui_div(term.get(), 1, a, MPFR_RNDN);
  mpfr_set_zero(f.get(), 1);
  mpfr_set_zero(g.get(), 1);
  mpfr_set_nan(tail_f.get());
  mpfr_set_nan(tail_g.get());
  std::uint64_t m = 0;
  for (; m < 400; ++m) {
    // The terms shrink only while 2m + 1 < πa². At a = 6, πa² is about 113.1, so term 57 is the
    // smallest and the loop leaves at m = 58 without adding that term.
    if (m > 0 && mpfr_cmpabs(term.get(), prev.get()) >= 0) break;
    mpfr_ptr sum = m % 2 == 0 ? f.get() : g.get();
    // Even m feed f and odd m feed g, with signs running + + − − + +: m = 2 gives 2/2 = 1, which
    // is odd, so it is subtracted.
    const bool minus = (m % 2 == 0 ? m / 2 : (m - 1) / 2) % 2 == 1;
    (minus ? mpfr_sub : mpfr_add)(sum, sum, term.get(), MPFR_RNDN);
    mpfr_set(prev.get(), term.get(), MPFR_RNDN);
    mpfr_mul_ui(term.get(), term.get(), 2 * m + 1, MPFR_RNDN);
    mpfr_div(term.get(), term.get(), pa2.get(), MPFR_RNDN);
  }
  // The tails: the stopping term and the one after it, by parity.
  {
    Mpfr next(w);
    mpfr_mul_ui(next.get(), term.get(), 2 * m + 1, MPFR_RNDN);
    mpfr_div(next.get(), next.get(), pa2.get(), MPFR_RNDN);
    mpfr_abs(m % 2 == 0 ? tail_f.get() : tail_g.get(), term.get(), MPFR_RNDN);
    mpfr_abs(m % 2 == 0 ? tail_g.get() : tail_f.get(), next.get(), MPFR_RNDN);
  }
  if (!mpfr_number_p(tail_f.get()) || !mpfr_number_p(tail_g.get())) return std::nullopt;
  mpfr_div(f.get(), f.get(), pi.get(), MPFR_RNDN);
  mpfr_div(g.get(), g.get(), pi.get(), MPFR_RNDN);
  Mpfr c(w), s(w), tmp(w);
  // C = 1/2 + f·sin z − g·cos z, S = 1/2 − f·cos z − g·sin z
  mpfr_mul(c.get(), f.get(), sz.get(), MPFR_RNDN);
  mpfr_mul(tmp.get(), g.get(), cz.get(), MPFR_RNDN);
  mpfr_sub(c.get(), c.get(), tmp.get(), MPFR_RNDN);
  mpfr_add_d(c.get(), c.get(), 0.5, MPFR_RNDN);
  mpfr_mul(s.get(), f.get(), cz.get(), MPFR_RNDN);
  mpfr_mul(tmp.get(), g.get(), sz.get(), MPFR_RNDN);
  mpfr_add(s.get(), s.get(), tmp.get(), MPFR_RNDN);
  mpfr_d_sub(s.get(), 0.5, s.get(), MPFR_RNDN);
  // error = (tail_F + tail_G)/π + (|f| + |g|)·z·2^−W + 4(m + 1)²·2^−W
  Mpfr err(w), part(w);
  // The tails were taken before f and g were divided by π, so that division follows here. As |sin
  // z| and |cos z| are at most 1, one sum bounds the error of both results.
  mpfr_add(err.get(), tail_f.get(), tail_g.get(), MPFR_RNDN);
  mpfr_div(err.get(), err.get(), pi.get(), MPFR_RNDN);
  mpfr_abs(part.get(), f.get(), MPFR_RNDN);
  mpfr_abs(tmp.get(), g.get(), MPFR_RNDN);
  mpfr_add(part.get(), part.get(), tmp.get(), MPFR_RNDN);
  mpfr_mul(part.get(), part.get(), z.get(), MPFR_RNDN);
  mpfr_add_ui(part.get(), part.get(), 4 * (m + 1) * (m + 1), MPFR_RNDN);
  mpfr_div_2ui(part.get(), part.get(), static_cast<unsigned long>(w), MPFR_RNDN);
  mpfr_add(err.get(), err.get(), part.get(), MPFR_RNDN);
  const auto wp = static_cast<std::uint32_t>(w);
  return Values{at(s.get(), wp), at(c.get(), wp), at(err.get(), wp)};
}

}  // namespace

std::optional<Values> fresnel_mpfr(mpfr_srcptr x, std::uint32_t prec, bool accurate) {
  if (!mpfr_number_p(x) || prec == 0 || prec > BigFloat::kMaxPrec) return std::nullopt;
  // The copy is at least as precise as x itself, so taking |x| rounds nothing off.
  const mpfr_prec_t ap = std::max<mpfr_prec_t>(mpfr_get_prec(x), prec);
  Mpfr a(ap);
  mpfr_abs(a.get(), x, MPFR_RNDN);
  // t only picks the method and sizes the guard bits; the sums themselves run on a.
  const double t = mpfr_get_d(a.get(), MPFR_RNDN);
  std::optional<Values> r;
  // The asymptotic sums stop at their smallest term, about e^(-πa²/2): when
  // that is coarser than the precision asked for, the series (with its
  // guard bits) is tried first, up to where it settles within its 400 rounds.
  const double reach = 1.4426950408889634 * 1.5707963267948966 * t * t;
  if (t < 6 || (accurate && t < 13.5 && reach < static_cast<double>(prec) + 16))
    r = series(a.get(), t, prec);
  if (!r && t >= 6) r = asymptotic(a.get(), t, prec);
  // S and C are odd functions, so only their signs change; the error bound holds as it is.
  if (r && mpfr_sgn(x) < 0) {
    mpfr_neg(r->s.inner(), r->s.inner(), MPFR_RNDN);
    mpfr_neg(r->c.inner(), r->c.inner(), MPFR_RNDN);
  }
  return r;
}

}  // namespace vortanix::fresnel
