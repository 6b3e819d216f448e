#pragma once
// Patterns are ordinary expressions in which symbols named with a lowercase
// first letter stand for any sub-expression. Two matchers read them: the
// AC-aware search behind match_pattern, where sums and products match their
// operands in any order, and the positional matcher of user rewrite rules.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rule.hpp"

namespace vortanix {

namespace pattern {

// Wildcard name to the sub-expression it matched.
using Bindings = std::map<std::string, ExprId, std::less<>>;
// One bindings map per matching position, in pre-order of the subject.
using MatchList = std::vector<Bindings>;

// A non-empty name whose first character is lowercase (a to z, or any other
// character Unicode classes as lowercase).
bool is_wildcard_name(std::string_view name);

// Every position of `expr` (pre-order, once per occurrence) where `pattern`
// matches. Permuting operands can cost much on wide sums, so the search polls
// the cancellation flag and the calling thread's budget and stops with their
// error. The pattern's depth must be within kMaxDepth (callers gate it with
// ExprPool::check_depth); a deeper one is an internal fault.
std::expected<MatchList, BudgetError> match_pattern(ExprId pattern, ExprId expr,
                                                    const ExprPool& pool, bool wildcards);
std::expected<MatchList, BudgetError> match_pattern_wild(ExprId pattern, ExprId expr,
                                                         const ExprPool& pool);

// The AC-aware match at one node only.
std::expected<std::optional<Bindings>, BudgetError> match_at(ExprId pattern, ExprId node,
                                                             const ExprPool& pool, bool wildcards);

// The matcher of user rules: sums and products match operand by operand in
// stored order at every depth; wildcards always on. Linear in the pattern.
std::optional<Bindings> match_positional(ExprId pattern, ExprId node, const ExprPool& pool);

// `tmpl` with every bound wildcard replaced; sums and products are rebuilt
// through the pool's constructors.
ExprId instantiate(ExprId tmpl, const Bindings& bindings, const ExprPool& pool);

}  // namespace pattern

// A user rewrite rule: lhs matched positionally at a node, rhs filled in with
// its bindings. Its ids mean something only in the pool it was made in, so the
// rule keeps that pool's identity: it never fires in another pool, and
// callers can refuse the mix up front with belongs_to.
class RewriteRule final : public SimplifyRule {
 public:
  static constexpr std::string_view kDefaultName = "pattern_rule";

  RewriteRule(const ExprPool& pool, ExprId lhs, ExprId rhs,
              std::string name = std::string(kDefaultName));

  std::string_view name() const override { return name_; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;

  ExprId lhs() const { return lhs_; }
  ExprId rhs() const { return rhs_; }
  const ExprPool& pool() const { return *pool_; }
  bool belongs_to(const ExprPool& pool) const { return pool_ == &pool; }

 private:
  const ExprPool* pool_;
  ExprId lhs_;
  ExprId rhs_;
  std::string name_;
};

}  // namespace vortanix
