/*
 * Fixes the exact text of rewrite logs, side conditions and result records. Log tests build
 * expressions in a shared fixture pool and compare two renderings: a readable one, which looks
 * expressions up in the pool, and a structural one, which shows only raw ids. The remaining tests
 * need no pool and cover certificates, limit verdicts, intervals and the exponent-free decimal
 * form of doubles.
 */
#include "core/kernel/derivation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace vortanix {
namespace {

class DerivationText : public ::testing::Test {
 protected:
  // Must stay the first member: the ids below are initialised in declaration order by calls on
  // this pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId two = pool.integer(2);
  ExprId sum = pool.add({x, y});  // "(x + y)"
  ExprId sq = pool.pow(x, two);   // "x^2"
};

TEST_F(DerivationText, EmptyLogInBothForms) {
  EXPECT_EQ(step_log_text(pool, {}), "(no steps)");
  EXPECT_EQ(step_log_structural({}), "(no steps)");
  const Derivation d{x, {}};
  EXPECT_EQ(step_log_text(pool, d.steps), "(no steps)");
}

TEST_F(DerivationText, StepsWithSideConditions) {
  // Each step lists its conditions, rule name, expression before and expression after, in that
  // order.
  const std::vector<RewriteStep> steps = {
      {{SideCondition::non_zero(x), SideCondition::positive(sum)}, "div_self", sum, x},
      {{}, "square", x, sq},
      {{SideCondition::in_domain(y, Domain::NonNegative)}, "sqrt_sq", sq, y},
  };
  const std::string expected =
      "step 1: div_self applied to (x + y) → x  [x ≠ 0]  [(x + y) > 0]\n"
      "step 2: square applied to x → x^2\n"
      "step 3: sqrt_sq applied to x^2 → y  [y ∈ NonNegative]";
  // Conditions follow on the same line, each in brackets after two spaces; the structural form
  // leaves them out.
  EXPECT_EQ(step_log_text(pool, steps), expected);
  // Builds the expected text from the real id, so the test doesn't depend on how the pool numbers
  // its nodes.
  auto id = [](ExprId e) { return "ExprId(" + std::to_string(e) + ")"; };
  const std::string structural = "step 1: div_self (" + id(sum) + " → " + id(x) + ")\n" +
                                 "step 2: square (" + id(x) + " → " + id(sq) + ")\n" +
                                 "step 3: sqrt_sq (" + id(sq) + " → " + id(y) + ")";
  EXPECT_EQ(step_log_structural(steps), structural);
}

TEST_F(DerivationText, NumbersContinuePastNine) {
  // Eleven steps reach two-digit numbers, where a log that handled a single digit would go wrong.
  std::vector<RewriteStep> steps(11, RewriteStep{{}, "r", x, y});
  const std::string text = step_log_text(pool, steps);
  EXPECT_NE(text.find("\nstep 10: r applied to x → y\nstep 11: r applied to x → y"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 1), "y");  // no trailing line feed
  // Line feeds only separate steps, so 11 steps give 10 of them.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

TEST_F(DerivationText, SideConditionForms) {
  const Domain domains[] = {Domain::Real,     Domain::Complex,     Domain::Integer,
                            Domain::Positive, Domain::NonNegative, Domain::NonZero};
  const char* names[] = {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
  // The bound must match the length of both arrays, which are paired by index.
  for (int i = 0; i < 6; ++i) {
    const SideCondition c = SideCondition::in_domain(sq, domains[i]);
    EXPECT_EQ(side_condition_text(pool, c), std::string("x^2 ∈ ") + names[i]);
    EXPECT_EQ(side_condition_structural(c),
              "in_domain(ExprId(" + std::to_string(sq) + "), " + names[i] + ")");
  }
  EXPECT_EQ(side_condition_text(pool, SideCondition::non_zero(two)), "2 ≠ 0");
  EXPECT_EQ(side_condition_text(pool, SideCondition::positive(pool.rational(1, 2))), "1/2 > 0");
  EXPECT_EQ(side_condition_structural(SideCondition::non_zero(x)),
            "nonzero(ExprId(" + std::to_string(x) + "))");
  EXPECT_EQ(side_condition_structural(SideCondition::positive(y)),
            "positive(ExprId(" + std::to_string(y) + "))");
}

TEST(ResultRecordText, Summaries) {
  // The identity text is copied as given; an empty one leaves the colon and its trailing space.
  EXPECT_EQ(positivity_certificate_text({PositivityCertificateKind::Sos, 4, "x^2 + 1 = (x)^2 + 1"}),
            "sos certificate (degree 4): x^2 + 1 = (x)^2 + 1");
  EXPECT_EQ(positivity_certificate_text({PositivityCertificateKind::Handelman, 0, ""}),
            "handelman certificate (degree 0): ");
  EXPECT_EQ(positivity_certificate_text({PositivityCertificateKind::Putinar, 12, "id"}),
            "putinar certificate (degree 12): id");

  EXPECT_EQ(limit_verdict_text(limit_verdict::Value{3}), "Value");
  EXPECT_EQ(limit_verdict_text(limit_verdict::Undecided{}), "Undecided");
  // Whole values print without a decimal point, so 1.0 becomes "1".
  EXPECT_EQ(limit_verdict_text(limit_verdict::DoesNotExist{"y = x", 0.5, "y = 0", 1.0}),
            "DoesNotExist (along y = x → 0.5; along y = 0 → 1)");
  // Very large and very small path values are written out in full digits, with no exponent.
  EXPECT_EQ(limit_verdict_text(limit_verdict::DoesNotExist{"a", -1e20, "b", 1e-7}),
            "DoesNotExist (along a → -100000000000000000000; along b → 0.0000001)");

  EXPECT_EQ(rational_function_text("x + 1", "x - 1"), "RationalFunction(x + 1 / x - 1)");
  // Interval ends use the BigFloat form instead: 17 significant digits at 53 bits, with an
  // exponent for 0.5.
  EXPECT_EQ(float_interval_text({BigFloat(1.5, 53), BigFloat(0.5, 53)}),
            "[1.5000000000000000, 5.0000000000000000e-1]");
}

TEST(ResultRecordText, PlainDecimalRoundTrips) {
  // Includes the largest finite double and the smallest subnormal, whose plain forms run to
  // hundreds of characters.
  const double values[] = {0.1, 1.0 / 3.0, -2.5, 1e22, 1.7976931348623157e308, 5e-324, 123456.789};
  for (double v : values) {
    const std::string s = plain_decimal(v);
    EXPECT_EQ(s.find('e'), std::string::npos) << s;
    // Exact equality: the text must carry enough digits to read back as the same double.
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
  }
  EXPECT_EQ(plain_decimal(0.1), "0.1");
  // Checked as text because -0.0 == 0.0 would hide a lost sign.
  EXPECT_EQ(plain_decimal(-0.0), "-0");
}

}  // namespace
}  // namespace vortanix
