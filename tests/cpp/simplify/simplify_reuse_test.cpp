// The default entry points reuse their rule lists and earlier results: what
// they reuse must belong to the same pool, the same entry point and a run
// that was not cut short, and the caller's own rule lists are never mixed in.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

// Rewrites the symbol `from` into the symbol `to`.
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

std::string simplified_text(ExprId id, const ExprPool& pool) {
  return plain_text(pool, simplify::simplify(id, pool).value);
}

// a + a in one pool and a·a in another, built so that both get the same id.
struct TwinIds {
  static ExprId sum(const ExprPool& p) {
    const ExprId a = p.symbol("a", Domain::Real);
    return p.add({a, a});
  }
  static ExprId product(const ExprPool& p) {
    const ExprId a = p.symbol("a", Domain::Real);
    return p.mul({a, a});
  }
};

TEST(SimplifyReuse, EachPoolGetsItsOwnResultForTheSameId) {
  ExprPool p1, p2, fresh;
  const ExprId s = TwinIds::sum(p1);
  const ExprId m = TwinIds::product(p2);
  ASSERT_EQ(s, m);
  const std::string sum_text = simplified_text(s, p1);
  const std::string product_text = simplified_text(m, p2);
  EXPECT_EQ(product_text, simplified_text(TwinIds::product(fresh), fresh));
  EXPECT_NE(sum_text, product_text);
  // Back and forth, each pool still gets its own.
  EXPECT_EQ(simplified_text(s, p1), sum_text);
  EXPECT_EQ(simplified_text(m, p2), product_text);
}

TEST(SimplifyReuse, APoolAtAReusedAddressIsAnotherPool) {
  std::string product_text;
  {
    ExprPool fresh;
    product_text = simplified_text(TwinIds::product(fresh), fresh);
  }
  std::optional<ExprPool> slot;
  slot.emplace();
  const ExprPool* first = &*slot;
  const ExprId s = TwinIds::sum(*slot);
  const std::string sum_text = simplified_text(s, *slot);
  slot.reset();
  slot.emplace();
  ASSERT_EQ(&*slot, first);
  const ExprId m = TwinIds::product(*slot);
  ASSERT_EQ(s, m);
  // Nothing touches another pool between the two calls.
  const std::string text = simplified_text(m, *slot);
  EXPECT_EQ(text, product_text);
  EXPECT_NE(text, sum_text);
}

TEST(SimplifyReuse, PlainAndExpandedKeepApart) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId sq = pool.pow(pool.add({a, pool.integer(1)}), pool.integer(2));
  const ExprId plain = simplify::simplify(sq, pool).value;
  const ExprId expanded = simplify::simplify_expanded(sq, pool).value;
  EXPECT_NE(plain, expanded);
  EXPECT_EQ(pool.kind(expanded), NodeKind::Add);
  EXPECT_EQ(simplify::simplify(sq, pool).value, plain);
}

TEST(SimplifyReuse, TheCallersRuleListsAreNeverServedTheDefaultResult) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId e = pool.func("f", {pool.add({a, a})});
  const ExprId by_default = simplify::simplify(e, pool).value;

  RuleList one;
  one.push_back(std::make_unique<Rename>("a", "b"));
  const ExprId renamed = simplify::simplify_with_rules(e, pool, one, SimplifyConfig{}).value;
  const ExprId b = pool.symbol("b", Domain::Real);
  EXPECT_EQ(renamed, pool.func("f", {pool.add({b, b})}));
  EXPECT_NE(renamed, by_default);

  // A rule added to the list after the first call takes part in the next.
  one.push_back(std::make_unique<Rename>("b", "c"));
  const ExprId c = pool.symbol("c", Domain::Real);
  EXPECT_EQ(simplify::simplify_with_rules(e, pool, one, SimplifyConfig{}).value,
            pool.func("f", {pool.add({c, c})}));
  EXPECT_EQ(simplify::simplify(e, pool).value, by_default);
}

// A run that a budget or a cancellation cut short leaves nothing behind.
TEST(SimplifyReuse, AStoppedRunIsNotReused) {
  ExprPool pool, fresh;
  const ExprId s = TwinIds::sum(pool);
  const std::string full = simplified_text(TwinIds::sum(fresh), fresh);
  {
    budget::Guard g(Budget{.max_steps = 0});
    EXPECT_EQ(simplify::simplify(s, pool).value, s);
    EXPECT_EQ(simplify::simplify_expanded(s, pool).value, s);
  }
  EXPECT_EQ(simplified_text(s, pool), full);

  const ExprId s2 = pool.add({s, pool.symbol("a", Domain::Real)});
  budget::request_cancel();
  const ExprId cut = simplify::simplify(s2, pool).value;
  budget::clear_cancel();
  EXPECT_EQ(cut, s2);
  EXPECT_NE(simplify::simplify(s2, pool).value, s2);
}

// A run over inputs built from its own earlier results, as a cofactor
// expansion builds each level from the minors below it: every value is
// simplify()'s, and the pool interns the same nodes in the same order (twin
// pools built the same way end with equal ids and sizes).
TEST(SimplifyReuse, ARunGivesSimplifysValuesOnInputsBuiltFromItsResults) {
  auto build = [](const ExprPool& p, auto&& simp) {
    const ExprId a = p.symbol("a", Domain::Complex), b = p.symbol("b", Domain::Complex),
                 c = p.symbol("c", Domain::Complex);
    const ExprId two = p.integer(2), minus = p.integer(-1);
    std::vector<ExprId> out;
    ExprId r1 = simp(p.add({p.mul({a, b}), p.mul({minus, p.mul({b, a})}), p.mul({two, c})}));
    out.push_back(r1);
    ExprId r2 = simp(p.add({p.mul({a, r1}), p.mul({minus, b, r1}), p.mul({c, c, two})}));
    out.push_back(r2);
    ExprId r3 = simp(p.add({p.mul({r1, r2}), p.mul({minus, r2, r1}), p.pow(r1, two),
                            p.func("sin", {p.add({r2, r2})})}));
    out.push_back(r3);
    out.push_back(simp(p.add({r3, p.mul({minus, r3}), r2, p.pow(p.mul({a, a}), p.integer(-1))})));
    // A positive symbol: its facts send the value through the rebuild.
    const ExprId pos = p.symbol("r", Domain::Positive);
    out.push_back(simp(p.add({p.func("log", {p.mul({pos, pos})}), p.mul({pos, r1}),
                             p.pow(p.pow(pos, two), p.rational(1, 2))})));
    out.push_back(simp(p.add({out.back(), p.mul({minus, p.pow(pos, p.integer(-1)), r2}), r1})));
    out.push_back(simp(p.add({p.mul({two, r1}), p.mul({r1, p.rational(-1, 2)}),
                             p.func("exp", {p.add({r1, p.mul({minus, r1})})})})));
    return out;
  };
  ExprPool p1, p2;
  const std::vector<ExprId> plain =
      build(p1, [&](ExprId e) { return simplify::simplify(e, p1).value; });
  simplify::SimplifyRun run(p2);
  const std::vector<ExprId> shared = build(p2, [&](ExprId e) { return run(e).value; });
  ASSERT_EQ(plain.size(), shared.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain_text(p1, plain[i]), plain_text(p2, shared[i])) << i;
    EXPECT_EQ(plain[i], shared[i]) << i;
  }
  EXPECT_EQ(p1.len(), p2.len());
}

}  // namespace
}  // namespace vortanix
