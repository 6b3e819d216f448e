/*
 * Declares the stock rewrite rules as final subclasses of SimplifyRule, so that a rule list can
 * run them through one interface. kinds() gives a bit mask of the node kinds a rule is meant for,
 * and apply() takes one node id with its pool and returns either a firing or an empty optional. A
 * rule whose mask holds Mul or Pow also overrides plain_monomials(), while the rules on Add or
 * Func alone keep the base class's answer. A new rule, or one whose mask is widened, has to settle
 * that answer too.
 */
#pragma once
// The built-in rules of the default, expanding and limit lists. Each is a
// stateless type; what each does is in its family's .cpp file.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/simplify/rule.hpp"

namespace vortanix::rules {

// Identity and absorbing elements.
class AddZero final : public SimplifyRule {
 public:
  // The view points at a string literal, so it outlives the rule object. A name built at run time
  // would need storage that lasts as long as the view is held.
  std::string_view name() const override { return "add_zero"; }
  std::uint16_t kinds() const override { return kind_bit::Add; }
  // The pool is const, yet a rule can still create nodes through it: interning is a const
  // operation, as the conditional rules show with pool.integer and pool.add.
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class MulOne final : public SimplifyRule {
 public:
  std::string_view name() const override { return "mul_one"; }
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  // The one rule here that answers declines_interning; the other overrides in this header answer
  // declines. The two are separate values, so this line must not be copied or unified without
  // checking what apply() does to the pool.
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines_interning; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class MulZero final : public SimplifyRule {
 public:
  std::string_view name() const override { return "mul_zero"; }
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class PowOne final : public SimplifyRule {
 public:
  std::string_view name() const override { return "pow_one"; }
  std::uint16_t kinds() const override { return kind_bit::Pow; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class PowZero final : public SimplifyRule {
 public:
  // Kept distinct from pow_zero_nonzero, the conditional rule for a zero exponent, whose name the
  // colored rebuild copies into its steps.
  std::string_view name() const override { return "pow_zero"; }
  std::uint16_t kinds() const override { return kind_bit::Pow; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

// Shape of sums and products.
class FlattenAdd final : public SimplifyRule {
 public:
  std::string_view name() const override { return "flatten_add"; }
  std::uint16_t kinds() const override { return kind_bit::Add; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class FlattenMul final : public SimplifyRule {
 public:
  std::string_view name() const override { return "flatten_mul"; }
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class CanonicalOrder final : public SimplifyRule {
 public:
  std::string_view name() const override { return "canonical_order"; }
  // One class serves both sums and products, where flattening and collecting have a class for
  // each. Its apply() must therefore accept either kind, and its Mul bit brings in the
  // plain_monomials() override that FlattenAdd and CollectAddTerms do without.
  std::uint16_t kinds() const override { return kind_bit::Add | kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class DistributeNegOverAdd final : public SimplifyRule {
 public:
  std::string_view name() const override { return "distribute_neg_over_add"; }
  // The mask is Mul and not Add, so apply() starts at a product and has to find the sum among its
  // factors.
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

// Exact arithmetic on numbers.
class ConstFold final : public SimplifyRule {
 public:
  std::string_view name() const override { return "const_fold"; }
  // The widest mask in this header. Besides the three operators and functions it holds Rational,
  // so a number node standing alone is covered too; Integer nodes are not in the mask.
  std::uint16_t kinds() const override { return kind_bit::Add | kind_bit::Mul | kind_bit::Pow | kind_bit::Func | kind_bit::Rational; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

// Like terms and like factors.
class CollectAddTerms final : public SimplifyRule {
 public:
  std::string_view name() const override { return "collect_add_terms"; }
  std::uint16_t kinds() const override { return kind_bit::Add; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class CollectMulFactors final : public SimplifyRule {
 public:
  std::string_view name() const override { return "collect_mul_factors"; }
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

// Square roots.
class SqrtInteger final : public SimplifyRule {
 public:
  std::string_view name() const override { return "sqrt_integer"; }
  std::uint16_t kinds() const override { return kind_bit::Func; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class SqrtOfEvenPower final : public SimplifyRule {
 public:
  std::string_view name() const override { return "sqrt_of_even_power"; }
  // Takes Pow nodes as well as Func nodes, unlike SqrtInteger. With the Pow bit comes the
  // plain_monomials() override below, which SqrtInteger does not have.
  std::uint16_t kinds() const override { return kind_bit::Pow | kind_bit::Func; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

// Expansion.
class ExpandPow final : public SimplifyRule {
 public:
  std::string_view name() const override { return "expand_pow"; }
  std::uint16_t kinds() const override { return kind_bit::Pow; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class ExpandMul final : public SimplifyRule {
 public:
  std::string_view name() const override { return "expand_mul"; }
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

// Exponentials and primitive functions.
class ExpPow final : public SimplifyRule {
 public:
  std::string_view name() const override { return "exp_pow"; }
  // An exponential is itself a Func node, as exp_of_log matches it, but this mask is Pow: apply()
  // starts at a power and looks for the exponential in its operands.
  std::uint16_t kinds() const override { return kind_bit::Pow; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class CollectExp final : public SimplifyRule {
 public:
  std::string_view name() const override { return "collect_exp"; }
  // As with ExpPow, the mask names the enclosing node: apply() is meant for the whole product,
  // where several factors can be seen together, and not for a single Func node.
  std::uint16_t kinds() const override { return kind_bit::Mul; }
  PlainMonomials plain_monomials() const override { return PlainMonomials::declines; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};
class PrimitiveSimplify final : public SimplifyRule {
 public:
  std::string_view name() const override { return "primitive_simplify"; }
  // The bit covers Func nodes whatever their head, so this mask overlaps those of SqrtInteger,
  // SqrtOfEvenPower and ConstFold. Telling one function from another is left to apply().
  std::uint16_t kinds() const override { return kind_bit::Func; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override;
};

}  // namespace vortanix::rules
