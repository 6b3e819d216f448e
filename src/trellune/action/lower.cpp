#include "trellune/action/lower.hpp"

#include "trellune/ast/tree_impl.hpp"
#include "trellune/fresh.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

// The typed mapped forms the lowering hands to its callers.
TRELLUNE_INSTANTIATE_LIFETIME(GenericExpr, CorrespondingVar<ResolvedCall, ResolvedVar>,
                              ResolvedVar);
TRELLUNE_INSTANTIATE_LIFETIME(GenericAction, CorrespondingVar<ResolvedCall, ResolvedVar>,
                              ResolvedVar);

namespace core {

std::expected<LoweredExpr, TypeError> lower_expr(const ResolvedExpr& expr, const TypeInfo& info,
                                                 ResolvedBoundSet& bound, SymbolGen& gen) {
  // A bare expression action lowers exactly as the expression does and keeps
  // its mapped form, so one path serves both.
  std::vector<ResolvedAction> one;
  one.push_back(ResolvedAction::ExprAction{expr.span(), expr});
  auto lowered = to_core_actions(one, bound, info, gen);
  if (!lowered) return std::unexpected(std::move(lowered.error()));
  const auto* ea = lowered->mapped.front().as<ResolvedMappedAction::ExprAction>();
  if (ea == nullptr) engine_fault("lowering of an expression gave another action");
  ResolvedAtomTerm term = to_atom_term<ResolvedCall, ResolvedVar>(ea->expr, info);
  return LoweredExpr{std::move(lowered->actions), ea->expr, std::move(term)};
}

std::expected<LoweredActions<ResolvedCall, ResolvedVar>, TypeError> lower_actions(
    const std::vector<ResolvedAction>& actions, const TypeInfo& info, ResolvedBoundSet& bound,
    SymbolGen& gen) {
  return to_core_actions(actions, bound, info, gen);
}

}  // namespace core
}  // namespace trellune
