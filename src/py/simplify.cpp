// The rule-based simplification functions: each checks its argument's depth,
// picks the rule list and configuration, makes one engine call and returns the
// derivation as a DerivedResult.
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"
#include "py/assumptions.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Deeper than the limit is refused only when a Positive or NonZero symbol
// would bring the (recursive) assumption-aware rebuild into play.
void gate(const Expr& e) {
  if (auto ok = e.pool.check_depth_for_facts(e.id); !ok) {
    raise_error(ok.error());
    throw ErrorSet{};
  }
}

void plain_depth_check(const Expr& e) {
  if (auto ok = e.pool.check_depth(e.id); !ok) {
    raise_error(ok.error());
    throw ErrorSet{};
  }
}

Derived derived(const Expr& e, Derivation d) { return Derived{e.pool_obj, std::move(d)}; }

Derivation with_list(const Expr& e, RuleList rules) {
  return simplify::simplify_with_rules(e.id, e.pool, rules, SimplifyConfig{});
}

RuleList default_plus(RuleList extra) {
  RuleList rules = rulesets::default_rule_list();
  for (auto& r : extra) rules.push_back(std::move(r));
  return rules;
}

// ------------------------------------------------------------ sequential

Derived py_simplify(Expr e) {
  gate(e);
  return derived(e, simplify::simplify(e.id, e.pool));
}

Derived py_simplify_expanded(Expr e) {
  gate(e);
  return derived(e, simplify::simplify_expanded(e.id, e.pool));
}

Derived py_simplify_trig(Expr e) {
  gate(e);
  return derived(e, with_list(e, rulesets::trig_rules()));
}

Derived py_simplify_trig_normal_form(Expr e) {
  gate(e);
  return derived(e, simplify::simplify_trig_normal_form(e.id, e.pool));
}

Derived py_simplify_log_exp(Expr e, std::optional<AssumptionFacts> assumptions) {
  plain_depth_check(e);
  std::vector<SideCondition> facts;
  if (assumptions) facts = std::move(assumptions->facts);
  return derived(e, simplify::simplify_log_exp(e.id, e.pool, facts));
}

Derived py_collect_like_terms(Expr e) {
  gate(e);
  return derived(e, with_list(e, rulesets::default_rule_list()));
}

Derived py_simplify_pauli(Expr e) {
  gate(e);
  return derived(e, with_list(e, default_plus(rulesets::pauli_rule())));
}

Derived py_simplify_clifford_orthogonal(Expr e) {
  gate(e);
  return derived(e, with_list(e, default_plus(rulesets::clifford_rule())));
}

constexpr const char* kExpandedDoc =
    "`vortanix.simplify_expanded(expr)` \u2014 simplify with distributive expansion.\n\n"
    "Applies `(a + b) * c \u2192 a*c + b*c` in addition to all default rules.";
constexpr const char* kTrigDoc =
    "`vortanix.simplify_trig(expr)` \u2014 simplify with trigonometric identities.";
constexpr const char* kTrigNormalDoc =
    "`vortanix.simplify_trig_normal_form(expr)` \u2014 reduce to a trig normal form.\n\n"
    "Runs the algebraic core with bounded polynomial expansion plus the sin/cos-polynomial\n"
    "identities (argument-sign normalization and the Pythagorean identity, including its\n"
    "multi-angle case) to a fixed point, unlike `simplify_trig` (identities only, no\n"
    "expansion). Its headline use is checking that a rotation (direction-cosine) matrix is\n"
    "orthogonal: every entry of R^T R - I collapses to 0. It stays in the sin/cos monomial\n"
    "basis and introduces no compound-angle forms. Heavier than `simplify`; opt-in.";
constexpr const char* kLogExpDoc =
    "`vortanix.simplify_log_exp(expr, assumptions=None)` \u2014 simplify with log/exp "
    "identities.\n\n"
    "`log(exp(x))\u2192x` and `exp(x)\u00b7exp(y)\u2192exp(x+y)` are unconditional; the branch-cut\n"
    "identities (`exp(log(x))\u2192x`, sum/power/quotient of logs) need positivity facts from\n"
    "`assumptions` or symbols of domain Positive.";
constexpr const char* kCollectDoc =
    "Collect like terms in an expression: `2*x + 3*x \u2192 5*x`.\n\n"
    "A post-expansion pass: call it after `simplify_expanded` for full polynomial\n"
    "simplification.";

const Registrar kSimplify{function<py_simplify>("simplify(expr)", "")};
const Registrar kSimplifyExpanded{
    function<py_simplify_expanded>("simplify_expanded(expr)", kExpandedDoc)};
const Registrar kSimplifyTrig{function<py_simplify_trig>("simplify_trig(expr)", kTrigDoc)};
const Registrar kSimplifyTrigNormal{function<py_simplify_trig_normal_form>(
    "simplify_trig_normal_form(expr)", kTrigNormalDoc)};
const Registrar kSimplifyLogExp{
    function<py_simplify_log_exp>("simplify_log_exp(expr, assumptions=None)", kLogExpDoc)};
const Registrar kCollect{function<py_collect_like_terms>("collect_like_terms(expr)", kCollectDoc)};
const Registrar kPauli{function<py_simplify_pauli>(
    "simplify_pauli(expr)",
    "Simplify with default arithmetic rules plus the Pauli product table on ``sx``, ``sy``, "
    "``sz``.")};
const Registrar kClifford{function<py_simplify_clifford_orthogonal>(
    "simplify_clifford_orthogonal(expr)",
    "Simplify with default rules plus orthogonal Clifford anticommutation on ``cliff_e1``, "
    "``cliff_e2``.")};

}  // namespace

}  // namespace vortanix::py
