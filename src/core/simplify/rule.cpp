/*
 * Maps node kinds to the mask bits that rules are filtered by, and builds the record of a
 * single-step firing. The bits come from a table computed at compile time, so a lookup is one
 * array read.
 */
#include "core/simplify/rule.hpp"

#include <array>
#include <string>
#include <utility>

namespace vortanix {

namespace {

// RootSum has to stay the last NodeKind: a kind added after it would index past the table.
constexpr std::size_t kKindCount = static_cast<std::size_t>(NodeKind::RootSum) + 1;

// The bit of every kind at its NodeKind's place; the rarer kinds share Other.
constexpr std::array<std::uint16_t, kKindCount> kBitOfKind = [] {
  std::array<std::uint16_t, kKindCount> bits{};
  // Filled first, so a kind without its own line below falls back to Other instead of an empty
  // mask.
  bits.fill(kind_bit::Other);
  auto set = [&](NodeKind k, std::uint16_t bit) { bits[static_cast<std::size_t>(k)] = bit; };
  set(NodeKind::Add, kind_bit::Add);
  set(NodeKind::Mul, kind_bit::Mul);
  set(NodeKind::Pow, kind_bit::Pow);
  set(NodeKind::Func, kind_bit::Func);
  set(NodeKind::Integer, kind_bit::Integer);
  set(NodeKind::Rational, kind_bit::Rational);
  set(NodeKind::Float, kind_bit::Float);
  set(NodeKind::Symbol, kind_bit::Symbol);
  return bits;
}();

}  // namespace

std::uint16_t kind_bit_of(NodeKind kind) { return kBitOfKind[static_cast<std::size_t>(kind)]; }

std::uint16_t kind_bit_of(const ExprPool& pool, ExprId id) { return kind_bit_of(pool.kind(id)); }

RuleFiring fired(std::string_view rule, ExprId before, ExprId after,
                 std::vector<SideCondition> conditions) {
  RuleFiring f;
  f.value = after;
  f.steps.push_back(RewriteStep{std::move(conditions), std::string(rule), before, after});
  return f;
}

}  // namespace vortanix
