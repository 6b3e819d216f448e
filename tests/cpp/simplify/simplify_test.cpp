// The rewrite driver, the recursion guard and the expansion-limit list,
// driven with small rules of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/domain_facts.hpp"
#include "core/simplify/simplify.hpp"
#include "core/kernel/stack_guard.hpp"

namespace vortanix {
namespace {

// Rewrites the symbol `from` into the symbol `to` (same domain).
class Rename final : public SimplifyRule {
 public:
  Rename(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  std::string_view name() const override { return "rename"; }
  std::uint16_t kinds() const override { return kind_bit::Symbol; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    const auto s = pool.symbol_view(id);
    if (!s || s->name != from_) return std::nullopt;
    return fired(name(), id, pool.symbol(to_, s->domain));
  }

 private:
  std::string from_, to_;
};

// Calls `f` on every node it is offered and never fires.
class Probe final : public SimplifyRule {
 public:
  explicit Probe(std::function<void(ExprId, const ExprPool&)> f) : f_(std::move(f)) {}
  std::string_view name() const override { return "probe"; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    f_(id, pool);
    return std::nullopt;
  }

 private:
  std::function<void(ExprId, const ExprPool&)> f_;
};

RuleList list_of(std::vector<std::unique_ptr<const SimplifyRule>> rules) { return rules; }

RuleList renames(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  RuleList rules;
  for (auto [f, t] : pairs) rules.push_back(std::make_unique<Rename>(f, t));
  return rules;
}

SimplifyConfig passes(std::uint64_t n) {
  SimplifyConfig c;
  c.max_passes = n;
  return c;
}

struct Fixture : ::testing::Test {
  ExprPool pool;
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId c = pool.symbol("c", Domain::Real);
  void TearDown() override {
    budget::clear_cancel();
  }
};

using Driver = Fixture;

TEST_F(Driver, ZeroPassesReturnsTheInput) {
  const ExprId e = pool.func("f", {a});
  const Derivation d = simplify::simplify_with_rules(e, pool, renames({{"a", "b"}}), passes(0));
  EXPECT_EQ(d.value, e);
  EXPECT_TRUE(d.steps.empty());
}

TEST_F(Driver, RewritesToAFixedPointInFiringOrder) {
  // a → b fires in the first pass, b → c in the same rule loop.
  const ExprId e = pool.func("f", {a, pool.func("g", {a})});
  const Derivation d =
      simplify::simplify_with_rules(e, pool, renames({{"a", "b"}, {"b", "c"}}), SimplifyConfig{});
  EXPECT_EQ(d.value, pool.func("f", {c, pool.func("g", {c})}));
  // The shared leaf a is rewritten once: two steps, not four.
  ASSERT_EQ(d.steps.size(), 2u);
  EXPECT_EQ(d.steps[0].before, a);
  EXPECT_EQ(d.steps[0].after, b);
  EXPECT_EQ(d.steps[1].after, c);
}

TEST_F(Driver, AFixedPointTakesOnePassWithoutSteps) {
  int offered = 0;
  RuleList rules = list_of({});
  rules.push_back(std::make_unique<Probe>([&](ExprId, const ExprPool&) { ++offered; }));
  const ExprId e = pool.func("f", {a, b});
  const Derivation d = simplify::simplify_with_rules(e, pool, rules, SimplifyConfig{});
  EXPECT_EQ(d.value, e);
  EXPECT_TRUE(d.steps.empty());
  EXPECT_EQ(offered, 3);  // f, a, b once each: one pass
}

TEST_F(Driver, LaterPassesSkipWhatAnEarlierPassSettled) {
  // The first pass renames a and settles everything; the second, which
  // finds nothing to change, offers no node again: g(b, c) and b are final,
  // and the rebuilt h(b) and root were swept when the first pass left them.
  std::vector<ExprId> offered;
  RuleList rules = renames({{"a", "b"}});
  rules.push_back(
      std::make_unique<Probe>([&](ExprId id, const ExprPool&) { offered.push_back(id); }));
  const ExprId settled = pool.func("g", {b, c});
  const ExprId e = pool.func("f", {pool.func("h", {a}), settled});
  const Derivation d = simplify::simplify_with_rules(e, pool, rules, SimplifyConfig{});
  EXPECT_EQ(d.value, pool.func("f", {pool.func("h", {b}), settled}));
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), settled), 1);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), d.value), 1);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), pool.func("h", {b})), 1);
}

TEST_F(Driver, CancellationBeforeTheCallRunsNoPass) {
  budget::request_cancel();
  const ExprId e = pool.func("f", {a});
  const Derivation d =
      simplify::simplify_with_rules(e, pool, renames({{"a", "b"}}), SimplifyConfig{});
  EXPECT_EQ(d.value, e);
  EXPECT_TRUE(d.steps.empty());
}

TEST_F(Driver, ASharedOperandIsRewrittenOncePerPass) {
  const ExprId fa = pool.func("f", {a});
  const ExprId sum = pool.intern(node::Add{{fa, fa}});
  const Derivation d =
      simplify::simplify_with_rules(sum, pool, renames({{"a", "b"}}), SimplifyConfig{});
  const ExprId fb = pool.func("f", {b});
  EXPECT_EQ(d.value, pool.add({fb, fb}));
  EXPECT_EQ(d.steps.size(), 1u);
}

TEST_F(Driver, OutOfOrderSumsAndProductsAreRebuiltWithoutRules) {
  ASSERT_LT(a, b);
  const ExprId sum = pool.intern(node::Add{{b, a}});
  const ExprId prod = pool.intern(node::Mul{{b, a}});
  for (ExprId e : {sum, prod}) {
    const Derivation d = simplify::simplify_with_rules(e, pool, RuleList{}, SimplifyConfig{});
    EXPECT_NE(d.value, e);
    EXPECT_TRUE(d.steps.empty());
  }
  EXPECT_EQ(simplify::simplify_with_rules(sum, pool, RuleList{}, SimplifyConfig{}).value,
            pool.add({a, b}));
  // A non-commutative product keeps its order.
  const ExprId p = pool.symbol("P", Domain::Real, false);
  const ExprId q = pool.symbol("Q", Domain::Real, false);
  const ExprId nc = pool.intern(node::Mul{{q, p}});
  EXPECT_EQ(simplify::simplify_with_rules(nc, pool, RuleList{}, SimplifyConfig{}).value, nc);
}

TEST_F(Driver, BoundPartsAreLeftAlone) {
  const RuleList rules = renames({{"a", "b"}});
  // Piecewise: the condition keeps its a, the values and the default change.
  const ExprId cond = pool.pred_lt(a, c);
  const ExprId pw = pool.piecewise({{cond, a}}, pool.func("f", {a}));
  EXPECT_EQ(simplify::simplify_with_rules(pw, pool, rules, SimplifyConfig{}).value,
            pool.piecewise({{cond, b}}, pool.func("f", {b})));
  // Forall over a: the variable stays, the body changes.
  const ExprId all = pool.forall(a, pool.pred_lt(a, c));
  EXPECT_EQ(simplify::simplify_with_rules(all, pool, rules, SimplifyConfig{}).value,
            pool.forall(a, pool.pred_lt(b, c)));
  // A root sum is not entered at all.
  const ExprId rs = pool.root_sum(pool.add({a, c}), a, pool.func("f", {a}));
  const Derivation d = simplify::simplify_with_rules(rs, pool, rules, SimplifyConfig{});
  EXPECT_EQ(d.value, rs);
  EXPECT_TRUE(d.steps.empty());
}

TEST_F(Driver, FactsComeFromAssumptionsThenFromSymbolDomains) {
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId nz = pool.symbol("n", Domain::NonZero);
  std::vector<SideCondition> facts;
  assumptions::gather_domain_facts(pool, pool.func("f", {p, nz, p}), facts);
  const std::vector<SideCondition> want{SideCondition::positive(p), SideCondition::non_zero(p),
                                        SideCondition::non_zero(nz)};
  EXPECT_EQ(facts, want);
  // A given assumption comes first and is not repeated by the walk.
  facts = {SideCondition::non_zero(p), SideCondition::in_domain(a, Domain::Real)};
  assumptions::gather_domain_facts(pool, p, facts);
  const std::vector<SideCondition> want2{SideCondition::non_zero(p),
                                         SideCondition::in_domain(a, Domain::Real),
                                         SideCondition::positive(p)};
  EXPECT_EQ(facts, want2);
}

// Walks on both sides of the size where the set of entered nodes moves from
// its inline list to the bitmap, with every symbol met again under shared
// subterms: each symbol's facts come once, in the order the walk first meets
// the symbol, which for f(s0, s1, ...) is the argument order.
TEST_F(Driver, FactsOfEverySymbolOnceAcrossWalkSizes) {
  for (int n : {1, 15, 16, 17, 31, 32, 33, 64, 90}) {
    std::vector<ExprId> syms, args;
    for (int i = 0; i < n; ++i)
      syms.push_back(pool.symbol("s" + std::to_string(i),
                                 i % 2 == 0 ? Domain::Positive : Domain::NonZero));
    for (int i = 0; i < n; ++i) args.push_back(syms[i]);
    for (int i = 0; i < n; ++i) args.push_back(pool.func("g", {syms[n - 1 - i], syms[i]}));
    std::vector<SideCondition> facts;
    assumptions::gather_domain_facts(pool, pool.func("f", args), facts);
    std::vector<SideCondition> want;
    for (int i = 0; i < n; ++i) {
      if (i % 2 == 0) want.push_back(SideCondition::positive(syms[i]));
      want.push_back(SideCondition::non_zero(syms[i]));
    }
    EXPECT_EQ(facts, want) << n;
  }
}

TEST_F(Driver, APositiveSymbolStartsTheRebuildWithoutAssumptions) {
  // sqrt(p^2) is p only because p > 0: the conditional rewrite of the rebuild.
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId e = pool.func("sqrt", {pool.pow(p, pool.integer(2))});
  const Derivation with_fact = simplify::simplify_with_rules(e, pool, RuleList{}, SimplifyConfig{});
  EXPECT_EQ(with_fact.value, p);
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId ex = pool.func("sqrt", {pool.pow(x, pool.integer(2))});
  EXPECT_EQ(simplify::simplify_with_rules(ex, pool, RuleList{}, SimplifyConfig{}).value, ex);
}

TEST_F(Driver, ManyInputsShareOneMemoPerPass) {
  // Built from the default list, so give it inputs no default rule touches:
  // the interesting part is the bookkeeping.
  const ExprId s = pool.intern(node::Add{{b, a}});
  const ExprId f1 = pool.func("f", {s});
  const ExprId f2 = pool.func("g", {s});
  const auto out = simplify::simplify_many(std::vector<ExprId>{f1, f2, a}, pool);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].value, pool.func("f", {pool.add({a, b})}));
  EXPECT_EQ(out[1].value, pool.func("g", {pool.add({a, b})}));
  EXPECT_EQ(out[2].value, a);
}

// --- the rule loop's caps ---------------------------------------------------

TEST_F(Driver, ARuleThatNeverSettlesIsCappedAtTheNode) {
  // a → b → a → ... forever.
  const RuleList rules = renames({{"a", "b"}, {"b", "a"}});
  const Derivation d = simplify::simplify_with_rules(a, pool, rules, SimplifyConfig{});
  EXPECT_EQ(d.steps.size(), engine::kMaxFiringsPerNode);
  EXPECT_EQ(d.value, a);  // an even number of firings: back to a, a fixed point of the passes
}

TEST_F(Driver, EveryFiringIsABudgetStep) {
  const RuleList rules = renames({{"a", "b"}, {"b", "a"}});
  // One tick for the pass, then one per firing: the step cap is the number
  // of firings the pass keeps.
  for (const std::uint64_t cap : {1u, 2u, 37u}) {
    budget::Guard guard(Budget{std::nullopt, cap, std::nullopt});
    const Derivation d = simplify::simplify_with_rules(a, pool, rules, SimplifyConfig{});
    EXPECT_EQ(d.steps.size(), cap) << cap;
  }
}

class CancelAfter final : public SimplifyRule {
 public:
  std::string_view name() const override { return "cancel_after"; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    const auto s = pool.symbol_view(id);
    if (!s) return std::nullopt;
    if (++count_ == 5000) budget::request_cancel();
    return fired(name(), id, pool.symbol(s->name == "a" ? "b" : "a", s->domain));
  }
  mutable std::atomic<int> count_{0};
};

TEST_F(Driver, CancellationIsSeenInsideTheRuleLoop) {
  RuleList rules;
  rules.push_back(std::make_unique<CancelAfter>());
  const Derivation d = simplify::simplify_with_rules(a, pool, rules, SimplifyConfig{});
  EXPECT_EQ(d.steps.size(), 5000u);  // the firing that requested it is the last
}

// --- expansion-limit list -----------------------------------------------------

TEST(ExpandLimit, KeepsSixtyFourDistinctNodes) {
  rules::reset_expand_limit_hits();
  rules::record_expand_limit_hit(7, 13, 2);
  rules::record_expand_limit_hit(7, 14, 3);  // the same node again
  for (ExprId n = 100; n < 100 + 70; ++n) rules::record_expand_limit_hit(n, 5, 9);
  const auto hits = rules::take_expand_limit_hits();
  ASSERT_EQ(hits.size(), rules::kMaxExpandLimitHits);
  EXPECT_EQ(hits[0], (rules::ExpandLimitHit{7, 13, 2}));
  EXPECT_EQ(hits.back().node, 100u + 62u);
  EXPECT_TRUE(rules::take_expand_limit_hits().empty());

  rules::record_expand_limit_hit(9, 6, 5);
  const auto steps = rules::drain_expand_limit_hits();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], (RewriteStep{{}, "expand_pow_limit_reached", 9, 9}));
  EXPECT_TRUE(rules::drain_expand_limit_hits().empty());
}

// Records a hit for every symbol named "hit" it is offered.
class RecordHit final : public SimplifyRule {
 public:
  std::string_view name() const override { return "record_hit"; }
  std::uint16_t kinds() const override { return kind_bit::Symbol; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    if (pool.symbol_name(id) == "hit") rules::record_expand_limit_hit(id, 13, 2);
    return std::nullopt;
  }
};

TEST_F(Driver, AnExpandingRunReportsItsHitsOnce) {
  rules::record_expand_limit_hit(12345, 5, 5);  // stale: reset by the run
  RuleList rules;
  rules.push_back(std::make_unique<RecordHit>());
  const ExprId hit = pool.symbol("hit", Domain::Real);
  SimplifyConfig cfg;
  cfg.expand = true;
  const Derivation d = simplify::simplify_with_rules(pool.func("f", {hit, hit}), pool, rules, cfg);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0], (RewriteStep{{}, "expand_pow_limit_reached", hit, hit}));
}

// --- deep expressions ---------------------------------------------------------

ExprId chain(const ExprPool& pool, ExprId leaf, int depth) {
  ExprId e = leaf;
  for (int i = 0; i < depth; ++i) e = pool.func("f", {e});
  return e;
}

TEST_F(Driver, ShallowExpressionsStartNoSegment) {
  const std::uint64_t before = kernel::segments_started();
  const Derivation d =
      simplify::simplify_with_rules(chain(pool, a, 10), pool, renames({{"a", "b"}}), {});
  EXPECT_EQ(d.value, chain(pool, b, 10));
  EXPECT_EQ(kernel::segments_started(), before);
}

TEST_F(Driver, DeepChainsMoveToSegmentsAndComplete) {
  // 40 levels fit the test thread's own stack (no segment needed); the
  // deeper chains outgrow any thread's allowance.
  for (int depth : {40, 2000, 100000}) {
    const std::uint64_t before = kernel::segments_started();
    const Derivation d =
        simplify::simplify_with_rules(chain(pool, a, depth), pool, renames({{"a", "b"}}), {});
    EXPECT_EQ(d.value, chain(pool, b, depth)) << depth;
    EXPECT_EQ(d.steps.size(), 1u);
    if (depth >= 2000) {
      EXPECT_GT(kernel::segments_started(), before) << depth;
    }
  }
  EXPECT_EQ(kernel::recursion_guard().depth, 0u);
}

// A hit recorded deep down, in place or on a segment, is reported where an
// expanding run reports every hit: once, after its passes, behind the
// rewrite of `a` made after the deep part came back.
TEST_F(Driver, AHitRecordedOnASegmentIsReportedAsInPlace) {
  RuleList rules = renames({{"a", "b"}});
  rules.push_back(std::make_unique<RecordHit>());
  const ExprId hit = pool.symbol("hit", Domain::Real);
  SimplifyConfig cfg;
  cfg.expand = true;
  for (int depth : {3, 3000}) {
    const std::uint64_t before = kernel::segments_started();
    const Derivation d =
        simplify::simplify_with_rules(pool.func("g", {chain(pool, hit, depth), a}), pool, rules, cfg);
    ASSERT_EQ(d.steps.size(), 2u) << depth;
    EXPECT_EQ(d.steps[0].before, a) << depth;
    EXPECT_EQ(d.steps[1], (RewriteStep{{}, "expand_pow_limit_reached", hit, hit})) << depth;
    EXPECT_EQ(kernel::segments_started() > before, depth == 3000);
  }
}

class Boom final : public SimplifyRule {
 public:
  std::string_view name() const override { return "boom"; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    if (pool.symbol_name(id) == "boom") internal_fault("boom at the bottom");
    return std::nullopt;
  }
};

TEST_F(Driver, AFaultOnASegmentReachesTheCallerUnchanged) {
  RuleList rules;
  rules.push_back(std::make_unique<Boom>());
  const std::uint64_t depth_before = kernel::recursion_guard().depth;
  const ExprId e = chain(pool, pool.symbol("boom", Domain::Real), 3000);
  try {
    (void)simplify::simplify_with_rules(e, pool, rules, {});
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_NE(std::string(f.what()).find("boom at the bottom"), std::string::npos);
  }
  EXPECT_EQ(kernel::recursion_guard().depth, depth_before);
}

}  // namespace
}  // namespace vortanix
