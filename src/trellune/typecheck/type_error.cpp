/*
 * Turns a type error into the texts shown for it: a kind name, a message and a hint. The kind name
 * and the hint come from two tables read at the variant's index, while the message is built by
 * visiting the variant and formatting the fields of the alternative it holds. Messages quote
 * expressions through expr_text and name sorts through two helpers that accept null handles. The
 * special members are defined here as well, with copy assignment built on the move.
 */
#include "trellune/typecheck/type_error.hpp"

#include <fmt/format.h>

#include "trellune/typecheck/expr_text.hpp"

namespace trellune {

TypeError::TypeError(const TypeError&) = default;
TypeError::TypeError(TypeError&&) noexcept = default;
// Copies, then moves: the variant's copy assignment would build one
// assignment per pair of kinds.
TypeError& TypeError::operator=(const TypeError& other) {
  // The temporary is an rvalue, so this picks the move assignment below and does not call itself
  // again. The copy is finished before the target changes: if copying throws, the old error is
  // still whole.
  if (this != &other) *this = TypeError(other);
  return *this;
}
TypeError& TypeError::operator=(TypeError&&) noexcept = default;
TypeError::~TypeError() = default;

namespace {

// Indexed by node.index(), so the entries must stand in the order of TypeError::Node. Index 2, for
// example, is Unbound in both. The array takes its length from its initializer, so a forgotten
// entry still compiles and the lookup for the last kind would then read past the end.
constexpr std::string_view kCodes[] = {"Arity",
                                       "Mismatch",
                                       "Unbound",
                                       "UndefinedSort",
                                       "DisallowedSort",
                                       "UnboundFunction",
                                       "FunctionAlreadyBound",
                                       "SortAlreadyBound",
                                       "PrimitiveAlreadyBound",
                                       "FunctionTypeMismatch",
                                       "PresortNotFound",
                                       "InferenceFailure",
                                       "AlreadyDefined",
                                       "ConstructorOutputNotSort",
                                       "LookupInRuleDisallowed",
                                       "AllAlternativeFailed"};

// Parallel to kCodes and bound to the same order: a kind added to or moved within the variant
// needs the same change in both tables.
constexpr std::string_view kRemediations[] = {
    "call it with the number of arguments its declaration takes",
    "make the expression's sort agree with the sort its position requires",
    "bind the variable in the rule's body, an earlier let, or a top-level let",
    "declare the sort before using it",
    "choose an element sort that this container kind allows",
    "declare the function, or call a primitive with arguments it accepts",
    "choose another name: a function of this name is already declared",
    "choose another name: a sort of this name is already declared",
    "choose another name: it belongs to a primitive",
    "pass a function value whose signature fits the call",
    "use one of the presorts Map, Set, Vec, UnstableFn or MultiSet",
    "fix the sort of the expression, for example through a declared function or a literal",
    "choose another variable name: this one is already bound",
    "declare the output of a constructor as a user sort, or declare a function instead",
    "read custom function values in the rule body, not in its head",
    "make the arguments fit one of the primitive's signatures"};

std::string sort_name(const SortHandle& s) { return s ? s->name().to_string() : "<none>"; }

// The span goes on a line of its own, with the text starting on the next.
std::string with_span(const Span& span, std::string_view text) {
  return fmt::format("{}\n{}", span.to_string(), text);
}

}  // namespace

std::string sort_names(const std::vector<SortHandle>& sorts) {
  std::string out;
  for (std::size_t i = 0; i < sorts.size(); ++i) {
    // The separator goes before every name but the first, so A and B give "A, B" and a single sort
    // has no comma.
    if (i > 0) out += ", ";
    out += sort_name(sorts[i]);
  }
  return out;
}

std::string_view TypeError::code() const { return kCodes[node.index()]; }

std::string_view TypeError::remediation() const { return kRemediations[node.index()]; }

// Picks the text at compile time for each alternative. The final else serves AllAlternativeFailed
// and reads its errors member, so a new kind without a branch and without such a member fails to
// compile here.
std::string TypeError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Arity>) {
          // Only the expected count is stated; the quoted call shows the arguments that were
          // given.
          return with_span(e.expr.span(), fmt::format("Arity mismatch, expected {} args: {}",
                                                      e.expected, expr_text(e.expr)));
        } else if constexpr (std::is_same_v<T, Mismatch>) {
          return with_span(
              e.expr.span(),
              fmt::format(" Expect expression {} to have type {}, but get type {}",
                          expr_text(e.expr), sort_name(e.expected), sort_name(e.actual)));
        } else if constexpr (std::is_same_v<T, Unbound>) {
          return with_span(e.span, fmt::format("Unbound symbol {}", e.name));
        } else if constexpr (std::is_same_v<T, UndefinedSort>) {
          return with_span(e.span, fmt::format("Undefined sort {}", e.name));
        } else if constexpr (std::is_same_v<T, DisallowedSort>) {
          return with_span(e.span,
                           fmt::format("Sort {} definition is disallowed: {}", e.name, e.reason));
        } else if constexpr (std::is_same_v<T, UnboundFunction>) {
          return with_span(e.span, fmt::format("Unbound function {}", e.name));
        } else if constexpr (std::is_same_v<T, FunctionAlreadyBound>) {
          return with_span(e.span, fmt::format("Function already bound {}", e.name));
        } else if constexpr (std::is_same_v<T, SortAlreadyBound>) {
          return with_span(e.span, fmt::format("Sort {} already declared.", e.name));
        } else if constexpr (std::is_same_v<T, PrimitiveAlreadyBound>) {
          return with_span(e.span, fmt::format("Primitive {} already declared.", e.name));
        } else if constexpr (std::is_same_v<T, FunctionTypeMismatch>) {
          // This kind carries no span, so the text starts directly. With inputs A and B and output
          // C, a side reads "A, B => C"; without inputs, nothing stands before the arrow but
          // spaces.
          return fmt::format("Function type mismatch: expected {} => {}, actual {} => {}",
                             sort_names(e.expected_input), sort_name(e.expected_output),
                             sort_names(e.actual_input), sort_name(e.actual_output));
        } else if constexpr (std::is_same_v<T, PresortNotFound>) {
          return with_span(e.span, fmt::format("Presort {} not found.", e.name));
        } else if constexpr (std::is_same_v<T, InferenceFailure>) {
          return with_span(e.expr.span(),
                           fmt::format("Failed to infer a type for: {}", expr_text(e.expr)));
        } else if constexpr (std::is_same_v<T, AlreadyDefined>) {
          return with_span(e.span, fmt::format("Variable {} was already defined", e.name));
        } else if constexpr (std::is_same_v<T, ConstructorOutputNotSort>) {
          return with_span(
              e.span,
              fmt::format("The output type of constructor function {} must be sort", e.name));
        } else if constexpr (std::is_same_v<T, LookupInRuleDisallowed>) {
          return with_span(
              e.span,
              fmt::format("Value lookup of non-constructor function {} in rule is disallowed.",
                          e.name));
        } else {
          // Each inner error is rendered by the same function, so nested lists unfold recursively
          // in their stored order, with their own spans. An empty list leaves the heading line
          // alone.
          std::string out = "All alternative definitions considered failed\n";
          for (const auto& inner : e.errors) out += inner.message();
          return out;
        }
      },
      node);
}

}  // namespace trellune
