/*
 * Evaluates expression trees to complex doubles under a map of symbol bindings and checks the
 * value or the exact error that comes back. A fixture interns a few shared nodes in a pool of its
 * own, and its helpers build an expression and hand it to the evaluator in one step. Its tests
 * cover reference values, powers, refusals and very deep nesting, and another checks the error
 * texts. The last part keeps a recursive oracle beside the evaluator and compares the two on
 * seeded random expressions, which pins the order of operations as well as the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/eval/complex_eval.hpp"

namespace vortanix {
namespace {

using eval::eval_complex;

// GoogleTest builds a new fixture for each test, so a node id is only used with the pool that
// issued it. The pool has to stay the first member: members are initialised in declaration order,
// and the ones below it intern into it.
class EvalComplex : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  // This symbol needs no binding: name and Domain::Complex together make it the imaginary unit.
  // The same name in Domain::Real is an ordinary symbol, as ImaginaryUnitAndSymbols shows.
  ExprId I = pool.symbol("I", Domain::Complex);
  ExprId zero = pool.integer(0);
  ExprId two = pool.integer(2);

  // The result is an expected, so a caller may use * or -> only where a value is certain; on an
  // error that is undefined behaviour. With the default empty map, x or y yields UnboundSymbol.
  std::expected<Complex, EvalError> at(ExprId e, ComplexBindings b = {}) {
    return eval_complex(pool, e, b);
  }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  // A double has a 53-bit significand, so this precision holds a finite v without rounding.
  ExprId num(double v) { return pool.float_(v, 53); }
  // a + b*I with float parts.
  ExprId cplx(double a, double b) { return pool.add({num(a), pool.mul({num(b), I})}); }
};

// The tolerance is absolute, 1e-14, up to modulus 1 and grows with the modulus beyond it. For
// exp(1+2i) the modulus is e, so each part may be off by about 2.7e-14. Scaling by the modulus and
// not by each part lets a part that should be 0 carry rounding from the other.
void expect_close(Complex got, double re, double im, const std::string& what) {
  const double scale = std::max(1.0, std::hypot(re, im));
  EXPECT_NEAR(got.real(), re, 1e-14 * scale) << what;
  EXPECT_NEAR(got.imag(), im, 1e-14 * scale) << what;
}

TEST_F(EvalComplex, AgainstHighPrecisionValues) {
  // Reference values computed with mpmath at 40 digits.
  const ExprId half = pool.rational(1, 2);
  struct Case {
    ExprId expr;
    double re, im;
    const char* what;
  };
  // Some rows can be checked by hand. (2+i)^3 is 2+11i, whose inverse is (2-11i)/125 =
  // 0.016-0.088i. The principal root of -3-4i is 1-2i, since (1-2i)^2 = 1-4-4i. Arguments of log,
  // arg, acos and atan keep off the branch cuts, which the evaluator refuses; acos(-1) is an end
  // point that still has a value.
  const Case cases[] = {
      {fn("exp", cplx(1, 2)), -1.131204383756813638431255, 2.471726672004818927616931, "exp(1+2i)"},
      {fn("sin", cplx(0.5, -1.5)), 1.127805246805699797424926, -1.8686185191826467685029,
       "sin(0.5-1.5i)"},
      {fn("cos", cplx(2, 0.25)), -0.4292192986881661837378323, -0.2296997296581413441811743,
       "cos(2+0.25i)"},
      {fn("log", cplx(-3, 4)), 1.609437912434100374600759, 2.214297435588181006034131,
       "log(-3+4i)"},
      {fn("sqrt", cplx(-3, -4)), 1.0, -2.0, "sqrt(-3-4i)"},
      {pool.pow(cplx(1, 1), cplx(0.5, 0.25)), 0.86706899296634326263624,
       0.4506811307077047627764059, "(1+i)^(0.5+0.25i)"},
      {fn("arg", cplx(1, 1)), 0.7853981633974483096156608, 0.0, "arg(1+i)"},
      {pool.pow(two, pool.rational(1, 3)), 1.259921049894873164767211, 0.0, "2^(1/3)"},
      {pool.pow(cplx(2, 1), pool.integer(-3)), 0.016, -0.088, "(2+i)^-3"},
      {fn("exp", fn("sin", cplx(0.3, 0.7))), 1.084920030916411070121709,
       0.9606127659692322585900413, "exp(sin(0.3+0.7i))"},
      {fn("re", cplx(3, -5)), 3.0, 0.0, "re"},
      {fn("im", cplx(3, -5)), -5.0, 0.0, "im"},
      {fn("conjugate", cplx(3, -5)), 3.0, 5.0, "conjugate"},
      {pool.add({pool.mul({x, y}), pool.rational(1, 4)}), -3.25, 0.5, "x*y + 1/4"},
      {pool.mul({half, pool.integer(-6)}), -3.0, 0.0, "1/2 * -6"},
      {fn("acos", cplx(0.5, 0.25)), 1.06918747351939585601714305389,
       -0.281396056245292769250024493857, "acos(0.5+0.25i)"},
      {fn("acos", cplx(-3, -0.5)), 2.96694618850434397036220420016, 1.77899049382676862959588288111,
       "acos(-3-0.5i)"},
      {fn("acos", num(0.3)), 1.26610367277949912289761835135, 0.0, "acos(0.3)"},
      {fn("acos", pool.integer(-1)), 3.14159265358979323846264338328, 0.0, "acos(-1)"},
      {fn("atan", cplx(2, -1)), 1.17809724509617246442349126873, -0.173286795139986327354308030365,
       "atan(2-i)"},
      {fn("atan", cplx(0.25, 3)), 1.53982823451949457595263382355, 0.343672203749895671924386884992,
       "atan(0.25+3i)"},
      {fn("atan", num(-1.5)), -0.982793723247329067985710611015, 0.0, "atan(-1.5)"},
  };
  // Only the row x*y + 1/4 reads these. (1.5+0.5i)(-2+i) = -3.5+0.5i, and adding 0.25 gives
  // -3.25+0.5i.
  const ComplexBindings b = {{x, {1.5, 0.5}}, {y, {-2.0, 1.0}}};
  for (const auto& c : cases) {
    const auto v = eval_complex(pool, c.expr, b);
    // The assertion must come before *v. The streamed text is evaluated only on failure, so
    // v.error() is not called on a result that holds a value.
    ASSERT_TRUE(v.has_value()) << c.what << ": " << v.error().message();
    expect_close(*v, c.re, c.im, c.what);
  }
}

TEST_F(EvalComplex, ImaginaryUnitAndSymbols) {
  EXPECT_EQ(*at(I), Complex(0.0, 1.0));
  // Same name but another domain gives another symbol, so the error has to carry this id and not
  // that of the imaginary unit.
  const ExprId real_i = pool.symbol("I", Domain::Real);
  EXPECT_EQ(at(real_i).error(), EvalError(eval_error::UnboundSymbol{real_i}));
  // An explicit binding takes precedence over the built-in value of I.
  EXPECT_EQ(*at(I, {{I, {2.0, 3.0}}}), Complex(2.0, 3.0));
  EXPECT_EQ(at(pool.add({x, y}), {{x, {1.0, 0.0}}}).error(),
            EvalError(eval_error::UnboundSymbol{y}));
  // A non-finite binding is used as it is; only the finite entry refuses it.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isinf(at(x, {{x, {inf, 0.0}}})->real()));
  ComplexBindings b = {{x, {inf, 0.0}}};
  EXPECT_EQ(eval::eval_complex_finite(pool, x, b).error(),
            EvalError(eval_error::NonFiniteResult{}));
  // exp overflows a double just above 709, so exp(1000) is infinite and the finite entry turns it
  // into an error.
  EXPECT_EQ(eval::eval_complex_finite(pool, fn("exp", pool.integer(1000)), {}).error().code(),
            "E-EVAL-009");
  EXPECT_EQ(*eval::eval_complex_finite(pool, fn("exp", zero), {}), Complex(1.0, 0.0));
}

TEST_F(EvalComplex, NumbersConvertByTruncation) {
  // 2^53 + 1 truncates to 2^53; 1/3 is truncated, so never above the exact value.
  EXPECT_EQ(at(pool.integer_big(*BigInt::parse("9007199254740993")))->real(), 9007199254740992.0);
  EXPECT_LE(at(pool.rational(1, 3))->real(), 1.0 / 3.0);
  EXPECT_EQ(at(pool.float_(0.1, 53))->real(), 0.1);
}

TEST_F(EvalComplex, Powers) {
  // Squaring by multiplication is exact: (0+1i)(0+1i) = -1+0i. Going through exp and log would
  // leave a rounding error that the equality would catch.
  EXPECT_EQ(*at(pool.pow(I, two)), Complex(-1.0, 0.0));
  EXPECT_EQ(*at(pool.pow(zero, zero)), Complex(1.0, 0.0));
  EXPECT_EQ(at(pool.pow(zero, pool.integer(-1))).error().code(), "E-EVAL-004");
  // With a zero base the real part of the exponent decides: 1/2 gives 0, while -1/2 and I, whose
  // real part is 0, are refused. An integer exponent of 0 is the exception and gives 1.
  EXPECT_EQ(at(pool.pow(zero, pool.rational(-1, 2))).error(),
            EvalError(eval_error::ZeroToNegativePower{}));
  EXPECT_EQ(*at(pool.pow(zero, pool.rational(1, 2))), Complex(0.0, 0.0));
  EXPECT_EQ(at(pool.pow(zero, I)).error(), EvalError(eval_error::ZeroToNegativePower{}));
  // A float exponent 2.0 takes the integer power: exact, no stray imaginary part.
  EXPECT_EQ(*at(pool.pow(x, num(2.0)), {{x, {-3.0, 0.0}}}), Complex(9.0, 0.0));
  // A rational exponent takes the principal general power.
  const auto r = at(pool.pow(x, pool.rational(1, 2)), {{x, {-4.0, 0.0}}});
  // The base lies on the negative real axis, where arg refuses to answer, but a power takes the
  // principal value. In doubles 2*cos(pi/2) is about 1.2e-16, not 0, which is what the next check
  // relies on.
  expect_close(*r, 0.0, 2.0, "(-4)^(1/2)");
  EXPECT_NE(r->real(), 0.0);  // the general power, not an exact square root
  // A Rational exponent with denominator 1 is an integer exponent.
  const ExprId r3 = pool.intern(node::Rational{BigRat(BigInt(3))});
  EXPECT_EQ(*at(pool.pow(x, r3), {{x, {-2.0, 0.0}}}), Complex(-8.0, 0.0));
  // Integer exponent beyond i64: goes through the general power.
  const ExprId huge = pool.integer_big(BigInt(2).pow(70));
  // Base 1 keeps the result exact even through the general power: log(1) is 0, and 0 times 2^70 is
  // still 0, so exp gives 1.
  EXPECT_EQ(*at(pool.pow(pool.integer(1), huge)), Complex(1.0, 0.0));
  EXPECT_EQ(at(pool.pow(x, pool.integer(-1)), {{x, {0.0, 0.0}}}).error(),
            EvalError(eval_error::ZeroToNegativePower{}));
  // 1e-200 is not zero, so this must not be reported as a zero base. Its squared modulus, 1e-400,
  // is too small for a double and becomes 0.
  EXPECT_EQ(at(pool.pow(x, pool.integer(-1)), {{x, {1e-200, 0.0}}}).error(),
            EvalError(eval_error::NonFiniteResult{}));
}

TEST_F(EvalComplex, PowerKernels) {
  // (1+i)^2 = 2i, so the tenth power is (2i)^5 = 32i. The intermediate values are small integers,
  // which doubles hold exactly.
  EXPECT_EQ(*eval::complex_powi({1.0, 1.0}, 10), Complex(0.0, 32.0));
  EXPECT_EQ(*eval::complex_powi({0.0, 0.0}, 0), Complex(1.0, 0.0));
  EXPECT_EQ(*eval::complex_powi({0.0, 0.0}, 5), Complex(0.0, 0.0));
  EXPECT_EQ(*eval::complex_powi({2.0, 0.0}, -2), Complex(0.25, -0.0));
  // The magnitude of this exponent is 2^63, one more than an int64 can hold, so negating it as a
  // signed number would overflow. It is even, which is why base -1 gives 1 as well.
  const std::int64_t most_negative = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(*eval::complex_powi({1.0, 0.0}, most_negative), Complex(1.0, -0.0));
  EXPECT_EQ(*eval::complex_powi({-1.0, 0.0}, most_negative), Complex(1.0, -0.0));
  // Here the magnitude 2^(2^63) is far beyond a double, and the kernel reports that instead of
  // returning 0.
  EXPECT_EQ(eval::complex_powi({2.0, 0.0}, most_negative).error(),
            EvalError(eval_error::NonFiniteResult{}));
  // A negative zero counts as a zero base too.
  EXPECT_EQ(eval::complex_powi({-0.0, 0.0}, -3).error(),
            EvalError(eval_error::ZeroToNegativePower{}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Ordered comparisons with NaN are false, so a guard written as "real part <= 0" would let this
  // exponent through. The check pins that it is refused.
  EXPECT_EQ(eval::complex_pow({0.0, 0.0}, {nan, 0.0}).error(),
            EvalError(eval_error::ZeroToNegativePower{}));
  EXPECT_TRUE(eval::complex_pow({nan, 0.0}, {2.5, 0.0}).has_value());  // NaN counts as non-zero
  EXPECT_EQ(eval::complex_sqrt({0.0, 0.0}), Complex(0.0, 0.0));
  const Complex s = eval::complex_sqrt({0.0, 2.0});
  expect_close(s, 1.0, 1.0, "sqrt(2i)");
}

TEST_F(EvalComplex, RationalPowers) {
  auto rat = [](long n, long d) { return BigRat(BigInt(n), BigInt(d)); };
  EXPECT_EQ(*eval::rational_powi(rat(2, 3), 5), rat(32, 243));
  // The exponent is negative and odd: the fraction turns over and the minus sign ends up in the
  // numerator, (-3/2)^3 = -27/8.
  EXPECT_EQ(*eval::rational_powi(rat(-2, 3), -3), rat(-27, 8));
  EXPECT_EQ(*eval::rational_powi(rat(0, 1), 0), rat(1, 1));
  EXPECT_EQ(*eval::rational_powi(rat(0, 1), 7), rat(0, 1));
  EXPECT_EQ(eval::rational_powi(rat(0, 1), -1).error(),
            EvalError(eval_error::ZeroToNegativePower{}));
  const std::int64_t most_negative = std::numeric_limits<std::int64_t>::min();
  // The same int64 limit as in PowerKernels, here for the exact kernel: the even exponent makes
  // the result 1.
  EXPECT_EQ(*eval::rational_powi(rat(-1, 1), most_negative), rat(1, 1));
  EXPECT_EQ(*eval::rational_powi(rat(-1, 1), 9), rat(-1, 1));
  // 3^100 against repeated multiplication.
  BigInt p(1);
  // p reaches about 2^158, past any machine integer. Comparing it with both 3^100 and (1/3)^-100
  // checks the powering and the inversion on big numbers.
  for (int i = 0; i < 100; ++i) p *= BigInt(3);
  EXPECT_EQ(*eval::rational_powi(rat(3, 1), 100), BigRat(p));
  EXPECT_EQ(*eval::rational_powi(rat(1, 3), -100), BigRat(p));
  // A result far beyond any memory is refused instead of aborting in GMP.
  EXPECT_EQ(eval::rational_powi(rat(2, 1), std::int64_t{1} << 40).error(),
            EvalError(eval_error::NonFiniteResult{}));
}

TEST_F(EvalComplex, Unsupported) {
  // x is 0, so log(x) below sits on the branch point itself.
  const ComplexBindings b = {{x, {0.0, 0.0}}};
  const auto branch_cut = EvalError(eval_error::UnsupportedExpression{kBranchCut});
  EXPECT_EQ(at(fn("log", x), b).error(), branch_cut);
  // A branch cut is carried as an UnsupportedExpression but has a code of its own; the other kinds
  // share E-EVAL-006, as the BigO check below shows.
  EXPECT_EQ(at(fn("log", x), b).error().code(), "E-EVAL-011");
  EXPECT_EQ(at(fn("arg", pool.integer(-1))).error(), branch_cut);
  EXPECT_EQ(at(fn("arg", zero)).error(), branch_cut);
  // The sign of a zero imaginary part does not choose a side of the cut. An imaginary part of
  // 1e-300 does, so the next line gets a value.
  EXPECT_EQ(at(fn("arg", x), {{x, {-1.0, -0.0}}}).error(), branch_cut);
  EXPECT_TRUE(at(fn("arg", x), {{x, {-1.0, 1e-300}}}).has_value());
  // On a cut the side is not known: acos beyond ±1 on the real axis, atan
  // on the imaginary axis from ±i out (±i itself a pole).
  EXPECT_EQ(at(fn("acos", x), {{x, {1.5, 0.0}}}).error(), branch_cut);
  EXPECT_EQ(at(fn("acos", x), {{x, {-2.0, -0.0}}}).error(), branch_cut);
  EXPECT_TRUE(at(fn("acos", x), {{x, {1.5, 1e-300}}}).has_value());
  EXPECT_EQ(at(fn("atan", x), {{x, {0.0, 1.0}}}).error(), branch_cut);
  EXPECT_EQ(at(fn("atan", x), {{x, {0.0, -3.0}}}).error(), branch_cut);
  EXPECT_TRUE(at(fn("atan", x), {{x, {0.0, 0.5}}}).has_value());
  EXPECT_EQ(at(fn("tan", x), b).error(), EvalError(eval_error::UnsupportedFunction{"tan"}));
  // A known name with the wrong number of arguments is reported just like an unknown name, both
  // for two arguments and for none.
  EXPECT_EQ(at(pool.func("sin", {x, x}), b).error(),
            EvalError(eval_error::UnsupportedFunction{"sin"}));
  EXPECT_EQ(at(pool.func("sin", {})).error(), EvalError(eval_error::UnsupportedFunction{"sin"}));
  // The argument is evaluated before the name is looked at.
  EXPECT_EQ(at(fn("tan", y)).error(), EvalError(eval_error::UnboundSymbol{y}));
  // Piecewise and relation nodes come back under the shared kind "unknown", whereas RootSum,
  // Forall and Exists are named.
  const ExprId pw = pool.piecewise({{pool.pred_true(), x}}, x);
  EXPECT_EQ(at(pw, b).error(), EvalError(eval_error::UnsupportedExpression{"unknown"}));
  EXPECT_EQ(at(pool.pred_lt(x, two), b).error(),
            EvalError(eval_error::UnsupportedExpression{"unknown"}));
  EXPECT_EQ(at(pool.root_sum(x, x, x)).error(),
            EvalError(eval_error::UnsupportedExpression{"RootSum"}));
  EXPECT_EQ(at(pool.forall(x, x)).error().debug(), "UnsupportedExpression { kind: \"Forall\" }");
  EXPECT_EQ(at(pool.exists(x, x)).error(), EvalError(eval_error::UnsupportedExpression{"Exists"}));
  EXPECT_EQ(at(pool.big_o(x)).error().code(), "E-EVAL-006");
  // The base is evaluated before the exponent; its error comes first.
  EXPECT_EQ(at(pool.pow(y, fn("tan", two))).error(), EvalError(eval_error::UnboundSymbol{y}));
  // The same two faults with base and exponent swapped: now the tan error wins, so the order of
  // evaluation decides and not the kind of error.
  EXPECT_EQ(at(pool.pow(fn("tan", two), y)).error(),
            EvalError(eval_error::UnsupportedFunction{"tan"}));
}

TEST_F(EvalComplex, DeepNestingNeedsNoNativeStack) {
  // With one native call per level, even 100 bytes a frame would take 30 MB, more than a usual
  // thread stack.
  constexpr int kLevels = 300000;
  // sin(sin(...sin(x))): the evaluator's sin of a real z is sin(a) * cosh(0).
  ExprId e = x;
  // Applying std::sin the same number of times gives the exact expected double, because cosh(0) is
  // 1 and sinh(0) is 0, so each level adds no rounding of its own.
  double expected = 0.5;
  for (int i = 0; i < kLevels; ++i) {
    e = fn("sin", e);
    expected = std::sin(expected);
  }
  EXPECT_EQ(*at(e, {{x, {0.5, 0.0}}}), Complex(expected, 0.0));

  // ((x * 2 + 1)^1 ...) mixing every compound kind; 0.25 stays exact.
  ExprId chain = x;
  Complex value{0.25, 0.0};
  for (int i = 0; i < kLevels; ++i) {
    // Each level builds ((chain * 1/2) + 0)^1, which changes the value only by halving it. Halving
    // is exact down to 2^-1074; the next half rounds to 0 both here and in value.
    chain = pool.pow(pool.add({pool.mul({chain, pool.rational(1, 2)}), pool.integer(0)}),
                     pool.integer(1));
    value = {value.real() / 2.0, 0.0};
  }
  EXPECT_EQ(at(chain, {{x, {0.25, 0.0}}})->real(), value.real());
  // An error at the bottom comes back out unchanged.
  EXPECT_EQ(at(chain).error(), EvalError(eval_error::UnboundSymbol{x}));
  EXPECT_EQ(at(fn("exp", chain)).error(), EvalError(eval_error::UnboundSymbol{x}));
}

TEST(EvalErrorText, CodesAndDebugForms) {
  struct Case {
    EvalError e;
    const char* code;
    const char* debug;
  };
  // The debug column shows the escaping of quote, backslash and newline inside a name. The last
  // row uses the same alternative as the BigO row, and only its kind gives it a different code.
  const Case cases[] = {
      {eval_error::UnboundSymbol{7}, "E-EVAL-001", "UnboundSymbol { symbol: ExprId(7) }"},
      {eval_error::FloatLiteralInExactMode{}, "E-EVAL-002", "FloatLiteralInExactMode"},
      {eval_error::NonIntegerExponent{}, "E-EVAL-003", "NonIntegerExponent"},
      {eval_error::ZeroToNegativePower{}, "E-EVAL-004", "ZeroToNegativePower"},
      {eval_error::UnsupportedFunction{"ta\"n\\\n"}, "E-EVAL-005",
       "UnsupportedFunction { name: \"ta\\\"n\\\\\\n\" }"},
      {eval_error::UnsupportedExpression{"BigO"}, "E-EVAL-006",
       "UnsupportedExpression { kind: \"BigO\" }"},
      {eval_error::InvalidPredicateArity{PredicateKind::Not, 1, 0}, "E-EVAL-007",
       "InvalidPredicateArity { kind: Not, expected: 1, actual: 0 }"},
      {eval_error::IndeterminatePredicate{}, "E-EVAL-008", "IndeterminatePredicate"},
      {eval_error::NonFiniteResult{}, "E-EVAL-009", "NonFiniteResult"},
      {eval_error::IntervalEvaluationFailed{}, "E-EVAL-010", "IntervalEvaluationFailed"},
      {eval_error::UnsupportedExpression{kBranchCut}, "E-EVAL-011",
       "UnsupportedExpression { kind: \"branch_cut\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.debug(), c.debug);
    // The message is a fixed prefix plus the debug form, so a change to the debug text changes
    // what users read.
    EXPECT_EQ(c.e.message(), std::string("evaluation unsupported: ") + c.debug);
    EXPECT_FALSE(c.e.remediation().empty()) << c.code;
  }
  EXPECT_EQ(EvalError(eval_error::NonFiniteResult{}).remediation(), "result is not finite");
  EXPECT_EQ(EvalError(eval_error::UnsupportedFunction{std::string("a\0b\x01\t", 5)}).debug(),
            "UnsupportedFunction { name: \"a\\0b\\u{1}\\t\" }");
  EXPECT_EQ(point_eval_error_message(PointEvalError::Unevaluable),
            "expression could not be evaluated (unbound variable or unsupported node)");
  // Only the first 36 characters are compared, which is why the expected text stops inside a word.
  EXPECT_EQ(point_eval_error_message(PointEvalError::NonFinite).substr(0, 36),
            "expression is undefined at this poin");
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

using Value = std::expected<Complex, EvalError>;

// The evaluation rules for a subset of nodes, written recursively: the oracle
// for the explicit-stack evaluator's order of operands and of errors.
Value reference_eval(const ExprPool& pool, ExprId id, const ComplexBindings& b) {
  if (pool.symbol_view(id)) {
    if (auto it = b.find(id); it != b.end()) return it->second;
    return std::unexpected(eval_error::UnboundSymbol{id});
  }
  if (const BigInt* i = pool.integer_view(id)) return Complex{i->to_double(), 0.0};
  if (const auto a = pool.as_add(id)) {
    Complex s{0.0, 0.0};
    for (ExprId t : *a) {
      const Value v = reference_eval(pool, t, b);
      // Returning at the first failing operand makes the leftmost error the one reported, which
      // the evaluator has to match.
      if (!v) return v;
      s = {s.real() + v->real(), s.imag() + v->imag()};
    }
    return s;
  }
  if (const auto m = pool.as_mul(id)) {
    // The first factor is multiplied by 1+0i as well, not copied. That matters for infinities,
    // since 0 times infinity is NaN. The product is written out in doubles so that its rounding
    // and its NaNs follow from these exact operations.
    Complex p{1.0, 0.0};
    for (ExprId f : *m) {
      const Value v = reference_eval(pool, f, b);
      if (!v) return v;
      p = {p.real() * v->real() - p.imag() * v->imag(),
           p.real() * v->imag() + p.imag() * v->real()};
    }
    return p;
  }
  if (const auto p = pool.as_pow(id)) {
    const Value base = reference_eval(pool, p->first, b);
    if (!base) return base;
    // A literal integer exponent goes straight to the integer kernel. Only other exponents are
    // evaluated, and that happens after the base has succeeded.
    if (const BigInt* k = pool.integer_view(p->second))
      return eval::complex_powi(*base, k->to_i64());
    const Value e = reference_eval(pool, p->second, b);
    if (!e) return e;
    const double r = e->real();
    // The bound keeps the cast defined, as 2^63 itself does not fit an int64. NaN fails the
    // comparison with trunc and infinity fails the bound, so both go to the general power.
    if (e->imag() == 0.0 && r == std::trunc(r) && std::fabs(r) < 0x1p63)
      return eval::complex_powi(*base, static_cast<std::int64_t>(r));
    return eval::complex_pow(*base, *e);
  }
  // What reaches this point must be a function node with at least one argument, because neither
  // the view nor args[0] is checked. Other node kinds must not be passed in.
  const view::Func f = *pool.func_view(id);
  const Value z = reference_eval(pool, f.args[0], b);
  if (!z) return z;
  const std::string_view name = f.head.name();
  if (name == "exp")
    return Complex{std::exp(z->real()) * std::cos(z->imag()),
                   std::exp(z->real()) * std::sin(z->imag())};
  if (name == "sqrt") return eval::complex_sqrt(*z);
  // An unknown name is refused only after its argument evaluated, so an error inside the argument
  // comes first.
  return std::unexpected(eval_error::UnsupportedFunction{std::string(name)});
}

TEST(EvalComplexOrder, AgreesWithRecursiveRulesOnRandomExpressions) {
  // Counted so that the checks at the end can tell that the random expressions did not nearly all
  // succeed or nearly all fail.
  int values = 0, errors = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    // The standard fixes the output of mt19937, and the plain remainder avoids library
    // distributions, whose results may differ between implementations.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId y = pool.symbol("y", Domain::Real);
    // The order matters: positions 3 to 6 hold the integer literals that case 2 below draws as
    // exponents. New nodes are appended, so those positions stay put.
    std::vector<ExprId> made = {x, y, pool.symbol("u", Domain::Real), pool.integer(-1),
                                pool.integer(0), pool.integer(2), pool.integer(3)};
    for (int step = 0; step < 30; ++step) {
      // Operands come from the nodes made so far as well as from the atoms, so subexpressions get
      // nested and shared.
      auto any = [&] { return made[pick(made.size())]; };
      // The evaluator does not support "g", which makes it a source of UnsupportedFunction errors
      // next to the unbound u.
      const char* names[] = {"exp", "sqrt", "g"};
      switch (pick(5)) {
        case 0:
          made.push_back(pool.add({any(), any(), any()}));
          break;
        case 1:
          made.push_back(pool.mul({any(), any()}));
          break;
        case 2:
          made.push_back(pool.pow(any(), made[3 + pick(4)]));
          break;
        case 3:
          made.push_back(pool.pow(any(), any()));
          break;
        default:
          made.push_back(pool.func(names[pick(3)], {any()}));
          break;
      }
    }
    const ComplexBindings b = {{x, {0.75, -0.5}}, {y, {-1.25, 0.25}}};  // u stays unbound
    const ExprId e = made.back();
    const Value got = eval::eval_complex(pool, e, b);
    const Value want = reference_eval(pool, e, b);
    // Stops the test on a mismatch, since the branches below read a value or an error from both
    // results.
    ASSERT_EQ(got.has_value(), want.has_value()) << "seed " << seed;
    if (got) {
      ++values;
      // Same operations in the same order: the same bits, NaN included.
      EXPECT_TRUE((std::isnan(got->real()) && std::isnan(want->real())) ||
                  got->real() == want->real())
          << "seed " << seed;
      EXPECT_TRUE((std::isnan(got->imag()) && std::isnan(want->imag())) ||
                  got->imag() == want->imag())
          << "seed " << seed;
    } else {
      ++errors;
      EXPECT_EQ(got.error(), want.error()) << "seed " << seed;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(values, 50);
  EXPECT_GT(errors, 50);
}

}  // namespace
}  // namespace vortanix
