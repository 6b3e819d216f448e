// x = exp(u) for functions of log(x) and powers of x.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <unordered_map>
#include <vector>

#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- functions of log(x) and powers of x: x = exp(u) turns f(x) dx into
// f(exp(u))·exp(u) du.
bool log_substitution_applies(ExprId e, ExprId x, const ExprPool& pool, bool& has_log) {
  if (free_of(e, x, pool) || e == x) return true;
  // Only log of x itself sets the flag. A log of something else, such as log(2·x), may pass
  // through the function branch below but does not by itself justify the substitution.
  if (auto u = unary(pool, e); u && u->first == "log" && u->second == x) {
    has_log = true;
    return true;
  }
  // x^p needs an x-free p, so that it turns into exp(p·u) with an exponent linear in u; x^x is
  // refused.
  if (auto p = pool.as_pow(e); p && p->first == x) return free_of(p->second, x, pool);
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e) || pool.func_view(e)) {
    for (ExprId c : pool.operands(e))
      if (!log_substitution_applies(c, x, pool, has_log)) return false;
    return true;
  }
  return false;
}

// The exp factors of a product as one: exp(a)·exp(b)^k = exp(a + k·b), so
// that the kernels of the special-function rules show.
std::optional<ExprId> merge_exponentials(const ExprPool& pool, ExprId e) {
  // Returns nothing when there is nothing to merge, which leaves the node to the ordinary rebuild.
  if (!pool.as_mul(e)) return std::nullopt;
  std::vector<ExprId> rest, exponents;
  bool powered = false;
  for (ExprId t : pool.mul_factors(e)) {
    if (auto u = unary(pool, t); u && u->first == "exp") {
      exponents.push_back(u->second);
      continue;
    }
    if (auto p = pool.as_pow(t)) {
      if (auto u = unary(pool, p->first); u && u->first == "exp") {
        exponents.push_back(pool.mul({p->second, u->second}));
        powered = true;
        continue;
      }
    }
    rest.push_back(t);
  }
  // A single plain exp is already in the wanted form, but a single exp(b)^k is still rewritten as
  // exp(k·b).
  if (exponents.size() < 2 && !powered) return std::nullopt;
  // Expanding the sum lets like terms combine: exp(2·u)·exp(u)^3 becomes exp(5·u).
  rest.push_back(pool.func("exp", {simplify::simplify_expanded(pool.add(exponents), pool).value}));
  return rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
}

}  // namespace

// Substitutes x = exp(u), writes the powers of exp(u) as single exponentials, merges them and
// integrates in u. For x^2·log(x) this gives u·exp(2·u)·exp(u), merged to u·exp(3·u). The result
// goes back by u = log(x) and must pass the check against f.
RewriteOutcome log_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                         const ExprPool& pool) {
  bool has_log = false;
  if (!log_substitution_applies(f, x, pool, has_log) || !has_log) return std::nullopt;
  const ExprId u = pool.symbol("__log_u", Domain::Real);
  const ExprId eu = pool.func("exp", {u});
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    // Both rewrites rest on u being real: then log(exp(u)) = u, and exp(u) is positive, so
    // exp(u)^p = exp(p·u) for fractional p too.
    if (auto v = unary(pool, e); v && v->first == "log" && v->second == eu) return u;
    if (auto p = pool.as_pow(e); p && p->first == eu)
      return pool.func("exp", {pool.mul({p->second, u})});
    return std::nullopt;
  };
  // log(x) is replaced before x; in the other order it would first become log(exp(u)) and no
  // longer match this key.
  const ExprId g0 = pool.substitute(f, {{pool.func("log", {x}), u}});
  const ExprId g1 = pool.substitute(g0, {{x, eu}});
  // The extra factor eu is dx/du.
  const ExprId g = rebuild(pool.mul({g1, eu}), u, pool, node, memo);
  if (!free_of(g, x, pool)) return std::nullopt;
  std::unordered_map<ExprId, ExprId> merged;
  auto merge = [&](ExprId e) { return merge_exponentials(pool, e); };
  // Merging follows the simplification, so it sees the product in the form handed to the
  // integrator.
  const ExprId h = rebuild(simplify::simplify(g, pool).value, u, pool, merge, merged);
  auto G = integrate_in(in, h, u, pool);
  if (!G) return std::nullopt;
  const ExprId F =
      simplify::simplify(pool.substitute(*G, {{u, pool.func("log", {x})}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_log_substitution", f, F}}};
}

}  // namespace vortanix::engine::rewrite
