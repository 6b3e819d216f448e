// By-parts (u, dv) pairs ranked by the LIATE rule, and the structural tests
// the by-parts rewriters share.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::by_parts {

bool is_trig_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "sin", "cos", "tan", "sec", "csc", "cot", "sinh", "cosh", "tanh", "coth"};
  return std::ranges::find(kNames, name) != kNames.end();
}

bool is_constant_in(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return false;
  switch (pool.kind(e)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return true;
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow:
    case NodeKind::Func:
      for (ExprId c : pool.operands(e))
        if (!is_constant_in(c, x, pool)) return false;
      return true;
    default: return false;
  }
}

bool contains_subterm(ExprId e, ExprId t, const ExprPool& pool) {
  return e == t || walk::occurs_in(pool, e, t);
}

bool small_powers(ExprId e, const ExprPool& pool, std::uint64_t limit) {
  std::vector<ExprId> stack{e};
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (!seen.insert(t).second) continue;
    if (auto pw = pool.as_pow(t)) {
      if (const BigInt* n = pool.integer_view(pw->second); n != nullptr) {
        if (!n->fits_i64()) return false;
        // |v| as unsigned: also right for the most negative value.
        const std::int64_t v = n->to_i64();
        const std::uint64_t mag =
            v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        if (mag > limit) return false;
      }
    }
    for (ExprId c : pool.operands(t)) stack.push_back(c);
  }
  return true;
}

ExprId product_of(std::vector<ExprId> factors, const ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool) {
  using L = LiateClass;
  if (is_constant_in(e, x, pool)) return L::Algebraic;
  switch (pool.kind(e)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return L::Algebraic;
    case NodeKind::Add:
    case NodeKind::Mul: {
      L best = L::Algebraic;
      bool any = false;
      for (ExprId c : pool.operands(e)) {
        if (is_constant_in(c, x, pool)) continue;
        const L k = liate_class(c, x, pool);
        if (!any || k < best) best = k;
        any = true;
      }
      return best;
    }
    case NodeKind::Pow: {
      const auto [b, g] = *pool.as_pow(e);
      if (is_constant_in(b, x, pool) && !is_constant_in(g, x, pool)) return L::Exponential;
      return liate_class(b, x, pool);
    }
    case NodeKind::Func: {
      auto fn = pool.func_view(e);
      const std::string_view n = fn->head.name();
      static constexpr std::array<std::string_view, 9> kInverse = {
          "atan", "asin", "acos", "acot", "asec", "acsc", "asinh", "acosh", "atanh"};
      if (n == "log") return L::Logarithmic;
      if (n == "exp") return L::Exponential;
      if (std::ranges::find(kInverse, n) != kInverse.end()) return L::InverseTrig;
      if (is_trig_name(n)) return L::Trigonometric;
      if (n == "sqrt") {
        for (ExprId a : fn->args)
          if (!is_constant_in(a, x, pool)) return liate_class(a, x, pool);
        return L::Algebraic;
      }
      return L::Other;
    }
    default: return L::Other;
  }
}

std::vector<ByPartsCandidate> candidate_pairs(ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId one = pool.integer(1);
  std::vector<ByPartsCandidate> out;
  if (auto m = pool.as_mul(f)) {
    std::vector<ExprId> dep, cst;
    for (ExprId t : *m) (is_constant_in(t, x, pool) ? cst : dep).push_back(t);
    if (dep.size() >= 2) {
      for (std::size_t i = 0; i < dep.size(); ++i) {
        std::vector<ExprId> rest = cst;
        for (std::size_t j = 0; j < dep.size(); ++j)
          if (j != i) rest.push_back(dep[j]);
        out.push_back({dep[i], product_of(std::move(rest), pool), liate_class(dep[i], x, pool),
                       false});
      }
    }
  }
  if (out.empty()) out.push_back({f, one, liate_class(f, x, pool), true});
  std::ranges::stable_sort(out, [](const ByPartsCandidate& a, const ByPartsCandidate& b) {
    return std::pair{a.liate, a.whole_integrand} < std::pair{b.liate, b.whole_integrand};
  });
  return out;
}

}  // namespace vortanix::by_parts
