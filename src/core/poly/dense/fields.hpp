#pragma once
// Coefficient fields of DensePoly beside the ones of qx.hpp: Q, F_p for a
// word-size prime, and F[t]/(m) for a field F and a modulus m (with m
// irreducible a number field Q[t]/(m) over F = QField). F_p and F[t]/(m)
// carry a state, so their polynomials use the alg:: functions of
// dense_poly_impl.hpp with the field object. A field gives zero, one,
// is_zero, add, sub, neg, mul, inv (absent for a non-unit) and from_int, and
// may give the hooks listed beside dense::list::Polls.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/modular/word.hpp"
#include "core/poly/dense/dense_poly.hpp"
#include "support/rat_arith.hpp"

namespace vortanix::dense {

struct QField {
  using Elem = BigRat;
  static Elem zero() { return BigRat{}; }
  static Elem one() { return BigRat{BigInt{1}}; }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static Elem add(const Elem& a, const Elem& b) { return a + b; }
  static Elem sub(const Elem& a, const Elem& b) { return a - b; }
  static Elem neg(const Elem& a) { return -a; }
  static Elem mul(const Elem& a, const Elem& b) { return a * b; }
  static std::optional<Elem> inv(const Elem& a) {
    if (a.is_zero()) return std::nullopt;
    return one() / a;
  }
  static Elem from_int(std::int64_t k) { return BigRat::from_i64_pair(k, 1); }
  // In place, for the list loops (dense_poly_impl.hpp): r = a·b, r = a + b,
  // acc += a·b and acc −= a·b with a scratch s.
  static void mul_to(Elem& r, const Elem& a, const Elem& b) {
    support::rat_mul(r.raw(), a.raw(), b.raw());
  }
  static void add_to(Elem& r, const Elem& a, const Elem& b) {
    support::rat_add(r.raw(), a.raw(), b.raw());
  }
  static void addmul(Elem& acc, const Elem& a, const Elem& b, Elem& s) {
    if (acc.is_zero()) return mul_to(acc, a, b);
    support::rat_mul(s.raw(), a.raw(), b.raw());
    support::rat_add(acc.raw(), acc.raw(), s.raw());
  }
  static void submul(Elem& acc, const Elem& a, const Elem& b, Elem& s) {
    support::rat_mul(s.raw(), a.raw(), b.raw());
    support::rat_sub(acc.raw(), acc.raw(), s.raw());
  }
  // Words of a^mag: its bits grow mag-fold; saturates.
  static std::uint64_t power_words(const Elem& a, std::uint64_t mag) {
    std::uint64_t w = 0;
    return __builtin_mul_overflow(a.bit_length() / 64 + 1, mag, &w) ? UINT64_MAX : w;
  }
};

// Residues in [0, p) for a prime p < 2^63 (not checked here: the caller
// picks its primes).
class FpField {
 public:
  using Elem = std::uint64_t;
  explicit FpField(std::uint64_t p) : p_(p) {}
  std::uint64_t prime() const { return p_; }
  Elem zero() const { return 0; }
  Elem one() const { return 1 % p_; }
  bool is_zero(Elem a) const { return a == 0; }
  Elem add(Elem a, Elem b) const { return modular::add_mod(a, b, p_); }
  Elem sub(Elem a, Elem b) const { return modular::sub_mod(a, b, p_); }
  Elem neg(Elem a) const { return modular::sub_mod(0, a, p_); }
  Elem mul(Elem a, Elem b) const { return modular::mul_mod(a, b, p_); }
  std::optional<Elem> inv(Elem a) const { return modular::inverse_mod(a, p_); }
  Elem from_int(std::int64_t k) const {
    const std::uint64_t m = k < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(k)
                                  : static_cast<std::uint64_t>(k);
    const Elem r = m % p_;
    return k < 0 ? neg(r) : r;
  }

 private:
  std::uint64_t p_;
};

// F[t]/(m): elements are coefficient lists in t reduced below deg m and
// trimmed (the number fields Q[t]/(m), and the radical rings K[y]/(yⁿ − P)
// over a tower level). Nothing checks that m is irreducible; with a
// reducible m some nonzero elements have no inverse (inv is absent there).
// A field F that tells the machine words c^k may occupy (F::power_words)
// gets its powers predicted before any product: past kMaxPowerWords they
// are refused, so an exponent the input controls never decides how long a
// product chain runs. Bodies in quotient_impl.hpp.
template <class F>
class QuotientField {
 public:
  using Base = DensePoly<F>;
  using Elem = Coeffs<F>;
  static constexpr std::uint64_t kMaxPowerWords = std::uint64_t{1} << 20;

  QuotientField(F field, Elem minpoly) : field_(std::move(field)), minpoly_(std::move(minpoly)) {}
  QuotientField(F field, Base minpoly)
      : field_(std::move(field)), minpoly_(std::move(minpoly.coeffs)) {}
  const F& base_field() const { return field_; }
  const Elem& minpoly() const { return minpoly_; }

  Elem zero() const { return {}; }
  Elem one() const;
  bool is_zero(const Elem& a) const;
  Elem reduce(const Elem& a) const;
  Elem add(const Elem& a, const Elem& b) const;
  Elem sub(const Elem& a, const Elem& b) const;
  Elem neg(const Elem& a) const;
  Elem mul(const Elem& a, const Elem& b) const;
  // Absent for zero and for a non-unit.
  std::optional<Elem> inv(const Elem& a) const;
  // a^-1 mod m as the extended Euclid gives it: absent when gcd(a, m) is
  // not a nonzero constant (for a constant m, every a has the inverse 0).
  std::optional<Elem> inverse(const Elem& a) const;
  Elem from_int(std::int64_t k) const;
  // a^e by squaring, polling the budget per product; absent when e < 0 and
  // a is not invertible, or when the power is predicted past
  // kMaxPowerWords.
  std::optional<Elem> pow(const Elem& a, std::int64_t e) const;
  // Whether a power of a with exponent magnitude mag stays within the cap:
  // every coefficient of the product chain is bounded by the largest power
  // of a coefficient of a or of m, and there are deg m of them. Constants
  // ±1 fit at every exponent, and so does everything when F tells no sizes.
  bool power_fits(const Elem& a, std::uint64_t mag) const;

 private:
  F field_;
  Elem minpoly_;
};

}  // namespace vortanix::dense
