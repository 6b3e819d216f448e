/*
 * Reads predicate and quantifier expressions into a flat binary tree, rewrites that tree, and
 * turns it back into pooled expressions. Nodes name their children by index into one list, so an
 * index has meaning only within the Formula that holds it, and joining two trees renumbers the
 * second through graft. Explicit work stacks replace recursion; the post-order walks also keep a
 * stack of finished results, from which a parent takes its right part before its left. simplify
 * and nnf share one such walk, rewrite, and differ in the functions they pass to it.
 */
#include "core/logic/formula.hpp"

#include <optional>

namespace vortanix {

namespace {

constexpr std::uint8_t kLeft = 0, kRight = 1, kRoot = 2;

// An expression still to convert, with the slot its node will fill. For kRoot the parent index is
// ignored.
struct Pending {
  ExprId expr;
  std::uint32_t parent;
  std::uint8_t side;
};

// An empty result means a connective, which from_expr must expand itself because its arguments are
// formulas, not terms.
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
  auto link = [&f](std::uint32_t parent, std::uint8_t side, std::uint32_t child) {
    if (side == kRoot) {
      f.root_ = child;
    } else if (side == kLeft) {
      f.nodes_[parent].left = child;
    } else {
      f.nodes_[parent].right = child;
    }
  };
  // Appends the node before its children exist, then writes its index into the waiting slot. Trees
  // read here therefore hold parents before children, the reverse of trees built through push, so
  // no walk may rely on index order.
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
    // The empty cases are the units of the connectives: joining True to an And, or False to an Or,
    // changes nothing.
    if (args.empty()) {
      add({is_and ? FormulaKind::True : FormulaKind::False, pred->kind, 0, 0, 0, 0, 0}, p);
      continue;
    }
    // No node is made: the argument inherits the slot of the connective, so a one-argument And at
    // the root makes its argument the root.
    if (args.size() == 1) {
      work.push_back({args[0], p.parent, p.side});
      continue;
    }
    // ((a0 ∘ a1) ∘ a2) ∘ …: the outermost node holds the last argument.
    Pending at = p;
    // For a, b, c the first pass makes the outer node with c on its right, and the second makes
    // its left child with b on the right and a on the left. The stack then holds c, b, a, and a is
    // popped first.
    for (std::size_t k = args.size() - 1; k >= 1; --k) {
      std::uint32_t i =
          add({is_and ? FormulaKind::And : FormulaKind::Or, pred->kind, 0, 0, 0, 0, 0}, at);
      work.push_back({args[k], i, kRight});
      if (k == 1) work.push_back({args[0], i, kLeft});
      // The expression 0 is only a filler, since add reads just the parent and side.
      at = {0, i, kLeft};
    }
  }
  return f;
}

}  // namespace vortanix

namespace vortanix {

namespace {

// The relation is a filler here; it carries meaning only in an Atom.
FormulaNode bare(FormulaKind k) { return {k, PredicateKind::Eq, 0, 0, 0, 0, 0}; }

bool is_binary(FormulaKind k) { return k == FormulaKind::And || k == FormulaKind::Or; }
bool is_unary(FormulaKind k) {
  return k == FormulaKind::Not || k == FormulaKind::Forall || k == FormulaKind::Exists;
}

// The complement, not the mirror image: x < 3 becomes x >= 3, with the operands left in place.
PredicateKind negated_relation(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt:
      return PredicateKind::Ge;
    case PredicateKind::Le:
      return PredicateKind::Gt;
    case PredicateKind::Gt:
      return PredicateKind::Le;
    case PredicateKind::Ge:
      return PredicateKind::Lt;
    case PredicateKind::Eq:
      return PredicateKind::Ne;
    case PredicateKind::Ne:
      return PredicateKind::Eq;
    default:
      return k;
  }
}

// A post-order rewrite of `in` into a new tree without recursion: `leaf`
// makes the node of an atom or constant, `combine` that of a connective or
// quantifier from the already built parts. `negated` tells whether an odd
// number of Not nodes lies above, when `through_not` passes Not through.
template <class Leaf, class Combine>
Formula rewrite(const Formula& in, bool through_not, Leaf leaf, Combine combine) {
  struct Frame {
    std::uint32_t i;
    bool negated;
    bool expanded;
  };
  Formula out;
  std::vector<Frame> work{{in.root(), false, false}};
  std::vector<std::uint32_t> built;
  while (!work.empty()) {
    Frame f = work.back();
    work.pop_back();
    const FormulaNode& n = in.node(f.i);
    if (n.kind == FormulaKind::Not && through_not) {
      // The Not gets no node in the output; only the flag flips, so two nested Nots cancel.
      // Without through_not the flag stays false throughout.
      work.push_back({n.left, !f.negated, false});
      continue;
    }
    if (!is_binary(n.kind) && !is_unary(n.kind)) {
      built.push_back(leaf(out, n, f.negated));
      continue;
    }
    // On the first visit the node goes back beneath its children, left on top, so both are built
    // before it is met again.
    if (!f.expanded) {
      work.push_back({f.i, f.negated, true});
      if (is_binary(n.kind)) work.push_back({n.right, f.negated, false});
      work.push_back({n.left, f.negated, false});
      continue;
    }
    std::uint32_t right = 0;
    if (is_binary(n.kind)) {
      // The right part was built last, so it lies on top; popping in the other order would swap
      // the two sides.
      right = built.back();
      built.pop_back();
    }
    const std::uint32_t left = built.back();
    built.pop_back();
    built.push_back(combine(out, n, f.negated, left, right));
  }
  // The root is set from the result stack rather than taken as the last node pushed, because
  // combine may return the index of an existing node.
  out.set_root(built.back());
  return out;
}

}  // namespace

std::uint32_t Formula::push(const FormulaNode& n) {
  nodes_.push_back(n);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t Formula::graft(const Formula& from, std::uint32_t i) {
  // Only the nodes below i, children before parents, without recursion.
  std::vector<std::pair<std::uint32_t, bool>> work{{i, false}};
  std::vector<std::uint32_t> built;
  while (!work.empty()) {
    auto [j, expanded] = work.back();
    work.pop_back();
    const FormulaNode& n = from.node(j);
    const bool binary = is_binary(n.kind), unary = is_unary(n.kind);
    if ((binary || unary) && !expanded) {
      work.push_back({j, true});
      if (binary) work.push_back({n.right, false});
      work.push_back({n.left, false});
      continue;
    }
    // Only the child indices need renumbering. The operands and the bound variable are pool ids,
    // which stay valid in a tree over the same pool.
    FormulaNode m = n;
    if (binary) {
      m.right = built.back();
      built.pop_back();
    }
    if (binary || unary) {
      m.left = built.back();
      built.pop_back();
    }
    built.push_back(push(m));
  }
  return built.back();
}

Formula Formula::constant(bool value) {
  Formula f;
  f.root_ = f.push(bare(value ? FormulaKind::True : FormulaKind::False));
  return f;
}

Formula Formula::atom(PredicateKind relation, ExprId lhs, ExprId rhs) {
  Formula f;
  f.root_ = f.push({FormulaKind::Atom, relation, lhs, rhs, 0, 0, 0});
  return f;
}

namespace {
// The left tree is extended in place and keeps its indices; only the right one is copied. Its old
// root must be read before set_root replaces it.
Formula join(FormulaKind k, Formula left, const Formula& right) {
  FormulaNode n = bare(k);
  n.left = left.root();
  n.right = left.graft(right, right.root());
  left.set_root(left.push(n));
  return left;
}
}  // namespace

Formula Formula::conj(Formula left, Formula right) {
  return join(FormulaKind::And, std::move(left), right);
}
Formula Formula::disj(Formula left, Formula right) {
  return join(FormulaKind::Or, std::move(left), right);
}

Formula Formula::negate(Formula inner) {
  FormulaNode n = bare(FormulaKind::Not);
  n.left = inner.root();
  inner.set_root(inner.push(n));
  return inner;
}

// The kind is stored unchecked, so callers must pass Forall or Exists for the node to be walked as
// a quantifier.
Formula Formula::quantified(FormulaKind kind, ExprId var, Formula body) {
  FormulaNode n = bare(kind);
  n.var = var;
  n.left = body.root();
  body.set_root(body.push(n));
  return body;
}

ExprId formula_to_expr(const Formula& f, const ExprPool& pool) {
  // Post-order over the flat list: each node's parts are built first.
  struct Frame {
    std::uint32_t i;
    bool expanded;
  };
  std::vector<Frame> work{{f.root(), false}};
  std::vector<ExprId> built;
  while (!work.empty()) {
    Frame fr = work.back();
    work.pop_back();
    const FormulaNode& n = f.node(fr.i);
    switch (n.kind) {
      case FormulaKind::Atom:
        built.push_back(pool.predicate(n.relation, {n.lhs, n.rhs}));
        continue;
      case FormulaKind::True:
        built.push_back(pool.pred_true());
        continue;
      case FormulaKind::False:
        built.push_back(pool.pred_false());
        continue;
      default:
        break;
    }
    if (!fr.expanded) {
      work.push_back({fr.i, true});
      if (is_binary(n.kind)) work.push_back({n.right, false});
      work.push_back({n.left, false});
      continue;
    }
    if (is_binary(n.kind)) {
      const ExprId r = built.back();
      built.pop_back();
      const ExprId l = built.back();
      // The right part has been popped, so the result overwrites the slot of the left one and the
      // stack shrinks by one.
      built.back() = n.kind == FormulaKind::And ? pool.pred_and({l, r}) : pool.pred_or({l, r});
      continue;
    }
    const ExprId inner = built.back();
    if (n.kind == FormulaKind::Not) built.back() = pool.pred_not(inner);
    if (n.kind == FormulaKind::Forall) built.back() = pool.forall(n.var, inner);
    if (n.kind == FormulaKind::Exists) built.back() = pool.exists(n.var, inner);
  }
  return built.back();
}

namespace logic {

Formula simplify(const Formula& f) {
  auto leaf = [](Formula& out, const FormulaNode& n, bool) { return out.push(n); };
  auto combine = [](Formula& out, const FormulaNode& n, bool, std::uint32_t l, std::uint32_t r) {
    // The kinds are read from the output, after the parts have folded, so a collapse carries
    // upward: in (a or True) and b, the Or becomes True and the And then becomes b.
    const FormulaKind lk = out.node(l).kind;
    if (is_binary(n.kind)) {
      const FormulaKind rk = out.node(r).kind;
      // The absorbing constant of And is False, of Or True; the other is the unit.
      const FormulaKind absorbing =
          n.kind == FormulaKind::And ? FormulaKind::False : FormulaKind::True;
      const FormulaKind unit = n.kind == FormulaKind::And ? FormulaKind::True : FormulaKind::False;
      if (lk == absorbing || rk == absorbing) return out.push(bare(absorbing));
      // Returning the surviving side adds no node. Folded parts stay in the list unreferenced, so
      // nodes() can hold more than the tree reachable from the root.
      if (lk == unit) return r;
      if (rk == unit) return l;
    }
    // Starting from a copy keeps the bound variable of a quantifier. A Not over a constant is kept
    // as a Not here.
    FormulaNode m = n;
    m.left = l;
    m.right = r;
    return out.push(m);
  };
  return rewrite(f, false, leaf, combine);
}

// The parity of the Nots above decides each node: not (x < 1 and y = 2) becomes x >= 1 or y != 2.
Formula nnf(const Formula& f) {
  auto leaf = [](Formula& out, const FormulaNode& n, bool neg) {
    FormulaNode m = n;
    if (neg && n.kind == FormulaKind::Atom) m.relation = negated_relation(n.relation);
    if (neg && n.kind == FormulaKind::True) m.kind = FormulaKind::False;
    if (neg && n.kind == FormulaKind::False) m.kind = FormulaKind::True;
    return out.push(m);
  };
  auto combine = [](Formula& out, const FormulaNode& n, bool neg, std::uint32_t l,
                    std::uint32_t r) {
    FormulaNode m = n;
    m.left = l;
    m.right = r;
    if (neg) {
      constexpr FormulaKind A = FormulaKind::And, O = FormulaKind::Or, F = FormulaKind::Forall,
                            E = FormulaKind::Exists;
      // Not never arrives here, as rewrite passes through it. The relation field of a flipped
      // connective keeps its old value, so code must tell And from Or by kind.
      m.kind = n.kind == A ? O : n.kind == O ? A : n.kind == F ? E : n.kind == E ? F : n.kind;
    }
    return out.push(m);
  };
  return rewrite(f, true, leaf, combine);
}

}  // namespace logic
}  // namespace vortanix
