#pragma once
// Owning wrapper of one FLINT rational (fmpq: two fmpz words, numerator and
// positive denominator), opaque like FlintInteger; copies only (a copy of
// two small words costs what a move would). The in-place operations
// take their output first and allow it to alias an operand.
#include <cstdint>

#include "core/kernel/number.hpp"

namespace vortanix {

class FlintRational {
 public:
  FlintRational();  // 0
  FlintRational(const FlintRational& o);
  FlintRational& operator=(const FlintRational& o);
  ~FlintRational();

  static FlintRational from_big_rat(const BigRat& v);
  BigRat to_big_rat() const;
  void set(const BigRat& v);
  // p/q for q ≥ 1 (else an internal fault).
  void set_fraction(std::int64_t p, std::uint64_t q);
  void zero();
  int sign() const;
  // FLINT's conversion (fmpq_get_d: toward zero when inexact).
  double to_double() const;
  enum class Round { nearest, up, down };
  // Correctly rounded through MPFR at 53 bits, so a directed bound is
  // rigorous.
  double to_double_rounded(Round r) const;

  static void add(FlintRational& out, const FlintRational& a, const FlintRational& b);
  static void sub(FlintRational& out, const FlintRational& a, const FlintRational& b);
  static void mul(FlintRational& out, const FlintRational& a, const FlintRational& b);
  // A zero divisor is an internal fault, never FLINT's abort.
  static void div(FlintRational& out, const FlintRational& a, const FlintRational& b);
  // a·2^e and a/2^e.
  static void mul_2exp(FlintRational& out, const FlintRational& a, std::uint64_t e);
  static void div_2exp(FlintRational& out, const FlintRational& a, std::uint64_t e);
  static void abs(FlintRational& out, const FlintRational& a);

  // The fmpq; for core/flint/raw.hpp only.
  void* storage() { return v_; }
  const void* storage() const { return v_; }

 private:
  std::int64_t v_[2];
};

}  // namespace vortanix
