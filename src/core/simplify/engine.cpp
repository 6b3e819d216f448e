#include "core/simplify/engine.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/simplify/stack_guard.hpp"

namespace vortanix::engine {
namespace {

// The children through `rw`; nothing when none changed, so unchanged nodes
// cost no allocation.
std::optional<std::vector<ExprId>> rewrite_list(std::span<const ExprId> ids, ChildRewriter& rw) {
  std::optional<std::vector<ExprId>> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ExprId n = rw.rewrite(ids[i]);
    if (!out && n != ids[i]) out.emplace(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(n);
  }
  return out;
}

bool ascending(std::span<const ExprId> ids) { return std::is_sorted(ids.begin(), ids.end()); }

ExprId rebuild_add(ExprId id, const node::Add& a, const ExprPool& pool, ChildRewriter& rw) {
  if (auto n = rewrite_list(a.terms, rw)) return pool.add(std::move(*n));
  if (!ascending(a.terms)) return pool.add(a.terms);
  return id;
}

ExprId rebuild_mul(ExprId id, const node::Mul& m, const ExprPool& pool, ChildRewriter& rw) {
  if (auto n = rewrite_list(m.factors, rw)) return pool.mul(std::move(*n));
  // Products with a non-commutative factor keep their order.
  if (pool.is_commutative(id) && !ascending(m.factors)) return pool.mul(m.factors);
  return id;
}

ExprId rebuild_piecewise(ExprId id, const node::Piecewise& p, const ExprPool& pool,
                         ChildRewriter& rw) {
  std::vector<node::Branch> branches = p.branches;
  bool changed = false;
  for (auto& [cond, value] : branches) {
    const ExprId v = rw.rewrite(value);
    changed |= v != value;
    value = v;
  }
  const ExprId d = rw.rewrite(p.default_value);
  changed |= d != p.default_value;
  return changed ? pool.piecewise(std::move(branches), d) : id;
}

class MemoChildren final : public ChildRewriter {
 public:
  MemoChildren(const ExprPool& pool, const RuleList& rules, PassMemo& memo,
               std::vector<RewriteStep>& steps)
      : pool_(pool), rules_(rules), memo_(memo), steps_(steps) {}
  ExprId rewrite(ExprId child) override { return rewrite_memo(child, pool_, rules_, memo_, steps_); }

 private:
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
  std::vector<RewriteStep>& steps_;
};

class NodeWork final : public stack::GuardedWork {
 public:
  NodeWork(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo)
      : id_(id), pool_(pool), rules_(rules), memo_(memo) {}
  ExprId run(std::vector<RewriteStep>& steps) override {
    const ExprId rebuilt = rewrite_children(id_, pool_.get(id_), pool_, rules_, memo_, steps);
    return apply_rules_at(rebuilt, pool_, rules_, steps, memo_.counter);
  }

 private:
  ExprId id_;
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
};

}  // namespace

bool may_continue() { return !budget::is_cancelled() && budget::tick().has_value(); }

ExprId rebuild_children(ExprId id, const ExprData& node, const ExprPool& pool, ChildRewriter& rw) {
  switch (kind_of(node)) {
    case NodeKind::Add: return rebuild_add(id, std::get<node::Add>(node), pool, rw);
    case NodeKind::Mul: return rebuild_mul(id, std::get<node::Mul>(node), pool, rw);
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      const ExprId b = rw.rewrite(p.base);
      const ExprId e = rw.rewrite(p.exp);
      return b != p.base || e != p.exp ? pool.pow(b, e) : id;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(node);
      if (auto n = rewrite_list(f.args, rw)) return pool.func(f.head, std::move(*n));
      return id;
    }
    case NodeKind::Piecewise:
      return rebuild_piecewise(id, std::get<node::Piecewise>(node), pool, rw);
    case NodeKind::Predicate: {
      const auto& p = std::get<node::Predicate>(node);
      if (auto n = rewrite_list(p.args, rw)) return pool.predicate(p.kind, std::move(*n));
      return id;
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(node);
      const ExprId b = rw.rewrite(q.body);
      return b != q.body ? pool.forall(q.var, b) : id;
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(node);
      const ExprId b = rw.rewrite(q.body);
      return b != q.body ? pool.exists(q.var, b) : id;
    }
    case NodeKind::BigO: {
      const auto& o = std::get<node::BigO>(node);
      const ExprId a = rw.rewrite(o.arg);
      return a != o.arg ? pool.big_o(a) : id;
    }
    default: return id;  // leaves and root sums
  }
}

ExprId rewrite_memo(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                    std::vector<RewriteStep>& steps) {
  if (auto it = memo.map.find(id); it != memo.map.end()) return it->second;
  NodeWork work(id, pool, rules, memo);
  const ExprId out = stack_guard(pool, id, work, steps);
  memo.map.emplace(id, out);
  return out;
}

ExprId rewrite_children(ExprId id, const ExprData& node, const ExprPool& pool,
                        const RuleList& rules, PassMemo& memo, std::vector<RewriteStep>& steps) {
  MemoChildren rw(pool, rules, memo, steps);
  return rebuild_children(id, node, pool, rw);
}

ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps, FiringCounter& counter) {
  if (counter.stopped) return id;
  std::uint16_t bit = kind_bit_of(pool, id);
  std::uint32_t here = 0;
  std::size_t i = 0;
  while (i < rules.size()) {
    const SimplifyRule& rule = *rules[i];
    if ((rule.kinds() & bit) == 0) {
      ++i;
      continue;
    }
    std::optional<RuleFiring> f = rule.apply(id, pool);
    // A replacement equal to the node is no firing; taking it for one would
    // restart the list without end.
    if (!f || f->value == id) {
      ++i;
      continue;
    }
    steps.insert(steps.end(), std::make_move_iterator(f->steps.begin()),
                 std::make_move_iterator(f->steps.end()));
    id = f->value;
    bit = kind_bit_of(pool, id);
    i = 0;
    ++counter.firings;
    if (counter.firings % kPollEveryFirings == 0 && !may_continue()) counter.stopped = true;
    if (counter.firings >= kMaxFiringsPerPass) counter.stopped = true;
    if (counter.stopped || ++here >= kMaxFiringsPerNode) break;
  }
  return id;
}

ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps) {
  FiringCounter counter;
  return apply_rules_at(id, pool, rules, steps, counter);
}

}  // namespace vortanix::engine
