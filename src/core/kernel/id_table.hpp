#pragma once
// Dense tables indexed by ExprId for the engines' passes: a fixed two-level
// directory over the whole 32-bit id space whose blocks and pages are
// allocated on first write. A lookup is two loads and no hashing, and memory
// follows the ids an expression touches rather than the size of its pool.
// Many threads may read, write and allocate at once.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/kernel/view.hpp"

namespace vortanix::kernel {
namespace detail {

// Set `slot` to a new value-initialised T unless another thread did first;
// either way answers the one that stands.
template <class T>
T& install(std::atomic<T*>& slot) {
  T* p = slot.load(std::memory_order_acquire);
  if (p != nullptr) return *p;
  auto fresh = std::make_unique<T>();
  if (slot.compare_exchange_strong(p, fresh.get(), std::memory_order_acq_rel))
    return *fresh.release();
  return *p;
}

}  // namespace detail

// `Page` holds 2^Page::kShift entries and is value-initialised when created.
template <class Page>
class IdTable {
 public:
  static constexpr unsigned kShift = Page::kShift;
  static constexpr unsigned kMidBits = (32 - kShift) / 2;
  static constexpr unsigned kTopBits = 32 - kShift - kMidBits;

  IdTable() = default;
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;
  ~IdTable() {
    for (auto& top : dir_) {
      std::unique_ptr<Block> block(top.load(std::memory_order_relaxed));
      if (!block) continue;
      for (auto& page : block->pages)
        std::unique_ptr<Page>(page.load(std::memory_order_relaxed)).reset();
    }
  }

  // The page of `id`, or null when it has none yet.
  Page* find(ExprId id) const {
    const Block* b = dir_[top(id)].load(std::memory_order_acquire);
    return b != nullptr ? b->pages[mid(id)].load(std::memory_order_acquire) : nullptr;
  }
  // The page of `id`, created when missing.
  Page& page(ExprId id) { return detail::install(detail::install(dir_[top(id)]).pages[mid(id)]); }
  static std::size_t offset(ExprId id) {
    return static_cast<std::size_t>(id & ((ExprId{1} << kShift) - 1));
  }

 private:
  struct Block {
    std::atomic<Page*> pages[std::size_t{1} << kMidBits] = {};
  };
  static std::size_t top(ExprId id) { return id >> (kShift + kMidBits); }
  static std::size_t mid(ExprId id) { return (id >> kShift) & ((std::size_t{1} << kMidBits) - 1); }
  std::atomic<Block*> dir_[std::size_t{1} << kTopBits] = {};
};

// One bit per id.
struct BitPage {
  static constexpr unsigned kShift = 12;
  std::atomic<std::uint64_t> words[(std::size_t{1} << kShift) / 64] = {};
};

class IdBits {
 public:
  bool test(ExprId id) const {
    const BitPage* p = table_.find(id);
    if (p == nullptr) return false;
    const std::size_t o = IdTable<BitPage>::offset(id);
    return (p->words[o / 64].load(std::memory_order_acquire) >> (o % 64)) & 1u;
  }
  // True when the bit was clear.
  bool set(ExprId id) {
    const std::size_t o = IdTable<BitPage>::offset(id);
    const std::uint64_t bit = std::uint64_t{1} << (o % 64);
    return (table_.page(id).words[o / 64].fetch_or(bit, std::memory_order_acq_rel) & bit) == 0;
  }

 private:
  IdTable<BitPage> table_;
};

}  // namespace vortanix::kernel
