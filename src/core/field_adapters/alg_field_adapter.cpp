#include "core/field_adapters/alg_field_adapter.hpp"

#include <utility>

namespace vortanix::field_adapters {

alg_rde::AlgRdeOutcome check_rde_solution(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                    alg_rde::AlgRdeOutcome solved) {
  if (!solved) return solved;
  const AlgElem& y = *solved;
  const bool holds = AlgField::elem_eq(field.add(field.derivative(y), field.mul(f, y)), g);
  // A wrong candidate proves nothing about other solutions: a decline, not
  // "no solution".
  if (!holds) return std::unexpected(rde_refusal(RdeError::SubstitutionCheck));
  return solved;
}

alg_rde::AlgRdeOutcome AlgFieldAdapter::checked_solve(const AlgElem& f, const AlgElem& g) const {
  return check_rde_solution(field_, f, g, alg_rde::solve(field_, f, g, true));
}

}  // namespace vortanix::field_adapters
