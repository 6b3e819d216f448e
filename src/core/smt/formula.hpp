#pragma once
// Logic formulas read off predicate and quantifier nodes: connectives as a
// binary tree over relation atoms. The tree lives in one flat node list, so
// neither building nor dropping a deeply nested formula recurses.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix {

enum class FormulaKind : std::uint8_t { Atom, And, Or, Not, True, False, Forall, Exists };

struct FormulaNode {
  FormulaKind kind = FormulaKind::True;
  PredicateKind relation = PredicateKind::Eq;  // Atom: Lt, Le, Gt, Ge, Eq or Ne
  ExprId lhs = 0;                              // Atom
  ExprId rhs = 0;                              // Atom
  ExprId var = 0;                              // Forall, Exists: the bound variable
  std::uint32_t left = 0;   // And, Or: left part; Not, Forall, Exists: the operand or body
  std::uint32_t right = 0;  // And, Or
};

class Formula {
 public:
  // And and Or of n arguments fold from the left (none: True / False, one: the
  // argument itself). The error is the reason the expression is no formula:
  // "expression is not a predicate or quantified formula", "relation arity
  // must be 2" or "Not predicate arity must be 1", the first in reading order.
  static std::expected<Formula, std::string> from_expr(const ExprPool& pool, ExprId id);

  std::uint32_t root() const { return root_; }
  const FormulaNode& node(std::uint32_t i) const { return nodes_[i]; }
  std::span<const FormulaNode> nodes() const { return nodes_; }

 private:
  std::vector<FormulaNode> nodes_;
  std::uint32_t root_ = 0;
};

}  // namespace vortanix
