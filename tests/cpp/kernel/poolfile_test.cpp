/*
 * Exercises saving an expression pool to disk and reading it back, each test in a scratch
 * directory of its own. A successful round trip has to give back the same nodes under the same
 * ids, since nodes refer to each other by id. Restoring has three outcomes that callers must tell
 * apart: an error, a null pool for an absent file, and a loaded pool. Other tests count directory
 * entries after a save to show that no temporary file stays behind, and two of them save while
 * another thread is still interning.
 */
#include "core/kernel/poolfile.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "core/kernel/pool.hpp"
#include "core/kernel/sharded_index.hpp"

namespace vortanix {
namespace {

namespace fs = std::filesystem;

class PoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test binaries that run at the same time out
    // of each other's directories.
    dir_ = fs::temp_directory_path() / ("vx_poolfile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run with the same process id may have left files here, which would upset the tests
    // that count directory entries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Every node kind, with operand orders the constructors would not produce and
// float values that only survive an exact text round trip.
std::vector<ExprId> build_every_kind(const ExprPool& p) {
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId a = p.intern(node::Symbol{"A", Domain::Complex, false});
  const ExprId pos = p.symbol("p\xc3\xa9", Domain::Positive);  // UTF-8 name
  // Thirty digits do not fit in 64 bits, so this node forces the big-integer path through the
  // file.
  const ExprId big = p.integer_big(*BigInt::parse("-123456789012345678901234567890"));
  const ExprId q = p.rational(-3, 7);
  const ExprId f1 = p.float_(0.1, 53);
  const ExprId f2 = p.float_(1.0 / 3.0, 200);
  // The same double as f1 but rounded to 10 bits, so both the value and the precision have to
  // survive.
  const ExprId f3 = p.float_(0.1, 10);
  const ExprId nan = p.float_(std::numeric_limits<double>::quiet_NaN(), 53);
  const ExprId inf = p.float_(-std::numeric_limits<double>::infinity(), 64);
  const ExprId nzero = p.float_(-0.0, 53);
  const ExprId tiny = p.float_(1e-300, 53);
  // Interning the node directly bypasses p.add, so the loader must take operands as written and
  // not sort or merge them.
  const ExprId sum = p.intern(node::Add{{q, x, x}});  // unsorted, duplicate kept
  const ExprId prod = p.mul({a, x, pos});
  const ExprId pw = p.pow(sum, big);
  const ExprId fn = p.func("f", {x, pw});
  const ExprId lt = p.pred_lt(x, pos);
  const ExprId eq = p.pred_eq(x, q);
  const ExprId conj = p.pred_and({lt, eq, p.pred_true(), p.pred_false()});
  const ExprId neg = p.pred_not(p.pred_or({lt, p.pred_ne(x, pos), p.pred_ge(x, q)}));
  const ExprId piece = p.piecewise({{lt, x}, {eq, q}}, fn);
  const ExprId all = p.forall(x, conj);
  const ExprId some = p.exists(x, neg);
  const ExprId o = p.big_o(p.pow(x, p.integer(3)));
  const ExprId rs = p.root_sum(p.add({p.pow(x, p.integer(2)), p.integer(-2)}), x, p.func("log", {x}));
  return {x, a, pos, big, q, f1, f2, f3, nan, inf, nzero, tiny, sum, prod, pw, fn, lt, eq, conj,
          neg, piece, all, some, o, rs, p.piecewise({}, x), p.add({}), p.pred_le(x, x), p.pred_gt(q, x)};
}

TEST_F(PoolFileTest, RoundTripKeepsEveryIdAndNode) {
  ExprPool pool;
  build_every_kind(pool);
  const std::string file = path("run.pool");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  // The distance between the two directory iterators is the number of entries, and 1 means just
  // the saved file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1)
      << "no temporary file is left";

  auto loaded = poolfile::restore(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // A value that is a null pointer means the file was absent, so success has to be checked in two
  // steps.
  ASSERT_NE(*loaded, nullptr);
  const ExprPool& back = **loaded;
  ASSERT_EQ(back.len(), pool.len());
  // Ids run from 0 to len() - 1 without gaps, so this loop reaches every node. Operands are stored
  // as ids, which is why node 5 must come back as node 5 and not merely exist somewhere.
  for (ExprId id = 0; id < pool.len(); ++id) {
    const ExprData& a = pool.get(id);
    const ExprData& b = back.get(id);
    // This must hold for the NaN node too, so node equality cannot be the IEEE comparison, under
    // which NaN differs from itself.
    EXPECT_TRUE(a == b) << "id " << id << ": " << static_cast<int>(a.index());
    if (const auto* fa = std::get_if<node::Float>(&a)) {
      const auto& fb = std::get<node::Float>(b);
      // Precision, sign bit and hex digits are compared separately, so the test does not depend on
      // node equality telling -0.0 from 0.0 or 10 bits from 53.
      EXPECT_EQ(fa->value.prec(), fb.value.prec());
      EXPECT_EQ(fa->value.sign_bit(), fb.value.sign_bit()) << "id " << id;
      EXPECT_EQ(fa->value.to_hex_string(), fb.value.to_hex_string()) << "id " << id;
    }
    EXPECT_EQ(pool.depth(id), back.depth(id));
    EXPECT_EQ(pool.is_commutative(id), back.is_commutative(id));
  }
}

TEST_F(PoolFileTest, SymbolOnlyFileHasTheDocumentedBytes) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  const std::string file = path("x.pool");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The third field is the CRC-32 of the file with that field zeroed.
  const std::string want("VTXP\x05\0\0\0\xb0\x40\x48\x58\x01\0\0\0\0\0\0\0\0\0\x01\x01\0\0\0x", 28);
  // Twenty header bytes come first: the magic, version 5, the checksum, then the node count 1
  // padded with zeros. Eight bytes hold the node: three single-byte fields, the name length 1 as
  // four little-endian bytes, and the name x. The expected string is built with its length of 28
  // because a plain literal would end at the first NUL.
  EXPECT_EQ(bytes, want);
}

TEST_F(PoolFileTest, MissingFileIsAbsentNotAnError) {
  auto r = poolfile::restore(path("nope.pool"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, nullptr);
  // Here the parent is missing as well, which has to count as absent just like a missing file.
  auto under_file = poolfile::restore(path("nope.pool") + "/inner");
  ASSERT_TRUE(under_file.has_value());
  EXPECT_EQ(*under_file, nullptr);
}

TEST_F(PoolFileTest, DirectoryIsAnIoError) {
  auto r = poolfile::restore(dir_.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-IO-001");
}

TEST_F(PoolFileTest, StaleTemporaryFileAndPlantedLinkAreNotFollowed) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  const std::string file = path("run.pool");
  const std::string victim = path("victim");
  { std::ofstream(victim) << "keep me"; }
  // The link occupies the obvious temporary name. A save that opened it for writing would go
  // through the link and overwrite the victim.
  fs::create_symlink(victim, file + ".tmp");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep me");
  EXPECT_EQ(fs::file_size(file), 28u);
  // Only the planted link remains besides the target and the victim.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
}

TEST_F(PoolFileTest, FailedRenameRemovesTheTemporaryFile) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  const std::string target = path("occupied");
  // The rename is the last step of a save, so its failure comes after the temporary file was
  // written and tests the cleanup.
  fs::create_directories(target + "/child");  // a non-empty directory cannot be replaced
  auto r = poolfile::checkpoint(pool, target);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-IO-001");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_TRUE(fs::is_directory(target + "/child"));
}

// The rename would replace whatever is at the target: only regular files (or
// links to one) may be replaced, everything else is refused and kept.
TEST_F(PoolFileTest, TargetThatIsNotARegularFileIsRefusedAndKept) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  const std::string fifo = path("fifo"), socket_path = path("sock"), empty_dir = path("dir");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array, so a long temporary directory has to stop the test here,
  // before the memcpy below would run past it.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding is what creates the socket entry in the file system; it stays there until it is
  // removed by name.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::create_directory(empty_dir);
  fs::create_symlink(fifo, path("link-to-fifo"));
  const struct {
    std::string target;
    fs::file_type kept;
  } cases[] = {{fifo, fs::file_type::fifo},
               {socket_path, fs::file_type::socket},
               {empty_dir, fs::file_type::directory},
               {path("link-to-fifo"), fs::file_type::fifo}};
  const auto entries = std::distance(fs::directory_iterator(dir_), fs::directory_iterator{});
  for (const auto& c : cases) {
    auto r = poolfile::checkpoint(pool, c.target);
    ASSERT_FALSE(r.has_value()) << c.target;
    EXPECT_EQ(r.error().code(), "E-IO-001");
    // fs::status follows links, so the last case reports the fifo behind the link. That the link
    // itself survived is checked after the loop.
    EXPECT_EQ(fs::status(c.target).type(), c.kept) << c.target;
  }
  EXPECT_TRUE(fs::is_symlink(path("link-to-fifo")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), entries)
      << "no temporary file is left";
  ::close(sock);

  // A link to a regular file is replaced by the saved file, as a file is.
  { std::ofstream(path("old")) << "old"; }
  fs::create_symlink(path("old"), path("link-to-file"));
  ASSERT_TRUE(poolfile::checkpoint(pool, path("link-to-file")).has_value());
  // The rename replaces the link itself and does not write through it to the old file.
  EXPECT_FALSE(fs::is_symlink(path("link-to-file")));
  EXPECT_EQ(fs::file_size(path("link-to-file")), 28u);
}

TEST_F(PoolFileTest, LongestFileNamesCanBeSaved) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  // File names commonly end at 255 bytes. Appending .tmp to 252 characters gives 256, so from this
  // length on the temporary name cannot simply be the target plus a suffix.
  for (std::size_t len : {252u, 253u, 254u, 255u}) {
    const std::string file = path(std::string(len, 'n'));
    ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value()) << len;
    auto back = poolfile::restore(file);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ((*back)->len(), 1u);
    fs::remove(file);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Holds the append of one chosen id between its claim and its slot write.
struct HeldAppend {
  // The initial value has all bits set, so no ordinary id matches before a constructor call picks
  // one.
  static inline std::atomic<std::uint64_t> id{~std::uint64_t{0}};
  static inline std::atomic<bool> held{false}, release{false};
  // Runs on the interning thread. Other ids pass straight through; the chosen one reports that it
  // is held and then spins until released.
  static void hook(std::uint64_t claimed) {
    if (claimed != id.load()) return;
    held.store(true);
    while (!release.load()) std::this_thread::yield();
  }
  // The state is static, so only one instance may be alive at a time. The flags are reset before
  // the hook is installed, or a leftover release from the previous pass would let the writer
  // through at once.
  explicit HeldAppend(std::uint64_t which) {
    id = which;
    held = release = false;
    detail::store_hooks.after_claim = hook;
  }
  ~HeldAppend() {
    // Releasing comes before unhooking so that a writer still spinning in the hook can leave it.
    release = true;
    detail::store_hooks.after_claim = nullptr;
  }
};

// A node in `pool` that lands in another shard than `other`.
ExprId intern_elsewhere(const ExprPool& pool, const ExprData& other) {
  const detail::ShardedIndex shards(pool.shard_count());
  // Tries integers from 1000 upwards until one hashes to a different shard. The pool therefore
  // needs more than one shard, or the loop would not end.
  for (long i = 1000;; ++i) {
    ExprData d = node::Integer{BigInt(i)};
    if (shards.shard_of(pool.hash(d)) != shards.shard_of(pool.hash(other)))
      return pool.intern(std::move(d));
  }
}

// A save covers every node handed out, also those after a node that another
// thread is still writing: it waits for that node, and fails rather than
// write a prefix when the node is never finished.
TEST_F(PoolFileTest, SaveWaitsForANodeStillBeingWritten) {
  for (const bool finishes : {false, true}) {
    ExprPool pool;
    pool.symbol("x", Domain::Real);
    // The symbol x took id 0, so the writer's node will claim id 1 and stop there.
    HeldAppend hold(1);
    const ExprData slow = node::Integer{BigInt(7)};
    std::thread writer([&] { pool.intern(slow); });
    while (!HeldAppend::held.load()) std::this_thread::yield();
    const ExprId later = intern_elsewhere(pool, slow);
    EXPECT_EQ(later, 2u);
    // Finished are x and the later node with id 2, which makes 2, although the highest id handed
    // out would suggest 3.
    EXPECT_EQ(pool.len(), 2u) << "the append still in flight is not counted, the later one is";
    std::thread releaser;
    if (finishes)
      releaser = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HeldAppend::release = true;
      });
    const std::string file = path(finishes ? "waited" : "refused");
    // In the refusing pass nobody releases the writer before this call returns, so the save has to
    // give up waiting by itself.
    auto saved = poolfile::checkpoint(pool, file);
    // Needed by the refusing pass, where join would otherwise wait forever for the held writer.
    HeldAppend::release = true;
    writer.join();
    if (releaser.joinable()) releaser.join();
    EXPECT_EQ(pool.len(), 3u);
    if (!finishes) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().code(), "E-IO-001");
      // The blank after the number keeps a message about node 10 or node 12 from matching.
      EXPECT_NE(saved.error().message().find("node 1 "), std::string::npos)
          << saved.error().message();
      EXPECT_TRUE(fs::is_empty(dir_)) << "neither the target nor a temporary file";
      continue;
    }
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    auto back = poolfile::restore(file);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ((*back)->len(), 3u);
    EXPECT_TRUE((*back)->get(1) == slow);
    EXPECT_TRUE((*back)->get(later) == pool.get(later));
  }
}

// A little-endian u32 as four bytes of a hand-made file.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

TEST_F(PoolFileTest, FloatPrecisionIsBoundedByTheFileNotByTheModuleLimit) {
  // Engine code may hold floats finer than the module's 2^24-bit argument limit.
  ExprPool pool;
  // The precision is 16,777,216 + 64 = 16,777,280 bits, just past the limit named above.
  const ExprId fine = pool.float_(1.0 / 3.0, (1u << 24) + 64);
  const std::string file = path("fine.pool");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  auto back = poolfile::restore(file);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE((*back)->get(fine) == pool.get(fine));

  // A few bytes asking for gigabytes of float are refused before allocating.
  const std::string hostile = path("hostile.pool");
  {
    std::ofstream out(hostile, std::ios::binary);
    // The fields follow the saved layout: magic, version 5, checksum 0, one node, then a tag byte,
    // the precision 2147483647, and a one-character number text. Although the checksum is just
    // filled with 0, the error expected below is the one about the precision.
    out << "VTXP" << le32(5) << le32(0) << le32(1) << le32(0) << '\x03' << le32(2147483647)
        << le32(1) << "1";
  }
  auto r = poolfile::restore(hostile);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-IO-009");
  EXPECT_EQ(r.error().message(), "pool file has invalid numeric: float: precision 2147483647");
}

TEST_F(PoolFileTest, PathWithNulByteIsRefused) {
  ExprPool pool;
  // The length argument 2 keeps the NUL inside the string. Handed to the system as a C string the
  // path would end at a, so a save would silently hit another file, which the checks below look
  // for.
  const std::string cut = path("a") + std::string("\0b", 2);
  auto w = poolfile::checkpoint(pool, cut);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().code(), "E-IO-001");
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_FALSE(fs::exists(path("a.tmp")));
  auto r = poolfile::restore(cut);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-IO-001");
}

TEST_F(PoolFileTest, SaveWhileOtherThreadsInternWritesAConsistentPrefix) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  // The writer interns in bursts handed out just before each checkpoint, and
  // each checkpoint starts once its burst is under way: every save overlaps
  // interning, while the pool stays small enough for the thread sanitizer.
  constexpr int kBurst = 2000;
  std::atomic<int> allowed{0};
  std::atomic<int> made{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    int i = 0;
    while (!stop.load()) {
      // The writer may only advance while i is below allowed, so each round grants it 2000 more
      // steps and it idles once they are used up.
      if (i < allowed.load()) {
        pool.add({x, pool.integer(i)});
        made.store(++i);
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int round = 0; round < 10; ++round) {
    const int before = allowed.load();
    // The wait that follows ends when made differs from before. If the writer is still busy with
    // the previous burst, made is below before and the save starts at once, again overlapping with
    // interning.
    allowed.store(before + kBurst);
    while (made.load() == before) std::this_thread::yield();
    const std::string file = path("c" + std::to_string(round));
    ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
    auto loaded = poolfile::restore(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const ExprPool& back = **loaded;
    // The file may hold fewer nodes than the pool has by now, so the loop is bounded by the loaded
    // pool, and each id in it must match.
    for (ExprId id = 0; id < back.len(); ++id) ASSERT_TRUE(back.get(id) == pool.get(id));
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vortanix
