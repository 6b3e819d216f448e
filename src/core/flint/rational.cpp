/*
 * Implements an owning rational value directly on FLINT's fmpq calls, with the two words inside
 * the object serving as the fmpq itself. Constructors initialise those words and the destructor
 * clears them, so every operation in between can assume a live fmpq. Conversions go through GMP
 * rationals, or through MPFR where the rounding direction matters, and zero denominators are
 * stopped before FLINT sees them.
 */
#include "core/flint/rational.hpp"

#include <mpfr.h>

#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

// The object's two 64-bit words are used as an fmpq, so the sizes must agree exactly.
static_assert(sizeof(fmpq) == 2 * sizeof(std::int64_t));

FlintRational::FlintRational() {
  flint::install_abort_handler();
  fmpq_init(raw(*this));
}

// o's construction installed the abort handler already.
FlintRational::FlintRational(const FlintRational& o) {
  fmpq_init(raw(*this));
  fmpq_set(raw(*this), raw(o));
}

FlintRational& FlintRational::operator=(const FlintRational& o) {
  fmpq_set(raw(*this), raw(o));
  return *this;
}

FlintRational::~FlintRational() { fmpq_clear(raw(*this)); }

FlintRational FlintRational::from_big_rat(const BigRat& v) {
  FlintRational out;
  out.set(v);
  return out;
}

BigRat FlintRational::to_big_rat() const {
  BigRat out;
  fmpq_get_mpq(out.raw(), raw(*this));
  return out;
}

void FlintRational::set(const BigRat& v) { fmpq_set_mpq(raw(*this), v.raw()); }

// The fraction is reduced on the way in: p = 6, q = 4 is stored as 3/2.
void FlintRational::set_fraction(std::int64_t p, std::uint64_t q) {
  if (q == 0) internal_fault("FlintRational::set_fraction: zero denominator");
  fmpq_set_si(raw(*this), static_cast<slong>(p), static_cast<ulong>(q));
}

void FlintRational::zero() { fmpq_zero(raw(*this)); }
int FlintRational::sign() const { return fmpq_sgn(raw(*this)); }
double FlintRational::to_double() const { return fmpq_get_d(raw(*this)); }

// For 1/3, down and up give the two neighbouring doubles that enclose it.
double FlintRational::to_double_rounded(Round dir) const {
  const mpfr_rnd_t rnd = dir == Round::up ? MPFR_RNDU : dir == Round::down ? MPFR_RNDD : MPFR_RNDN;
  mpfr_t r;
  mpfr_init2(r, 53);
  fmpq_get_mpfr(r, raw(*this), rnd);
  // Reusing rnd keeps the bound on the requested side even outside double's exponent range: a huge
  // positive value becomes infinity with up, but the largest finite double with down.
  const double d = mpfr_get_d(r, rnd);
  mpfr_clear(r);
  return d;
}

void FlintRational::add(FlintRational& out, const FlintRational& a, const FlintRational& b) {
  fmpq_add(raw(out), raw(a), raw(b));
}
void FlintRational::sub(FlintRational& out, const FlintRational& a, const FlintRational& b) {
  fmpq_sub(raw(out), raw(a), raw(b));
}
void FlintRational::mul(FlintRational& out, const FlintRational& a, const FlintRational& b) {
  fmpq_mul(raw(out), raw(a), raw(b));
}
void FlintRational::div(FlintRational& out, const FlintRational& a, const FlintRational& b) {
  if (fmpq_is_zero(raw(b))) internal_fault("FlintRational::div: division by zero");
  fmpq_div(raw(out), raw(a), raw(b));
}
// The result stays in lowest terms: 3/4 with e = 3 gives 6/1.
void FlintRational::mul_2exp(FlintRational& out, const FlintRational& a, std::uint64_t e) {
  fmpq_mul_2exp(raw(out), raw(a), static_cast<ulong>(e));
}
void FlintRational::div_2exp(FlintRational& out, const FlintRational& a, std::uint64_t e) {
  fmpq_div_2exp(raw(out), raw(a), static_cast<ulong>(e));
}
void FlintRational::abs(FlintRational& out, const FlintRational& a) { fmpq_abs(raw(out), raw(a)); }

}  // namespace vortanix
