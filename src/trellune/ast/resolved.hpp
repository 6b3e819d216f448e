#pragma once
// The resolved form of the syntax tree: after type checking every call head
// is a declared function or a fixed primitive overload, and every variable
// carries its sort.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"

namespace trellune {

struct ResolvedVar {
  EngineSymbol name;
  SortHandle sort;
  // The variable names a global bound by a top-level let.
  bool is_global_ref = false;

  // Equal names and equally named sorts; is_global_ref takes no part.
  friend bool operator==(const ResolvedVar& a, const ResolvedVar& b);
  // ResolvedVar { name: "x", sort: i64, is_global_ref: false }
  std::string to_debug_string() const;
};

// A primitive fixed by type checking to its argument sorts and result sort.
struct SpecializedPrimitive {
  Prim primitive;
  std::vector<SortHandle> input;
  SortHandle output;
  friend bool operator==(const SpecializedPrimitive& a, const SpecializedPrimitive& b);
};

class ResolvedCall {
 public:
  ResolvedCall() = default;
  ResolvedCall(FuncType f) : node_(std::move(f)) {}
  ResolvedCall(SpecializedPrimitive p) : node_(std::move(p)) {}
  static ResolvedCall func(FuncType f) { return ResolvedCall(std::move(f)); }
  static ResolvedCall primitive(SpecializedPrimitive p) { return ResolvedCall(std::move(p)); }

  bool is_func() const { return node_.index() == 0; }
  bool is_primitive() const { return node_.index() == 1; }
  const FuncType* as_func() const { return std::get_if<FuncType>(&node_); }
  const SpecializedPrimitive* as_primitive() const {
    return std::get_if<SpecializedPrimitive>(&node_);
  }

  // The function's name, or the primitive's own name.
  EngineSymbol name() const;
  const SortHandle& output() const;

  // Same kind, same name and equally named sorts.
  friend bool operator==(const ResolvedCall& a, const ResolvedCall& b);

 private:
  std::variant<FuncType, SpecializedPrimitive> node_;
};

inline EngineSymbol head_name(const ResolvedCall& c) { return c.name(); }
inline EngineSymbol leaf_name(const ResolvedVar& v) { return v.name; }

using ResolvedExpr = GenericExpr<ResolvedCall, ResolvedVar>;
using ResolvedFact = GenericFact<ResolvedCall, ResolvedVar>;
using ResolvedAction = GenericAction<ResolvedCall, ResolvedVar>;
using ResolvedRunConfig = GenericRunConfig<ResolvedCall, ResolvedVar>;
using ResolvedSchedule = GenericSchedule<ResolvedCall, ResolvedVar>;
using ResolvedRule = GenericRule<ResolvedCall, ResolvedVar>;
using ResolvedRewrite = GenericRewrite<ResolvedCall, ResolvedVar>;
using ResolvedPresortApp = GenericPresortApp<ResolvedCall, ResolvedVar>;
using ResolvedFunctionDecl = GenericFunctionDecl<ResolvedCall, ResolvedVar>;
using ResolvedCommand = GenericCommand<ResolvedCall, ResolvedVar>;
using ResolvedDesugaredCommand = GenericDesugaredCommand<ResolvedCall, ResolvedVar>;

// The sort of a resolved expression: a literal's base sort (a new handle), a
// variable's sort, a call's output sort.
SortHandle output_sort(const ResolvedExpr& e);

// Back to the surface form: names only, sorts and global flags dropped.
SurfaceExpr to_surface(const ResolvedExpr& e);
Fact to_surface(const ResolvedFact& f);

// Diagnostic forms of resolved leaves and heads (debug.hpp uses them):
// ResolvedVar { ... }, Func(FuncType { ... }), Primitive(SpecializedPrimitive { ... }).
std::string debug_leaf(const ResolvedVar& v);
std::string debug_head(const ResolvedCall& c);

}  // namespace trellune

// Consistent with ResolvedVar's equality: the name and the sort's name.
template <>
struct std::hash<trellune::ResolvedVar> {
  std::size_t operator()(const trellune::ResolvedVar& v) const noexcept {
    const std::size_t h = std::hash<trellune::EngineSymbol>{}(v.name);
    const std::size_t s = v.sort ? std::hash<trellune::EngineSymbol>{}(v.sort->name()) : 0;
    return h * 31 + s;
  }
};
