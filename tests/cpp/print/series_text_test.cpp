// The str and repr texts of a truncated series.
#include "core/print/series_text.hpp"

#include <gtest/gtest.h>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"

using namespace vortanix;

namespace {

TEST(SeriesText, TermsInRisingPowersWithoutUnitFactorsAndTheRemainderLast) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  auto pw = [&](ExprId b, int k) { return pool.pow(b, pool.integer(k)); };
  // Interned so that the kernel's operand order is not the order of powers.
  const ExprId rest = pool.big_o(pw(x, 3));
  const ExprId sq = pool.mul({pool.rational(1, 2), pw(x, 2)});
  const ExprId series = pool.add({sq, rest, pool.mul({x, pool.integer(1)}),
                                  pool.mul({pool.integer(1), pool.integer(1)})});
  EXPECT_EQ(display::series_str(pool, series), "(1 + x + (1/2 * x^2) + O(x^3))");
  EXPECT_EQ(display::series_repr(pool, series), "Series((1 + x + (1/2 * x^2) + O(x^3)))");
  // A Laurent term, a symbolic coefficient of several factors, and a shifted
  // variable u = x - 1.
  const ExprId u = pool.add({x, pool.integer(-1)});
  const ExprId shifted =
      pool.add({pool.big_o(pw(u, 2)), pool.mul({a, pool.integer(-3), u}), pool.mul({pw(u, -1), a})});
  EXPECT_EQ(display::series_str(pool, shifted),
            "((a * (x + -1)^-1) + (a * -3 * (x + -1)) + O((x + -1)^2))");
  // Only a remainder: the remainder alone.
  EXPECT_EQ(display::series_str(pool, rest), "O(x^3)");
}

TEST(SeriesText, AnythingElseShowsItsPlainDisplay) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId big = pool.mul({pool.integer_big(BigInt(2).pow(70)), x});
  const ExprId two_rests = pool.add({pool.big_o(x), pool.big_o(pool.pow(x, pool.integer(2)))});
  for (ExprId e : {big, pool.integer(0), x, pool.add({x, pool.integer(1)}), two_rests}) {
    EXPECT_EQ(display::series_str(pool, e), plain_text(pool, e));
    EXPECT_EQ(display::series_repr(pool, e), "Series(" + plain_text(pool, e) + ")");
  }
}

}  // namespace
