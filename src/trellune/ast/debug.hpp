#pragma once
// Diagnostic forms of syntax nodes, for logs and assertions: records as
// "Name { field: value, ... }", variants as "Name(fields...)", field-less
// variants by name alone. Strings are quoted; spans show their display.
#include <cstddef>
#include <string>

#include "trellune/ast/tree.hpp"

namespace trellune {

// Surface heads and variables: the quoted name.
std::string debug_leaf(EngineSymbol s);
std::string debug_head(EngineSymbol s);

// Both forms are instantiated once, in debug.cpp.
template <class H, class L>
std::string to_debug_string(const GenericExpr<H, L>& e);
// At most `limit` bytes of the form, then "..." when it was cut.
template <class H, class L>
std::string to_debug_string(const GenericExpr<H, L>& e, std::size_t limit);
template <class H, class L>
std::string to_debug_string(const GenericFact<H, L>& f);
template <class H, class L>
std::string to_debug_string(const GenericFunctionDecl<H, L>& d);

}  // namespace trellune
