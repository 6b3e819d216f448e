// Which coefficients each radical solver of the exponential case takes: a
// decline leaves the steps untouched; a taken coefficient answers for good.
#include <gtest/gtest.h>

#include "core/integrate/algebraic/radicals/exp_radicals.hpp"
#include "fixture.hpp"

namespace vortanix {
namespace {

using test::poly;

// The outcomes a solver's nested result folds into. Declined is an empty outer value; the other
// three mean the solver took the coefficient. Undecided stands for every error other than
// NonElementary, so a row wanting it does not pin down which refusal came back.
enum class Want { Declined, Answered, NonElementary, Undecided };

struct Case {
  const char* r;
  exp_case::DelegateOutcome (*solver)(const exp_case::TermInput&);
  Want want;
};

// The same text may appear under several solvers with different outcomes: sqrt(x) + sqrt(x + 1) is
// declined by sqrt_poly but proved NonElementary by compositum_poly.
TEST(RadicalDelegates, TakeOnlyTheirFields) {
  const std::vector<Case> cases = {
      // One square root.
      {"sqrt(x)*(1 + 1/(2*x))", &exp_case::sqrt_poly, Want::Answered},
      {"sqrt(x) + x^(3/2)", &exp_case::sqrt_poly, Want::NonElementary},
      {"sqrt(x) + sqrt(x + 1)", &exp_case::sqrt_poly, Want::Declined},
      {"sqrt(x) + sqrt(2*x)", &exp_case::sqrt_poly, Want::Declined},
      {"x^(3/2)", &exp_case::sqrt_poly, Want::Declined},
      {"sqrt(x^2 + 2*x + 1)", &exp_case::sqrt_poly, Want::Declined},
      {"(sqrt(x) - sqrt(x))^(-1)", &exp_case::sqrt_poly, Want::Declined},
      // y^n = c.
      {"x^(1/3)", &exp_case::radical_poly, Want::NonElementary},
      {"sqrt(x)", &exp_case::radical_poly, Want::Declined},
      {"(x^2)^(1/3)", &exp_case::radical_poly, Want::Declined},
      {"x^(1/3) + (x + 1)^(1/3)", &exp_case::radical_poly, Want::Declined},
      {"x^(1/3)*sqrt(x)", &exp_case::radical_poly, Want::Declined},  // two indices
      // √p + √q.
      {"sqrt(x) + sqrt(x + 1)", &exp_case::compositum_poly, Want::NonElementary},
      {"sqrt(x) + sqrt(4*x)", &exp_case::compositum_poly, Want::Undecided},
      {"sqrt(x) + sqrt(x^2 + 2*x + 1)", &exp_case::compositum_poly, Want::Undecided},
      {"sqrt(x)", &exp_case::compositum_poly, Want::Declined},
      {"sqrt(x) + sqrt(x + 1) + sqrt(x + 2)", &exp_case::compositum_poly, Want::Declined},
      {"exp(sqrt(x)) + sqrt(x) + sqrt(x + 1)", &exp_case::compositum_poly, Want::Declined},
      // √(A + √B).
      {"sqrt(x + sqrt(x))", &exp_case::nested_radical_poly, Want::NonElementary},
      {"sqrt(x - sqrt(x))", &exp_case::nested_radical_poly, Want::Declined},
      {"sqrt(x + sqrt(x^2))", &exp_case::nested_radical_poly, Want::Declined},
      {"sqrt(sqrt(x))", &exp_case::nested_radical_poly, Want::Declined},
      {"sqrt(x + sqrt(x)) + sqrt(x + 1 + sqrt(x))", &exp_case::nested_radical_poly, Want::Declined},
      {"sqrt(2*x + sqrt(3*x^2))", &exp_case::nested_radical_poly, Want::Undecided},
  };
  for (const Case& c : cases) {
    // A fresh pool and step list for each row: the step count checked at the end relies on
    // starting from empty.
    test::Fx f;
    std::vector<RewriteStep> steps;
    // This must stay the derivative of the exponent in the exp(x) node below. With η' = 1 a row
    // asks for v' + v = r; in the first row v = sqrt(x) works, since v' = sqrt(x)/(2*x).
    const QList deta = poly({1});  // η = x
    const ExprId r = f.p(c.r);
    const exp_case::TermInput in{r,   1,      deta, f.pool.func("exp", {f.x}), f.pool.integer(1), r,
                                 f.x, f.pool, steps};
    const auto out = c.solver(in);
    Want got = Want::Declined;
    // The outer value is tested before the inner one, and error() is read only when an outcome
    // exists without an answer.
    if (out) {
      if (*out) {
        got = Want::Answered;
      } else {
        got = out->error().is<integrate_error::NonElementary>() ? Want::NonElementary
                                                                : Want::Undecided;
      }
    }
    EXPECT_EQ(got, c.want) << c.r;
    // Compared with got, not want, so the step rule is still tested on a row whose outcome is
    // wrong. Errors must log nothing, just like declines.
    EXPECT_EQ(steps.size(), got == Want::Answered ? 1u : 0u) << c.r;
  }
}

}  // namespace
}  // namespace vortanix
