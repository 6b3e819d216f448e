// exp_pow and collect_exp (merging powers and products of exponentials, for
// the limit rules) and primitive_simplify (the primitive's own simplify).
#include <vector>

#include "core/primitive/builtin_simplify.hpp"
#include "core/simplify/builtin_rules.hpp"

namespace vortanix::rules {
namespace {

// The argument of exp(u); nothing for anything else.
std::optional<ExprId> exp_argument(ExprId id, const ExprPool& pool) {
  const auto f = pool.func_view(id);
  if (!f || f->head != fn::exp() || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

}  // namespace

// exp(u)^n becomes exp(n*u) for an Integer node n, so exp(x)^3 gives exp(3*x). Other exponents are
// declined because the identity needs an integer: with u = 2πi and exponent 1/2 the power is 1,
// but exp(πi) is -1.
std::optional<RuleFiring> ExpPow::apply(ExprId id, const ExprPool& pool) const {
  const auto p = pool.as_pow(id);
  if (!p || pool.kind(p->second) != NodeKind::Integer) return std::nullopt;
  const auto u = exp_argument(p->first, pool);
  if (!u) return std::nullopt;
  const ExprId r = pool.func(fn::exp(), {pool.mul({p->second, *u})});
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

// Only direct exp factors count: exp(a)*y*exp(b) splits into args a, b and rest y, and gives
// y*exp(a+b). A factor exp(a)^2 lands in rest until ExpPow has turned it into exp(2*a).
std::optional<RuleFiring> CollectExp::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors) return std::nullopt;
  std::vector<ExprId> args, rest;
  for (const ExprId f : *factors) {
    if (const auto u = exp_argument(f, pool))
      args.push_back(*u);
    else
      rest.push_back(f);
  }
  // A lone exp has nothing to merge, and rebuilding would merely move it behind the other factors.
  if (args.size() < 2) return std::nullopt;
  const ExprId e = pool.func(fn::exp(), {pool.add(std::move(args))});
  ExprId r = e;
  // With no other factors the bare exp is the result, not a product of one.
  if (!rest.empty()) {
    rest.push_back(e);
    r = pool.mul(std::move(rest));
  }
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

std::optional<RuleFiring> PrimitiveSimplify::apply(ExprId id, const ExprPool& pool) const {
  const auto f = pool.func_view(id);
  if (!f) return std::nullopt;
  const auto r = primitive::builtin_simplify(f->head, f->args, pool);
  if (!r || *r == id) return std::nullopt;
  return fired(name(), id, *r);
}

}  // namespace vortanix::rules
