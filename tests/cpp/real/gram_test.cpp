// Exact affine solutions and LDLᵀ against their defining identities, the
// projection kit on small matrices with known spectra, continued-fraction
// rounding, and the family search's exact fallbacks.
#include "core/real/gram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/real/linalg.hpp"
#include "core/real/sdp.hpp"

using namespace vortanix;

namespace {

// Makes the exact fraction n/d, with a denominator of one by default. Expected values built this
// way are compared with EXPECT_EQ, so no rounding tolerance hides an error.
BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

// Takes whole numbers only. Rows with fractions are spelled out as a vector of q(n, d) instead.
std::vector<BigRat> qs(std::initializer_list<long> v) {
  std::vector<BigRat> out;
  for (long x : v) out.push_back(q(x));
  return out;
}

// Answers are worked by hand. For x + y = 1, setting the free unknown y to zero gives (1, 0), and
// raising it by one gives the direction (-1, 1). The row 0 = 1 has no solution, while 0 = 0 leaves
// its unknown free. The right-hand side 99 has no matching row and must not change the result. An
// empty system is solvable, with an empty point.
TEST(SolveAffine, EdgeCasesByTable) {
  struct Case {
    linalg::RatMatrix rows;
    std::vector<BigRat> rhs;
    std::optional<std::vector<BigRat>> particular;
    std::vector<std::vector<BigRat>> directions;
  };
  const Case cases[] = {
      {{qs({1, 1})}, qs({1}), qs({1, 0}), {qs({-1, 1})}},
      {{qs({0})}, qs({1}), std::nullopt, {}},
      {{qs({0})}, qs({0}), qs({0}), {qs({1})}},
      {{qs({2, 0}), qs({0, 4})}, qs({2, 2, 99}), std::vector<BigRat>{q(1), q(1, 2)}, {}},
      {{}, {}, std::vector<BigRat>{}, {}},
  };
  for (const Case& c : cases) {
    auto s = linalg::solve_affine(c.rows, c.rhs);
    // Once both optionals agree, the check on s below also covers dereferencing c.particular.
    ASSERT_EQ(s.has_value(), c.particular.has_value());
    if (!s) continue;
    EXPECT_EQ(s->particular, *c.particular);
    // Exact equality fixes the scale and sign of the directions too: (1, -1) spans the same line
    // as (-1, 1) but would fail.
    EXPECT_EQ(s->directions, c.directions);
  }
}

TEST(SolveAffine, EveryPointSolvesTheSystem) {
  // Rank 2 over 5 unknowns, with a dependent row.
  const linalg::RatMatrix rows{qs({1, 2, 0, -1, 3}), qs({0, 1, 1, 1, -2}), qs({1, 3, 1, 0, 1})};
  // The third row is the sum of the first two, and 4 + (-1) = 3 keeps the system consistent. Five
  // unknowns less rank 2 leave three free directions.
  const std::vector<BigRat> rhs = qs({4, -1, 3});
  auto s = linalg::solve_affine(rows, rhs);
  ASSERT_TRUE(s);
  // Must hold before the loop, since each parameter vector t below has exactly three entries.
  ASSERT_EQ(s->directions.size(), 3u);
  for (const auto& t :
       {qs({0, 0, 0}), qs({1, -2, 5}), std::vector<BigRat>{q(1, 3), q(7), q(-2, 5)}}) {
    const auto x = s->point(t);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      BigRat lhs;
      for (std::size_t j = 0; j < x.size(); ++j) lhs += rows[i][j] * x[j];
      EXPECT_EQ(lhs, rhs[i]);
    }
  }
  // The first two rows force the third to equal 3, so asking for 4 leaves a contradiction.
  EXPECT_FALSE(linalg::solve_affine(rows, qs({4, -1, 4})));  // breaks the dependency
}

// Sums d·l·lᵀ over the terms, undoing the factorization exactly. No terms give the zero matrix,
// and each l must have at least n entries.
linalg::RatMatrix rebuild(const std::vector<linalg::SquareTerm>& terms, std::size_t n) {
  linalg::RatMatrix m(n, std::vector<BigRat>(n));
  for (const auto& t : terms)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) m[i][j] += t.d * t.l[i] * t.l[j];
  return m;
}

TEST(LdlPsd, EdgeCasesAndPivotOrder) {
  // The all-ones matrix is 1·(1, 1)(1, 1)ᵀ. Nothing remains after the first pivot, so a single
  // term is expected rather than a second one with d = 0.
  auto a = linalg::ldl_psd({qs({1, 1}), qs({1, 1})});
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].d, q(1));
  EXPECT_EQ((*a)[0].l, qs({1, 1}));
  // A zero diagonal entry with a nonzero neighbour cannot be positive semidefinite: the vector (1,
  // -1) gives -2.
  EXPECT_FALSE(linalg::ldl_psd({qs({0, 1}), qs({1, 0})}));
  EXPECT_FALSE(linalg::ldl_psd({qs({1, 0}), qs({0, -1})}));
  // The vector (1, -1) gives 1 - 2 - 2 + 1 = -2, which shows that checking the original diagonal
  // alone is not enough.
  EXPECT_FALSE(linalg::ldl_psd({qs({1, 2}), qs({2, 1})}));  // positive diagonal, indefinite
  // Zero and empty matrices succeed with no terms, which is a different result from the empty
  // optional that signals failure.
  EXPECT_EQ(linalg::ldl_psd({qs({0, 0}), qs({0, 0})})->size(), 0u);
  EXPECT_EQ(linalg::ldl_psd({})->size(), 0u);
  // The larger diagonal entry 2 is taken as the first pivot although it sits second, so the terms
  // come out in pivot order, not index order.
  auto d = linalg::ldl_psd({qs({1, 0}), qs({0, 2})});
  ASSERT_TRUE(d && d->size() == 2);
  EXPECT_EQ((*d)[0].d, q(2));
  EXPECT_EQ((*d)[0].l, qs({0, 1}));
  EXPECT_EQ((*d)[1].d, q(1));
  EXPECT_EQ((*d)[1].l, qs({1, 0}));
}

TEST(LdlPsd, RankDeficientMatricesAreRebuiltExactly) {
  // B·Bᵀ for B of rank 2 in dimension 4, with rational entries.
  const linalg::RatMatrix b{{q(1), q(2, 3)}, {q(-1, 2), q(0)}, {q(0), q(5)}, {q(1, 2), q(14, 3)}};
  linalg::RatMatrix m(4, std::vector<BigRat>(4));
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      for (std::size_t k = 0; k < 2; ++k) m[i][j] += b[i][k] * b[j][k];
  auto terms = linalg::ldl_psd(m);
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->size(), 2u);
  for (const auto& t : *terms) EXPECT_GT(t.d.sign(), 0);
  EXPECT_EQ(rebuild(*terms, 4), m);
  // Row 4 of B is row 1 + row 2 + 4/5 of row 3, so v = (1, 1, 4/5, -1) gives vᵀmv = 0. After the
  // subtraction the same v gives -1/1000, and even so small a deficit must be refused.
  m[3][3] -= q(1, 1000);  // pushes it just outside the cone
  EXPECT_FALSE(linalg::ldl_psd(m));
}

// The bound caps the denominator. For 2.7 the convergents start 2, 3, 8/3, so a bound of 1 stops
// at 3; for π a bound of 1000 stops at 355/113, as the next denominator is 33102. NaN and infinity
// have no rational value and give an empty result.
TEST(Rationalize, ContinuedFractionsByTable) {
  struct Case {
    double x;
    std::int64_t bound;
    std::optional<BigRat> want;
  };
  const Case cases[] = {
      {0.1, 65536, q(1, 10)},
      {1.0 / 3.0, 65536, q(1, 3)},
      {-0.75, 65536, q(-3, 4)},
      {2.7, 1, q(3)},
      {0.3, 1, q(0)},
      {0.0, 1, q(0)},
      {M_PI, 1000, q(355, 113)},
      {std::nan(""), 65536, std::nullopt},
      {std::numeric_limits<double>::infinity(), 65536, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sos::rationalize_f64(c.x, c.bound), c.want) << c.x;
}

TEST(SplitMix64, MatchesTheReferenceStream) {
  // The generator carries state between calls, so the two expected outputs hold only in this order
  // from seed 0.
  sos::SplitMix64 g{0};
  EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ULL);
  sos::SplitMix64 h{0x00C0FFEED15EA5E5ULL};
  for (int i = 0; i < 100; ++i) {
    const double u = h.uniform();
    EXPECT_TRUE(u >= 0 && u < 1);
  }
}

TEST(Sdp, SmallSpectra) {
  using sdp::Matrix;
  const Matrix diag{{-1, 0}, {0, 2}};
  // Projection lifts eigenvalues below the floor up to it and leaves the rest: with -1 and 2, a
  // floor of 0 gives 0 and 2, and 0.5 gives 0.5 and 2.
  EXPECT_EQ(sdp::psd_project(diag, 0.0), (Matrix{{0, 0}, {0, 2}}));
  EXPECT_EQ(sdp::psd_project(diag, 0.5), (Matrix{{0.5, 0}, {0, 2}}));
  const auto e = sdp::symmetric_eigen(diag);
  EXPECT_EQ(e.vectors, (std::vector<sdp::Vector>{{1, 0}, {0, 1}}));
  // The minimum over no eigenvalues is +infinity, so an empty matrix passes every finite lower
  // bound.
  EXPECT_EQ(sdp::min_eigenvalue({}), std::numeric_limits<double>::infinity());
  // The two lowest eigenvalues are -0.1 and 2, so their axes are expected in that order and the
  // axis of 3 is left out.
  const auto k = sdp::near_kernel({{3, 0, 0}, {0, -0.1, 0}, {0, 0, 2}}, 2);
  EXPECT_EQ(k, (std::vector<sdp::Vector>{{0, 1, 0}, {0, 0, 1}}));
  // [[2, 1], [1, 2]] has eigenvalues 1 and 3.
  EXPECT_NEAR(sdp::min_eigenvalue({{2, 1}, {1, 2}}), 1.0, 1e-12);
  const Matrix unit{{1, 0}, {0, 0}};
  // With the same direction given twice only the sum of the two coordinates is determined, so the
  // projection has no unique answer and must report failure.
  const sdp::SdpProblem twice(Matrix{{0, 0}, {0, 0}}, {unit, unit});
  EXPECT_FALSE(twice.affine_project(unit));
  // Without directions the constant matrix is the only candidate. The identity already qualifies,
  // so the solution is a coordinate vector of length zero.
  const sdp::SdpProblem none(Matrix{{1, 0}, {0, 1}}, {});
  EXPECT_EQ(sdp::solve_from_zero(none, 0.0, 10), sdp::Vector{});
}

TEST(Sdp, ProjectionsReachTheConeOfASimpleFamily) {
  // diag(-1, -1) + y·I: positive semidefinite exactly for y ≥ 1.
  const sdp::SdpProblem p(sdp::Matrix{{-1, 0}, {0, -1}}, {sdp::Matrix{{1, 0}, {0, 1}}});
  // The eigenvalues are both y - 1, so a margin of 0.5 needs y ≥ 1.5, and coming from 0 the
  // iteration should settle on that edge.
  auto y = sdp::alternating_projections(p, {0.0}, 0.5, 150);
  ASSERT_TRUE(y);
  EXPECT_NEAR((*y)[0], 1.5, 1e-9);
  auto z = sdp::douglas_rachford(p, {0.0}, 0.0, 1.0, 1000);
  ASSERT_TRUE(z);
  // Every y ≥ 1 is acceptable here, so the test checks the resulting matrix and not a particular
  // y.
  EXPECT_GE(sdp::min_eigenvalue(p.matrix_at(*z)), -1e-9);
}

TEST(GramFamily, ExactFallbacksWithoutFloatingWork) {
  // Basis (x, y) and target x² + 2xy + y² = (x + y)².
  sos::GramContext ctx;
  ctx.n = 2;
  ctx.basis = {{1, 0}, {0, 1}};
  RatPoly p(2);
  p.add_term({2, 0}, q(1));
  p.add_term({1, 1}, q(2));
  p.add_term({0, 2}, q(1));
  ctx.target = p;
  // The off-diagonal 1 counts twice, once for xy and once for yx, which yields the coefficient 2
  // of the target.
  ctx.family.g0 = {qs({1, 1}), qs({1, 1})};
  auto r = sos::gram_family_search(ctx);
  ASSERT_TRUE(r.squares);
  EXPECT_TRUE(r.candidates.empty());
  EXPECT_EQ(sos::expand_weighted_squares(2, *r.squares), p);
  ctx.family.g0 = {qs({2, 1}), qs({1, 0})};  // represents 2x² + 2xy: not PSD
  // The target changes along with g0 so that the two still agree and the refusal comes from
  // definiteness: the determinant is 2·0 - 1·1 = -1.
  ctx.target = RatPoly::add(RatPoly::monomial(2, {2, 0}, q(2)), RatPoly::monomial(2, {1, 1}, q(2)));
  r = sos::gram_family_search(ctx);
  EXPECT_FALSE(r.squares);
  EXPECT_TRUE(r.candidates.empty());
  // One direction past the limit. Coordinates summing to -1 would turn g0 into the semidefinite
  // [[2, 0], [0, 0]], so the empty result reflects the cap and not a family without solutions.
  ctx.family.directions.assign(sos::kMaxFamilyDirections + 1, {qs({0, 1}), qs({1, 0})});
  r = sos::gram_family_search(ctx);
  EXPECT_FALSE(r.squares);
  EXPECT_TRUE(r.candidates.empty());
}

TEST(GramPsd, FormsUseOnlyTheTopDegreeAndLowRankTargetsAreCertified) {
  // (x² + xy − 1)² has a rank-one Gram matrix (on the cone's edge).
  RatPoly b(2);
  b.add_term({2, 0}, q(1));
  b.add_term({1, 1}, q(1));
  b.add_term({0, 0}, q(-1));
  const RatPoly p = RatPoly::mul(b, b);
  auto sq = sos::gram_psd_search(p, 2);
  ASSERT_TRUE(sq);
  // Many decompositions can be valid, so the test expands the squares and compares the polynomial
  // instead of fixing the terms.
  EXPECT_EQ(sos::expand_weighted_squares(2, *sq), p);
  // x⁴ + y⁴ is a form of degree 4: only x², xy, y² appear in the squares.
  const RatPoly f =
      RatPoly::add(RatPoly::monomial(2, {4, 0}, q(1)), RatPoly::monomial(2, {0, 4}, q(1)));
  auto fs = sos::gram_psd_search(f, 2);
  ASSERT_TRUE(fs);
  EXPECT_EQ(sos::expand_weighted_squares(2, *fs), f);
  for (const auto& w : *fs)
    for (const auto& [e, c] : w.q.terms()) EXPECT_EQ(e[0] + e[1], 2u);
  // A monomial no pair of basis monomials reaches.
  EXPECT_FALSE(sos::gram_psd_search(RatPoly::add(f, RatPoly::monomial(2, {5, 0}, q(1))), 2));
}

TEST(Symmetry, SignedPermutationsAndAveraging) {
  const std::vector<std::size_t> perm{1, 0};
  const std::vector<std::int8_t> signs{-1, 1};
  // Signs are indexed by the source variable: x³y² becomes (-y)³·x² = -x²y³. Indexing them by the
  // image variable would give +1 instead.
  auto [img, sign] = sos::signed_permute_monomial({3, 2}, perm, signs);
  EXPECT_EQ(img, (Exponents{2, 3}));
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(sos::permutations({0, 1, 2}).size(), 6u);
  // Averaging over {identity, swap} of a 2×2 matrix.
  const std::vector<sos::BasisAction> acts{{{0, 1}, {1, 1}}, {{1, 1}, {0, 1}}};
  // The swap turns [[1, 2], [2, 3]] into [[3, 2], [2, 1]], and the mean of the two has 2
  // everywhere.
  EXPECT_EQ(sos::reynolds_average({qs({1, 2}), qs({2, 3})}, acts),
            (linalg::RatMatrix{qs({2, 2}), qs({2, 2})}));
  // The off-diagonal entry is stored once and unscaled, so unpacking only has to mirror it. The
  // dimension is passed back in separately.
  const auto u = sos::pack_upper({qs({1, 2}), qs({2, 3})});
  EXPECT_EQ(u, qs({1, 2, 3}));
  EXPECT_EQ(sos::unpack_symmetric(2, u), (linalg::RatMatrix{qs({1, 2}), qs({2, 3})}));
}

}  // namespace

#include "core/real/alphabetic.hpp"

namespace {
TEST(Alphabetic, PropertyAtRangeEdges) {
  // Letters of several scripts, a combining vowel sign and a letter number
  // (alphabetic without being letters), then non-letters next to them.
  for (char32_t c : {U'A', U'z', U'ª', U'é', U'Ж', U'α', U'中', U'ا', U'\u093E', U'Ⅷ', U'Ⓐ',
                     U'\U00030000', U'\U0003134A'})
    EXPECT_TRUE(unicode::is_alphabetic(c)) << static_cast<unsigned>(c);
  // '@' and '[' sit directly outside A to Z, and U+3134B directly follows the last accepted
  // character above, so a range that is off by one fails here.
  for (char32_t c : {U'\0', U'0', U'_', U'@', U'[', U'²', U'·', U'×', U'→', U'\u0378',
                     U'\U0001F600', U'\U0003134B', U'\U0010FFFF'})
    EXPECT_FALSE(unicode::is_alphabetic(c)) << static_cast<unsigned>(c);
}
}  // namespace
