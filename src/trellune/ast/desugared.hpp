/*
 * Holds one desugared command as a tagged value: a struct for each form, all wrapped in a single
 * variant member. Code that builds a command passes one of the structs to the converting
 * constructor; code that reads it switches on kind() or asks as<T>() for a pointer. The parameters
 * H and L are handed on to the nested expressions, facts, actions and schedules, so one definition
 * serves different symbol types. Commands nest only through Fail, which owns its inner command.
 */
#pragma once
// The 17 command forms left after desugaring; the variant index is what type
// checking, removal of globals and the runner match on. The resolved form
// (ResolvedDesugaredCommand, resolved.hpp) has the same variants and fields.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellune/ast/tree.hpp"

namespace trellune {

template <class H, class L>
struct GenericDesugaredCommand {
  using Expr = GenericExpr<H, L>;
// Equality compares the fields one by one, the span included where a struct has one.
#define TRELLUNE_EQ(T) friend bool operator==(const T&, const T&) = default
  struct SetOption {
    EngineSymbol name;
    Expr value;
    TRELLUNE_EQ(SetOption);
  };
  struct Sort {
    Span span;
    EngineSymbol name;
    std::optional<GenericPresortApp<H, L>> presort;
    TRELLUNE_EQ(Sort);
  };
  struct Function {
    GenericFunctionDecl<H, L> decl;
    TRELLUNE_EQ(Function);
  };
  struct Ruleset {
    EngineSymbol name;
    TRELLUNE_EQ(Ruleset);
  };
  struct CombinedRuleset {
    EngineSymbol name;
    std::vector<EngineSymbol> rulesets;
    TRELLUNE_EQ(CombinedRuleset);
  };
  struct Rule {
    EngineSymbol name;
    EngineSymbol ruleset;
    GenericRule<H, L> rule;
    TRELLUNE_EQ(Rule);
  };
  struct Action {
    GenericAction<H, L> action;
    TRELLUNE_EQ(Action);
  };
  struct RunSchedule {
    GenericSchedule<H, L> schedule;
    TRELLUNE_EQ(RunSchedule);
  };
  struct PrintStats {
    TRELLUNE_EQ(PrintStats);
  };
  struct Check {
    Span span;
    std::vector<GenericFact<H, L>> facts;
    TRELLUNE_EQ(Check);
  };
  struct PrintFunction {
    Span span;
    EngineSymbol name;
    std::uint64_t rows = 0;
    TRELLUNE_EQ(PrintFunction);
  };
  struct PrintSize {
    Span span;
    // Empty when no table was named.
    std::optional<EngineSymbol> name;
    TRELLUNE_EQ(PrintSize);
  };
  struct Output {
    Span span;
    std::string file;
    std::vector<Expr> exprs;
    TRELLUNE_EQ(Output);
  };
  struct Push {
    std::uint64_t count = 1;
    TRELLUNE_EQ(Push);
  };
  struct Pop {
    Span span;
    std::uint64_t count = 1;
    TRELLUNE_EQ(Pop);
  };
  struct Fail {
    Span span;
    // The enclosing type is still incomplete here, so the inner command cannot be held by value.
    Box<GenericDesugaredCommand> command;
    TRELLUNE_EQ(Fail);
  };
  struct Input {
    Span span;
    EngineSymbol name;
    std::string file;
    TRELLUNE_EQ(Input);
  };
#undef TRELLUNE_EQ

  using Node =
      std::variant<SetOption, Sort, Function, Ruleset, CombinedRuleset, Rule, Action, RunSchedule,
                   PrintStats, Check, PrintFunction, PrintSize, Output, Push, Pop, Fail, Input>;
  Node node;

  // Not explicit, so a form struct converts to a command wherever one is expected; the constraint
  // limits this to types that Node can be built from.
  template <class T>
  requires std::is_constructible_v<Node, T&&> GenericDesugaredCommand(T&& x)
      : node(std::forward<T>(x)) {}
  // Out of line (tree.cpp); a fail chain is taken apart without recursion.
  GenericDesugaredCommand(const GenericDesugaredCommand&);
  GenericDesugaredCommand(GenericDesugaredCommand&&) noexcept;
  GenericDesugaredCommand& operator=(const GenericDesugaredCommand&);
  GenericDesugaredCommand& operator=(GenericDesugaredCommand&&) noexcept;
  ~GenericDesugaredCommand();

  // Follows the order of the alternatives in Node: SetOption is 0, Fail 15, Input 16. Reordering
  // them changes what a match on the index selects.
  std::size_t kind() const { return node.index(); }
  // Null when the command holds another form; otherwise the pointer refers into this command and
  // must not outlive it.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&node);
  }

  bool operator==(const GenericDesugaredCommand&) const;
};

using DesugaredCommand = GenericDesugaredCommand<EngineSymbol, EngineSymbol>;

}  // namespace trellune
