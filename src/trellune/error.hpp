#pragma once
// EngineError: the one error type of every fallible engine operation. An
// error is returned, never thrown; its text is for people.
#include <fmt/format.h>

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/ast/span.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// "Value { bits: N }"
std::string value_debug(Value v);

struct NotFoundError {
  std::string message;
  std::string to_string() const { return "Not found: " + message; }
  // NotFoundError("...") with quotes, backslashes and controls escaped.
  std::string to_debug_string() const;
};

class EngineError {
 public:
  struct TypeErrors {
    std::vector<TypeError> errors;
  };
  struct CheckError {
    std::vector<Fact> facts;
    Span span;
  };
  struct NoSuchRuleset {
    EngineSymbol name;
    Span span;
  };
  struct CombinedRulesetError {
    EngineSymbol name;
    Span span;
  };
  struct PrimitiveError {
    Prim primitive;
    std::vector<Value> args;
  };
  struct MergeError {
    EngineSymbol function;
    Value old_value;
    Value new_value;
  };
  struct Pop {
    Span span;
  };
  struct ExpectFail {
    Span span;
  };
  struct IoError {
    std::string path;
    std::error_code error;
    Span span;
  };
  struct SubsumeMergeError {
    EngineSymbol function;
  };
  struct ExtractError {
    Value value;
  };
  // A program the engine refuses to run at a point where no other variant
  // applies (a duplicate rule set or rule, an unknown option, an include
  // cycle or an unreadable include): reported instead of stopping the host.
  struct ProgramError {
    Span span;
    std::string message;
    // The message follows the span after a blank instead of a line feed
    // ("In 1:1-20: (include \"x\") Failed to read file x").
    bool same_line = false;
  };

  using Node = std::variant<ParseError, NotFoundError, TypeError, TypeErrors, CheckError,
                            NoSuchRuleset, CombinedRulesetError, PrimitiveError, MergeError, Pop,
                            ExpectFail, IoError, SubsumeMergeError, ExtractError, ProgramError>;

  template <class T>
  requires std::is_constructible_v<Node, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, EngineError>)EngineError(T&& x)
      : node_(std::forward<T>(x)) {}

  const Node& node() const { return node_; }
  std::size_t kind() const { return node_.index(); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node_);
  }

  // The variant's name ("ParseError", "NotFoundError", ...).
  std::string_view code() const;
  // The user-facing text (the display form).
  std::string message() const;
  std::string to_string() const { return message(); }
  // Variant name and fields, for logs and assertions.
  std::string to_debug_string() const;
  // A short hint on how to fix the program.
  std::string_view remediation() const;

 private:
  Node node_;
};

}  // namespace trellune

template <>
struct fmt::formatter<trellune::EngineError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const trellune::EngineError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
