#pragma once
// Owning wrapper of one FLINT element of Q(x) kept as a reduced quotient of
// integer polynomials (fmpz_poly_q: numerator and denominator coprime, the
// denominator with a positive leading coefficient), opaque like FlintPoly.
// Copyable, since its users keep them in vectors; the in-place operations
// take their output first and allow it to alias an operand.
#include <cstddef>

#include "core/flint/poly.hpp"

namespace vortanix {

class FlintPolyQ {
 public:
  static constexpr std::size_t kStorage = 16;

  FlintPolyQ();  // 0
  FlintPolyQ(const FlintPolyQ& o);
  FlintPolyQ(FlintPolyQ&& o) noexcept;
  FlintPolyQ& operator=(const FlintPolyQ& o);
  FlintPolyQ& operator=(FlintPolyQ&& o) noexcept;
  ~FlintPolyQ();
  void swap(FlintPolyQ& o) noexcept;

  // p/1, already canonical.
  static FlintPolyQ from_poly(const FlintPoly& p);
  void set_poly(const FlintPoly& p);
  // num/den brought to lowest terms; a zero denominator is an internal fault.
  static FlintPolyQ from_fraction(const FlintPoly& num, const FlintPoly& den);

  bool is_zero() const;
  bool is_one() const;
  FlintPoly numerator() const;
  FlintPoly denominator() const;  // 1 for zero

  friend bool operator==(const FlintPolyQ& a, const FlintPolyQ& b);

  static void add(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b);
  static void sub(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b);
  static void mul(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b);
  static void neg(FlintPolyQ& out, const FlintPolyQ& a);
  // A zero divisor is an internal fault, never FLINT's abort.
  static void div(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b);

  // The fmpz_poly_q_struct; for core/flint/raw.hpp only.
  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

}  // namespace vortanix
