#pragma once
// Evaluation of pooled expressions under symbol bindings: exact rationals,
// doubles (each with a twin for relations and connectives) and enclosing
// intervals over the ball evaluator.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

#include "core/eval/eval_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

class ArbBall;

namespace eval {

using ExactBindings = std::unordered_map<ExprId, BigRat>;
using DoubleBindings = std::unordered_map<ExprId, double>;

std::expected<BigRat, EvalError> exact(ExprId e, const ExprPool& pool, const ExactBindings& b);
std::expected<bool, EvalError> exact_predicate(ExprId e, const ExprPool& pool,
                                               const ExactBindings& b);
// The entry the module function calls.
std::expected<BigRat, EvalError> exact_entry(ExprId e, const ExprPool& pool,
                                             const ExactBindings& b);

// sqrt, sin, cos, exp and log of one argument directly, every other
// primitive through its double kernel; powers by pow().
std::expected<double, EvalError> f64(ExprId e, const ExprPool& pool, const DoubleBindings& b);
std::expected<bool, EvalError> f64_predicate(ExprId e, const ExprPool& pool,
                                             const DoubleBindings& b);
// f64, with an infinite or NaN value reported as NonFiniteResult.
std::expected<double, EvalError> f64_finite(ExprId e, const ExprPool& pool,
                                            const DoubleBindings& b);

// A ball of 53 bits enclosing the value while each bound symbol is its
// double; IntervalEvaluationFailed when the ball evaluator gives nothing.
std::expected<ArbBall, EvalError> interval(ExprId e, const ExprPool& pool, const DoubleBindings& b);

}  // namespace eval

namespace exp_case {
// One evaluation in mode 0 (exact), 1 (double) or any other (interval).
struct Evaluated {
  struct Exact {
    BigRat value;
  };
  struct Double {
    double value;
  };
  struct Interval {
    std::shared_ptr<const ArbBall> ball;
  };
  std::variant<Exact, Double, Interval> value;
};
// The evaluators' errors pass through; a double that is not finite is
// kind 8 (with the value) and a failed interval evaluation kind 9.
struct NonFiniteDouble {
  double value;
};
struct IntervalFailed {};
using ModeError = std::variant<EvalError, NonFiniteDouble, IntervalFailed>;
// The error's kind: the evaluator's own index, or 8 and 9.
std::uint8_t mode_error_kind(const ModeError& e);
// Both bindings are read: exact ones in mode 0, double ones otherwise.
std::expected<Evaluated, ModeError> evaluate_in_mode(ExprId e, const ExprPool& pool,
                                                     std::uint64_t mode,
                                                     const eval::ExactBindings& exact,
                                                     const eval::DoubleBindings& doubles);
}  // namespace exp_case
}  // namespace vortanix
