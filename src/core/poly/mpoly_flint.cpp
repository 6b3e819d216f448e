// MultiPoly through FLINT's fmpz_mpoly, and MultiPoly's FLINT form. An operand
// already in FLINT form is used as it is; otherwise its terms are copied into
// a fresh lex context. Results stay in FLINT form until their map is read.
// Every FLINT object is released on every path (the wrappers of core/flint
// own them). Coefficients cross as GMP integers (fmpz_set_mpz /
// fmpz_get_mpz): exact, and without a decimal round trip.
//
// Two lex contexts of the same variable count are interchangeable: an
// fmpz_mpoly context is its monomial layout alone, which depends on nothing
// else. So polynomials of two such contexts are combined under either.
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/mpoly.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"
#include "support/saturating.hpp"

namespace vortanix {

using support::sat_mul;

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

// The variables a context for p needs: its FLINT form's, or enough for the
// list and the longest vector.
std::uint64_t nvars_of(const MultiPoly& p) {
  if (const FlintMPoly* f = p.flint_form()) return f->ctx()->nvars();
  return std::max<std::uint64_t>({p.vars.size(), width(p.terms()), 1});
}

// A context for both operands, an operand's own when it is wide enough.
FlintMPolyCtxHandle context_for(const MultiPoly& a, const MultiPoly& b) {
  const std::uint64_t n = std::max(nvars_of(a), nvars_of(b));
  for (const MultiPoly* p : {&a, &b})
    if (const FlintMPoly* f = p->flint_form(); f != nullptr && f->ctx()->nvars() == n)
      return f->ctx();
  return FlintMPolyCtx::make(n);
}

FlintMPolyCtxHandle context_for(const MultiPoly& a) {
  if (const FlintMPoly* f = a.flint_form()) return f->ctx();
  return FlintMPolyCtx::make(nvars_of(a));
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

// p in a context of ctx's size: its own FLINT form when that has the size,
// else its terms copied into `scratch`.
const fmpz_mpoly_struct* flint_in(const MultiPoly& p, const FlintMPolyCtxHandle& ctx,
                                  std::optional<FlintMPoly>& scratch) {
  if (const FlintMPoly* f = p.flint_form(); f != nullptr && f->ctx()->nvars() == ctx->nvars())
    return raw(*f);
  scratch.emplace(flint_of(p.terms(), ctx));
  return raw(*scratch);
}

// Two operands in one context wide enough for both: each its own FLINT form
// when that fits, else a copy of its terms. Holds pointers into itself, so it
// stays where it was made.
struct FlintOperands {
  FlintOperands(const MultiPoly& a, const MultiPoly& b)
      : ctx(context_for(a, b)), pa(flint_in(a, ctx, sa)), pb(flint_in(b, ctx, sb)) {}
  FlintOperands(const FlintOperands&) = delete;
  FlintOperands& operator=(const FlintOperands&) = delete;

  FlintMPolyCtxHandle ctx;
  std::optional<FlintMPoly> sa, sb;
  const fmpz_mpoly_struct* pa;
  const fmpz_mpoly_struct* pb;
};

// FLINT's first term is the lex-largest, the map's last.
void make_leading_positive(FlintMPoly& p) {
  fmpz_mpoly_struct* a = raw(p);
  if (a->length > 0 && fmpz_sgn(a->coeffs) < 0) fmpz_mpoly_neg(a, a, raw(*p.ctx()));
}

std::optional<MultiPolyFactorization> factor_flint(const MultiPoly& poly) {
  std::optional<FlintMPoly> scratch;
  if (poly.flint_form() == nullptr) scratch.emplace(poly.to_flint(context_for(poly)));
  auto f = FlintMPolyFactor::factor(scratch ? *scratch : *poly.flint_form());
  if (!f || !f->has_unit_denominator()) return std::nullopt;
  MultiPolyFactorization out;
  out.unit = f->constant();
  const std::int64_t count = f->length();
  out.factors.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto mult = static_cast<std::uint32_t>(static_cast<std::uint64_t>(f->exponent(i)));
    out.factors.emplace_back(MultiPoly::from_flint(poly.vars, f->base(i)), mult);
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

namespace {

// Powers up to about this many bits come from one call of FLINT's power.
constexpr std::uint64_t kOneCallBits = std::uint64_t{1} << 24;


// About the bits of a^j, a of t terms and of coefficients of up to `bits`
// bits: C(t - 1 + j, t - 1) terms of up to j·(bits + log2 t) bits.
std::uint64_t power_size(std::uint64_t t, std::uint64_t bits, std::uint64_t j) {
  std::uint64_t terms = 1;
  for (std::uint64_t i = 1; i < t && terms <= kOneCallBits; ++i) terms = sat_mul(terms, j + i) / i;
  const auto width = static_cast<std::uint64_t>(64 - __builtin_clzll(t));
  return sat_mul(terms, sat_mul(j, bits + width) + 64);
}

// Bases at least this long are raised faster by repeated squaring than by
// FLINT's power (its powering by series is many times faster for short
// bases, and a short base's power within the size cap is well under a second).
constexpr std::uint64_t kSquaringLength = 16;

// a^k, k >= 2, its size already bounded by the caller. For a long base, the
// largest power that stays small is one call and the rest are squarings (and
// products by a), with a budget poll before each, so a stop waits for one
// product.
void staged_pow(fmpz_mpoly_struct* r, const fmpz_mpoly_struct* a, std::uint32_t k,
                const fmpz_mpoly_ctx_struct* ctx) {
  budget::poll();
  const auto t = static_cast<std::uint64_t>(fmpz_mpoly_length(a, ctx));
  int low = 0;  // exponent bits left to the squarings
  if (t >= kSquaringLength) {
    const auto bits = static_cast<std::uint64_t>(FLINT_ABS(fmpz_mpoly_max_bits(a)));
    while (low < 31 && (k >> low) > 1 && power_size(t, bits, k >> low) > kOneCallBits) ++low;
  }
  if (fmpz_mpoly_pow_ui(r, a, k >> low, ctx) == 0)
    internal_fault("MultiPoly: FLINT refused a power within the size cap");
  for (int i = low - 1; i >= 0; --i) {
    budget::poll();
    fmpz_mpoly_mul(r, r, r, ctx);
    if (((k >> i) & 1u) != 0) {
      budget::poll();
      fmpz_mpoly_mul(r, r, a, ctx);
    }
  }
}

}  // namespace

TermMap pow(const TermMap& base, std::uint32_t k) {
  const auto ctx = FlintMPolyCtx::make(width(base));
  const FlintMPoly a = flint_of(base, ctx);
  FlintMPoly r(ctx);
  staged_pow(raw(r), raw(a), k, raw(*ctx));
  return terms_of(r);
}

namespace {

using BinaryOp = void (*)(fmpz_mpoly_struct*, const fmpz_mpoly_struct*, const fmpz_mpoly_struct*,
                          const fmpz_mpoly_ctx_struct*);

MultiPoly binary(BinaryOp op, const MultiPoly& a, const MultiPoly& b) {
  const FlintOperands in(a, b);
  FlintMPoly r(in.ctx);
  op(raw(r), in.pa, in.pb, raw(*in.ctx));
  return MultiPoly::from_flint(a.vars, std::move(r));
}

}  // namespace

MultiPoly add(const MultiPoly& a, const MultiPoly& b) { return binary(&fmpz_mpoly_add, a, b); }
MultiPoly sub(const MultiPoly& a, const MultiPoly& b) { return binary(&fmpz_mpoly_sub, a, b); }
MultiPoly mul(const MultiPoly& a, const MultiPoly& b) { return binary(&fmpz_mpoly_mul, a, b); }

MultiPoly pow(const MultiPoly& base, std::uint32_t k) {
  const auto ctx = context_for(base);
  std::optional<FlintMPoly> scratch;
  const fmpz_mpoly_struct* a = flint_in(base, ctx, scratch);
  FlintMPoly r(ctx);
  staged_pow(raw(r), a, k, raw(*ctx));
  return MultiPoly::from_flint(base.vars, std::move(r));
}

std::optional<TermMap> resultant(const TermMap& p, const TermMap& q, std::size_t nvars,
                                 std::size_t k) {
  const auto ctx = FlintMPolyCtx::make(nvars);
  auto r = FlintMPoly::resultant(flint_of(p, ctx), flint_of(q, ctx), k);
  if (!r) return std::nullopt;
  return terms_of(*r);
}

}  // namespace multipoly::flint_kernel

// ------------------------------------------------------------ FLINT form

struct MultiPoly::FlintForm {
  explicit FlintForm(FlintMPoly p) : poly(std::move(p)) {}
  FlintMPoly poly;
  std::once_flag once;
  TermMap map;  // filled under `once`
};

MultiPoly MultiPoly::from_flint(std::vector<ExprId> vars, FlintMPoly p) {
  MultiPoly out{std::move(vars), {}};
  // Zero stays an empty map: nothing to save.
  if (!p.is_zero()) out.flint_ = std::make_shared<FlintForm>(std::move(p));
  return out;
}

const TermMap& MultiPoly::flint_terms() const {
  FlintForm& f = *flint_;
  std::call_once(f.once, [&f] { f.map = multipoly::terms_of(f.poly); });
  return f.map;
}

TermMap& MultiPoly::mutable_terms() {
  if (flint_) {
    const TermMap& view = flint_terms();
    // A sole holder may take the view; no one else can be reading it. The
    // count is read relaxed: the fence orders this thread's move after the
    // reads of a copy's holder that has just let go of it.
    if (flint_.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      terms_ = std::move(flint_->map);
    } else
      terms_ = view;
    flint_.reset();
  }
  return terms_;
}

const FlintMPoly* MultiPoly::flint_form() const { return flint_ ? &flint_->poly : nullptr; }

std::size_t MultiPoly::term_count() const {
  return flint_ ? static_cast<std::size_t>(flint_->poly.length()) : terms_.size();
}

bool operator==(const MultiPoly& a, const MultiPoly& b) {
  if (!MultiPoly::same_vars(a.vars, b.vars) || a.term_count() != b.term_count()) return false;
  const FlintMPoly* fa = a.flint_form();
  const FlintMPoly* fb = b.flint_form();
  if (fa != nullptr && fb != nullptr && fa->ctx()->nvars() == fb->ctx()->nvars())
    return fmpz_mpoly_equal(raw(*fa), raw(*fb), raw(*fa->ctx())) != 0;
  return a.terms() == b.terms();
}

MultiPoly MultiPoly::neg() && {
  if (const FlintMPoly* f = flint_form()) {
    FlintMPoly out(f->ctx());
    fmpz_mpoly_neg(raw(out), raw(*f), raw(*f->ctx()));
    return from_flint(std::move(vars), std::move(out));
  }
  for (auto& [e, c] : terms_) c = -c;
  return std::move(*this);
}

std::uint64_t MultiPoly::total_degree() const {
  if (const FlintMPoly* f = flint_form()) {
    Fmpz d;
    fmpz_mpoly_total_degree_fmpz(d.get(), raw(*f), raw(*f->ctx()));
    return fmpz_sgn(d.get()) <= 0 ? 0 : fmpz_get_ui(d.get());
  }
  std::uint64_t best = 0;
  for (const auto& [e, c] : terms_) {
    std::uint64_t s = 0;
    for (std::uint32_t x : e) s += x;
    best = std::max(best, s);
  }
  return best;
}

namespace multipoly {

Shape shape_of(const MultiPoly& p) {
  const FlintMPoly* f = p.flint_form();
  if (f == nullptr) return shape_of(p.terms());
  const fmpz_mpoly_ctx_struct* c = raw(*f->ctx());
  const fmpz_mpoly_struct* a = raw(*f);
  if (fmpz_mpoly_degrees_fit_si(a, c) == 0)
    internal_fault("MultiPoly: FLINT form exponent beyond 64 bits");
  std::vector<slong> d(f->ctx()->nvars(), 0);
  fmpz_mpoly_degrees_si(d.data(), a, c);
  Shape s;
  s.terms = static_cast<std::uint64_t>(a->length);
  s.degrees.reserve(d.size());
  for (slong x : d) s.degrees.push_back(checked_u32(static_cast<ulong>(std::max<slong>(x, 0))));
  const slong bits = fmpz_mpoly_max_bits(a);
  s.coeff_bits = static_cast<std::uint64_t>(bits < 0 ? -bits : bits);
  return s;
}

}  // namespace multipoly

// ------------------------------------------------------------ MultiPoly

FlintMPoly MultiPoly::to_flint(const FlintMPolyCtxHandle& ctx) const {
  if (const FlintMPoly* f = flint_form(); f != nullptr && f->ctx()->nvars() == ctx->nvars()) {
    FlintMPoly out(ctx);
    fmpz_mpoly_set(raw(out), raw(*f), raw(*ctx));
    return out;
  }
  return flint_of(terms(), ctx);
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (!same_vars(a.vars, b.vars) || a.is_zero() || b.is_zero()) return std::nullopt;
  const FlintOperands in(a, b);
  FlintMPoly g(in.ctx);
  if (fmpz_mpoly_gcd(raw(g), in.pa, in.pb, raw(*in.ctx)) == 0) return std::nullopt;
  make_leading_positive(g);
  return from_flint(a.vars, std::move(g));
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
  const FlintOperands in(dividend, divisor);
  FlintMPoly q(in.ctx);
  if (fmpz_mpoly_divides(raw(q), in.pa, in.pb, raw(*in.ctx)) == 0) return std::nullopt;
  return from_flint(dividend.vars, std::move(q));
}

std::optional<FlintPoly> MultiPoly::to_flint_univariate() const {
  FlintPoly out;
  Fmpz c;
  for (const auto& [e, coeff] : terms()) {
    if (e.size() > 1) return std::nullopt;
    c.set(coeff);
    fmpz_poly_set_coeff_fmpz(raw(out), e.empty() ? 0 : static_cast<slong>(e[0]), c.get());
  }
  return out;
}

MultiPoly MultiPoly::from_flint_univariate(const FlintPoly& p, std::vector<ExprId> vars) {
  TermMap out;
  Fmpz c;
  for (slong i = 0; i < fmpz_poly_length(raw(p)); ++i) {
    fmpz_poly_get_coeff_fmpz(c.get(), raw(p), i);
    if (fmpz_is_zero(c.get())) continue;
    out.emplace_hint(out.end(), i == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(i)},
                     c.to_big());
  }
  return MultiPoly{std::move(vars), std::move(out)};
}

namespace multipoly {

std::optional<std::pair<MultiPoly, MultiPoly>> cancel_univariate(const MultiPoly& num,
                                                                 const MultiPoly& den) {
  // Dense copies: each as long as its degree, which the caller's exponents set.
  for (const MultiPoly* p : {&num, &den})
    if (!p->terms().empty() && p->terms().rbegin()->first.size() == 1)
      budget::poll_size(std::uint64_t{p->terms().rbegin()->first[0]} + 1);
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
