// Q(x) arithmetic and the integer-polynomial gcd under it.
#include "core/holonomic/qfield.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vortanix;

namespace {

// Checks exact rational-function arithmetic and polynomial gcds against results worked out by
// hand. Small builders turn coefficient lists, constant term first, into operands. F goes through
// QFrac::make, so expected values written with it are normalised as well, while those brace-built
// as QFrac{num, den} pin the stored form itself. The tests share no state and can run in any
// order.
BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }
RatUniPoly P(std::vector<BigRat> c) { return RatUniPoly{std::move(c)}; }
// Nothing is trimmed here: {-4, -2} is −2x − 4, and an empty list stands for the zero polynomial.
IntPoly Z(std::vector<long> c) {
  IntPoly p;
  for (long v : c) p.coeffs.emplace_back(v);
  return p;
}
QFrac F(std::vector<BigRat> n, std::vector<BigRat> d) {
  return QFrac::make(P(std::move(n)), P(std::move(d)));
}

TEST(QFrac, NormalFormCancelsAndMakesMonic) {
  // 2/(2x + 4) must be stored as 1/(x + 2), with the factor 2 divided out of both parts.
  EXPECT_EQ(F({q(2)}, {q(4), q(2)}), (QFrac{P({q(1)}), P({q(2), q(1)})}));
  EXPECT_EQ(F({}, {q(3), q(7)}), QFrac::zero());
  // (x^2 - 1)/(2x + 2) = (x - 1)/2
  EXPECT_EQ(F({q(-1), q(0), q(1)}, {q(2), q(2)}), (QFrac{P({q(-1, 2), q(1, 2)}), P({q(1)})}));
  // 1 + 0·x keeps its trailing zero through from_poly; only the normalising variant drops it.
  EXPECT_EQ(QFrac::from_poly(P({q(1), q(0)})).num.coeffs.size(), 2u);
  EXPECT_EQ(QFrac::from_poly_normalized(P({q(1), q(0)})).num.coeffs.size(), 1u);
}

TEST(QFrac, AddMulAgreeWithTheirDefinitions) {
  const QFrac a = F({q(1)}, {q(-1), q(1)});  // 1/(x-1)
  const QFrac b = F({q(1)}, {q(1), q(1)});   // 1/(x+1)
  EXPECT_EQ(QFrac::add(a, b), F({q(0), q(2)}, {q(-1), q(0), q(1)}));
  EXPECT_EQ(QFrac::add(a, QFrac::neg(a)), QFrac::zero());
  // 1/(x(x+1)) + 1/(x(x-1)) = 2/((x-1)(x+1)): the shared x cancels.
  const QFrac c = F({q(1)}, {q(0), q(1), q(1)});
  const QFrac d = F({q(1)}, {q(0), q(-1), q(1)});
  EXPECT_EQ(QFrac::add(c, d), F({q(2)}, {q(-1), q(0), q(1)}));
  const QFrac e = F({q(0), q(1)}, {q(1), q(1)});
  const QFrac e_inv = F({q(1), q(1)}, {q(0), q(1)});
  EXPECT_EQ(QFrac::mul(e, e_inv), QFrac::one());
  EXPECT_EQ(QFrac::mul_reduce(e, e_inv), QFrac::one());
  // mul and mul_reduce, add and sub agree on a product of unrelated terms.
  EXPECT_EQ(QFrac::mul(a, c), QFrac::mul_reduce(a, c));
  EXPECT_TRUE(QFrac::equals(QFrac::sub(QFrac::add(a, c), c), a));
  EXPECT_FALSE(QFrac::div(a, QFrac::zero()));
  EXPECT_FALSE(QFrac::inv(QFrac::zero()));
  EXPECT_EQ(*QFrac::div(a, a), QFrac::one());
}

TEST(QFrac, ShiftEvalDerivative) {
  const QFrac inv_x = F({q(1)}, {q(0), q(1)});
  EXPECT_EQ(QFrac::shift(inv_x, 1), F({q(1)}, {q(1), q(1)}));
  EXPECT_EQ(QFrac::shift(inv_x, 0), inv_x);
  const QFrac r = F({q(1)}, {q(-2), q(1)});
  // x = 2 is the root of the denominator, so there is no value; at 3 it is 1/(3 − 2) = 1.
  EXPECT_FALSE(QFrac::eval(r, q(2)));
  EXPECT_EQ(*QFrac::eval(r, q(3)), q(1));
  // d/dx 1/x = -1/x^2
  EXPECT_EQ(QFrac::derivative(inv_x), F({q(-1)}, {q(0), q(0), q(1)}));
  // Slope 0 and offset 2 evaluate at 2: 1 + 2·2 + 3·4 = 17, a single coefficient.
  EXPECT_EQ(qfield::compose_affine(P({q(1), q(2), q(3)}), q(0), q(2)), P({q(17)}));
  EXPECT_EQ(qfield::coeff(P({q(1)}), -1), q(0));
  EXPECT_EQ(qfield::coeff(P({q(1)}), 5), q(0));
}

TEST(IntPoly, SubresultantGcd) {
  // The integer gcd keeps the content but takes a positive leading coefficient, even against zero.
  EXPECT_EQ(IntPoly::gcd(Z({}), Z({-4, -2})), Z({4, 2}));
  EXPECT_EQ(IntPoly::gcd(Z({6, 6}), Z({4, 4})), Z({2, 2}));
  EXPECT_EQ(IntPoly::gcd(Z({0, 0, 1}), Z({1, 1})), Z({1}));
  EXPECT_EQ(IntPoly::gcd(Z({}), Z({})), Z({}));
  // (x+1)^3 (x-2) and (x+1)^2 (x+5)(3x-1): gcd (x+1)^2, checked by division.
  const IntPoly a = IntPoly::mul(IntPoly::pow(Z({1, 1}), 3), Z({-2, 1}));
  const IntPoly b = IntPoly::mul(IntPoly::mul(IntPoly::pow(Z({1, 1}), 2), Z({5, 1})), Z({-1, 3}));
  const IntPoly g = IntPoly::gcd(a, b);
  EXPECT_EQ(g, IntPoly::pow(Z({1, 1}), 2));
  EXPECT_TRUE(IntPoly::exquo(a, g));
  // x² + 1 leaves remainder 2 on division by x + 1, so exact division refuses.
  EXPECT_FALSE(IntPoly::exquo(Z({1, 0, 1}), Z({1, 1})));
  // Over Q the gcd is monic instead: 4x + 2 against zero gives x + 1/2.
  EXPECT_EQ(qfield::poly_gcd(P({q(-1, 2), q(0), q(1, 2)}), P({q(1), q(1)})), P({q(1), q(1)}));
  EXPECT_EQ(qfield::poly_gcd(P({q(3)}), P({q(1), q(1)})), P({q(1)}));
  EXPECT_EQ(qfield::poly_gcd(P({}), P({q(2), q(4)})), P({q(1, 2), q(1)}));
}

TEST(QField, IntegerPrimitiveList) {
  std::vector<RatUniPoly> l{P({q(0), q(1, 2)}), P({q(-3, 4)})};
  qfield::integer_primitive_list(l);
  // One factor, here −4, scales the whole list, so ratios between entries survive: x/2 becomes −2x
  // and −3/4 becomes 3.
  EXPECT_EQ(l[0], P({q(0), q(-2)}));
  EXPECT_EQ(l[1], P({q(3)}));
  const auto c =
      qfield::clear_common_denominator({F({q(1)}, {q(0), q(1)}), F({q(1)}, {q(1), q(1)})});
  // 1/x, 1/(x+1) over x(x+1): x + 1 and x.
  EXPECT_EQ(c[0], P({q(1), q(1)}));
  EXPECT_EQ(c[1], P({q(0), q(1)}));
}

}  // namespace
