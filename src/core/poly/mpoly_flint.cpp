// MultiPoly through FLINT's fmpz_mpoly: a fresh lex context per operation,
// terms copied in and out, every FLINT object released on every path.
// Coefficients cross as GMP integers (fmpz_set_mpz / fmpz_get_mpz), exactly
// and without a decimal round trip, since this is the hot path of products.
#include <flint/fmpz.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>
#include <flint/fmpz_poly.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include "core/poly/mpoly.hpp"

namespace vortanix {
namespace {

[[noreturn]] void flint_abort_to_fault() { internal_fault("FLINT aborted the operation"); }

// FLINT aborts the process on some errors; make them faults instead.
void install_abort_handler() {
  static std::once_flag once;
  std::call_once(once, [] { flint_set_abort(flint_abort_to_fault); });
}

class Ctx {
 public:
  explicit Ctx(std::size_t nvars) : n_(std::max<std::size_t>(nvars, 1)) {
    install_abort_handler();
    fmpz_mpoly_ctx_init(ctx_, static_cast<slong>(n_), ORD_LEX);
  }
  ~Ctx() { fmpz_mpoly_ctx_clear(ctx_); }
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
  const fmpz_mpoly_ctx_struct* get() const { return ctx_; }
  std::size_t nvars() const { return n_; }

 private:
  std::size_t n_;
  fmpz_mpoly_ctx_t ctx_;
};
using CtxRef = std::shared_ptr<const Ctx>;

class Poly {
 public:
  explicit Poly(CtxRef ctx) : ctx_(std::move(ctx)) { fmpz_mpoly_init(p_, ctx_->get()); }
  ~Poly() { fmpz_mpoly_clear(p_, ctx_->get()); }
  Poly(const Poly&) = delete;
  Poly& operator=(const Poly&) = delete;
  fmpz_mpoly_struct* get() { return p_; }
  const fmpz_mpoly_struct* get() const { return p_; }
  const fmpz_mpoly_ctx_struct* ctx() const { return ctx_->get(); }
  const CtxRef& ctx_ref() const { return ctx_; }
  bool is_zero() const { return fmpz_mpoly_is_zero(p_, ctx()) != 0; }

 private:
  CtxRef ctx_;
  fmpz_mpoly_t p_;
};

class Fmpz {
 public:
  Fmpz() { fmpz_init(v_); }
  ~Fmpz() { fmpz_clear(v_); }
  Fmpz(const Fmpz&) = delete;
  Fmpz& operator=(const Fmpz&) = delete;
  fmpz* get() { return v_; }
  BigInt to_big() const {
    BigInt b;
    fmpz_get_mpz(b.raw(), v_);
    return b;
  }

 private:
  fmpz_t v_;
};

class Factor {
 public:
  explicit Factor(CtxRef ctx) : ctx_(std::move(ctx)) { fmpz_mpoly_factor_init(f_, ctx_->get()); }
  ~Factor() { fmpz_mpoly_factor_clear(f_, ctx_->get()); }
  Factor(const Factor&) = delete;
  Factor& operator=(const Factor&) = delete;
  fmpz_mpoly_factor_struct* get() { return f_; }

 private:
  CtxRef ctx_;
  fmpz_mpoly_factor_t f_;
};

std::size_t width(const TermMap& m) {
  std::size_t n = 0;
  for (const auto& [e, c] : m) n = std::max(n, e.size());
  return n;
}

Poly to_flint(const TermMap& m, const CtxRef& ctx) {
  Poly p(ctx);
  std::vector<ulong> exp(ctx->nvars(), 0);
  Fmpz c;
  fmpz_mpoly_fit_length(p.get(), static_cast<slong>(m.size()), p.ctx());
  for (const auto& [e, coeff] : m) {
    std::fill(exp.begin(), exp.end(), 0);
    for (std::size_t i = 0; i < e.size() && i < exp.size(); ++i) exp[i] = e[i];
    fmpz_set_mpz(c.get(), coeff.raw());
    fmpz_mpoly_push_term_fmpz_ui(p.get(), c.get(), exp.data(), p.ctx());
  }
  fmpz_mpoly_sort_terms(p.get(), p.ctx());
  fmpz_mpoly_combine_like_terms(p.get(), p.ctx());
  return p;
}

TermMap to_terms(const Poly& p) {
  TermMap out;
  const slong len = fmpz_mpoly_length(p.get(), p.ctx());
  const std::size_t n = p.ctx_ref()->nvars();
  std::vector<ulong> exp(n, 0);
  Fmpz c;
  // FLINT keeps terms in descending order: read backwards, append at the end.
  for (slong i = len - 1; i >= 0; --i) {
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), p.get(), i, p.ctx());
    if (fmpz_is_zero(c.get())) continue;
    if (fmpz_mpoly_term_exp_fits_ui(p.get(), i, p.ctx()) == 0)
      internal_fault("MultiPoly: FLINT result exponent beyond 64 bits");
    fmpz_mpoly_get_term_exp_ui(exp.data(), p.get(), i, p.ctx());
    ExpVec e(n);
    for (std::size_t j = 0; j < n; ++j) {
      if (exp[j] > std::numeric_limits<std::uint32_t>::max())
        internal_fault("MultiPoly: FLINT result exponent beyond 32 bits");
      e[j] = static_cast<std::uint32_t>(exp[j]);
    }
    while (!e.empty() && e.back() == 0) e.pop_back();
    out.emplace_hint(out.end(), std::move(e), c.to_big());
  }
  return out;
}

CtxRef make_ctx(std::size_t nvars) { return std::make_shared<const Ctx>(nvars); }

void make_leading_positive(TermMap& m) {
  if (m.empty() || m.rbegin()->second.sign() >= 0) return;
  for (auto& [e, c] : m) c = -c;
}

// One factorisation attempt; false when FLINT reports failure or aborts.
template <class Run>
bool try_factor(Factor& f, const Poly& a, Run run) {
  try {
    return run(f.get(), a.get(), a.ctx()) != 0;
  } catch (const InternalFault&) {
    return false;
  }
}

std::optional<MultiPolyFactorization> factor_flint(const MultiPoly& poly) {
  const CtxRef ctx = make_ctx(poly.vars.size());
  const Poly a = to_flint(poly.terms, ctx);
  auto f = std::make_unique<Factor>(ctx);
  // The general routine can fail (or abort) on inputs that Zippel's handles.
  if (!try_factor(*f, a, fmpz_mpoly_factor)) {
    f = std::make_unique<Factor>(ctx);
    if (!try_factor(*f, a, fmpz_mpoly_factor_zippel)) return std::nullopt;
  }
  fmpz_mpoly_factor_struct* raw = f->get();
  if (!fmpz_is_one(raw->constant_den)) return std::nullopt;
  MultiPolyFactorization out;
  Fmpz c;
  fmpz_mpoly_factor_get_constant_fmpz(c.get(), raw, ctx->get());
  out.unit = c.to_big();
  const slong count = std::max<slong>(raw->num, 0);
  out.factors.reserve(static_cast<std::size_t>(count));
  for (slong i = 0; i < count; ++i) {
    Poly base(ctx);
    fmpz_mpoly_factor_get_base(base.get(), raw, i, ctx->get());
    const slong e = fmpz_mpoly_factor_get_exp_si(raw, i, ctx->get());
    out.factors.emplace_back(MultiPoly{poly.vars, to_terms(base)},
                             static_cast<std::uint32_t>(static_cast<ulong>(e) & 0xFFFFFFFFu));
  }
  return out;
}

class UniFmpz {
 public:
  UniFmpz() { fmpz_poly_init(p_); }
  ~UniFmpz() { fmpz_poly_clear(p_); }
  UniFmpz(const UniFmpz&) = delete;
  UniFmpz& operator=(const UniFmpz&) = delete;
  fmpz_poly_struct* get() { return p_; }

 private:
  fmpz_poly_t p_;
};

bool to_univariate(const MultiPoly& m, UniFmpz& out) {
  Fmpz c;
  for (const auto& [e, coeff] : m.terms) {
    if (e.size() > 1) return false;
    fmpz_set_mpz(c.get(), coeff.raw());
    fmpz_poly_set_coeff_fmpz(out.get(), e.empty() ? 0 : static_cast<slong>(e[0]), c.get());
  }
  return true;
}

MultiPoly from_univariate(UniFmpz& p, std::vector<ExprId> vars) {
  MultiPoly out{std::move(vars), {}};
  Fmpz c;
  for (slong i = 0; i < fmpz_poly_length(p.get()); ++i) {
    fmpz_poly_get_coeff_fmpz(c.get(), p.get(), i);
    if (fmpz_is_zero(c.get())) continue;
    out.terms.emplace_hint(out.terms.end(),
                           i == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(i)}, c.to_big());
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------ kernels

namespace multipoly::flint_kernel {

TermMap mul(const TermMap& a, const TermMap& b) {
  const CtxRef ctx = make_ctx(std::max(width(a), width(b)));
  const Poly pa = to_flint(a, ctx);
  const Poly pb = to_flint(b, ctx);
  Poly r(ctx);
  fmpz_mpoly_mul(r.get(), pa.get(), pb.get(), ctx->get());
  return to_terms(r);
}

TermMap pow(const TermMap& base, std::uint32_t k) {
  const CtxRef ctx = make_ctx(width(base));
  const Poly pa = to_flint(base, ctx);
  Poly r(ctx);
  if (fmpz_mpoly_pow_ui(r.get(), pa.get(), k, ctx->get()) == 0)
    internal_fault("MultiPoly: FLINT refused a power within the size cap");
  return to_terms(r);
}

std::optional<TermMap> resultant(const TermMap& p, const TermMap& q, std::size_t nvars,
                                 std::size_t k) {
  const CtxRef ctx = make_ctx(nvars);
  const Poly pa = to_flint(p, ctx);
  const Poly pb = to_flint(q, ctx);
  Poly r(ctx);
  if (fmpz_mpoly_resultant(r.get(), pa.get(), pb.get(), static_cast<slong>(k), ctx->get()) == 0)
    return std::nullopt;
  return to_terms(r);
}

}  // namespace multipoly::flint_kernel

// ------------------------------------------------------------ MultiPoly

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (!same_vars(a.vars, b.vars) || a.is_zero() || b.is_zero()) return std::nullopt;
  const CtxRef ctx = make_ctx(a.vars.size());
  const Poly pa = to_flint(a.terms, ctx);
  const Poly pb = to_flint(b.terms, ctx);
  Poly g(ctx);
  if (fmpz_mpoly_gcd(g.get(), pa.get(), pb.get(), ctx->get()) == 0) return std::nullopt;
  MultiPoly out{a.vars, to_terms(g)};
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
  // FLINT would abort on a zero divisor.
  if (divisor.is_zero()) return std::nullopt;
  const CtxRef ctx = make_ctx(dividend.vars.size());
  const Poly pa = to_flint(dividend.terms, ctx);
  const Poly pb = to_flint(divisor.terms, ctx);
  Poly q(ctx);
  if (fmpz_mpoly_divides(q.get(), pa.get(), pb.get(), ctx->get()) == 0) return std::nullopt;
  return MultiPoly{dividend.vars, to_terms(q)};
}

namespace multipoly {

std::optional<std::pair<MultiPoly, MultiPoly>> cancel_univariate(const MultiPoly& num,
                                                                 const MultiPoly& den) {
  install_abort_handler();
  UniFmpz a;
  UniFmpz b;
  if (!to_univariate(num, a) || !to_univariate(den, b)) return std::nullopt;
  UniFmpz g;
  fmpz_poly_gcd(g.get(), a.get(), b.get());
  if (fmpz_poly_degree(g.get()) <= 0) return std::nullopt;
  UniFmpz qa;
  UniFmpz qb;
  fmpz_poly_div(qa.get(), a.get(), g.get());
  fmpz_poly_div(qb.get(), b.get(), g.get());
  return std::pair{from_univariate(qa, num.vars), from_univariate(qb, den.vars)};
}

}  // namespace multipoly
}  // namespace vortanix
