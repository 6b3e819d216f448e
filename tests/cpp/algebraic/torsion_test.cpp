// The torsion search. A Torsion verdict of order m is checked independently
// by the Coates construction, which must find a function with divisor
// m·D (and none for a proper divisor of m); the classical torsion points of
// x⁵ − x and x⁵ + 1 fix the expected orders.
#include "core/integrate/algebraic/curve/torsion.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/coates.hpp"

namespace vortanix {
namespace {

using namespace jacobian_torsion;
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
RationalPlace place(long x, long y, BigRat c) { return {q(x), q(y), std::move(c), false}; }
const RationalPlace kInfinity{q(0), q(0), q(-1), true};

// Coates builds a function for k·D exactly when k·D is principal.
bool principal(const QList& p, const std::vector<RationalPlace>& places, long k) {
  std::vector<coates::Point> pts;
  for (const auto& pl : places)
    if (!pl.at_infinity) pts.push_back({pl.x, pl.y, (pl.coefficient * BigRat(BigInt(k))).num()});
  return coates::build(p, pts).has_value();
}

TEST(Torsion, ClassicalTorsionPoints) {
  struct Case {
    QList p;
    std::vector<RationalPlace> places;
    std::uint32_t order;
    long scale;  // makes every coefficient an integer
  };
  const std::vector<Case> cases = {
      {{q(0), q(-1), q(0), q(0), q(0), q(1)}, {place(0, 0, q(1)), kInfinity}, 2, 1},
      {{q(1), q(0), q(0), q(0), q(0), q(1)}, {place(0, 1, q(1)), kInfinity}, 5, 1},
      {{q(1), q(0), q(0), q(0), q(0), q(1)}, {place(0, -1, q(2)), place(-1, 0, q(1))}, 10, 1},
      // Coefficients 1/2 and 1/3 are scaled to the weights 3 and 2.
      {{q(0), q(-1), q(0), q(0), q(0), q(1)}, {place(0, 0, q(1, 2)), place(1, 0, q(1, 3))}, 2, 6}};
  for (const Case& c : cases) {
    const TorsionVerdict v = find_order(2, c.p, c.places, {});
    EXPECT_EQ(v.outcome, TorsionVerdict::kTorsion);
    EXPECT_EQ(v.order, c.order);
    // order·D is principal and no proper divisor of the order is.
    EXPECT_TRUE(principal(c.p, c.places, v.order * c.scale)) << "order " << v.order;
    for (std::uint32_t l : {2u, 3u, 5u})
      if (v.order % l == 0) {
        EXPECT_FALSE(principal(c.p, c.places, v.order / l * c.scale));
      }
  }
  // Weights (3, 2) from 1/2 and 1/3: 3·(0,0) + 2·(1,0) has order 2, and
  // (0,0) + 2·(1,0) = (0,0) is not principal.
  EXPECT_FALSE(
      principal({q(0), q(-1), q(0), q(0), q(0), q(1)}, {place(0, 0, q(1)), place(1, 0, q(2))}, 1));
}

TEST(Torsion, NonTorsionPoint) {
  // y² = x⁵ + x + 1 through (0, 1): no small multiple is principal either.
  const QList p{q(1), q(1), q(0), q(0), q(0), q(1)};
  const std::vector<RationalPlace> pl{place(0, 1, q(1))};
  const TorsionVerdict v = find_order(2, p, pl, {});
  EXPECT_EQ(v.outcome, TorsionVerdict::kNonTorsion);
  for (long k = 1; k <= 24; ++k) EXPECT_FALSE(principal(p, pl, k)) << k;
}

TEST(Torsion, EvenDegreeModelIsMoved) {
  // y² = x⁶ − x; the root 0 goes to infinity and (1, 0) stays a
  // Weierstrass point of the odd model.
  const QList p{q(0), q(-1), q(0), q(0), q(0), q(0), q(1)};
  const TorsionVerdict v = find_order(2, p, {place(1, 0, q(1))}, {});
  EXPECT_EQ(v, (TorsionVerdict{TorsionVerdict::kTorsion, 2}));
  auto moved = move_root_to_infinity(p, q(0), {{q(1), q(0), BigInt(1)}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->first, (QList{q(1), q(0), q(0), q(0), q(0), q(-1)}));
  // Only rational root used by a point: undecided.
  EXPECT_EQ(
      find_order(2, {q(0), q(0), q(1), q(0), q(1), q(0), q(1)}, {place(0, 0, q(1))}, {}).outcome,
      TorsionVerdict::kUndecided);
}

TEST(Torsion, UndecidedInputs) {
  const QList quintic{q(0), q(-1), q(0), q(0), q(0), q(1)};
  const std::vector<RationalPlace> pl{place(0, 0, q(1))};
  EXPECT_EQ(find_order(3, quintic, pl, {}).outcome, TorsionVerdict::kUndecided);
  EXPECT_EQ(find_order(2, {q(1), q(0), q(0), q(1)}, pl, {}).outcome, TorsionVerdict::kUndecided);
  EXPECT_EQ(find_order(2, quintic, {place(0, 0, q(0)), kInfinity}, {}).outcome,
            TorsionVerdict::kUndecided);
  // Genus 9: every Hasse–Weil bound passes the step cap, so every prime is
  // skipped at once instead of stepping without end.
  QList big(20);
  big[0] = q(1);
  big[19] = q(1);
  EXPECT_EQ(find_order(2, big, {place(0, 1, q(1))}, {}).outcome, TorsionVerdict::kUndecided);
}

TEST(Torsion, AlgebraicPlaces) {
  // The Weierstrass points (±i, 0) of x⁵ − x, both roots of t² + 1 flagged:
  // decided without an exact check, since every point has y = 0.
  const QList quintic{q(0), q(-1), q(0), q(0), q(0), q(1)};
  const AlgebraicPlace w{{q(1), q(0), q(1)}, {q(0), q(1)}, {}, BigInt(1), 1};
  const TorsionVerdict v = find_order(2, quintic, {}, {w});
  EXPECT_EQ(v, (TorsionVerdict{TorsionVerdict::kTorsion, 2}));
}

TEST(Torsion, CancellationStopsTheSearch) {
  const QList p{q(1), q(1), q(0), q(0), q(0), q(1)};
  std::thread watchdog([] { budget::request_cancel(); });
  watchdog.join();
  EXPECT_THROW(find_order(2, p, {place(0, 1, q(1))}, {}), budget::Stop);
  budget::clear_cancel();
}

}  // namespace
}  // namespace vortanix
