#pragma once
// Midpoint-radius balls over MPFR: the closed interval [mid - rad, mid + rad]
// with the working precision at which new numbers for it are made.
//
// Every operation encloses: a midpoint that had to be rounded gets a radius
// covering the rounding, radii are rounded up and end points outward. A NaN
// or infinite midpoint carries an infinite radius and so no information.
// Operations that cannot enclose their value (a divisor or logarithm argument
// reaching 0, a function outside its domain) give no ball.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/number.hpp"
#include "core/kernel/view.hpp"

namespace vortanix {

// The largest precision a caller may ask for. Guard bits on top of it stay far
// below MPFR's own limit, so no request reaches an MPFR abort.
inline constexpr std::uint32_t kMaxBallPrec = std::uint32_t{1} << 24;
// Whether a caller's precision may be used at all.
constexpr bool ball_prec_ok(std::uint64_t prec) { return prec >= 1 && prec <= kMaxBallPrec; }

// A read-only view of one number of a ball (its midpoint or radius), valid
// while the ball lives; converts to a BigFloat copy where one is needed.
class BallPart {
 public:
  BallPart(mpfr_srcptr v, std::uint32_t prec) : v_(v), prec_(prec) {}
  mpfr_srcptr inner() const { return v_; }
  std::uint32_t prec() const { return prec_; }
  bool is_zero() const { return mpfr_zero_p(v_) != 0; }
  bool is_nan() const { return mpfr_nan_p(v_) != 0; }
  bool is_inf() const { return mpfr_inf_p(v_) != 0; }
  // -1, 0 or 1; 0 for zeros and NaN.
  int sign() const { return mpfr_nan_p(v_) ? 0 : mpfr_sgn(v_); }
  double to_double(mpfr_rnd_t rnd = MPFR_RNDN) const { return mpfr_get_d(v_, rnd); }
  operator BigFloat() const { return BigFloat(v_, prec_); }
  std::string to_decimal_string() const { return BigFloat(v_, prec_).to_decimal_string(); }

 private:
  mpfr_srcptr v_;
  std::uint32_t prec_;
};

class ArbBall {
 public:
  // --- constructors ---
  // mid and |rad| as doubles; a midpoint that does not fit in `prec` bits
  // widens the radius so that the given midpoint stays inside. A NaN radius
  // is an infinite one, a NaN midpoint the unbounded ball.
  static ArbBall make(double mid, double rad, std::uint32_t prec);
  static ArbBall from_f64(double x, std::uint32_t prec) { return make(x, 0.0, prec); }
  static ArbBall from_integer(const BigInt& z, std::uint32_t prec);
  static ArbBall from_rational(const BigRat& q, std::uint32_t prec);
  // x at its full precision, rounded to `prec` with the gap in the radius.
  static ArbBall from_float(mpfr_srcptr x, std::uint32_t prec);
  static ArbBall from_float(const BigFloat& x, std::uint32_t prec) {
    return from_float(x.inner(), prec);
  }
  // from_float followed by pad(): a few ulps more than needed.
  static ArbBall from_float_padded(mpfr_srcptr x, std::uint32_t prec);
  // The smallest ball at `prec` holding [lo, hi] (either order); an infinite
  // or NaN end gives the unbounded ball.
  static ArbBall from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, std::uint32_t prec);
  // [-|r|, |r|].
  static ArbBall symmetric(mpfr_srcptr r, std::uint32_t prec);
  static ArbBall pi(std::uint32_t prec);
  static ArbBall euler_gamma(std::uint32_t prec);
  static ArbBall zero(std::uint32_t prec);
  static ArbBall unbounded(std::uint32_t prec);

  // --- arithmetic: at the larger of the two precisions ---
  static ArbBall add(const ArbBall& a, const ArbBall& b);
  static ArbBall sub(const ArbBall& a, const ArbBall& b);
  static ArbBall mul(const ArbBall& a, const ArbBall& b);
  // out = mul(a, b) in out's storage; out must be neither a nor b.
  static void mul_to(ArbBall& out, const ArbBall& a, const ArbBall& b);
  // Nothing when the divisor reaches 0 (an end exactly at 0 counts) or is NaN.
  static std::optional<ArbBall> div(const ArbBall& a, const ArbBall& b);
  static ArbBall hull(const ArbBall& a, const ArbBall& b);
  // *this = add(*this, b), reusing this ball's numbers.
  void add_assign(const ArbBall& b);
  // *this = mul(*this, b), likewise.
  void mul_assign(const ArbBall& b);
  ArbBall neg() const;
  ArbBall clone() const { return *this; }
  // Widens rad by |mid|·2^-prec (the error of one rounding to nearest of the
  // midpoint); a NaN or infinite midpoint makes rad +inf.
  void add_rounding_error();
  // A copy with rad + 2^(2-prec)·(|mid| + rad); non-finite parts give the
  // unbounded ball.
  ArbBall pad() const;

  // --- reading ---
  BallPart mid() const { return BallPart(mid_, prec_); }
  BallPart rad() const { return BallPart(rad_, prec_); }
  std::uint32_t prec() const { return prec_; }
  double mid_f64() const { return mpfr_get_d(mid_, MPFR_RNDN); }
  // Rounded outward: up, down, up.
  double rad_f64() const { return mpfr_get_d(rad_, MPFR_RNDU); }
  double lo_f64() const;
  double hi_f64() const;
  // The end points at prec, rounded down and up.
  BigFloat lo() const;
  BigFloat hi() const;
  BigFloat lower_bound() const { return lo(); }
  BigFloat upper_bound() const { return hi(); }
  bool contains_f64(double x) const;
  bool contains(mpfr_srcptr x) const;
  bool contains_zero() const;
  bool is_exact() const { return mpfr_zero_p(rad_) != 0; }
  // Midpoint and radius are both numbers (not NaN, not infinite).
  bool is_finite() const { return mpfr_number_p(mid_) != 0 && mpfr_number_p(rad_) != 0; }
  // Bounds of |x| over the ball (the lower one never negative) and of 2·rad.
  BigFloat mag_upper() const;
  BigFloat mag_lower() const;
  BigFloat width_upper() const;

  // Raw construction for the kernels: copies of the parts, or the parts
  // themselves when they are given up.
  ArbBall(const BigFloat& mid, const BigFloat& rad, std::uint32_t prec);
  ArbBall(BigFloat&& mid, BigFloat&& rad, std::uint32_t prec);
  // +0 ± 0 with both numbers at `prec` bits, for a kernel to write in place
  // through mid_raw() and rad_raw() (the radius rounded up).
  static ArbBall blank(std::uint32_t prec);
  mpfr_ptr mid_raw() { return mid_; }
  mpfr_ptr rad_raw() { return rad_; }

  // Moves take the numbers over; a ball moved from may only be assigned to
  // or destroyed.
  ArbBall(const ArbBall& o);
  ArbBall(ArbBall&& o) noexcept;
  ArbBall& operator=(const ArbBall& o);
  ArbBall& operator=(ArbBall&& o) noexcept;
  ~ArbBall();

 private:
  explicit ArbBall(std::uint32_t prec);
  mpfr_t mid_;
  mpfr_t rad_;
  std::uint32_t prec_;
};

// The ball kernels of the elementary and special functions. Each encloses the
// function over the whole argument ball at the argument's precision, or gives
// nothing when the ball leaves the real domain or holds a singularity.
namespace ball {

std::optional<ArbBall> exp(const ArbBall& x);
std::optional<ArbBall> log(const ArbBall& x);  // nothing once the ball reaches 0
std::optional<ArbBall> sqrt(const ArbBall& x);
std::optional<ArbBall> sin(const ArbBall& x);
std::optional<ArbBall> cos(const ArbBall& x);
std::optional<ArbBall> tan(const ArbBall& x);  // nothing for a ball holding a pole
std::optional<ArbBall> sinh(const ArbBall& x);
std::optional<ArbBall> cosh(const ArbBall& x);
std::optional<ArbBall> tanh(const ArbBall& x);
std::optional<ArbBall> asin(const ArbBall& x);
std::optional<ArbBall> acos(const ArbBall& x);
std::optional<ArbBall> atan(const ArbBall& x);
std::optional<ArbBall> asinh(const ArbBall& x);
std::optional<ArbBall> acosh(const ArbBall& x);
std::optional<ArbBall> atanh(const ArbBall& x);
std::optional<ArbBall> erf(const ArbBall& x);
std::optional<ArbBall> erfc(const ArbBall& x);
std::optional<ArbBall> abs(const ArbBall& x);
std::optional<ArbBall> floor(const ArbBall& x);
std::optional<ArbBall> ceil(const ArbBall& x);
std::optional<ArbBall> gamma(const ArbBall& x);  // balls inside (0, inf) only
std::optional<ArbBall> digamma(const ArbBall& x);
std::optional<ArbBall> trigamma(const ArbBall& x);   // balls inside (0, inf) only
std::optional<ArbBall> lambert_w(const ArbBall& x);  // principal branch
// Bessel J of order 0 or 1.
std::optional<ArbBall> bessel_j(const ArbBall& x, int order);
// The exponential-integral family: Ei and li refuse a ball holding their
// logarithmic singularity (0, resp. 1), Ci and Chi one reaching 0 or below.
std::optional<ArbBall> ei(const ArbBall& x);
std::optional<ArbBall> li(const ArbBall& x);
std::optional<ArbBall> si(const ArbBall& x);
std::optional<ArbBall> ci(const ArbBall& x);
std::optional<ArbBall> shi(const ArbBall& x);
std::optional<ArbBall> chi(const ArbBall& x);
// The Fresnel integrals S and C (normalised: sin and cos of πt²/2).
std::optional<ArbBall> fresnel_s(const ArbBall& x);
std::optional<ArbBall> fresnel_c(const ArbBall& x);
// Li₂ on (−∞, 1]; nothing once the ball passes 1.
std::optional<ArbBall> dilog(const ArbBall& x);

// x^n. A ball straddling 0 under an even power starts at 0; a negative power
// of a ball reaching 0 gives nothing.
std::optional<ArbBall> powi(const ArbBall& x, std::int64_t n);
// base^exponent: an exact integer exponent takes powi; otherwise the base must
// stay above 0 (or at 0 under a positive exponent).
std::optional<ArbBall> pow(const ArbBall& base, const ArbBall& exponent);

// The kernels by function name, for the primitive registry and interval
// evaluation: the names above (bessel_j0 and bessel_j1 for the Bessel
// functions; Ei, li, Si, Ci, Shi, Chi, fresnels, fresnelc and dilog as the
// primitives spell them) with exactly one argument. Nothing for another name, another
// argument count or a refusal of the kernel.
std::optional<ArbBall> eval_function(FunctionId head, std::span<const ArbBall> args);
std::optional<ArbBall> eval_function(std::string_view name, std::span<const ArbBall> args);
bool has_kernel(FunctionId head);
// The names that have a kernel, in a fixed order.
std::span<const std::string_view> kernel_names();

}  // namespace ball
}  // namespace vortanix
