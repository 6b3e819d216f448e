// The one instantiation of the syntax-tree templates for the surface and the
// resolved form, so that no other file compiles their members again.
#include "trellune/ast/tree.hpp"

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/ast/tree_impl.hpp"

namespace trellune {

TRELLUNE_TREE_TEMPLATES(template, EngineSymbol, EngineSymbol);
template struct GenericDesugaredCommand<EngineSymbol, EngineSymbol>;
TRELLUNE_TREE_TEMPLATES(template, ResolvedCall, ResolvedVar);
template struct GenericDesugaredCommand<ResolvedCall, ResolvedVar>;

}  // namespace trellune
