#pragma once
// A sharded concurrent hash index from a 64-bit hash plus a caller-supplied
// key equality to a 32-bit value. Each shard is one reader-writer lock over
// one open-addressing table whose control bytes hold the top seven hash bits;
// the shard is picked from the hash bits just below those seven, so the two
// choices stay independent. The index stores no keys: the caller's equality
// compares a candidate against the key behind a stored value (the pool keeps
// every node in its store anyway).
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

// A reader-writer lock whose readers count themselves on one of several
// cache lines (picked per thread), so that concurrent readers of one shard do
// not bounce a shared counter between cores. A writer announces itself, then
// waits for every reader line to drain; readers that see it back off.
class ShardLock {
 public:
  static constexpr unsigned kReaderLines = 8;

  void lock_shared() {
    std::atomic<std::uint32_t>& mine = readers_[reader_line()].count;
    for (;;) {
      mine.fetch_add(1, std::memory_order_seq_cst);
      if (writer_.load(std::memory_order_seq_cst) == 0) return;
      mine.fetch_sub(1, std::memory_order_release);
      for (unsigned spins = 0; writer_.load(std::memory_order_acquire) != 0; ++spins)
        backoff(spins);
    }
  }
  void unlock_shared() { readers_[reader_line()].count.fetch_sub(1, std::memory_order_release); }

  void lock() {
    writers_.lock();
    writer_.store(1, std::memory_order_seq_cst);
    for (auto& r : readers_)
      for (unsigned spins = 0; r.count.load(std::memory_order_seq_cst) != 0; ++spins)
        backoff(spins);
  }
  void unlock() {
    writer_.store(0, std::memory_order_release);
    writers_.unlock();
  }

 private:
  static unsigned reader_line() {
    static std::atomic<unsigned> next{0};
    thread_local const unsigned line = next.fetch_add(1, std::memory_order_relaxed) % kReaderLines;
    return line;
  }
  static void backoff(unsigned spins) {
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  struct alignas(64) ReaderLine {
    std::atomic<std::uint32_t> count{0};
  };
  ReaderLine readers_[kReaderLines];
  alignas(64) std::atomic<std::uint32_t> writer_{0};
  std::mutex writers_;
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

  // Probe under the shared lock.
  template <class Eq>
  std::optional<std::uint32_t> find(std::uint64_t hash, Eq&& eq) const {
    Shard& s = shards_[shard_of(hash)];
    s.mu.lock_shared();
    struct Release {
      ShardLock& mu;
      ~Release() { mu.unlock_shared(); }
    } release{s.mu};
    return s.table.find(hash, eq);
  }

  // Under the exclusive lock: the existing value for an equal key, or the
  // value `make()` returns, inserted. `make` runs with the lock held.
  template <class Eq, class Make>
  std::pair<std::uint32_t, bool> find_or_insert(std::uint64_t hash, Eq&& eq, Make&& make) {
    Shard& s = shards_[shard_of(hash)];
    std::unique_lock lock(s.mu);
    if (auto hit = s.table.find(hash, eq)) return {*hit, false};
    const std::uint32_t v = make();
    s.table.insert(hash, v);
    return {v, true};
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (unsigned i = 0; i < shard_count(); ++i) {
      shards_[i].mu.lock_shared();
      n += shards_[i].table.size;
      shards_[i].mu.unlock_shared();
    }
    return n;
  }

 private:
  static constexpr unsigned kTagBits = 7;
  static constexpr std::uint8_t kEmpty = 0x80;

  struct Table {
    struct Entry {
      std::uint64_t hash;
      std::uint32_t value;
    };
    std::vector<std::uint8_t> ctrl;  // kEmpty or the seven-bit tag
    std::vector<Entry> entries;      // hash and value side by side: one miss per match
    std::size_t size = 0;

    static std::uint8_t tag(std::uint64_t h) {
      return static_cast<std::uint8_t>(h >> (64 - kTagBits));
    }

    template <class Eq>
    std::optional<std::uint32_t> find(std::uint64_t h, Eq& eq) const {
      if (ctrl.empty()) return std::nullopt;
      const std::size_t mask = ctrl.size() - 1;
      const std::uint8_t t = tag(h);
      for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const std::uint8_t c = ctrl[i];
        if (c == kEmpty) return std::nullopt;
        if (c == t && entries[i].hash == h && eq(entries[i].value)) return entries[i].value;
      }
    }
    void place(std::uint64_t h, std::uint32_t v) {
      const std::size_t mask = ctrl.size() - 1;
      std::size_t i = h & mask;
      while (ctrl[i] != kEmpty) i = (i + 1) & mask;
      ctrl[i] = tag(h);
      entries[i] = {h, v};
    }
    void insert(std::uint64_t h, std::uint32_t v) {
      // Keep the load at or below 7/8 so probes always meet an empty slot.
      if ((size + 1) * 8 > ctrl.size() * 7) grow();
      place(h, v);
      ++size;
    }
    void grow() {
      const std::size_t cap = ctrl.empty() ? 16 : ctrl.size() * 2;
      std::vector<std::uint8_t> old_ctrl(cap, kEmpty);
      std::vector<Entry> old_entries(cap);
      old_ctrl.swap(ctrl);
      old_entries.swap(entries);
      for (std::size_t i = 0; i < old_ctrl.size(); ++i)
        if (old_ctrl[i] != kEmpty) place(old_entries[i].hash, old_entries[i].value);
    }
  };

  struct alignas(64) Shard {
    mutable ShardLock mu;
    Table table;
  };

  unsigned shard_bits_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace vortanix::detail
