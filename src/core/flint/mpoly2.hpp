#pragma once
// Integer polynomials in two variables x0 > x1 (lexicographic) over one
// process-wide FLINT context, made once and never written again: unlike
// FlintMPoly, a value carries no context handle, so copies and temporaries
// in hot loops cost no reference count. Opaque like FlintPoly; copyable.
// Operations FLINT may fail or abort on return an absent value instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"

namespace vortanix {

class FlintMPoly2 {
 public:
  static constexpr std::size_t kStorage = 40;

  FlintMPoly2();  // zero
  FlintMPoly2(const FlintMPoly2& o);
  FlintMPoly2(FlintMPoly2&& o) noexcept;
  FlintMPoly2& operator=(const FlintMPoly2& o);
  FlintMPoly2& operator=(FlintMPoly2&& o) noexcept;
  ~FlintMPoly2();
  void swap(FlintMPoly2& o) noexcept;

  static FlintMPoly2 one();
  static FlintMPoly2 constant(const FlintInteger& c);
  // Dense in x0: entry i is the coefficient of x0^i, a polynomial in x1.
  static FlintMPoly2 from_x0_coefficients(std::span<const FlintPoly> d);
  // p(x1), free of x0.
  static FlintMPoly2 from_x1_poly(const FlintPoly& p);

  // The coefficient of x0^e0·x1^e1 := c; an exponent beyond the size cap is
  // an internal fault.
  void set_coeff(std::uint64_t e0, std::uint64_t e1, const FlintInteger& c);

  std::int64_t length() const;
  bool is_zero() const;
  // Degree in x0 or x1 (var 0 or 1; another is an internal fault); -1 for zero.
  std::int64_t degree(unsigned var) const;
  // Term i in FLINT's (descending) order; an index out of range is an
  // internal fault. The coefficient modulo p ≥ 1 (a zero modulus is an
  // internal fault) without a copy.
  FlintInteger term_coeff(std::int64_t i) const;
  std::uint64_t term_coeff_mod(std::int64_t i, std::uint64_t p) const;
  void term_exponents(std::int64_t i, std::uint64_t& e0, std::uint64_t& e1) const;
  std::vector<FlintPoly> x0_coefficients() const;

  // p(x0 + h) (Horner's rule on the dense form) and p(x1 + s).
  FlintMPoly2 shift_x0(std::int64_t h) const;
  FlintMPoly2 shift_x1(std::int64_t s) const;

  friend bool operator==(const FlintMPoly2& a, const FlintMPoly2& b);
  friend FlintMPoly2 operator+(const FlintMPoly2& a, const FlintMPoly2& b);
  friend FlintMPoly2 operator-(const FlintMPoly2& a, const FlintMPoly2& b);
  friend FlintMPoly2 operator*(const FlintMPoly2& a, const FlintMPoly2& b);
  FlintMPoly2 operator-() const;

  // FLINT's general gcd and its subresultant one; absent when FLINT reports
  // failure.
  static std::optional<FlintMPoly2> gcd(const FlintMPoly2& a, const FlintMPoly2& b);
  static std::optional<FlintMPoly2> gcd_subresultant(const FlintMPoly2& a, const FlintMPoly2& b);
  // The quotient when b divides a; absent otherwise and for b = 0.
  static std::optional<FlintMPoly2> divides(const FlintMPoly2& a, const FlintMPoly2& b);
  // a^e; absent when FLINT fails or when a degree of the result would pass
  // the size cap.
  static std::optional<FlintMPoly2> pow(const FlintMPoly2& a, std::uint64_t e);

  // The fmpz_mpoly_struct; for core/flint's own files only.
  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

}  // namespace vortanix
