#pragma once
// Reading the engine's extracted term back into the pool: every opaque leaf
// restored to the node it stood for.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/kernel/pool.hpp"

namespace vortanix::simplify::egraph {

// The first token of `text` after leading white space: a balanced
// parenthesised group (parentheses inside double quotes do not count), or the
// run up to the first white space or ")". Absent when a group is left open.
std::optional<std::pair<std::string_view, std::string_view>> next_token(std::string_view text);

struct ReadBack {
  bool ok = false;
  ExprId id = 0;  // meaningful only when ok
};

// A term is "(Head args)" over the heads Num, Var, Add, Mul, Pow, Sin, Cos,
// Exp, Log, Sqrt and Fn, or a bare signed 64-bit decimal. Anything else, a
// wrong argument count or a leaf name missing from `leaf_ids` fails the whole
// reading. The text is read without recursion, so its nesting cannot exhaust
// the stack.
ReadBack term_text_to_expr(std::string_view text, const ExprPool& pool,
                           const std::unordered_map<std::string, ExprId>& leaf_ids);

// The signed 64-bit value of an optional sign followed by decimal digits.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace vortanix::simplify::egraph
