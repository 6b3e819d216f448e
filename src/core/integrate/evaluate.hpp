#pragma once
// Evaluation of pooled expressions under symbol bindings: exact rationals,
// doubles (each with a twin for relations and connectives) and enclosing
// intervals over the ball evaluator.
#include <expected>
#include <unordered_map>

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

// sqrt, sin, cos, exp and log of one argument; powers by pow().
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
}  // namespace vortanix
