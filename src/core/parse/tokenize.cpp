/*
 * Splits expression text into tokens in one pass from left to right, and prints tokens for error
 * messages. `tokenize` picks the class of a token from its first bytes and takes as long a run as
 * fits; number_end decides how far a number reaches, not whether it is well formed. Num and Ident
 * hold copies of their text, so the tokens do not depend on the input once made.
 */
#include <fmt/format.h>

#include "core/parse/token.hpp"
#include "support/utf8.hpp"

namespace vortanix::parse {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// `text` between `quote`s, escaped as a literal of that quote: a backslash
// before the quote and the backslash, \t \r \n \0, and \u{hex} for other
// characters that do not print.
std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t c = support::utf8_decode(text, i, len);
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        // Only the quote in use gets a backslash: a double quote inside single quotes does not.
        if (c == static_cast<char32_t>(quote))
          (out += '\\') += quote;
        else if (support::is_unprintable(c))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          support::utf8_append(out, c);
    }
    i += len;
  }
  out += quote;
  return out;
}

// The end of the number starting at `i`: digits, at most one point with its
// digits, then an exponent marker with an optional sign and any digits.
std::size_t number_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  // The marker is taken even when no digits follow, so "2exp(x)" starts with Num("2e"), which the
  // parser then rejects as a malformed literal.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i;
}

// The star is absent because it needs a look at the next byte. Eof can stand for "no match" since
// no byte maps to it.
TokenKind single(char c) {
  switch (c) {
    case '+':
      return TokenKind::Plus;
    case '-':
      return TokenKind::Minus;
    case '/':
      return TokenKind::Slash;
    case '^':
      return TokenKind::Caret;
    case '(':
      return TokenKind::LParen;
    case ')':
      return TokenKind::RParen;
    case ',':
      return TokenKind::Comma;
    default:
      return TokenKind::Eof;  // no one-byte token
  }
}

}  // namespace

std::string_view token_kind_name(TokenKind k) {
  static constexpr std::string_view kNames[] = {"Num",    "Ident",  "Plus",  "Minus",
                                                "Star",   "Slash",  "Caret", "StarStar",
                                                "LParen", "RParen", "Comma", "Eof"};
  // Indexed by the enum value, so the names must keep the order of TokenKind.
  return kNames[static_cast<std::size_t>(k)];
}

std::string token_debug(const Token& t) {
  std::string out(token_kind_name(t.kind));
  if (t.kind == TokenKind::Num || t.kind == TokenKind::Ident)
    out += "(" + quoted(t.text, '"') + ")";
  return out;
}

std::expected<std::vector<Token>, ExprParseError> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    // A point starts a number only when a digit follows: ".5" is a number, a lone "." an
    // unexpected character. "1.2.3" splits into "1.2" and ".3".
    if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      const std::size_t end = number_end(s, i);
      out.push_back({TokenKind::Num, std::string(s.substr(i, end - i)), i});
      i = end;
    } else if (is_letter(c) || c == '_') {
      std::size_t end = i + 1;
      while (end < s.size() && is_name_char(s[end])) ++end;
      out.push_back({TokenKind::Ident, std::string(s.substr(i, end - i)), i});
      i = end;
    } else if (c == '*') {
      // Stars pair up from the left: "***" gives StarStar, then Star.
      const bool twice = i + 1 < s.size() && s[i + 1] == '*';
      out.push_back({twice ? TokenKind::StarStar : TokenKind::Star, {}, i});
      i += twice ? 2 : 1;
    } else if (const TokenKind k = single(c); k != TokenKind::Eof) {
      out.push_back({k, {}, i});
      ++i;
    } else {
      std::size_t len = 1;
      support::utf8_decode(s, i, len);
      // The message quotes the whole decoded character, while the span covers only its first byte.
      return std::unexpected(ExprParseError{
          1, "unexpected character " + quoted(s.substr(i, len), '\''), {{i, i + 1}}});
    }
  }
  out.push_back({TokenKind::Eof, {}, s.size()});
  return out;
}

}  // namespace vortanix::parse
