/*
 * Converts an expression into a Formula's flat node list, using an explicit work stack instead of
 * recursion. Each popped item names an expression and the slot its node must fill; the node is
 * appended and linked first and its operands are pushed for later, so a parent's index is always
 * lower than those of its children. The first failure drops the partial tree and returns its
 * reason.
 */
#include "core/smt/formula.hpp"

#include <optional>

namespace vortanix {

namespace {

constexpr std::uint8_t kLeft = 0, kRight = 1, kRoot = 2;

// An expression still to convert and the slot waiting for it: one side of node `parent`, or the
// root, for which `parent` is not read.
struct Pending {
  ExprId expr;
  std::uint32_t parent;
  std::uint8_t side;
};

// No value sends from_expr on to its own handling of Not, And and Or.
std::optional<FormulaKind> relation_or_constant(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne:
      return FormulaKind::Atom;
    case PredicateKind::True:
      return FormulaKind::True;
    case PredicateKind::False:
      return FormulaKind::False;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::expected<Formula, std::string> Formula::from_expr(const ExprPool& pool, ExprId id) {
  Formula f;
  // Links by index, not by reference, because the push_back in add may move the nodes.
  auto link = [&f](std::uint32_t parent, std::uint8_t side, std::uint32_t child) {
    if (side == kRoot) {
      f.root_ = child;
    } else if (side == kLeft) {
      f.nodes_[parent].left = child;
    } else {
      f.nodes_[parent].right = child;
    }
  };
  auto add = [&f, &link](FormulaNode n, const Pending& at) {
    const auto index = static_cast<std::uint32_t>(f.nodes_.size());
    f.nodes_.push_back(n);
    link(at.parent, at.side, index);
    return index;
  };

  // Children are pushed last-first, so they convert in reading order and the
  // first failure met is the leftmost one.
  std::vector<Pending> work{{id, 0, kRoot}};
  while (!work.empty()) {
    const Pending p = work.back();
    work.pop_back();
    if (auto q = pool.forall_view(p.expr)) {
      std::uint32_t i = add({FormulaKind::Forall, PredicateKind::Eq, 0, 0, q->var, 0, 0}, p);
      work.push_back({q->body, i, kLeft});
      continue;
    }
    if (auto q = pool.exists_view(p.expr)) {
      std::uint32_t i = add({FormulaKind::Exists, PredicateKind::Eq, 0, 0, q->var, 0, 0}, p);
      work.push_back({q->body, i, kLeft});
      continue;
    }
    auto pred = pool.predicate_view(p.expr);
    if (!pred) return std::unexpected("expression is not a predicate or quantified formula");
    const auto args = pred->args;
    if (auto k = relation_or_constant(pred->kind)) {
      FormulaNode n{*k, pred->kind, 0, 0, 0, 0, 0};
      if (*k == FormulaKind::Atom) {
        if (args.size() != 2) return std::unexpected("relation arity must be 2");
        n.lhs = args[0];
        n.rhs = args[1];
      }
      add(n, p);
      continue;
    }
    if (pred->kind == PredicateKind::Not) {
      if (args.size() != 1) return std::unexpected("Not predicate arity must be 1");
      std::uint32_t i = add({FormulaKind::Not, PredicateKind::Not, 0, 0, 0, 0, 0}, p);
      work.push_back({args[0], i, kLeft});
      continue;
    }
    const bool is_and = pred->kind == PredicateKind::And;
    if (args.empty()) {
      add({is_and ? FormulaKind::True : FormulaKind::False, pred->kind, 0, 0, 0, 0, 0}, p);
      continue;
    }
    if (args.size() == 1) {
      // The argument takes over the wrapper's slot, so And(x < 1) leaves just the atom and no And
      // node.
      work.push_back({args[0], p.parent, p.side});
      continue;
    }
    // ((a0 ∘ a1) ∘ a2) ∘ …: the outermost node holds the last argument.
    Pending at = p;
    // For a0, a1, a2 the first pass adds the node with a2 on its right, the second adds that
    // node's left child, which takes a1 and a0. The stack then yields a0, a1, a2.
    for (std::size_t k = args.size() - 1; k >= 1; --k) {
      std::uint32_t i =
          add({is_and ? FormulaKind::And : FormulaKind::Or, pred->kind, 0, 0, 0, 0, 0}, at);
      work.push_back({args[k], i, kRight});
      if (k == 1) work.push_back({args[0], i, kLeft});
      at = {0, i, kLeft};
    }
  }
  return f;
}

}  // namespace vortanix
