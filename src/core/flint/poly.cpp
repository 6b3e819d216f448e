/*
 * Implements an owning integer polynomial over a FLINT struct that lives inside a plain byte
 * array. Construction starts the struct's lifetime and initialises it, moves swap contents so that
 * both sides stay destructible, and the destructor clears it. Arithmetic writes into a fresh
 * result and returns it, leaving the operands unchanged. Zero divisors come back as an empty
 * optional, while oversized indices, orders and powers are internal faults raised before FLINT
 * starts work. Factorisation goes through a temporary FLINT record whose contents are copied into
 * owned values.
 */
#include "core/flint/poly.hpp"

#include <memory>
#include <string>

#include "core/kernel/fault.hpp"
#include "support/utf8.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

void flint::check_coeff_index(std::int64_t i, const char* what) {
  // The sign test comes first because the cast would turn a negative index into a huge unsigned
  // one. The cap itself is already rejected.
  if (i < 0 || static_cast<std::uint64_t>(i) >= support::kMaxBits)
    internal_fault(std::string(what) + ": coefficient index outside the size cap");
}

FlintPoly::FlintPoly() {
  // Installed before the first FLINT call of this object. The move constructor can omit it, since
  // its source was itself built through this constructor.
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<fmpz_poly_struct*>(storage_));
  fmpz_poly_init(raw(*this));
}

FlintPoly::FlintPoly(FlintPoly&& o) noexcept {
  std::construct_at(reinterpret_cast<fmpz_poly_struct*>(storage_));
  fmpz_poly_init(raw(*this));
  // The source receives the freshly initialised zero polynomial, so it can still be used and
  // destroyed.
  fmpz_poly_swap(raw(*this), raw(o));
}

FlintPoly& FlintPoly::operator=(FlintPoly&& o) noexcept {
  // Without this test a self-move would swap with itself and then erase the value.
  if (this != &o) {
    fmpz_poly_swap(raw(*this), raw(o));
    fmpz_poly_zero(raw(o));
  }
  return *this;
}

FlintPoly::~FlintPoly() { fmpz_poly_clear(raw(*this)); }

FlintPoly FlintPoly::clone() const {
  FlintPoly out;
  fmpz_poly_set(raw(out), raw(*this));
  return out;
}

FlintPoly FlintPoly::from_coefficients(std::span<const std::int64_t> coeffs) {
  flint::check_coeff_index(static_cast<std::int64_t>(coeffs.size()),
                           "FlintPoly::from_coefficients");
  FlintPoly out;
  // Reserves room once for all coefficients; the length still grows only as nonzero coefficients
  // are stored.
  fmpz_poly_fit_length(raw(out), static_cast<slong>(coeffs.size()));
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    fmpz_poly_set_coeff_si(raw(out), static_cast<slong>(i), coeffs[i]);
  return out;
}

FlintPoly FlintPoly::from_integers(std::span<const BigInt> coeffs) {
  flint::check_coeff_index(static_cast<std::int64_t>(coeffs.size()), "FlintPoly::from_integers");
  FlintPoly out;
  fmpz_poly_fit_length(raw(out), static_cast<slong>(coeffs.size()));
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    // Skipping a zero saves a conversion. FLINT fills the gap with zeros when a later nonzero
    // coefficient is stored, and trailing zeros never enter the length.
    if (coeffs[i].is_zero()) continue;
    const FlintInteger c = flint::integer_from_big_int(coeffs[i]);
    fmpz_poly_set_coeff_fmpz(raw(out), static_cast<slong>(i), raw(c));
  }
  return out;
}

FlintPoly FlintPoly::cyclotomic(std::uint64_t n) {
  // The degree is φ(n) ≤ n - 1.
  if (n == 0 || n > support::kMaxBits)
    internal_fault("FlintPoly::cyclotomic: order outside 1..2^26");
  FlintPoly out;
  fmpz_poly_cyclotomic(raw(out), n);
  return out;
}

FlintPoly FlintPoly::swinnerton_dyer(std::uint64_t n) {
  // The degree doubles with each step of n, so n = 20 already means 2^20 + 1 coefficients.
  if (n > 20) internal_fault("FlintPoly::swinnerton_dyer: index above 20");
  FlintPoly out;
  fmpz_poly_swinnerton_dyer(raw(out), n);
  return out;
}

std::int64_t FlintPoly::degree() const { return fmpz_poly_degree(raw(*this)); }
std::int64_t FlintPoly::length() const { return fmpz_poly_length(raw(*this)); }

FlintInteger FlintPoly::coeff(std::int64_t i) const {
  FlintInteger out;
  // An index outside the length, negative ones included, leaves the result at its initial zero.
  if (i >= 0 && i < length()) fmpz_poly_get_coeff_fmpz(raw(out), raw(*this), i);
  return out;
}

std::int64_t FlintPoly::coeff_i64(std::int64_t i) const {
  // Only the negative side needs a guard here: FLINT itself returns 0 for an index past the
  // length.
  if (i < 0) return 0;
  return fmpz_poly_get_coeff_si(raw(*this), i);
}

void FlintPoly::set_coeff(std::int64_t i, const FlintInteger& c) {
  flint::check_coeff_index(i, "FlintPoly::set_coeff");
  fmpz_poly_set_coeff_fmpz(raw(*this), i, raw(c));
}

std::vector<std::int64_t> FlintPoly::coefficients_i64() const {
  std::vector<std::int64_t> out(static_cast<std::size_t>(length()));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = fmpz_poly_get_coeff_si(raw(*this), static_cast<slong>(i));
  return out;
}

std::vector<BigInt> FlintPoly::coefficients() const {
  const slong n = length();
  std::vector<BigInt> out;
  out.reserve(static_cast<std::size_t>(n));
  // The fmpz words are read in place to test their tag, so the polynomial must not change during
  // the loop.
  const fmpz* c = raw(*this)->coeffs;
  for (slong i = 0; i < n; ++i) {
    // Small values cross directly; large ones as GMP integers.
    if (!COEFF_IS_MPZ(c[i]))
      out.emplace_back(static_cast<long>(c[i]));
    else
      out.push_back(flint::integer_to_big_int(coeff(i)));
  }
  return out;
}

FlintInteger FlintPoly::leading_coefficient() const {
  return is_zero() ? FlintInteger() : coeff(degree());
}

FlintPoly FlintPoly::derivative() const {
  FlintPoly out;
  if (degree() < 1) return out;
  fmpz_poly_derivative(raw(out), raw(*this));
  return out;
}

namespace {

// Ties the FLINT record to a scope, so it is cleared even when copying the factors out throws.
// Copying is deleted because two owners would clear the same memory twice.
struct FactorRecord {
  fmpz_poly_factor_t fac;
  FactorRecord() { fmpz_poly_factor_init(fac); }
  FactorRecord(const FactorRecord&) = delete;
  FactorRecord& operator=(const FactorRecord&) = delete;
  ~FactorRecord() { fmpz_poly_factor_clear(fac); }
};

FlintPolyFactors take_factors(const fmpz_poly_factor_struct* fac) {
  FlintPolyFactors out;
  fmpz_set(raw(out.content), &fac->c);
  out.factors.reserve(static_cast<std::size_t>(fac->num));
  for (slong i = 0; i < fac->num; ++i) {
    FlintPoly f;
    // Copies the factor, because the record still owns fac->p and clears it afterwards. FLINT's
    // order of factors is kept.
    fmpz_poly_set(raw(f), fac->p + i);
    out.factors.emplace_back(std::move(f), static_cast<std::uint32_t>(fac->exp[i]));
  }
  return out;
}

}  // namespace

std::optional<FlintPolyFactors> FlintPoly::factor() const {
  if (is_zero()) return std::nullopt;
  FactorRecord rec;
  fmpz_poly_factor(rec.fac, raw(*this));
  return take_factors(rec.fac);
}

std::optional<FlintPolyFactors> FlintPoly::factor_squarefree_primitive() const {
  const fmpz_poly_struct* r = raw(*this);
  // The length test must stay first: it guarantees that the constant and leading coefficients
  // exist before they are read. For example, x^2 + x fails on its zero constant term and 1 - x on
  // its negative leading coefficient.
  if (r->length < 2 || fmpz_is_zero(r->coeffs) || fmpz_sgn(r->coeffs + r->length - 1) <= 0)
    return std::nullopt;
  FlintInteger content;
  fmpz_poly_content(raw(content), r);
  // Rejects input such as 2x + 4, whose content is 2, since this route does not split off a
  // content.
  if (!fmpz_is_one(raw(content))) return std::nullopt;
  FactorRecord rec;
  // 10 local factors and fewer recombine by subsets, as fmpz_poly_factor does.
  _fmpz_poly_factor_zassenhaus(rec.fac, 1, r, 10, 1);
  return take_factors(rec.fac);
}

bool operator==(const FlintPoly& a, const FlintPoly& b) {
  return fmpz_poly_equal(raw(a), raw(b)) != 0;
}

FlintPoly operator+(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly out;
  fmpz_poly_add(raw(out), raw(a), raw(b));
  return out;
}

FlintPoly operator-(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly out;
  fmpz_poly_sub(raw(out), raw(a), raw(b));
  return out;
}

FlintPoly operator*(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly out;
  fmpz_poly_mul(raw(out), raw(a), raw(b));
  return out;
}

FlintPoly FlintPoly::gcd(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly out;
  fmpz_poly_gcd(raw(out), raw(a), raw(b));
  return out;
}

std::optional<FlintPoly> FlintPoly::div(const FlintPoly& a, const FlintPoly& b) {
  // FLINT aborts on division by zero, so the case is answered before the call.
  if (b.is_zero()) return std::nullopt;
  FlintPoly out;
  fmpz_poly_div(raw(out), raw(a), raw(b));
  return out;
}

std::optional<FlintPseudoDivRem> FlintPoly::pseudo_divrem(const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) return std::nullopt;
  FlintPseudoDivRem out{FlintPoly(), FlintPoly(), 0};
  // FLINT writes the exponent through a ulong pointer, so a local of that type receives it before
  // the copy into the field.
  ulong d = 0;
  fmpz_poly_pseudo_divrem(raw(out.quotient), raw(out.remainder), &d, raw(a), raw(b));
  out.d = d;
  return out;
}

FlintPoly FlintPoly::neg() const {
  FlintPoly out;
  fmpz_poly_neg(raw(out), raw(*this));
  return out;
}

FlintPoly FlintPoly::pow(std::uint32_t e) const {
  FlintPoly out;
  const slong len = length();
  if (e >= 2 && len >= 2) {
    // Degree and coefficient size both grow about e-fold.
    const std::uint64_t deg = static_cast<std::uint64_t>(len - 1);
    // Each coefficient of the power is at most (length · largest coefficient)^e, so the bits per
    // factor are the coefficient bits plus those of the length. For x + 1 that is 1 + 2 = 3,
    // giving 9 bits for e = 3, where the true maximum 3 needs 2. FLINT_ABS is needed because
    // fmpz_poly_max_bits returns a negative count when a coefficient is negative.
    const std::uint64_t bits =
        static_cast<std::uint64_t>(FLINT_ABS(fmpz_poly_max_bits(raw(*this)))) + 64 -
        static_cast<std::uint64_t>(__builtin_clzll(deg + 1));
    // Dividing the cap by e avoids the overflow that multiplying by e could cause.
    if (deg > support::kMaxBits / e || bits > support::kMaxBits / e)
      internal_fault("FlintPoly::pow: result exceeds the size cap");
  } else if (e >= 2 && len == 1) {
    const std::uint64_t bits = fmpz_bits(raw(*this)->coeffs);
    // The constants 1 and -1 have one bit and never grow, so any exponent is accepted for them. A
    // constant 5 has 3 bits and is charged 3e.
    if (bits > 1 && e > support::kMaxBits / bits)
      internal_fault("FlintPoly::pow: result exceeds the size cap");
  }
  fmpz_poly_pow(raw(out), raw(*this), e);
  return out;
}

FlintPoly FlintPoly::scalar_mul(const FlintInteger& c) const {
  FlintPoly out;
  fmpz_poly_scalar_mul_fmpz(raw(out), raw(*this), raw(c));
  return out;
}

std::optional<FlintPoly> FlintPoly::scalar_divexact(const FlintInteger& c) const {
  // Only a zero divisor is detected. That c divides every coefficient is the caller's duty, as
  // FLINT's exact division does not check it.
  if (c.is_zero()) return std::nullopt;
  FlintPoly out;
  fmpz_poly_scalar_divexact_fmpz(raw(out), raw(*this), raw(c));
  return out;
}

std::string FlintPoly::to_string() const {
  if (is_zero()) return "0";
  char* text = fmpz_poly_get_str_pretty(raw(*this), "x");
  if (text == nullptr) return "0";
  std::string out(text);
  // The string was allocated by FLINT, so it goes back through flint_free, after the copy above
  // has been made.
  flint_free(text);
  if (!support::utf8_valid(out)) return "<utf8-err>";
  return out;
}

std::string FlintPoly::debug_string() const { return "FlintPoly(" + to_string() + ")"; }

}  // namespace vortanix
