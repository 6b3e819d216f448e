#include "core/simplify/cond_union_find.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/walk.hpp"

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
void append_children(const ExprPool& pool, ExprId id, bool with_root_sum,
                     std::vector<ExprId>& out) {
  if (!with_root_sum && pool.kind(id) == NodeKind::RootSum) return;
  expr::append_all_children(pool, id, out);
}

// The node of `c`'s kind over the extracted children `r` (in append_children
// order). Sums and products go through the pool's constructors, which order
// and flatten; everything else is interned as it stands.
ExprId rebuild(const ExprPool& pool, ExprId c, const std::vector<ExprId>& r) {
  return expr::with_all_children(pool, c, r);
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
  // Not walk::pre_order_until: the poll counts every pop, a node met again
  // included, and its count runs on into the closure and the extraction.
  std::vector<ExprId> stack{id};
  std::vector<ExprId> kids;
  while (!stack.empty()) {
    if (!poll.step()) return false;
    const ExprId next = stack.back();
    stack.pop_back();
    if (!set.insert(next)) continue;
    kids.clear();
    append_children(pool, next, false, kids);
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
  std::uint64_t h = mix(0, static_cast<std::uint64_t>(pool.kind(id)));
  if (const auto f = pool.func_view(id)) h = mix(h, f->head.raw());
  const IdList kids = pool.operands(id);
  h = mix(h, kids.size());
  for (ExprId k : kids) h = mix(h, find(k, layer));
  return h;
}

bool ColoredUnionFind::congruent(const ExprPool& pool, unsigned layer, ExprId r, ExprId j) {
  const NodeKind kind = pool.kind(r);
  if (kind != pool.kind(j) || !is_compound(kind)) return false;
  if (const auto fa = pool.func_view(r)) {
    if (fa->head != pool.func_view(j)->head) return false;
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
    append_children(pool, c, true, f.kids);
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
