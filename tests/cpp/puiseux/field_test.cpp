// Over number fields: the bivariate transforms, norms, factoring, primitive
// elements and both field recursions. Factorisations are multiplied back,
// norms compared with the determinant of multiplication, and extension data
// substituted into the minimal polynomials they must satisfy.
#include <gtest/gtest.h>

#include "core/poly/puiseux/internal.hpp"
#include "puiseux/support.hpp"

namespace vortanix::puiseux {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// Coefficients are listed from the constant term up, so the modulus is t^2 − 2 and t in a printed
// element is a square root of 2.
const NumberField kSqrt2(L({-2, 0, 1}));
// The modulus is t itself, so every element reduces to a rational and the field routines can be
// run over Q.
const NumberField kQ(L({0, 1}));

// An empty element {} stands for zero, and the constant term comes first: kp({L({-2}), {},
// L({1})}) is x^2 − 2.
KPoly kp(std::initializer_list<FieldElem> c) { return KPoly{std::vector<FieldElem>(c)}; }
std::string show_kpoly(const KPoly& p) {
  std::string s = "[";
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) s += (i ? ", " : "") + show_elem(p.coeffs[i]);
  return s + "]";
}
// Entries come in the map's own order, x exponent first and y exponent second, each followed by a
// space. That is why the expected strings end in a blank. A zero coefficient left in the map would
// be printed too, so these strings also check that cancelled terms are gone.
std::string show_map(const FieldBivariate& g) {
  std::string s;
  for (const auto& [k, v] : g)
    s += "(" + k.x_exp.to_string() + "," + std::to_string(k.y_exp) + ")->" + show_elem(v) + " ";
  return s;
}
// The order is kept, so a comparison with elems fixes the order of the roots as well as their
// values.
Strings elems(const std::vector<FieldElem>& v) {
  Strings out;
  for (const auto& e : v) out.push_back(show_elem(e));
  return out;
}
// Each row is an x exponent, a y exponent and a rational coefficient: {{0, 2, 1}, {1, 0, -1}} is
// y^2 − x. Entries are assigned, not added, so a repeated pair of exponents would keep its last
// value only.
FieldBivariate lift(const NumberField& k, std::initializer_list<Row> rows) {
  FieldBivariate g;
  for (const Row& r : rows) g[BiKey{q(long(r.x)), r.y}] = k.from_rational(q(r.n, r.d));
  return g;
}

TEST(PuiseuxFieldTransforms, Table) {
  // x becomes x + t in x^2·y, which gives x^2·y + 2t·x·y + t^2·y, and t^2 reduces to 2.
  EXPECT_EQ(show_map(shift_x_into_field(kSqrt2, poly({{2, 1, 1}}), L({0, 1}))),
            "(0,1)->2 (1,1)->2*t (2,1)->1 ");
  EXPECT_EQ(show_map(shift_x_into_field(kSqrt2, {}, L({0, 1}))), "");
  // The two terms 1·xy and −1·xy cancel, and the result must hold no entry with a zero
  // coefficient.
  EXPECT_EQ(show_map(shift_x_into_field(kSqrt2, poly({{1, 1, 1}, {1, 1, -1}}), L({0, 1}))), "");
  const FieldBivariate g = lift(kSqrt2, {{0, 2, 1}, {1, 0, -1}});
  EXPECT_EQ(show_map(shift_y_in_field(kSqrt2, g, {})), show_map(g));
  // From here g = y^2 − x. Replacing y by y + t gives y^2 + 2t·y + 2 − x, while the empty (zero)
  // shift above leaves g as it is.
  EXPECT_EQ(show_map(shift_y_in_field(kSqrt2, g, L({0, 1}))),
            "(0,0)->2 (0,1)->2*t (0,2)->1 (1,0)->-1 ");
  // With slope 1/2 and root 1, y is replaced by x^(1/2)·(1 + y). Then y^2 − x becomes x·(1 + 2y +
  // y^2) − x = x·(2y + y^2), and the common factor x is divided out, which leaves exponent 0 in x.
  EXPECT_EQ(show_map(substitute_slope(kSqrt2, g, q(1, 2), L({1}))), "(0,1)->2 (0,2)->1 ");
  // The least x exponent, 3/2, is subtracted from both keys in place, so 3/2 becomes 0 and 5/2
  // becomes 1.
  FieldBivariate h{{{q(3, 2), 1}, L({1})}, {{q(5, 2), 0}, L({0, 1})}};
  drop_least_x_power(h);
  EXPECT_EQ(show_map(h), "(0,1)->1 (1,0)->t ");
  // The zero element to the power 0 is 1. The next line is (1 + t)^3 = 1 + 3t + 3t^2 + t^3 = 7 +
  // 5t, since t^2 = 2 and t^3 = 2t.
  EXPECT_EQ(show_elem(field_pow(kSqrt2, {}, 0)), "1");
  EXPECT_EQ(show_elem(field_pow(kSqrt2, L({1, 1}), 3)), "5*t+7");
  // Degrees 1 and 2 are absent from the map and are filled with zeros; the coefficient t^2 is
  // printed reduced, as 2.
  EXPECT_EQ(show_kpoly(dense_from_degree_map(kSqrt2, {{0, L({1})}, {3, L({0, 0, 1})}})),
            "[1, 0, 0, 2]");
  // Into Q(√2, √3) = Q[z]/(z^4 − 10z^2 + 1), √2 = (z^3 − 9z)/2; t^2 − 2 maps to 0.
  const NumberField k4(L({1, 0, -10, 0, 1}));
  // The first coefficient is deliberately unreduced: it is zero only once t is replaced by its
  // image, and its key must then vanish from the result.
  const FieldBivariate in_k{{{q(0), 0}, L({-2, 0, 1})}, {{q(0), 1}, L({0, 1})}};
  EXPECT_EQ(show_map(embed_map_coefficients(k4, in_k, {q(0), q(-9, 2), q(0), q(1, 2)})),
            "(0,1)->1/2*t^3-9/2*t ");
}

TEST(PuiseuxNorm, AgainstTheDeterminantOfMultiplication) {
  // The norm multiplies the conjugates: (x − t)(x + t) = x^2 − 2. A polynomial with rational
  // coefficients is its own conjugate, so on the next line x^2 − 2 gives its square, x^4 − 4x^2 +
  // 4.
  EXPECT_EQ(show_rat_poly(*norm_poly(kSqrt2, kp({L({0, -1}), L({1})}))), "(-2, 0, 1)");
  EXPECT_EQ(show_rat_poly(*norm_poly(kSqrt2, kp({L({-2}), {}, L({1})}))), "(4, 0, -4, 0, 1)");
  // N(g)(x0) = norm of the element g(x0), at points beyond the interpolation nodes.
  const NumberField k3(L({-2, 0, 0, 1}));
  const KPoly g = kp({L({1, 2, -1}), L({0, 1}), L({3, 0, 1, 0}), L({-1, 1})});
  const RatPoly n = *norm_poly(k3, g);
  for (long x0 : {-3, 5, 17, 40}) {
    // v collects g(x0) term by term while p runs through the powers of x0. All of it happens in
    // k3, so k3.norm(v) is reached without using norm_poly.
    FieldElem v;
    FieldElem p = L({1});
    for (const FieldElem& c : g.coeffs) {
      v = k3.add(v, k3.mul(c, p));
      p = k3.mul(p, L({x0}));
    }
    BigRat nx;
    // Horner's rule from the leading coefficient down; counting i from n.size() to 1 keeps the
    // unsigned index from passing below zero.
    for (std::size_t i = n.size(); i > 0; --i) nx = nx * q(x0) + n[i - 1];
    EXPECT_EQ(nx, k3.norm(v)) << x0;
  }
  // A dividend of smaller degree than the divisor is its own remainder, but its trailing zero
  // coefficient is removed.
  EXPECT_EQ(show_rat_poly(rat_poly_rem(L({1, 2, 0}), L({0, 0, 0, 1}))), "(1, 2)");
}

TEST(PuiseuxTaylorShift, AgainstEvaluation) {
  // (x + t)^2 = x^2 + 2t·x + 2.
  EXPECT_EQ(show_kpoly(taylor_shift_in_field(kSqrt2, kp({{}, {}, L({1})}), L({0, 1}))),
            "[2, 2*t, 1]");
  EXPECT_EQ(show_kpoly(taylor_shift_in_field(kSqrt2, kp({}), L({0, 1}))), "[]");
  // f(x + c) at x0 equals f at x0 + c, for points x0 of the field.
  const NumberField k3(L({-2, 0, 0, 1}));
  const KPoly f = kp({L({1, 2, -1}), L({0, 1}), L({3, 0, 1}), {}, L({-1, 1})});
  const FieldElem c{q(1, 2), q(-1), q(2)};
  const KPoly g = taylor_shift_in_field(k3, f, c);
  // Horner's rule with every step in k3; an empty polynomial evaluates to the empty element, which
  // is zero.
  const auto eval = [&](const KPoly& p, const FieldElem& x) {
    FieldElem acc;
    for (std::size_t i = p.coeffs.size(); i > 0; --i) acc = k3.add(k3.mul(acc, x), p.coeffs[i - 1]);
    return acc;
  };
  for (const FieldElem& x0 : {L({0}), L({3}), FieldElem{q(0), q(1, 3), q(-5)}})
    EXPECT_EQ(eval(g, x0), eval(f, k3.add(x0, c))) << show_elem(x0);
}

// For numerators that do not fit a long. The text must be a plain decimal integer, because the
// parsed value is dereferenced at once.
BigRat big(const char* n, long d) { return BigRat(*BigInt::parse(n), BigInt(d)); }

// The product of (x − root) over the roots and of the factors equals monic f.
void expect_multiplies_back(const NumberField& k, const KPoly& f, const FieldFactorization& r) {
  // The product starts from 1 and takes in monic pieces, so it is compared with f divided by its
  // leading coefficient. Since factor_in_field lists a repeated root once, as for x^4 − x^3 in the
  // Cases test, f must be squarefree and nonzero here.
  KPoly prod{{k.from_int(1)}};
  for (const FieldElem& c : r.roots) prod = KPoly::mul(k, prod, kp({k.negate(c), k.from_int(1)}));
  for (const FieldFactor& h : r.factors) {
    EXPECT_EQ(KPoly::degree(h.factor), static_cast<std::int64_t>(h.degree));
    prod = KPoly::mul(k, prod, h.factor);
  }
  EXPECT_TRUE(KPoly::eq(prod, *KPoly::monic(k, f))) << show_kpoly(prod);
}

TEST(PuiseuxFactorInField, Cases) {
  // x^2 − 2 over Q(√2): shifts 0 and 1 have square norms, shift 2 wins.
  auto r = *factor_in_field(kSqrt2, kp({L({-2}), {}, L({1})}));
  EXPECT_EQ(elems(r.roots), (Strings{"t", "-t"}));
  EXPECT_TRUE(r.factors.empty());
  // x^4 − x^3 has 0 as a triple root, yet it is reported once: multiplicities are not part of the
  // result.
  r = *factor_in_field(kQ, kp({{}, {}, {}, L({-1}), L({1})}));
  EXPECT_EQ(elems(r.roots), (Strings{"0", "1"}));
  r = *factor_in_field(kQ, kp({L({1}), {}, L({1})}));
  EXPECT_TRUE(r.roots.empty());
  ASSERT_EQ(r.factors.size(), 1u);
  EXPECT_EQ(show_kpoly(r.factors[0].factor), "[1, 0, 1]");
  // The zero polynomial and, below, a nonzero constant both succeed with nothing found; neither is
  // an error.
  r = *factor_in_field(kSqrt2, kp({}));
  EXPECT_TRUE(r.roots.empty() && r.factors.empty());
  r = *factor_in_field(kSqrt2, kp({L({3})}));
  EXPECT_TRUE(r.roots.empty() && r.factors.empty());
  // The leading coefficient 5t is neither 1 nor rational, and the root 0 must still come out.
  r = *factor_in_field(kSqrt2, kp({{}, L({0, 5})}));
  EXPECT_EQ(elems(r.roots), (Strings{"0"}));
}

TEST(PuiseuxFactorInField, MultipliesBack) {
  // m is the modulus, constant term first, and the product of parts is what gets factored. The
  // last two numbers count the linear factors, returned as roots, and the factors of higher
  // degree.
  struct Case {
    RatPoly m;
    std::vector<KPoly> parts;
    std::size_t roots, factors;
  };
  // The counts follow from how each part splits. In the second case x^3 − 2 gives the root t and a
  // quadratic, and x + 1 gives −1, hence 2 and 1. In the case with four parts x^2 − 2 gives two
  // roots and x^6 − 2 gives x^3 − √2 and x^3 + √2; with x^3 − 2 and x^5 − x − 1 that makes 2 and
  // 4.
  const std::vector<Case> cases = {
      // (x^2 − 3)(x − √2)(x^2 + √2·x + 1) over Q(√2)
      {L({-2, 0, 1}),
       {kp({L({-3}), {}, L({1})}), kp({L({0, -1}), L({1})}), kp({L({1}), L({0, 1}), L({1})})},
       1,
       2},
      // (x^3 − 2)(x + 1) over Q(2^(1/3)): one root of x^3 − 2 lies in the field
      {L({-2, 0, 0, 1}), {kp({L({-2}), {}, {}, L({1})}), kp({L({1}), L({1})})}, 2, 1},
      // x^4 − 10x^2 + 1 over Q(√2) splits into two quadratics
      {L({-2, 0, 1}), {kp({L({1}), {}, L({-10}), {}, L({1})})}, 0, 2},
      // (x^2 − 5)(x^2 − t·x + 7) over Q(i·√?) with m = t^2 + 3
      {L({3, 0, 1}), {kp({L({-5}), {}, L({1})}), kp({L({7}), L({0, -1}), L({1})})}, 0, 2},
      // Coefficients past one word prime over Q(√2, √3), with a root in the field.
      {L({1, 0, -10, 0, 1}),
       {kp({FieldElem{big("-100000000000000000000", 3), q(0), q(0), q(5)},
            FieldElem{big("1000000000000000000000000000000", 7), q(3)}, L({1})}),
        kp({L({1}), L({0, 1}), {}, L({1})}), kp({FieldElem{big("99999999999999999989", 13)}, L({1})})},
       1,
       2},
      // A modulus that is not monic: 2t^2 − 3.
      {L({-3, 0, 2}), {kp({L({0, -1}), L({1})}), kp({L({1}), L({0, 1}), L({1})})}, 1, 1},
      // Rational factors over Q(√2, √3): those of degree prime to 4 stay whole,
      // x^2 − 2 and x^6 − 2 (of even degree) split.
      {L({1, 0, -10, 0, 1}),
       {kp({L({-2}), {}, {}, L({1})}), kp({L({-1}), L({-1}), {}, {}, {}, L({1})}),
        kp({L({-2}), {}, L({1})}), kp({L({-2}), {}, {}, {}, {}, {}, L({1})})},
       2,
       4},
      // x^4 + 1 of degree 4 splits over Q(√2), x^3 − 3 stays whole, and the
      // lone irreducible x^5 − 3 over Q(2^(1/3)) too.
      {L({-2, 0, 1}), {kp({L({1}), {}, {}, {}, L({1})}), kp({L({-3}), {}, {}, L({1})})}, 0, 3},
      {L({-2, 0, 0, 1}), {kp({L({-3}), {}, {}, {}, {}, L({1})})}, 0, 1},
  };
  for (const Case& c : cases) {
    const NumberField k(c.m);
    KPoly f{{k.from_int(1)}};
    for (const KPoly& p : c.parts) f = KPoly::mul(k, f, p);
    const auto r = factor_in_field(k, f);
    // The test has to stop here on failure, since r is dereferenced below.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->roots.size(), c.roots) << show_kpoly(f);
    EXPECT_EQ(r->factors.size(), c.factors) << show_kpoly(f);
    expect_multiplies_back(k, f, *r);
  }
}

// Each rational coefficient becomes a constant of k, so that both arguments of field_gcd are
// polynomials over the same field.
KPoly lift_rational(const NumberField& k, const RatPoly& r) {
  KPoly out;
  for (const BigRat& c : r) out.coeffs.push_back(k.from_rational(c));
  return out;
}

// The modular gcd against Euclid over K, on factors whose coefficients need
// one word prime and several; a wrong degree is refused, not guessed.
TEST(PuiseuxFieldGcdModular, AgreesWithEuclid) {
  const NumberField k4(L({1, 0, -10, 0, 1}));
  struct Case {
    // Held by reference, so a case may only name a field that outlives the table: kSqrt2, or k4
    // declared above it.
    const NumberField& k;
    KPoly h, cofactor;
  };
  const std::vector<Case> cases = {
      {kSqrt2, kp({L({0, -1}), L({1})}), kp({L({3}), {}, L({1})})},
      {k4,
       kp({FieldElem{big("-100000000000000000000", 3), q(0), q(0), q(5)},
           FieldElem{big("1000000000000000000000000000000", 7), q(3)}, L({1})}),
       kp({L({1}), L({0, 1}), {}, L({1})})},
      {kSqrt2, kp({FieldElem{q(0), big("-3486784401", 11)}, {}, L({1})}),
       kp({L({1}), L({0, 1}), L({1})})},
  };
  for (const Case& c : cases) {
    // h divides its own norm r over K, so gcd(a, r) is h as long as the cofactor shares no root
    // with r. In the first case h = x − t, r = x^2 − 2 and the cofactor is x^2 + 3, which leaves x
    // − t.
    const KPoly a = KPoly::mul(c.k, c.h, c.cofactor);
    const RatPoly r = *norm_poly(c.k, c.h);
    const auto d = static_cast<std::size_t>(KPoly::degree(c.h));
    const auto got = detail::field_gcd_modular(c.k, a, r, d);
    ASSERT_TRUE(got.has_value()) << show_kpoly(c.h);
    // Euclid's algorithm over K works out the same gcd by another route. Every h in the table is
    // monic, so the results can be compared directly, without scaling.
    const auto euclid = detail::field_gcd(c.k, a, lift_rational(c.k, r));
    ASSERT_TRUE(euclid.has_value());
    EXPECT_TRUE(KPoly::eq(got->gcd, *euclid)) << show_kpoly(got->gcd);
    EXPECT_TRUE(KPoly::eq(got->gcd, c.h)) << show_kpoly(got->gcd);
    EXPECT_TRUE(KPoly::eq(got->quotient, c.cofactor)) << show_kpoly(got->quotient);
    // d is the degree the caller expects of the gcd. With one too many, or one too few below, the
    // call must return no value.
    EXPECT_FALSE(detail::field_gcd_modular(c.k, a, r, d + 1).has_value());
    // Linear h are left out, because d − 1 would then ask for a constant gcd.
    if (d > 1) {
      EXPECT_FALSE(detail::field_gcd_modular(c.k, a, r, d - 1).has_value());
    }
  }
}

TEST(PuiseuxRootsInField, Cases) {
  // For the zero polynomial the answer is no roots and none missed, rather than an error.
  auto r = *roots_in_field(kSqrt2, kp({}));
  EXPECT_TRUE(r.roots.empty());
  EXPECT_EQ(r.missed, 0u);
  r = *roots_in_field(kSqrt2, kp({L({4})}));
  EXPECT_TRUE(r.roots.empty());
  // y^3 − 2y^2 = y^2·(y − 2). The double root 0 is listed once, and its second occurrence does not
  // count as missed.
  r = *roots_in_field(kSqrt2, kp({{}, {}, L({-2}), L({1})}));
  EXPECT_EQ(elems(r.roots), (Strings{"0", "2"}));
  EXPECT_EQ(r.missed, 0u);
  // The norm (y^2 − 2)^2 is not made squarefree: ±t are counted, not found.
  r = *roots_in_field(kSqrt2, kp({L({-2}), {}, L({1})}));
  EXPECT_TRUE(r.roots.empty());
  EXPECT_EQ(r.missed, 2u);
  // y^2 − 3 has no root in Q(√2), so both of its roots are counted as missed.
  r = *roots_in_field(kSqrt2, kp({L({-3}), {}, L({1})}));
  EXPECT_TRUE(r.roots.empty());
  EXPECT_EQ(r.missed, 2u);
  // y^2 − 2t·y + 2 − 3 = (y − t)^2 − 3 ... roots t ± √3 outside; y − (t + 1) inside.
  r = *roots_in_field(
      kSqrt2, KPoly::mul(kSqrt2, kp({L({-1, -1}), L({1})}), kp({L({-1, 0}), L({0, -2}), L({1})})));
  EXPECT_EQ(elems(r.roots), (Strings{"t+1"}));
  EXPECT_EQ(r.missed, 2u);
}

TEST(PuiseuxPrimitiveExtension, Cases) {
  // y^2 − 3 over Q(√2) leads to Q(√2, √3).
  const KPoly y2m3 = kp({L({-3}), {}, L({1})});
  // The result has two layers: the outer one is dereferenced here, and the inner optional is empty
  // when no extension is returned.
  auto e = *primitive_extension(kSqrt2, y2m3);
  ASSERT_TRUE(e.has_value());
  // theta is the image of t and beta is the root of the given polynomial, both written in the
  // generator z of the new field. Here z = √2 + √3, theta = (z^3 − 9z)/2 = √2 and beta = (11z −
  // z^3)/2 = √3, so theta + beta = z.
  EXPECT_EQ(show_rat_poly(e->modulus), "(1, 0, -10, 0, 1)");
  EXPECT_EQ(show_rat_poly(e->theta), "(0, -9/2, 0, 1/2)");
  EXPECT_EQ(show_rat_poly(e->beta), "(0, 11/2, 0, -1/2)");
  e = *primitive_extension(kQ, kp({L({-2}), {}, L({1})}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(show_rat_poly(e->modulus), "(-2, 0, 1)");
  // In kQ the element t is zero, so its image is the empty polynomial and the root alone generates
  // the field.
  EXPECT_TRUE(e->theta.empty());
  EXPECT_EQ(show_rat_poly(e->beta), "(0, 1)");
  // y + 1 is linear and its root already lies in the field, so no extension is returned. Nor is
  // one for y^5 − 3 over a field of degree 4, where the result would have degree 20.
  EXPECT_FALSE(primitive_extension(kSqrt2, kp({L({1}), L({1})}))->has_value());
  const NumberField k4(L({-2, 0, 0, 0, 1}));
  EXPECT_FALSE(primitive_extension(k4, kp({L({-3}), {}, {}, {}, {}, L({1})}))->has_value());
}

TEST(PuiseuxPrimitiveExtension, ImagesSatisfyTheirMinimalPolynomials) {
  struct Case {
    RatPoly m;
    KPoly f;
  };
  const std::vector<Case> cases = {
      {L({-2, 0, 1}), kp({L({-3}), {}, L({1})})},
      {L({-2, 0, 1}), kp({L({-2}), {}, {}, L({1})})},
      {L({-2, 0, 1}), kp({L({0, -1}), {}, L({1})})},  // y^2 − √2
      {L({1, 0, 1}), kp({L({-2}), {}, {}, {}, L({1})})},
      {L({-2, 0, 0, 1}), kp({L({1}), L({1}), L({1})})},
  };
  for (const Case& c : cases) {
    const NumberField k(c.m);
    const auto e = primitive_extension(k, c.f);
    ASSERT_TRUE(e.has_value() && e->has_value()) << show_kpoly(c.f);
    const PrimitiveExtension& x = **e;
    // Degrees multiply, and each list has one coefficient more than its degree: y^3 − 2 over Q(√2)
    // must give a modulus of degree 2·3 = 6.
    EXPECT_EQ(x.modulus.size() - 1, (c.m.size() - 1) * (c.f.coeffs.size() - 1));
    // Within this loop the name hides the helper function big defined above.
    const NumberField big(x.modulus);
    // m(theta) = 0 is what makes sending t to theta a map of fields; without it the images of the
    // coefficients used below would mean nothing.
    EXPECT_TRUE(NumberField::is_zero(eval_in_field(big, c.m, x.theta)));
    FieldElem acc;
    // Horner's rule for f at beta, with each coefficient first carried into the larger field
    // through theta.
    for (std::size_t i = c.f.coeffs.size(); i > 0; --i)
      acc = big.add(big.mul(acc, x.beta), eval_in_field(big, c.f.coeffs[i - 1], x.theta));
    EXPECT_TRUE(NumberField::is_zero(acc)) << show_kpoly(c.f);
  }
}

TEST(PuiseuxRatSolve, Cases) {
  // The matrix is singular and the second equation reads 0 = 2, so there is no solution to return.
  EXPECT_FALSE(rat_solve({{q(1), q(0)}, {q(0), q(0)}}, {q(1), q(2)}, 2).has_value());
  const auto x = rat_solve({{q(1), q(0)}, {q(0), q(1)}}, {q(3, 2), q(-7)}, 2);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(*x, (std::vector<BigRat>{q(3, 2), q(-7)}));
  // 2a + b = 5, a − b = 1 → a = 2, b = 1 (columns are the unknowns' coefficients).
  EXPECT_EQ(*rat_solve({{q(2), q(1)}, {q(1), q(-1)}}, {q(5), q(1)}, 2),
            (std::vector<BigRat>{q(2), q(1)}));
}

// "exact" marks a branch that is complete as it stands, "cut" one that may go on. No terms at all,
// printed as "()", is the branch y = 0 as far as it is known.
std::string show_branch(const FieldBranch& b) {
  std::string s = "(";
  for (std::size_t i = 0; i < b.terms.size(); ++i)
    s += (i ? ", (" : "(") + b.terms[i].exp.to_string() + ", " + show_elem(b.terms[i].coeff) + ")";
  return s + (b.exact ? ") exact" : ") cut");
}

TEST(PuiseuxRecurseInField, Cases) {
  // The zero polynomial ends the recursion at once with one exact branch without terms, even with
  // a last argument other than 0.
  auto r = recurse_in_field(kSqrt2, {}, q(3), 7);
  ASSERT_EQ(r.branches.size(), 1u);
  EXPECT_EQ(show_branch(r.branches[0]), "() exact");
  // y^2 − x·y = y·(y − x), so the branches are y = 0 and y = x, and both end exactly.
  r = recurse_in_field(kSqrt2, lift(kSqrt2, {{0, 2, 1}, {1, 1, -1}}), q(5), 0);
  ASSERT_EQ(r.branches.size(), 2u);
  EXPECT_EQ(show_branch(r.branches[0]), "() exact");
  EXPECT_EQ(show_branch(r.branches[1]), "((1, 1)) exact");
  // y^2 = x^3 has the roots ±x^(3/2). The exponent 3/2 lies beyond the requested order 1, yet the
  // term stays in the result and the branch is marked cut; dropping such terms is left to
  // finish_expansion.
  r = recurse_in_field(kSqrt2, lift(kSqrt2, {{0, 2, 1}, {3, 0, -1}}), q(1), 0);
  ASSERT_EQ(r.branches.size(), 2u);
  EXPECT_EQ(show_branch(r.branches[0]), "((3/2, 1)) cut");
  EXPECT_EQ(show_branch(r.branches[1]), "((3/2, -1)) cut");
  // y + x has the branch y = −x, but with 49 as the last argument the recursion gives up before
  // finding a term: the branch comes back empty and cut instead of being lost.
  r = recurse_in_field(kSqrt2, lift(kSqrt2, {{0, 1, 1}, {1, 0, 1}}), q(3), 49);
  ASSERT_EQ(r.branches.size(), 1u);
  EXPECT_EQ(show_branch(r.branches[0]), "() cut");
  // y^2 − 3x^2 over Q(√2): the roots ±√3 are missed.
  r = recurse_in_field(kSqrt2, lift(kSqrt2, {{0, 2, 1}, {2, 0, -3}}), q(3), 0);
  EXPECT_TRUE(r.branches.empty());
  EXPECT_EQ(r.missed, 2u);
}

TEST(PuiseuxRecurseWithExtensions, Cases) {
  // y^2 = x gives ±x^(1/2). Only the exponent is checked, so the order of the two signs is left
  // open.
  auto r = recurse_with_extensions(kQ, lift(kQ, {{0, 2, 1}, {1, 0, -1}}), q(1), 0, 1);
  ASSERT_EQ(r.branches.size(), 2u);
  for (const auto& b : r.branches) {
    EXPECT_TRUE(b.exact);
    ASSERT_EQ(b.terms.size(), 1u);
    EXPECT_EQ(b.terms[0].exp, q(1, 2));
  }
  // Over Q, y^2 − 2x^2 has no rational branch. A single branch y = t·x with t^2 = 2 stands for
  // both conjugates ±√2·x, which is why its degree is 2 while the list has one entry.
  r = recurse_with_extensions(kQ, lift(kQ, {{0, 2, 1}, {2, 0, -2}}), q(3), 0, 1);
  ASSERT_EQ(r.branches.size(), 1u);
  EXPECT_EQ(show_rat_poly(r.branches[0].modulus), "(-2, 0, 1)");
  EXPECT_EQ(r.branches[0].degree, 2u);
  EXPECT_EQ(r.branches[0].terms[0], (FieldTerm{q(1), L({0, 1})}));
  EXPECT_TRUE(r.branches[0].exact);
  r = recurse_with_extensions(kSqrt2, lift(kSqrt2, {{0, 2, 1}, {1, 1, -1}}), q(5), 0, 2);
  ASSERT_EQ(r.branches.size(), 2u);
  EXPECT_TRUE(r.branches[0].terms.empty() && r.branches[0].exact);
  r = recurse_with_extensions(kSqrt2, {}, q(5), 3, 2);
  ASSERT_EQ(r.branches.size(), 1u);
  EXPECT_TRUE(r.branches[0].exact && r.branches[0].terms.empty());
  // The same cut as in the recursion without extensions: the branch survives, but it is not exact.
  r = recurse_with_extensions(kSqrt2, lift(kSqrt2, {{0, 1, 1}, {1, 0, 1}}), q(5), 49, 2);
  ASSERT_EQ(r.branches.size(), 1u);
  EXPECT_FALSE(r.branches[0].exact);
  // Over Q(2^(1/4)), y^5 − 3x^5 needs a field of degree 20 > 16: 5 missed.
  const NumberField k4(L({-2, 0, 0, 0, 1}));
  r = recurse_with_extensions(k4, lift(k4, {{0, 5, 1}, {5, 0, -3}}), q(3), 0, 4);
  EXPECT_TRUE(r.branches.empty());
  EXPECT_EQ(r.missed, 5u);
  // Two steps of extension: y^4 − 2x^2 → y^2 = ±√2·x, then y = ±√(√2)·x^(1/2) …
  r = recurse_with_extensions(kQ, lift(kQ, {{0, 4, 1}, {2, 0, -2}}), q(2), 0, 1);
  ASSERT_FALSE(r.branches.empty());
  // Branches may live in different fields, so each is substituted into the polynomial with its own
  // modulus. An exact branch is checked without an order bound, a cut one against the order 2 that
  // was requested.
  for (const auto& b : r.branches) {
    const NumberField kb(b.modulus);
    EXPECT_EQ(substitution_failure(poly({{0, 4, 1}, {2, 0, -2}}), b.modulus, {}, b.terms,
                                   ramification_of(std::span<const FieldTerm>(b.terms)),
                                   b.exact ? std::nullopt : std::optional<BigRat>(q(2))),
              "");
  }
}

}  // namespace
}  // namespace vortanix::puiseux
