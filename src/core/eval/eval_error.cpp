/*
 * Turns evaluator errors into text: a stable code, a remediation hint, a debugging form and a
 * message. Code and hint come from one static table, indexed by the position of the alternative
 * held in the error's variant, with an extra last row for branch cuts. The debugging form is built
 * by visiting the variant, and the message only puts a prefix before it. Point evaluation errors
 * are a plain enum with their own texts and do not use the table.
 */
#include "core/eval/eval_error.hpp"

#include <fmt/format.h>

#include <iterator>

#include "core/kernel/display.hpp"

namespace vortanix {
namespace {

// Indexed by variant position; the branch-cut row last.
constexpr ErrorRow kRows[] = {
    {"E-EVAL-001", "bind every free symbol of the expression to a value before evaluating"},
    {"E-EVAL-002",
     "use exact numbers (integers, rationals) in exact mode, or evaluate in floating-point mode"},
    {"E-EVAL-003", "exact evaluation needs integer exponents; use floating-point or interval mode"},
    {"E-EVAL-004",
     "the base of a negative or non-real power evaluated to zero; check the point or the bindings"},
    {"E-EVAL-005",
     "this function is not supported by this evaluator; rewrite it in supported functions or use "
     "another mode"},
    {"E-EVAL-006",
     "this kind of expression cannot be evaluated numerically; simplify or expand it first"},
    {"E-EVAL-007", "build relations with two arguments and negations with one"},
    {"E-EVAL-008",
     "the predicate could not be decided at this point; bind all its symbols to exact numbers"},
    {"E-EVAL-009", "result is not finite"},
    {"E-EVAL-010", "interval evaluation failed; increase the precision or narrow the bindings"},
    {"E-EVAL-011",
     "the point lies on a branch cut of log or arg (zero or the negative real axis); move the "
     "point off the cut"},
};
// Ten alternatives take rows 0 to 9, so this is 10. The assertion below checks only the number of
// rows: two swapped rows would still compile and give errors each other's code and hint, so
// reorder the table and the variant together.
constexpr std::size_t kBranchCutRow = error_alternatives<EvalError>();
static_assert(std::size(kRows) == kBranchCutRow + 1, "a row per variant, then the branch cut's");

// An UnsupportedExpression sits at index 5 and normally gets "E-EVAL-006"; if its kind equals
// kBranchCut, compared by content, it gets row 10, "E-EVAL-011".
const ErrorRow& row_of(const EvalError& e) {
  if (const auto* u = std::get_if<eval_error::UnsupportedExpression>(&e.value());
      u != nullptr && u->kind == kBranchCut)
    return kRows[kBranchCutRow];
  return kRows[e.index()];
}

// Visitor with one overload per alternative and no generic fallback, so a new alternative fails to
// compile until it has a form here. Doubled braces in the format strings print as single ones.
struct DebugForm {
  std::string operator()(const eval_error::UnboundSymbol& v) const {
    // The error carries no pool, so the symbol appears by id, not by name.
    return fmt::format("UnboundSymbol {{ symbol: ExprId({}) }}", v.symbol);
  }
  std::string operator()(const eval_error::FloatLiteralInExactMode&) const {
    return "FloatLiteralInExactMode";
  }
  std::string operator()(const eval_error::NonIntegerExponent&) const {
    return "NonIntegerExponent";
  }
  std::string operator()(const eval_error::ZeroToNegativePower&) const {
    return "ZeroToNegativePower";
  }
  std::string operator()(const eval_error::UnsupportedFunction& v) const {
    return fmt::format("UnsupportedFunction {{ name: {} }}", display::debug_quoted(v.name));
  }
  std::string operator()(const eval_error::UnsupportedExpression& v) const {
    return fmt::format("UnsupportedExpression {{ kind: {} }}", display::debug_quoted(v.kind));
  }
  std::string operator()(const eval_error::InvalidPredicateArity& v) const {
    return fmt::format("InvalidPredicateArity {{ kind: {}, expected: {}, actual: {} }}",
                       predicate_kind_name(v.kind), v.expected, v.actual);
  }
  std::string operator()(const eval_error::IndeterminatePredicate&) const {
    return "IndeterminatePredicate";
  }
  std::string operator()(const eval_error::NonFiniteResult&) const { return "NonFiniteResult"; }
  std::string operator()(const eval_error::IntervalEvaluationFailed&) const {
    return "IntervalEvaluationFailed";
  }
};

}  // namespace

// The span points into static storage and stays valid for the whole run.
std::span<const ErrorRow> ErrorTraits<EvalError>::rows() { return kRows; }

std::string_view EvalError::code() const { return row_of(*this).code; }
std::string_view EvalError::remediation() const { return row_of(*this).remediation; }
std::string EvalError::debug() const { return std::visit(DebugForm{}, value_); }
std::string EvalError::message() const { return "evaluation unsupported: " + debug(); }

std::string_view point_eval_error_message(PointEvalError e) {
  switch (e) {
    case PointEvalError::Unevaluable:
      return "expression could not be evaluated (unbound variable or unsupported node)";
    case PointEvalError::NonFinite:
      return "expression is undefined at this point (substitution produced a non-finite result, "
             "e.g. division by zero); this is not the same as a removable-singularity limit — call "
             "cancel() first if that's what you want";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  internal_fault("PointEvalError: unknown variant");
}

}  // namespace vortanix
