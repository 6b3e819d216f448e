#pragma once
// The read side's vocabulary: interned function heads and allocation-free id
// lists. Pool nodes never move once appended, so a span into a node's storage
// stays valid for the pool's whole life, also while other threads intern.
#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "support/fault.hpp"
#include "support/interner.hpp"

namespace vortanix {

using ExprId = std::uint32_t;

// The head of a function node: a handle of the process-wide interner, so equal
// names are equal ids in every pool and on every thread.
class FunctionId {
 public:
  constexpr FunctionId() = default;  // the empty name
  explicit FunctionId(std::string_view name) : raw_(support::intern(name)) {}
  static constexpr FunctionId from_raw(std::uint32_t raw) {
    FunctionId f;
    f.raw_ = raw;
    return f;
  }
  constexpr std::uint32_t raw() const { return raw_; }
  std::string_view name() const { return support::interned_text(raw_); }
  friend constexpr bool operator==(FunctionId, FunctionId) = default;
  friend constexpr auto operator<=>(FunctionId, FunctionId) = default;

 private:
  std::uint32_t raw_ = 0;
};

// Heads the engine itself tests for. They are interned together on first use,
// so their ids are among the smallest.
namespace fn {
struct WellKnown {
  FunctionId sqrt, exp, log, sin, cos, re, im, arg, conjugate;
};
const WellKnown& well_known();
inline FunctionId sqrt() { return well_known().sqrt; }
inline FunctionId exp() { return well_known().exp; }
inline FunctionId log() { return well_known().log; }
inline FunctionId sin() { return well_known().sin; }
inline FunctionId cos() { return well_known().cos; }
inline FunctionId re() { return well_known().re; }
inline FunctionId im() { return well_known().im; }
inline FunctionId arg() { return well_known().arg; }
inline FunctionId conjugate() { return well_known().conjugate; }
}  // namespace fn

// The ids of a child list: a span into the node when its ids are stored
// together, else up to three ids held inline. Reading it never allocates.
// A span can be taken only from a named list, since inline ids die with it:
// its iterators are random-access but not contiguous, so no span is built
// from a temporary list through them either.
class IdList {
 public:
  class Iter {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ExprId;
    using difference_type = std::ptrdiff_t;
    using pointer = const ExprId*;
    using reference = const ExprId&;

    Iter() = default;
    explicit Iter(const ExprId* p) : p_(p) {}
    reference operator*() const { return *p_; }
    pointer operator->() const { return p_; }
    reference operator[](difference_type n) const { return p_[n]; }
    Iter& operator++() {
      ++p_;
      return *this;
    }
    Iter operator++(int) { return Iter(p_++); }
    Iter& operator--() {
      --p_;
      return *this;
    }
    Iter operator--(int) { return Iter(p_--); }
    Iter& operator+=(difference_type n) {
      p_ += n;
      return *this;
    }
    Iter& operator-=(difference_type n) {
      p_ -= n;
      return *this;
    }
    friend Iter operator+(Iter i, difference_type n) { return i += n; }
    friend Iter operator+(difference_type n, Iter i) { return i += n; }
    friend Iter operator-(Iter i, difference_type n) { return i -= n; }
    friend difference_type operator-(Iter a, Iter b) { return a.p_ - b.p_; }
    friend bool operator==(Iter, Iter) = default;
    friend auto operator<=>(Iter, Iter) = default;

   private:
    const ExprId* p_ = nullptr;
  };

  IdList() = default;
  explicit IdList(std::span<const ExprId> ids) : data_(ids.data()), size_(ids.size()) {}
  // At most three ids.
  IdList(std::initializer_list<ExprId> ids) : size_(ids.size()) {
    if (size_ > kInline) support::fault("IdList: more than three inline ids");
    std::copy_n(ids.begin(), size_, small_.begin());
  }

  Iter begin() const { return Iter(data()); }
  Iter end() const { return Iter(data() + size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ExprId operator[](std::size_t i) const { return data()[i]; }
  std::span<const ExprId> span() const& { return {data(), size_}; }
  std::span<const ExprId> span() const&& = delete;
  operator std::span<const ExprId>() const& { return span(); }  // NOLINT: a list is a span
  operator std::span<const ExprId>() const&& = delete;

 private:
  static constexpr std::size_t kInline = 3;
  const ExprId* data() const { return data_ != nullptr ? data_ : small_.data(); }

  const ExprId* data_ = nullptr;  // null: the ids are in small_
  std::size_t size_ = 0;
  std::array<ExprId, kInline> small_{};
};

// What as_add and as_mul answer: the operand ids of a node of that kind, or
// nothing. It owns nothing (the ids are the pool's, valid for its life) and
// hands its span out by value, so `for (ExprId t : *pool.as_add(id))` loops
// over a span the loop itself holds. No member gives a reference or pointer
// into a temporary view: `&*pool.as_add(id)` and binding `*pool.as_add(id)` to
// a non-const reference do not compile.
class OperandView {
  struct Arrow {
    std::span<const ExprId> ids;
    const std::span<const ExprId>* operator->() const { return &ids; }
  };

 public:
  constexpr OperandView() = default;  // nothing
  constexpr explicit OperandView(std::span<const ExprId> ids) : ids_(ids), engaged_(true) {}

  constexpr explicit operator bool() const { return engaged_; }
  constexpr bool has_value() const { return engaged_; }
  std::span<const ExprId> operator*() const { return value(); }
  std::span<const ExprId> value() const { return checked(); }
  // A named view points into itself; a temporary one answers through a copy
  // of its span that lives to the end of the expression.
  const std::span<const ExprId>* operator->() const& { return &checked(); }
  Arrow operator->() const&& { return {checked()}; }
  // For code that keeps the answer as an optional span.
  operator std::optional<std::span<const ExprId>>() const {  // NOLINT: same answer
    if (!engaged_) return std::nullopt;
    return ids_;
  }

 private:
  const std::span<const ExprId>& checked() const {
    if (!engaged_) [[unlikely]]
      fault_empty();
    return ids_;
  }
  [[noreturn]] static void fault_empty();

  std::span<const ExprId> ids_;
  bool engaged_ = false;
};

}  // namespace vortanix
