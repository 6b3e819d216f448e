// MultiPoly through FLINT's fmpz_mpoly: a fresh lex context per operation,
// terms copied in and out, every FLINT object released on every path (the
// wrappers of core/flint own them). Coefficients cross as GMP integers
// (fmpz_set_mpz / fmpz_get_mpz): exact, and without a decimal round trip,
// since products and powers of large polynomials pass through here.
#include <algorithm>
#include <limits>
#include <memory>

#include "core/flint/mpoly.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/mpoly.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {

class Fmpz {
 public:
  Fmpz() { fmpz_init(v_); }
  ~Fmpz() { fmpz_clear(v_); }
  Fmpz(const Fmpz&) = delete;
  Fmpz& operator=(const Fmpz&) = delete;
  fmpz* get() { return v_; }
  void set(const BigInt& b) { fmpz_set_mpz(v_, b.raw()); }
  BigInt to_big() const {
    BigInt b;
    fmpz_get_mpz(b.raw(), v_);
    return b;
  }

 private:
  fmpz_t v_;
};

std::size_t width(const TermMap& m) {
  std::size_t n = 0;
  for (const auto& [e, c] : m) n = std::max(n, e.size());
  return n;
}

FlintMPoly flint_of(const TermMap& m, const FlintMPolyCtxHandle& ctx) {
  FlintMPoly p(ctx);
  const fmpz_mpoly_ctx_struct* c = raw(*ctx);
  std::vector<ulong> exp(ctx->nvars(), 0);
  Fmpz coeff;
  fmpz_mpoly_fit_length(raw(p), static_cast<slong>(m.size()), c);
  for (const auto& [e, v] : m) {
    std::fill(exp.begin(), exp.end(), 0);
    for (std::size_t i = 0; i < e.size() && i < exp.size(); ++i) exp[i] = e[i];
    coeff.set(v);
    fmpz_mpoly_push_term_fmpz_ui(raw(p), coeff.get(), exp.data(), c);
  }
  fmpz_mpoly_sort_terms(raw(p), c);
  fmpz_mpoly_combine_like_terms(raw(p), c);
  return p;
}

void make_leading_positive(TermMap& m) {
  if (m.empty() || m.rbegin()->second.sign() >= 0) return;
  for (auto& [e, c] : m) c = -c;
}

std::optional<MultiPolyFactorization> factor_flint(const MultiPoly& poly) {
  const FlintMPoly a = poly.to_flint(FlintMPolyCtx::make(poly.vars.size()));
  auto f = FlintMPolyFactor::factor(a);
  if (!f || !f->has_unit_denominator()) return std::nullopt;
  MultiPolyFactorization out;
  out.unit = f->constant();
  const std::int64_t count = f->length();
  out.factors.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto mult = static_cast<std::uint32_t>(static_cast<std::uint64_t>(f->exponent(i)));
    out.factors.emplace_back(MultiPoly{poly.vars, multipoly::terms_of(f->base(i))}, mult);
  }
  return out;
}

}  // namespace

namespace multipoly {

namespace {

std::uint32_t checked_u32(ulong e) {
  if (e > std::numeric_limits<std::uint32_t>::max())
    internal_fault("MultiPoly: FLINT result exponent beyond 32 bits");
  return static_cast<std::uint32_t>(e);
}

// One term appended at the end of `out` (terms arrive in ascending order):
// the vector is sized to its last nonzero exponent, so it is allocated once,
// and the coefficient is read straight from FLINT's array.
void append_term(TermMap& out, const ulong* exps, std::size_t n, const fmpz* coeff) {
  std::size_t len = n;
  while (len > 0 && exps[len - 1] == 0) --len;
  ExpVec e(len);
  for (std::size_t j = 0; j < len; ++j) e[j] = checked_u32(exps[j]);
  BigInt c;
  fmpz_get_mpz(c.raw(), coeff);
  out.emplace_hint(out.end(), std::move(e), std::move(c));
}

}  // namespace

// FLINT keeps terms in descending order: they are read backwards and appended
// at the end of the map. Exponents that fit one word are unpacked for all
// terms at once; their fields are stored last variable first in a lex context.
TermMap terms_of(const FlintMPoly& p) {
  TermMap out;
  const fmpz_mpoly_ctx_struct* c = raw(*p.ctx());
  const fmpz_mpoly_struct* a = raw(p);
  const slong len = a->length;
  const std::size_t n = p.ctx()->nvars();
  std::vector<ulong> exp(n, 0);
  if (a->bits > FLINT_BITS) {
    for (slong i = len - 1; i >= 0; --i) {
      if (fmpz_is_zero(a->coeffs + i)) continue;
      if (fmpz_mpoly_term_exp_fits_ui(a, i, c) == 0)
        internal_fault("MultiPoly: FLINT result exponent beyond 64 bits");
      fmpz_mpoly_get_term_exp_ui(exp.data(), a, i, c);
      append_term(out, exp.data(), n, a->coeffs + i);
    }
    return out;
  }
  const auto nfields = static_cast<std::size_t>(c->minfo->nfields);
  const bool rev = c->minfo->rev != 0;
  std::vector<ulong> fields(nfields * static_cast<std::size_t>(len));
  mpoly_unpack_vec_ui(fields.data(), a->exps, a->bits, static_cast<slong>(nfields), len);
  for (slong i = len - 1; i >= 0; --i) {
    if (fmpz_is_zero(a->coeffs + i)) continue;
    const ulong* f = fields.data() + static_cast<std::size_t>(i) * nfields;
    for (std::size_t v = 0; v < n; ++v) exp[v] = f[rev ? v : n - 1 - v];
    append_term(out, exp.data(), n, a->coeffs + i);
  }
  return out;
}

}  // namespace multipoly

// ------------------------------------------------------------ kernels

namespace multipoly::flint_kernel {

TermMap mul(const TermMap& a, const TermMap& b) {
  const auto ctx = FlintMPolyCtx::make(std::max(width(a), width(b)));
  return terms_of(flint_of(a, ctx) * flint_of(b, ctx));
}

TermMap pow(const TermMap& base, std::uint32_t k) {
  const auto ctx = FlintMPolyCtx::make(width(base));
  const FlintMPoly a = flint_of(base, ctx);
  FlintMPoly r(ctx);
  if (fmpz_mpoly_pow_ui(raw(r), raw(a), k, raw(*ctx)) == 0)
    internal_fault("MultiPoly: FLINT refused a power within the size cap");
  return terms_of(r);
}

std::optional<TermMap> resultant(const TermMap& p, const TermMap& q, std::size_t nvars,
                                 std::size_t k) {
  const auto ctx = FlintMPolyCtx::make(nvars);
  auto r = FlintMPoly::resultant(flint_of(p, ctx), flint_of(q, ctx), k);
  if (!r) return std::nullopt;
  return terms_of(*r);
}

}  // namespace multipoly::flint_kernel

// ------------------------------------------------------------ MultiPoly

FlintMPoly MultiPoly::to_flint(const FlintMPolyCtxHandle& ctx) const {
  return flint_of(terms, ctx);
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (!same_vars(a.vars, b.vars) || a.is_zero() || b.is_zero()) return std::nullopt;
  const auto ctx = FlintMPolyCtx::make(a.vars.size());
  auto g = FlintMPoly::gcd(a.to_flint(ctx), b.to_flint(ctx));
  if (!g) return std::nullopt;
  MultiPoly out{a.vars, multipoly::terms_of(*g)};
  make_leading_positive(out.terms);
  return out;
}

std::expected<MultiPolyFactorization, FlintFactorError> MultiPoly::factor_z() const {
  if (is_zero()) return std::unexpected(FlintFactorError::Tag::ZeroPolynomial);
  auto f = factor_flint(*this);
  if (!f) return std::unexpected(FlintFactorError::Tag::Internal);
  return std::move(*f);
}

std::optional<MultiPolyFactorization> MultiPoly::factor_raw() const {
  if (is_zero()) return std::nullopt;
  return factor_flint(*this);
}

std::optional<MultiPoly> MultiPoly::exact_div_flint(const MultiPoly& dividend,
                                                    const MultiPoly& divisor) {
  if (divisor.is_zero()) return std::nullopt;
  const auto ctx = FlintMPolyCtx::make(std::max(dividend.vars.size(), width(divisor.terms)));
  auto q = FlintMPoly::divides(dividend.to_flint(ctx), divisor.to_flint(ctx));
  if (!q) return std::nullopt;
  return MultiPoly{dividend.vars, multipoly::terms_of(*q)};
}

std::optional<FlintPoly> MultiPoly::to_flint_univariate() const {
  FlintPoly out;
  Fmpz c;
  for (const auto& [e, coeff] : terms) {
    if (e.size() > 1) return std::nullopt;
    c.set(coeff);
    fmpz_poly_set_coeff_fmpz(raw(out), e.empty() ? 0 : static_cast<slong>(e[0]), c.get());
  }
  return out;
}

MultiPoly MultiPoly::from_flint_univariate(const FlintPoly& p, std::vector<ExprId> vars) {
  MultiPoly out{std::move(vars), {}};
  Fmpz c;
  for (slong i = 0; i < fmpz_poly_length(raw(p)); ++i) {
    fmpz_poly_get_coeff_fmpz(c.get(), raw(p), i);
    if (fmpz_is_zero(c.get())) continue;
    out.terms.emplace_hint(out.terms.end(),
                           i == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(i)}, c.to_big());
  }
  return out;
}

namespace multipoly {

std::optional<std::pair<MultiPoly, MultiPoly>> cancel_univariate(const MultiPoly& num,
                                                                 const MultiPoly& den) {
  auto a = num.to_flint_univariate();
  auto b = den.to_flint_univariate();
  if (!a || !b) return std::nullopt;
  const FlintPoly g = FlintPoly::gcd(*a, *b);
  if (g.degree() <= 0) return std::nullopt;
  auto qa = FlintPoly::div(*a, g);
  auto qb = FlintPoly::div(*b, g);
  if (!qa || !qb) return std::nullopt;
  return std::pair{MultiPoly::from_flint_univariate(*qa, num.vars),
                   MultiPoly::from_flint_univariate(*qb, den.vars)};
}

}  // namespace multipoly
}  // namespace vortanix
