#include "core/kernel/pool.hpp"
#include "support/overload.hpp"

#include "core/kernel/errors.hpp"

#include <fmt/format.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>

#include "core/kernel/sharded_index.hpp"
#include "core/kernel/siphash.hpp"

namespace vortanix {

namespace detail {

void fault_capacity_overflow() {
  internal_fault("capacity overflow: an ExprPool holds at most 4294967296 nodes");
}

bool try_claim_skewed_index(std::atomic<std::uint64_t>& next, std::uint64_t& expected,
                            std::uint64_t limit) {
  if (expected >= limit) fault_capacity_overflow();
  // Release: whoever reads the claim also sees the slot block the claimer saw.
  return next.compare_exchange_weak(expected, expected + 1, std::memory_order_release,
                                    std::memory_order_relaxed);
}

void fault_id_out_of_range() { internal_fault("ExprPool: ExprId out of range"); }

namespace {
// Blocks up to this size come from the heap: most pools are small and
// short-lived, and a mapping of their own cost each of them a system call for
// every block, another to give it back, and a page fault on first touch,
// where the heap hands back memory that an earlier pool just freed.
constexpr std::size_t kHeapSlotBytes = std::size_t{16} << 10;
}  // namespace

// Nodes in slot blocks own heap memory (names, operand lists, limbs). Mapped
// blocks come straight from the kernel, so LeakSanitizer would not look into
// them for pointers: register them as roots, or every node of a pool still
// alive at exit would count as a leak.
void* map_slots(std::size_t bytes) {
  if (bytes <= kHeapSlotBytes) {
    void* p = std::aligned_alloc(alignof(Slot), bytes);
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
  }
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_register_root_region(p, bytes);
#endif
  return p;
}

void unmap_slots(void* block, std::size_t bytes) {
  if (bytes <= kHeapSlotBytes) {
    std::free(block);
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_unregister_root_region(block, bytes);
#endif
  ::munmap(block, bytes);
}

StoreHooks store_hooks{map_slots, nullptr};

std::uint64_t claimed_ids(const ExprPool& pool) {
  return pool.next_.load(std::memory_order_acquire) - kFirstBucketLen;
}

const ExprData* await_node(const ExprPool& pool, ExprId id, unsigned timeout_ms) {
  const SlotPosition p = slot_position(id);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (unsigned spins = 0;; ++spins) {
    const Slot* bucket = pool.buckets_[p.bucket].load(std::memory_order_acquire);
    if (bucket != nullptr && bucket[p.offset].finished.load(std::memory_order_acquire))
      return &bucket[p.offset].node();
    if (spins < 64) continue;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace detail

namespace {

// Calls f(child) for every child that the derived fields (depth,
// commutativity) read; a root sum's bound variable is not one of them.
template <class F>
void for_each_derived_child(const ExprData& d, F&& f) {
  std::visit(support::Overload{
                 [](const node::Symbol&) {},
                 [](const node::Integer&) {},
                 [](const node::Rational&) {},
                 [](const node::Float&) {},
                 [&](const node::Add& n) {
                   for (ExprId c : n.terms) f(c);
                 },
                 [&](const node::Mul& n) {
                   for (ExprId c : n.factors) f(c);
                 },
                 [&](const node::Pow& n) { f(n.base), f(n.exp); },
                 [&](const node::Func& n) {
                   for (ExprId c : n.args) f(c);
                 },
                 [&](const node::Piecewise& n) {
                   for (const auto& [c, v] : n.branches) f(c), f(v);
                   f(n.default_value);
                 },
                 [&](const node::Predicate& n) {
                   for (ExprId c : n.args) f(c);
                 },
                 [&](const node::Forall& n) { f(n.var), f(n.body); },
                 [&](const node::Exists& n) { f(n.var), f(n.body); },
                 [&](const node::BigO& n) { f(n.arg); },
                 [&](const node::RootSum& n) { f(n.poly), f(n.body); },
             },
             d);
}

// Each thread draws one key pair from the system random source; every pool
// created on the thread bumps the first key, so no two of them share keys.
struct ThreadKeys {
  std::uint64_t k0 = 0, k1 = 0;
  bool ready = false;
};

std::pair<std::uint64_t, std::uint64_t> next_pool_keys() {
  thread_local ThreadKeys keys;
  if (!keys.ready) {
    std::uint64_t buf[2];
    auto* p = reinterpret_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < sizeof buf) {
      const ssize_t n = getrandom(p + got, sizeof buf - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        internal_fault("ExprPool: the system random source is unavailable");
      }
      got += static_cast<std::size_t>(n);
    }
    keys = {buf[0], buf[1], true};
  }
  const std::pair<std::uint64_t, std::uint64_t> out{keys.k0, keys.k1};
  ++keys.k0;
  return out;
}

unsigned default_shard_count() {
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw == 0) return 4;
  return std::max(2u, std::bit_ceil(4u * hw));
}

constexpr unsigned char kTextEnd = 0xFF;

void hash_text(SipHasher13& h, std::string_view s) {
  h.write_str(s);
  h.write_u8(kTextEnd);
}

// Sign and magnitude limbs: GMP keeps no high zero limbs, so equal values
// give equal limb lists.
void hash_mpz(SipHasher13& h, mpz_srcptr z) {
  const std::size_t n = mpz_size(z);
  h.write_u8(static_cast<std::uint8_t>(mpz_sgn(z) + 1));
  h.write_u64(n);
  h.write(mpz_limbs_read(z), n * sizeof(mp_limb_t));
}

// Node equality of floats compares values at their recorded precision
// whatever precision the MPFR value itself holds, so the significand is
// hashed from its top limb down to its lowest non-zero one: the trailing zero
// limbs are what a wider inner precision adds. NaNs are one node whatever
// their sign; the zeros are two.
void hash_mpfr(SipHasher13& h, std::uint32_t prec, mpfr_srcptr x) {
  enum : std::uint8_t { kNaN, kInf, kZero, kRegular };
  h.write_u32(prec);
  if (mpfr_nan_p(x)) return h.write_u8(kNaN);
  h.write_u8(mpfr_inf_p(x) ? kInf : mpfr_zero_p(x) ? kZero : kRegular);
  h.write_u8(mpfr_signbit(x) ? 1 : 0);
  if (!mpfr_regular_p(x)) return;
  h.write_u64(static_cast<std::uint64_t>(mpfr_get_exp(x)));
  const auto* limbs = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  const auto n = static_cast<std::size_t>((mpfr_get_prec(x) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
  std::size_t low = 0;
  while (limbs[low] == 0) ++low;  // the top limb of a regular value is never zero
  h.write(limbs + low, (n - low) * sizeof(mp_limb_t));
}

void hash_ids(SipHasher13& h, std::span<const ExprId> ids) {
  h.write_u64(ids.size());
  h.write(ids.data(), ids.size() * sizeof(ExprId));
}

}  // namespace

// --- construction and teardown ------------------------------------------------

ExprPool::ExprPool() : ExprPool(default_shard_count()) {}

ExprPool::ExprPool(unsigned shard_count)
    : index_(std::make_unique<detail::ShardedIndex>(shard_count)) {
  std::tie(key0_, key1_) = next_pool_keys();
  for (auto& b : buckets_) b.store(nullptr, std::memory_order_relaxed);
}

ExprPool::~ExprPool() {
  const std::uint64_t claimed = next_.load(std::memory_order_acquire) - detail::kFirstBucketLen;
  for (unsigned k = 0; k < detail::kBucketCount; ++k) {
    detail::Slot* bucket = buckets_[k].load(std::memory_order_acquire);
    if (bucket == nullptr) continue;
    const std::uint64_t first = detail::bucket_len(k) - detail::kFirstBucketLen;  // id of offset 0
    const std::uint64_t len = detail::bucket_len(k);
    for (std::uint64_t off = 0; off < len && first + off < claimed; ++off) {
      detail::Slot& s = bucket[off];
      if (s.finished.load(std::memory_order_acquire))
        std::launder(reinterpret_cast<ExprData*>(s.storage))->~ExprData();
    }
    detail::unmap_slots(bucket, detail::bucket_len(k) * sizeof(detail::Slot));
  }
}

unsigned ExprPool::shard_count() const { return index_->shard_count(); }

// --- hashing ------------------------------------------------------------------

std::uint64_t ExprPool::hash(const ExprData& d) const {
  SipHasher13 h(key0_, key1_);
  h.write_u64(d.index());
  std::visit(support::Overload{
                 [&](const node::Symbol& n) {
                   hash_text(h, n.name);
                   h.write_u64(static_cast<std::uint64_t>(n.domain));
                   h.write_u8(n.commutative ? 1 : 0);
                 },
                 [&](const node::Integer& n) { hash_mpz(h, n.value.raw()); },
                 [&](const node::Rational& n) {
                   hash_mpz(h, mpq_numref(n.value.raw()));
                   hash_mpz(h, mpq_denref(n.value.raw()));
                 },
                 [&](const node::Float& n) { hash_mpfr(h, n.value.prec(), n.value.inner()); },
                 [&](const node::Add& n) { hash_ids(h, n.terms); },
                 [&](const node::Mul& n) { hash_ids(h, n.factors); },
                 [&](const node::Pow& n) { h.write_u32(n.base), h.write_u32(n.exp); },
                 [&](const node::Func& n) {
                   // Heads are process-wide interner handles, so the id stands for the name.
                   h.write_u32(n.head.raw());
                   hash_ids(h, n.args);
                 },
                 [&](const node::Piecewise& n) {
                   h.write_u64(n.branches.size());
                   for (const auto& [c, v] : n.branches) h.write_u32(c), h.write_u32(v);
                   h.write_u32(n.default_value);
                 },
                 [&](const node::Predicate& n) {
                   h.write_u64(static_cast<std::uint64_t>(n.kind));
                   hash_ids(h, n.args);
                 },
                 [&](const node::Forall& n) { h.write_u32(n.var), h.write_u32(n.body); },
                 [&](const node::Exists& n) { h.write_u32(n.var), h.write_u32(n.body); },
                 [&](const node::BigO& n) { h.write_u32(n.arg); },
                 [&](const node::RootSum& n) {
                   h.write_u32(n.poly), h.write_u32(n.var), h.write_u32(n.body);
                 },
             },
             d);
  return h.finish();
}

// --- interning ------------------------------------------------------------------

namespace {

// Asks for a cache line in the exclusive state ahead of a write to it. Where a
// load precedes an atomic update of a line other cores also update, the load
// would fetch the line shared and the update fetch it a second time.
void prefetch_for_write(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));  // a no-op on old CPUs
#else
  __builtin_prefetch(p, 1);
#endif
}

struct Derived {
  std::uint32_t depth = 1;
  bool commutative = true;
};

}  // namespace

std::uint64_t ExprPool::len() const { return index_->size(); }

// The node is checked and its derived fields read before any lock is taken or
// anything is allocated: a child id this pool never issued is a fault that
// leaves the pool unchanged.
ExprId ExprPool::intern(ExprData node) const {
  const std::uint64_t h = hash(node);
  // A candidate can be an entry whose slot its appender is still writing.
  auto eq = [&](std::uint32_t id) { return settled(id).node() == node; };
  if (auto hit = index_->find(h, eq)) return *hit;
  Derived derived;
  if (const auto* s = std::get_if<node::Symbol>(&node)) derived.commutative = s->commutative;
  // The bound variable feeds no derived field, but a node naming an id this
  // pool never issued must not be stored.
  if (const auto* r = std::get_if<node::RootSum>(&node)) (void)slot(r->var);
  for_each_derived_child(node, [&](ExprId c) {
    const detail::Slot& cs = slot(c);
    const std::uint32_t d = cs.depth == UINT32_MAX ? UINT32_MAX : cs.depth + 1;
    derived.depth = std::max(derived.depth, d);
    derived.commutative = derived.commutative && cs.commutative;
  });
  // The claim of an id and the fill of its slot both happen under the
  // shard's lock (the index counts the entry before releasing it).
  detail::Slot* slot = nullptr;
  auto claim_id = [&] { return claim(slot); };
  auto fill_slot = [&](std::uint32_t id) {
    fill(*slot, id, std::move(node), derived.depth, derived.commutative);
  };
  // The claim under the shard's lock will update the id counter: fetching its
  // line now overlaps that transfer with the one of the lock's line.
  prefetch_for_write(&next_);
  const auto [id, inserted] = index_->find_or_insert(h, eq, claim_id, fill_slot);
  if (inserted) prepare_ahead(id);
  return id;
}

const detail::Slot& ExprPool::settled(ExprId id) const {
  const detail::SlotPosition p = detail::slot_position(id);
  const detail::Slot& s = buckets_[p.bucket].load(std::memory_order_acquire)[p.offset];
  for (unsigned spins = 0; !s.finished.load(std::memory_order_acquire); ++spins) {
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
  return s;
}

namespace {

std::size_t bucket_bytes(unsigned bucket) { return detail::bucket_len(bucket) * sizeof(detail::Slot); }

// Zero-filled: every finished flag starts clear. Null when allocation fails.
detail::Slot* allocate_bucket(unsigned bucket) {
  return static_cast<detail::Slot*>(detail::store_hooks.alloc_slots(bucket_bytes(bucket)));
}

// Slot pages are faulted in a chunk at a time, this far ahead of the appends:
// one thread faults a run of pages in one call while the appenders write to
// pages already present. Page faults of one process contend in the kernel, so
// many appenders faulting at once slow each other down.
constexpr std::uint64_t kPrefaultChunk = 1024;  // slots: 64 KiB
constexpr std::uint64_t kPrefaultLead = 4 * kPrefaultChunk;

// Cleared when the kernel does not know the advice: appenders then fault.
std::atomic<bool> g_prefault_supported{true};

void prefault(const void* begin, const void* end) {
#ifdef MADV_POPULATE_WRITE
  if (!g_prefault_supported.load(std::memory_order_relaxed)) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(end) + page - 1) & ~(page - 1);
  // Other failures (no memory now) leave the pages to fault when written.
  if (::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    g_prefault_supported.store(false, std::memory_order_relaxed);
#else
  (void)begin, (void)end;
#endif
}

}  // namespace

detail::Slot* ExprPool::ensure_bucket(unsigned bucket) const {
  detail::Slot* cur = buckets_[bucket].load(std::memory_order_acquire);
  if (cur != nullptr) return cur;
  detail::Slot* fresh = allocate_bucket(bucket);
  if (fresh == nullptr) return nullptr;
  // Losing the install race frees this block and uses the winner's.
  if (buckets_[bucket].compare_exchange_strong(cur, fresh, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
    return fresh;
  detail::unmap_slots(fresh, bucket_bytes(bucket));
  return cur;
}

detail::Slot* ExprPool::bucket_for_claim(std::uint64_t s) const {
  const detail::SlotPosition pos = detail::slot_position(s - detail::kFirstBucketLen);
  detail::Slot* bucket = ensure_bucket(pos.bucket);
  if (bucket == nullptr) throw std::bad_alloc();
  return bucket + pos.offset;
}

// Each step falls to the one appender of a given id, so no two threads do the
// same work.
void ExprPool::prepare_ahead(ExprId id) const {
  const detail::SlotPosition pos = detail::slot_position(id);
  // The first append to a block allocates the one after it, so that appends
  // rarely allocate and most claims can take the one-increment path of
  // claim(). Failing here costs nothing: the claim that needs the block tries
  // again.
  if (pos.offset == 0 && pos.bucket + 1 < detail::kBucketCount) (void)ensure_bucket(pos.bucket + 1);
  if (pos.offset % kPrefaultChunk != 0) return;
  const detail::SlotPosition ahead = detail::slot_position(std::uint64_t{id} + kPrefaultLead);
  const detail::Slot* block = buckets_[ahead.bucket].load(std::memory_order_acquire);
  if (block == nullptr) return;  // small blocks, or one not allocated ahead
  const std::uint64_t n = std::min(kPrefaultChunk, detail::bucket_len(ahead.bucket) - ahead.offset);
  prefault(block + ahead.offset, block + ahead.offset + n);
}

namespace {
// Claims by one atomic increment land at most one per interning thread past
// the point where their claimer looked; this many slots before the end of a
// block, claims go the careful way.
constexpr std::uint64_t kClaimMargin = 1024;
}  // namespace

// Every allocation happens before the id is claimed, and nothing after the
// claim can fail: a claimed id is always finished, so the store has no holes
// and a failed intern leaves the pool as it was.
//
// Two ways to claim. Where the counter stands well inside a block whose
// successor exists, one atomic increment: the claimed index lies in that block
// or the next one unless more threads intern at once than kClaimMargin, so no
// lock-held retry loop runs on the contended counter. Elsewhere (small first
// blocks, a block's last kClaimMargin slots, the capacity bound), a
// compare-and-swap of an index whose block, and near a block's end the next
// block too, was allocated first.
ExprId ExprPool::claim(detail::Slot*& slot) const {
  // Asked again: intern()'s request may have lost the line while the lock was
  // taken, and the load below must not fetch it shared.
  prefetch_for_write(&next_);
  std::uint64_t s = next_.load(std::memory_order_relaxed);
  detail::SlotPosition p = detail::slot_position(s - detail::kFirstBucketLen);
  if (p.offset + kClaimMargin < detail::bucket_len(p.bucket) &&
      s + kClaimMargin < detail::kSkewedLimit &&
      buckets_[p.bucket + 1].load(std::memory_order_relaxed) != nullptr) {
    // Release: whoever reads the claim also sees the slot block the claimer saw.
    const std::uint64_t got = next_.fetch_add(1, std::memory_order_release);
    if (got >= detail::kSkewedLimit) detail::fault_capacity_overflow();
    p = detail::slot_position(got - detail::kFirstBucketLen);
    detail::Slot* block = buckets_[p.bucket].load(std::memory_order_acquire);
    // Only with more than kClaimMargin threads interning at once.
    if (block == nullptr) [[unlikely]] block = ensure_bucket(p.bucket);
    if (block == nullptr) internal_fault("ExprPool: no memory for a claimed slot");
    slot = block + p.offset;
    // The slot is written next, after the index entry is placed; fetching
    // its line now overlaps that miss with the placing.
    prefetch_for_write(slot);
    return static_cast<ExprId>(got - detail::kFirstBucketLen);
  }
  do {
    if (s >= detail::kSkewedLimit) detail::fault_capacity_overflow();
    slot = bucket_for_claim(s);
    p = detail::slot_position(s - detail::kFirstBucketLen);
    if (p.offset + kClaimMargin >= detail::bucket_len(p.bucket) && p.bucket + 1 < detail::kBucketCount &&
        ensure_bucket(p.bucket + 1) == nullptr)
      throw std::bad_alloc();
  } while (!detail::try_claim_skewed_index(next_, s, detail::kSkewedLimit));
  return static_cast<ExprId>(s - detail::kFirstBucketLen);
}

void ExprPool::fill(detail::Slot& slot, ExprId id, ExprData&& node, std::uint32_t depth,
                    bool commutative) const {
  if (detail::store_hooks.after_claim != nullptr) detail::store_hooks.after_claim(id);
  static_assert(std::is_nothrow_move_constructible_v<ExprData>);
  ::new (static_cast<void*>(slot.storage)) ExprData(std::move(node));
  slot.depth = depth;
  slot.commutative = commutative;
  slot.finished.store(true, std::memory_order_release);
}

// --- depth checks -----------------------------------------------------------

std::string DepthLimit::message() const {
  return fmt::format(
      "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the "
      "stack",
      depth, limit);
}

namespace {
constexpr ErrorRow kDepthRows[] = {
    {"E-DEPTH-001",
     "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of "
     "binary ones is not), or process it in smaller pieces"},
};
}  // namespace

std::span<const ErrorRow> ErrorTraits<DepthLimit>::rows() {
  return table_of<DepthLimit>(kDepthRows);
}

std::string_view DepthLimit::remediation() const { return kDepthRows[0].remediation; }

std::expected<void, DepthLimit> ExprPool::check_depth(ExprId id) const {
  const std::uint32_t d = depth(id);
  if (d > kMaxDepth) return std::unexpected(DepthLimit{d, kMaxDepth});
  return {};
}

std::expected<void, DepthLimit> ExprPool::check_depth_all(std::span<const ExprId> ids) const {
  for (ExprId id : ids)
    if (auto r = check_depth(id); !r) return r;
  return {};
}

// --- constructors -----------------------------------------------------------

ExprId ExprPool::symbol(std::string_view name, Domain domain, bool commutative) const {
  return intern(node::Symbol{std::string(name), domain, commutative});
}
ExprId ExprPool::pos_infinity() const { return symbol("\u221E", Domain::Positive); }
ExprId ExprPool::imaginary_unit() const { return symbol("I", Domain::Complex); }
bool ExprPool::is_imaginary_unit(ExprId id) const {
  const auto* s = std::get_if<node::Symbol>(&get(id));
  return s != nullptr && s->name == "I" && s->domain == Domain::Complex;
}

namespace {
// The ids of the small integers of the last pool this thread asked for one.
// They are asked for all the time, and each intern builds and frees a GMP
// integer only to find the node. A pool is known by its address and its hash
// keys, so another pool at a reused address starts afresh.
constexpr std::int64_t kSmallIntMin = -8;
constexpr std::int64_t kSmallIntMax = 16;
struct SmallIntegerIds {
  const ExprPool* pool = nullptr;
  std::pair<std::uint64_t, std::uint64_t> keys{};
  // id + 1 of each value, 0 while not asked for.
  std::array<std::uint64_t, kSmallIntMax - kSmallIntMin + 1> plus_one{};
};
}  // namespace

ExprId ExprPool::integer(std::int32_t v) const { return integer_i64(v); }
ExprId ExprPool::integer_i64(std::int64_t v) const {
  if (v < kSmallIntMin || v > kSmallIntMax) return intern(node::Integer{BigInt(v)});
  thread_local SmallIntegerIds cache;
  if (cache.pool != this || cache.keys != hash_keys()) cache = {this, hash_keys(), {}};
  std::uint64_t& slot = cache.plus_one[static_cast<std::size_t>(v - kSmallIntMin)];
  if (slot == 0) slot = std::uint64_t{intern(node::Integer{BigInt(v)})} + 1;
  return static_cast<ExprId>(slot - 1);
}
ExprId ExprPool::integer_big(BigInt v) const { return intern(node::Integer{std::move(v)}); }

ExprId ExprPool::rational(std::int32_t n, std::int32_t d) const {
  return rational_big(BigInt(n), BigInt(d));
}
ExprId ExprPool::rational_i64(std::int64_t n, std::int64_t d) const {
  return rational_big(BigInt(n), BigInt(d));
}
ExprId ExprPool::rational_big(BigInt n, BigInt d) const {
  return intern(node::Rational{BigRat(n, d)});
}
ExprId ExprPool::rational_from_parts(const BigInt& n, BigInt d) const {
  return rational_big(-n, std::move(d));
}

ExprId ExprPool::rational_of(BigRat q) const { return intern(node::Rational{std::move(q)}); }
ExprId ExprPool::number(const BigRat& q) const {
  if (q.is_integer()) return integer_big(q.num());
  return intern(node::Rational{q});
}
ExprId ExprPool::number(BigRat&& q) const {
  if (q.is_integer()) return integer_big(q.num());
  return intern(node::Rational{std::move(q)});
}

ExprId ExprPool::float_(double value, std::uint32_t prec) const {
  return intern(node::Float{BigFloat(value, prec)});
}

std::vector<ExprId> ExprPool::flatten(std::vector<ExprId> ops, NodeKind kind) const {
  auto operands_of = [&](ExprId id) -> const OperandList* {
    const ExprData& d = get(id);
    if (kind == NodeKind::Add) {
      const auto* a = std::get_if<node::Add>(&d);
      return a ? &a->terms : nullptr;
    }
    const auto* m = std::get_if<node::Mul>(&d);
    return m ? &m->factors : nullptr;
  };
  if (std::none_of(ops.begin(), ops.end(), [&](ExprId id) { return operands_of(id) != nullptr; }))
    return ops;
  std::vector<ExprId> stack(ops.rbegin(), ops.rend());
  std::vector<ExprId> out;
  while (!stack.empty()) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (const auto* inner = operands_of(t)) {
      if (out.size() + stack.size() + inner->size() > kMaxFlatOperands) return ops;
      stack.insert(stack.end(), inner->rbegin(), inner->rend());
    } else {
      out.push_back(t);
    }
  }
  return out;
}

ExprId ExprPool::add(std::vector<ExprId> terms) const {
  std::vector<ExprId> flat = flatten(std::move(terms), NodeKind::Add);
  std::sort(flat.begin(), flat.end());
  return intern(node::Add{std::move(flat)});
}

ExprId ExprPool::mul(std::vector<ExprId> factors) const {
  std::vector<ExprId> flat = flatten(std::move(factors), NodeKind::Mul);
  if (std::all_of(flat.begin(), flat.end(), [&](ExprId id) { return is_commutative(id); }))
    std::sort(flat.begin(), flat.end());
  return intern(node::Mul{std::move(flat)});
}

ExprId ExprPool::add_unnested(std::vector<ExprId> terms) const {
  if (!std::is_sorted(terms.begin(), terms.end())) std::sort(terms.begin(), terms.end());
  return intern(node::Add{std::move(terms)});
}

ExprId ExprPool::mul_unnested(std::vector<ExprId> factors, bool commutative) const {
  if (commutative && !std::is_sorted(factors.begin(), factors.end()))
    std::sort(factors.begin(), factors.end());
  return intern(node::Mul{std::move(factors)});
}

ExprId ExprPool::pow(ExprId base, ExprId exp) const { return intern(node::Pow{base, exp}); }
ExprId ExprPool::func(std::string_view name, std::vector<ExprId> args) const {
  return intern(node::Func{FunctionId(name), std::move(args)});
}
ExprId ExprPool::func(FunctionId head, std::vector<ExprId> args) const {
  return intern(node::Func{head, std::move(args)});
}
ExprId ExprPool::func_owned(std::string name, std::vector<ExprId> args) const {
  return intern(node::Func{FunctionId(name), std::move(args)});
}
ExprId ExprPool::piecewise(std::vector<node::Branch> branches, ExprId default_value) const {
  return intern(node::Piecewise{std::move(branches), default_value});
}
ExprId ExprPool::big_o(ExprId arg) const { return intern(node::BigO{arg}); }
ExprId ExprPool::root_sum(ExprId poly, ExprId var, ExprId body) const {
  return intern(node::RootSum{poly, var, body});
}
ExprId ExprPool::forall(ExprId var, ExprId body) const { return intern(node::Forall{var, body}); }
ExprId ExprPool::exists(ExprId var, ExprId body) const { return intern(node::Exists{var, body}); }

ExprId ExprPool::predicate(PredicateKind kind, std::vector<ExprId> args) const {
  return intern(node::Predicate{kind, std::move(args)});
}
ExprId ExprPool::pred_lt(ExprId a, ExprId b) const { return predicate(PredicateKind::Lt, {a, b}); }
ExprId ExprPool::pred_le(ExprId a, ExprId b) const { return predicate(PredicateKind::Le, {a, b}); }
ExprId ExprPool::pred_gt(ExprId a, ExprId b) const { return predicate(PredicateKind::Gt, {a, b}); }
ExprId ExprPool::pred_ge(ExprId a, ExprId b) const { return predicate(PredicateKind::Ge, {a, b}); }
ExprId ExprPool::pred_eq(ExprId a, ExprId b) const { return predicate(PredicateKind::Eq, {a, b}); }
ExprId ExprPool::pred_ne(ExprId a, ExprId b) const { return predicate(PredicateKind::Ne, {a, b}); }
ExprId ExprPool::pred_and(std::vector<ExprId> args) const {
  return predicate(PredicateKind::And, std::move(args));
}
ExprId ExprPool::pred_or(std::vector<ExprId> args) const {
  return predicate(PredicateKind::Or, std::move(args));
}
ExprId ExprPool::pred_not(ExprId a) const { return predicate(PredicateKind::Not, {a}); }
ExprId ExprPool::pred_true() const { return predicate(PredicateKind::True, {}); }
ExprId ExprPool::pred_false() const { return predicate(PredicateKind::False, {}); }

// --- names --------------------------------------------------------------------

std::string_view domain_name(Domain d) {
  static constexpr std::string_view kNames[] = {"Real",     "Complex",     "Integer",
                                                "Positive", "NonNegative", "NonZero"};
  const auto i = static_cast<std::size_t>(d);
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view predicate_kind_name(PredicateKind k) {
  static constexpr std::string_view kNames[] = {"Lt",  "Le", "Gt",  "Ge",   "Eq",   "Ne",
                                                "And", "Or", "Not", "True", "False"};
  const auto i = static_cast<std::size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view node_kind_name(NodeKind k) {
  static constexpr std::string_view kNames[] = {
      "Symbol", "Integer",   "Rational",  "Float",  "Add",    "Mul",  "Pow",
      "Func",   "Piecewise", "Predicate", "Forall", "Exists", "BigO", "RootSum"};
  const auto i = static_cast<std::size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

}  // namespace vortanix
