// The str and repr texts of a truncated series.
#include "core/print/series_text.hpp"

#include <gtest/gtest.h>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"

using namespace vortanix;

namespace {

TEST(SeriesText, StrIsThePlainTextAndReprWrapsIt) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // 1 + x + x^2/2 + O(x^3), a big coefficient, and a lone number.
  const ExprId series =
      pool.add({pool.integer(1), x, pool.mul({pool.rational(1, 2), pool.pow(x, pool.integer(2))}),
                pool.big_o(pool.pow(x, pool.integer(3)))});
  const ExprId big = pool.mul({pool.integer_big(BigInt(2).pow(70)), x});
  for (ExprId e : {series, big, pool.integer(0), x}) {
    const std::string plain = plain_text(pool, e);
    EXPECT_EQ(display::series_str(pool, e), plain);
    EXPECT_EQ(display::series_repr(pool, e), "Series(" + plain + ")");
  }
  EXPECT_EQ(display::series_repr(pool, x), "Series(x)");
  EXPECT_NE(display::series_str(pool, big).find("1180591620717411303424"), std::string::npos);
}

}  // namespace
