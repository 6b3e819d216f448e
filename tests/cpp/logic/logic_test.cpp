// Contradictions among sign and order facts, checked against a brute-force
// search for a satisfying point.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/sign_facts.hpp"

using namespace vortanix;

namespace {

using logic::SignVerdict;

struct SignFacts : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId q = pool.symbol("q", Domain::NonNegative);
  ExprId n = pool.symbol("n", Domain::NonZero);
  ExprId c = pool.symbol("c", Domain::Complex);

  void SetUp() override { budget::clear_cancel(); }
  void TearDown() override { budget::clear_cancel(); }

  ExprId i(long v) const { return pool.integer_i64(v); }
  ExprId r(int a, int b) const { return pool.rational(a, b); }
  ExprId gt(ExprId a, ExprId b) const { return pool.pred_gt(a, b); }
  ExprId lt(ExprId a, ExprId b) const { return pool.pred_lt(a, b); }
  ExprId ge(ExprId a, ExprId b) const { return pool.pred_ge(a, b); }
  ExprId le(ExprId a, ExprId b) const { return pool.pred_le(a, b); }
  ExprId eq(ExprId a, ExprId b) const { return pool.pred_eq(a, b); }
  ExprId ne(ExprId a, ExprId b) const { return pool.pred_ne(a, b); }
  ExprId no(ExprId a) const { return pool.pred_not(a); }
  ExprId all(std::vector<ExprId> a) const { return pool.pred_and(std::move(a)); }
  ExprId any(std::vector<ExprId> a) const { return pool.pred_or(std::move(a)); }

  std::string text(const std::vector<ExprId>& ps) const {
    std::string out;
    for (ExprId e : ps) out += plain_text(pool, e) + "; ";
    return out;
  }

  // --- the oracle: exact evaluation at rational points ---
  using Point = std::map<ExprId, BigRat>;
  std::optional<BigRat> value(ExprId e, const Point& at) const {
    if (auto it = at.find(e); it != at.end()) return it->second;
    if (const BigInt* v = pool.integer_view(e)) return BigRat(*v);
    if (const BigRat* v = pool.rational_view(e)) return *v;
    if (auto t = pool.as_mul(e)) {
      BigRat prod(BigInt(1));
      for (ExprId a : *t) {
        auto v = value(a, at);
        if (!v) return std::nullopt;
        prod *= *v;
      }
      return prod;
    }
    return std::nullopt;
  }
  bool truth(ExprId e, const Point& at) const {
    const auto pv = pool.predicate_view(e);
    if (!pv) return true;
    auto arg = [&](std::size_t k) { return *value(pv->args[k], at); };
    switch (pv->kind) {
      case PredicateKind::Lt: return arg(0) < arg(1);
      case PredicateKind::Le: return arg(0) <= arg(1);
      case PredicateKind::Gt: return arg(0) > arg(1);
      case PredicateKind::Ge: return arg(0) >= arg(1);
      case PredicateKind::Eq: return arg(0) == arg(1);
      case PredicateKind::Ne: return arg(0) != arg(1);
      case PredicateKind::And:
        for (ExprId a : pv->args)
          if (!truth(a, at)) return false;
        return true;
      case PredicateKind::Or:
        for (ExprId a : pv->args)
          if (truth(a, at)) return true;
        return false;
      case PredicateKind::Not: return !truth(pv->args[0], at);
      case PredicateKind::True: return true;
      case PredicateKind::False: return false;
    }
    return true;
  }
  bool in_domain(ExprId s, const BigRat& v) const {
    switch (pool.symbol_view(s)->domain) {
      case Domain::Positive: return v.sign() > 0;
      case Domain::NonNegative: return v.sign() >= 0;
      case Domain::NonZero: return !v.is_zero();
      default: return true;
    }
  }
  // Whether value() or truth() would read the symbol s while evaluating e.
  bool mentions(ExprId e, ExprId s) const {
    if (e == s) return true;
    std::vector<ExprId> parts;
    if (const auto pv = pool.predicate_view(e)) parts.assign(pv->args.begin(), pv->args.end());
    if (auto t = pool.as_mul(e)) parts.assign(t->begin(), t->end());
    for (ExprId a : parts)
      if (mentions(a, s)) return true;
    return false;
  }
  // A point of the grid k/6, -36 <= k <= 36, for x, y, p, q, n that makes all
  // predicates true (the real-valued symbols only). Only the symbols the
  // predicates read are varied: the others sit at 1, inside every domain, and
  // cannot change a truth value.
  bool satisfiable_on_grid(const std::vector<ExprId>& ps) const {
    std::vector<ExprId> vars;
    for (ExprId v : {x, y, p, q, n})
      if (std::ranges::any_of(ps, [&](ExprId e) { return mentions(e, v); })) vars.push_back(v);
    if (vars.empty()) vars.push_back(x);  // still one point to evaluate
    std::vector<BigRat> grid;
    for (int k = -36; k <= 36; ++k) grid.push_back(BigRat(BigInt(k), BigInt(6)));
    // Each predicate here mentions at most two symbols: search pairs.
    for (std::size_t a = 0; a < vars.size(); ++a)
      for (std::size_t b = a; b < vars.size(); ++b)
        for (const BigRat& va : grid)
          for (const BigRat& vb : grid) {
            Point at;
            for (ExprId v : {x, y, p, q, n}) at[v] = BigRat(BigInt(1));  // others sit at 1
            at[vars[a]] = va;
            at[vars[b]] = vb;
            bool ok = true;
            for (ExprId v : {x, y, p, q, n}) ok = ok && in_domain(v, at[v]);
            for (ExprId e : ps) ok = ok && truth(e, at);
            if (ok) return true;
          }
    return false;
  }
};

TEST_F(SignFacts, ContradictionsFoundAreReal) {
  const ExprId xy = pool.mul({x, y});
  const std::vector<std::vector<ExprId>> cases{
      {gt(x, i(0)), lt(x, i(0))},
      {gt(x, i(3)), lt(x, i(2))},
      {eq(x, i(0)), ne(x, i(0))},
      {gt(x, i(0)), le(x, i(0))},
      {ge(x, i(1)), lt(x, i(1))},
      {eq(x, i(1)), gt(x, i(1))},
      {eq(x, i(1)), eq(x, i(2))},
      {lt(i(0), x), lt(x, i(0))},            // literal on the left, read mirrored
      {gt(x, r(1, 3)), le(x, r(1, 3))},      // rational bounds
      {ge(x, i(2)), le(x, i(2)), ne(i(2), x)},
      {le(p, i(0))},                         // a Positive symbol is > 0
      {eq(p, i(0))},
      {lt(q, i(0))},                         // NonNegative
      {eq(n, i(0))},                         // NonZero
      {gt(xy, i(0)), lt(xy, i(0))},          // one expression, by its id
      {lt(i(3), i(2))},                      // two literals
      {lt(x, x)},
      {ne(y, y)},
      {pool.pred_false()},
      {no(pool.pred_true())},
      {all({gt(x, i(0)), all({lt(x, i(5)), gt(x, i(7))})})},
      {no(ge(x, i(0))), gt(x, i(0))},        // x is real: not (x ≥ 0) is x < 0
      {no(any({gt(x, i(0)), gt(y, i(0))})), eq(x, i(1))},
      {no(all({gt(x, i(0)), lt(x, i(1))})), gt(x, r(1, 4)), lt(x, r(3, 4))},
      {any({lt(x, i(0)), gt(x, i(5))}), gt(x, i(1)), lt(x, i(4))},
      {any({})},                             // the empty disjunction
      {no(no(gt(x, i(0)))), lt(x, i(-1))},
  };
  for (const auto& ps : cases) {
    EXPECT_EQ(logic::conjunction_contradicts(pool, ps), SignVerdict::Contradiction) << text(ps);
    EXPECT_FALSE(satisfiable_on_grid(ps)) << "the oracle satisfies " << text(ps);
  }
}

TEST_F(SignFacts, SatisfiableConjunctionsAreNotFlagged) {
  const ExprId xy = pool.mul({x, y});
  const std::vector<std::vector<ExprId>> cases{
      {},
      {gt(x, i(0))},
      {gt(x, i(0)), lt(y, i(0))},
      {ge(x, i(1)), le(x, i(1))},
      {gt(x, i(0)), lt(x, i(1))},
      {ne(x, i(0)), ne(x, i(1)), ge(x, i(0)), le(x, i(1))},
      {ne(x, i(3))},
      {gt(p, i(2))},
      {eq(q, i(0))},
      {lt(n, i(0))},
      {any({lt(x, i(0)), gt(x, i(5))}), gt(x, i(1))},
      {any({gt(x, i(0)), gt(y, i(0))}), lt(x, i(0))},
      {gt(xy, i(0)), lt(x, i(0))},
      {no(gt(x, i(0))), le(x, i(0))},
      {le(x, x), eq(y, y)},
      {pool.pred_true(), lt(i(2), i(3))},
      {pool.add({x, i(1)})},  // not a formula: says nothing
  };
  for (const auto& ps : cases) {
    EXPECT_EQ(logic::conjunction_contradicts(pool, ps), SignVerdict::NotShown) << text(ps);
    EXPECT_TRUE(satisfiable_on_grid(ps)) << "the oracle finds no point for " << text(ps);
  }
}

TEST_F(SignFacts, WhatIsNotReadIsLeftOut) {
  // Each of these is left out, so none of them can invent a contradiction:
  // floats are no literals, two different expressions are not compared, and
  // a complex symbol's negated order says nothing (both orders may be false).
  const std::vector<std::vector<ExprId>> cases{
      {gt(x, pool.float_(0.5, 53)), lt(x, pool.float_(0.25, 53))},
      {gt(x, y), lt(x, y)},
      {no(lt(c, i(0))), no(ge(c, i(0)))},
      {pool.predicate(PredicateKind::Lt, {x}), gt(x, i(0))},
  };
  for (const auto& ps : cases)
    EXPECT_EQ(logic::conjunction_contradicts(pool, ps), SignVerdict::NotShown) << text(ps);
  // A complex symbol under an order relation is real, and so bounded.
  EXPECT_EQ(logic::conjunction_contradicts(pool, std::vector{gt(c, i(0)), lt(c, i(0))}),
            SignVerdict::Contradiction);
}

TEST_F(SignFacts, DeepAndLongConjunctionsAreReadWithoutRecursion) {
  ExprId nested = gt(x, i(0));
  for (int k = 0; k < 100'000; ++k) nested = no(no(nested));
  EXPECT_EQ(logic::conjunction_contradicts(pool, std::vector{nested, lt(x, i(0))}),
            SignVerdict::Contradiction);

  std::vector<ExprId> many;
  for (int k = 0; k < 20'000; ++k) many.push_back(gt(x, i(k)));
  many.push_back(lt(x, i(19'999)));
  EXPECT_EQ(logic::conjunction_contradicts(pool, many), SignVerdict::Contradiction);
  budget::request_cancel();
  EXPECT_EQ(logic::conjunction_contradicts(pool, many), SignVerdict::Interrupted);
}

}  // namespace
