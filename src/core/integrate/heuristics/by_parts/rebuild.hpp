#pragma once
// The rebuild rule of the by-parts rewriters: bottom-up over sums, products,
// powers and calls; every other node is returned unchanged and not searched.
// `at` sees each rebuilt node and may replace it.
#include <span>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::by_parts {

namespace detail {

template <class At>
ExprId rebuild_memo(ExprId e, const ExprPool& pool, At& at,
                    std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto each = [&](std::span<const ExprId> xs) {
    std::vector<ExprId> out;
    for (ExprId c : xs) out.push_back(rebuild_memo(c, pool, at, memo));
    return out;
  };
  const ExprId out = visit(
      pool, e, [&](const view::Add& a) { return at(pool.add(each(a.terms))); },
      [&](const view::Mul& m) { return at(pool.mul(each(m.factors))); },
      [&](const view::Pow& p) {
        const ExprId b = rebuild_memo(p.base, pool, at, memo);
        return at(pool.pow(b, rebuild_memo(p.exp, pool, at, memo)));
      },
      [&](const view::Func& f) { return at(pool.func(f.head, each(f.args))); },
      [&](const auto&) { return e; });
  memo.emplace(e, out);
  return out;
}

}  // namespace detail

// Each distinct node is rebuilt once (`at` is a function of the node alone),
// so a subterm shared by several parents costs one visit.
template <class At>
ExprId rebuild(ExprId e, const ExprPool& pool, At&& at) {
  std::unordered_map<ExprId, ExprId> memo;
  return detail::rebuild_memo(e, pool, at, memo);
}

}  // namespace vortanix::by_parts
