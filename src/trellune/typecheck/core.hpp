#pragma once
// The flat core form of queries and actions. Nested expressions become atoms
// (one per call, the call's value as the last argument) and core actions (one
// per call, bound to a fresh variable); every argument is a plain term.
//
// Every type exists twice, over a head type H and a variable type L:
//   untyped: H = L = EngineSymbol            (what type inference reads)
//   typed:   H = ResolvedCall, L = ResolvedVar (what the engine evaluates)
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/util/ordered_map.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class TypeInfo;
class SymbolGen;

// ------------------------------------------------------------- atom terms

template <class L>
struct GenericAtomTerm {
  enum class Kind : std::uint8_t { Var = 0, Literal = 1, Global = 2 };
  Kind kind = Kind::Var;
  Span span;
  L var{};                // Var and Global
  trellune::Literal lit;  // Literal

  static GenericAtomTerm make_var(Span s, L v) {
    return {Kind::Var, std::move(s), std::move(v), {}};
  }
  static GenericAtomTerm make_global(Span s, L v) {
    return {Kind::Global, std::move(s), std::move(v), {}};
  }
  static GenericAtomTerm make_literal(Span s, trellune::Literal l) {
    return {Kind::Literal, std::move(s), L{}, std::move(l)};
  }
  bool is_var() const { return kind == Kind::Var; }
  bool is_global() const { return kind == Kind::Global; }
  bool is_literal() const { return kind == Kind::Literal; }

  // Spans take no part; Int/String/Bool by value, Unit always, Float
  // numerically with every NaN equal to every NaN.
  friend bool operator==(const GenericAtomTerm& a, const GenericAtomTerm& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::Literal) return a.lit == b.lit;
    return a.var == b.var;
  }
};

using AtomTerm = GenericAtomTerm<EngineSymbol>;
using ResolvedAtomTerm = GenericAtomTerm<ResolvedVar>;

// Hash of a literal's kind and value: all NaNs alike, -0.0 like 0.0.
std::uint64_t literal_hash(const Literal& lit);

// Identity of variables: names for the untyped form, name and sort name for
// the typed form.
struct LeafHash {
  std::size_t operator()(EngineSymbol s) const noexcept;
  std::size_t operator()(const ResolvedVar& v) const noexcept;
};

struct AtomTermHash {
  template <class L>
  std::size_t operator()(const GenericAtomTerm<L>& t) const noexcept {
    if (t.is_literal()) return static_cast<std::size_t>(literal_hash(t.lit));
    return LeafHash{}(t.var);
  }
};

// --------------------------------------------------------------- atoms

// The head of a query atom while a query is built: a name, or the equality
// marker of a fact (= a b).
template <class H>
struct AtomHead {
  bool is_eq = false;
  H name{};
  static AtomHead eq() { return {true, H{}}; }
  static AtomHead call(H h) { return {false, std::move(h)}; }
};

template <class Head, class L>
struct GenericAtom {
  Span span;
  Head head;
  std::vector<GenericAtomTerm<L>> args;
};

template <class Head, class L>
struct GenericQuery {
  std::vector<GenericAtom<Head, L>> atoms;
};

using Atom = GenericAtom<AtomHead<EngineSymbol>, EngineSymbol>;
using Query = GenericQuery<AtomHead<EngineSymbol>, EngineSymbol>;
using ResolvedAtom = GenericAtom<ResolvedCall, ResolvedVar>;
using ResolvedQuery = GenericQuery<ResolvedCall, ResolvedVar>;

// --------------------------------------------------------- core actions

template <class H, class L>
struct GenericCoreAction {
  using Term = GenericAtomTerm<L>;
  struct Let {
    Span span;
    L var;
    H head;
    std::vector<Term> args;
  };
  struct LetAtomTerm {
    Span span;
    L var;
    Term term;
  };
  struct Extract {
    Span span;
    Term term;
    Term variants;
  };
  struct Set {
    Span span;
    H head;
    std::vector<Term> args;
    Term value;
  };
  struct Change {
    Span span;
    ChangeKind kind;
    H head;
    std::vector<Term> args;
  };
  struct Union {
    Span span;
    Term lhs;
    Term rhs;
  };
  struct Panic {
    Span span;
    std::string message;
  };
  using Node = std::variant<Let, LetAtomTerm, Extract, Set, Change, Union, Panic>;
  Node node;

  template <class T>
  requires std::is_constructible_v<Node, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, GenericCoreAction>)GenericCoreAction(T&& x)
      : node(std::forward<T>(x)) {}

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  const Span& span() const {
    return std::visit([](const auto& x) -> const Span& { return x.span; }, node);
  }
};

using CoreAction = GenericCoreAction<EngineSymbol, EngineSymbol>;
using ResolvedCoreAction = GenericCoreAction<ResolvedCall, ResolvedVar>;

// ------------------------------------------------------------ mapped forms

// A call's head together with the fresh variable that holds its value.
template <class H, class L>
struct CorrespondingVar {
  H head;
  L var;
  friend bool operator==(const CorrespondingVar&, const CorrespondingVar&) = default;
};

template <class H, class L>
using GenericMappedExpr = GenericExpr<CorrespondingVar<H, L>, L>;
template <class H, class L>
using GenericMappedFact = GenericFact<CorrespondingVar<H, L>, L>;
template <class H, class L>
using GenericMappedAction = GenericAction<CorrespondingVar<H, L>, L>;

// Their out-of-line members are instantiated in core.cpp.

using MappedExpr = GenericMappedExpr<EngineSymbol, EngineSymbol>;
using MappedFact = GenericMappedFact<EngineSymbol, EngineSymbol>;
using MappedAction = GenericMappedAction<EngineSymbol, EngineSymbol>;

// A rule in core form: no equality atom left in the body.
struct LoweredRule {
  Span span;
  ResolvedQuery body;
  std::vector<ResolvedCoreAction> head;
};

template <class L>
using BoundSet = OrderedSet<L, LeafHash>;

template <class H, class L>
struct FlattenedExpr {
  std::vector<GenericAtom<AtomHead<H>, L>> atoms;
  GenericMappedExpr<H, L> mapped;
};

template <class H, class L>
struct LoweredQuery {
  GenericQuery<AtomHead<H>, L> query;
  std::vector<GenericMappedFact<H, L>> mapped;
};

template <class H, class L>
struct LoweredActions {
  std::vector<GenericCoreAction<H, L>> actions;
  std::vector<GenericMappedAction<H, L>> mapped;
};

namespace core {

// The variable that holds the value of a call of `head`: the generator's
// prefix, the head's name and its counter.
EngineSymbol fresh_call_var(SymbolGen& gen, EngineSymbol head);
ResolvedVar fresh_call_var(SymbolGen& gen, const ResolvedCall& head);

// Query form: atoms in post-order, fresh names in pre-order.
template <class H, class L>
FlattenedExpr<H, L> flatten_expr(const GenericExpr<H, L>& e, const TypeInfo& info, SymbolGen& gen);

template <class H, class L>
GenericAtomTerm<L> to_atom_term(const GenericMappedExpr<H, L>& e, const TypeInfo& info);

template <class H, class L>
LoweredQuery<H, L> lower_query(const std::vector<GenericFact<H, L>>& facts, const TypeInfo& info,
                               SymbolGen& gen);

// The same as lower_query, under the name the fact flattening goes by.
inline LoweredQuery<EngineSymbol, EngineSymbol> flatten_facts(const std::vector<Fact>& facts,
                                                              const TypeInfo& info,
                                                              SymbolGen& gen) {
  return lower_query(facts, info, gen);
}

// Variables of a query's atoms in order of first occurrence (Var terms only).
template <class Head, class L>
BoundSet<L> query_variables(const GenericQuery<Head, L>& q);

template <class H, class L>
std::expected<LoweredActions<H, L>, TypeError> to_core_actions(
    const std::vector<GenericAction<H, L>>& actions, BoundSet<L>& bound, const TypeInfo& info,
    SymbolGen& gen);

LoweredRule canonicalize_equalities(
    const Span& span, std::vector<GenericAtom<AtomHead<ResolvedCall>, ResolvedVar>> atoms,
    std::vector<ResolvedCoreAction> actions, const Prim& value_eq);

std::expected<LoweredRule, TypeError> lower_rule(const ResolvedRule& rule, const TypeInfo& info,
                                                 SymbolGen& gen);

}  // namespace core

// Back to expressions (for error messages).
SurfaceExpr atom_term_to_expr(const AtomTerm& t);
ResolvedExpr atom_term_to_expr(const ResolvedAtomTerm& t);
// A call atom as the call it came from: its result argument dropped.
SurfaceExpr atom_to_call_expr(const GenericAtom<EngineSymbol, EngineSymbol>& atom);

// Display texts (debug log, planner).
std::string to_string(const AtomTerm& t);
std::string to_string(const ResolvedAtomTerm& t);
std::string to_string(const ResolvedAtom& a);
std::string to_string(const ResolvedQuery& q);
std::string to_debug_string(const AtomTerm& t);

// Output sort of a typed term: a literal's kind sort, else its variable's sort.
SortHandle output_sort(const ResolvedAtomTerm& t);

// Function atoms and filters of a typed query, in atom order.
std::vector<ResolvedAtom> function_atoms(const ResolvedQuery& q);
std::vector<ResolvedAtom> filter_atoms(const ResolvedQuery& q);

}  // namespace trellune
