// Sparse multivariate polynomials: conversion and its errors, arithmetic,
// text forms, the FLINT bridge, free symbols on shared DAGs, monomial rules.
#include "core/poly/mpoly.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/monomial.hpp"
#include "fault_text.hpp"

using namespace vortanix;

namespace {

// Each test runs on a new instance, so ids and sharing never leak from one test to the next.
// `pool` has to stay the first member: the symbols below it are initialised in declaration order
// and call into it. That order also makes x the oldest node, then y, z and w, and the expected
// lists of the symbol and generator walks depend on it.
struct MPoly : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId w = pool.symbol("w", Domain::Real);
  std::vector<ExprId> xy{x, y};

  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  ExprId add(std::vector<ExprId> t) { return pool.add(std::move(t)); }
  ExprId mul(std::vector<ExprId> f) { return pool.mul(std::move(f)); }
  // The exponent is taken as 64 bits so that values such as 2147483648 and 4294967295 reach the
  // pool unchanged and the 32-bit limit is tested in the conversion, not lost in a narrowing here.
  ExprId pow(ExprId b, std::int64_t e) { return pool.pow(b, i(e)); }
  // The parse result is dereferenced unchecked, so `dec` must be a valid decimal integer, with a
  // leading minus sign if negative.
  ExprId big(const std::string& dec) { return pool.integer_big(*BigInt::parse(dec)); }

  // A refused conversion is recorded as a non-fatal failure with its message, and an empty
  // polynomial comes back so that the calling test can carry on. Tests that expect a refusal call
  // `from_expr` or `from_symbolic` themselves.
  MultiPoly poly(ExprId e, std::vector<ExprId> vars) {
    auto p = MultiPoly::from_symbolic(e, std::move(vars), pool);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? *p : MultiPoly{};
  }
};

TEST_F(MPoly, ConversionErrorsCarryTheirCodesAndTheFirstStoredOperandDecides) {
  const ExprId sinx = pool.func("sin", {x});
  const ExprId pw = pool.piecewise({{pool.pred_lt(x, i(0)), x}}, i(1));
  struct Case {
    ExprId expr;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {add({x, y}), "E-POLY-001", "unexpected free symbol 'y' in polynomial expression"},
      {mul({pool.rational(1, 2), x}), "E-POLY-002",
       "non-integer coefficient (rational or float) in polynomial"},
      {add({x, pool.float_(0.5, 53)}), "E-POLY-002",
       "non-integer coefficient (rational or float) in polynomial"},
      {pool.pow(x, i(-1)), "E-POLY-003",
       "negative exponent yields a rational function, not a polynomial"},
      {pool.pow(i(2), i(-1)), "E-POLY-003",
       "negative exponent yields a rational function, not a polynomial"},
      {pool.pow(x, big("4294967296")), "E-POLY-004", "exponent exceeds 2^32 - 1"},
      // the exponent is examined before the base
      {pool.pow(y, big("4294967296")), "E-POLY-004", "exponent exceeds 2^32 - 1"},
      {pool.pow(x, pool.rational(1, 2)), "E-POLY-005", "exponent is not a constant integer"},
      {pool.pow(x, y), "E-POLY-005", "exponent is not a constant integer"},
      {add({x, sinx}), "E-POLY-006", "function 'sin' cannot appear in a polynomial"},
      {add({x, pw}), "E-POLY-006",
       "function 'piecewise_or_predicate' cannot appear in a polynomial"},
      {pool.func("my f\"", {x}), "E-POLY-006", "function 'my f\"' cannot appear in a polynomial"},
  };
  for (const Case& c : cases) {
    // Only x is in the variable list, which is what makes y and q unexpected symbols here, while
    // the same sum x + y converts without complaint over `xy`.
    auto r = MultiPoly::from_expr(c.expr, std::vector<ExprId>{x}, pool);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Two refused operands: the one stored first in the sum decides.
  const ExprId both = add({sinx, pool.symbol("q", Domain::Real)});
  // The pool may store operands in another order than they were written, so the expected code is
  // derived from the stored sum and not from the argument list above.
  const ExprId first = pool.as_add(both)->front();
  auto r = MultiPoly::from_expr(both, std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), first == sinx ? "E-POLY-006" : "E-POLY-001");
  // No case above produces this error, so its code and its lack of a remediation are checked on a
  // value built directly.
  EXPECT_FALSE(PolyExprError(poly_expr_error::ZeroDenominator{}).remediation().has_value());
  EXPECT_EQ(PolyExprError(poly_expr_error::ZeroDenominator{}).code(), "E-POLY-007");
}

TEST_F(MPoly, ExponentSumsThatLeave32BitsAreRefusedNotWrapped) {
  const ExprId half = pool.pow(x, big("2147483648"));  // x^(2^31)
  struct Case {
    ExprId expr;
    const char* what;
  };
  // Each case reaches exactly 2^32, one past the largest exponent: 2^31 + 2^31 in the product, 2 *
  // 2^31 for the nested power, and 2 * 2^31 on y alone in the power of the sum. Wrapped to 32 bits
  // each of these would become 0, so the term would silently lose its variable.
  for (const Case& c : {Case{mul({half, pool.pow(x, big("2147483648"))}), "product"},
                        Case{pow(pow(x, 2), 2147483648), "power of a power"},
                        Case{pow(add({x, pow(y, 2)}), 2147483648), "power of a sum"}}) {
    auto r = MultiPoly::from_expr(c.expr, xy, pool);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code(), "E-POLY-004") << c.what;
  }
  // The largest exponent still fits.
  auto top = MultiPoly::from_expr(pool.pow(x, big("4294967295")), xy, pool);
  ASSERT_TRUE(top);
  // The key has one entry although the list has two variables, because trailing zero exponents are
  // not stored.
  EXPECT_EQ(top->begin()->first, (ExpVec{4294967295u}));
  // The product adds 4294967294 and 1, which lands on the limit itself and must still succeed.
  auto sum = MultiPoly::mul(poly(pool.pow(x, big("4294967294")), xy), poly(x, xy));
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->total_degree(), 4294967295u);
  // Each exponent fits 32 bits, but their sum 2 * 4294967295 does not, so the total degree has to
  // be summed in a wider type than the exponents.
  MultiPoly wide = poly(mul({pool.pow(x, big("4294967295")), pool.pow(y, big("4294967295"))}), xy);
  EXPECT_EQ(wide.total_degree(), 8589934590u);  // exact, not wrapped
}

// The refusal `f` ends with: a budget stop as "[code] message", or a fault's text.
template <class F>
std::string refusal_text(F&& f) {
  // Exceptions of other types pass through and fail the test. The budget stop is given its code in
  // the text because callers search for that code and not for the wording.
  try {
    f();
  } catch (const budget::Stop& s) {
    return fmt::format("[{}] {}", s.error().code(), s.error().message());
  } catch (const InternalFault& e) {
    return e.what();
  }
  // This text contains no error code, so a search for "E-BUDGET" fails on it, and the failure
  // output shows that nothing was refused.
  return "<no refusal>";
}

TEST_F(MPoly, ResultsPastTheSizeCapAreRefusedBeforeAllocating) {
  // 2^32 terms, or coefficients of billions of bits: refused up front.
  const std::string terms = refusal_text([&] {
    (void)MultiPoly::from_expr(pow(add({x, y}), 4294967295), xy, pool);
  });
  EXPECT_NE(terms.find("E-BUDGET"), std::string::npos) << terms;
  // Too many bits, in one coefficient or in all of them, is the budget's size
  // refusal, not a fault.
  const ExprId square_diff = add({pow(x, 2), mul({i(-1), pow(y, 2)})});
  // The three cases grow in different ways: about a million terms with long coefficients, a
  // product whose power factor alone has 200001 terms, and a single term whose coefficient
  // 3^100000000 takes about 158 million bits. A cap on the number of terms alone would let the
  // last one through.
  for (ExprId e :
       {pow(add({x, i(3)}), 1000000), mul({pow(square_diff, 200000), add({pow(x, 7), i(1)})}),
        pow(mul({i(3), x}), 100000000)}) {
    // Both entry points are driven because each has to apply the cap, whether the result is asked
    // for as a map or as a MultiPoly.
    for (bool via_map : {true, false}) {
      auto r = budget::catch_stop([&] {
        return via_map ? MultiPoly::from_expr(e, xy, pool).has_value()
                       : MultiPoly::from_symbolic(e, xy, pool).has_value();
      });
      // This looks at the outer result, which is empty only after a budget stop. An ordinary
      // conversion error would arrive here as a held `false` and fail the assertion, so the two
      // kinds of refusal cannot be confused.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code(), "E-BUDGET-002");
    }
  }
  // A budget frame's step cap lowers the size cap.
  {
    // The cap of 50 holds only inside this block. (x + y + 1)^20 has C(22, 2) = 231 terms, well
    // below the sizes refused above, so it is the guard that turns it away.
    budget::Guard guard(Budget{std::nullopt, 50, std::nullopt});
    const std::string capped = refusal_text([&] {
      (void)MultiPoly::from_expr(pow(add({x, y, i(1)}), 20), xy, pool);
    });
    EXPECT_NE(capped.find("E-BUDGET"), std::string::npos) << capped;
  }
  // Cancellation stops a long product.
  budget::request_cancel();
  const std::string cancelled = refusal_text([&] {
    (void)MultiPoly::from_expr(mul({add({x, y}), add({x, i(2)})}), xy, pool);
  });
  // The cancel request must be withdrawn before anything else runs under the budget, or later
  // conversions would stop as well. `refusal_text` has already caught the stop, so this line is
  // reached.
  budget::clear_cancel();
  EXPECT_NE(cancelled.find("E-BUDGET-003"), std::string::npos) << cancelled;
}

// Exact value of the terms at the point t (one entry per variable).
BigInt eval_at(const TermMap& m, const std::vector<BigInt>& t) {
  // The sum starts from a default-constructed BigInt, which must be zero; an empty map, the zero
  // polynomial, evaluates to just that.
  BigInt v;
  for (const auto& [e, c] : m) {
    BigInt term = c;
    // The loop runs over the stored exponents and not over `t`, since a key may be shorter than
    // the variable list; a missing entry means exponent 0 and so a factor of 1. `t` must have at
    // least as many entries as the longest key.
    for (std::size_t j = 0; j < e.size(); ++j) term = term * t[j].pow(e[j]);
    v = v + term;
  }
  return v;
}

TEST_F(MPoly, PowersAgreeWithExactEvaluation) {
  // Oracle: the terms at integer points against the base's value raised there.
  const BigInt two5000 = BigInt(2).pow(5000);
  const std::vector<ExprId> xyz{x, y, z};
  struct Case {
    ExprId expr;
    std::function<BigInt(const std::vector<BigInt>&)> value;
  };
  const std::vector<Case> cases = {
      {pow(add({x, y, z, i(1)}), 30),
       [](const auto& t) { return (t[0] + t[1] + t[2] + BigInt(1)).pow(30); }},
      {pow(add({x, mul({i(-2), y}), i(3)}), 100),
       [](const auto& t) { return (t[0] - BigInt(2) * t[1] + BigInt(3)).pow(100); }},
      {pow(add({mul({pool.integer_big(two5000), x}), y, i(-3)}), 21),
       [&](const auto& t) { return (two5000 * t[0] + t[1] - BigInt(3)).pow(21); }},
      // A base of 20 terms past one FLINT call: squarings and a product by the
      // base finish it.
      {pow(add({pow(add({x, y, z, i(1)}), 3), mul({i(-7), x})}), 13),
       [](const auto& t) {
         return ((t[0] + t[1] + t[2] + BigInt(1)).pow(3) - BigInt(7) * t[0]).pow(13);
       }},
      {mul({pow(add({mul({x, y}), mul({i(-1), z}), i(7)}), 40), add({x, z})}),
       [](const auto& t) { return (t[0] * t[1] - t[2] + BigInt(7)).pow(40) * (t[0] + t[2]); }},
      {pow(mul({i(-5), x, pow(z, 3)}), 7),
       [](const auto& t) { return (BigInt(-5) * t[0] * t[2].pow(3)).pow(7); }},
  };
  // The points mix signs and include a zero. At (1, 1, 1) the check is the plain sum of the
  // coefficients. At (-1, 0, 2) the terms containing y vanish, and a stored zero exponent for y
  // relies on 0^0 being 1. The first case, for example, gives 5^30, 4^30 and 2^30.
  const std::vector<std::vector<BigInt>> points = {{BigInt(2), BigInt(-3), BigInt(5)},
                                                   {BigInt(1), BigInt(1), BigInt(1)},
                                                   {BigInt(-1), BigInt(0), BigInt(2)}};
  // Each expression is converted twice, once to a MultiPoly and once to a map, so a mistake in
  // only one route shows as a mismatch even before the points are tried.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto p = MultiPoly::from_symbolic(cases[k].expr, xyz, pool);
    ASSERT_TRUE(p.has_value()) << "case " << k;
    auto m = MultiPoly::from_expr(cases[k].expr, xyz, pool);
    ASSERT_TRUE(m.has_value()) << "case " << k;
    EXPECT_EQ(p->terms(), *m) << "case " << k;  // the FLINT form and the map agree
    for (const auto& t : points) EXPECT_EQ(eval_at(*m, t), cases[k].value(t)) << "case " << k;
  }
}

TEST_F(MPoly, TermLayoutAndRoundTrips) {
  // Entry j of a key is the exponent of variable j. Leading zeros are kept because they fix the
  // position, trailing ones are dropped: y is [0, 1], x is [1], and a constant has the empty key.
  EXPECT_EQ(poly(y, xy).terms(), (TermMap{{{0, 1}, BigInt(1)}}));
  EXPECT_EQ(poly(x, xy).terms(), (TermMap{{{1}, BigInt(1)}}));
  EXPECT_EQ(poly(mul({x, y}), xy).terms(), (TermMap{{{1, 1}, BigInt(1)}}));
  EXPECT_EQ(poly(i(7), xy).terms(), (TermMap{{{}, BigInt(7)}}));
  // (x+1)(x-1) -> -1 + x^2, built from the terms in ascending order.
  auto n = multipoly::normalize_expr(mul({add({x, i(1)}), add({x, i(-1)})}), {x}, pool);
  ASSERT_TRUE(n);
  // Comparing ids is enough because the pool hands back the same id for an expression it already
  // holds.
  EXPECT_EQ(*n, add({i(-1), pow(x, 2)}));
  struct Case {
    ExprId in;
    ExprId out;
  };
  // x - x must lose its term and come out as the integer 0, and 0^0 is taken as 1. A rational with
  // denominator 1 counts as an integer, unlike the 1/2 that is refused with E-POLY-002.
  for (const Case& c : {Case{add({x, mul({i(-1), x})}), i(0)}, Case{pool.pow(i(0), i(0)), i(1)},
                        Case{pool.pow(i(0), i(3)), i(0)}, Case{pool.rational(6, 1), i(6)}}) {
    auto r = multipoly::normalize_expr(c.in, xy, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.out);
  }
  // Coefficients beyond 64 bits survive both ways.
  const std::string huge = "-123456789012345678901234567890123456789";
  // The second coefficient is 2^64 + 1, which would read as 1 if it were cut to 64 bits.
  MultiPoly p = poly(add({mul({big(huge), x}), big("18446744073709551617")}), xy);
  EXPECT_EQ(p.terms().at({1}).to_string(), huge);
  EXPECT_EQ(poly(p.to_expr(pool), xy), p);
  // Coefficient -1 stays as a factor Integer -1.
  EXPECT_EQ(MultiPoly(xy, {{{0, 1}, BigInt(-1)}}).to_expr(pool), mul({i(-1), y}));
}

TEST_F(MPoly, ArithmeticContentDerivativeAndDegree) {
  MultiPoly a = poly(add({x, y}), xy);
  MultiPoly b = poly(add({x, mul({i(-1), y})}), xy);
  auto prod = MultiPoly::mul(a, b);
  ASSERT_TRUE(prod);
  EXPECT_EQ(*prod, poly(add({pow(x, 2), mul({i(-1), pow(y, 2)})}), xy));
  // Terms that cancel must leave the map altogether; a key kept with coefficient 0 would make this
  // differ from the empty polynomial.
  EXPECT_EQ(MultiPoly::sub(a, a), MultiPoly(xy, {}));
  EXPECT_EQ(MultiPoly::add(a, b), poly(mul({i(2), x}), xy));
  // Operands over different variable lists are a fault here, as the same key would stand for
  // different monomials. `gcd` answers the same situation with an empty result instead.
  EXPECT_EQ(fault_text([&] { (void)MultiPoly::add(a, poly(x, {x})); }),
            "MultiPoly arithmetic requires both operands to share the same variable list");

  MultiPoly c = poly(add({mul({i(-6), x}), i(-9)}), {x});
  // The content is positive even when all coefficients are negative: gcd(6, 9) = 3. The sign
  // therefore stays in the primitive part, -2x - 3.
  EXPECT_EQ(c.integer_content(), BigInt(3));
  EXPECT_EQ(c.primitive_part(), poly(add({mul({i(-2), x}), i(-3)}), {x}));
  // The zero polynomial has content 0, so its primitive part cannot come from dividing by the
  // content, which would end in the fault checked below. It is expected back unchanged.
  EXPECT_EQ(MultiPoly({x}, {}).integer_content(), BigInt(0));
  EXPECT_EQ(MultiPoly({x}, {}).primitive_part(), MultiPoly({x}, {}));
  EXPECT_EQ(fault_text([&] { (void)c.div_content(BigInt(0)); }), "division by zero");

  MultiPoly xyp = poly(mul({x, y}), xy);
  EXPECT_EQ(xyp.derivative(1), poly(x, xy));
  // Deriving xy by y lowers the last exponent to 0, and that entry has to be trimmed: the key is
  // [1], not [1, 0].
  EXPECT_EQ(xyp.derivative(1).terms().begin()->first, ExpVec{1});
  // A position past the variable list is accepted and treated as a variable that does not occur,
  // so the derivative is zero.
  EXPECT_TRUE(xyp.derivative(5).is_zero());
  EXPECT_EQ(poly(pow(add({x, y}), 3), xy).derivative(0),
            poly(mul({i(3), pow(add({x, y}), 2)}), xy));
  EXPECT_EQ(MultiPoly(xy, {}).total_degree(), 0u);
  EXPECT_EQ(poly(i(5), xy).total_degree(), 0u);
  EXPECT_EQ(poly(add({mul({pow(x, 2), y}), pow(y, 5)}), xy).total_degree(), 5u);
  EXPECT_EQ(poly(i(5), xy).as_constant(), BigInt(5));
  // The zero polynomial has no term at all, not even one with the empty key, so it gives no
  // constant although its degree is 0 like that of 5.
  EXPECT_FALSE(MultiPoly(xy, {}).as_constant());
  EXPECT_FALSE(poly(x, xy).as_constant());
}

TEST_F(MPoly, TextForms) {
  struct Case {
    ExprId e;
    const char* text;
  };
  // Terms appear in key order, so the first case runs [], [0, 1], [2, 1]. A coefficient of 1 or -1
  // is left out before a variable but written for a constant, and the sign of a later term becomes
  // its separator.
  const std::vector<Case> cases = {
      {add({mul({i(3), pow(x, 2), y}), mul({i(-1), y}), i(1)}), "1 - x1 + 3x0^2x1"},
      {add({mul({i(-1), x}), i(2)}), "2 - x0"},
      {i(-1), "-1"},
      {mul({x, y}), "x0x1"},
      {i(0), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(poly(c.e, xy).fmt(), c.text);
  MultiPoly s = poly(add({x, y}), xy);
  // x1 comes before x0 because the key [0, 1] sorts before [1].
  EXPECT_EQ(s.fmt_debug(), fmt::format("MultiPoly(vars=[ExprId({}), ExprId({})], x1 + x0)", x, y));
  EXPECT_EQ(poly(add({mul({i(3), pow(x, 2), y}), i(-1)}), xy).fmt_with_names(pool), "-1 + 3x^2y");
}

TEST_F(MPoly, LargePowerAgreesWithRepeatedProductsAndEvaluation) {
  // (x+y+z+w+1)^20: 10626 terms, coefficients summing to 5^20, x^20 alone 1.
  const std::vector<ExprId> vars{x, y, z, w};
  MultiPoly p = poly(pow(add({x, y, z, w, i(1)}), 20), vars);
  // The number of terms is C(20 + 4, 4) = 24 * 23 * 22 * 21 / 24 = 10626, so none may be lost or
  // stored twice.
  EXPECT_EQ(p.terms().size(), 10626u);
  BigInt sum;
  for (const auto& [e, c] : p.terms()) sum += c;
  // The sum of the coefficients is the value with all variables at 1, where the base is 1 + 1 + 1
  // + 1 + 1 = 5.
  EXPECT_EQ(sum, BigInt(5).pow(20));
  EXPECT_EQ(p.terms().at({20}), BigInt(1));
  EXPECT_EQ(p.terms().at({}), BigInt(1));
  EXPECT_EQ(p.terms().at({1, 1, 1, 1}), BigInt(20LL * 19 * 18 * 17));  // 20!/16!
  // FLINT's power against schoolbook products of a small base.
  const ExprId base = add({x, mul({i(2), y}), i(-3)});
  MultiPoly step = poly(i(1), xy);
  const MultiPoly b = poly(base, xy);
  // Starting from 1, nine products give the ninth power. `step` is moved into the call and
  // assigned again at once, so its moved-from state is never read.
  for (int k = 0; k < 9; ++k) step = *MultiPoly::mul(std::move(step), b);
  EXPECT_EQ(poly(pool.pow(base, i(9)), xy), step);
}

TEST_F(MPoly, FlintBridgeGcdDivisionFactors) {
  // gcd(-2x-2, -4x-4) = 2x+2 with a positive lead; gcd(x, y) = 1.
  auto g = MultiPoly::gcd(poly(add({mul({i(-2), x}), i(-2)}), {x}),
                          poly(add({mul({i(-4), x}), i(-4)}), {x}));
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, poly(add({mul({i(2), x}), i(2)}), {x}));
  EXPECT_EQ(MultiPoly::gcd(poly(x, xy), poly(y, xy)), poly(i(1), xy));
  // A zero operand and differing variable lists both give an empty result and not a fault, so
  // callers have to test the result before using it.
  EXPECT_FALSE(MultiPoly::gcd(poly(x, xy), MultiPoly(xy, {})));
  EXPECT_FALSE(MultiPoly::gcd(poly(x, xy), poly(x, {x})));

  auto q =
      MultiPoly::exact_div_flint(poly(add({pow(x, 2), i(-1)}), {x}), poly(add({x, i(-1)}), {x}));
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, poly(add({x, i(1)}), {x}));
  // An empty result also means that the division leaves a remainder, so it cannot be told apart
  // from a zero divisor by the result alone.
  EXPECT_FALSE(MultiPoly::exact_div_flint(poly(x, xy), poly(y, xy)));
  EXPECT_FALSE(MultiPoly::exact_div_flint(poly(x, xy), MultiPoly(xy, {})));  // never reaches FLINT

  // No variables: a one-variable context, the constant comes back as [].
  auto c = MultiPoly::gcd(MultiPoly::constant_i64({}, 6), MultiPoly::constant_i64({}, -4));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->terms(), (TermMap{{{}, BigInt(2)}}));

  EXPECT_EQ(MultiPoly(xy, {}).factor_z().error(), FlintFactorError::Tag::ZeroPolynomial);
  EXPECT_EQ(MultiPoly(xy, {}).factor_z().error().message(), "cannot factor the zero polynomial");
  struct Case {
    ExprId e;
    std::vector<ExprId> vars;
    std::size_t factors;
  };
  // The count covers distinct factors, without the constant and without multiplicity. 6x^2 - 6
  // gives x - 1 and x + 1, the cube of x + y counts once beside x - y + 2, and x^4 - y^4 splits
  // into x - y, x + y and x^2 + y^2.
  for (const Case& k : {Case{add({mul({i(6), pow(x, 2)}), i(-6)}), {x}, 2},
                        Case{mul({pow(add({x, y}), 3), add({x, mul({i(-1), y}), i(2)})}), xy, 2},
                        Case{add({pow(x, 4), mul({i(-1), pow(y, 4)})}), xy, 3}}) {
    MultiPoly p = poly(k.e, k.vars);
    auto f = p.factor_z();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->factors.size(), k.factors);
    EXPECT_TRUE(multipoly::verify_factorization(*f, p));
    EXPECT_EQ(multipoly::factorization_product(*f), p);
  }
  // A factor over another variable list never verifies.
  MultiPoly p = poly(add({pow(x, 2), i(-1)}), {x});
  auto f = *p.factor_z();
  // Only the variable list of one factor is changed, its terms stay correct. The check must answer
  // false for it and not run into the fault that arithmetic raises on mixed lists.
  f.factors.front().first.vars = xy;
  EXPECT_FALSE(multipoly::verify_factorization(f, p));
}

TEST_F(MPoly, UnivariateConversions) {
  // What counts is which variables occur, not how many are listed: x^3 + 2 converts although y is
  // in the list, x + y does not.
  EXPECT_TRUE(poly(add({pow(x, 3), i(2)}), xy).to_flint_univariate());
  EXPECT_FALSE(poly(add({x, y}), xy).to_flint_univariate());
  MultiPoly p = poly(add({pow(x, 3), mul({i(-5), x}), i(2)}), xy);
  // The univariate form carries no variable names, so the list is passed again on the way back and
  // the powers return to x, its first entry.
  EXPECT_EQ(MultiPoly::from_flint_univariate(*p.to_flint_univariate(), xy), p);
  EXPECT_TRUE(MultiPoly::from_flint_univariate(FlintPoly(), xy).is_zero());
}

// b^k by schoolbook products of maps, never touching FLINT: the oracle of the
// FLINT-form tests below.
MultiPoly map_power(const MultiPoly& b, int k) {
  MultiPoly step = MultiPoly::constant_i64(b.vars, 1);
  for (int j = 0; j < k; ++j) step = *MultiPoly::mul(std::move(step), b);
  // This guards the oracle itself. If these products began to come back in FLINT form, the tests
  // using them would compare FLINT with FLINT and prove nothing.
  EXPECT_EQ(step.flint_form(), nullptr);
  return step;
}

TEST_F(MPoly, FlintFormAgreesWithTheMapForm) {
  struct Case {
    ExprId base;
    std::vector<ExprId> vars;
    // Keep this at 2 or more: the split product below uses `c.k - 2`, which would wrap around for
    // a smaller unsigned value.
    std::uint32_t k;
  };
  const std::vector<Case> cases = {
      {add({x, y, i(1)}), xy, 12},
      {add({mul({i(2), x}), mul({i(-3), y}), i(5)}), xy, 7},
      {add({mul({big("1180591620717411303424"), x}), i(-1)}), {x}, 5},  // 2^70
      // Unused variables after and before the used ones: vectors stay trimmed,
      // and a leading zero stays in place.
      {add({x, i(-1)}), {x, y, z}, 9},
      {add({w, mul({i(-1), z})}), {x, y, z, w}, 8},
  };
  for (const Case& c : cases) {
    const MultiPoly b = poly(c.base, c.vars);
    const MultiPoly want = map_power(b, static_cast<int>(c.k));
    auto got = MultiPoly::pow(b, c.k);
    ASSERT_TRUE(got);
    ASSERT_NE(got->flint_form(), nullptr) << want.fmt();
    // Queries answered before any map exists, then the map itself.
    EXPECT_EQ(got->term_count(), want.term_count());
    EXPECT_EQ(got->total_degree(), want.total_degree());
    EXPECT_FALSE(got->is_zero());
    // Equality is asked in both directions since the two operands hold different forms, and either
    // one may be on the left.
    EXPECT_EQ(*got, want);
    EXPECT_EQ(want, *got);
    EXPECT_EQ(got->terms(), want.terms());
    EXPECT_EQ(got->term_count(), got->terms().size());
    EXPECT_NE(got->flint_form(), nullptr);  // a read keeps the FLINT form
    EXPECT_EQ(got->fmt(), want.fmt());
    EXPECT_EQ(got->to_expr(pool), want.to_expr(pool));
    // Two FLINT forms, equal and unequal.
    auto split = MultiPoly::mul(*MultiPoly::pow(b, 2), *MultiPoly::pow(b, c.k - 2));
    ASSERT_TRUE(split && split->flint_form() != nullptr);
    EXPECT_EQ(*split, *got);
    // Neighbouring powers are both in FLINT form and over the same list, so they can differ only
    // in their terms.
    EXPECT_NE(*MultiPoly::pow(b, c.k - 1), *got);
  }
}

// A map handed to FLINT goes in its own order, unsorted: a monomial written
// with trailing zeros ([1] and [1, 0] are both x) lands beside its twin and
// merges, and a zero coefficient drops out, as after a sort.
TEST_F(MPoly, MapsWithTwinMonomialsAndZerosReachFlintCanonical) {
  // The twins of x add up to 2 + 3 = 5, while those of x^2 give 1 - 1 = 0. That zero arises only
  // through the merge, so zeros must be dropped after merging as well as on input.
  const TermMap loose{{{}, BigInt(-4)},       {{0, 2}, BigInt(0)},  {{1}, BigInt(2)},
                      {{1, 0}, BigInt(3)},    {{1, 1}, BigInt(1)},  {{2}, BigInt(1)},
                      {{2, 0}, BigInt(-1)},   {{3, 1}, BigInt(7)}};
  // 5x + xy - 4 + 7x^3y with the twins merged and the zero gone.
  const TermMap clean{{{}, BigInt(-4)}, {{1}, BigInt(5)}, {{1, 1}, BigInt(1)}, {{3, 1}, BigInt(7)}};
  const MultiPoly a(xy, loose), c(xy, clean);
  const MultiPoly other = poly(add({x, mul({i(-2), y}), i(3)}), xy);
  // A quotient of exactly 1 shows that both maps arrive in FLINT as the same polynomial.
  const auto q = MultiPoly::exact_div_flint(a, c);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, MultiPoly::constant_i64(xy, 1));
  EXPECT_EQ(*MultiPoly::gcd(a, a), *MultiPoly::gcd(c, c));
  EXPECT_EQ(multipoly::flint_kernel::mul(loose, other.terms()),
            multipoly::flint_kernel::mul(clean, other.terms()));
  EXPECT_EQ(multipoly::flint_kernel::pow(loose, 3), multipoly::flint_kernel::pow(clean, 3));
}

TEST_F(MPoly, FlintOperationsTakeFlintOperandsAsTheyAre) {
  const MultiPoly f = poly(add({x, mul({i(-2), y}), i(3)}), xy);
  const MultiPoly g = poly(add({mul({x, y}), i(1)}), xy);
  // a = f^4 g, b = f^3 g^2 in FLINT form, and the same built as maps.
  const MultiPoly a = *MultiPoly::mul(*MultiPoly::pow(f, 4), g);
  const MultiPoly b = *MultiPoly::mul(*MultiPoly::pow(f, 3), *MultiPoly::pow(g, 2));
  ASSERT_TRUE(a.flint_form() != nullptr && b.flint_form() != nullptr);
  // Copies built from the terms alone carry no FLINT form. Reading `a` and `b` for this does not
  // cost them theirs, so the lines below can mix both kinds.
  const MultiPoly am{xy, a.terms()};
  const MultiPoly bm{xy, b.terms()};
  const MultiPoly fg3 = *MultiPoly::mul(map_power(f, 3), g);
  // The common part of f^4 g and f^3 g^2 is f^3 g, and it must not depend on the form in which
  // either operand is held.
  EXPECT_EQ(*MultiPoly::gcd(a, b), fg3);
  EXPECT_EQ(*MultiPoly::gcd(a, bm), fg3);
  EXPECT_EQ(*MultiPoly::gcd(am, bm), fg3);
  // gcd(-a, b): the leading coefficient still comes out positive.
  EXPECT_EQ(*MultiPoly::gcd(MultiPoly(a).neg(), b), fg3);
  EXPECT_EQ(*MultiPoly::exact_div_flint(a, fg3), f);
  EXPECT_EQ(*MultiPoly::exact_div_flint(am, *MultiPoly::pow(f, 4)), g);
  // g divides f^4 g only once, so dividing by g^2 is not exact and gives an empty result.
  EXPECT_FALSE(MultiPoly::exact_div_flint(a, *MultiPoly::pow(g, 2)));
  // A zero dividend is a valid exact division with quotient zero, unlike the zero divisor, which
  // gives no result.
  auto zero = MultiPoly::exact_div_flint(MultiPoly(xy, {}), a);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->is_zero());
  // Factors of a FLINT-form polynomial, multiplied back.
  auto fa = a.factor_z();
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa->factors.size(), 2u);
  EXPECT_TRUE(multipoly::verify_factorization(*fa, am));
  EXPECT_EQ(multipoly::factorization_product(*fa), a);
  // Sums, differences and negations against the map forms'.
  EXPECT_TRUE(MultiPoly::sub(a, am).is_zero());
  EXPECT_TRUE(MultiPoly::add(MultiPoly(a).neg(), am).is_zero());
  EXPECT_EQ(MultiPoly::add(a, b), MultiPoly::add(am, bm));
  EXPECT_EQ(MultiPoly::sub(bm, a), MultiPoly::sub(bm, am));
  EXPECT_EQ(MultiPoly::add(a, MultiPoly::constant_i64(xy, 7)).terms(),
            MultiPoly::add(am, MultiPoly::constant_i64(xy, 7)).terms());
  // Adding two FLINT forms and negating one must stay in FLINT and not fall back to a map. The
  // negation works on a temporary copy, so `a` is unchanged for the next line.
  EXPECT_NE(MultiPoly::add(a, b).flint_form(), nullptr);
  EXPECT_NE(MultiPoly(a).neg().flint_form(), nullptr);
  EXPECT_EQ(MultiPoly(a).neg(), MultiPoly(am).neg());
}

TEST_F(MPoly, WritersAfterAFlintResult) {
  const MultiPoly b = poly(add({x, y, i(1)}), xy);
  const MultiPoly want = map_power(b, 10);
  TermMap bumped = want.terms();
  // The constant term of (x + y + 1)^10 is 1, so this makes it 2. The key exists already, which is
  // why the number of terms stays the same below.
  bumped[{}] += BigInt(1);
  // Shared form, first read by the writer, sole holder after a read, sole
  // holder before any read.
  for (int mode = 0; mode < 3; ++mode) {
    MultiPoly r = *MultiPoly::pow(b, 10);
    // Taken before the write, this copy is the witness that a writer changes only its own object:
    // it must keep both the old value and its FLINT form.
    const MultiPoly copy = r;
    std::optional<MultiPoly> keep;
    if (mode == 0) keep = r;
    if (mode == 1) (void)r.terms();
    MultiPoly moved = std::move(r);
    moved.mutable_terms()[{}] += BigInt(1);
    // Once the terms can be changed from outside, a kept FLINT form would no longer match them, so
    // handing out the mutable map has to drop it.
    EXPECT_EQ(moved.flint_form(), nullptr) << mode;
    EXPECT_EQ(moved.terms(), bumped) << mode;
    EXPECT_EQ(moved.term_count(), want.term_count()) << mode;
    EXPECT_NE(moved, copy) << mode;
    EXPECT_EQ(copy, want) << mode;
    EXPECT_NE(copy.flint_form(), nullptr) << mode;
    if (keep) {
      EXPECT_EQ(keep->terms(), want.terms());
    }
  }
  // A writer after a FLINT sum.
  MultiPoly s = MultiPoly::add(*MultiPoly::pow(b, 10), poly(i(1), xy));
  // The sum made the constant term 2 and this returns it to 1. It stays nonzero, so no zero
  // coefficient is left behind to spoil the comparison.
  s.mutable_terms()[{}] -= BigInt(1);
  EXPECT_EQ(s, want);
  EXPECT_EQ(s.flint_form(), nullptr);
}

TEST_F(MPoly, ConcurrentFirstReadsOfAFlintResultShareOneMap) {
  const MultiPoly b = poly(add({x, y, z, w, i(1)}), {x, y, z, w});
  const MultiPoly want = map_power(b, 9);
  // Only the first read of a result builds its map, so every round needs a fresh power to give the
  // threads another race.
  for (int round = 0; round < 20; ++round) {
    const MultiPoly r = *MultiPoly::pow(b, 9);
    const MultiPoly copy = r;  // shares the form, so the map too
    std::array<const TermMap*, 4> seen{};
    // The latch holds the four threads until all have started, so that their first reads overlap
    // as far as possible.
    std::latch start(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Two threads read through `r` and two through `copy`. Each writes its own slot, so the
        // array needs no lock.
        seen[t] = &(t % 2 == 0 ? r : copy).terms();
      });
    // Joining comes before `seen` is read; it makes the writes of the threads visible here and
    // keeps `r` and `copy` alive while they are in use.
    for (auto& th : threads) th.join();
    for (const TermMap* m : seen) EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(*seen[0], want.terms());
  }
}

// 60 levels, each naming the one below twice: 2^60 paths to the leaves.
ExprId shared_dag(const ExprPool& pool, ExprId leaf, int levels, bool through_powers) {
  ExprId e = leaf;
  for (int k = 0; k < levels; ++k) {
    // Two shapes are needed because the walks treat nodes differently. The generator walk takes a
    // function call whole, as with sin(x), so nested calls would not lead it down; sums and
    // integer powers do.
    if (through_powers)
      e = pool.pow(pool.add({e, pool.pow(e, pool.integer(3))}), pool.integer(1));
    else
      e = pool.func("f", {e, e});
  }
  return e;
}

TEST_F(MPoly, FreeSymbolAndGeneratorWalksVisitSharedNodesOnce) {
  const ExprId dag =
      shared_dag(pool, pool.func("g", {x, pool.forall(y, pool.pred_lt(y, z))}), 60, false);
  const auto start = std::chrono::steady_clock::now();
  // The bound y of the quantifier is listed along with x and z. The order is that in which the
  // fixture created the symbols, not the alphabet, as w after z shows further down.
  EXPECT_EQ(multipoly::sorted_free_symbols(dag, pool), (std::vector<ExprId>{x, y, z}));
  std::vector<ExprId> gens{x};
  const ExprId pdag = shared_dag(pool, add({pool.func("sin", {x}), y}), 60, true);
  // The list already holds x, and the walk appends to it without entering x a second time. sin(x)
  // becomes a generator of its own and is not broken down to x.
  cancel::collect_generators(pdag, std::vector<ExprId>{x}, pool, gens);
  // The leaf sum stores y (the older node) before sin(x).
  EXPECT_EQ(gens, (std::vector<ExprId>{x, y, pool.func("sin", {x})}));
  // The bound is generous on purpose, as it only has to separate a walk that remembers visited
  // nodes from one that follows all 2^60 paths and would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Piecewise, RootSum and BigO children are followed too.
  const ExprId rs = pool.root_sum(pow(z, 2), z, pool.big_o(w));
  EXPECT_EQ(multipoly::sorted_free_symbols(pool.piecewise({{pool.pred_gt(x, i(0)), rs}}, y), pool),
            (std::vector<ExprId>{x, y, z, w}));
}

TEST_F(MPoly, MonomialAndExpressionRules) {
  const std::map<Exponents, BigInt> m{{{2, 0, 1}, BigInt(1)}, {{0, 0, 3}, BigInt(2)}};
  const std::vector<std::uint64_t> p1{1};
  const std::vector<std::uint64_t> p2{2};
  const std::vector<std::uint64_t> far{9};
  // Position 1 has exponent 0 in both keys, while position 2 has 1 and 3. A position past the end
  // of the keys counts as exponent 0, and an empty map is free of whatever is asked.
  EXPECT_TRUE(monomial::free_of_positions(m, p1));
  EXPECT_FALSE(monomial::free_of_positions(m, p2));
  EXPECT_TRUE(monomial::free_of_positions(m, far));
  EXPECT_TRUE(monomial::free_of_positions(std::map<Exponents, BigInt>{}, p2));

  const std::vector<Exponents> l1{{2, 1}, {3, 0}};
  const std::vector<Exponents> l2{{1, 1}};
  // The monomial itself is in the list and must be skipped, since it divides itself. [3, 0] does
  // not divide [2, 1] because 3 > 2, but [1, 1] does, being no larger in either place.
  EXPECT_TRUE(monomial::no_other_divisor({2, 1}, l1));
  EXPECT_FALSE(monomial::no_other_divisor({2, 1}, l2));

  // p(a, b) = a^2 - 4b at (2, 1) vanishes, at (2, 2) does not.
  const std::map<Exponents, BigRat> par{{{2}, BigRat(BigInt(1))}, {{0, 1}, BigRat(BigInt(-4))}};
  // The polynomial gives 2^2 - 4 * 1 = 0 at the first point and 4 - 8 = -4 at the second.
  const std::vector<BigRat> at1{BigRat(BigInt(2)), BigRat(BigInt(1))};
  const std::vector<BigRat> at2{BigRat(BigInt(2)), BigRat(BigInt(2))};
  EXPECT_TRUE(monomial::vanishes_at(par, at1));
  EXPECT_FALSE(monomial::vanishes_at(par, at2));

  const ExprId sx = pool.func("sin", {x});
  EXPECT_TRUE(monomial::pair_mentions(pool, {y, sx}, x));
  EXPECT_TRUE(monomial::pair_mentions(pool, {x, y}, x));
  // x is found inside a function argument but not in the condition place of a piecewise, unlike in
  // the free-symbol walk, which follows piecewise children.
  EXPECT_FALSE(monomial::pair_mentions(pool, {y, pool.piecewise({{x, y}}, y)}, x));
  const std::vector<ExprId> first{y, x, z};
  const std::vector<ExprId> second{y, y, sx};
  // The two lists are read in step: index 0 pairs y with y, index 1 has x on the left, and index 2
  // has sin(x) on the right.
  EXPECT_EQ(monomial::indices_mentioning(pool, first, second, x), (std::vector<std::size_t>{1, 2}));

  EXPECT_FALSE(monomial::is_not_integer_one(pool, i(1)));
  EXPECT_TRUE(monomial::is_not_integer_one(pool, i(2)));
  EXPECT_TRUE(monomial::is_not_integer_one(pool, pool.rational(1, 2)));
  // An id the pool never handed out raises a fault and is not answered with true or false.
  EXPECT_EQ(fault_text([&] { (void)monomial::is_not_integer_one(pool, 999999); }),
            "ExprPool: ExprId out of range");
  EXPECT_EQ(monomial::triangular_refusal_text(3, 2),
            "triangularize: the 3 lex basis generators do not extract to a triangular set — the "
            "2-polynomial chain does not generate an ideal containing them, so it cuts out a "
            "larger variety than the input system; refusing rather than returning an "
            "under-determined chain");
}

}  // namespace
