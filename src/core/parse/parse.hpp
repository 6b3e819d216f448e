#pragma once
// The expression text parser: infix text such as "2*x^2 + sin(y)/3" into
// nodes of a pool, by precedence climbing over the tokens of token.hpp.
// Nothing is folded: "a - b" is the sum of a and (-1)*b, "a/b" the product of
// a and b^(-1).
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/parse/parse_error.hpp"
#include "core/parse/token.hpp"

namespace vortanix::parse {

// Name text to node: read for every identifier, extended with each new symbol.
using NameTable = std::unordered_map<std::string, ExprId>;

// Active calls of parse_expr_bp allowed at once.
inline constexpr unsigned kMaxNesting = 2048;

// The 49 function names a call may use, in their fixed order.
std::span<const std::string_view> known_functions();
// The primitive whose reciprocal a name denotes: sec -> cos, csc -> sin,
// cot -> tan, sech -> cosh, csch -> sinh, coth -> tanh.
std::optional<std::string_view> trig_name(std::string_view name);

struct ParserState {
  std::vector<Token> tokens;  // ends with Eof
  std::size_t position = 0;
  const ExprPool& pool;
  NameTable& names;
  unsigned depth = 0;  // active calls of parse_expr_bp
};

// The whole text as one expression. Nodes interned and names added before a
// failure stay in the pool and the table.
std::expected<ExprId, ExprParseError> parse(std::string_view text, const ExprPool& pool,
                                            NameTable& names);

// Precedence climbing from the current token: sums bind at 10, products at
// 20, unary signs at 25 and powers at 29 on their right.
std::expected<ExprId, ExprParseError> parse_expr_bp(ParserState& st, unsigned min_bp);
// The operand that starts with `t`, the token just taken.
std::expected<ExprId, ExprParseError> parse_atom(ParserState& st, const Token& t);
// Takes the current token, which must be RParen.
std::expected<void, ExprParseError> expect_token(ParserState& st);

}  // namespace vortanix::parse
