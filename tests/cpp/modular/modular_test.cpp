// Modular toolkit internals: word-size arithmetic and primality, prime-field images, lifting,
// number theory and factorisation modulo a prime.
#include "core/modular/modular.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fault_text.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/factor_mod_p.hpp"
#include "core/modular/multipoly_fp.hpp"
#include "core/modular/number_theory.hpp"
#include "core/modular/prime.hpp"
#include "core/modular/word.hpp"

namespace vortanix {
namespace {

// Trial division, the independent oracle for small n.
bool trial_prime(std::uint64_t n) {
  if (n < 2) return false;
  // A composite n has a divisor no larger than √n, so the walk can stop there. The bound is ≤ so
  // that squares are caught: for n = 9 the divisor 3 is tried because 3·3 = 9. For 2 and 3 the
  // loop never runs and both count as prime.
  for (std::uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

TEST(IsPrimeU64, AgreesWithTrialDivisionBelowTwentyThousand) {
  // Starting at 0 also covers 0 and 1, which are not prime although no trial divisor is ever found
  // for them.
  for (std::uint64_t n = 0; n < 20000; ++n)
    ASSERT_EQ(modular::is_prime_u64(n), trial_prime(n)) << n;
}

TEST(IsPrimeU64, PseudoprimesAndLargePrimes) {
  struct Case {
    std::uint64_t n;
    bool prime;
  };
  // The strong pseudoprimes are composites that a strong test passes for the small bases noted, so
  // a shorter list of bases in the primality test would fail here.
  const Case cases[] = {
      {3'215'031'751ull, false},              // strong pseudoprime to 2, 3, 5, 7
      {3'825'123'056'546'413'051ull, false},  // strong pseudoprime to 2..23
      {18'446'744'073'709'551'557ull, true},  // largest 64-bit prime
      {18'446'744'073'709'551'615ull, false},
      {4'294'967'291ull, true},
      {4'294'967'297ull, false},  // 641 * 6700417
      {1'000'000'007ull, true},
      {(1ull << 61) - 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(modular::is_prime_u64(c.n), c.prime) << c.n;
}

// GMP as the oracle of the word operations.
std::uint64_t gmp_word(const BigInt& v) { return mpz_get_ui(v.raw()); }

TEST(WordArithmetic, AgreesWithGmpAcrossModulusSizes) {
  // The modulus 1 leaves 0 as the only residue. This is why the checks below compare with 1 % m
  // rather than with 1.
  const std::uint64_t moduli[] = {1,
                                  2,
                                  7,
                                  1'000'000'007ull,
                                  2'147'483'647ull,        // the Gröbner kernels' primes are below 2^31
                                  3'215'031'751ull,        // composite
                                  (1ull << 61) - 1,
                                  (1ull << 62) - 57,       // largest for the extended-precision product
                                  (1ull << 62),            // a power of two
                                  (1ull << 63) - 25,       // signed cofactors up to here
                                  (1ull << 63) + 29,       // and 128-bit ones past it
                                  18'446'744'073'709'551'557ull,
                                  18'446'744'073'709'551'615ull};
  std::mt19937_64 rng(51);
  for (const std::uint64_t m : moduli) {
    const BigInt M(static_cast<unsigned long long>(m));
    for (int round = 0; round < 200; ++round) {
      // The edges of [0, m) first, then random residues.
      const std::uint64_t a = round == 0 ? m - 1 : round == 1 ? 0 : rng() % m;
      // Round 0 takes m − 1 twice, the largest sum and product; for m above 2^63 that sum no
      // longer fits in 64 bits. Round 1 takes 0 and m − 1, so the subtraction has to borrow and
      // must give 1 % m.
      const std::uint64_t b = round == 0 ? m - 1 : round == 1 ? m - 1 : rng() % m;
      // The exponents 0 and 1 come first, then full 64-bit ones, which are not reduced in any way.
      const std::uint64_t e = round < 2 ? round : rng();
      const BigInt A(static_cast<unsigned long long>(a)), B(static_cast<unsigned long long>(b));
      BigInt want;
      mpz_add(want.raw(), A.raw(), B.raw());
      mpz_fdiv_r(want.raw(), want.raw(), M.raw());
      ASSERT_EQ(modular::add_mod(a, b, m), gmp_word(want)) << a << " + " << b << " mod " << m;
      // Two residues add up to at most 2m − 2, which stays within 64 bits for m ≤ 2^63. Larger
      // moduli are outside the range of this form.
      if (m <= (1ull << 63)) {
        ASSERT_EQ(modular::add_mod_below_2_63(a, b, m), gmp_word(want)) << a << " + " << b << " mod " << m;
      }
      mpz_sub(want.raw(), A.raw(), B.raw());
      // The difference may be negative, and the floor remainder brings it into [0, m). For m = 7
      // and 0 − 6 it gives 1, where a truncating remainder would give −6.
      mpz_fdiv_r(want.raw(), want.raw(), M.raw());
      ASSERT_EQ(modular::sub_mod(a, b, m), gmp_word(want)) << a << " - " << b << " mod " << m;
      // From here until the power is computed, want holds the product a·b mod m. The word,
      // reciprocal and Montgomery checks all read it, so nothing in between may overwrite it.
      mpz_mul(want.raw(), A.raw(), B.raw());
      mpz_fdiv_r(want.raw(), want.raw(), M.raw());
      ASSERT_EQ(modular::mul_mod(a, b, m), gmp_word(want)) << a << " * " << b << " mod " << m;
      if (m <= (1ull << 62)) {
        ASSERT_EQ(modular::mul_mod_below_2_62(a, b, m), gmp_word(want)) << a << " * " << b << " mod " << m;
      }
      // The reduction by a reciprocal, of any word; the products below 2^32.
      const modular::Reciprocal rec(m);
      // The reciprocal takes any 64-bit word, not just a residue: first the largest word, then m
      // itself, which must reduce to 0, then random words.
      const std::uint64_t x = round == 0 ? ~std::uint64_t{0} : round == 1 ? m : rng();
      ASSERT_EQ(rec(x), x % m) << x << " mod " << m;
      // Below 2^32 the product of two residues fits in one 64-bit word, which the single reduction
      // rec(x) can take.
      if (m < (1ull << 32)) {
        ASSERT_EQ(modular::mul_mod_below_2_32(a, b, m), gmp_word(want)) << a << " * " << b << " mod " << m;
        ASSERT_EQ(rec.mul(a, b), gmp_word(want)) << a << " * " << b << " mod " << m;
      }
      // Montgomery form needs a factor R, a power of two, that is invertible modulo m, so even
      // moduli are left out. The modulus 1 is odd and goes through, with 0 as the form of every
      // residue.
      if (m % 2 == 1) {
        // Into Montgomery form and out again, a product of forms, and a plain
        // residue times a form.
        const modular::Montgomery mont(m);
        const std::uint64_t fa = mont.to_form(a), fb = mont.to_form(b);
        ASSERT_LT(fa, m);
        ASSERT_EQ(mont.from_form(fa), a) << a << " mod " << m;
        // A Montgomery product divides by R once. Two forms give (aR)(bR)/R = abR, which still has
        // to leave the form, while a plain residue times a form gives a(bR)/R = ab, already plain.
        ASSERT_EQ(mont.from_form(mont.mul(fa, fb)), gmp_word(want)) << a << " * " << b << " mod " << m;
        ASSERT_EQ(mont.mul(a, fb), gmp_word(want)) << a << " * " << b << " mod " << m;
        ASSERT_EQ(mont.from_form(mont.one()), 1 % m) << m;
      }
      mpz_powm_ui(want.raw(), A.raw(), static_cast<unsigned long>(e), M.raw());
      ASSERT_EQ(modular::pow_mod(a, e, m), gmp_word(want)) << a << "^" << e << " mod " << m;

      // The cofactor c satisfies c·a ≡ gcd(a, m) modulo m. For a = 0 the gcd is m itself, so the
      // check below reduces bz.gcd modulo m before comparing.
      const modular::Bezout bz = modular::bezout_mod(a, m);
      BigInt g;
      mpz_gcd(g.raw(), A.raw(), M.raw());
      ASSERT_EQ(bz.gcd, gmp_word(g)) << a << " mod " << m;
      ASSERT_LT(bz.cofactor, m);
      ASSERT_EQ(modular::mul_mod(bz.cofactor, a, m), bz.gcd % m) << a << " mod " << m;
      const auto inv = modular::inverse_mod(a, m);
      // An inverse exists exactly when the gcd is 1. For m = 1 this holds even for a = 0, and the
      // inverse then multiplies to 1 % 1 = 0.
      ASSERT_EQ(inv.has_value(), bz.gcd == 1) << a << " mod " << m;
      if (inv) {
        ASSERT_EQ(modular::mul_mod(*inv, a, m), 1 % m) << a << " mod " << m;
      }
    }
  }
}

TEST(WordArithmetic, MersenneFoldingMatchesTheDividingForms) {
  namespace m61 = modular::m61;
  const std::uint64_t p = m61::kPrime;
  std::mt19937_64 rng(61);
  for (int round = 0; round < 2000; ++round) {
    const std::uint64_t a = round == 0 ? p - 1 : rng() % p, b = round == 0 ? p - 1 : rng() % p;
    ASSERT_EQ(m61::mul(a, b), modular::mul_mod(a, b, p)) << a << " * " << b;
    ASSERT_EQ(m61::add(a, b), modular::add_mod(a, b, p)) << a << " + " << b;
    ASSERT_EQ(m61::sub(a, b), modular::sub_mod(a, b, p)) << a << " - " << b;
    ASSERT_EQ(m61::pow(a, b), modular::pow_mod(a, b, p)) << a << "^" << b;
    // Zero has no inverse: inverse_mod returns nothing for it and must not be dereferenced.
    // m61::inv returns 0 in that case, which is checked after the loop.
    if (a != 0) {
      ASSERT_EQ(m61::inv(a), *modular::inverse_mod(a, p)) << a;
    }
  }
  EXPECT_EQ(m61::inv(0), 0u);
}

TEST(CrtStep, JoinsResiduesOneIntoTheRange) {
  // x = 123456789012345 rebuilt from its residues modulo three primes.
  const BigInt x_true(123'456'789'012'345ll);
  const std::uint64_t primes[] = {1'000'003, 999'983, 18'446'744'073'709'551'557ull};
  BigInt x, m(1);
  // m is the product of the primes joined so far. The first two give 999'985'999'949, less than
  // x_true, so x is then only x_true modulo m; the third prime makes m large enough for x to be
  // x_true itself.
  for (const std::uint64_t p : primes) {
    const std::uint64_t r = modular::reduce_coefficient(x_true, p);
    modular::crt_step(x, m, r, p, modular::crt_inverse(m, p));
    // crt_step and crt_inverse need the modulus as it was before p joined, so m grows only after
    // the step.
    m *= BigInt(static_cast<unsigned long long>(p));
    ASSERT_EQ(modular::reduce_coefficient(x, p), r);
    ASSERT_TRUE(x.sign() >= 0 && x < m);
  }
  EXPECT_EQ(x, x_true);
  // A prime dividing the modulus leaves x as it is.
  const BigInt before = x;
  // The inverse does not exist, and crt_inverse shows this by returning 0. The residue 5 is
  // therefore not joined in; crt_combine, by contrast, faults on a shared factor.
  modular::crt_step(x, m, 5, 999'983, modular::crt_inverse(m, 999'983));
  EXPECT_EQ(modular::crt_inverse(m, 999'983), 0u);
  EXPECT_EQ(x, before);
}

TEST(ReduceRational, ResiduesOfFractionsAndVanishingDenominators) {
  const auto q = [](std::int64_t n, std::int64_t d) { return BigRat::from_i64_pair(n, d); };
  EXPECT_FALSE(modular::reduce_rational(q(1, 3), 3));
  EXPECT_FALSE(modular::reduce_rational(q(5, 6), 3));
  EXPECT_EQ(modular::reduce_rational(q(5, 6), 5), 0u);
  // The inverse of 2 modulo 5 is 3, so −1/2 becomes −3, which is 2 in [0, 5).
  EXPECT_EQ(modular::reduce_rational(q(-1, 2), 5), 2u);
  EXPECT_EQ(modular::reduce_rational(q(0, 1), 5), 0u);
  EXPECT_EQ(modular::reduce_rational(q(-7, 1), 5), 3u);
  // A 64-bit prime: products go through 128 bits.
  const std::uint64_t big = 18446744073709551557ull;
  // Twice (big + 1)/2 is big + 1, which is 1 modulo big. The sum big + 1 still fits in 64 bits.
  EXPECT_EQ(modular::reduce_rational(q(1, 2), big), (big + 1) / 2);
  // Against the inverse found by search, for every fraction n/d with small
  // n, d modulo 7.
  for (std::int64_t n = -9; n <= 9; ++n)
    for (std::int64_t d = 1; d <= 9; ++d) {
      const BigRat x = q(n, d);
      const auto r = modular::reduce_rational(x, 7);
      // The denominator is read from the stored fraction rather than taken from d, so the
      // expectation follows the form x really has, as for 7/7.
      const std::uint64_t den = mpz_fdiv_ui(mpq_denref(x.raw()), 7);
      ASSERT_EQ(r.has_value(), den != 0) << n << "/" << d;
      if (r) {
        ASSERT_EQ((*r * den) % 7, mpz_fdiv_ui(mpq_numref(x.raw()), 7)) << n << "/" << d;
      }
    }
  EXPECT_EQ(number_theory::lcm(BigInt(4), BigInt(6)), BigInt(12));
  EXPECT_EQ(number_theory::lcm(BigInt(-4), BigInt(6)), BigInt(12));
  EXPECT_EQ(number_theory::lcm(BigInt(0), BigInt(6)), BigInt(0));
}

// agrees_mod cross-multiplies where reduce_rational inverts: the two must
// agree on every residue, on primes below 2^32 (one 64-bit product) and
// above (128-bit products), and refuse where p divides the denominator.
TEST(AgreesMod, HoldsExactlyAtTheResidueReduceRationalGives) {
  const auto q = [](std::int64_t n, std::int64_t d) { return BigRat::from_i64_pair(n, d); };
  const std::uint64_t big = 18446744073709551557ull;
  const BigRat wide = BigRat(BigInt::parse("-123456789012345678901234567").value(),
                             BigInt::parse("98765432109876543211").value());
  for (const std::uint64_t p : {std::uint64_t{7}, std::uint64_t{4294967291u}, big}) {
    // p divides the denominator of the last one.
    const BigRat over_p(BigInt(5), BigInt(static_cast<unsigned long>(p)) * BigInt(3));
    for (const BigRat& x : {q(0, 1), q(-7, 1), q(5, 6), q(-1, 2), q(3, 7), wide, over_p}) {
      const auto r = modular::reduce_rational(x, p);
      // The value p − 1 is the residue of −1, the upper edge of the range.
      for (const std::uint64_t c : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, p - 1}) {
        // Where p divides the denominator r is empty and the right side is false, so agrees_mod
        // must then refuse whatever c it is given.
        ASSERT_EQ(modular::agrees_mod(x, c, p), r && *r == c) << x.to_string() << " " << c << " " << p;
        ASSERT_EQ(modular::agrees_mod(x.num(), x.den(), c, p), r && *r == c);
      }
      if (r) {
        EXPECT_TRUE(modular::agrees_mod(x, *r, p)) << x.to_string() << " mod " << p;
        // The residue *r is at most p − 1, so adding 1 cannot wrap even for the 64-bit prime; the
        // remainder turns p back into 0.
        EXPECT_FALSE(modular::agrees_mod(x, (*r + 1) % p, p)) << x.to_string() << " mod " << p;
      }
    }
  }
}

TEST(MultiPolyFp, DisplayOrdersTermsAndWritesPositions) {
  EXPECT_EQ(MultiPolyFp({}, 7).fmt(), "0 (mod 7)");
  // The constant is given last but printed first. Variables 1 and 2 are written as x0 and x1, by
  // their place in the list and not by their ids.
  MultiPolyFp p({1, 2}, 7, {{{2, 1}, 3}, {{0, 0}, 5}});
  EXPECT_EQ(p.fmt(), "5 + 3*x0^2*x1 (mod 7)");
  // The exponent vector {1} is shorter than the variable list; the entry left out counts as 0, so
  // the term is 4*x0. A coefficient of 1 is still written.
  MultiPolyFp q({1, 2}, 11, {{{0, 1}, 1}, {{1}, 4}});
  EXPECT_EQ(q.fmt(), "1*x1 + 4*x0 (mod 11)");
}

// ------------------------------------------------------------ number theory

TEST(ParseDecimal, AcceptsSeparatorsAndRefusesMalformedText) {
  // The last text has a no-break space in front and an ideographic space behind, so trimming has
  // to know more than the ASCII blanks.
  for (const char* ok : {"42", " 42 ", "+42", "4_2", "4 2", "\t42\n", "\u00a042\u3000"}) {
    auto v = number_theory::parse_decimal(ok);
    ASSERT_TRUE(v) << ok;
    EXPECT_EQ(*v, 42) << ok;
  }
  EXPECT_EQ(*number_theory::parse_decimal("-1_000"), -1000);
  // An underscore is accepted between digits but not in front of them, and one leading sign is
  // allowed but not two. Every refusal carries the same message.
  for (const char* bad : {"", "-", "_42", "4a2", "--42", "+-4", "0x2a", "42-", "4.0"}) {
    auto v = number_theory::parse_decimal(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().message(), "invalid decimal integer string") << bad;
  }
}

// Smallest e with b^e = r (mod p), by walking the powers.
std::optional<std::uint64_t> brute_log(std::uint64_t r, std::uint64_t b, std::uint64_t p) {
  std::uint64_t x = 1 % p;
  // For a prime p and b not 0, b^(p − 1) = 1, so the exponents 0 to p − 2 already run through all
  // powers. For p = 7 these are 0 to 5.
  for (std::uint64_t e = 0; e + 1 < p; ++e) {
    if (x == r) return e;
    x = modular::mul_mod(x, b, p);
  }
  return std::nullopt;
}

TEST(DiscreteLog, MatchesThePowerWalkOnSmallPrimes) {
  for (std::uint64_t p : {2u, 3u, 7u, 11u, 13u, 31u, 97u, 101u}) {
    for (std::uint64_t b = 1; b < p; ++b) {
      for (std::uint64_t r = 1; r < p; ++r) {
        auto got =
            number_theory::discrete_log(std::to_string(r), std::to_string(b), std::to_string(p));
        auto want = brute_log(r, b, p);
        // A residue outside the subgroup generated by b has no logarithm. For p = 7 and b = 2 the
        // powers are 1, 2 and 4, so r = 3 must end in E-NT-003.
        if (want) {
          ASSERT_TRUE(got) << r << " " << b << " " << p;
          EXPECT_EQ(*got, std::to_string(*want)) << r << " " << b << " " << p;
        } else {
          ASSERT_FALSE(got) << r << " " << b << " " << p;
          EXPECT_EQ(got.error().code(), "E-NT-003");
        }
      }
    }
  }
}

// The smallest safe prime 2q + 1 at or above `from`.
std::uint64_t safe_prime_from(std::uint64_t from) {
  // The division binds before the |, so q starts at half of `from`, made odd, and stays odd. From
  // 2^40 the first q is 2^39 + 1. The loop has no other end than finding such a pair.
  for (std::uint64_t q = from / 2 | 1;; q += 2)
    if (modular::is_prime_u64(q) && modular::is_prime_u64(2 * q + 1)) return 2 * q + 1;
}

TEST(DiscreteLog, LargePrimePiecesAndSmoothOrders) {
  // p - 1 = 2q with q near 2^39: far more than the baby-step table holds.
  const std::uint64_t p = safe_prime_from(std::uint64_t{1} << 40);
  // Exponents matter only modulo p − 1. The number is below 2^40, so the reduction leaves it
  // unchanged here.
  const std::uint64_t e = 987'654'321'987ull % (p - 1);
  const std::uint64_t g = 3;
  const std::uint64_t r = modular::pow_mod(g, e, p);
  auto got = number_theory::discrete_log(std::to_string(r), std::to_string(g), std::to_string(p));
  ASSERT_TRUE(got);
  // The order of 3 may be a proper divisor of p − 1, in which case several exponents give r. The
  // test therefore raises g to the answer instead of comparing it with e.
  EXPECT_EQ(modular::pow_mod(g, std::stoull(*got), p), r);
  // 2^61 - 1 has a smooth group order; the exponent is the least one.
  const std::uint64_t m61 = (std::uint64_t{1} << 61) - 1;
  const std::uint64_t r61 = modular::pow_mod(37, 123'456'789'012'345ull, m61);
  auto got61 = number_theory::discrete_log(std::to_string(r61), "37", std::to_string(m61));
  ASSERT_TRUE(got61);
  EXPECT_EQ(modular::pow_mod(37, std::stoull(*got61), m61), r61);
  EXPECT_LE(std::stoull(*got61), 123'456'789'012'345ull);
}

TEST(DiscreteLog, StopsOnCancellation) {
  const std::uint64_t p = safe_prime_from(std::uint64_t{1} << 62);
  // The request is made before the search starts, so the logarithm has to notice it at a poll of
  // its own; catch_stop turns the stop into an error value.
  budget::request_cancel();
  auto r =
      budget::catch_stop([&] { return number_theory::discrete_log("5", "3", std::to_string(p)); });
  // The request outlives the call, so it is cleared before the assertions. A failing ASSERT leaves
  // the test at once and would otherwise let the request stop later work.
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

TEST(NthRootMod, RootsOverTwoAndOddPrimes) {
  // Modulo 2 every positive power of x is x, so the root is a itself reduced. The double remainder
  // handles negative a: −3 % 2 is −1 in C++, and (−1 + 2) % 2 is 1.
  for (int a = -3; a <= 3; ++a)
    for (std::uint64_t k : {1u, 2u, 3u, 5u})
      EXPECT_EQ(*number_theory::nthroot_mod(std::to_string(a), k, "2"),
                std::to_string(((a % 2) + 2) % 2));
  // Every root found is a root: x^k = a (mod 11) for k prime to 10, and squares.
  for (std::uint64_t a = 0; a < 11; ++a) {
    // Since 3 is coprime to 10, cubing permutes the residues modulo 11 and each a must have a
    // root. Square roots exist only for 0, 1, 3, 4, 5 and 9, so the next call may find none.
    auto x = number_theory::nthroot_mod(std::to_string(a), 3, "11");
    ASSERT_TRUE(x);
    EXPECT_EQ(modular::pow_mod(std::stoull(*x), 3, 11), a);
    auto s = number_theory::nthroot_mod(std::to_string(a), 2, "11");
    if (s) {
      EXPECT_EQ(modular::pow_mod(std::stoull(*s), 2, 11), a);
    }
  }
  // −3 is 4 modulo 7, whose square roots are 2 and 5; either one is accepted.
  EXPECT_EQ(*number_theory::nthroot_mod("-3", 2, "7") == "2" ||
                *number_theory::nthroot_mod("-3", 2, "7") == "5",
            true);
  EXPECT_EQ(number_theory::nthroot_mod("1", 0, "x").error().code(), "E-NT-001");
}

// ------------------------------------------------------------ modular toolkit

TEST(RationalReconstruction, RequiresAUnitDenominator) {
  // The small candidate is −2/2, because 4·2 = 8 ≡ −2 modulo 10, but its denominator 2 shares a
  // factor with 10 and so is no unit.
  EXPECT_FALSE(modular::rational_reconstruction(4, 10));
  // 51·2 = 102 ≡ 1 modulo 101, so 51 stands for 1/2; likewise 50·2 = 100 ≡ −1 gives −1/2 below.
  auto half = modular::rational_reconstruction(51, 101);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->first, 1);
  EXPECT_EQ(half->second, 2);
  auto minus_half = modular::rational_reconstruction(50, 101);
  EXPECT_EQ(minus_half->first, -1);
  EXPECT_EQ(minus_half->second, 2);
  // Small fractions come back from their residues modulo a large prime.
  const BigInt m = *BigInt::parse("1000000000000000003");
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200; ++i) {
    const std::int64_t a = static_cast<std::int64_t>(rng() % 2000001) - 1000000;
    const std::int64_t b = static_cast<std::int64_t>(rng() % 1000000) + 1;
    // The answer comes back in lowest terms, so the expected pair is reduced first. For a = 0 the
    // gcd is b, which makes the pair 0 and 1.
    const BigInt g = BigInt::gcd(a, b);
    const BigInt an = BigInt(a).tdiv(g);
    const BigInt bn = BigInt(b).tdiv(g);
    // The product is not reduced modulo m and may be negative or larger than m.
    // rational_reconstruction accepts that, whereas reconstruct_rational insists on a residue in
    // [0, m).
    BigInt n = an * *number_theory::mod_inverse(bn, m);
    auto r = modular::rational_reconstruction(n, m);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, an);
    EXPECT_EQ(r->second, bn);
  }
}

bool faults_with(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Every fraction n/d with |n| ≤ rule.num, 0 < d ≤ rule.den, n ≡ a·d (mod m)
// and the rule's check: the brute-force oracle of reconstruct_rational.
std::vector<BigRat> fractions_within(std::int64_t a, std::int64_t m,
                                     const modular::ReconstructionRule& rule) {
  std::vector<BigRat> out;
  const std::int64_t nb = std::stoll(rule.num.to_string()), db = std::stoll(rule.den.to_string());
  for (std::int64_t d = 1; d <= db; ++d)
    for (std::int64_t n = -nb; n <= nb; ++n) {
      if (((n - a * d) % m + m) % m != 0) continue;
      const bool unit = rule.check == modular::ReconstructionRule::Check::unit_denominator;
      // The rule decides which gcd must be 1: d with m for a unit denominator, otherwise d with n
      // for lowest terms. Under the unit check equal values such as 1/1 and 2/2 can both enter the
      // list, where the bounds allow them.
      if (BigInt::gcd(d, unit ? m : n) != 1) continue;
      out.emplace_back(BigInt(n), BigInt(d));
    }
  return out;
}

TEST(RationalReconstruction, BothRulesAgainstEveryFractionWithinTheBounds) {
  for (std::int64_t m = 2; m <= 400; ++m)
    for (const bool balanced : {true, false}) {
      const modular::ReconstructionRule rule =
          balanced ? modular::balanced_rule(BigInt(m)) : modular::unique_rule(BigInt(m));
      for (std::int64_t a = 0; a < m; ++a) {
        BigRat got;
        const bool found = modular::reconstruct_rational(got, BigInt(a), BigInt(m), rule);
        const std::vector<BigRat> all = fractions_within(a, m, rule);
        SCOPED_TRACE(::testing::Message() << "a=" << a << " m=" << m << " balanced=" << balanced);
        // Residue 0 must give the fraction 0 whatever the oracle lists, since 0/d may appear there
        // for several d.
        if (a == 0) {
          ASSERT_TRUE(found);
          EXPECT_EQ(got, BigRat(0));
          continue;
        }
        // The unique rule finds a fraction exactly when one exists; the
        // balanced one may find none of two (m = 2k²), never one outside.
        if (!balanced) {
          ASSERT_LE(all.size(), 1u);
          ASSERT_EQ(found, all.size() == 1);
        } else if (all.size() == 1) {
          // With two candidates the balanced rule is not held to finding one. For m = 2 and a = 1
          // both 1 and −1 fit, as k = 1.
          ASSERT_TRUE(found);
        }
        if (found) {
          ASSERT_NE(std::find(all.begin(), all.end(), got), all.end());
        }
      }
    }
  // m = 2k²: k/1 meets the balanced bounds, and nothing meets the unique ones.
  BigRat got;
  EXPECT_TRUE(modular::reconstruct_rational(got, BigInt(7), BigInt(98), modular::balanced_rule(98)));
  EXPECT_EQ(got, BigRat(7));
  EXPECT_FALSE(modular::reconstruct_rational(got, BigInt(7), BigInt(98), modular::unique_rule(98)));
  // The residue must lie in [0, m). Passing m itself faults instead of being reduced to 0.
  EXPECT_TRUE(faults_with(fault_text([&] {
                            (void)modular::reconstruct_rational(got, BigInt(98), BigInt(98),
                                                                modular::unique_rule(98));
                          }),
                          "out of range"));
}

TEST(CrtCombine, BigModuliJoinIntoTheRange) {
  // 2^70 + 12345 from its residues modulo 3^30, 5^25 and 7^20.
  const BigInt x_true = BigInt(2).pow(70) + BigInt(12345);
  BigInt x(0), m(1);
  for (const BigInt& q : {BigInt(3).pow(30), BigInt(5).pow(25), BigInt(7).pow(20)}) {
    BigInt r;
    mpz_fdiv_r(r.raw(), x_true.raw(), q.raw());
    // crt_combine also multiplies m by q, so the loop does not; with crt_step that is left to the
    // caller.
    modular::crt_combine(x, m, r, q);
    BigInt back;
    mpz_fdiv_r(back.raw(), x.raw(), q.raw());
    ASSERT_EQ(back, r);
    ASSERT_TRUE(x.sign() >= 0 && x < m);
  }
  EXPECT_EQ(x, x_true);
  // m already contains 3^30, so 9 shares a factor with it.
  EXPECT_TRUE(faults_with(fault_text([&] { modular::crt_combine(x, m, BigInt(1), BigInt(9)); }),
                          "not coprime"));
}

MultiPoly poly_of(std::vector<ExprId> vars, std::vector<std::pair<ExpVec, std::int64_t>> terms) {
  TermMap t;
  for (auto& [e, c] : terms) t.emplace(e, BigInt(c));
  return MultiPoly(std::move(vars), std::move(t));
}

TEST(LiftCrt, ImagesLiftBackToThePolynomial) {
  const MultiPoly f = poly_of({1, 2}, {{{}, -7}, {{1}, 123456}, {{2, 1}, -98765}, {{0, 3}, 5}});
  std::vector<MultiPolyFp> images;
  // The product 101·103·107 = 1'113'121 allows coefficients up to 556'560 in size, enough for
  // 123456 and −98765. Two of these primes, with product 10'403, would not be enough.
  const std::uint64_t primes[] = {101, 103, 107};
  for (std::uint64_t p : primes) images.push_back(*modular::reduce_mod_p(f, p));
  std::vector<modular::Image> pairs;
  // The pairs point into images, so they are built only after it has its final size; a later
  // push_back could move the elements and leave the pointers dangling.
  for (std::size_t i = 0; i < images.size(); ++i) pairs.push_back({&images[i], primes[i]});
  auto lifted = modular::lift_crt(pairs);
  ASSERT_TRUE(lifted);
  EXPECT_EQ(*lifted, f);
  // A single image lifts to the symmetric representatives.
  MultiPolyFp six({1}, 7, {{{1}, 6}});
  const modular::Image one[] = {{&six, 7}};
  EXPECT_EQ(*modular::lift_crt(one), poly_of({1}, {{{1}, -1}}));
}

TEST(LiftCrt, RefusesPrimesThatWouldLiftWrongly) {
  MultiPolyFp a({1}, 7, {{{}, 2}});
  MultiPolyFp b({1}, 11, {{{}, 3}});
  MultiPolyFp c({2}, 11, {{{}, 3}});
  MultiPolyFp nine({1}, 9, {{{}, 3}});
  const std::vector<std::vector<modular::Image>> bad = {
      {{&a, 7}, {&b, 13}},    // prime differs from the image's modulus
      {{&a, 7}, {&a, 7}},     // repeated prime
      {{&a, 7}, {&nine, 9}},  // composite
      {{&a, 7}, {&b, 0}},     // zero
      {{&a, 7}, {&c, 11}},    // other variables
  };
  for (const auto& pairs : bad) {
    auto r = modular::lift_crt(pairs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-MOD-002");
  }
  // An empty list has no image to take variables from and gets a code of its own, apart from the
  // one for unusable primes.
  EXPECT_EQ(modular::lift_crt({}).error().code(), "E-MOD-003");
}

TEST(LuckyPrime, SmallestUnusedNonDivisor) {
  struct Case {
    std::int64_t d;
    std::vector<std::uint64_t> used;
    std::uint64_t want;
  };
  // A d of 0 rules out no prime, although every prime divides it. For −10 the primes 2 and 5
  // divide d and 3 is used, which leaves 7; 30030 = 2·3·5·7·11·13 leaves 17.
  const Case cases[] = {{0, {}, 2}, {6, {}, 5}, {0, {2, 3}, 5}, {-10, {3}, 7}, {30030, {}, 17}};
  for (const auto& c : cases) EXPECT_EQ(select_lucky_prime(c.d, c.used), c.want) << c.d;
}

// ------------------------------------------------------------ factoring mod p

std::vector<std::uint64_t> mul_mod_p(const std::vector<std::uint64_t>& a,
                                     const std::vector<std::uint64_t>& b, std::uint64_t p) {
  // Coefficients run from the constant term upwards. Both inputs must be non-empty, or the size
  // would be wrong. The sums below go through 128 bits, since two residues of a prime near 2^64
  // can overflow a word.
  std::vector<std::uint64_t> c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j)
      c[i + j] = static_cast<std::uint64_t>(
          (static_cast<unsigned __int128>(c[i + j]) + modular::mul_mod(a[i], b[j], p)) % p);
  return c;
}

TEST(FactorModP, FactorsMultiplyBackToTheMonicInput) {
  std::mt19937_64 rng(11);
  for (std::uint64_t p : {2ull, 3ull, 5ull, 101ull, 18'446'744'073'709'551'557ull}) {
    for (int round = 0; round < 10; ++round) {
      std::vector<std::int64_t> coeffs(2 + rng() % 8);
      for (auto& c : coeffs) c = static_cast<std::int64_t>(rng());
      // The leading coefficient must not vanish modulo p. The largest prime does not fit in
      // int64_t, so the divisor is capped at INT64_MAX; a nonzero int64_t is never a multiple of
      // that prime, and the cap at most replaces a usable value by 1.
      if (coeffs.back() % static_cast<std::int64_t>(std::min<std::uint64_t>(p, INT64_MAX)) == 0)
        coeffs.back() = 1;
      auto f = factor_mod_p(coeffs, p);
      ASSERT_TRUE(f);
      std::vector<std::uint64_t> product = {1};
      for (const auto& [factor, mult] : f->factors) {
        EXPECT_EQ(factor.back(), 1u);
        for (std::uint64_t k = 0; k < mult; ++k) product = mul_mod_p(product, factor, p);
      }
      // The input made monic.
      std::vector<std::uint64_t> reduced;
      for (std::int64_t c : coeffs) {
        // A signed 128-bit modulus holds even the prime near 2^64 and lets negative coefficients
        // wrap into [0, p), as −1 becomes p − 1.
        const __int128 m = p;
        reduced.push_back(static_cast<std::uint64_t>(((c % m) + m) % m));
      }
      while (reduced.back() == 0) reduced.pop_back();
      // The factors are monic, so their product lacks the leading coefficient of the input.
      // Dividing it out makes the two comparable: 2x + 2 modulo 5 becomes x + 1.
      const std::uint64_t lc_inv = modular::residue_inverse(reduced.back(), p)->first;
      for (auto& c : reduced) c = modular::mul_mod(c, lc_inv, p);
      EXPECT_EQ(product, reduced) << p;
    }
  }
}

TEST(FactorModP, RefusesBadModuliAndTheZeroPolynomial) {
  // The coefficients start at the constant term, so this is x² − 1.
  const std::int64_t x2m1[] = {-1, 0, 1};
  auto code = [](const FactorModPError& e) {
    return std::visit([](const auto& v) { return std::string(v.code()); }, e);
  };
  EXPECT_EQ(code(factor_mod_p(x2m1, 0).error()), "E-POLY-009");
  EXPECT_EQ(code(factor_mod_p(x2m1, 1).error()), "E-POLY-009");
  EXPECT_EQ(code(factor_mod_p(x2m1, 9).error()), "E-MOD-001");
  // All three coefficients are multiples of 7, so the polynomial is zero only after reduction, and
  // it is refused like the empty list.
  const std::int64_t zero[] = {7, 0, 14};
  EXPECT_EQ(code(factor_mod_p(zero, 7).error()), "E-POLY-008");
  EXPECT_EQ(code(factor_mod_p({}, 7).error()), "E-POLY-008");
  auto f = factor_mod_p(x2m1, 5);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->factors.size(), 2u);
  // x² − 1 = (x + 1)(x + 4) modulo 5, since 4 is −1 there. The fixed positions also pin the order
  // in which the factors come back.
  EXPECT_EQ(f->factors[0].first, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(f->factors[1].first, (std::vector<std::uint64_t>{4, 1}));
}

}  // namespace
}  // namespace vortanix
