#pragma once
// The rational steps of a sparse division whose coefficients are integers
// over one denominator per polynomial (the S-pair proof over Q): a summand
// stream contributes num·k/den for each of its integers k, and the products
// that meet at one monomial are summed without reducing until the sum is
// read. FLINT's rationals keep word-size numerators and denominators inline
// and reduce them with single-word gcds. No FLINT header is needed to call
// these, and no input reaches a FLINT abort.
#include <span>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/rational.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// Rationals as integers over their positive common denominator (the lcm of
// theirs): ints()[t] / den() is coefficient t.
class OverCommonDenominator {
 public:
  explicit OverCommonDenominator(std::span<const FlintRational> coefs);
  const FlintInteger* ints() const { return ints_.data(); }
  const FlintInteger& den() const { return den_; }

 private:
  std::vector<FlintInteger> ints_;
  FlintInteger den_;
};

// A stream's multiplier c over its polynomial's denominator d:
// num := numerator of c, den := denominator of c · d.
void set_multiplier(FlintInteger& num, FlintInteger& den, const FlintRational& c,
                    const FlintInteger& d);

// The sum of a monomial's products num·k/den.
class ProductSum {
 public:
  // The first product of a monomial (set, not added), then the others: a
  // denominator equal to the sum's is added over it, another one by cross
  // multiplication.
  void set(const FlintInteger& num, const FlintInteger& k, const FlintInteger& den);
  void add(const FlintInteger& num, const FlintInteger& k, const FlintInteger& den);
  bool is_zero() const;
  // In lowest terms, once the monomial's products are all in.
  void canonicalise();
  // The sum, in lowest terms after canonicalise.
  const FlintRational& value() const { return c_; }
  // c := −c / lc, the multiplier that cancels the monomial with a divisor
  // of leading coefficient lc (a zero lc is an internal fault).
  void negate_div(const FlintRational& lc);

 private:
  FlintRational c_;
  FlintInteger t_;
};

}  // namespace vortanix::flint
