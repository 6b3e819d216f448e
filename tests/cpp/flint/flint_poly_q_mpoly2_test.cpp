// The Q(x) quotient wrapper, the two-variable fixed-context polynomials and
// the in-place integer-polynomial operations: identities checked by the
// inverse operation and by evaluation at integer points, and the operands
// FLINT would abort on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/mpoly2.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_inplace.hpp"
#include "core/flint/poly_q.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

// The tests here cover quotients of integer polynomials, integer polynomials in two variables, and
// polynomial operations that write into an existing object. Most results are checked by undoing
// the operation or by evaluating both sides at integer points, and many calls use one object as
// both input and output. Arguments that cannot be handled must give a fault with a known text or,
// for two-variable division and powers, an empty optional.
FlintInteger fi(std::int64_t v) { return FlintInteger::from_i64(v); }
// Coefficients run from the constant term up: zp({-1, 0, 1}) is x² − 1.
FlintPoly zp(std::vector<std::int64_t> c) { return FlintPoly::from_coefficients(c); }

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Σ c·a^e0·b^e1 over the terms.
FlintInteger eval(const FlintMPoly2& p, std::int64_t a, std::int64_t b) {
  // The sum starts at zero, so a polynomial without terms evaluates to 0. FlintInteger keeps the
  // powers exact.
  FlintInteger acc;
  for (std::int64_t i = 0; i < p.length(); ++i) {
    std::uint64_t e0 = 0, e1 = 0;
    p.term_exponents(i, e0, e1);
    acc = acc + p.term_coeff(i) * fi(a).pow(e0) * fi(b).pow(e1);
  }
  return acc;
}

// c0 + c1·x0 + c2·x1.
FlintMPoly2 linear(std::int64_t c0, std::int64_t c1, std::int64_t c2) {
  FlintMPoly2 r;
  r.set_coeff(0, 0, fi(c0));
  r.set_coeff(1, 0, fi(c1));
  r.set_coeff(0, 1, fi(c2));
  return r;
}

TEST(FlintPolyQ, CanonicalFormsArithmeticAndZeroDivisors) {
  // (x² − 1)/(2x − 2) = (x + 1)/2.
  const FlintPolyQ h = FlintPolyQ::from_fraction(zp({-1, 0, 1}), zp({-2, 2}));
  EXPECT_EQ(h.numerator(), zp({1, 1}));
  EXPECT_EQ(h.denominator(), zp({2}));
  // The denominator's leading coefficient is made positive.
  const FlintPolyQ s = FlintPolyQ::from_fraction(zp({1}), zp({3, -1}));
  EXPECT_EQ(s.numerator(), zp({-1}));
  EXPECT_EQ(s.denominator(), zp({-3, 1}));
  // (h·s)/s = h, (h + s) − s = h, with outputs aliasing an operand.
  FlintPolyQ t = h;
  FlintPolyQ::mul(t, t, s);
  FlintPolyQ::div(t, t, s);
  EXPECT_EQ(t, h);
  FlintPolyQ::add(t, t, s);
  FlintPolyQ::sub(t, t, s);
  EXPECT_EQ(t, h);
  FlintPolyQ::div(t, h, h);
  EXPECT_TRUE(t.is_one());
  FlintPolyQ::neg(t, h);
  FlintPolyQ::add(t, t, h);
  EXPECT_TRUE(t.is_zero());
  // Zero has one form only, 0/1, so the denominator left over from h must not survive.
  EXPECT_EQ(t.denominator(), zp({1}));
  EXPECT_EQ(FlintPolyQ::from_poly(zp({0, 5})).denominator(), zp({1}));
  // A moved-from value stays usable.
  FlintPolyQ moved = std::move(t);
  EXPECT_TRUE(moved.is_zero());

  const FlintPolyQ zero;
  // The output t was moved from just above, and a default-constructed quotient is zero.
  EXPECT_TRUE(has(fault_text([&] { FlintPolyQ::div(t, h, zero); }), "division by zero"));
  EXPECT_TRUE(has(fault_text([] { (void)FlintPolyQ::from_fraction(zp({1}), FlintPoly()); }),
                  "zero denominator"));
}

TEST(FlintMPoly2, DenseFormsShiftsAndTermAccess) {
  // p = (3 + x0 + 2·x1)·(x0 − x1)² − 7·x1³
  FlintMPoly2 p = linear(3, 1, 2) * linear(0, 1, -1) * linear(0, 1, -1);
  FlintMPoly2 m;
  m.set_coeff(0, 3, fi(-7));
  // The x1³ terms combine to 2 − 7 = −5, so the degree in x1 stays 3.
  p = p - m;
  EXPECT_EQ(p.degree(0), 3);
  EXPECT_EQ(p.degree(1), 3);
  EXPECT_EQ(FlintMPoly2().degree(0), -1);
  // Entry k is the coefficient of x0^k as a polynomial in x1, so there is one entry more than the
  // degree in x0.
  const std::vector<FlintPoly> d = p.x0_coefficients();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[3], zp({1}));
  EXPECT_EQ(FlintMPoly2::from_x0_coefficients(d), p);
  std::vector<FlintPoly> only_x1;
  only_x1.push_back(zp({4, 0, 1}));
  EXPECT_EQ(FlintMPoly2::from_x1_poly(only_x1[0]), FlintMPoly2::from_x0_coefficients(only_x1));
  EXPECT_EQ(FlintMPoly2::from_x1_poly(only_x1[0]).degree(0), 0);
  for (std::int64_t h : {-3, 1, 5})
    for (auto [a, b] : {std::pair{0, 0}, {2, -1}, {-4, 3}}) {
      // Shifting replaces x0 by x0 + h, so the shifted polynomial at a equals the original at a +
      // h.
      EXPECT_EQ(eval(p.shift_x0(h), a, b), eval(p, a + h, b));
      EXPECT_EQ(eval(p.shift_x1(h), a, b), eval(p, a, b + h));
    }
  EXPECT_EQ(p.shift_x0(4).shift_x0(-4), p);
  // Residues of negative coefficients are the nonnegative ones.
  const FlintMPoly2 neg = -FlintMPoly2::one();
  EXPECT_EQ(neg.term_coeff_mod(0, 11), 10u);
  // Terms that cancel are dropped, so zero has length 0.
  EXPECT_EQ((neg + FlintMPoly2::one()).length(), 0);

  // The valid indices end at length() − 1, so length() itself is the first one refused.
  EXPECT_TRUE(has(fault_text([&] { (void)p.term_coeff(p.length()); }), "term index"));
  EXPECT_TRUE(has(fault_text([&] { (void)p.term_coeff_mod(0, 0); }), "zero modulus"));
  EXPECT_TRUE(has(fault_text([&] { (void)p.degree(2); }), "no such variable"));
  EXPECT_TRUE(has(fault_text([&] { m.set_coeff(std::uint64_t{1} << 40, 0, fi(1)); }),
                  "size cap"));
}

TEST(FlintMPoly2, GcdDivisionAndPowers) {
  const FlintMPoly2 g = linear(1, 2, -3);
  // Apart from g, the factors x0 + x1 and g · (5 + x1) have nothing in common, so the gcd is g
  // itself.
  const FlintMPoly2 a = g * linear(0, 1, 1), b = g * g * linear(5, 0, 1);
  for (const auto& r : {FlintMPoly2::gcd(a, b), FlintMPoly2::gcd_subresultant(a, b)}) {
    ASSERT_TRUE(r.has_value());
    // A gcd over the integers is fixed only up to sign, and either sign is accepted from both
    // methods.
    EXPECT_TRUE(*r == g || *r == -g);
  }
  const auto q = FlintMPoly2::divides(b, g);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(*q * g, b);
  EXPECT_FALSE(FlintMPoly2::divides(a, linear(5, 0, 1)).has_value());
  // A zero divisor gives an empty result here, not a fault as in FlintPolyQ::div.
  EXPECT_FALSE(FlintMPoly2::divides(a, FlintMPoly2()).has_value());

  const auto c = FlintMPoly2::pow(g, 3);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(eval(*c, 2, 7), fi(1 + 4 - 21).pow(3));
  // Past the size cap the answer is absent, not an abort or an allocation;
  // a unit keeps its size at any exponent.
  EXPECT_FALSE(FlintMPoly2::pow(g, std::uint64_t{1} << 40).has_value());
  FlintInteger big = fi(3).pow(1000);
  // The cap covers coefficient size as well as the number of terms: 3^1000 has 1585 bits, so this
  // power would need about 1.7 · 10^9 bits.
  EXPECT_FALSE(FlintMPoly2::pow(FlintMPoly2::constant(big), std::uint64_t{1} << 20).has_value());
  // The exponent is odd, so the answer must be −1.
  const auto u = FlintMPoly2::pow(-FlintMPoly2::one(), (std::uint64_t{1} << 40) + 1);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, -FlintMPoly2::one());
}

TEST(FlintPolyInplace, AliasedOutputsAndZeroDivisor) {
  const FlintPoly a = zp({-1, 0, 1}), b = zp({1, 1});
  FlintPoly t = a.clone();
  // The output is also the first factor, so the product must not be spoiled by overwriting t while
  // it is still being read.
  flint::poly_mul_to(t, t, b);
  EXPECT_EQ(t, a * b);
  flint::poly_div_to(t, t, b);
  EXPECT_EQ(t, a);
  flint::poly_lcm_to(t, a, zp({-2, 2}));  // lcm(x² − 1, 2x − 2) = 2x² − 2
  EXPECT_EQ(t, zp({-2, 0, 2}));
  // The integer content takes part: 2(x + 1) and 4(x − 1)(x + 1) share 2x + 2, not just x + 1.
  flint::poly_gcd_to(t, zp({2, 2}), zp({-4, 0, 4}));
  EXPECT_EQ(t, zp({2, 2}));
  flint::poly_scalar_mul_to(t, t, -3);
  EXPECT_EQ(t, zp({-6, -6}));
  // b(x + 2) = x + 3.
  flint::poly_taylor_shift_to(t, b, fi(2));
  EXPECT_EQ(t, zp({3, 1}));
  flint::poly_set_one(t);
  EXPECT_TRUE(flint::poly_is_one(t));
  EXPECT_FALSE(flint::poly_is_one(zp({-1})));
  EXPECT_TRUE(has(fault_text([&] { flint::poly_div_to(t, a, FlintPoly()); }),
                  "division by the zero polynomial"));
}

}  // namespace
}  // namespace vortanix
