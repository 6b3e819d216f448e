#include <gmp.h>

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

void FlintQPoly::exp_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n) {
  check_length(n, "FlintQPoly::exp_series");
  need_constant(a, 0, "FlintQPoly::exp_series");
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
