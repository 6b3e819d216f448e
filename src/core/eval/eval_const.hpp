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
std::optional<double> number_to_f64(const ExprPool& pool, ExprId id);

// Relations compare their first two arguments exactly when both are numbers;
// a Float that is not finite as a double leaves the relation undecided.
// Connectives take Predicate nodes; any other argument is undecided.
Truth eval_predicate(const ExprPool& pool, PredicateKind kind, std::span<const ExprId> args);
// Unknown for a node that is not a Predicate.
Truth eval_predicate_node(const ExprPool& pool, ExprId id);

// Rebuilds bottom-up, replacing decided predicates by True/False and pruning
// Piecewise branches; quantifiers, BigO and root sums are left as they are.
ExprId fold(const ExprPool& pool, ExprId id);

}  // namespace eval_const
}  // namespace vortanix
