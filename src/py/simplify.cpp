// The rule-based simplification functions: each checks its argument's depth,
// picks the rule list and configuration, makes one engine call and returns the
// derivation as a DerivedResult. The parallel ones run without the
// interpreter lock, so other Python threads go on meanwhile.
#include <expected>
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/simplify/forkjoin.hpp"
#include "core/simplify/level.hpp"
#include "core/simplify/pattern.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"
#include "py/assumptions.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"
#include "py/rewrite.hpp"

namespace vortanix::py {

namespace {

// Deeper than the limit is refused only when a Positive or NonZero symbol
// would bring the (recursive) assumption-aware rebuild into play.
void gate(const Expr& e) { value_or_raise(e.pool.check_depth_for_facts(e.id)); }

// Adds the pool object that the derivation's ids belong to. The functions below call it while the
// interpreter lock is released, and the DerivedResult itself is made later.
Derived derived(const Expr& e, Derivation d) { return Derived{e.pool_obj, std::move(d)}; }

// Applies exactly the rules it is given, under a default-constructed configuration. The default
// arithmetic rules are not added here; callers that want them pass default_rule_list or go through
// default_plus.
Derivation with_list(const Expr& e, RuleList rules) {
  return simplify::simplify_with_rules(e.id, e.pool, rules, SimplifyConfig{});
}

// Puts the extra rules behind the default ones. The elements are owning pointers, so they are
// moved out of extra, which is taken by value for that purpose.
RuleList default_plus(RuleList extra) {
  RuleList rules = rulesets::default_rule_list();
  for (auto& r : extra) rules.push_back(std::move(r));
  return rules;
}

// ------------------------------------------------------------ sequential

// Every simplification runs without the interpreter lock: the refusal of the
// depth gate is returned, and raised once the lock is back.
template <class Run>
std::expected<Derived, DepthLimit> gated(const Expr& e, Run&& run) {
  // The gate comes before the engine: run is not called at all when the depth is refused.
  // Returning the error instead of raising it is what allows this code to work without the lock.
  if (auto ok = e.pool.check_depth_for_facts(e.id); !ok) return std::unexpected(ok.error());
  // run is called before gated returns, so the lambdas below can capture their parameter e by
  // reference.
  return derived(e, std::forward<Run>(run)());
}

std::expected<Derived, DepthLimit> py_simplify(Expr e) {
  return gated(e, [&] { return simplify::simplify(e.id, e.pool); });
}

std::expected<Derived, DepthLimit> py_simplify_expanded(Expr e) {
  return gated(e, [&] { return simplify::simplify_expanded(e.id, e.pool); });
}

// Uses the trigonometric rules alone, without the default arithmetic ones;
// py_simplify_trig_normal_form is the variant that combines identities with expansion.
std::expected<Derived, DepthLimit> py_simplify_trig(Expr e) {
  return gated(e, [&] { return with_list(e, rulesets::trig_rules()); });
}

// Goes to an engine entry of its own instead of with_list, because it needs more than one pass
// over a fixed rule list.
std::expected<Derived, DepthLimit> py_simplify_trig_normal_form(Expr e) {
  return gated(e, [&] { return simplify::simplify_trig_normal_form(e.id, e.pool); });
}

// Checked after the assumptions are read: facts of another pool are a
// PoolError first.
std::expected<Derived, DepthLimit> py_simplify_log_exp(Expr e,
                                                       std::optional<AssumptionFacts> assumptions) {
  // Stricter than the gate of the other functions: check_depth refuses an expression past the
  // limit even when it holds no Positive or NonZero symbol. That is why gated is not used here.
  if (auto ok = e.pool.check_depth(e.id); !ok) return std::unexpected(ok.error());
  // Stays empty when no assumptions are given. The unconditional identities, and those backed by
  // symbols of domain Positive, still apply then.
  std::vector<SideCondition> facts;
  // assumptions is this function's own copy, so its facts can be moved out.
  if (assumptions) facts = std::move(assumptions->facts);
  return derived(e, simplify::simplify_log_exp(e.id, e.pool, facts));
}

// Turns the user's rules into engine rules. The sides of each one are ids read in e.pool, so the
// rules have to come from that pool; an id from another one would name an unrelated expression.
std::expected<Derived, DepthLimit> py_simplify_with(Expr e, UserRules rules) {
  if (auto ok = e.pool.check_depth_for_facts(e.id); !ok) return std::unexpected(ok.error());
  RuleList list;
  list.reserve(rules.rules.size());
  // Keeps the order of the Python list: its first rule is also the first one in the engine's list.
  // An empty list gives an empty RuleList, not the default rules.
  for (const UserRule& r : rules.rules)
    list.push_back(std::make_unique<RewriteRule>(e.pool, r.lhs, r.rhs));
  // No default_plus here, so arithmetic is not tidied up beyond what the user's own rules do.
  return derived(e, with_list(e, std::move(list)));
}

// Needs no rule of its own: collecting like terms is part of the default rules, so the plain
// default list is enough.
std::expected<Derived, DepthLimit> py_collect_like_terms(Expr e) {
  return gated(e, [&] { return with_list(e, rulesets::default_rule_list()); });
}

// The default rules are included because a product table alone would leave the factors and sums it
// produces uncollected.
std::expected<Derived, DepthLimit> py_simplify_pauli(Expr e) {
  return gated(e, [&] { return with_list(e, default_plus(rulesets::pauli_rule())); });
}

// Built like py_simplify_pauli, with the Clifford rule appended to the default list in place of
// the Pauli one.
std::expected<Derived, DepthLimit> py_simplify_clifford_orthogonal(Expr e) {
  return gated(e, [&] { return with_list(e, default_plus(rulesets::clifford_rule())); });
}

// ------------------------------------------------------------ parallel

// Registered to run without the interpreter lock: the refusal of the depth
// gate is returned, and raised once the lock is back.
template <Derivation (*Engine)(ExprId, const ExprPool&)>
std::expected<Derived, DepthLimit> py_parallel(Expr e) {
  // The same gate as in gated, written out here because the engine is a template argument. Each
  // engine thus gives a distinct function, which the function<...> registrations below need, as
  // they take the function itself as a template argument.
  if (auto ok = e.pool.check_depth_for_facts(e.id); !ok) return std::unexpected(ok.error());
  return derived(e, Engine(e.id, e.pool));
}

// Only reports the choice; nothing is simplified. The view returned refers to a string literal, so
// it stays valid after the call.
std::string_view py_simplify_strategy(Expr e) {
  // Raises directly, which is allowed because this function is registered without Gil::release.
  // The depth is tested before choose_strategy looks at the expression.
  gate(e);
  // true stands for the level-by-level engine and false for fork-join; swapping the two strings
  // would invert every answer.
  return dispatch::choose_strategy(e.id, e.pool) ? "level_scheduled" : "fork_join";
}

constexpr const char* kExpandedDoc =
    "`vortanix.simplify_expanded(expr)` \u2014 simplify with distributive expansion.\n\n"
    "Applies `(a + b) * c \u2192 a*c + b*c` in addition to all default rules.\n\n"
    "Returns a DerivedResult whose value is the simplified Expr. Raises DepthLimitError when\n"
    "expr is nested past the pool's depth limit with Positive or NonZero symbols in it.\n"
    "\n"
    ">>> vx.simplify_expanded((x + 1)*(x - 1)).value\n"
    "(-1 + x^2)";
constexpr const char* kTrigDoc =
    "`vortanix.simplify_trig(expr)` \u2014 simplify with trigonometric identities.";
constexpr const char* kTrigNormalDoc =
    "`vortanix.simplify_trig_normal_form(expr)` \u2014 reduce to a trig normal form.\n\n"
    "Runs the algebraic core with bounded polynomial expansion plus the sin/cos-polynomial\n"
    "identities (argument-sign normalization and the Pythagorean identity, including its\n"
    "multi-angle case) to a fixed point, unlike `simplify_trig` (identities only, no\n"
    "expansion). Its headline use is checking that a rotation (direction-cosine) matrix is\n"
    "orthogonal: every entry of R^T R - I collapses to 0. It stays in the sin/cos monomial\n"
    "basis and introduces no compound-angle forms. Heavier than `simplify`; opt-in.\n\n"
    "Returns a DerivedResult whose value is the simplified Expr. Raises DepthLimitError when\n"
    "expr is nested past the pool's depth limit with Positive or NonZero symbols in it.\n"
    "\n"
    ">>> vx.simplify_trig_normal_form(vx.sin(x)**2 + vx.cos(x)**2).value\n"
    "1";
// States the depth limit without the condition on Positive or NonZero symbols that kExpandedDoc
// has, because py_simplify_log_exp uses the stricter check_depth. The two have to change together.
constexpr const char* kLogExpDoc =
    "`vortanix.simplify_log_exp(expr, assumptions=None)` \u2014 simplify with log/exp "
    "identities.\n\n"
    "`log(exp(x))\u2192x` and `exp(x)\u00b7exp(y)\u2192exp(x+y)` are unconditional; the branch-cut\n"
    "identities (`exp(log(x))\u2192x`, sum/power/quotient of logs) need positivity facts from\n"
    "`assumptions` or symbols of domain Positive.\n\n"
    "Returns a DerivedResult whose value is the simplified Expr. Raises PoolError for\n"
    "assumptions of another pool and DepthLimitError for an expression nested past the\n"
    "pool's depth limit.\n"
    "\n"
    ">>> vx.simplify_log_exp(vx.log(vx.exp(x))).value\n"
    "x";
constexpr const char* kWithDoc =
    "`vortanix.simplify_with(expr, rules)` \u2014 simplify using a custom rule list.\n\n"
    "`rules` is a list of `RewriteRule` objects (e.g. from `make_rule`) made in the pool of\n"
    "`expr`; the default arithmetic rules are not included.\n\n"
    "Returns a DerivedResult whose value is the rewritten Expr. Raises TypeError when an\n"
    "item of rules is not a RewriteRule, PoolError for a rule of another pool and\n"
    "DepthLimitError as `simplify_expanded` does.\n"
    "\n"
    ">>> a, b, c = pool.symbol(\"a\"), pool.symbol(\"b\"), pool.symbol(\"c\")\n"
    ">>> rule = vx.make_rule(a*b + a*c, a*(b + c))\n"
    ">>> vx.simplify_with(x*y + x*z, [rule]).value\n"
    "(x * (y + z))";
constexpr const char* kCollectDoc =
    "Collect like terms in an expression: `2*x + 3*x \u2192 5*x`.\n\n"
    "A post-expansion pass: call it after `simplify_expanded` for full polynomial\n"
    "simplification.\n\n"
    "Returns a DerivedResult whose value is the collected Expr. Raises DepthLimitError when\n"
    "expr is nested past the pool's depth limit with Positive or NonZero symbols in it.\n"
    "\n"
    ">>> vx.collect_like_terms(2*x + 3*x).value\n"
    "(x * 5)";
constexpr const char* kParDoc =
    "Simplify an expression using a recursive fork-join traversal.\n\n"
    "Fork-join keeps each subtree on one worker and suits wide expressions (a large sum or\n"
    "product of independent terms); deep, narrow expressions suit `simplify_redex` better.\n"
    "The result matches `simplify` exactly; the order of the derivation log may vary between\n"
    "runs because two workers can reach the same node concurrently. A build without the\n"
    "parallel feature falls back to `simplify`.\n\n"
    "Returns a DerivedResult whose value is the simplified Expr. Raises DepthLimitError when\n"
    "expr is nested past the pool's depth limit with Positive or NonZero symbols in it.\n"
    "\n"
    ">>> vx.simplify_par(x + x).value\n"
    "(x * 2)";
constexpr const char* kRedexDoc =
    "Simplify an expression by scheduling independent rewrites level by level.\n\n"
    "Nodes are bucketed by height and every node of one height is rewritten concurrently,\n"
    "which suits deep expressions. Each node is visited exactly once, so the derivation log\n"
    "is deterministic: identical across runs and across CPU counts. The result matches\n"
    "`simplify` exactly. A build without the parallel feature falls back to `simplify`.\n\n"
    "Returns a DerivedResult whose value is the simplified Expr. Raises DepthLimitError when\n"
    "expr is nested past the pool's depth limit with Positive or NonZero symbols in it.\n"
    "\n"
    ">>> vx.simplify_redex(x + x).value\n"
    "(x * 2)";
constexpr const char* kAutoDoc =
    "Simplify in parallel, choosing the strategy from the expression's shape.\n\n"
    "Dispatches to `simplify_par` for wide expressions when enough CPU cores are available\n"
    "and to `simplify_redex` otherwise; `simplify_strategy` tells which without running it.\n"
    "The result matches `simplify` exactly. A build without the parallel feature falls back\n"
    "to `simplify`.\n\n"
    "Returns a DerivedResult whose value is the simplified Expr. Raises DepthLimitError when\n"
    "expr is nested past the pool's depth limit with Positive or NonZero symbols in it.\n"
    "\n"
    ">>> vx.simplify_auto(x + x).value\n"
    "(x * 2)";
constexpr const char* kStrategyDoc =
    "Report which strategy :func:`simplify_auto` would use for ``expr``.\n\n"
    "The answer (\"fork_join\" or \"level_scheduled\") depends on the number of worker\n"
    "threads as well as on the expression and can differ between machines; a build without\n"
    "the parallel feature answers \"sequential\".\n\n"
    "Returns the str \"fork_join\" or \"level_scheduled\" (a lone symbol is never wide). Raises\n"
    "DepthLimitError as `simplify_auto` does.\n"
    "\n"
    ">>> vx.simplify_strategy(x)\n"
    "'level_scheduled'";

// With Gil::release the whole function runs unlocked, so the functions registered this way return
// their refusals as values and must not call into Python.
const Registrar kSimplify{function<py_simplify, Gil::release>("simplify(expr)", "")};
const Registrar kSimplifyExpanded{
    function<py_simplify_expanded, Gil::release>("simplify_expanded(expr)", kExpandedDoc)};
const Registrar kSimplifyTrig{function<py_simplify_trig, Gil::release>("simplify_trig(expr)", kTrigDoc)};
const Registrar kSimplifyTrigNormal{function<py_simplify_trig_normal_form, Gil::release>(
    "simplify_trig_normal_form(expr)", kTrigNormalDoc)};
// assumptions=None matches the std::optional parameter, which is empty when the argument is left
// out.
const Registrar kSimplifyLogExp{
    function<py_simplify_log_exp, Gil::release>("simplify_log_exp(expr, assumptions=None)", kLogExpDoc)};
const Registrar kSimplifyWith{function<py_simplify_with, Gil::release>("simplify_with(expr, rules)", kWithDoc)};
const Registrar kCollect{function<py_collect_like_terms, Gil::release>("collect_like_terms(expr)", kCollectDoc)};
const Registrar kPauli{function<py_simplify_pauli, Gil::release>(
    "simplify_pauli(expr)",
    "Simplify with default arithmetic rules plus the Pauli product table on ``sx``, ``sy``, "
    "``sz``.")};
const Registrar kClifford{function<py_simplify_clifford_orthogonal, Gil::release>(
    "simplify_clifford_orthogonal(expr)",
    "Simplify with default rules plus orthogonal Clifford anticommutation on ``cliff_e1``, "
    "``cliff_e2``.")};
// The three parallel functions share py_parallel and differ only in the engine named here. Another
// engine needs the signature Derivation(ExprId, const ExprPool&) to fit the template.
const Registrar kPar{
    function<py_parallel<&simplify::simplify_par>, Gil::release>("simplify_par(expr)", kParDoc)};
const Registrar kRedex{function<py_parallel<&simplify::simplify_redex>, Gil::release>(
    "simplify_redex(expr)", kRedexDoc)};
const Registrar kAuto{
    function<py_parallel<&simplify::simplify_auto>, Gil::release>("simplify_auto(expr)", kAutoDoc)};
// Registered without Gil::release, unlike its neighbours, because gate raises the Python exception
// on the spot and needs the lock for that.
const Registrar kStrategy{
    function<py_simplify_strategy>("simplify_strategy(expr)", kStrategyDoc)};

}  // namespace

}  // namespace vortanix::py
