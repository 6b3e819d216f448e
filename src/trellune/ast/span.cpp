/*
 * Builds source positions and renders them as message text. A position holds a shared pointer
 * either to a byte range of a parsed text or to a file, line and column, or holds nothing. Byte
 * offsets become lines and columns only when a message is formatted, by scanning the text from its
 * start, and parse errors put that rendering before their own message.
 */
#include "trellune/ast/span.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace trellune {

std::shared_ptr<const SourceFile> SourceFile::make(std::optional<std::string> name,
                                                   std::string_view text) {
  auto file = std::make_shared<SourceFile>();
  // The text is copied here, so the caller's buffer may go away afterwards.
  file->contents.assign(text);
  file->name = std::move(name);
  return file;
}

Span Span::text(std::shared_ptr<const SourceFile> file, std::size_t start, std::size_t end) {
  Span s;
  s.data_ = std::make_shared<const TextSpan>(TextSpan{std::move(file), start, end});
  return s;
}

Span Span::code(std::string file, std::uint32_t line, std::uint32_t column) {
  Span s;
  s.data_ = std::make_shared<const CodeSpan>(CodeSpan{std::move(file), line, column});
  return s;
}

const TextSpan* Span::as_text() const {
  auto* p = std::get_if<std::shared_ptr<const TextSpan>>(&data_);
  return p ? p->get() : nullptr;
}

const CodeSpan* Span::as_code() const {
  auto* p = std::get_if<std::shared_ptr<const CodeSpan>>(&data_);
  return p ? p->get() : nullptr;
}

std::string_view Span::string() const {
  if (const TextSpan* t = as_text()) {
    // The view points into the shared contents and lasts only as long as some handle keeps that
    // file alive. A start beyond the contents makes substr throw.
    return std::string_view(t->file->contents).substr(t->start, t->end - t->start);
  }
  return {};
}

// In "a\nbc" offset 3 gives {2, 2}: the newline resets the column and b advances it. An offset
// past the end yields the position after the last character.
std::pair<std::uint32_t, std::uint32_t> line_and_column(std::string_view contents,
                                                        std::size_t offset) {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::size_t pos = 0;
  while (pos < contents.size() && pos < offset) {
    std::size_t len = 1;
    const char32_t c = support::utf8_decode(contents, pos, len);
    if (c == U'\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    pos += len;
  }
  return {line, column};
}

std::string Span::to_string() const {
  if (const TextSpan* t = as_text()) {
    const std::string_view contents = t->file->contents;
    const auto [l1, c1] = line_and_column(contents, t->start);
    // The end position is that of the span's last character, which starts
    // before end - 1 when it is a multi-byte one.
    std::size_t last = std::max(t->end == 0 ? std::size_t{0} : t->end - 1, t->start);
    while (last > t->start && (static_cast<unsigned char>(contents[last]) & 0xC0) == 0x80) --last;
    // For "abc" with range 0 to 3, last is 2 and the columns print as 1-3. An empty range has last
    // equal to start, so both ends coincide.
    const auto [l2, c2] = line_and_column(contents, last);
    const std::string_view text = string();
    if (!t->file->name) {
      if (l1 == l2) return fmt::format("In {}:{}-{}: {}", l1, c1, c2, text);
      return fmt::format("In {}:{}-{}:{}: {}", l1, c1, l2, c2, text);
    }
    const std::string& name = *t->file->name;
    if (l1 == l2) return fmt::format("In {}:{}-{} of {}: {}", l1, c1, c2, name, text);
    return fmt::format("In {}:{}-{}:{} of {}: {}", l1, c1, l2, c2, name, text);
  }
  if (const CodeSpan* c = as_code()) {
    return fmt::format("At {}:{} of {}", c->line, c->column, c->file);
  }
  return "In <unknown position>";
}

std::string ParseError::to_string() const {
  return fmt::format("{}\nparse error: {}", span.to_string(), message);
}

std::string ParseError::to_debug_string() const {
  std::string quoted;
  for (char c : message) {
    // Only quotes and backslashes are escaped; a newline in the message stays a raw newline.
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return fmt::format("ParseError({}, \"{}\")", span.to_string(), quoted);
}

}  // namespace trellune
