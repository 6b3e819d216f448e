#pragma once
// The rule interface every simplification engine runs: a rule looks at one
// node (and the nodes below it) and either declines or names its replacement
// together with the steps that record the firing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

// One bit per node kind; an engine offers a node to a rule only when the
// rule's mask has the node's bit. The six rarer kinds share one bit.
namespace kind_bit {
inline constexpr std::uint16_t Add = 1;
inline constexpr std::uint16_t Mul = 2;
inline constexpr std::uint16_t Pow = 4;
inline constexpr std::uint16_t Func = 8;
inline constexpr std::uint16_t Integer = 16;
inline constexpr std::uint16_t Rational = 32;
inline constexpr std::uint16_t Float = 64;
inline constexpr std::uint16_t Symbol = 128;
inline constexpr std::uint16_t Other = 256;  // Piecewise, Predicate, Forall, Exists, BigO, RootSum
inline constexpr std::uint16_t All = 0xFFFF;
}  // namespace kind_bit

std::uint16_t kind_bit_of(NodeKind kind);
std::uint16_t kind_bit_of(const ExprPool& pool, ExprId id);

// What a firing produced: the replacement (never the node itself) and its
// steps, exactly one for every built-in rule.
struct RuleFiring {
  ExprId value = 0;
  std::vector<RewriteStep> steps;
};

// A firing with its one step {rule, before, after, conditions}.
RuleFiring fired(std::string_view rule, ExprId before, ExprId after,
                 std::vector<SideCondition> conditions = {});

// How a rule treats a plain monomial (engine::is_plain_monomial): a product
// of at most one machine Integer other than 0 and 1 and of commutative
// symbols or their Integer powers (exponent neither 0 nor 1) with distinct
// bases, in ascending order.
enum class PlainMonomials : std::uint8_t {
  may_rewrite,        // nothing is promised
  declines,           // declines every one and interns no node doing so
  declines_interning  // declines every one, but may intern a node that
                      // depends on the pool alone (its Integer 1, say)
};

// Rules hold no mutable state, so one instance serves every thread at once.
class SimplifyRule {
 public:
  virtual ~SimplifyRule() = default;
  virtual std::string_view name() const = 0;
  // Absent when the rule does not fire; a firing always changes the node.
  // A rule never fails: a node it cannot handle is declined.
  virtual std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const = 0;
  virtual std::uint16_t kinds() const { return kind_bit::All; }
  // An engine whose list answers `declines` or `declines_interning` for
  // every rule of a plain monomial's kinds takes the monomial as final; it
  // offers the first plain node of each kind in a pass to the
  // `declines_interning` rules of that kind, so that the pool grows exactly
  // as under the whole list.
  virtual PlainMonomials plain_monomials() const { return PlainMonomials::may_rewrite; }
};

// Engines try the rules in list order and restart from the first after every
// firing, so order is part of a list's meaning.
using RuleList = std::vector<std::unique_ptr<const SimplifyRule>>;

struct SimplifyConfig {
  std::vector<SideCondition> assumptions;  // facts for the rebuild after the passes
  std::uint64_t max_passes = 100;
  bool expand = false;  // adds the expansion rules and reports expansion-limit hits
};

}  // namespace vortanix
