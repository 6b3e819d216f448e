/*
 * Reads program text into Sexp trees and gives the parser checked access to them. SexpCursor walks
 * the text by byte offset, skipping blanks and comments between tokens, and builds nested lists on
 * an explicit stack. Bare tokens go through classify_token, which tries booleans, integers and
 * floats before settling on an atom. read_all_sexps repeats this to the end of the text, and
 * parse_options and read_name_list then split up the items of a list. The first error ends the
 * reading and is returned with its span.
 */
#include "trellune/ast/sexp.hpp"

#include <locale.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "trellune/ast/print.hpp"
#include "trellune/ast/teardown.hpp"
#include "support/utf8.hpp"

namespace trellune {

// ------------------------------------------------------------------ accessors

Sexp::~Sexp() {
  // The callback hands over the direct children of a list; literals and atoms have none.
  tear_down(*this, [](Sexp& s, auto&& f) {
    if (auto* l = std::get_if<ListNode>(&s.node_))
      for (Sexp& item : l->items) f(item);
  });
}

const Literal* Sexp::as_literal() const {
  auto* n = std::get_if<LiteralNode>(&node_);
  return n ? &n->value : nullptr;
}

const EngineSymbol* Sexp::as_atom() const {
  auto* n = std::get_if<AtomNode>(&node_);
  return n ? &n->symbol : nullptr;
}

const std::vector<Sexp>* Sexp::as_list() const {
  auto* n = std::get_if<ListNode>(&node_);
  return n ? &n->items : nullptr;
}

ParseError error_expected(const Span& span, std::string_view what) {
  return ParseError{span, fmt::format("expected {}", what)};
}

ParseResult<EngineSymbol> Sexp::expect_atom(std::string_view what) const {
  if (const EngineSymbol* a = as_atom()) return *a;
  return std::unexpected(error_expected(span_, what));
}

// The span views this node's items, so the node must outlive the result.
ParseResult<std::span<const Sexp>> Sexp::expect_list(std::string_view what) const {
  if (const auto* l = as_list()) return std::span<const Sexp>(*l);
  return std::unexpected(error_expected(span_, what));
}

// Fails on an empty list and on one whose first item is not an atom, such as ((f) 1). For (f) the
// rest is an empty span.
ParseResult<Sexp::Call> Sexp::expect_call(std::string_view what) const {
  if (const auto* l = as_list(); l && !l->empty()) {
    if (const EngineSymbol* head = l->front().as_atom()) {
      return Call{*head, std::span<const Sexp>(*l).subspan(1), span_};
    }
  }
  return std::unexpected(error_expected(span_, what));
}

// Accepts 0 to 9223372036854775807. The next integer up does not fit parse_int, is read as a float
// literal and so is rejected here.
ParseResult<std::uint64_t> Sexp::expect_uint(std::string_view what) const {
  if (const Literal* lit = as_literal(); lit && lit->is_int() && lit->expect_int() >= 0) {
    return static_cast<std::uint64_t>(lit->expect_int());
  }
  return std::unexpected(
      ParseError{span_, fmt::format("expected {} to be a nonnegative integer literal", what)});
}

ParseResult<std::string> Sexp::expect_string(std::string_view what) const {
  if (const Literal* lit = as_literal(); lit && lit->is_string()) {
    return std::string(lit->expect_string().str());
  }
  return std::unexpected(
      ParseError{span_, fmt::format("expected {} to be a string literal", what)});
}

// Recurses once per nesting level; for trees from the reader, kMaxSexpDepth bounds the depth.
std::string Sexp::to_string() const {
  if (const Literal* lit = as_literal()) return lit->to_string();
  if (const EngineSymbol* a = as_atom()) return a->to_string();
  std::string out = "(";
  const auto& items = *as_list();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(' ');
    out += items[i].to_string();
  }
  out.push_back(')');
  return out;
}

// --------------------------------------------------------------------- reader

bool is_language_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A semicolon starts a comment that runs through the next newline, or to the end of the text if
// there is none. The cursor stops on the first character of the next token.
void SexpCursor::skip_whitespace() {
  const std::string_view text = source_->contents;
  bool in_comment = false;
  while (index_ < text.size()) {
    std::size_t len = 1;
    const char32_t c = support::utf8_decode(text, index_, len);
    if (in_comment) {
      if (c == U'\n') in_comment = false;
    } else if (c == U';') {
      in_comment = true;
    } else if (!is_language_whitespace(c)) {
      return;
    }
    index_ += len;
  }
}

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A lone sign has no digits and yields nothing. Neither does a value outside the int64 range,
// which classify_token then offers to parse_float: 99999999999999999999 becomes the float 1e20.
std::optional<std::int64_t> parse_int(std::string_view t) {
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  // from_chars takes a leading '-' but not '+'.
  std::string_view num = t[0] == '+' ? t.substr(1) : t;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || ptr != num.data() + num.size()) return std::nullopt;
  return v;
}

// The standard decimal form: sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool is_decimal_float_text(std::string_view t) {
  std::size_t i = 0;
  // Advances i past a run of digits and returns its length, which may be 0.
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass while "." and "+" do not.
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

std::optional<double> parse_float(std::string_view t) {
  if (t == "NaN") return std::nan("");
  if (t == "inf") return HUGE_VAL;
  if (t == "-inf") return -HUGE_VAL;
  // The form is checked first because strtod also takes hexadecimal floats, leading blanks and
  // spellings such as "infinity", which are to stay atoms here.
  if (!is_decimal_float_text(t)) return std::nullopt;
  // Fixing the C locale keeps '.' as the decimal point whatever locale the process has set. It is
  // created once and kept.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  // strtod_l needs a terminated string, which a view into the source text is not.
  const std::string copy(t);
  const double v = strtod_l(copy.c_str(), nullptr, c_locale);
  // A literal too large for a double, such as 1e999, comes back infinite; it is refused and ends
  // up as an atom.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Integers must be tried before floats, because the float form also matches plain digits such as
// 42.
Sexp classify_token(std::string_view t, Span span) {
  if (t == "true") return Sexp::literal(Literal::Bool(true), std::move(span));
  if (t == "false") return Sexp::literal(Literal::Bool(false), std::move(span));
  if (auto i = parse_int(t)) return Sexp::literal(Literal::Int(*i), std::move(span));
  if (auto f = parse_float(t)) return Sexp::literal(Literal::Float(*f), std::move(span));
  return Sexp::atom(EngineSymbol(t), std::move(span));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Keeps open lists on a stack instead of recursing. For (a (b) 1) the first parenthesis opens an
// entry that receives a, the second opens another that receives b; closing that one appends (b) to
// the outer entry, 1 follows, and the last parenthesis leaves the stack empty, so the outer list
// is returned.
ParseResult<Sexp> SexpCursor::next_sexp() {
  struct Open {
    std::size_t start;
    std::vector<Sexp> items;
  };
  const std::string_view text = source_->contents;
  std::vector<Open> stack;
  auto span = [&](std::size_t a, std::size_t b) { return Span::text(source_, a, b); };

  while (true) {
    skip_whitespace();
    // Reached on blank input and on a list left open; either way the error is an empty span at the
    // end of the text.
    if (index_ >= text.size()) {
      return std::unexpected(ParseError{span(text.size(), text.size()), "unexpected end of file"});
    }
    const std::size_t s = index_;
    std::size_t len = 1;
    const char32_t c = support::utf8_decode(text, index_, len);
    index_ += len;

    std::optional<Sexp> done;
    if (c == U'"') {
      std::string value;
      bool closed = false;
      while (index_ < text.size()) {
        // Going byte by byte is sound in UTF-8, as a quote or backslash byte never occurs inside a
        // longer character. Newlines are copied too, so a string may span lines.
        const char ch = text[index_];
        if (ch == '"') {
          ++index_;
          closed = true;
          break;
        }
        if (ch != '\\') {
          value.push_back(ch);
          ++index_;
          continue;
        }
        // A backslash as the last byte has nothing to escape; the string is then reported as
        // unclosed.
        if (index_ + 1 >= text.size()) {
          index_ = text.size();
          break;
        }
        const std::size_t esc = index_ + 1;
        std::size_t elen = 1;
        // The escape is decoded as a whole character so that the error can show it intact.
        const char32_t e = support::utf8_decode(text, esc, elen);
        auto bad = [&]() -> ParseResult<Sexp> {
          std::string shown;
          support::utf8_append(shown, e);
          return std::unexpected(
              ParseError{span(s, esc), fmt::format("unrecognized escape character {}", shown)});
        };
        switch (e) {
          case U'n':
            value.push_back('\n');
            break;
          case U't':
            value.push_back('\t');
            break;
          case U'r':
            value.push_back('\r');
            break;
          case U'0':
            value.push_back('\0');
            break;
          case U'"':
            value.push_back('"');
            break;
          case U'\\':
            value.push_back('\\');
            break;
          case U'u': {
            // \u{hex}: the form the printer uses for other unprintable characters.
            std::size_t p = esc + 1;
            if (p >= text.size() || text[p] != '{') return bad();
            ++p;
            char32_t cp = 0;
            std::size_t ndig = 0;
            while (p < text.size() && hex_value(text[p]) >= 0 && ndig < 6) {
              cp = cp * 16 + static_cast<char32_t>(hex_value(text[p]));
              ++p;
              ++ndig;
            }
            // Surrogates and values above 0x10FFFF are not valid characters and cannot be encoded.
            if (ndig == 0 || p >= text.size() || text[p] != '}' || cp > 0x10FFFF ||
                (cp >= 0xD800 && cp <= 0xDFFF)) {
              return bad();
            }
            support::utf8_append(value, cp);
            index_ = p + 1;
            // Goes on with the string loop, skipping the advance after the switch, since index_ is
            // already past the brace.
            continue;
          }
          default:
            return bad();
        }
        index_ = esc + elen;
      }
      if (!closed) {
        return std::unexpected(ParseError{span(s, text.size()), "string is missing end quote"});
      }
      done = Sexp::literal(Literal::String(EngineSymbol(value)), span(s, index_));
    } else if (c == U'(') {
      // Later stages walk the tree recursively; a bound keeps a hostile
      // text from exhausting the host's stack.
      if (stack.size() >= kMaxSexpDepth) {
        return std::unexpected(ParseError{
            span(s, index_), fmt::format("lists nested deeper than {} levels", kMaxSexpDepth)});
      }
      stack.push_back(Open{s, {}});
      continue;
    } else if (c == U')') {
      if (stack.empty()) {
        return std::unexpected(ParseError{span(s, index_), "unexpected `)`"});
      }
      Open top = std::move(stack.back());
      stack.pop_back();
      done = Sexp::list(std::move(top.items), span(top.start, index_));
    } else {
      // The first character is already consumed, so the token is never empty. A quote does not end
      // it: ab"c is one token.
      while (index_ < text.size()) {
        std::size_t l = 1;
        const char32_t d = support::utf8_decode(text, index_, l);
        if (d == U'(' || d == U')' || d == U';' || is_language_whitespace(d)) break;
        index_ += l;
      }
      done = classify_token(text.substr(s, index_ - s), span(s, index_));
    }

    // With no list open the item is complete. Skipping what follows lets at_end() hold after
    // trailing blanks or comments, which the loop in read_all_sexps relies on.
    if (stack.empty()) {
      skip_whitespace();
      return std::move(*done);
    }
    stack.back().items.push_back(std::move(*done));
  }
}

ParseResult<std::vector<Sexp>> read_all_sexps(std::shared_ptr<const SourceFile> source) {
  SexpCursor cursor(std::move(source));
  // Without this, text holding only blanks and comments would give an end-of-file error instead of
  // an empty result.
  cursor.skip_whitespace();
  std::vector<Sexp> out;
  while (!cursor.at_end()) {
    auto s = cursor.next_sexp();
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

// -------------------------------------------------------------------- options

ParseResult<std::vector<SexpOption>> parse_options(std::span<const Sexp> items) {
  auto is_key = [](const Sexp& s) {
    const EngineSymbol* a = s.as_atom();
    return a && !a->str().empty() && a->str().front() == ':';
  };
  std::vector<SexpOption> out;
  std::size_t i = 0;
  while (i < items.size()) {
    // Can only fail on the first item, because the value scan below stops at a key or at the end.
    if (!is_key(items[i])) {
      return std::unexpected(ParseError{items[i].span(), "option key must start with ':'"});
    }
    std::string key(items[i].as_atom()->str());
    const std::size_t first = ++i;
    while (i < items.size() && !is_key(items[i])) ++i;
    out.push_back(SexpOption{std::move(key), items.subspan(first, i - first)});
  }
  return out;
}

// Tokens read as literals, such as true, 12 or inf, are not atoms and fail here.
ParseResult<std::vector<EngineSymbol>> read_name_list(std::span<const Sexp> items,
                                                      std::string_view what) {
  return read_form_list(items, [&](const Sexp& s) { return s.expect_atom(what); });
}

}  // namespace trellune
