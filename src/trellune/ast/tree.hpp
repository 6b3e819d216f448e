/*
 * Defines the tree that a program text becomes: expressions at the bottom, facts and actions built
 * on them, then schedules, rules and declarations, and commands at the top. Each sum type wraps a
 * std::variant called node, which callers inspect through typed accessors that return null on a
 * mismatch. Passes rewrite trees by mapping: a callback receives the parts and a new tree is
 * returned, while the source stays unchanged. Copies, moves, destructors and many comparisons are
 * only declared here, so a form needs its instantiation before it links.
 */
#pragma once
// The syntax tree of the rule language. Every type that holds expressions is
// one template over the call head type H and the variable type L:
//   surface form:  H = L = EngineSymbol          (SurfaceExpr, Fact, Command, ...)
//   resolved form: H = ResolvedCall, L = ResolvedVar (resolved.hpp)
// Nodes own their children; copying a node copies the subtree and shares
// only spans and interned names. Variant orders are significant.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/util/box.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// ---------------------------------------------------------------- expressions

template <class H, class L>
struct GenericExpr {
  struct Lit {
    Span span;
    Literal value;
    // The span is compared too, but its operator== is always true, so equal literals from
    // different places in a program compare equal.
    friend bool operator==(const Lit&, const Lit&) = default;
  };
  struct Var {
    Span span;
    L var;
    friend bool operator==(const Var&, const Var&) = default;
  };
  struct Call {
    Span span;
    H head;
    // The element type is still incomplete here. std::vector allows that, so call arguments need
    // no box.
    std::vector<GenericExpr> args;
    friend bool operator==(const Call&, const Call&) = default;
  };
  using Node = std::variant<Lit, Var, Call>;
  Node node;

  // These constructors are deliberately usable as implicit conversions: the factories below, such
  // as lit(), return a bare Lit, Var or Call.
  GenericExpr(Lit x) : node(std::move(x)) {}
  GenericExpr(Var x) : node(std::move(x)) {}
  GenericExpr(Call x) : node(std::move(x)) {}
  // Out of line (tree.cpp): instantiated once per form, and the destructor
  // takes deep trees apart without recursion.
  GenericExpr(const GenericExpr&);
  // A vector that grows moves its elements only if the move is noexcept; otherwise it would copy
  // whole subtrees. A moved-from call stays a call with no arguments, which is what the teardown
  // expects of the shells it leaves behind.
  GenericExpr(GenericExpr&&) noexcept;
  // Makes a complete copy before touching the target, then moves it in. Assigning an expression
  // from one of its own arguments therefore works, and a copy that throws leaves the target as it
  // was.
  GenericExpr& operator=(const GenericExpr&);
  GenericExpr& operator=(GenericExpr&&) noexcept;
  ~GenericExpr();

  static GenericExpr lit(Span s, Literal v) { return Lit{std::move(s), std::move(v)}; }
  static GenericExpr var(Span s, L v) { return Var{std::move(s), std::move(v)}; }
  static GenericExpr call(Span s, H h, std::vector<GenericExpr> args) {
    return Call{std::move(s), std::move(h), std::move(args)};
  }

  // The visitor works because each alternative has a member called span. A new alternative needs
  // one as well. The reference points into this node and dies with it.
  const Span& span() const {
    return std::visit([](const auto& x) -> const Span& { return x.span; }, node);
  }
  const Lit* as_lit() const { return std::get_if<Lit>(&node); }
  const Var* as_var() const { return std::get_if<Var>(&node); }
  const Call* as_call() const { return std::get_if<Call>(&node); }
  Lit* as_lit() { return std::get_if<Lit>(&node); }
  Var* as_var() { return std::get_if<Var>(&node); }
  Call* as_call() { return std::get_if<Call>(&node); }

  // Rebuilds the tree bottom-up, applying f to every node after its children
  // (so f sees a call whose arguments are already rewritten).
  template <class F>
  GenericExpr visit_exprs(F&& f) const {
    // For a call with arguments 1 and 2, f runs on 1, then on 2, then on a new call holding the
    // two results. What f returns is not visited again, so f may return a larger tree without
    // causing a loop.
    if (const Call* c = as_call()) {
      std::vector<GenericExpr> args;
      args.reserve(c->args.size());
      for (const auto& a : c->args) args.push_back(a.visit_exprs(f));
      // The head and span are carried over unchanged, but f receives the whole call and may
      // replace it with a different kind of node.
      return f(GenericExpr(Call{c->span, c->head, std::move(args)}));
    }
    // A literal or variable is copied first, so f gets a temporary it may consume while the source
    // tree stays intact.
    return f(GenericExpr(*this));
  }

  bool operator==(const GenericExpr&) const;
};

// ---------------------------------------------------------------------- facts

template <class H, class L>
struct GenericFact {
  using Expr = GenericExpr<H, L>;
  struct Eq {
    Span span;
    Expr lhs;
    Expr rhs;
    friend bool operator==(const Eq&, const Eq&) = default;
  };
  // Has no span of its own; GenericFact::span() reports that of the expression instead.
  struct Fact {
    Expr expr;
    friend bool operator==(const Fact&, const Fact&) = default;
  };
  std::variant<Eq, Fact> node;

  GenericFact(Eq x) : node(std::move(x)) {}
  GenericFact(Fact x) : node(std::move(x)) {}
  GenericFact(const GenericFact&);
  GenericFact(GenericFact&&) noexcept;
  GenericFact& operator=(const GenericFact&);
  GenericFact& operator=(GenericFact&&) noexcept;
  ~GenericFact();

  const Eq* as_eq() const { return std::get_if<Eq>(&node); }
  const Fact* as_fact() const { return std::get_if<Fact>(&node); }
  const Span& span() const {
    if (const Eq* e = as_eq()) return e->span;
    // With two alternatives, a fact that is not an Eq must be a Fact. A third alternative would
    // make this std::get throw, and map_exprs relies on the same assumption.
    return std::get<Fact>(node).expr.span();
  }

  // Eq maps both sides (left first) and keeps its span; Fact maps its expression.
  template <class F>
  GenericFact map_exprs(F&& f) const {
    // Elements of a braced initializer are evaluated left to right, which guarantees that f sees
    // lhs before rhs. A call with parentheses would not promise this.
    if (const Eq* e = as_eq()) return Eq{e->span, f(e->lhs), f(e->rhs)};
    return Fact{f(std::get<Fact>(node).expr)};
  }

  bool operator==(const GenericFact&) const;
};

// -------------------------------------------------------------------- actions

enum class ChangeKind : std::uint8_t { Delete = 0, Subsume = 1 };

template <class H, class L>
struct GenericAction {
  using Expr = GenericExpr<H, L>;
  struct LetAction {
    Span span;
    L var;
    Expr expr;
    friend bool operator==(const LetAction&, const LetAction&) = default;
  };
  struct SetAction {
    Span span;
    H head;
    std::vector<Expr> args;
    // Kept apart from args: the arguments select what is set and this is the value given to it.
    // Code that walks the expressions of a set must handle both.
    Expr value;
    friend bool operator==(const SetAction&, const SetAction&) = default;
  };
  struct ChangeAction {
    Span span;
    ChangeKind kind;
    H head;
    std::vector<Expr> args;
    friend bool operator==(const ChangeAction&, const ChangeAction&) = default;
  };
  struct UnionAction {
    Span span;
    Expr lhs;
    Expr rhs;
    friend bool operator==(const UnionAction&, const UnionAction&) = default;
  };
  struct ExtractAction {
    Span span;
    Expr expr;
    // An expression, not a plain number, so map_exprs passes it to f as well. QueryExtractCommand
    // stores its variants as an integer instead.
    Expr variants;
    friend bool operator==(const ExtractAction&, const ExtractAction&) = default;
  };
  struct PanicAction {
    Span span;
    std::string message;
    friend bool operator==(const PanicAction&, const PanicAction&) = default;
  };
  struct ExprAction {
    Span span;
    Expr expr;
    friend bool operator==(const ExprAction&, const ExprAction&) = default;
  };
  // The variant index is the action's kind.
  using Node = std::variant<LetAction, SetAction, ChangeAction, UnionAction, ExtractAction,
                            PanicAction, ExprAction>;
  Node node;

  // Accepts whatever the variant can be built from, so one constructor serves the whole set of
  // action records. A GenericAction argument fails the constraint, which leaves copies and moves
  // to the constructors below.
  template <class T>
  requires std::is_constructible_v<Node, T&&> GenericAction(T&& x) : node(std::forward<T>(x)) {}
  GenericAction(const GenericAction&);
  GenericAction(GenericAction&&) noexcept;
  GenericAction& operator=(const GenericAction&);
  GenericAction& operator=(GenericAction&&) noexcept;
  ~GenericAction();

  // Follows the order of Node: LetAction is 0 and ExprAction is 6. Reordering the alternatives
  // changes these numbers for code that switches on them.
  std::size_t kind() const { return node.index(); }
  const Span& span() const {
    return std::visit([](const auto& x) -> const Span& { return x.span; }, node);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }

  // Applies f to every expression in field order; kinds, heads, change kinds
  // and messages are copied.
  template <class F>
  GenericAction map_exprs(F&& f) const {
    // Calls f in list order and returns a new list of the same length.
    auto map_list = [&](const std::vector<Expr>& xs) {
      std::vector<Expr> out;
      out.reserve(xs.size());
      for (const auto& x : xs) out.push_back(f(x));
      return out;
    };
    return std::visit(
        [&](const auto& a) -> GenericAction {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, LetAction>) {
            return LetAction{a.span, a.var, f(a.expr)};
          } else if constexpr (std::is_same_v<T, SetAction>) {
            // The arguments are mapped before the value: for arguments a and b and value c, f sees
            // a, b, c. A callback that keeps state, such as a counter, can depend on that order.
            auto args = map_list(a.args);
            return SetAction{a.span, a.head, std::move(args), f(a.value)};
          } else if constexpr (std::is_same_v<T, ChangeAction>) {
            return ChangeAction{a.span, a.kind, a.head, map_list(a.args)};
          } else if constexpr (std::is_same_v<T, UnionAction>) {
            auto lhs = f(a.lhs);
            return UnionAction{a.span, std::move(lhs), f(a.rhs)};
          } else if constexpr (std::is_same_v<T, ExtractAction>) {
            auto e = f(a.expr);
            return ExtractAction{a.span, std::move(e), f(a.variants)};
          } else if constexpr (std::is_same_v<T, PanicAction>) {
            // A panic holds no expression, so f is not called and the action is copied as it is.
            return a;
          } else {
            return ExprAction{a.span, f(a.expr)};
          }
        },
        node);
  }

  bool operator==(const GenericAction&) const;
};

// ------------------------------------------------------------------ schedules

template <class H, class L>
struct GenericRunConfig {
  EngineSymbol ruleset;  // empty: the default rule set
  // No list and an empty list are different values: they compare unequal, and map_facts keeps them
  // apart.
  std::optional<std::vector<GenericFact<H, L>>> until;
  // Declared here and defaulted in tree_impl.hpp as a memberwise comparison, so that forms which
  // are not compared do not pay for building it.
  bool operator==(const GenericRunConfig&) const;
};

template <class H, class L>
struct GenericSchedule {
  struct Saturate {
    Span span;
    // A schedule cannot contain itself directly, since its size would be infinite, so the box adds
    // the indirection. After a move the box may be empty; the destructor asks moved_from() before
    // following it.
    Box<GenericSchedule> inner;
    friend bool operator==(const Saturate&, const Saturate&) = default;
  };
  struct Repeat {
    Span span;
    std::uint64_t count;
    Box<GenericSchedule> inner;
    friend bool operator==(const Repeat&, const Repeat&) = default;
  };
  struct Run {
    Span span;
    GenericRunConfig<H, L> config;
    friend bool operator==(const Run&, const Run&) = default;
  };
  struct Sequence {
    Span span;
    // May be empty; map_facts then returns an empty sequence without calling f.
    std::vector<GenericSchedule> items;
    friend bool operator==(const Sequence&, const Sequence&) = default;
  };
  using Node = std::variant<Saturate, Repeat, Run, Sequence>;
  Node node;

  GenericSchedule(Saturate x) : node(std::move(x)) {}
  GenericSchedule(Repeat x) : node(std::move(x)) {}
  GenericSchedule(Run x) : node(std::move(x)) {}
  GenericSchedule(Sequence x) : node(std::move(x)) {}
  // Out of line (tree.cpp), like GenericExpr's.
  GenericSchedule(const GenericSchedule&);
  GenericSchedule(GenericSchedule&&) noexcept;
  GenericSchedule& operator=(const GenericSchedule&);
  GenericSchedule& operator=(GenericSchedule&&) noexcept;
  ~GenericSchedule();

  const Span& span() const {
    return std::visit([](const auto& x) -> const Span& { return x.span; }, node);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }

  // Same shape, spans and counts; f applied to every fact of every until list.
  template <class F>
  GenericSchedule map_facts(F&& f) const {
    return std::visit(
        [&](const auto& s) -> GenericSchedule {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, Saturate>) {
            // The mapped child goes into a new box, so the result shares no schedule nodes with
            // the source.
            return Saturate{s.span, Box<GenericSchedule>(s.inner->map_facts(f))};
          } else if constexpr (std::is_same_v<T, Repeat>) {
            return Repeat{s.span, s.count, Box<GenericSchedule>(s.inner->map_facts(f))};
          } else if constexpr (std::is_same_v<T, Run>) {
            // Starts without an until list and gains one only if the source has one. A present but
            // empty list therefore stays present.
            GenericRunConfig<H, L> config{s.config.ruleset, std::nullopt};
            if (s.config.until) {
              std::vector<GenericFact<H, L>> facts;
              facts.reserve(s.config.until->size());
              for (const auto& fact : *s.config.until) facts.push_back(f(fact));
              config.until = std::move(facts);
            }
            return Run{s.span, std::move(config)};
          } else {
            std::vector<GenericSchedule> items;
            items.reserve(s.items.size());
            // Items are mapped in sequence order, so f meets the facts in the order in which they
            // are written in the tree.
            for (const auto& item : s.items) items.push_back(item.map_facts(f));
            return Sequence{s.span, std::move(items)};
          }
        },
        node);
  }

  bool operator==(const GenericSchedule&) const;
};

// ---------------------------------------------------------- rules, rewrites

template <class H, class L>
struct GenericRule {
  Span span;
  std::vector<GenericAction<H, L>> head;  // conclusions
  std::vector<GenericFact<H, L>> body;    // premises
  bool operator==(const GenericRule&) const;
};

template <class H, class L>
struct GenericRewrite {
  Span span;
  GenericExpr<H, L> lhs;
  GenericExpr<H, L> rhs;
  // May be empty. These are the same fact type that rule bodies use, so passes over facts need to
  // visit them here too.
  std::vector<GenericFact<H, L>> conditions;
  bool operator==(const GenericRewrite&) const;
};

// --------------------------------------------------------------- declarations

struct Schema {
  // Sorts are held by name in both forms, which is why this record is not a template and survives
  // the change of form as it is.
  std::vector<EngineSymbol> input;
  EngineSymbol output;
  friend bool operator==(const Schema&, const Schema&) = default;
  std::string to_debug_string() const;
};

// One constructor of a datatype.
struct Variant {
  Span span;
  EngineSymbol name;
  std::vector<EngineSymbol> types;
  // Absent is distinct from a cost of 0, and the two compare unequal.
  std::optional<std::uint64_t> cost;
  friend bool operator==(const Variant&, const Variant&) = default;
};

// A container sort application: (Vec E), (Map i64 E).
template <class H, class L>
struct GenericPresortApp {
  EngineSymbol presort;
  std::vector<GenericExpr<H, L>> args;
  bool operator==(const GenericPresortApp&) const;
};

// One member of a datatype* group.
template <class H, class L>
struct GenericDatatypeBody {
  struct Variants {
    std::vector<Variant> variants;
    friend bool operator==(const Variants&, const Variants&) = default;
  };
  // Carries the same two fields as GenericPresortApp but is a separate type, so code handling
  // container sorts must cover both places.
  struct NewSort {
    EngineSymbol presort;
    std::vector<GenericExpr<H, L>> args;
    friend bool operator==(const NewSort&, const NewSort&) = default;
  };
  std::variant<Variants, NewSort> node;
  GenericDatatypeBody(Variants x) : node(std::move(x)) {}
  GenericDatatypeBody(NewSort x) : node(std::move(x)) {}
  bool operator==(const GenericDatatypeBody&) const;
};

template <class H, class L>
struct GenericDatatypeMember {
  Span span;
  EngineSymbol name;
  GenericDatatypeBody<H, L> body;
  bool operator==(const GenericDatatypeMember&) const;
};

// Values are fixed explicitly, so inserting a new subtype should not renumber the existing ones.
enum class FunctionSubtype : std::uint8_t { Constructor = 0, Relation = 1, Custom = 2 };
const char* to_string(FunctionSubtype s);  // "Constructor", "Relation", "Custom"

// The one declaration record behind every function table.
template <class H, class L>
struct GenericFunctionDecl {
  EngineSymbol name;
  FunctionSubtype subtype = FunctionSubtype::Custom;
  Schema schema;
  // Optional, and typed by form like other expressions: a pass that maps expressions must also map
  // this one when it is present.
  std::optional<GenericExpr<H, L>> merge;
  std::optional<std::uint64_t> cost;
  bool unextractable = false;
  bool ignore_viz = false;
  Span span;
  bool operator==(const GenericFunctionDecl&) const;
};

// ------------------------------------------------------------------- commands

template <class H, class L>
struct GenericCommand {
  using Expr = GenericExpr<H, L>;
  using Fact = GenericFact<H, L>;
  using Action = GenericAction<H, L>;
  using Schedule = GenericSchedule<H, L>;

// Gives a command record a defaulted comparison as a hidden friend. The record remains an
// aggregate and can still be built with braces. The macro is undefined after the last record.
#define TRELLUNE_EQ(T) friend bool operator==(const T&, const T&) = default
  // Has no span, like several other records below. That is why GenericCommand offers no span()
  // member, unlike expressions, actions and schedules.
  struct SetOptionCommand {
    EngineSymbol name;
    Expr value;
    TRELLUNE_EQ(SetOptionCommand);
  };
  struct SortCommand {
    Span span;
    EngineSymbol name;
    // Present when the sort is an application of a container sort, absent when only a name is
    // declared.
    std::optional<GenericPresortApp<H, L>> presort;
    TRELLUNE_EQ(SortCommand);
  };
  struct DatatypeCommand {
    Span span;
    EngineSymbol name;
    std::vector<Variant> variants;
    TRELLUNE_EQ(DatatypeCommand);
  };
  struct MutualDatatypesCommand {
    Span span;
    // The members sit in one command, so they can be handled as a group before any one of them is
    // complete.
    std::vector<GenericDatatypeMember<H, L>> members;
    TRELLUNE_EQ(MutualDatatypesCommand);
  };
  struct ConstructorCommand {
    Span span;
    EngineSymbol name;
    Schema schema;
    std::optional<std::uint64_t> cost;
    bool unextractable = false;
    TRELLUNE_EQ(ConstructorCommand);
  };
  struct RelationCommand {
    Span span;
    EngineSymbol name;
    std::vector<EngineSymbol> inputs;
    TRELLUNE_EQ(RelationCommand);
  };
  struct FunctionCommand {
    Span span;
    EngineSymbol name;
    Schema schema;
    std::optional<Expr> merge;  // absent: :no-merge
    TRELLUNE_EQ(FunctionCommand);
  };
  struct RulesetCommand {
    EngineSymbol name;
    TRELLUNE_EQ(RulesetCommand);
  };
  struct CombinedRulesetCommand {
    EngineSymbol name;
    std::vector<EngineSymbol> rulesets;
    TRELLUNE_EQ(CombinedRulesetCommand);
  };
  struct RuleCommand {
    EngineSymbol name;     // empty: no name of its own
    EngineSymbol ruleset;  // empty: the default rule set
    GenericRule<H, L> rule;
    TRELLUNE_EQ(RuleCommand);
  };
  struct RewriteCommand {
    EngineSymbol ruleset;
    GenericRewrite<H, L> rewrite;
    // Exists only for one-way rewrites; BirewriteCommand holds the same rewrite record but has no
    // such flag.
    bool subsume = false;
    TRELLUNE_EQ(RewriteCommand);
  };
  struct BirewriteCommand {
    EngineSymbol ruleset;
    GenericRewrite<H, L> rewrite;
    TRELLUNE_EQ(BirewriteCommand);
  };
  struct ActionCommand {
    Action action;
    TRELLUNE_EQ(ActionCommand);
  };
  struct RunScheduleCommand {
    Schedule schedule;
    TRELLUNE_EQ(RunScheduleCommand);
  };
  struct PrintStatsCommand {
    // Without fields, any two of these compare equal.
    TRELLUNE_EQ(PrintStatsCommand);
  };
  struct SimplifyCommand {
    Span span;
    Expr expr;
    Schedule schedule;
    TRELLUNE_EQ(SimplifyCommand);
  };
  struct QueryExtractCommand {
    Span span;
    std::uint64_t variants = 0;
    Expr expr;
    TRELLUNE_EQ(QueryExtractCommand);
  };
  struct CheckCommand {
    Span span;
    std::vector<Fact> facts;
    TRELLUNE_EQ(CheckCommand);
  };
  struct PrintFunctionCommand {
    Span span;
    EngineSymbol name;
    std::uint64_t rows = 0;
    TRELLUNE_EQ(PrintFunctionCommand);
  };
  struct PrintSizeCommand {
    Span span;
    // Absent when the command names no particular function.
    std::optional<EngineSymbol> name;
    TRELLUNE_EQ(PrintSizeCommand);
  };
  struct InputCommand {
    Span span;
    EngineSymbol name;
    std::string file;
    TRELLUNE_EQ(InputCommand);
  };
  struct OutputCommand {
    Span span;
    std::string file;
    std::vector<Expr> exprs;
    TRELLUNE_EQ(OutputCommand);
  };
  struct PushCommand {
    // Defaults to 1, as in PopCommand, though only the pop records a span.
    std::uint64_t count = 1;
    TRELLUNE_EQ(PushCommand);
  };
  struct PopCommand {
    Span span;
    std::uint64_t count = 1;
    TRELLUNE_EQ(PopCommand);
  };
  struct FailCommand {
    Span span;
    // The wrapped command may itself be a fail, so these boxes can form a chain of any length. The
    // destructor walks that chain through this field.
    Box<GenericCommand> command;
    TRELLUNE_EQ(FailCommand);
  };
  struct IncludeCommand {
    Span span;
    std::string file;
    TRELLUNE_EQ(IncludeCommand);
  };
#undef TRELLUNE_EQ

  // The variant index is the command's kind (26 kinds).
  using Node = std::variant<
      SetOptionCommand, SortCommand, DatatypeCommand, MutualDatatypesCommand, ConstructorCommand,
      RelationCommand, FunctionCommand, RulesetCommand, CombinedRulesetCommand, RuleCommand,
      RewriteCommand, BirewriteCommand, ActionCommand, RunScheduleCommand, PrintStatsCommand,
      SimplifyCommand, QueryExtractCommand, CheckCommand, PrintFunctionCommand, PrintSizeCommand,
      InputCommand, OutputCommand, PushCommand, PopCommand, FailCommand, IncludeCommand>;
  Node node;

  // Works like the constructor of GenericAction: a command record converts implicitly, while an
  // argument that is already a GenericCommand goes to the copy or move constructor.
  template <class T>
  requires std::is_constructible_v<Node, T&&> GenericCommand(T&& x) : node(std::forward<T>(x)) {}
  // Out of line (tree.cpp), like GenericExpr's; a fail chain is taken apart
  // without recursion.
  GenericCommand(const GenericCommand&);
  GenericCommand(GenericCommand&&) noexcept;
  GenericCommand& operator=(const GenericCommand&);
  GenericCommand& operator=(GenericCommand&&) noexcept;
  ~GenericCommand();

  // Counted from 0 in the order of Node, so SetOptionCommand is 0 and IncludeCommand is 25. Add
  // new kinds at the end to keep the existing numbers.
  std::size_t kind() const { return node.index(); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  // The mutable overload lets a pass edit a command in place; actions and schedules offer only the
  // const one.
  template <class T>
  T* as() {
    return std::get_if<T>(&node);
  }

  // Commands of different kinds are unequal; within one kind the records are compared, with spans
  // ignored.
  bool operator==(const GenericCommand&) const;
};

// --------------------------------------------------------- surface instances

using SurfaceExpr = GenericExpr<EngineSymbol, EngineSymbol>;
using Fact = GenericFact<EngineSymbol, EngineSymbol>;
using Action = GenericAction<EngineSymbol, EngineSymbol>;
using RunConfig = GenericRunConfig<EngineSymbol, EngineSymbol>;
using Schedule = GenericSchedule<EngineSymbol, EngineSymbol>;
using Rule = GenericRule<EngineSymbol, EngineSymbol>;
using Rewrite = GenericRewrite<EngineSymbol, EngineSymbol>;
using PresortApp = GenericPresortApp<EngineSymbol, EngineSymbol>;
using DatatypeBody = GenericDatatypeBody<EngineSymbol, EngineSymbol>;
using DatatypeMember = GenericDatatypeMember<EngineSymbol, EngineSymbol>;
using FunctionDecl = GenericFunctionDecl<EngineSymbol, EngineSymbol>;
using Command = GenericCommand<EngineSymbol, EngineSymbol>;

// The out-of-line members are defined in tree_impl.hpp and instantiated for
// the surface and the resolved form in tree.cpp.

// Name of a call head or variable in either form (resolved.hpp adds the
// resolved overloads).
inline EngineSymbol head_name(EngineSymbol s) { return s; }
// In the surface form heads and variables have the same type, so overloads of a single function
// could not tell them apart. Two names let templates over H and L state which one they mean.
inline EngineSymbol leaf_name(EngineSymbol s) { return s; }

}  // namespace trellune
