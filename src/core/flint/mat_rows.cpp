/*
 * Gives step-by-step algorithms direct access to matrix rows and in-place integer arithmetic. Row
 * operations take a pointer to the row's entries and run FLINT's vector routines over ncols
 * entries, while the floating-point conversions share approx. Indices are not checked here; the
 * divisions by an integer do check for a zero divisor.
 */
#include "core/flint/mat_rows.hpp"

#include <cmath>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

namespace {

fmpz_mat_struct* mat(FlintMat& m) { return as<fmpz_mat_struct>(m); }
const fmpz_mat_struct* mat(const FlintMat& m) { return as<fmpz_mat_struct>(m); }
// Take this pointer afresh after swap_rows, which may exchange row pointers instead of entries.
fmpz* row(FlintMat& m, std::size_t i) { return mat(m)->rows[i]; }
const fmpz* row(const FlintMat& m, std::size_t i) { return mat(m)->rows[i]; }
slong ncols(const FlintMat& m) { return fmpz_mat_ncols(mat(m)); }

// The top 64 bits of v (truncated) and the power of two they stand for.
template <class F>
F approx(const fmpz_t v) {
  // A small fmpz holds its value directly in the word, so it needs no call into the big-integer
  // code.
  if (!COEFF_IS_MPZ(*v)) return static_cast<F>(*v);
  const flint_bitcnt_t b = fmpz_bits(v);
  // Up to 63 bits the magnitude fits a signed word, so no shift is needed.
  if (b <= 63) return static_cast<F>(fmpz_get_si(v));
  fmpz_t t;
  fmpz_init(t);
  // Keeps the leading 63 bits, which still fit a signed word. A 100-bit value is shifted right by
  // 37 and scaled back by 2^37. As a double, a value of more than 1024 bits comes out infinite.
  fmpz_tdiv_q_2exp(t, v, b - 63);
  const F out = std::ldexp(static_cast<F>(fmpz_get_si(t)), static_cast<int>(b - 63));
  fmpz_clear(t);
  return out;
}

}  // namespace

void swap_rows(FlintMat& m, std::size_t a, std::size_t b) {
  // The nullptr means that no row permutation is recorded.
  fmpz_mat_swap_rows(mat(m), nullptr, static_cast<slong>(a), static_cast<slong>(b));
}

void swap_mats(FlintMat& a, FlintMat& b) { fmpz_mat_swap(mat(a), mat(b)); }

void row_submul(FlintMat& m, std::size_t a, std::size_t b, const FlintInteger& r) {
  _fmpz_vec_scalar_submul_fmpz(row(m, a), row(m, b), ncols(m), raw(r));
}

void row_submul_2exp(FlintMat& m, std::size_t a, std::size_t b, std::int64_t x, std::uint64_t e) {
  if (e == 0) {
    _fmpz_vec_scalar_submul_si(row(m, a), row(m, b), ncols(m), x);
  } else {
    fmpz_t t;
    // Forming x·2^e once keeps the update to a single pass over the row. With x = −3 and e = 4, t
    // is −48, so row a gains 48 times row b.
    fmpz_init_set_si(t, x);
    fmpz_mul_2exp(t, t, e);
    _fmpz_vec_scalar_submul_fmpz(row(m, a), row(m, b), ncols(m), t);
    fmpz_clear(t);
  }
}

void row_dot(FlintInteger& out, const FlintMat& m, std::size_t a, std::size_t b) {
  _fmpz_vec_dot(raw(out), row(m, a), row(m, b), ncols(m));
}

void row_to_double(const FlintMat& m, std::size_t a, double* out) {
  const fmpz* r = row(m, a);
  for (slong j = 0; j < ncols(m); ++j) out[j] = approx<double>(r + j);
}

void row_to_long_double(const FlintMat& m, std::size_t a, long double* out) {
  const fmpz* r = row(m, a);
  for (slong j = 0; j < ncols(m); ++j) out[j] = approx<long double>(r + j);
}

double to_double(const FlintInteger& v) { return approx<double>(raw(v)); }
long double to_long_double(const FlintInteger& v) { return approx<long double>(raw(v)); }

std::uint64_t max_bits(const FlintMat& m) {
  // FLINT returns the bit count negated when some entry is negative: entries 5 and −9 give −4,
  // reported here as 4.
  const slong b = fmpz_mat_max_bits(mat(m));
  return static_cast<std::uint64_t>(b < 0 ? -b : b);
}

void set_big(FlintInteger& out, const BigInt& v) { fmpz_set_mpz(raw(out), v.raw()); }
void set_one(FlintInteger& out) { fmpz_one(raw(out)); }
void submul(FlintInteger& a, const FlintInteger& b, const FlintInteger& c) {
  fmpz_submul(raw(a), raw(b), raw(c));
}
void mul(FlintInteger& out, const FlintInteger& a, const FlintInteger& b) {
  fmpz_mul(raw(out), raw(a), raw(b));
}
// The quotient is meaningful only when b divides a exactly; that is not checked, only b = 0 is.
void divexact(FlintInteger& a, const FlintInteger& b) {
  if (b.is_zero()) internal_fault("divexact: division by zero");
  fmpz_divexact(raw(a), raw(a), raw(b));
}
void mul_2exp(FlintInteger& out, const FlintInteger& a, std::uint64_t e) {
  fmpz_mul_2exp(raw(out), raw(a), e);
}
// Rounds towards minus infinity, so −7 / 2 gives −4, where truncation would give −3.
void fdiv_q(FlintInteger& out, const FlintInteger& a, const FlintInteger& b) {
  if (b.is_zero()) internal_fault("fdiv_q: division by zero");
  fmpz_fdiv_q(raw(out), raw(a), raw(b));
}
void fdiv_q_2exp(FlintInteger& out, const FlintInteger& a, std::uint64_t e) {
  fmpz_fdiv_q_2exp(raw(out), raw(a), e);
}
// Only the sign of the result carries meaning, here and in cmpabs.
int cmp(const FlintInteger& a, const FlintInteger& b) { return fmpz_cmp(raw(a), raw(b)); }
int cmpabs(const FlintInteger& a, const FlintInteger& b) { return fmpz_cmpabs(raw(a), raw(b)); }

}  // namespace vortanix::flint
