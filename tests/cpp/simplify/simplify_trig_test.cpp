// Trigonometric, log/exp and Pauli/Clifford rules: their firing conditions
// case by case, and their soundness checked by value on random instances.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/logexp_rules.hpp"
#include "core/simplify/pauli_rules.hpp"
#include "core/simplify/rule.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"
#include "core/simplify/trig_rules.hpp"

using namespace vortanix;

namespace {

using Ids = std::vector<ExprId>;
using RulePtr = std::unique_ptr<const SimplifyRule>;
using Complex = std::complex<double>;
using Env = std::unordered_map<ExprId, Complex>;

// Expected trees are built with the same helpers as the inputs, so a result can be compared by id.
// The pool has to be declared before x, y and z, because members are initialised in declaration
// order and the symbols are interned into it. Operand order in sums and products follows interning
// order, so in several tests the order in which nodes are first built is part of the setup.
struct TrigRules : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);

  ExprId n(int k) { return pool.integer(k); }
  ExprId q(int a, int b) { return pool.rational(a, b); }
  ExprId f(std::string_view name, ExprId a) { return pool.func(name, {a}); }
  ExprId sin(ExprId a) { return f("sin", a); }
  ExprId cos(ExprId a) { return f("cos", a); }
  ExprId sq(ExprId a) { return pool.pow(a, n(2)); }
  ExprId mul(Ids ids) { return pool.mul(std::move(ids)); }
  ExprId add(Ids ids) { return pool.add(std::move(ids)); }
  // The minus sign is an explicit integer factor -1, which is what the sign-sensitive rules look
  // for. A coefficient such as -2 is a different factor and does not count as a negation.
  ExprId neg(ExprId a) { return pool.mul({n(-1), a}); }
  // The last argument false makes the symbol non-commutative. It is a different symbol from the
  // commuting one of the same name, which the Pauli and Clifford tests rely on.
  ExprId nc(std::string_view name) { return pool.symbol(name, Domain::Real, false); }
  std::string text(ExprId id) { return plain_text(pool, id); }

  // The rule fires once on `in`, giving `out`, with one unconditional step.
  void fires(const RulePtr& rule, ExprId in, ExprId out) {
    // The trace names the rule and the input for a failure in this helper. A failed ASSERT here
    // leaves just the helper, so the calling test goes on with its next case.
    SCOPED_TRACE(std::string(rule->name()) + " on " + text(in));
    const auto r = rule->apply(in, pool);
    ASSERT_TRUE(r.has_value());
    // The text is compared before the id so that a mismatch prints two readable expressions. The
    // id comparison after it is the strict one: it also separates nodes that would print alike,
    // such as symbols of different domains.
    EXPECT_EQ(text(r->value), text(out));
    EXPECT_EQ(r->value, out);
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_EQ(r->steps[0], (RewriteStep{{}, std::string(rule->name()), in, out}));
  }
  void silent(const RulePtr& rule, ExprId in) {
    const auto r = rule->apply(in, pool);
    // The streamed message is evaluated when the expectation fails, that is, when r holds a
    // firing, so r->value is not read from an empty optional.
    EXPECT_FALSE(r.has_value()) << rule->name() << " on " << text(in) << " gave "
                                << text(r->value);
  }
};

// ---- numeric oracle ------------------------------------------------------

// Complex value of an expression; nothing for what it cannot evaluate.
std::optional<Complex> value(const ExprPool& pool, ExprId id, const Env& env) {
  // Recursive evaluation in complex arithmetic. An empty result from an operand makes the whole
  // expression empty, so a comparison is not made on a partly evaluated tree.
  switch (pool.kind(id)) {
    case NodeKind::Symbol: {
      const auto it = env.find(id);
      if (it == env.end()) return std::nullopt;
      return it->second;
    }
    case NodeKind::Integer: return pool.integer_view(id)->to_double();
    case NodeKind::Rational: return pool.rational_view(id)->nearest_double();
    case NodeKind::Float: return pool.float_view(id)->to_double();
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = pool.kind(id) == NodeKind::Add;
      // Sums start at 0 and products at 1, the neutral elements, and both then share the loop
      // below.
      Complex acc = sum ? 0.0 : 1.0;
      for (const ExprId e : pool.operands(id)) {
        const auto v = value(pool, e, env);
        if (!v) return std::nullopt;
        acc = sum ? acc + *v : acc * *v;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto [b, e] = *pool.as_pow(id);
      const auto vb = value(pool, b, env);
      const auto ve = value(pool, e, env);
      if (!vb || !ve) return std::nullopt;
      // Small integer exponents are multiplied out instead of going through the complex std::pow.
      // For exponent -3 the loop multiplies three times and the result is inverted; exponent 0
      // leaves r at 1. The bound of 64 keeps the loop short and makes to_i64 fit.
      if (const auto k = pool.as_integer(e); k && k->fits_i64() && k->abs() < 64) {
        Complex r = 1.0;
        for (std::int64_t i = 0; i < k->abs().to_i64(); ++i) r *= *vb;
        return k->sign() < 0 ? 1.0 / r : r;
      }
      // Other exponents use the principal branch, so a rewrite that holds on another branch shows
      // up as a different value.
      return std::pow(*vb, *ve);
    }
    case NodeKind::Func: {
      const auto fv = *pool.func_view(id);
      // The table below holds functions of one argument; a call with another number of arguments
      // has no value here.
      if (fv.args.size() != 1) return std::nullopt;
      const auto a = value(pool, fv.args[0], env);
      if (!a) return std::nullopt;
      // Built on the first call and kept. The string_view keys refer to string literals, which
      // live as long as the program. A function added to a generator needs an entry here, or the
      // ASSERT on before and after fails.
      static const std::unordered_map<std::string_view, Complex (*)(const Complex&)> table{
          {"sin", [](const Complex& v) { return std::sin(v); }},
          {"cos", [](const Complex& v) { return std::cos(v); }},
          {"tan", [](const Complex& v) { return std::tan(v); }},
          {"sinh", [](const Complex& v) { return std::sinh(v); }},
          {"cosh", [](const Complex& v) { return std::cosh(v); }},
          {"exp", [](const Complex& v) { return std::exp(v); }},
          {"log", [](const Complex& v) { return std::log(v); }},
          {"sqrt", [](const Complex& v) { return std::sqrt(v); }},
          {"asin", [](const Complex& v) { return std::asin(v); }},
      };
      const auto it = table.find(fv.head.name());
      if (it == table.end()) return std::nullopt;
      return it->second(*a);
    }
    default: return std::nullopt;
  }
}

bool close(Complex a, Complex b) {
  // The tolerance is relative, with a floor of 1 on the scale: values near 0.01 may differ by
  // 1e-9, values near 1000 by 1e-6. A NaN difference compares false and so counts as a mismatch.
  return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Random instances shaped like what the rules look for, with random
// coefficients, angles and unrelated terms, so that some fire and some do not.
struct Gen {
  ExprPool& pool;
  // The fixed seed makes a run repeatable. Each Gen starts from it again, so every family begins
  // with the same random stream, whatever was checked before.
  std::mt19937 rng{20240611};
  Ids syms;

  explicit Gen(ExprPool& p) : pool(p) {
    for (const char* s : {"a", "b", "c", "d"}) syms.push_back(pool.symbol(s, Domain::Real));
  }
  // uniform_int_distribution includes both ends, so this gives 0 to k - 1, and k must be at least
  // 1.
  int pick(int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); }
  bool coin(double p = 0.5) { return std::bernoulli_distribution(p)(rng); }
  ExprId sym() { return syms[static_cast<std::size_t>(pick(static_cast<int>(syms.size())))]; }
  ExprId number() {
    static constexpr std::array<std::array<int, 2>, 7> kValues{
        {{-1, 1}, {2, 1}, {3, 1}, {-2, 1}, {1, 2}, {-3, 4}, {5, 1}}};
    // The 7 has to match the size of kValues, whose entries are numerator and denominator.
    const auto& [a, b] = kValues[static_cast<std::size_t>(pick(7))];
    // A denominator of 1 becomes an Integer node, so that factors such as -1 and 2 have the form
    // the rules compare against.
    return b == 1 ? pool.integer(a) : pool.rational(a, b);
  }
  ExprId atom() { return coin(0.7) ? sym() : number(); }
  ExprId angle() {
    // The two symbols are drawn independently, so cases 0 and 3 can use the same one twice: a + a,
    // or a + (-1)·a, whose value is 0.
    switch (pick(5)) {
      case 0: return pool.add({sym(), sym()});
      case 1: return pool.mul({pool.integer(2), sym()});
      case 2: return pool.mul({pool.integer(-1), sym()});
      case 3: return pool.add({sym(), pool.mul({pool.integer(-1), sym()})});
      default: return sym();
    }
  }
  Ids coeff(int most) {
    Ids c;
    // pick runs once, in the loop's initialiser, so coeff(2) yields zero, one or two factors. An
    // empty list stands for the coefficient 1.
    for (int k = pick(most + 1); k > 0; --k) c.push_back(atom());
    return c;
  }
  ExprId product(Ids c) {
    if (c.empty()) return pool.integer(1);
    // A lone factor is returned as it is rather than wrapped in a product, so a term without
    // coefficient appears as the bare sin(u)^2 or cos(u)^2.
    if (c.size() == 1) return c[0];
    return pool.mul(std::move(c));
  }
  ExprId product(Ids c, std::initializer_list<ExprId> more) {
    // The list is taken by value: appending the trig factors leaves the caller's coefficient
    // unchanged for the near(c) that builds the partner term.
    c.insert(c.end(), more);
    return product(std::move(c));
  }
  ExprId fn(std::string_view name, ExprId a) { return pool.func(name, {a}); }
  ExprId sq(ExprId a) { return pool.pow(a, pool.integer(2)); }
  // Sometimes the same angle, sometimes another.
  ExprId near(ExprId a) { return coin(0.8) ? a : angle(); }
  // A fifth of the time the partner term gets a freshly drawn coefficient, which usually differs
  // and gives the rule something to decline.
  Ids near(const Ids& c) { return coin(0.8) ? c : coeff(2); }
  ExprId noise() {
    // The angle and the function are drawn before the case is chosen, so the case that returns a
    // plain number consumes those draws too. Because noise uses the same four symbols as the main
    // terms, it can also form pairs by chance.
    const ExprId u = angle();
    const char* names[] = {"sin", "cos", "sinh", "cosh"};
    const ExprId g = fn(names[pick(4)], u);
    switch (pick(4)) {
      case 0: return product(coeff(2), {sq(g)});
      case 1: return product(coeff(1), {g, fn(names[pick(4)], angle())});
      case 2: return number();
      default: return product(coeff(2), {g});
    }
  }
  ExprId sum(Ids terms) {
    // Zero to two unrelated terms are added, so a rule has to find its pair inside a longer sum
    // and carry the rest over.
    for (int k = pick(3); k > 0; --k) terms.push_back(noise());
    return pool.add(std::move(terms));
  }
};

// Every firing on random instances keeps the value at random complex points.
struct Family {
  RulePtr rule;
  // Builds one candidate per call. It has to produce matches as well as near misses, since
  // check_by_value requires both.
  std::function<ExprId(Gen&)> instance;
};

// Offers 400 generated expressions to one rule and compares input and output at three points for
// each firing. More than 80 instances must fire and at least one must not, so neither a rule that
// stays silent nor a generator without near misses passes.
void check_by_value(ExprPool& pool, Family& fam) {
  Gen g(pool);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int fired = 0;
  constexpr int kInstances = 400;
  for (int k = 0; k < kInstances; ++k) {
    const ExprId e = fam.instance(g);
    const auto r = fam.rule->apply(e, pool);
    if (!r) continue;
    ++fired;
    // A firing has to change the expression; returning the input would pass the value comparison
    // trivially.
    ASSERT_NE(r->value, e);
    for (int p = 0; p < 3; ++p) {
      Env env;
      // The symbols are declared Real but get complex values: the identities of these families
      // hold for complex arguments too, so this is the stronger check. The points come from the
      // same generator as the instances, so each firing also shifts the instances drawn after it.
      for (const ExprId s : g.syms) env[s] = Complex(unit(g.rng), unit(g.rng));
      const auto before = value(pool, e, env);
      const auto after = value(pool, r->value, env);
      // Both sides need a value; an expression that value() cannot evaluate fails the test instead
      // of being skipped.
      ASSERT_TRUE(before && after);
      ASSERT_TRUE(close(*before, *after))
          << fam.rule->name() << ": " << plain_text(pool, e) << " → "
          << plain_text(pool, r->value) << " at a point: " << *before << " vs " << *after;
    }
  }
  // Enough firings that the comparison means something, and some misses.
  EXPECT_GT(fired, kInstances / 5) << fam.rule->name();
  EXPECT_LT(fired, kInstances) << fam.rule->name();
}

}  // namespace

// ---- trigonometric and hyperbolic rules -----------------------------------

TEST_F(TrigRules, NegationInsideSineAndCosine) {
  const auto sin_neg = rules::make_sin_neg();
  const auto cos_neg = rules::make_cos_neg();
  fires(sin_neg, sin(neg(x)), neg(sin(x)));
  fires(sin_neg, sin(mul({n(-1), x, y})), neg(sin(mul({x, y}))));
  // A negative coefficient other than -1 is left alone: neither -2·x nor, in the next case, -1/2·x
  // is turned into a negated positive angle.
  silent(sin_neg, sin(mul({n(-2), x})));
  silent(sin_neg, sin(mul({q(-1, 2), x})));
  silent(sin_neg, sin(x));
  silent(sin_neg, cos(neg(x)));
  // Only the first -1 goes per firing.
  fires(cos_neg, cos(mul({n(-1), n(-1), x})), cos(neg(x)));
  // A product holding only -1 strips to 1.
  fires(cos_neg, cos(pool.mul({n(-1)})), cos(n(1)));
  fires(cos_neg, cos(neg(x)), cos(x));
  silent(cos_neg, pool.func("cos", {neg(x), y}));
}

TEST_F(TrigRules, TangentExpands) {
  const auto tan = rules::make_tan_expand();
  // The quotient is written as sin(u)·cos(u)^-1, and the angle is taken over whole, as the sum x +
  // y in the next case shows.
  fires(tan, f("tan", x), mul({sin(x), pool.pow(cos(x), n(-1))}));
  fires(tan, f("tan", add({x, y})), mul({sin(add({x, y})), pool.pow(cos(add({x, y})), n(-1))}));
  silent(tan, pool.func("tan", {x, y}));
  silent(tan, sin(x));
}

TEST_F(TrigRules, SineSquarePlusCosineSquare) {
  const auto r = rules::make_sin_sq_plus_cos_sq();
  fires(r, add({sq(sin(x)), sq(cos(x))}), n(1));
  fires(r, add({mul({n(3), sq(sin(x))}), mul({n(3), sq(cos(x))})}), n(3));
  // A numeric replacement is added to a number already in the sum: 1 + 1 gives 2, below 1/2 + 1
  // gives 3/2, and -1 + 1 gives the integer 0 rather than an empty sum.
  fires(r, add({n(1), sq(sin(x)), sq(cos(x))}), n(2));
  fires(r, add({q(1, 2), sq(sin(x)), sq(cos(x))}), q(3, 2));
  fires(r, add({n(-1), sq(sin(x)), sq(cos(x))}), n(0));
  // The common coefficient y may be symbolic; it replaces both terms, and the unrelated z stays.
  fires(r, add({z, mul({y, sq(sin(x))}), mul({y, sq(cos(x))})}), add({z, y}));
  // Unequal coefficients are not split: 2·sin(x)^2 + 3·cos(x)^2 is not turned into 2 + cos(x)^2.
  silent(r, add({mul({n(2), sq(sin(x))}), mul({n(3), sq(cos(x))})}));
  silent(r, add({sq(sin(x)), sq(cos(y))}));
  // A term with two squared sines does not split.
  silent(r, add({mul({sq(sin(x)), sq(sin(y))}), mul({sq(cos(x)), sq(sin(y))})}));
  silent(r, sq(sin(x)));
}

TEST_F(TrigRules, OnlyTheFirstSineSquareIsTried) {
  const auto r = rules::make_sin_sq_plus_cos_sq();
  const ExprId sx = sq(sin(x));  // interned before sin(y)^2, so it comes first
  const ExprId sy = sq(sin(y));
  // The search starts from sin(x)^2, finds no cos(x)^2 and ends there, although sin(y)^2 +
  // cos(y)^2 would match.
  silent(r, add({sx, sy, sq(cos(y))}));
  const ExprId p = pool.symbol("p", Domain::Real);
  const ExprId w = pool.symbol("w", Domain::Real);
  // The symbol p is older than w, but what counts is the age of the squares themselves. Building
  // sin(w)^2 before sin(p)^2 puts it first in the sum.
  const ExprId sw = sq(sin(w));  // now the partnered square comes first
  const ExprId sp = sq(sin(p));
  fires(r, add({sp, sw, sq(cos(w))}), add({sp, n(1)}));
}

TEST_F(TrigRules, HyperbolicCoshSquareMinusSinhSquare) {
  const auto r = rules::make_cosh_sq_minus_sinh_sq();
  const ExprId ch = sq(f("cosh", x));
  const ExprId sh = sq(f("sinh", x));
  fires(r, add({ch, neg(sh)}), n(1));
  // The -1 is taken off the sinh term and the remaining factors are compared regardless of the
  // order they were written in: 2·y on both sides, so the pair becomes 2·y. That is not a number,
  // so it stays beside the 5 instead of being added to it.
  fires(r, add({mul({y, n(2), ch}), mul({n(-1), n(2), y, sh}), n(5)}), add({mul({n(2), y}), n(5)}));
  fires(r, add({n(3), ch, neg(sh)}), n(4));
  // The minus sign has to be on the sinh term. The reversed form, whose value is -1, is not
  // rewritten.
  silent(r, add({neg(ch), sh}));
  silent(r, add({ch, sh}));
  silent(r, add({ch, neg(sq(f("sinh", y)))}));
  silent(r, add({mul({n(2), ch}), neg(sh)}));
  // A first partner whose coefficient differs does not stop the search.
  fires(r, add({ch, mul({n(-1), n(3), sh}), neg(sh)}), add({mul({n(-1), n(3), sh}), n(1)}));
}

TEST_F(TrigRules, SineDoubleAngle) {
  const auto r = rules::make_sin_double_angle();
  fires(r, mul({n(2), sin(x), cos(x)}), sin(mul({n(2), x})));
  // The literal factor 2 is used up by the rewrite and the other factors remain as coefficient.
  fires(r, mul({n(2), y, sin(x), cos(x)}), mul({y, sin(mul({n(2), x}))}));
  silent(r, mul({n(2), sin(x), cos(y)}));
  // The 2 has to be a factor of its own; 4 is not split into 2·2.
  silent(r, mul({n(4), sin(x), cos(x)}));
  silent(r, mul({sin(x), cos(x)}));
  // Only the first sine in operand order is paired.
  const ExprId s1 = sin(x);
  const ExprId s2 = sin(y);
  // The first sine is sin(x), which has no cos(x) in the product. The sin(y)·cos(y) behind it is
  // not tried.
  silent(r, mul({n(2), s1, s2, cos(y)}));
  const ExprId p = pool.symbol("p", Domain::Real);
  const ExprId w = pool.symbol("w", Domain::Real);
  // As with the squares, building sin(w) before sin(p) makes it the first sine of the product, so
  // the pair is found.
  const ExprId sw = sin(w);
  const ExprId sp = sin(p);
  fires(r, mul({n(2), sp, sw, cos(w)}), mul({sp, sin(mul({n(2), w}))}));
}

TEST_F(TrigRules, CosineDoubleAngle) {
  const auto r = rules::make_cos_double_angle();
  fires(r, add({sq(cos(x)), neg(sq(sin(x)))}), cos(mul({n(2), x})));
  fires(r, add({z, sq(cos(x)), neg(sq(sin(x)))}), add({z, cos(mul({n(2), x}))}));
  // The cosine square has to stand without a coefficient, so the common factor 2 is not pulled
  // out, even though the value is 2·cos(2·x).
  silent(r, add({mul({n(2), sq(cos(x))}), mul({n(-2), sq(sin(x))})}));
  silent(r, add({sq(cos(x)), sq(sin(x))}));
  silent(r, add({sq(cos(x)), mul({n(-1), y, sq(sin(x))})}));
  // Only the first bare cos(w)^2 is tried.
  const ExprId cx = sq(cos(x));
  const ExprId cy = sq(cos(y));
  silent(r, add({cx, cy, neg(sq(sin(y)))}));
}

TEST_F(TrigRules, AngleSubtraction) {
  const auto sub_sin = rules::make_sin_angle_sub();
  const auto sub_cos = rules::make_cos_angle_sub();
  // cos(x) is stored before cos(y) in products, so x is the minuend below.
  const ExprId cx = cos(x);
  // Guards the setup: the expected x - y depends on cos(x) having the smaller id. Should interning
  // order change, this stops the test before the comparisons mislead.
  ASSERT_LT(cx, cos(y));
  const ExprId x_minus_y = add({x, neg(y)});
  fires(sub_sin, add({mul({sin(x), cos(y)}), mul({n(-1), cos(x), sin(y)})}), sin(x_minus_y));
  fires(sub_sin, add({mul({sin(x), cos(y)}), mul({n(-1), sin(y), cos(x)})}), sin(x_minus_y));
  // Without its -1 the second term has the coefficient 3·z, the same as the first, written in a
  // different order; it becomes the coefficient of sin(x - y).
  fires(sub_sin, add({mul({n(3), z, sin(x), cos(y)}), mul({z, n(-1), n(3), cos(x), sin(y)})}),
        mul({n(3), z, sin(x_minus_y)}));
  // With a plus sign this is sin(x + y), which this rule leaves alone. The next case is -sin(x +
  // y), and there the -1 on both terms does not make a difference either.
  silent(sub_sin, add({mul({sin(x), cos(y)}), mul({cos(x), sin(y)})}));
  silent(sub_sin, add({mul({n(-1), sin(x), cos(y)}), mul({n(-1), cos(x), sin(y)})}));
  // The second term is the first one negated, not its partner: the sine and cosine angles have to
  // be exchanged between the two terms.
  silent(sub_sin, add({mul({sin(x), cos(y)}), mul({n(-1), cos(y), sin(x)})}));
  // Partners are searched past one whose coefficient differs; the others stay.
  const ExprId off = mul({n(-2), cos(x), sin(y)});
  fires(sub_sin, add({mul({sin(x), cos(y)}), off, mul({n(-1), cos(x), sin(y)})}),
        add({off, sin(x_minus_y)}));

  fires(sub_cos, add({mul({cos(x), cos(y)}), mul({sin(x), sin(y)})}), cos(x_minus_y));
  fires(sub_cos, add({mul({n(2), cos(x), cos(y)}), mul({n(2), sin(x), sin(y)}), z}),
        add({z, mul({n(2), cos(x_minus_y)})}));
  // The minus sign makes this cos(x + y), which the subtraction rule does not cover.
  silent(sub_cos, add({mul({cos(x), cos(y)}), mul({n(-1), sin(x), sin(y)})}));
  silent(sub_cos, add({mul({cos(x), cos(y)}), mul({sin(x), sin(z)})}));
  silent(sub_cos, add({mul({cos(x), cos(y), cos(z)}), mul({sin(x), sin(y)})}));
}

// Many terms share the angles but not the coefficient: the one partner whose
// coefficient matches is found, and every other term stays as it was.
TEST_F(TrigRules, PartnerAmongManyTermsOfTheSameAngles) {
  Ids terms;
  // 298 decoys with the angles of the wanted partner. The one for k = 150 is the closest miss: its
  // coefficient is 150, while the wanted one is 150·z.
  for (int k = 2; k < 300; ++k) terms.push_back(mul({n(-1), n(k), cos(x), sin(y)}));
  Ids others = terms;
  terms.push_back(mul({n(150), z, sin(x), cos(y)}));
  terms.push_back(mul({n(-1), z, n(150), cos(x), sin(y)}));
  // One term takes the place of the matched two, so 300 terms become 299.
  others.push_back(mul({n(150), z, sin(add({x, neg(y)}))}));
  fires(rules::make_sin_angle_sub(), add(terms), add(others));

  Ids squares;
  // Here the decoys are on the cosh side and a single sinh(y)^2 has to find its partner among
  // them. The decoy for k = 7 lacks the factor z and must be passed over.
  for (int k = 2; k < 300; ++k) squares.push_back(mul({n(k), sq(f("cosh", y))}));
  Ids rest = squares;
  squares.push_back(mul({n(-1), n(7), z, sq(f("sinh", y))}));
  squares.push_back(mul({z, n(7), sq(f("cosh", y))}));
  rest.push_back(mul({n(7), z}));
  fires(rules::make_cosh_sq_minus_sinh_sq(), add(squares), add(rest));
}

TEST_F(TrigRules, CosineSubtractionTakesTheFirstCosineAsMinuend) {
  const auto r = rules::make_cos_angle_sub();
  const ExprId p = pool.symbol("p", Domain::Real);
  const ExprId w = pool.symbol("w", Domain::Real);
  const ExprId cw = cos(w);  // interned first, so stored first in the product
  const ExprId cp = cos(p);
  // cos(w) is older than cos(p), so w is the minuend although the symbol p was created first.
  // Cosine is even, so p - w would have the same value but be another expression; the test fixes
  // which one is produced.
  const ExprId expected = cos(add({w, neg(p)}));
  fires(r, add({mul({cp, cw}), mul({sin(p), sin(w)})}), expected);
  fires(r, add({mul({cp, cw}), mul({sin(w), sin(p)})}), expected);
}

TEST_F(TrigRules, PythagoreanAcrossFurtherSquaredSines) {
  const auto plain = rules::make_sin_sq_plus_cos_sq();
  const auto multi = rules::make_pythagorean_multi_angle();
  const ExprId in = add({mul({sq(sin(x)), sq(sin(y))}), mul({sq(cos(x)), sq(sin(y))})});
  // Both terms contain two squared sines or a squared sine as coefficient. The plain rule does not
  // split such a term, whereas the multi-angle rule takes sin(y)^2 as the common coefficient.
  silent(plain, in);
  fires(multi, in, sq(sin(y)));
  fires(multi, add({sq(sin(x)), sq(cos(x))}), n(1));
  fires(multi, add({n(2), mul({z, sq(sin(x))}), mul({sq(cos(x)), z})}), add({z, n(2)}));
  silent(multi, add({mul({sq(sin(x)), sq(sin(y))}), mul({sq(cos(x)), sq(sin(z))})}));
  // A square that occurs twice in one term is not split into the matched square and a coefficient;
  // the next case shows the same for the cosine side.
  silent(multi, add({mul({sq(sin(x)), sq(sin(x))}), sq(cos(x))}));
  silent(multi, add({sq(sin(x)), mul({sq(cos(x)), sq(cos(x))})}));
  silent(multi, sq(sin(x)));
  // The second distinct squared sine of a term is tried when the first has
  // no partner.
  const ExprId t1 = mul({sq(sin(x)), sq(sin(y)), z});
  // sin(x)^2 is tried first and would need a cos(x)^2 term. Trying sin(y)^2 next leaves sin(x)^2·z
  // as coefficient, which the second term shares.
  fires(multi, add({t1, mul({sq(sin(x)), sq(cos(y)), z})}), mul({sq(sin(x)), z}));
}

// Factors that do not commute are not reordered: the identities hold for the
// products only when the moved factors commute with the rest.
TEST_F(TrigRules, NonCommutingFactorsKeepTheirOrder) {
  const ExprId A = nc("A");
  const ExprId B = nc("B");
  const ExprId ch = sq(f("cosh", x));
  const ExprId sh = sq(f("sinh", x));
  fires(rules::make_cosh_sq_minus_sinh_sq(), add({mul({A, B, ch}), mul({n(-1), A, B, sh})}),
        mul({A, B}));
  // A·B and B·A are different coefficients when the factors do not commute, so there is no common
  // one to factor out.
  silent(rules::make_cosh_sq_minus_sinh_sq(), add({mul({A, B, ch}), mul({n(-1), B, A, sh})}));
  // A non-commuting angle is no obstacle by itself: both squares are functions of the same A.
  fires(rules::make_sin_sq_plus_cos_sq(), add({sq(sin(A)), sq(cos(A))}), n(1));
  silent(rules::make_sin_sq_plus_cos_sq(),
         add({mul({sq(sin(A)), B}), mul({B, sq(cos(A))})}));
  silent(rules::make_pythagorean_multi_angle(),
         add({mul({sq(sin(A)), sq(sin(B))}), mul({sq(sin(B)), sq(cos(A))})}));
  // sin(A - B) expands into these products only if A and B commute. With one commuting angle, as
  // in the x case further down, the identity holds and the rule fires.
  silent(rules::make_sin_angle_sub(),
         add({mul({sin(A), cos(B)}), mul({n(-1), cos(A), sin(B)})}));
  silent(rules::make_cos_angle_sub(), add({mul({cos(A), cos(B)}), mul({sin(A), sin(B)})}));
  fires(rules::make_cos_angle_sub(), add({mul({cos(A), cos(x)}), mul({sin(A), sin(x)})}),
        cos(add({A, neg(x)})));
  // B stands to the left of sin(A) and does not commute with it. Without such a factor, the next
  // case fires.
  silent(rules::make_sin_double_angle(), mul({B, n(2), sin(A), cos(A)}));
  fires(rules::make_sin_double_angle(), mul({n(2), sin(A), cos(A)}), sin(mul({n(2), A})));
}

TEST(RuleInterface, NamesAndKinds) {
  struct Row {
    RulePtr rule;
    std::string_view name;
    std::uint16_t kinds;
  };
  // A plain array of aggregates, since the rule pointers can be moved but not copied. The mask
  // 0xFFFF has all sixteen bits set, while product_of_exps and pow_of_exp set a single bit each.
  // The names matter beyond this test, as they are what the recorded steps carry.
  Row rows[] = {
      {rules::make_sin_neg(), "sin_neg", 0xFFFF},
      {rules::make_cos_neg(), "cos_neg", 0xFFFF},
      {rules::make_tan_expand(), "tan_expand", 0xFFFF},
      {rules::make_sin_sq_plus_cos_sq(), "sin_sq_plus_cos_sq", 0xFFFF},
      {rules::make_cosh_sq_minus_sinh_sq(), "cosh_sq_minus_sinh_sq", 0xFFFF},
      {rules::make_sin_double_angle(), "sin_double_angle", 0xFFFF},
      {rules::make_cos_double_angle(), "cos_double_angle", 0xFFFF},
      {rules::make_sin_angle_sub(), "sin_angle_sub", 0xFFFF},
      {rules::make_cos_angle_sub(), "cos_angle_sub", 0xFFFF},
      {rules::make_pythagorean_multi_angle(), "pythagorean_multi_angle", 0xFFFF},
      {rules::make_log_of_exp(), "log_of_exp", 0xFFFF},
      {rules::make_product_of_exps(), "product_of_exps", 2},
      {rules::make_pow_of_exp(), "pow_of_exp", 4},
      {rules::make_pauli_algebra(), "pauli_algebra", 0xFFFF},
      {rules::make_clifford_orthogonal(), "clifford_orthogonal", 0xFFFF},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.rule->name(), r.name);
    EXPECT_EQ(r.rule->kinds(), r.kinds) << r.name;
  }
}

TEST(TrigSoundness, RandomInstancesKeepTheirValue) {
  ExprPool pool;
  std::vector<Family> families;
  // Families are pushed one by one because a braced vector would have to copy the move-only rule
  // pointers. All of them share the pool, so ids, and with them operand order, depend on the
  // families that ran earlier.
  families.push_back({rules::make_sin_neg(), [](Gen& g) {
                        Ids c = g.coeff(2);
                        if (g.coin(0.8)) c.push_back(g.pool.integer(-1));
                        c.push_back(g.angle());
                        return g.fn("sin", g.product(c));
                      }});
  families.push_back({rules::make_cos_neg(), [](Gen& g) {
                        Ids c = g.coeff(2);
                        if (g.coin(0.8)) c.push_back(g.pool.integer(-1));
                        c.push_back(g.angle());
                        return g.fn("cos", g.product(c));
                      }});
  families.push_back({rules::make_tan_expand(), [](Gen& g) {
                        return g.fn(g.coin(0.8) ? "tan" : "sin", g.angle());
                      }});
  families.push_back({rules::make_sin_sq_plus_cos_sq(), [](Gen& g) {
                        const ExprId u = g.angle();
                        const Ids c = g.coeff(2);
                        // The partner keeps the coefficient and the angle with probability 0.8
                        // each, so about 0.64 of the instances are exact pairs before the added
                        // terms play a part.
                        return g.sum({g.product(c, {g.sq(g.fn("sin", u))}),
                                      g.product(g.near(c), {g.sq(g.fn("cos", g.near(u)))})});
                      }});
  families.push_back({rules::make_cosh_sq_minus_sinh_sq(), [](Gen& g) {
                        const ExprId u = g.angle();
                        const Ids c = g.coeff(2);
                        Ids d = g.near(c);
                        if (g.coin(0.8)) d.push_back(g.pool.integer(-1));
                        return g.sum({g.product(c, {g.sq(g.fn("cosh", u))}),
                                      g.product(d, {g.sq(g.fn("sinh", g.near(u)))})});
                      }});
  families.push_back({rules::make_sin_double_angle(), [](Gen& g) {
                        const ExprId u = g.angle();
                        Ids c = g.coeff(2);
                        c.push_back(g.coin(0.8) ? g.pool.integer(2) : g.number());
                        return g.product(c, {g.fn("sin", u), g.fn("cos", g.near(u))});
                      }});
  families.push_back({rules::make_cos_double_angle(), [](Gen& g) {
                        const ExprId u = g.angle();
                        // The cosine square below gets no coefficient, because the rule accepts
                        // just the bare one; the variation is in the factor of the sine square.
                        Ids d = g.coin(0.8) ? Ids{g.pool.integer(-1)} : g.coeff(1);
                        return g.sum({g.sq(g.fn("cos", u)),
                                      g.product(d, {g.sq(g.fn("sin", g.near(u)))})});
                      }});
  families.push_back({rules::make_sin_angle_sub(), [](Gen& g) {
                        const ExprId a = g.angle();
                        const ExprId b = g.angle();
                        const Ids c = g.coeff(2);
                        Ids d = g.near(c);
                        if (g.coin(0.8)) d.push_back(g.pool.integer(-1));
                        return g.sum({g.product(c, {g.fn("sin", a), g.fn("cos", b)}),
                                      g.product(d, {g.fn("cos", g.near(a)), g.fn("sin", b)})});
                      }});
  families.push_back({rules::make_cos_angle_sub(), [](Gen& g) {
                        const ExprId a = g.angle();
                        const ExprId b = g.angle();
                        const Ids c = g.coeff(2);
                        // With swap the two sines trade angles, which leaves the value of the
                        // product unchanged. The rule has to recognise the pair either way round.
                        const bool swap = g.coin();
                        return g.sum({g.product(c, {g.fn("cos", a), g.fn("cos", b)}),
                                      g.product(g.near(c), {g.fn("sin", swap ? b : g.near(a)),
                                                            g.fn("sin", swap ? a : b)})});
                      }});
  families.push_back({rules::make_pythagorean_multi_angle(), [](Gen& g) {
                        const ExprId u = g.angle();
                        Ids c = g.coeff(1);
                        // Up to two more squared sines go into the coefficient, so the rule has to
                        // choose which squared sine to pair.
                        for (int k = g.pick(3); k > 0; --k)
                          c.push_back(g.sq(g.fn("sin", g.angle())));
                        return g.sum({g.product(c, {g.sq(g.fn("sin", u))}),
                                      g.product(g.near(c), {g.sq(g.fn("cos", g.near(u)))})});
                      }});
  families.push_back({rules::make_product_of_exps(), [](Gen& g) {
                        Ids c = g.coeff(2);
                        // Zero to three exponentials: a merge needs two of them, so about half of
                        // the instances should be left alone.
                        for (int k = g.pick(4); k > 0; --k) c.push_back(g.fn("exp", g.angle()));
                        return g.product(c, {g.sym()});
                      }});
  families.push_back({rules::make_pow_of_exp(), [](Gen& g) {
                        // Integer exponents run from -3 to 3. The others are rationals: 4/2, which
                        // counts as an integer, or 1/2, which must not fire.
                        const ExprId e = g.coin(0.8)
                                             ? g.pool.integer(g.pick(7) - 3)
                                             : g.pool.rational(g.coin() ? 4 : 1, 2);
                        return g.pool.pow(g.fn(g.coin(0.8) ? "exp" : "sin", g.angle()), e);
                      }});
  for (Family& fam : families) check_by_value(pool, fam);
}

// ---- exponential and logarithm rules ---------------------------------------

TEST_F(TrigRules, LogOfExpNeedsARealExponent) {
  const auto r = rules::make_log_of_exp();
  const ExprId zc = pool.symbol("zc", Domain::Complex);
  const ExprId pos = pool.symbol("p", Domain::Positive);
  const ExprId nonneg = pool.symbol("m", Domain::NonNegative);
  const ExprId half = q(1, 2);
  const auto log_exp = [&](ExprId u) { return f("log", f("exp", u)); };
  struct Case {
    ExprId u;
    // Whether the rule can establish from the structure of u that it is real, which is stricter
    // than u happening to be real at some point.
    bool real;
  };
  // Where a function can leave the reals, its argument has to be restricted: sqrt(x) is refused
  // for a plain real x, since x = -1 gives i, but accepted for a non-negative symbol. Zero is fine
  // under sqrt and refused under log. An unknown function such as g counts as real when its
  // arguments are. A piecewise needs real values, a real default and real conditions.
  const Case cases[] = {
      {x, true},
      {zc, false},
      {add({x, mul({n(3), y})}), true},
      {add({x, zc}), false},
      {pool.pow(x, half), false},
      {pool.pow(nonneg, half), true},
      {pool.pow(pos, half), true},
      {pool.pow(x, n(-3)), true},
      {pool.pow(x, pool.rational(4, 2)), true},  // a Rational of denominator 1
      {pool.pow(n(-1), half), false},
      {pool.pow(n(2), half), true},
      {pool.pow(pool.float_(0.5, 53), y), true},
      {pool.pow(pool.float_(-0.5, 53), y), false},
      {pool.pow(x, zc), false},
      {f("log", x), false},
      {f("log", pos), true},
      {f("log", n(3)), true},
      {f("log", n(0)), false},
      {f("log", pool.float_(2.0, 53)), true},
      {pool.func("log", {pos, pos}), false},
      {f("ln", pos), true},
      {f("sqrt", x), false},
      {f("sqrt", nonneg), true},
      {f("sqrt", n(0)), true},
      {f("asin", x), false},
      {f("arccosh", pos), false},
      {f("g", x), true},
      {pool.func("g", {x, zc}), false},
      {f("sin", add({x, f("exp", y)})), true},
      {pool.piecewise({{pool.pred_gt(x, n(0)), x}}, y), true},
      {pool.piecewise({{pool.pred_gt(x, n(0)), zc}}, y), false},
      {pool.piecewise({{pool.pred_gt(zc, n(0)), x}}, y), false},
      {pool.piecewise({{pool.pred_gt(x, n(0)), x}}, zc), false},
      {pool.big_o(zc), false},
      {pool.forall(x, pool.pred_gt(x, n(0))), true},
      {pool.root_sum(x, y, zc), false},
  };
  for (const Case& c : cases) {
    if (c.real)
      fires(r, log_exp(c.u), c.u);
    else
      silent(r, log_exp(c.u));
  }
  // "ln" is understood inside the exponent, as the table above shows, but the outer function has
  // to be "log".
  silent(r, f("ln", f("exp", x)));
  silent(r, f("log", f("sin", x)));
  silent(r, pool.func("log", {f("exp", x), y}));
}

// The structural test visits a shared node once and keeps no native stack.
TEST_F(TrigRules, LogOfExpOverDeepAndSharedArguments) {
  const auto r = rules::make_log_of_exp();
  ExprId shared = x;
  for (int k = 0; k < 200; ++k) shared = add({shared, shared});  // 2^200 paths
  fires(r, f("log", f("exp", shared)), shared);
  ExprId deep = y;
  for (int k = 0; k < 200000; ++k) deep = f("g", deep);
  fires(r, f("log", f("exp", deep)), deep);
  // The complex symbol sits beside the 200000-level chain, inside one more g; a single leaf that
  // is not real is enough to refuse the whole exponent.
  const ExprId deep_complex = f("g", pool.add({deep, pool.symbol("zc", Domain::Complex)}));
  silent(r, f("log", f("exp", deep_complex)));
}

TEST_F(TrigRules, ProductsAndPowersOfExponentials) {
  const auto prod = rules::make_product_of_exps();
  const auto pw = rules::make_pow_of_exp();
  const ExprId ex = f("exp", x);
  const ExprId ey = f("exp", y);
  fires(prod, mul({ex, ey}), f("exp", add({x, y})));
  fires(prod, mul({n(3), ex, ey, z}), mul({n(3), z, f("exp", add({x, y}))}));
  // A repeated exponential contributes its argument once per occurrence. The sum x + x + y is left
  // uncollected by this rule.
  fires(prod, mul({ex, ex, ey}), f("exp", add({x, x, y})));
  silent(prod, mul({n(3), ex}));
  silent(prod, ex);
  silent(prod, mul({ex, pool.func("exp", {x, y})}));
  // Exponentials of arguments that do not commute are not merged.
  const ExprId A = nc("A");
  const ExprId B = nc("B");
  silent(prod, mul({f("exp", A), f("exp", B)}));
  // Merging is decided per exponential: those of x and y combine, while exp(A) stays a separate
  // factor.
  fires(prod, mul({f("exp", A), ex, ey}), mul({f("exp", A), f("exp", add({x, y}))}));

  fires(pw, pool.pow(ex, n(3)), f("exp", mul({n(3), x})));
  // The product 0·x is built as it stands; turning it into 0 is not this rule's job.
  fires(pw, pool.pow(ex, n(0)), f("exp", mul({n(0), x})));
  fires(pw, pool.pow(ex, n(-2)), f("exp", mul({n(-2), x})));
  fires(pw, pool.pow(ex, pool.rational(6, 3)), f("exp", mul({pool.rational(6, 3), x})));
  // A fractional power depends on the branch. For x = 2πi, exp(x) is 1 and its square root 1, but
  // exp(x/2) is -1. A symbolic exponent, as in the next case, is refused as well.
  silent(pw, pool.pow(ex, q(1, 2)));
  silent(pw, pool.pow(ex, y));
  silent(pw, pool.pow(f("sin", x), n(2)));
  silent(pw, pool.pow(pool.func("exp", {x, y}), n(2)));
}

// Real arguments only: log(exp(u)) = u is false for complex u, so the
// firings are checked at real points of every symbol's domain.
TEST(LogExpSoundness, LogOfExpKeepsTheValueOnTheRealDomain) {
  ExprPool pool;
  std::mt19937 rng(7);
  const auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  // The order is fixed: the sample points below are assigned by index, and each index has to
  // receive a value from its symbol's domain.
  const Ids syms{pool.symbol("r", Domain::Real), pool.symbol("p", Domain::Positive),
                 pool.symbol("m", Domain::NonNegative), pool.symbol("c", Domain::Complex)};
  // A std::function, so that the lambda can call itself. Each level lowers depth by one and depth
  // 0 yields a leaf, so gen(3) nests at most three operations.
  std::function<ExprId(int)> gen = [&](int depth) -> ExprId {
    if (depth == 0 || pick(3) == 0) {
      if (pick(4) > 0) return syms[static_cast<std::size_t>(pick(4))];
      return pick(2) ? pool.integer(pick(5) - 2) : pool.rational(pick(5) - 2, 3);
    }
    switch (pick(6)) {
      case 0: return pool.add({gen(depth - 1), gen(depth - 1)});
      case 1: return pool.mul({gen(depth - 1), gen(depth - 1)});
      case 2:
        return pool.pow(gen(depth - 1),
                        pick(2) ? pool.integer(pick(3) + 1) : pool.rational(1, 2));
      case 3: return pool.func("log", {gen(depth - 1)});
      case 4: return pool.func("sqrt", {gen(depth - 1)});
      default: return pool.func(pick(2) ? "sin" : "asin", {gen(depth - 1)});
    }
  };
  const auto r = rules::make_log_of_exp();
  // The range is positive and keeps clear of 0, so it suits the Positive and NonNegative symbols
  // alike. The Real symbol gets its sign separately.
  std::uniform_real_distribution<double> unit(0.05, 1.5);
  int fired = 0, silent = 0;
  for (int k = 0; k < 600; ++k) {
    const ExprId u = gen(3);
    const ExprId e = pool.func("log", {pool.func("exp", {u})});
    const auto out = r->apply(e, pool);
    if (!out) {
      ++silent;
      continue;
    }
    ++fired;
    for (int p = 0; p < 3; ++p) {
      Env env;
      env[syms[0]] = pick(2) ? unit(rng) : -unit(rng);
      env[syms[1]] = unit(rng);
      env[syms[2]] = unit(rng);
      env[syms[3]] = Complex(unit(rng), 3.0);  // never reached when the rule fires
      const auto before = value(pool, e, env);
      const auto after = value(pool, out->value, env);
      ASSERT_TRUE(before && after) << plain_text(pool, e);
      if (!std::isfinite(std::abs(*after))) continue;  // a pole of the sample
      ASSERT_TRUE(close(*before, *after))
          << plain_text(pool, e) << ": " << *before << " vs " << *after;
    }
  }
  // Of 600 exponents more than 60 must fire and more than 60 must be refused, so the generator has
  // to reach both outcomes.
  EXPECT_GT(fired, 60);
  EXPECT_GT(silent, 60);
}

// ---- Pauli and Clifford rules ------------------------------------------

namespace {

using Mat = std::array<Complex, 4>;  // row-major 2x2

Mat mat_mul(const Mat& a, const Mat& b) {
  // The row of a meets the column of b, so the argument order matters: the matrices here do not
  // commute.
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3]};
}

// The value of a product of numbers and named symbols as a 2x2 matrix.
std::optional<Mat> matrix_value(const ExprPool& pool, ExprId id,
                                const std::unordered_map<std::string, Mat>& names) {
  // Starts from the identity and multiplies each factor on the right, which keeps the
  // left-to-right order of the product. An integer d becomes d times the identity.
  Mat acc{1.0, 0.0, 0.0, 1.0};
  for (const ExprId e : pool.mul_factors(id)) {
    Mat m;
    if (const auto v = pool.integer_view(e)) {
      const double d = v->to_double();
      m = {d, 0.0, 0.0, d};
    } else if (const auto s = pool.symbol_name(e); s && names.contains(*s)) {
      m = names.at(*s);
    } else {
      return std::nullopt;
    }
    acc = mat_mul(acc, m);
  }
  return acc;
}

}  // namespace

TEST_F(TrigRules, PauliProductsAgreeWithThePauliMatrices) {
  const auto r = rules::make_pauli_algebra();
  const Complex i(0.0, 1.0);
  // The lookup is by name alone, so the Real symbols of the input and the Complex ones in the
  // result map to the same matrices.
  const std::unordered_map<std::string, Mat> names{
      {"sx", {0.0, 1.0, 1.0, 0.0}},
      {"sy", {0.0, -i, i, 0.0}},
      {"sz", {1.0, 0.0, 0.0, -1.0}},
      {"ImagUnit", {i, 0.0, 0.0, i}},
  };
  const char* sigma[] = {"sx", "sy", "sz"};
  for (const char* a : sigma) {
    for (const char* b : sigma) {
      const ExprId in =
          mul({pool.symbol(a, Domain::Real, false), pool.symbol(b, Domain::Real, false)});
      const auto out = r->apply(in, pool);
      ASSERT_TRUE(out) << a << b;
      ASSERT_EQ(out->steps.size(), 1u);
      EXPECT_EQ(out->steps[0], (RewriteStep{{}, "pauli_algebra", in, out->value}));
      // Exact comparison works because the entries are 0, ±1 and ±i, whose products carry no
      // rounding. For sx·sy both sides are the matrix with i and -i on the diagonal, which is
      // i·sz.
      EXPECT_EQ(matrix_value(pool, in, names), matrix_value(pool, out->value, names))
          << a << "·" << b << " → " << text(out->value);
    }
  }
}

TEST_F(TrigRules, PauliTableShapes) {
  const auto r = rules::make_pauli_algebra();
  const ExprId sx = pool.symbol("sx", Domain::Complex, false);
  const ExprId sy = pool.symbol("sy", Domain::Complex, false);
  const ExprId sz = pool.symbol("sz", Domain::Complex, false);
  const ExprId I = pool.symbol("ImagUnit", Domain::Complex, true);
  fires(r, mul({sx, sy}), mul({I, sz}));
  fires(r, mul({sy, sx}), mul({n(-1), I, sz}));
  fires(r, mul({sx, sx}), n(1));
  EXPECT_EQ(text(mul({n(-1), I, sz})), "(-1 * ImagUnit * sz)");
  // Symbols of another domain give the Complex ones back, which match again.
  const ExprId rx = pool.symbol("sx", Domain::Real, false);
  const ExprId ry = pool.symbol("sy", Domain::Real, false);
  fires(r, mul({rx, ry}), mul({I, sz}));
  // Symbols of the right names that commute are not Pauli matrices to the rule.
  silent(r, mul({pool.symbol("sx", Domain::Real), pool.symbol("sy", Domain::Real)}));
  // The table covers products of exactly two symbols. A third factor, or a number in place of one
  // as in the next case, is left alone.
  silent(r, mul({sx, sy, sz}));
  silent(r, mul({sx, n(2)}));
  silent(r, sx);
}

TEST(PauliRule, ForeignNonCommutativePairStillInternsTheTable) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real, false);
  const ExprId b = pool.symbol("b", Domain::Real, false);
  const ExprId ab = pool.mul({a, b});
  const auto before = pool.len();
  EXPECT_FALSE(rules::make_pauli_algebra()->apply(ab, pool));
  // The rule interns its five symbols before it knows whether the pair matches, so a call that
  // returns nothing still makes the pool grow. This matters because ids settle operand order in
  // later sums and products.
  EXPECT_EQ(pool.len(), before + 5);
  const ExprId imag = pool.symbol("ImagUnit", Domain::Complex, true);
  EXPECT_EQ(imag, before);  // interned first, in table order
  EXPECT_EQ(pool.symbol("sz", Domain::Complex, false), before + 4);
  // The length is unchanged after the two lookups above, so they found existing symbols rather
  // than adding new ones.
  EXPECT_EQ(pool.len(), before + 5);
}

TEST_F(TrigRules, CliffordOrthogonalRelations) {
  const auto r = rules::make_clifford_orthogonal();
  const ExprId e1 = nc("cliff_e1");
  const ExprId e2 = nc("cliff_e2");
  fires(r, mul({e1, e1}), n(1));
  fires(r, mul({e2, e2}), n(1));
  fires(r, mul({e1, e2}), mul({n(-1), e2, e1}));
  // e2·e1 is the form kept. Rewriting in one direction only is what stops the pair from being
  // swapped back and forth.
  silent(r, mul({e2, e1}));
  silent(r, mul({n(-1), e2, e1}));
  silent(r, mul({e1, e2, e1}));
  silent(r, mul({pool.symbol("cliff_e1", Domain::Real), pool.symbol("cliff_e2", Domain::Real)}));
  silent(r, mul({nc("a"), nc("b")}));
  // An independent representation: e1 = σx, e2 = σz.
  const std::unordered_map<std::string, Mat> names{{"cliff_e1", {0.0, 1.0, 1.0, 0.0}},
                                                   {"cliff_e2", {1.0, 0.0, 0.0, -1.0}}};
  // With these matrices e1·e2 has the rows (0, -1) and (1, 0). e2·e1 has the rows (0, 1) and (-1,
  // 0), and its negative is the same matrix as e1·e2.
  for (const ExprId in : {mul({e1, e1}), mul({e2, e2}), mul({e1, e2})})
    EXPECT_EQ(matrix_value(pool, in, names), matrix_value(pool, r->apply(in, pool)->value, names));
}

// ---- the rule lists, end to end through the driver -----------------------

namespace {

std::vector<std::string> names(const RuleList& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.emplace_back(r->name());
  return out;
}

bool has_step(const Derivation& d, std::string_view rule) {
  for (const RewriteStep& s : d.steps)
    if (s.rule == rule) return true;
  return false;
}

}  // namespace

TEST(RuleLists, OrderOfTheSpecialisedLists) {
  using V = std::vector<std::string>;
  // The lists are compared position by position, so a reordering fails the test just as a missing
  // rule does.
  EXPECT_EQ(names(rulesets::trig_rules()),
            (V{"flatten_mul", "flatten_add", "sin_neg", "cos_neg", "tan_expand",
               "sin_sq_plus_cos_sq", "cosh_sq_minus_sinh_sq", "sin_double_angle",
               "cos_double_angle", "sin_angle_sub", "cos_angle_sub"}));
  SimplifyConfig expanding;
  expanding.expand = true;
  V normal = names(rulesets::default_rules(expanding));
  // The default names are read from the list itself and just their number is pinned. The normal
  // form is expected to be these 17 followed by the four names appended below, and the expand flag
  // has to be set for the lists to agree.
  ASSERT_EQ(normal.size(), 17u);
  for (const char* r : {"sin_neg", "cos_neg", "sin_sq_plus_cos_sq", "pythagorean_multi_angle"})
    normal.emplace_back(r);
  EXPECT_EQ(names(rulesets::trig_normal_form_rules()), normal);
  EXPECT_EQ(names(rulesets::log_exp_rules()),
            (V{"log_of_exp", "product_of_exps", "pow_of_exp", "collect_add_terms"}));
  EXPECT_EQ(names(rulesets::pauli_rule()), V{"pauli_algebra"});
  EXPECT_EQ(names(rulesets::clifford_rule()), V{"clifford_orthogonal"});
}

TEST_F(TrigRules, TrigListEndToEnd) {
  const RuleList trig = rulesets::trig_rules();
  const auto run = [&](ExprId e) { return simplify::simplify_with_rules(e, pool, trig, {}); };
  EXPECT_EQ(run(add({sq(sin(x)), sq(cos(x))})).value, n(1));
  // sin(x)cos(y) - cos(x)sin(y) with a coefficient, below a function.
  const ExprId inner = add({mul({n(3), sin(x), cos(y)}), mul({n(-1), n(3), cos(x), sin(y)})});
  const Derivation d = run(f("g", inner));
  EXPECT_TRUE(has_step(d, "sin_angle_sub")) << text(d.value);
  // The rewritten angles are simplified by the next pass.
  const Derivation t = run(f("tan", neg(x)));
  // tan(-x) first becomes sin(-x)·cos(-x)^-1. Then sin_neg brings out the -1, cos_neg drops the
  // sign, and flattening leaves a single product of three factors.
  EXPECT_EQ(t.value, mul({n(-1), sin(x), pool.pow(cos(x), n(-1))})) << text(t.value);
  EXPECT_TRUE(has_step(t, "tan_expand") && has_step(t, "sin_neg"));
  // 2·sin(x)·cos(x)·2·sin(y)·cos(y): each pair doubles in turn.
  const Derivation dd = run(mul({n(2), sin(x), cos(x), n(2), sin(y), cos(y)}));
  // The product holds two separate factors 2, and each doubling uses up one, so none is left in
  // the result.
  EXPECT_EQ(dd.value, mul({sin(mul({n(2), x})), sin(mul({n(2), y}))})) << text(dd.value);
}

// The entry points hold their lists built once; each answers, value and
// steps, as a list built for the call does, in this pool and in another.
TEST_F(TrigRules, EntryListsBuiltOnceAnswerAsFreshLists) {
  const ExprId inputs[] = {
      add({sq(sin(x)), sq(cos(x))}),
      f("tan", neg(x)),
      mul({n(2), sin(x), cos(x), n(2), sin(y), cos(y)}),
      add({pool.pow(add({sin(x), cos(x)}), n(2)), mul({n(-2), sin(x), cos(x)})}),
      f("log", f("exp", add({x, y}))),
  };
  auto same = [](const Derivation& a, const Derivation& b) {
    EXPECT_EQ(a.value, b.value);
    // The steps are compared as well, so two lists that reach the same value by different rewrites
    // count as different.
    EXPECT_EQ(a.steps, b.steps);
  };
  SimplifyConfig expanding;
  expanding.expand = true;
  for (ExprId e : inputs) {
    same(simplify::simplify_trig(e, pool),
         simplify::simplify_with_rules(e, pool, rulesets::trig_rules(), {}));
    // This entry point takes no configuration. The comparison passes expand explicitly, because a
    // run without it would not open the squared sum among the inputs.
    same(simplify::simplify_trig_normal_form(e, pool),
         simplify::simplify_with_rules(e, pool, rulesets::trig_normal_form_rules(), expanding));
    same(simplify::simplify_log_exp(e, pool, {}),
         simplify::simplify_with_rules(e, pool, rulesets::log_exp_rules(), {}));
  }
  // A second pool, whose ids have nothing to do with the first. A list kept between calls must not
  // hold on to ids of the pool it was first used with.
  const ExprPool other;
  const ExprId z = other.symbol("z", Domain::Real);
  const ExprId one = other.add({other.pow(other.func("sin", {z}), other.integer(2)),
                                other.pow(other.func("cos", {z}), other.integer(2))});
  EXPECT_EQ(simplify::simplify_trig(one, other).value, other.integer(1));
}

TEST_F(TrigRules, NormalFormEndToEnd) {
  // (sin x + cos x)^2 - 2 sin x cos x = 1 once expanded and collected.
  const ExprId s = sin(x);
  const ExprId c = cos(x);
  const ExprId e = add({pool.pow(add({s, c}), n(2)), mul({n(-2), s, c})});
  const Derivation d = simplify::simplify_trig_normal_form(e, pool);
  EXPECT_EQ(d.value, n(1)) << text(d.value);
  // Both rules are in this list and either can remove the pair, so the test does not fix which one
  // does.
  EXPECT_TRUE(has_step(d, "sin_sq_plus_cos_sq") || has_step(d, "pythagorean_multi_angle"));
  // A sine of a negated angle is squared away.
  const Derivation neg_sq = simplify::simplify_trig_normal_form(
      add({sq(sin(neg(y))), sq(cos(neg(y)))}), pool);
  EXPECT_EQ(neg_sq.value, n(1)) << text(neg_sq.value);
  // Further squared sines ride along as the coefficient.
  const ExprId m = add({mul({sq(sin(x)), sq(sin(y))}), mul({sq(cos(x)), sq(sin(y))})});
  const Derivation multi = simplify::simplify_trig_normal_form(m, pool);
  EXPECT_EQ(multi.value, sq(sin(y))) << text(multi.value);
}

TEST_F(TrigRules, LogExpEndToEnd) {
  const ExprId e = add({f("log", f("exp", x)), f("log", f("exp", y))});
  EXPECT_EQ(simplify::simplify_log_exp(e, pool, {}).value, add({x, y}));
  // exp(x)·exp(y)^2 → exp(x + 2·y)
  const Derivation p =
      simplify::simplify_log_exp(mul({f("exp", x), pool.pow(f("exp", y), n(2))}), pool, {});
  // exp(y)^2 has to become exp(2·y) before the two factors can merge, which is why both rules must
  // appear among the steps.
  EXPECT_EQ(p.value, f("exp", add({x, mul({n(2), y})}))) << text(p.value);
  EXPECT_TRUE(has_step(p, "pow_of_exp") && has_step(p, "product_of_exps"));
  // log(exp(u)) of a complex u stays.
  const ExprId zc = pool.symbol("zc", Domain::Complex);
  const ExprId kept = f("log", f("exp", zc));
  EXPECT_EQ(simplify::simplify_log_exp(kept, pool, {}).value, kept);
}

TEST_F(TrigRules, PauliAndCliffordAfterTheDefaultRules) {
  // The extra list is taken by value because its rules are owned pointers that have to be moved
  // into the default list.
  const auto with = [&](RuleList extra) {
    RuleList list = rulesets::default_rules({});
    for (auto& r : extra) list.push_back(std::move(r));
    return list;
  };
  const RuleList pauli = with(rulesets::pauli_rule());
  const ExprId sx = pool.symbol("sx", Domain::Complex, false);
  const ExprId sy = pool.symbol("sy", Domain::Complex, false);
  // The default rules come first: sx·sx is collected to sx^2 before the
  // table sees it, so the anticommutator is the case that reaches it.
  const Derivation d =
      simplify::simplify_with_rules(add({mul({sx, sy}), mul({sy, sx})}), pool, pauli, {});
  // The two products become i·sz and -i·sz, which the default rules then collect to 0.
  EXPECT_EQ(d.value, n(0)) << text(d.value);
  EXPECT_TRUE(has_step(d, "pauli_algebra"));
  const ExprId I = pool.symbol("ImagUnit", Domain::Complex, true);
  const ExprId sz = pool.symbol("sz", Domain::Complex, false);
  EXPECT_EQ(simplify::simplify_with_rules(mul({sx, sy}), pool, pauli, {}).value, mul({I, sz}));
  const RuleList cliff = with(rulesets::clifford_rule());
  const ExprId e1 = nc("cliff_e1");
  const ExprId e2 = nc("cliff_e2");
  const Derivation c =
      simplify::simplify_with_rules(add({mul({e1, e2}), mul({e2, e1})}), pool, cliff, {});
  // e1·e2 turns into -1·e2·e1 and cancels against the e2·e1 that the rule leaves as it is.
  EXPECT_EQ(c.value, n(0)) << text(c.value);
  EXPECT_TRUE(has_step(c, "clifford_orthogonal"));
}

// The whole lists keep the value too, the driver's own rules included.
TEST(ListSoundness, RandomSumsKeepTheirValue) {
  ExprPool pool;
  Gen g(pool);
  const RuleList trig = rulesets::trig_rules();
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int changed = 0;
  for (int k = 0; k < 150; ++k) {
    Ids terms;
    // One to four terms here and up to two more from sum give one to six. No pair is planted, so
    // what the rules find arises by chance.
    for (int t = g.pick(4) + 1; t > 0; --t) terms.push_back(g.noise());
    const ExprId e = g.sum(std::move(terms));
    for (const bool normal : {false, true}) {
      const Derivation d = normal ? simplify::simplify_trig_normal_form(e, pool)
                                  : simplify::simplify_with_rules(e, pool, trig, {});
      // An unchanged expression has nothing to compare and does not count towards the minimum
      // checked at the end.
      if (d.value == e) continue;
      ++changed;
      Env env;
      for (const ExprId s : g.syms) env[s] = Complex(unit(g.rng), unit(g.rng));
      const auto before = value(pool, e, env);
      const auto after = value(pool, d.value, env);
      ASSERT_TRUE(before && after);
      ASSERT_TRUE(close(*before, *after)) << (normal ? "normal form: " : "trig: ")
                                          << plain_text(pool, e) << " → "
                                          << plain_text(pool, d.value);
    }
  }
  // Each of the 150 sums is run through both lists, so at most 300 results can change; more than
  // 50 are required for the test to mean something.
  EXPECT_GT(changed, 50);
}
