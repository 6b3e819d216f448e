#include "support/interner.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "support/fault.hpp"

namespace support {
namespace {

// Texts live in chunks that never move once published, so readers index them
// without a lock; the writer publishes a chunk pointer and then the new count.
constexpr std::uint32_t kChunkBits = 14;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
constexpr std::uint32_t kMaxChunks = 1u << 16;  // up to 2^30 names

// The chunk directory and the chunks come from calloc: large blocks arrive
// as untouched zero pages, so the first intern of a process does not clear
// 768 KiB by hand. Zero bits are a null pointer and an empty string_view.
struct Table {
  std::mutex mutex;
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::string_view** chunks;
  std::uint32_t count = 0;

  Table() : chunks(static_cast<std::string_view**>(zeroed(kMaxChunks * sizeof(void*)))) {
    auto* first = new_chunk();
    std::atomic_ref(chunks[0]).store(first, std::memory_order_release);
    index.emplace(std::string_view(), 0);
    count = 1;
  }

  static void* zeroed(std::size_t bytes) {
    void* p = std::calloc(1, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  static std::string_view* new_chunk() {
    return static_cast<std::string_view*>(zeroed(kChunkSize * sizeof(std::string_view)));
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
  std::string_view* slots = std::atomic_ref(t.chunks[chunk]).load(std::memory_order_relaxed);
  if (slots == nullptr) {
    slots = Table::new_chunk();
    std::atomic_ref(t.chunks[chunk]).store(slots, std::memory_order_release);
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
  std::string_view* slots =
      std::atomic_ref(table().chunks[id >> kChunkBits]).load(std::memory_order_acquire);
  return slots[id & (kChunkSize - 1)];
}

std::size_t interned_count() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.count;
}

}  // namespace support
