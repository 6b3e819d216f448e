#include "support/utf8.hpp"

namespace support {

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the split character.
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

char32_t utf8_decode(std::string_view text, std::size_t pos, std::size_t& len) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t n = utf8_sequence_length(lead);
  len = 1;
  if (n == 1) return lead < 0x80 ? char32_t(lead) : char32_t(0xFFFD);
  if (pos + n > text.size()) return 0xFFFD;
  char32_t cp = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(c)) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed too:
  // an overlong '"' or '(' must not act as one.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = n;
  return cp;
}

bool utf8_valid(std::string_view text) {
  std::size_t len = 0;
  for (std::size_t i = 0; i < text.size(); i += len) {
    // A malformed byte decodes alone as U+FFFD; the real U+FFFD takes three.
    if (utf8_decode(text, i, len) == 0xFFFD && len == 1) return false;
  }
  return true;
}

}  // namespace support
