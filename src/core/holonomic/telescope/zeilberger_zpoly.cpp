// zeilberger's integer forms over FLINT: arithmetic in Z[k, n] (one fixed
// two-variable context, k before n in lex order), the dense-in-k view with
// coefficients in Z[n], shifts in k and n, and the conversions to and from
// the rational forms Q(n) and Q(n)(k) that the rest of telescope/ uses.
#include <gmp.h>

#include <algorithm>

#include "core/flint/raw.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::zeilberger::detail {

void set_poly(FQ& q, const FP& p) {
  fmpz_poly_set(fmpz_poly_q_numref(q.q), p.p);
  fmpz_poly_one(fmpz_poly_q_denref(q.q));
}

const fmpz_mpoly_ctx_struct* zctx() {
  struct Ctx {
    fmpz_mpoly_ctx_t c;
    Ctx() { fmpz_mpoly_ctx_init(c, 2, ORD_LEX); }
    ~Ctx() { fmpz_mpoly_ctx_clear(c); }
  };
  static const Ctx ctx;
  return ctx.c;
}

ZP operator*(const ZP& a, const ZP& b) {
  ZP r;
  fmpz_mpoly_mul(r.p, a.p, b.p, zctx());
  return r;
}
ZP operator-(const ZP& a, const ZP& b) {
  ZP r;
  fmpz_mpoly_sub(r.p, a.p, b.p, zctx());
  return r;
}
ZP operator+(const ZP& a, const ZP& b) {
  ZP r;
  fmpz_mpoly_add(r.p, a.p, b.p, zctx());
  return r;
}
bool operator==(const ZP& a, const ZP& b) { return fmpz_mpoly_equal(a.p, b.p, zctx()) != 0; }

constexpr std::int64_t kSmallGcdDegree = 4;

ZP gcd(const ZP& a, const ZP& b) {
  ZP g;
  // On small inputs the subresultant sequence costs less than the general
  // routine's set-up; past a few degrees in k the general routine wins.
  const bool small = std::max(a.deg_k(), b.deg_k()) <= kSmallGcdDegree;
  if ((!small || fmpz_mpoly_gcd_subresultant(g.p, a.p, b.p, zctx()) == 0) &&
      fmpz_mpoly_gcd(g.p, a.p, b.p, zctx()) == 0)
    internal_fault("zeilberger: gcd in Z[k, n] failed");
  return g;
}

ZP exact_div(const ZP& a, const ZP& b) {
  ZP q;
  if (fmpz_mpoly_divides(q.p, a.p, b.p, zctx()) == 0)
    internal_fault("zeilberger: an exact division in Z[k, n] left a remainder");
  return q;
}

std::vector<FP> to_dense(const ZP& a) {
  std::vector<FP> out(static_cast<std::size_t>(std::max<std::int64_t>(a.deg_k() + 1, 0)));
  fmpz_t c;
  fmpz_init(c);
  ulong e[2];
  const slong len = fmpz_mpoly_length(a.p, zctx());
  for (slong i = 0; i < len; ++i) {
    fmpz_mpoly_get_term_coeff_fmpz(c, a.p, i, zctx());
    fmpz_mpoly_get_term_exp_ui(e, a.p, i, zctx());
    fmpz_poly_set_coeff_fmpz(out[e[0]].p, static_cast<slong>(e[1]), c);
  }
  fmpz_clear(c);
  return out;
}

ZP from_dense(const std::vector<FP>& d) {
  ZP r;
  ulong e[2];
  for (std::size_t i = 0; i < d.size(); ++i) {
    const slong len = fmpz_poly_length(d[i].p);
    for (slong j = 0; j < len; ++j) {
      const fmpz* c = d[i].p->coeffs + j;
      if (fmpz_is_zero(c)) continue;
      e[0] = i;
      e[1] = static_cast<ulong>(j);
      fmpz_mpoly_push_term_fmpz_ui(r.p, c, e, zctx());
    }
  }
  fmpz_mpoly_sort_terms(r.p, zctx());
  fmpz_mpoly_combine_like_terms(r.p, zctx());
  return r;
}

ZP from_fp(const FP& p) {
  std::vector<FP> d(1);
  d[0] = p;
  return from_dense(d);
}

ZP shift_k(const ZP& a, std::int64_t h) {
  if (h == 0 || a.deg_k() < 1) return a;
  const std::vector<FP> d = to_dense(a);
  std::vector<FP> acc;
  FP t;
  for (std::size_t i = d.size(); i-- > 0;) {
    // acc ← acc·(k + h) + d[i]
    std::vector<FP> next(acc.size() + 1);
    for (std::size_t j = 0; j < acc.size(); ++j) {
      fmpz_poly_add(next[j + 1].p, next[j + 1].p, acc[j].p);
      fmpz_poly_scalar_mul_si(t.p, acc[j].p, h);
      fmpz_poly_add(next[j].p, next[j].p, t.p);
    }
    fmpz_poly_add(next[0].p, next[0].p, d[i].p);
    acc = std::move(next);
  }
  return from_dense(acc);
}

void from_rat(const RatUniPoly& r, FP& num, fmpz_t den) {
  const FlintQPoly q = FlintQPoly::from_rationals(r.coeffs);
  fmpq_poly_get_numerator(num.p, flint::raw(q));
  fmpz_set(den, fmpq_poly_denref(flint::raw(q)));
}

RatUniPoly to_rat(const fmpz_poly_t p) {
  RatUniPoly r;
  mpz_t z;
  mpz_init(z);
  for (slong i = 0; i < fmpz_poly_length(p); ++i) {
    fmpz_get_mpz(z, p->coeffs + i);
    r.coeffs.emplace_back(BigInt{z});
  }
  mpz_clear(z);
  return RatUniPoly::trim(std::move(r));
}

QFrac to_qfrac(const fmpz_poly_t num, const fmpz_poly_t den) {
  if (fmpz_poly_is_zero(num)) return QFrac::zero();
  FP g, a, b;
  fmpz_poly_gcd(g.p, num, den);
  fmpz_poly_div(a.p, num, g.p);
  fmpz_poly_div(b.p, den, g.p);
  return QFrac::from_coprime(to_rat(a.p), to_rat(b.p));
}

ZP shift_n(const ZP& a, std::int64_t s) {
  if (s == 0) return a;
  std::vector<FP> d = to_dense(a);
  fmpz_t c;
  fmpz_init(c);
  fmpz_set_si(c, s);
  for (FP& x : d) fmpz_poly_taylor_shift(x.p, x.p, c);
  fmpz_clear(c);
  return from_dense(d);
}

ZP scalar(const BigInt& v) {
  ZP r;
  fmpz_t c;
  fmpz_init(c);
  fmpz_set_mpz(c, v.raw());
  fmpz_mpoly_set_fmpz(r.p, c, zctx());
  fmpz_clear(c);
  return r;
}

ZP power(const ZP& a, std::uint64_t e) {
  ZP r;
  if (fmpz_mpoly_pow_ui(r.p, a.p, e, zctx()) == 0)
    internal_fault("zeilberger: a power in Z[k, n] failed");
  return r;
}

QFrac2 to_frac2(const ZP& U, const ZP& V) {
  if (U.is_zero()) return QFrac2::zero();
  const std::vector<FP> un = to_dense(U), vd = to_dense(V);
  const FP& lc = vd.back();
  QFracPoly num, den;
  for (const FP& c : un) num.coeffs.push_back(to_qfrac(c.p, lc.p));
  for (const FP& c : vd) den.coeffs.push_back(to_qfrac(c.p, lc.p));
  return QFrac2{QFracPoly::trim(std::move(num)), QFracPoly::trim(std::move(den))};
}

ZP from_int_coeffs(const RatUniPoly& p, fmpz_t den) {
  FP q;
  from_rat(p, q, den);
  return from_fp(q);
}

}  // namespace vortanix::zeilberger::detail
