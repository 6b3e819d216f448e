#pragma once
// Cylindrical algebraic decomposition in one and two variables: projection,
// root isolation of the lifting step, and the decision of closed sentences
// with at most two quantifiers over polynomial atoms with rational
// coefficients. Every answer is exact: an irrational root is handled through
// its isolating interval against the one square-free polynomial of all
// atoms, and where the truth could hinge on the value of the body at an
// irrational outer root, the decision refuses rather than guess.
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/real_roots.hpp"
#include "core/real/real_error.hpp"

namespace vortanix::cad {

// The resultant of every input with its derivative and of every pair, in the
// eliminated variable; normalised over the other symbols, ascending by id,
// without repeats. The zero polynomial in `elim_var` takes part in nothing.
std::expected<std::vector<ExprId>, CadOpError> project(std::span<const ExprId> polys,
                                                       ExprId elim_var, const ExprPool& pool);

// The isolating intervals of the distinct real roots of all inputs (integer
// polynomials in `main_var`), ascending.
std::expected<std::vector<RootInterval>, CadOpError> lift(std::span<const ExprId> polys,
                                                          ExprId main_var, const ExprPool& pool);

struct Decision {
  bool truth = false;
  // Exact values of the bound variables for a true existential sentence;
  // absent otherwise, or when it holds only at an irrational root.
  std::optional<std::map<ExprId, BigRat>> witness;
};

std::expected<Decision, CadOpError> decide(ExprId sentence, const ExprPool& pool);

}  // namespace vortanix::cad
