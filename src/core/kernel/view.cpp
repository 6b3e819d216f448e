/*
 * Answers what kind a pool node is by handing out its parts. The accessors go through as(), which
 * gives null for a node of another kind, and they turn that null into an empty optional, a null
 * pointer or an empty OperandView. The answers copy ids or point into the node, so a failed match
 * costs no more than a test of the kind.
 */
#include "core/kernel/view.hpp"

#include "core/kernel/pool.hpp"

namespace vortanix {

namespace fn {
// The static is initialised once, also when threads race to the first call. The initialisers are
// positional: their order must match the fields of WellKnown, or a head such as sin would answer
// with another function's id.
const WellKnown& well_known() {
  // One initialiser interns them all, in this order.
  static const WellKnown heads{
      FunctionId("sqrt"), FunctionId("exp"), FunctionId("log"),
      FunctionId("sin"),  FunctionId("cos"), FunctionId("re"),
      FunctionId("im"),   FunctionId("arg"), FunctionId("conjugate"),
  };
  return heads;
}
}  // namespace fn

void OperandView::fault_empty() { support::fault("OperandView: read of an empty view"); }

namespace {
template <class Node>
const Node* as(const ExprPool& pool, ExprId id) {
  return std::get_if<Node>(&pool.get(id));
}
}  // namespace

std::optional<view::Symbol> ExprPool::symbol_view(ExprId id) const {
  if (const auto* s = as<node::Symbol>(*this, id))
    return view::Symbol{s->name, s->domain, s->commutative};
  return std::nullopt;
}

const BigInt* ExprPool::integer_view(ExprId id) const {
  const auto* n = as<node::Integer>(*this, id);
  return n != nullptr ? &n->value : nullptr;
}

// Nothing both for a node that is not an Integer and for an Integer outside 64 bits, such as 2^63;
// a caller that must tell the two apart asks integer_view().
std::optional<std::int64_t> ExprPool::small_integer(ExprId id) const {
  const BigInt* n = integer_view(id);
  if (n == nullptr || !n->fits_i64()) return std::nullopt;
  return n->to_i64();
}

// An Integer node answers null here; as_rational() accepts both kinds.
const BigRat* ExprPool::rational_view(ExprId id) const {
  const auto* n = as<node::Rational>(*this, id);
  return n != nullptr ? &n->value : nullptr;
}

const BigFloat* ExprPool::float_view(ExprId id) const {
  const auto* n = as<node::Float>(*this, id);
  return n != nullptr ? &n->value : nullptr;
}

// Test the view itself, not its size: an Add without terms would still give an engaged view.
OperandView ExprPool::as_add(ExprId id) const {
  if (const auto* a = as<node::Add>(*this, id)) return OperandView(a->terms);
  return {};
}

OperandView ExprPool::as_mul(ExprId id) const {
  if (const auto* m = as<node::Mul>(*this, id)) return OperandView(m->factors);
  return {};
}

std::optional<std::pair<ExprId, ExprId>> ExprPool::as_pow(ExprId id) const {
  if (const auto* p = as<node::Pow>(*this, id)) return std::pair{p->base, p->exp};
  return std::nullopt;
}

std::optional<view::Func> ExprPool::func_view(ExprId id) const {
  if (const auto* f = as<node::Func>(*this, id)) return view::Func{f->head, f->args};
  return std::nullopt;
}

std::optional<view::Piecewise> ExprPool::piecewise_view(ExprId id) const {
  if (const auto* p = as<node::Piecewise>(*this, id))
    return view::Piecewise{p->branches, p->default_value};
  return std::nullopt;
}

std::optional<view::Predicate> ExprPool::predicate_view(ExprId id) const {
  if (const auto* p = as<node::Predicate>(*this, id)) return view::Predicate{p->kind, p->args};
  return std::nullopt;
}

// Shares its answer type with exists_view(), so the caller has to remember which quantifier it
// asked for.
std::optional<view::Quantifier> ExprPool::forall_view(ExprId id) const {
  if (const auto* q = as<node::Forall>(*this, id)) return view::Quantifier{q->var, q->body};
  return std::nullopt;
}

std::optional<view::Quantifier> ExprPool::exists_view(ExprId id) const {
  if (const auto* q = as<node::Exists>(*this, id)) return view::Quantifier{q->var, q->body};
  return std::nullopt;
}

std::optional<ExprId> ExprPool::big_o_view(ExprId id) const {
  if (const auto* o = as<node::BigO>(*this, id)) return o->arg;
  return std::nullopt;
}

std::optional<view::RootSum> ExprPool::root_sum_view(ExprId id) const {
  if (const auto* r = as<node::RootSum>(*this, id)) return view::RootSum{r->poly, r->var, r->body};
  return std::nullopt;
}

}  // namespace vortanix
