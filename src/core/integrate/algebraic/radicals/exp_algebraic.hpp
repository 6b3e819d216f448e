#pragma once
// ∫ R·exp(β) for β in Q(x)(α), α = c^(1/n): an antiderivative v·exp(β) with
// v in the same field solves D(v) + D(β)·v = R·exp(−β) over
// E = Q(x)[y]/(yⁿ − c), which the algebraic Risch solver decides.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/integrate/risch/risch.hpp"

namespace vortanix {

// Does not apply (a decline without a reason), the antiderivative with its
// one step, the verdict NonElementary when no v exists in E, or a decline
// for the NotImplemented reason when the equation could not be decided.
integrate::Outcome<Derivation> risch_exp_of_algebraic(const integrate::Integrator& in, ExprId f,
                                                      ExprId x, const ExprPool& pool);

namespace exp_algebraic {

// A solver of the algebraic Risch equation D(v) + D(β)·v = R over E: v (the
// coefficients of 1, y, …, y^(n−1)), a decline whose text is the solver's
// own account of why the equation was not decided, or the verdict that no v
// exists in E. A test may put another in the real one's place for one call
// (integrate::RadicalSolversScope).
using RdeSolver = alg_rde::AlgRdeOutcome (*)(const AlgField& field, std::uint64_t n,
                                             const QList& c, const AlgElem& dbeta,
                                             const AlgElem& r);

void collect_algebraic_exps(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out);
bool is_algebraic_exponent(ExprId beta, ExprId x, const ExprPool& pool);
// F' against f at 0.55, 1.3, 2.1, 3.4: a point where either side cannot be
// evaluated or f is not finite is skipped, a finite f with a non-finite or
// distant F' rejects, and two agreeing points accept.
bool numeric_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace exp_algebraic

}  // namespace vortanix
