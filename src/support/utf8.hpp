#pragma once
// UTF-8 helpers shared by the CAS kernel and the e-graph engine: validation,
// cutting and walking text by character.
#include <cstddef>
#include <string_view>

namespace support {

// True when `text` is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valid(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
// character boundary: a multi-byte character is never split.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Byte length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t utf8_sequence_length(unsigned char lead);

// Decodes the character at `pos` (which must be < text.size()) and stores its
// byte length in `len`. Malformed bytes (bad sequences, overlong forms,
// surrogates, values past U+10FFFF) decode one at a time as U+FFFD.
char32_t utf8_decode(std::string_view text, std::size_t pos, std::size_t& len);

// True for the characters that quoted text writes as \u{hex}: controls,
// format characters, unassigned code points, combining marks and the line
// and paragraph separators.
bool is_unprintable(char32_t c);

// Appends the UTF-8 encoding of `cp` to `out`.
template <class String>
void utf8_append(String& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace support
