#pragma once
// The one error of the expression text parser: a kind (1 to 4, which picks the
// code), a message and, where one applies, the byte span of the input at fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/kernel/errors.hpp"

namespace vortanix {

struct ExprParseError {
  // Kinds: 1 unreadable character or literal, 2 syntax, 3 unknown function,
  // 4 nesting limit.
  std::uint8_t kind = 2;
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> span;

  // "E-PARSE-001" .. "E-PARSE-004"; a kind outside 1..4 shows as "E-PARSE-003".
  std::string_view code() const;
  std::string message() const { return text; }
  std::optional<std::string_view> remediation() const { return std::nullopt; }
  // "[E-PARSE-002] empty expression (bytes 0–0)".
  std::string display() const;
  friend bool operator==(const ExprParseError&, const ExprParseError&) = default;
};

// Four alternatives: the kinds 1..4.
VX_ERROR_TRAITS(ExprParseError, "parse", ParseError,
                static constexpr std::size_t alternatives = 4;);

}  // namespace vortanix
