// Shape of sums and products: flatten_add, flatten_mul, canonical_order and
// distribute_neg_over_add.
#include <algorithm>
#include <vector>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/rule_util.hpp"

namespace vortanix::rules {
namespace {

// One level of nested operands of the same kind spliced in; nothing when no
// operand is nested.
std::optional<std::vector<ExprId>> splice_one_level(std::span<const ExprId> ops, NodeKind kind,
                                                    const ExprPool& pool) {
  // kind must be Add or Mul, since any other value would be looked up as a product.
  auto inner = [&](ExprId o) { return kind == NodeKind::Add ? pool.as_add(o) : pool.as_mul(o); };
  if (std::none_of(ops.begin(), ops.end(), [&](ExprId o) { return pool.kind(o) == kind; }))
    return std::nullopt;
  std::vector<ExprId> out;
  out.reserve(ops.size());
  // Operands keep their order, which matters for products that do not commute. From a+(b+(c+d))
  // come a, b and c+d, so the deeper sum needs another firing.
  for (const ExprId o : ops) {
    if (const auto nested = inner(o))
      out.insert(out.end(), nested->begin(), nested->end());
    else
      out.push_back(o);
  }
  return out;
}

}  // namespace

std::optional<RuleFiring> FlattenAdd::apply(ExprId id, const ExprPool& pool) const {
  const auto terms = pool.as_add(id);
  if (!terms) return std::nullopt;
  // From kSumShapeMinTerms terms on, the nested flag of sum_shape decides before the operands are
  // scanned. A flag that missed a nested sum would leave it unflattened. AddZero relies on the
  // zero flag in the same way.
  if (terms->size() >= kSumShapeMinTerms && !sum_shape(id, *terms, pool).nested)
    return std::nullopt;
  auto flat = splice_one_level(*terms, NodeKind::Add, pool);
  if (!flat) return std::nullopt;
  const ExprId r = pool.add(std::move(*flat));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

// Splicing uses associativity alone, so unlike CanonicalOrder this needs no test for commuting
// factors.
std::optional<RuleFiring> FlattenMul::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors) return std::nullopt;
  auto flat = splice_one_level(*factors, NodeKind::Mul, pool);
  if (!flat) return std::nullopt;
  const ExprId r = pool.mul(std::move(*flat));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

std::optional<RuleFiring> CanonicalOrder::apply(ExprId id, const ExprPool& pool) const {
  const bool sum = pool.kind(id) == NodeKind::Add;
  const auto ops = sum ? pool.as_add(id) : pool.as_mul(id);
  // Operands are ordered by ExprId, not by their structure or printed form: ids comparing as 7, 3,
  // 5 become 3, 5, 7. A node that is neither a sum nor a product has empty ops and is declined
  // here.
  if (!ops || std::is_sorted(ops->begin(), ops->end())) return std::nullopt;
  // Sums may be reordered freely, but sorting factors that do not commute would change the value
  // of the product.
  if (!sum && !pool.is_commutative(id)) return std::nullopt;
  std::vector<ExprId> sorted(ops->begin(), ops->end());
  std::sort(sorted.begin(), sorted.end());
  const ExprId r = sum ? pool.add(std::move(sorted)) : pool.mul(std::move(sorted));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

// Exactly two factors are required, so -1*x*(a+b) is left alone. The -1 may stand on either side,
// because operand order follows ids and puts no number first.
std::optional<RuleFiring> DistributeNegOverAdd::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors || factors->size() != 2) return std::nullopt;
  ExprId other;
  if (is_minus_one((*factors)[0], pool))
    other = (*factors)[1];
  else if (is_minus_one((*factors)[1], pool))
    other = (*factors)[0];
  else
    return std::nullopt;
  const auto terms = pool.as_add(other);
  if (!terms || terms->size() < 2) return std::nullopt;
  std::vector<ExprId> negated;
  negated.reserve(terms->size());
  for (const ExprId t : *terms) {
    TermSplit s = split_coefficient(t, pool, true);
    // A term without a coefficient counts as 1 times itself: -1*(3*x + y) yields the coefficients
    // -3 for x and -1 for y.
    const BigRat c = s.coefficient ? -*s.coefficient : BigRat(BigInt(-1));
    negated.push_back(build_term(c, s.rest, pool));
  }
  const ExprId r = pool.add(std::move(negated));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

}  // namespace vortanix::rules
