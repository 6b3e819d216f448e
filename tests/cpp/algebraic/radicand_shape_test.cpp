// Readers of radicand shapes, on parsed expressions. The structural degree
// is cross-checked against the coefficient list of the polynomial reader,
// a different mechanism, wherever both accept the input.
#include "core/integrate/algebraic/radicals/radicand_shape.hpp"

#include <gtest/gtest.h>

#include "core/parse/parse.hpp"

namespace vortanix {
namespace {

// Tests the readers that decide whether a radicand is a polynomial in x and extract its degree or
// coefficients. The fixture parses text into its own pool, and the readers get the resulting id
// together with the symbol x and that pool, so ids from different fixtures must not be mixed. The
// last test works on dense rational coefficient lists and needs no pool.
struct Fx {
  ExprPool pool;
  parse::NameTable names;
  // The initializer uses pool, so pool has to be declared before x.
  ExprId x = pool.symbol("x", Domain::Complex);
  // Binds the parsed name "x" to the very symbol the tests pass to the readers as the variable.
  Fx() { names["x"] = x; }
  ExprId p(std::string_view s) {
    auto e = parse::parse(s, pool, names);
    EXPECT_TRUE(e) << s;
    return *e;
  }
  // Puts a comma after every entry, the last included, so 2x² − 3 reads "-3,0,2,".
  std::string ints(const std::vector<BigInt>& v) {
    std::string r;
    for (const BigInt& b : v) r += b.to_string() + ",";
    return r;
  }
};

TEST(RadicandShape, ZeroNumber) {
  Fx f;
  EXPECT_TRUE(expr::is_zero_number(f.pool.integer(0), f.pool));
  EXPECT_TRUE(expr::is_zero_number(f.pool.rational_big(BigInt(0), BigInt(3)), f.pool));
  EXPECT_FALSE(expr::is_zero_number(f.pool.integer(5), f.pool));
  // Only exact zeros count; a floating-point 0.0 does not.
  EXPECT_FALSE(expr::is_zero_number(f.pool.float_(0.0, 53), f.pool));
  EXPECT_FALSE(expr::is_zero_number(f.x, f.pool));
}

TEST(RadicandShape, StructuralDegree) {
  Fx f;
  struct Case {
    const char* text;
    bool poly;
    std::uint32_t degree;
  };
  // The degree must fit in 32 bits: 2^32 − 1 is accepted, while 2^31 + 2^31 is refused instead of
  // wrapping to 0. Powers of sums are not expanded, so (x + 1)^2 is refused, and terms free of x,
  // such as sin(y), have degree 0.
  const Case cases[] = {{"x", true, 1},
                        {"7", true, 0},
                        {"y", true, 0},
                        {"x^3", true, 3},
                        {"3*x^2*x", true, 3},
                        {"x^2 + x + 1", true, 2},
                        {"y*x^4 + sin(y)", true, 4},
                        {"x^4294967295", true, 4294967295u},
                        {"x^(-1)", false, 0},
                        {"x^(1/2)", false, 0},
                        {"x^4294967296", false, 0},
                        {"(x + 1)^2", false, 0},
                        {"sin(x)", false, 0},
                        {"x^4294967295*y*x", false, 0},
                        {"x^2147483648*x^2147483648", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ExprId e = f.p(c.text);
    const auto d = expr::polynomial_degree_in(e, f.x, f.pool);
    EXPECT_EQ(d.is_polynomial, c.poly);
    if (c.poly) {
      EXPECT_EQ(d.degree, c.degree);
    }
    // Where the coefficient reader answers too, both degrees agree.
    if (d.is_polynomial && d.degree < 100) {
      // The limit of 100 keeps the dense reader from building a list of billions of entries for
      // x^4294967295.
      if (auto co = algebraic::expr_to_integer_coeffs(e, f.x, f.pool)) {
        EXPECT_EQ(co->empty() ? 0u : co->size() - 1, d.degree);
      }
    }
  }
}

TEST(RadicandShape, IntegerCoefficients) {
  Fx f;
  EXPECT_FALSE(algebraic::expr_to_integer_coeffs(f.p("x^2/2 + 1"), f.x, f.pool));
  EXPECT_FALSE(algebraic::expr_to_integer_coeffs(f.p("sin(x) + 1"), f.x, f.pool));
  EXPECT_EQ(f.ints(*algebraic::expr_to_integer_coeffs(f.p("2*x^2 - 3"), f.x, f.pool)), "-3,0,2,");
  // Forty-digit coefficients are carried exactly.
  const BigInt big = *BigInt::parse("1234567890123456789012345678901234567890");
  const ExprId e = f.pool.add({f.pool.mul({f.pool.integer_big(big), f.x}), f.pool.integer(-1)});
  EXPECT_EQ(f.ints(*algebraic::expr_to_integer_coeffs(e, f.x, f.pool)),
            "-1,1234567890123456789012345678901234567890,");

  auto lin = algebraic::linear_coeffs(f.p("3*x + 4"), f.x, f.pool);
  ASSERT_TRUE(lin);
  EXPECT_EQ(lin->first, f.pool.integer(3));
  EXPECT_EQ(lin->second, f.pool.integer(4));
  // The x² term is no obstacle: the reader returns the coefficient of x and the constant, so an
  // answer does not prove the expression linear. Both inputs refused below lack an x term.
  auto lin2 = algebraic::linear_coeffs(f.p("x^2 + 3*x"), f.x, f.pool);
  ASSERT_TRUE(lin2);
  EXPECT_EQ(lin2->first, f.pool.integer(3));
  EXPECT_EQ(lin2->second, f.pool.integer(0));
  EXPECT_FALSE(algebraic::linear_coeffs(f.p("4"), f.x, f.pool));
  EXPECT_FALSE(algebraic::linear_coeffs(f.p("x^2 + 4"), f.x, f.pool));

  // The tuple runs from x² down to the constant, with 0 for the missing x term.
  auto quad = algebraic::quadratic_coeffs(f.p("2*x^2 - 3"), f.x, f.pool);
  ASSERT_TRUE(quad);
  EXPECT_EQ(std::get<0>(*quad), f.pool.integer(2));
  EXPECT_EQ(std::get<1>(*quad), f.pool.integer(0));
  EXPECT_EQ(std::get<2>(*quad), f.pool.integer(-3));
  EXPECT_FALSE(algebraic::quadratic_coeffs(f.p("x + 1"), f.x, f.pool));
}

TEST(RadicandShape, GenusZeroDenseHelpers) {
  auto q = [](long n) { return BigRat(BigInt(n)); };
  // (1 + x)² mod x² = 1 + 2x.
  EXPECT_EQ(genus_zero::square_rem({q(0), q(0), q(1)}, {q(1), q(1)}), (QList{q(1), q(2)}));
  // Computes 1 + (−1)·2·x = 1 − 2x.
  EXPECT_EQ(genus_zero::const_plus_multiple(q(1), {q(0), q(1)}, q(2), -1), (QList{q(1), q(-2)}));
  // A zero multiplier must leave {1}, not {1, 0}, because lists carry no zero leading
  // coefficients.
  EXPECT_EQ(genus_zero::const_plus_multiple(q(1), {q(0), q(1)}, q(0), -1), (QList{q(1)}));
  EXPECT_TRUE(genus_zero::const_plus_multiple(q(0), {q(0), q(1)}, q(0), 1).empty());
}

}  // namespace
}  // namespace vortanix
