#pragma once
// Dense polynomials over an exact coefficient field (one generic layer,
// instantiated for Q and Q(x)), and algebraic number fields Q[t]/(m) on it.
// Lists are constant term first; every result is trimmed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/risch/ratfn.hpp"

namespace vortanix {

namespace number_field {

// The coefficient fields: element operations selected by the field object.
struct Rationals {
  using Elem = BigRat;
  static Elem zero() { return BigRat(); }
  static Elem one() { return BigRat(BigInt(1)); }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static Elem add(const Elem& a, const Elem& b) { return a + b; }
  static Elem sub(const Elem& a, const Elem& b) { return a - b; }
  static Elem mul(const Elem& a, const Elem& b) { return a * b; }
  static std::optional<Elem> inv(const Elem& a) {
    if (a.is_zero()) return std::nullopt;
    return one() / a;
  }
  static Elem from_int(std::int64_t k) { return BigRat::from_i64_pair(k, 1); }
  // Words of a^mag: its bits grow mag-fold; saturates.
  static std::uint64_t power_words(const Elem& a, std::uint64_t mag) {
    std::uint64_t w = 0;
    return __builtin_mul_overflow(a.bit_length() / 64 + 1, mag, &w) ? UINT64_MAX : w;
  }
};
struct RationalFunctions {
  using Elem = RatFn;
  static Elem zero() { return RatFn::from_int(0); }
  static Elem one() { return RatFn::from_int(1); }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static Elem add(const Elem& a, const Elem& b) { return RatFn::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return RatFn::sub(a, b); }
  static Elem mul(const Elem& a, const Elem& b) { return RatFn::mul(a, b); }
  static std::optional<Elem> inv(const Elem& a) { return RatFn::recip(a); }
};

template <class F>
using Poly = std::vector<typename F::Elem>;

template <class F>
Poly<F> poly_trim(F, Poly<F> p);
template <class F>
std::int64_t poly_degree(F, const Poly<F>& p);
template <class F>
Poly<F> poly_add(F, const Poly<F>& a, const Poly<F>& b);
template <class F>
Poly<F> poly_sub(F, const Poly<F>& a, const Poly<F>& b);
template <class F>
Poly<F> poly_mul(F, const Poly<F>& a, const Poly<F>& b);
template <class F>
Poly<F> poly_scale(F, const Poly<F>& p, const typename F::Elem& c);
// m must not be zero (an internal fault otherwise).
template <class F>
std::pair<Poly<F>, Poly<F>> poly_divrem(F, const Poly<F>& a, const Poly<F>& m);
// (g, s, t) with s·a + t·b = g monic; ([], [1], []) for a = b = 0.
template <class F>
std::tuple<Poly<F>, Poly<F>, Poly<F>> poly_xgcd(F, const Poly<F>& a, const Poly<F>& b);
// Nothing when gcd(a, m) is not a nonzero constant.
template <class F>
std::optional<Poly<F>> inverse_mod(F, const Poly<F>& a, const Poly<F>& m);
template <class F>
bool poly_eq(F, const Poly<F>& a, const Poly<F>& b);

extern template QList poly_trim(Rationals, QList);
extern template std::int64_t poly_degree(Rationals, const QList&);
extern template QList poly_add(Rationals, const QList&, const QList&);
extern template QList poly_sub(Rationals, const QList&, const QList&);
extern template QList poly_mul(Rationals, const QList&, const QList&);
extern template QList poly_scale(Rationals, const QList&, const BigRat&);
extern template std::pair<QList, QList> poly_divrem(Rationals, const QList&, const QList&);
extern template std::tuple<QList, QList, QList> poly_xgcd(Rationals, const QList&, const QList&);
extern template std::optional<QList> inverse_mod(Rationals, const QList&, const QList&);

using RatFnPoly = std::vector<RatFn>;
extern template RatFnPoly poly_trim(RationalFunctions, RatFnPoly);
extern template std::int64_t poly_degree(RationalFunctions, const RatFnPoly&);
extern template RatFnPoly poly_add(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
extern template RatFnPoly poly_sub(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
extern template RatFnPoly poly_mul(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
extern template RatFnPoly poly_scale(RationalFunctions, const RatFnPoly&, const RatFn&);
extern template std::pair<RatFnPoly, RatFnPoly> poly_divrem(RationalFunctions, const RatFnPoly&,
                                                            const RatFnPoly&);
extern template std::tuple<RatFnPoly, RatFnPoly, RatFnPoly> poly_xgcd(RationalFunctions,
                                                                      const RatFnPoly&,
                                                                      const RatFnPoly&);
extern template bool poly_eq(RationalFunctions, const RatFnPoly&, const RatFnPoly&);

}  // namespace number_field

// F[y]/(m) for a coefficient field F of the generic layer: the number
// fields Q[t]/(m) below and the radical rings K[y]/(yⁿ − P) over a tower
// level are this one template. Elements are coefficient lists, reduced
// below deg m and trimmed. F provides, besides the element operations,
// from_int(k) and power_words(c, k), the machine words c^k may occupy: pow
// predicts a power's size from them before multiplying.
template <class F>
class QuotientRing {
 public:
  using Elem = number_field::Poly<F>;
  // Powers predicted past this many words are refused (none), so an
  // exponent the input controls never decides how long a product chain runs.
  static constexpr std::uint64_t kMaxPowerWords = std::uint64_t{1} << 20;

  QuotientRing(F field, Elem minpoly) : field_(std::move(field)), minpoly_(std::move(minpoly)) {}
  const Elem& minpoly() const { return minpoly_; }
  const F& field() const { return field_; }

  Elem reduce(const Elem& a) const { return number_field::poly_divrem(field_, a, minpoly_).second; }
  Elem add(const Elem& a, const Elem& b) const {
    return reduce(number_field::poly_add(field_, a, b));
  }
  Elem sub(const Elem& a, const Elem& b) const {
    return reduce(number_field::poly_sub(field_, a, b));
  }
  Elem mul(const Elem& a, const Elem& b) const {
    return reduce(number_field::poly_mul(field_, a, b));
  }
  Elem from_int(std::int64_t k) const { return reduce(Elem{F::from_int(k)}); }
  std::optional<Elem> inverse(const Elem& a) const {
    return number_field::inverse_mod(field_, a, minpoly_);
  }

  // aᵉ by squaring. None when e < 0 and a is not invertible, or when the
  // result is predicted past kMaxPowerWords; polls the budget per product
  // (a stop is thrown, budget::Stop).
  std::optional<Elem> pow(const Elem& a, std::int64_t e) const {
    if (e == 0) return from_int(1);
    Elem base = reduce(a);
    // |e| without negating INT64_MIN.
    std::uint64_t mag =
        e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
    if (e < 0) {
      auto inv = inverse(base);
      if (!inv) return std::nullopt;
      base = std::move(*inv);
    }
    if (mag > 1 && !power_fits(base, mag)) return std::nullopt;
    Elem acc = from_int(1);
    while (true) {
      if (mag & 1) {
        budget::poll();
        acc = mul(acc, base);
      }
      mag >>= 1;
      if (mag == 0) break;
      budget::poll();
      base = mul(base, base);
    }
    return acc;
  }

  // Whether a power of a with exponent magnitude mag stays within the cap:
  // every coefficient of the product chain is bounded by the largest power
  // of a coefficient of a or of m, and there are deg m of them. Constants
  // ±1 fit at every exponent.
  bool power_fits(const Elem& a, std::uint64_t mag) const {
    const Elem r = number_field::poly_trim(field_, reduce(a));
    if (r.empty()) return true;
    if (r.size() == 1 && (r[0] == F::from_int(1) || r[0] == F::from_int(-1))) return true;
    std::uint64_t most = 0;
    for (const Elem* l : {&r, &minpoly_})
      for (const auto& c : *l) most = std::max(most, F::power_words(c, mag));
    std::uint64_t total = 0;
    return !__builtin_mul_overflow(most, minpoly_.size(), &total) && total <= kMaxPowerWords;
  }

 private:
  F field_;
  Elem minpoly_;
};

// K = Q[t]/(m). Elements are rational lists in t, reduced below deg m.
// Nothing checks that m is irreducible; with a reducible m some nonzero
// elements have no inverse.
class NumberField : public QuotientRing<number_field::Rationals> {
 public:
  explicit NumberField(QList minpoly) : QuotientRing({}, std::move(minpoly)) {}

  // −a, reduced: also what turns a coefficient list into the element's
  // additive inverse.
  QList negate(const QList& a) const;
  QList from_rational(const BigRat& q) const;
  static bool is_zero(const QList& a);
  static std::int64_t element_degree(const QList& a);
  // Row k, column j: the coefficient of t^k in x·t^j mod m.
  std::vector<std::vector<BigRat>> multiplication_matrix(const QList& x) const;
  BigRat trace(const QList& x) const;
  BigRat norm(const QList& x) const;
};

}  // namespace vortanix
