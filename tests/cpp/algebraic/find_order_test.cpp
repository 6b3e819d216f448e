// FIND-ORDER on residue divisors: genus-one verdicts against PARI/GP's
// ellorder (on the curve scaled to a monic cubic, so none of our model code
// is reused) and against the Coates construction, which finds a function
// for k·D exactly when k·D is principal; the genus and the two searches;
// the place-to-point maps.
#include "core/integrate/algebraic/curve/find_order.hpp"

#include <gtest/gtest.h>

#include "algebraic/oracles.hpp"
#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/coates.hpp"

namespace vortanix {
namespace {

using namespace find_order;
using V = TorsionVerdict;
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
Place at(BigRat x, BigRat y, BigRat r) {
  return {std::move(y), std::move(x), std::move(r), 0, 1, false};
}
Place at(long x, long y, BigRat r) { return at(q(x), q(y), std::move(r)); }
Place infinity(BigRat r, std::uint64_t branch = 0) {
  return {q(0), q(0), std::move(r), branch, 2, true};
}
const QList kCubic{q(1), q(0), q(0), q(1)};  // x³ + 1
const V kUndecided{V::kUndecided, 0};
V torsion(std::uint32_t k) { return {V::kTorsion, k}; }

TEST(FindOrder, GenusOneVerdicts) {
  struct Case {
    const char* what;
    QList p;
    std::vector<Place> places;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"(2,3) − ∞", kCubic, {at(2, 3, q(1)), infinity(q(-1))}, torsion(6)},
      {"(0,1) − ∞", kCubic, {at(0, 1, q(1)), infinity(q(-1))}, torsion(3)},
      {"(−1,0) − ∞", kCubic, {at(-1, 0, q(1)), infinity(q(-1))}, torsion(2)},
      {"halves scale to the same divisor",
       kCubic,
       {at(2, 3, q(1, 2)), infinity(q(-1, 2))},
       torsion(6)},
      {"(2,3) − (0,1) = (2,3) + (0,−1)", kCubic, {at(2, 3, q(1)), at(0, 1, q(-1))}, torsion(6)},
      {"(3,5) − ∞ on x³ − 2",
       {q(-2), q(0), q(0), q(1)},
       {at(3, 5, q(1)), infinity(q(-1))},
       {V::kNonTorsion, 0}},
      // x⁴ − 1: the root 1 goes to infinity, (−1, 0) to the 2-torsion (0, 0).
      {"(−1,0) − (1,0) on x⁴ − 1",
       {q(-1), q(0), q(0), q(0), q(1)},
       {at(-1, 0, q(1)), at(1, 0, q(-1))},
       torsion(2)},
      {"zero residue at ∞ of a quartic is ignored",
       {q(-1), q(0), q(0), q(0), q(1)},
       {at(-1, 0, q(1)), at(1, 0, q(-1)), infinity(q(0))},
       torsion(2)},
      // On y² = x⁴ − 1, div(y − x²) = 2∞₊ − 2∞₋ and div(x + 1) = 2(−1,0) − ∞₊ − ∞₋,
      // so ∞₊ − ∞₋ has order 2 and (−1,0) − ∞± order 4, whichever branch.
      {"nonzero residue at ∞ of a quartic",
       {q(-1), q(0), q(0), q(0), q(1)},
       {at(-1, 0, q(1)), infinity(q(-1))},
       torsion(4)},
      {"the two places at ∞ of a quartic",
       {q(-1), q(0), q(0), q(0), q(1)},
       {infinity(q(1), 0), infinity(q(-1), 1)},
       torsion(2)},
      // No rational root: through the point model. PARI/GP: the Jacobians
      // have torsion Z/8 and the trivial group.
      {"∞₊ − ∞₋ on x⁴ + 10x² − 96x − 71",
       {q(-71), q(-96), q(10), q(0), q(1)},
       {infinity(q(1), 0), infinity(q(-1), 1)},
       torsion(8)},
      {"∞₊ − ∞₋ on x⁴ + 2x + 3",
       {q(3), q(2), q(0), q(0), q(1)},
       {infinity(q(1), 0), infinity(q(-1), 1)},
       {V::kNonTorsion, 0}},
      {"a pair at ∞ that is not rational",
       {q(3), q(2), q(0), q(0), q(2)},
       {infinity(q(1), 0), infinity(q(-1), 1)},
       kUndecided},
      // x⁴ + 1 has no rational root; the search picks (0, 1), so a place there
      // cannot be mapped.
      {"a place at the chosen point",
       {q(1), q(0), q(0), q(0), q(1)},
       {at(0, 1, q(1)), at(0, -1, q(-1))},
       kUndecided},
      {"a place off the curve", kCubic, {at(2, 2, q(1)), infinity(q(-1))}, kUndecided},
      {"genus one with n = 3", kCubic, {at(2, 3, q(1)), infinity(q(-1))}, kUndecided},
  };
  for (const Case& c : cases) {
    const std::uint64_t n = std::string(c.what) == "genus one with n = 3" ? 3 : 2;
    EXPECT_EQ(torsion_order(n, c.p, c.places), c.verdict) << c.what;
  }
}

TEST(FindOrder, DegreeGenusAndTrivialDivisors) {
  EXPECT_EQ(torsion_order(2, kCubic, {at(2, 3, q(1, 2))}), kUndecided);
  EXPECT_EQ(torsion_order(2, kCubic, {at(2, 3, q(0)), infinity(q(0))}), torsion(1));
  EXPECT_EQ(torsion_order(2, kCubic, {}), torsion(1));
  EXPECT_EQ(torsion_order(2, {q(1), q(0), q(1)}, {at(0, 1, q(1)), at(0, -1, q(-1))}), torsion(1));
  EXPECT_EQ(torsion_order(2, {q(2), q(-3), q(0), q(1)}, {at(0, 1, q(1)), infinity(q(-1))}),
            kUndecided);
  // Genus 2 goes to the Jacobian search: (0, 0) − ∞ on x⁵ − x has order 2.
  const QList quintic{q(0), q(-1), q(0), q(0), q(0), q(1)};
  EXPECT_EQ(torsion_order(2, quintic, {at(0, 0, q(1)), infinity(q(-1))}), torsion(2));

  struct G {
    std::uint64_t n;
    QList p;
    std::optional<std::uint64_t> genus;
  };
  const std::vector<G> genera = {
      {2, kCubic, 1},
      {2, {q(1), q(0), q(0), q(0), q(1)}, 1},
      {2, quintic, 2},
      {2, {q(1), q(0), q(0), q(0), q(0), q(0), q(1)}, 2},
      {3, {q(1), q(0), q(0), q(0), q(1)}, 3},
      {3, kCubic, 1},
      {2, {q(1), q(0), q(1)}, 0},
      {1, kCubic, std::nullopt},
      {2, {q(7)}, std::nullopt},
      {2, {}, std::nullopt},
      {2, {q(2), q(-3), q(0), q(1)}, std::nullopt},                   // (x − 1)²(x + 2)
      {2, {q(1), q(0), q(0), q(2), q(0), q(0), q(1)}, std::nullopt},  // (x³ + 1)²
      {2, {q(1), q(0), q(0), q(0), q(0), q(0), q(0), q(1)}, 3},
      {2, {q(0), q(1), q(0), q(2), q(0), q(1), q(0), q(0)}, std::nullopt},  // x(x² + 1)², untrimmed
      {2,
       {q(0), q(0), q(1), q(0), q(2), q(0), q(1), q(0), q(1)},
       std::nullopt},  // x²·(x⁶ + x⁴ + 2x² + 1), by the integer gcd
      // 64-bit exponents: (n − 1)(D − 1) − gcd(n, D) + 1 stays exact.
      {UINT64_MAX, {q(1), q(1)}, 0},
      {std::uint64_t{1} << 62, kCubic, (std::uint64_t{1} << 62) - 1},
  };
  for (const G& g : genera) EXPECT_EQ(superelliptic_genus(g.n, g.p), g.genus) << g.n;

  const std::vector<PlaceResidue> records{project(at(2, 3, q(1))), project(infinity(q(-1)))};
  EXPECT_EQ(coefficient_sum(records), q(0));
  EXPECT_EQ(torsion_order_records(2, {q(1), q(0), q(1)}, records), torsion(1));
  EXPECT_EQ(torsion_order_records(2, kCubic, records), kUndecided);
  EXPECT_EQ(torsion_order_records(2, kCubic, {project(at(2, 3, q(1)))}), kUndecided);
}

TEST(FindOrder, RationalSearches) {
  EXPECT_EQ(rational_root({q(1), q(-5), q(6)}), q(1, 2));
  EXPECT_EQ(rational_root({q(1), q(1), q(0), q(1)}), std::nullopt);
  EXPECT_EQ(rational_root({q(0), q(3)}), q(0));
  EXPECT_EQ(rational_root({q(5)}), std::nullopt);
  EXPECT_EQ(rational_root({q(-1), q(0), q(0), q(0), q(1)}), q(1));
  // Forty-digit coefficients: the roots come from the factorisation. The
  // constant −2·(10³⁹ + 7) would need about 10²⁰ trial divisions.
  const BigRat c(*BigInt::parse("1000000000000000000000000000000000000007"));
  const QList big{q(-2) * c, c, q(0), q(-2), q(1)};  // (x − 2)(x³ + c)
  {
    budget::Guard g(Budget{std::nullopt, 100000, std::nullopt});
    EXPECT_EQ(rational_root(big), q(2));
    // The root goes to infinity: both places over it map to O.
    EXPECT_EQ(torsion_order(2, big, {at(q(2), q(0), q(1)), at(q(2), q(0), q(-1))}), torsion(1));
    // x⁴ + c has no rational root and no small point: undecided, promptly.
    EXPECT_EQ(torsion_order(2, {c, q(0), q(0), q(0), q(1)},
                            {at(q(1), q(0), q(1)), at(q(2), q(0), q(-1))}),
              kUndecided);
  }
  const auto pt = rational_point({q(1), q(0), q(0), q(0), q(1)});
  ASSERT_TRUE(pt);
  EXPECT_EQ(*pt, std::pair(q(0), q(1)));
  // 4x⁴ + 5: abscissae run from −8 upward, so (−1, 3) comes before (1, 3).
  EXPECT_EQ(rational_point({q(5), q(0), q(0), q(0), q(4)}), std::pair(q(-1), q(3)));
  EXPECT_FALSE(rational_point({q(-1), q(0), q(0), q(0), q(-1)}));
  EXPECT_FALSE(rational_point(kCubic));
}

TEST(FindOrder, PlaceMaps) {
  const Place p = at(3, 4, q(1));
  EXPECT_EQ(scale_shift(q(2), q(3), q(5), q(7)), std::pair(q(11), q(14)));
  const PlaceToModelPoint id{q(1), q(0)};
  EXPECT_EQ(id(p), std::pair(q(3), q(4)));
  const PlaceToModelPointViaRoot root{q(2), q(2), q(4), q(6)};
  EXPECT_EQ(root(at(2, 0, q(1))), std::nullopt);
  // x = r + 1: (a + b/3, a·y).
  EXPECT_EQ(root(p), std::pair(q(6), q(16)));
  const PlaceToModelPointMapped mapped{{q(0), q(1), q(0), q(0), q(1)}, q(-8), q(0)};
  EXPECT_EQ(mapped(at(0, -1, q(1))), std::nullopt);
  // (1, y) with y² = 2: W = y − 1, Z = 2(W² − 1).
  const auto m = mapped(at(1, 3, q(1)));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, std::pair(q(-16), q(-48)));
  for (const Place& inf : {infinity(q(1))}) {
    EXPECT_FALSE(id(inf));
    EXPECT_FALSE(root(inf));
    EXPECT_FALSE(mapped(inf));
  }
  // The consuming form computes the same image.
  EXPECT_EQ(PlaceToModelPointViaRoot(root)(p), root(p));
  EXPECT_EQ(PlaceToModelPointMapped(mapped)(at(1, 3, q(1))), m);
}

// Divisors (P) − (Q) and (P) − ∞ on cubics y² = C(x), C not monic: the
// order against ellorder on ((c₃y)² = (c₃x)³ + c₂(c₃x)² + c₁c₃(c₃x) + c₀c₃²),
// and k·D principal (Coates) exactly at the order.
TEST(FindOrder, PlacesAtInfinityOfQuarticsAgainstPari) {
  // ∞₊ − ∞₋ is a nonzero class, so it has infinite order when the Jacobian's
  // rational torsion is trivial, and an order dividing the torsion group's
  // exponent otherwise.
  if (!test_oracle::gp_available()) GTEST_SKIP() << "PARI/GP is not available";
  const std::vector<QList> quartics = {{q(-71), q(-96), q(10), q(0), q(1)},
                                       {q(3), q(2), q(0), q(0), q(1)},
                                       {q(-70), q(-96), q(10), q(0), q(1)},
                                       {q(-1), q(0), q(0), q(0), q(1)}};
  std::string script;
  for (const QList& p : quartics) {
    std::string poly;
    for (std::size_t i = 0; i < p.size(); ++i)
      poly += "+(" + std::to_string(p[i].num().to_i64()) + ")*x^" + std::to_string(i);
    script += "print(elltors(ellinit(ellfromeqn(y^2-(" + poly + "))))[1]);\n";
  }
  auto out = test_oracle::gp_lines(script);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), quartics.size());
  int decided = 0;
  for (std::size_t i = 0; i < quartics.size(); ++i) {
    const long group = std::stol((*out)[i]);
    const V v = torsion_order(2, quartics[i], {infinity(q(1), 0), infinity(q(-1), 1)});
    if (v.outcome == V::kUndecided) continue;  // no rational point for the model
    ++decided;
    if (group == 1) {
      EXPECT_EQ(v, (V{V::kNonTorsion, 0})) << i;
    } else {
      ASSERT_EQ(v.outcome, V::kTorsion) << i;
      EXPECT_GT(v.order, 1u) << i;
      EXPECT_EQ(group % static_cast<long>(v.order), 0) << i << ": order " << v.order;
    }
  }
  EXPECT_GE(decided, 3);
}

TEST(FindOrder, CubicDivisorsAgainstPariAndCoates) {
  if (!test_oracle::gp_available()) GTEST_SKIP() << "PARI/GP is not available";
  struct Case {
    long c0, c1, c2, c3, x, y;
  };
  std::vector<Case> cases;
  for (long c3 : {1, 2, -1})
    for (long c2 = -2; c2 <= 2; ++c2)
      for (long c0 = -3; c0 <= 3; ++c0)
        for (long c1 : {-1, 0, 2}) {
          const QList c{q(c0), q(c1), q(c2), q(c3)};
          if (!superelliptic_genus(2, c)) continue;
          for (long x = -4; x <= 4; ++x) {
            const long v = c0 + c1 * x + c2 * x * x + c3 * x * x * x;
            for (long y = 0; y * y <= v; ++y)
              if (y * y == v) cases.push_back({c0, c1, c2, c3, x, y});
          }
        }
  std::string script;
  for (const Case& c : cases) {
    auto s = [](long v) { return std::to_string(v); };
    script += "print(ellorder(ellinit([0," + s(c.c2) + ",0," + s(c.c1 * c.c3) + "," +
              s(c.c0 * c.c3 * c.c3) + "]),[" + s(c.c3 * c.x) + "," + s(c.c3 * c.y) + "]));\n";
  }
  auto out = test_oracle::gp_lines(script);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), cases.size());
  int torsion_seen = 0, checked_coates = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const QList p{q(c.c0), q(c.c1), q(c.c2), q(c.c3)};
    const long want = std::stol((*out)[i]);
    const V v = torsion_order(2, p, {at(c.x, c.y, q(1)), infinity(q(-1))});
    EXPECT_EQ(v, want ? torsion(static_cast<std::uint32_t>(want)) : (V{V::kNonTorsion, 0}))
        << c.c3 << "x³ + " << c.c2 << "x² + " << c.c1 << "x + " << c.c0 << " at (" << c.x << ", "
        << c.y << ")";
    if (!want) continue;
    ++torsion_seen;
    if (c.c3 != 1) continue;  // Coates takes the curve as given: monic is simplest
    ++checked_coates;
    auto principal = [&](long k) {
      return coates::build(p, {{q(c.x), q(c.y), BigInt(k)}}).has_value();
    };
    EXPECT_TRUE(principal(want));
    for (long d = 1; d < want; ++d)
      if (want % d == 0) {
        EXPECT_FALSE(principal(d)) << d;
      }
  }
  EXPECT_GT(torsion_seen, 10);
  EXPECT_GT(checked_coates, 5);
}

TEST(FindOrder, CancellationIsAStopNotAVerdict) {
  budget::request_cancel();
  EXPECT_THROW(
      torsion_order(2, {q(-2), q(0), q(0), q(1)}, {at(3, 5, q(1 << 20)), infinity(q(-(1 << 20)))}),
      budget::Stop);
  budget::clear_cancel();
}

}  // namespace
}  // namespace vortanix
