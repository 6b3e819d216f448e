#pragma once
// Dense per-pass tables indexed by ExprId whose pages are allocated on first
// write: lookups cost an index computation, and memory follows the ids an
// expression touches rather than the size of its pool. Many threads may
// read, write and allocate pages at once; growing the directory may not
// overlap any other use.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/kernel/view.hpp"

namespace vortanix::simplify_detail {

// `Page` holds 2^Page::kShift entries and is value-initialised when created.
template <class Page>
class IdTable {
 public:
  static constexpr unsigned kShift = Page::kShift;
  static constexpr std::uint64_t kMask = (std::uint64_t{1} << kShift) - 1;

  // Room for the ids below `ids`.
  explicit IdTable(std::uint64_t ids) : size_((ids >> kShift) + 1) {
    dir_ = std::make_unique<std::atomic<Page*>[]>(size_);
  }
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;
  ~IdTable() {
    for (std::uint64_t i = 0; i < size_; ++i)
      std::unique_ptr<Page>(dir_[i].load(std::memory_order_relaxed)).reset();
  }

  bool covers(ExprId id) const { return (std::uint64_t{id} >> kShift) < size_; }
  // The page of `id`, or null when it has none yet (or lies beyond the table).
  const Page* find(ExprId id) const {
    const std::uint64_t p = std::uint64_t{id} >> kShift;
    return p < size_ ? dir_[p].load(std::memory_order_acquire) : nullptr;
  }
  Page* find(ExprId id) {
    const std::uint64_t p = std::uint64_t{id} >> kShift;
    return p < size_ ? dir_[p].load(std::memory_order_acquire) : nullptr;
  }
  // The page of a covered id, created when missing; when two threads create
  // it at once, one page wins and the other is dropped.
  Page& page(ExprId id) {
    std::atomic<Page*>& slot = dir_[std::uint64_t{id} >> kShift];
    Page* p = slot.load(std::memory_order_acquire);
    if (p != nullptr) return *p;
    auto fresh = std::make_unique<Page>();
    if (slot.compare_exchange_strong(p, fresh.get(), std::memory_order_acq_rel))
      return *fresh.release();
    return *p;
  }
  static std::size_t offset(ExprId id) { return static_cast<std::size_t>(id & kMask); }

  // Room for the ids below `ids`, keeping every page.
  void grow(std::uint64_t ids) {
    const std::uint64_t size = (ids >> kShift) + 1;
    if (size <= size_) return;
    auto dir = std::make_unique<std::atomic<Page*>[]>(size);
    for (std::uint64_t i = 0; i < size_; ++i)
      dir[i].store(dir_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    dir_ = std::move(dir);
    size_ = size;
  }

 private:
  std::uint64_t size_;
  std::unique_ptr<std::atomic<Page*>[]> dir_;
};

// One bit per id.
struct BitPage {
  static constexpr unsigned kShift = 12;
  std::atomic<std::uint64_t> words[(std::size_t{1} << kShift) / 64] = {};
};

class IdBits {
 public:
  explicit IdBits(std::uint64_t ids) : table_(ids) {}
  bool covers(ExprId id) const { return table_.covers(id); }
  bool test(ExprId id) const {
    const BitPage* p = table_.find(id);
    if (p == nullptr) return false;
    const std::size_t o = IdTable<BitPage>::offset(id);
    return (p->words[o / 64].load(std::memory_order_acquire) >> (o % 64)) & 1u;
  }
  // Sets the bit of a covered id; true when it was clear.
  bool set(ExprId id) {
    const std::size_t o = IdTable<BitPage>::offset(id);
    const std::uint64_t bit = std::uint64_t{1} << (o % 64);
    return (table_.page(id).words[o / 64].fetch_or(bit, std::memory_order_acq_rel) & bit) == 0;
  }
  void grow(std::uint64_t ids) { table_.grow(ids); }

 private:
  IdTable<BitPage> table_;
};

}  // namespace vortanix::simplify_detail
