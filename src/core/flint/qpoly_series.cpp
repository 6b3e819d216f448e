#include <gmp.h>

#include <algorithm>
#include <cmath>

#include "core/flint/qpoly.hpp"
#include "core/flint/raw.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

void check_length(std::int64_t n, const char* what) {
  if (n < 1) internal_fault(std::string(what) + ": series length below 1");
  flint::check_coeff_index(n, what);
}

// Coefficient i of a, compared with c (0 or 1).
bool coeff_is(const FlintQPoly& a, slong i, int c) {
  const fmpq_poly_struct* p = flint::raw(a);
  if (i >= p->length) return c == 0;
  if (c == 0) return fmpz_is_zero(p->coeffs + i);
  return fmpz_equal(p->coeffs + i, p->den);
}

void need_constant(const FlintQPoly& a, int c, const char* what) {
  if (!coeff_is(a, 0, c)) internal_fault(std::string(what) + ": constant term out of domain");
}

}  // namespace

FlintQPoly FlintQPoly::from_rationals_common_denominator(std::span<const BigRat> coeffs) {
  const auto len = static_cast<slong>(coeffs.size());
  flint::check_coeff_index(len, "FlintQPoly::from_rationals_common_denominator");
  FlintQPoly out;
  fmpq_poly_struct* p = flint::raw(out);
  BigInt lcm(1), t;
  for (const BigRat& c : coeffs) mpz_lcm(lcm.raw(), lcm.raw(), mpq_denref(c.raw()));
  fmpq_poly_fit_length(p, len);
  for (slong k = 0; k < len; ++k) {
    const mpq_srcptr c = coeffs[static_cast<std::size_t>(k)].raw();
    mpz_divexact(t.raw(), lcm.raw(), mpq_denref(c));
    mpz_mul(t.raw(), t.raw(), mpq_numref(c));
    fmpz_set_mpz(p->coeffs + k, t.raw());
  }
  fmpz_set_mpz(p->den, lcm.raw());
  _fmpq_poly_set_length(p, len);
  _fmpq_poly_normalise(p);
  fmpq_poly_canonicalise(p);
  return out;
}

namespace {

// Up to this length the integer recurrence below beats FLINT's Newton
// iteration on the inputs it is given (3 to 14 times at 60 to 300 terms).
constexpr slong kIntegralExpMaxLength = 500;

// Whether h looks like the series the recurrence is for: as long as half the
// result or more, with a common denominator of at least half the bits of
// (length − 1)!, as sin x, tan x or exp x − 1 have. A short h, or one with a
// small denominator, leaves FLINT small numbers to carry, and it is faster
// there (2 to 6 times on x·2^k + 3x² − 7x⁵ at 60 to 300 terms).
bool suits_integral_exp(const fmpq_poly_struct* h, slong n) {
  if (n > kIntegralExpMaxLength || 2 * h->length < n || h->length < 2) return false;
  const double factorial_bits = std::lgamma(static_cast<double>(h->length)) / std::log(2.0);
  return static_cast<double>(fmpz_bits(h->den)) >= factorial_bits / 2;
}

// exp(h) to n terms when every h_k·k! is an integer a_k (sin, tan, log(1 + x),
// atan and most series built from them): with y = exp(h) = Σ b_m x^m/m!,
// y' = h'·y gives b_m = Σ_{j<m} C(m−1, j)·a_{j+1}·b_{m−1−j} in integers whose
// size grows with m log m, where the rational recurrence (and Newton) carry a
// common denominator of n! throughout. false, and out untouched, when some
// h_k·k! is not an integer.
bool exp_series_integral(fmpq_poly_struct* out, const fmpq_poly_struct* h, slong n) {
  const slong hl = std::min(h->length, n);
  fmpz* a = _fmpz_vec_init(hl > 0 ? hl : 1);
  fmpz_t f, t;
  fmpz_init_set_ui(f, 1);
  fmpz_init(t);
  bool ok = true;
  for (slong k = 1; k < hl && ok; ++k) {
    fmpz_mul_ui(f, f, static_cast<ulong>(k));
    if (fmpz_is_zero(h->coeffs + k)) continue;
    fmpz_mul(t, h->coeffs + k, f);
    ok = fmpz_divisible(t, h->den) != 0;
    if (ok) fmpz_divexact(a + k, t, h->den);
  }
  if (ok) {
    fmpz* b = _fmpz_vec_init(n);
    // binom[j] = C(m − 1, j) for the j < hl − 1 the sum reads.
    const slong width = std::max<slong>(hl - 1, 1);
    fmpz* binom = _fmpz_vec_init(width);
    fmpz_one(b);
    fmpz_one(binom);
    fmpz_t s;
    fmpz_init(s);
    for (slong m = 1; m < n; ++m) {
      for (slong j = std::min(m - 1, width - 1); j >= 1; --j)
        fmpz_add(binom + j, binom + j, binom + j - 1);
      fmpz_zero(s);
      for (slong j = 0; j < m && j + 1 < hl; ++j) {
        const fmpz* aj = a + j + 1;
        if (fmpz_is_zero(aj)) continue;
        if (fmpz_is_one(aj)) {
          fmpz_addmul(s, binom + j, b + m - 1 - j);
        } else if (fmpz_equal_si(aj, -1)) {
          fmpz_submul(s, binom + j, b + m - 1 - j);
        } else {
          fmpz_mul(t, binom + j, aj);
          fmpz_addmul(s, t, b + m - 1 - j);
        }
      }
      fmpz_swap(b + m, s);
    }
    // Σ b_m x^m/m! over the common denominator (n − 1)!.
    fmpq_poly_fit_length(out, n);
    fmpz_one(f);
    for (slong m = n - 1; m >= 0; --m) {
      fmpz_mul(out->coeffs + m, b + m, f);
      if (m > 1) fmpz_mul_ui(f, f, static_cast<ulong>(m));
    }
    fmpz_swap(out->den, f);
    _fmpq_poly_set_length(out, n);
    _fmpq_poly_normalise(out);
    fmpq_poly_canonicalise(out);
    fmpz_clear(s);
    _fmpz_vec_clear(binom, width);
    _fmpz_vec_clear(b, n);
  }
  fmpz_clear(t);
  fmpz_clear(f);
  _fmpz_vec_clear(a, hl > 0 ? hl : 1);
  return ok;
}

}  // namespace

void FlintQPoly::exp_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::exp_series");
  need_constant(a, 0, "FlintQPoly::exp_series");
  if (&out != &a && suits_integral_exp(flint::raw(a), static_cast<slong>(n)) &&
      exp_series_integral(flint::raw(out), flint::raw(a), static_cast<slong>(n)))
    return;
  fmpq_poly_exp_series(flint::raw(out), flint::raw(a), n);
}

void FlintQPoly::log_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::log_series");
  need_constant(a, 1, "FlintQPoly::log_series");
  fmpq_poly_log_series(flint::raw(out), flint::raw(a), n);
}

void FlintQPoly::sin_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::sin_series");
  need_constant(a, 0, "FlintQPoly::sin_series");
  fmpq_poly_sin_series(flint::raw(out), flint::raw(a), n);
}

void FlintQPoly::cos_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::cos_series");
  need_constant(a, 0, "FlintQPoly::cos_series");
  fmpq_poly_cos_series(flint::raw(out), flint::raw(a), n);
}

void FlintQPoly::compose_series(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b,
                                std::int64_t n) {
  check_length(n, "FlintQPoly::compose_series");
  need_constant(b, 0, "FlintQPoly::compose_series");
  fmpq_poly_compose_series(flint::raw(out), flint::raw(a), flint::raw(b), n);
}

void FlintQPoly::revert_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::revert_series");
  need_constant(a, 0, "FlintQPoly::revert_series");
  if (coeff_is(a, 1, 0)) internal_fault("FlintQPoly::revert_series: linear term zero");
  fmpq_poly_revert_series(flint::raw(out), flint::raw(a), n);
}

namespace {
using SeriesFn = void (*)(fmpq_poly_struct*, const fmpq_poly_struct*, slong);
void zero_constant_series(SeriesFn fn, FlintQPoly& out, const FlintQPoly& a, std::int64_t n,
                          const char* what) {
  check_length(n, what);
  need_constant(a, 0, what);
  fn(flint::raw(out), flint::raw(a), n);
}
}  // namespace

void FlintQPoly::tan_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_tan_series, out, a, n, "FlintQPoly::tan_series");
}
void FlintQPoly::sinh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_sinh_series, out, a, n, "FlintQPoly::sinh_series");
}
void FlintQPoly::cosh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_cosh_series, out, a, n, "FlintQPoly::cosh_series");
}
void FlintQPoly::tanh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_tanh_series, out, a, n, "FlintQPoly::tanh_series");
}

void FlintQPoly::atan_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_atan_series, out, a, n, "FlintQPoly::atan_series");
}
void FlintQPoly::atanh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_atanh_series, out, a, n, "FlintQPoly::atanh_series");
}
void FlintQPoly::asin_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_asin_series, out, a, n, "FlintQPoly::asin_series");
}
void FlintQPoly::asinh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  zero_constant_series(fmpq_poly_asinh_series, out, a, n, "FlintQPoly::asinh_series");
}

void FlintQPoly::inv_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::inv_series");
  if (coeff_is(a, 0, 0)) internal_fault("FlintQPoly::inv_series: constant term zero");
  fmpq_poly_inv_series(flint::raw(out), flint::raw(a), n);
}

void FlintQPoly::mullow(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b,
                        std::int64_t n) {
  check_length(n, "FlintQPoly::mullow");
  fmpq_poly_mullow(flint::raw(out), flint::raw(a), flint::raw(b), n);
}

}  // namespace vortanix
