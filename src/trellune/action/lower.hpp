#pragma once
// Lowering of typed actions and expressions to core actions: every call is
// evaluated by a step of its own (post-order), bound to a fresh variable,
// and every argument becomes a plain term. The shared flattening lives with
// the core query form (typecheck/core.hpp); these are the entries the
// runner, function tables and rules call.
#include <expected>
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/typecheck/core.hpp"
#include "trellune/typecheck/type_error.hpp"

namespace trellune {

class TypeInfo;
class SymbolGen;

using ResolvedBoundSet = BoundSet<ResolvedVar>;
using ResolvedMappedExpr = GenericMappedExpr<ResolvedCall, ResolvedVar>;
using ResolvedMappedAction = GenericMappedAction<ResolvedCall, ResolvedVar>;

struct LoweredExpr {
  std::vector<ResolvedCoreAction> actions;
  ResolvedMappedExpr mapped;
  // The term whose value the expression is: its literal, its variable, or
  // the fresh variable of its outermost call.
  ResolvedAtomTerm term;
};

namespace core {

// Adds the fresh variable of every call to `bound` and draws one name per
// call from `gen`; an unbound variable that is no global is Unbound.
std::expected<LoweredExpr, TypeError> lower_expr(const ResolvedExpr& expr, const TypeInfo& info,
                                                 ResolvedBoundSet& bound, SymbolGen& gen);

// Lets, sets, changes, unions, extracts, panics and bare expressions, in
// order. A let of a variable already bound is AlreadyDefined.
std::expected<LoweredActions<ResolvedCall, ResolvedVar>, TypeError> lower_actions(
    const std::vector<ResolvedAction>& actions, const TypeInfo& info, ResolvedBoundSet& bound,
    SymbolGen& gen);

}  // namespace core
}  // namespace trellune
