#pragma once
// The process-wide insertion-ordered store behind BigIntTable and
// BigRatTable: a value's bits are its position. The lock covers one lookup
// or one insertion. A failure while it is held (a position intern never
// gave, an allocation failure mid-insertion) marks the table as failed: the
// state that produced it cannot be trusted, so every later use is an internal fault
// rather than an answer from a table that may be inconsistent.

#include <fmt/format.h>

#include <cstddef>
#include <deque>
#include <mutex>

#include "trellune/sort/value.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/ordered_map.hpp"

namespace trellune {

template <class T>
class InternTable {
 public:
  explicit InternTable(const char* what) : what_(what) {}

  Value intern(T item) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = set_.insert(std::move(item));
    return Value(static_cast<std::uint64_t>(it - set_.begin()));
  }

  T get(Value v) {
    std::lock_guard lock(mutex_);
    if (v.bits >= set_.size())
      engine_fault(fmt::format("{} has no entry at index {}", what_, v.bits));
    return T(*set_.nth(static_cast<std::size_t>(v.bits)));
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return set_.size();
  }

 private:
  struct Hash {
    std::size_t operator()(const T& x) const { return x.hash(); }
  };
  const char* what_;
  std::mutex mutex_;
  tsl::ordered_set<T, Hash, std::equal_to<T>, std::allocator<T>, std::deque<T>> set_;
};

}  // namespace trellune
