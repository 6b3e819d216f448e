// The coefficient field of parametric bases, the parametric Buchberger
// algorithm's conditions, and the expressions of parametric polynomials.
#include "core/poly/groebner/parametric.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/param_expr.hpp"

using namespace vortanix;

namespace {

using P = ParamPoly;
using F = ParamRatFn;

// A parameter polynomial from (coefficient, exponents) rows.
P pp(std::initializer_list<std::pair<long, Exponents>> rows, std::uint64_t n = 1) {
  // Starts from zero and adds row by row, so rows with equal exponents are summed and an empty
  // list gives the zero polynomial.
  P p = P::constant(BigInt(0), n);
  for (const auto& [c, e] : rows) {
    P t;
    // The width is set by hand because the term is put straight into the map instead of going
    // through a constructor function.
    t.nparams = n;
    t.terms.emplace(e, BigInt(c));
    p = P::add(p, t);
  }
  return p;
}
P k(long c, std::uint64_t n = 1) { return P::constant(BigInt(c), n); }
BigRat q(long a, long b = 1) { return BigRat::from_i64_pair(a, b); }

const P a0 = pp({{1, {1}}});  // p0, one parameter

TEST(ParamPoly, ArithmeticTable) {
  const P p = pp({{6, {1}}, {-4, {0}}});
  EXPECT_TRUE(P::add(p, P::neg(p)).terms.empty());
  EXPECT_EQ(P::mul(k(3), p), P::scale(p, BigInt(3)));
  EXPECT_TRUE(P::mul(k(0), p).is_zero());
  // For 6·p0 − 4 the content is gcd(6, 4) = 2; the zero polynomial has content 0.
  EXPECT_EQ(P::content(p), 2);
  EXPECT_EQ(P::content(k(0)), 0);
  // Normalizing divides out the content and makes the leading coefficient positive: −6·p0 + 4
  // becomes 3·p0 − 2. A nonzero constant such as 5 therefore becomes 1.
  EXPECT_EQ(P::normalize(pp({{-6, {1}}, {4, {0}}})), pp({{3, {1}}, {-2, {0}}}));
  EXPECT_EQ(P::normalize(k(5)), k(1));
  // (p0 − 1)(p0 + 1) term by term cancels the middle terms away.
  EXPECT_EQ(P::mul(pp({{1, {1}}, {-1, {0}}}), pp({{1, {1}}, {1, {0}}})), pp({{1, {2}}, {-1, {0}}}));
}

TEST(ParamPoly, GcdDivisionFactors) {
  // Here two is the polynomial p0 in a ring of two parameters, not the number 2.
  const P two = pp({{1, {1, 0}}}, 2), p1 = pp({{1, {0, 1}}}, 2);
  EXPECT_EQ(P::gcd(k(-4), k(-6)), k(2));
  // The gcd keeps the integer content: the result is 2·p0 + 2, not p0 + 1.
  EXPECT_EQ(P::gcd(pp({{2, {1}}, {2, {0}}}), pp({{4, {1}}, {4, {0}}})), pp({{2, {1}}, {2, {0}}}));
  EXPECT_EQ(P::gcd(P::mul(two, p1), p1), p1);
  EXPECT_EQ(P::gcd(P::neg(a0), a0), a0);
  EXPECT_EQ(P::exact_div(pp({{6, {1}}, {3, {0}}}), k(3)), pp({{2, {1}}, {1, {0}}}));
  // Division is exact over the integers: 6·p0 + 3 divided by 2 would need the coefficient 3/2, so
  // there is no result.
  EXPECT_FALSE(P::exact_div(pp({{6, {1}}, {3, {0}}}), k(2)));
  EXPECT_EQ(P::exact_div(pp({{1, {2}}, {-1, {0}}}), pp({{1, {1}}, {-1, {0}}})),
            pp({{1, {1}}, {1, {0}}}));
  EXPECT_FALSE(P::exact_div(two, p1));
  // Both sides lose their common factor 2, so (2·p0, 4) becomes (p0, 2).
  EXPECT_EQ(P::cancel_pair(P::scale(a0, BigInt(2)), k(4)), std::pair(a0, k(2)));
  EXPECT_TRUE(P::irreducible_factors(k(4)).empty());
  EXPECT_TRUE(P::irreducible_factors(k(0)).empty());
  // The constant 3 is dropped from the factors. The list is sorted before comparing, so the test
  // does not depend on the order in which factors are found.
  auto f = P::irreducible_factors(P::scale(P::mul(two, p1), BigInt(3)));
  std::sort(f.begin(), f.end());
  EXPECT_EQ(f, (std::vector<P>{p1, two}));
  EXPECT_EQ(P::irreducible_factors(pp({{2, {1}}, {-2, {0}}})),
            std::vector<P>{pp({{1, {1}}, {-1, {0}}})});
  // A repeated factor is listed once: (p0 + 1)² yields just p0 + 1.
  EXPECT_EQ(P::irreducible_factors(P::mul(pp({{1, {1}}, {1, {0}}}), pp({{1, {1}}, {1, {0}}}))),
            std::vector<P>{pp({{1, {1}}, {1, {0}}})});
  // The total order: p0 + 1, p1, p0; and p0 − 1 before p0 + 1.
  const P p0_plus = pp({{1, {1, 0}}, {1, {0, 0}}}, 2);
  // These results agree with comparing from the smallest exponent vector upward, (0,0) before
  // (0,1) before (1,0), and then by coefficient, as −1 before 1.
  EXPECT_LT(p0_plus, p1);
  EXPECT_LT(p1, two);
  EXPECT_LT(pp({{1, {1}}, {-1, {0}}}), pp({{1, {1}}, {1, {0}}}));
}

// The term walks shared by the integer, rational and Q(params) polynomials:
// the schoolbook product against FLINT's (the route of long products), the
// rational instance against the integer one, and the shifts against a
// product by one term.
TEST(ParamPoly, SharedTermWalksAgainstFlintAndAcrossRings) {
  // The fixed seed repeats the same polynomials on every run with a given standard library.
  std::mt19937 rng(51);
  std::uniform_int_distribution<int> coef(1, 80), expo(0, 5), len(20, 30);
  const auto random_poly = [&] {
    P p = k(0, 3);
    // Coefficients fall in −40 to 39 after the shift by 41, and repeated exponents add up, so a
    // polynomial can end with fewer terms than were drawn.
    for (int t = len(rng); t > 0; --t)
      p = P::add(p, pp({{coef(rng) - 41, {std::uint32_t(expo(rng)), std::uint32_t(expo(rng)),
                                     std::uint32_t(expo(rng))}}},
                       3));
    // A draw of 41 gives the coefficient 0. Removing zero terms keeps the maps comparable and the
    // size check below honest.
    std::erase_if(p.terms, [](const auto& t) { return t.second.is_zero(); });
    return p;
  };
  const auto over_q = [](const P& p, long den) {
    GbPoly g = GbPoly::constant(BigRat(), p.nparams);
    for (const auto& [e, c] : p.terms) g.terms.emplace(e, BigRat(c) / q(den));
    return g;
  };
  for (int trial = 0; trial < 12; ++trial) {
    const P a = random_poly(), b = random_poly();
    // Guards the purpose of the test: with fewer term pairs, both products compared below could
    // come from the same schoolbook route.
    ASSERT_GE(a.terms.size() * b.terms.size(), 256u);  // P::mul takes FLINT's product
    const P ab = P::mul(a, b);
    EXPECT_EQ(groebner::term_map::product(a.terms, b.terms), ab.terms);
    // Denominators multiply apart from the integer parts: (a/3)·(b/5) must equal ab/15.
    EXPECT_EQ(GbPoly::mul(over_q(a, 3), over_q(b, 5)), over_q(ab, 15));
    EXPECT_EQ(P::sub(P::add(a, b), b), a);
    EXPECT_TRUE(P::add(ab, P::neg(ab)).is_zero());
    const GbPoly ga = over_q(a, 7);
    // Multiplying by this monomial adds 1 to the first exponent and 2 to the third, and must agree
    // with the general product by a one-term polynomial.
    const Exponents m = {1, 0, 2};
    for (const BigRat& c : {q(1), q(-2, 3)})
      EXPECT_EQ(GbPoly::mul_term(ga, m, c), GbPoly::mul(ga, GbPoly::from_term(m, c)));
  }
  // Squaring doubles the exponent 2^31 to 2^32, one past the 32-bit range, so the product must
  // throw instead of wrapping to 0.
  const P big = P::add(pp({{1, {std::uint32_t{1} << 31}}}), k(1));
  EXPECT_THROW(P::mul(big, big), groebner::ExponentOverflow);
}

TEST(ParamPoly, Evaluation) {
  const P p = pp({{1, {1, 1}}, {1, {0, 0}}}, 2);
  // Only p0 has a value here. The term p0·p1 contributes nothing, as if the missing p1 were 0,
  // which leaves 1.
  const std::vector<BigRat> two = {q(2)};
  EXPECT_EQ(parametric::eval_param_poly(p.terms, two), q(1));
  const std::vector<BigRat> pt = {q(0), q(5)};
  EXPECT_EQ(parametric::eval_param_poly(pp({{1, {2, 1}}}, 2).terms, pt), q(0));
  EXPECT_EQ(parametric::eval_param_poly(k(-3).terms, {}), q(-3));
}

TEST(ParamRatFn, CanonicalFormsAndArithmetic) {
  // The braces on the right set numerator and denominator directly, without reduction, so they
  // state the exact stored form that is expected.
  EXPECT_EQ(F::from_rational(q(-3, 4), 1), (F{k(-3), k(4)}));
  EXPECT_EQ(F::from_rational(q(0), 1), F::zero(1));
  EXPECT_EQ(F::from_poly(k(0)), F::zero(1));
  EXPECT_EQ(F::make(k(2), k(4)), (F{k(1), k(2)}));
  // The common factor 2 is cancelled and the sign leaves the denominator: −2·p0 / −4 becomes p0 /
  // 2.
  EXPECT_EQ(F::make(P::scale(a0, BigInt(-2)), k(-4)), (F{a0, k(2)}));
  EXPECT_EQ(F::make(a0, P::neg(a0)), (F{k(-1), k(1)}));
  EXPECT_EQ(F::make(k(0), pp({{1, {1}}, {1, {0}}})), F::zero(1));
  const F inv_a{k(1), a0};
  EXPECT_EQ(F::add(inv_a, inv_a), (F{k(2), a0}));
  EXPECT_EQ(F::add(inv_a, F::neg(inv_a)), F::zero(1));
  const P b0 = pp({{1, {1, 0, 0}}}, 3), b1 = pp({{1, {0, 1, 0}}}, 3), b2 = pp({{1, {0, 0, 1}}}, 3);
  // 1/(b0·b1) + 1/(b0·b2) goes over the least common denominator b0·b1·b2; multiplying the
  // denominators would have left b0 squared.
  EXPECT_EQ(F::add(F{k(1, 3), P::mul(b0, b1)}, F{k(1, 3), P::mul(b0, b2)}),
            (F{P::add(b1, b2), P::mul(P::mul(b0, b1), b2)}));
  EXPECT_EQ(F::add(F{k(1), k(2)}, F{k(1), k(3)}), (F{k(5), k(6)}));
  const P p1 = pp({{1, {0, 1}}}, 2), p0 = pp({{1, {1, 0}}}, 2);
  EXPECT_TRUE(F::is_one(F::mul(F{p0, p1}, F{p1, p0})));
  EXPECT_EQ(F::mul(F::zero(1), F{a0, k(1)}), F::zero(1));
  EXPECT_TRUE(F::is_one(F::mul(F{k(2), k(3)}, F{k(3), k(2)})));
  // Inverting −p0 must move the sign back to the numerator, giving −1/p0.
  EXPECT_EQ(F::inv(F{P::neg(a0), k(1)}), (F{k(-1), a0}));
  EXPECT_FALSE(F::inv(F::zero(1)));
  EXPECT_FALSE(F::div(inv_a, F::zero(1)));
  // The pole is at p0 = 1, where evaluation gives no value; at p0 = 3 the result is 1/2.
  const F pole{k(1), pp({{1, {1}}, {-1, {0}}})};
  const std::vector<BigRat> one = {q(1)}, three = {q(3)}, five = {q(5)};
  EXPECT_FALSE(F::eval(pole, one));
  EXPECT_EQ(F::eval(pole, three), q(1, 2));
  // p1 gets no value and counts as 0, so p0/(p1 + 1) at p0 = 5 is 5.
  EXPECT_EQ(F::eval(F{p0, P::add(p1, k(1, 2))}, five), q(5));
  EXPECT_EQ(F::neg(F::neg(pole)), pole);
}

// One generator per row: (coefficient, ring exponents, parameter exponents).
ParametricGbPoly gen(std::initializer_list<std::tuple<long, Exponents, Exponents>> rows,
                     std::uint64_t nv, std::uint64_t np) {
  // Builds the polynomial over ring variables and parameters together, with the ring exponents
  // first, and lets from_flat split them. A row therefore needs exactly nv ring exponents and np
  // parameter exponents.
  GbPoly flat;
  flat.n_vars = nv + np;
  for (const auto& [c, ev, ep] : rows) {
    Exponents e = ev;
    e.insert(e.end(), ep.begin(), ep.end());
    flat = GbPoly::add(flat, GbPoly::from_term(e, q(c)));
    // Sets the full width again on the new polynomial that add returns, so the split does not
    // depend on the width add chose.
    flat.n_vars = nv + np;
  }
  return *ParametricGbPoly::from_flat(flat, nv, np);
}

TEST(ParametricBuchberger, DefinedBasisAndConditions) {
  // a·x − y, x + y − 1 under lex: x − 1/(a + 1), y − a/(a + 1), conditions a + 1, a.
  auto b =
      parametric::buchberger({gen({{1, {1, 0}, {1}}, {-1, {0, 1}, {0}}}, 2, 1),
                              gen({{1, {1, 0}, {0}}, {1, {0, 1}, {0}}, {-1, {0, 0}, {0}}}, 2, 1)},
                             MonomialOrder::Lex);
  ASSERT_TRUE(b);
  // a is the leading coefficient of the first generator. Putting x = y/a into x + y − 1 leaves ((a
  // + 1)·y − a)/a, whose leading coefficient brings in a + 1.
  EXPECT_EQ(b->conditions, (std::vector<P>{pp({{1, {1}}, {1, {0}}}), a0}));
  ASSERT_EQ(b->generators.size(), 2u);
  const P a1 = pp({{1, {1}}, {1, {0}}});
  ParametricGbPoly x_gen;
  x_gen.n_vars = 2;
  x_gen.n_params = 1;
  x_gen.terms.emplace(Exponents{1, 0}, F::one(1));
  x_gen.terms.emplace(Exponents{0, 0}, F{k(-1), a1});
  EXPECT_EQ(b->generators[0], x_gen);
  // Copies x_gen for its ring and parameter counts; only the terms are replaced.
  ParametricGbPoly y_gen = x_gen;
  y_gen.terms.clear();
  y_gen.terms.emplace(Exponents{0, 1}, F::one(1));
  y_gen.terms.emplace(Exponents{0, 0}, F{P::neg(a0), a1});
  EXPECT_EQ(b->generators[1], y_gen);
  const std::vector<BigRat> three = {q(3)}, zero = {q(0)}, extra = {q(1), q(2)};
  auto s = ParametricGroebnerBasis::specialize(*b, three);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)[0],
            GbPoly::add(GbPoly::from_term({1, 0}, q(1)), GbPoly::from_term({0, 0}, q(-1, 4))));
  // At a = 0 the denominators a + 1 are still nonzero, so the generators could be evaluated; the
  // call is refused because the recorded condition a vanishes.
  auto d = ParametricGroebnerBasis::specialize(*b, zero);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), ParamGbError(param_gb_error::Degenerate{1}));
  // One parameter was expected and two values were given, reported in that order.
  EXPECT_EQ(ParametricGroebnerBasis::specialize(*b, extra).error(),
            ParamGbError(param_gb_error::ValueCount{1, 2}));
  EXPECT_EQ(ParametricGroebnerBasis::vanishing_conditions(*b, zero), std::vector<P>{a0});
  EXPECT_EQ(ParametricGroebnerBasis::eliminate(*b, {}).generators.size(), 2u);
  EXPECT_TRUE(ParametricGroebnerBasis::contains(*b, b->generators[1]));
  // The zero polynomial belongs to the ideal.
  EXPECT_TRUE(ParametricGroebnerBasis::contains(*b, ParametricGbPoly{{}, 2, 1}));
}

TEST(ParametricBuchberger, EdgeCases) {
  using namespace param_gb_error;
  EXPECT_EQ(parametric::buchberger({}, MonomialOrder::Lex).error(), ParamGbError(NoGenerators{}));
  auto mixed = parametric::buchberger(
      {gen({{1, {1}, {0}}}, 1, 1), gen({{1, {1}, {0}}}, 1, 1), gen({{1, {1, 0}, {0, 0}}}, 2, 2)},
      MonomialOrder::Lex);
  // The first two generators agree on one variable and one parameter; the third, with two of each,
  // is reported against that shape.
  EXPECT_EQ(mixed.error(), ParamGbError(ShapeMismatch{1, 1, 2, 2}));
  // A list holding only zero polynomials succeeds with an empty basis, whereas an empty list is an
  // error.
  auto zeros = parametric::buchberger({ParametricGbPoly{{}, 1, 1}}, MonomialOrder::Lex);
  ASSERT_TRUE(zeros);
  EXPECT_TRUE(zeros->generators.empty() && zeros->conditions.empty());
  // The constant a: the unit ideal where a ≠ 0.
  auto unit = parametric::buchberger({gen({{1, {0}, {1}}}, 1, 1)}, MonomialOrder::Lex);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->conditions, std::vector<P>{a0});
  ASSERT_EQ(unit->generators.size(), 1u);
  EXPECT_TRUE(F::is_one(unit->generators[0].terms.at({0})));
  // Rational coefficients: no conditions and the rational basis, in its order.
  const std::vector<GbPoly> flat = {
      GbPoly::add(GbPoly::from_term({2, 0}, q(1)), GbPoly::from_term({0, 1}, q(-1))),
      GbPoly::add(GbPoly::from_term({1, 0}, q(1)), GbPoly::from_term({0, 1}, q(-1)))};
  std::vector<ParametricGbPoly> lifted;
  // With zero parameters the coefficients are plain rationals, so the result can be compared with
  // the ordinary Buchberger basis generator by generator.
  for (const GbPoly& g : flat) lifted.push_back(*ParametricGbPoly::from_flat(g, 2, 0));
  auto r = parametric::buchberger(lifted, MonomialOrder::Lex);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->conditions.empty());
  const auto want = buchberger::groebner_basis(flat, MonomialOrder::Lex);
  ASSERT_EQ(r->generators.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(*ParametricGbPoly::specialize(r->generators[i], {}), want[i]);
  // A leading coefficient 2·a records a; an input denominator a − b off the
  // leading term still records a − b.
  auto two_a =
      parametric::buchberger({gen({{2, {1}, {1}}, {1, {0}, {0}}}, 1, 1)}, MonomialOrder::Lex);
  // The condition is stored without its integer factor: 2·a is recorded as a.
  EXPECT_EQ(two_a->conditions, std::vector<P>{a0});
  ParametricGbPoly with_den = gen({{1, {1}, {0, 0}}}, 1, 2);
  // gen accepts only integer coefficients and polynomial entries, so the fraction 1/(a − b) is
  // placed in the constant term directly.
  with_den.terms.emplace(Exponents{0}, F{k(1, 2), pp({{1, {1, 0}}, {-1, {0, 1}}}, 2)});
  auto den = parametric::buchberger({with_den}, MonomialOrder::Lex);
  EXPECT_EQ(den->conditions, std::vector<P>{pp({{1, {1, 0}}, {-1, {0, 1}}}, 2)});
}

TEST(ParametricBasis, FlatSplitAndWidth) {
  // x·a + 2·x·b − 3 over [x] and [a, b].
  GbPoly flat;
  flat.n_vars = 3;
  flat = GbPoly::add(flat, GbPoly::from_term({1, 1, 0}, q(1)));
  flat = GbPoly::add(flat, GbPoly::from_term({1, 0, 1}, q(2)));
  flat = GbPoly::add(flat, GbPoly::from_term({0, 0, 0}, q(-3)));
  auto p = ParametricGbPoly::from_flat(flat, 1, 2);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->terms.size(), 2u);
  // x·a and 2·x·b share the ring exponent 1, so they are gathered into the single coefficient a +
  // 2·b, and three flat terms become two.
  EXPECT_EQ(p->terms.at({1}), F::from_poly(pp({{1, {1, 0}}, {2, {0, 1}}}, 2)));
  EXPECT_EQ(p->terms.at({0}), F::from_rational(q(-3), 2));
  // The flat polynomial has three variables, which one ring variable plus one parameter do not
  // cover.
  EXPECT_FALSE(ParametricGbPoly::from_flat(flat, 1, 1));
}

TEST(ParamExpr, ConversionsTable) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const std::vector<ExprId> xy = {x, y};
  // The symbols are x and y whatever n is, so n = 3 reaches an exponent with no symbol, and that
  // conversion must fail.
  auto conv = [&](std::initializer_list<std::pair<long, Exponents>> rows, std::uint64_t n) {
    return sparse_poly_to_expr(pp(rows, n).terms, xy, pool);
  };
  EXPECT_EQ(conv({}, 2), pool.integer(0));
  // A coefficient of 1 and zero exponents leave no trace, so the result is x itself and not a
  // product; a constant 1 is still written.
  EXPECT_EQ(conv({{1, {1, 0}}}, 2), x);
  EXPECT_EQ(conv({{3, {2, 1}}}, 2), pool.mul({pool.integer(3), pool.pow(x, pool.integer(2)), y}));
  EXPECT_EQ(conv({{1, {0, 0}}}, 2), pool.integer(1));
  EXPECT_EQ(conv({{-1, {1}}}, 1), pool.mul({pool.integer(-1), x}));
  EXPECT_FALSE(conv({{1, {0, 0, 1}}}, 3));
  EXPECT_EQ(conv({{1, {1, 0}}, {1, {0, 1}}}, 2), pool.add({x, y}));
  const std::vector<ExprId> ps = {x};
  const ExprId inv = pool.integer(-1);
  EXPECT_EQ(bindings::param_coeff_to_expr(F{a0, k(1)}, ps, pool), x);
  // A denominator of 1 disappears, but a numerator of 1 stays as an explicit factor: 1·x^-1.
  EXPECT_EQ(bindings::param_coeff_to_expr(F{k(1), a0}, ps, pool),
            pool.mul({pool.integer(1), pool.pow(x, inv)}));
  EXPECT_EQ(bindings::param_coeff_to_expr(F{a0, k(2)}, ps, pool),
            pool.mul({x, pool.pow(pool.integer(2), inv)}));
  EXPECT_TRUE(parametric::coeff_is_constant(F{k(3), k(2)}));
  EXPECT_TRUE(parametric::coeff_is_constant(F{k(0), k(5)}));
  EXPECT_FALSE(parametric::coeff_is_constant(F{a0, k(1)}));
  // The denominator counts as well: 1/(p0 + 1) is not constant although its numerator is.
  EXPECT_FALSE(parametric::coeff_is_constant(F{k(1), pp({{1, {1}}, {1, {0}}})}));
  // The pair need not be in canonical form: 6/−4 is reduced to −3/2 here.
  EXPECT_EQ(parametric::coeff_constant_value(F{k(6), k(-4)}), q(-3, 2));
  EXPECT_EQ(parametric::coeff_constant_value(F{k(0), k(7)}), q(0));
  EXPECT_FALSE(parametric::coeff_constant_value(F{a0, k(1)}));
  EXPECT_FALSE(parametric::coeff_constant_value(F{P::add(a0, k(2)), k(1)}));
}

}  // namespace
