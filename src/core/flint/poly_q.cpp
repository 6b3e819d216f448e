/*
 * Implements exact arithmetic on rational functions by forwarding to FLINT's fmpz_poly_q, whose
 * struct lives inside the object's own byte array. Values come in as integer polynomials, and
 * copies of the two parts go back out the same way. Code that writes the numerator and denominator
 * directly has to leave the pair in canonical form, because equality compares the parts as they
 * stand. Zero denominators and divisors are caught as internal faults before FLINT sees them.
 */
#include "core/flint/poly_q.hpp"

#include <memory>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_poly_q.h>

#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {

// The header reserves the bytes without knowing FLINT's type, so a size mismatch has to stop the
// build here instead of overrunning storage_.
static_assert(sizeof(fmpz_poly_q_struct) == FlintPolyQ::kStorage);

fmpz_poly_q_struct* rawq(FlintPolyQ& q) { return flint::as<fmpz_poly_q_struct>(q); }
const fmpz_poly_q_struct* rawq(const FlintPolyQ& q) { return flint::as<fmpz_poly_q_struct>(q); }

}  // namespace

FlintPolyQ::FlintPolyQ() {
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<fmpz_poly_q_struct*>(storage_));
  fmpz_poly_q_init(rawq(*this));
}

// o's construction installed the abort handler already.
FlintPolyQ::FlintPolyQ(const FlintPolyQ& o) {
  std::construct_at(reinterpret_cast<fmpz_poly_q_struct*>(storage_));
  fmpz_poly_q_init(rawq(*this));
  fmpz_poly_q_set(rawq(*this), rawq(o));
}

// Starts as 0 and then swaps, so o is left holding 0 and can still be assigned to or destroyed.
FlintPolyQ::FlintPolyQ(FlintPolyQ&& o) noexcept {
  std::construct_at(reinterpret_cast<fmpz_poly_q_struct*>(storage_));
  fmpz_poly_q_init(rawq(*this));
  fmpz_poly_q_swap(rawq(*this), rawq(o));
}

FlintPolyQ& FlintPolyQ::operator=(const FlintPolyQ& o) {
  fmpz_poly_q_set(rawq(*this), rawq(o));
  return *this;
}

// After the swap o owns the previous value of this object, which is released when o is next
// overwritten or destroyed.
FlintPolyQ& FlintPolyQ::operator=(FlintPolyQ&& o) noexcept {
  if (this != &o) fmpz_poly_q_swap(rawq(*this), rawq(o));
  return *this;
}

FlintPolyQ::~FlintPolyQ() { fmpz_poly_q_clear(rawq(*this)); }

void FlintPolyQ::swap(FlintPolyQ& o) noexcept { fmpz_poly_q_swap(rawq(*this), rawq(o)); }

FlintPolyQ FlintPolyQ::from_poly(const FlintPoly& p) {
  FlintPolyQ out;
  out.set_poly(p);
  return out;
}

// No canonicalisation is needed, since 1 is coprime to any numerator and has a positive leading
// coefficient. The denominator must still be written, or an object that held 1/x would keep x
// below p.
void FlintPolyQ::set_poly(const FlintPoly& p) {
  fmpz_poly_set(fmpz_poly_q_numref(rawq(*this)), raw(p));
  fmpz_poly_one(fmpz_poly_q_denref(rawq(*this)));
}

// The parts are copied in raw, so they may share a factor or have the wrong sign until the
// canonicalise call. For example (x^2 - 1)/(2 - 2x) becomes (-x - 1)/2.
FlintPolyQ FlintPolyQ::from_fraction(const FlintPoly& num, const FlintPoly& den) {
  if (den.is_zero()) internal_fault("FlintPolyQ::from_fraction: zero denominator");
  FlintPolyQ out;
  fmpz_poly_set(fmpz_poly_q_numref(rawq(out)), raw(num));
  fmpz_poly_set(fmpz_poly_q_denref(rawq(out)), raw(den));
  fmpz_poly_q_canonicalise(rawq(out));
  return out;
}

bool FlintPolyQ::is_zero() const { return fmpz_poly_q_is_zero(rawq(*this)) != 0; }
bool FlintPolyQ::is_one() const { return fmpz_poly_q_is_one(rawq(*this)) != 0; }

FlintPoly FlintPolyQ::numerator() const {
  FlintPoly out;
  fmpz_poly_set(raw(out), fmpz_poly_q_numref(rawq(*this)));
  return out;
}

FlintPoly FlintPolyQ::denominator() const {
  FlintPoly out;
  fmpz_poly_set(raw(out), fmpz_poly_q_denref(rawq(*this)));
  return out;
}

bool operator==(const FlintPolyQ& a, const FlintPolyQ& b) {
  return fmpz_poly_q_equal(rawq(a), rawq(b)) != 0;
}

void FlintPolyQ::add(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b) {
  fmpz_poly_q_add(rawq(out), rawq(a), rawq(b));
}

void FlintPolyQ::sub(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b) {
  fmpz_poly_q_sub(rawq(out), rawq(a), rawq(b));
}

void FlintPolyQ::mul(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b) {
  fmpz_poly_q_mul(rawq(out), rawq(a), rawq(b));
}

void FlintPolyQ::neg(FlintPolyQ& out, const FlintPolyQ& a) {
  fmpz_poly_q_neg(rawq(out), rawq(a));
}

void FlintPolyQ::div(FlintPolyQ& out, const FlintPolyQ& a, const FlintPolyQ& b) {
  if (b.is_zero()) internal_fault("FlintPolyQ::div: division by zero");
  fmpz_poly_q_div(rawq(out), rawq(a), rawq(b));
}

}  // namespace vortanix
