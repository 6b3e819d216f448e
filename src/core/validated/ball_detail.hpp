#pragma once
// Helpers shared by the ball arithmetic and its kernels; not for other areas.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/validated/ball.hpp"

namespace vortanix::ball_detail {

// Precisions the ball layer builds numbers at: callers are bounded by
// kMaxBallPrec, the layer itself adds guard bits up to this.
inline constexpr std::uint64_t kMaxInternalPrec = std::uint64_t{1} << 25;

// 0 is the fault "precision out of range", past the internal cap "overflow".
void check_prec(std::uint64_t prec);
// +0 at `prec` bits.
BigFloat number(std::uint64_t prec);
// Widens `rad` (rounding up) by an ulp of `value` when `ternary` says the
// value was rounded; an infinite or NaN value makes rad +inf.
void cover_rounding(mpfr_ptr rad, mpfr_srcptr value, int ternary);
// The ball {value, error of its rounding}: `value` came out of one correctly
// rounded MPFR call with result `ternary`.
ArbBall rounded(BigFloat value, int ternary, std::uint32_t prec);
// {NaN, +inf}: carries no information.
ArbBall nan_ball(std::uint32_t prec);
bool finite(mpfr_srcptr v);

// The calling thread's temporary for one user, at `prec` bits (value
// unspecified); see ScratchFloat in ball.cpp.
enum class ScratchSlot { Ulp, Mul, MulAssign, Count };
mpfr_ptr scratch(ScratchSlot slot, std::uint64_t prec);

using UnaryFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// From this many bits on, one MPFR call may run for a noticeable time.
inline constexpr std::uint32_t kTimedPrec = std::uint32_t{1} << 16;
// f(out, in, rnd), the ternary value returned. From kTimedPrec bits on (of
// out or in) the call runs on a helper thread on its own copy of `in`, and
// the caller polls the clock and cancellation every few milliseconds, so a
// stop leaves at once (Stop) while the abandoned call ends on its own. f must
// not refer to the caller's data.
int stoppable_call(const std::function<int(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>& f, mpfr_ptr out,
                   mpfr_srcptr in, mpfr_rnd_t rnd);

// The ball {f(lo), f(hi)} for a monotone f with both ends given: each end
// evaluated rounding outward.
ArbBall monotone_image(mpfr_srcptr lo, mpfr_srcptr hi, UnaryFn f, bool increasing,
                       std::uint32_t prec);
// f over x for a monotone f: one correctly rounded call for an exact ball,
// both end points rounded outward otherwise.
ArbBall monotone(const ArbBall& x, UnaryFn f, bool increasing);

// Γ(x) and, when asked, ψ(x) for a number x > 0 held exactly at up to `wp`
// bits, as balls at `wp` bits, by the shifted Stirling series: plain MPFR
// arithmetic with a running bound on its rounding errors, and the remainders
// bounded by the first term left out (which holds on the positive reals).
// Nothing for an x the series does not take (too large, or not exactly
// shiftable at the working precision): the caller falls back to MPFR.
struct GammaPoint {
  ArbBall gamma;
  std::optional<ArbBall> digamma;
};
// The gamma ball is rounded once, to out_prec where that is given (nonzero).
std::optional<GammaPoint> gamma_stirling(mpfr_srcptr x, std::uint32_t wp, bool with_digamma,
                                         std::uint32_t out_prec = 0);
// B_0, B_2, ..., B_96 exactly (entry k is B_2k), built once.
const std::vector<BigRat>& even_bernoulli();
// The ball b at `prec` bits: its midpoint rounded, the gap added to the radius.
ArbBall round_to(const ArbBall& b, std::uint32_t prec);

}  // namespace vortanix::ball_detail
