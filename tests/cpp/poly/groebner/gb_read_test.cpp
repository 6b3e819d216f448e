// The expression reader into GbPoly, both ways it reads: what each refuses
// and with which text, and that what both accept is the same polynomial as
// the integer reader's.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_read.hpp"
#include "core/poly/mpoly.hpp"

namespace vortanix {
namespace {

using groebner::GbRead;
using groebner::gb_read_text;
using groebner::read_gb_poly;

// Reads expressions into polynomials over x and y under the two GbRead modes. One test runs a
// table of expressions through both modes and compares the outcome as text, and the other compares
// the polynomials themselves, first with MultiPoly's reading and then with one built by hand. The
// symbol z lives in the pool but not in the variable list, so it serves as the undeclared
// variable.
class GbReader : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  // The order fixes the exponent slots: slot 0 belongs to x and slot 1 to y.
  std::vector<ExprId> xy{x, y};

  ExprId i(std::int64_t v) const { return pool.integer_i64(v); }
  ExprId pw(ExprId b, ExprId e) const { return pool.pow(b, e); }

  // The text of the refusal, or "read" when the expression was read.
  std::string text(ExprId e, GbRead how) const {
    // The same mode must go to the reader and to gb_read_text, because the wording depends on it
    // as well as on the error.
    auto p = read_gb_poly(e, xy, pool, how);
    return p ? std::string("read") : gb_read_text(p.error(), how);
  }
};

TEST_F(GbReader, EachWayRefusesWithItsCallersText) {
  // The x powers in the product case add up to 2147483647 + 2147483647 + 8 = 4294967302, while the
  // limit is 2^32 - 1.
  const std::string too_big = "exponent 4294967302 exceeds the largest supported exponent 4294967295";
  const std::string cert_neg =
      "a negative exponent is only polynomial when its base is constant; clear the denominator "
      "first (multiply through)";
  // Also expected for x^2147483648, an integer exponent that Equations still reads: Certificate
  // stops at a lower bound for a single power. An exponent sum that is too large gets the same
  // text in both modes.
  const std::string cert_exp = "only integer exponents are supported in positivity certificates";
  struct Case {
    ExprId e;
    std::string equations, certificate;
  };
  const Case cases[] = {
      {pool.add({x, z}), "free symbol 'z' not in variable list",
       "symbol `z` is not among the declared variables; pass it in `vars` or eliminate it first"},
      {pool.mul({x, pool.float_(0.5, 53)}), "read",
       "floating-point coefficients are not exact; rationalize them before certifying positivity"},
      {pool.mul({x, pool.float_(std::numeric_limits<double>::infinity(), 53)}),
       "non-finite float in polynomial",
       "floating-point coefficients are not exact; rationalize them before certifying positivity"},
      {pw(x, y), "symbolic or non-integer exponent", cert_exp},
      {pw(x, pool.rational(1, 2)), "symbolic or non-integer exponent", cert_exp},
      {pw(pool.add({x, y}), i(-2)), "negative exponent -2 in polynomial", cert_neg},
      {pool.add({x, pw(i(0), i(-1))}), "negative exponent -1 in polynomial",
       "division by zero in the target polynomial"},
      {pw(x, i(4294967296LL)), "exponent 4294967296 exceeds the largest supported exponent 4294967295",
       cert_exp},
      {pw(x, i(2147483648LL)), "read", cert_exp},
      // Every exponent is within range, an exponent sum of the product is not.
      {pool.mul({pool.add({pw(x, i(2147483647LL)), y}),
                 pool.add({pw(x, i(2147483647LL)), pool.mul({i(2), y})}), pw(x, i(8))}),
       too_big, too_big},
      {pool.func("sin", {x}), "function 'sin' is not a polynomial",
       "expression is not polynomial (node: function application)"},
      {pool.add({pool.piecewise({{pool.pred_lt(x, i(0)), x}}, y), i(1)}),
       "unsupported expression node", "expression is not polynomial (node: piecewise)"},
      {pool.pred_gt(x, y), "unsupported expression node",
       "expression is not polynomial (node: predicate)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.e, GbRead::Equations), c.equations) << plain_text(pool, c.e);
    EXPECT_EQ(text(c.e, GbRead::Certificate), c.certificate) << plain_text(pool, c.e);
  }
}

// The integer reader (MultiPoly's, another walk) is the oracle for inputs
// with integer coefficients; rational and negative powers of constants are
// checked by value.
TEST_F(GbReader, BothWaysReadTheSamePolynomial) {
  const ExprId s = pool.add({x, pool.mul({i(-2), y}), i(3)});
  // The second product has cancelling terms: (x + y)(x - y)y^3 leaves only x^2y^3 - y^5. The last
  // one is just -x, since x^0 is 1.
  const std::vector<ExprId> integral = {
      pw(s, i(5)),
      pool.mul({pool.add({x, y}), pool.add({x, pool.mul({i(-1), y})}), pw(y, i(3))}),
      pool.add({pw(pool.add({pw(x, i(2)), i(1)}), i(3)), pool.mul({i(-1), y}), i(0)}),
      pool.mul({pw(x, i(0)), i(-1), x}),
  };
  for (ExprId e : integral) {
    auto eq = read_gb_poly(e, xy, pool, GbRead::Equations);
    auto cert = read_gb_poly(e, xy, pool, GbRead::Certificate);
    auto oracle = MultiPoly::from_symbolic(e, xy, pool);
    // Fatal, because all three results are dereferenced below.
    ASSERT_TRUE(eq && cert && oracle) << plain_text(pool, e);
    EXPECT_EQ(*eq, *cert) << plain_text(pool, e);
    // Holds for -x too, where y does not occur: the count comes from the variable list.
    EXPECT_EQ(eq->n_vars, 2u);
    // Equal sizes, together with finding each key below, make the two term sets the same. A
    // cancelled term kept with coefficient zero would show up here.
    ASSERT_EQ(eq->terms.size(), oracle->terms().size()) << plain_text(pool, e);
    for (const auto& [key, c] : eq->terms) {
      // MultiPoly's keys carry no trailing zeros, so {1, 0} is looked up as {1} and the constant's
      // {0, 0} as the empty key.
      Exponents trimmed = key;
      while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
      auto it = oracle->terms().find(trimmed);
      ASSERT_NE(it, oracle->terms().end()) << plain_text(pool, e);
      EXPECT_EQ(c, BigRat(it->second)) << plain_text(pool, e);
    }
  }
  // (2/3)^-3 + 3^-2·y + (-1)^-3·x = 27/8 + y/9 - x, in both ways.
  const ExprId e = pool.add({pw(pool.rational(2, 3), i(-3)), pool.mul({pw(i(3), i(-2)), y}),
                             pool.mul({pw(i(-1), i(-3)), x})});
  // The negative powers are readable because their bases are constants: (2/3)^-3 is 27/8. The
  // other terms go directly into the map with keys of full length two, untrimmed, to match what
  // the reader produces.
  GbPoly want = GbPoly::constant(BigRat(BigInt(27), BigInt(8)), 2);
  want.terms.emplace(Exponents{0, 1}, BigRat(BigInt(1), BigInt(9)));
  want.terms.emplace(Exponents{1, 0}, BigRat(BigInt(-1)));
  for (GbRead how : {GbRead::Equations, GbRead::Certificate}) {
    auto p = read_gb_poly(e, xy, pool, how);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, want);
  }
}

}  // namespace
}  // namespace vortanix
