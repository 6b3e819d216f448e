// Integral bases of y^n = P. Each basis element is integral and maximal:
// dividing it once more by any factor of P's squarefree parts leaves the
// integral closure. Discriminants against their closed forms for pure
// radicals (4P for n = 2, −27P² for n = 3); and, where Singular is
// installed, its integralBasis on the same curves.
#include "core/integrate/algebraic/curve/integral_basis.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/integrate/algebraic/curve/squarefree.hpp"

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

namespace vortanix {
namespace {

std::string sing_poly(const QList& p) {
  std::string s = "0";
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!p[i].is_zero()) s += "+(" + p[i].to_string() + ")*x^" + std::to_string(i);
  return s;
}

// Singular's integralBasis on the same curve: its i-th element N_i/den must
// equal ours, y^i/d_i, that is N_i·d_i = y^i·den. Singular prints 1 per match.
TEST(IntegralBasis, AgreesWithSingular) {
  if (std::system("Singular -v >/dev/null 2>&1 </dev/null") != 0)
    GTEST_SKIP() << "Singular is not available";
  struct Case {
    std::uint64_t n;
    QList p;
  };
  const std::vector<Case> cases = {{3, {q(0), q(0), q(1), q(1)}},
                                   {2, {q(0), q(0), q(0), q(1), q(1)}},
                                   {3, {q(0), q(0), q(0), q(0), q(0), q(2), q(-1)}},
                                   {4, {q(0), q(0), q(0), q(1), q(1), q(0), q(1)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " P=" << sing_poly(c.p));
    auto b = integral_basis::compute(c.n, c.p);
    ASSERT_TRUE(b);
    std::string script = "LIB \"integralbasis.lib\"; ring r = 0,(x,y),dp; poly f = y^" +
                         std::to_string(c.n) + " - (" + sing_poly(c.p) +
                         "); list l = integralBasis(f, 2); int ok = 1;";
    for (std::size_t i = 0; i < b->size(); ++i)
      script += " if (l[1][" + std::to_string(i + 1) + "]*(" + sing_poly((*b)[i].back().den) +
                ") - y^" + std::to_string(i) + "*l[2] != 0) { ok = 0; }";
    script += " if (size(l[1]) != " + std::to_string(c.n) + ") { ok = 0; } print(ok); quit;";
    // One file per process: other test runs on the machine may check at once.
    const std::string path =
        testing::TempDir() + "ib_check_" + std::to_string(getpid()) + ".sing";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    FILE* out = popen(("Singular -q " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buf[256] = {0};
    std::string all;
    while (std::fgets(buf, sizeof buf, out)) all += buf;
    pclose(out);
    std::remove(path.c_str());
    EXPECT_EQ(all, "1\n");
  }
}

}  // namespace
}  // namespace vortanix
