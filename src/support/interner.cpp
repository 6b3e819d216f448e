#include "support/interner.hpp"

#include "support/fault.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace support {
namespace {

// Texts live in chunks that never move once published, so readers index them
// without a lock; the writer publishes a chunk pointer and then the new count.
constexpr std::uint32_t kChunkBits = 14;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
constexpr std::uint32_t kMaxChunks = 1u << 16;  // up to 2^30 names

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::array<std::atomic<std::string_view*>, kMaxChunks> chunks{};
  std::uint32_t count = 0;

  Table() {
    auto* first = new std::string_view[kChunkSize];
    first[0] = std::string_view();
    chunks[0].store(first, std::memory_order_release);
    index.emplace(std::string_view(), 0);
    count = 1;
  }
};

Table& table() {
  // Leaked on purpose: symbols may be read during static destruction.
  static Table* t = new Table();
  return *t;
}

}  // namespace

std::uint32_t intern(std::string_view text) {
  if (text.empty()) return 0;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.index.find(text); it != t.index.end()) return it->second;
  const std::uint32_t id = t.count;
  const std::uint32_t chunk = id >> kChunkBits;
  if (chunk >= kMaxChunks) fault("string interner: more than 2^30 distinct texts");
  std::string_view* slots = t.chunks[chunk].load(std::memory_order_relaxed);
  if (slots == nullptr) {
    slots = new std::string_view[kChunkSize];
    t.chunks[chunk].store(slots, std::memory_order_release);
  }
  auto storage = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), storage.get());
  const std::string_view stored(storage.release(), text.size());
  slots[id & (kChunkSize - 1)] = stored;
  t.index.emplace(stored, id);
  t.count = id + 1;
  return id;
}

std::string_view interned_text(std::uint32_t id) {
  // A handle can only be obtained after its slot was written under the lock,
  // and handing it to another thread synchronises with that write.
  std::string_view* slots = table().chunks[id >> kChunkBits].load(std::memory_order_acquire);
  return slots[id & (kChunkSize - 1)];
}

std::size_t interned_count() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.count;
}

}  // namespace support
