// The integration driver below the Python surface: the rule table's
// unsimplified answers and step order, the error texts, the expression
// tests, verification outcomes, the RootSum policy and the verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/algfn.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/rational/rational_ops.hpp"
#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/ratfun.hpp"

namespace vortanix {
namespace {

struct Integ : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
  ExprId f(const char* n, ExprId a) const { return p.func(n, {a}); }
  ExprId inv(ExprId e) const { return p.pow(e, i(-1)); }
  ExprId lin(long a, long b) const { return p.add({p.mul({i(a), x}), i(b)}); }
  std::vector<std::string> tags(const std::vector<RewriteStep>& s) const {
    std::vector<std::string> out;
    for (const auto& st : s) out.push_back(st.rule);
    return out;
  }
  std::string rules_failure(ExprId e) {
    std::vector<RewriteStep> steps;
    auto r = engine::integrate_by_rules(e, x, p, steps);
    EXPECT_FALSE(r.has_value());
    return r ? "" : r.error().message();
  }
};

TEST_F(Integ, RuleTableAnswersAsBuilt) {
  struct Case {
    ExprId f;
    ExprId want;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {x, p.mul({p.pow(x, i(2)), inv(i(2))}), {"int_power_rule"}},
      {i(3), p.mul({i(3), x}), {"int_constant_rule"}},
      {y, p.mul({y, x}), {"int_constant_rule"}},
      {inv(x), f("log", x), {"log_rule"}},
      {inv(lin(2, 1)), p.mul({inv(i(2)), f("log", lin(2, 1))}), {"int_linear_inv"}},
      {p.add({x, f("exp", x)}),
       p.add({p.mul({p.pow(x, i(2)), inv(i(2))}), f("exp", x)}),
       {"int_power_rule", "int_exp", "int_sum_rule"}},
      {p.mul({i(3), p.pow(x, i(2))}),
       p.mul({i(3), p.mul({p.pow(x, i(3)), inv(i(3))})}),
       {"int_power_rule", "int_constant_multiple_rule"}},
      {f("exp", lin(2, 1)), p.mul({inv(i(2)), f("exp", lin(2, 1))}), {"int_exp_linear"}},
      {f("log", x), p.add({p.mul({x, f("log", x)}), p.mul({i(-1), x})}), {"int_log"}},
      {p.mul({x, f("exp", x)}), p.mul({f("exp", x), p.add({x, i(-1)})}), {"int_x_exp"}},
      {p.mul({f("exp", p.mul({i(2), x})), f("cos", p.mul({i(3), x}))}),
       p.mul({f("exp", p.mul({i(2), x})),
              p.add({p.mul({i(3), f("sin", p.mul({i(3), x}))}),
                     p.mul({i(2), f("cos", p.mul({i(3), x}))})}),
              inv(p.add({p.pow(i(2), i(2)), p.pow(i(3), i(2))}))}),
       {"int_exp_trig_ibp"}},
      {p.pow(f("cos", lin(2, 1)), i(-2)),
       p.mul({inv(i(2)), f("tan", lin(2, 1))}),
       {"int_trig_reciprocal_sq"}},
  };
  for (const Case& c : cases) {
    std::vector<RewriteStep> steps;
    auto r = engine::integrate_by_rules(c.f, x, p, steps);
    ASSERT_TRUE(r.has_value()) << plain_text(p, c.f);
    EXPECT_EQ(plain_text(p, *r), plain_text(p, c.want));
    EXPECT_EQ(tags(steps), c.tags) << plain_text(p, c.f);
    EXPECT_EQ(steps.back().before, c.f);
  }
}

TEST_F(Integ, RuleTableFailures) {
  const std::string nontrivial = "∫ (expr)^(exp) where base or exp is non-trivial";
  EXPECT_EQ(rules_failure(p.pow(lin(2, 1), i(2))), "integrate: not implemented: " + nontrivial);
  EXPECT_EQ(rules_failure(p.pow(x, p.rational(1, 2))), "integrate: not implemented: " + nontrivial);
  const ExprId xlogx = p.mul({x, f("log", x)});
  EXPECT_EQ(rules_failure(xlogx), "integrate: not implemented: ∫ " + plain_text(p, xlogx) +
                                      " — irreducible product of var-dependent factors");
  EXPECT_EQ(rules_failure(f("tan", x)), "integrate: not implemented: ∫ tan(x)");
  EXPECT_EQ(rules_failure(f("sqrt", x)),
            "integrate: not implemented: ∫ sqrt(x) — not in the supported Risch subset");
  EXPECT_EQ(rules_failure(f("sin", p.mul({i(2), x}))),
            "integrate: not implemented: ∫ sin(non-trivial arg) — no rule-engine chain rule; "
            "later tiers declined too");
  EXPECT_EQ(rules_failure(p.func("atan2", {x, i(1)})),
            "integrate: not implemented: unsupported expression node");
  // A piecewise factor depends on x: no "constant" answer 2·Piecewise·x.
  const ExprId pw = p.piecewise({{p.pred_gt(x, i(0)), x}}, i(0));
  EXPECT_EQ(rules_failure(p.mul({i(2), pw})),
            "integrate: not implemented: unsupported expression node");
  // 0·x is no linear argument: no answer a⁻¹·exp(u) with a = 0.
  const ExprId zero_x = p.mul({i(0), x});
  EXPECT_FALSE(rules_failure(f("exp", p.add({zero_x, i(1)}))).empty());
  EXPECT_FALSE(rules_failure(inv(p.add({zero_x, i(2)}))).empty());
}

TEST_F(Integ, RuleTableFamilies) {
  const ExprId s = f("sin", x), c = f("cos", x);
  struct Case {
    ExprId f;
    const char* tag;  // nullptr: no family answers
  };
  const std::vector<Case> cases = {
      {p.pow(s, i(2)), "int_trig_linearize"},
      {p.mul({s, c, f("sin", p.mul({i(2), x}))}), "int_trig_linearize"},
      {p.pow(f("tan", x), i(2)), "int_trig_reciprocal_sq"},
      {p.pow(s, i(-3)), "int_reciprocal_trig_power"},
      {p.pow(p.pow(s, i(2)), i(-2)), "int_reciprocal_trig_power"},
      {p.pow(f("cos", lin(2, 1)), i(-7)), "int_reciprocal_trig_power"},
      {inv(p.add({i(2), c})), "int_weierstrass_trig"},
      {p.mul({p.pow(x, i(2)), f("sin", lin(3, 1))}), "int_poly_trig_ibp"},
      {p.mul({i(5), f("exp", x), s}), "int_exp_trig_ibp"},
      {f("atan", x), "int_inverse_trig_ibp"},
      {p.mul({x, p.pow(f("atan", x), i(2))}), "int_inverse_trig_ibp"},
      {p.pow(s, i(9)), nullptr},
      {p.pow(s, i(-9)), nullptr},
      {p.mul({s, x}), "int_poly_trig_ibp"},
      {p.mul({x, inv(p.add({i(1), c}))}), nullptr},
      {p.pow(f("atan", x), i(13)), nullptr},
      {p.mul({f("atan", x), f("asin", x)}), nullptr},
      {p.mul({x, f("atan", p.mul({i(2), x}))}), nullptr},
      {p.mul({x, f("exp", x), s}), "int_poly_exp_trig"},
      {p.mul({p.add({p.pow(x, i(2)), i(1)}), f("exp", lin(-2, 1)), f("cos", lin(3, 5))}),
       "int_poly_exp_trig"},
      {p.mul({i(4), p.pow(x, i(6)), f("exp", x), f("sin", p.mul({p.rational(1, 2), x}))}),
       "int_poly_exp_trig"},
      {p.mul({p.pow(x, i(24)), f("exp", p.mul({i(-2), x})), f("sin", p.mul({i(5), x}))}),
       "int_poly_exp_trig"},
      // Past the degree cap or the coefficient bound, a power of x below, or
      // an exponential of x².
      {p.mul({p.pow(x, i(65)), f("exp", p.mul({i(-2), x})), f("sin", p.mul({i(5), x}))}), nullptr},
      {p.mul({p.pow(x, i(16)), f("exp", x), s}), nullptr},
      {p.mul({inv(x), f("exp", x), s}), nullptr},
      {p.mul({x, f("exp", p.pow(x, i(2))), s}), nullptr},
  };
  for (const Case& k : cases) {
    std::vector<RewriteStep> steps;
    auto r = engine::integrate_by_rules(k.f, x, p, steps);
    if (k.tag == nullptr) {
      EXPECT_FALSE(r.has_value()) << plain_text(p, k.f);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << plain_text(p, k.f) << ": " << r.error().message();
    EXPECT_EQ(steps.back().rule, k.tag) << plain_text(p, k.f);
    EXPECT_NE(engine::verify_antiderivative(*r, k.f, x, p), engine::Verification::Unverified)
        << plain_text(p, k.f);
  }
}

// The trigonometric families and the half-angle test decline integrands
// without a function call before any work, and still answer when the call
// sits behind a constant factor too large for their quick search.
TEST_F(Integ, TrigFamiliesAnswerWhereverTheCallSits) {
  std::vector<ExprId> big;
  for (int k = 2; k <= 60; ++k) big.push_back(p.mul({i(k + 1), p.pow(i(k), p.rational(1, 2))}));
  const ExprId c = p.add(big);  // a number with no call in it, more than 200 nodes
  const ExprId s2 = p.pow(f("sin", x), i(2));
  const std::vector<std::pair<ExprId, const char*>> answered = {
      {s2, "int_trig_linearize"},
      {p.mul({c, s2}), "int_trig_linearize"},
      {p.mul({c, f("sin", x), f("cos", lin(3, 1))}), "int_trig_linearize"},
      {p.pow(f("cos", lin(2, 1)), i(-2)), "int_trig_reciprocal_sq"},
  };
  for (const auto& [e, tag] : answered) {
    auto r = engine::integrate_trig_rules(e, x, p);
    ASSERT_TRUE(r) << plain_text(p, e);
    EXPECT_STREQ(r->tag, tag);
  }
  const engine::Driver in;
  auto w = engine::integrate_weierstrass(in, inv(p.add({i(2), f("cos", x)})), x, p);
  ASSERT_TRUE(w);
  EXPECT_STREQ(w->tag, "int_weierstrass_trig");
  const ExprId declined[] = {p.pow(x, i(5)), inv(p.add({p.pow(x, i(2)), i(1)})),
                             p.pow(p.add({i(1), p.mul({i(-1), p.pow(x, i(2))})}), p.rational(1, 2)),
                             p.mul({c, inv(p.add({x, i(2)}))}),
                             p.mul({f("exp", x), inv(p.add({f("exp", p.mul({i(2), x})), i(1)}))})};
  for (ExprId e : declined) {
    EXPECT_FALSE(engine::integrate_trig_rules(e, x, p)) << plain_text(p, e);
    EXPECT_TRUE(engine::integrate_weierstrass(in, e, x, p).declined()) << plain_text(p, e);
  }
}

TEST_F(Integ, HalfAngleSubstitutionRestoresThePolicyOnABudgetStop) {
  // Budgets from tiny to ample: each run either answers or throws the
  // spent step limit on as budget::Stop (some of them inside the nested
  // integral), and the policy is the caller's again afterwards.
  int stopped = 0, answered = 0;
  const engine::Driver in;
  for (std::uint64_t n = 1; n <= 400; n += 3) {
    budget::Guard g(Budget{std::nullopt, n, std::nullopt});
    std::vector<RewriteStep> steps;
    try {
      auto r = in.integrate_by_rules(inv(p.add({i(2), f("cos", x)})), x, p, steps);
      ASSERT_TRUE(r) << n << ": " << r.error().message();
      ++answered;
      EXPECT_EQ(steps.back().rule, "int_weierstrass_trig");
    } catch (const budget::Stop& s) {
      ++stopped;
      EXPECT_TRUE(std::holds_alternative<BudgetError::StepLimit>(s.error().variant())) << n;
      EXPECT_TRUE(budget::spent()) << n;
    }
    EXPECT_EQ(in.state().policy, RootSumPolicy::Allow);
  }
  EXPECT_GT(stopped, 0);
  EXPECT_GT(answered, 0);
}

// A sub-integral that meets a spent budget, through either entry of the
// Integrator, hands it on as the stop, a few steps past the cap at most, so
// no method runs on after it; a cancellation too. A size refusal with steps
// left is thrown as the stop too, the budget not spent: the method that
// declines on it catches it there.
TEST_F(Integ, ASubIntegralHandsASpentBudgetOnAsTheStop) {
  const engine::Driver in;
  const ExprId e = p.mul({p.pow(x, i(-2)), p.pow(f("log", x), p.rational(1, 2))});
  const ExprId by_rules = inv(p.add({i(2), f("cos", x)}));
  struct Entry {
    const char* name;
    std::function<std::expected<ExprId, IntegrateError>()> run;
    bool meets_a_refusal;  // a sub-attempt's own cap in the sweep
  };
  const std::vector<Entry> entries = {
      {"integrate",
       [&]() -> std::expected<ExprId, IntegrateError> {
         auto r = in.integrate(e, x, p);
         if (!r) return std::unexpected(r.error());
         return r->value;
       },
       true},
      {"integrate_by_rules",
       [&] {
         std::vector<RewriteStep> steps;
         return in.integrate_by_rules(by_rules, x, p, steps);
       },
       false},
  };
  for (const auto& [name, entry, meets_a_refusal] : entries) {
    SCOPED_TRACE(name);
    int stopped = 0, refused = 0, answered = 0;
    for (std::uint64_t n = 1; n <= 6000; n += 211) {
      budget::Guard g(Budget{std::nullopt, n, std::nullopt});
      try {
        auto r = entry();
        if (r) {
          ++answered;
          continue;
        }
        ADD_FAILURE() << n << ": a stop handed back as a failure: " << r.error().message();
      } catch (const budget::Stop& s) {
        const auto* lim = std::get_if<BudgetError::StepLimit>(&s.error().variant());
        ASSERT_NE(lim, nullptr) << n;
        if (!budget::spent()) {
          // A sub-attempt's own cap: catch_refusal gives it back as the value.
          ++refused;
          auto again = budget::catch_refusal([&] { budget::stop(s.error()); });
          ASSERT_FALSE(again.has_value()) << n;
          EXPECT_EQ(again.error(), s.error()) << n;
          continue;
        }
        ++stopped;
        EXPECT_LE(lim->taken, n + 16) << n;
      }
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(refused > 0, meets_a_refusal);
    budget::request_cancel();
    EXPECT_THROW((void)entry(), budget::Stop);
    budget::clear_cancel();
  }
}

// The square-root dispatcher integrates the radical-free part A and a
// B·√P with constant P by the rule table: a spent budget there goes on as
// the stop, so no later route of the algebraic stage runs on past it and no
// failure comes back while the budget is spent. (An answer may: the
// simplifier ends its work early when the budget runs out.)
TEST_F(Integ, TheSquareRootDispatcherHandsASpentBudgetOn) {
  const engine::Driver in;
  const ExprId half = p.rational(1, 2);
  const std::vector<ExprId> cases = {
      // A = x²·atan(x) beside √(x + 1)
      p.add({p.mul({p.pow(x, i(2)), f("atan", x)}), p.pow(lin(1, 1), half)}),
      // A = x·log(x)² beside x·√(x² + 1)
      p.add({p.mul({x, p.pow(f("log", x), i(2))}),
             p.mul({x, p.pow(p.add({p.pow(x, i(2)), i(1)}), half)})}),
  };
  for (const ExprId e : cases) {
    SCOPED_TRACE(plain_text(p, e));
    int stopped = 0, returned = 0;
    for (std::uint64_t n = 1; n <= 3000; n += 37) {
      budget::Guard g(Budget{std::nullopt, n, std::nullopt});
      try {
        auto r = algebraic::integrate_sqrt(in, e, x, p);
        ++returned;
        if (!r) {
          EXPECT_FALSE(budget::spent()) << n << ": " << r.error().message();
        }
      } catch (const budget::Stop& s) {
        ++stopped;
        const auto* lim = std::get_if<BudgetError::StepLimit>(&s.error().variant());
        ASSERT_NE(lim, nullptr) << n;
        EXPECT_LE(lim->taken, n + 16) << n;
      }
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(returned, 0);
  }
}

TEST_F(Integ, CancelledRuleTableLeavesNoStep) {
  budget::request_cancel();
  std::vector<RewriteStep> steps;
  auto r = engine::integrate_by_rules(x, x, p, steps);
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  EXPECT_EQ(r.error().message(), "integrate: [E-BUDGET-003] budget: operation was cancelled");
}

TEST(IntegrateErrors, DisplayCodeRemediation) {
  using namespace integrate_error;
  struct Case {
    IntegrateError e;
    std::string message, code;
    bool has_remediation;
  };
  const std::vector<Case> cases = {
      {NotImplemented{"[[budget]]"}, "integrate: ", "E-INT-001", true},
      {NotImplemented{
           "[[budget]][E-BUDGET-002] budget exceeded: step limit 10 reached (11 steps taken)"},
       "integrate: [E-BUDGET-002] budget exceeded: step limit 10 reached (11 steps taken)",
       "E-BUDGET-002", true},
      {NotImplemented{"[[budget]"}, "integrate: not implemented: [[budget]", "E-INT-001", true},
      {NotImplemented{"[[budget]][E-BUDGET-009] x"}, "integrate: [E-BUDGET-009] x", "E-INT-001",
       true},
      {AlgebraicExtension{3},
       "integrate: algebraic extension of degree 3 is not supported (v1.1 supports only degree-2 / "
       "sqrt extensions)",
       "E-INT-003", true},
      {DivisionByZero{}, "integrate: division by zero", "E-INT-002", false},
      {NonElementary{"why"}, "integrate: no elementary antiderivative exists: why", "E-INT-004",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.message(), c.message);
    EXPECT_EQ(c.e.code(), c.code) << c.message;
    EXPECT_EQ(c.e.remediation().has_value(), c.has_remediation) << c.message;
  }
  EXPECT_EQ(*IntegrateError(NotImplemented{"[[budget]][E-BUDGET-002] s"}).remediation(),
            "raise max_steps in push_budget(max_steps=...), or accept a partial/heuristic result "
            "for this candidate instead of an exact one");
}

TEST_F(Integ, ExpressionTests) {
  const ExprId pw = p.piecewise({{p.pred_gt(x, i(0)), x}}, i(0));
  EXPECT_FALSE(engine::free_of(x, x, p));
  EXPECT_TRUE(engine::free_of(y, x, p));
  EXPECT_FALSE(engine::free_of(pw, x, p));
  EXPECT_FALSE(engine::is_polynomial_in(inv(x), x, p));
  EXPECT_FALSE(engine::is_polynomial_in(p.pow(x, p.rational(1, 2)), x, p));
  EXPECT_TRUE(engine::is_polynomial_in(p.mul({p.pow(p.add({x, i(1)}), i(3)), y}), x, p));
  EXPECT_FALSE(engine::is_polynomial_in(f("sin", x), x, p));
  EXPECT_TRUE(engine::is_polynomial_in(f("sin", y), x, p));
  EXPECT_EQ(engine::as_linear(lin(3, 2), x, p), std::pair(i(3), i(2)));
  EXPECT_EQ(engine::as_linear(p.mul({x, y}), x, p), std::pair(y, i(0)));
  EXPECT_FALSE(engine::as_linear(p.add({x, x}), x, p));
  EXPECT_FALSE(engine::as_linear(p.pow(x, i(2)), x, p));
  EXPECT_FALSE(engine::as_linear(i(5), x, p));
  EXPECT_FALSE(engine::as_linear(p.add({p.mul({i(0), x}), i(1)}), x, p));
  EXPECT_TRUE(engine::contains_inverse_trig(p.add({p.pow(f("atan", x), i(2)), i(1)}), p));
  EXPECT_FALSE(engine::contains_inverse_trig(f("arg", x), p));
  EXPECT_EQ(engine::operation_count(p.pow(f("sin", x), i(2)), p), 3u);
  EXPECT_EQ(engine::operation_count(p.add({x, i(1)}), p), 2u);
}

// The node searches on both sides of the size where they stop walking on a
// fixed stack, with the node sought first, last or absent, and below a
// shared subexpression with 2^40 paths to it.
TEST_F(Integ, NodeSearchesAcrossSizes) {
  const ExprId pole = p.intern(node::Pow{i(0), i(-1)});
  const ExprId at = f("atan", x);
  EXPECT_TRUE(engine::divides_by_zero(pole, p));
  EXPECT_TRUE(engine::contains_inverse_trig(at, p));
  EXPECT_FALSE(engine::divides_by_zero(at, p));
  EXPECT_FALSE(engine::contains_inverse_trig(pole, p));
  for (int n : {1, 2, 30, 63, 64, 65, 150}) {
    std::vector<ExprId> terms;
    for (int k = 0; k < n; ++k) terms.push_back(p.mul({i(k + 2), p.pow(x, i(k + 1))}));
    const ExprId none = p.add(terms);
    EXPECT_FALSE(engine::divides_by_zero(none, p)) << n;
    EXPECT_FALSE(engine::contains_inverse_trig(none, p)) << n;
    for (bool front : {true, false}) {
      std::vector<ExprId> with = terms;
      (front ? with.front() : with.back()) = p.intern(node::Mul{{y, pole}});
      EXPECT_TRUE(engine::divides_by_zero(p.add(with), p)) << n;
      EXPECT_FALSE(engine::contains_inverse_trig(p.add(with), p)) << n;
      (front ? with.front() : with.back()) = p.pow(at, i(2));
      EXPECT_FALSE(engine::divides_by_zero(p.add(with), p)) << n;
      EXPECT_TRUE(engine::contains_inverse_trig(p.add(with), p)) << n;
    }
  }
  ExprId shared = p.intern(node::Add{{at, pole}});
  ExprId clean = p.add({x, y});
  for (int k = 0; k < 40; ++k) {
    shared = p.intern(node::Add{{shared, shared}});
    clean = p.intern(node::Add{{clean, clean}});
  }
  EXPECT_TRUE(engine::divides_by_zero(shared, p));
  EXPECT_TRUE(engine::contains_inverse_trig(shared, p));
  EXPECT_FALSE(engine::divides_by_zero(clean, p));
  EXPECT_FALSE(engine::contains_inverse_trig(clean, p));
}

TEST_F(Integ, VerificationOutcomes) {
  using engine::Verification;
  EXPECT_EQ(engine::verify_antiderivative(p.mul({p.pow(x, i(2)), inv(i(2))}), x, x, p),
            Verification::Exact);
  // Off by a constant: still an antiderivative.
  EXPECT_NE(engine::verify_antiderivative(p.add({p.mul({x, f("log", x)}), i(7), p.mul({i(-1), x})}),
                                          f("log", x), x, p),
            Verification::Unverified);
  EXPECT_EQ(engine::verify_antiderivative(p.pow(x, i(3)), x, x, p), Verification::Unverified);
  // tan(x) is infinite near none of the points but its derivative differs.
  EXPECT_EQ(engine::verify_antiderivative(f("tan", x), f("cos", x), x, p),
            Verification::Unverified);
}

// Candidates holding i are compared as complex values on the real line: a
// right one passes, its conjugate (same real part), a multiple and one off
// the integrand's exponent do not, and a side without i that only the real
// sampler knows (cosh) still counts.
TEST_F(Integ, VerificationComparesComplexValuesWhereIOccurs) {
  using engine::Verification;
  const ExprId I = p.imaginary_unit(), x2 = p.pow(x, i(2));
  auto scaled_atan = [&](ExprId c) {
    const ExprId r = f("sqrt", c);
    return p.mul({inv(r), f("atan", p.mul({r, x}))});
  };
  const ExprId fn = inv(p.add({p.mul({I, x2}), i(1)}));  // 1/(i·x² + 1)
  EXPECT_NE(engine::verify_antiderivative(scaled_atan(I), fn, x, p), Verification::Unverified);
  EXPECT_EQ(engine::verify_antiderivative(scaled_atan(p.mul({i(-1), I})), fn, x, p),
            Verification::Unverified);
  EXPECT_EQ(engine::verify_antiderivative(p.mul({i(2), scaled_atan(I)}), fn, x, p),
            Verification::Unverified);
  // −i·(√π/2)·erf(i·x) for exp(x²), and not for exp(−x²).
  const ExprId erfi = p.mul({i(-1), I, p.float_(0.88622692545275794, 53), f("erf", p.mul({I, x}))});
  EXPECT_NE(engine::verify_antiderivative(erfi, f("exp", x2), x, p), Verification::Unverified);
  EXPECT_EQ(engine::verify_antiderivative(erfi, f("exp", p.mul({i(-1), x2})), x, p),
            Verification::Unverified);
  // (exp((1 + i)·x)/(1 + i) + exp((1 − i)·x)/(1 − i))/2 for exp(x)·cos(x).
  auto half_wave = [&](long s) {
    const ExprId k = p.add({i(1), p.mul({i(s), I})});
    return p.mul({p.rational(1, 2), inv(k), f("exp", p.mul({k, x}))});
  };
  const ExprId ecos = p.add({half_wave(1), half_wave(-1)});
  EXPECT_NE(engine::verify_antiderivative(ecos, p.mul({f("exp", x), f("cos", x)}), x, p),
            Verification::Unverified);
  EXPECT_EQ(engine::verify_antiderivative(ecos, p.mul({f("exp", x), f("sin", x)}), x, p),
            Verification::Unverified);
  // −i·log(cos x + i·sin x) has the derivative 1, here against cosh² − sinh²,
  // which only the real sampler evaluates, and against cosh².
  const ExprId F = p.mul({i(-1), I, f("log", p.add({f("cos", x), p.mul({I, f("sin", x)})}))});
  const ExprId ch2 = p.pow(f("cosh", x), i(2));
  EXPECT_NE(engine::verify_antiderivative(
                F, p.add({ch2, p.mul({i(-1), p.pow(f("sinh", x), i(2))})}), x, p),
            Verification::Unverified);
  EXPECT_EQ(engine::verify_antiderivative(F, ch2, x, p), Verification::Unverified);
}

// The yes-or-no check asks the samples first; its answer is the full
// check's on candidates it verifies exactly, only numerically, not at all
// (wrong, undefined at every sample, infinite where the integrand is not),
// and on a derivative that cannot be taken.
TEST_F(Integ, YesOrNoCheckAgreesWithTheFullCheck) {
  const ExprId half = p.rational(1, 2), e = f("exp", x), s = f("sin", x), c = f("cos", x);
  const ExprId es = p.mul({e, s});
  const ExprId shifted = p.add({x, i(-10)});
  const ExprId cases[][2] = {
      {p.mul({p.pow(x, i(2)), half}), x},
      // Only the samples agree: the residual is not simplified to 0.
      {p.mul({e, p.add({s, p.mul({i(-1), c})}), half}), es},
      {f("atan", x), inv(p.add({p.pow(x, i(2)), i(1)}))},
      {p.pow(x, i(3)), x},
      {f("tan", x), c},
      {f("log", shifted), inv(shifted)},
      // No sample point in the domain.
      {f("sqrt", shifted), inv(p.mul({i(2), f("sqrt", shifted)}))},
      // Infinite at a sample point where the integrand is finite.
      {inv(p.add({x, p.float_(-0.3719, 53)})), x},
      {p.mul({es, half}), es},
  };
  for (const auto& [F, fn] : cases)
    EXPECT_EQ(engine::antiderivative_holds(F, fn, x, p),
              engine::verify_antiderivative(F, fn, x, p) != engine::Verification::Unverified)
        << F << " for " << fn;
  EXPECT_TRUE(engine::antiderivative_holds(cases[1][0], es, x, p));
  EXPECT_FALSE(engine::antiderivative_holds(p.pow(x, i(3)), x, x, p));
}

TEST_F(Integ, RootSumPolicy) {
  const engine::Driver in;
  const ExprId cubic = inv(p.add({p.pow(x, i(3)), x, i(1)}));
  auto allowed = in.integrate_rational(cubic, x, p);
  ASSERT_TRUE(allowed.has_value());
  EXPECT_EQ(p.kind(*allowed), NodeKind::RootSum);
  {
    const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
    EXPECT_FALSE(in.integrate_rational(cubic, x, p).has_value());
    // Quadratic factors need no RootSum.
    EXPECT_TRUE(in.integrate_rational(inv(p.add({p.pow(x, i(2)), i(1)})), x, p));
    // Nor does a cubic factor whose residues are rational, when another
    // factor's are not: 3x²/(x³ − 2) + 1/(x² + 1) as one fraction.
    const ExprId num = p.add(
        {p.mul({i(3), p.pow(x, i(4))}), p.pow(x, i(3)), p.mul({i(3), p.pow(x, i(2))}), i(-2)});
    const ExprId den = p.mul({p.add({p.pow(x, i(3)), i(-2)}), p.add({p.pow(x, i(2)), i(1)})});
    auto mixed = in.integrate_rational(p.mul({num, inv(den)}), x, p);
    ASSERT_TRUE(mixed.has_value());
    EXPECT_TRUE(engine::verify_antiderivative(*mixed, p.mul({num, inv(den)}), x, p) !=
                engine::Verification::Unverified);
  }
  EXPECT_EQ(in.state().policy, RootSumPolicy::Allow);
  // Restored when the method ends by an exception, a fault included.
  try {
    const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
    internal_fault("unwinding through the scope");
  } catch (const InternalFault&) {
  }
  EXPECT_EQ(in.state().policy, RootSumPolicy::Allow);
}

TEST(Squarefree, YunOverQ) {
  using rational_integrate::SquarefreeFactor;
  auto q = [](long n, long d = 1) { return BigRat::from_i64_pair(n, d); };
  auto sf = [](const QList& p) { return *rational_integrate::squarefree(p); };
  using V = std::vector<SquarefreeFactor>;
  EXPECT_EQ(sf({q(0), q(0), q(1)}), (V{{{q(0), q(1)}, 2}}));
  EXPECT_EQ(sf({q(0), q(0), q(1), q(1)}), (V{{{q(1), q(1)}, 1}, {{q(0), q(1)}, 2}}));
  EXPECT_EQ(sf({q(6), q(3)}), (V{{{q(2), q(1)}, 1}}));
  EXPECT_EQ(sf({q(5)}), (V{{{q(1)}, 1}}));
  // (x² + 1)³
  EXPECT_EQ(sf({q(1), q(0), q(3), q(0), q(3), q(0), q(1)}), (V{{{q(1), q(0), q(1)}, 3}}));
  EXPECT_TRUE(sf({}).empty());
  // (x − 1)·(x + 2)²·x⁴ with a leading 7, its multiplicities increasing.
  QList p = {q(7)};
  auto times = [&](const QList& f) { p = poly_rde::mul(p, f); };
  times({q(-1), q(1)});
  times({q(2), q(1)});
  times({q(2), q(1)});
  for (int k = 0; k < 4; ++k) times({q(0), q(1)});
  EXPECT_EQ(sf(p), (V{{{q(-1), q(1)}, 1}, {{q(2), q(1)}, 2}, {{q(0), q(1)}, 4}}));
}

TEST_F(Integ, DegreeInOneVariable) {
  auto mp = RationalFunction::from_expr(p.add({p.mul({p.pow(x, i(3)), y}), p.pow(y, i(5)), i(1)}),
                                        i(1), std::vector<ExprId>{x, y}, p);
  ASSERT_TRUE(mp);
  EXPECT_EQ(degree_in(mp->numerator, 0), 3u);
  EXPECT_EQ(degree_in(mp->numerator, 1), 5u);
  EXPECT_EQ(degree_in(mp->numerator, 7), 0u);
}

TEST_F(Integ, CoefficientHelpers) {
  const ExprId L = f("log", x);
  EXPECT_EQ(rational_integrate::scale_by_coefficient(BigRat(BigInt(1)), L, p), L);
  EXPECT_EQ(rational_integrate::scale_by_coefficient(BigRat(BigInt(-1)), L, p), p.mul({i(-1), L}));
  EXPECT_EQ(rational_integrate::scale_by_coefficient(BigRat::from_i64_pair(1, 2), L, p),
            p.mul({p.rational(1, 2), L}));
  EXPECT_EQ(rational_integrate::coefficient_or_zero({}, 3), BigRat());
}

TEST_F(Integ, RationalIntegrationOfRepeatedFactors) {
  // Each answer differentiates back exactly.
  const ExprId cubic = p.add({p.pow(x, i(3)), x, i(1)});
  const std::vector<ExprId> cases = {
      inv(p.pow(p.add({x, i(-1)}), i(3))),
      p.mul({p.pow(x, i(5)), p.pow(cubic, i(-2))}),
      inv(p.mul({p.pow(p.add({x, i(1)}), i(2)), p.pow(p.add({p.pow(x, i(2)), i(1)}), i(2))})),
      p.mul({p.add({p.mul({i(3), p.pow(x, i(2))}), p.mul({i(2), x}), i(1)}),
             inv(p.mul({p.pow(p.add({x, i(-1)}), i(2)), p.add({p.pow(x, i(2)), i(4)})}))}),
  };
  for (ExprId c : cases) {
    auto r = rational_integrate::integrate_rational(c, x, p);
    ASSERT_TRUE(r.has_value()) << plain_text(p, c);
    EXPECT_NE(engine::verify_antiderivative(*r, c, x, p), engine::Verification::Unverified)
        << plain_text(p, c) << " → " << plain_text(p, *r);
  }
  // Not rational in x over Q.
  EXPECT_FALSE(rational_integrate::integrate_rational(p.mul({y, inv(x)}), x, p));
  EXPECT_FALSE(rational_integrate::integrate_rational(p.mul({p.float_(0.5, 53), inv(x)}), x, p));
  // x^(2³² − 1) would need 4·10⁹ coefficients: refused by size at once.
  EXPECT_FALSE(rational_integrate::integrate_rational(
      inv(p.add({p.pow(x, p.integer_i64(4294967295ll)), i(1)})), x, p));
}

TEST_F(Integ, LogDerivativeRule) {
  auto rule = [&](ExprId e) { return engine::log_derivative_rule(e, x, p); };
  const ExprId L = f("log", x);
  auto a = rule(p.mul({L, inv(x)}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->steps.front().rule, "log_derivative_rule");
  EXPECT_TRUE(rule(inv(p.mul({x, L}))));
  EXPECT_FALSE(rule(p.pow(L, i(2))));
  EXPECT_FALSE(rule(p.mul({L, f("exp", x), inv(x)})));
  EXPECT_FALSE(rule(p.add({p.mul({L, inv(x)}), i(1)})));
  auto twice = rule(p.mul({L, L, inv(x)}));
  ASSERT_TRUE(twice);
  EXPECT_NE(engine::verify_antiderivative(twice->value, p.mul({L, L, inv(x)}), x, p),
            engine::Verification::Unverified);
}

// Cofactors of log(g) whose quotient by g'/g is a constant, and ones of the
// same or of another degree whose quotient is not: the degree test turns the
// second kind away before any product, and every answer differentiates back.
TEST_F(Integ, LogDerivativeRuleByDegrees) {
  auto rule = [&](ExprId e) { return engine::log_derivative_rule(e, x, p); };
  const ExprId g = p.add({p.pow(x, i(2)), i(1)});  // x² + 1, g' = 2x
  const ExprId Lg = f("log", g);
  const ExprId Lx = f("log", x);
  std::vector<std::pair<ExprId, bool>> cases = {
      {p.mul({i(2), x, Lg, inv(g)}), true},
      {p.mul({i(-3), x, p.pow(Lg, i(2)), inv(g)}), true},
      {p.mul({x, inv(g), inv(Lg)}), true},
      {p.mul({Lx, inv(x)}), true},
      {Lx, false},                          // cofactor 1: degrees 1 and 0
      {p.mul({x, Lx}), false},              // degrees 2 and 0
      {p.mul({Lx, p.pow(x, i(-2))}), false},  // degrees 0 and 1
      {p.mul({Lg, inv(g)}), false},         // degrees 2 and 3
      {p.mul({Lg, inv(x)}), false},         // equal degrees, quotient (x² + 1)/(2x²)
      {p.mul({i(0), Lx}), false},
  };
  // A P too large for the atom search's fixed stack: log(P)·P'/P still has
  // its one atom, and a second log is still seen.
  std::vector<ExprId> terms{i(7)};
  for (int k = 1; k <= 30; ++k) terms.push_back(p.mul({i(k + 1), p.pow(x, i(k))}));
  const ExprId P = p.add(terms);
  const ExprId dP = diff::diff(P, x, p)->value;
  const ExprId LP = f("log", P);
  cases.push_back({p.mul({LP, dP, inv(P)}), true});
  cases.push_back({p.mul({LP, Lx, dP, inv(P)}), false});
  for (const auto& [e, answered] : cases) {
    auto d = rule(e);
    EXPECT_EQ(d.has_value(), answered) << plain_text(p, e);
    if (!d) continue;
    EXPECT_EQ(d->steps.front().rule, "log_derivative_rule");
    EXPECT_NE(engine::verify_antiderivative(d->value, e, x, p), engine::Verification::Unverified)
        << plain_text(p, e);
  }
}

TEST_F(Integ, NonElementaryVerdicts) {
  auto verdict = [&](ExprId e) { return engine::non_elementary_verdict(e, x, p); };
  const ExprId log2x1 = f("log", lin(2, 1));
  auto li = verdict(p.mul({i(3), p.pow(log2x1, i(-2))}));
  ASSERT_TRUE(li);
  EXPECT_EQ(li->message(),
            "integrate: no elementary antiderivative exists: 1/" + plain_text(p, log2x1) +
                " is the logarithmic integral li, which is not elementary (Liouville's "
                "theorem)");
  EXPECT_TRUE(verdict(inv(f("log", x))));
  EXPECT_TRUE(verdict(p.mul({f("exp", x), inv(x)})));
  EXPECT_TRUE(verdict(p.mul({f("cosh", x), p.pow(p.add({x, i(2)}), i(-3))})));
  EXPECT_FALSE(verdict(inv(p.mul({x, f("log", x)}))));
  EXPECT_FALSE(verdict(p.mul({f("exp", x), x})));
  EXPECT_FALSE(verdict(p.mul({f("exp", x), f("sin", x), inv(x)})));
  EXPECT_FALSE(verdict(p.mul({f("exp", p.pow(x, i(2))), inv(x)})));
  EXPECT_FALSE(verdict(p.mul({f("exp", x), inv(f("sin", x))})));
  // exp(x)/log(x) is neither named shape (a transcendental factor beside the
  // logarithm): no verdict, though li's would read the same.
  EXPECT_FALSE(verdict(p.mul({f("exp", x), inv(f("log", x))})));
  // A parameter that may vanish gives no verdict: exp(y·x)/x is log(x) at
  // y = 0, exp(x)/(y·x + 1) is exp(x) there, 1/((x + 1)·log(y·x + 1)) is
  // elementary at y = 1; 1/(x·log(y·x)) is log(log(y·x)) for every y.
  EXPECT_FALSE(verdict(p.mul({f("exp", p.mul({y, x})), inv(x)})));
  EXPECT_FALSE(verdict(p.mul({f("exp", x), inv(p.add({p.mul({y, x}), i(1)}))})));
  EXPECT_FALSE(verdict(p.mul({inv(p.add({x, i(1)})), inv(f("log", p.add({p.mul({y, x}), i(1)})))})));
  EXPECT_FALSE(verdict(p.mul({inv(x), inv(f("log", p.mul({x, y})))})));
  // The leading coefficient and the determinant proved nonzero keep it.
  EXPECT_TRUE(verdict(p.mul({f("exp", x), inv(p.add({x, y}))})));
  EXPECT_TRUE(verdict(p.mul({inv(p.add({x, i(1)})), inv(f("log", lin(2, 1)))})));
  EXPECT_FALSE(verdict(p.mul({inv(p.add({x, p.rational(1, 2)})), inv(f("log", lin(2, 1)))})));
}

TEST_F(Integ, SpecialFunctionShapes) {
  auto special = [&](ExprId e) { return special::integrate_special(e, x, p); };
  auto further = [&](ExprId e) { return special::integrate_special_further(e, x, p); };
  EXPECT_TRUE(special(p.mul({f("exp", p.mul({i(2), x})), inv(x)})));
  EXPECT_TRUE(special(p.mul({f("exp", lin(2, 1)), inv(x)})));
  // exp(2x)/(x + 1) = e⁻²·exp(2(x + 1))/(x + 1): no candidate of the five
  // shapes, Ei after the shift among the further ones.
  const ExprId shifted_exp = p.mul({f("exp", p.mul({i(2), x})), inv(p.add({x, i(1)}))});
  const ExprId shifted_cos = p.mul({f("cos", lin(2, 1)), inv(p.add({x, i(3)}))});
  EXPECT_FALSE(special(shifted_exp));
  EXPECT_FALSE(special(shifted_cos));
  EXPECT_TRUE(further(shifted_exp));
  EXPECT_TRUE(further(shifted_cos));
  EXPECT_FALSE(special(p.mul({f("exp", p.mul({i(2), x})), inv(p.add({p.pow(x, i(2)), i(1)}))})));
  EXPECT_FALSE(further(p.mul({f("exp", p.mul({i(2), x})), inv(p.add({p.pow(x, i(2)), i(1)}))})));
  EXPECT_TRUE(special(p.mul({f("sin", p.mul({i(3), x})), inv(x)})));
  EXPECT_TRUE(special(inv(f("log", lin(2, 1)))));
  EXPECT_TRUE(special(f("exp", p.add({p.mul({i(-1), p.pow(x, i(2))}), p.mul({i(2), x})}))));
  // exp(x²) (A > 0) and exp(−y·x²) (A not a number) give nothing, in the
  // further shapes too; exp(−i·x²) has erf at a complex argument there.
  for (const ExprId e : {f("exp", p.pow(x, i(2))), f("exp", p.mul({i(-1), y, p.pow(x, i(2))}))}) {
    EXPECT_FALSE(special(e));
    EXPECT_FALSE(further(e));
  }
  EXPECT_TRUE(further(f("exp", p.mul({i(-1), p.imaginary_unit(), p.pow(x, i(2))}))));
  EXPECT_TRUE(special(f("sin", p.pow(x, i(2)))));
  // A full quadratic: not one of the five shapes (C ≠ 0); the Fresnel
  // integrals of the completed square among the further ones.
  EXPECT_FALSE(special(f("sin", p.add({p.pow(x, i(2)), i(1)}))));
  EXPECT_TRUE(further(f("sin", p.add({p.pow(x, i(2)), i(1)}))));
  EXPECT_FALSE(further(f("sin", p.add({p.pow(x, i(3)), i(1)}))));
  EXPECT_TRUE(special(p.mul({f("log", x), inv(p.add({x, i(1)}))})));
  budget::request_cancel();
  EXPECT_THROW(special(p.mul({f("exp", x), inv(x)})), budget::Stop);
  budget::clear_cancel();
}

TEST_F(Integ, SpecialFunctionUsageReport) {
  const ExprId e = p.add({f("Si", x), p.mul({f("erf", x), f("Ei", f("Si", x))}), f("sin", x)});
  EXPECT_EQ(special::special_functions_used(e, p), (std::vector<std::string>{"Ei", "Si", "erf"}));
  auto named = engine::integrate_naming_special_functions(p.mul({f("exp", x), inv(x)}), x, p);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->special_functions, std::vector<std::string>{"Ei"});
  auto plain = engine::integrate_naming_special_functions(x, x, p);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->special_functions.empty());
  EXPECT_EQ(special::no_closed_form_error(x, p).message(),
            "integrate: not implemented: ∫ x — no closed form over the registered special-function "
            "basis");
}

TEST_F(Integ, DriverRoad) {
  // The Risch stage does not take 1/(x·log x); log(x)/x is its logarithmic case's.
  auto d = engine::integrate(p.mul({inv(f("log", x)), inv(x)}), x, p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->steps.front().rule, "log_derivative_rule");
  auto lx = engine::integrate(p.mul({f("log", x), inv(x)}), x, p);
  ASSERT_TRUE(lx);
  const auto lt = tags(lx->steps);
  EXPECT_NE(std::find(lt.begin(), lt.end(), "risch_log_deriv_poly"), lt.end());
  auto li = engine::integrate(inv(f("log", x)), x, p);
  ASSERT_TRUE(li);
  EXPECT_EQ(tags(li->steps), std::vector<std::string>{"special_function_integral"});
  // sin(3x+1)/(x²+1): the verdict stands, no special function answers it.
  auto ne =
      engine::integrate(p.mul({f("sin", lin(3, 1)), inv(p.add({p.pow(x, i(2)), i(1)}))}), x, p);
  ASSERT_FALSE(ne);
  EXPECT_EQ(ne.error().code(), "E-INT-004");
  auto u = engine::integrate(p.mul({i(2), x, f("cos", p.pow(x, i(2)))}), x, p);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->steps.front().rule, "u_substitution");
  // u-substitution is not tried three levels down: the rule table's failure.
  auto deep = engine::integrate_elementary(p.mul({i(2), x, f("cos", p.pow(x, i(2)))}), x, p, 3);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().code(), "E-INT-001");
}

}  // namespace
}  // namespace vortanix
