#pragma once
// Source positions carried by every syntax node and quoted by every engine
// error, and the front end's error type.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trellune {

// A parsed program text; immutable, shared by every span made from it.
struct SourceFile {
  std::string contents;
  std::optional<std::string> name;

  static std::shared_ptr<const SourceFile> make(std::optional<std::string> name,
                                                std::string_view text);
};

struct TextSpan {
  std::shared_ptr<const SourceFile> file;
  std::size_t start = 0;  // byte offsets, end exclusive, on character boundaries
  std::size_t end = 0;
};

struct CodeSpan {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// A shared handle: copying a span copies the handle, never the text.
// Spans take no part in the equality of syntax nodes: operator== is always true.
class Span {
 public:
  // The panic placeholder: no position at all.
  Span() = default;
  static Span panic() { return Span(); }
  static Span text(std::shared_ptr<const SourceFile> file, std::size_t start, std::size_t end);
  static Span code(std::string file, std::uint32_t line, std::uint32_t column);

  bool is_panic() const { return std::holds_alternative<std::monostate>(data_); }
  const TextSpan* as_text() const;
  const CodeSpan* as_code() const;

  // The covered text of a text span; empty for the other kinds.
  std::string_view string() const;
  // "In 1:1-3: abc" and its variants; "At L:C of F" for a code span.
  std::string to_string() const;

  friend bool operator==(const Span&, const Span&) { return true; }

 private:
  std::variant<std::monostate, std::shared_ptr<const TextSpan>, std::shared_ptr<const CodeSpan>>
      data_;
};

// The front end's only error: where, and what was wrong.
struct ParseError {
  Span span;
  std::string message;

  // "{span}\nparse error: {message}"
  std::string to_string() const;
  // The tuple form: ParseError(span, "message").
  std::string to_debug_string() const;
};

// 1-based line and column (in characters) of a byte offset of `contents`.
std::pair<std::uint32_t, std::uint32_t> line_and_column(std::string_view contents,
                                                        std::size_t offset);

}  // namespace trellune

template <>
struct fmt::formatter<trellune::Span> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const trellune::Span& s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(s.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<trellune::ParseError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const trellune::ParseError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
