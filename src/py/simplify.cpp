// The rule-based simplification functions: each checks its argument's depth,
// picks the rule list and configuration, makes one engine call and returns the
// derivation as a DerivedResult.
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"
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

Derived derived(const Expr& e, Derivation d) { return Derived{e.pool_obj, std::move(d)}; }

Derivation with_list(const Expr& e, RuleList rules) {
  return simplify::simplify_with_rules(e.id, e.pool, rules, SimplifyConfig{});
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

Derived py_collect_like_terms(Expr e) {
  gate(e);
  return derived(e, with_list(e, rulesets::default_rule_list()));
}

// ------------------------------------------------------------ registration

constexpr const char* kExpandedDoc =
    "`vortanix.simplify_expanded(expr)` \u2014 simplify with distributive expansion.\n\n"
    "Applies `(a + b) * c \u2192 a*c + b*c` in addition to all default rules.";
constexpr const char* kCollectDoc =
    "Collect like terms in an expression: `2*x + 3*x \u2192 5*x`.\n\n"
    "A post-expansion pass: call it after `simplify_expanded` for full polynomial\n"
    "simplification.";

const Registrar kSimplify{function<py_simplify>("simplify(expr)", "")};
const Registrar kSimplifyExpanded{
    function<py_simplify_expanded>("simplify_expanded(expr)", kExpandedDoc)};
const Registrar kCollect{function<py_collect_like_terms>("collect_like_terms(expr)", kCollectDoc)};

}  // namespace

}  // namespace vortanix::py
