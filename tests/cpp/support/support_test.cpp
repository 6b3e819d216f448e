// The GMP pair both the kernel and trellune's big-number sorts stand on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/bignum.hpp"
#include "support/fault.hpp"
#include "support/interner.hpp"
#include "support/rat_arith.hpp"

namespace support {
namespace {

std::string fault_of(auto&& f) {
  try {
    f();
  } catch (const Fault& e) {
    return e.what();
  }
  return "no fault";
}

BigInt two_to(unsigned k) { return BigInt(2).pow(k); }

TEST(BigNum, MovedFromValuesReadZeroAndStayUsable) {
  const BigInt big = *BigInt::parse("-98765432109876543210987654321");
  BigInt src = big;
  BigInt dst = two_to(300);
  dst = std::move(src);
  EXPECT_EQ(dst, big);
  EXPECT_TRUE(src.is_zero());  // NOLINT: reading the moved-from value is the point
  EXPECT_EQ(src.to_string(), "0");
  src += BigInt(7);
  EXPECT_EQ(src, 7L);
  BigInt built(std::move(dst));
  EXPECT_EQ(built, big);
  EXPECT_TRUE(dst.is_zero());  // NOLINT

  const BigRat third(BigInt(1), BigInt(3));
  BigRat q = third;
  BigRat r(BigInt(-22), BigInt(7));
  r = std::move(q);
  EXPECT_EQ(r, third);
  EXPECT_TRUE(q.is_zero());  // NOLINT
  EXPECT_EQ(q.to_string(), "0");
  EXPECT_TRUE(q.is_integer());  // 0/1, canonical
  q += third;
  EXPECT_EQ(q, third);
}

TEST(BigNum, PowersAreHeldToTheOneSizeCap) {
  // 2^e has e + 1 bits; the cap allows e * bits(base) <= kMaxBits.
  const auto edge = static_cast<std::uint32_t>(kMaxBits / 2);
  EXPECT_EQ(BigInt(2).pow(edge).bit_length(), edge + 1);
  EXPECT_EQ(fault_of([&] { (void)BigInt(2).pow(edge + 1); }),
            "BigInt::pow: the result would exceed 2^26 bits");
  EXPECT_EQ(fault_of([&] { (void)BigInt(-3).pow(0xFFFFFFFFu); }),
            "BigInt::pow: the result would exceed 2^26 bits");
  // Bases that do not grow take any exponent.
  EXPECT_EQ(BigInt(-1).pow(0xFFFFFFFFu), -1L);
  EXPECT_EQ(BigInt(0).pow(0xFFFFFFFFu), 0L);
}

TEST(BigNum, BitLengths) {
  const struct {
    BigInt value;
    std::uint64_t bits;
  } ints[] = {{0, 0}, {1, 1}, {-1, 1}, {255, 8}, {-256, 9}, {two_to(63), 64}};
  for (const auto& c : ints) EXPECT_EQ(c.value.bit_length(), c.bits) << c.value.to_string();
  EXPECT_EQ(BigRat().bit_length(), 1u);  // 0/1: the denominator's bit
  EXPECT_EQ(BigRat(two_to(70), BigInt(3)).bit_length(), 71u);
  EXPECT_EQ(BigRat(BigInt(-3), two_to(70)).bit_length(), 71u);
}

TEST(BigNum, MakeIsTheCheckedConstructor) {
  EXPECT_FALSE(BigRat::make(BigInt(1), BigInt(0)).has_value());
  EXPECT_EQ(BigRat::make(BigInt(6), BigInt(-4))->to_string(), "-3/2");
  EXPECT_EQ(fault_of([] { BigRat(BigInt(1), BigInt(0)); }), "division by zero");
}

TEST(BigNum, EqualValuesHashAlike) {
  const BigInt parsed = *BigInt::parse("1267650600228229401496703205376");  // 2^100
  BigInt grown = two_to(200);
  grown = grown.tdiv(two_to(100));  // same value, larger allocation
  ASSERT_EQ(parsed, grown);
  EXPECT_EQ(parsed.hash(), grown.hash());
  EXPECT_NE(parsed.hash(), (-parsed).hash());
  EXPECT_EQ(BigRat(BigInt(2), BigInt(4)).hash(), BigRat(BigInt(-3), BigInt(-6)).hash());
  EXPECT_NE(BigRat(BigInt(1), BigInt(2)).hash(), BigRat(BigInt(2), BigInt(1)).hash());
}

TEST(BigNum, NearestDoubleMatchesCorrectlyRoundedDivision) {
  // n and d below 2^53 are exact doubles, and IEEE division rounds n/d to
  // nearest, ties to even: an oracle independent of GMP.
  std::mt19937_64 rng(20240611);
  const std::int64_t lim = (std::int64_t{1} << 53) - 1;
  std::uniform_int_distribution<std::int64_t> num(-lim, lim), den(1, lim), small(1, 1000);
  for (int i = 0; i < 4000; ++i) {
    const std::int64_t n = i % 2 ? num(rng) : small(rng), d = i % 3 ? den(rng) : small(rng);
    const BigRat q{BigInt(n), BigInt(d)};
    EXPECT_EQ(q.nearest_double(), static_cast<double>(n) / static_cast<double>(d))
        << n << "/" << d;
  }
}

TEST(BigNum, NearestDoubleAtTheEdgesOfTheRange) {
  const double min_sub = std::numeric_limits<double>::denorm_min();
  const double max = std::numeric_limits<double>::max();
  const BigInt max_num = BigInt(two_to(53) - BigInt(1)) * two_to(971);
  const struct {
    BigRat q;
    double want;
  } cases[] = {
      {BigRat(BigInt(1), two_to(1074)), min_sub},
      {BigRat(BigInt(3), two_to(1076)), min_sub},        // 0.75 of the least subnormal
      {BigRat(BigInt(1), two_to(1075)), 0.0},            // half of it: ties to even, zero
      {BigRat(BigInt(-3), two_to(1075)), -2 * min_sub},  // 1.5 of it: ties to even, 2
      {BigRat(BigInt(-1), two_to(2000)), -0.0},
      {BigRat(max_num), max},
      // Halfway between the largest double and 2^1024 ties to the even 2^1024.
      {BigRat(max_num + two_to(970)), HUGE_VAL},
      {BigRat(-two_to(5000)), -HUGE_VAL},
      {BigRat(BigInt(1), BigInt(10)), 0.1},
  };
  for (const auto& c : cases) {
    const double got = c.q.nearest_double();
    EXPECT_EQ(got, c.want) << c.q.to_string().substr(0, 40);
    EXPECT_EQ(std::signbit(got), std::signbit(c.want));
  }
  // to_double truncates instead: 0.1 is the double just above 1/10.
  EXPECT_LT(BigRat(BigInt(1), BigInt(10)).to_double(), 0.1);
}

// The integer road of the rational sums, differences and products against
// GMP's rational routines, on integers (small, zero, negative, wider than a
// limb) and fractions, into a fresh result and into either argument.
TEST(BigNum, RationalArithmeticAgreesWithGmpAndAliases) {
  std::vector<BigRat> values;
  for (long n : {0L, 1L, -1L, 7L, -12L, 1L << 40})
    values.push_back(BigRat(BigInt(n)));
  values.push_back(BigRat(*BigInt::parse("-123456789012345678901234567890")));
  values.push_back(BigRat::from_i64_pair(3, 4));
  values.push_back(BigRat::from_i64_pair(-5, 6));
  values.push_back(BigRat(*BigInt::parse("98765432109876543210"), BigInt(7)));
  using Op = void (*)(mpq_ptr, mpq_srcptr, mpq_srcptr);
  const std::pair<Op, Op> ops[] = {{support::rat_add, mpq_add},
                                   {support::rat_sub, mpq_sub},
                                   {support::rat_mul, mpq_mul}};
  for (const auto& [ours, gmp] : ops)
    for (const BigRat& a : values)
      for (const BigRat& b : values) {
        BigRat want, got;
        gmp(want.raw(), a.raw(), b.raw());
        ours(got.raw(), a.raw(), b.raw());
        EXPECT_EQ(mpq_cmp(got.raw(), want.raw()), 0) << a.to_string() << " " << b.to_string();
        EXPECT_EQ(got.to_string(), want.to_string());
        BigRat left = a, right = b;
        ours(left.raw(), left.raw(), b.raw());
        ours(right.raw(), a.raw(), right.raw());
        EXPECT_EQ(left.to_string(), want.to_string());
        EXPECT_EQ(right.to_string(), want.to_string());
        BigRat sum = a;
        sum += b;
        BigRat diff = a;
        diff -= b;
        BigRat prod = a;
        prod *= b;
        BigRat w;
        mpq_add(w.raw(), a.raw(), b.raw());
        EXPECT_EQ(sum.to_string(), w.to_string());
        mpq_sub(w.raw(), a.raw(), b.raw());
        EXPECT_EQ(diff.to_string(), w.to_string());
        mpq_mul(w.raw(), a.raw(), b.raw());
        EXPECT_EQ(prod.to_string(), w.to_string());
      }
  // Canonical form: the denominator of an integer result is 1, zero is 0/1.
  BigRat z;
  support::rat_mul(z.raw(), values[3].raw(), values[0].raw());
  EXPECT_EQ(mpz_cmp_ui(mpq_denref(z.raw()), 1), 0);
  EXPECT_TRUE(z.is_zero());
}

TEST(Interner, HandlesAcrossChunksFromSeveralThreads) {
  // 40000 texts cross the 16384-slot chunks; four threads intern
  // overlapping ranges, so every handle is found, not made twice.
  constexpr int kTexts = 40000;
  const std::size_t before = interned_count();
  std::vector<std::vector<std::uint32_t>> ids(4, std::vector<std::uint32_t>(kTexts));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kTexts; ++k) {
        const int j = (k + t * 9973) % kTexts;
        ids[t][j] = intern("interner-test-" + std::to_string(j));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(interned_count(), before + kTexts);
  for (int j = 0; j < kTexts; ++j) {
    EXPECT_EQ(ids[1][j], ids[0][j]);
    EXPECT_EQ(ids[3][j], ids[2][j]);
    EXPECT_EQ(ids[2][j], ids[0][j]);
    ASSERT_EQ(interned_text(ids[0][j]), "interner-test-" + std::to_string(j));
  }
  EXPECT_EQ(intern(""), 0u);
  EXPECT_EQ(interned_text(0), "");
}

}  // namespace
}  // namespace support
