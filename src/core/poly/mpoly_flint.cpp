// MultiPoly through FLINT's fmpz_mpoly, and MultiPoly's FLINT form. An operand
// already in FLINT form is used as it is; otherwise its terms are copied into
// a fresh lex context. Results stay in FLINT form until their map is read.
// Every FLINT object is released on every path (the wrappers of core/flint
// own them). Coefficients cross as GMP integers: exact, and without a
// decimal round trip.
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
#include "core/flint/mpoly_steps.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/thread.hpp"
#include "core/flint/zpoly_steps.hpp"
#include "core/kernel/post_order.hpp"
#include "core/poly/mpoly.hpp"
#include "support/saturating.hpp"

namespace vortanix {

using support::sat_mul;

namespace {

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

// The map's order is FLINT's lex order (the first variable most
// significant; a shorter vector is one padded with zeros), so its terms are
// pushed last first, already in FLINT's descending order, and need no sort
// when every vector fits the context.
FlintMPoly flint_of(const TermMap& m, const FlintMPolyCtxHandle& ctx) {
  FlintMPoly p(ctx);
  std::vector<std::uint64_t> exp(ctx->nvars(), 0);
  flint::mpoly_reserve(p, static_cast<std::int64_t>(m.size()));
  bool fits = true;
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    const auto& [e, v] = *it;
    fits = fits && e.size() <= exp.size();
    std::fill(exp.begin(), exp.end(), 0);
    for (std::size_t i = 0; i < e.size() && i < exp.size(); ++i) exp[i] = e[i];
    flint::mpoly_push_term(p, v, exp);
  }
  if (fits)
    p.combine_sorted();
  else
    p.sort_and_combine();
  return p;
}

// p in a context of ctx's size: its own FLINT form when that has the size,
// else its terms copied into `scratch`.
const FlintMPoly* flint_in(const MultiPoly& p, const FlintMPolyCtxHandle& ctx,
                           std::optional<FlintMPoly>& scratch) {
  if (const FlintMPoly* f = p.flint_form(); f != nullptr && f->ctx()->nvars() == ctx->nvars())
    return f;
  scratch.emplace(flint_of(p.terms(), ctx));
  return &*scratch;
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
  const FlintMPoly* pa;
  const FlintMPoly* pb;
};

// FLINT's first term is the lex-largest, the map's last.
void make_leading_positive(FlintMPoly& p) {
  if (flint::mpoly_leading_sign(p) < 0) flint::mpoly_neg(p, p);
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

std::uint32_t checked_u32(std::uint64_t e) {
  if (e > std::numeric_limits<std::uint32_t>::max())
    internal_fault("MultiPoly: FLINT result exponent beyond 32 bits");
  return static_cast<std::uint32_t>(e);
}

// Each term appended at the end of the map (terms arrive in ascending order):
// the vector is sized to its last nonzero exponent, so it is allocated once.
class TermMapSink final : public flint::MPolyTermSink {
 public:
  explicit TermMapSink(TermMap& out) : out_(out) {}
  void term(std::span<const std::uint64_t> exps, BigInt&& c) override {
    // An expansion's terms are read one by one: the budget is polled.
    if (++read_ % walk::kPollEvery == 0) budget::poll();
    std::size_t len = exps.size();
    while (len > 0 && exps[len - 1] == 0) --len;
    ExpVec e(len);
    for (std::size_t j = 0; j < len; ++j) e[j] = checked_u32(exps[j]);
    out_.emplace_hint(out_.end(), std::move(e), std::move(c));
  }

 private:
  TermMap& out_;
  std::size_t read_ = 0;
};

}  // namespace

TermMap terms_of(const FlintMPoly& p) {
  TermMap out;
  TermMapSink sink(out);
  flint::mpoly_read_terms(p, sink);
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

// Powers of at least about this many bits run on a helper thread; smaller
// ones take under about 6 ms ((x+y+z+w+1)^20, 1.5·10^6 bits, takes 2 ms),
// less than a new thread adds to them: FLINT rebuilds its per-thread integer
// cache there and the result's memory is first touched in a fresh arena
// (half as much again as the power itself).
constexpr std::uint64_t kHelperBits = std::uint64_t{1} << 22;

// Bases at least this long are raised faster by repeated squaring than by
// FLINT's power (its powering by series is many times faster for short
// bases, and a short base's power within the size cap is well under a second).
constexpr std::uint64_t kSquaringLength = 16;

// a^k, k >= 2, its size already bounded by the caller. For a long base, the
// largest power that stays small is one call and the rest are squarings (and
// products by a), with a budget poll before each, so a stop waits for one
// product.
void staged_pow(FlintMPoly& r, const FlintMPoly& a, std::uint32_t k) {
  budget::poll();
  const auto t = static_cast<std::uint64_t>(a.length());
  int low = 0;  // exponent bits left to the squarings
  if (t >= kSquaringLength) {
    const std::uint64_t bits = flint::mpoly_max_bits(a);
    while (low < 31 && (k >> low) > 1 && power_size(t, bits, k >> low) > kOneCallBits) ++low;
  }
  const std::uint32_t first = k >> low;
  if (power_size(t, flint::mpoly_max_bits(a), first) < kHelperBits) {
    if (!flint::mpoly_pow(r, a, first))
      internal_fault("MultiPoly: FLINT refused a power within the size cap");
  } else {
    // A large power is one FLINT call of up to a second: it runs on a helper
    // thread on its own copies while this thread polls, so a stop returns at
    // once and the abandoned call drops its result.
    auto base = std::make_shared<const FlintMPoly>(a.clone());
    auto out = std::make_shared<FlintMPoly>(std::move(r));
    auto ok = std::make_shared<bool>(false);
    flint::run_abandonable([base, out, ok, first] { *ok = flint::mpoly_pow(*out, *base, first); },
                           &budget::poll);
    if (!*ok) internal_fault("MultiPoly: FLINT refused a power within the size cap");
    r = std::move(*out);
  }
  for (int i = low - 1; i >= 0; --i) {
    budget::poll();
    flint::mpoly_mul(r, r, r);
    if (((k >> i) & 1u) != 0) {
      budget::poll();
      flint::mpoly_mul(r, r, a);
    }
  }
}

}  // namespace

TermMap pow(const TermMap& base, std::uint32_t k) {
  const auto ctx = FlintMPolyCtx::make(width(base));
  const FlintMPoly a = flint_of(base, ctx);
  FlintMPoly r(ctx);
  staged_pow(r, a, k);
  return terms_of(r);
}

namespace {

using BinaryOp = void (*)(FlintMPoly&, const FlintMPoly&, const FlintMPoly&);

MultiPoly binary(BinaryOp op, const MultiPoly& a, const MultiPoly& b) {
  const FlintOperands in(a, b);
  FlintMPoly r(in.ctx);
  op(r, *in.pa, *in.pb);
  return MultiPoly::from_flint(a.vars, std::move(r));
}

}  // namespace

MultiPoly add(const MultiPoly& a, const MultiPoly& b) { return binary(&flint::mpoly_add, a, b); }
MultiPoly sub(const MultiPoly& a, const MultiPoly& b) { return binary(&flint::mpoly_sub, a, b); }
MultiPoly mul(const MultiPoly& a, const MultiPoly& b) { return binary(&flint::mpoly_mul, a, b); }

MultiPoly pow(const MultiPoly& base, std::uint32_t k) {
  const auto ctx = context_for(base);
  std::optional<FlintMPoly> scratch;
  const FlintMPoly* a = flint_in(base, ctx, scratch);
  FlintMPoly r(ctx);
  staged_pow(r, *a, k);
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
    return flint::mpoly_equal(*fa, *fb);
  return a.terms() == b.terms();
}

MultiPoly MultiPoly::neg() && {
  if (const FlintMPoly* f = flint_form()) {
    FlintMPoly out(f->ctx());
    flint::mpoly_neg(out, *f);
    return from_flint(std::move(vars), std::move(out));
  }
  for (auto& [e, c] : terms_) c = -c;
  return std::move(*this);
}

std::uint64_t MultiPoly::total_degree() const {
  if (const FlintMPoly* f = flint_form()) return flint::mpoly_total_degree(*f);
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
  const auto d = flint::mpoly_degrees(*f);
  if (!d) internal_fault("MultiPoly: FLINT form exponent beyond 64 bits");
  Shape s;
  s.terms = static_cast<std::uint64_t>(f->length());
  s.degrees.reserve(d->size());
  for (std::int64_t x : *d)
    s.degrees.push_back(checked_u32(static_cast<std::uint64_t>(std::max<std::int64_t>(x, 0))));
  s.coeff_bits = flint::mpoly_max_bits(*f);
  return s;
}

}  // namespace multipoly

// ------------------------------------------------------------ MultiPoly

FlintMPoly MultiPoly::to_flint(const FlintMPolyCtxHandle& ctx) const {
  if (const FlintMPoly* f = flint_form(); f != nullptr && f->ctx()->nvars() == ctx->nvars()) {
    FlintMPoly out(ctx);
    flint::mpoly_set(out, *f);
    return out;
  }
  return flint_of(terms(), ctx);
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (!same_vars(a.vars, b.vars) || a.is_zero() || b.is_zero()) return std::nullopt;
  const FlintOperands in(a, b);
  FlintMPoly g(in.ctx);
  if (!flint::mpoly_gcd(g, *in.pa, *in.pb)) return std::nullopt;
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
  if (!flint::mpoly_divides(q, *in.pa, *in.pb)) return std::nullopt;
  return from_flint(dividend.vars, std::move(q));
}

std::optional<FlintPoly> MultiPoly::to_flint_univariate() const {
  FlintPoly out;
  for (const auto& [e, coeff] : terms()) {
    if (e.size() > 1) return std::nullopt;
    flint::poly_set_coeff_big(out, e.empty() ? 0 : std::int64_t{e[0]}, coeff);
  }
  return out;
}

MultiPoly MultiPoly::from_flint_univariate(const FlintPoly& p, std::vector<ExprId> vars) {
  TermMap out;
  std::vector<BigInt> c = p.coefficients();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    out.emplace_hint(out.end(), i == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(i)},
                     std::move(c[i]));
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
