#include "core/validated/ball.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix {
namespace ball_detail {

void check_prec(std::uint64_t prec) {
  if (prec == 0) internal_fault("precision out of range");
  if (prec > kMaxInternalPrec) internal_fault("overflow");
}

BigFloat number(std::uint64_t prec) {
  check_prec(prec);
  return BigFloat(0.0, static_cast<std::uint32_t>(prec));
}

bool finite(mpfr_srcptr v) { return mpfr_number_p(v) != 0; }

namespace {

// A number kept by the calling thread for one function's temporaries, so the
// hot operations allocate nothing for them. Each user has its own slot and
// calls no other user of that slot while it holds it.
struct ScratchFloat {
  mpfr_t v;
  ScratchFloat() { mpfr_init2(v, MPFR_PREC_MIN); }
  ~ScratchFloat() { mpfr_clear(v); }
  ScratchFloat(const ScratchFloat&) = delete;
  ScratchFloat& operator=(const ScratchFloat&) = delete;
  // At `prec` bits; the value is unspecified.
  mpfr_ptr at(mpfr_prec_t prec) {
    if (mpfr_get_prec(v) != prec) mpfr_set_prec(v, prec);
    return v;
  }
};

}  // namespace

mpfr_ptr scratch(ScratchSlot slot, std::uint64_t prec) {
  thread_local ScratchFloat slots[static_cast<int>(ScratchSlot::Count)];
  return slots[static_cast<int>(slot)].at(static_cast<mpfr_prec_t>(prec));
}

void cover_rounding(mpfr_ptr rad, mpfr_srcptr value, int ternary) {
  if (!finite(value)) {
    mpfr_set_inf(rad, 1);
    return;
  }
  if (ternary == 0) return;
  mpfr_ptr step = scratch(ScratchSlot::Ulp, MPFR_PREC_MIN);
  if (mpfr_zero_p(value)) {
    // Underflow to zero: the true value is below the smallest positive number.
    mpfr_set_ui_2exp(step, 1, mpfr_get_emin(), MPFR_RNDU);
  } else {
    // A whole ulp, 2^(e - p) for exponent e at precision p: twice the error of
    // rounding to nearest, so the cover never rests on the last bit.
    const mpfr_exp_t e = mpfr_get_exp(value) - static_cast<mpfr_exp_t>(mpfr_get_prec(value));
    mpfr_set_ui_2exp(step, 1, e, MPFR_RNDU);
  }
  mpfr_add(rad, rad, step, MPFR_RNDU);
}

ArbBall rounded(BigFloat value, int ternary, std::uint32_t prec) {
  BigFloat rad = number(prec);
  cover_rounding(rad.inner(), value.inner(), ternary);
  return ArbBall(std::move(value), std::move(rad), prec);
}

ArbBall nan_ball(std::uint32_t prec) {
  BigFloat mid = number(prec);
  BigFloat rad = number(prec);
  mpfr_set_nan(mid.inner());
  mpfr_set_inf(rad.inner(), 1);
  return ArbBall(std::move(mid), std::move(rad), prec);
}

ArbBall monotone_image(mpfr_srcptr lo, mpfr_srcptr hi, UnaryFn f, bool increasing,
                       std::uint32_t prec) {
  BigFloat a = number(prec);
  BigFloat b = number(prec);
  if (increasing) {
    f(a.inner(), lo, MPFR_RNDD);
    f(b.inner(), hi, MPFR_RNDU);
  } else {
    f(a.inner(), hi, MPFR_RNDD);
    f(b.inner(), lo, MPFR_RNDU);
  }
  return ArbBall::from_endpoints(a.inner(), b.inner(), prec);
}

ArbBall monotone(const ArbBall& x, UnaryFn f, bool increasing) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return nan_ball(p);
  if (x.is_exact()) {
    BigFloat y = number(p);
    const int t = f(y.inner(), x.mid().inner(), MPFR_RNDN);
    return rounded(std::move(y), t, p);
  }
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  return monotone_image(lo.inner(), hi.inner(), f, increasing, p);
}

}  // namespace ball_detail

using ball_detail::cover_rounding;
using ball_detail::finite;
using ball_detail::number;

ArbBall::ArbBall(BigFloat mid, BigFloat rad, std::uint32_t prec)
    : mid_(std::move(mid)), rad_(std::move(rad)), prec_(prec) {
  ball_detail::check_prec(prec);
}

// --- constructors ------------------------------------------------------------

ArbBall ArbBall::make(double mid, double rad, std::uint32_t prec) {
  BigFloat m = number(prec);
  BigFloat r = number(prec);
  const int t = mpfr_set_d(m.inner(), mid, MPFR_RNDN);
  mpfr_set_d(r.inner(), rad, MPFR_RNDU);
  mpfr_abs(r.inner(), r.inner(), MPFR_RNDU);
  cover_rounding(r.inner(), m.inner(), t);
  return ArbBall(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::from_integer(const BigInt& z, std::uint32_t prec) {
  BigFloat m = number(prec);
  const int t = mpfr_set_z(m.inner(), z.raw(), MPFR_RNDN);
  return ball_detail::rounded(std::move(m), t, prec);
}

ArbBall ArbBall::from_rational(const BigRat& q, std::uint32_t prec) {
  BigFloat m = number(prec);
  const int t = mpfr_set_q(m.inner(), q.raw(), MPFR_RNDN);
  return ball_detail::rounded(std::move(m), t, prec);
}

ArbBall ArbBall::from_float(mpfr_srcptr x, std::uint32_t prec) {
  BigFloat m = number(prec);
  const int t = mpfr_set(m.inner(), x, MPFR_RNDN);
  return ball_detail::rounded(std::move(m), t, prec);
}

ArbBall ArbBall::from_float_padded(mpfr_srcptr x, std::uint32_t prec) {
  return from_float(x, prec).pad();
}

ArbBall ArbBall::from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, std::uint32_t prec) {
  if (!finite(lo) || !finite(hi)) return unbounded(prec);
  if (mpfr_greater_p(lo, hi)) std::swap(lo, hi);
  BigFloat m = number(prec);
  BigFloat r = number(prec);
  BigFloat s = number(prec);
  // Halving first keeps the sum of two huge ends finite; the midpoint may sit
  // anywhere near the centre, the radius is the larger distance to an end.
  mpfr_div_2ui(s.inner(), lo, 1, MPFR_RNDN);
  mpfr_div_2ui(r.inner(), hi, 1, MPFR_RNDN);
  mpfr_add(m.inner(), s.inner(), r.inner(), MPFR_RNDN);
  mpfr_sub(r.inner(), hi, m.inner(), MPFR_RNDU);
  mpfr_sub(s.inner(), m.inner(), lo, MPFR_RNDU);
  mpfr_max(r.inner(), r.inner(), s.inner(), MPFR_RNDU);
  return ArbBall(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::symmetric(mpfr_srcptr r, std::uint32_t prec) {
  BigFloat rr = number(prec);
  mpfr_abs(rr.inner(), r, MPFR_RNDU);
  return ArbBall(number(prec), std::move(rr), prec);
}

ArbBall ArbBall::pi(std::uint32_t prec) {
  BigFloat m = number(prec);
  const int t = mpfr_const_pi(m.inner(), MPFR_RNDN);
  return ball_detail::rounded(std::move(m), t, prec);
}

ArbBall ArbBall::euler_gamma(std::uint32_t prec) {
  BigFloat m = number(prec);
  const int t = mpfr_const_euler(m.inner(), MPFR_RNDN);
  return ball_detail::rounded(std::move(m), t, prec);
}

ArbBall ArbBall::zero(std::uint32_t prec) { return ArbBall(number(prec), number(prec), prec); }

ArbBall ArbBall::unbounded(std::uint32_t prec) {
  BigFloat r = number(prec);
  mpfr_set_inf(r.inner(), 1);
  return ArbBall(number(prec), std::move(r), prec);
}

// --- arithmetic --------------------------------------------------------------

namespace {

std::uint32_t joint_prec(const ArbBall& a, const ArbBall& b) {
  return std::max(a.prec(), b.prec());
}

ArbBall add_or_sub(const ArbBall& a, const ArbBall& b, bool subtract) {
  const std::uint32_t p = joint_prec(a, b);
  BigFloat m = number(p);
  BigFloat r = number(p);
  const int t = subtract ? mpfr_sub(m.inner(), a.mid().inner(), b.mid().inner(), MPFR_RNDN)
                         : mpfr_add(m.inner(), a.mid().inner(), b.mid().inner(), MPFR_RNDN);
  mpfr_add(r.inner(), a.rad().inner(), b.rad().inner(), MPFR_RNDU);
  cover_rounding(r.inner(), m.inner(), t);
  return ArbBall(std::move(m), std::move(r), p);
}

}  // namespace

ArbBall ArbBall::add(const ArbBall& a, const ArbBall& b) { return add_or_sub(a, b, false); }

void ArbBall::add_assign(const ArbBall& b) {
  const std::uint32_t p = std::max(prec_, b.prec_);
  if (p != prec_) {
    *this = add(*this, b);
    return;
  }
  // The sum is rounded at the precision of mid_, which is p: the same
  // rounding and cover as add().
  const int t = mpfr_add(mid_.inner(), mid_.inner(), b.mid_.inner(), MPFR_RNDN);
  mpfr_add(rad_.inner(), rad_.inner(), b.rad_.inner(), MPFR_RNDU);
  cover_rounding(rad_.inner(), mid_.inner(), t);
}
ArbBall ArbBall::sub(const ArbBall& a, const ArbBall& b) { return add_or_sub(a, b, true); }

ArbBall ArbBall::mul(const ArbBall& a, const ArbBall& b) {
  const std::uint32_t p = joint_prec(a, b);
  BigFloat m = number(p);
  BigFloat r = number(p);
  const int t = mpfr_mul(m.inner(), a.mid().inner(), b.mid().inner(), MPFR_RNDN);
  // |a.mid|·b.rad + |b.mid|·a.rad + a.rad·b.rad, every step rounded up.
  if (!a.is_exact() || !b.is_exact()) {
    mpfr_ptr s = ball_detail::scratch(ball_detail::ScratchSlot::Mul, p);
    mpfr_mul(r.inner(), a.mid().inner(), b.rad().inner(), MPFR_RNDA);
    mpfr_abs(r.inner(), r.inner(), MPFR_RNDU);
    mpfr_mul(s, b.mid().inner(), a.rad().inner(), MPFR_RNDA);
    mpfr_abs(s, s, MPFR_RNDU);
    mpfr_add(r.inner(), r.inner(), s, MPFR_RNDU);
    mpfr_mul(s, a.rad().inner(), b.rad().inner(), MPFR_RNDU);
    mpfr_add(r.inner(), r.inner(), s, MPFR_RNDU);
    // 0·inf from an unbounded factor and a zero midpoint: no information.
    if (mpfr_nan_p(r.inner())) mpfr_set_inf(r.inner(), 1);
  }
  cover_rounding(r.inner(), m.inner(), t);
  return ArbBall(std::move(m), std::move(r), p);
}

void ArbBall::mul_assign(const ArbBall& b) {
  if (b.prec_ > prec_) {
    *this = mul(*this, b);
    return;
  }
  // As mul(): the radius from the old midpoint first, then the product.
  if (!is_exact() || !b.is_exact()) {
    mpfr_ptr r = ball_detail::scratch(ball_detail::ScratchSlot::MulAssign, prec_);
    mpfr_ptr s = ball_detail::scratch(ball_detail::ScratchSlot::Mul, prec_);
    mpfr_mul(r, mid_.inner(), b.rad_.inner(), MPFR_RNDA);
    mpfr_abs(r, r, MPFR_RNDU);
    mpfr_mul(s, b.mid_.inner(), rad_.inner(), MPFR_RNDA);
    mpfr_abs(s, s, MPFR_RNDU);
    mpfr_add(r, r, s, MPFR_RNDU);
    mpfr_mul(s, rad_.inner(), b.rad_.inner(), MPFR_RNDU);
    mpfr_add(r, r, s, MPFR_RNDU);
    if (mpfr_nan_p(r)) mpfr_set_inf(r, 1);
    mpfr_set(rad_.inner(), r, MPFR_RNDU);
  }
  const int t = mpfr_mul(mid_.inner(), mid_.inner(), b.mid_.inner(), MPFR_RNDN);
  cover_rounding(rad_.inner(), mid_.inner(), t);
}

namespace {

// A radius below 2^-16 of the midpoint's magnitude, both finite.
bool narrow(const ArbBall& b) {
  if (!b.is_finite() || mpfr_zero_p(b.mid().inner())) return false;
  return mpfr_zero_p(b.rad().inner()) ||
         mpfr_get_exp(b.rad().inner()) + 16 < mpfr_get_exp(b.mid().inner());
}

}  // namespace

std::optional<ArbBall> ArbBall::div(const ArbBall& a, const ArbBall& b) {
  if (b.contains_zero() || mpfr_nan_p(b.mid().inner()) || mpfr_nan_p(b.rad().inner()))
    return std::nullopt;
  const std::uint32_t p = joint_prec(a, b);
  if (!a.is_finite() || !b.is_finite()) return ball_detail::nan_ball(p);
  if (!b.is_exact() && a.is_exact()) {
    // An exact numerator over a one-signed divisor: x/y is monotone in y, so
    // its extremes lie at the divisor's two ends.
    const BigFloat bl = b.lo(), bh = b.hi();
    BigFloat lo = number(p), hi = number(p);
    mpfr_ptr q = ball_detail::scratch(ball_detail::ScratchSlot::Mul, p);
    mpfr_div(lo.inner(), a.mid().inner(), bl.inner(), MPFR_RNDD);
    mpfr_div(q, a.mid().inner(), bh.inner(), MPFR_RNDD);
    mpfr_min(lo.inner(), lo.inner(), q, MPFR_RNDD);
    mpfr_div(hi.inner(), a.mid().inner(), bl.inner(), MPFR_RNDU);
    mpfr_div(q, a.mid().inner(), bh.inner(), MPFR_RNDU);
    mpfr_max(hi.inner(), hi.inner(), q, MPFR_RNDU);
    return from_endpoints(lo.inner(), hi.inner(), p);
  }
  if (!b.is_exact() && narrow(b)) {
    // |x/y − xm/ym| <= (|xm|·yr + |ym|·xr) / (|ym|·(|ym| − yr)) for y away
    // from 0: one quotient and a few products, as tight as the corners to
    // first order in the radii.
    mpfr_ptr num = ball_detail::scratch(ball_detail::ScratchSlot::Mul, p);
    mpfr_ptr den = ball_detail::scratch(ball_detail::ScratchSlot::MulAssign, p);
    mpfr_mul(num, a.mid().inner(), b.rad().inner(), MPFR_RNDA);
    mpfr_abs(num, num, MPFR_RNDU);
    mpfr_mul(den, b.mid().inner(), a.rad().inner(), MPFR_RNDA);
    mpfr_abs(den, den, MPFR_RNDU);
    mpfr_add(num, num, den, MPFR_RNDU);
    mpfr_abs(den, b.mid().inner(), MPFR_RNDD);
    mpfr_sub(den, den, b.rad().inner(), MPFR_RNDD);
    mpfr_mul(den, den, b.mid().inner(), MPFR_RNDZ);
    mpfr_abs(den, den, MPFR_RNDD);
    BigFloat m = number(p);
    BigFloat r = number(p);
    const int t = mpfr_div(m.inner(), a.mid().inner(), b.mid().inner(), MPFR_RNDN);
    mpfr_div(r.inner(), num, den, MPFR_RNDU);
    cover_rounding(r.inner(), m.inner(), t);
    return ArbBall(std::move(m), std::move(r), p);
  }
  if (!b.is_exact()) {
    // The divisor keeps one sign, so the extremes of x/y lie at the corners.
    const BigFloat al = a.lo(), ah = a.hi(), bl = b.lo(), bh = b.hi();
    BigFloat lo = number(p), hi = number(p), q = number(p);
    mpfr_set_inf(lo.inner(), 1);
    mpfr_set_inf(hi.inner(), -1);
    for (mpfr_srcptr x : {al.inner(), ah.inner()}) {
      for (mpfr_srcptr y : {bl.inner(), bh.inner()}) {
        mpfr_div(q.inner(), x, y, MPFR_RNDD);
        mpfr_min(lo.inner(), lo.inner(), q.inner(), MPFR_RNDD);
        mpfr_div(q.inner(), x, y, MPFR_RNDU);
        mpfr_max(hi.inner(), hi.inner(), q.inner(), MPFR_RNDU);
      }
    }
    return from_endpoints(lo.inner(), hi.inner(), p);
  }
  BigFloat m = number(p);
  BigFloat r = number(p);
  const int t = mpfr_div(m.inner(), a.mid().inner(), b.mid().inner(), MPFR_RNDN);
  if (!a.is_exact()) {
    // a.rad / |b.mid|, rounded up.
    mpfr_div(r.inner(), a.rad().inner(), b.mid().inner(), MPFR_RNDA);
    mpfr_abs(r.inner(), r.inner(), MPFR_RNDU);
  }
  cover_rounding(r.inner(), m.inner(), t);
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::hull(const ArbBall& a, const ArbBall& b) {
  const std::uint32_t p = joint_prec(a, b);
  const BigFloat al = a.lo(), ah = a.hi(), bl = b.lo(), bh = b.hi();
  mpfr_srcptr lo = mpfr_less_p(al.inner(), bl.inner()) ? al.inner() : bl.inner();
  mpfr_srcptr hi = mpfr_greater_p(ah.inner(), bh.inner()) ? ah.inner() : bh.inner();
  return from_endpoints(lo, hi, p);
}

ArbBall ArbBall::neg() const {
  ArbBall out = *this;
  mpfr_neg(out.mid_.inner(), out.mid_.inner(), MPFR_RNDN);
  return out;
}

void ArbBall::add_rounding_error() {
  if (!finite(mid_.inner())) {
    mpfr_set_inf(rad_.inner(), 1);
    return;
  }
  BigFloat t = number(prec_);
  mpfr_abs(t.inner(), mid_.inner(), MPFR_RNDU);
  mpfr_mul_2si(t.inner(), t.inner(), -static_cast<long>(prec_), MPFR_RNDU);
  mpfr_add(rad_.inner(), rad_.inner(), t.inner(), MPFR_RNDU);
}

ArbBall ArbBall::pad() const {
  if (!is_finite()) return unbounded(prec_);
  BigFloat m = number(prec_);
  mpfr_abs(m.inner(), mid_.inner(), MPFR_RNDU);
  mpfr_add(m.inner(), m.inner(), rad_.inner(), MPFR_RNDU);
  const long shift = prec_ < 2 ? 0 : static_cast<long>(prec_) - 2;
  mpfr_div_2si(m.inner(), m.inner(), shift, MPFR_RNDU);
  ArbBall out = *this;
  mpfr_add(out.rad_.inner(), out.rad_.inner(), m.inner(), MPFR_RNDU);
  return out;
}

// --- reading -----------------------------------------------------------------

// An infinite radius encloses every number: its ends are infinite even where
// the midpoint is the same infinity (inf - inf would be NaN).
BigFloat ArbBall::lo() const {
  BigFloat v = number(prec_);
  if (mpfr_inf_p(rad_.inner()) && !mpfr_nan_p(mid_.inner())) {
    mpfr_set_inf(v.inner(), -1);
    return v;
  }
  mpfr_sub(v.inner(), mid_.inner(), rad_.inner(), MPFR_RNDD);
  return v;
}

BigFloat ArbBall::hi() const {
  BigFloat v = number(prec_);
  if (mpfr_inf_p(rad_.inner()) && !mpfr_nan_p(mid_.inner())) {
    mpfr_set_inf(v.inner(), 1);
    return v;
  }
  mpfr_add(v.inner(), mid_.inner(), rad_.inner(), MPFR_RNDU);
  return v;
}

double ArbBall::lo_f64() const { return lo().to_double(MPFR_RNDD); }
double ArbBall::hi_f64() const { return hi().to_double(MPFR_RNDU); }

bool ArbBall::contains(mpfr_srcptr x) const {
  const BigFloat l = lo();
  const BigFloat h = hi();
  return mpfr_lessequal_p(l.inner(), x) && mpfr_lessequal_p(x, h.inner());
}

bool ArbBall::contains_f64(double x) const {
  // The double itself, exactly, whatever the ball's precision.
  const BigFloat v(x, 53);
  return contains(v.inner());
}

bool ArbBall::contains_zero() const {
  const BigFloat l = lo();
  if (mpfr_nan_p(l.inner()) || mpfr_sgn(l.inner()) > 0) return false;
  const BigFloat h = hi();
  return !mpfr_nan_p(h.inner()) && mpfr_sgn(h.inner()) >= 0;
}

bool ArbBall::is_finite() const { return finite(mid_.inner()) && finite(rad_.inner()); }

BigFloat ArbBall::mag_upper() const {
  BigFloat v = number(prec_);
  mpfr_abs(v.inner(), mid_.inner(), MPFR_RNDU);
  mpfr_add(v.inner(), v.inner(), rad_.inner(), MPFR_RNDU);
  return v;
}

BigFloat ArbBall::mag_lower() const {
  BigFloat v = number(prec_);
  mpfr_abs(v.inner(), mid_.inner(), MPFR_RNDD);
  mpfr_sub(v.inner(), v.inner(), rad_.inner(), MPFR_RNDD);
  if (!(mpfr_sgn(v.inner()) > 0)) mpfr_set_zero(v.inner(), 1);
  return v;
}

BigFloat ArbBall::width_upper() const {
  BigFloat v = number(prec_);
  mpfr_mul_2ui(v.inner(), rad_.inner(), 1, MPFR_RNDU);
  return v;
}

}  // namespace vortanix
