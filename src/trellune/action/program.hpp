#pragma once
// Action programs: the compiled form of rule actions, top-level actions and
// merge expressions. A program is a flat list of instructions over a value
// stack; a variable lives either in the current match (the binding
// variables, by position) or on the stack (locals, by absolute slot), fixed
// at compile time so that running does no name lookup.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/typecheck/core.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class EGraph;
class EngineError;

struct ValueSource {
  enum class Kind : std::uint8_t { Stack = 0, Subst = 1 };
  Kind kind = Kind::Stack;
  std::uint64_t index = 0;
  friend bool operator==(const ValueSource&, const ValueSource&) = default;
};

struct ActionInstruction {
  struct PushLiteral {
    Literal literal;
  };
  struct Load {
    ValueSource source;
  };
  struct CallFunction {
    EngineSymbol function;
  };
  struct CallPrimitive {
    std::vector<SortHandle> input;
    SortHandle output;
    Prim primitive;
    std::size_t arity = 0;
  };
  struct Change {
    EngineSymbol function;
    ChangeKind kind;
  };
  struct Set {
    EngineSymbol function;
  };
  struct Union {
    SortHandle sort;
    std::size_t count = 2;
  };
  struct Extract {
    SortHandle sort;
    std::size_t count = 2;
  };
  struct Panic {
    std::string message;
  };
  // The variant index is the instruction's tag.
  using Node =
      std::variant<PushLiteral, Load, CallFunction, CallPrimitive, Change, Set, Union, Extract, Panic>;
  Node node;

  template <class T>
  requires std::is_constructible_v<Node, T&&> ActionInstruction(T&& x)
      : node(std::forward<T>(x)) {}
  std::size_t tag() const { return node.index(); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  // "PushLiteral(Int(1))", "Load(Stack(0))", "CallFunction(f)", ...
  std::string to_debug_string() const;
};

class ActionProgram {
 public:
  std::vector<ActionInstruction> instructions;
  bool empty() const { return instructions.empty(); }
  std::size_t size() const { return instructions.size(); }
};

// Merge programs are shared between a function and its saved copies.
using SharedProgram = std::shared_ptr<const ActionProgram>;

// The variables every match carries, in match order.
using Binding = std::vector<std::pair<EngineSymbol, SortHandle>>;

// The word a literal stands for: Int its two's-complement bits, Float its
// IEEE bits, String its symbol id, Bool 1 or 0, Unit 0.
Value literal_value(const Literal& lit);

// Compiles typed core actions (as the lowering leaves them: globals removed,
// heads settled by type checking). Violations of what type checking
// guarantees are internal faults.
ActionProgram compile_actions(const Binding& binding, std::span<const ResolvedCoreAction> actions);
// The same, then the target term, so that a run leaves its value on top.
ActionProgram compile_expr(const Binding& binding, std::span<const ResolvedCoreAction> actions,
                           const ResolvedAtomTerm& target);

}  // namespace trellune
