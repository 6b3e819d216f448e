#pragma once
// Coefficient fields of DensePoly beside the ones of qx.hpp: Q, F_p for a
// word-size prime, and F[t]/(m) for a field F and a modulus m (with m
// irreducible a number field Q[t]/(m) over F = QField). F_p and F[t]/(m)
// carry a state, so their polynomials use the alg:: functions of
// dense_poly_impl.hpp with the field object. A field gives zero, one,
// is_zero, add, sub, neg, mul, inv (absent for a non-unit) and from_int.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/kernel/number.hpp"
#include "core/modular/word.hpp"
#include "core/poly/dense/dense_poly.hpp"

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

// F[t]/(m): elements are polynomials in t reduced below deg m. Nothing
// checks that m is irreducible; with a reducible m some nonzero elements
// have no inverse (inv is absent there). Bodies in quotient_impl.hpp.
template <class F>
class QuotientField {
 public:
  using Base = DensePoly<F>;
  using Elem = Base;

  QuotientField(F field, Base minpoly) : field_(std::move(field)), minpoly_(std::move(minpoly)) {}
  const F& base_field() const { return field_; }
  const Base& minpoly() const { return minpoly_; }

  Elem zero() const { return {}; }
  Elem one() const;
  bool is_zero(const Elem& a) const;
  Elem reduce(const Elem& a) const;
  Elem add(const Elem& a, const Elem& b) const;
  Elem sub(const Elem& a, const Elem& b) const;
  Elem neg(const Elem& a) const;
  Elem mul(const Elem& a, const Elem& b) const;
  std::optional<Elem> inv(const Elem& a) const;
  Elem from_int(std::int64_t k) const;
  // a^e by squaring, polling the budget per product; absent when e < 0 and
  // a is not invertible.
  std::optional<Elem> pow(const Elem& a, std::int64_t e) const;

 private:
  F field_;
  Base minpoly_;
};

}  // namespace vortanix::dense
