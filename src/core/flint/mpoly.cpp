/*
 * Wraps FLINT's sparse multivariate integer polynomials, their contexts and their factorisations.
 * Each polynomial and factor record holds a shared handle to its context, because FLINT needs that
 * context for every operation, including the final clear. Terms are pushed one by one and then
 * brought into canonical order before arithmetic, comparison or reading. Binary operations demand
 * the same context object on both sides, and a FLINT routine that reports failure becomes an empty
 * optional.
 */
#include "core/flint/mpoly.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

// Holds the FLINT context behind a pointer, so the header needs no FLINT types.
struct FlintMPolyCtx::Box {
  fmpz_mpoly_ctx_t ctx;
};

FlintMPolyCtx::FlintMPolyCtx(std::uint64_t nvars, Private)
    : box_(std::make_unique<Box>()), nvars_(nvars == 0 ? 1 : nvars) {
  // Checked before the FLINT set-up, so a refused count leaves no context to clear.
  if (nvars_ > support::kMaxBits) internal_fault("FlintMPolyCtx: too many variables");
  fmpz_mpoly_ctx_init(box_->ctx, static_cast<slong>(nvars_), ORD_LEX);
}

FlintMPolyCtxHandle FlintMPolyCtx::make(std::uint64_t nvars) {
  flint::install_abort_handler();
  // A context is never written after its set-up, so the small ones are made
  // once per process and shared: setting one up costs more than most of the
  // arithmetic done in it.
  constexpr std::uint64_t kShared = 16;
  if (nvars <= kShared) {
    // One slot for each count from 0 to 16, hence 17. Slots 0 and 1 both describe one variable but
    // are different objects, so polynomials from make(0) and make(1) cannot be combined.
    static std::array<std::once_flag, kShared + 1> once;
    static std::array<FlintMPolyCtxHandle, kShared + 1> shared;
    // Threads asking for the same count wait for one set-up. If it throws, the flag stays open and
    // the next caller tries again.
    std::call_once(once[nvars], [&] {
      shared[nvars] = std::make_shared<const FlintMPolyCtx>(nvars, Private{});
    });
    return shared[nvars];
  }
  // Above the limit every call makes a new context, so polynomials that are to be combined must be
  // built from one handle, not from two calls with the same count.
  return std::make_shared<const FlintMPolyCtx>(nvars, Private{});
}

FlintMPolyCtx::~FlintMPolyCtx() { fmpz_mpoly_ctx_clear(box_->ctx); }

void* FlintMPolyCtx::raw() const { return box_->ctx; }

namespace {
const fmpz_mpoly_ctx_struct* ctx_of(const FlintMPoly& p) { return raw(*p.ctx()); }

void same_ctx(const FlintMPoly& a, const FlintMPoly& b) {
  // Compares the handles' addresses, not the variable counts.
  if (a.ctx() != b.ctx()) internal_fault("FlintMPoly: operands of different contexts");
}
}  // namespace

FlintMPoly::FlintMPoly(FlintMPolyCtxHandle ctx) : ctx_(std::move(ctx)) {
  // Must come first: ctx_of dereferences the handle on the next lines.
  if (!ctx_) internal_fault("FlintMPoly: no context");
  std::construct_at(reinterpret_cast<fmpz_mpoly_struct*>(storage_));
  fmpz_mpoly_init(raw(*this), ctx_of(*this));
}

// The handle is copied, not moved out, because o still needs its context to be cleared later; o is
// left as the zero polynomial.
FlintMPoly::FlintMPoly(FlintMPoly&& o) noexcept : ctx_(o.ctx_) {
  std::construct_at(reinterpret_cast<fmpz_mpoly_struct*>(storage_));
  fmpz_mpoly_init(raw(*this), ctx_of(*this));
  fmpz_mpoly_swap(raw(*this), raw(o), ctx_of(*this));
}

FlintMPoly& FlintMPoly::operator=(FlintMPoly&& o) noexcept {
  // The struct and its context travel together, so an operand of another
  // context is released in its own.
  if (this != &o) {
    // fmpz_mpoly_swap takes a single context for both operands, so the structs are exchanged whole
    // and the handles follow.
    std::swap(*raw(*this), *raw(o));
    std::swap(ctx_, o.ctx_);
    // o now holds this object's former value and former context, and is emptied under that
    // context.
    fmpz_mpoly_zero(raw(o), ctx_of(o));
  }
  return *this;
}

// The body runs before the members are destroyed, so ctx_ is still alive for the clear.
FlintMPoly::~FlintMPoly() { fmpz_mpoly_clear(raw(*this), ctx_of(*this)); }

FlintMPoly FlintMPoly::clone() const {
  FlintMPoly out(ctx_);
  fmpz_mpoly_set(raw(out), raw(*this), ctx_of(*this));
  return out;
}

std::int64_t FlintMPoly::length() const { return fmpz_mpoly_length(raw(*this), ctx_of(*this)); }

void FlintMPoly::push_term(const BigInt& c, std::span<const std::uint64_t> exps) {
  if (exps.size() != ctx_->nvars()) internal_fault("FlintMPoly::push_term: exponent count");
  const FlintInteger fc = flint::integer_from_big_int(c);
  // Copied because FLINT wants its own word type, which need not be the same type as
  // std::uint64_t.
  std::vector<ulong> e(exps.begin(), exps.end());
  fmpz_mpoly_push_term_fmpz_ui(raw(*this), raw(fc), e.data(), ctx_of(*this));
}

// Combining merges only neighbours, so the sort has to come first. Pushing x, y, x sorts to x, x,
// y and then combines to 2x + y; unsorted, the two x terms would stay apart.
void FlintMPoly::sort_and_combine() {
  fmpz_mpoly_sort_terms(raw(*this), ctx_of(*this));
  fmpz_mpoly_combine_like_terms(raw(*this), ctx_of(*this));
}

void FlintMPoly::combine_sorted() { fmpz_mpoly_combine_like_terms(raw(*this), ctx_of(*this)); }

BigInt FlintMPoly::term_coeff(std::int64_t i) const {
  if (i < 0 || i >= length()) internal_fault("FlintMPoly: term index out of range");
  FlintInteger c;
  fmpz_mpoly_get_term_coeff_fmpz(raw(c), raw(*this), i, ctx_of(*this));
  return flint::integer_to_big_int(c);
}

std::vector<std::uint64_t> FlintMPoly::term_exps(std::int64_t i) const {
  if (i < 0 || i >= length()) internal_fault("FlintMPoly: term index out of range");
  // Asked first, because the word-sized read below requires exponents that fit.
  if (!fmpz_mpoly_term_exp_fits_ui(raw(*this), i, ctx_of(*this)))
    internal_fault("FlintMPoly: exponent beyond 64 bits");
  std::vector<ulong> e(ctx_->nvars());
  fmpz_mpoly_get_term_exp_ui(e.data(), raw(*this), i, ctx_of(*this));
  return {e.begin(), e.end()};
}

// Compares term by term, so both sides must already be sorted and combined.
bool operator==(const FlintMPoly& a, const FlintMPoly& b) {
  same_ctx(a, b);
  return fmpz_mpoly_equal(raw(a), raw(b), ctx_of(a)) != 0;
}

FlintMPoly operator+(const FlintMPoly& a, const FlintMPoly& b) {
  same_ctx(a, b);
  FlintMPoly out(a.ctx());
  fmpz_mpoly_add(raw(out), raw(a), raw(b), ctx_of(a));
  return out;
}

FlintMPoly operator-(const FlintMPoly& a, const FlintMPoly& b) {
  same_ctx(a, b);
  FlintMPoly out(a.ctx());
  fmpz_mpoly_sub(raw(out), raw(a), raw(b), ctx_of(a));
  return out;
}

FlintMPoly operator*(const FlintMPoly& a, const FlintMPoly& b) {
  same_ctx(a, b);
  FlintMPoly out(a.ctx());
  fmpz_mpoly_mul(raw(out), raw(a), raw(b), ctx_of(a));
  return out;
}

std::optional<FlintMPoly> FlintMPoly::gcd(const FlintMPoly& a, const FlintMPoly& b) {
  same_ctx(a, b);
  FlintMPoly out(a.ctx());
  if (!fmpz_mpoly_gcd(raw(out), raw(a), raw(b), ctx_of(a))) return std::nullopt;
  return out;
}

std::optional<FlintMPoly> FlintMPoly::divides(const FlintMPoly& a, const FlintMPoly& b) {
  same_ctx(a, b);
  // A zero divisor is answered here without asking FLINT, so even 0 / 0 is absent.
  if (b.is_zero()) return std::nullopt;
  FlintMPoly out(a.ctx());
  if (!fmpz_mpoly_divides(raw(out), raw(a), raw(b), ctx_of(a))) return std::nullopt;
  return out;
}

std::optional<FlintMPoly> FlintMPoly::resultant(const FlintMPoly& a, const FlintMPoly& b,
                                                std::uint64_t var) {
  same_ctx(a, b);
  // Tested before the cast, so an oversized index cannot turn into a negative one.
  if (var >= a.ctx()->nvars()) return std::nullopt;
  FlintMPoly out(a.ctx());
  if (!fmpz_mpoly_resultant(raw(out), raw(a), raw(b), static_cast<slong>(var), ctx_of(a)))
    return std::nullopt;
  return out;
}

FlintMPolyFactor::FlintMPolyFactor(FlintMPolyCtxHandle ctx) : ctx_(std::move(ctx)) {
  std::construct_at(reinterpret_cast<fmpz_mpoly_factor_struct*>(storage_));
  fmpz_mpoly_factor_init(raw(*this), raw(*ctx_));
}

// Delegation gives the new record o's context, and the swap then trades contents. o keeps its
// handle and an empty record, so its destructor still works.
FlintMPolyFactor::FlintMPolyFactor(FlintMPolyFactor&& o) noexcept : FlintMPolyFactor(o.ctx_) {
  fmpz_mpoly_factor_swap(raw(*this), raw(o), raw(*ctx_));
}

FlintMPolyFactor::~FlintMPolyFactor() { fmpz_mpoly_factor_clear(raw(*this), raw(*ctx_)); }

std::optional<FlintMPolyFactor> FlintMPolyFactor::factor(const FlintMPoly& p) {
  // Zero has no factorisation of this form.
  if (p.is_zero()) return std::nullopt;
  FlintMPolyFactor out(p.ctx());
  const fmpz_mpoly_ctx_struct* ctx = raw(*p.ctx());
  bool ok = false;
  try {
    // An abort inside FLINT arrives as an InternalFault, while an ordinary failure returns 0 and
    // takes the path after the catch without a retry.
    ok = fmpz_mpoly_factor(raw(out), raw(p), ctx) != 0;
  } catch (const InternalFault&) {
    // A known abort of this FLINT release on some inputs; the record may be
    // half filled, so start again from a fresh one.
    FlintMPolyFactor retry(p.ctx());
    // A second abort here is not caught and reaches the caller.
    if (fmpz_mpoly_factor_zippel(raw(retry), raw(p), ctx) == 0) return std::nullopt;
    return retry;
  }
  if (!ok) return std::nullopt;
  return out;
}

std::int64_t FlintMPolyFactor::length() const {
  const slong n = raw(*this)->num;
  return n < 0 ? 0 : n;
}

// This is only the numerator of the constant; has_unit_denominator tells whether it is the whole
// of it.
BigInt FlintMPolyFactor::constant() const {
  FlintInteger c;
  fmpz_set(raw(c), raw(*this)->constant);
  return flint::integer_to_big_int(c);
}

bool FlintMPolyFactor::has_unit_denominator() const {
  return fmpz_is_one(raw(*this)->constant_den) != 0;
}

FlintMPoly FlintMPolyFactor::base(std::int64_t i) const {
  if (i < 0 || i >= length()) internal_fault("FlintMPolyFactor: factor index out of range");
  FlintMPoly out(ctx_);
  // A deep copy that holds the context itself, so it may outlive this record. base(i) and
  // exponent(i) belong together.
  fmpz_mpoly_set(raw(out), raw(*this)->poly + i, raw(*ctx_));
  return out;
}

std::int64_t FlintMPolyFactor::exponent(std::int64_t i) const {
  if (i < 0 || i >= length()) internal_fault("FlintMPolyFactor: factor index out of range");
  return fmpz_get_si(raw(*this)->exp + i);
}

}  // namespace vortanix
