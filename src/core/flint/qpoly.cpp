/*
 * Provides exact polynomial arithmetic over the rationals on top of FLINT's fmpq_poly, which keeps
 * integer numerators over one shared denominator. Builders take rationals, integers, an integer
 * polynomial or sample values, and the readers return either reduced coefficients or the raw
 * numerators with their denominator. Several methods work on the numerators alone, so their
 * results belong to the polynomial times its denominator. The arithmetic functions mostly forward
 * to FLINT after ruling out the zero divisors that would make it abort.
 */
#include "core/flint/qpoly.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_vec.h>

#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

FlintQPoly::FlintQPoly() {
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<fmpq_poly_struct*>(storage_));
  fmpq_poly_init(raw(*this));
}

// o's construction installed the abort handler already.
FlintQPoly::FlintQPoly(const FlintQPoly& o) {
  std::construct_at(reinterpret_cast<fmpq_poly_struct*>(storage_));
  fmpq_poly_init(raw(*this));
  fmpq_poly_set(raw(*this), raw(o));
}

// Leaves o as the zero polynomial, because the fresh value is swapped into it.
FlintQPoly::FlintQPoly(FlintQPoly&& o) noexcept {
  std::construct_at(reinterpret_cast<fmpq_poly_struct*>(storage_));
  fmpq_poly_init(raw(*this));
  fmpq_poly_swap(raw(*this), raw(o));
}

FlintQPoly& FlintQPoly::operator=(const FlintQPoly& o) {
  fmpq_poly_set(raw(*this), raw(o));
  return *this;
}

// The old value of this object moves into o and is not freed here; the self test merely skips a
// pointless swap.
FlintQPoly& FlintQPoly::operator=(FlintQPoly&& o) noexcept {
  if (this != &o) fmpq_poly_swap(raw(*this), raw(o));
  return *this;
}

FlintQPoly::~FlintQPoly() { fmpq_poly_clear(raw(*this)); }

void FlintQPoly::swap(FlintQPoly& o) noexcept { fmpq_poly_swap(raw(*this), raw(o)); }

// Zeros can be skipped because a fresh polynomial already reads 0 there. Each new denominator may
// force the stored numerators to be rescaled: after 1/2, adding 1/3 turns the numerators into 3
// and 2 over 6, which makes this costly for long inputs with varied denominators.
FlintQPoly FlintQPoly::from_rationals(std::span<const BigRat> coeffs) {
  flint::check_coeff_index(static_cast<std::int64_t>(coeffs.size()), "FlintQPoly::from_rationals");
  FlintQPoly out;
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    if (!coeffs[i].is_zero())
      fmpq_poly_set_coeff_mpq(raw(out), static_cast<slong>(i), coeffs[i].raw());
  return out;
}

FlintQPoly FlintQPoly::from_integers(std::span<const BigInt> coeffs) {
  flint::check_coeff_index(static_cast<std::int64_t>(coeffs.size()), "FlintQPoly::from_integers");
  FlintQPoly out;
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    if (!coeffs[i].is_zero())
      fmpq_poly_set_coeff_mpz(raw(out), static_cast<slong>(i), coeffs[i].raw());
  return out;
}

FlintQPoly FlintQPoly::from_flint_poly(const FlintPoly& p) {
  FlintQPoly out;
  fmpq_poly_set_fmpz_poly(raw(out), raw(p));
  return out;
}

// The sample points are 0, 1, ..., n - 1, hence distinct as the interpolation requires. The values
// 1, 2, 5 give x^2 + 1.
FlintQPoly FlintQPoly::interpolate_naturals(std::span<const BigInt> ys) {
  const auto n = static_cast<slong>(ys.size());
  flint::check_coeff_index(n, "FlintQPoly::interpolate_naturals");
  FlintQPoly out;
  fmpz* xs = _fmpz_vec_init(n);
  fmpz* vs = _fmpz_vec_init(n);
  for (slong i = 0; i < n; ++i) {
    fmpz_set_ui(xs + i, static_cast<ulong>(i));
    fmpz_set_mpz(vs + i, ys[static_cast<std::size_t>(i)].raw());
  }
  fmpq_poly_interpolate_fmpz_vec(raw(out), xs, vs, n);
  // FLINT's vectors have no destructor, so both are released by hand with the length they were
  // created with.
  _fmpz_vec_clear(xs, n);
  _fmpz_vec_clear(vs, n);
  return out;
}

FlintInteger FlintQPoly::denominator_integer() const {
  FlintInteger out;
  fmpz_set(raw(out), fmpq_poly_denref(raw(*this)));
  return out;
}

// The shared denominator is never zero, so looking at the numerators is enough. For x^2 + x^3/2
// they are 0, 0, 2, 1 and the result is 2.
std::int64_t FlintQPoly::valuation() const {
  const fmpq_poly_struct* q = raw(*this);
  const slong len = fmpq_poly_length(q);
  slong low = 0;
  while (low < len && fmpz_is_zero(fmpq_poly_numref(q) + low)) ++low;
  return low;
}

// The denominator is dropped, so a caller needing the rational value must fetch it separately. For
// x/2 + x^2/3 the numerators are 0, 3, 2 over 6, and n = 1 gives 3 + 2x.
FlintPoly FlintQPoly::numerator_shifted_right(std::int64_t n) const {
  flint::check_coeff_index(n, "FlintQPoly::numerator_shifted_right");
  const fmpq_poly_struct* q = raw(*this);
  const slong len = fmpq_poly_length(q);
  FlintPoly out;
  // A shift past the last term leaves nothing, and returning here keeps len - n positive for the
  // allocation below.
  if (n >= len) return out;
  // Reserving the final length once avoids regrowing the polynomial while the loop fills it from
  // the low end.
  fmpz_poly_fit_length(raw(out), len - n);
  for (slong i = n; i < len; ++i)
    fmpz_poly_set_coeff_fmpz(raw(out), i - n, fmpq_poly_numref(q) + i);
  return out;
}

std::int64_t FlintQPoly::length() const { return fmpq_poly_length(raw(*this)); }
std::int64_t FlintQPoly::degree() const { return fmpq_poly_degree(raw(*this)); }

bool FlintQPoly::is_one() const { return fmpq_poly_is_one(raw(*this)) != 0; }
void FlintQPoly::zero() { fmpq_poly_zero(raw(*this)); }

void FlintQPoly::set_coeff(std::int64_t i, const BigRat& c) {
  flint::check_coeff_index(i, "FlintQPoly::set_coeff");
  fmpq_poly_set_coeff_mpq(raw(*this), static_cast<slong>(i), c.raw());
}

// An index outside the stored range, negative ones included, gives 0 and not a fault.
BigRat FlintQPoly::coeff(std::int64_t i) const {
  BigRat out;
  if (i >= 0 && i < length()) fmpq_poly_get_coeff_mpq(out.raw(), raw(*this), static_cast<slong>(i));
  return out;
}

void FlintQPoly::set_coeff(std::int64_t i, const FlintRational& c) {
  flint::check_coeff_index(i, "FlintQPoly::set_coeff");
  fmpq_poly_set_coeff_fmpq(raw(*this), static_cast<slong>(i), raw(c));
}

// Unlike coeff, a negative index is a fault here. An index past the length is left to FLINT, which
// returns 0.
void FlintQPoly::get_coeff(FlintRational& out, std::int64_t i) const {
  if (i < 0) internal_fault("FlintQPoly::get_coeff: negative index");
  fmpq_poly_get_coeff_fmpq(raw(out), raw(*this), static_cast<slong>(i));
}

// A single fraction is reused for all coefficients. The caller's span sets how many are read, so a
// span shorter than the polynomial drops the high terms without notice.
void FlintQPoly::coeffs_to_double(std::span<double> out) const {
  fmpq_t c;
  fmpq_init(c);
  for (std::size_t i = 0; i < out.size(); ++i) {
    fmpq_poly_get_coeff_fmpq(c, raw(*this), static_cast<slong>(i));
    out[i] = fmpq_get_d(c);
  }
  fmpq_clear(c);
}

void FlintQPoly::set_coeff_integral_double(std::int64_t i, double v) {
  flint::check_coeff_index(i, "FlintQPoly::set_coeff_integral_double");
  // The finiteness test is needed because an infinity equals its own rint and would otherwise pass
  // as integral.
  if (!std::isfinite(v) || std::rint(v) != v)
    internal_fault("FlintQPoly::set_coeff_integral_double: value not integral");
  // A word when it fits, as the hot callers' values do: no temporary fmpz.
  if (std::fabs(v) < 0x1p62) {
    // Below 2^62 in absolute value the integral double fits a signed 64-bit word, so the cast is
    // exact.
    fmpq_poly_set_coeff_si(raw(*this), static_cast<slong>(i), static_cast<slong>(v));
    return;
  }
  // Larger values, such as 2^70, do not fit a word and go through an arbitrary-size integer, again
  // without rounding.
  FlintInteger k;
  fmpz_set_d(raw(k), v);
  fmpq_poly_set_coeff_fmpz(raw(*this), static_cast<slong>(i), raw(k));
}

// Sums the absolute numerators as integers and divides by the shared denominator once at the end.
// For 1/2 - x/3 the numerators are 3 and -2 over 6, so from = 0 gives 5/6 and from = 1 gives 2/6,
// reduced to 1/3. A negative from counts as 0, and one past the last term gives 0.
void FlintQPoly::abs_coeff_sum(FlintRational& out, std::int64_t from) const {
  const fmpq_poly_struct* p = raw(*this);
  FlintInteger s;
  const fmpz* c = fmpq_poly_numref(p);
  for (slong k = from < 0 ? 0 : from; k < fmpq_poly_length(p); ++k)
    if (fmpz_sgn(c + k) >= 0)
      fmpz_add(raw(s), raw(s), c + k);
    else
      fmpz_sub(raw(s), raw(s), c + k);
  fmpq_set_fmpz_frac(raw(out), raw(s), fmpq_poly_denref(p));
}

// Each coefficient is reduced on its own here, whereas numerator_coefficients keeps the shared
// scale. For 1/2 + x/3 this gives 1/2 and 1/3, and the other gives 3 and 2 to be read over
// denominator() = 6.
std::vector<BigRat> FlintQPoly::coefficients() const {
  std::vector<BigRat> out(static_cast<std::size_t>(length()));
  for (std::size_t i = 0; i < out.size(); ++i)
    fmpq_poly_get_coeff_mpq(out[i].raw(), raw(*this), static_cast<slong>(i));
  return out;
}

std::vector<BigInt> FlintQPoly::numerator_coefficients() const {
  std::vector<BigInt> out(static_cast<std::size_t>(length()));
  const fmpz* c = fmpq_poly_numref(raw(*this));
  for (std::size_t i = 0; i < out.size(); ++i) fmpz_get_mpz(out[i].raw(), c + i);
  return out;
}

BigInt FlintQPoly::denominator() const {
  BigInt out;
  fmpz_get_mpz(out.raw(), fmpq_poly_denref(raw(*this)));
  return out;
}

std::uint64_t FlintQPoly::numerator_coeff_mod(std::int64_t i, std::uint64_t p) const {
  if (i < 0 || i >= length() || p == 0)
    internal_fault("FlintQPoly::numerator_coeff_mod: index or modulus out of range");
  // Floor division keeps the remainder in 0 ... p - 1 for negative numerators as well: -3 modulo 7
  // gives 4.
  return fmpz_fdiv_ui(fmpq_poly_numref(raw(*this)) + i, p);
}

// A result of 0 means that p divides the denominator, so the polynomial cannot be reduced modulo p
// as it stands.
std::uint64_t FlintQPoly::denominator_mod(std::uint64_t p) const {
  if (p == 0) internal_fault("FlintQPoly::denominator_mod: zero modulus");
  return fmpz_fdiv_ui(fmpq_poly_denref(raw(*this)), p);
}

// Comparing the stored numerators and denominator is enough, since FLINT keeps them without a
// common factor and the denominator positive.
bool operator==(const FlintQPoly& a, const FlintQPoly& b) {
  return fmpq_poly_equal(raw(a), raw(b)) != 0;
}

void FlintQPoly::add(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  fmpq_poly_add(raw(out), raw(a), raw(b));
}

void FlintQPoly::sub(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  fmpq_poly_sub(raw(out), raw(a), raw(b));
}

void FlintQPoly::mul(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  fmpq_poly_mul(raw(out), raw(a), raw(b));
}

void FlintQPoly::neg(FlintQPoly& out, const FlintQPoly& a) { fmpq_poly_neg(raw(out), raw(a)); }

void FlintQPoly::scalar_mul(FlintQPoly& out, const FlintQPoly& a, const BigInt& c) {
  fmpq_poly_scalar_mul_mpz(raw(out), raw(a), c.raw());
}

void FlintQPoly::scalar_mul(FlintQPoly& out, const FlintQPoly& a, const BigRat& c) {
  fmpq_poly_scalar_mul_mpq(raw(out), raw(a), c.raw());
}

void FlintQPoly::scalar_div(FlintQPoly& out, const FlintQPoly& a, const BigInt& c) {
  if (c.is_zero()) internal_fault("FlintQPoly::scalar_div: division by zero");
  fmpq_poly_scalar_div_mpz(raw(out), raw(a), c.raw());
}

void FlintQPoly::scalar_div(FlintQPoly& out, const FlintQPoly& a, const FlintInteger& c) {
  if (c.is_zero()) internal_fault("FlintQPoly::scalar_div: division by zero");
  fmpq_poly_scalar_div_fmpz(raw(out), raw(a), raw(c));
}

// Gives only the quotient q of a = q * b + r, and rem gives r. When both are needed, the first
// call must not write over a or b.
void FlintQPoly::div(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  if (b.is_zero()) internal_fault("FlintQPoly::div: division by zero");
  fmpq_poly_div(raw(out), raw(a), raw(b));
}

void FlintQPoly::rem(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  if (b.is_zero()) internal_fault("FlintQPoly::rem: division by zero");
  fmpq_poly_rem(raw(out), raw(a), raw(b));
}

void FlintQPoly::gcd(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  fmpq_poly_gcd(raw(out), raw(a), raw(b));
}

// Only clashes among the three outputs are tested. Keeping them distinct from a and b remains the
// caller's duty.
void FlintQPoly::xgcd(FlintQPoly& g, FlintQPoly& s, FlintQPoly& t, const FlintQPoly& a,
                      const FlintQPoly& b) {
  if (&g == &s || &g == &t || &s == &t) internal_fault("FlintQPoly::xgcd: aliased outputs");
  fmpq_poly_xgcd(raw(g), raw(s), raw(t), raw(a), raw(b));
}

void FlintQPoly::compose(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b) {
  fmpq_poly_compose(raw(out), raw(a), raw(b));
}

void FlintQPoly::shift_left(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  flint::check_coeff_index(n, "FlintQPoly::shift_left");
  fmpq_poly_shift_left(raw(out), raw(a), static_cast<slong>(n));
}

// FLINT writes the result into its own fraction type, so a temporary is converted to BigRat and
// cleared before returning.
BigRat FlintQPoly::resultant(const FlintQPoly& a, const FlintQPoly& b) {
  fmpq_t r;
  fmpq_init(r);
  fmpq_poly_resultant(r, raw(a), raw(b));
  BigRat out;
  fmpq_get_mpq(out.raw(), r);
  fmpq_clear(r);
  return out;
}

bool FlintQPoly::is_squarefree() const { return fmpq_poly_is_squarefree(raw(*this)) != 0; }

}  // namespace vortanix
