/*
 * Bounds-checked lookups into the error tables, which call internal_fault before an index could
 * read past the end, and the report built from one row.
 */
#include "core/kernel/errors.hpp"

#include <fmt/format.h>

#include "core/kernel/fault.hpp"

namespace vortanix {

const ErrorRow& error_row(std::span<const ErrorRow> rows, std::size_t index) {
  if (index >= rows.size()) internal_fault("error variant without a code table row");
  return rows[index];
}

std::string prefixed_text(std::span<const std::string_view> prefixes, std::size_t index,
                          std::string_view text) {
  if (index >= prefixes.size()) internal_fault("error kind out of range");
  return fmt::format("{}{}", prefixes[index], text);
}

ErrorReport report_from_row(const ErrorRow& row, std::string message) {
  ErrorReport out{std::string(row.code), std::move(message), std::nullopt};
  // An empty remediation leaves the field as nullopt, so callers can test for advice by presence
  // alone.
  if (auto rem = row.remediation_or_none()) out.remediation = std::string(*rem);
  return out;
}

}  // namespace vortanix
