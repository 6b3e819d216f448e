#pragma once
// Owning wrappers of a FLINT polynomial over Z/nZ for a word-size modulus
// (nmod_poly) and of its factorisation record, opaque like FlintPoly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/kernel/number.hpp"

namespace vortanix {

class FlintQPoly;

class NmodPoly {
 public:
  static constexpr std::size_t kStorage = 48;

  // The zero polynomial modulo n; n < 2 is an internal fault.
  explicit NmodPoly(std::uint64_t modulus);
  NmodPoly(NmodPoly&& o) noexcept;
  NmodPoly& operator=(NmodPoly&& o) noexcept;
  NmodPoly(const NmodPoly&) = delete;
  NmodPoly& operator=(const NmodPoly&) = delete;
  ~NmodPoly();
  NmodPoly clone() const;

  std::uint64_t modulus() const;
  std::int64_t degree() const;  // -1 for zero
  std::int64_t length() const;
  std::uint64_t get_coeff(std::int64_t i) const;  // 0 beyond the length
  // `v` already reduced into [0, n); an index beyond the size cap is an
  // internal fault.
  void set_coeff(std::int64_t i, std::uint64_t v);
  friend bool operator==(const NmodPoly& a, const NmodPoly& b);
  friend NmodPoly operator*(const NmodPoly& a, const NmodPoly& b);

  bool is_zero() const { return length() == 0; }
  bool is_one() const;
  void zero();
  // A copy of o into this storage; o of another modulus is an internal fault.
  void set(const NmodPoly& o);
  // The numerator of q (its integer coefficients over the common
  // denominator) reduced modulo n.
  void set_numerator_mod(const FlintQPoly& q);
  // q reduced modulo the prime n; false (this left unspecified) when n
  // divides q's denominator.
  bool set_reduced(const FlintQPoly& q);
  // The rationals (constant term first) reduced modulo n; false (this left
  // unspecified) when a denominator is not invertible modulo n.
  bool set_reduced(std::span<const BigRat> coeffs);

  // In place: the output may alias an operand. Operands of different moduli
  // are an internal fault, and so is each case where FLINT would abort.
  static void mul(NmodPoly& out, const NmodPoly& a, const NmodPoly& b);
  static void sub(NmodPoly& out, const NmodPoly& a, const NmodPoly& b);
  // b nonzero with an invertible leading coefficient (a prime modulus).
  static void rem(NmodPoly& out, const NmodPoly& a, const NmodPoly& b);
  // Monic gcd over a prime modulus.
  static void gcd(NmodPoly& out, const NmodPoly& a, const NmodPoly& b);
  static void derivative(NmodPoly& out, const NmodPoly& a);
  // a nonzero, over a prime modulus.
  static void make_monic(NmodPoly& out, const NmodPoly& a);
  // The inverse of a modulo m (degree ≥ 1, prime modulus); false when a and
  // m are not coprime.
  static bool invmod(NmodPoly& out, const NmodPoly& a, const NmodPoly& m);
  // Quotient of the division by b (nonzero, invertible leading coefficient).
  static void div(NmodPoly& out, const NmodPoly& a, const NmodPoly& b);
  // a·b mod m and a^e mod m, for m nonzero with an invertible leading
  // coefficient.
  static void mulmod(NmodPoly& out, const NmodPoly& a, const NmodPoly& b, const NmodPoly& m);
  static void powmod(NmodPoly& out, const NmodPoly& a, std::uint64_t e, const NmodPoly& m);
  // x^e mod m for m of degree ≥ 1 over a prime modulus (through the
  // precomputed inverse of reversed m).
  static void powmod_x(NmodPoly& out, std::uint64_t e, const NmodPoly& m);

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

// Monic irreducible factors with their exponents, and the leading coefficient.
// FLINT factors only over prime moduli: factor() is the caller's to call with
// a prime modulus.
class NmodPolyFactor {
 public:
  static constexpr std::size_t kStorage = 32;

  NmodPolyFactor();
  NmodPolyFactor(NmodPolyFactor&& o) noexcept;
  NmodPolyFactor& operator=(NmodPolyFactor&& o) noexcept;
  NmodPolyFactor(const NmodPolyFactor&) = delete;
  NmodPolyFactor& operator=(const NmodPolyFactor&) = delete;
  ~NmodPolyFactor();

  // Fills the record from p (nonzero; a zero p is an internal fault) and
  // returns p's leading coefficient.
  std::uint64_t factor(const NmodPoly& p);
  std::int64_t count() const;
  // Factor i as a new polynomial of the factored modulus.
  NmodPoly factor_at(std::int64_t i) const;
  std::uint64_t exponent_at(std::int64_t i) const;

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
  std::uint64_t modulus_ = 0;
};

}  // namespace vortanix
