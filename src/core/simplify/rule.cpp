#include "core/simplify/rule.hpp"

#include <string>
#include <utility>

namespace vortanix {

std::uint16_t kind_bit_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::Add: return kind_bit::Add;
    case NodeKind::Mul: return kind_bit::Mul;
    case NodeKind::Pow: return kind_bit::Pow;
    case NodeKind::Func: return kind_bit::Func;
    case NodeKind::Integer: return kind_bit::Integer;
    case NodeKind::Rational: return kind_bit::Rational;
    case NodeKind::Float: return kind_bit::Float;
    case NodeKind::Symbol: return kind_bit::Symbol;
    default: return kind_bit::Other;
  }
}

std::uint16_t kind_bit_of(const ExprPool& pool, ExprId id) { return kind_bit_of(pool.kind(id)); }

RuleFiring fired(std::string_view rule, ExprId before, ExprId after,
                 std::vector<SideCondition> conditions) {
  RuleFiring f;
  f.value = after;
  f.steps.push_back(RewriteStep{std::move(conditions), std::string(rule), before, after});
  return f;
}

}  // namespace vortanix
