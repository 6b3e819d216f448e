// The AC-aware pattern search, the positional matcher of user rules,
// instantiation, and RewriteRule as a simplifier rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/pattern.hpp"

#include "fault_text.hpp"

using namespace vortanix;
using pattern::Bindings;

namespace {

struct Pattern : ::testing::Test {
  ExprPool pool;
  // Wildcards first, so they carry the smaller ids of any sum they are in.
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId c = pool.symbol("c", Domain::Real);
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId X = pool.symbol("X", Domain::Real);
  ExprId two = pool.integer(2);

  ExprId f(std::vector<ExprId> args) { return pool.func("f", std::move(args)); }
  std::vector<Bindings> all(ExprId p, ExprId e, bool wildcards = true) {
    auto r = pattern::match_pattern(p, e, pool, wildcards);
    EXPECT_TRUE(r.has_value());
    return r.value_or(pattern::MatchList{});
  }
  std::optional<Bindings> at(ExprId p, ExprId e) {
    auto r = pattern::match_at(p, e, pool, true);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::nullopt);
  }
};

// --- the Part's matcher taken literally: every permutation tried in
// lexicographic order on copies of the bindings. The oracle of the search. ---
struct Reference {
  const ExprPool& pool;

  static bool bind(Bindings& b, const std::string& name, ExprId n) {
    auto [it, inserted] = b.emplace(name, n);
    return inserted || it->second == n;
  }
  bool wild(ExprId p) const {
    auto s = pool.symbol_view(p);
    return s && pattern::is_wildcard_name(s->name);
  }
  bool match(ExprId p, ExprId n, Bindings& b, unsigned d) const {
    switch (pool.kind(p)) {
      case NodeKind::Symbol: {
        std::string name(pool.symbol_view(p)->name);
        if (wild(p)) return bind(b, name, n);
        auto s = pool.symbol_view(n);
        return s && s->name == name;
      }
      case NodeKind::Pow: {
        auto pp = pool.as_pow(p);
        auto np = pool.as_pow(n);
        Bindings t = b;
        if (!np || !match(pp->first, np->first, t, d + 1) ||
            !match(pp->second, np->second, t, d + 1))
          return false;
        b = t;
        return true;
      }
      case NodeKind::Func: {
        auto pf = pool.func_view(p);
        auto nf = pool.func_view(n);
        if (!nf || nf->head != pf->head || nf->args.size() != pf->args.size()) return false;
        Bindings t = b;
        for (std::size_t i = 0; i < pf->args.size(); ++i)
          if (!match(pf->args[i], nf->args[i], t, d + 1)) return false;
        b = t;
        return true;
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        if (pool.kind(n) != pool.kind(p)) return false;
        bool is_mul = pool.kind(p) == NodeKind::Mul;
        auto ps = is_mul ? *pool.as_mul(p) : *pool.as_add(p);
        auto ns = is_mul ? *pool.as_mul(n) : *pool.as_add(n);
        std::vector<ExprId> P(ps.begin(), ps.end()), S(ns.begin(), ns.end());
        if (d >= 6) {
          if (P.size() != S.size()) return false;
          Bindings t = b;
          for (std::size_t i = 0; i < P.size(); ++i)
            if (!match(P[i], S[i], t, d + 1)) return false;
          b = t;
          return true;
        }
        return operands(P, S, b, d, is_mul);
      }
      default:
        return p == n;
    }
  }
  bool operands(const std::vector<ExprId>& P, const std::vector<ExprId>& S, Bindings& b,
                unsigned d, bool is_mul) const {
    std::size_t k = P.size(), m = S.size();
    if (k == 0) return m == 0;
    if (m == 0 || k > m) return false;
    if (k == m) {
      std::vector<std::size_t> perm(m);
      std::iota(perm.begin(), perm.end(), 0);
      do {
        Bindings t = b;
        bool ok = true;
        for (std::size_t i = 0; i < k && ok; ++i) ok = match(P[i], S[perm[i]], t, d + 1);
        if (ok) {
          b = t;
          return true;
        }
      } while (std::next_permutation(perm.begin(), perm.end()));
      return false;
    }
    if (!wild(P[k - 1])) return false;
    std::vector<bool> used(m, false);
    return place(P, S, 0, used, b, d, is_mul);
  }
  bool place(const std::vector<ExprId>& P, const std::vector<ExprId>& S, std::size_t j,
             std::vector<bool>& used, Bindings& b, unsigned d, bool is_mul) const {
    if (j + 1 == P.size()) {
      std::vector<ExprId> rest;
      for (std::size_t i = 0; i < S.size(); ++i)
        if (!used[i]) rest.push_back(S[i]);
      ExprId whole = is_mul ? pool.mul(rest) : pool.add(rest);
      Bindings t = b;
      if (!bind(t, std::string(pool.symbol_view(P.back())->name), whole)) return false;
      b = t;
      return true;
    }
    for (std::size_t i = 0; i < S.size(); ++i) {
      if (used[i]) continue;
      Bindings t = b;
      if (!match(P[j], S[i], t, d + 1)) continue;
      used[i] = true;
      if (place(P, S, j + 1, used, t, d, is_mul)) {
        b = t;
        return true;
      }
      used[i] = false;
    }
    return false;
  }
};

// Random small trees over a few leaves, sums and products of 2 to 4 operands,
// powers and one function.
struct Gen {
  const ExprPool& pool;
  std::mt19937 rng;
  std::vector<ExprId> leaves;
  ExprId tree(int depth) {
    std::uniform_int_distribution<int> pick(0, depth <= 0 ? 0 : 5);
    int k = pick(rng);
    if (k <= 1) return leaves[std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(rng)];
    if (k == 2) return pool.pow(tree(depth - 1), tree(depth - 1));
    if (k == 3) return pool.func("f", {tree(depth - 1)});
    std::vector<ExprId> ops(std::uniform_int_distribution<int>(2, 3)(rng));
    for (auto& o : ops) o = tree(depth - 1);
    return k == 4 ? pool.add(ops) : pool.mul(ops);
  }
};

// The most operands of any sum or product in e.
std::size_t widest(const ExprPool& pool, ExprId e) {
  std::size_t w = 0;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    ExprId n = stack.back();
    stack.pop_back();
    IdList ops = pool.operands(n);
    if (pool.kind(n) == NodeKind::Add || pool.kind(n) == NodeKind::Mul) w = std::max(w, ops.size());
    stack.insert(stack.end(), ops.begin(), ops.end());
  }
  return w;
}

}  // namespace

TEST(PatternNames, WildcardTest) {
  struct Case {
    const char* name;
    bool wildcard;
  };
  const Case cases[] = {{"a", true},   {"x", true},   {"foo", true}, {"é", true},
                        {"ω", true},   {"X", false},  {"Foo", false}, {"_a", false},
                        {"1a", false}, {"", false},   {"É", false},  {"Ω", false}};
  for (const Case& c : cases) EXPECT_EQ(pattern::is_wildcard_name(c.name), c.wildcard) << c.name;
}

TEST_F(Pattern, WildcardMatchesEveryPositionInPreOrder) {
  const ExprId s = pool.add({x, y});
  const auto m = all(a, s);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (Bindings{{"a", s}}));
  EXPECT_EQ(m[1], (Bindings{{"a", x}}));
  EXPECT_EQ(m[2], (Bindings{{"a", y}}));

  // Literal when wildcards are off: only x itself, once per occurrence, and
  // neither a Piecewise nor a predicate is looked into.
  const ExprId e = pool.add({x, pool.func("sin", {x}), pool.pow(x, two)});
  EXPECT_EQ(all(x, e, false), (pattern::MatchList(3, Bindings{})));
  const ExprId pw = pool.piecewise({{pool.pred_gt(x, two), x}}, x);
  EXPECT_EQ(all(x, pw, false).size(), 0u);
  EXPECT_EQ(all(X, pool.mul({X, pool.func("g", {X, y})})).size(), 2u);
}

TEST_F(Pattern, LastOperandAbsorbsTheRest) {
  const ExprId s = pool.mul({two, y, z});
  auto ms = at(pool.mul({a, b}), s);
  ASSERT_TRUE(ms);
  const auto ops = *pool.as_mul(s);
  EXPECT_EQ(*ms, (Bindings{{"a", ops[0]}, {"b", pool.mul({ops[1], ops[2]})}}));

  // Only a wildcard can absorb: b + 3 with 3 last in stored order.
  const ExprId three = pool.integer(3);
  const ExprId p = pool.add({b, three});
  ASSERT_EQ(pool.as_add(p)->back(), three);
  EXPECT_FALSE(at(p, pool.add({x, y, three})));
  // A dead end at the absorbing binding goes back to the next placement: w is
  // bound by the first argument, so a placed on x leaves y + z, which w
  // refuses, and a moves on to y.
  const ExprId w = pool.symbol("w", Domain::Real);
  const ExprId p2 = f({w, pool.add({a, w})});
  EXPECT_EQ(at(p2, f({pool.add({x, z}), pool.add({x, y, z})})),
            (Bindings{{"a", y}, {"w", pool.add({x, z})}}));
}

TEST_F(Pattern, RepeatedWildcardsAndArities) {
  const ExprId aa = pool.add({a, a});
  EXPECT_FALSE(at(aa, pool.add({x, y})));
  EXPECT_EQ(at(aa, pool.add({x, x})), (Bindings{{"a", x}}));

  const ExprId fab = f({a, b});
  EXPECT_FALSE(at(fab, f({x})));
  EXPECT_FALSE(at(fab, f({x, y, z})));
  EXPECT_EQ(at(fab, f({x, y})), (Bindings{{"a", x}, {"b", y}}));
  EXPECT_EQ(at(f({a, a}), f({y, y})), (Bindings{{"a", y}}));
  EXPECT_FALSE(at(f({a, a}), f({y, z})));
  EXPECT_FALSE(at(f({a}), pool.func("g", {x})));
  // Integers by value, Rationals and Floats by node.
  EXPECT_TRUE(at(pool.integer(7), pool.integer_i64(7)));
  EXPECT_TRUE(at(pool.rational(1, 2), pool.rational(2, 4)));
  EXPECT_FALSE(at(pool.integer(1), pool.rational(1, 2)));
  // Literal symbols compare names only.
  EXPECT_TRUE(at(X, pool.symbol("X", Domain::Positive)));
}

TEST_F(Pattern, SumsAtDepthSixMatchInStoredOrder) {
  // Subject X + u stores X first; the pattern X + a stores a first, so only
  // a permutation lines them up.
  const ExprId u = pool.symbol("u", Domain::Real);
  const ExprId p = pool.add({X, a});
  const ExprId s = pool.add({X, u});
  auto wrap = [&](ExprId e, int n) {
    for (int i = 0; i < n; ++i) e = f({e});
    return e;
  };
  EXPECT_EQ(at(wrap(p, 5), wrap(s, 5)), (Bindings{{"a", u}}));
  EXPECT_FALSE(at(wrap(p, 6), wrap(s, 6)));
}

TEST_F(Pattern, FactorsThatDoNotCommuteKeepTheirPlaces) {
  const ExprId A = pool.symbol("A", Domain::Real, false);
  const ExprId B = pool.symbol("B", Domain::Real, false);
  const ExprId C = pool.symbol("C", Domain::Real, false);
  const ExprId p = pool.mul({A, b});
  EXPECT_EQ(at(p, pool.mul({A, B})), (Bindings{{"b", B}}));
  EXPECT_FALSE(at(p, pool.mul({B, A})));
  // The absorbed tail keeps its order.
  EXPECT_EQ(at(p, pool.mul({A, C, B})), (Bindings{{"b", pool.mul({C, B})}}));
}

TEST_F(Pattern, SameFirstMatchAsEveryPermutationInOrder) {
  Gen g{pool, std::mt19937(20240611), {a, b, c, x, y, X, two}};
  Gen s{pool, std::mt19937(7), {x, y, z, X, two}};
  Reference ref{pool};
  int matched = 0;
  for (int i = 0; i < 3000; ++i) {
    const ExprId subject = s.tree(3);
    // The oracle costs m! per sum: keep flattened sums and products small.
    if (widest(pool, subject) > 6) continue;
    // Patterns: random trees, and the subject with some leaves made wildcards.
    const ExprId p = (i % 2 == 0) ? g.tree(3)
                                  : pool.substitute(subject, {{x, a}, {y, b}, {z, a}});
    Bindings want;
    const bool ok = ref.match(p, subject, want, 0);
    const auto got = at(p, subject);
    ASSERT_EQ(got.has_value(), ok) << plain_text(pool, p) << " vs " << plain_text(pool, subject);
    if (ok) {
      ++matched;
      ASSERT_EQ(*got, want) << plain_text(pool, p) << " vs " << plain_text(pool, subject);
    }
  }
  EXPECT_GT(matched, 300);  // the table exercises successes, not only failures
}

TEST_F(Pattern, HostilePatternIsStoppedByTheBudget) {
  // Eleven wildcards and a literal that fails last: every ordering of the
  // wildcards is a prefix that succeeds, 11! of them.
  std::vector<ExprId> ps, ss;
  for (int i = 0; i < 11; ++i) ps.push_back(pool.symbol("w" + std::to_string(i), Domain::Real));
  ps.push_back(pool.symbol("Missing", Domain::Real));
  for (int i = 0; i < 12; ++i) ss.push_back(pool.symbol("S" + std::to_string(i), Domain::Real));
  const ExprId p = pool.add(ps);
  const ExprId s = pool.add(ss);
  {
    budget::Guard g(Budget{std::nullopt, 10'000, std::nullopt});
    auto r = pattern::match_pattern(p, s, pool, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  }
  budget::request_cancel();
  auto r = pattern::match_at(p, s, pool, true);
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

TEST_F(Pattern, SharedSubjectIsVisitedPerOccurrenceUnderTheSizeBound) {
  // 2^40 occurrences of x: the search must end with the budget's size error,
  // not run out of memory.
  ExprId e = x;
  for (int i = 0; i < 40; ++i) e = f({e, e});
  budget::Guard g(Budget{std::nullopt, 20'000, std::nullopt});
  auto r = pattern::match_pattern(x, e, pool, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

TEST_F(Pattern, PositionalMatcherAndInstantiation) {
  // Positional: a + X does not match X + u, whose stored order differs.
  const ExprId u = pool.symbol("u", Domain::Real);
  EXPECT_FALSE(pattern::match_positional(pool.add({X, a}), pool.add({X, u}), pool));
  EXPECT_EQ(pattern::match_positional(pool.add({X, a}), pool.add({x, X}), pool),
            (Bindings{{"a", x}}));
  EXPECT_EQ(pattern::match_positional(pool.pow(a, b), pool.pow(x, two), pool),
            (Bindings{{"a", x}, {"b", two}}));
  EXPECT_FALSE(pattern::match_positional(f({a, a}), f({x, y}), pool));
  EXPECT_FALSE(pattern::match_positional(pool.add({a, b}), pool.add({x, y, z}), pool));

  // Unbound wildcards stay; sums are rebuilt (and so flattened).
  const ExprId t = pool.add({a, pool.add({b, c})});
  EXPECT_EQ(pattern::instantiate(t, {{"a", x}, {"b", pool.add({y, z})}}, pool),
            pool.add({x, y, z, c}));
  EXPECT_EQ(pattern::instantiate(pool.func("g", {a, X}), {{"a", two}}, pool),
            pool.func("g", {two, X}));
}

TEST_F(Pattern, SharedAndDeepPatternsCostTheirSize) {
  // 2^40 paths through each of pattern and subject, 40 distinct nodes each.
  ExprId p = a, s = x;
  for (int i = 0; i < 40; ++i) {
    p = f({p, p});
    s = f({s, s});
  }
  EXPECT_EQ(pattern::match_positional(p, s, pool), (Bindings{{"a", x}}));
  EXPECT_EQ(pattern::instantiate(p, {{"a", y}}, pool), pattern::instantiate(s, {{"x", y}}, pool));

  // Depth far beyond any thread stack, matched and filled without recursion.
  ExprId dp = a, ds = x;
  for (int i = 0; i < 200'000; ++i) {
    dp = pool.func("g", {dp});
    ds = pool.func("g", {ds});
  }
  EXPECT_EQ(pattern::match_positional(dp, ds, pool), (Bindings{{"a", x}}));
  EXPECT_EQ(pattern::instantiate(dp, {{"a", x}}, pool), ds);
  EXPECT_EQ(fault_text([&] { (void)pattern::match_pattern(dp, ds, pool, true); }),
            "pattern deeper than the depth limit reached the matcher");
}

TEST_F(Pattern, RewriteRuleFiresPositionally) {
  // a*b + a*c -> a*(b + c)
  const RewriteRule rule(pool, pool.add({pool.mul({a, b}), pool.mul({a, c})}),
                         pool.mul({a, pool.add({b, c})}));
  EXPECT_EQ(rule.name(), "pattern_rule");
  EXPECT_EQ(rule.kinds(), 0xFFFF);

  const ExprId lined_up = pool.add({pool.mul({x, y}), pool.mul({x, z})});
  const auto f1 = rule.apply(lined_up, pool);
  ASSERT_TRUE(f1);
  const ExprId want = pool.mul({x, pool.add({y, z})});
  EXPECT_EQ(f1->value, want);
  ASSERT_EQ(f1->steps.size(), 1u);
  EXPECT_EQ(f1->steps[0], (RewriteStep{{}, "pattern_rule", lined_up, want}));

  // z*X + y*X: X has the larger id, so X is second in both products and the
  // first wildcard would need two values.
  EXPECT_FALSE(rule.apply(pool.add({pool.mul({z, X}), pool.mul({y, X})}), pool));

  // A rule whose result is the node itself never fires.
  EXPECT_FALSE(RewriteRule(pool, a, a).apply(x, pool));
  EXPECT_FALSE(RewriteRule(pool, pool.add({a, b}), pool.add({b, a})).apply(pool.add({x, y}), pool));
}

TEST_F(Pattern, RewriteRuleKeepsItsPool) {
  const RewriteRule rule(pool, pool.func("g", {a}), a, "unwrap_g");
  ExprPool other;
  const ExprId g_other = other.func("g", {other.symbol("x", Domain::Real)});
  EXPECT_TRUE(rule.belongs_to(pool));
  EXPECT_FALSE(rule.belongs_to(other));
  EXPECT_EQ(&rule.pool(), &pool);
  // In its own pool it fires under its name; in another it declines.
  const auto fired_here = rule.apply(pool.func("g", {x}), pool);
  ASSERT_TRUE(fired_here);
  EXPECT_EQ(fired_here->steps[0].rule, "unwrap_g");
  EXPECT_FALSE(rule.apply(g_other, other));
}
