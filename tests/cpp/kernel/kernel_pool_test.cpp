// The pool's store, index, hashing and node equality, and the number types.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"
#include "core/kernel/sharded_index.hpp"
#include "core/kernel/siphash.hpp"

#include "fault_text.hpp"

using namespace vortanix;

// Allocation failure injection. Armed with n on one thread, the allocation
// after n further ones fails there, whether through operator new or the
// store's slot blocks; then it disarms itself.
namespace {
// Any negative value means disarmed. Armed with 2, three successive allocations see 2, 1 and 0:
// the first two go through and the third fails. Being per thread, it does not disturb allocations
// made on other threads.
thread_local long g_fail_countdown = -1;
// The two kinds of injected failure are counted apart, so that a test can show that both
// allocation paths were really hit.
thread_local int g_failed_new = 0;
thread_local int g_failed_slots = 0;

bool injected_failure() {
  if (g_fail_countdown < 0) return false;
  // The old value is compared and the decrement happens in any case, so the failing call itself
  // takes 0 to -1. The hook is thus disarmed before bad_alloc is thrown or null returned, and
  // allocations made while the failure is handled succeed.
  return g_fail_countdown-- == 0;
}

// Stands in for the store's block allocator. It reports failure by a null return, where operator
// new throws, and otherwise hands on to the allocator that FailingSlots puts back later.
void* failing_alloc_slots(std::size_t bytes) {
  if (injected_failure()) {
    ++g_failed_slots;
    return nullptr;
  }
  return detail::map_slots(bytes);
}
}  // namespace

// Not inlined: the compiler would pair the inlined malloc and free with the
// new and delete expressions of their callers and warn about a mismatch.
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (injected_failure()) {
    ++g_failed_new;
    throw std::bad_alloc();
  }
  // malloc may answer a request for zero bytes with null, which would look like exhaustion here,
  // so at least one byte is asked for.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Index tables are cache-line aligned, so they come through the aligned form.
__attribute__((noinline)) void* operator new(std::size_t n, std::align_val_t al) {
  if (injected_failure()) {
    ++g_failed_new;
    throw std::bad_alloc();
  }
  const auto a = static_cast<std::size_t>(al);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally demands:
  // 100 bytes at alignment 64 give 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
// Memory from aligned_alloc is released with plain free, so the alignment argument is not needed
// here.
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace {

// A plain one-shot SipHash-c-d written from the algorithm's description,
// independent of the streaming hasher under test.
std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                                const unsigned char* m, std::size_t n) {
  // b must stay within 1 to 63, since a shift by 64 is undefined; the rounds below use 13 to 32.
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull,
                        k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
  auto round = [&] {
    v[0] += v[1], v[1] = rotl(v[1], 13), v[1] ^= v[0], v[0] = rotl(v[0], 32);
    v[2] += v[3], v[3] = rotl(v[3], 16), v[3] ^= v[2];
    v[0] += v[3], v[3] = rotl(v[3], 21), v[3] ^= v[0];
    v[2] += v[1], v[1] = rotl(v[1], 17), v[1] ^= v[2], v[2] = rotl(v[2], 32);
  };
  // Zeros are added until one byte is missing from a full word, and the length fills that byte. An
  // empty message becomes one word, 7 bytes also one word, and 8 bytes two words.
  std::vector<unsigned char> padded(m, m + n);
  while (padded.size() % 8 != 7) padded.push_back(0);
  // Only the low eight bits of the length go in; a message of 256 bytes would end in 0.
  padded.push_back(static_cast<unsigned char>(n));
  for (std::size_t i = 0; i < padded.size(); i += 8) {
    std::uint64_t w = 0;
    // Assembles the word from byte 7 down to byte 0, which gives a little-endian read whatever the
    // byte order of the host.
    for (int j = 7; j >= 0; --j) w = (w << 8) | padded[i + static_cast<std::size_t>(j)];
    // The word enters v[3] before the rounds and v[0] after them. Swapping the two would still
    // give a plausible hash, but not SipHash.
    v[3] ^= w;
    for (int r = 0; r < c; ++r) round();
    v[0] ^= w;
  }
  v[2] ^= 0xff;
  for (int r = 0; r < d; ++r) round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace

// ---------------------------------------------------------------- SipHash

TEST(SipHash, ReferenceVectors24) {
  // Key 00..0f, message 00..(n-1): the published SipHash-2-4 outputs.
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  // The lengths cover the empty message, each partial word, one exact word (8), and 63, which is
  // seven full words and the longest possible tail.
  const struct {
    std::size_t len;
    std::uint64_t out;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull},  {2, 0x0d6c8009d9a94f5aull},
      {3, 0x85676696d7fb7e2dull}, {4, 0xcf2794e0277187b7ull},  {5, 0x18765564cd99a68dull},
      {6, 0xcbc9466e58fee3ceull}, {7, 0xab0200f58b01d137ull},  {8, 0x93f5f5799a932462ull},
      {9, 0x9e0082df0ba9e4b0ull}, {63, 0x958a324ceb064572ull},
  };
  unsigned char msg[64];
  for (int i = 0; i < 64; ++i) msg[i] = static_cast<unsigned char>(i);
  for (const auto& c : cases) {
    EXPECT_EQ(siphash24(k0, k1, msg, c.len), c.out) << "length " << c.len;
    // The reference is held to the same published outputs, because the next test relies on it for
    // the 1-3 variant.
    EXPECT_EQ(reference_siphash(2, 4, k0, k1, msg, c.len), c.out) << "reference, length " << c.len;
  }
}

TEST(SipHash, Streaming13MatchesOneShotReference) {
  // A fixed seed, so a failing trial comes back on the next run.
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint64_t k0 = rng(), k1 = rng();
    std::vector<unsigned char> msg(rng() % 70);
    for (auto& b : msg) b = static_cast<unsigned char>(rng());
    // Feed in random pieces, crossing word boundaries.
    SipHasher13 h(k0, k1);
    std::size_t at = 0;
    while (at < msg.size()) {
      // Pieces are 0 to 10 bytes long, so empty writes occur too, as do pieces that end inside a
      // word or span more than one.
      const std::size_t piece = std::min<std::size_t>(msg.size() - at, rng() % 11);
      h.write(msg.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(h.finish(), reference_siphash(1, 3, k0, k1, msg.data(), msg.size()));
    // finish() is called here a second time on the same hasher, so it must leave the state as it
    // found it.
    EXPECT_EQ(siphash13(k0, k1, msg.data(), msg.size()), h.finish());
  }
}

// ---------------------------------------------------------------- store geometry

TEST(Store, BucketGeometry) {
  using detail::slot_position;
  // Bucket b holds 32 * 2^b slots. Adding 32 to an id makes the bucket readable from the highest
  // set bit: 95 + 32 = 127 has highest bit 6, so bucket 6 - 5 = 1 and offset 127 - 64 = 63. The
  // last 32-bit id gives 2^32 + 31, so bucket 27 and offset 31.
  const struct {
    std::uint64_t id;
    unsigned bucket;
    std::uint64_t offset;
  } cases[] = {{0, 0, 0},   {31, 0, 31},
               {32, 1, 0},  {95, 1, 63},
               {96, 2, 0},  {223, 2, 127},
               {224, 3, 0}, {0xFFFFFFFFull, 27, 0xFFFFFFFFull + 32 - (1ull << 32)}};
  for (const auto& c : cases) {
    const auto p = slot_position(c.id);
    EXPECT_EQ(p.bucket, c.bucket) << c.id;
    EXPECT_EQ(p.offset, c.offset) << c.id;
    EXPECT_LT(p.offset, detail::bucket_len(p.bucket));
  }
  EXPECT_EQ(detail::bucket_len(0), 32u);
  EXPECT_EQ(detail::bucket_len(1), 64u);
  EXPECT_EQ(detail::bucket_len(2), 128u);
}

TEST(Store, IdsFillBucketsInOrder) {
  ExprPool pool;
  std::vector<ExprId> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(pool.integer(i));
  // In a fresh pool the nth new node gets id n, which also lets the loop below compare each id
  // with the integer stored under it.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], static_cast<ExprId>(i));
  EXPECT_EQ(pool.len(), 300u);
  // Ids straddling the bucket boundaries read back their own nodes.
  for (ExprId id : {31u, 32u, 95u, 96u, 223u, 224u})
    EXPECT_EQ(std::get<node::Integer>(pool.get(id)).value, static_cast<long>(id));
}

TEST(Store, MoreThanTwoToThe32NodesIsAFaultNotAWrap) {
  // The counter is set just below the limit by hand, since no test could intern 2^32 nodes to get
  // there.
  const std::uint64_t limit = detail::kSkewedLimit;
  std::atomic<std::uint64_t> next{limit - 1};
  // This is one behind the counter, as if another thread had claimed in between. The call must
  // then return false, claim nothing and write the current counter value back into the argument
  // for the next try.
  std::uint64_t stale = limit - 2;
  EXPECT_FALSE(detail::try_claim_skewed_index(next, stale, limit)) << "someone else's index";
  EXPECT_EQ(stale, limit - 1);
  std::uint64_t s = limit - 1;
  // False means that nothing was claimed and s was refreshed, so asking again is the whole retry.
  // On success s is the index that was claimed.
  while (!detail::try_claim_skewed_index(next, s, limit)) {
  }
  EXPECT_EQ(s, limit - 1) << "the id 2^32 - 1 is fine";
  EXPECT_EQ(next.load(), limit);
  // With the counter at the limit the claim has to fault; wrapping around would issue an id that
  // already belongs to a node.
  s = limit;
  EXPECT_NE(fault_text([&] { detail::try_claim_skewed_index(next, s, limit); })
                .find("capacity overflow"),
            std::string::npos);
  EXPECT_EQ(next.load(), limit) << "a refused claim leaves the counter where it was";
}

TEST(Store, UnissuedIdIsAnInternalFault) {
  ExprPool pool;
  EXPECT_EQ(fault_text([&] { pool.get(0); }), "ExprPool: ExprId out of range");
  const ExprId x = pool.symbol("x", Domain::Real);
  // With one node interned, len() is 1 and also the first id not yet issued. It falls in the same
  // bucket as id 0, so the check must go by issued ids and not by the size of the bucket.
  EXPECT_EQ(fault_text([&] { pool.get(static_cast<ExprId>(pool.len())); }),
            "ExprPool: ExprId out of range");
  // 5000 + 32 = 5032 has highest bit 12, which puts this id in bucket 7, far past the bucket of
  // the only node.
  EXPECT_EQ(fault_text([&] { pool.depth(5000); }), "ExprPool: ExprId out of range");
  // A child that was never issued stops interning of its parent.
  EXPECT_EQ(fault_text([&] { pool.add({x, 77}); }), "ExprPool: ExprId out of range");
  // Also the bound variable of a root sum, which no derived field reads.
  EXPECT_EQ(fault_text([&] { pool.root_sum(x, 77, x); }), "ExprPool: ExprId out of range");
  // Only the symbol remains: the refused sum and root sum used up no id.
  EXPECT_EQ(pool.len(), 1u);
}

// ---------------------------------------------------------------- interning and equality

TEST(Intern, EqualNodesShareOneId) {
  ExprPool pool;
  EXPECT_TRUE(pool.is_empty());
  const ExprId a = pool.intern(node::Symbol{"x", Domain::Real, true});
  const ExprId b = pool.intern(node::Symbol{"x", Domain::Real, true});
  EXPECT_EQ(a, b);
  EXPECT_EQ(pool.len(), 1u);
  // The value does not fit in 64 bits, so finding it again takes a comparison of the whole number.
  const ExprId big = pool.integer_big(*BigInt::parse("123456789012345678901234567890"));
  EXPECT_EQ(pool.integer_big(*BigInt::parse("123456789012345678901234567890")), big);
  EXPECT_EQ(pool.len(), 2u);
}

TEST(Intern, DistinctNodes) {
  ExprPool pool;
  const struct {
    const char* what;
    // Both nodes of a row agree in all but the property named in the first column. Ids 0 and 1 are
    // only numbers at this point; they are looked up when the node is interned.
    ExprData a, b;
  } cases[] = {
      {"commutativity", node::Symbol{"A", Domain::Real, true},
       node::Symbol{"A", Domain::Real, false}},
      {"domain", node::Symbol{"x", Domain::Real, true}, node::Symbol{"x", Domain::Positive, true}},
      {"float precision", node::Float{BigFloat(0.1, 53)}, node::Float{BigFloat(0.1, 64)}},
      {"zero sign", node::Float{BigFloat(0.0, 53)}, node::Float{BigFloat(-0.0, 53)}},
      {"integer vs rational", node::Integer{BigInt(2)},
       node::Rational{BigRat(BigInt(2), BigInt(1))}},
      {"operand order", node::Add{{0, 1}}, node::Add{{1, 0}}},
      {"func name", node::Func{FunctionId("sin"), {0}}, node::Func{FunctionId("cos"), {0}}},
      {"predicate kind", node::Predicate{PredicateKind::Lt, {0, 1}},
       node::Predicate{PredicateKind::Le, {0, 1}}},
      {"quantifier", node::Forall{0, 1}, node::Exists{0, 1}},
      {"empty add vs mul", node::Add{{}}, node::Mul{{}}},
  };
  // The rows name ids 0 and 1 as operands. These two symbols must exist before the loop, or
  // interning the rows would fault with an id out of range.
  pool.symbol("a", Domain::Real);
  pool.symbol("b", Domain::Real);
  for (const auto& c : cases) {
    const ExprId ia = pool.intern(c.a), ib = pool.intern(c.b);
    EXPECT_NE(ia, ib) << c.what;
    // Looked up again once both nodes are in the pool, so that a match with the wrong one of the
    // two would show.
    EXPECT_EQ(pool.intern(c.a), ia) << c.what;
    EXPECT_EQ(pool.intern(c.b), ib) << c.what;
  }
}

// Lists of up to four ids live inside the node, longer ones on the heap; copies,
// moves and assignments across that boundary keep every id, and the pool
// treats both forms alike.
TEST(Intern, OperandListsKeepTheirIdsInlineAndOnTheHeap) {
  // Gives 100, 107, 114 and so on: all different, so a lost, repeated or shifted id shows up.
  // These lists are not interned by the pool, so the ids need not be issued.
  auto ids = [](std::size_t n) {
    std::vector<ExprId> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<ExprId>(100 + 7 * i);
    return v;
  };
  auto same = [](const OperandList& l, const std::vector<ExprId>& v) {
    return std::ranges::equal(l.span(), v);
  };
  // 4 and 5 lie on either side of the inline limit; 0 and 9 add the empty list and a longer heap
  // list.
  for (const std::size_t n : {0u, 1u, 4u, 5u, 9u}) {
    const std::vector<ExprId> v = ids(n);
    const OperandList l(v);
    EXPECT_TRUE(same(l, v)) << n;
    // The move takes from a copy, because l is still needed for the comparisons further down.
    OperandList copy(l), moved_from(l);
    const OperandList moved(std::move(moved_from));
    EXPECT_TRUE(same(copy, v) && same(moved, v)) << n;
    for (const std::size_t other : {1u, 6u}) {  // assign over an inline and over a heap list
      // Both targets already hold ids, so the assignment has to replace old content, inline for 1
      // and on the heap for 6.
      OperandList target(ids(other)), target2(ids(other));
      target = l;
      OperandList source(l);
      target2 = std::move(source);
      EXPECT_TRUE(same(target, v) && same(target2, v)) << n << " over " << other;
    }
    EXPECT_EQ(l, OperandList(v)) << n;
    // ids(n) is a prefix of ids(n + 1), so only the length tells the two lists apart.
    EXPECT_NE(l, OperandList(ids(n + 1))) << n;
  }
  ExprPool pool;
  std::vector<ExprId> leaves;
  for (int i = 0; i < 5; ++i) leaves.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
  // The last leaf is left out: this sum is an inline prefix of the five-term heap list below and
  // must still be a node of its own.
  const ExprId four = pool.intern(node::Add{std::vector<ExprId>(leaves.begin(), leaves.end() - 1)});
  const ExprId five = pool.intern(node::Add{leaves});
  EXPECT_NE(four, five);
  EXPECT_EQ(pool.intern(node::Add{leaves}), five);
  const IdList five_ops = pool.operands(five);
  EXPECT_TRUE(std::ranges::equal(five_ops.span(), leaves));
  EXPECT_EQ(pool.operands(four).size(), 4u);
}

TEST(Intern, FloatEqualityIsNumericAtEqualPrecision) {
  ExprPool pool;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal to itself in floating-point comparison. Node equality has to treat it as equal,
  // sign ignored, or each interning of a NaN would add another node.
  EXPECT_EQ(pool.float_(nan, 53), pool.float_(-nan, 53));
  EXPECT_NE(pool.float_(nan, 53), pool.float_(nan, 54));
  EXPECT_EQ(pool.float_(-0.0, 53), pool.float_(-0.0, 53));
  // The same value held at a wider inner precision is still the same node.
  mpfr_t wide;
  mpfr_init2(wide, 200);
  // 0.375 is 3/8 and exact in two bits, so no rounding takes part and the inner precision is the
  // only difference.
  mpfr_set_d(wide, 0.375, MPFR_RNDN);
  EXPECT_EQ(pool.intern(node::Float{BigFloat(wide, 53)}), pool.float_(0.375, 53));
  mpfr_clear(wide);
  // Rounding to the requested precision happens before interning.
  EXPECT_EQ(pool.float_(1.0 + 1e-15, 10), pool.float_(1.0, 10));
}

TEST(Intern, HashKeysDifferPerPool) {
  ExprPool p1, p2;
  EXPECT_NE(p1.hash_keys(), p2.hash_keys());
  EXPECT_EQ(p2.hash_keys().first, p1.hash_keys().first + 1);
  const ExprData x = node::Symbol{"x", Domain::Real, true};
  // The same symbol hashes differently under each pool's keys, so a hash taken from one pool means
  // nothing in another.
  EXPECT_NE(p1.hash(x), p2.hash(x));
  // A copy hashes the same, so the hash depends on content and not on where the node lives.
  EXPECT_EQ(p1.hash(x), p1.hash(ExprData(x)));
}

// Small integers are remembered per thread for the last pool asked: each pool
// still gets its own nodes when pools alternate, when one is destroyed and
// another takes its place, and on another thread; values at and past the
// remembered range agree with the full intern.
TEST(Intern, SmallIntegersAreEachPoolsOwnNodes) {
  // integer_i64 is asked first and so creates the node when it is new; integer_big must then
  // arrive at the same id. A failed ASSERT leaves only this lambda, and the test goes on with the
  // next value.
  auto own = [](const ExprPool& p, std::int64_t v) {
    const ExprId id = p.integer_i64(v);
    EXPECT_EQ(id, p.integer_big(BigInt(v))) << v;
    ASSERT_NE(p.integer_view(id), nullptr);
    EXPECT_TRUE(*p.integer_view(id) == BigInt(v)) << v;
  };
  ExprPool a;
  a.symbol("padding", Domain::Real);  // the two pools number their nodes differently
  for (int round = 0; round < 3; ++round) {
    // Each round builds a new b, possibly at the address of the one just destroyed. Ids remembered
    // by address alone would then be handed out for nodes the new pool has not issued.
    ExprPool b;
    for (std::int64_t v : {-9L, -8L, -1L, 0L, 1L, 2L, 16L, 17L}) {
      own(a, v);
      own(b, v);
      EXPECT_EQ(a.integer(static_cast<std::int32_t>(v)), a.integer_i64(v));
    }
    // The padding symbol shifts the ids in a: value 1 is the fifth integer interned in both pools,
    // so it has id 5 in a and 4 in b.
    EXPECT_NE(a.integer(1), b.integer(1));
  }
  // 3 is not among the values above, so the other thread creates the node. The join before the
  // next call makes this thread look up a node it did not make itself.
  std::thread([&] { own(a, 3); }).join();
  own(a, 3);
}

TEST(Intern, ShardCount) {
  ExprPool pool;
  const unsigned n = pool.shard_count();
  EXPECT_GT(n, 1u);
  // A power of two shares no bit with its predecessor: 4 & 3 is 0, while 6 & 5 is 4.
  EXPECT_EQ(n & (n - 1), 0u);
  EXPECT_NE(fault_text([] { ExprPool bad(3); }).find("power of two"), std::string::npos);
  // One is a power of two but is refused as well; a pool needs at least two shards.
  EXPECT_NE(fault_text([] { ExprPool bad(1); }).find("power of two"), std::string::npos);
  // A two-shard pool still works past many table growths.
  ExprPool small(2);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(small.integer(i), static_cast<ExprId>(i));
  // The second pass creates nothing: every key must still be found after the tables have grown and
  // moved their entries.
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(small.integer(i), static_cast<ExprId>(i));
}

TEST(Intern, ShardIndexUsesBitsBelowTheTag) {
  // Eight shards take three bits. The tag is the top seven bits (mask 0xFE in the highest byte),
  // so the shard comes from bits 56, 55 and 54.
  detail::ShardedIndex index(8);
  EXPECT_EQ(index.shard_of(0), 0u);
  EXPECT_EQ(index.shard_of(0xFE00000000000000ull), 0u) << "tag bits only";
  EXPECT_EQ(index.shard_of(0x01C0000000000000ull), 7u) << "the three bits below the tag";
  // Only bit 56 is set, the highest of the three, which reads as binary 100.
  EXPECT_EQ(index.shard_of(0x0100000000000000ull), 4u);
}

TEST(Intern, DerivedFields) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  const ExprId two = pool.integer(2);
  EXPECT_EQ(pool.depth(x), 1u);
  // A node without operands counts as a leaf, even when it is a sum. Otherwise the depth is one
  // more than that of the deepest operand.
  EXPECT_EQ(pool.depth(pool.add({})), 1u);
  EXPECT_EQ(pool.depth(pool.pred_true()), 1u);
  const ExprId p = pool.pow(x, two);
  EXPECT_EQ(pool.depth(p), 2u);
  EXPECT_EQ(pool.depth(pool.func("sin", {p})), 3u);
  EXPECT_TRUE(pool.is_commutative(p));
  EXPECT_FALSE(pool.is_commutative(A));
  // The flag climbs through every level: A makes the power noncommutative, and the power makes the
  // function so.
  EXPECT_FALSE(pool.is_commutative(pool.func("f", {pool.pow(A, two)})));
  // A is the value of a branch here, so branch values count as well as the default.
  EXPECT_FALSE(pool.is_commutative(pool.piecewise({{pool.pred_gt(x, two), A}}, x)));
  // A root sum's bound variable enters neither depth nor commutativity.
  const ExprId rs = pool.root_sum(p, A, x);
  EXPECT_TRUE(pool.is_commutative(rs));
  // p has depth 2 and x depth 1, so the result is 1 + 2. A is noncommutative, yet as the bound
  // variable it did not affect the check above.
  EXPECT_EQ(pool.depth(rs), 3u);
  const ExprId deep = pool.func("g", {pool.func("g", {pool.func("g", {x})})});
  // deep has depth 4. If the bound variable counted, the result would be 5 and not 2.
  EXPECT_EQ(pool.depth(pool.root_sum(x, deep, x)), 2u);
}

TEST(Intern, DepthCheck) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = x;
  std::vector<ExprId> chain{x};
  // chain[i] has depth i + 1. So chain[2047] sits exactly at the limit of 2048, and e ends one
  // past it at 2049.
  for (int i = 0; i < 2048; ++i) chain.push_back(e = pool.func("f", {e}));
  EXPECT_EQ(pool.depth(chain[2047]), 2048u);
  EXPECT_TRUE(pool.check_depth(chain[2047]).has_value());
  const auto r = pool.check_depth(e);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (DepthLimit{2049, 2048}));
  EXPECT_EQ(r.error().code(), "E-DEPTH-001");
  EXPECT_EQ(r.error().message(),
            "expression nesting depth 2049 exceeds the limit of 2048; recursing over it would "
            "overflow the stack");
  const ExprId deeper = pool.func("f", {e});
  // deeper (2050) stands before e (2049), so a check that reported the last failing id would give
  // a different number. The two ids in front are within the limit and must be passed over.
  const ExprId ids[] = {x, chain[100], deeper, e};
  const auto all = pool.check_depth_all(ids);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().depth, 2050u) << "the first failing id in sequence order";
  const ExprId fine[] = {x, chain[2047]};
  EXPECT_TRUE(pool.check_depth_all(fine).has_value());
}

// Distinct keys under one full 64-bit hash: the index tells them apart by the
// caller's equality alone, also across table growth.
TEST(Intern, FullHashCollisionsKeepDistinctKeysApart) {
  detail::ShardedIndex index(4);
  std::vector<std::string> keys;
  // The index stores only 32-bit values, here positions in keys, and leaves both comparison and
  // creation to the callbacks.
  auto insert = [&](std::uint64_t h, const std::string& key) {
    auto eq = [&](std::uint32_t v) { return keys[v] == key; };
    return index.find_or_insert(
        h, eq,
        [&] {
          // Must run only once the index has found no equal key; a call for a key already present
          // would lengthen keys, which the size check at the end would show.
          keys.push_back(key);
          return static_cast<std::uint32_t>(keys.size() - 1);
        },
        [](std::uint32_t) {});
  };
  // Two pairs that differ only in their tag bits, so each pair shares a shard
  // and a home group; the second pair's home is the last group, so its
  // overflow wraps around to the first.
  const std::uint64_t hashes[] = {0x123456789abcdef0ull, 0x123456789abcdef0ull ^ (1ull << 63),
                                  0x00000000ffffffffull, 0xfe000000ffffffffull};
  constexpr std::size_t kHashes = std::size(hashes);
  for (int i = 0; i < 100; ++i)
    for (std::uint64_t h : hashes) {
      const auto [v, inserted] = insert(h, std::to_string(h) + "/" + std::to_string(i));
      EXPECT_TRUE(inserted) << i;
      EXPECT_EQ(v, keys.size() - 1);
    }
  EXPECT_EQ(index.size(), 100 * kHashes);
  for (std::uint32_t v = 0; v < keys.size(); ++v) {
    // The insertion loop cycles through the hashes for each i, so position v was inserted under
    // hash number v % 4.
    const std::uint64_t h = hashes[v % kHashes];
    EXPECT_EQ(index.find(h, [&](std::uint32_t c) { return keys[c] == keys[v]; }), v);
    EXPECT_EQ(insert(h, keys[v]), std::make_pair(v, false));
  }
  // The full hash matches 100 entries but equality refuses them all. The search must then end with
  // nothing found, not settle for a hash match.
  EXPECT_FALSE(index.find(hashes[0], [](std::uint32_t) { return false; }).has_value());
  EXPECT_EQ(keys.size(), 100 * kHashes);
}

// Equal nodes hash equal however their numbers were built; the hash reads the
// value, not a text or the inner precision.
TEST(Intern, EqualNumbersHashEqual) {
  ExprPool pool;
  // inner is the width of the MPFR number handed over and prec the precision the node claims.
  // inner must be wide enough to hold v exactly, or the rounding in mpfr_set_d would change the
  // value under test.
  auto mpfr_node = [](double v, mpfr_prec_t inner, std::uint32_t prec) {
    mpfr_t x;
    mpfr_init2(x, inner);
    mpfr_set_d(x, v, MPFR_RNDN);
    ExprData d = node::Float{BigFloat(x, prec)};
    // d was built first and is used after this, so the node may not refer to the storage of x.
    mpfr_clear(x);
    return d;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const BigInt big = *BigInt::parse("-340282366920938463463374607431768211457");  // -(2^128 + 1)
  const struct {
    const char* what;
    ExprData a, b;
  } equal[] = {
      {"wide inner precision", mpfr_node(0.375, 300, 53), node::Float{BigFloat(0.375, 53)}},
      {"narrow inner precision", mpfr_node(-1.5, 8, 53), node::Float{BigFloat(-1.5, 53)}},
      {"NaN of either sign", node::Float{BigFloat(nan, 53)}, node::Float{BigFloat(-nan, 53)}},
      {"-0", mpfr_node(-0.0, 200, 64), node::Float{BigFloat(-0.0, 64)}},
      {"-inf", mpfr_node(-inf, 200, 64), node::Float{BigFloat(-inf, 64)}},
      {"big integer", node::Integer{big}, node::Integer{-(BigInt(2).pow(128) + BigInt(1))}},
      {"rational", node::Rational{BigRat(BigInt(-6), BigInt(4))},
       node::Rational{BigRat(BigInt(3), BigInt(-2))}},
  };
  for (const auto& c : equal) {
    // Equal hashes are required only of equal nodes, so a row that is not equal stops the test
    // before its hashes are compared.
    ASSERT_TRUE(c.a == c.b) << c.what;
    EXPECT_EQ(pool.hash(c.a), pool.hash(c.b)) << c.what;
    EXPECT_EQ(pool.intern(c.a), pool.intern(c.b)) << c.what;
  }
  const struct {
    const char* what;
    // 2^64 against 1 is the subtle row: with 64-bit limbs they are (0, 1) and (1), low limb first.
    // A hash that skipped zero limbs and left out the count would confuse them.
    ExprData a, b;
  } distinct[] = {
      {"sign of zero", node::Float{BigFloat(0.0, 53)}, node::Float{BigFloat(-0.0, 53)}},
      {"sign", node::Float{BigFloat(2.5, 53)}, node::Float{BigFloat(-2.5, 53)}},
      {"exponent", node::Float{BigFloat(2.5, 53)}, node::Float{BigFloat(5.0, 53)}},
      {"low limb", mpfr_node(1.0 + 0x1p-52, 53, 53), node::Float{BigFloat(1.0, 53)}},
      {"precision", node::Float{BigFloat(nan, 53)}, node::Float{BigFloat(nan, 54)}},
      {"inf and NaN", node::Float{BigFloat(inf, 53)}, node::Float{BigFloat(nan, 53)}},
      {"integer sign", node::Integer{big}, node::Integer{-big}},
      {"integer high limb", node::Integer{BigInt(2).pow(64)}, node::Integer{BigInt(1)}},
      {"zero and one", node::Integer{BigInt(0)}, node::Integer{BigInt(1)}},
      {"numerator vs denominator", node::Rational{BigRat(BigInt(2), BigInt(3))},
       node::Rational{BigRat(BigInt(3), BigInt(2))}},
  };
  for (const auto& c : distinct) {
    ASSERT_FALSE(c.a == c.b) << c.what;
    // Unequal nodes may share a hash in principle, but with 64 bits a chance match among these few
    // pairs is negligible. Equality here points to a property that the hash leaves out.
    EXPECT_NE(pool.hash(c.a), pool.hash(c.b)) << c.what;
  }
  // Random values at a wider inner precision, against the plain node.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 500; ++i) {
    // The shift by 11 leaves a 53-bit integer, which a double holds exactly. Scaling by 2^-100 to
    // 2^99 keeps it exact.
    const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 100);
    const ExprData wide = mpfr_node(i % 2 ? v : -v, 64 + static_cast<mpfr_prec_t>(rng() % 300), 53);
    const ExprData plain = node::Float{BigFloat(i % 2 ? v : -v, 53)};
    ASSERT_TRUE(wide == plain) << v;
    EXPECT_EQ(pool.hash(wide), pool.hash(plain)) << v;
  }
}

// ---------------------------------------------------------------- concurrency

TEST(Concurrency, ThreadsAgreeOnIdsAndSeeWholeNodes) {
  ExprPool pool;
  constexpr int kThreads = 8, kSyms = 2000;
  // Thread t writes only to row t of these tables. The rows are sized beforehand and read by the
  // main thread after the join, so they need no lock.
  std::vector<std::vector<ExprId>> sym_ids(kThreads, std::vector<ExprId>(kSyms));
  std::vector<std::vector<ExprId>> sum_ids(kThreads, std::vector<ExprId>(kSyms - 1));
  // Thread t interns numbers from 1000000 * (t + 1) on. With i below 2000 the ranges of two
  // threads do not meet, so these nodes are appended while the shared ones are contended.
  std::vector<std::vector<ExprId>> own_ids(kThreads);
  std::atomic<int> bad{0};
  // Holds the threads back until all of them exist; otherwise the first could be done before the
  // last has started.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      std::vector<int> order(kSyms);
      for (int i = 0; i < kSyms; ++i) order[static_cast<std::size_t>(i)] = i;
      // Each thread gets its own order, so which thread creates a given symbol varies, and the
      // others must find it.
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
      for (int i : order) {
        const std::string name = "s" + std::to_string(i);
        const ExprId id = pool.symbol(name, Domain::Real);
        sym_ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = id;
        // Whoever appended it, the node read back is complete.
        const auto* s = std::get_if<node::Symbol>(&pool.get(id));
        if (s == nullptr || s->name != name) bad.fetch_add(1);
        // Nodes only this thread creates.
        own_ids[static_cast<std::size_t>(t)].push_back(pool.integer_i64(1000000L * (t + 1) + i));
      }
      // Runs after the thread has interned all symbols, since sum i needs the ids of symbols i and
      // i + 1.
      for (int i = 0; i + 1 < kSyms; ++i) {
        const ExprId a = sym_ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
        const ExprId b = sym_ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(i) + 1];
        // Operand order is part of a node's identity, so all threads must build the pair the same
        // way round to get one shared node.
        const ExprId s = pool.add({b, a});
        sum_ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = s;
        const auto* n = std::get_if<node::Add>(&pool.get(s));
        if (n == nullptr || n->terms.size() != 2 || pool.depth(s) != 2) bad.fetch_add(1);
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(sym_ids[static_cast<std::size_t>(t)], sym_ids[0]);
    EXPECT_EQ(sum_ids[static_cast<std::size_t>(t)], sum_ids[0]);
  }
  std::set<ExprId> all;
  for (const auto& v : sym_ids) all.insert(v.begin(), v.end());
  for (const auto& v : sum_ids) all.insert(v.begin(), v.end());
  for (const auto& v : own_ids) all.insert(v.begin(), v.end());
  // 2000 symbols, 1999 sums of neighbours and 8 * 2000 private integers make 19999.
  const std::size_t expected = kSyms + (kSyms - 1) + static_cast<std::size_t>(kThreads) * kSyms;
  EXPECT_EQ(all.size(), expected) << "one id per distinct node";
  EXPECT_EQ(pool.len(), expected);
  // That many distinct ids with the largest equal to the count less one leaves no gap, so no id
  // was lost to a thread that came second.
  EXPECT_EQ(*all.rbegin(), expected - 1) << "ids are dense";
}

// Writers race to intern the same nodes (numbers, and sums naming earlier
// ids) in different orders while readers walk the store. Two shards, so that
// their tables also grow while other writers insert.
TEST(Concurrency, RacingWritersGetOneIdPerNodeAndDenseIds) {
  ExprPool pool(2);
  constexpr int kWriters = 8, kValues = 10000;
  // Slot i holds the id of integer i, and slot kValues + i the id of the sum of i and i + 1.
  std::vector<std::vector<ExprId>> got(kWriters, std::vector<ExprId>(2 * kValues));
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> checked{0}, bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Every claimed id is finished soon, and names only earlier ids.
        const std::uint64_t n = detail::claimed_ids(pool);
        // A pass samples every thirteenth id up to the count read at its start, and the next pass
        // reads a larger count as the writers move on.
        for (std::uint64_t id = 0; id < n; id += 13) {
          // An id is claimed before its node is written, so the reader may arrive in between and
          // has to wait. Null means the node was still unfinished when the wait ended, and that
          // counts as bad.
          const ExprData* d = detail::await_node(pool, static_cast<ExprId>(id), 1000);
          const auto* add = d == nullptr ? nullptr : std::get_if<node::Add>(d);
          // Operands are interned before their sum, so an operand id must be smaller than the
          // sum's own. Integers have add == nullptr and pass once they are finished.
          if (d == nullptr || (add != nullptr && (add->terms.size() != 2 || add->terms[1] >= id)))
            bad.fetch_add(1);
          checked.fetch_add(1);
        }
      }
    });
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      std::vector<int> order(kValues);
      for (int i = 0; i < kValues; ++i) order[static_cast<std::size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
      auto& mine = got[static_cast<std::size_t>(t)];
      while (!go.load()) std::this_thread::yield();
      for (int i : order) {
        const ExprId n = pool.integer(i);
        mine[static_cast<std::size_t>(i)] = n;
        // integer(i + 1) may be created here before its own turn comes. For the last i it is
        // 10000, which accounts for the one integer beyond kValues.
        mine[static_cast<std::size_t>(kValues + i)] = pool.add({n, pool.integer(i + 1)});
      }
    });
  }
  go.store(true);
  for (auto& w : writers) w.join();
  // Readers are stopped only after the writers are done, so they can overlap the whole of the
  // writing.
  stop.store(true);
  for (auto& r : readers) r.join();
  for (int t = 1; t < kWriters; ++t)
    EXPECT_EQ(got[static_cast<std::size_t>(t)], got[0]) << "writer " << t;
  // kValues + 1 integers (0 ..= kValues) and kValues sums, under ids 0 .. len - 1.
  const std::uint64_t distinct = 2 * kValues + 1;
  EXPECT_EQ(pool.len(), distinct);
  // Equal counts mean that no claimed id was left without a finished node.
  EXPECT_EQ(detail::claimed_ids(pool), distinct);
  std::set<ExprId> ids(got[0].begin(), got[0].end());
  // This integer occurs only as an operand and is missing from the recorded ids, so it is added
  // before counting.
  ids.insert(pool.integer(kValues));
  EXPECT_EQ(ids.size(), distinct);
  EXPECT_EQ(*ids.rbegin(), distinct - 1);
  for (int i = 0; i < kValues; ++i) {
    const auto& n = std::get<node::Integer>(pool.get(got[0][static_cast<std::size_t>(i)]));
    EXPECT_EQ(n.value, static_cast<long>(i));
  }
  EXPECT_EQ(pool.len(), distinct) << "re-interning added nothing";
  EXPECT_GT(checked.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

// ---------------------------------------------------------------- allocation failure

// Installs the failing slot allocator for one test.
struct FailingSlots {
  FailingSlots() {
    detail::store_hooks.alloc_slots = failing_alloc_slots;
    g_failed_new = g_failed_slots = 0;
  }
  ~FailingSlots() {
    // Disarms and restores the allocator even when an ASSERT leaves the test early; the hook is
    // global and would otherwise stay in place for the tests that follow.
    g_fail_countdown = -1;
    detail::store_hooks.alloc_slots = detail::map_slots;
  }
};

// Every allocation an intern makes is failed in turn (index growth, slot
// blocks, the block allocated ahead); each failure must leave the pool as it
// was, so that the retry gets the next dense id and the pool's file loads.
TEST(AllocationFailure, FailedInternLeavesThePoolAsItWas) {
  FailingSlots hooks;
  ExprPool pool(2);  // two shards: many index growths, small and large
  constexpr long kNodes = 8000;  // past several slot blocks
  for (long i = 0; i < kNodes; ++i) {
    // k is the number of allocations let through before one fails. An intern that makes two on
    // every try fails at k = 0 and k = 1 and succeeds at k = 2, which ends the loop for this node.
    for (long k = 0;; ++k) {
      const std::uint64_t len = pool.len(), claimed = detail::claimed_ids(pool);
      // Built before arming, so that its own allocations are not failed, and built anew for each
      // try because intern takes it by move.
      ExprData node = node::Integer{BigInt(i)};
      g_fail_countdown = k;
      try {
        const ExprId id = pool.intern(std::move(node));
        // After a success the countdown may still be armed and would fail some later allocation
        // outside the pool, so it is cleared before anything else runs.
        g_fail_countdown = -1;
        // The id equals the length before the call, so the failed tries for this node used up
        // none.
        ASSERT_EQ(id, len) << "node " << i;
        break;
      } catch (const std::bad_alloc&) {
        g_fail_countdown = -1;
        ASSERT_EQ(pool.len(), len) << "node " << i << ", failure " << k;
        // The claim counter is checked beside the length: an id claimed and then abandoned would
        // leave a hole even if len() looked right.
        ASSERT_EQ(detail::claimed_ids(pool), claimed) << "node " << i << ", failure " << k;
      }
    }
  }
  EXPECT_GT(g_failed_new, 0) << "no index growth was failed";
  // Without these two checks the test could pass without having failed anything. Ids up to 7999
  // reach bucket 7 (7999 + 32 = 8031, highest bit 12), so blocks are needed several times.
  EXPECT_GT(g_failed_slots, 0) << "no slot block was failed";
  for (long i = 0; i < kNodes; ++i) EXPECT_EQ(pool.integer_i64(i), static_cast<ExprId>(i));
  EXPECT_EQ(pool.len(), static_cast<std::uint64_t>(kNodes));

  // The process id keeps test processes running at the same time from writing to one another's
  // file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("vx_alloc_" + std::to_string(::getpid()) + ".pool");
  ASSERT_TRUE(poolfile::checkpoint(pool, file.string()).has_value());
  auto back = poolfile::restore(file.string());
  // Removed before the result is asserted, so a failed restore does not leave the file behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ((*back)->len(), pool.len());
  for (ExprId id = 0; id < kNodes; ++id) EXPECT_TRUE((*back)->get(id) == pool.get(id));
}

// ---------------------------------------------------------------- numbers

TEST(Numbers, BigIntBasics) {
  const BigInt a = *BigInt::parse("-123456789012345678901234567890");
  EXPECT_EQ(a.to_string(), "-123456789012345678901234567890");
  EXPECT_EQ(BigInt(255).to_string(16), "ff");
  // Negative numbers print as a sign and a magnitude, not as two's complement.
  EXPECT_EQ(BigInt(-255).to_string(16), "-ff");
  // Malformed text gives an empty optional, not a fault: no digits, a sign alone, a space inside,
  // or a trailing letter.
  EXPECT_FALSE(BigInt::parse("").has_value());
  EXPECT_FALSE(BigInt::parse("-").has_value());
  EXPECT_FALSE(BigInt::parse("12 3").has_value());
  EXPECT_FALSE(BigInt::parse("12x").has_value());
  EXPECT_TRUE(BigInt(INT64_MIN).fits_i64());
  EXPECT_EQ(BigInt(INT64_MIN).to_i64(), INT64_MIN);
  EXPECT_FALSE((BigInt(INT64_MAX) + BigInt(1)).fits_i64());
  EXPECT_EQ(BigInt(3).pow(40).to_string(), "12157665459056928801");
  // The exponent is huge but the result is tiny, so pow may not refuse by the exponent alone. The
  // exponent is odd, hence -1.
  EXPECT_EQ(BigInt(-1).pow(0xFFFFFFFFu), -1L);
  EXPECT_EQ(BigInt(0).pow(0), 1L);
  // The result would need about 1.585 * 2^32 bits, roughly 6.8 thousand million, far above the
  // limit of 2^26.
  EXPECT_NE(fault_text([] { (void)BigInt(3).pow(0xFFFFFFFFu); }).find("2^26 bits"),
            std::string::npos);
  // The remainder is never negative: -7 = -2 * 4 + 1.
  EXPECT_EQ(BigInt(-7).mod4(), 1u);
  // Division truncates toward zero: -3.5 becomes -3, where rounding down would give -4.
  EXPECT_EQ(BigInt(-7).tdiv(BigInt(2)), -3L);
  EXPECT_EQ(BigInt(-7).to_double(), -7.0);
  EXPECT_LT(BigInt(-1), BigInt(0));
  EXPECT_TRUE(BigInt(5) == 5L);
  BigInt moved = BigInt(9);
  BigInt taken = std::move(moved);
  EXPECT_EQ(taken, 9L);
  EXPECT_EQ(fault_text([] { (void)BigInt(1).tdiv(BigInt(0)); }), "division by zero");
}

TEST(Numbers, BigRatIsCanonical) {
  // Each row must come out in lowest terms with a positive denominator: -6 / -4 turns into 3/2 and
  // 1 / -2 into -1/2. A denominator of 1 is left out of the text.
  const struct {
    long n, d;
    const char* text;
  } cases[] = {{4, 2, "2"}, {1, -2, "-1/2"}, {-6, -4, "3/2"},
               {0, 5, "0"}, {0, -5, "0"},    {10, 15, "2/3"}};
  for (const auto& c : cases) {
    const BigRat r(BigInt(c.n), BigInt(c.d));
    EXPECT_EQ(r.to_string(), c.text);
    EXPECT_GT(r.den().sign(), 0);
    // For the zero rows gcd(0, den) is den itself, so this also demands that zero is stored over
    // 1.
    EXPECT_EQ(BigInt::gcd(r.num(), r.den()), 1L);
    EXPECT_EQ(BigRat::from_i64_pair(c.n, c.d), r);
  }
  EXPECT_EQ(fault_text([] { BigRat::from_i64_pair(3, 0); }), "division by zero");
  EXPECT_EQ(BigRat::zero_or_one(true).to_string(), "1");
  EXPECT_EQ(BigRat::zero_or_one(false).to_string(), "0");
  const BigRat half = BigRat::from_i64_pair(1, 2);
  EXPECT_EQ((half + BigRat::from_i64_pair(1, 3)).to_string(), "5/6");
  EXPECT_EQ((half / BigRat::from_i64_pair(-1, 4)).to_string(), "-2");
  EXPECT_EQ(fault_text([&] { (void)(half / BigRat()); }), "division by zero");
  // The conversion keeps the exact binary value of the double, a fraction over 2^55, and does not
  // guess 1/10.
  EXPECT_EQ(BigRat::from_double(0.1)->to_string(), "3602879701896397/36028797018963968");
  EXPECT_FALSE(BigRat::from_double(std::numeric_limits<double>::infinity()).has_value());
}

TEST(Numbers, BigFloatTexts) {
  // A precision of 53 bits prints 17 significant digits, and 10 bits prints 5. 1e16 has just 17
  // integer digits and prints plainly; 1e20 has more and takes an exponent. At 10 bits 0.1 becomes
  // 819/8192, about 0.0999756, hence 9.9976e-2.
  const struct {
    double v;
    std::uint32_t prec;
    const char* decimal;
  } cases[] = {
      {1.5, 53, "1.5000000000000000"},
      {0.5, 53, "5.0000000000000000e-1"},
      {1e16, 53, "10000000000000000"},
      {1e20, 53, "1.0000000000000000e20"},
      {-2.25, 53, "-2.2500000000000000"},
      {0.1, 10, "9.9976e-2"},
      {0.0, 53, "0"},
      {-0.0, 53, "-0"},
      {std::numeric_limits<double>::infinity(), 53, "inf"},
      {-std::numeric_limits<double>::infinity(), 53, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), 53, "NaN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BigFloat(c.v, c.prec).to_decimal_string(), c.decimal) << c.v;
  // The hexadecimal text is exact: 0.1 as a double is 0x1.999999999999ap-4.
  EXPECT_EQ(BigFloat(0.1, 53).to_hex_string(), "1999999999999a@0");
  // The hexadecimal form writes nan in lower case, the decimal form NaN, so the two texts are not
  // interchangeable.
  EXPECT_EQ(BigFloat(std::numeric_limits<double>::quiet_NaN(), 53).to_hex_string(), "nan");
  EXPECT_EQ(BigFloat(0.1, 10).prec(), 10u);
  // Zero and 2^31 are both refused as precisions. Only the presence of a fault is checked, not its
  // wording.
  EXPECT_NE(fault_text([] { BigFloat(0.1, 0); }), "<no fault>");
  EXPECT_NE(fault_text([] { BigFloat(0.1, 0x80000000u); }), "<no fault>");
  BigFloat a(3.0, 80);
  BigFloat b = a;
  EXPECT_TRUE(a.same_node_value(b));
  // 3.0 fits in two bits, so the comparison above would not notice a copy that fell back to a
  // smaller precision; the 80 bits are checked by themselves.
  EXPECT_EQ(mpfr_get_prec(b.inner()), 80);
}
