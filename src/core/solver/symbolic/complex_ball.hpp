#pragma once
// Complex balls over the 192-bit ArbBall, evaluation of root expressions to
// them, and the numeric checks of solution candidates: refuting a partial
// assignment, verifying tuples against the equations, merging equal tuples.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/validated/ball.hpp"

namespace vortanix::solver {

inline constexpr std::uint32_t kBallPrec = 192;

struct ComplexBall {
  ArbBall re;
  ArbBall im;

  static ComplexBall exact_zero();
  static ComplexBall exact_one();
  static ComplexBall from_rational(const BigRat& q);
  static ComplexBall add(const ComplexBall& a, const ComplexBall& b);
  static ComplexBall mul(const ComplexBall& a, const ComplexBall& b);
  static std::optional<ComplexBall> pow_int(const ComplexBall& z, std::int64_t e);
  // The principal square root.
  static std::optional<ComplexBall> sqrt(const ComplexBall& z);
  bool is_finite() const { return re.is_finite() && im.is_finite(); }
};

// [0, hi] when the ball reaches below 0 (or is NaN), else the ball itself.
ArbBall clamp_nonnegative(const ArbBall& b);

enum class EvalFailure : std::uint8_t { Symbolic, Numeric };
using BallResult = std::expected<ComplexBall, EvalFailure>;
using BallMemo = std::unordered_map<ExprId, BallResult>;

BallResult eval_complex_ball(ExprId expr, BallMemo& memo, const ExprPool& pool);

// A per-variable assignment as the back-substitution keeps it.
using Assignment = std::vector<std::optional<ExprId>>;

// True when some basis polynomial provably does not vanish at the assignment.
bool refuted_by_residuals(std::span<const GbPoly> basis, const Assignment& values,
                          const ExprPool& pool);

struct NoneSurvived {};
// The tuples whose balls do not prove a violated equation, duplicates merged;
// NoneSurvived when the input was not empty and nothing is left.
// With `balls`, one entry per returned tuple: the balls of its values when
// the equations were checked at them, empty for a tuple kept unverified.
std::expected<std::vector<std::vector<ExprId>>, NoneSurvived> verify_solutions(
    std::span<const std::vector<ExprId>> tuples, std::span<const GbPoly> equations, std::uint64_t n,
    const ExprPool& pool, std::vector<std::vector<ComplexBall>>* balls = nullptr);

}  // namespace vortanix::solver
