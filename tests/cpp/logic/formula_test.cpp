// Formula trees: conversion both ways, constant folding, negation normal
// form, and the CNF solver checked against every assignment.
#include "core/logic/formula.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/satisfiable.hpp"

using namespace vortanix;

namespace {

// Members initialise in declaration order, so pool has to stay first: every id below it is built
// from it. Each test gets a fresh fixture, so ids never carry over between tests.
struct FormulaTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId zero = pool.integer(0);
  ExprId a = pool.pred_gt(x, zero);
  ExprId b = pool.pred_lt(x, pool.integer(1));
  ExprId c = pool.pred_eq(x, pool.integer(2));

  // Dereferences the conversion result unchecked, so pass only expressions that convert. The tree
  // is rebuilt in the same pool, and the tests compare ids, relying on equal structure giving
  // equal ids.
  ExprId round_trip(ExprId e) const { return formula_to_expr(*Formula::from_expr(pool, e), pool); }
};

TEST_F(FormulaTest, RoundTripsLeftNested) {
  // A three-operand conjunction comes back as nested pairs, so its id differs from the input's and
  // the expected value has to spell out the nesting.
  EXPECT_EQ(round_trip(pool.pred_and({a, b, c})), pool.pred_and({pool.pred_and({a, b}), c}));
  EXPECT_EQ(round_trip(pool.pred_or({a})), a);
  EXPECT_EQ(round_trip(pool.pred_and({})), pool.pred_true());
  EXPECT_EQ(round_trip(pool.pred_or({})), pool.pred_false());
  const ExprId q = pool.forall(x, pool.exists(x, pool.pred_not(a)));
  EXPECT_EQ(round_trip(q), q);
}

TEST_F(FormulaTest, ConversionFailuresLeftmostFirst) {
  struct Case {
    ExprId expr;
    const char* text;
  };
  // The second case holds two faults, x and a two-operand Not to its right; expecting the message
  // for x pins the left-to-right order.
  const Case cases[] = {
      {x, "expression is not a predicate or quantified formula"},
      {pool.pred_and({a, x, pool.predicate(PredicateKind::Not, {a, b})}),
       "expression is not a predicate or quantified formula"},
      {pool.predicate(PredicateKind::Not, {a, b}), "Not predicate arity must be 1"},
      {pool.predicate(PredicateKind::Gt, {x}), "relation arity must be 2"},
      {pool.predicate(PredicateKind::Lt, {x, x, x}), "relation arity must be 2"},
  };
  for (const Case& k : cases) EXPECT_EQ(Formula::from_expr(pool, k.expr).error(), k.text);
}

TEST_F(FormulaTest, NnfAndSimplify) {
  // ¬(a ∧ ∀x ¬b) is ¬a ∨ ∃x b, with ¬(x > 0) read as x ≤ 0.
  const ExprId f = pool.pred_not(pool.pred_and({a, pool.forall(x, pool.pred_not(b))}));
  const ExprId want = pool.pred_or({pool.pred_le(x, zero), pool.exists(x, b)});
  EXPECT_EQ(formula_to_expr(logic::nnf(*Formula::from_expr(pool, f)), pool), want);
  // True ∧ a folds to a, b ∧ False folds to False, and a ∨ False then leaves a.
  const ExprId folded =
      pool.pred_or({pool.pred_and({pool.pred_true(), a}), pool.pred_and({b, pool.pred_false()})});
  EXPECT_EQ(formula_to_expr(logic::simplify(*Formula::from_expr(pool, folded)), pool), a);
  // Not(True) stays for nnf to turn into False.
  const ExprId nt = pool.pred_not(pool.pred_true());
  EXPECT_EQ(formula_to_expr(logic::simplify(*Formula::from_expr(pool, nt)), pool), nt);
}

TEST_F(FormulaTest, BuildersJoinWholeTrees) {
  Formula f = Formula::conj(
      Formula::atom(PredicateKind::Gt, x, zero),
      Formula::disj(Formula::constant(true), Formula::negate(*Formula::from_expr(pool, b))));
  EXPECT_EQ(formula_to_expr(f, pool),
            pool.pred_and({a, pool.pred_or({pool.pred_true(), pool.pred_not(b)})}));
}

// Literals are 1-based and signed: -2 reads m[1] and holds when that is false. An empty clause
// fails, an empty cnf passes, and m needs an entry for every variable used.
bool satisfies(const std::vector<std::vector<std::int32_t>>& cnf, const std::vector<bool>& m) {
  for (const auto& clause : cnf) {
    bool ok = false;
    for (std::int32_t l : clause) ok |= m[static_cast<std::size_t>(l > 0 ? l : -l) - 1] == (l > 0);
    if (!ok) return false;
  }
  return true;
}

TEST(SolveCnf, AgreesWithExhaustiveSearch) {
  // The first two clauses force variable 1 true and the third then forces variable 2 false, so
  // exactly one model exists and can be compared directly.
  EXPECT_EQ(logic::solve_cnf({{1, 2}, {1, -2}, {-1, -2}}, 2), (std::vector<bool>{true, false}));
  EXPECT_FALSE(logic::solve_cnf({{1}, {-1}}, 1));
  EXPECT_EQ(logic::solve_cnf({}, 3), (std::vector<bool>(3, false)));
  // The fixed seed makes every run generate the same formulas, so a reported round can be
  // reproduced.
  std::uint64_t state = 0x00C0FFEED15EA5E5ULL;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a power-of-two congruential generator repeat quickly and would skew the
    // small remainders taken below, so the high bits are used.
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int round = 0; round < 200; ++round) {
    // One to six variables means at most 64 assignments, which keeps the exhaustive search cheap.
    const std::uint32_t n = 1 + next() % 6;
    std::vector<std::vector<std::int32_t>> cnf(1 + next() % 12);
    for (auto& clause : cnf) {
      clause.resize(1 + next() % 3);
      for (auto& l : clause) {
        l = static_cast<std::int32_t>(1 + next() % n);
        if (next() % 2) l = -l;
      }
    }
    bool any = false;
    // Bit v gives the value of variable v + 1: with n = 3, bits = 5 yields true, false, true. The
    // loop stops at the first model.
    for (std::uint32_t bits = 0; bits < (1u << n) && !any; ++bits) {
      std::vector<bool> m(n);
      for (std::uint32_t v = 0; v < n; ++v) m[v] = (bits >> v) & 1u;
      any = satisfies(cnf, m);
    }
    const auto got = logic::solve_cnf(cnf, n);
    // A formula may have several models, so the solver has to agree only on whether one exists;
    // its own model is then checked against the clauses.
    ASSERT_EQ(got.has_value(), any) << round;
    if (got) {
      EXPECT_TRUE(satisfies(cnf, *got)) << round;
    }
  }
}

}  // namespace
