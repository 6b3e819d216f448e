#pragma once
// The exit check of solve: every solution substituted into every equation and
// evaluated in complex balls, an independent computation beside the one that
// built the solution. It only refutes; agreement is recorded per solution.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/solver/solver_error.hpp"
#include "core/solver/symbolic/complex_ball.hpp"

namespace vortanix::solver {

enum class TupleCheck : std::uint8_t {
  // Every equation's residual enclosed tightly around 0 at some point.
  NumericallyChecked,
  // No residual could be enclosed (a function without a ball kernel, say).
  Unchecked,
};

struct CheckReport {
  std::vector<TupleCheck> status;  // one per solution
  // Per solution and coordinate: the value, free of parameters, has a ball
  // off the real axis; the domain filter of a Real variable reads it.
  std::vector<std::vector<bool>> non_real;
};

// Free parameters take fixed generic rational values (three points, each
// kept to the parameter's domain) at which every hypothesis is shown
// non-zero. A residual shown non-zero there, a value holding an infinity or
// NaN, or a value that divides by zero refutes the whole answer: the result
// is a `Declined` error whose reason names the check, the solution and the
// equation. `engine_balls` (empty, or one entry per tuple, empty where the
// solver kept the tuple unverified) are balls at which the solver already
// substituted a parameter-free tuple into every equation, before its values
// were rewritten: a value whose ball meets that one tightly is the same
// number, and the equations need not be evaluated again. Polls the budget.
std::expected<CheckReport, PolySystemError> check_solutions(
    std::span<const ExprId> equations, std::span<const ExprId> vars,
    std::span<const std::vector<ExprId>> tuples, std::span<const ExprId> hypotheses,
    const ExprPool& pool, std::span<const std::vector<ComplexBall>> engine_balls = {});

// The same check for real floating-point points (homotopy end points): a
// non-finite coordinate, or a residual above 1e-6 of the size of the
// equation's terms there, refutes.
std::expected<void, PolySystemError> check_float_points(std::span<const ExprId> equations,
                                                        std::span<const ExprId> vars,
                                                        std::span<const std::vector<double>> points,
                                                        const ExprPool& pool);

}  // namespace vortanix::solver
