#pragma once
// Tokens of the expression text parser and the tokenizer that makes them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse/parse_error.hpp"

namespace vortanix::parse {

enum class TokenKind : std::uint8_t {
  Num,
  Ident,
  Plus,
  Minus,
  Star,
  Slash,
  Caret,
  StarStar,
  LParen,
  RParen,
  Comma,
  Eof,
};

struct Token {
  TokenKind kind;
  std::string text;   // Num and Ident only
  std::size_t start;  // byte offset in the input; the input length for Eof
  friend bool operator==(const Token&, const Token&) = default;
};

std::string_view token_kind_name(TokenKind k);
// Num("3.5"), Ident("x"), Plus, Eof ...
std::string token_debug(const Token& t);

// All tokens of `text`, ending with exactly one Eof; a byte that starts no
// token is a kind-1 error spanning it.
std::expected<std::vector<Token>, ExprParseError> tokenize(std::string_view text);

}  // namespace vortanix::parse
