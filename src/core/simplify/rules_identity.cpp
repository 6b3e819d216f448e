// Neutral and absorbing elements: add_zero, mul_one, mul_zero, pow_one,
// pow_zero. Only Integer 0 and 1 count; a Rational or Float never does.
#include <algorithm>
#include <vector>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/rule_util.hpp"

namespace vortanix::rules {
namespace {

// The operands other than the neutral ones; nothing when none is neutral.
template <class IsNeutral>
std::optional<ExprId> drop_neutral(std::span<const ExprId> ops, ExprId empty_value, bool sum,
                                   const ExprPool& pool, IsNeutral&& neutral) {
  if (std::none_of(ops.begin(), ops.end(), neutral)) return std::nullopt;
  std::vector<ExprId> kept;
  kept.reserve(ops.size());
  for (const ExprId o : ops)
    if (!neutral(o)) kept.push_back(o);
  if (kept.empty()) return empty_value;
  if (kept.size() == 1) return kept[0];
  return sum ? pool.add(std::move(kept)) : pool.mul(std::move(kept));
}

}  // namespace

std::optional<RuleFiring> AddZero::apply(ExprId id, const ExprPool& pool) const {
  const auto terms = pool.as_add(id);
  if (!terms) return std::nullopt;
  // The Integer 0 is interned on every offer, as it always was.
  const ExprId zero = integer_zero_node(pool);
  if (terms->size() >= kSumShapeMinTerms && !sum_shape(id, *terms, pool).zero) return std::nullopt;
  const auto r =
      drop_neutral(*terms, zero, true, pool, [&](ExprId t) { return is_integer_zero(t, pool); });
  if (!r || *r == id) return std::nullopt;
  return fired(name(), id, *r);
}

std::optional<RuleFiring> MulOne::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors) return std::nullopt;
  const auto r = drop_neutral(*factors, integer_one_node(pool), false, pool,
                              [&](ExprId f) { return is_integer_one(f, pool); });
  if (!r || *r == id) return std::nullopt;
  return fired(name(), id, *r);
}

std::optional<RuleFiring> MulZero::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors) return std::nullopt;
  if (std::none_of(factors->begin(), factors->end(),
                   [&](ExprId f) { return is_integer_zero(f, pool); }))
    return std::nullopt;
  // A product holding a division by zero is left alone.
  if (std::any_of(factors->begin(), factors->end(),
                  [&](ExprId f) { return is_zero_to_negative_power(f, pool); }))
    return std::nullopt;
  return fired(name(), id, pool.integer(0));
}

std::optional<RuleFiring> PowOne::apply(ExprId id, const ExprPool& pool) const {
  const auto p = pool.as_pow(id);
  if (!p || !is_integer_one(p->second, pool)) return std::nullopt;
  return fired(name(), id, p->first);
}

std::optional<RuleFiring> PowZero::apply(ExprId id, const ExprPool& pool) const {
  const auto p = pool.as_pow(id);
  if (!p || !is_integer_zero(p->second, pool)) return std::nullopt;
  if (is_integer_zero(p->first, pool)) return std::nullopt;  // 0^0 is const_fold's
  return fired(name(), id, pool.integer(1), {SideCondition::non_zero(p->first)});
}

}  // namespace vortanix::rules
