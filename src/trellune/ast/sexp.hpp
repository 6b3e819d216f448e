#pragma once
// S-expressions read from program text, with spans and typed accessors.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

template <class T>
using ParseResult = std::expected<T, ParseError>;

class Sexp {
 public:
  struct LiteralNode {
    Literal value;
  };
  struct AtomNode {
    EngineSymbol symbol;
  };
  struct ListNode {
    std::vector<Sexp> items;
  };

  static Sexp literal(Literal v, Span s) { return Sexp(LiteralNode{std::move(v)}, std::move(s)); }
  static Sexp atom(EngineSymbol a, Span s) { return Sexp(AtomNode{a}, std::move(s)); }
  static Sexp list(std::vector<Sexp> items, Span s) {
    return Sexp(ListNode{std::move(items)}, std::move(s));
  }

  Sexp(const Sexp&) = default;
  Sexp(Sexp&&) noexcept = default;
  Sexp& operator=(const Sexp&) = default;
  Sexp& operator=(Sexp&&) noexcept = default;
  // Takes nested lists apart without recursion: the reader accepts lists
  // nested thousands deep.
  ~Sexp();

  const Span& span() const { return span_; }
  const Literal* as_literal() const;
  const EngineSymbol* as_atom() const;
  const std::vector<Sexp>* as_list() const;

  // Accessors: each failure is a ParseError at this node's span.
  ParseResult<EngineSymbol> expect_atom(std::string_view what) const;
  ParseResult<std::span<const Sexp>> expect_list(std::string_view what) const;
  struct Call {
    EngineSymbol head;
    std::span<const Sexp> rest;  // a view into this node
    Span span;
  };
  ParseResult<Call> expect_call(std::string_view what) const;
  ParseResult<std::uint64_t> expect_uint(std::string_view what) const;
  ParseResult<std::string> expect_string(std::string_view what) const;

  // The node as text, for diagnostics: atoms and literals as written, lists
  // with single spaces.
  std::string to_string() const;

 private:
  Sexp(std::variant<LiteralNode, AtomNode, ListNode> node, Span span)
      : node_(std::move(node)), span_(std::move(span)) {}
  std::variant<LiteralNode, AtomNode, ListNode> node_;
  Span span_;
};

// "expected {what}" at `span`.
ParseError error_expected(const Span& span, std::string_view what);

class SexpCursor {
 public:
  explicit SexpCursor(std::shared_ptr<const SourceFile> source) : source_(std::move(source)) {}
  void skip_whitespace();
  // Exactly one complete S-expression; afterwards the cursor stands after the
  // whitespace and comments that follow it.
  ParseResult<Sexp> next_sexp();
  bool at_end() const { return index_ >= source_->contents.size(); }
  std::size_t index() const { return index_; }

 private:
  std::shared_ptr<const SourceFile> source_;
  std::size_t index_ = 0;
};

// Deepest nesting of lists the reader accepts.
inline constexpr std::size_t kMaxSexpDepth = 4096;

ParseResult<std::vector<Sexp>> read_all_sexps(std::shared_ptr<const SourceFile> source);

// True for the whitespace characters of the language (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_language_whitespace(char32_t c);

// Options after a command's fixed arguments: (":key", values...) groups.
struct SexpOption {
  std::string key;
  std::span<const Sexp> values;  // a view into the split items
};
ParseResult<std::vector<SexpOption>> parse_options(std::span<const Sexp> items);

// Reads a list of bare names, failing with "expected {what}" at the first
// element that is not an atom.
ParseResult<std::vector<EngineSymbol>> read_name_list(std::span<const Sexp> items,
                                                      std::string_view what);

// Parses each element with `parse` in order; the first failure is returned and
// later elements are not parsed.
template <class F>
auto read_form_list(std::span<const Sexp> items, F&& parse)
    -> ParseResult<std::vector<typename std::invoke_result_t<F&, const Sexp&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Sexp&>::value_type;
  std::vector<T> out;
  out.reserve(items.size());
  for (const Sexp& item : items) {
    auto r = parse(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace trellune
