// Taylor-model rules of gamma, digamma and trigamma on strictly positive
// arguments. Their coefficients come from Hurwitz zeta values
// (psi^(k)(x) = (-1)^(k+1) k! zeta(k+1, x)), enclosed by Euler–Maclaurin.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/validated/ball_detail.hpp"
#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {
namespace {

using Balls = std::expected<std::vector<ArbBall>, EnclosureError>;

EnclosureError domain(std::string t) {
  return EnclosureError(EnclosureKind::DomainViolation, std::move(t));
}
EnclosureError not_finite(std::string t) {
  return EnclosureError(EnclosureKind::NotFinite, std::move(t));
}
ArbBall num(double v, std::uint32_t p) { return ArbBall::from_f64(v, p); }
bool finite(const ArbBall& b) {
  return mpfr_number_p(b.mid().inner()) && mpfr_number_p(b.rad().inner());
}

// f(x0) at p + 32 bits by MPFR (correctly rounded), as a padded ball at p.
ArbBall mpfr_point(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), const BigFloat& x0,
                   std::uint32_t p) {
  BigFloat x(x0.inner(), p + 32), v(0.0, p + 32);
  f(v.inner(), x.inner(), MPFR_RNDN);
  return ArbBall::from_float_padded(v.inner(), p);
}

}  // namespace

Balls hurwitz_zeta_values(const ArbBall& a, std::uint64_t b, std::uint32_t p) {
  const BigFloat alo = a.lower_bound();
  if (mpfr_nan_p(alo.inner()) || mpfr_sgn(alo.inner()) <= 0)
    return std::unexpected(domain("Hurwitz zeta needs a strictly positive second argument"));
  std::vector<ArbBall> out;
  if (b < 2) return out;
  const ArbBall one = num(1.0, p);
  const ArbBall big_a = ArbBall::add(a, num(100.0, p));
  auto z = checked_div(one, big_a);
  if (!z) return std::unexpected(z.error());
  const ArbBall z2 = ArbBall::mul(*z, *z);
  std::vector<ArbBall> sums(b + 1, ArbBall::zero(p));
  for (int k = 0; k < 100; ++k) {
    auto x = checked_div(one, ArbBall::add(a, num(k, p)));
    if (!x) return std::unexpected(x.error());
    ArbBall w = ArbBall::mul(*x, *x);
    for (std::uint64_t s = 2; s <= b; ++s) {
      sums[s].add_assign(w);
      if (s < b) w.mul_assign(*x);
    }
  }
  const auto& bern = ball_detail::even_bernoulli();
  ArbBall zs = z2;
  for (std::uint64_t s = 2; s <= b; ++s, zs = ArbBall::mul(zs, *z)) {
    auto integral = checked_div(ArbBall::mul(zs, big_a), num(static_cast<double>(s - 1), p));
    if (!integral) return std::unexpected(integral.error());
    auto half = checked_div(zs, num(2.0, p));
    ArbBall v = ArbBall::add(ArbBall::add(sums[s], *integral), *half);
    BigFloat tol = v.mag_upper();
    if (p >= 4) mpfr_div_2ui(tol.inner(), tol.inner(), p - 4, MPFR_RNDN);
    BigInt rising(static_cast<long>(s));
    ArbBall q = *ball::powi(*z, static_cast<std::int64_t>(s + 1));
    BigFloat prev(0.0, p), t_stop(0.0, p);
    BigInt fact2j(2);  // (2j)!
    for (std::uint64_t j = 1;; ++j) {
      if (j >= 2) {
        mpz_mul_ui(rising.raw(), rising.raw(), s + 2 * j - 3);
        mpz_mul_ui(rising.raw(), rising.raw(), s + 2 * j - 2);
        q = ArbBall::mul(q, z2);
        mpz_mul_ui(fact2j.raw(), fact2j.raw(), (2 * j - 1) * (2 * j));
      }
      const BigRat coef = bern[j] / BigRat(fact2j);
      const ArbBall term = ArbBall::mul(
          ArbBall::mul(ArbBall::from_rational(coef, p), ArbBall::from_integer(rising, p)), q);
      const BigFloat t = term.mag_upper();
      if (j == 40 || mpfr_lessequal_p(t.inner(), tol.inner()) ||
          (j >= 2 && mpfr_greaterequal_p(t.inner(), prev.inner()))) {
        t_stop = t;
        break;
      }
      v = ArbBall::add(v, term);
      prev = t;
    }
    // The first term left out, twice, bounds the Euler–Maclaurin remainder.
    const BigFloat widen =
        ArbBall::mul(num(2.0, p), ArbBall::symmetric(t_stop.inner(), p)).upper_bound();
    v = ArbBall::add(v, ArbBall::symmetric(widen.inner(), p));
    if (!finite(v)) return std::unexpected(not_finite(fmt::format("ζ({}, a)", s)));
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// Lower end of the argument enclosure, refused at or below 0 with `text`.
std::expected<BigFloat, EnclosureError> positive_lo(const Expansion& ex, const char* text) {
  const BigFloat lo = ex.x.lower_bound();
  if (mpfr_nan_p(lo.inner()) || mpfr_sgn(lo.inner()) <= 0) return std::unexpected(domain(text));
  return lo;
}

}  // namespace

Result digamma_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "digamma argument");
  if (!ex) return std::unexpected(ex.error());
  auto lo = positive_lo(*ex,
                        "digamma of an argument whose enclosure reaches 0 or below (poles sit at "
                        "every non-positive integer)");
  if (!lo) return std::unexpected(lo.error());
  const auto point = ball_detail::gamma_stirling(ex->x0.inner(), p + 32, true);
  std::vector<ArbBall> c{point ? ball_detail::round_to(*point->digamma, p)
                               : mpfr_point(mpfr_digamma, ex->x0, p)};
  if (n >= 1) {
    auto z = hurwitz_zeta_values(ex->b0, n + 1, p);
    if (!z) return std::unexpected(z.error());
    for (std::uint64_t j = 1; j <= n; ++j)
      c.push_back(j % 2 == 1 ? (*z)[j - 1] : (*z)[j - 1].neg());
  }
  // |psi^(n+1)(ξ)|/(n+1)! = zeta(n+2, ξ) <= ξ^-(n+2) + ξ^-(n+1)/(n+1) for ξ >= lo.
  const ArbBall l = ArbBall::from_float_padded(lo->inner(), p);
  auto y1 = checked_div(num(1.0, p), *ball::powi(l, static_cast<std::int64_t>(n + 2)));
  if (!y1) return std::unexpected(y1.error());
  auto y2 =
      checked_div(num(1.0, p), ArbBall::mul(num(static_cast<double>(n + 1), p),
                                            *ball::powi(l, static_cast<std::int64_t>(n + 1))));
  if (!y2) return std::unexpected(y2.error());
  // |zeta(k+1, x0)| <= x0^-k (1/x0 + 1/(n+1)) for k >= n+1: a geometric tail.
  std::optional<BigFloat> tail;
  const auto k1 = checked_div(num(1.0, p), ex->b0);
  const auto k2 = checked_div(num(1.0, p), num(static_cast<double>(n + 1), p));
  if (k1 && k2)
    tail = geometric_tail_bound(ArbBall::add(*k1, *k2), ex->j.mag_upper(), ex->b0.lower_bound(),
                                n + 1, p);
  return finish_with_tail(*ex, c, ArbBall::add(*y1, *y2), tail, "digamma result");
}

Result trigamma_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "trigamma argument");
  if (!ex) return std::unexpected(ex.error());
  auto lo = positive_lo(*ex,
                        "trigamma of an argument whose enclosure reaches 0 or below (double poles "
                        "sit at every non-positive integer)");
  if (!lo) return std::unexpected(lo.error());
  auto z = hurwitz_zeta_values(ex->b0, n + 2, p);
  if (!z) return std::unexpected(z.error());
  std::vector<ArbBall> c;
  for (std::uint64_t k = 0; k <= n; ++k) {
    const ArbBall t = ArbBall::mul(num(static_cast<double>(k + 1), p), (*z)[k]);
    c.push_back(k % 2 == 0 ? t : t.neg());
  }
  const ArbBall l = ArbBall::from_float_padded(lo->inner(), p);
  auto y1 = checked_div(num(1.0, p), *ball::powi(l, static_cast<std::int64_t>(n + 3)));
  if (!y1) return std::unexpected(y1.error());
  auto y2 =
      checked_div(num(1.0, p), ArbBall::mul(num(static_cast<double>(n + 2), p),
                                            *ball::powi(l, static_cast<std::int64_t>(n + 2))));
  if (!y2) return std::unexpected(y2.error());
  const ArbBall d = ArbBall::mul(num(static_cast<double>(n + 2), p), ArbBall::add(*y1, *y2));
  return finish(*ex, c, d, "trigamma result");
}

namespace {

// max(Γ(lo - r), Γ(hi + r)), which bounds |Γ| on the complex r-neighbourhood of
// [lo, hi] (|Γ(x+iy)| <= Γ(x) for x > 0, Γ log-convex); nothing when lo - r
// reaches 0 or the value is not finite.
std::optional<ArbBall> gamma_endpoint_max(const BigFloat& lo, const BigFloat& hi, const BigFloat& r,
                                          std::uint32_t p) {
  // Only an upper bound is used, so a few bits do: the ends rounded outward
  // widen [lo - r, hi + r], over which the log-convex gamma peaks at an end,
  // and gamma there rounded upward (it is positive; MPFR, where the series
  // declines, rounds correctly).
  constexpr std::uint32_t kBoundPrec = 32;
  BigFloat m(0.0, kBoundPrec), mm(0.0, kBoundPrec);
  mpfr_sub(m.inner(), lo.inner(), r.inner(), MPFR_RNDD);
  mpfr_add(mm.inner(), hi.inner(), r.inner(), MPFR_RNDU);
  if (!(mpfr_sgn(m.inner()) > 0)) return std::nullopt;
  BigFloat gm(0.0, kBoundPrec), gmm(0.0, kBoundPrec);
  const auto upper = [](BigFloat& out, const BigFloat& arg) {
    if (const auto g = ball_detail::gamma_stirling(arg.inner(), kBoundPrec, false)) {
      const BigFloat h = g->gamma.hi();
      mpfr_set(out.inner(), h.inner(), MPFR_RNDU);
    } else {
      mpfr_gamma(out.inner(), arg.inner(), MPFR_RNDU);
    }
  };
  upper(gm, m);
  upper(gmm, mm);
  mpfr_max(gm.inner(), gm.inner(), gmm.inner(), MPFR_RNDU);
  const ArbBall mx = ArbBall::from_float(gm.inner(), std::max(p, kBoundPrec));
  if (!finite(mx)) return std::nullopt;
  return mx;
}

}  // namespace

Result gamma_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "gamma argument");
  if (!ex) return std::unexpected(ex.error());
  auto lo = positive_lo(*ex,
                        "gamma of an argument whose enclosure reaches 0 or below (poles sit at "
                        "every non-positive integer)");
  if (!lo) return std::unexpected(lo.error());
  const BigFloat hi = ex->x.upper_bound();
  // Gamma and digamma at x0 from one evaluation of the series; MPFR where it
  // declines.
  auto point = ball_detail::gamma_stirling(ex->x0.inner(), p + 32, true);
  std::vector<ArbBall> ell{point ? ball_detail::round_to(*point->digamma, p)
                                 : mpfr_point(mpfr_digamma, ex->x0, p)};
  // ζ(2, x0) … ζ(n, x0) for the derivatives of ψ up to order n − 1.
  if (n >= 2) {
    auto z = hurwitz_zeta_values(ex->b0, n, p);
    if (!z) return std::unexpected(z.error());
    for (std::uint64_t i = 1; i + 1 <= n; ++i)
      ell.push_back(i % 2 == 1 ? (*z)[i - 1] : (*z)[i - 1].neg());
  }
  std::vector<ArbBall> c{point ? ball_detail::round_to(point->gamma, p)
                               : mpfr_point(mpfr_gamma, ex->x0, p)};
  for (std::uint64_t k = 1; k <= n; ++k) {
    ArbBall s = ArbBall::zero(p);
    for (std::uint64_t i = 0; i < k; ++i) s = ArbBall::add(s, ArbBall::mul(ell[i], c[k - 1 - i]));
    auto q = checked_div(s, num(static_cast<double>(k), p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  // Cauchy's estimate on the rho-neighbourhood of [lo, hi] (first kind), and
  // the Cauchy tail of the series on the s-disc about x0 (second kind); the
  // smallest candidate of either kind wins.
  const BigFloat eta = ex->j.mag_upper();
  std::optional<ArbBall> best;
  std::optional<BigFloat> tail;
  // A bound below 2^-(p + 20) of the constant term changes no end point that
  // the rounding of the coefficients does not already move: stop there.
  BigFloat negligible = c[0].mag_upper();
  mpfr_div_2ui(negligible.inner(), negligible.inner(), p + 20, MPFR_RNDD);
  const ArbBall h(power_bound(n, p, ex->j), BigFloat(0.0, p), p);
  auto first_kind = [&]() -> std::optional<BigFloat> {
    if (!best) return std::nullopt;
    BigFloat b = ArbBall::mul(*best, h).upper_bound();
    if (!mpfr_number_p(b.inner())) return std::nullopt;
    return b;
  };
  for (double phi : {0.99, 0.9, 0.75, 0.5, 0.25, 0.1}) {
    BigFloat rho(0.0, p);
    mpfr_mul_d(rho.inner(), lo->inner(), phi, MPFR_RNDN);
    if (const auto mx = gamma_endpoint_max(*lo, hi, rho, p)) {
      auto f = checked_div(*mx, *ball::powi(ArbBall::from_float_padded(rho.inner(), p),
                                            static_cast<std::int64_t>(n + 1)));
      if (f && finite(*f) &&
          (!best || mpfr_less_p(f->upper_bound().inner(), best->upper_bound().inner())))
        best = *f;
    }
    if (auto b = first_kind(); b && mpfr_lessequal_p(b->inner(), negligible.inner())) break;
    BigFloat sr(0.0, p);
    mpfr_mul_d(sr.inner(), ex->x0.inner(), phi, MPFR_RNDN);
    if (const auto m2 = gamma_endpoint_max(ex->x0, ex->x0, sr, p)) {
      const auto t = geometric_tail_bound(*m2, eta, sr, n + 1, p);
      if (t && (!tail || mpfr_less_p(t->inner(), tail->inner()))) tail = *t;
    }
  }
  std::optional<BigFloat> bound = first_kind();
  if (tail && (!bound || mpfr_less_p(tail->inner(), bound->inner()))) bound = tail;
  if (!bound) return std::unexpected(not_finite("gamma remainder bound"));
  return finish_bound(*ex, c, *bound, "gamma result");
}

}  // namespace vortanix::taylor
