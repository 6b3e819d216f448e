#pragma once
// Equality-saturation simplification of one pooled expression: gates, the
// engine program, its run on a fresh engine, the read-back and the passes.
// Never fails: whatever goes wrong leaves the input as the candidate.
#include <cstdint>
#include <unordered_set>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/egraph/egraph_config.hpp"

namespace vortanix::simplify::egraph {

using vortanix::egraph::EgraphConfig;

// Term nodes above which an input is not written out: the text repeats a
// shared sub-expression at each occurrence, so a small DAG can stand for an
// enormous text.
inline constexpr std::uint64_t kMaxTermNodes = std::uint64_t{1} << 20;

// Falls back to the rule-based simplifier for a non-commutative symbol or a
// negative power of a base shown to be zero; otherwise the engine's result
// after the passes, recorded as one step "egraph_simplify" when it differs
// from `expr`. An input over the node limit (or whose term text would exceed
// kMaxTermNodes) comes back unchanged with the step
// "egraph_node_limit_exceeded". The result never costs more than `expr` by
// expr_cost. The budget and cancellation stop the work between engine
// iterations and between nodes of the passes; the result is then what the
// finished work reached, with a last step "egraph_budget_exceeded". When the
// engine refuses the program it is given, a first step
// "egraph_engine_skipped" says so and the passes alone make the value.
Derivation egraph_simplify(ExprId expr, const ExprPool& pool, const EgraphConfig& config);

// Inserts `root` and, when it is new, every child (operands, base and
// exponent, arguments, branches, bodies) into `set`.
void count_dag_nodes(const ExprPool& pool, ExprId root, std::unordered_set<ExprId>& set);

// Integer, Rational or Float below zero (a NaN is not).
bool is_negative_number(const ExprPool& pool, ExprId id);

// The measure results are compared by: nodes of the tree (shared parts
// counted at each occurrence), a sum or product of k operands counting k - 1
// operators, as the engine's binary terms do; saturating.
std::uint64_t expr_cost(const ExprPool& pool, ExprId id);

}  // namespace vortanix::simplify::egraph

namespace vortanix::egraph {

// 0: the number zero (Integer or Float); 1: a Symbol or a number not zero
// (every Rational, a Float NaN); 2: anything else.
int number_zero_class(const ExprPool& pool, ExprId id);

Derivation simplify_forward(ExprId expr, const ExprPool& pool);
Derivation simplify_with_forward(ExprId expr, const ExprPool& pool, const EgraphConfig& config);

}  // namespace vortanix::egraph
