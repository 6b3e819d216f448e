#pragma once
// Owning value types over GMP and MPFR. Copies are deep; a moved-from value is
// a valid zero (BigInt, BigRat) or NaN (BigFloat) and may be reassigned. The
// integers and rationals are support's, shared with the e-graph engine.
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "support/bignum.hpp"

namespace vortanix {

using support::BigInt;
using support::BigRat;

// An MPFR value together with the precision the value was built with. `inner`
// carries its own precision as well; the two agree for values built here.
class BigFloat {
 public:
  static constexpr std::uint32_t kMaxPrec = 0x7FFFFFFFu;

  // The double rounded to nearest at `prec` bits. A precision of 0 or 2^31 and
  // above is an internal fault.
  BigFloat(double value, std::uint32_t prec);
  // Takes a copy of `value` at its own precision, recording `prec`.
  BigFloat(mpfr_srcptr value, std::uint32_t prec);
  BigFloat(const BigFloat& o);
  BigFloat(BigFloat&& o) noexcept;
  BigFloat& operator=(const BigFloat& o);
  BigFloat& operator=(BigFloat&& o) noexcept;
  ~BigFloat();

  mpfr_ptr inner() { return inner_; }
  mpfr_srcptr inner() const { return inner_; }
  std::uint32_t prec() const { return prec_; }

  bool is_nan() const { return mpfr_nan_p(inner_) != 0; }
  bool is_inf() const { return mpfr_inf_p(inner_) != 0; }
  bool is_zero() const { return mpfr_zero_p(inner_) != 0; }
  bool sign_bit() const { return mpfr_signbit(inner_) != 0; }
  // -1, 0 or 1; 0 for zeros and NaN.
  int sign() const;
  double to_double(mpfr_rnd_t rnd = MPFR_RNDN) const { return mpfr_get_d(inner_, rnd); }

  // The plain decimal text: 1 + ceil(p log10 2) significant digits, correctly
  // rounded ("1.5000000000000000", "5.0000000000000000e-1", "-0", "NaN", "inf").
  std::string to_decimal_string() const;
  // Exact base-16 text with every significant digit ("nan" for NaN).
  std::string to_hex_string() const;

  // Node equality: equal prec, then both NaN, or numerically equal with the
  // same sign of zero (so -0 and +0 stay distinct nodes).
  bool same_node_value(const BigFloat& o) const;

 private:
  mpfr_t inner_;
  std::uint32_t prec_;
};

}  // namespace vortanix
