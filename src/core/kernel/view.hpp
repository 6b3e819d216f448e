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
// A span can be taken only from a named list, since inline ids die with it.
class IdList {
 public:
  IdList() = default;
  explicit IdList(std::span<const ExprId> ids) : data_(ids.data()), size_(ids.size()) {}
  // At most three ids.
  IdList(std::initializer_list<ExprId> ids) : size_(ids.size()) {
    if (size_ > kInline) support::fault("IdList: more than three inline ids");
    std::copy_n(ids.begin(), size_, small_.begin());
  }

  const ExprId* begin() const { return data_ != nullptr ? data_ : small_.data(); }
  const ExprId* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ExprId operator[](std::size_t i) const { return begin()[i]; }
  std::span<const ExprId> span() const& { return {begin(), size_}; }
  std::span<const ExprId> span() const&& = delete;
  operator std::span<const ExprId>() const& { return span(); }  // NOLINT: a list is a span
  operator std::span<const ExprId>() const&& = delete;

 private:
  static constexpr std::size_t kInline = 3;
  const ExprId* data_ = nullptr;  // null: the ids are in small_
  std::size_t size_ = 0;
  std::array<ExprId, kInline> small_{};
};

}  // namespace vortanix
