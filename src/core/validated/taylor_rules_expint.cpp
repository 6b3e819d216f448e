// Taylor-model rules of the exponential-integral family. The series
// Σ s_k·u^k/(k·k!) converges everywhere, so it is expanded once about 0 for
// the whole box rather than about the argument's centre: its length depends
// on the argument's magnitude, not on the box's width, and its tail is
// bounded from that magnitude alone.
#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/validated/taylor_expint.hpp"

namespace vortanix::taylor {
namespace {

using Result = std::expected<TaylorModel, EnclosureError>;

constexpr std::uint64_t kMaxSeriesTerms = 256;

EnclosureError not_finite(std::string text) {
  return EnclosureError(EnclosureKind::NotFinite, std::move(text));
}
EnclosureError domain(std::string text) {
  return EnclosureError(EnclosureKind::DomainViolation, std::move(text));
}

bool keeps(ExpIntKind kind, std::uint64_t k) {
  switch (kind) {
    case ExpIntKind::Ei:
      return true;
    case ExpIntKind::Si:
    case ExpIntKind::Shi:
      return k % 2 == 1;
    case ExpIntKind::Ci:
    case ExpIntKind::Chi:
      return k % 2 == 0;
  }
  return false;
}

// The sign s_k of a kept degree: Si and Ci alternate.
int sign_of(ExpIntKind kind, std::uint64_t k) {
  if (kind == ExpIntKind::Si) return ((k - 1) / 2) % 2 == 0 ? 1 : -1;
  if (kind == ExpIntKind::Ci) return (k / 2) % 2 == 0 ? 1 : -1;
  return 1;
}

bool mpfr_finite(const BigFloat& v) { return mpfr_number_p(v.inner()) != 0; }

// (L + γ) + the kind's series.
Result log_plus_series(const TaylorModel& log_model, const TaylorModel& u, ExpIntKind kind) {
  const TaylorModel q = log_model.add_constant(ArbBall::euler_gamma(u.prec));
  auto s = ei_rule(u, kind);
  if (!s) return s;
  return TaylorModel::add(q, *s);
}

}  // namespace

Result ei_rule(const TaylorModel& u, ExpIntKind kind) {
  const std::uint32_t q = u.prec;
  const ArbBall e = ArbBall::add(u.range_bound(), u.remainder.clone());
  if (!e.is_finite()) return std::unexpected(not_finite("exponential-integral argument"));
  const BigFloat m = e.mag_upper();
  const double x = BigFloat(m.inner(), 53).to_double(MPFR_RNDN);
  if (!std::isfinite(x))
    return std::unexpected(not_finite("exponential-integral argument enclosure"));

  const std::uint32_t s = q + 32;
  // Terms below T = max(e^x, 1)·2^-(q+4) are negligible next to the value.
  BigFloat tol(0.0, s);
  mpfr_exp(tol.inner(), BigFloat(x, 53).inner(), MPFR_RNDN);
  if (mpfr_cmp_ui(tol.inner(), 1) < 0) mpfr_set_ui(tol.inner(), 1, MPFR_RNDN);
  mpfr_div_2ui(tol.inner(), tol.inner(), q + 4, MPFR_RNDN);

  BigInt fact(1);
  BigFloat power(1.0, s);
  const BigFloat mag(m.inner(), s);
  BigFloat denom(0.0, s);
  BigFloat term(0.0, s);
  const ArbBall zero = ArbBall::from_f64(0.0, q);
  std::vector<ArbBall> c;  // c[k - 1] is the coefficient of u^k
  for (std::uint64_t i = 1;; ++i) {
    fact *= BigInt(i);
    mpfr_mul(power.inner(), power.inner(), mag.inner(), MPFR_RNDN);
    BigInt d = fact;
    d *= BigInt(i);
    mpfr_set_z(denom.inner(), d.raw(), MPFR_RNDN);
    mpfr_div(term.inner(), power.inner(), denom.inner(), MPFR_RNDN);
    if (!mpfr_finite(term)) return std::unexpected(not_finite("exponential-integral series term"));
    // Past degree 2x + 1 each term is under half the one before, so the
    // tail from here is below twice this term.
    if (i >= 2 && static_cast<double>(i) >= 2 * x + 2 &&
        mpfr_lessequal_p(term.inner(), tol.inner()))
      break;
    if (i == kMaxSeriesTerms + 1)
      return std::unexpected(not_finite(fmt::format(
          "exponential-integral series over an argument enclosure of magnitude {:.3f}: the "
          "origin-centred expansion would need more than {} terms, and subdividing the box does "
          "not reduce |x|",
          x, kMaxSeriesTerms)));
    if (keeps(kind, i)) {
      c.push_back(ArbBall::from_rational(BigRat(BigInt(sign_of(kind, i)), d), q));
    } else {
      c.push_back(zero.clone());
    }
  }

  BigFloat tail(0.0, s);
  mpfr_mul_ui(tail.inner(), term.inner(), 2, MPFR_RNDN);
  BigFloat margin(0.0, s);
  mpfr_div_2ui(margin.inner(), tail.inner(), 16, MPFR_RNDN);
  mpfr_add(tail.inner(), tail.inner(), margin.inner(), MPFR_RNDN);
  BigFloat tail_q(0.0, q);
  mpfr_set(tail_q.inner(), tail.inner(), MPFR_RNDU);

  const std::size_t n = c.size();
  TaylorModel acc = TaylorModel::constant(n == 0 ? zero : c[n - 1], u.nvars, u.order, q);
  for (std::size_t k = n - 1; k >= 1; --k) acc = TaylorModel::mul(acc, u).add_constant(c[k - 1]);
  acc = TaylorModel::mul(acc, u);
  return TaylorModel::add(
      acc, TaylorModel::constant(ArbBall::symmetric(tail_q.inner(), q), u.nvars, u.order, q));
}

Result chi_rule(const TaylorModel& u) {
  auto l = positive_log_rule(u, "Chi");
  if (!l) return l;
  return log_plus_series(*l, u, ExpIntKind::Chi);
}

Result shi_rule(const TaylorModel& u) { return ei_rule(u, ExpIntKind::Shi); }

Result si_function_rule(const TaylorModel& u) { return ei_rule(u, ExpIntKind::Si); }

Result ci_function_rule(const TaylorModel& u) {
  auto l = positive_log_rule(u, "Ci");
  if (!l) return l;
  return log_plus_series(*l, u, ExpIntKind::Ci);
}

// Ei(u) = γ + log|u| + series on either side of its singularity at 0.
Result ei_function_rule(const TaylorModel& u) {
  const ArbBall e = u.enclosure();
  const BigFloat lo = e.lo(), hi = e.hi();
  Result l = std::unexpected(domain("Ei has a logarithmic singularity the box straddles"));
  if (!lo.is_nan() && mpfr_sgn(lo.inner()) > 0) {
    l = log_rule(u);
  } else if (!hi.is_nan() && mpfr_sgn(hi.inner()) < 0) {
    l = log_rule(u.neg());
  }
  if (!l) return l;
  return log_plus_series(*l, u, ExpIntKind::Ei);
}

// li(u) = Ei(log u) away from 0 and from the singularity at 1.
Result li_function_rule(const TaylorModel& u) {
  const ArbBall e = u.enclosure();
  const BigFloat lo = e.lo(), hi = e.hi();
  if (!lo.is_nan() && mpfr_sgn(lo.inner()) <= 0)
    return std::unexpected(domain("li(x) is complex for x < 0"));
  const BigFloat one(1.0, 53);
  if (mpfr_lessequal_p(lo.inner(), one.inner()) && mpfr_lessequal_p(one.inner(), hi.inner()))
    return std::unexpected(
        domain("li has a logarithmic singularity at x = 1 that the box straddles"));
  auto l = log_rule(u);
  if (!l) return l;
  return ei_function_rule(*l);
}

}  // namespace vortanix::taylor
