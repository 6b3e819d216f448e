// The level-scheduled and fork-join engines against the sequential driver,
// the strategy choice, and the indexed rule set and its driver variant.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/domain_facts.hpp"
#include "core/simplify/forkjoin.hpp"
#include "core/simplify/indexed.hpp"
#include "core/simplify/level.hpp"
#include "core/simplify/pattern.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

using namespace vortanix;

namespace {

// Random expressions over + * ^, small numbers, a few symbols and functions,
// with some shared parts, wide sums and nesting.
struct Gen {
  const ExprPool& pool;
  std::mt19937 rng;
  std::vector<ExprId> atoms;
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  ExprId tree(int depth) {
    const int k = depth <= 0 ? 0 : pick(0, 7);
    if (k <= 1) {
      if (pick(0, 2) == 0) return pool.integer(pick(-2, 3));
      return atoms[static_cast<std::size_t>(pick(0, static_cast<int>(atoms.size()) - 1))];
    }
    if (k == 2) return pool.pow(tree(depth - 1), pool.integer(pick(0, 3)));
    if (k == 3) return pool.func(pick(0, 1) ? "sin" : "exp", {tree(depth - 1)});
    std::vector<ExprId> ops(static_cast<std::size_t>(pick(2, k == 7 ? 12 : 4)));
    for (auto& o : ops) o = tree(depth - 1);
    if (pick(0, 3) == 0) ops.push_back(ops.front());  // a shared operand
    return (k % 2 == 0) ? pool.add(ops) : pool.mul(ops);
  }
};

struct Parallel : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId p = pool.symbol("p", Domain::Positive);
  tbb::task_arena one{1};
  tbb::task_arena eight{8};

  template <class F>
  Derivation on(tbb::task_arena& arena, F&& f) {
    return arena.execute(std::forward<F>(f));
  }
  ExprId wide_sum(int n) {
    std::vector<ExprId> terms;
    for (int i = 0; i < n; ++i) {
      const ExprId s = pool.symbol("s" + std::to_string(i), Domain::Real);
      terms.push_back(
          pool.mul({pool.integer(2), s, pool.integer(1), pool.add({s, s, pool.integer(0)})}));
    }
    return pool.add(terms);
  }
  ExprId chain(int n) {
    ExprId e = x;
    for (int i = 0; i < n; ++i) e = pool.func("sin", {pool.add({e, pool.integer(0)})});
    return e;
  }
};

}  // namespace

// Under AddressSanitizer, where each input costs several times more, the first
// third of the same inputs; the other builds check all of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomInputs = 100;
#else
constexpr int kRandomInputs = 300;
#endif

TEST_F(Parallel, EnginesAgreeWithTheDriverOnRandomInputs) {
  Gen g{pool, std::mt19937(99), {x, y, p, pool.symbol("z", Domain::Real)}};
  for (int i = 0; i < kRandomInputs; ++i) {
    const ExprId e = g.tree(5);
    const Derivation seq = simplify::simplify(e, pool);
    const std::string what = plain_text(pool, e);
    for (tbb::task_arena* arena : {&one, &eight}) {
      const Derivation fj = on(*arena, [&] { return simplify::simplify_par(e, pool); });
      EXPECT_EQ(fj, seq) << what;  // value and every step, in the driver's order
      const Derivation lv = on(*arena, [&] { return simplify::simplify_redex(e, pool); });
      EXPECT_EQ(lv.value, seq.value) << what;
      const Derivation lv1 = on(one, [&] { return simplify::simplify_redex(e, pool); });
      EXPECT_EQ(lv.steps, lv1.steps) << what;  // the same for any thread count
      EXPECT_EQ(on(*arena, [&] { return simplify::simplify_auto(e, pool); }).value, seq.value);
    }
    // The expanding configuration, with its limit steps, against the driver.
    if (i % 10 == 0) {
      const Derivation ex = simplify::simplify_expanded(e, pool);
      SimplifyConfig cfg;
      cfg.expand = true;
      EXPECT_EQ(on(eight, [&] { return simplify::simplify_fork_join(e, pool, cfg); }), ex) << what;
      EXPECT_EQ(on(eight, [&] { return redex::simplify_level_scheduled(e, pool, cfg); }).value,
                ex.value)
          << what;
    }
  }
}

TEST_F(Parallel, WideRandomRootsMatchTheDriverExactly) {
  // Roots wide enough for the parallel collection and fact walk, whose
  // operands share parts (so a shared node's steps must go to the first
  // operand reaching it), with Positive and NonZero symbols (so the facts
  // and the rebuild run) and several passes (so settled nodes are skipped).
  const ExprId nz = pool.symbol("n", Domain::NonZero);
  Gen g{pool, std::mt19937(7), {x, y, p, nz, pool.symbol("q", Domain::Positive)}};
  for (int round = 0; round < 12; ++round) {
    std::vector<ExprId> ops;
    for (int i = 0; i < 150; ++i) ops.push_back(g.tree(4));
    for (int i = 0; i < 20; ++i) ops.push_back(ops[static_cast<std::size_t>(g.pick(0, 149))]);
    const ExprId e = round % 2 == 0 ? pool.add(ops) : pool.mul(ops);
    SimplifyConfig cfg;
    cfg.expand = round % 3 == 0;
    const Derivation seq =
        cfg.expand ? simplify::simplify_expanded(e, pool) : simplify::simplify(e, pool);
    const Derivation fj = on(eight, [&] { return simplify::simplify_fork_join(e, pool, cfg); });
    EXPECT_EQ(fj, seq) << "round " << round;
    EXPECT_EQ(on(eight, [&] { return redex::simplify_level_scheduled(e, pool, cfg); }).value,
              seq.value)
        << "round " << round;
  }
}

TEST_F(Parallel, ParallelFactWalkKeepsTheWalkOrder) {
  // Facts in the order of the sequential walk, each once, after the
  // caller's own; shared symbols first listed where the walk first meets them.
  std::vector<ExprId> syms;
  for (int i = 0; i < 40; ++i)
    syms.push_back(pool.symbol("f" + std::to_string(i), i % 3 == 0   ? Domain::NonZero
                                                        : i % 3 == 1 ? Domain::Positive
                                                                     : Domain::Real));
  std::mt19937 rng(3);
  std::vector<ExprId> ops;
  for (int i = 0; i < 200; ++i) {
    const ExprId a = syms[rng() % syms.size()];
    const ExprId b = syms[rng() % syms.size()];
    ops.push_back(pool.mul({a, pool.func("sin", {pool.add({b, x})})}));
  }
  for (const ExprId e : {pool.add(ops), pool.func("f", ops), pool.add({x, y})}) {
    std::vector<SideCondition> seq{SideCondition::non_zero(syms[1])};
    std::vector<SideCondition> par = seq;
    assumptions::gather_domain_facts(pool, e, seq);
    assumptions::gather_domain_facts_parallel(pool, e, par);
    EXPECT_EQ(par, seq);
  }
  std::vector<SideCondition> facts;
  assumptions::gather_domain_facts_parallel(pool, pool.add(ops), facts);
  EXPECT_GT(facts.size(), 20u);
}

TEST_F(Parallel, WideAndDeepShapes) {
  // A wide level goes to the workers, a chain stays on the caller; both
  // agree with the driver, and a chain far deeper than any stack completes.
  for (const ExprId e : {wide_sum(100), wide_sum(3000), chain(40), chain(100'000)}) {
    const Derivation seq = simplify::simplify(e, pool);
    EXPECT_EQ(on(eight, [&] { return simplify::simplify_par(e, pool); }), seq);
    EXPECT_EQ(on(eight, [&] { return simplify::simplify_redex(e, pool); }).value, seq.value);
  }
  // Step order: the driver's post-order, against level by level (within a
  // level the walk finishes the last operand first).
  const ExprId one_ = pool.integer(1);
  const ExprId fx1 = pool.mul({pool.func("f", {x}), one_});
  const ExprId deep_part =
      pool.func("f", {pool.mul({pool.func("f", {pool.mul({x, one_})}), one_})});
  const ExprId yx1 = pool.mul({y, one_});
  const ExprId s = pool.add({deep_part, yx1});
  auto first = [](const Derivation& d, ExprId before) {
    for (std::size_t i = 0; i < d.steps.size(); ++i)
      if (d.steps[i].before == before) return i;
    return d.steps.size();
  };
  const Derivation seq = simplify::simplify(s, pool);
  const Derivation lv = on(eight, [&] { return simplify::simplify_redex(s, pool); });
  const ExprId x1 = pool.mul({x, one_});
  EXPECT_LT(first(seq, x1), first(seq, fx1));
  EXPECT_LT(first(seq, fx1), first(seq, yx1));
  EXPECT_LT(first(lv, yx1), first(lv, x1));
  EXPECT_LT(first(lv, x1), first(lv, fx1));
  EXPECT_LT(first(lv, fx1), lv.steps.size());
  EXPECT_EQ(lv.value, seq.value);
}

TEST_F(Parallel, FactsRebuildRunsAfterTheParallelPasses) {
  // A Positive symbol brings its facts, so the rebuild runs as in the driver.
  const ExprId e = pool.func("sqrt", {pool.pow(p, pool.integer(2))});
  const Derivation seq = simplify::simplify(e, pool);
  EXPECT_EQ(on(eight, [&] { return simplify::simplify_par(e, pool); }), seq);
  EXPECT_EQ(on(eight, [&] { return simplify::simplify_redex(e, pool); }).value, seq.value);
}

TEST_F(Parallel, CancellationAndBudgetStopThePasses) {
  const ExprId e = wide_sum(200);
  budget::request_cancel();
  const Derivation fj = on(eight, [&] { return simplify::simplify_par(e, pool); });
  const Derivation lv = on(eight, [&] { return simplify::simplify_redex(e, pool); });
  budget::clear_cancel();
  EXPECT_EQ(fj.value, e);
  EXPECT_TRUE(fj.steps.empty());
  EXPECT_EQ(lv.value, e);
  EXPECT_TRUE(lv.steps.empty());

  // An exhausted step budget ends the level engine between levels: what
  // comes back is a whole number of passes (here none), never half a pass.
  const ExprId deep = chain(50);
  budget::Guard guard(Budget{std::nullopt, 3, std::nullopt});
  const Derivation cut = simplify::simplify_redex(deep, pool);
  EXPECT_EQ(cut.value, deep);
  EXPECT_TRUE(cut.steps.empty());
}

TEST_F(Parallel, StrategyChoice) {
  std::vector<ExprId> syms;
  for (int i = 0; i < 1000; ++i) syms.push_back(pool.symbol("t" + std::to_string(i), Domain::Real));
  const ExprId sum1000 = pool.add(syms);
  const ExprId sum64 = pool.add(std::vector<ExprId>(syms.begin(), syms.begin() + 64));
  ExprId chain1000 = x;
  for (int i = 1; i < 1000; ++i) chain1000 = pool.func("f", {chain1000});
  struct Case {
    ExprId e;
    int threads;
    bool level_scheduled;
  };
  const Case cases[] = {{sum1000, 16, false}, {chain1000, 16, true}, {sum64, 8, false},
                        {sum64, 7, true},     {sum1000, 1, true},    {x, 16, true}};
  for (const Case& c : cases)
    EXPECT_EQ(dispatch::choose_strategy_for(c.e, pool, c.threads), c.level_scheduled)
        << plain_text(pool, c.e).substr(0, 40) << " on " << c.threads;
  EXPECT_EQ(eight.execute([&] { return simplify::simplify_strategy(sum1000, pool); }), "fork_join");
  EXPECT_EQ(one.execute([&] { return simplify::simplify_strategy(sum1000, pool); }),
            "level_scheduled");
  const redex::Shape s = redex::shape_of(sum1000, pool);
  EXPECT_EQ(s.nodes, 1001u);
  EXPECT_EQ(s.max_level, 1u);
}

TEST_F(Parallel, ThreadsSharingOnePool) {
  // Several callers at once on one pool, each with the engines' workers.
  Gen g{pool, std::mt19937(5), {x, y}};
  std::vector<ExprId> inputs;
  for (int i = 0; i < 40; ++i) inputs.push_back(g.tree(5));
  std::vector<Derivation> par(inputs.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < inputs.size(); i += 4)
        par[i] = (i % 2 == 0) ? simplify::simplify_par(inputs[i], pool)
                              : simplify::simplify_redex(inputs[i], pool);
    });
  for (auto& th : threads) th.join();
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(par[i].value, simplify::simplify(inputs[i], pool).value);
}

TEST(HeadKeys, PatternAndSubjectKeys) {
  ExprPool pool;
  auto sym = [&](const char* n) { return pool.symbol(n, Domain::Real); };
  struct Case {
    ExprId id;
    HeadKey pattern;
    HeadKey subject;
  };
  const ExprId x = sym("x");
  const Case cases[] = {
      {x, {}, {HeadTag::Symbol, "x"}},
      {sym("X"), {HeadTag::Symbol, "X"}, {HeadTag::Symbol, "X"}},
      {sym("_x"), {HeadTag::Symbol, "_x"}, {HeadTag::Symbol, "_x"}},
      {sym("1x"), {HeadTag::Symbol, "1x"}, {HeadTag::Symbol, "1x"}},
      {sym("é"), {HeadTag::Symbol, "é"}, {HeadTag::Symbol, "é"}},
      {sym(""), {HeadTag::Symbol, ""}, {HeadTag::Symbol, ""}},
      {pool.integer(5), {HeadTag::Integer, ""}, {HeadTag::Integer, ""}},
      {pool.rational(1, 2), {}, {}},
      {pool.add({x, sym("y")}), {HeadTag::Add, ""}, {HeadTag::Add, ""}},
      {pool.mul({x, sym("y")}), {HeadTag::Mul, ""}, {HeadTag::Mul, ""}},
      {pool.pow(x, x), {HeadTag::Pow, ""}, {HeadTag::Pow, ""}},
      {pool.func("sin", {x}), {HeadTag::Func, "sin"}, {HeadTag::Func, "sin"}},
      {pool.big_o(x), {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules::pattern_head_key(c.id, pool), c.pattern) << plain_text(pool, c.id);
    EXPECT_EQ(rules::subject_head_key(c.id, pool), c.subject) << plain_text(pool, c.id);
  }
  EXPECT_EQ(HeadKeyHash{}(HeadKey{HeadTag::Func, "sin"}),
            HeadKeyHash{}(HeadKey{HeadTag::Func, "sin"}));
}

TEST(IndexedRules, SameResultAsTheDriverWithFewerCandidates) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId K = pool.symbol("K", Domain::Real);
  const ExprId L = pool.symbol("L", Domain::Real);
  auto rules = [&] {
    return std::vector<RewriteRule>{
        RewriteRule(pool, pool.func("sin", {pool.func("asin", {a})}), a),
        RewriteRule(pool, pool.func("cos", {a}), pool.func("sin", {a})),
        RewriteRule(pool, K, pool.integer(7)),
        RewriteRule(pool, pool.mul({a, L}), pool.func("g", {a})),  // filed under Mul
        RewriteRule(pool, pool.rational(1, 2), pool.integer(0)),   // every head
    };
  };
  const IndexedRuleSet set(rules());
  std::vector<std::size_t> c;
  set.candidates(rules::subject_head_key(pool.func("sin", {y}), pool), c);
  EXPECT_EQ(c, (std::vector<std::size_t>{0, 4}));
  c.clear();
  set.candidates(rules::subject_head_key(pool.func("tan", {y}), pool), c);
  EXPECT_EQ(c, (std::vector<std::size_t>{4}));

  RuleList list;
  for (auto& r : rules()) list.push_back(std::make_unique<RewriteRule>(r));
  const ExprId inputs[] = {
      pool.func("cos", {pool.func("asin", {pool.add({x, K})})}),
      pool.add({pool.mul({x, L}), pool.func("cos", {K}), pool.rational(1, 2)}),
      pool.pow(pool.func("sin", {pool.func("asin", {y})}), K),
  };
  for (const ExprId e : inputs) {
    const Derivation want = simplify::simplify_with_rules(e, pool, list, SimplifyConfig{});
    EXPECT_EQ(simplify::simplify_indexed(e, pool, set, SimplifyConfig{}), want)
        << plain_text(pool, e);
    EXPECT_FALSE(want.steps.empty());
  }
}
