#pragma once
// The coefficient-field adapter of an algebraic function field
// Q(x)[y]/(q), for generic algorithms that do arithmetic over it, and the
// Risch equation y' + f·y = g over it with the answer checked by
// substitution.
#include <cstdint>
#include <optional>

#include "core/integrate/algebraic/curve/alg_field.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"

namespace vortanix::field_adapters {

// Holds the field by reference: it must outlive the adapter.
class AlgFieldAdapter {
 public:
  using Elem = AlgElem;
  explicit AlgFieldAdapter(const AlgField& field) : field_(field) {}

  const AlgField& field() const { return field_; }
  AlgElem one() const { return field_.from_int(1); }
  AlgElem add(const AlgElem& a, const AlgElem& b) const { return field_.add(a, b); }
  AlgElem sub(const AlgElem& a, const AlgElem& b) const { return field_.sub(a, b); }
  AlgElem mul(const AlgElem& a, const AlgElem& b) const { return field_.mul(a, b); }
  AlgElem neg(const AlgElem& a) const { return field_.neg(a); }
  // Absent for zero and for zero divisors.
  std::optional<AlgElem> inverse(const AlgElem& a) const { return field_.inverse(a); }
  bool eq(const AlgElem& a, const AlgElem& b) const { return AlgField::elem_eq(a, b); }
  AlgElem derivative(const AlgElem& a) const { return field_.derivative(a); }

  // The solver's answer (its minimal polynomial taken as unproved), kept
  // only when y' + f·y = g holds exactly (a declined SubstitutionCheck
  // otherwise); a refusal of the solver is passed on, not read as "no
  // solution".
  alg_rde::AlgRdeOutcome checked_solve(const AlgElem& f, const AlgElem& g) const;
  // The degree bound the solver's search uses for f and g.
  std::uint64_t degree_bound(const AlgElem& f, const AlgElem& g) const {
    return alg_rde::heuristic_degree_bound(field_, f, g);
  }

 private:
  const AlgField& field_;
};

// The check of checked_solve on a given solver outcome: a y with
// y' + f·y ≠ g becomes a decline for RdeError::SubstitutionCheck, never
// "no solution".
alg_rde::AlgRdeOutcome check_rde_solution(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                    alg_rde::AlgRdeOutcome solved);

}  // namespace vortanix::field_adapters
