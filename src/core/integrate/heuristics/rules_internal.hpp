#pragma once
// Between the rule table and its families: a family's verified answer with
// its tag.
#include <optional>

#include "core/integrate/engine.hpp"
#include "core/integrate/exact/outcome.hpp"

#include <span>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::engine {

struct RuleAnswer {
  ExprId value;
  const char* tag;
};

// The candidate, simplified, differentiates back to f (exactly or at the
// sample points).
bool candidate_verifies(ExprId F, ExprId f, ExprId x, const ExprPool& pool);

std::optional<RuleAnswer> integrate_trig_rules(ExprId f, ExprId x, const ExprPool& pool);

// One term coefficient·sin(angle) or coefficient·cos(angle).
struct TrigTerm {
  ExprId coefficient;
  ExprId angle;
  bool is_sine;
};
// g·Π sin/cos(angle_i) (entries: is_sine, angle) as a sum of single sines
// and cosines by the product-to-sum identities; angles are simplified sums
// and differences of the given ones.
std::vector<TrigTerm> product_to_sum(std::span<const std::pair<bool, ExprId>> entries, ExprId g,
                                     const ExprPool& pool);
std::optional<RuleAnswer> integrate_reciprocal_trig_power(ExprId f, ExprId x, const ExprPool& pool);
// An answer or a decline, never a verdict: a failure of the nested integral
// is a decline, and a budget stop inside it goes on as budget::Stop.
integrate::Outcome<RuleAnswer, integrate::NoReason> integrate_weierstrass(
    const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::engine
