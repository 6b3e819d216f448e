// The Risch differential equation over algebraic function fields: every
// solution is substituted back; proofs of "no solution" are checked on
// equations whose answer is known by hand (the exponential case of
// ∫ √x·exp(x²), ∫ x^(1/3)·exp(x), …), and each refusal on its trigger.
#include "core/integrate/algebraic/radicals/alg_rde.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace vortanix {
namespace {

using test::poly;
using test::q;

RatFn rf(QList n, QList d = poly({1})) { return RatFn::make(std::move(n), std::move(d)); }

void expect_solves(const AlgField& F, const AlgElem& f, const AlgElem& g, const AlgElem& y) {
  EXPECT_TRUE(AlgField::elem_eq(F.add(F.derivative(y), F.mul(f, y)), F.reduce(g)));
}

TEST(AlgRdeHelpers, DeterminantLcmAndIrreducibility) {
  EXPECT_EQ(alg_rde::determinant({{q(0), q(1)}, {q(1), q(0)}}), q(-1));
  EXPECT_EQ(alg_rde::determinant({{q(0), q(1)}, {q(0), q(5)}}), q(0));
  EXPECT_EQ(alg_rde::determinant({{q(2), q(1), q(0)}, {q(1), q(3), q(1)}, {q(0), q(1), q(4)}}),
            q(18));
  EXPECT_EQ(alg_rde::poly_lcm(poly({1}), poly({-1, 0, 1})), poly({-1, 0, 1}));
  EXPECT_EQ(alg_rde::poly_lcm(poly({0, 2}), poly({0, 1})), poly({0, 2}));
  EXPECT_EQ(alg_rde::poly_lcm(poly({-1, 1}), poly({1, 1})), poly({-1, 0, 1}));
  struct Case {
    std::int64_t n;
    QList c;
    bool unproved;
  };
  for (const Case& c : std::vector<Case>{{2, poly({1, 0, 1}), false},
                                         {2, poly({0, 0, 1}), true},
                                         {3, poly({0, 0, 1}), false},
                                         {1, poly({0, 1}), true},
                                         {4, poly({0, 0, 1}), true},
                                         {2, poly({5}), true},
                                         {2, {}, true}})
    EXPECT_EQ(alg_rde::irreducibility_unproved(c.n, c.c), c.unproved) << c.n;
}

TEST(AlgRdeDenominatorBound, ResiduesAndPoles) {
  const RatFn zero = RatFn::from_int(0);
  // a' − (2/x)·a = 0 has a = x²: no pole; a' + (2/x)·a = 0 has a = 1/x².
  auto d1 = alg_rde::denominator_bound({{rf(poly({-2}), poly({0, 1}))}}, {zero});
  ASSERT_TRUE(d1);
  EXPECT_EQ(*d1, poly({1}));
  auto d2 = alg_rde::denominator_bound({{rf(poly({2}), poly({0, 1}))}}, {zero});
  ASSERT_TRUE(d2);
  EXPECT_EQ(*d2, poly({0, 0, 1}));
  // Regular M: G's pole of order 3 at 1 allows a pole of order 2.
  auto d3 = alg_rde::denominator_bound({{rf(poly({0, 1}))}}, {rf(poly({1}), poly({-1, 3, -3, 1}))});
  ASSERT_TRUE(d3);
  EXPECT_EQ(*d3, poly({1, -2, 1}));
  // A double pole of M.
  EXPECT_EQ(alg_rde::denominator_bound({{rf(poly({1}), poly({0, 0, 1, 1}))}}, {zero}).error(),
            RdeError::NoCompleteBound);
  // Residue 300 passes the cap.
  EXPECT_EQ(alg_rde::denominator_bound({{rf(poly({-300}), poly({0, 1}))}}, {zero}).error(),
            RdeError::ResidueSearchCap);
  // Coupled: residue matrix [[0, 1], [2, 1]] at 0, eigenvalues 2 and −1, so a
  // pole of order 2 at most.
  auto d4 = alg_rde::denominator_bound({{zero, rf(poly({1}), poly({0, 1}))},
                                        {rf(poly({2}), poly({0, 1})), rf(poly({1}), poly({0, 1}))}},
                                       {zero, zero});
  ASSERT_TRUE(d4);
  EXPECT_EQ(*d4, poly({0, 0, 1}));
}

TEST(AlgRdeAnsatz, InconsistentIsNoSolutionAndZeroRightSideIsZero) {
  const AlgField F = AlgField::make({poly({0, -1}), poly({1})});  // y = x, n = 1
  const AlgElem f;
  auto a = alg_rde::solve_ansatz(F, f, {rf(poly({1}), poly({0, 1}))}, poly({1}), 3);
  EXPECT_EQ(a.status, alg_rde::Ansatz::Status::NoSolution);
  auto z = alg_rde::solve_ansatz(F, f, {}, poly({1}), 0);
  EXPECT_EQ(z.status, alg_rde::Ansatz::Status::Solved);
  EXPECT_TRUE(AlgField::is_zero(z.y));
}

TEST(AlgRde, SolutionsAreExactAndProofsAreKnownOnes) {
  auto sqrt_x = AlgField::radical(2, poly({0, 1}));
  ASSERT_TRUE(sqrt_x);
  const AlgElem y = AlgField::generator();
  // θ' = θ/(2x).
  auto s = alg_rde::solve(*sqrt_x, {}, {RatFn::from_int(0), rf(poly({1}), poly({0, 2}))}, false);
  ASSERT_TRUE(s);
  EXPECT_TRUE(AlgField::elem_eq(*s, y));
  // v' + v = √x·(1 + 1/(2x)): v = √x.
  const AlgElem one = sqrt_x->from_int(1);
  const AlgElem g1 = {RatFn::from_int(0), rf(poly({1, 2}), poly({0, 2}))};
  auto s1 = alg_rde::solve(*sqrt_x, one, g1, false);
  ASSERT_TRUE(s1);
  expect_solves(*sqrt_x, one, g1, *s1);
  // v' + 2x·v = √x has no solution in Q(x)(√x): ∫ √x·exp(x²) is not elementary.
  const AlgElem two_x = sqrt_x->embed(rf(poly({0, 2})));
  auto none = alg_rde::solve(*sqrt_x, two_x, y, false);
  EXPECT_TRUE(none.decided());
  // Without a proof of irreducibility nothing is concluded.
  EXPECT_EQ(alg_rde::solve(*sqrt_x, two_x, y, true).error(),
            rde_refusal(RdeError::IrreducibilityUnproved));
  // y³ = x, v' + v = y: ∫ x^(1/3)·exp(x) is not elementary (the radical-place
  // bound at infinity applies, gcd(3, 1) = 1).
  auto cbrt_x = AlgField::radical(3, poly({0, 1}));
  ASSERT_TRUE(cbrt_x);
  auto none3 = alg_rde::solve(*cbrt_x, cbrt_x->from_int(1), y, false);
  EXPECT_TRUE(none3.decided());
  // y³ = x² + 1, v' + 2x·v = 2x·y + y' … solved by v = y.
  auto c3 = AlgField::radical(3, poly({1, 0, 1}));
  ASSERT_TRUE(c3);
  const AlgElem f3 = c3->embed(rf(poly({0, 2})));
  const AlgElem g3 = c3->add(c3->derivative(y), c3->mul(f3, y));
  auto s3 = alg_rde::solve(*c3, f3, g3, false);
  ASSERT_TRUE(s3);
  EXPECT_TRUE(AlgField::elem_eq(*s3, y));
}

TEST(AlgRde, RefusalsOnTheirTriggers) {
  // Degree 9: no complete bound, reported without computing one.
  auto nine = AlgField::radical(9, poly({0, 1}));
  ASSERT_TRUE(nine);
  EXPECT_EQ(
      alg_rde::solve(*nine, nine->embed(rf(poly({0, 2}))), AlgField::generator(), false).error(),
      rde_refusal(RdeError::NoCompleteBound));
  EXPECT_EQ(alg_rde::heuristic_degree_bound(*nine, {}, {}), 3u);  // (yⁱ)' = i·yⁱ/(9x)
  // The radical-field wrapper: n = 1 answers nothing without solving.
  EXPECT_FALSE(diff_field::solve_radical_rde(1, RatFn::from_int(2), {}, {}));
  auto r = diff_field::solve_radical_rde(2, rf(poly({0, 1})), {},
                                         {RatFn::from_int(0), rf(poly({1}), poly({0, 2}))});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].is_zero());
  EXPECT_EQ((*r)[1], RatFn::from_int(1));
}

}  // namespace
}  // namespace vortanix
