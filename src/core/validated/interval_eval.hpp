#pragma once
// Interval evaluation: a ball enclosing an expression's value while each bound
// symbol ranges over its ball, and three-valued decisions of relations and
// formulas on balls. No symbolic work and no memo.
#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>

#include "core/kernel/pool.hpp"
#include "core/validated/ball.hpp"

namespace vortanix::interval_eval {

enum class Decision : std::uint8_t { False, True, Undecided };

// One evaluation's bindings and the precision of the numbers met in the
// expression (1..kMaxBallPrec; a caller checks it with ball_prec_ok).
class Context {
 public:
  explicit Context(std::uint32_t prec);
  // A later binding of the same symbol wins.
  void bind(ExprId symbol, ArbBall ball);
  const ArbBall* lookup(ExprId symbol) const;
  std::uint32_t prec() const { return prec_; }

 private:
  std::unordered_map<ExprId, ArbBall> bindings_;
  std::uint32_t prec_;
};

// Nothing when some part cannot be enclosed: an unbound symbol, a function
// without a ball kernel, an undecided condition, a kernel's refusal, or an
// expression nested deeper than the pool's depth limit.
std::optional<ArbBall> eval(const Context& ctx, ExprId expr, const ExprPool& pool);
// The entry for callers that report the depth limit as its own error.
std::expected<std::optional<ArbBall>, DepthLimit> evaluate(const Context& ctx, ExprId expr,
                                                           const ExprPool& pool);
// Undecided for a non-predicate, an expression too deep, or balls that overlap.
Decision decide(const Context& ctx, ExprId expr, const ExprPool& pool);

}  // namespace vortanix::interval_eval
