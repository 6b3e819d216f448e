/*
 * Runs single FLINT calls or short coefficient loops on the structs behind FlintPoly and
 * FlintInteger, reached through raw(). Functions that return a polynomial build it in a fresh
 * object or a clone and leave their inputs alone, while the in-place and _into forms write to
 * storage the caller passes. Zero divisors and negative indices are turned away before the FLINT
 * call. No state is kept between calls, so callers may interleave them freely.
 */
#include "core/flint/zpoly_steps.hpp"

#include <utility>

#include "core/flint/integer_ops.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {


int poly_sign_at(const FlintPoly& p, const BigRat& x) {
  const fmpz_poly_struct* q = raw(p);
  FlintInteger num_i, den_i, acc_i, w_i, t_i;
  fmpz* num = raw(num_i);
  fmpz* den = raw(den_i);
  fmpz* acc = raw(acc_i);
  fmpz* w = raw(w_i);
  fmpz* t = raw(t_i);
  fmpz_set_mpz(num, mpq_numref(x.raw()));
  fmpz_set_mpz(den, mpq_denref(x.raw()));
  // Horner's rule without fractions: w holds den^(n−1−i), so each coefficient is scaled to the
  // common denominator. For x² − 2 at 3/2, acc runs 1, 3, 9 − 2·4 = 1, which is 4·p(3/2). GMP's
  // canonical denominators are positive, so the scaling keeps the sign.
  fmpz_one(w);
  for (slong i = q->length - 1; i >= 0; --i) {
    fmpz_mul(acc, acc, num);
    fmpz_mul(t, q->coeffs + i, w);
    fmpz_add(acc, acc, t);
    fmpz_mul(w, w, den);
  }
  return fmpz_sgn(acc);
}

int poly_sign_at_word(const FlintPoly& p, std::uint64_t k) {
  const FlintInteger x = integer_from_word(k);
  FlintInteger r;
  fmpz_poly_evaluate_fmpz(raw(r), raw(p), raw(x));
  return r.sign();
}

int poly_sign_at_integer(const FlintPoly& p, const FlintInteger& k) {
  FlintInteger r;
  fmpz_poly_evaluate_fmpz(raw(r), raw(p), raw(k));
  return r.sign();
}

int poly_sign_at_zero(const FlintPoly& p) {
  // The zero polynomial has length 0 and no constant term to read, so it is answered first.
  return p.is_zero() ? 0 : fmpz_sgn(raw(p)->coeffs);
}

int poly_sign_at_one(const FlintPoly& p) {
  FlintInteger s;
  _fmpz_vec_sum(raw(s), raw(p)->coeffs, raw(p)->length);
  return s.sign();
}

FlintPoly poly_squarefree_part(const FlintPoly& p) {
  const FlintPoly g = FlintPoly::gcd(p, p.derivative());
  if (g.degree() <= 0) return p.clone();
  // The gcd divides p, so the exact quotient exists and the result can be dereferenced.
  return std::move(*FlintPoly::div(p, g));
}

std::int64_t poly_sign_changes(const FlintPoly& p) {
  std::int64_t v = 0;
  int last = 0;
  const fmpz_poly_struct* q = raw(p);
  for (slong i = 0; i < q->length; ++i) {
    const int s = fmpz_sgn(q->coeffs + i);
    if (s == 0) continue;
    // last stays 0 until the first nonzero coefficient, which therefore counts no change. The
    // sequence 1, 0, −2, 3 gives 2.
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

BigInt poly_abs_coeff_sum(const FlintPoly& p) {
  const fmpz_poly_struct* q = raw(p);
  FlintInteger norm, a;
  for (slong i = 0; i < q->length; ++i) {
    fmpz_abs(raw(a), q->coeffs + i);
    fmpz_add(raw(norm), raw(norm), raw(a));
  }
  BigInt out;
  fmpz_get_mpz(out.raw(), raw(norm));
  return out;
}

std::optional<std::vector<std::int64_t>> poly_coefficients_i64_checked(const FlintPoly& p) {
  const fmpz_poly_struct* q = raw(p);
  std::vector<std::int64_t> out(static_cast<std::size_t>(q->length));
  for (slong i = 0; i < q->length; ++i) {
    const fmpz* c = q->coeffs + i;
    // One coefficient out of range discards the whole list, so a caller never sees a partial one.
    if (!fmpz_fits_si(c)) return std::nullopt;
    out[static_cast<std::size_t>(i)] = fmpz_get_si(c);
  }
  return out;
}

FlintPoly poly_negate_odd(const FlintPoly& p) {
  FlintPoly out = p.clone();
  fmpz_poly_struct* q = raw(out);
  // Negation keeps a nonzero leading coefficient nonzero, so the length stays valid without
  // normalising.
  for (slong i = 1; i < q->length; i += 2) fmpz_neg(q->coeffs + i, q->coeffs + i);
  return out;
}

FlintPoly poly_reverse(const FlintPoly& p) {
  FlintPoly out;
  // Zero low coefficients become leading ones and are dropped: x² + x, stored 0, 1, 1, reverses to
  // 1 + x. Reversing twice need not give p back.
  fmpz_poly_reverse(raw(out), raw(p), p.length());
  return out;
}

FlintPoly poly_scale_variable(const FlintPoly& p, const FlintInteger& u) {
  FlintPoly out = p.clone();
  FlintInteger power = FlintInteger::from_i64(1);
  const fmpz_poly_struct* q = raw(p);
  for (slong i = 0; i < q->length; ++i) {
    // power is u^i here. With u = 2, 1 + 2x + 3x² becomes 1 + 4x + 12x². The clone already has a
    // slot for each index written.
    fmpz_mul(raw(out)->coeffs + i, q->coeffs + i, raw(power));
    fmpz_mul(raw(power), raw(power), raw(u));
  }
  return out;
}

void poly_shift_right_in_place(FlintPoly& p, std::int64_t k) {
  if (k < 0) internal_fault("poly_shift_right_in_place: negative shift");
  fmpz_poly_shift_right(raw(p), raw(p), k);
}

void poly_remove_content_in_place(FlintPoly& p) {
  // The content of 0 is 0, and dividing by it would abort in FLINT.
  if (p.is_zero()) return;
  FlintInteger c;
  fmpz_poly_content(raw(c), raw(p));
  // FLINT's content is not negative, so the leading sign survives: −6x + 4 becomes −3x + 2.
  if (!fmpz_is_one(raw(c))) fmpz_poly_scalar_divexact_fmpz(raw(p), raw(p), raw(c));
}

FlintInteger poly_content_of(const FlintPoly& p) {
  FlintInteger c;
  fmpz_poly_content(raw(c), raw(p));
  return c;
}

FlintInteger poly_resultant(const FlintPoly& a, const FlintPoly& b) {
  FlintInteger r;
  fmpz_poly_resultant(raw(r), raw(a), raw(b));
  return r;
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
  if (i < 0) internal_fault("poly_set_coeff_big: negative index");
  FlintInteger v;
  fmpz_set_mpz(raw(v), c.raw());
  // An index past the end extends p with zeros between, and a zero written to the leading place
  // shortens it.
  fmpz_poly_set_coeff_fmpz(raw(p), i, raw(v));
}

void poly_reserve(FlintPoly& p, std::int64_t n) {
  if (n <= 0) return;
  // The highest index wanted is n − 1, so that is what the size cap is tested on. Reserving
  // changes the capacity and not the length.
  check_coeff_index(n - 1, "poly_reserve");
  fmpz_poly_fit_length(raw(p), n);
}

void integer_pow_into(FlintInteger& out, const FlintInteger& b, std::uint64_t e) {
  fmpz_pow_ui(raw(out), raw(b), e);
}

}  // namespace vortanix::flint
