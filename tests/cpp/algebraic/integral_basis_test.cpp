// Integral bases of y^n = P. Each basis element is integral and maximal:
// dividing it once more by any factor of P's squarefree parts leaves the
// integral closure. Discriminants against their closed forms for pure
// radicals (4P for n = 2, −27P² for n = 3).
#include "core/integrate/algebraic/integral_basis.hpp"

#include <gtest/gtest.h>

#include "core/integrate/algebraic/squarefree.hpp"

namespace vortanix {
namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
const QList kX{q(0), q(1)};

// The denominators dᵢ of a basis of the shape yⁱ/dᵢ.
std::vector<QList> denominators(const integral_basis::IntegralBasis& b) {
  std::vector<QList> d;
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].size(), i + 1);
    EXPECT_TRUE(poly_rde::trim(b[i].back().num) == QList{q(1)});
    d.push_back(b[i].back().den);
  }
  return d;
}

TEST(IntegralBasis, RadicalCurves) {
  struct Case {
    std::uint64_t n;
    QList p;
    std::vector<QList> dens;
  };
  const std::vector<Case> cases = {{2, {q(1), q(0), q(0), q(1)}, {{q(1)}, {q(1)}}},
                                   {2, {q(0), q(0), q(0), q(1)}, {{q(1)}, kX}},
                                   {3, {q(0), q(0), q(1), q(1)}, {{q(1)}, {q(1)}, kX}},
                                   {2, {q(1), q(2), q(1)}, {{q(1)}, {q(1), q(1)}}},
                                   {4,
                                    {q(0), q(0), q(0), q(0), q(0), q(1), q(1)},
                                    {{q(1)}, kX, {q(0), q(0), q(1)}, {q(0), q(0), q(0), q(1)}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n);
    auto b = integral_basis::compute(c.n, c.p);
    ASSERT_TRUE(b);
    EXPECT_EQ(denominators(*b), c.dens);
    // Maximal: one more factor of any squarefree part is not integral.
    const AlgField k = *AlgField::radical(c.n, c.p);
    for (std::size_t i = 1; i < b->size(); ++i)
      for (const QList& f : dense::squarefree_decomposition(c.p)) {
        if (poly_rde::degree(f) < 1) continue;
        AlgElem w = (*b)[i];
        w.back() = RatFn::mul(w.back(), RatFn::make({q(1)}, rational_rde::monic(f)));
        EXPECT_FALSE(integral_basis::is_integral(k, w)) << "element " << i;
      }
  }
  EXPECT_FALSE(integral_basis::compute(1, kX));
  EXPECT_FALSE(integral_basis::compute(0, kX));
  EXPECT_FALSE(integral_basis::compute(1'000'000'000'000ull, kX));
}

TEST(IntegralBasis, IntegralityAndTrace) {
  const std::vector<QList> q3{{q(0), q(0), q(0), q(-1)}, {}, {q(1)}};  // y² = x³
  const AlgElem y_over_x{RatFn::from_int(0), RatFn::make({q(1)}, kX)};
  const AlgElem y_over_x2{RatFn::from_int(0), RatFn::make({q(1)}, {q(0), q(0), q(1)})};
  EXPECT_TRUE(integral_basis::is_integral(q3, y_over_x));
  EXPECT_FALSE(integral_basis::is_integral(q3, y_over_x2));
  const AlgField k = AlgField::make(q3);
  EXPECT_EQ(integral_basis::trace(k, AlgField::generator()), RatFn::from_int(0));
  EXPECT_EQ(integral_basis::trace(k, {RatFn::from_poly(kX)}), RatFn::from_poly({q(0), q(2)}));
}

TEST(IntegralBasis, DiscriminantClosedForms) {
  const QList p{q(1), q(-3), q(0), q(2)};
  EXPECT_EQ(integral_basis::discriminant({dense::scale(p, q(-1)), {}, {q(1)}}),
            dense::scale(p, q(4)));
  EXPECT_EQ(integral_basis::discriminant({dense::scale(p, q(-1)), {}, {}, {q(1)}}),
            dense::scale(poly_rde::mul(p, p), q(-27)));
}

TEST(IntegralBasis, RationalMultipleRoots) {
  // x²·(x − 1)²·(x + 2)³ and a 40-digit double root.
  QList p = poly_rde::mul(poly_rde::mul({q(0), q(0), q(1)}, *rational_rde::pow({q(-1), q(1)}, 2)),
                          *rational_rde::pow({q(2), q(1)}, 3));
  EXPECT_EQ(integral_basis::rational_multiple_roots(p), (std::vector<BigRat>{q(0), q(1), q(-2)}));
  const BigRat big(*BigInt::parse("1234567890123456789012345678901234567890"));
  const QList lin{-big, q(1)};
  EXPECT_EQ(
      integral_basis::rational_multiple_roots(poly_rde::mul(poly_rde::mul(lin, lin), {q(1), q(1)})),
      (std::vector<BigRat>{big}));
  EXPECT_TRUE(integral_basis::rational_multiple_roots({q(1), q(0), q(1)}).empty());
}

}  // namespace
}  // namespace vortanix
