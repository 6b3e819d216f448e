#pragma once
// The sequential rewrite engine: one bottom-up pass over an expression (its
// children, then the rule loop at the node), memoised within the pass. The
// parallel and indexed engines reuse the child rebuild and the rule loop.
// Steps are appended to one accumulator in firing order.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/simplify/rule.hpp"

namespace vortanix::engine {

// A rule that keeps firing would hold the rule loop at one node forever: the
// loop stops there after this many firings, with the node as it stands.
inline constexpr std::uint32_t kMaxFiringsPerNode = 10'000;
// Past this many firings in one pass the pass applies no more rules; the
// passes that follow start afresh.
inline constexpr std::uint64_t kMaxFiringsPerPass = std::uint64_t{1} << 24;
// The cancellation flag and the budget are polled every this many firings.
inline constexpr std::uint64_t kPollEveryFirings = 1024;

// False when the cancellation flag is set, else the budget's tick: false
// when the thread's budget is exhausted.
bool may_continue();

// Firings of one pass, and whether the pass has stopped applying rules
// (cancellation, budget exhausted, or the pass cap).
struct FiringCounter {
  std::uint64_t firings = 0;
  bool stopped = false;
};

// Open-addressing map from ExprId to a 32-bit value: linear probing in a
// power-of-two table that doubles at half load, one key word per slot, so a
// lookup touches one cache line and inserting allocates only when growing.
class IdMap {
 public:
  IdMap() = default;
  // Room for `expected` keys before the first growth.
  explicit IdMap(std::size_t expected);

  const std::uint32_t* find(ExprId key) const {
    if (key == kEmpty) return has_last_ ? &last_value_ : nullptr;
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == key) return &s.value;
      if (s.key == kEmpty) return nullptr;
    }
  }
  std::uint32_t* find(ExprId key) {
    return const_cast<std::uint32_t*>(std::as_const(*this).find(key));
  }
  bool contains(ExprId key) const { return find(key) != nullptr; }
  // The value of `key`, inserted as `value` when absent.
  std::uint32_t& emplace(ExprId key, std::uint32_t value);
  std::size_t size() const { return size_; }

 private:
  static constexpr ExprId kEmpty = 0xFFFF'FFFFu;  // that id itself is held aside
  struct Slot {
    ExprId key;
    std::uint32_t value;
  };
  std::size_t home(ExprId key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E37'79B9'7F4A'7C15ull) >> shift_);
  }
  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
  bool has_last_ = false;
  std::uint32_t last_value_ = 0;
};

// The rules of a list that apply to each kind bit, in list order: the rule
// loop's kind filter, computed once per call instead of once per offer.
class RuleIndex {
 public:
  explicit RuleIndex(const RuleList& rules);
  std::span<const std::uint32_t> for_bit(std::uint16_t bit) const;

 private:
  static constexpr std::size_t kBits = 9;  // Add .. Symbol, Other
  std::vector<std::uint32_t> rules_[kBits];
};

// What one call of a sequential driver knows across its passes. Rules are
// pure functions of a node and the nodes below it, so a rule loop that ended
// with a sweep firing nothing proves every later sweep at that id fires
// nothing too ("swept"), and a node whose rewrite returned itself without a
// step stays so in every later pass ("final"). Nodes whose rule loop
// recorded an expansion-limit hit are never marked, so their hits are
// recorded as often as before.
class KnownNodes {
 public:
  static constexpr std::uint32_t kSwept = 1;
  static constexpr std::uint32_t kFinal = 2;
  bool has(ExprId id, std::uint32_t flag) const {
    const std::uint32_t* f = flags_.find(id);
    return f != nullptr && (*f & flag) != 0;
  }
  void mark(ExprId id, std::uint32_t flag) { flags_.emplace(id, 0) |= flag; }

 private:
  IdMap flags_;
};

// Node as the pass reached it → the id it became in this pass. `known` and
// `index`, when set, belong to the call and outlive the pass.
struct PassMemo {
  IdMap map;
  FiringCounter counter;
  KnownNodes* known = nullptr;
  const RuleIndex* index = nullptr;
};

// Rewrites one child of a node being rebuilt.
class ChildRewriter {
 public:
  virtual ExprId rewrite(ExprId child) = 0;

 protected:
  ~ChildRewriter() = default;
};

// The node with every child passed through `rw` (in stored order; Piecewise
// conditions, bound variables and root sums are left alone), rebuilt through
// the pool when a child changed, or when a sum or commutative product has its
// operands out of ascending order.
ExprId rebuild_children(ExprId id, const ExprData& node, const ExprPool& pool, ChildRewriter& rw);

// One node, memoised within the pass: a node shared by several parents is
// rewritten (and its steps recorded) once.
ExprId rewrite_memo(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                    std::vector<RewriteStep>& steps);
// The node's children through rewrite_memo, then the rebuild.
ExprId rewrite_children(ExprId id, const ExprData& node, const ExprPool& pool,
                        const RuleList& rules, PassMemo& memo, std::vector<RewriteStep>& steps);
// The rule loop at one node: rules in list order, filtered by kind, starting
// again from the first after every firing, until a sweep fires nothing.
ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps, FiringCounter& counter);
ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps);

}  // namespace vortanix::engine
