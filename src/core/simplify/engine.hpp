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

namespace vortanix::kernel {
class IdBits;
}

namespace vortanix::engine {

// A rule that keeps firing would hold the rule loop at one node forever: the
// loop stops there after this many firings, with the node as it stands.
inline constexpr std::uint32_t kMaxFiringsPerNode = 10'000;
// Past this many firings in one pass the pass applies no more rules; the
// passes that follow start afresh.
inline constexpr std::uint64_t kMaxFiringsPerPass = std::uint64_t{1} << 24;

// False when the cancellation flag is set, else the budget's tick: false
// when the thread's budget is exhausted. The rule loops call it after every
// firing: one firing is a step, and a rule whose firings grow the node makes
// each one dearer than the last, so no count of firings bounds the time.
bool may_continue();

// Firings of one pass, and whether the pass has stopped applying rules
// (cancellation, budget exhausted, or the pass cap).
struct FiringCounter {
  std::uint64_t firings = 0;
  std::uint64_t visits = 0;  // nodes the pass has looked up or rewritten
  bool stopped = false;
  // Stopped by the wall clock or a cancel: the rest of the pass leaves the
  // nodes it has not reached as they are instead of rebuilding them.
  bool out_of_time = false;
};

// Open-addressing map from ExprId to a small value: linear probing in a
// power-of-two table that doubles at half load, so a lookup mostly touches
// one cache line and inserting allocates only when growing.
template <class V>
class IdTable {
 public:
  const V* find(ExprId key) const {
    if (key == kEmpty) return has_last_ ? &last_ : nullptr;
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == key) return &s.value;
      if (s.key == kEmpty) return nullptr;
    }
  }
  V* find(ExprId key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  bool contains(ExprId key) const { return find(key) != nullptr; }
  // The value of `key`, inserted as `value` when absent. The reference
  // lasts until the next insertion.
  V& emplace(ExprId key, V value) {
    if (key == kEmpty) {
      if (!has_last_) {
        has_last_ = true;
        last_ = value;
        ++size_;
      }
      return last_;
    }
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = home(key);
    while (slots_[i].key != kEmpty && slots_[i].key != key) i = (i + 1) & mask_;
    if (slots_[i].key == kEmpty) {
      slots_[i] = Slot{key, value};
      ++size_;
    }
    return slots_[i].value;
  }
  std::size_t size() const { return size_; }

 private:
  static constexpr ExprId kEmpty = 0xFFFF'FFFFu;  // that id itself is held aside
  struct Slot {
    ExprId key;
    V value;
  };
  // Fibonacci hashing: the top bits of key times 2^64/phi. Ids of one
  // expression are mostly dense runs in creation order, and a home that
  // kept neighbouring ids in neighbouring slots made each run one probe
  // cluster: a lookup of an absent id landing in a long run walked it to
  // its end, so a pass over a large expression was quadratic.
  std::size_t home(ExprId key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E37'79B9'7F4A'7C15ull) >> shift_);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t cap = old.empty() ? 64 : 2 * old.size();
    slots_.assign(cap, Slot{kEmpty, V{}});
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
    for (const Slot& s : old) {
      if (s.key == kEmpty) continue;
      std::size_t i = home(s.key);
      while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
  bool has_last_ = false;
  V last_{};
};

using IdMap = IdTable<ExprId>;

// The rules of a list that apply to each kind bit, in list order: the rule
// loop's kind filter, computed once per call instead of once per offer.
class RuleIndex {
 public:
  explicit RuleIndex(const RuleList& rules);
  std::span<const std::uint32_t> for_bit(std::uint16_t bit) const;
  // Whether every rule offered a plain monomial or one of its parts declines
  // it, so that a monomial is final without its rule loop.
  bool plain_final() const { return plain_final_; }
  // The rules of a kind bit that intern while declining a plain monomial,
  // and the kind bits that have any.
  std::span<const std::uint32_t> plain_offers(std::uint16_t bit) const;
  std::uint16_t plain_offer_bits() const { return plain_offer_bits_; }

 private:
  static constexpr std::size_t kBits = 9;  // Add .. Symbol, Other
  std::vector<std::uint32_t> rules_[kBits];
  std::vector<std::uint32_t> plain_offers_[kBits];
  std::uint16_t plain_offer_bits_ = 0;
  bool plain_final_ = true;
};

// A node of the shape PlainMonomials describes: a commutative symbol other
// than the imaginary unit, its power with an Integer exponent other than 0
// and 1, or a product of 2 to 16 such factors of distinct bases and at most
// one machine Integer other than 0 and 1, in ascending order.
bool is_plain_monomial(ExprId id, const ExprPool& pool);

// What one call of a sequential driver knows of a node across its passes:
// the id it became in the pass that last reached it, and two facts. Rules
// are pure functions of a node and the nodes below it, so a rule loop that
// ended with a sweep firing nothing proves that every later sweep at that id
// fires nothing ("swept"), and a node whose rewrite returned itself without
// a step stays so in every later pass ("final"). A node whose rule loop
// recorded an expansion-limit hit is never marked, so its hits are recorded
// as often as before.
struct NodeInfo {
  static constexpr std::uint32_t kSwept = 1;
  static constexpr std::uint32_t kFinal = 2;
  ExprId value = 0;
  std::uint32_t pass = 0;  // 0: not reached by any pass
  std::uint32_t flags = 0;
};
using NodeTable = IdTable<NodeInfo>;

// What factors are to a plain product, remembered per pass: a direct-mapped
// table, since the terms of a sum share a few powers. The keys are cleared
// on the first lookup, so a pass that meets no plain product never writes
// the table; a base is read only under its key, so it is never cleared.
struct PlainFactorCache {
  static constexpr unsigned kBits = 10;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static constexpr ExprId kFree = 0xFFFF'FFFFu;  // that id itself is never taken from the table
  static std::size_t slot(ExprId f) { return (f * 0x9E37'79B1u) >> (32 - kBits); }
  bool cleared = false;
  ExprId key[kSlots];
  ExprId base[kSlots];
};

// Node as the pass reached it → the id it became in this pass. With `table`
// set, the call's table stands in for `map`, and its entries of this pass
// are those with `pass`; `table` and `index` outlive the pass.
struct PassMemo {
  IdMap map;
  FiringCounter counter;
  NodeTable* table = nullptr;
  std::uint32_t pass = 1;
  const RuleIndex* index = nullptr;
  PlainFactorCache plain_factors;
  std::uint16_t plain_offered = 0;  // kind bits offered to their interning rules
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
ExprId rebuild_children(ExprId id, const ExprPool& pool, ChildRewriter& rw);

// One node, memoised within the pass: a node shared by several parents is
// rewritten (and its steps recorded) once.
ExprId rewrite_memo(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                    std::vector<RewriteStep>& steps);
// The node's children through rewrite_memo, then the rebuild.
ExprId rewrite_children(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo, std::vector<RewriteStep>& steps);
// The rule loop at one node: rules in list order, filtered by kind, starting
// again from the first after every firing, until a sweep fires nothing.
ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps, FiringCounter& counter);
ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps);

}  // namespace vortanix::engine

namespace vortanix::simplify {

// simplify_with_rules over an index built beforehand from `rules`: the
// default lists keep theirs for the life of the process.
Derivation simplify_indexed(ExprId id, const ExprPool& pool, const RuleList& rules,
                            const engine::RuleIndex& index, SimplifyConfig config);
// simplify_indexed over a table the caller keeps across its calls with the
// same rules and index: `table` holds what earlier passes proved of each
// node, and `pass` numbers the passes across those calls; the fact walk
// skips the nodes of `fact_free`, when given, and adds the value when it
// holds no fact.
Derivation simplify_in_table(ExprId id, const ExprPool& pool, const RuleList& rules,
                             const engine::RuleIndex& index, SimplifyConfig config,
                             engine::NodeTable& table, std::uint32_t& pass,
                             kernel::IdBits* fact_free = nullptr);

}  // namespace vortanix::simplify
