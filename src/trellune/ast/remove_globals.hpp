#pragma once
// Removal of globals: a top-level let becomes a nullary function holding the
// value, every reference to it a call of that function; inside a rule, a
// global used by the actions is looked up once in the query.
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/fresh.hpp"

namespace trellune {

std::vector<ResolvedDesugaredCommand> remove_globals(std::vector<ResolvedDesugaredCommand> commands,
                                                     SymbolGen& symbol_gen);
// A non-empty list for one command.
std::vector<ResolvedDesugaredCommand> remove_globals_cmd(ResolvedDesugaredCommand command,
                                                         SymbolGen& symbol_gen);

// The head of the call that replaces a global (a nullary Custom function of
// the global's sort). Only for global references: anything else is an
// internal fault.
ResolvedCall resolved_var_to_call(const ResolvedVar& var);

}  // namespace trellune
