#pragma once
// A sharded concurrent hash index from a 64-bit hash plus a caller-supplied
// key equality to a 32-bit value. Each shard is one open-addressing table
// whose control bytes hold the top seven hash bits; the shard is picked from
// the hash bits just below those seven, so the two choices stay independent.
// The index stores no keys: the caller's equality compares a candidate
// against the key behind a stored value (the pool keeps every node anyway).
//
// Lookups take no lock and write no shared memory, so readers on many cores
// do not slow each other down. That works because a table only ever gains
// entries: an entry is written before the release store of its control byte
// that makes it visible, and a grown table replaces the old one by one pointer
// store while the old one stays readable (each table keeps the one it
// replaced, so the retired tables together are smaller than the live one). A
// lookup can therefore miss an entry that is being inserted right now; insertion
// looks again under the shard's lock before it adds anything.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/kernel/fault.hpp"

namespace vortanix::detail {

// The writers' lock of a shard. Insertions hold it for a few hundred
// nanoseconds, far less than a sleep and wake-up through the kernel costs, so
// a waiter spins, then yields; releasing is a plain store.
class SpinLock {
 public:
  static inline std::atomic<long> acq{0}, contended{0}, yields{0};
  void lock() {
    acq.fetch_add(1, std::memory_order_relaxed);
    for (unsigned spins = 0;; ++spins) {
      if (!held_.exchange(true, std::memory_order_acquire)) return;
      contended.fetch_add(1, std::memory_order_relaxed);
      while (held_.load(std::memory_order_relaxed)) backoff(spins++);
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  static void backoff(unsigned spins) {
    if (spins < 16) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      yields.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  }
  std::atomic<bool> held_{false};
};

class ShardedIndex {
 public:
  explicit ShardedIndex(unsigned shard_count) {
    if (shard_count < 2 || (shard_count & (shard_count - 1)) != 0)
      internal_fault("ShardedIndex: shard count must be a power of two above one");
    shard_bits_ = static_cast<unsigned>(__builtin_ctz(shard_count));
    shards_ = std::make_unique<Shard[]>(shard_count);
  }

  unsigned shard_count() const { return 1u << shard_bits_; }
  unsigned shard_of(std::uint64_t hash) const {
    return static_cast<unsigned>((hash << kTagBits) >> (64 - shard_bits_));
  }

  // Lock-free probe. `eq` may see a value whose insertion has not completed.
  template <class Eq>
  std::optional<std::uint32_t> find(std::uint64_t hash, Eq&& eq) const {
    const Table* t = shards_[shard_of(hash)].live.load(std::memory_order_acquire);
    if (t == nullptr) return std::nullopt;
    return t->find(hash, eq);
  }

  // Under the shard's lock: the existing value for an equal key, or the value
  // `claim()` returns, inserted. Room for the entry is made before `claim`
  // runs, so a failed allocation throws before `claim` has done anything, and
  // nothing `claim` commits can be left out of the index; `claim` must not
  // throw once it has committed. For an inserted value, `complete(value)` runs
  // after the lock is released, and only then does size() count the entry:
  // lookups can meet the entry before that, so `eq` must wait for whatever
  // `complete` finishes.
  template <class Eq, class Claim, class Complete>
  std::pair<std::uint32_t, bool> find_or_insert(std::uint64_t hash, Eq&& eq, Claim&& claim,
                                                Complete&& complete) {
    Shard& s = shards_[shard_of(hash)];
    std::uint32_t v;
    {
      std::lock_guard lock(s.mu);
      if (const Table* t = s.live.load(std::memory_order_relaxed))
        if (auto hit = t->find(hash, eq)) return {*hit, false};
      Table& t = s.room_for_one();
      v = claim();
      t.place(hash, v);
      ++s.used;
    }
    complete(v);
    s.count.fetch_add(1, std::memory_order_release);
    return {v, true};
  }

  // Entries inserted so far. Exact when no insertion runs concurrently.
  std::size_t size() const {
    std::size_t n = 0;
    for (unsigned i = 0; i < shard_count(); ++i)
      n += shards_[i].count.load(std::memory_order_acquire);
    return n;
  }

 private:
  static constexpr unsigned kTagBits = 7;
  static constexpr std::uint8_t kEmpty = 0;  // zero-filled control bytes are empty
  static constexpr std::size_t kFirstCapacity = 16;

  struct Entry {
    std::uint64_t hash;
    std::uint32_t value;
  };

  // Fixed capacity; filled only under the shard's lock.
  struct Table {
    explicit Table(std::size_t capacity)
        : mask(capacity - 1),
          ctrl(std::make_unique<std::atomic<std::uint8_t>[]>(capacity)),
          entries(std::make_unique_for_overwrite<Entry[]>(capacity)) {}

    std::size_t capacity() const { return mask + 1; }

    // The high bit marks a full slot; the other seven are the top hash bits.
    static std::uint8_t tag(std::uint64_t h) {
      return static_cast<std::uint8_t>(0x80u | (h >> (64 - kTagBits)));
    }

    template <class Eq>
    std::optional<std::uint32_t> find(std::uint64_t h, Eq& eq) const {
      const std::uint8_t t = tag(h);
      for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const std::uint8_t c = ctrl[i].load(std::memory_order_acquire);
        if (c == kEmpty) return std::nullopt;
        if (c == t && entries[i].hash == h && eq(entries[i].value)) return entries[i].value;
      }
    }
    void place(std::uint64_t h, std::uint32_t v) {
      std::size_t i = h & mask;
      while (ctrl[i].load(std::memory_order_relaxed) != kEmpty) i = (i + 1) & mask;
      entries[i] = {h, v};
      ctrl[i].store(tag(h), std::memory_order_release);
    }

    std::size_t mask;
    std::unique_ptr<std::atomic<std::uint8_t>[]> ctrl;
    std::unique_ptr<Entry[]> entries;  // hash and value side by side: one miss per match
    std::unique_ptr<Table> replaced;   // still read by lookups that started before the swap
  };

  struct Shard {
    // Read by every lookup: kept off the line the writers dirty.
    alignas(64) std::atomic<const Table*> live{nullptr};
    alignas(64) SpinLock mu;
    std::unique_ptr<Table> table;  // owns `live`
    std::size_t used = 0;          // entries placed, complete or not
    // Completed entries, bumped just after the lock is released: on the
    // lock's line, which the inserter has just owned.
    std::atomic<std::size_t> count{0};

    // A table with room for one more entry at a load of at most 7/8, so that
    // probes always meet an empty slot. Throws std::bad_alloc with the shard
    // unchanged.
    Table& room_for_one() {
      if (table != nullptr && (used + 1) * 8 <= table->capacity() * 7) return *table;
      auto grown = std::make_unique<Table>(table == nullptr ? kFirstCapacity
                                                            : table->capacity() * 2);
      if (table != nullptr)
        for (std::size_t i = 0; i <= table->mask; ++i)
          if (table->ctrl[i].load(std::memory_order_relaxed) != kEmpty)
            grown->place(table->entries[i].hash, table->entries[i].value);
      grown->replaced = std::move(table);
      table = std::move(grown);
      live.store(table.get(), std::memory_order_release);
      return *table;
    }
  };

  unsigned shard_bits_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace vortanix::detail
