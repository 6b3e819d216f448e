/*
 * Implements integer polynomials in exactly two variables, x0 and x1, over one process-wide FLINT
 * context, so that objects carry no handle and operands always match. Besides arithmetic, it
 * converts between the sparse form and a dense list of x1-polynomials indexed by the power of x0.
 * The variable shifts run through that list: x0_coefficients takes the polynomial apart and
 * from_x0_coefficients rebuilds it. Results are kept in FLINT's sorted, combined form, which
 * comparison and term access rely on.
 */
#include "core/flint/mpoly2.hpp"

#include <memory>
#include <utility>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {

// The struct is built directly inside storage_, so a size change in FLINT has to stop the build.
static_assert(sizeof(fmpz_mpoly_struct) == FlintMPoly2::kStorage);

// Variable 0 is the greater. Set up on first use, read-only afterwards, so
// threads share it.
const fmpz_mpoly_ctx_struct* mpoly2_ctx() {
  struct Ctx {
    fmpz_mpoly_ctx_t c;
    Ctx() { fmpz_mpoly_ctx_init(c, 2, ORD_LEX); }
    ~Ctx() { fmpz_mpoly_ctx_clear(c); }
  };
  // A local static is initialised once, even with several threads arriving. It is complete before
  // the first FlintMPoly2 constructor ends, so polynomials with static lifetime are destroyed
  // before it.
  static const Ctx ctx;
  return ctx.c;
}

fmpz_mpoly_struct* raw2(FlintMPoly2& p) { return flint::as<fmpz_mpoly_struct>(p); }
const fmpz_mpoly_struct* raw2(const FlintMPoly2& p) { return flint::as<fmpz_mpoly_struct>(p); }

void check_term_index(const FlintMPoly2& p, std::int64_t i) {
  if (i < 0 || i >= p.length()) internal_fault("FlintMPoly2: term index out of range");
}

}  // namespace

FlintMPoly2::FlintMPoly2() {
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<fmpz_mpoly_struct*>(storage_));
  fmpz_mpoly_init(raw2(*this), mpoly2_ctx());
}

// o's construction installed the abort handler already.
FlintMPoly2::FlintMPoly2(const FlintMPoly2& o) {
  std::construct_at(reinterpret_cast<fmpz_mpoly_struct*>(storage_));
  fmpz_mpoly_init(raw2(*this), mpoly2_ctx());
  fmpz_mpoly_set(raw2(*this), raw2(o), mpoly2_ctx());
}

FlintMPoly2::FlintMPoly2(FlintMPoly2&& o) noexcept {
  std::construct_at(reinterpret_cast<fmpz_mpoly_struct*>(storage_));
  fmpz_mpoly_init(raw2(*this), mpoly2_ctx());
  // o receives the fresh zero polynomial.
  fmpz_mpoly_swap(raw2(*this), raw2(o), mpoly2_ctx());
}

FlintMPoly2& FlintMPoly2::operator=(const FlintMPoly2& o) {
  fmpz_mpoly_set(raw2(*this), raw2(o), mpoly2_ctx());
  return *this;
}

// Unlike the move constructor, this leaves o holding this object's previous value, not zero.
FlintMPoly2& FlintMPoly2::operator=(FlintMPoly2&& o) noexcept {
  if (this != &o) fmpz_mpoly_swap(raw2(*this), raw2(o), mpoly2_ctx());
  return *this;
}

FlintMPoly2::~FlintMPoly2() { fmpz_mpoly_clear(raw2(*this), mpoly2_ctx()); }

void FlintMPoly2::swap(FlintMPoly2& o) noexcept {
  fmpz_mpoly_swap(raw2(*this), raw2(o), mpoly2_ctx());
}

FlintMPoly2 FlintMPoly2::one() {
  FlintMPoly2 r;
  fmpz_mpoly_one(raw2(r), mpoly2_ctx());
  return r;
}

FlintMPoly2 FlintMPoly2::constant(const FlintInteger& c) {
  FlintMPoly2 r;
  fmpz_mpoly_set_fmpz(raw2(r), raw(c), mpoly2_ctx());
  return r;
}

// d[i] is the coefficient of x0^i, as a polynomial in x1: {1 + 2·x1, 3} gives 3·x0 + 2·x1 + 1.
// Empty entries add nothing.
FlintMPoly2 FlintMPoly2::from_x0_coefficients(std::span<const FlintPoly> d) {
  flint::check_coeff_index(static_cast<std::int64_t>(d.size()),
                           "FlintMPoly2::from_x0_coefficients");
  FlintMPoly2 r;
  ulong e[2];
  for (std::size_t i = 0; i < d.size(); ++i) {
    const fmpz_poly_struct* c = raw(d[i]);
    const slong len = fmpz_poly_length(c);
    for (slong j = 0; j < len; ++j) {
      // Zero coefficients inside d[i] must not become stored terms.
      if (fmpz_is_zero(c->coeffs + j)) continue;
      e[0] = i;
      e[1] = static_cast<ulong>(j);
      fmpz_mpoly_push_term_fmpz_ui(raw2(r), c->coeffs + j, e, mpoly2_ctx());
    }
  }
  // The loops push exponents in rising order while FLINT stores them falling, so the sort is
  // required.
  fmpz_mpoly_sort_terms(raw2(r), mpoly2_ctx());
  fmpz_mpoly_combine_like_terms(raw2(r), mpoly2_ctx());
  return r;
}

FlintMPoly2 FlintMPoly2::from_x1_poly(const FlintPoly& p) {
  // A single entry means x0 to the power 0 only.
  return from_x0_coefficients(std::span<const FlintPoly>(&p, 1));
}

void FlintMPoly2::set_coeff(std::uint64_t e0, std::uint64_t e1, const FlintInteger& c) {
  // The bound is exclusive: an exponent equal to the cap is refused.
  if (e0 >= support::kMaxBits || e1 >= support::kMaxBits)
    internal_fault("FlintMPoly2::set_coeff: exponent outside the size cap");
  ulong e[2] = {e0, e1};
  // Replaces an existing coefficient instead of adding to it; a zero c removes the term.
  fmpz_mpoly_set_coeff_fmpz_ui(raw2(*this), raw(c), e, mpoly2_ctx());
}

std::int64_t FlintMPoly2::length() const { return fmpz_mpoly_length(raw2(*this), mpoly2_ctx()); }

bool FlintMPoly2::is_zero() const { return fmpz_mpoly_is_zero(raw2(*this), mpoly2_ctx()) != 0; }

// The zero polynomial has degree −1, on which x0_coefficients and shift_x0 rely.
std::int64_t FlintMPoly2::degree(unsigned var) const {
  if (var > 1) internal_fault("FlintMPoly2::degree: no such variable");
  if (!fmpz_mpoly_degrees_fit_si(raw2(*this), mpoly2_ctx()))
    internal_fault("FlintMPoly2::degree: degree beyond 64 bits");
  return fmpz_mpoly_degree_si(raw2(*this), static_cast<slong>(var), mpoly2_ctx());
}

FlintInteger FlintMPoly2::term_coeff(std::int64_t i) const {
  check_term_index(*this, i);
  FlintInteger c;
  fmpz_mpoly_get_term_coeff_fmpz(raw(c), raw2(*this), i, mpoly2_ctx());
  return c;
}

std::uint64_t FlintMPoly2::term_coeff_mod(std::int64_t i, std::uint64_t p) const {
  check_term_index(*this, i);
  if (p == 0) internal_fault("FlintMPoly2::term_coeff_mod: zero modulus");
  // Reads the stored coefficient without copying it. The residue is never negative: −7 modulo 5
  // gives 3.
  return fmpz_fdiv_ui(raw2(*this)->coeffs + i, p);
}

void FlintMPoly2::term_exponents(std::int64_t i, std::uint64_t& e0, std::uint64_t& e1) const {
  check_term_index(*this, i);
  // Both checks come before the outputs are written, so a fault leaves e0 and e1 as they were.
  if (!fmpz_mpoly_term_exp_fits_ui(raw2(*this), i, mpoly2_ctx()))
    internal_fault("FlintMPoly2: exponent beyond 64 bits");
  ulong e[2];
  fmpz_mpoly_get_term_exp_ui(e, raw2(*this), i, mpoly2_ctx());
  e0 = e[0];
  e1 = e[1];
}

// The inverse of from_x0_coefficients, with gaps filled by zero polynomials: x0^2·x1 + 3 gives {3,
// 0, x1}. Zero gives an empty vector, since its degree is −1.
std::vector<FlintPoly> FlintMPoly2::x0_coefficients() const {
  const std::int64_t d = degree(0);
  flint::check_coeff_index(d + 1, "FlintMPoly2::x0_coefficients");
  std::vector<FlintPoly> out(static_cast<std::size_t>(d + 1));
  fmpz_t c;
  fmpz_init(c);
  ulong e[2];
  const slong len = length();
  for (slong i = 0; i < len; ++i) {
    fmpz_mpoly_get_term_coeff_fmpz(c, raw2(*this), i, mpoly2_ctx());
    // No fit test is needed here, because degree(0) has already checked the degrees of both
    // variables.
    fmpz_mpoly_get_term_exp_ui(e, raw2(*this), i, mpoly2_ctx());
    // Each monomial occurs once in the combined form, so setting the coefficient is enough;
    // nothing has to be added up.
    fmpz_poly_set_coeff_fmpz(raw(out[e[0]]), static_cast<slong>(e[1]), c);
  }
  fmpz_clear(c);
  return out;
}

// Returns the polynomial with x0 replaced by x0 + h, by Horner's rule from the highest power down.
// For x0^2 and h = 3, acc goes from {1} to {3, 1} to {9, 6, 1}, which is x0^2 + 6·x0 + 9.
FlintMPoly2 FlintMPoly2::shift_x0(std::int64_t h) const {
  // Without x0 in it, the polynomial does not change.
  if (h == 0 || degree(0) < 1) return *this;
  const std::vector<FlintPoly> d = x0_coefficients();
  std::vector<FlintPoly> acc;
  FlintPoly t;
  for (std::size_t i = d.size(); i-- > 0;) {
    // acc ← acc·(x0 + h) + d[i]
    std::vector<FlintPoly> next(acc.size() + 1);
    // Multiplying by x0 moves acc[j] up one place, and multiplying by h adds h·acc[j] at the same
    // place. In the first round acc is empty and next is just the top coefficient.
    for (std::size_t j = 0; j < acc.size(); ++j) {
      fmpz_poly_add(raw(next[j + 1]), raw(next[j + 1]), raw(acc[j]));
      fmpz_poly_scalar_mul_si(raw(t), raw(acc[j]), h);
      fmpz_poly_add(raw(next[j]), raw(next[j]), raw(t));
    }
    fmpz_poly_add(raw(next[0]), raw(next[0]), raw(d[i]));
    acc = std::move(next);
  }
  return from_x0_coefficients(acc);
}

FlintMPoly2 FlintMPoly2::shift_x1(std::int64_t s) const {
  if (s == 0) return *this;
  std::vector<FlintPoly> d = x0_coefficients();
  fmpz_t c;
  fmpz_init(c);
  fmpz_set_si(c, s);
  // Replaces x1 by x1 + s in each coefficient on its own, since the powers of x0 are unaffected:
  // x1^2 with s = −1 becomes x1^2 − 2·x1 + 1.
  for (FlintPoly& x : d) fmpz_poly_taylor_shift(raw(x), raw(x), c);
  fmpz_clear(c);
  return from_x0_coefficients(d);
}

bool operator==(const FlintMPoly2& a, const FlintMPoly2& b) {
  return fmpz_mpoly_equal(raw2(a), raw2(b), mpoly2_ctx()) != 0;
}

FlintMPoly2 operator+(const FlintMPoly2& a, const FlintMPoly2& b) {
  FlintMPoly2 r;
  fmpz_mpoly_add(raw2(r), raw2(a), raw2(b), mpoly2_ctx());
  return r;
}

FlintMPoly2 operator-(const FlintMPoly2& a, const FlintMPoly2& b) {
  FlintMPoly2 r;
  fmpz_mpoly_sub(raw2(r), raw2(a), raw2(b), mpoly2_ctx());
  return r;
}

FlintMPoly2 operator*(const FlintMPoly2& a, const FlintMPoly2& b) {
  FlintMPoly2 r;
  fmpz_mpoly_mul(raw2(r), raw2(a), raw2(b), mpoly2_ctx());
  return r;
}

FlintMPoly2 FlintMPoly2::operator-() const {
  FlintMPoly2 r;
  fmpz_mpoly_neg(raw2(r), raw2(*this), mpoly2_ctx());
  return r;
}

std::optional<FlintMPoly2> FlintMPoly2::gcd(const FlintMPoly2& a, const FlintMPoly2& b) {
  FlintMPoly2 g;
  if (fmpz_mpoly_gcd(raw2(g), raw2(a), raw2(b), mpoly2_ctx()) == 0) return std::nullopt;
  return g;
}

// Same contract as gcd, but through FLINT's subresultant algorithm.
std::optional<FlintMPoly2> FlintMPoly2::gcd_subresultant(const FlintMPoly2& a,
                                                         const FlintMPoly2& b) {
  FlintMPoly2 g;
  if (fmpz_mpoly_gcd_subresultant(raw2(g), raw2(a), raw2(b), mpoly2_ctx()) == 0)
    return std::nullopt;
  return g;
}

std::optional<FlintMPoly2> FlintMPoly2::divides(const FlintMPoly2& a, const FlintMPoly2& b) {
  if (b.is_zero()) return std::nullopt;
  FlintMPoly2 q;
  if (fmpz_mpoly_divides(raw2(q), raw2(a), raw2(b), mpoly2_ctx()) == 0) return std::nullopt;
  return q;
}

std::optional<FlintMPoly2> FlintMPoly2::pow(const FlintMPoly2& a, std::uint64_t e) {
  // Refuses a power whose size would pass the cap before FLINT starts on it. Exponents 0 and 1
  // cannot grow anything and skip the estimate, which also keeps the divisions by e valid.
  if (e >= 2 && a.length() >= 1) {
    // Each degree grows e-fold, the coefficients' bits about as much.
    for (unsigned v = 0; v < 2; ++v) {
      const std::int64_t d = a.degree(v);
      // Dividing the cap by e tests d·e without overflow.
      if (d > 0 && static_cast<std::uint64_t>(d) > support::kMaxBits / e) return std::nullopt;
    }
    const std::uint64_t len = static_cast<std::uint64_t>(a.length());
    // A coefficient of a^e is at most (terms · largest coefficient)^e, so the bit lengths of both
    // are added and later weighed against the cap divided by e. For 3·x0 + 5·x1 that is 3 + 2 = 5
    // bits, or at most 50 for e = 10. A single term adds nothing, since no sums arise.
    const std::uint64_t bits =
        static_cast<std::uint64_t>(FLINT_ABS(fmpz_mpoly_max_bits(raw2(a)))) +
        (len > 1 ? 64 - static_cast<std::uint64_t>(__builtin_clzll(len)) : 0);
    // ±x0^i·x1^j keeps its coefficient.
    if (bits > 1 && bits > support::kMaxBits / e) return std::nullopt;
  }
  FlintMPoly2 r;
  if (fmpz_mpoly_pow_ui(raw2(r), raw2(a), e, mpoly2_ctx()) == 0) return std::nullopt;
  return r;
}

}  // namespace vortanix
