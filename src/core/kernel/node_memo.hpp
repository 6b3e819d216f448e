#pragma once
// One value per distinct node for a recursive function over an expression:
// a subterm shared by many parents is computed once, so the recursion
// follows the DAG and not its tree (an e <- e*e + x chain of depth d has
// 2d + 3 nodes and about 2^d paths). `poll` (budget::poll, which throws its
// stop) runs as nodes are computed.
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/kernel/post_order.hpp"

namespace vortanix::walk {

template <class V>
class NodeMemo {
 public:
  explicit NodeMemo(void (*poll)()) : poll_(poll) {}

  // The value of `id`, from compute() the first time.
  template <class F>
  V get(ExprId id, F&& compute) {
    if (const auto it = values_.find(id); it != values_.end()) return it->second;
    if (++computed_ % kPollEvery == 0) poll_();
    V v = std::forward<F>(compute)();
    values_.insert_or_assign(id, v);
    return v;
  }

 private:
  void (*poll_)();
  std::unordered_map<ExprId, V> values_;
  std::size_t computed_ = 0;
};

}  // namespace vortanix::walk
