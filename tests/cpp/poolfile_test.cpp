/*
 * Writes pools of expressions to disk, reads them back and compares them node by node under the
 * same ids. Each test works in its own temporary directory, set up and removed by the fixture. The
 * main path is checkpoint, which goes through a temporary file and a rename, followed by restore,
 * which yields a pool, a null pointer for an absent file or an error with a code. The other tests
 * feed these two calls awkward paths, a hand-made file and a pool that is growing in another
 * thread.
 */
#include "core/kernel/poolfile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "core/kernel/pool.hpp"

namespace vortanix {
namespace {

namespace fs = std::filesystem;

class PoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs in parallel from sharing a directory; clearing it
    // first removes what an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("vx_poolfile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
  const ExprId big = p.integer_big(*BigInt::parse("-123456789012345678901234567890"));
  const ExprId q = p.rational(-3, 7);
  const ExprId f1 = p.float_(0.1, 53);
  const ExprId f2 = p.float_(1.0 / 3.0, 200);
  const ExprId f3 = p.float_(0.1, 10);
  // The restored NaN has to compare equal to this one in the round trip, so node equality cannot
  // be the IEEE comparison, under which NaN differs from itself.
  const ExprId nan = p.float_(std::numeric_limits<double>::quiet_NaN(), 53);
  const ExprId inf = p.float_(-std::numeric_limits<double>::infinity(), 64);
  const ExprId nzero = p.float_(-0.0, 53);
  const ExprId tiny = p.float_(1e-300, 53);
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
  // The last entries add an empty piecewise and an empty sum, so child lists of length zero are
  // written and read as well.
  return {x, a, pos, big, q, f1, f2, f3, nan, inf, nzero, tiny, sum, prod, pw, fn, lt, eq, conj,
          neg, piece, all, some, o, rs, p.piecewise({}, x), p.add({}), p.pred_le(x, x), p.pred_gt(q, x)};
}

TEST_F(PoolFileTest, RoundTripKeepsEveryIdAndNode) {
  ExprPool pool;
  build_every_kind(pool);
  const std::string file = path("run.pool");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  auto loaded = poolfile::restore(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  ASSERT_NE(*loaded, nullptr);
  const ExprPool& back = **loaded;
  ASSERT_EQ(back.len(), pool.len());
  // Nodes refer to their children by id, so it is not enough that the same nodes exist: each must
  // sit at its old id.
  for (ExprId id = 0; id < pool.len(); ++id) {
    const ExprData& a = pool.get(id);
    const ExprData& b = back.get(id);
    EXPECT_TRUE(a == b) << "id " << id << ": " << static_cast<int>(a.index());
    // Precision, sign and hex digits are compared separately, so a -0.0 that returned as 0.0, or a
    // 0.1 that came back at another precision, is reported as such.
    if (const auto* fa = std::get_if<node::Float>(&a)) {
      const auto& fb = std::get<node::Float>(b);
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
  // The length 28 is passed explicitly because the literal contains zero bytes and would otherwise
  // end at the first one. Any change to the file format shows up here.
  const std::string want("VTXP\x05\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\x01\x01\0\0\0x", 28);
  EXPECT_EQ(bytes, want);
}

TEST_F(PoolFileTest, MissingFileIsAbsentNotAnError) {
  auto r = poolfile::restore(path("nope.pool"));
  ASSERT_TRUE(r.has_value());
  // Success with a null pointer means there is no file, so callers must test the pointer as well
  // as the result. A path below a missing directory counts as absent too.
  EXPECT_EQ(*r, nullptr);
  auto under_file = poolfile::restore(path("nope.pool") + "/inner");
  ASSERT_TRUE(under_file.has_value());
  EXPECT_EQ(*under_file, nullptr);
}

TEST_F(PoolFileTest, DirectoryIsAnIoError) {
  // Unlike a missing file, a directory does exist, so it must not be taken for an absent pool.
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
  // The link sits at the usual temporary name. Opening that name for writing would follow it and
  // overwrite the victim.
  fs::create_symlink(victim, file + ".tmp");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep me");
  // 28 bytes is the full size of a pool with the one symbol x, as in the byte test above, so the
  // save completed although the usual temporary name was taken.
  EXPECT_EQ(fs::file_size(file), 28u);
  // Only the planted link remains besides the target and the victim.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
}

TEST_F(PoolFileTest, FailedRenameRemovesTheTemporaryFile) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  const std::string target = path("occupied");
  fs::create_directories(target + "/child");  // a non-empty directory cannot be replaced
  auto r = poolfile::checkpoint(pool, target);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-IO-001");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_TRUE(fs::is_directory(target + "/child"));
}

// A little-endian u32 as four bytes of a hand-made file.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

TEST_F(PoolFileTest, FloatPrecisionIsBoundedByTheFileNotByTheModuleLimit) {
  // Engine code may hold floats finer than the module's 2^24-bit argument limit.
  ExprPool pool;
  const ExprId fine = pool.float_(1.0 / 3.0, (1u << 24) + 64);
  const std::string file = path("fine.pool");
  ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
  auto back = poolfile::restore(file);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE((*back)->get(fine) == pool.get(fine));

  // A few bytes asking for gigabytes of float are refused before allocating.
  const std::string hostile = path("hostile.pool");
  {
    // The inner block closes the stream, which flushes the bytes before restore opens the file.
    std::ofstream out(hostile, std::ios::binary);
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
  // The explicit length 2 keeps the zero byte inside the string. An interface that takes C strings
  // would stop there and use the path "a", which is why the checks below look for "a" and "a.tmp".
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
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Each pass can add new nodes, so the pool keeps growing while it is saved; the count ends the
    // loop even if stop is not set.
    for (int i = 0; i < 200000 && !stop.load(); ++i) pool.add({x, pool.integer(i)});
  });
  for (int round = 0; round < 10; ++round) {
    const std::string file = path("c" + std::to_string(round));
    ASSERT_TRUE(poolfile::checkpoint(pool, file).has_value());
    auto loaded = poolfile::restore(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const ExprPool& back = **loaded;
    // The pool may have grown since the save, so the loop runs over the length of the restored
    // copy. Ids already handed out keep their nodes, which makes the comparison valid while the
    // writer is still running.
    for (ExprId id = 0; id < back.len(); ++id) ASSERT_TRUE(back.get(id) == pool.get(id));
  }
  // Set stop before joining, or the join would wait for all 200000 passes. The join also has to
  // come before pool and x go out of scope, as the thread uses both by reference.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vortanix
