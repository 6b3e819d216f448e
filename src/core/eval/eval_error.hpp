#pragma once
// Errors of the kernel's evaluators (complex double, exact and interval modes
// share one type) and of point evaluation.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

namespace eval_error {
struct UnboundSymbol {
  ExprId symbol;
  friend bool operator==(const UnboundSymbol&, const UnboundSymbol&) = default;
};
struct FloatLiteralInExactMode {
  friend bool operator==(const FloatLiteralInExactMode&, const FloatLiteralInExactMode&) = default;
};
struct NonIntegerExponent {
  friend bool operator==(const NonIntegerExponent&, const NonIntegerExponent&) = default;
};
struct ZeroToNegativePower {
  friend bool operator==(const ZeroToNegativePower&, const ZeroToNegativePower&) = default;
};
struct UnsupportedFunction {
  std::string name;
  friend bool operator==(const UnsupportedFunction&, const UnsupportedFunction&) = default;
};
// `kind` is one of the static texts "Forall", "Exists", "BigO", "RootSum",
// "unknown" (Piecewise, Predicate), "branch_cut", "irrational_constant" (pi
// in exact mode) or "imaginary_unit" (I outside complex mode).
struct UnsupportedExpression {
  std::string_view kind;
  friend bool operator==(const UnsupportedExpression&, const UnsupportedExpression&) = default;
};
struct InvalidPredicateArity {
  PredicateKind kind;
  unsigned expected;
  unsigned actual;
  friend bool operator==(const InvalidPredicateArity&, const InvalidPredicateArity&) = default;
};
struct IndeterminatePredicate {
  friend bool operator==(const IndeterminatePredicate&, const IndeterminatePredicate&) = default;
};
struct NonFiniteResult {
  friend bool operator==(const NonFiniteResult&, const NonFiniteResult&) = default;
};
struct IntervalEvaluationFailed {
  friend bool operator==(const IntervalEvaluationFailed&,
                         const IntervalEvaluationFailed&) = default;
};
}  // namespace eval_error

inline constexpr std::string_view kBranchCut = "branch_cut";

// Variant order fixes the codes "E-EVAL-001" .. "E-EVAL-010"; an
// UnsupportedExpression on a branch cut is "E-EVAL-011".
class EvalError {
 public:
  using Variant =
      std::variant<eval_error::UnboundSymbol, eval_error::FloatLiteralInExactMode,
                   eval_error::NonIntegerExponent, eval_error::ZeroToNegativePower,
                   eval_error::UnsupportedFunction, eval_error::UnsupportedExpression,
                   eval_error::InvalidPredicateArity, eval_error::IndeterminatePredicate,
                   eval_error::NonFiniteResult, eval_error::IntervalEvaluationFailed>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  EvalError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly

  const Variant& value() const { return value_; }
  std::size_t index() const { return value_.index(); }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }

  std::string_view code() const;
  // "evaluation unsupported: " followed by the debugging form.
  std::string message() const;
  std::string_view remediation() const;
  // Variant name and named fields: `UnsupportedFunction { name: "tan" }`.
  std::string debug() const;

  friend bool operator==(const EvalError&, const EvalError&) = default;

 private:
  Variant value_;
};

// Rows of the variants, then of the branch cut. No evaluation path of the
// module raises these yet; the root class until one does.
VX_ERROR_TRAITS(EvalError, "evaluation", VortanixError);

// Failure of evaluating an expression at a point, for point evaluators.
enum class PointEvalError : std::uint8_t { Unevaluable, NonFinite };
std::string_view point_eval_error_message(PointEvalError e);

}  // namespace vortanix
