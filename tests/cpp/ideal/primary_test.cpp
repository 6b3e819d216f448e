// The ideal operations below the decompositions: the auxiliary-slot
// eliminations, containment, factor lists, the monomial splitting and the
// refusal record.
#include "core/ideal/primary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/flint/poly.hpp"
#include "core/poly/groebner/groebner.hpp"

using namespace vortanix;

namespace {

constexpr MonomialOrder kLex = MonomialOrder::Lex;

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

GbPoly poly(std::initializer_list<std::pair<long, Exponents>> rows, std::uint64_t n = 2) {
  GbPoly p = GbPoly::constant(BigRat(), n);
  for (const auto& [c, e] : rows) p = GbPoly::add(p, GbPoly::from_term(e, q(c)));
  p.n_vars = n;
  return p;
}

GroebnerBasis basis(std::vector<GbPoly> g) {
  return GroebnerBasis{buchberger::groebner_basis(std::move(g), kLex), kLex};
}

// Equal ideals: the same reduced basis up to order.
bool same_ideal(const GroebnerBasis& a, const GroebnerBasis& b) {
  return primary::ideals_equal(a, b) && primary::ideals_equal(b, a);
}

const GbPoly X = poly({{1, {1, 0}}});
const GbPoly Y = poly({{1, {0, 1}}});

TEST(IdealOps, IntersectionAndSaturation) {
  EXPECT_TRUE(same_ideal(primary::intersect(std::vector{X}, std::vector{Y}, kLex),
                         basis({poly({{1, {1, 1}}})})));
  EXPECT_TRUE(same_ideal(primary::intersect(std::vector{X}, std::vector{X}, kLex), basis({X})));
  const std::vector<GbPoly> i = {poly({{1, {1, 1}}}), poly({{1, {2, 0}}})};
  EXPECT_TRUE(primary::is_unit_ideal(primary::saturate(i, 2, 0, kLex).generators));
  EXPECT_TRUE(same_ideal(primary::saturate(i, 2, 1, kLex), basis({X})));
  // (x² − 1)·(y) ∩ (x − 1): every element lies in both, and x·y − y lies in neither alone.
  const auto k = primary::intersect(std::vector{poly({{1, {2, 0}}, {-1, {0, 0}}}), Y},
                                    std::vector{poly({{1, {1, 0}}, {-1, {0, 0}}})}, kLex);
  EXPECT_TRUE(primary::contained(k, basis({poly({{1, {2, 0}}, {-1, {0, 0}}}), Y})));
  EXPECT_TRUE(primary::contained(k, basis({poly({{1, {1, 0}}, {-1, {0, 0}}})})));
  EXPECT_TRUE(groebner::contains(k, poly({{1, {1, 1}}, {-1, {0, 1}}})));
  EXPECT_FALSE(groebner::contains(k, Y));
}

TEST(IdealOps, PredicatesAndMonomials) {
  EXPECT_TRUE(primary::is_unit_ideal(std::vector{X, poly({{3, {0, 0}}})}));
  EXPECT_FALSE(primary::is_unit_ideal(std::vector{poly({{1, {1, 0}}, {3, {0, 0}}})}));
  EXPECT_FALSE(primary::is_unit_ideal(std::vector<GbPoly>{}));
  EXPECT_TRUE(primary::ideals_equal(GroebnerBasis{}, GroebnerBasis{}));
  EXPECT_FALSE(primary::ideals_equal(basis({X}), basis({X, Y})));
  EXPECT_FALSE(primary::ideals_equal(basis({X, Y}), basis({X})));
  auto m = primary::monomial_generators(std::vector{poly({{1, {2, 1}}}), poly({{1, {0, 3}}})});
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::vector<Exponents>{{2, 1}, {0, 3}}));
  EXPECT_FALSE(primary::monomial_generators(std::vector{poly({{1, {1, 0}}, {1, {0, 1}}})}));
  EXPECT_FALSE(primary::monomial_generators(std::vector{GbPoly::constant(BigRat(), 2)}));
  EXPECT_EQ(primary::power(X, 0), GbPoly::constant(q(1), 2));
  EXPECT_EQ(primary::permute_slots(poly({{1, {2, 1}}}), std::vector<std::uint64_t>{1, 0}),
            poly({{1, {1, 2}}}));
}

TEST(IdealOps, IntegerModels) {
  struct Case {
    std::vector<BigRat> in;
    std::vector<long> want;  // empty: none
  } cases[] = {
      {{q(1, 2), q(0), q(3, 4), q(0)}, {2, 0, 3}},
      {{q(0), q(0)}, {}},
      {{q(-6), q(-4)}, {-3, -2}},
  };
  for (const auto& c : cases) {
    auto f = primary::integer_model(c.in);
    ASSERT_EQ(f.has_value(), !c.want.empty());
    if (f) {
      std::vector<long> got;
      for (auto v : f->coefficients_i64()) got.push_back(static_cast<long>(v));
      EXPECT_EQ(got, c.want);
    }
  }
}

// The product of the factors raised to their multiplicities is the input up
// to a constant; every factor is monic.
void expect_factors_back(const GbPoly& p, const primary::FactorList& f) {
  GbPoly prod = GbPoly::constant(q(1), p.n_vars);
  for (const auto& [g, e] : f) {
    EXPECT_EQ(*GbPoly::leading_coefficient(g, kLex), q(1));
    prod = GbPoly::mul(prod, primary::power(g, static_cast<std::uint32_t>(e)));
  }
  EXPECT_EQ(GbPoly::monic(prod, kLex), GbPoly::monic(p, kLex));
}

TEST(IdealOps, Factorisations) {
  const GbPoly two_x2 = poly({{2, {2}}, {-2, {0}}}, 1);
  auto f = primary::factor_principal(two_x2, kLex);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 2u);
  expect_factors_back(two_x2, *f);
  EXPECT_TRUE(primary::factor_principal(poly({{5, {0}}}, 1), kLex)->empty());
  EXPECT_FALSE(primary::factor_principal(GbPoly::constant(BigRat(), 1), kLex));
  // x²y − y³ = y (x − y)(x + y).
  const GbPoly mixed = poly({{1, {2, 1}}, {-1, {0, 3}}});
  auto g = primary::factor_principal(mixed, kLex);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size(), 3u);
  expect_factors_back(mixed, *g);

  const GbPoly sq =
      GbPoly::mul(poly({{1, {2, 0}}, {-1, {0, 0}}}), poly({{1, {2, 0}}, {-1, {0, 0}}}));
  auto e = primary::factor_eliminant(sq, 0, 2);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->size(), 2u);
  for (const auto& [h, m] : *e) EXPECT_EQ(m, 2u);
  expect_factors_back(sq, *e);
  auto bad = primary::factor_eliminant(poly({{1, {1, 1}}}), 0, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "internal: expected a univariate polynomial in the requested variable");
}

TEST(IdealOps, CertifiedRadicals) {
  struct Case {
    std::vector<GbPoly> in;
    std::vector<GbPoly> want;
  } cases[] = {
      {{poly({{1, {2, 1}}}), poly({{1, {1, 3}}})}, {poly({{1, {1, 1}}})}},
      {{poly({{1, {3, 0}}}), poly({{1, {0, 2}}})}, {X, Y}},
      {{poly({{1, {1, 0}}, {-1, {0, 1}}}), poly({{1, {0, 2}}, {-2, {0, 1}}, {1, {0, 0}}})},
       {poly({{1, {1, 0}}, {-1, {0, 0}}}), poly({{1, {0, 1}}, {-1, {0, 0}}})}},
      {{poly({{2, {3, 0}}, {-2, {1, 0}}})}, {poly({{1, {3, 0}}, {-1, {1, 0}}})}},
  };
  for (const auto& c : cases) {
    auto r = primary::certified_radical(basis(c.in), kLex);
    ASSERT_TRUE(r);
    EXPECT_TRUE(same_ideal(*r, basis(c.want)));
  }
  EXPECT_FALSE(primary::certified_radical(
      basis({poly({{1, {2, 0}}}), poly({{1, {1, 1}}, {-1, {1, 0}}})}), kLex));
  const GroebnerBasis zero{{GbPoly::constant(BigRat(), 2)}, kLex};
  EXPECT_EQ(primary::certified_radical(zero, kLex)->generators, zero.generators);
}

TEST(IdealOps, MonomialComponentsStopAtTheCeiling) {
  // Π (x_i·y_i) for k pairs has 2^k irreducible components.
  auto products = [](std::uint64_t k) {
    std::vector<Exponents> g;
    for (std::uint64_t i = 0; i < k; ++i) {
      Exponents e(2 * k, 0);
      e[i] = e[k + i] = 1;
      g.push_back(e);
    }
    return g;
  };
  std::vector<std::vector<Exponents>> out;
  EXPECT_TRUE(primary::monomial_components(products(8), 16, out));
  EXPECT_EQ(out.size(), 256u);
  out.clear();
  EXPECT_FALSE(primary::monomial_components(products(9), 18, out));
  // (x², x·y): the pure-power branch comes first.
  out.clear();
  ASSERT_TRUE(primary::monomial_components({{2, 0}, {1, 1}}, 2, out));
  EXPECT_EQ(out, (std::vector<std::vector<Exponents>>{{{1, 0}}, {{0, 1}, {2, 0}}}));
}

// A refusal is the text variant naming the refused operation, reported with
// the refusal's code; other errors keep their own.
TEST(IdealOps, RefusalTravelsInTheError) {
  auto r = primary::primary_decomposition({poly({{1, {1, 1}}, {-1, {1, 0}}}), poly({{1, {2, 0}}})},
                                          kLex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-IDEAL-004");
  const auto* other = r.error().get_if<ideal_error::Other>();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->refused, ideal::RefusedOperation::PrimaryDecomposition);
  EXPECT_EQ(error_report(r.error()).code, "E-IDEAL-006");
  EXPECT_EQ(error_report(r.error()).message, other->text);
  auto empty = primary::primary_decomposition({}, kLex);
  ASSERT_FALSE(empty);
  EXPECT_EQ(error_report(empty.error()).code, "E-IDEAL-001");
  auto mismatch = primary::radical({poly({{1, {1, 0}}}), poly({{1, {1, 0, 0}}}, 3)}, kLex);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code(), "E-IDEAL-002");
}

}  // namespace
