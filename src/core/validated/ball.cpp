#include "core/validated/ball.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/thread.hpp"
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

int stoppable_call(const std::function<int(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>& f, mpfr_ptr out,
                   mpfr_srcptr in, mpfr_rnd_t rnd) {
  if (mpfr_get_prec(out) < kTimedPrec && mpfr_get_prec(in) < kTimedPrec) return f(out, in, rnd);
  struct Job {
    BigFloat in;
    BigFloat out;
    int ternary = 0;
  };
  const auto in_prec = static_cast<std::uint32_t>(mpfr_get_prec(in));
  const auto out_prec = static_cast<std::uint32_t>(mpfr_get_prec(out));
  auto job = std::make_shared<Job>(Job{BigFloat(in, in_prec), BigFloat(0.0, out_prec), 0});
  flint::run_abandonable(
      [job, f, rnd] {
        // MPFR's constants (pi, log 2) are cached per thread: this one's go
        // with it.
        struct FreeCache {
          ~FreeCache() { mpfr_free_cache(); }
        } free_cache;
        job->ternary = f(job->out.inner(), job->in.inner(), rnd);
      },
      &budget::poll_clock);
  mpfr_swap(out, job->out.inner());
  return job->ternary;
}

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
  ArbBall out = ArbBall::blank(prec);
  // The value keeps its own precision, as the midpoint.
  mpfr_swap(out.mid_raw(), value.inner());
  cover_rounding(out.rad_raw(), out.mid_raw(), ternary);
  return out;
}

ArbBall nan_ball(std::uint32_t prec) {
  ArbBall out = ArbBall::blank(prec);
  mpfr_set_nan(out.mid_raw());
  mpfr_set_inf(out.rad_raw(), 1);
  return out;
}

ArbBall monotone_image(mpfr_srcptr lo, mpfr_srcptr hi, UnaryFn f, bool increasing,
                       std::uint32_t prec) {
  BigFloat a = number(prec);
  BigFloat b = number(prec);
  if (increasing) {
    stoppable_call(f, a.inner(), lo, MPFR_RNDD);
    stoppable_call(f, b.inner(), hi, MPFR_RNDU);
  } else {
    stoppable_call(f, a.inner(), hi, MPFR_RNDD);
    stoppable_call(f, b.inner(), lo, MPFR_RNDU);
  }
  return ArbBall::from_endpoints(a.inner(), b.inner(), prec);
}

ArbBall monotone(const ArbBall& x, UnaryFn f, bool increasing) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return nan_ball(p);
  if (x.is_exact()) {
    ArbBall out = ArbBall::blank(p);
    const int t = stoppable_call(f, out.mid_raw(), x.mid().inner(), MPFR_RNDN);
    cover_rounding(out.rad_raw(), out.mid_raw(), t);
    return out;
  }
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  return monotone_image(lo.inner(), hi.inner(), f, increasing, p);
}

}  // namespace ball_detail

using ball_detail::cover_rounding;
using ball_detail::finite;
using ball_detail::number;

ArbBall::ArbBall(std::uint32_t prec) : prec_(prec) {
  ball_detail::check_prec(prec);
  mpfr_init2(mid_, static_cast<mpfr_prec_t>(prec));
  mpfr_init2(rad_, static_cast<mpfr_prec_t>(prec));
  mpfr_set_zero(mid_, 1);
  mpfr_set_zero(rad_, 1);
}

ArbBall ArbBall::blank(std::uint32_t prec) { return ArbBall(prec); }

ArbBall::ArbBall(const BigFloat& mid, const BigFloat& rad, std::uint32_t prec) : prec_(prec) {
  ball_detail::check_prec(prec);
  mpfr_init2(mid_, mpfr_get_prec(mid.inner()));
  mpfr_init2(rad_, mpfr_get_prec(rad.inner()));
  mpfr_set(mid_, mid.inner(), MPFR_RNDN);
  mpfr_set(rad_, rad.inner(), MPFR_RNDN);
}

ArbBall::ArbBall(BigFloat&& mid, BigFloat&& rad, std::uint32_t prec) : prec_(prec) {
  ball_detail::check_prec(prec);
  // Both numbers change hands; the givers keep the minimal ones.
  mpfr_init2(mid_, MPFR_PREC_MIN);
  mpfr_init2(rad_, MPFR_PREC_MIN);
  mpfr_swap(mid_, mid.inner());
  mpfr_swap(rad_, rad.inner());
}

ArbBall::ArbBall(const ArbBall& o) : prec_(o.prec_) {
  mpfr_init2(mid_, mpfr_get_prec(o.mid_));
  mpfr_init2(rad_, mpfr_get_prec(o.rad_));
  mpfr_set(mid_, o.mid_, MPFR_RNDN);
  mpfr_set(rad_, o.rad_, MPFR_RNDN);
}

// A move takes the limbs; the ball left behind holds none, which only the
// destructor and the assignments look at.
ArbBall::ArbBall(ArbBall&& o) noexcept : prec_(o.prec_) {
  *mid_ = *o.mid_;
  *rad_ = *o.rad_;
  o.mid_->_mpfr_d = nullptr;
  o.rad_->_mpfr_d = nullptr;
}

ArbBall& ArbBall::operator=(const ArbBall& o) {
  if (this == &o) return *this;
  for (auto [to, from] : {std::pair{mid_, o.mid_}, std::pair{rad_, o.rad_}}) {
    if (to->_mpfr_d == nullptr)
      mpfr_init2(to, mpfr_get_prec(from));
    else
      mpfr_set_prec(to, mpfr_get_prec(from));
    mpfr_set(to, from, MPFR_RNDN);
  }
  prec_ = o.prec_;
  return *this;
}

ArbBall& ArbBall::operator=(ArbBall&& o) noexcept {
  std::swap(*mid_, *o.mid_);
  std::swap(*rad_, *o.rad_);
  std::swap(prec_, o.prec_);
  return *this;
}

ArbBall::~ArbBall() {
  if (mid_->_mpfr_d != nullptr) mpfr_clear(mid_);
  if (rad_->_mpfr_d != nullptr) mpfr_clear(rad_);
}

// --- constructors ------------------------------------------------------------

ArbBall ArbBall::make(double mid, double rad, std::uint32_t prec) {
  // A NaN part says nothing of where the number is: the ball then holds every
  // real number, so no reader can take it for a point or exclude a value.
  if (std::isnan(mid)) return unbounded(prec);
  ArbBall out(prec);
  if (std::isnan(rad)) {
    mpfr_set_d(out.mid_, mid, MPFR_RNDN);
    mpfr_set_inf(out.rad_, 1);
    return out;
  }
  const int t = mpfr_set_d(out.mid_, mid, MPFR_RNDN);
  mpfr_set_d(out.rad_, rad, MPFR_RNDU);
  mpfr_abs(out.rad_, out.rad_, MPFR_RNDU);
  cover_rounding(out.rad_, out.mid_, t);
  return out;
}

ArbBall ArbBall::from_integer(const BigInt& z, std::uint32_t prec) {
  ArbBall out(prec);
  const int t = mpfr_set_z(out.mid_, z.raw(), MPFR_RNDN);
  cover_rounding(out.rad_, out.mid_, t);
  return out;
}

ArbBall ArbBall::from_rational(const BigRat& q, std::uint32_t prec) {
  ArbBall out(prec);
  const int t = mpfr_set_q(out.mid_, q.raw(), MPFR_RNDN);
  cover_rounding(out.rad_, out.mid_, t);
  return out;
}

ArbBall ArbBall::from_float(mpfr_srcptr x, std::uint32_t prec) {
  ArbBall out(prec);
  const int t = mpfr_set(out.mid_, x, MPFR_RNDN);
  cover_rounding(out.rad_, out.mid_, t);
  return out;
}

ArbBall ArbBall::from_float_padded(mpfr_srcptr x, std::uint32_t prec) {
  return from_float(x, prec).pad();
}

ArbBall ArbBall::from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, std::uint32_t prec) {
  if (!finite(lo) || !finite(hi)) return unbounded(prec);
  if (mpfr_greater_p(lo, hi)) std::swap(lo, hi);
  ArbBall out(prec);
  mpfr_ptr m = out.mid_, r = out.rad_;
  mpfr_ptr s = ball_detail::scratch(ball_detail::ScratchSlot::Mul, prec);
  // Halving first keeps the sum of two huge ends finite; the midpoint may sit
  // anywhere near the centre, the radius is the larger distance to an end.
  mpfr_div_2ui(s, lo, 1, MPFR_RNDN);
  mpfr_div_2ui(r, hi, 1, MPFR_RNDN);
  mpfr_add(m, s, r, MPFR_RNDN);
  mpfr_sub(r, hi, m, MPFR_RNDU);
  mpfr_sub(s, m, lo, MPFR_RNDU);
  mpfr_max(r, r, s, MPFR_RNDU);
  return out;
}

ArbBall ArbBall::symmetric(mpfr_srcptr r, std::uint32_t prec) {
  ArbBall out(prec);
  mpfr_abs(out.rad_, r, MPFR_RNDU);
  return out;
}

ArbBall ArbBall::pi(std::uint32_t prec) {
  ArbBall out(prec);
  const int t = mpfr_const_pi(out.mid_, MPFR_RNDN);
  cover_rounding(out.rad_, out.mid_, t);
  return out;
}

ArbBall ArbBall::euler_gamma(std::uint32_t prec) {
  ArbBall out(prec);
  const int t = mpfr_const_euler(out.mid_, MPFR_RNDN);
  cover_rounding(out.rad_, out.mid_, t);
  return out;
}

ArbBall ArbBall::zero(std::uint32_t prec) { return ArbBall(prec); }

ArbBall ArbBall::unbounded(std::uint32_t prec) {
  ArbBall out(prec);
  mpfr_set_inf(out.rad_, 1);
  return out;
}

// --- arithmetic --------------------------------------------------------------

namespace {

std::uint32_t joint_prec(const ArbBall& a, const ArbBall& b) {
  return std::max(a.prec(), b.prec());
}

ArbBall add_or_sub(const ArbBall& a, const ArbBall& b, bool subtract) {
  const std::uint32_t p = joint_prec(a, b);
  ArbBall out = ArbBall::blank(p);
  mpfr_ptr m = out.mid_raw(), r = out.rad_raw();
  const int t = subtract ? mpfr_sub(m, a.mid().inner(), b.mid().inner(), MPFR_RNDN)
                         : mpfr_add(m, a.mid().inner(), b.mid().inner(), MPFR_RNDN);
  mpfr_add(r, a.rad().inner(), b.rad().inner(), MPFR_RNDU);
  cover_rounding(r, m, t);
  return out;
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
  const int t = mpfr_add(mid_, mid_, b.mid_, MPFR_RNDN);
  mpfr_add(rad_, rad_, b.rad_, MPFR_RNDU);
  cover_rounding(rad_, mid_, t);
}
ArbBall ArbBall::sub(const ArbBall& a, const ArbBall& b) { return add_or_sub(a, b, true); }

ArbBall ArbBall::mul(const ArbBall& a, const ArbBall& b) {
  ArbBall out(joint_prec(a, b));
  mul_to(out, a, b);
  return out;
}

void ArbBall::mul_to(ArbBall& out, const ArbBall& a, const ArbBall& b) {
  const std::uint32_t p = joint_prec(a, b);
  if (out.mid_->_mpfr_d == nullptr) {
    out = ArbBall(p);
  } else {
    if (mpfr_get_prec(out.mid_) != static_cast<mpfr_prec_t>(p)) mpfr_set_prec(out.mid_, p);
    if (mpfr_get_prec(out.rad_) != static_cast<mpfr_prec_t>(p)) mpfr_set_prec(out.rad_, p);
    mpfr_set_zero(out.rad_, 1);
    out.prec_ = p;
  }
  mpfr_ptr m = out.mid_, r = out.rad_;
  const int t = mpfr_mul(m, a.mid_, b.mid_, MPFR_RNDN);
  // |a.mid|·b.rad + |b.mid|·a.rad + a.rad·b.rad, every step rounded up.
  if (!a.is_exact() || !b.is_exact()) {
    mpfr_ptr s = ball_detail::scratch(ball_detail::ScratchSlot::Mul, p);
    mpfr_mul(r, a.mid_, b.rad_, MPFR_RNDA);
    mpfr_abs(r, r, MPFR_RNDU);
    mpfr_mul(s, b.mid_, a.rad_, MPFR_RNDA);
    mpfr_abs(s, s, MPFR_RNDU);
    mpfr_add(r, r, s, MPFR_RNDU);
    mpfr_mul(s, a.rad_, b.rad_, MPFR_RNDU);
    mpfr_add(r, r, s, MPFR_RNDU);
    // 0·inf from an unbounded factor and a zero midpoint: no information.
    if (mpfr_nan_p(r)) mpfr_set_inf(r, 1);
  }
  cover_rounding(r, m, t);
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
    mpfr_mul(r, mid_, b.rad_, MPFR_RNDA);
    mpfr_abs(r, r, MPFR_RNDU);
    mpfr_mul(s, b.mid_, rad_, MPFR_RNDA);
    mpfr_abs(s, s, MPFR_RNDU);
    mpfr_add(r, r, s, MPFR_RNDU);
    mpfr_mul(s, rad_, b.rad_, MPFR_RNDU);
    mpfr_add(r, r, s, MPFR_RNDU);
    if (mpfr_nan_p(r)) mpfr_set_inf(r, 1);
    mpfr_set(rad_, r, MPFR_RNDU);
  }
  const int t = mpfr_mul(mid_, mid_, b.mid_, MPFR_RNDN);
  cover_rounding(rad_, mid_, t);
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
    ArbBall out(p);
    const int t = mpfr_div(out.mid_, a.mid_, b.mid_, MPFR_RNDN);
    mpfr_div(out.rad_, num, den, MPFR_RNDU);
    cover_rounding(out.rad_, out.mid_, t);
    return out;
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
  ArbBall out(p);
  const int t = mpfr_div(out.mid_, a.mid_, b.mid_, MPFR_RNDN);
  if (!a.is_exact()) {
    // a.rad / |b.mid|, rounded up.
    mpfr_div(out.rad_, a.rad_, b.mid_, MPFR_RNDA);
    mpfr_abs(out.rad_, out.rad_, MPFR_RNDU);
  }
  cover_rounding(out.rad_, out.mid_, t);
  return out;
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
  mpfr_neg(out.mid_, out.mid_, MPFR_RNDN);
  return out;
}

void ArbBall::add_rounding_error() {
  if (!finite(mid_)) {
    mpfr_set_inf(rad_, 1);
    return;
  }
  mpfr_ptr t = ball_detail::scratch(ball_detail::ScratchSlot::Mul, prec_);
  mpfr_abs(t, mid_, MPFR_RNDU);
  mpfr_mul_2si(t, t, -static_cast<long>(prec_), MPFR_RNDU);
  mpfr_add(rad_, rad_, t, MPFR_RNDU);
}

ArbBall ArbBall::pad() const {
  if (!is_finite()) return unbounded(prec_);
  mpfr_ptr m = ball_detail::scratch(ball_detail::ScratchSlot::Mul, prec_);
  mpfr_abs(m, mid_, MPFR_RNDU);
  mpfr_add(m, m, rad_, MPFR_RNDU);
  const long shift = prec_ < 2 ? 0 : static_cast<long>(prec_) - 2;
  mpfr_div_2si(m, m, shift, MPFR_RNDU);
  ArbBall out = *this;
  mpfr_add(out.rad_, out.rad_, m, MPFR_RNDU);
  return out;
}

// --- reading -----------------------------------------------------------------

// An infinite radius encloses every number: its ends are infinite even where
// the midpoint is the same infinity (inf - inf would be NaN).
BigFloat ArbBall::lo() const {
  BigFloat v = number(prec_);
  if (mpfr_inf_p(rad_) && !mpfr_nan_p(mid_)) {
    mpfr_set_inf(v.inner(), -1);
    return v;
  }
  mpfr_sub(v.inner(), mid_, rad_, MPFR_RNDD);
  return v;
}

BigFloat ArbBall::hi() const {
  BigFloat v = number(prec_);
  if (mpfr_inf_p(rad_) && !mpfr_nan_p(mid_)) {
    mpfr_set_inf(v.inner(), 1);
    return v;
  }
  mpfr_add(v.inner(), mid_, rad_, MPFR_RNDU);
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
  // |mid| <= rad compared exactly, with no end point built: the same answer
  // as lo() <= 0 <= hi() with the ends rounded outward (an infinite radius
  // holds 0 beside any number, NaN holds nothing).
  if (mpfr_nan_p(mid_) || mpfr_nan_p(rad_)) return false;
  return mpfr_cmpabs(mid_, rad_) <= 0;
}

BigFloat ArbBall::mag_upper() const {
  BigFloat v = number(prec_);
  mpfr_abs(v.inner(), mid_, MPFR_RNDU);
  mpfr_add(v.inner(), v.inner(), rad_, MPFR_RNDU);
  return v;
}

BigFloat ArbBall::mag_lower() const {
  BigFloat v = number(prec_);
  mpfr_abs(v.inner(), mid_, MPFR_RNDD);
  mpfr_sub(v.inner(), v.inner(), rad_, MPFR_RNDD);
  if (!(mpfr_sgn(v.inner()) > 0)) mpfr_set_zero(v.inner(), 1);
  return v;
}

BigFloat ArbBall::width_upper() const {
  BigFloat v = number(prec_);
  mpfr_mul_2ui(v.inner(), rad_, 1, MPFR_RNDU);
  return v;
}

}  // namespace vortanix
