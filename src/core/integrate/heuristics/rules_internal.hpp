#pragma once
// Between the rule table and its families: a family's verified answer with
// its tag.
#include <optional>

#include "core/integrate/engine.hpp"
#include "core/integrate/exact/outcome.hpp"

namespace vortanix::engine {

struct RuleAnswer {
  ExprId value;
  const char* tag;
};

// The candidate, simplified, differentiates back to f (exactly or at the
// sample points).
bool candidate_verifies(ExprId F, ExprId f, ExprId x, const ExprPool& pool);

std::optional<RuleAnswer> integrate_trig_rules(ExprId f, ExprId x, const ExprPool& pool);
std::optional<RuleAnswer> integrate_reciprocal_trig_power(ExprId f, ExprId x, const ExprPool& pool);
// An answer or a decline, never a verdict: a failure of the nested integral
// is a decline, and a budget stop inside it goes on as budget::Stop.
integrate::Outcome<RuleAnswer, integrate::NoReason> integrate_weierstrass(
    const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::engine
