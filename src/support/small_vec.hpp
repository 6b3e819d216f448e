#pragma once
// A vector of trivially copyable items that keeps its first N items inside
// the object, so short lists need no allocation: the engine's offset lists
// and input tuples, and the operand lists of pool nodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "support/fault.hpp"

namespace support {

template <class T, std::size_t N>
class SmallVec {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(N > 0);

 public:
  SmallVec() = default;
  explicit SmallVec(std::span<const T> items) { assign(items); }
  SmallVec(std::initializer_list<T> items) { assign(std::span<const T>(items.begin(), items.size())); }
  SmallVec(const std::vector<T>& items) { assign(items); }  // NOLINT: a vector converts
  SmallVec(const SmallVec& o) { assign(o.span()); }
  SmallVec(SmallVec&& o) noexcept { steal(o); }
  SmallVec& operator=(const SmallVec& o) {
    if (this != &o) assign(o.span());
    return *this;
  }
  SmallVec& operator=(SmallVec&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  ~SmallVec() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool spilled() const { return cap_ > N; }
  T* data() { return spilled() ? heap_ : std::launder(reinterpret_cast<T*>(inline_)); }
  const T* data() const {
    return spilled() ? heap_ : std::launder(reinterpret_cast<const T*>(inline_));
  }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }
  const T& front() const { return data()[0]; }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator(begin()); }
  // Only of a named vector: the items of a temporary die with it.
  std::span<const T> span() const& { return {data(), size_}; }
  std::span<const T> span() const&& = delete;
  std::span<T> span() & { return {data(), size_}; }
  operator std::span<const T>() const& { return span(); }  // NOLINT: a vector is a span
  operator std::span<const T>() const&& = delete;
  std::vector<T> to_vector() const { return {begin(), end()}; }

  void push_back(T item) {
    if (size_ == cap_) grow(static_cast<std::size_t>(cap_) * 2);
    data()[size_++] = item;
  }
  void assign(std::span<const T> items) {
    if (items.size() > cap_) {
      // `items` may live in our own storage only when it fits already.
      grow_discard(items.size());
    }
    if (!items.empty()) std::memmove(data(), items.data(), items.size() * sizeof(T));
    size_ = static_cast<std::uint32_t>(items.size());
  }
  void clear() { size_ = 0; }
  // Drops a spilled buffer too.
  void reset() {
    release();
    size_ = 0;
    cap_ = N;
  }

  friend bool operator==(const SmallVec& a, const SmallVec& b) {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  void release() {
    if (spilled()) std::allocator<T>().deallocate(heap_, cap_);
  }
  void steal(SmallVec& o) {
    size_ = o.size_;
    cap_ = o.cap_;
    if (o.spilled()) {
      heap_ = o.heap_;
    } else {
      std::memcpy(inline_, o.inline_, sizeof(T) * o.size_);
    }
    o.size_ = 0;
    o.cap_ = N;
  }
  void grow(std::size_t want) {
    if (want > 0xFFFFFFFFu) fault("SmallVec: length beyond 32 bits");
    T* fresh = std::allocator<T>().allocate(want);
    std::memcpy(fresh, data(), sizeof(T) * size_);
    release();
    heap_ = fresh;
    cap_ = static_cast<std::uint32_t>(want);
  }
  void grow_discard(std::size_t want) {
    if (want > 0xFFFFFFFFu) fault("SmallVec: length beyond 32 bits");
    T* fresh = std::allocator<T>().allocate(want);
    release();
    heap_ = fresh;
    cap_ = static_cast<std::uint32_t>(want);
  }

  // Raw room: T may have a non-trivial default constructor (Value does).
  union {
    alignas(T) std::byte inline_[sizeof(T) * N];
    T* heap_ = nullptr;  // set so that no read of the union meets unset bytes
  };
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = N;
};

}  // namespace support
