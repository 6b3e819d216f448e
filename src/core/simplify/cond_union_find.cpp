#include "core/simplify/cond_union_find.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix::rules {

bool RebuildPoll::step() {
  if (stopped_) return false;
  if (++count_ < kInterval) return true;
  count_ = 0;
  if (!budget::checkpoint()) stopped_ = true;
  return !stopped_;
}

bool NodeSet::insert(ExprId id) {
  if (!members_.insert(id).second) return false;
  order_.push_back(id);
  return true;
}

namespace {

// What the node set sees below a node: everything but the parts of a RootSum.
// With `with_root_sum` (extraction) the RootSum's parts too.
void append_children(const ExprData& d, bool with_root_sum, std::vector<ExprId>& out) {
  switch (kind_of(d)) {
    case NodeKind::Add: {
      const auto& v = std::get<node::Add>(d).terms;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::Mul: {
      const auto& v = std::get<node::Mul>(d).factors;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(d);
      out.push_back(p.base);
      out.push_back(p.exp);
      return;
    }
    case NodeKind::Func: {
      const auto& v = std::get<node::Func>(d).args;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::Piecewise: {
      const auto& p = std::get<node::Piecewise>(d);
      for (const auto& [cond, value] : p.branches) {
        out.push_back(cond);
        out.push_back(value);
      }
      out.push_back(p.default_value);
      return;
    }
    case NodeKind::Predicate: {
      const auto& v = std::get<node::Predicate>(d).args;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(d);
      out.push_back(q.var);
      out.push_back(q.body);
      return;
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(d);
      out.push_back(q.var);
      out.push_back(q.body);
      return;
    }
    case NodeKind::BigO: out.push_back(std::get<node::BigO>(d).arg); return;
    case NodeKind::RootSum:
      if (with_root_sum) {
        const auto& r = std::get<node::RootSum>(d);
        out.push_back(r.poly);
        out.push_back(r.var);
        out.push_back(r.body);
      }
      return;
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return;
  }
}

// The node of `c`'s kind over the extracted children `r` (in append_children
// order). Sums and products go through the pool's constructors, which order
// and flatten; everything else is interned as it stands.
ExprId rebuild(const ExprPool& pool, ExprId c, const std::vector<ExprId>& r) {
  const ExprData& d = pool.get(c);
  switch (kind_of(d)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return c;
    case NodeKind::Add:
      if (r.empty()) return pool.integer(0);
      if (r.size() == 1) return r[0];
      return pool.add(r);
    case NodeKind::Mul:
      if (r.empty()) return pool.integer(1);
      if (r.size() == 1) return r[0];
      return pool.mul(r);
    case NodeKind::Pow: return pool.pow(r[0], r[1]);
    case NodeKind::Func: return pool.func(std::get<node::Func>(d).head, r);
    case NodeKind::Piecewise: {
      std::vector<node::Branch> branches;
      branches.reserve(r.size() / 2);
      for (std::size_t k = 0; k + 1 < r.size(); k += 2) branches.emplace_back(r[k], r[k + 1]);
      return pool.piecewise(std::move(branches), r.back());
    }
    case NodeKind::Predicate: return pool.predicate(std::get<node::Predicate>(d).kind, r);
    case NodeKind::Forall: return pool.forall(r[0], r[1]);
    case NodeKind::Exists: return pool.exists(r[0], r[1]);
    case NodeKind::BigO: return pool.big_o(r[0]);
    case NodeKind::RootSum: return pool.root_sum(r[0], r[1], r[2]);
  }
  return c;
}

// The kinds congruence can merge. Two distinct Symbol or Integer nodes are
// never congruent: their fields are their identity in a hash-consed pool.
bool is_compound(NodeKind k) {
  return k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow || k == NodeKind::Func;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

bool collect_nodes(ExprId id, const ExprPool& pool, NodeSet& set, RebuildPoll& poll) {
  std::vector<ExprId> stack{id};
  std::vector<ExprId> kids;
  while (!stack.empty()) {
    if (!poll.step()) return false;
    const ExprId next = stack.back();
    stack.pop_back();
    if (!set.insert(next)) continue;
    kids.clear();
    append_children(pool.get(next), false, kids);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return true;
}

ColoredUnionFind::ColoredUnionFind(ExprId root, const ExprPool& pool, RebuildPoll& poll) {
  collect_nodes(root, pool, nodes_, poll);
  base_.reserve(nodes_.size());
  assumed_.reserve(nodes_.size());
  for (ExprId id : nodes_.ids()) {
    base_.emplace(id, id);
    assumed_.emplace(id, id);
  }
}

ColoredUnionFind::Parents* ColoredUnionFind::layer_map(unsigned layer) {
  if (layer == kBase) return &base_;
  if (layer == kAssumed) return &assumed_;
  return nullptr;
}

ExprId ColoredUnionFind::find_in(Parents& parents, ExprId id) {
  ExprId root = id;
  for (;;) {
    const auto it = parents.find(root);
    if (it == parents.end() || it->second == root) break;
    root = it->second;
  }
  // Path compression: every id met on the way now points at the root.
  while (id != root) {
    auto& parent = parents[id];
    const ExprId up = parent;
    parent = root;
    id = up;
  }
  return root;
}

void ColoredUnionFind::unite_in(Parents& parents, ExprId a, ExprId b) {
  const ExprId ra = find_in(parents, a);
  const ExprId rb = find_in(parents, b);
  if (ra != rb) parents[rb] = ra;
}

ExprId ColoredUnionFind::find(ExprId id, unsigned layer) {
  Parents* parents = layer_map(layer);
  return parents != nullptr ? find_in(*parents, id) : id;
}

void ColoredUnionFind::union_base(ExprId a, ExprId b) {
  unite_in(base_, a, b);
  unite_in(assumed_, a, b);
}

void ColoredUnionFind::union_assumed(ExprId a, ExprId b) { unite_in(assumed_, a, b); }

std::uint64_t ColoredUnionFind::signature(const ExprPool& pool, unsigned layer, ExprId id) {
  const ExprData& d = pool.get(id);
  std::uint64_t h = mix(0, static_cast<std::uint64_t>(kind_of(d)));
  if (const auto* f = std::get_if<node::Func>(&d)) h = mix(h, f->head.raw());
  const IdList kids = pool.operands(id);
  h = mix(h, kids.size());
  for (ExprId k : kids) h = mix(h, find(k, layer));
  return h;
}

bool ColoredUnionFind::congruent(const ExprPool& pool, unsigned layer, ExprId r, ExprId j) {
  const ExprData& a = pool.get(r);
  const ExprData& b = pool.get(j);
  if (a.index() != b.index() || !is_compound(kind_of(a))) return false;
  if (const auto* fa = std::get_if<node::Func>(&a)) {
    if (fa->head != std::get<node::Func>(b).head) return false;
  }
  const IdList ka = pool.operands(r);
  const IdList kb = pool.operands(j);
  if (ka.size() != kb.size()) return false;
  for (std::size_t k = 0; k < ka.size(); ++k)
    if (find(ka[k], layer) != find(kb[k], layer)) return false;
  return true;
}

bool ColoredUnionFind::congruence_closure(const ExprPool& pool, unsigned layer,
                                          RebuildPoll& poll) {
  Parents* parents = layer_map(layer);
  if (parents == nullptr) return true;
  // Worklist closure: nodes are filed by signature (kind, head, children's
  // classes); a merge re-files only the nodes above the class that lost its
  // root, so the closure runs to its fixed point in one go however long the
  // chains of congruences are.
  std::unordered_map<std::uint64_t, std::vector<ExprId>> table;
  std::unordered_map<ExprId, std::vector<ExprId>> uses;  // class root -> nodes above it
  std::unordered_map<ExprId, std::size_t> size;          // class root -> members seen
  std::vector<std::pair<ExprId, ExprId>> pending;

  // Files `p` under its signature, or queues the merge with a congruent node
  // of another class already filed there.
  auto file = [&](ExprId p) {
    auto& bucket = table[signature(pool, layer, p)];
    const ExprId rp = find(p, layer);
    for (ExprId k : bucket) {
      if (!congruent(pool, layer, k, p)) continue;
      if (find(k, layer) != rp) pending.emplace_back(k, p);
      return;
    }
    bucket.push_back(p);
  };

  const std::vector<ExprId> snapshot(nodes_.ids().begin(), nodes_.ids().end());
  for (ExprId j : snapshot) {
    if (!poll.step()) return false;
    ++size[find(j, layer)];
    if (!is_compound(pool.kind(j))) continue;
    for (ExprId c : pool.operands(j)) uses[find(c, layer)].push_back(j);
    file(j);
  }
  while (!pending.empty()) {
    if (!poll.step()) return false;
    const auto [a, b] = pending.back();
    pending.pop_back();
    ExprId keep = find(a, layer);
    ExprId lose = find(b, layer);
    if (keep == lose) continue;
    // The larger class keeps its root, so a rewritten form that already
    // leads a class stays in front; on a tie the older node leads.
    const std::size_t sk = std::max<std::size_t>(size[keep], 1);
    const std::size_t sl = std::max<std::size_t>(size[lose], 1);
    if (sl > sk || (sl == sk && lose < keep)) std::swap(keep, lose);
    if (layer == kBase)
      union_base(keep, lose);
    else
      union_assumed(keep, lose);
    size[keep] = sk + sl;
    size.erase(lose);
    std::vector<ExprId> moved = std::move(uses[lose]);
    uses.erase(lose);
    for (ExprId p : moved) {
      if (!poll.step()) return false;
      file(p);
    }
    auto& kept = uses[keep];
    kept.insert(kept.end(), moved.begin(), moved.end());
  }
  return true;
}

std::optional<ExprId> ColoredUnionFind::extract(ExprId id, const ExprPool& pool, unsigned layer,
                                                RebuildPoll& poll) {
  constexpr std::size_t kClean = std::numeric_limits<std::size_t>::max();
  struct Frame {
    ExprId c;
    std::vector<ExprId> kids;
    std::vector<ExprId> results;
    std::size_t next = 0;
    // The lowest stack level whose class this subtree met again while that
    // class was still being rebuilt; kClean when none. A frame whose subtree
    // met only itself or deeper levels rebuilds the same way wherever it
    // occurs, so its result can be reused.
    std::size_t reached = kClean;
  };
  std::vector<Frame> stack;
  std::unordered_map<ExprId, std::size_t> in_progress;  // class root -> stack level
  std::unordered_map<ExprId, ExprId> done;
  ExprId result = id;

  auto deliver = [&](ExprId value, std::size_t reached) {
    if (stack.empty()) {
      result = value;
      return;
    }
    stack.back().results.push_back(value);
    stack.back().reached = std::min(stack.back().reached, reached);
  };
  auto visit = [&](ExprId child) {
    const ExprId c = find(child, layer);
    if (const auto hit = done.find(c); hit != done.end()) return deliver(hit->second, kClean);
    // Met again while its own rebuild is under way: the class root stands for it.
    if (const auto open = in_progress.find(c); open != in_progress.end())
      return deliver(c, open->second);
    in_progress.emplace(c, stack.size());
    Frame f{c, {}, {}, 0, kClean};
    append_children(pool.get(c), true, f.kids);
    f.results.reserve(f.kids.size());
    stack.push_back(std::move(f));
  };

  visit(id);
  while (!stack.empty()) {
    if (!poll.step()) return std::nullopt;
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const ExprId child = top.kids[top.next++];
      visit(child);
      continue;
    }
    const ExprId value = rebuild(pool, top.c, top.results);
    const ExprId c = top.c;
    const std::size_t level = stack.size() - 1;
    const std::size_t reached = top.reached;
    stack.pop_back();
    in_progress.erase(c);
    if (reached >= level) done.emplace(c, value);
    deliver(value, reached >= level ? kClean : reached);
  }
  return result;
}

}  // namespace vortanix::rules
