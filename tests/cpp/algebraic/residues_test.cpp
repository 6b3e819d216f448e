// Places with nonzero residue and residue divisors: residues against SymPy's
// residue, every complete enumeration checked by the residue theorem (the
// residues sum to zero), the classical divisor cases, and the divisor fed
// to FIND-ORDER against PARI/GP.
#include "core/integrate/algebraic/curve/residues.hpp"

#include <gtest/gtest.h>

#include "algebraic/oracles.hpp"
#include "core/integrate/algebraic/curve/find_order.hpp"

namespace vortanix {

inline void PrintTo(const Place& p, std::ostream* os) {
  *os << "{y " << p.y.to_string() << ", x " << p.x.to_string() << ", res " << p.residue.to_string()
      << ", branch " << p.branch << ", e " << p.ramification << (p.at_infinity ? ", ∞}" : "}");
}

namespace {

using namespace residues;
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
RatFn f(QList num, QList den = {q(1)}) { return RatFn::make(std::move(num), std::move(den)); }
QList xpow(std::size_t k, long c = 1) {
  QList p(k + 1);
  p[k] = q(c);
  return p;
}
const RatFn kZero = RatFn::from_int(0);
BigRat sum(const std::vector<Place>& places) {
  BigRat s;
  for (const Place& p : places) s += p.residue;
  return s;
}

TEST(Residues, PlacesOverZeroOfSqrtXSquaredPlusOne) {
  const QList p{q(1), q(0), q(1)};
  const auto places = finite_places(2, p, {kZero, f({q(1)}, xpow(1))});
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], (Place{q(1), q(0), q(1), 0, 1, false}));
  EXPECT_EQ(places[1], (Place{q(-1), q(0), q(-1), 1, 1, false}));
  EXPECT_TRUE(infinite_places(2, p, {kZero, f({q(1)}, xpow(1))}).empty());
  auto div = residue_divisor(2, p, {kZero, f({q(1)}, xpow(1))});
  ASSERT_TRUE(div);
  EXPECT_EQ(div->places, places);
  EXPECT_TRUE(div->components.empty());
}

TEST(Residues, EnumerationEdgeCases) {
  const RatFn over_x = f({q(1)}, xpow(1));
  // y² = x: one ramified place over 0, residue 0.
  EXPECT_TRUE(finite_places(2, {q(0), q(1)}, {kZero, over_x}).empty());
  // y² = x² + 2: the branches over 0 need √2.
  EXPECT_TRUE(finite_places(2, {q(2), q(0), q(1)}, {kZero, over_x}).empty());
  EXPECT_TRUE(finite_places(1, {q(2), q(0), q(1)}, {kZero, over_x}).empty());
  // A double pole of zero residue.
  EXPECT_TRUE(finite_places(2, {q(1), q(0), q(1)}, {kZero, f({q(1)}, xpow(2))}).empty());
  // 0 is a root of P and of the denominator: examined once.
  const auto once = finite_places(2, {q(0), q(1), q(1)}, {f({q(1)}, xpow(1))});
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once[0].ramification, 2u);
  EXPECT_EQ(once[0].residue, q(2));  // dx/x at x = t²
  EXPECT_EQ(rational_roots({q(0), q(-1), q(2)}), (std::vector<BigRat>{q(0), q(1, 2)}));
  EXPECT_TRUE(rational_roots({q(1), q(0), q(1)}).empty());
  EXPECT_TRUE(rational_roots({q(5)}).empty());
  // Finite places by increasing x, before the places at infinity.
  // Poles where P is a square: 4/3 (25/9), 0 and −4/3.
  const std::vector<RatFn> d{f({q(1)}, {q(-4, 3), q(1)}), f({q(1)}, {q(0), q(4, 3), q(1)})};
  const auto all = enumerate_places(2, {q(1), q(0), q(1)}, d);
  ASSERT_GE(all.size(), 2u);
  for (std::size_t i = 1; i < all.size(); ++i)
    if (!all[i].at_infinity) {
      EXPECT_FALSE(all[i - 1].at_infinity);
      EXPECT_LE(all[i - 1].x, all[i].x);
    }
  EXPECT_EQ(sum(all), q(0));
  EXPECT_EQ(place_residues(2, {q(1), q(0), q(1)}, d).size(), all.size());
}

// Residues at poles of high order need the terms of y far out.
TEST(Residues, AgainstSympy) {
  struct Case {
    QList p;
    std::vector<RatFn> d;
    std::string p_text, f_text;
  };
  const std::vector<Case> cases = {
      {{q(1), q(0), q(1)}, {kZero, f({q(1)}, xpow(7))}, "x**2+1", "y/x**7"},
      {{q(1), q(0), q(1)},
       {f({q(1)}, {q(-4, 3), q(1)}), f({q(3), q(1)}, {q(0), q(0), q(-4, 3), q(1)})},
       "x**2+1",
       "1/(x-Rational(4,3)) + (x+3)*y/(x**2*(x-Rational(4,3)))"},
      {{q(9), q(0), q(0), q(1)}, {kZero, f({q(1)}, xpow(4))}, "x**3+9", "y/x**4"},
      {{q(4), q(1), q(0), q(1)},
       {kZero, f({q(1), q(1)}, {q(0), q(0), q(0), q(1)})},
       "x**3+x+4",
       "(1+x)*y/x**3"},
  };
  std::string script;
  std::vector<std::vector<Place>> ours;
  for (const Case& c : cases) {
    ours.push_back(finite_places(2, c.p, c.d));
    // The residue at (x0, y0) through the branch y = ±√P near x0.
    for (const Place& pl : ours.back()) {
      const std::string sign = pl.y.sign() >= 0 ? "" : "-";
      script += "x=symbols('x')\ny=" + sign + "sqrt(" + c.p_text + ")\nprint(residue(" + c.f_text +
                ",x,Rational('" + pl.x.to_string() + "')))\n";
    }
  }
  auto out = test_oracle::sympy_lines(script);
  if (!out) GTEST_SKIP() << "SymPy is not available";
  std::size_t line = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(ours[i].empty()) << cases[i].f_text;
    for (const Place& pl : ours[i]) {
      ASSERT_LT(line, out->size());
      const std::string& s = (*out)[line++];
      const auto slash = s.find('/');
      const BigRat want = slash == std::string::npos ? BigRat(*BigInt::parse(s))
                                                     : BigRat(*BigInt::parse(s.substr(0, slash)),
                                                              *BigInt::parse(s.substr(slash + 1)));
      EXPECT_EQ(pl.residue, want) << cases[i].f_text << " at x = " << pl.x.to_string();
    }
    // Every place of these integrands is rational: the residues sum to 0.
    EXPECT_EQ(sum(enumerate_places(2, cases[i].p, cases[i].d)), q(0)) << cases[i].f_text;
    EXPECT_EQ(total_residue(2, cases[i].p, cases[i].d), q(0)) << cases[i].f_text;
  }
  EXPECT_EQ(line, out->size());
}

TEST(Residues, PlacesAtInfinityFromBothRoutes) {
  // √(x² + 1)/x²: residues ∓1 at the two places over ∞.
  const QList p{q(1), q(0), q(1)};
  const std::vector<RatFn> d{kZero, f({q(1)}, xpow(2))};
  const auto inf = infinite_places(2, p, d);
  ASSERT_EQ(inf.size(), 2u);
  EXPECT_EQ(inf[0].residue + inf[1].residue, q(0));
  EXPECT_EQ(inf[0].residue * inf[0].residue, q(1));
  auto data = residue_data(p, d);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sqrt_coefficient, q(-1));
  EXPECT_EQ(data->kind, InfinityResidues::Kind::EvenDegree);
  auto div = residue_divisor(2, p, d);
  ASSERT_TRUE(div);
  ASSERT_EQ(div->places.size(), 2u);
  EXPECT_EQ(div->places[0], (Place{q(0), q(0), q(-1), 0, 1, true}));
  EXPECT_EQ(div->places[1], (Place{q(0), q(0), q(1), 1, 1, true}));
  // An odd radicand has one ramified place over ∞: dx/(x − 1) on y² = x³ + 1
  // has residue −2 there (the two places over 1 carry 1 each).
  const QList cubic{q(1), q(0), q(0), q(1)};
  const std::vector<RatFn> d_odd{f({q(1)}, {q(-1), q(1)})};
  const auto odd = infinite_places(2, cubic, d_odd);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0], (Place{q(0), q(0), q(-2), 0, 2, true}));
  EXPECT_EQ(residue_data(cubic, d_odd)->const_residue, q(-2));
  EXPECT_EQ(poly_series_at_infinity({q(1), q(2), q(3)}, 2, 0),
            (LocalSeries{{-4, q(3)}, {-2, q(2)}}));
  EXPECT_EQ(ratfn_series_at_infinity(f({q(1)}, {q(-1), q(1)}), 1, 3),
            (LocalSeries{{1, q(1)}, {2, q(1)}}));
}

TEST(Residues, TermBudgetsPastInt32AreNoPlaces) {
  const std::vector<RatFn> d{kZero, f({q(1)}, xpow(1))};
  EXPECT_TRUE(finite_places(INT32_MAX, {q(0), q(1)}, d).empty());
  EXPECT_TRUE(finite_places(std::uint64_t{1} << 33, {q(0), q(1)}, d).empty());
  EXPECT_TRUE(infinite_places(INT32_MAX - 2, {q(0), q(1)}, d).empty());
  EXPECT_TRUE(infinite_places(UINT64_MAX, {q(0), q(1)}, d).empty());
}

TEST(Residues, DivisorCases) {
  const QList p1{q(1), q(0), q(1)};  // x² + 1
  // √(x² + 1)/(x² − 2): ∓1 at infinity and the component x² − 2 with
  // residue_sqrt α/4 = 1/(2α).
  auto a = residue_divisor(2, p1, {kZero, f({q(1)}, {q(-2), q(0), q(1)})});
  ASSERT_TRUE(a);
  ASSERT_EQ(a->places.size(), 2u);
  EXPECT_EQ(a->places[0].residue, q(-1));
  EXPECT_EQ(a->places[1].residue, q(1));
  ASSERT_EQ(a->components.size(), 1u);
  EXPECT_EQ(a->components[0], (ResidueComponent{{q(-2), q(0), q(1)}, {}, {q(0), q(1, 4)}, 2}));
  // √(x² + 2)/x: no rational place; the component x with residue_sqrt 1.
  auto b = residue_divisor(2, {q(2), q(0), q(1)}, {kZero, f({q(1)}, xpow(1))});
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->places.empty());
  ASSERT_EQ(b->components.size(), 1u);
  EXPECT_EQ(b->components[0], (ResidueComponent{{q(0), q(1)}, {}, {q(1)}, 1}));

  const std::vector<RatFn> over_x{kZero, f({q(1)}, xpow(1))};
  EXPECT_FALSE(residue_divisor(2, {q(0), q(0), q(1), q(1)}, over_x));  // x²(x + 1)
  EXPECT_FALSE(residue_divisor(3, p1, over_x));
  EXPECT_FALSE(residue_divisor(2, {q(4)}, over_x));
  EXPECT_FALSE(residue_divisor(2, p1, {kZero, f({q(1)}, xpow(1)), RatFn::from_int(1)}));
  EXPECT_FALSE(residue_divisor(2, p1, {kZero, f({q(1)}, {q(4), q(0), q(-4), q(0), q(1)})}));
  EXPECT_FALSE(residue_divisor(2, {q(1), q(0), q(2)}, {kZero, f({q(1)}, xpow(2))}));
  // A pole of A0 at a root of P.
  EXPECT_FALSE(residue_divisor(2, {q(-1), q(0), q(1)}, {f({q(1)}, {q(-1), q(1)})}));

  EXPECT_FALSE(is_rational_square(q(2)));
  EXPECT_TRUE(is_rational_square(q(0)));
  EXPECT_EQ(eval_at({q(1), q(2), q(3)}, q(2)), q(17));
  EXPECT_EQ(dense::lcm({q(0)}, {q(1), q(1)}), (QList{q(1)}));
  EXPECT_EQ(dense::lcm({q(0), q(1)}, {q(0), q(1), q(1)}), (QList{q(0), q(1), q(1)}));
  const auto fac = irreducible_factors({q(0), q(-1), q(0), q(1)});
  ASSERT_EQ(fac.size(), 3u);
  EXPECT_EQ(fac.back().factor, (QList{q(0), q(1)}));
  EXPECT_EQ(fac[0].degree + fac[1].degree, 2u);
}

// y·dx/(x − 2) on y² = x³ + 1: residues ±3 at (2, ±3), so the divisor is
// (2, 3) − (2, −3) ~ 2·(2, 3), of order 3 (gp: E=ellinit([0,1]);
// ellorder(E, ellmul(E,[2,3],2)) is 3).
TEST(Residues, DivisorToFindOrder) {
  const QList p{q(1), q(0), q(0), q(1)};
  auto div = residue_divisor(2, p, {kZero, f({q(1)}, {q(-2), q(1)})});
  ASSERT_TRUE(div);
  ASSERT_EQ(div->places.size(), 2u);
  EXPECT_EQ(div->places[0].residue, q(3));
  EXPECT_EQ(div->places[0].y, q(3));
  EXPECT_EQ(find_order::torsion_order(2, p, div->places), (find_order::TorsionVerdict{0, 3}));
  if (test_oracle::gp_available()) {
    auto out = test_oracle::gp_lines("E=ellinit([0,1]);print(ellorder(E,ellmul(E,[2,3],2)))");
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)[0], "3");
  }
}

}  // namespace
}  // namespace vortanix
