// The engines' input normal form: equal shapes meet, poles are never folded away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/normal_form.hpp"
#include "core/kernel/pool.hpp"

using namespace vortanix;

namespace {

// One pool backs each test, and because it interns nodes, comparing two ids compares two
// expressions. The pool must stay declared before k and m, whose initialisers intern symbols into
// it.
struct NormalForm : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId m = pool.symbol("m", Domain::Real);
  ExprId nf(ExprId e) { return expr::input_normal_form(pool, e); }
  ExprId pow(ExprId b, int e) { return pool.pow(b, pool.integer(e)); }
  ExprId inv(ExprId b) { return pow(b, -1); }
  std::string text(ExprId e) { return ExprDisplay{pool, e}.to_string(); }
};

TEST_F(NormalForm, EqualShapesMeet) {
  const ExprId target = pow(k, -2);
  // The fifth shape needs its numbers combined: 2·(2·k^2)^-1 gives 2·1/2 = 1, so the coefficient
  // drops out and k^-2 is left.
  const std::vector<ExprId> shapes = {
      pool.mul({pool.integer(1), inv(pow(k, 2))}),             // 1/k^2
      inv(pow(k, 2)),                                          // (k^2)^-1
      pool.mul({pool.integer(1), pow(k, -2)}),                 // 1*k^-2
      pool.mul({inv(k), inv(k)}),                              // k^-1 k^-1
      pool.mul({pool.integer(2), inv(pool.mul({pool.integer(2), pow(k, 2)}))}),
      pow(pow(k, -1), 2),                                      // (k^-1)^2
  };
  for (ExprId s : shapes) EXPECT_EQ(nf(s), target) << text(s) << " -> " << text(nf(s));
  EXPECT_EQ(nf(pool.mul({m, pool.integer(1)})), m);
  EXPECT_EQ(nf(pool.add({m, pool.integer(0)})), m);
  EXPECT_EQ(nf(pool.add({pool.integer(1), pool.integer(2)})), pool.integer(3));
  // Division by a number turns into an exact rational coefficient, so k·2^-1 becomes 1/2·k.
  EXPECT_EQ(nf(pool.mul({k, inv(pool.integer(2))})), pool.mul({pool.rational(1, 2), k}));
  EXPECT_EQ(nf(pool.rational(6, 3)), pool.integer(2));
  EXPECT_EQ(nf(pow(pool.func("sqrt", {k}), 1)), pool.func("sqrt", {k}));
}

TEST_F(NormalForm, PolesAndUndefinedPointsStay) {
  // Each entry must come back as the very same id, so any rewriting, even a mere regrouping, would
  // fail here.
  const std::vector<ExprId> kept = {
      pool.mul({k, inv(k)}),                 // k·k^-1 is undefined at 0, 1 is not
      pow(pow(k, -1), -1),                   // (k^-1)^-1 likewise
      pool.mul({pool.integer(0), inv(k)}),   // 0·u is not folded
      pow(k, 0),                             // nor u^0
      inv(pool.integer(0)),                  // nor a division by zero
  };
  for (ExprId e : kept) EXPECT_EQ(nf(e), e) << text(e) << " -> " << text(nf(e));
}

TEST_F(NormalForm, BigPowersOfNumbersStayUnfolded) {
  const ExprId big = pool.pow(pool.integer(3), pool.integer_i64(1'000'000));
  // 3^1000000 has 477,122 decimal digits, so the power is left as it stands, whereas 3^4 is small
  // enough to become 81.
  EXPECT_EQ(nf(big), big);
  EXPECT_EQ(nf(pool.pow(pool.integer(3), pool.integer(4))), pool.integer(81));
}

}  // namespace
