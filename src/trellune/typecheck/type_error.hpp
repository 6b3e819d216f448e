#pragma once
// The error of type checking: one value per refused program. Its message is
// what the user sees (the engine's error shows it unchanged).
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/ast/span.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

struct TypeError {
  // Expressions are surface expressions; the span shown is the expression's.
  struct Arity {
    SurfaceExpr expr;
    std::size_t expected = 0;
  };
  struct Mismatch {
    SurfaceExpr expr;
    SortHandle expected;
    SortHandle actual;
  };
  struct Unbound {
    EngineSymbol name;
    Span span;
  };
  struct UndefinedSort {
    EngineSymbol name;
    Span span;
  };
  struct DisallowedSort {
    EngineSymbol name;
    std::string reason;
    Span span;
  };
  struct UnboundFunction {
    EngineSymbol name;
    Span span;
  };
  struct FunctionAlreadyBound {
    EngineSymbol name;
    Span span;
  };
  struct SortAlreadyBound {
    EngineSymbol name;
    Span span;
  };
  struct PrimitiveAlreadyBound {
    EngineSymbol name;
    Span span;
  };
  struct FunctionTypeMismatch {
    SortHandle expected_output;
    std::vector<SortHandle> expected_input;
    SortHandle actual_output;
    std::vector<SortHandle> actual_input;
  };
  struct PresortNotFound {
    EngineSymbol name;
    Span span;
  };
  struct InferenceFailure {
    SurfaceExpr expr;
  };
  struct AlreadyDefined {
    EngineSymbol name;
    Span span;
  };
  struct ConstructorOutputNotSort {
    EngineSymbol name;
    Span span;
  };
  struct LookupInRuleDisallowed {
    EngineSymbol name;
    Span span;
  };
  struct AllAlternativeFailed {
    std::vector<TypeError> errors;
  };

  // The variant index is the error's kind (16 kinds, in this order).
  using Node =
      std::variant<Arity, Mismatch, Unbound, UndefinedSort, DisallowedSort, UnboundFunction,
                   FunctionAlreadyBound, SortAlreadyBound, PrimitiveAlreadyBound,
                   FunctionTypeMismatch, PresortNotFound, InferenceFailure, AlreadyDefined,
                   ConstructorOutputNotSort, LookupInRuleDisallowed, AllAlternativeFailed>;
  Node node;

  template <class T>
  requires std::is_constructible_v<Node, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, TypeError>)TypeError(T&& x)
      : node(std::forward<T>(x)) {}
  // Out of line (type_error.cpp): every file that passes errors on would
  // otherwise build the 16-way copies, moves and destructor of its own.
  TypeError(const TypeError&);
  TypeError(TypeError&&) noexcept;
  TypeError& operator=(const TypeError&);
  TypeError& operator=(TypeError&&) noexcept;
  ~TypeError();

  std::size_t kind() const { return node.index(); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }

  // The variant's name: "Arity", "Mismatch", ... (also the debug tag).
  std::string_view code() const;
  // The user-facing text; all but FunctionTypeMismatch and
  // AllAlternativeFailed begin with the span's text and a line break.
  std::string message() const;
  // A short hint on how to fix the program.
  std::string_view remediation() const;
  std::string to_string() const { return message(); }
};

// Sort lists in messages: names joined by ", " (nothing for an empty list).
std::string sort_names(const std::vector<SortHandle>& sorts);

}  // namespace trellune

template <>
struct fmt::formatter<trellune::TypeError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const trellune::TypeError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
