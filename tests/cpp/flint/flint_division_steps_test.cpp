// The division steps behind the subresultant chain and the S-pair proof:
// the signed pseudo-remainder with its reduction steps, and the sums of
// products over one denominator, against BigInt/BigRat arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/flint/poly.hpp"
#include "core/flint/qsum.hpp"
#include "core/flint/rational.hpp"
#include "core/flint/zpoly_prem.hpp"

namespace vortanix {
namespace {

// The tests here run the production division and product-sum routines on small inputs and compare
// them with plain BigInt or BigRat arithmetic. Random polynomials, stored lowest degree first, go
// through both schoolbook and poly_pseudo_rem_signed, which must agree on remainder and step
// count. The second test builds a sum of products term by term and keeps a rational total beside
// it as the reference.
FlintPoly zpoly(const std::vector<long>& c) {
  std::vector<BigInt> v(c.begin(), c.end());
  return FlintPoly::from_integers(v);
}

// Term-by-term pseudo-division over BigInt: the remainder of
// lc(b)^(δ+1)·a by b and the number of reduction steps.
std::pair<std::vector<BigInt>, std::uint64_t> schoolbook(std::vector<BigInt> a,
                                                         const std::vector<BigInt>& b) {
  // Needs a.size() >= b.size() and a nonzero b.back(), otherwise delta wraps or the division
  // fails.
  const std::size_t delta = a.size() - b.size();
  // Scaling up front keeps each quotient below exact. For a = x², b = 2x + 1 the scale is 4, the
  // quotients are 2 and −1, and the remainder is 1 after two steps.
  const BigInt scale = b.back().pow(static_cast<std::uint32_t>(delta + 1));
  for (BigInt& c : a) c *= scale;
  std::uint64_t steps = 0;
  auto trim = [&] { while (!a.empty() && a.back().is_zero()) a.pop_back(); };
  trim();
  while (a.size() >= b.size()) {
    // Only nonzero leading terms count, so x² by x takes one step, not δ + 1 = 2.
    ++steps;
    const BigInt m = a.back().tdiv(b.back());
    const std::size_t off = a.size() - b.size();
    for (std::size_t j = 0; j < b.size(); ++j) a[off + j] -= m * b[j];
    trim();
  }
  return {a, steps};
}

TEST(DivisionSteps, SignedPseudoRemainderCountsItsReductionSteps) {
  std::mt19937_64 rng(51);
  std::uniform_int_distribution<long> coef(-9, 9);
  for (int round = 0; round < 200; ++round) {
    std::vector<long> a(2 + rng() % 8), b(1 + rng() % a.size());
    // Zeroing about a third of the coefficients makes leading terms vanish, so step counts differ
    // from δ + 1.
    for (long& c : a) c = coef(rng) * (rng() % 3 == 0 ? 0 : 1);
    for (long& c : b) c = coef(rng);
    a.back() = a.back() == 0 ? 3 : a.back();
    b.back() = b.back() == 0 ? -2 : b.back();
    for (const bool negated : {false, true}) {
      std::vector<BigInt> bb(b.begin(), b.end());
      if (negated)
        for (BigInt& c : bb) c = -c;
      const auto [want, want_steps] = schoolbook(std::vector<BigInt>(a.begin(), a.end()), bb);
      FlintPoly r;
      std::uint64_t steps = 0;
      // The divisor is passed unnegated; the flag must give the result for −b. For a = x, b = 2x +
      // 1 that turns −1 into 1.
      flint::poly_pseudo_rem_signed(r, zpoly(a), zpoly(b), negated, &steps);
      EXPECT_EQ(r.coefficients(), want);
      EXPECT_EQ(steps, want_steps);
      FlintPoly r2;
      flint::poly_pseudo_rem_signed(r2, zpoly(a), zpoly(b), negated, nullptr);
      EXPECT_EQ(r2, r);
    }
  }
}

TEST(DivisionSteps, ProductSumsMatchRationalArithmetic) {
  // Coefficients 1/6, −3/4, 5 over their common denominator 12, and
  // multipliers over several denominators (equal and unequal to the sum's).
  const std::vector<FlintRational> coefs{
      FlintRational::from_big_rat(BigRat(BigInt(1), BigInt(6))),
      FlintRational::from_big_rat(BigRat(BigInt(-3), BigInt(4))),
      FlintRational::from_big_rat(BigRat(BigInt(5)))};
  const flint::OverCommonDenominator over(coefs);
  EXPECT_EQ(flint::integer_to_big_int(over.den()), BigInt(12));
  const std::vector<BigRat> mults{BigRat(BigInt(2), BigInt(3)), BigRat(BigInt(-1), BigInt(3)),
                                  BigRat(BigInt(7), BigInt(5))};
  flint::ProductSum sum;
  BigRat want;
  for (std::size_t t = 0; t < mults.size(); ++t) {
    FlintInteger num, den;
    flint::set_multiplier(num, den, FlintRational::from_big_rat(mults[t]), over.den());
    // The first product starts the sum and later ones accumulate: 1/9 + 1/4 + 7 = 265/36.
    if (t == 0)
      sum.set(num, over.ints()[t], den);
    else
      sum.add(num, over.ints()[t], den);
    want += mults[t] * coefs[t].to_big_rat();
  }
  EXPECT_FALSE(sum.is_zero());
  sum.canonicalise();
  EXPECT_EQ(sum.value().to_big_rat(), want);
  const FlintRational lc = FlintRational::from_big_rat(BigRat(BigInt(-2), BigInt(9)));
  // −(265/36)/(−2/9) = 265/8.
  sum.negate_div(lc);
  EXPECT_EQ(sum.value().to_big_rat(), -want / lc.to_big_rat());
}

}  // namespace
}  // namespace vortanix
