// A persistent (structure-sharing) hash map: copying is O(1), and a change to one copy
// never shows in another. A hash array mapped trie with 32-way branching; only the
// nodes on the path to a changed key are copied. Entries can be added or replaced,
// never removed: snapshots are taken by copying the map and dropped by assigning back.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace trellune {

template <typename K, typename V, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class PersistentMap {
 public:
  PersistentMap() = default;
  explicit PersistentMap(Hash hash, Eq eq = Eq{}) : hash_(std::move(hash)), eq_(std::move(eq)) {}

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Pointer to the value of `key`, or nullptr. Valid while this map (or a copy) lives.
  [[nodiscard]] const V* find(const K& key) const {
    const std::uint64_t h = hash_(key);
    const Node* node = root_.get();
    for (unsigned shift = 0; node != nullptr; shift += kBits) {
      if (const auto* leaf = std::get_if<Leaf>(&node->body)) {
        if (leaf->hash != h) return nullptr;
        for (const auto& [k, v] : leaf->entries)
          if (eq_(k, key)) return &v;
        return nullptr;
      }
      const auto& branch = std::get<Branch>(node->body);
      const std::uint32_t bit = 1u << slot(h, shift);
      if ((branch.bitmap & bit) == 0) return nullptr;
      node = branch.children[index(branch.bitmap, bit)].get();
    }
    return nullptr;
  }

  [[nodiscard]] bool contains(const K& key) const { return find(key) != nullptr; }

  // Adds or replaces the value of `key`.
  void insert(K key, V value) {
    const std::uint64_t h = hash_(key);
    bool added = false;
    root_ = insert_at(root_, 0, h, std::move(key), std::move(value), added);
    if (added) ++size_;
  }

  // Visits every entry (in no particular order).
  template <typename F>
  void for_each(F&& f) const {
    if (root_) visit(*root_, f);
  }

 private:
  static constexpr unsigned kBits = 5;
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  struct Leaf {
    std::uint64_t hash;
    std::vector<std::pair<K, V>> entries;  // more than one only on a full hash collision
  };
  struct Branch {
    std::uint32_t bitmap = 0;
    std::vector<NodePtr> children;  // one per set bit, in bit order
  };
  struct Node {
    std::variant<Leaf, Branch> body;
  };

  static unsigned slot(std::uint64_t h, unsigned shift) {
    return shift >= 64 ? 0u : static_cast<unsigned>((h >> shift) & 31u);
  }
  static std::size_t index(std::uint32_t bitmap, std::uint32_t bit) {
    return static_cast<std::size_t>(std::popcount(bitmap & (bit - 1)));
  }

  static NodePtr make_leaf(std::uint64_t h, K key, V value) {
    Leaf leaf{h, {}};
    leaf.entries.emplace_back(std::move(key), std::move(value));
    return std::make_shared<const Node>(Node{std::move(leaf)});
  }

  // A branch holding two leaves whose hashes differ at or after `shift`.
  static NodePtr split(NodePtr a, std::uint64_t ha, NodePtr b, std::uint64_t hb, unsigned shift) {
    const unsigned sa = slot(ha, shift), sb = slot(hb, shift);
    Branch branch;
    if (sa == sb) {
      branch.bitmap = 1u << sa;
      branch.children.push_back(split(std::move(a), ha, std::move(b), hb, shift + kBits));
    } else {
      branch.bitmap = (1u << sa) | (1u << sb);
      if (sa < sb) {
        branch.children = {std::move(a), std::move(b)};
      } else {
        branch.children = {std::move(b), std::move(a)};
      }
    }
    return std::make_shared<const Node>(Node{std::move(branch)});
  }

  NodePtr insert_at(const NodePtr& node, unsigned shift, std::uint64_t h, K key, V value,
                    bool& added) const {
    if (!node) {
      added = true;
      return make_leaf(h, std::move(key), std::move(value));
    }
    if (const auto* leaf = std::get_if<Leaf>(&node->body)) {
      if (leaf->hash == h) {
        Leaf copy = *leaf;
        for (auto& entry : copy.entries) {
          if (eq_(entry.first, key)) {
            entry.second = std::move(value);
            return std::make_shared<const Node>(Node{std::move(copy)});
          }
        }
        added = true;
        copy.entries.emplace_back(std::move(key), std::move(value));
        return std::make_shared<const Node>(Node{std::move(copy)});
      }
      added = true;
      return split(node, leaf->hash, make_leaf(h, std::move(key), std::move(value)), h, shift);
    }
    const auto& branch = std::get<Branch>(node->body);
    const std::uint32_t bit = 1u << slot(h, shift);
    const std::size_t at = index(branch.bitmap, bit);
    Branch copy = branch;
    if ((branch.bitmap & bit) == 0) {
      added = true;
      copy.bitmap |= bit;
      copy.children.insert(copy.children.begin() + static_cast<std::ptrdiff_t>(at),
                           make_leaf(h, std::move(key), std::move(value)));
    } else {
      copy.children[at] =
          insert_at(branch.children[at], shift + kBits, h, std::move(key), std::move(value), added);
    }
    return std::make_shared<const Node>(Node{std::move(copy)});
  }

  template <typename F>
  static void visit(const Node& node, F& f) {
    if (const auto* leaf = std::get_if<Leaf>(&node.body)) {
      for (const auto& [k, v] : leaf->entries) f(k, v);
      return;
    }
    for (const auto& child : std::get<Branch>(node.body).children) visit(*child, f);
  }

  NodePtr root_;
  std::size_t size_ = 0;
  Hash hash_{};
  Eq eq_{};
};

}  // namespace trellune
