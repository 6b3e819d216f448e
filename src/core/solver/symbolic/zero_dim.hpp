#pragma once
// Zero-dimensional polynomial systems: a lex basis, triangular
// back-substitution through the linear and quadratic formulas, and the list
// of the leading coefficients assumed non-zero on the way (one per call).
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/solver/solver_error.hpp"
#include "core/solver/symbolic/complex_ball.hpp"

namespace vortanix::solver {

namespace solve_outcome {
struct Solutions {
  std::vector<std::vector<ExprId>> tuples;
  // Per tuple, the balls at which every equation was checked (empty when
  // the tuple is kept unverified); the exit check compares values with them.
  std::vector<std::vector<ComplexBall>> balls;
};
struct NoSolutions {};
struct Basis {
  GroebnerBasis basis;
};
struct Failed {
  PolySystemError error;
};
}  // namespace solve_outcome

using SolveOutcome = std::variant<solve_outcome::Solutions, solve_outcome::NoSolutions,
                                  solve_outcome::Basis, solve_outcome::Failed>;

namespace back_substitution {
struct Tuples {
  std::vector<std::vector<ExprId>> tuples;
};
struct NoSolutions {};
struct NotTriangular {};
struct Failed {
  PolySystemError error;
};
}  // namespace back_substitution

using BackSubstitution = std::variant<back_substitution::Tuples, back_substitution::NoSolutions,
                                      back_substitution::NotTriangular, back_substitution::Failed>;

// The leading coefficients one solve assumed non-zero, each once, in the
// order it met them (whatever the outcome).
class Hypotheses {
 public:
  void note_nonzero(ExprId expr);
  std::vector<SideCondition> conditions() const;

 private:
  std::vector<ExprId> nonzero_;
};

// Polls the budget (budget::Stop) while it works; what it assumes goes to
// `assumed`.
SolveOutcome solve_polynomial_system(std::span<const ExprId> equations,
                                     std::span<const ExprId> vars, const ExprPool& pool,
                                     Hypotheses& assumed);

// The free symbols of the equations outside `vars`, ascending by id.
std::vector<ExprId> collect_parameters(std::span<const ExprId> equations,
                                       std::span<const ExprId> vars, const ExprPool& pool);

BackSubstitution back_substitute(std::span<const GbPoly> basis, std::span<const ExprId> variables,
                                 std::size_t f, const ExprPool& pool, Hypotheses& assumed);

}  // namespace vortanix::solver
