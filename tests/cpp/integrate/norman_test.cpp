// The Risch–Norman integrator's internals: the tower's lattice and
// derivation, the ansatz box and candidates, the sparse solver's pivot
// rules, and the caps at their edges.
#include "core/integrate/norman/norman.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/exact/integrate_error.hpp"
#include "core/kernel/display.hpp"

namespace vortanix::norman {
namespace {

// The checks go from the integrator's inner steps outward: a tower is built from an integrand,
// expressions are converted into its ring, an ansatz is sized, linear systems are solved, and last
// whole integrals are attempted. The fixture holds the pool that the short builders write into,
// and the tests compare ExprId values directly, so an expression built twice must come back as the
// same id. GoogleTest makes a new fixture for each test, so no expression carries over from one to
// the next. Failures are compared by their full message, which makes the wording part of what is
// checked.
struct Norman : ::testing::Test {
  const engine::Driver in;
  ExprPool p;
  // Members are initialized in the order they are declared, so the pool must stay above this
  // symbol, which is created in it.
  ExprId x = p.symbol("x", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
  ExprId q(long a, long b) const { return p.rational_i64(a, b); }
  ExprId ex(ExprId a) const { return p.func("exp", {a}); }
  ExprId lg(ExprId a) const { return p.func("log", {a}); }
  ExprId mul(ExprId a, ExprId b) const { return p.mul({a, b}); }
  ExprId add(ExprId a, ExprId b) const { return p.add({a, b}); }
  ExprId inv(ExprId a) const { return p.pow(a, i(-1)); }
  std::string text(ExprId e) const { return plain_text(p, e); }
  // Returns the message of an expected failure. If the integral succeeds, the expectation records
  // it, and the empty string makes the caller's comparison fail too. The streamed text is
  // evaluated only on failure, which is just when r holds an antiderivative.
  std::string decline(ExprId f) {
    auto r = integrate_risch_norman(in, f, x, p);
    EXPECT_FALSE(r.has_value()) << text(r->antiderivative);
    return r ? "" : r.error().message();
  }
  std::vector<std::vector<long>> rows(const NormanRing& r) const {
    std::vector<std::vector<long>> out;
    for (const auto& row : r.rows) {
      out.emplace_back();
      for (const BigInt& v : row) out.back().push_back(v.to_i64());
    }
    return out;
  }
};

using Rows = std::vector<std::vector<long>>;

TEST_F(Norman, TowerOfAnExpAndALog) {
  const ExprId f = add(mul(x, ex(x)), mul(lg(x), inv(x)));
  auto r = build_tower(f, x, p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->vars, (std::vector<ExprId>{x, ex(x), lg(x)}));
  // One entry for each generator after x, so there is one fewer than in vars: 0 for the
  // exponential, 1 for the logarithm.
  EXPECT_EQ(r->kinds, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(r->basis, std::vector<ExprId>{x});
  // The argument of exp(x) is 1·x over the basis [x], hence the row {1} with its pivot in column
  // 0.
  EXPECT_EQ(rows(*r), (Rows{{1}}));
  EXPECT_EQ(r->pivots, std::vector<std::size_t>{0});
  // All derivatives share this denominator: x' = x0/x0, exp(x)' = x0·x1/x0 and log(x)' = 1/x0.
  EXPECT_EQ(r->denom.fmt(), "x0");
  ASSERT_EQ(r->numer.size(), 3u);
  EXPECT_EQ(r->numer[0].fmt(), "x0");
  EXPECT_EQ(r->numer[1].fmt(), "x0x1");
  EXPECT_EQ(r->numer[2].fmt(), "1");
}

TEST_F(Norman, ExponentialsMergeThroughTheLattice) {
  // exp(x/2) and exp(x/3): rows 3 and 2 over scale 6 reduce to exp(x/6).
  auto r = build_tower(add(ex(mul(q(1, 2), x)), ex(mul(q(1, 3), x))), x, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->scale, BigInt(6));
  // The gcd of 3 and 2 is 1, so one row is left, and the two exponentials are the cube and the
  // square of its generator.
  EXPECT_EQ(rows(*r), (Rows{{1}}));
  EXPECT_EQ(text(r->vars[1]), text(ex(mul(q(1, 6), x))));
  // exp(-x): the row is negated, so the generator is exp(x).
  auto n = build_tower(ex(mul(i(-1), x)), x, p);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->vars[1], ex(x));
  // exp(x + 1): basis [x, 1], one generator.
  auto c = build_tower(ex(add(x, i(1))), x, p);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->basis, (std::vector<ExprId>{x, i(1)}));
  // The variables are x and one exponential: the constant adds an atom to the basis but no
  // generator.
  EXPECT_EQ(c->vars.size(), 2u);
  // exp(exp(x)): the derivative of the outer generator is the product of both.
  auto e2 = build_tower(ex(ex(x)), x, p);
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->vars, (std::vector<ExprId>{x, ex(x), ex(ex(x))}));
  EXPECT_EQ(e2->numer[2].fmt(), "x1x2");
}

// The refused towers hide a relation between generators: exp(2·log(x)) is x², log(2x) is log(2) +
// log(x), and log(exp(x)) is x. Treating such generators as independent variables would make
// equality in the ring meaningless. The other cases hold something that is no rational expression
// in x, exponentials and logarithms.
TEST_F(Norman, TowerRefusals) {
  const ExprId a = p.symbol("a", Domain::Real);
  struct Case {
    ExprId f;
    const char* text;
  } cases[] = {
      {ex(mul(i(2), lg(x))),
       "generators are not certifiably independent: an exponential argument is a ℚ-combination "
       "of the tower's logarithms"},
      {ex(add(lg(x), i(1))),
       "generators are not certifiably independent: an exponential argument is a ℚ-combination "
       "of the tower's logarithms"},
      {add(lg(x), lg(mul(i(2), x))),
       "generators are not certifiably independent: the tower's logarithm arguments are "
       "multiplicatively dependent modulo constants"},
      {lg(i(2)),
       "generators are not certifiably independent: the tower's logarithm arguments are "
       "multiplicatively dependent modulo constants"},
      {lg(ex(x)),
       "generators are not certifiably independent: the tower's logarithm arguments are "
       "multiplicatively dependent modulo constants"},
      {mul(a, x),
       "integrand is outside the exp/log ring: free symbol `a` is outside the exp/log "
       "ring"},
      {p.pow(x, q(1, 2)),
       "integrand is outside the exp/log ring: non-integer exponent (radical or symbolic power)"},
      {p.func("sin", {x}),
       "integrand is outside the exp/log ring: `sin` is outside the exp/log ring"},
      {mul(p.float_(1.5, 53), x),
       "integrand is outside the exp/log ring: floating-point literal is outside the exp/log "
       "ring"},
  };
  for (const Case& c : cases) {
    auto r = build_tower(c.f, x, p);
    // This must be fatal: calling error() on an expected that holds a value is undefined
    // behaviour.
    ASSERT_FALSE(r.has_value()) << text(c.f);
    EXPECT_EQ(r.error().message(), c.text) << text(c.f);
  }
  // Near misses that must pass: x + log(x) is not a combination of logarithms alone, and x and x +
  // 1 are multiplicatively independent.
  EXPECT_TRUE(build_tower(ex(add(x, lg(x))), x, p).has_value());
  EXPECT_TRUE(build_tower(add(lg(x), lg(add(x, i(1)))), x, p).has_value());
}

// The arguments x + 1 to x + 7 are pairwise coprime, so the logarithms are independent and only
// their number can be refused. With x counted, six logarithms make seven variables, which pass;
// the seventh makes eight.
TEST_F(Norman, GeneratorCountCapsAtSeven) {
  std::vector<ExprId> six, seven;
  for (long k = 1; k <= 7; ++k) {
    const ExprId l = lg(add(x, i(k)));
    if (k <= 6) six.push_back(l);
    seven.push_back(l);
  }
  EXPECT_TRUE(build_tower(p.add(six), x, p).has_value());
  auto r = build_tower(p.add(seven), x, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "generator count exceeded the size cap");
}

TEST_F(Norman, ConversionEdges) {
  auto ring = build_tower(ex(x), x, p);
  ASSERT_TRUE(ring.has_value());
  auto conv = [&](ExprId e) { return to_ring(*ring, e, p, 0); };
  // A negative power goes into the denominator, so ring exponents stay non-negative.
  EXPECT_EQ(conv(p.pow(x, i(-2)))->denominator.fmt(), "x0^2");
  EXPECT_TRUE(conv(p.pow(x, i(64))).has_value());
  EXPECT_EQ(conv(p.pow(x, i(65))).error().message(), "exponent magnitude exceeded the size cap");
  // 3x is three times the row {1}, so exp(3x) is the cube of x1; in the same way exp(-x) becomes
  // 1/x1.
  EXPECT_EQ(conv(ex(mul(i(3), x)))->numerator.fmt(), "x1^3");
  EXPECT_EQ(conv(ex(mul(i(-1), x)))->denominator.fmt(), "x1");
  // x/2 uses the right atom but is half of the row {1}, and only whole multiples give a power of
  // the generator. Below, x² fails earlier, as an atom the basis lacks.
  EXPECT_EQ(conv(ex(mul(q(1, 2), x))).error().message(),
            "generators are not certifiably independent: exponential argument falls outside the "
            "reduced lattice");
  EXPECT_EQ(conv(ex(p.pow(x, i(2)))).error().message(),
            "generators are not certifiably independent: exponential argument uses an atom "
            "outside the reduced basis");
  // The cap of 64 also holds for exponents that come out of an exponential's argument.
  EXPECT_EQ(conv(ex(mul(i(70), x))).error().message(), "exponent magnitude exceeded the size cap");
  EXPECT_EQ(conv(p.symbol("a", Domain::Real)).error().message(),
            "integrand is outside the exp/log ring: symbol `a` is not a generator of the ring");
  EXPECT_EQ(conv(p.func("sin", {x})).error().message(),
            "integrand is outside the exp/log ring: `sin` is not a generator of the ring");
  // 0^-1 is arithmetic, 0^0 is 1.
  EXPECT_EQ(ring_pow(ring->vars, *conv(i(0)), -1).error().kind, NormanError::Kind::RingArithmetic);
  EXPECT_EQ(ring_pow(ring->vars, *conv(i(0)), 0)->numerator.fmt(), "1");
}

TEST_F(Norman, ConversionDepthCountsSumsProductsAndBases) {
  auto ring = build_tower(x, x, p);
  ASSERT_TRUE(ring.has_value());
  // Unflattened products nest one level per factor list.
  ExprId e = x;
  for (int k = 0; k < 256; ++k) e = p.mul_unnested({e, p.symbol("x", Domain::Real)}, true);
  // The loop wrapped x in 256 products, the deepest nesting accepted; e257 adds one more.
  EXPECT_TRUE(to_ring(*ring, e, p, 0).has_value());
  const ExprId e257 = p.mul_unnested({e, x}, true);
  EXPECT_EQ(to_ring(*ring, e257, p, 0).error().message(),
            "expression nesting depth exceeded the size cap");
}

TEST_F(Norman, LinearDecomposition) {
  // The coefficients add up to 2 + 3 − 5 = 0, and an atom with coefficient zero is dropped rather
  // than kept as a pair.
  EXPECT_TRUE(
      linear_decompose(p.add_unnested({mul(i(2), x), mul(i(3), x), mul(i(-5), x)}), p)->empty());
  // The pairs come in the order of the sum's operands.
  const ExprId sum = p.add_unnested({q(1, 2), x});
  auto d = linear_decompose(sum, p);
  ASSERT_EQ(d->size(), 2u);
  // The pool may store the operands in another order than they were given, so the position of 1/2
  // is read back from the sum.
  const std::size_t half = (*p.as_add(sum))[0] == x ? 1 : 0;
  // A plain number is a coefficient on the atom 1.
  EXPECT_EQ((*d)[half].atom, i(1));
  EXPECT_EQ((*d)[half].coeff, BigRat::from_i64_pair(1, 2));
  EXPECT_EQ((*d)[1 - half].atom, x);
  EXPECT_EQ((*d)[1 - half].coeff, BigRat(BigInt(1)));
  auto xy = linear_decompose(p.mul({i(3), x, p.symbol("y", Domain::Real)}), p);
  ASSERT_EQ(xy->size(), 1u);
  // Only the number is split off; the product x·y stays whole as one atom.
  EXPECT_EQ((*xy)[0].atom, p.mul({x, p.symbol("y", Domain::Real)}));
  EXPECT_FALSE(linear_decompose(mul(p.float_(0.5, 53), x), p).has_value());
}

TEST_F(Norman, AnsatzBoxAndCandidates) {
  auto ring = build_tower(ex(x), x, p);
  auto f = to_ring(*ring, ex(x), p, 0);
  auto a = build_ansatz(*ring, f->numerator, f->denominator);
  ASSERT_TRUE(a.has_value());
  // Each bound is one more than the degree in f: x1 has degrees (0, 1), so x0 runs to 1 and x1 to
  // 2, giving 2·3 = 6 monomials. Trailing zeros are left out of an exponent vector, so {} is 1 and
  // {1} is x0.
  EXPECT_EQ(a->monomials, (std::vector<ExpVec>{{}, {0, 1}, {0, 2}, {1}, {1, 1}, {1, 2}}));
  ASSERT_EQ(a->logs.size(), 1u);
  // x is a candidate even though the denominator of f is 1.
  EXPECT_EQ(a->logs[0].fmt(), "x0");
  // 1/(x·log x): both factors, then x and log x again as repeats.
  auto lr = build_tower(inv(mul(x, lg(x))), x, p);
  auto lf = to_ring(*lr, inv(mul(x, lg(x))), p, 0);
  auto la = build_ansatz(*lr, lf->numerator, lf->denominator);
  ASSERT_TRUE(la.has_value());
  EXPECT_EQ(la->logs.size(), 2u);
  // exp(-x): the monomial factor exp(x) of the denominator is skipped.
  auto er = build_tower(ex(mul(i(-1), x)), x, p);
  auto ef = to_ring(*er, ex(mul(i(-1), x)), p, 0);
  auto ea = build_ansatz(*er, ef->numerator, ef->denominator);
  ASSERT_EQ(ea->logs.size(), 1u);
  EXPECT_EQ(ea->logs[0].fmt(), "x0");
  std::vector<MultiPoly> logs;
  // A constant is no candidate, as its logarithm has derivative zero, and −x0 counts as a repeat
  // of x0. Of the three pushes one stays.
  push_log_candidate(MultiPoly::constant_i64(ring->vars, 3), logs);
  push_log_candidate(ring_monomial(ring->vars, {1}), logs);
  push_log_candidate(MultiPoly(ring_monomial(ring->vars, {1})).neg(), logs);
  EXPECT_EQ(logs.size(), 1u);
}

TEST_F(Norman, AnsatzBoxCapFiresAtTheVariableThatPassesIt) {
  // Bounds (5, 5, 5) give 216 monomials; (5, 5, 6) give 252.
  auto ring = build_tower(add(ex(x), lg(x)), x, p);
  ASSERT_TRUE(ring.has_value());
  auto bounds = [&](unsigned a, unsigned b, unsigned c) {
    // The box adds one to each degree, so one is taken off here to make the arguments the bounds
    // themselves. They must be at least 1, or the unsigned subtraction wraps.
    MultiPoly n(ring->vars, TermMap{{ExpVec{a - 1, b - 1, c - 1}, BigInt(1)}});
    return build_ansatz(*ring, n, MultiPoly::constant_i64(ring->vars, 1));
  };
  auto ok = bounds(5, 5, 5);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->monomials.size(), 216u);
  EXPECT_EQ(bounds(5, 5, 6).error().message(), "ansatz monomial box exceeded the size cap");
}

TEST_F(Norman, AnsatzSizeCountsTheCandidateLogarithms) {
  // A box of exactly 240 monomials passes its own cap; the candidate log(x)
  // makes 241 unknowns.
  auto ring = build_tower(ex(x), x, p);
  ASSERT_TRUE(ring.has_value());
  // Degrees 13 and 14 give bounds 14 and 15, so 15·16 = 240 monomials.
  MultiPoly n(ring->vars, TermMap{{ExpVec{13, 14}, BigInt(1)}});
  auto a = build_ansatz(*ring, n, MultiPoly::constant_i64(ring->vars, 1));
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().message(), "ansatz size exceeded the size cap");
  // Here the box has 15·15 = 225 monomials, and the logarithm makes 226 unknowns, within the cap.
  MultiPoly small(ring->vars, TermMap{{ExpVec{13, 13}, BigInt(1)}});
  EXPECT_TRUE(build_ansatz(*ring, small, MultiPoly::constant_i64(ring->vars, 1)).has_value());
}

TEST_F(Norman, TheGateRejectsAWrongCandidate) {
  auto ring = build_tower(ex(x), x, p);
  auto f = to_ring(*ring, ex(x), p, 0);
  // The derivative of x² is 2x, not exp(x), so the gate must turn it down.
  auto bad = verify_gate(in, *ring, p.pow(x, i(2)), f->numerator, f->denominator, x, p, ex(x));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "the candidate antiderivative failed the d/dx F = f gate");
  auto good = verify_gate(in, *ring, ex(x), f->numerator, f->denominator, x, p, ex(x));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->verification, Verified::Exact);
}

// Builds a system from small integers, each row as pairs of column and value. rhs needs an entry
// for every row. The column count is given separately because an unknown may occur in no row at
// all.
SparseSystem system_of(std::vector<std::vector<std::pair<std::size_t, long>>> rows,
                       std::vector<long> rhs, std::size_t columns) {
  SparseSystem s;
  s.columns = columns;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SparseRow row;
    for (auto [c, v] : rows[r]) row.entries.emplace_back(c, BigRat(BigInt(v)));
    row.rhs = BigRat(BigInt(rhs[r]));
    s.rows.push_back(std::move(row));
  }
  return s;
}

TEST_F(Norman, SparseSolverOutcomes) {
  // Reads numerators only, so it suits just the solutions made of whole numbers.
  auto values = [](const SparseSolution& o) {
    std::vector<long> v;
    for (const BigRat& q : *o) v.push_back(q.num().to_i64());
    return v;
  };
  // Without equations every unknown is free, and the solution still has one value per column.
  EXPECT_EQ(solve_sparse_rational(system_of({}, {}, 3))->size(), 3u);
  // A row without entries and with right side 4 says 0 = 4.
  EXPECT_EQ(solve_sparse_rational(system_of({{}}, {4}, 1)).error(), Unsolved::Inconsistent);
  auto two = solve_sparse_rational(system_of({{{0, 1}, {1, 1}}, {{0, 1}}}, {1, 1}, 2));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(values(two), (std::vector<long>{1, 0}));
  EXPECT_EQ(solve_sparse_rational(system_of({{{0, 1}}, {{0, 1}}}, {1, 2}, 1)).error(),
            Unsolved::Inconsistent);
  auto free_col = solve_sparse_rational(system_of({{{0, 2}}}, {6}, 3));
  // 2·x0 = 6 gives 3; the two columns no row mentions are set to zero.
  EXPECT_EQ(values(free_col), (std::vector<long>{3, 0, 0}));
  // A dense 3×3 system with a unique solution (1, -2, 3).
  auto dense = solve_sparse_rational(
      system_of({{{0, 2}, {1, 1}, {2, 1}}, {{0, 1}, {1, 3}, {2, 2}}, {{0, 1}, {1, 1}, {2, 4}}},
                {3, 1, 11}, 3));
  ASSERT_TRUE(dense.has_value());
  EXPECT_EQ(values(dense), (std::vector<long>{1, -2, 3}));
}

TEST_F(Norman, TheElimination_sEntryCapIsExactAt50000) {
  // 50000 stored entries in rows that need no fill-in pass; one more gives up.
  auto make = [](std::size_t n) {
    SparseSystem s;
    s.columns = n;
    for (std::size_t c = 0; c < n; ++c) {
      SparseRow r;
      r.entries.emplace_back(c, BigRat(BigInt(1)));
      s.rows.push_back(std::move(r));
    }
    return s;
  };
  EXPECT_TRUE(solve_sparse_rational(make(kMaxEntries)).has_value());
  // Giving up is kept apart from Inconsistent: the system does have a solution, it is only too
  // large.
  EXPECT_EQ(solve_sparse_rational(make(kMaxEntries + 1)).error(), Unsolved::GaveUp);
}

TEST_F(Norman, SolvedAndDeclinedAttempts) {
  struct Case {
    ExprId f;
    const char* F;
  } solved[] = {
      {i(0), "0"},
      {ex(x), "exp(x)"},
      {inv(x), "log(x)"},
      {inv(mul(x, lg(x))), "log(log(x))"},
  };
  for (const Case& c : solved) {
    auto r = integrate_risch_norman(in, c.f, x, p);
    ASSERT_TRUE(r.has_value()) << text(c.f) << ": " << r.error().message();
    EXPECT_EQ(text(r->antiderivative), c.F);
    EXPECT_EQ(r->verification, Verified::Exact);
  }
  const std::string closed =
      "the Risch–Norman ansatz did not close (this is not a non-elementarity result)";
  EXPECT_EQ(decline(ex(p.pow(x, i(2)))), closed);
  // The antiderivative here is atan(x), which is elementary, while exp(x²) above has no elementary
  // one. Both get the same text, so this failure must not be read as a proof.
  EXPECT_EQ(decline(inv(add(p.pow(x, i(2)), i(1)))), closed);
}

TEST_F(Norman, IntegrandNestingDepthIs256) {
  ExprId e = x;
  for (int k = 1; k < 256; ++k) e = ex(e);  // 256 nodes on the chain
  auto r = integrate_risch_norman(in, e, x, p);
  ASSERT_FALSE(r.has_value());
  // The chain of 256 nodes passes the depth check and fails on its 255 exponentials. One more
  // level reports the depth instead, so depth is tested before the atoms are counted.
  EXPECT_EQ(r.error().message(), "exponential atom count exceeded the size cap");
  EXPECT_EQ(decline(ex(e)), "expression nesting depth exceeded the size cap");
}

TEST_F(Norman, ACancellationIsThrownAsTheBudgetStop) {
  budget::request_cancel();
  auto r = budget::catch_stop([&] { return integrate_risch_norman(in, ex(x), x, p); });
  // The request outlives the call, so it is cleared before any assertion: a fatal one returns at
  // once and would leave later tests cancelled.
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value()) << "a cancelled attempt must not answer or decline";
  EXPECT_EQ(r.error(), BudgetError(BudgetError::Cancelled{}));
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

// A Risch–Norman failure becomes "not implemented", so the driver moves on.
TEST(NormanConversion, FromNormanKeepsTheText) {
  const IntegrateError e = IntegrateError::from_norman(NormanError::outside("sin(x)"));
  EXPECT_EQ(e.message(),
            "integrate: not implemented: risch-norman: integrand is outside the exp/log ring: "
            "sin(x)");
  // The budget mark is for stops only; a declined method must not look like one.
  EXPECT_FALSE(e.is_budget());
}

}  // namespace
}  // namespace vortanix::norman
