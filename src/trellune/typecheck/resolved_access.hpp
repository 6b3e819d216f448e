/*
 * Builds resolved variables and calls out of their parts and reads a call's name, output sort and
 * function type back. Each helper is a thin inline wrapper, so a change to the resolved types can
 * be absorbed here.
 */
#pragma once
// The few operations the type checker needs of resolved heads and
// variables, in one place.
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"

namespace trellune::typecheck_detail {

// Members are set by name, so their order in ResolvedVar does not matter here.
inline ResolvedVar make_var(EngineSymbol name, SortHandle sort, bool is_global_ref) {
  ResolvedVar v;
  v.name = name;
  v.sort = std::move(sort);
  v.is_global_ref = is_global_ref;
  return v;
}

inline ResolvedCall make_func_call(FuncType ft) { return ResolvedCall::func(std::move(ft)); }

// The sorts are taken by value and moved on, so a caller can give up its vector without a copy.
inline ResolvedCall make_prim_call(Prim prim, std::vector<SortHandle> input, SortHandle output) {
  return ResolvedCall::primitive(
      SpecializedPrimitive{std::move(prim), std::move(input), std::move(output)});
}

inline EngineSymbol call_name(const ResolvedCall& c) { return head_name(c); }
inline SortHandle call_output(const ResolvedCall& c) { return c.output(); }
inline const FuncType* call_func(const ResolvedCall& c) { return c.as_func(); }

}  // namespace trellune::typecheck_detail
