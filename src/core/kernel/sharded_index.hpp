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
#include <vector>

#include "core/kernel/fault.hpp"

namespace vortanix::detail {

// The writers' lock of a shard. Insertions hold it for a few hundred
// nanoseconds, far less than a sleep and wake-up through the kernel costs, so
// a waiter spins briefly, then yields; releasing is a plain store.
class SpinLock {
 public:
  void lock() {
    for (unsigned spins = 0;; ++spins) {
      if (!held_.exchange(true, std::memory_order_acquire)) return;
      while (held_.load(std::memory_order_relaxed)) backoff(spins++);
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

  static void backoff(unsigned spins) {
    if (spins < 16) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

 private:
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
    return shards_[shard_of(hash)].live.load(std::memory_order_acquire)->find(hash, eq);
  }

  // Under the shard's lock: the existing value for an equal key, or the value
  // `claim()` returns, inserted. Room for the entry is made before `claim`
  // runs, so a failed allocation throws before `claim` has done anything, and
  // nothing `claim` commits can be left out of the index; `claim` must not
  // throw once it has committed. For an inserted value, `complete(value)` runs
  // next, still under the lock, and only then does size() count the entry:
  // lookups can meet the entry before that, so `eq` must wait for whatever
  // `complete` finishes. Completing under the lock costs less than after it:
  // the count lives on the lock's line, which the inserter owns until it
  // releases, so counting is a plain store instead of a locked add that
  // would first wait for every store of `complete` to reach the cache.
  template <class Eq, class Claim, class Complete>
  std::pair<std::uint32_t, bool> find_or_insert(std::uint64_t hash, Eq&& eq, Claim&& claim,
                                                Complete&& complete) {
    Shard& s = shards_[shard_of(hash)];
    for (unsigned waits = 0;; ++waits) {
      std::unique_lock lock(s.mu);
      if (auto hit = s.live.load(std::memory_order_relaxed)->find(hash, eq)) return {*hit, false};
      const Room room = s.room_for_one();
      if (room == Room::Ready) {
        const std::uint32_t v = claim();
        s.table->place(hash, v);
        if (s.growing) s.log.push_back({hash, v});  // within its reserved capacity
        complete(v);
        s.count.store(s.entries() + 1, std::memory_order_release);
        return {v, true};
      }
      if (room == Room::Grow) {
        s.grow_unlocked(lock);
        continue;
      }
      lock.unlock();
      SpinLock::backoff(waits);  // another thread's growth is behind
    }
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
  static constexpr std::size_t kFirstGroups = 2;

  struct Entry {  // an insertion logged during a growth
    std::uint64_t hash;
    std::uint32_t value;
  };

  // Seven entries and their control bytes fill one cache line, so the probe
  // that finds no entry and the insertion that follows touch the same line.
  // An entry keeps the low 32 hash bits, which pick its group; with the seven
  // tag bits of its control byte that is all a growth needs to place it again.
  static constexpr unsigned kGroupWidth = 7;
  struct alignas(64) Group {
    std::atomic<std::uint8_t> ctrl[kGroupWidth + 1];  // the last one stays empty
    std::uint32_t hash_lo[kGroupWidth];
    std::uint32_t value[kGroupWidth];
  };
  static_assert(sizeof(Group) == 64);

  // Fixed capacity; filled only under the shard's lock. A group's entries are
  // filled in order and a full group overflows into the next one, so a probe
  // stops at the first empty control byte. A table owns its groups, except a
  // shard's first one, whose groups live inside the shard.
  struct Table {
    explicit Table(std::size_t group_count)
        : mask(group_count - 1),
          owned(std::make_unique<Group[]>(group_count)),
          groups(owned.get()) {}
    Table(std::size_t group_count, Group* storage) : mask(group_count - 1), groups(storage) {}
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    std::size_t capacity() const { return (mask + 1) * kGroupWidth; }

    // The high bit marks a full slot; the other seven are the top hash bits.
    static std::uint8_t tag(std::uint64_t h) {
      return static_cast<std::uint8_t>(0x80u | (h >> (64 - kTagBits)));
    }

    template <class Eq>
    std::optional<std::uint32_t> find(std::uint64_t h, Eq& eq) const {
      const std::uint8_t t = tag(h);
      const auto lo = static_cast<std::uint32_t>(h);
      for (std::size_t g = lo & mask;; g = (g + 1) & mask) {
        const Group& gr = groups[g];
        for (unsigned j = 0; j < kGroupWidth; ++j) {
          const std::uint8_t c = gr.ctrl[j].load(std::memory_order_acquire);
          if (c == kEmpty) return std::nullopt;
          if (c == t && gr.hash_lo[j] == lo && eq(gr.value[j])) return gr.value[j];
        }
      }
    }
    bool holds(std::uint64_t h, std::uint32_t v) const {
      const auto lo = static_cast<std::uint32_t>(h);
      for (std::size_t g = lo & mask;; g = (g + 1) & mask) {
        const Group& gr = groups[g];
        for (unsigned j = 0; j < kGroupWidth; ++j) {
          if (gr.ctrl[j].load(std::memory_order_relaxed) == kEmpty) return false;
          if (gr.hash_lo[j] == lo && gr.value[j] == v) return true;
        }
      }
    }
    void place(std::uint64_t h, std::uint32_t v) {
      place_raw(tag(h), static_cast<std::uint32_t>(h), v);
    }
    void place_raw(std::uint8_t t, std::uint32_t lo, std::uint32_t v) {
      for (std::size_t g = lo & mask;; g = (g + 1) & mask) {
        Group& gr = groups[g];
        for (unsigned j = 0; j < kGroupWidth; ++j) {
          if (gr.ctrl[j].load(std::memory_order_relaxed) != kEmpty) continue;
          gr.hash_lo[j] = lo;
          gr.value[j] = v;
          gr.ctrl[j].store(t, std::memory_order_release);
          return;
        }
      }
    }

    std::size_t mask;  // of the group count
    std::unique_ptr<Group[]> owned;
    Group* groups;
    std::unique_ptr<Table> replaced;  // still read by lookups that started before the swap
  };

  enum class Room { Ready, Grow, Wait };

  // Tables from this capacity on grow while inserts go on: the rehash of a
  // large table takes long enough that every thread would otherwise queue on
  // the shard's lock behind it.
  static constexpr std::size_t kConcurrentGrowth = 4096;

  struct Shard {
    // Read by every lookup: kept off the line the writers dirty.
    alignas(64) std::atomic<const Table*> live{&first};
    alignas(64) SpinLock mu;
    // The live table: `first` until the shard outgrows it, then an owned one.
    // Most pools are small and short-lived, and each of their shards holds a
    // handful of entries: those fit in `first`, which costs no allocation.
    Table* table = &first;
    std::unique_ptr<Table> grown_table;  // owns `table` once it is not `first`
    Group first_groups[kFirstGroups];
    Table first{kFirstGroups, first_groups};
    // Entries: written only under the lock, read without it. An entry is
    // placed and completed within one hold of the lock, so under the lock this
    // is also the number of entries in `table` (and in a table being grown,
    // once its log is added).
    std::atomic<std::size_t> count{0};
    std::size_t entries() const { return count.load(std::memory_order_relaxed); }
    bool growing = false;
    std::vector<Entry> log;  // entries placed in `table` while a bigger one is built

    // Under the lock. Ready: `table` has room for one more entry at a load of
    // at most 7/8, so probes always meet an empty slot. Grow: the caller is to
    // build a bigger table. Wait: another thread is building one and the
    // current table is full. Small tables grow right here; a failed
    // allocation throws std::bad_alloc with the shard unchanged.
    Room room_for_one() {
      const std::size_t used = entries();
      const bool fits = (used + 1) * 8 <= table->capacity() * 7;
      if (growing) return fits && log.size() < log.capacity() ? Room::Ready : Room::Wait;
      if (table->capacity() >= kConcurrentGrowth)
        return (used + 1) * 4 <= table->capacity() * 3 ? Room::Ready : Room::Grow;
      if (fits) return Room::Ready;
      auto grown = std::make_unique<Table>(2 * (table->mask + 1));
      copy_entries(*table, *grown);
      publish(std::move(grown));
      return Room::Ready;
    }

    // Builds a table of twice the capacity with `lock` released, while other
    // threads go on inserting into the current one (up to 7/8 of it; each such
    // insert is logged), then adds the logged entries and publishes it. On
    // return `lock` is held again; on std::bad_alloc the shard is unchanged.
    void grow_unlocked(std::unique_lock<SpinLock>& lock) {
      log.clear();
      log.reserve(table->capacity() / 8 + 1);
      growing = true;
      const Table& old = *table;  // kept alive: only this thread replaces it
      lock.unlock();
      struct Relock {
        Shard& s;
        std::unique_lock<SpinLock>& lock;
        ~Relock() {
          if (!lock.owns_lock()) lock.lock();
          s.growing = false;
          s.log.clear();
        }
      } relock{*this, lock};
      auto grown = std::make_unique<Table>(2 * (old.mask + 1));
      copy_entries(old, *grown);
      lock.lock();
      for (const Entry& e : log)
        if (!grown->holds(e.hash, e.value)) grown->place(e.hash, e.value);
      publish(std::move(grown));
    }

    static void copy_entries(const Table& from, Table& to) {
      for (std::size_t g = 0; g <= from.mask; ++g) {
        const Group& gr = from.groups[g];
        for (unsigned j = 0; j < kGroupWidth; ++j) {
          const std::uint8_t c = gr.ctrl[j].load(std::memory_order_acquire);
          if (c == kEmpty) break;
          to.place_raw(c, gr.hash_lo[j], gr.value[j]);
        }
      }
    }

    // `first` stays readable as long as the shard, so it needs no keeping.
    void publish(std::unique_ptr<Table> grown) {
      grown->replaced = std::move(grown_table);
      grown_table = std::move(grown);
      table = grown_table.get();
      live.store(table, std::memory_order_release);
    }
  };

  unsigned shard_bits_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace vortanix::detail
