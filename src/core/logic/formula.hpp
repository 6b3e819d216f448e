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
  // The constants, one relation atom, and the connectives over whole trees.
  static Formula constant(bool value);
  static Formula atom(PredicateKind relation, ExprId lhs, ExprId rhs);
  static Formula conj(Formula left, Formula right);
  static Formula disj(Formula left, Formula right);
  static Formula negate(Formula inner);
  static Formula quantified(FormulaKind kind, ExprId var, Formula body);

  // And and Or of n arguments fold from the left (none: True / False, one: the
  // argument itself). The error is the reason the expression is no formula:
  // "expression is not a predicate or quantified formula", "relation arity
  // must be 2" or "Not predicate arity must be 1", the first in reading order.
  static std::expected<Formula, std::string> from_expr(const ExprPool& pool, ExprId id);

  std::uint32_t root() const { return root_; }
  const FormulaNode& node(std::uint32_t i) const { return nodes_[i]; }
  std::span<const FormulaNode> nodes() const { return nodes_; }
  Formula clone() const { return *this; }

  // For code that builds a tree bottom-up: children are added before their
  // parent, and the last call to set_root names the whole.
  std::uint32_t push(const FormulaNode& n);
  void set_root(std::uint32_t i) { root_ = i; }
  // Copies the subtree of `from` at `i` into this tree; returns its index.
  std::uint32_t graft(const Formula& from, std::uint32_t i);

 private:
  std::vector<FormulaNode> nodes_;
  std::uint32_t root_ = 0;
};

// The tree as pooled Predicate, Forall and Exists nodes; equal subtrees come
// back as one id.
ExprId formula_to_expr(const Formula& f, const ExprPool& pool);

namespace logic {
// Constant folding: And/Or with a True or False side collapse; Not,
// quantifiers and atoms are rebuilt over their folded parts.
Formula simplify(const Formula& f);
// Negation normal form: every Not pushed down and absorbed into the atom's
// relation (or a constant, or the dual quantifier).
Formula nnf(const Formula& f);
}  // namespace logic

}  // namespace vortanix
