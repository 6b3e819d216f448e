#pragma once
// Identities that hold only under facts about their operands (sqrt(x^2) = x
// needs x > 0). A conditional rule never decides whether its facts hold: it
// matches, builds the replacement and names the facts the rewrite needs; the
// colored rebuild accepts it only when the known facts entail all of them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::rules {

// A match: the replacement and the facts it needs, in the rule's order. Every
// firing names at least one fact.
struct ConditionalFiring {
  ExprId value = 0;
  std::vector<SideCondition> conditions;
  friend bool operator==(const ConditionalFiring&, const ConditionalFiring&) = default;
};

using ConditionalApply = std::optional<ConditionalFiring> (*)(ExprId id, const ExprPool& pool);

struct ConditionalRule {
  std::string_view name;
  ConditionalApply apply;
};

// The nine rules, in the order the rebuild tries them on a node.
extern const std::array<ConditionalRule, 9> CONDITIONAL_RULES;

std::optional<ConditionalFiring> sqrt_of_square_positive(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> abs_of_positive(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> log_of_product_positive(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> exp_of_log(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> sum_of_logs(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> log_of_pow(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> log_of_quotient(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> pow_zero_nonzero(ExprId id, const ExprPool& pool);
std::optional<ConditionalFiring> mul_inverse_nonzero(ExprId id, const ExprPool& pool);

// The argument of a Func node of exactly this name and one argument.
std::optional<ExprId> match_unary_func(std::string_view name, ExprId id, const ExprPool& pool);
// An Integer node of value k (a Rational or Float of equal value is not).
bool integer_equals(ExprId id, std::int64_t k, const ExprPool& pool);

// Every condition is entailed by some fact. Expressions match by id only: no
// reasoning about structure. Positive entails NonZero; InDomain conditions
// are entailed only by InDomain facts.
bool facts_entail(std::span<const SideCondition> conditions, std::span<const SideCondition> facts);

// The same answers as facts_entail over one fact list, by lookup instead of
// a scan of the list for every condition.
class FactIndex {
 public:
  explicit FactIndex(std::span<const SideCondition> facts);
  bool entail(std::span<const SideCondition> conditions) const;

 private:
  std::unordered_set<std::uint64_t> keys_;
};

}  // namespace vortanix::rules
