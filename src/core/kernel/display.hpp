#pragma once
// The plain one-line text of an expression (fully parenthesised sums,
// products and relations), used by str/repr, error messages and derivation
// texts, and the field-by-field diagnostic form of a node.
#include <fmt/core.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vortanix {

// The printed text repeats a shared subexpression at each occurrence, so a
// small DAG can stand for an astronomically large text: beyond this many
// nodes of the printed tree nothing is rendered.
inline constexpr std::uint64_t kMaxDisplayTreeSize = std::uint64_t{1} << 24;

// The error of the size check that runs before rendering; it belongs to the
// family of expressions too big to walk.
struct DisplayTooLarge {
  std::uint64_t tree_size;  // saturates at 2^64 - 1
  std::uint64_t limit;
  std::string_view code() const { return "E-DEPTH-001"; }
  std::string message() const;
  std::string_view remediation() const;
  friend bool operator==(const DisplayTooLarge&, const DisplayTooLarge&) = default;
};

// Its rows are the depth family's.
VX_ERROR_TRAITS(DisplayTooLarge, "depth", DepthLimitError);

std::expected<void, DisplayTooLarge> check_display_size(const ExprPool& pool, ExprId id);
// The plain text, or the error when the printed tree is too large.
std::expected<std::string, DisplayTooLarge> checked_plain_text(const ExprPool& pool, ExprId id);

// Renders `id` of `pool`; usable with fmt ("{}") or to_string(). No depth
// check: the rendering is iterative. Where the printed tree is too large, the
// text is "<expression too large to render: N nodes>".
struct ExprDisplay {
  const ExprPool& pool;
  ExprId id;

  std::string to_string() const;
  // The plain text, wrapped in parentheses for Rational, Pow, Piecewise,
  // Predicate, Forall, Exists, BigO and RootSum nodes.
  static std::string operand_text(const ExprPool& pool, ExprId id);
};

// Appends the plain text of `id` to `out`, or the too-large text.
void render_plain(const ExprPool& pool, ExprId id, std::string& out);
std::string plain_text(const ExprPool& pool, ExprId id);
// The plain text, or the too-large text once the printed tree passes
// `max_tree` nodes: for messages, where a DAG whose tree is exponential in
// its node count must not be written out.
std::string plain_text_within(const ExprPool& pool, ExprId id, std::uint64_t max_tree);

// "<", "≤", ">", "≥", "=", "≠", "∧", "∨", "¬", "True", "False".
std::string_view predicate_sign(PredicateKind k);

namespace display {
std::string i64_to_string(std::int64_t n);
// "ExprId(7)".
std::string debug_id(ExprId id);
// A text in double quotes with backslash escapes for the quote, the backslash
// and control characters: the value form of every debugging text.
std::string debug_quoted(std::string_view text);
void append_debug_quoted(std::string& out, std::string_view text);
// Symbol { name: "x", domain: Real, commutative: true }, Add([ExprId(0), ...]) ...
std::string debug(const ExprData& node);
// The same form for the node of `id`.
std::string debug(const ExprPool& pool, ExprId id);
}  // namespace display

}  // namespace vortanix

template <>
struct fmt::formatter<vortanix::ExprDisplay> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const vortanix::ExprDisplay& d,
                                       fmt::format_context& ctx) const;
};
