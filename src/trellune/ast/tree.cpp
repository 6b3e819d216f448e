// The one instantiation of the syntax-tree members that other files call,
// for the surface and the resolved form. Members are instantiated one by one:
// a whole-class instantiation would also build every equality and
// assignment of every form, most of which nothing calls. A new use of one
// left out shows as an undefined symbol at link time; add it here.
#include "trellune/ast/tree.hpp"

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/ast/tree_impl.hpp"

namespace trellune {

TRELLUNE_INSTANTIATE_LIFETIME(GenericExpr, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericFact, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericAction, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericSchedule, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericCommand, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericDesugaredCommand, EngineSymbol, EngineSymbol);

TRELLUNE_INSTANTIATE_LIFETIME(GenericExpr, ResolvedCall, ResolvedVar);
TRELLUNE_INSTANTIATE_LIFETIME(GenericFact, ResolvedCall, ResolvedVar);
TRELLUNE_INSTANTIATE_LIFETIME(GenericAction, ResolvedCall, ResolvedVar);
TRELLUNE_INSTANTIATE_LIFETIME(GenericSchedule, ResolvedCall, ResolvedVar);
TRELLUNE_INSTANTIATE_LIFETIME(GenericCommand, ResolvedCall, ResolvedVar);
TRELLUNE_INSTANTIATE_LIFETIME(GenericDesugaredCommand, ResolvedCall, ResolvedVar);

// Only tests compare trees: surface expressions and commands, and resolved
// commands after desugaring.
TRELLUNE_INSTANTIATE_EQUALITY(GenericExpr, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_EQUALITY(GenericCommand, EngineSymbol, EngineSymbol);
TRELLUNE_INSTANTIATE_EQUALITY(GenericDesugaredCommand, ResolvedCall, ResolvedVar);

}  // namespace trellune
