#pragma once
// The engine's untagged 64-bit value word. Its meaning is decided by the
// sort of the column, variable or argument that holds it.

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <functional>

namespace trellune {

struct Value {
  std::uint64_t bits = 0;

  constexpr Value() = default;
  constexpr explicit Value(std::uint64_t b) : bits(b) {}

  static constexpr Value from_i64(std::int64_t v) { return Value(static_cast<std::uint64_t>(v)); }
  constexpr std::int64_t as_i64() const { return static_cast<std::int64_t>(bits); }

  static constexpr Value from_f64(double d) { return Value(std::bit_cast<std::uint64_t>(d)); }
  constexpr double as_f64() const { return std::bit_cast<double>(bits); }

  static constexpr Value from_bool(bool b) { return Value(b ? 1 : 0); }
  constexpr bool as_bool() const { return bits != 0; }

  static constexpr Value unit() { return Value(0); }

  friend constexpr bool operator==(Value, Value) = default;
};

}  // namespace trellune

template <>
struct std::hash<trellune::Value> {
  std::size_t operator()(trellune::Value v) const noexcept {
    // One multiplication, as for every key of the engine.
    return static_cast<std::size_t>(v.bits * 0x9E3779B97F4A7C15ull);
  }
};

template <>
struct fmt::formatter<trellune::Value> : fmt::formatter<std::string_view> {
  auto format(trellune::Value v, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "Value {{ bits: {} }}", v.bits);
  }
};
