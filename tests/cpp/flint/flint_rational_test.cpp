// The rational, rational-polynomial and matrix wrappers, and the word and
// integer helpers, against values worked by hand or checked by the inverse
// operation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/word.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_mat.hpp"
#include "core/flint/qmat.hpp"
#include "core/flint/qpoly.hpp"
#include "core/flint/rational.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

// These tests exercise exact rationals, polynomials over the rationals and over residues,
// rational, integer and polynomial matrices, and helpers for integers and machine words. Small
// inputs are built from fractions, passed to the wrappers, and the results are read back as
// rationals, integers or coefficient lists. Many checks use the inverse operation, such as
// quotient times divisor or a number rebuilt from its factors, and others compare with hand-worked
// values. Zero divisors, mismatched shapes and moduli, and values outside an allowed range must
// produce a fault with a known text.
BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

// Coefficients run from the constant term up, as in the polynomial comments below.
FlintQPoly qp(std::vector<BigRat> c) { return FlintQPoly::from_rationals(c); }

bool faults_with(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

TEST(FlintQPoly, ArithmeticGcdAndDivisionAgree) {
  // a = (x − 1/2)(x + 3), b = (x − 1/2)(2x + 5).
  const FlintQPoly a = qp({q(-3, 2), q(5, 2), q(1)});
  const FlintQPoly b = qp({q(-5, 2), q(4), q(2)});
  FlintQPoly g, t;
  FlintQPoly::gcd(g, a, b);
  EXPECT_EQ(g.coefficients(), (std::vector<BigRat>{q(-1, 2), q(1)}));  // monic
  // Exact quotient times the gcd gives a back, and the remainder is zero.
  FlintQPoly::div(t, a, g);
  FlintQPoly::mul(t, t, g);
  EXPECT_EQ(t, a);
  FlintQPoly::rem(t, a, g);
  EXPECT_TRUE(t.is_zero());
  // s·a + u·b = gcd.
  FlintQPoly s, u, h, sa, ub;
  // The order of outputs is gcd first, then the cofactor of a, then the cofactor of b.
  FlintQPoly::xgcd(h, s, u, a, b);
  FlintQPoly::mul(sa, s, a);
  FlintQPoly::mul(ub, u, b);
  FlintQPoly::add(sa, sa, ub);
  EXPECT_EQ(sa, h);
  EXPECT_EQ(h, g);
  // Common denominator and numerator: a = (2x² + 5x − 3)/2.
  EXPECT_EQ(a.denominator(), BigInt(2));
  EXPECT_EQ(a.numerator_coefficients(), (std::vector<BigInt>{BigInt(-3), BigInt(5), BigInt(2)}));
  // The constant numerator coefficient −3 becomes the nonnegative residue 4 modulo 7.
  EXPECT_EQ(a.numerator_coeff_mod(0, 7), 4u);
  // A zero here shows that 2 divides the common denominator, so a has no image modulo 2.
  EXPECT_EQ(a.denominator_mod(2), 0u);
  // Res((x − 1/2)(x + 3), x − 1/2) = 0; Res(x² + 1, x − 2) = 5.
  EXPECT_TRUE(FlintQPoly::resultant(a, g).is_zero());
  // With the monic divisor x − 2 the resultant is the value at its root: 2² + 1 = 5.
  EXPECT_EQ(FlintQPoly::resultant(qp({q(1), q(0), q(1)}), qp({q(-2), q(1)})), q(5));
  EXPECT_TRUE(a.is_squarefree());
  FlintQPoly sq;
  FlintQPoly::mul(sq, g, g);
  // g² has the double root 1/2, whereas the two roots of a are distinct.
  EXPECT_FALSE(sq.is_squarefree());
}

TEST(FlintQPoly, ComposeShiftScalarsAndInterpolation) {
  FlintQPoly p = qp({q(1), q(0), q(1)}), out;  // x² + 1
  FlintQPoly::compose(out, p, qp({q(1), q(1, 2)}));   // (1 + x/2)² + 1
  EXPECT_EQ(out.coefficients(), (std::vector<BigRat>{q(2), q(1), q(1, 4)}));
  // The product x⁴ + x² has its lowest term at degree 2, and shifting the numerator right by the
  // same amount gives x² + 1 back.
  FlintQPoly::shift_left(out, p, 2);
  EXPECT_EQ(out.valuation(), 2);
  EXPECT_EQ(out.numerator_shifted_right(2), FlintPoly::from_coefficients(std::vector<std::int64_t>{1, 0, 1}));
  // Multiplying by −2/3 and dividing by −2 leaves a factor of 1/3, so both signs must cancel.
  FlintQPoly::scalar_mul(out, p, q(-2, 3));
  FlintQPoly::scalar_div(out, out, BigInt(-2));
  EXPECT_EQ(out.coefficients(), (std::vector<BigRat>{q(1, 3), q(0), q(1, 3)}));
  FlintQPoly::neg(out, out);
  EXPECT_EQ(out.coeff(2), q(-1, 3));
  // Reading past the degree gives zero, not a fault.
  EXPECT_EQ(out.coeff(9), q(0));
  // Through (0, 1), (1, 2), (2, 5): x² + 1, evaluated back at each point.
  const std::vector<BigInt> ys{BigInt(1), BigInt(2), BigInt(5)};
  // The abscissas are implied: ys[i] is the value at x = i.
  EXPECT_EQ(FlintQPoly::interpolate_naturals(ys), p);
  FlintRational abs_sum;
  // The last argument is the first index summed, so the constant −1/2 is left out: 3/4 + 1 = 7/4.
  qp({q(-1, 2), q(3, 4), q(-1)}).abs_coeff_sum(abs_sum, 1);
  EXPECT_EQ(abs_sum.to_big_rat(), q(7, 4));
  FlintQPoly r;
  // The double must hold a whole number. Setting the coefficient of x on a zero polynomial leaves
  // a zero constant term below it.
  r.set_coeff_integral_double(1, -3.0);
  EXPECT_EQ(r.coefficients(), (std::vector<BigRat>{q(0), q(-3)}));
  EXPECT_TRUE(faults_with(fault_text([&] { r.set_coeff_integral_double(0, 0.5); }), "not integral"));
}

TEST(FlintQPoly, ZeroDivisorsAreFaultsNotAborts) {
  const FlintQPoly a = qp({q(1), q(1)}), zero;
  FlintQPoly out;
  EXPECT_TRUE(faults_with(fault_text([&] { FlintQPoly::div(out, a, zero); }), "division by zero"));
  EXPECT_TRUE(faults_with(fault_text([&] { FlintQPoly::rem(out, a, zero); }), "division by zero"));
  EXPECT_TRUE(faults_with(fault_text([&] { FlintQPoly::scalar_div(out, a, BigInt(0)); }),
                          "division by zero"));
  FlintRational x, z;
  x.set_fraction(1, 3);
  // z is default-constructed, hence zero, and x is both the dividend and the output.
  EXPECT_TRUE(faults_with(fault_text([&] { FlintRational::div(x, x, z); }), "division by zero"));
  EXPECT_TRUE(faults_with(fault_text([&] { x.set_fraction(1, 0); }), "zero denominator"));
}

TEST(FlintRational, DirectedRoundingBracketsTheValue) {
  FlintRational third;
  third.set_fraction(1, 3);
  const double lo = third.to_double_rounded(FlintRational::Round::down);
  const double hi = third.to_double_rounded(FlintRational::Round::up);
  EXPECT_LT(lo, hi);
  // 1/3 has no exact double, so the two roundings must be neighbours, the tightest bracket
  // possible.
  EXPECT_EQ(std::nextafter(lo, 1.0), hi);
  // from_double converts the double exactly, so these comparisons involve no further rounding.
  EXPECT_TRUE(BigRat::from_double(lo).value() < q(1, 3));
  EXPECT_TRUE(q(1, 3) < BigRat::from_double(hi).value());
  FlintRational a = third, b;
  // Multiplying by 2³ in place gives 8/3, and the halving below turns 7/3 into 7/6.
  FlintRational::mul_2exp(a, a, 3);
  FlintRational::sub(b, a, third);  // 8/3 − 1/3
  EXPECT_EQ(b.to_big_rat(), q(7, 3));
  FlintRational::div_2exp(b, b, 1);
  FlintRational::abs(b, b);
  EXPECT_EQ(b.to_big_rat(), q(7, 6));
  EXPECT_EQ(b.sign(), 1);
}

TEST(NmodPoly, ReductionInverseAndPowers) {
  constexpr std::uint64_t p = 101;
  // x/2 + 1/3 modulo 101; 3 | the denominator of x/3 modulo 3.
  NmodPoly a(p);
  ASSERT_TRUE(a.set_reduced(std::vector<BigRat>{q(1, 3), q(1, 2)}));
  // Multiplying the residue by the old denominator must give 1, so the inverses need not be
  // written out: they are 34 for 3 and 51 for 2.
  EXPECT_EQ(a.get_coeff(0) * 3 % p, 1u);
  EXPECT_EQ(a.get_coeff(1) * 2 % p, 1u);
  NmodPoly b(3);
  // 3 has no inverse modulo 3, so the reduction reports false. The overload taking a FlintQPoly
  // must do the same.
  EXPECT_FALSE(b.set_reduced(std::vector<BigRat>{q(1), q(1, 3)}));
  EXPECT_FALSE(b.set_reduced(qp({q(1), q(1, 3)})));
  // m = x² + 1 (irreducible modulo 103 ≡ 3 mod 4): a·a⁻¹ ≡ 1.
  constexpr std::uint64_t r = 103;
  NmodPoly m(r), x(r), inv(r), prod(r);
  m.set_coeff(0, 1);
  m.set_coeff(2, 1);
  // Despite its name, x is 5x + 2. It is invertible because m is irreducible and does not divide
  // it.
  x.set_coeff(1, 5);
  x.set_coeff(0, 2);
  ASSERT_TRUE(NmodPoly::invmod(inv, x, m));
  NmodPoly::mulmod(prod, x, inv, m);
  EXPECT_TRUE(prod.is_one());
  // x^r ≡ −x modulo x² + 1 in F_r with r ≡ 3 mod 4 (Frobenius conjugates i).
  NmodPoly xr(r), xp(r), gen(r);
  // With x² = −1 and 103 = 4 · 25 + 3, x^103 = x³ = −x. The dedicated routine and the general
  // powmod with base x must agree.
  NmodPoly::powmod_x(xr, r, m);
  gen.set_coeff(1, 1);
  NmodPoly::powmod(xp, gen, r, m);
  EXPECT_EQ(xr, xp);
  EXPECT_EQ(xr.get_coeff(1), r - 1);
  EXPECT_EQ(xr.get_coeff(0), 0u);
  // Not invertible: x modulo x².
  NmodPoly x2(r);
  x2.set_coeff(2, 1);
  // x and x² share the factor x, so this is a false result. A zero or constant modulus, below, is
  // a fault instead.
  EXPECT_FALSE(NmodPoly::invmod(inv, gen, x2));
  NmodPoly zero(r), out(r);
  EXPECT_TRUE(faults_with(fault_text([&] { NmodPoly::rem(out, x, zero); }), "division by zero"));
  NmodPoly constant(r);
  constant.set_coeff(0, 1);
  EXPECT_TRUE(faults_with(fault_text([&] { (void)NmodPoly::invmod(out, x, constant); }),
                          "degree below 1"));
  // Here x is modulo 103 and a is modulo 101.
  EXPECT_TRUE(faults_with(fault_text([&] { NmodPoly::mul(out, x, a); }), "different moduli"));
}

TEST(FlintQMat, EliminationStepsAndSolve) {
  // 2x + y = 3, x − y = 0 as an augmented matrix.
  FlintQMat a(2, 3);
  a.set_entry(0, 0, q(2));
  a.set_entry(0, 1, q(1));
  a.set_entry(0, 2, q(3));
  // The entry is built up from zero as 1/2 + 1/4 · 2 = 1, the coefficient of x in the second
  // equation.
  a.add_to_entry(1, 0, q(1, 2));
  a.add_scaled_to_entry(1, 0, q(1, 4), 2);
  a.set_entry(1, 1, q(-1));
  // A pivot scales its row to a leading 1 and clears the column in the other row, above as well as
  // below. The first leaves (1, 1/2, 3/2) and (0, −3/2, −3/2), the second (1, 0, 1) and (0, 1, 1),
  // so column 2 holds x = y = 1.
  a.pivot(0, 0);
  a.pivot(1, 1);
  EXPECT_EQ(a.entry(0, 2), q(1));
  EXPECT_EQ(a.entry(1, 2), q(1));
  EXPECT_TRUE(a.is_zero_at(1, 0));
  // The second pivot cleared (0, 1), so it can no longer serve as a pivot.
  EXPECT_TRUE(faults_with(fault_text([&] { a.pivot(0, 1); }), "zero pivot"));
  FlintQMat m(2, 2), rhs(2, 1), x(2, 1);
  m.set_entry(0, 0, q(1, 2));
  m.set_entry(1, 1, q(3));
  rhs.set_entry(1, 0, q(1));
  ASSERT_TRUE(FlintQMat::solve(x, m, rhs));
  EXPECT_EQ(x.entry(1, 0), q(1, 3));
  FlintQMat singular(2, 2);
  // Entries never set are zero, so this matrix is singular. That is an ordinary false, while the
  // wrong output shape below is a fault.
  EXPECT_FALSE(FlintQMat::solve(x, singular, rhs));
  FlintQMat wrong(3, 1);
  EXPECT_TRUE(faults_with(fault_text([&] { (void)FlintQMat::solve(wrong, m, rhs); }),
                          "shapes do not match"));
}

TEST(FlintMatrices, CharpolyDeterminantAndLll) {
  FlintMat m(2, 2);
  m.set_entry_big(0, 0, BigInt(1));
  m.set_entry_big(0, 1, BigInt(2));
  m.set_entry_big(1, 0, BigInt(3));
  m.set_entry_big(1, 1, BigInt(4));
  // x² − 5x − 2 by both methods.
  const FlintPoly want = FlintPoly::from_coefficients(std::vector<std::int64_t>{-2, -5, 1});
  // The flag selects the method, and the result must not depend on it: trace 5 and determinant −2
  // give the coefficients.
  EXPECT_EQ(m.charpoly(true), want);
  EXPECT_EQ(m.charpoly(false), want);
  EXPECT_EQ(m.entry_big(1, 0), BigInt(3));
  // det [[x, 1], [1, x]] = x² − 1 from numerator columns.
  FlintPolyMat pm(2, 2);
  const FlintInteger one = FlintInteger::from_i64(1);
  // The arguments are column, power of x, polynomial and scale; coefficient k goes to row k times
  // that power. Two calls fill each column, so a call must keep what an earlier one put in the
  // other row.
  pm.set_scaled_numerator_column(0, 1, qp({q(1)}), one);           // x in (0, 0)
  pm.set_scaled_numerator_column(0, 0, qp({q(0), q(1)}), one);     // 1 in (1, 0)
  pm.set_scaled_numerator_column(1, 0, qp({q(1)}), one);           // 1 in (0, 1)
  pm.set_scaled_numerator_column(1, 1, qp({q(0), q(1)}), one);     // x in (1, 1)
  EXPECT_EQ(pm.det(), FlintPoly::from_coefficients(std::vector<std::int64_t>{-1, 0, 1}));
  // LLL of rows (1, 0, 1000), (0, 1, 999): the reduced basis holds (1, −1, 1), up to sign.
  FlintMat b(2, 3);
  const long rows[2][3] = {{1, 0, 1000}, {0, 1, 999}};
  for (std::uint64_t i = 0; i < 2; ++i)
    for (std::uint64_t j = 0; j < 3; ++j) b.set_entry_big(i, j, BigInt(rows[i][j]));
  for (const bool heuristic : {true, false}) {
    // Reduction works in place, so each mode gets its own copy of the basis.
    FlintMat c = b.clone();
    c.lll(0.75, 0.51, heuristic);
    // The difference of the two rows is (1, −1, 1). The test expects it as the first row, and s
    // carries its sign, which is free.
    const BigInt s = c.entry_big(0, 0);
    EXPECT_EQ(s.abs(), BigInt(1));
    EXPECT_EQ(c.entry_big(0, 1), -s);
    EXPECT_EQ(c.entry_big(0, 2), s);
  }
}

TEST(FlintWords, PrimesFactorsAndNextPrime) {
  // This is 2^127 − 1, a Mersenne prime. The number refused below is larger by 2 and divisible by
  // 3.
  EXPECT_TRUE(flint::proved_prime(*BigInt::parse("170141183460469231731687303715884105727")));
  EXPECT_FALSE(flint::proved_prime(BigInt(1)));
  EXPECT_FALSE(flint::proved_prime(*BigInt::parse("170141183460469231731687303715884105729")));
  // 2^3 · 3^2 · 1000003, multiplied back.
  const std::uint64_t n = 72ull * 1000003ull;
  std::uint64_t back = 1;
  std::uint64_t last = 0;
  for (const flint::WordPrimePower& f : flint::word_factor(n)) {
    // The primes must increase strictly, so no prime may appear twice and repeats go into the
    // exponent.
    EXPECT_GT(f.prime, last);
    last = f.prime;
    for (std::uint32_t e = 0; e < f.exponent; ++e) back *= f.prime;
  }
  EXPECT_EQ(back, n);
  EXPECT_TRUE(flint::word_factor(1).empty());
  EXPECT_EQ(flint::word_next_prime(std::uint64_t{1} << 62), 4611686018427388039u);
  // No prime above 2^64 − 1 fits in a word, so the search must fault and not wrap around.
  EXPECT_TRUE(faults_with(fault_text([] { (void)flint::word_next_prime(~std::uint64_t{0}); }),
                          "no 64-bit prime"));
  // The word is taken as unsigned: all bits set gives 2^64 − 1, not −1.
  EXPECT_EQ(flint::integer_from_word(~std::uint64_t{0}).to_string(), "18446744073709551615");
}

}  // namespace
}  // namespace vortanix
