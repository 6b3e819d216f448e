#pragma once
// The process-wide string interner: a 32-bit handle per distinct text. Handles
// are dense, start at 1 (0 is the empty text) and are never reused; the texts
// live for the whole process. Interning is thread-safe; reading a handle's text
// takes no lock.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support {

// The handle of `text`, interning it on first sight. More than 2^30 distinct
// texts is a fault.
std::uint32_t intern(std::string_view text);
// The text of a handle that intern() returned.
std::string_view interned_text(std::uint32_t id);
// Number of distinct texts interned so far (the empty text included).
std::size_t interned_count();

}  // namespace support
