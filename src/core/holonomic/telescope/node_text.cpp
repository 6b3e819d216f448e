/*
 * Builds the expression texts for refusal messages: either the full display of a node or its kind
 * with the ids of its children.
 */
#include "core/holonomic/telescope/node_text.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "core/kernel/display.hpp"

namespace vortanix::telescope_text {

namespace {
// Indexed by the numeric value of NodeKind, so the order must follow that enumeration; a value
// past the end prints as "Node".
constexpr std::string_view kKindNames[] = {
    "Symbol", "Integer",   "Rational",  "Float",  "Add",    "Mul",  "Pow",
    "Func",   "Piecewise", "Predicate", "Forall", "Exists", "BigO", "RootSum"};
}  // namespace

std::string text_of(const ExprPool& pool, ExprId e) { return ExprDisplay{pool, e}.to_string(); }

std::string node_debug(const ExprPool& pool, ExprId e) {
  const auto kind = static_cast<std::size_t>(pool.kind(e));
  const std::string_view name = kind < std::size(kKindNames) ? kKindNames[kind] : "Node";
  std::string fields;
  for (ExprId c : pool.children(e)) fields += fmt::format("{}{}", fields.empty() ? "" : ", ", c);
  // Symbols and floats show their displayed text in place of child ids.
  if (pool.kind(e) == NodeKind::Symbol || pool.kind(e) == NodeKind::Float)
    fields = text_of(pool, e);
  return fmt::format("{} {{ {} }}", name, fields);
}

}  // namespace vortanix::telescope_text
