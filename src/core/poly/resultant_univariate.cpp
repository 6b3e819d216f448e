// The subresultant chain of two univariate integer polynomials over FLINT's
// polynomials, one pseudo-remainder per step, polled between steps where each
// caller counts them; and the resultant, by FLINT's multimodular call (on a
// helper thread when it is large, so that a stop is still seen at once).
#include <cstdint>
#include <limits>
#include <memory>

#include "core/budget/budget.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/poly_ops.hpp"
#include "core/flint/thread.hpp"
#include "core/flint/zpoly_prem.hpp"
#include "core/flint/zpoly_steps.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant.hpp"
#include "core/poly/subresultant.hpp"
#include "core/poly/subresultant_impl.hpp"

namespace vortanix::resultant {

namespace {

// A power b^e of a nonzero b past the size cap is refused (a budget stop).
void refuse_oversized_power(const FlintInteger& b, std::uint64_t e) {
  const std::uint64_t bits = flint::bits(b);
  if (e > std::numeric_limits<std::uint32_t>::max() || bits * e > support::kMaxBits)
    multipoly::check_result_size(0, bits * e);
}

// out := b^e, refused first past the size cap when `checked`; otherwise the
// caller's bound on the resultant covers it.
void chain_power(FlintInteger& out, const FlintInteger& b, std::uint64_t e, bool checked) {
  if (checked) refuse_oversized_power(b, e);
  flint::integer_pow_into(out, b, e);
}

// out := prem(a, −b) = (−lc b)^(δ+1)·a mod b, δ = deg a − deg b, with the
// polls the options ask for.
void chain_remainder(FlintPoly& out, const FlintPoly& a, const FlintPoly& b,
                     const ChainOptions& o) {
  if (o.checked)
    refuse_oversized_power(b.leading_coefficient(),
                           static_cast<std::uint64_t>(a.degree() - b.degree()) + 1);
  if (o.polls.remainder) budget::poll();
  std::uint64_t steps = 0;
  flint::poly_pseudo_rem_signed(out, a, b, true, o.polls.reduction ? &steps : nullptr);
  for (std::uint64_t i = 0; i < steps; ++i) budget::poll();
}

// The integer chain's operations, on FLINT's polynomials in place.
struct FlintChainOps {
  using Poly = FlintPoly;
  using Scalar = FlintInteger;
  static std::int64_t degree(const FlintPoly& p) { return p.degree(); }
  static bool is_zero(const FlintPoly& p) { return p.is_zero(); }
  static FlintInteger lc(const FlintPoly& p) { return p.leading_coefficient(); }
  static FlintPoly clone(const FlintPoly& p) { return p.clone(); }
  static void power(FlintInteger& out, const FlintInteger& b, std::uint64_t e, bool checked) {
    chain_power(out, b, e, checked);
  }
  static void remainder(FlintPoly& out, const FlintPoly& a, const FlintPoly& b,
                        const ChainOptions& o) {
    chain_remainder(out, a, b, o);
  }
  static FlintPoly scale(const FlintPoly& p, const FlintInteger& s) { return p.scalar_mul(s); }
  static void divexact(FlintPoly& out, const FlintPoly& p, const FlintInteger& s) {
    flint::poly_scalar_divexact_into(out, p, s);
  }
  static void mul(FlintInteger& out, const FlintInteger& s, const FlintInteger& t) {
    flint::mul_into(out, s, t);
  }
};

// FLINT's modular resultant costs about (deg a + deg b)² word operations per
// prime, and the primes grow with deg a·bits b + deg b·bits a; below this
// product / 64 it takes under about 10 ms (degree 150 × 149 with 20-bit
// coefficients is about 6·10^6 and takes 20 ms). Such calls run inline: a
// helper thread costs more than a millisecond there, as FLINT rebuilds its
// per-thread tables of primes on each new thread.
constexpr double kInlineResultantSize = 3e6;

double resultant_size(const FlintPoly& a, const FlintPoly& b) {
  const auto da = static_cast<double>(a.degree());
  const auto db = static_cast<double>(b.degree());
  const auto ba = static_cast<double>(flint::poly_max_bits(a));
  const auto bb = static_cast<double>(flint::poly_max_bits(b));
  return (da + db) * (da + db) * ((da * bb + db * ba) / 64 + 1);
}

// res(a, b) for deg a ≥ deg b ≥ 1. FLINT's multimodular resultant is one
// call that nothing interrupts: a large one runs on a helper thread on its
// own copies while this thread watches for a stop (cancellation, the clock,
// a spent step cap) without taking steps, so the steps a call takes do not
// depend on how long it runs.
FlintInteger flint_resultant(const FlintPoly& a, const FlintPoly& b) {
  if (resultant_size(a, b) < kInlineResultantSize) return flint::poly_resultant(a, b);
  struct Job {
    FlintPoly a, b;
    FlintInteger r;
  };
  auto job = std::make_shared<Job>(Job{a.clone(), b.clone(), FlintInteger()});
  flint::run_abandonable([job] { job->r = flint::poly_resultant(job->a, job->b); },
                         [] {
                           if (const auto e = budget::spent()) budget::stop(*e);
                         });
  return std::move(job->r);
}

}  // namespace

std::vector<FlintPoly> subresultant_chain(const FlintPoly& a, const FlintPoly& b,
                                          ChainOptions o) {
  return subresultant_chain_over(FlintChainOps{}, a, b, o);
}

BigInt univariate_resultant(const CoeffList& a_list, const CoeffList& b_list) {
  FlintPoly a = FlintPoly::from_integers(a_list);
  FlintPoly b = FlintPoly::from_integers(b_list);
  if (a.is_zero() || b.is_zero()) return BigInt(0);
  int sign = 1;
  if (a.degree() < b.degree()) {
    std::swap(a, b);
    if (a.degree() % 2 == 1 && b.degree() % 2 == 1) sign = -sign;
  }
  // res(a, b) = ca^deg b · cb^deg a · res(pp(a), pp(b)).
  const FlintInteger ca = flint::poly_content_of(a);
  const FlintInteger cb = flint::poly_content_of(b);
  FlintInteger t, u;
  flint::poly_scalar_divexact_into(a, a, ca);
  flint::poly_scalar_divexact_into(b, b, cb);
  flint::integer_pow_into(t, ca, static_cast<std::uint64_t>(b.degree()));
  flint::integer_pow_into(u, cb, static_cast<std::uint64_t>(a.degree()));
  flint::mul_into(t, t, u);
  if (b.degree() == 0) {
    // pp(b) = ±1 and res(pp(a), ±1) = (±1)^deg a.
    if (b.leading_coefficient().sign() < 0 && a.degree() % 2 == 1) sign = -sign;
    if (sign < 0) flint::negate(t);
    return flint::integer_to_big_int(t);
  }
  // One step per element of the chain the call stands for (deg b of them
  // when the chain is normal), taken before it, so a step cap refuses the
  // same inputs as a polled chain would.
  for (std::int64_t i = 0; i < b.degree(); ++i) budget::poll();
  const FlintInteger r = flint_resultant(a, b);
  if (r.is_zero()) return BigInt(0);
  flint::mul_into(t, t, r);
  if (sign < 0) flint::negate(t);
  return flint::integer_to_big_int(t);
}

}  // namespace vortanix::resultant
