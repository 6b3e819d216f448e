#pragma once
// An insertion-ordered value store: a value's bits are its position. One
// engine owns each table (ValueTables) and it dies with that engine. The lock
// covers one lookup or one insertion, for primitives called from several
// threads. A position intern never gave is an internal fault that changes
// nothing; an insertion that throws (an allocation failure midway) marks the
// table as failed, because its state can no longer be trusted, and every
// later use is an internal fault instead of an answer from it.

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
  InternTable(const InternTable&) = delete;
  InternTable& operator=(const InternTable&) = delete;

  Value intern(T item) {
    std::lock_guard lock(mutex_);
    check_usable();
    failed_ = true;  // until the insertion has returned
    auto [it, inserted] = set_.insert(std::move(item));
    failed_ = false;
    return Value(static_cast<std::uint64_t>(it - set_.begin()));
  }

  T get(Value v) {
    std::lock_guard lock(mutex_);
    check_usable();
    if (v.bits >= set_.size())
      engine_fault(fmt::format("{} has no entry at index {}", what_, v.bits));
    return T(*set_.nth(static_cast<std::size_t>(v.bits)));
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return set_.size();
  }

  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  void check_usable() const {
    if (failed_) engine_fault(fmt::format("{} is unusable after a failed insertion", what_));
  }

  struct Hash {
    std::size_t operator()(const T& x) const { return x.hash(); }
  };
  const char* what_;
  std::mutex mutex_;
  bool failed_ = false;
  tsl::ordered_set<T, Hash, std::equal_to<T>, std::allocator<T>, std::deque<T>> set_;
};

}  // namespace trellune
