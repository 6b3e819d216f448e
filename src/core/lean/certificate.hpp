#pragma once
// Lean 4 certificates: step chains of derivations (one `example` per rewrite
// step), derivative certificates and limit certificates. Every writer
// returns a text; the empty text means no certificate. A text holding
// "sorry" or "admit", a name that could change the statement, or a step
// without a tactic is refused.
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/derivation.hpp"

namespace vortanix::lean {

struct LeanTactic {
  std::optional<std::string> binders;  // between `example` and the colon
  std::string proof;                   // after ":="
  friend bool operator==(const LeanTactic&, const LeanTactic&) = default;
};

extern const std::string_view kSimplificationHeader;
extern const std::string_view kDerivativeHeader;
extern const std::string_view kLimitHeader;

bool contains_sorry_or_admit(std::string_view text);
bool is_derivative_rule(std::string_view rule);

// Mode 0: a simplification chain; any other mode: a derivative chain with
// respect to `variable`.
std::string steps_to_lean(const Derivation& d, const ExprPool& pool, int mode, ExprId variable);
std::string steps_to_lean_plain(const Derivation& d, const ExprPool& pool);
bool step_is_certifiable(const RewriteStep& step, int mode, ExprId variable, const ExprPool& pool);
std::string step_example(const RewriteStep& step, const ExprPool& pool, int mode, ExprId variable);
std::string deriv_step_statement(ExprId before, ExprId after, ExprId variable,
                                 const ExprPool& pool);

std::optional<LeanTactic> rule_step_tactic(const RewriteStep& step, const ExprPool& pool);
std::optional<std::pair<ExprId, std::int64_t>> match_power_cancellation(ExprId before, ExprId after,
                                                                        const ExprPool& pool);

std::optional<LeanTactic> derivative_step_tactic(const RewriteStep& step, ExprId variable,
                                                 const ExprPool& pool);
std::optional<std::string_view> derivative_rule_tactic(std::string_view rule);
std::optional<LeanTactic> generic_derivative_tactic(ExprId expr, ExprId variable,
                                                    const ExprPool& pool);

// The claim d/dx f = claimed, certified by `differentiation`, the engine's
// derivative of f with its rule trace: accepted only when the claim
// simplifies to the very node the differentiation produced.
std::string derivative_certificate(ExprId f, ExprId claimed, ExprId variable,
                                   const Derivation& differentiation, const ExprPool& pool);

// lim f = value for the textbook limits the writer knows.
std::string limit_certificate(ExprId f, ExprId variable, ExprId value, const ExprPool& pool);

}  // namespace vortanix::lean
