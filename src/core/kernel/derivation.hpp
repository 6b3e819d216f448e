#pragma once
// Evidence records of results and their one-line or step-log texts: rewrite
// steps with their side conditions, derivations, and a few summary records.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

enum class SideConditionKind : std::uint8_t { NonZero = 0, Positive = 1, InDomain = 2 };

// A fact a rewrite step assumes about one expression.
struct SideCondition {
  SideConditionKind kind = SideConditionKind::NonZero;
  Domain domain = Domain::Real;  // meaningful for InDomain only
  ExprId expr = 0;

  static SideCondition non_zero(ExprId e) { return {SideConditionKind::NonZero, Domain::Real, e}; }
  static SideCondition positive(ExprId e) { return {SideConditionKind::Positive, Domain::Real, e}; }
  static SideCondition in_domain(ExprId e, Domain d) { return {SideConditionKind::InDomain, d, e}; }
  friend bool operator==(const SideCondition&, const SideCondition&) = default;
};

// One firing of one rule.
struct RewriteStep {
  std::vector<SideCondition> side_conditions;  // in the order recorded
  std::string rule;
  ExprId before = 0;
  ExprId after = 0;
  friend bool operator==(const RewriteStep&, const RewriteStep&) = default;
};

// A result value with the ordered steps that led to it.
struct Derivation {
  ExprId value = 0;
  std::vector<RewriteStep> steps;
  friend bool operator==(const Derivation&, const Derivation&) = default;
};

// "x ≠ 0", "x > 0", "x ∈ NonNegative".
std::string side_condition_text(const ExprPool& pool, const SideCondition& c);
// "nonzero(ExprId(3))", "positive(ExprId(3))", "in_domain(ExprId(3), Real)".
std::string side_condition_structural(const SideCondition& c);

// "(no steps)", or one line per step: "step 1: rule applied to a → b", each
// side condition appended as "  [c]"; no line feed after the last step.
std::string step_log_text(const ExprPool& pool, std::span<const RewriteStep> steps);
void append_step_log(const ExprPool& pool, std::span<const RewriteStep> steps, std::string& out);
// Without a pool: "step 1: rule (ExprId(3) → ExprId(5))"; no side conditions.
std::string step_log_structural(std::span<const RewriteStep> steps);

enum class PositivityCertificateKind : std::uint8_t { Sos = 0, Handelman = 1, Putinar = 2 };
std::string_view positivity_certificate_kind_name(PositivityCertificateKind k);

struct PositivityCertificateSummary {
  PositivityCertificateKind kind = PositivityCertificateKind::Sos;
  std::uint32_t degree = 0;
  std::string identity;  // as produced by the certificate code
};
// "sos certificate (degree 4): <identity>".
std::string positivity_certificate_text(const PositivityCertificateSummary& s);

// Verdict of a multivariate limit.
namespace limit_verdict {
struct Value {
  ExprId value;
};
struct DoesNotExist {
  std::string first_path;
  double first_limit;
  std::string second_path;
  double second_limit;
};
struct Undecided {};
}  // namespace limit_verdict
using LimitVerdict =
    std::variant<limit_verdict::Value, limit_verdict::DoesNotExist, limit_verdict::Undecided>;
// "Value", "Undecided", or "DoesNotExist (along p → 0.5; along q → 1)".
std::string limit_verdict_text(const LimitVerdict& v);
// The shortest plain decimal (never an exponent) that reads back as `x`.
std::string plain_decimal(double x);

// "RationalFunction(<numerator> / <denominator>)" from the two polynomial texts.
std::string rational_function_text(std::string_view numerator, std::string_view denominator);

struct FloatInterval {
  BigFloat lower;
  BigFloat upper;
};
// "[lower, upper]" with each bound in its own decimal rendering.
std::string float_interval_text(const FloatInterval& iv);

}  // namespace vortanix
