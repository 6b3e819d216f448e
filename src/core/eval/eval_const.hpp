#pragma once
// Questions about expressions that are already numbers: their double value,
// the truth of relations between them, and the folding pass that decides
// constant predicates and prunes piecewise expressions after substitution.
#include <cstdint>
#include <optional>
#include <span>

#include "core/kernel/pool.hpp"

namespace vortanix {

enum class Truth : std::uint8_t { False = 0, True = 1, Unknown = 2 };

namespace eval_const {

// Integer, Rational and Float nodes; nothing for every other node.
std::optional<double> number_to_f64(ExprId id, const ExprPool& pool);

// Relations compare their first two arguments exactly when both are numbers;
// a Float that is not finite as a double leaves the relation undecided.
// Connectives take Predicate nodes; any other argument is undecided.
Truth eval_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
// Unknown for a node that is not a Predicate.
Truth eval_predicate_node(ExprId id, const ExprPool& pool);

// Rebuilds bottom-up, replacing decided predicates by True/False and pruning
// Piecewise branches; quantifiers, BigO and root sums are left as they are.
ExprId fold(ExprId id, const ExprPool& pool);

}  // namespace eval_const
}  // namespace vortanix
