// The integer number theory, factorisation pieces and multimodular matrix
// wrappers, against brute force and values worked by hand.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/integer_factor.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/nmod_mat.hpp"
#include "core/flint/qmat.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

// These tests check integer number theory, factoring, and matrices over the integers, the
// rationals and residues modulo a word prime. Expected values come from exhaustive search over a
// small prime, from multiplying results back, or from small cases worked by hand. The modular
// matrix test follows a whole round trip, from an integer matrix to its images modulo two primes,
// through work on each image, and back by CRT. Bad arguments are expected to raise a fault, whose
// text is captured and searched for a fragment.
bool faults_with(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The column count comes from rows[0], so there must be at least one row, and no later row may be
// longer than the first.
FlintMat int_mat(const std::vector<std::vector<long>>& rows) {
  FlintMat m(rows.size(), rows[0].size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      m.set_entry(i, j, FlintInteger::from_i64(rows[i][j]));
  return m;
}

TEST(FlintIntegerOps, SymbolsRootsAndPowersModuloAPrime) {
  const long p = 1009;
  // Squaring every nonzero residue lists the quadratic residues outright, which gives an answer
  // independent of the functions under test.
  std::set<long> squares;
  for (long x = 1; x < p; ++x) squares.insert(x * x % p);
  for (long a = 0; a < p; ++a) {
    // Zero is a case of its own: its symbol is 0, yet it has the square root 0, so the root test
    // below asks for expect >= 0.
    const int expect = a == 0 ? 0 : (squares.count(a) != 0 ? 1 : -1);
    ASSERT_EQ(flint::jacobi(BigInt(a), BigInt(p)), expect) << a;
    const auto root = flint::sqrt_mod(BigInt(a), BigInt(p));
    ASSERT_EQ(root.has_value(), expect >= 0) << a;
    if (root) {
      // Both r and p − r are valid roots, so the test squares the result instead of expecting a
      // particular one.
      ASSERT_EQ(root->to_i64() * root->to_i64() % p, a);
    }
  }
  // For a composite modulus a symbol of 1 does not imply a square: 2 is not a square even modulo
  // 3.
  EXPECT_EQ(flint::jacobi(BigInt(2), BigInt(15)), 1);  // (2/3)(2/5) = (−1)(−1)
  long power = 1;
  for (int i = 0; i < 77; ++i) power = power * (123456789 % p) % p;
  EXPECT_EQ(flint::pow_mod(BigInt(123456789 % p), BigInt(77), BigInt(p)).to_i64(), power);
  // The lower argument must be odd, so 4 is refused.
  EXPECT_TRUE(faults_with(fault_text([] { (void)flint::jacobi(BigInt(1), BigInt(4)); }),
                          "out of range"));
  // The base must already be reduced below the modulus: 5 modulo 5 faults, which is why the call
  // above passes 123456789 % p.
  EXPECT_TRUE(faults_with(fault_text([] { (void)flint::pow_mod(BigInt(5), BigInt(1), BigInt(5)); }),
                          "out of range"));
  const BigInt m127 = BigInt(2).pow(127) - BigInt(1);
  EXPECT_EQ(flint::prime_proof(m127), flint::PrimeProof::prime);
  EXPECT_EQ(flint::prime_proof(m127 + BigInt(2)), flint::PrimeProof::composite);  // 3 divides it
  EXPECT_TRUE(flint::is_probable_prime(flint::integer_from_big_int(m127)));
}

TEST(FlintIntegerOps, InPlaceStepsAndTheMultiCrt) {
  FlintInteger a = flint::integer_from_big_int(BigInt(2).pow(70) * BigInt(3 * 3 * 7));
  EXPECT_EQ(flint::mod_word(a, 7), 0u);
  // The value is 2^70 · 63, so the division is exact and leaves 2^70, which has 71 bits.
  flint::divexact_word(a, 63);
  EXPECT_EQ(flint::bits(a), 71u);
  flint::negate(a);
  flint::add_word(a, 1);
  EXPECT_EQ(flint::integer_to_big_int(a), BigInt(1) - BigInt(2).pow(70));
  EXPECT_TRUE(faults_with(fault_text([&] { (void)flint::mod_word(a, 0); }), "division by zero"));
  // 9000 from its residues modulo 101 and 103, plain and symmetric (10403).
  const std::vector<std::uint64_t> primes{101, 103}, res{9000 % 101, 9000 % 103};
  // The residues are 11 and 39. The plain result lies in [0, 10403); 9000 is more than half of
  // 10403, so the symmetric form is 9000 − 10403 = −1403.
  EXPECT_EQ(flint::multi_crt_words(res, primes, false).to_i64(), 9000);
  EXPECT_EQ(flint::multi_crt_words(res, primes, true).to_i64(), 9000 - 10403);
}

TEST(FlintIntegerFactor, PiecesMultiplyBack) {
  // 2^64 + 1 = 274177 · 67280421310721.
  const FlintInteger n = flint::integer_from_big_int(BigInt(2).pow(64) + BigInt(1));
  const std::vector<flint::FlintPrimePower> f = flint::factor_integer(n);
  // The checks below also rely on the factors coming in ascending order.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].prime.to_string(), "274177");
  EXPECT_EQ(f[1].prime.to_string(), "67280421310721");
  FlintInteger root;
  const int e = flint::perfect_power(root, flint::integer_from_big_int(BigInt(3).pow(50)));
  ASSERT_GT(e, 1);
  // 3^50 is a square, a fifth power and more, so any exponent above 1 is accepted as long as the
  // root raised to it gives the number back.
  EXPECT_EQ(root.pow(static_cast<std::uint64_t>(e)).to_string(), BigInt(3).pow(50).to_string());
  // ECM finds the 7-digit factor of this product of primes quickly.
  const FlintInteger semi = FlintInteger::from_i64(1000003) * FlintInteger::from_i64(1000000007);
  flint::FlintRandom rng;
  FlintInteger g;
  bool found = false;
  // ECM depends on random curves, so one call may miss. The loop tries up to 50 times with the
  // same generator and rejects the trivial factors 1 and semi.
  for (int i = 0; i < 50 && !found; ++i)
    found = flint::ecm_factor(g, 4, 2000, 200000, rng, semi) && !flint::is_one(g) && !(g == semi);
  ASSERT_TRUE(found);
  EXPECT_TRUE(g.to_i64() == 1000003 || g.to_i64() == 1000000007);
  flint::WordPrimes primes;
  std::vector<std::uint64_t> first;
  for (int i = 0; i < 6; ++i) first.push_back(primes.next());
  EXPECT_EQ(first, (std::vector<std::uint64_t>{2, 3, 5, 7, 11, 13}));
}

TEST(NmodMat, ImagesGiveTheAdjugateBackByCrt) {
  // det(a) = 18, adj(a) = det(a)·a⁻¹.
  FlintMat a = int_mat({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
  EXPECT_EQ(a.det().to_i64(), 18);
  const std::vector<std::uint64_t> primes{1000003, 1000033};
  std::vector<NmodMat> images;
  for (const std::uint64_t p : primes) images.emplace_back(3, 3, p);
  a.multi_mod(images);
  std::vector<std::uint64_t> dets;
  for (std::size_t k = 0; k < images.size(); ++k) {
    // The determinant has to be taken first, because images[k] is overwritten below with det ·
    // inverse, the adjugate modulo this prime.
    dets.push_back(images[k].det());
    NmodMat inv(3, 3, primes[k]);
    // The inverse exists because 18 is nonzero modulo both primes.
    ASSERT_TRUE(NmodMat::inv(inv, images[k]));
    NmodMat::scalar_mul(images[k], inv, dets.back());
  }
  EXPECT_EQ(flint::multi_crt_words(dets, primes, true).to_i64(), 18);
  FlintMat adj(3, 3);
  // Row ranges are half open, so [0, 1) and [1, 3) together fill all three rows. The symmetric
  // lift is what brings back negative entries such as −4.
  adj.rows_from_images(0, 1, images, true);
  adj.rows_from_images(1, 3, images, true);
  EXPECT_TRUE(adj == int_mat({{11, -4, 1}, {-4, 8, -2}, {1, -2, 5}}));
  // A singular image has no inverse, and shapes are checked.
  NmodMat s(2, 2, 7), out(2, 2, 7);
  s.set_reduced(int_mat({{1, 2}, {2, 4}}));
  EXPECT_EQ(s.det(), 0u);
  EXPECT_FALSE(NmodMat::inv(out, s));
  NmodMat wrong(3, 3, 7);
  // A singular matrix is an ordinary false result, while an output of the wrong shape is a fault.
  EXPECT_TRUE(faults_with(fault_text([&] { (void)NmodMat::inv(wrong, s); }), "shapes"));
  // swap_entry trades values; scale_columns scales column j by scale_j.
  FlintInteger v = FlintInteger::from_i64(-5);
  // The entry 2 moves out into v and −5 takes its place, so the scaled matrix below starts with
  // −5.
  a.swap_entry(0, 0, v);
  EXPECT_EQ(v.to_i64(), 2);
  const std::vector<FlintInteger> scale{FlintInteger::from_i64(1), FlintInteger::from_i64(10),
                                        FlintInteger::from_i64(100)};
  a.scale_columns(scale);
  EXPECT_TRUE(a == int_mat({{-5, 10, 0}, {1, 30, 100}, {0, 10, 400}}));
}

TEST(FlintQMat, DeterminantInverseEchelonAndIntegerRows) {
  FlintQMat m(2, 2);
  m.set_entry(0, 0, BigRat(BigInt(1), BigInt(2)));
  m.set_entry(0, 1, BigRat(BigInt(1), BigInt(3)));
  m.set_entry(1, 0, BigRat(BigInt(1), BigInt(4)));
  m.set_entry(1, 1, BigInt(1));
  // 1/2 · 1 − 1/3 · 1/4 = 5/12.
  EXPECT_EQ(m.det(), BigRat(BigInt(5), BigInt(12)));
  FlintQMat inv(2, 2);
  ASSERT_TRUE(FlintQMat::inv(inv, m));
  EXPECT_EQ(inv.entry(0, 0), BigRat(BigInt(12), BigInt(5)));
  EXPECT_EQ(inv.entry(0, 1), BigRat(BigInt(-4), BigInt(5)));
  EXPECT_EQ(inv.entry(1, 0), BigRat(BigInt(-3), BigInt(5)));
  EXPECT_EQ(inv.entry(1, 1), BigRat(BigInt(6), BigInt(5)));
  std::vector<FlintInteger> scale;
  // Each row is multiplied by the least common multiple of its own denominators: lcm(2, 3) = 6
  // turns (1/2, 1/3) into (3, 2), and 4 turns (1/4, 1) into (1, 4).
  const FlintMat c = m.integer_rows(scale);
  EXPECT_TRUE(c == int_mat({{3, 2}, {1, 4}}));
  EXPECT_EQ(scale[0].to_i64(), 6);
  EXPECT_EQ(scale[1].to_i64(), 4);
  EXPECT_EQ(m.num_bits(1, 1), 1u);
  // The denominator 4 is 100 in binary, hence three bits.
  EXPECT_EQ(m.den_bits(1, 0), 3u);
  FlintQMat s(2, 2), r(2, 2);
  s.set_entry(0, 0, BigInt(1));
  s.set_entry(0, 1, BigInt(2));
  s.set_entry(1, 0, BigInt(2));
  s.set_entry(1, 1, BigInt(4));
  EXPECT_FALSE(FlintQMat::inv(inv, s));
  // The return value is the rank: the second row is twice the first, so it reduces to zeros.
  EXPECT_EQ(FlintQMat::rref(r, s), 1);
  EXPECT_EQ(r.entry(0, 1), BigRat(BigInt(2)));
  EXPECT_TRUE(r.entries_equal(1, 0, 1, 1));
  // r = [[1, 2], [0, 0]]: runs start at 0 (1), 1 (2) and 2 (the two zeros).
  const std::vector<FlintQMat::Run> runs = r.runs();
  // Runs are taken over the entries in row order, and a start is an index into that flat sequence.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].start, 1u);
  EXPECT_EQ(runs[1].value, BigRat(BigInt(2)));
  EXPECT_EQ(runs[2].start, 2u);
  EXPECT_EQ(runs[2].value, BigRat(0));
  std::vector<std::uint64_t> nb, db;
  m.row_bits(0, nb, db);
  EXPECT_EQ(nb, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(db, (std::vector<std::uint64_t>{2, 2}));
  FlintInteger num = FlintInteger::from_i64(-7), den = FlintInteger::from_i64(3);
  // The parts are exchanged, not copied: −7/3 goes in, already in lowest terms with a positive
  // denominator, and the old zero comes out as 0/1.
  r.swap_entry_parts(1, 1, num, den);
  EXPECT_EQ(r.entry(1, 1), BigRat(BigInt(-7), BigInt(3)));
  EXPECT_TRUE(num.is_zero());
  EXPECT_EQ(den.to_i64(), 1);
}

}  // namespace
}  // namespace vortanix
