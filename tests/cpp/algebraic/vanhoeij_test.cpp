// Van Hoeij integral bases: the closed form for pure radicals, the general
// method on curves with rational and non-rational singular places, and the
// index of every basis (Π of the leading denominators) against Singular's
// integralbasis.lib on the same curves.
#include "core/integrate/algebraic/curve/vanhoeij.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "algebraic/oracles.hpp"

namespace vortanix {

inline void PrintTo(const RatFn& f, std::ostream* os) {
  *os << show_list(f.num) << " / " << show_list(f.den);
}

namespace {

using vanhoeij::integral_basis;
using vanhoeij::solve_linear_system;
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
RatFn rf(QList num, QList den = {q(1)}) { return RatFn::make(std::move(num), std::move(den)); }
const RatFn kZero = RatFn::from_int(0);

// Π 1/(yⁱ-coefficient of wᵢ) with a monic numerator.
RatFn index_of(const integral_basis::IntegralBasis& b) {
  RatFn acc = RatFn::one();
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].size(), i + 1);
    acc = RatFn::mul(acc, *RatFn::recip(b[i].back()));
  }
  return RatFn::make(rational_rde::monic(acc.num), acc.den);
}

TEST(VanHoeij, LinearSystem) {
  EXPECT_EQ(solve_linear_system({{q(1), q(1)}, {q(2), q(2)}}, {q(1), q(3)}, 2), std::nullopt);
  EXPECT_EQ(solve_linear_system({{q(1), q(1)}, {q(2), q(2)}}, {q(1), q(2)}, 2),
            (std::vector<BigRat>{q(1), q(0)}));
  EXPECT_EQ(solve_linear_system({{q(0), q(2)}, {q(3), q(1)}}, {q(4), q(5)}, 2),
            (std::vector<BigRat>{q(1), q(2)}));
  EXPECT_EQ(solve_linear_system({}, {}, 3), (std::vector<BigRat>(3)));
}

TEST(VanHoeij, RadicalsAndSmallCases) {
  const std::vector<QList> cusp{{q(0), q(0), q(0), q(-1)}, {}, {q(1)}};  // y² − x³
  const integral_basis::IntegralBasis want{{RatFn::one()}, {kZero, rf({q(1)}, {q(0), q(1)})}};
  EXPECT_EQ(integral_basis(cusp), want);
  // y³ − x(x − 1)²: the closed form, unchanged.
  const QList p{q(0), q(1), q(-2), q(1)};
  EXPECT_EQ(integral_basis({dense::scale(p, q(-1)), {}, {}, {q(1)}}),
            integral_basis::compute(3, p));
  // A trailing zero entry skips the closed form; the general method finds
  // the same basis.
  EXPECT_EQ(integral_basis({{q(0), q(0), q(0), q(-1)}, {}, {q(1)}, {}}), want);
  // Degree one in y.
  EXPECT_EQ(integral_basis({{q(0), q(1)}, {q(1)}}),
            (integral_basis::IntegralBasis{{RatFn::one()}}));
  // y² + xy + 1: the discriminant x² − 4 has simple roots only.
  const integral_basis::IntegralBasis power{{RatFn::one()}, {kZero, RatFn::one()}};
  EXPECT_EQ(integral_basis({{q(1)}, {q(0), q(1)}, {q(1)}}), power);
  // y² − x(x² + 1)² through the general method: the place x² + 1 over Q(i).
  const QList r{q(0), q(-1), q(0), q(-2), q(0), q(-1)};
  auto b = integral_basis({r, {}, {q(1)}, {}});
  ASSERT_TRUE(b);
  EXPECT_EQ(index_of(*b), rf({q(1), q(0), q(1)}));
}

TEST(VanHoeij, ANonMonicCurveIsDeclined) {
  // x·y² − 1: det Tr(y^(i+j)) = 4/x, whose numerator (the discriminant
  // returned) misses x = 0, where y has a pole. The power basis is not
  // integral there and no place repairs it, so the basis is declined, never
  // returned short of integral.
  const std::vector<QList> q_nonmonic{{q(-1)}, {}, {q(0), q(1)}};
  EXPECT_EQ(integral_basis::discriminant(q_nonmonic), QList{q(4)});
  EXPECT_FALSE(integral_basis(q_nonmonic).has_value());
  // (x² + 1)·y² − x: the same with an irreducible leading coefficient.
  EXPECT_FALSE(integral_basis({{q(0), q(-1)}, {}, {q(1), q(0), q(1)}}).has_value());
}

struct OracleCase {
  std::vector<QList> q;
  std::string singular;
};

TEST(VanHoeij, IndexAgainstSingular) {
  const std::vector<OracleCase> cases = {
      {{{q(0), q(0), q(0), q(0), q(0), q(-1)}, {q(0), q(0), q(-1)}, {}, {q(1)}}, "y3-x2*y-x5"},
      {{{q(0), q(0), q(1), q(-1)}, {q(0), q(2)}, {q(1)}}, "y2+2*x*y+x2-x3"},
      // Radicals with a trailing zero entry, through the general method: over
      // x² + 1 the branches of the first need √i, those of the second lie
      // in Q(i) itself.
      {{{q(0), q(-1), q(0), q(-2), q(0), q(-1)}, {}, {q(1)}, {}}, "y2-x*(x2+1)^2"},
      {{{q(-2), q(0), q(-5), q(0), q(-4), q(0), q(-1)}, {}, {q(1)}, {}}, "y2-(x2+1)^2*(x2+2)"},
      {{{q(0), q(0), q(0), q(0), q(-1)}, {q(0), q(1)}, {}, {q(1)}}, "y3+x*y-x4"},
      {{{q(0), q(0), q(0), q(0), q(0), q(0), q(-1)}, {}, {q(0), q(0), q(-2)}, {}, {q(1)}},
       "y4-2*x2*y2-x6"},
      {{{q(1), q(0), q(2), q(0), q(1)},
        {q(0), q(0), q(0), q(0), q(0)},
        {q(-1), q(0), q(-1)},
        {q(1)}},
       "y3-(x2+1)*y2+(x2+1)^2"},
  };
  std::string script =
      "LIB \"integralbasis.lib\";\n"
      "proc cl(poly p) { matrix c = coeffs(p, x); string s = \"R:\"; int k; for (k = 1; k <= "
      "nrows(c); k++) { s = s + \" \" + string(c[k,1]); } return(s); }\n"
      "proc idx(poly f) { list l = integralBasis(f, 2); ideal b = l[1]; poly den = l[2]; int n = "
      "ncols(b); matrix M[n][n]; int i; int j; matrix cy; for (i = 1; i <= n; i++) { cy = "
      "coeffs(b[i], y); for (j = 1; j <= nrows(cy); j++) { M[i,j] = cy[j,1]; } } "
      "print(cl(det(M))); "
      "print(cl(den^n)); }\n"
      "ring r = 0, (x,y), dp;\nshort = 0;\n";
  for (const OracleCase& c : cases) script += "idx(" + c.singular + ");\n";
  auto out = test_oracle::run_lines("Singular -q", script + "quit;");
  if (!out) GTEST_SKIP() << "Singular is not available";
  std::vector<QList> polys;
  for (const std::string& line : *out) {
    if (line.rfind("R:", 0) != 0) continue;
    std::istringstream in(line.substr(2));
    QList p;
    for (std::string tok; in >> tok;) {
      const auto slash = tok.find('/');
      p.push_back(slash == std::string::npos ? BigRat(*BigInt::parse(tok))
                                             : BigRat(*BigInt::parse(tok.substr(0, slash)),
                                                      *BigInt::parse(tok.substr(slash + 1))));
    }
    polys.push_back(poly_rde::trim(std::move(p)));
  }
  ASSERT_EQ(polys.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].singular);
    // Singular's basis is bᵢ/den: its index is denⁿ/det(b).
    const RatFn singular = RatFn::make(polys[2 * i + 1], polys[2 * i]);
    auto ours = integral_basis(cases[i].q);
    ASSERT_TRUE(ours);
    const RatFn want = RatFn::make(rational_rde::monic(singular.num), singular.den);
    EXPECT_EQ(index_of(*ours), want) << show_list(index_of(*ours).num) << " vs "
                                     << show_list(want.num) << " / " << show_list(want.den);
    EXPECT_EQ(poly_rde::degree(index_of(*ours).den), 0);
  }
}

}  // namespace
}  // namespace vortanix
