#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/calculus/gruntz_internal.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

using gruntz::detail::Engine;

struct Fixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId exp(ExprId a) { return pool.func("exp", {a}); }
  ExprId neg(ExprId a) { return pool.mul({pool.integer(-1), a}); }
  ExprId times(long k, ExprId a) { return pool.mul({pool.integer(k), a}); }
  ExprId simp(ExprId e) { return simplify::simplify(e, pool).value; }
  std::string text(ExprId e) { return plain_text(pool, e); }
  std::vector<std::string> texts(std::vector<ExprId> v) {
    std::vector<std::string> out;
    for (ExprId e : v) out.push_back(text(e));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The most rapidly varying set at +oo, by comparing the logarithms of its
// candidates: an outer exponential is not always the fastest, terms of one
// class are kept together, and a function whose growth is unknown is refused.
TEST(LimitSteps, TheMostRapidlyVaryingSet) {
  Fixture f;
  const ExprId x = f.x, ex = f.exp(x);
  const ExprId inner = f.exp(f.neg(ex));  // exp(-exp(x))
  struct Case {
    ExprId e;
    std::vector<ExprId> set;
  };
  const Case cases[] = {
      {f.pool.add({x, ex}), {ex}},
      {f.pool.add({ex, f.exp(f.times(2, x))}), {ex, f.exp(f.times(2, x))}},
      {f.pool.mul({f.pool.pow(x, f.pool.integer(2)), f.exp(f.neg(x))}), {f.exp(f.neg(x))}},
      {f.pool.add({f.pool.func("log", {x}), x}), {x}},
      {f.pool.add({f.pool.func("sin", {x}), ex}), {ex}},
      // exp(-exp(x)) below an exponential of a slower argument.
      {f.exp(f.pool.add({x, inner})), {inner}},
  };
  for (const Case& c : cases) {
    Engine engine(f.pool);
    auto m = engine.mrv(f.simp(c.e), x, 0);
    ASSERT_TRUE(m) << f.text(c.e) << ": " << m.error().message();
    EXPECT_EQ(f.texts(m->items), f.texts(c.set)) << f.text(c.e);
  }
  Engine engine(f.pool);
  auto unknown = engine.mrv(f.pool.func("gamma", {ex}), x, 0);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<limit_error::NotComputable>());
}

// The rewrite in omega -> 0+: each element of the set becomes a power of
// omega times what is left, the deepest first, so that an element inside
// another one is replaced in it too; the leading term of the result is read
// off its series in omega.
TEST(LimitSteps, TheRewriteInOmegaAndItsLeadingTerm) {
  Fixture f;
  const ExprId x = f.x, ex = f.exp(x), emx = f.exp(f.neg(x));
  // exp(x + exp(-x)) - exp(x) = (exp(w) - 1)/w with w = exp(-x): 1 + O(w).
  const ExprId nested = f.exp(f.pool.add({x, emx}));
  struct Case {
    ExprId e;
    std::int32_t order;
    ExprId coefficient;
  };
  const Case cases[] = {
      {f.pool.add({nested, f.neg(ex)}), 0, f.pool.integer(1)},
      {f.pool.add({f.exp(f.times(2, x)), ex}), -2, f.pool.integer(1)},
      {f.pool.mul({x, emx}), 1, x},
      // x in the set: the expression moves up one level (x to exp(x)).
      {f.pool.mul({f.pool.func("log", {x}), f.pool.pow(x, f.pool.integer(-1))}), 1, x},
  };
  for (const Case& c : cases) {
    Engine engine(f.pool);
    auto lead = engine.mrv_leading(f.simp(c.e), x, 0);
    ASSERT_TRUE(lead) << f.text(c.e) << ": " << lead.error().message();
    EXPECT_EQ(lead->first, c.order) << f.text(c.e);
    EXPECT_EQ(f.text(f.simp(lead->second)), f.text(c.coefficient)) << f.text(c.e);
  }
  // The set given by hand: exp(x) and exp(3x/2) share omega^(1/2).
  Engine engine(f.pool);
  const ExprId e32 = f.exp(f.pool.mul({f.pool.rational(3, 2), x}));
  auto lead = engine.rewrite_leading(f.pool.add({ex, e32}), x, {ex, e32}, 0);
  ASSERT_TRUE(lead) << lead.error().message();
  EXPECT_EQ(lead->first, -3);
  EXPECT_EQ(f.text(lead->second), "1");
}

// A value with a function at a point where it has none is no limit; the
// same functions a little off those points are.
TEST(LimitSteps, FunctionsAtPointsWhereTheyHaveNoValue) {
  Fixture f;
  auto fn = [&](const char* name, ExprId a) { return f.pool.func(name, {a}); };
  const ExprId pi = walk::pi(f.pool);
  const ExprId half_pi = f.pool.mul({f.pool.rational(1, 2), pi});
  const ExprId two = f.pool.func("sqrt", {f.pool.integer(2)});
  // sqrt(2)^2 - 2 is zero in disguise.
  const ExprId hidden_zero = f.pool.add({f.pool.mul({two, two}), f.pool.integer(-2)});
  const ExprId singular[] = {
      fn("log", f.pool.integer(0)),  fn("gamma", f.pool.integer(-2)),
      fn("tan", half_pi),            fn("atanh", f.pool.integer(1)),
      fn("li", f.pool.integer(1)),   f.pool.pow(hidden_zero, f.pool.integer(-1)),
      f.pool.add({f.pool.integer(1), fn("digamma", f.pool.integer(0))}),
  };
  const ExprId regular[] = {
      fn("log", f.pool.integer(2)), fn("gamma", f.pool.rational(-3, 2)), fn("tan", f.pool.integer(1)),
      fn("atanh", f.pool.rational(1, 2)), fn("li", f.pool.integer(2)),
      f.pool.pow(two, f.pool.integer(-1)),
  };
  for (ExprId v : singular) EXPECT_TRUE(gruntz::detail::has_singular_value(f.pool, v)) << f.text(v);
  for (ExprId v : regular) EXPECT_FALSE(gruntz::detail::has_singular_value(f.pool, v)) << f.text(v);
}

}  // namespace
}  // namespace vortanix
