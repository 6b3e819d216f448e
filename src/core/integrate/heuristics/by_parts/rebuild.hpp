#pragma once
// The rebuild rule of the by-parts rewriters: bottom-up over sums, products,
// powers and calls; every other node is returned unchanged and not searched.
// `at` sees each rebuilt node and may replace it.
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::by_parts {

template <class At>
ExprId rebuild(ExprId e, const ExprPool& pool, At&& at) {
  auto each = [&](std::span<const ExprId> xs) {
    std::vector<ExprId> out;
    for (ExprId c : xs) out.push_back(rebuild(c, pool, at));
    return out;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return at(pool.add(each(a.terms))); },
      [&](const view::Mul& m) { return at(pool.mul(each(m.factors))); },
      [&](const view::Pow& p) {
        return at(pool.pow(rebuild(p.base, pool, at), rebuild(p.exp, pool, at)));
      },
      [&](const view::Func& f) { return at(pool.func(f.head, each(f.args))); },
      [&](const auto&) { return e; });
}

}  // namespace vortanix::by_parts
