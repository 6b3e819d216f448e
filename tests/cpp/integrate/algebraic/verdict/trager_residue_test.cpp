// Trager's ℚ-basis criterion, square roots adjoined to number fields, and
// the algebraic-residue routes that feed the criterion. The torsion search
// is replaced by a recording stand-in where the test is about what the
// criterion hands it; PARI/GP is the oracle for kernels, minimal
// polynomials and irreducibility.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/verdict/alg_tower.hpp"
#include "core/integrate/algebraic/verdict/genus_zero.hpp"
#include "core/integrate/algebraic/verdict/trager_log.hpp"
#include "gp_oracle.hpp"

namespace vortanix {
namespace {

using trager_log::TorsionVerdict;
using V = TorsionVerdict;
using Row = std::vector<BigRat>;

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
QList ql(std::initializer_list<long> c) {
  QList out;
  for (long v : c) out.push_back(q(v));
  return out;
}
jacobian_torsion::RationalPlace place(long x, long y, BigRat c) {
  return {q(x), q(y), std::move(c), false};
}
std::string gp_poly(const QList& p) {
  std::string s = "0";
  for (std::size_t i = 0; i < p.size(); ++i)
    s += "+(" + p[i].to_string() + ")*x^" + std::to_string(i);
  return s;
}

// Compared only where gp is installed.
void expect_gp(const std::string& script, const std::string& want) {
  if (auto got = test::gp_run(script)) {
    EXPECT_EQ(*got, want) << script;
  }
}

// Records every component divisor and answers from a script.
struct Spy {
  std::vector<V> answers;
  std::vector<std::vector<jacobian_torsion::RationalPlace>> places;
  std::vector<std::vector<jacobian_torsion::AlgebraicPlace>> algebraic;
  trager_log::TorsionSearch fn() {
    return [this](std::uint64_t d, const QList&, const auto& pl, const auto& al) {
      EXPECT_EQ(d, 2u);
      places.push_back(pl);
      algebraic.push_back(al);
      const std::size_t i = places.size() - 1;
      return i < answers.size() ? answers[i] : V{V::kTorsion, 1};
    };
  }
};

const QList kP5 = ql({1, 0, 0, 0, 0, 1});

TEST(TragerCriterion, DegenerateInputsNeverAskTheSearch) {
  const std::vector<jacobian_torsion::RationalPlace> two = {place(0, 1, q(1)), place(-1, 0, q(-1))};
  struct Case {
    const char* name;
    std::vector<jacobian_torsion::RationalPlace> places;
    std::vector<Row> rows;
    std::size_t n;
    V expected;
  };
  const std::vector<Case> cases = {
      {"no places", {}, {}, 3, {V::kUndecided, 1}},
      {"fewer rows than places", two, {{q(1)}}, 2, {V::kUndecided, 0}},
      {"n = 0", two, {{q(1)}, {q(2)}}, 0, {V::kTorsion, 1}},
      {"all residues zero", two, {{q(0), q(0)}, {}}, 2, {V::kTorsion, 1}},
  };
  for (const Case& c : cases) {
    Spy spy;
    EXPECT_EQ(trager_log::qbasis_verdict(kP5, c.places, c.rows, {}, {}, c.n, spy.fn()), c.expected)
        << c.name;
    EXPECT_TRUE(spy.places.empty()) << c.name;
  }
}

TEST(TragerCriterion, SplitsResiduesAlongABasisOfTheirSpan) {
  // Residues 1, √2 and 1 + √2 over (1, √2, √3): two directions; the third
  // place takes part in both.
  const std::vector<jacobian_torsion::RationalPlace> pl = {place(0, 1, q(9)), place(-1, 0, q(9)),
                                                           place(2, 3, q(9))};
  const std::vector<Row> rows = {{q(1)}, {q(0), q(1), q(0), q(7)}, {q(1), q(1)}};
  Spy spy;
  EXPECT_EQ(trager_log::qbasis_verdict(kP5, pl, rows, {}, {}, 3, spy.fn()), (V{V::kTorsion, 1}));
  ASSERT_EQ(spy.places.size(), 2u);
  const std::vector<std::vector<long>> want = {{1, 0, 1}, {0, 1, 1}};
  for (std::size_t j = 0; j < 2; ++j)
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(spy.places[j][i].coefficient, q(want[j][i])) << j << "," << i;
      EXPECT_EQ(spy.places[j][i].x, pl[i].x);  // coordinates copied unchanged
    }

  // ½ and ⅓ on one direction are scaled by L = 6; algebraic multiplicities
  // are the integers L·coordinate.
  Spy spy2;
  jacobian_torsion::AlgebraicPlace ap{ql({-3, 0, 1}), ql({1}), ql({0, 2}), BigInt(0), 0};
  trager_log::qbasis_verdict(kP5, {place(0, 1, q(0))}, {{q(0), q(1, 2)}}, {ap}, {{q(0), q(1, 3)}},
                             2, spy2.fn());
  ASSERT_EQ(spy2.places.size(), 1u);
  EXPECT_EQ(spy2.places[0][0].coefficient, q(3));
  EXPECT_EQ(spy2.algebraic[0][0].multiplicity, BigInt(2));
  EXPECT_EQ(spy2.algebraic[0][0].minimal_polynomial, ap.minimal_polynomial);
}

TEST(TragerCriterion, CombinesOrdersAndStopsAtTheFirstNonTorsion) {
  const std::vector<jacobian_torsion::RationalPlace> pl = {place(0, 1, q(1)), place(-1, 0, q(1))};
  const std::vector<Row> rows = {{q(1), q(0)}, {q(0), q(1)}};
  struct Case {
    std::vector<V> answers;
    V expected;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {{{V::kTorsion, 2}, {V::kTorsion, 3}}, {V::kTorsion, 6}, 2},
      {{{V::kTorsion, 4}, {V::kTorsion, 6}}, {V::kTorsion, 12}, 2},
      {{{V::kNonTorsion, 0}, {V::kUndecided, 0}}, {V::kNonTorsion, 1}, 1},
      {{{V::kTorsion, 5}, {V::kUndecided, 0}}, {V::kUndecided, 1}, 2},
  };
  for (const Case& c : cases) {
    Spy spy{c.answers, {}, {}};
    EXPECT_EQ(trager_log::qbasis_verdict(kP5, pl, rows, {}, {}, 2, spy.fn()), c.expected);
    EXPECT_EQ(spy.places.size(), c.calls);
  }
}

TEST(AlgTower, AdjoinsSquareRootsAsGPFindsThem) {
  struct Case {
    QList m, beta;
    long t;              // the candidate expected to be primitive
    double alpha, root;  // a real embedding of α and √β
    QList minpoly;       // hand-derived
  };
  const double r2 = std::sqrt(2.0);
  const std::vector<Case> cases = {
      {ql({-2, 0, 1}), ql({3}), 1, r2, std::sqrt(3.0), ql({1, 0, -10, 0, 1})},
      {ql({-2, 0, 1}), ql({2, 1}), 0, r2, std::sqrt(2 + r2), ql({2, 0, -4, 0, 1})},
      {ql({-2, 0, 1}), ql({1, 3}), 0, r2, std::sqrt(1 + 3 * r2), ql({-17, 0, -2, 0, 1})},
  };
  for (const Case& c : cases) {
    auto a = alg_tower::adjoin_sqrt(c.m, c.beta);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->minimal_polynomial, c.minpoly);
    EXPECT_TRUE(alg_tower::is_irreducible(a->minimal_polynomial));
    // The images evaluated at θ = √β + t·α give α and √β back.
    const double theta = c.root + static_cast<double>(c.t) * c.alpha;
    const auto at = [&](const QList& p) {
      double v = 0;
      for (std::size_t i = p.size(); i > 0; --i) v = v * theta + p[i - 1].to_double();
      return v;
    };
    EXPECT_NEAR(at(a->minimal_polynomial), 0.0, 1e-9);
    EXPECT_NEAR(at(a->alpha), c.alpha, 1e-9);
    EXPECT_NEAR(at(a->sqrt_beta), c.root, 1e-9);
    expect_gp(
        fmt::format("print(algdep({}+{}*sqrt(2),4)==({}))",
                    fmt::format("sqrt({}+{}*sqrt(2))", rational_rde::coeff(c.beta, 0).to_string(),
                                rational_rde::coeff(c.beta, 1).to_string()),
                    c.t, gp_poly(a->minimal_polynomial)),
        "1");
  }
  // α = (θ³ − 9θ)/2 and √3 = (11θ − θ³)/2 for the first case.
  auto a = alg_tower::adjoin_sqrt(ql({-2, 0, 1}), ql({3}));
  EXPECT_EQ(a->alpha, (QList{q(0), q(-9, 2), q(0), q(1, 2)}));
  EXPECT_EQ(a->sqrt_beta, (QList{q(0), q(11, 2), q(0), q(-1, 2)}));
}

TEST(AlgTower, ASquareGivesAReducibleAlgebraAndDegenerateBasesFail) {
  auto a = alg_tower::adjoin_sqrt(ql({-2, 0, 1}), ql({2}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->minimal_polynomial, ql({36, 0, -20, 0, 1}));
  EXPECT_FALSE(alg_tower::is_irreducible(a->minimal_polynomial));
  expect_gp("print(#factor(x^4-20*x^2+36)[,1])", "2");
  EXPECT_FALSE(alg_tower::adjoin_sqrt(ql({-2, 1}), ql({3})));
  EXPECT_FALSE(alg_tower::adjoin_sqrt({}, ql({3})));
  EXPECT_FALSE(alg_tower::solve_linear({ql({1, 2}), ql({2, 4})}, ql({1, 1})));
}

TEST(SquarefreeKernel, AgreesWithGPCore) {
  const BigInt p40 = *BigInt::parse("1000000000000000000000000000000000000003");
  const BigInt p25a = *BigInt::parse("1000000000000000000000007");
  const BigInt p25b = *BigInt::parse("3000000000000000000000007");
  struct Case {
    BigRat r;
    std::optional<BigInt> kernel;  // hand-derived; nothing: not settled
  };
  const std::vector<Case> cases = {
      {q(1), BigInt(1)},
      {q(-1), BigInt(-1)},
      {q(1, 2), BigInt(2)},
      {q(72), BigInt(2)},
      {q(18, 5), BigInt(10)},
      {q(-8), BigInt(-2)},
      {q(12), BigInt(3)},
      {q(0), BigInt(0)},
      {q(65521L * 65521L * 7), BigInt(7)},
      // 12·p: the 40-digit prime cofactor is proved prime.
      {BigRat(BigInt(12) * p40), BigInt(3) * p40},
      // p²: a square cofactor contributes nothing.
      {BigRat(BigInt(5) * p25a * p25a, BigInt(1)), BigInt(5)},
      // p·q beyond the cube of the trial bound cannot be told from p³.
      {BigRat(p25a * p25b), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto k = genus_zero::squarefree_kernel(c.r);
    EXPECT_EQ(k, c.kernel) << c.r.to_string();
    if (!k || c.r.is_zero()) continue;
    const BigInt nd = c.r.num() * c.r.den();
    expect_gp("print(core(" + nd.to_string() + "))", k->to_string());
  }
}

TEST(SquarefreeKernel, CancellationStopsTheTrialDivision) {
  // A cofactor with no small prime factor makes the trial division run to
  // its bound; a pending cancellation ends it with a budget stop.
  const BigRat r(*BigInt::parse("1000000000000000000000007") *
                 *BigInt::parse("3000000000000000000000007"));
  std::thread watchdog([] { budget::request_cancel(); });
  watchdog.join();
  EXPECT_THROW(genus_zero::squarefree_kernel(r), budget::Stop);
  budget::clear_cancel();
  EXPECT_FALSE(genus_zero::squarefree_kernel(r));
}

TEST(SqrtInQuadraticField, FindsRootsAndRefusesNonSquares) {
  // 3 − 2√2 = (1 − √2)², 8 = (2√2)², and neither 5 nor −19/17 + (6/17)√2
  // is a square in Q(√2).
  auto a = genus_zero::sqrt_in_quadratic_field(q(3), q(-2), q(2));
  ASSERT_TRUE(a);
  EXPECT_EQ((a->first * a->first + a->second * a->second * q(2)), q(3));
  EXPECT_EQ(q(2) * a->first * a->second, q(-2));
  auto b = genus_zero::sqrt_in_quadratic_field(q(8), q(0), q(2));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (std::pair{q(0), q(2)}));
  EXPECT_FALSE(genus_zero::sqrt_in_quadratic_field(q(5), q(0), q(2)));
  EXPECT_FALSE(genus_zero::sqrt_in_quadratic_field(q(-19, 17), q(6, 17), q(2)));
}

genus_zero::ResidueComponent over(long x0, long a0, long b0) {
  return {ql({-x0, 1}), ql({a0}), ql({b0}), 1};
}

TEST(RationalAbscissaRoute, BuildsConjugatePlacesOverKernels) {
  // P = x⁵ + 11: P(1) = 12 (kernel 3, c = 2), P(2) = 43, P(−2) = −21.
  const QList p = ql({11, 0, 0, 0, 0, 1});
  Spy spy;
  auto v = genus_zero::rational_abscissa_verdict(p, {}, {over(1, 0, 1)}, spy.fn());
  ASSERT_TRUE(v);
  ASSERT_EQ(spy.algebraic.size(), 1u);
  const auto& al = spy.algebraic[0];
  ASSERT_EQ(al.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(al[i].minimal_polynomial, ql({-3, 0, 1}));
    EXPECT_EQ(al[i].x, ql({1}));
  }
  EXPECT_EQ(al[0].y, ql({0, 2}));
  EXPECT_EQ(al[1].y, ql({0, -2}));
  // Residues ±2√3: one direction, multiplicities 2 and −2.
  EXPECT_EQ(al[0].multiplicity, BigInt(2));
  EXPECT_EQ(al[1].multiplicity, BigInt(-2));

  // P = 15x − 3: P(1) = 12 and P(2) = 27 share the kernel 3.
  const QList lin = ql({-3, 15, 0, 0, 0, 0});
  Spy spy2;
  ASSERT_TRUE(
      genus_zero::rational_abscissa_verdict(lin, {}, {over(1, 0, 1), over(2, 0, 1)}, spy2.fn()));
  ASSERT_EQ(spy2.algebraic.size(), 1u);  // n = 2: a single direction √3
  EXPECT_EQ(spy2.algebraic[0].size(), 4u);
  EXPECT_EQ(spy2.algebraic[0][2].y, ql({0, 3}));

  // P(x₀) = −8: kernel −2 and c = 2.
  Spy spy3;
  ASSERT_TRUE(genus_zero::rational_abscissa_verdict(ql({-8}), {}, {over(0, 0, 1)}, spy3.fn()));
  EXPECT_EQ(spy3.algebraic[0][0].minimal_polynomial, ql({2, 0, 1}));
  EXPECT_EQ(spy3.algebraic[0][0].y, ql({0, 2}));
}

TEST(RationalAbscissaRoute, DeclinesWithoutAnIndependentFamily) {
  const QList p = ql({11, 0, 0, 0, 0, 1});      // P(1) = 12, P(−1) = 10
  const QList square = ql({3, 0, 0, 0, 0, 1});  // P(1) = 4
  const QList big = {BigRat(BigInt(12) * *BigInt::parse("1000000000000000000000007") *
                            *BigInt::parse("3000000000000000000000007")),
                     q(0),
                     q(0),
                     q(0),
                     q(0),
                     q(1)};  // P(0): a product of two large primes
  struct Case {
    const char* name;
    QList p;
    std::vector<genus_zero::ResidueComponent> comps;
  };
  genus_zero::ResidueComponent quad = over(1, 0, 1);
  quad.q = ql({-2, 0, 1});
  genus_zero::ResidueComponent kind2 = over(1, 0, 1);
  kind2.kind = 2;
  const std::vector<Case> cases = {
      {"P(x0) a square: kernel 1", square, {over(1, 1, 1)}},
      {"a square beside a true kernel", square, {over(-1, 0, 1), over(1, 0, 1)}},
      {"P(x0) = 0", ql({-1, 0, 0, 0, 0, 1}), {over(1, 0, 1)}},
      {"quadratic q", p, {quad}},
      {"kind 2", p, {kind2}},
      {"kernel not settled", big, {over(0, 0, 1)}},
  };
  for (const Case& c : cases) {
    Spy spy;
    EXPECT_FALSE(genus_zero::rational_abscissa_verdict(c.p, {}, c.comps, spy.fn())) << c.name;
    EXPECT_TRUE(spy.places.empty()) << c.name;
  }
}

TEST(QuadraticAbscissaRoute, CyclicQuarticAndItsImages) {
  // P = x³ − x + 2 over q = x² − 2: e = 2 + w, ē/e = (1 − w)².
  auto qs = genus_zero::galois_quartic_step(ql({-2, 0, 1}), ql({2, 1}));
  ASSERT_TRUE(qs);
  EXPECT_EQ(qs->m, ql({2, 0, -4, 0, 1}));
  EXPECT_EQ(qs->w, ql({-2, 0, 1}));
  EXPECT_EQ(qs->s, ql({0, 1}));
  const std::vector<QList> images = {ql({0, 1}), ql({0, -1}), ql({0, 3, 0, -1}), ql({0, -3, 0, 1})};
  EXPECT_EQ(qs->images, images);

  Spy spy;
  genus_zero::ResidueComponent comp{ql({-2, 0, 1}), ql({}), ql({1}), 2};
  ASSERT_TRUE(genus_zero::quadratic_abscissa_verdict(ql({2, -1, 0, 1}), {}, {comp}, spy.fn()));
  ASSERT_FALSE(spy.algebraic.empty());
  EXPECT_EQ(spy.algebraic[0].size(), 4u);
  for (const auto& ap : spy.algebraic[0]) EXPECT_EQ(ap.minimal_polynomial, qs->m);
  // Two components, even both of kind 2, are not this route's.
  Spy spy2;
  EXPECT_FALSE(
      genus_zero::quadratic_abscissa_verdict(ql({2, -1, 0, 1}), {}, {comp, comp}, spy2.fn()));
}

TEST(QuadraticAbscissaRoute, GaloisClosureOfDegreeEight) {
  // P = x³ + x + 1 over q = x² − 2: e = 1 + 3w, N = −17, no quartic step.
  EXPECT_FALSE(genus_zero::galois_quartic_step(ql({-2, 0, 1}), ql({1, 3})));
  auto ts = genus_zero::tower_step(ql({-2, 0, 1}), ql({1, 3}));
  ASSERT_TRUE(ts);
  EXPECT_EQ(poly_rde::degree(ts->m2), 8);
  expect_gp("print(polisirreducible(" + gp_poly(ts->m2) + "))", "1");
  Spy spy;
  genus_zero::ResidueComponent comp{ql({-2, 0, 1}), ql({}), ql({1}), 2};
  ASSERT_TRUE(genus_zero::quadratic_abscissa_verdict(ql({1, 1, 0, 1}), {}, {comp}, spy.fn()));
  ASSERT_FALSE(spy.algebraic.empty());
  EXPECT_EQ(spy.algebraic[0].size(), 4u);
}

TEST(QuadraticAbscissaRoute, DeclinesWhenTheResidueAlgebraIsNotAField) {
  // P = x³ + 3 over q = x² − 2: e = 3 + 2w = (1 + w)², so K(√e) = K and the
  // "quartic" M = (θ² − 2θ − 1)(θ² + 2θ − 1) splits.
  const QList k = ql({-2, 0, 1}), e = ql({3, 2});
  auto adj = alg_tower::adjoin_sqrt(k, e);
  ASSERT_TRUE(adj);
  EXPECT_FALSE(alg_tower::is_irreducible(adj->minimal_polynomial));
  expect_gp("print(#factor(" + gp_poly(adj->minimal_polynomial) + ")[,1])", "2");
  EXPECT_FALSE(genus_zero::galois_quartic_step(k, e));
  EXPECT_FALSE(genus_zero::tower_step(k, e));
  Spy spy;
  genus_zero::ResidueComponent comp{k, ql({}), ql({1}), 2};
  EXPECT_FALSE(genus_zero::quadratic_abscissa_verdict(ql({3, 0, 0, 1}), {}, {comp}, spy.fn()));
  EXPECT_TRUE(spy.places.empty());
  // q = x² − 4 splits over Q: the base algebra itself is no field.
  genus_zero::ResidueComponent split{ql({-4, 0, 1}), ql({}), ql({1}), 2};
  EXPECT_FALSE(genus_zero::quadratic_abscissa_verdict(ql({1, 1, 0, 1}), {}, {split}, spy.fn()));
  EXPECT_TRUE(spy.places.empty());
}

TEST(TragerCriterion, NonTorsionAgreesWithJacobianOrdersModP) {
  // ∫ dx/((x − x₀)·√P), P = x⁵ + c: residues ±1/y₀ at (x₀, ±y₀), one
  // component along √d. Torsion of order n over Q would divide #J(F_p) for
  // every odd good prime p splitting √d; GP's gcd of those orders being 1
  // proves the divisor, which is not principal, non-torsion.
  struct Case {
    long c, x0;
  };
  for (const Case& k : std::vector<Case>{{11, 1}, {11, 2}, {7, 1}, {7, 2}, {-3, 1}, {2, 1}}) {
    const QList p = ql({k.c, 0, 0, 0, 0, 1});
    const BigRat v = dense::eval(p, q(k.x0));
    const genus_zero::ResidueComponent comp{ql({-k.x0, 1}), {}, {q(1) / v}, 1};
    auto verdict = genus_zero::rational_abscissa_verdict(p, {}, {comp});
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->outcome, V::kNonTorsion) << k.c << " " << k.x0;
    const BigInt d = *genus_zero::squarefree_kernel(v);
    expect_gp(
        fmt::format("P=x^5+({}); D=poldisc(P); g=0; forprime(p=3,600, if(kronecker({},p)==1 "
                    "&& D%p!=0, g=gcd(g, subst(hyperellcharpoly(Mod(1,p)*P),x,1)))); print(g)",
                    k.c, d.to_string()),
        "1");
  }
}

TEST(TragerCriterion, AsksTheJacobianSearchByDefault) {
  // (0, 1) − ∞ on y² = x⁵ + 1 has order 5, (0, −1) + 2·(−1, 0) order 10:
  // one direction each, answered by the real search.
  const QList p = ql({1, 0, 0, 0, 0, 1});
  const jacobian_torsion::RationalPlace inf{q(0), q(0), q(-1), true};
  EXPECT_EQ(trager_log::qbasis_verdict(p, {place(0, 1, q(1)), inf}, {{q(1)}, {q(-1)}}, {}, {}, 1),
            (V{V::kTorsion, 5}));
  EXPECT_EQ(trager_log::qbasis_verdict(p, {place(0, -1, q(2)), place(-1, 0, q(1))},
                                       {{q(0), q(2)}, {q(0), q(1)}}, {}, {}, 2),
            (V{V::kTorsion, 10}));
}

}  // namespace
}  // namespace vortanix
