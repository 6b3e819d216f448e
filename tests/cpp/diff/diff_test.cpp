// Differentiation: rule traces, derivatives of random expressions against
// central differences, forward and reverse mode, the Jacobian, refusals, and
// inputs too deep or too wide for naive recursion.
#include "core/diff/diff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

using diff::diff;

// gtest builds a new fixture object for each test, so every test starts with its own pool and ids
// never cross from one test to another. The pool must stay declared before x and y: members are
// initialised in declaration order, and both symbols are made by calling p.
struct Fixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId f(const char* name, ExprId a) const { return p.func(name, {a}); }
  ExprId i(int v) const { return p.integer(v); }
};

// Keeps only the rule names, in step order, so a test can compare a whole trace with a plain list
// of strings.
std::vector<std::string> rules(const Derivation& d) {
  std::vector<std::string> out;
  for (const RewriteStep& s : d.steps) out.push_back(s.rule);
  return out;
}

// The leading differentiation steps (before the simplifier's).
std::vector<std::string> diff_rules(const Derivation& d, std::size_t n) {
  // The minimum keeps a short trace short. A bare resize to n would pad it with empty strings, and
  // a failed comparison would then print rules that were never recorded.
  auto r = rules(d);
  r.resize(std::min(n, r.size()));
  return r;
}

using DiffTrace = Fixture;

// diff appends the simplifier's steps, so its traces are compared only at the front.
// diff_unsimplified has no such tail, so its whole trace can be compared. Values are compared as
// ids, which works because building the same structure again in one pool gives the same id.
TEST_F(DiffTrace, RuleSequences) {
  const auto sinx = diff(f("sin", x), x, p);
  ASSERT_TRUE(sinx);
  EXPECT_EQ(diff_rules(*sinx, 2), (std::vector<std::string>{"diff_identity", "diff_sin"}));
  // Step 0 turned x into 1 and step 1 is the sine. Its result still carries the chain-rule factor
  // 1, which is gone from the final value only because diff simplifies.
  EXPECT_EQ(sinx->steps[1].before, f("sin", x));
  EXPECT_EQ(sinx->steps[1].after, p.mul({f("cos", x), i(1)}));
  EXPECT_EQ(sinx->value, f("cos", x));

  // A polynomial in x is handled by one rule as a whole, with no separate step for x itself.
  const auto square = diff(p.pow(x, i(2)), x, p);
  EXPECT_EQ(diff_rules(*square, 1), std::vector<std::string>{"diff_univariate_poly"});
  EXPECT_EQ(square->value, p.mul({i(2), x}));

  // sin(x)² is no polynomial: the power rule keeps the exponent n − 1 = 1.
  const auto raw = diff::diff_unsimplified(p.pow(f("sin", x), i(2)), x, p);
  // Children come before parents: x, then sin(x), then the power built on both.
  EXPECT_EQ(rules(*raw), (std::vector<std::string>{"diff_identity", "diff_sin", "power_rule"}));
  EXPECT_EQ(raw->value, p.mul({i(2), p.pow(f("sin", x), i(1)), p.mul({f("cos", x), i(1)})}));

  const auto half = diff::diff_unsimplified(p.pow(x, p.rational(1, 2)), x, p);
  // The new exponent is 1/2 − 1 = −1/2, and the trailing 1 is the derivative of the base x, left
  // in place because nothing simplifies here.
  EXPECT_EQ(half->value, p.mul({p.rational(1, 2), p.pow(x, p.rational(-1, 2)), i(1)}));

  const auto prod = diff::diff_unsimplified(p.mul({f("sin", x), x}), x, p);
  EXPECT_EQ(rules(*prod).back(), "product_rule");
  EXPECT_EQ(rules(*prod).size(), 3u);  // x's step is shared: sin(x) and x both use it

  const auto atan2 = diff::diff_unsimplified(p.func("atan2", {y, x}), x, p);
  // The arguments are visited in order, y as a constant and x as the identity, before the registry
  // supplies the rule for atan2 itself.
  EXPECT_EQ(rules(*atan2),
            (std::vector<std::string>{"diff_const", "diff_identity", "diff_primitive_registry"}));

  EXPECT_EQ(diff(x, x, p)->value, i(1));
  EXPECT_EQ(diff(y, x, p)->value, i(0));
  // A symbol is identified by its domain as well as its name, so a positive x is a different
  // symbol from the real x of the fixture and counts as a constant.
  EXPECT_EQ(diff(p.symbol("x", Domain::Positive), x, p)->value, i(0));
  EXPECT_EQ(diff(p.pred_lt(x, i(1)), x, p)->value, i(0));
  EXPECT_EQ(diff(p.float_(2.5, 53), x, p)->value, i(0));
  // With exponent 0 the base is never visited: the trace holds no step for x or sin(x).
  EXPECT_EQ(rules(*diff::diff_unsimplified(p.pow(f("sin", x), i(0)), x, p)),
            std::vector<std::string>{"power_rule_n0"});
}

// The sum s + 3·s reaches s = sin(exp(x)) twice. Counting the steps shows that work is done per
// distinct node, not per occurrence. A rule missing from the trace reads as 0 in the map and fails
// the check too.
TEST_F(DiffTrace, SharedSubexpressionContributesOnce) {
  const ExprId s = f("sin", f("exp", x));
  const auto d = diff::diff_unsimplified(p.add({s, p.mul({i(3), s})}), x, p);
  ASSERT_TRUE(d);
  std::map<std::string, int> count;
  for (const auto& r : rules(*d)) ++count[r];
  EXPECT_EQ(count["diff_sin"], 1);
  EXPECT_EQ(count["diff_exp"], 1);
}

// Refusals come back as error values that compare by variant and payload, so each line pins both
// the kind of refusal and the function it names.
TEST_F(DiffTrace, Refusals) {
  using namespace diff_op_error;
  EXPECT_EQ(diff(p.pow(x, y), x, p).error(), DiffOpError(NonIntegerExponent{}));
  // The float 0.5 is refused although the exact rational 1/2 is accepted by the power rule: only
  // exact rational exponents qualify.
  EXPECT_EQ(diff(p.pow(x, p.float_(0.5, 53)), x, p).error(), DiffOpError(NonIntegerExponent{}));
  EXPECT_EQ(diff(f("f", x), x, p).error(), DiffOpError(UnknownFunction{"f"}));
  // polygamma's order is a fixed integer, never the variable.
  EXPECT_EQ(diff(p.func("polygamma", {x, x}), x, p).error(), DiffOpError(UnknownFunction{"polygamma"}));
  EXPECT_EQ(diff(f("abs", x), x, p).error(), DiffOpError(UnknownFunction{"abs"}));
  // An unknown function is refused even where the variable does not occur in it, as with k() here
  // and g(y) below. It is not quietly counted as a constant.
  EXPECT_EQ(diff(p.func("k", {}), x, p).error(), DiffOpError(UnknownFunction{"k"}));
  EXPECT_EQ(diff(p.add({f("sin", x), f("g", y)}), x, p).error().message(),
            "cannot differentiate 'g': no derivative rule for it at these arguments");
  // digamma differentiates to trigamma, trigamma to polygamma(2, x).
  EXPECT_EQ(diff(f("digamma", x), x, p)->value, f("trigamma", x));
  EXPECT_EQ(diff(f("trigamma", x), x, p)->value, p.func("polygamma", {i(2), x}));
}

TEST_F(DiffTrace, RootSums) {
  const ExprId r = p.symbol("r", Domain::Real);
  const ExprId poly = p.add({p.pow(r, i(3)), r, i(1)});
  // Stands for the sum of r·sin(x) over the roots r of r³ + r + 1. The polynomial is free of x, so
  // the derivative passes into the summand and the polynomial must come out unchanged.
  const ExprId rs = p.root_sum(poly, r, p.mul({r, f("sin", x)}));
  const auto d = diff::diff_unsimplified(rs, x, p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->steps.back().rule, "diff_root_sum");
  ASSERT_TRUE(p.root_sum_view(d->value));
  EXPECT_EQ(p.root_sum_view(d->value)->poly, poly);
  // Roots that move with x: refused, not silently treated as constant.
  const ExprId moving = p.root_sum(p.add({p.pow(r, i(2)), p.mul({x, r}), i(1)}), r, r);
  // All three modes must give the same refusal, since r² + x·r + 1 has roots that depend on x.
  EXPECT_EQ(diff(moving, x, p).error(), DiffOpError(diff_op_error::RootSumDependsOnVariable{}));
  EXPECT_EQ(diff::diff_forward(moving, x, p).error(),
            DiffOpError(diff_op_error::RootSumDependsOnVariable{}));
  EXPECT_EQ(diff::grad(moving, std::vector<ExprId>{x}, p).error(),
            DiffOpError(diff_op_error::RootSumDependsOnVariable{}));
  // The bound variable is a dummy.
  EXPECT_EQ(diff(p.root_sum(poly, r, r), r, p)->value, i(0));
}

// ---------------------------------------------------------------- numerics

// Evaluation in long double for the elementary functions (so central
// differences stay accurate), the registry's doubles for the rest.
class Evaluator {
 public:
  // The pool is held by reference and must outlive the evaluator; the bindings are taken over by
  // value.
  Evaluator(const ExprPool& p, std::map<ExprId, long double> at) : p_(p), at_(std::move(at)) {}
  long double operator()(ExprId id) const {
    // Bindings are looked up before anything else. Symbols have no other branch, so an unbound one
    // falls through to the failure at the end.
    if (auto it = at_.find(id); it != at_.end()) return it->second;
    // The numerator is widened before the division, which makes 1/3 come out as 0.333… and not as
    // the integer quotient 0.
    if (auto q = p_.as_rational(id))
      return static_cast<long double>(q->num().to_i64()) / q->den().to_i64();
    if (const BigFloat* fl = p_.float_view(id)) return fl->to_double();
    if (auto t = p_.as_add(id)) {
      long double s = 0;
      for (ExprId e : *t) s += (*this)(e);
      return s;
    }
    if (auto m = p_.as_mul(id)) {
      long double s = 1;
      for (ExprId e : *m) s *= (*this)(e);
      return s;
    }
    if (auto pw = p_.piecewise_view(id)) {
      // The first branch whose condition holds wins, and only less-than conditions are understood.
      for (const auto& [cond, value] : pw->branches) {
        const auto lt = p_.predicate_view(cond);
        if (!lt || lt->kind != PredicateKind::Lt) ADD_FAILURE() << "condition";
        if ((*this)(lt->args[0]) < (*this)(lt->args[1])) return (*this)(value);
      }
      return (*this)(pw->default_value);
    }
    // A fractional exponent needs a positive base, because std::pow gives NaN for a negative one.
    // The generator takes cube roots only of values that are at least 1.
    if (auto pw = p_.as_pow(id)) return std::pow((*this)(pw->first), (*this)(pw->second));
    if (auto fv = p_.func_view(id)) {
      std::vector<double> args;
      // The arguments are narrowed to double for the registry, while u below evaluates the first
      // one again at full width for the std functions. A nest of k functions therefore evaluates
      // its innermost argument 2^k times, so the nests evaluated here should stay shallow.
      for (ExprId a : fv->args) args.push_back(static_cast<double>((*this)(a)));
      const std::string_view n = fv->head.name();
      const long double u = fv->args.empty() ? 0 : (*this)(fv->args[0]);
      if (n == "sin") return std::sin(u);
      if (n == "cos") return std::cos(u);
      if (n == "exp") return std::exp(u);
      if (n == "log") return std::log(u);
      if (n == "sqrt") return std::sqrt(u);
      if (n == "tan") return std::tan(u);
      if (n == "atan") return std::atan(u);
      if (n == "sinh") return std::sinh(u);
      if (n == "cosh") return std::cosh(u);
      if (n == "tanh") return std::tanh(u);
      if (n == "asinh") return std::asinh(u);
      const auto v = probed_default_registry().get(n)->eval_f64(args);
      if (!v) ADD_FAILURE() << "no value for " << n;
      // A missing value becomes NaN, which also fails expect_close, since no comparison with NaN
      // is true.
      return v.value_or(NAN);
    }
    ADD_FAILURE() << "cannot evaluate " << plain_text(p_, id);
    return NAN;
  }

 private:
  const ExprPool& p_;
  std::map<ExprId, long double> at_;
};

// Random expressions in x and y over the functions the walk knows itself and
// a selection the registry differentiates; arguments of log and sqrt are kept
// positive, of asin and atanh inside (−1, 1).
class Generator {
 public:
  // The seed fixes the stream of mt19937, but the standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may draw other expressions from the
  // same seed.
  Generator(const ExprPool& p, ExprId x, ExprId y, unsigned seed)
      : p_(p), x_(x), y_(y), rng_(seed) {}
  ExprId operator()(int depth) {
    // At depth 0 only the three leaves can be drawn, which ends the recursion. Above that each of
    // the 18 cases is equally likely, so a leaf may also turn up early, and the default label
    // stands for 17 alone.
    std::uniform_int_distribution<int> pick(0, depth <= 0 ? 2 : 17);
    switch (pick(rng_)) {
      case 0:
        return x_;
      case 1:
        return y_;
      case 2:
        return p_.integer(std::uniform_int_distribution<int>(-3, 4)(rng_));
      case 3:
        return p_.add({(*this)(depth - 1), (*this)(depth - 1)});
      case 4:
        return p_.mul({(*this)(depth - 1), (*this)(depth - 1)});
      case 5:
        return p_.pow((*this)(depth - 1),
                      p_.integer(std::uniform_int_distribution<int>(2, 4)(rng_)));
      case 6:
        return p_.func("sin", {(*this)(depth - 1)});
      case 7:
        return p_.func("cos", {(*this)(depth - 1)});
      case 8:
        // The argument is a sine, so the exponential stays between 1/e and e and nested ones
        // cannot overflow.
        return p_.func("exp", {bounded(depth)});
      case 9:
        return p_.func("log", {positive(depth)});
      case 10:
        return p_.func("sqrt", {positive(depth)});
      case 11:
        return p_.func("atan", {(*this)(depth - 1)});
      case 12:
        return p_.func("tanh", {(*this)(depth - 1)});
      case 13:
        return p_.func("asinh", {(*this)(depth - 1)});
      case 14:
        return p_.func("erf", {bounded(depth)});
      case 15:
        return p_.func("bessel_j1", {(*this)(depth - 1)});
      case 16:
        return p_.pow(positive(depth), p_.rational(1, 3));
      default:
        return p_.func("Si", {positive(depth)});
    }
  }

 private:
  // 1 + e² is at least 1 for real e, which keeps log, sqrt, the cube root and their derivatives
  // finite.
  ExprId positive(int depth) {
    return p_.add({p_.integer(1), p_.pow((*this)(depth - 1), p_.integer(2))});
  }
  ExprId bounded(int depth) { return p_.func("sin", {(*this)(depth - 1)}); }
  const ExprPool& p_;
  ExprId x_, y_;
  std::mt19937 rng_;
};

// The five-point formula has an error of order h⁴, about 1e-20 for this h, so rounding in g
// dominates. For g(t) = t the weighted sum is −2h + 8h + 8h − 2h = 12h, and the quotient is 1.
long double central_difference(const std::function<long double(long double)>& g, long double t) {
  const long double h = 1e-5L;
  return (g(t - 2 * h) - 8 * g(t - h) + 8 * g(t + h) - g(t + 2 * h)) / (12 * h);
}

// The tolerance is absolute up to size 1 and relative above it: a wanted value of 0.01 allows
// 1e-7, one of 1000 allows 1e-4.
void expect_close(long double got, long double want, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), 1e-7L * std::max<long double>(1, std::fabs(want))) << what;
}

using DiffNumeric = Fixture;

// diff, diff_forward (where it applies) and grad agree with a fourth-order
// central difference at several points.
TEST_F(DiffNumeric, RandomExpressionsAgreeWithCentralDifferences) {
  Generator gen(p, x, y, 12345);
  const std::vector<std::pair<long double, long double>> points = {
      {0.3L, 0.7L}, {-1.1L, 0.4L}, {2.05L, -0.9L}};
  int forward_checked = 0;
  for (int n = 0; n < 120; ++n) {
    const ExprId e = gen(4);
    const std::string text = plain_text(p, e);
    const auto d = diff(e, x, p);
    ASSERT_TRUE(d) << text;
    const auto g = diff::grad(e, std::vector<ExprId>{x, y}, p);
    ASSERT_TRUE(g) << text;
    // Forward mode knows fewer functions than the other modes, so a refusal is accepted here and
    // only successes are compared.
    const auto fwd = diff::diff_forward(e, x, p);
    const auto dy = diff(e, y, p);
    for (const auto& [px, py] : points) {
      // Each closure moves one variable and holds the other at the sample point, which makes its
      // central difference a partial derivative.
      auto value_at = [&](long double t) { return Evaluator(p, {{x, t}, {y, py}})(e); };
      auto value_at_y = [&](long double t) { return Evaluator(p, {{x, px}, {y, t}})(e); };
      const long double want = central_difference(value_at, px);
      const long double want_y = central_difference(value_at_y, py);
      // Points where the reference itself is unusable are skipped: a non-finite difference, or an
      // x derivative so large that the comparison says little.
      if (!std::isfinite(want) || !std::isfinite(want_y) || std::fabs(want) > 1e6) continue;
      const Evaluator at(p, {{x, px}, {y, py}});
      expect_close(at(d->value), want, "diff " + text);
      expect_close(at((*g)[0]), want, "grad x " + text);
      expect_close(at((*g)[1]), want_y, "grad y " + text);
      expect_close(at(dy->value), want_y, "diff y " + text);
      if (fwd) {
        expect_close(at(fwd->value), want, "diff_forward " + text);
        ++forward_checked;
      }
    }
  }
  // Keeps the forward comparison from becoming empty if that mode started refusing nearly
  // everything.
  EXPECT_GT(forward_checked, 20);
}

// Registry primitives differentiated at their arguments against central
// differences of their own double values.
TEST_F(DiffNumeric, RegistryDerivativesAgreeWithCentralDifferences) {
  struct Case {
    const char* name;
    double at;
  };
  const Case cases[] = {
      {"tan", 0.4},       {"sinh", 0.7},      {"cosh", -0.3},     {"asin", 0.2},
      {"acos", -0.5},     {"acosh", 1.7},     {"atanh", 0.3},     {"erfc", 0.6},
      {"gamma", 2.3},     {"lambert_w", 1.4}, {"digamma", 3.1},   {"bessel_j0", 1.2},
      {"bessel_j1", 2.2}, {"Ei", 1.3},        {"li", 2.5},        {"Ci", 0.8},
      {"Shi", 1.1},       {"Chi", 1.6},       {"fresnels", 0.9},  {"fresnelc", 1.3},
      {"dilog", 0.4},     {"EllipticK", 0.3}, {"EllipticE", 0.45}};
  for (const Case& c : cases) {
    // The argument 2x brings the chain rule in: a lost inner factor would halve the result.
    // Evaluating at half the listed point puts the function exactly there, for tan at 2·0.2 = 0.4.
    const ExprId e = p.func(c.name, {p.mul({i(2), x})});
    const auto d = diff(e, x, p);
    ASSERT_TRUE(d) << c.name;
    auto g = [&](long double t) { return Evaluator(p, {{x, t}})(e); };
    const long double want = central_difference(g, c.at / 2);
    expect_close(Evaluator(p, {{x, c.at / 2}})(d->value), want, c.name);
  }
  // The incomplete integrals by each argument.
  const ExprId m = p.symbol("m", Domain::Real), n = p.symbol("n", Domain::Real);
  const ExprId apps[] = {p.func("EllipticE", {x, m}), p.func("EllipticF", {x, m}),
                         p.func("EllipticPi", {n, x, m})};
  for (const ExprId e : apps) {
    // Variables that do not occur are tried as well. EllipticE(x, m) by n must give 0, and the
    // central difference of a constant is 0 too.
    for (const ExprId var : {x, m, n}) {
      const auto d = diff(e, var, p);
      ASSERT_TRUE(d);
      std::map<ExprId, long double> base{{x, 0.8L}, {m, 0.3L}, {n, 0.2L}};
      auto g = [&](long double t) {
        // Works on a copy, so base still holds the original point for the evaluation of the
        // derivative below.
        auto at = base;
        at[var] = t;
        return Evaluator(p, at)(e);
      };
      const long double want = central_difference(g, base[var]);
      EXPECT_LE(std::fabs(Evaluator(p, base)(d->value) - want), 1e-6L) << plain_text(p, e);
    }
  }
}

// Ten successive derivatives of a product of powers of sin and cos with an
// exponential and a logarithm, plus a square root, at (0.3, 0.7).
TEST_F(DiffNumeric, TenthDerivativeOfTheBenchmarkExpression) {
  const ExprId xy = p.mul({x, y});
  ExprId e = p.add({p.mul({p.pow(f("sin", x), i(10)), p.pow(f("cos", x), i(7)), f("exp", xy),
                           f("log", p.add({i(1), p.pow(x, i(2))}))}),
                    f("sqrt", p.add({i(1), xy}))});
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 10; ++k) {
    auto d = diff(e, x, p);
    ASSERT_TRUE(d);
    e = d->value;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The time is recorded as a test property and not asserted, so a slow machine cannot fail the
  // test.
  RecordProperty("ten_diffs_ms", std::to_string(ms));
  const long double v = Evaluator(p, {{x, 0.3L}, {y, 0.7L}})(e);
  // The tolerance is absolute; against a value near 1.3 million it asks for about ten correct
  // digits.
  EXPECT_NEAR(static_cast<double>(v), -1291172.7519787, 1e-4);
}

// ---------------------------------------------------------------- forward mode

using DiffForward = Fixture;

TEST_F(DiffForward, StepsAndRefusals) {
  using namespace diff_op_error;
  const auto id = diff::diff_forward(x, x, p);
  EXPECT_EQ(id->value, i(1));
  // The rewrite of x to 1 is recorded under the mode's own name, not under diff_identity as in
  // diff.
  EXPECT_EQ(id->steps.front(), (RewriteStep{{}, "diff_forward", x, i(1)}));
  EXPECT_EQ(diff::diff_forward(f("tan", x), x, p).error().message(),
            "diff_forward: no forward-mode rule for 'tan'");
  EXPECT_EQ(diff::diff_forward(p.func("atan2", {y, x}), x, p).error(),
            DiffOpError(ForwardUnknownFunction{"atan2"}));
  EXPECT_EQ(diff::diff_forward(p.pow(x, y), x, p).error(),
            DiffOpError(ForwardNonIntegerExponent{}));
  // Even a float with the whole value 2.0 is refused, while the rational 1/2 below is accepted:
  // what counts is exactness, not size.
  EXPECT_EQ(diff::diff_forward(p.pow(x, p.float_(2.0, 53)), x, p).error(),
            DiffOpError(ForwardNonIntegerExponent{}));
  EXPECT_TRUE(diff::diff_forward(p.pow(x, p.rational(1, 2)), x, p));
  // A failure inside the argument wins over the function's own name.
  EXPECT_EQ(diff::diff_forward(f("tan", p.pow(x, y)), x, p).error(),
            DiffOpError(ForwardNonIntegerExponent{}));
}

// Piecewise expressions differentiate branch by branch in every mode.
TEST_F(DiffForward, PiecewiseDifferentiatesItsBranches) {
  const ExprId cond = p.pred_lt(x, i(0));
  const ExprId pw = p.piecewise({{cond, p.pow(x, i(3))}}, f("sin", x));
  const ExprId want = p.piecewise({{cond, p.mul({i(3), p.pow(x, i(2))})}}, f("cos", x));
  // The condition is carried over untouched and only the branch values change. diff can be
  // compared by id because it simplifies; the other two modes are compared by value below.
  EXPECT_EQ(diff(pw, x, p)->value, want);
  const auto fwd = diff::diff_forward(pw, x, p);
  const auto g = diff::grad(pw, std::vector<ExprId>{x}, p);
  ASSERT_TRUE(fwd);
  ASSERT_TRUE(g);
  // The points lie on both sides of 0 but not on it, where the branches meet. At −0.7 the expected
  // slope is 3·0.49 = 1.47.
  for (const long double t : {-0.7L, -0.1L, 0.4L, 1.3L}) {
    const Evaluator at(p, {{x, t}});
    const long double expect = t < 0 ? 3 * t * t : std::cos(t);
    EXPECT_NEAR(static_cast<double>(at(fwd->value)), static_cast<double>(expect), 1e-12);
    EXPECT_NEAR(static_cast<double>(at((*g)[0])), static_cast<double>(expect), 1e-12);
  }
}

// ---------------------------------------------------------------- reverse mode

using DiffReverse = Fixture;

TEST_F(DiffReverse, GradientShapesAndRefusals) {
  using namespace diff_op_error;
  const auto g =
      diff::grad(p.mul({x, y}), std::vector<ExprId>{x, y, p.symbol("z", Domain::Real), x}, p);
  ASSERT_TRUE(g);
  // Results follow the order of the requested variables: z does not occur and gets 0, and the
  // repeated x gets the same answer twice. The factor 1 is the starting adjoint of the output,
  // still visible because grad does not simplify it away.
  EXPECT_EQ(*g, (std::vector<ExprId>{p.mul({i(1), y}), p.mul({i(1), x}), i(0), p.mul({i(1), y})}));
  EXPECT_TRUE(diff::grad(x, std::vector<ExprId>{}, p)->empty());
  EXPECT_TRUE(diff::grad(f("tan", x), std::vector<ExprId>{x}, p));
  // Functions without a built-in adjoint go through the registry's reverse
  // rule; without one there, the gradient is refused rather than reported 0.
  EXPECT_EQ((*diff::grad(f("sinh", x), std::vector<ExprId>{x}, p))[0], p.mul({i(1), f("cosh", x)}));
  EXPECT_EQ(diff::grad(f("abs", x), std::vector<ExprId>{x}, p).error(),
            DiffOpError(UnknownFunction{"abs"}));
  EXPECT_EQ(diff::grad(p.pow(x, y), std::vector<ExprId>{x}, p).error(),
            DiffOpError(NonIntegerExponent{}));
  const auto partials = diff::grad(p.func("EllipticF", {x, y}), std::vector<ExprId>{x, y}, p);
  ASSERT_TRUE(partials);
  // The second argument needs its own contribution; a rule that served only the first would leave
  // 0 here.
  EXPECT_NE((*partials)[1], i(0));
}

TEST_F(DiffReverse, JacobianByRowsAndColumns) {
  const ExprId z = p.symbol("z", Domain::Real);
  const std::vector<ExprId> fs{p.mul({x, y}), p.add({f("sin", z), x})};
  const std::vector<ExprId> vs{x, y, z};
  const auto j = diff::jacobian(fs, vs, p);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->rows, 2u);
  EXPECT_EQ(j->cols, 3u);
  // Entries are stored row by row, so entry (r, c) sits at r·cols + c. The derivative of sin(z) +
  // x by z is (1, 2), index 5. Unlike the gradient above, they come without the factor 1.
  EXPECT_EQ(j->entries, (std::vector<ExprId>{y, x, i(0), i(1), i(0), f("cos", z)}));
  const std::vector<ExprId> bad{x, f("h", x)};
  // One function that cannot be differentiated refuses the whole matrix, even though the row for x
  // would succeed.
  EXPECT_EQ(diff::jacobian(bad, vs, p).error(), DiffOpError(diff_op_error::UnknownFunction{"h"}));
}

// ---------------------------------------------------------------- size and depth

using DiffLimits = Fixture;

// The walks keep their own stacks: a nest far deeper than any call stack
// could follow differentiates; forward and reverse mode run past the 2048
// levels the Python entry admits (their flattened products grow with the
// depth, so they are shown on a shallower nest; under AddressSanitizer, where
// that quadratic part takes a minute, on one just past the entry's limit).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPastTheEntryLimit = 2100;
#else
constexpr int kPastTheEntryLimit = 3000;
#endif

TEST_F(DiffLimits, DeepNestsDoNotRecurse) {
  // Each round adds two levels, a sum and a sine, and the constant 1 is the same node throughout.
  auto nest = [&](int depth) {
    ExprId e = x;
    for (int k = 0; k < depth; ++k) e = p.func("sin", {p.add({e, i(1)})});
    return e;
  };
  const ExprId deep = nest(200000);
  const auto d = diff::diff_unsimplified(deep, x, p);
  ASSERT_TRUE(d);
  // one polynomial step for x + 1, the constant 1 once, then sum and sine per level
  EXPECT_EQ(d->steps.size(), 2u * 200000 + 1);
  const ExprId e = nest(kPastTheEntryLimit);
  EXPECT_TRUE(diff::grad(e, std::vector<ExprId>{x}, p));
  EXPECT_TRUE(diff::diff_forward(e, x, p));
  EXPECT_TRUE(diff(e, x, p));
}

// Each level of nested registry primitives is differentiated once, not once
// per enclosing primitive.
TEST_F(DiffLimits, NestedPrimitivesStayLinear) {
  ExprId e = x;
  // Were the argument differentiated again for every enclosing primitive, the work would multiply
  // at each of the 60 levels and never finish. The limit of 20 seconds is therefore only a coarse
  // guard.
  for (int k = 0; k < 60; ++k) e = p.func(k % 2 == 0 ? "tan" : "sinh", {e});
  const auto start = std::chrono::steady_clock::now();
  const auto d = diff(e, x, p);
  ASSERT_TRUE(d);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A six-level nest of the same kind checks the value as well, since the evaluator's cost doubles
  // with each level.
  ExprId small = x;
  for (int k = 0; k < 6; ++k) small = p.func(k % 2 == 0 ? "tan" : "sinh", {small});
  const auto ds = diff(small, x, p);
  auto gs = [&](long double t) { return Evaluator(p, {{x, t}})(small); };
  expect_close(Evaluator(p, {{x, 0.1L}})(ds->value), central_difference(gs, 0.1L), "nested");
}

TEST_F(DiffLimits, WideProductsAreBoundedByTheBudget) {
  std::vector<ExprId> factors;
  // The product rule gives 300 terms of about 300 factors each, some 90,000 entries, far above the
  // cap of 10,000 set below. The guard lives only in the inner block, so the last call runs
  // without that cap.
  for (int k = 0; k < 300; ++k) factors.push_back(f("sin", p.add({x, i(k)})));
  const ExprId e = p.mul(factors);
  {
    budget::Guard guard(Budget{std::nullopt, 10'000, std::nullopt});
    const auto d = diff::diff_unsimplified(e, x, p);
    ASSERT_FALSE(d);
    ASSERT_TRUE(d.error().is<diff_op_error::Budget>());
    EXPECT_EQ(d.error().code(), "E-BUDGET-002");
    EXPECT_EQ(exception_kind(d.error()), ExceptionKind::BudgetExceededError);
  }
  EXPECT_TRUE(diff::diff_unsimplified(e, x, p));  // within the default cap
}

TEST_F(DiffLimits, ForwardModeStopsWhenCancelled) {
  // Thousands of nodes: the walk polls on its way and answers the stop as
  // its budget error.
  ExprId e = x;
  for (int k = 0; k < 3000; ++k) e = f(k % 2 == 0 ? "sin" : "exp", e);
  // Cancelling before the call makes the stop certain without a second thread.
  budget::request_cancel();
  const auto d = diff::diff_forward(e, x, p);
  // The request must be cleared before the first ASSERT, which returns from the test on failure
  // and would leave the cancellation standing for the tests that follow.
  budget::clear_cancel();
  ASSERT_FALSE(d);
  ASSERT_TRUE(d.error().is<diff_op_error::Budget>());
  EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(
      d.error().get_if<diff_op_error::Budget>()->error.variant()));
  EXPECT_EQ(exception_kind(d.error()), ExceptionKind::BudgetExceededError);
}

}  // namespace
}  // namespace vortanix
