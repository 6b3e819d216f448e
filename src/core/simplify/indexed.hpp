#pragma once
// User rewrite rules filed under the head of their left-hand side, so that a
// node is offered only the rules of its own head and those whose pattern has
// no usable head; and the rewrite driver's variant over such a set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/simplify/pattern.hpp"

namespace vortanix {

enum class HeadTag : std::uint8_t { Any = 0, Add = 1, Mul = 2, Pow = 3, Func = 4, Integer = 5, Symbol = 6 };

// The head of a node; only Func and Symbol carry a name.
struct HeadKey {
  HeadTag tag = HeadTag::Any;
  std::string name;
  friend bool operator==(const HeadKey&, const HeadKey&) = default;
};

struct HeadKeyHash {
  std::size_t operator()(const HeadKey& k) const;
};

namespace rules {
// Of a pattern: a symbol beginning with a to z is a pattern variable (Any).
HeadKey pattern_head_key(ExprId id, const ExprPool& pool);
// Of a node being rewritten: every symbol is literal.
HeadKey subject_head_key(ExprId id, const ExprPool& pool);
}  // namespace rules

class IndexedRuleSet {
 public:
  explicit IndexedRuleSet(std::vector<RewriteRule> rules);

  const std::vector<RewriteRule>& rules() const { return rules_; }
  // Positions filed under `key`, then those offered to every head.
  void candidates(const HeadKey& key, std::vector<std::size_t>& out) const;

 private:
  std::vector<RewriteRule> rules_;
  std::unordered_map<HeadKey, std::vector<std::size_t>, HeadKeyHash> by_head_;
  std::vector<std::size_t> any_;
};

namespace simplify {
// The rewrite driver's passes with each node offered its candidates only.
// Cancellation and the budget end the passes; the facts rebuild follows.
Derivation simplify_indexed(ExprId id, const ExprPool& pool, const IndexedRuleSet& rule_set,
                            SimplifyConfig config);
}  // namespace simplify

}  // namespace vortanix
