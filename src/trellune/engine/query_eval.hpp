#pragma once
// Evaluation of a rule's typed query over the function tables, delivering one
// tuple of values per match (the query's variables in order of first
// occurrence). Seminaive: with a cut t, a match is delivered once when it
// uses at least one row written at or after t, and not at all otherwise.
//
// This is a backtracking join (an input tuple fully bound is looked up in
// the table's hash index, anything else scans the atom's window); it stands
// behind this narrow interface so that a planned join can replace it.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/typecheck/core.hpp"

namespace trellune {

class EGraph;

struct RuleQuery {
  ResolvedQuery query;
  // Match tuple layout.
  std::vector<ResolvedVar> vars;
  // Atom positions in evaluation order: the function atoms in query order,
  // then each primitive atom once its inputs are bound.
  std::vector<std::size_t> order;
  std::size_t num_function_atoms = 0;
};

RuleQuery compile_rule_query(ResolvedQuery query);

// Stops when `on_match` answers false.
using MatchCallback = std::function<bool(std::span<const Value>)>;
void run_query(EGraph& egraph, const RuleQuery& q, std::uint32_t cut, bool include_subsumed,
               const MatchCallback& on_match);

}  // namespace trellune
