/*
 * Maps an error's kind to its code and builds the display text: the code in brackets, the message,
 * then the byte span if there is one.
 */
#include "core/parse/parse_error.hpp"

#include <fmt/format.h>

namespace vortanix {

namespace {
constexpr ErrorRow kRows[] = {
    {"E-PARSE-001", ""},
    {"E-PARSE-002", ""},
    {"E-PARSE-003", ""},
    {"E-PARSE-004", ""},
};
}  // namespace

std::span<const ErrorRow> ErrorTraits<ExprParseError>::rows() {
  return table_of<ExprParseError>(kRows);
}

std::string_view ExprParseError::code() const {
  // Kinds start at 1 and rows at 0; this test keeps the index in bounds.
  if (kind < 1 || kind > 4) return kRows[2].code;
  return kRows[kind - 1].code;
}

std::string ExprParseError::display() const {
  std::string out = fmt::format("[{}] {}", code(), text);
  if (span) out += fmt::format(" (bytes {}\u2013{})", span->first, span->second);
  return out;
}

}  // namespace vortanix
