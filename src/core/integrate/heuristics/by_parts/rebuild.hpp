#pragma once
// The rebuild rule of the by-parts rewriters: bottom-up over sums, products,
// powers and calls; every other node is returned unchanged and not searched.
// `at` sees each rebuilt node and may replace it.
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::by_parts {

template <class At>
ExprId rebuild(ExprId e, const ExprPool& pool, At&& at) {
  switch (pool.kind(e)) {
    case NodeKind::Add:
    case NodeKind::Mul: {
      std::vector<ExprId> ops;
      for (ExprId c : pool.operands(e)) ops.push_back(rebuild(c, pool, at));
      return at(pool.kind(e) == NodeKind::Add ? pool.add(std::move(ops)) : pool.mul(std::move(ops)));
    }
    case NodeKind::Pow: {
      const auto [b, g] = *pool.as_pow(e);
      return at(pool.pow(rebuild(b, pool, at), rebuild(g, pool, at)));
    }
    case NodeKind::Func: {
      auto fn = pool.func_view(e);
      std::vector<ExprId> args;
      for (ExprId a : fn->args) args.push_back(rebuild(a, pool, at));
      return at(pool.func(fn->head, std::move(args)));
    }
    default: return e;
  }
}

}  // namespace vortanix::by_parts
