#pragma once
// Between the rule table and its families: a family's verified answer with
// its tag.
#include <expected>
#include <optional>

#include "core/integrate/engine.hpp"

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
// Never an error: a budget stop inside the nested integral goes on as
// budget::Stop.
std::expected<std::optional<RuleAnswer>, IntegrateError> integrate_weierstrass(
    const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::engine
