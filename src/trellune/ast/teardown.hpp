#pragma once
// Iterative destruction of trees that own their children by value: a node's
// children move onto an explicit stack and each one popped hands its own
// children on before it dies, so the machine stack stays flat whatever the
// depth. Moved-from children remain in their parents as childless shells.
#include <utility>
#include <vector>

namespace trellune {

// `each_child(node, f)` calls f(T&) for every child still owned by `node`;
// it must skip moved-from boxes. Shallow trees (no grandchildren) are left
// to the ordinary member destructors.
template <class T, class EachChild>
void tear_down(T& root, EachChild each_child) {
  bool deep = false;
  each_child(root, [&](T& child) { each_child(child, [&](T&) { deep = true; }); });
  if (!deep) return;
  std::vector<T> pending;
  auto take = [&](T& node) { each_child(node, [&](T& c) { pending.push_back(std::move(c)); }); };
  take(root);
  while (!pending.empty()) {
    T node = std::move(pending.back());
    pending.pop_back();
    take(node);
  }
}

}  // namespace trellune
