#pragma once
// Taylor models: a polynomial with ball coefficients in the normalised box
// variables t_i in [-1, 1] plus a ball remainder. Box variable i is
// mid_i + rad_i·t_i; a model encloses f when f(x(t)) lies in the polynomial's
// value plus the remainder for every t in the box.
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/validated/ball.hpp"
#include "core/validated/validated_error.hpp"
#include "support/exponents.hpp"

namespace vortanix {

class TaylorModel {
 public:
  std::uint64_t nvars = 0;
  std::uint64_t order = 0;  // products drop every term of higher total degree
  std::map<Exponents, ArbBall> terms;  // one exponent per variable, in box order
  ArbBall remainder;
  std::uint32_t prec = 0;

  TaylorModel(std::uint64_t nvars, std::uint64_t order, std::uint32_t prec);

  static TaylorModel zero(std::uint64_t nvars, std::uint64_t order, std::uint32_t prec) {
    return TaylorModel(nvars, order, prec);
  }
  static TaylorModel constant(ArbBall c, std::uint64_t nvars, std::uint64_t order,
                              std::uint32_t prec);
  // mid + rad·t_i.
  static TaylorModel variable(std::size_t i, mpfr_srcptr mid, mpfr_srcptr rad, std::uint64_t nvars,
                              std::uint64_t order, std::uint32_t prec);

  // An exponent already present accumulates by ball addition.
  void insert_term(Exponents e, ArbBall c);
  // The same, copying e and c only when the exponent is new.
  void accumulate(const Exponents& e, const ArbBall& c);
  TaylorModel add_constant(const ArbBall& c) const;
  static TaylorModel add(const TaylorModel& a, const TaylorModel& b);
  static TaylorModel sub(const TaylorModel& a, const TaylorModel& b);
  TaylorModel neg() const;
  TaylorModel scale(const ArbBall& s) const;
  // The product truncated to the smaller order; dropped terms go to the remainder.
  static TaylorModel mul(const TaylorModel& a, const TaylorModel& b);
  TaylorModel powi(std::uint64_t n) const;
  // The model or its negation when its enclosure keeps one sign.
  std::expected<TaylorModel, EnclosureError> abs() const;

  // The polynomial part over [-1, 1]^nvars, without the remainder.
  ArbBall range_bound() const;
  // range_bound() plus the remainder: every value over the box.
  ArbBall enclosure() const;
  // The integral over t in [-1, 1] of a one-variable model.
  std::expected<ArbBall, EnclosureError> integrate_normalized_1d() const;

  // NotFinite(label) when a midpoint or radius is NaN or infinite.
  std::expected<void, EnclosureError> check_finite(std::string_view label) const;
  // (x0, model - x0) with x0 the midpoint of the constant coefficient.
  std::pair<BigFloat, TaylorModel> split_at_center() const;
  // Horner evaluation of sum c_k g^k for k <= g.order, plus [-bound, bound].
  static TaylorModel compose(const TaylorModel& g, std::span<const ArbBall> c, mpfr_srcptr bound);

  Exponents zero_exponent() const { return Exponents(nvars, 0); }
};

namespace taylor {

// ArbBall::div, or DomainViolation when the divisor reaches 0.
std::expected<ArbBall, EnclosureError> checked_div(const ArbBall& a, const ArbBall& b);
// An upper bound of mag(J)^(n+1).
BigFloat power_bound(std::uint64_t n, std::uint32_t prec, const ArbBall& j);

std::expected<TaylorModel, EnclosureError> reciprocal_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> div(const TaylorModel& p, const TaylorModel& q);
std::expected<TaylorModel, EnclosureError> exp_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> log_rule(const TaylorModel& a);
// log_rule after refusing an argument that may reach 0 or below, naming `name`.
std::expected<TaylorModel, EnclosureError> positive_log_rule(const TaylorModel& u,
                                                             std::string_view name);
std::expected<TaylorModel, EnclosureError> powi_rule(const TaylorModel& a, std::int64_t e);
// exp(e·log(base)).
std::expected<TaylorModel, EnclosureError> real_power_rule(const TaylorModel& base,
                                                           const ArbBall& exponent);

}  // namespace taylor
}  // namespace vortanix
