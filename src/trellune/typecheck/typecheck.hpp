#pragma once
// Type checking of desugared commands: every expression gets sorts, every
// call head one declared function or one primitive overload. Declarations
// (sorts, function signatures, globals) are recorded in the TypeInfo as
// they are met and stay recorded when a later command fails.
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/util/ordered_map.hpp"

namespace trellune {

class SymbolGen;

// Variables a checked expression may use besides the globals: name ->
// (where it was bound, its sort), in binding order.
using Bindings = OrderedMap<EngineSymbol, std::pair<Span, SortHandle>, SymbolHash>;

template <class T>
using Checked = std::expected<T, TypeError>;

// Each check returns its typed result or the first TypeError. The generator
// supplies the names of intermediate variables (and advances even on failure).
Checked<std::vector<ResolvedDesugaredCommand>> typecheck_program(
    TypeInfo& info, SymbolGen& gen, const std::vector<DesugaredCommand>& commands);
Checked<ResolvedDesugaredCommand> typecheck_command(TypeInfo& info, SymbolGen& gen,
                                                    const DesugaredCommand& command);
Checked<ResolvedExpr> typecheck_expr(const TypeInfo& info, SymbolGen& gen, const SurfaceExpr& e,
                                     const Bindings& bindings);
Checked<ResolvedAction> typecheck_action(const TypeInfo& info, SymbolGen& gen, const Action& action,
                                         const Bindings& bindings);
Checked<std::vector<ResolvedFact>> typecheck_facts(const TypeInfo& info, SymbolGen& gen,
                                                   const std::vector<Fact>& facts);
Checked<ResolvedRule> typecheck_rule(const TypeInfo& info, SymbolGen& gen, const Rule& rule);
Checked<ResolvedSchedule> typecheck_schedule(const TypeInfo& info, SymbolGen& gen,
                                             const Schedule& schedule);

// The same two checks under the names the container sorts use.
inline Checked<std::vector<ResolvedFact>> check_facts(const TypeInfo& info, SymbolGen& gen,
                                                      const std::vector<Fact>& facts) {
  return typecheck_facts(info, gen, facts);
}
inline Checked<ResolvedRule> check_rule(const TypeInfo& info, SymbolGen& gen, const Rule& rule) {
  return typecheck_rule(info, gen, rule);
}

// A copy of the signature declared under `name`, if any.
std::optional<FuncType> function_type_of(const TypeInfo& info, EngineSymbol name);

// The first value lookup of a Custom function in typed head actions
// (LookupInRuleDisallowed), if any.
std::optional<TypeError> check_head_lookups(const std::vector<ResolvedAction>& actions);

}  // namespace trellune
