#pragma once
// Interned names of the engine: a 32-bit handle of the process-wide interner.
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/interner.hpp"

namespace trellune {

class EngineSymbol {
 public:
  // The empty name: the absent rule set, a rule without a name of its own.
  constexpr EngineSymbol() = default;
  explicit EngineSymbol(std::string_view text) : id_(support::intern(text)) {}

  static EngineSymbol intern(std::string_view text) { return EngineSymbol(text); }
  static constexpr EngineSymbol from_id(std::uint32_t id) {
    EngineSymbol s;
    s.id_ = id;
    return s;
  }

  std::string_view str() const { return support::interned_text(id_); }
  std::string to_string() const { return std::string(str()); }
  constexpr std::uint32_t id() const { return id_; }
  constexpr bool empty() const { return id_ == 0; }

  // Identity comparison (by handle); compare str() for text order.
  friend constexpr bool operator==(EngineSymbol a, EngineSymbol b) { return a.id_ == b.id_; }
  friend constexpr auto operator<=>(EngineSymbol a, EngineSymbol b) { return a.id_ <=> b.id_; }

 private:
  std::uint32_t id_ = 0;
};

// Number of distinct names interned so far (the empty name included).
inline std::size_t interned_symbol_count() { return support::interned_count(); }

}  // namespace trellune

template <>
struct std::hash<trellune::EngineSymbol> {
  std::size_t operator()(trellune::EngineSymbol s) const noexcept {
    return std::hash<std::uint32_t>{}(s.id());
  }
};

template <>
struct fmt::formatter<trellune::EngineSymbol> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(trellune::EngineSymbol s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(s.str(), ctx);
  }
};
