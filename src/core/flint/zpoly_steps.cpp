#include "core/flint/zpoly_steps.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

namespace {

// One fmpz for the loops below, cleared on every path.
struct ZpolyStepInt {
  fmpz_t v;
  ZpolyStepInt() { fmpz_init(v); }
  ZpolyStepInt(const ZpolyStepInt&) = delete;
  ZpolyStepInt& operator=(const ZpolyStepInt&) = delete;
  ~ZpolyStepInt() { fmpz_clear(v); }
};

}  // namespace

int poly_sign_at(const FlintPoly& p, const BigRat& x) {
  const fmpz_poly_struct* q = raw(p);
  ZpolyStepInt num, den, acc, w, t;
  fmpz_set_mpz(num.v, mpq_numref(x.raw()));
  fmpz_set_mpz(den.v, mpq_denref(x.raw()));
  fmpz_one(w.v);
  for (slong i = q->length - 1; i >= 0; --i) {
    fmpz_mul(acc.v, acc.v, num.v);
    fmpz_mul(t.v, q->coeffs + i, w.v);
    fmpz_add(acc.v, acc.v, t.v);
    fmpz_mul(w.v, w.v, den.v);
  }
  return fmpz_sgn(acc.v);
}

int poly_sign_at_word(const FlintPoly& p, std::uint64_t k) {
  ZpolyStepInt x, r;
  fmpz_set_ui(x.v, k);
  fmpz_poly_evaluate_fmpz(r.v, raw(p), x.v);
  return fmpz_sgn(r.v);
}

int poly_sign_at_zero(const FlintPoly& p) {
  return p.is_zero() ? 0 : fmpz_sgn(raw(p)->coeffs);
}

int poly_sign_at_one(const FlintPoly& p) {
  ZpolyStepInt s;
  _fmpz_vec_sum(s.v, raw(p)->coeffs, raw(p)->length);
  return fmpz_sgn(s.v);
}

std::int64_t poly_sign_changes(const FlintPoly& p) {
  std::int64_t v = 0;
  int last = 0;
  const fmpz_poly_struct* q = raw(p);
  for (slong i = 0; i < q->length; ++i) {
    const int s = fmpz_sgn(q->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

BigInt poly_abs_coeff_sum(const FlintPoly& p) {
  const fmpz_poly_struct* q = raw(p);
  ZpolyStepInt norm, a;
  for (slong i = 0; i < q->length; ++i) {
    fmpz_abs(a.v, q->coeffs + i);
    fmpz_add(norm.v, norm.v, a.v);
  }
  BigInt out;
  fmpz_get_mpz(out.raw(), norm.v);
  return out;
}

std::optional<std::vector<std::int64_t>> poly_coefficients_i64_checked(const FlintPoly& p) {
  const fmpz_poly_struct* q = raw(p);
  std::vector<std::int64_t> out(static_cast<std::size_t>(q->length));
  for (slong i = 0; i < q->length; ++i) {
    const fmpz* c = q->coeffs + i;
    if (!fmpz_fits_si(c)) return std::nullopt;
    out[static_cast<std::size_t>(i)] = fmpz_get_si(c);
  }
  return out;
}

FlintPoly poly_negate_odd(const FlintPoly& p) {
  FlintPoly out = p.clone();
  fmpz_poly_struct* q = raw(out);
  for (slong i = 1; i < q->length; i += 2) fmpz_neg(q->coeffs + i, q->coeffs + i);
  return out;
}

FlintPoly poly_reverse(const FlintPoly& p) {
  FlintPoly out;
  fmpz_poly_reverse(raw(out), raw(p), p.length());
  return out;
}

FlintPoly poly_scale_variable(const FlintPoly& p, const FlintInteger& u) {
  FlintPoly out = p.clone();
  ZpolyStepInt power;
  fmpz_one(power.v);
  const fmpz_poly_struct* q = raw(p);
  for (slong i = 0; i < q->length; ++i) {
    fmpz_mul(raw(out)->coeffs + i, q->coeffs + i, power.v);
    fmpz_mul(power.v, power.v, raw(u));
  }
  return out;
}

void poly_shift_right_in_place(FlintPoly& p, std::int64_t k) {
  if (k < 0) internal_fault("poly_shift_right_in_place: negative shift");
  fmpz_poly_shift_right(raw(p), raw(p), k);
}

void poly_remove_content_in_place(FlintPoly& p) {
  if (p.is_zero()) return;
  ZpolyStepInt c;
  fmpz_poly_content(c.v, raw(p));
  if (!fmpz_is_one(c.v)) fmpz_poly_scalar_divexact_fmpz(raw(p), raw(p), c.v);
}

FlintInteger poly_content_of(const FlintPoly& p) {
  FlintInteger c;
  fmpz_poly_content(raw(c), raw(p));
  return c;
}

bool integer_divides(const FlintInteger& a, const FlintInteger& b) {
  if (b.is_zero()) internal_fault("integer_divides: zero divisor");
  return fmpz_divisible(raw(a), raw(b)) != 0;
}

std::optional<FlintPoly> poly_rem(const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) return std::nullopt;
  FlintPoly r;
  fmpz_poly_rem(raw(r), raw(a), raw(b));
  return r;
}

std::optional<FlintPoly> poly_divides(const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) return std::nullopt;
  FlintPoly q;
  if (!fmpz_poly_divides(raw(q), raw(a), raw(b))) return std::nullopt;
  return q;
}

void poly_pseudo_rem_cohen(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) internal_fault("poly_pseudo_rem_cohen: zero divisor");
  fmpz_poly_pseudo_rem_cohen(raw(out), raw(a), raw(b));
}

void poly_scalar_divexact_into(FlintPoly& out, const FlintPoly& a, const FlintInteger& c) {
  if (c.is_zero()) internal_fault("poly_scalar_divexact_into: zero divisor");
  fmpz_poly_scalar_divexact_fmpz(raw(out), raw(a), raw(c));
}

void poly_add_in_place(FlintPoly& acc, const FlintPoly& t) {
  fmpz_poly_add(raw(acc), raw(acc), raw(t));
}

void poly_mul_in_place(FlintPoly& acc, const FlintPoly& b) {
  fmpz_poly_mul(raw(acc), raw(acc), raw(b));
}

void poly_sqr_in_place(FlintPoly& acc) { fmpz_poly_sqr(raw(acc), raw(acc)); }

void poly_pow_into(FlintPoly& out, const FlintPoly& b, std::uint64_t e) {
  fmpz_poly_pow(raw(out), raw(b), e);
}

void poly_set_coeff_big(FlintPoly& p, std::int64_t i, const BigInt& c) {
  check_coeff_index(i, "poly_set_coeff_big");
  ZpolyStepInt v;
  fmpz_set_mpz(v.v, c.raw());
  fmpz_poly_set_coeff_fmpz(raw(p), i, v.v);
}

void poly_reserve(FlintPoly& p, std::int64_t n) {
  if (n <= 0) return;
  check_coeff_index(n - 1, "poly_reserve");
  fmpz_poly_fit_length(raw(p), n);
}

void integer_pow_into(FlintInteger& out, const FlintInteger& b, std::uint64_t e) {
  fmpz_pow_ui(raw(out), raw(b), e);
}

}  // namespace vortanix::flint
