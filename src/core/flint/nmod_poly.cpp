/*
 * Computes with polynomials over the integers modulo a word-size number and factors them, with
 * FLINT doing the work on structs kept inside the objects. Coefficients enter singly, already
 * reduced, or in bulk from rational polynomials, which fails when a denominator has no inverse.
 * The static operations write into a caller's polynomial and require equal moduli, so a mismatch
 * is an internal fault rather than a wrong result. A factorization keeps the modulus of its input,
 * which it needs later to hand factors out as polynomials.
 */
#include "core/flint/nmod_poly.hpp"

#include <memory>
#include <string>
#include <utility>

#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/ulong_extras.h>

#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

NmodPoly::NmodPoly(std::uint64_t modulus) {
  flint::install_abort_handler();
  if (modulus < 2) internal_fault("NmodPoly: modulus below 2");
  // Starts the FLINT struct's lifetime in the raw byte array; the init call then fills it.
  std::construct_at(reinterpret_cast<nmod_poly_struct*>(storage_));
  nmod_poly_init(raw(*this), modulus);
}

NmodPoly::NmodPoly(NmodPoly&& o) noexcept {
  std::construct_at(reinterpret_cast<nmod_poly_struct*>(storage_));
  // The modulus has to be set here, since nmod_poly_swap leaves the modulus records where they
  // are.
  nmod_poly_init(raw(*this), o.modulus());
  nmod_poly_swap(raw(*this), raw(o));
}

NmodPoly& NmodPoly::operator=(NmodPoly&& o) noexcept {
  // The whole struct, modulus record included (nmod_poly_swap keeps them).
  if (this != &o) {
    std::swap(*raw(*this), *raw(o));
    // After the swap o holds this object's former value and modulus; clearing it leaves a zero
    // polynomial over that modulus.
    nmod_poly_zero(raw(o));
  }
  return *this;
}

NmodPoly::~NmodPoly() { nmod_poly_clear(raw(*this)); }

NmodPoly NmodPoly::clone() const {
  NmodPoly out(modulus());
  nmod_poly_set(raw(out), raw(*this));
  return out;
}

std::uint64_t NmodPoly::modulus() const { return nmod_poly_modulus(raw(*this)); }
std::int64_t NmodPoly::degree() const { return nmod_poly_degree(raw(*this)); }
std::int64_t NmodPoly::length() const { return nmod_poly_length(raw(*this)); }

std::uint64_t NmodPoly::get_coeff(std::int64_t i) const {
  if (i < 0 || i >= length()) return 0;
  return nmod_poly_get_coeff_ui(raw(*this), i);
}

void NmodPoly::set_coeff(std::int64_t i, std::uint64_t v) {
  flint::check_coeff_index(i, "NmodPoly::set_coeff");
  if (v >= modulus()) internal_fault("NmodPoly::set_coeff: value not reduced");
  nmod_poly_set_coeff_ui(raw(*this), i, v);
}

bool operator==(const NmodPoly& a, const NmodPoly& b) {
  // Different moduli compare unequal here, while the arithmetic treats them as an internal fault.
  return a.modulus() == b.modulus() && nmod_poly_equal(raw(a), raw(b)) != 0;
}

NmodPoly operator*(const NmodPoly& a, const NmodPoly& b) {
  if (a.modulus() != b.modulus()) internal_fault("NmodPoly: operands of different moduli");
  NmodPoly out(a.modulus());
  nmod_poly_mul(raw(out), raw(a), raw(b));
  return out;
}

namespace {
void same_modulus(const NmodPoly& a, const NmodPoly& b) {
  if (a.modulus() != b.modulus()) internal_fault("NmodPoly: operands of different moduli");
}
}  // namespace

bool NmodPoly::is_one() const { return nmod_poly_is_one(raw(*this)) != 0; }
void NmodPoly::zero() { nmod_poly_zero(raw(*this)); }

void NmodPoly::set(const NmodPoly& o) {
  same_modulus(*this, o);
  nmod_poly_set(raw(*this), raw(o));
}

// Reduces the integer numerators alone and ignores the common denominator: (3x + 1)/2 modulo 5
// gives 3x + 1. Floor division keeps residues of negative numerators in [0, n), so -1 becomes 4. A
// leading numerator divisible by n lowers the degree.
void NmodPoly::set_numerator_mod(const FlintQPoly& q) {
  const fmpq_poly_struct* f = raw(q);
  const slong len = fmpq_poly_length(f);
  const mp_limb_t n = modulus();
  nmod_poly_zero(raw(*this));
  for (slong i = 0; i < len; ++i)
    nmod_poly_set_coeff_ui(raw(*this), i, fmpz_fdiv_ui(fmpq_poly_numref(f) + i, n));
}

// One denominator serves the whole polynomial, so it is inverted once: for (3x + 1)/2 modulo 5 the
// inverse of 2 is 3, and the result is 4x + 3. Both failure returns come before the output is
// cleared, so the old value survives them.
bool NmodPoly::set_reduced(const FlintQPoly& q) {
  const fmpq_poly_struct* f = raw(q);
  nmod_poly_struct* out = raw(*this);
  const mp_limb_t n = modulus();
  const mp_limb_t den = fmpz_fdiv_ui(fmpq_poly_denref(f), n);
  if (den == 0) return false;
  mp_limb_t inv = 0;
  // With a composite modulus a nonzero denominator can still lack an inverse, as 2 does modulo 6.
  if (n_gcdinv(&inv, den, n) != 1) return false;
  nmod_poly_zero(out);
  const slong len = fmpq_poly_length(f);
  for (slong i = 0; i < len; ++i) {
    const mp_limb_t c = fmpz_fdiv_ui(fmpq_poly_numref(f) + i, n);
    if (c != 0) nmod_poly_set_coeff_ui(out, i, n_mulmod2_preinv(c, inv, out->mod.n, out->mod.ninv));
  }
  return true;
}

// Here each coefficient has its own denominator and needs its own inverse: {1/2, 3} modulo 7 gives
// 3x + 4. The old value is cleared first, so after false the polynomial holds only the
// coefficients before the failing one.
bool NmodPoly::set_reduced(std::span<const BigRat> coeffs) {
  flint::check_coeff_index(static_cast<std::int64_t>(coeffs.size()), "NmodPoly::set_coeff");
  nmod_poly_struct* out = raw(*this);
  const mp_limb_t n = modulus();
  nmod_poly_zero(out);
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    const BigRat& c = coeffs[i];
    const mp_limb_t den = mpz_fdiv_ui(mpq_denref(c.raw()), n);
    mp_limb_t inv = 0;
    if (den == 0 || n_gcdinv(&inv, den, n) != 1) return false;
    const mp_limb_t num = mpz_fdiv_ui(mpq_numref(c.raw()), n);
    nmod_poly_set_coeff_ui(out, static_cast<slong>(i), nmod_mul(num, inv, out->mod));
  }
  return true;
}

// Writes into an existing polynomial, so a loop can reuse its buffer where operator* builds a new
// one.
void NmodPoly::mul(NmodPoly& out, const NmodPoly& a, const NmodPoly& b) {
  same_modulus(a, b);
  same_modulus(out, a);
  nmod_poly_mul(raw(out), raw(a), raw(b));
}

void NmodPoly::sub(NmodPoly& out, const NmodPoly& a, const NmodPoly& b) {
  same_modulus(a, b);
  same_modulus(out, a);
  nmod_poly_sub(raw(out), raw(a), raw(b));
}

void NmodPoly::rem(NmodPoly& out, const NmodPoly& a, const NmodPoly& b) {
  same_modulus(a, b);
  same_modulus(out, a);
  if (b.is_zero()) internal_fault("NmodPoly::rem: division by zero");
  nmod_poly_rem(raw(out), raw(a), raw(b));
}

void NmodPoly::gcd(NmodPoly& out, const NmodPoly& a, const NmodPoly& b) {
  same_modulus(a, b);
  same_modulus(out, a);
  nmod_poly_gcd(raw(out), raw(a), raw(b));
}

void NmodPoly::derivative(NmodPoly& out, const NmodPoly& a) {
  same_modulus(out, a);
  nmod_poly_derivative(raw(out), raw(a));
}

void NmodPoly::make_monic(NmodPoly& out, const NmodPoly& a) {
  same_modulus(out, a);
  if (a.is_zero()) internal_fault("NmodPoly::make_monic: zero polynomial");
  nmod_poly_make_monic(raw(out), raw(a));
}

// False means a and m share a factor, so no inverse exists.
bool NmodPoly::invmod(NmodPoly& out, const NmodPoly& a, const NmodPoly& m) {
  same_modulus(a, m);
  same_modulus(out, a);
  if (m.length() < 2) internal_fault("NmodPoly::invmod: modulus of degree below 1");
  return nmod_poly_invmod(raw(out), raw(a), raw(m)) != 0;
}

void NmodPoly::div(NmodPoly& out, const NmodPoly& a, const NmodPoly& b) {
  same_modulus(a, b);
  same_modulus(out, a);
  if (b.is_zero()) internal_fault("NmodPoly::div: division by zero");
  nmod_poly_div(raw(out), raw(a), raw(b));
}

void NmodPoly::mulmod(NmodPoly& out, const NmodPoly& a, const NmodPoly& b, const NmodPoly& m) {
  same_modulus(a, b);
  same_modulus(a, m);
  same_modulus(out, a);
  if (m.is_zero()) internal_fault("NmodPoly::mulmod: zero modulus polynomial");
  nmod_poly_mulmod(raw(out), raw(a), raw(b), raw(m));
}

void NmodPoly::powmod(NmodPoly& out, const NmodPoly& a, std::uint64_t e, const NmodPoly& m) {
  same_modulus(a, m);
  same_modulus(out, a);
  if (m.is_zero()) internal_fault("NmodPoly::powmod: zero modulus polynomial");
  nmod_poly_powmod_ui_binexp(raw(out), raw(a), static_cast<ulong>(e), raw(m));
}

void NmodPoly::powmod_x(NmodPoly& out, std::uint64_t e, const NmodPoly& m) {
  same_modulus(out, m);
  if (m.length() < 2) internal_fault("NmodPoly::powmod_x: modulus of degree below 1");
  // FLINT's preinv power wants the inverse power series of m reversed, so each reduction
  // multiplies instead of dividing. For m = x^2 + 3x + 2 modulo 7, len is 3, the reversal is 1 +
  // 3x + 2x^2 and its inverse to three terms is 1 + 4x. The reversal's constant term is m's
  // leading coefficient, which must be invertible.
  NmodPoly inv(m.modulus());
  const slong len = raw(m)->length;
  nmod_poly_reverse(raw(inv), raw(m), len);
  nmod_poly_inv_series(raw(inv), raw(inv), len);
  nmod_poly_powmod_x_ui_preinv(raw(out), static_cast<ulong>(e), raw(m), raw(inv));
}

NmodPolyFactor::NmodPolyFactor() {
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<nmod_poly_factor_struct*>(storage_));
  nmod_poly_factor_init(raw(*this));
}

NmodPolyFactor::NmodPolyFactor(NmodPolyFactor&& o) noexcept : NmodPolyFactor() {
  nmod_poly_factor_swap(raw(*this), raw(o));
  // The modulus must travel with the list, or factor_at would build its result over the wrong one.
  std::swap(modulus_, o.modulus_);
}

NmodPolyFactor& NmodPolyFactor::operator=(NmodPolyFactor&& o) noexcept {
  if (this != &o) {
    nmod_poly_factor_swap(raw(*this), raw(o));
    std::swap(modulus_, o.modulus_);
  }
  return *this;
}

NmodPolyFactor::~NmodPolyFactor() { nmod_poly_factor_clear(raw(*this)); }

// Returns the leading coefficient and stores monic factors: 2x^2 + 3 modulo 5 returns 2 and stores
// x + 1 and x + 4, each with exponent 1.
std::uint64_t NmodPolyFactor::factor(const NmodPoly& p) {
  if (p.length() == 0) internal_fault("NmodPolyFactor: cannot factor the zero polynomial");
  modulus_ = p.modulus();
  return nmod_poly_factor(raw(*this), raw(p));
}

std::int64_t NmodPolyFactor::count() const { return raw(*this)->num; }

NmodPoly NmodPolyFactor::factor_at(std::int64_t i) const {
  if (i < 0 || i >= count()) internal_fault("NmodPolyFactor: factor index out of range");
  NmodPoly out(modulus_);
  // The factor is copied, so the result outlives this list.
  nmod_poly_set(raw(out), raw(*this)->p + i);
  return out;
}

std::uint64_t NmodPolyFactor::exponent_at(std::int64_t i) const {
  if (i < 0 || i >= count()) internal_fault("NmodPolyFactor: factor index out of range");
  return static_cast<std::uint64_t>(raw(*this)->exp[i]);
}

}  // namespace vortanix
