/*
 * Runs arithmetic, gcd, exact division, powers and size queries on multivariate integer
 * polynomials by handing their raw structs to FLINT, and converts terms between GMP coefficients
 * with word-sized exponents and FLINT's packed form. Operations on two or more polynomials pass
 * same_width first, then work in the output's context, or the first operand's when there is no
 * output polynomial. Terms come in one push at a time and leave through the caller's sink.
 */
#include "core/flint/mpoly_steps.hpp"

#include <type_traits>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

// Exponent spans of std::uint64_t go to FLINT as ulong pointers, and ulong vectors go to sinks as
// such spans, without a cast.
static_assert(std::is_same_v<ulong, std::uint64_t>);

namespace {

const fmpz_mpoly_ctx_struct* ctx_struct(const FlintMPoly& p) { return raw(*p.ctx()); }

// Compares variable counts, not context identity: the calls below pass one context for all
// operands, and exponents packed for another count would be misread under it.
void same_width(const FlintMPoly& a, const FlintMPoly& b, const char* what) {
  if (a.ctx()->nvars() != b.ctx()->nvars())
    internal_fault(std::string(what) + ": operands of different variable counts");
}

}  // namespace

void mpoly_reserve(FlintMPoly& p, std::int64_t n) {
  if (n > 0) fmpz_mpoly_fit_length(raw(p), n, ctx_struct(p));
}

void mpoly_push_term(FlintMPoly& p, const BigInt& c, std::span<const std::uint64_t> exps) {
  if (exps.size() != p.ctx()->nvars()) internal_fault("mpoly_push_term: exponent count");
  FlintInteger v;
  fmpz_set_mpz(raw(v), c.raw());
  fmpz_mpoly_push_term_fmpz_ui(raw(p), raw(v), exps.data(), ctx_struct(p));
}

// FLINT keeps terms in descending order: they are read backwards. Exponents
// that fit one word are unpacked for all terms at once; their fields are
// stored last variable first in a lex context.
void mpoly_read_terms(const FlintMPoly& p, MPolyTermSink& sink) {
  const fmpz_mpoly_ctx_struct* c = ctx_struct(p);
  const fmpz_mpoly_struct* a = raw(p);
  const slong len = a->length;
  const std::size_t n = p.ctx()->nvars();
  // One buffer serves all terms: a sink gets a view of it, so exponents it wants to keep must be
  // copied before term returns.
  std::vector<ulong> exp(n, 0);
  const auto emit = [&](slong i) {
    BigInt coeff;
    fmpz_get_mpz(coeff.raw(), a->coeffs + i);
    sink.term(exp, std::move(coeff));
  };
  // Fields wider than a word cannot be unpacked into ulongs in bulk. The width is shared by the
  // whole polynomial, so a single term may still fit and is tested on its own.
  if (a->bits > FLINT_BITS) {
    for (slong i = len - 1; i >= 0; --i) {
      if (fmpz_is_zero(a->coeffs + i)) continue;
      if (fmpz_mpoly_term_exp_fits_ui(a, i, c) == 0)
        internal_fault("MultiPoly: FLINT result exponent beyond 64 bits");
      fmpz_mpoly_get_term_exp_ui(exp.data(), a, i, c);
      emit(i);
    }
    return;
  }
  const auto nfields = static_cast<std::size_t>(c->minfo->nfields);
  const bool rev = c->minfo->rev != 0;
  std::vector<ulong> fields(nfields * static_cast<std::size_t>(len));
  mpoly_unpack_vec_ui(fields.data(), a->exps, a->bits, static_cast<slong>(nfields), len);
  for (slong i = len - 1; i >= 0; --i) {
    if (fmpz_is_zero(a->coeffs + i)) continue;
    const ulong* f = fields.data() + static_cast<std::size_t>(i) * nfields;
    // With two variables and rev false, x0^3·x1^5 unpacks to the fields 5, 3, so exp[0] = f[1] = 3
    // and exp[1] = f[0] = 5.
    for (std::size_t v = 0; v < n; ++v) exp[v] = f[rev ? v : n - 1 - v];
    emit(i);
  }
}

void mpoly_add(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) {
  same_width(a, b, "mpoly_add");
  same_width(out, a, "mpoly_add");
  fmpz_mpoly_add(raw(out), raw(a), raw(b), ctx_struct(out));
}

void mpoly_sub(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) {
  same_width(a, b, "mpoly_sub");
  same_width(out, a, "mpoly_sub");
  fmpz_mpoly_sub(raw(out), raw(a), raw(b), ctx_struct(out));
}

void mpoly_mul(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) {
  same_width(a, b, "mpoly_mul");
  same_width(out, a, "mpoly_mul");
  fmpz_mpoly_mul(raw(out), raw(a), raw(b), ctx_struct(out));
}

void mpoly_neg(FlintMPoly& out, const FlintMPoly& a) {
  same_width(out, a, "mpoly_neg");
  fmpz_mpoly_neg(raw(out), raw(a), ctx_struct(out));
}

void mpoly_set(FlintMPoly& out, const FlintMPoly& a) {
  same_width(out, a, "mpoly_set");
  fmpz_mpoly_set(raw(out), raw(a), ctx_struct(out));
}

bool mpoly_equal(const FlintMPoly& a, const FlintMPoly& b) {
  same_width(a, b, "mpoly_equal");
  return fmpz_mpoly_equal(raw(a), raw(b), ctx_struct(a)) != 0;
}

bool mpoly_gcd(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) {
  same_width(a, b, "mpoly_gcd");
  same_width(out, a, "mpoly_gcd");
  return fmpz_mpoly_gcd(raw(out), raw(a), raw(b), ctx_struct(out)) != 0;
}

bool mpoly_divides(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) {
  same_width(a, b, "mpoly_divides");
  same_width(out, a, "mpoly_divides");
  // Answered before FLINT sees a zero divisor, so 0/0 also gives false, and out keeps its old
  // value.
  if (b.is_zero()) return false;
  return fmpz_mpoly_divides(raw(out), raw(a), raw(b), ctx_struct(out)) != 0;
}

bool mpoly_pow(FlintMPoly& out, const FlintMPoly& a, std::uint64_t k) {
  same_width(out, a, "mpoly_pow");
  return fmpz_mpoly_pow_ui(raw(out), raw(a), k, ctx_struct(out)) != 0;
}

int mpoly_leading_sign(const FlintMPoly& a) {
  return raw(a)->length > 0 ? fmpz_sgn(raw(a)->coeffs) : 0;
}

std::uint64_t mpoly_total_degree(const FlintMPoly& a) {
  FlintInteger d;
  fmpz_mpoly_total_degree_fmpz(raw(d), raw(a), ctx_struct(a));
  // FLINT gives the zero polynomial degree -1, which must not be read as an unsigned word.
  return d.sign() <= 0 ? 0 : fmpz_get_ui(raw(d));
}

std::optional<std::vector<std::int64_t>> mpoly_degrees(const FlintMPoly& a) {
  if (fmpz_mpoly_degrees_fit_si(raw(a), ctx_struct(a)) == 0) return std::nullopt;
  std::vector<slong> d(a.ctx()->nvars(), 0);
  fmpz_mpoly_degrees_si(d.data(), raw(a), ctx_struct(a));
  return std::vector<std::int64_t>(d.begin(), d.end());
}

std::uint64_t mpoly_max_bits(const FlintMPoly& a) {
  // FLINT negates the bit count when some coefficient is negative: 3 and -9 give -4, read here as
  // 4.
  return static_cast<std::uint64_t>(FLINT_ABS(fmpz_mpoly_max_bits(raw(a))));
}

}  // namespace vortanix::flint
