#pragma once
// The operand list stored in a node: up to four ids inline, longer lists on
// the heap. Most nodes have two or three operands, so most nodes cost no
// allocation of their own: the list a constructor built is copied in and
// freed at once, and the thread's allocator cache hands its memory straight
// to the next node. The list is fixed once built; it reads like a vector.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

#include "core/kernel/fault.hpp"

namespace vortanix {

using ExprId = std::uint32_t;

class OperandList {
 public:
  OperandList() noexcept : inline_{} {}
  explicit OperandList(std::span<const ExprId> ids) { assign(ids); }
  OperandList(const std::vector<ExprId>& ids) { assign(ids); }  // NOLINT: built from a vector
  OperandList(std::initializer_list<ExprId> ids) { assign({ids.begin(), ids.size()}); }
  OperandList(const OperandList& o) { assign(o.span()); }
  OperandList(OperandList&& o) noexcept { take(o); }
  OperandList& operator=(const OperandList& o) {
    if (this != &o) *this = OperandList(o);
    return *this;
  }
  OperandList& operator=(OperandList&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ~OperandList() { release(); }

  const ExprId* data() const { return on_heap() ? heap_ : inline_; }
  const ExprId* begin() const { return data(); }
  const ExprId* end() const { return data() + size_; }
  std::reverse_iterator<const ExprId*> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const ExprId*> rend() const { return std::reverse_iterator(begin()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ExprId operator[](std::size_t i) const { return data()[i]; }
  ExprId front() const { return data()[0]; }
  ExprId back() const { return data()[size_ - 1]; }
  // Only from a named list: the ids of a temporary die with it.
  std::span<const ExprId> span() const& { return {data(), size_}; }
  std::span<const ExprId> span() const&& = delete;
  operator std::span<const ExprId>() const& { return span(); }  // NOLINT: a list is a span
  operator std::span<const ExprId>() const&& = delete;
  std::vector<ExprId> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const OperandList& a, const OperandList& b) {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  static constexpr std::size_t kInline = 4;

  bool on_heap() const { return size_ > kInline; }
  void assign(std::span<const ExprId> ids) {
    if (ids.size() > UINT32_MAX) support::fault("OperandList: more than 2^32 - 1 operands");
    if (ids.size() > kInline) {
      heap_ = new ExprId[ids.size()];
      std::copy(ids.begin(), ids.end(), heap_);
    } else {
      std::copy(ids.begin(), ids.end(), inline_);
    }
    size_ = static_cast<std::uint32_t>(ids.size());
  }
  // Moves o's ids here (a heap list by its pointer) and leaves o empty.
  void take(OperandList& o) noexcept {
    size_ = o.size_;
    if (on_heap())
      heap_ = o.heap_;
    else
      std::copy_n(o.inline_, size_, inline_);
    o.size_ = 0;
  }
  void release() {
    if (on_heap()) delete[] heap_;
    size_ = 0;
  }

  std::uint32_t size_ = 0;
  union {
    ExprId inline_[kInline];
    ExprId* heap_;
  };
};

}  // namespace vortanix
