// By-parts (u, dv) pairs ranked by the LIATE rule, and the structural tests
// the by-parts rewriters share.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <expected>
#include <span>
#include <string_view>

#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::by_parts {

// Ranks the ways to write an integrand as u times dv, and supplies tree tests that the rewriters
// also use. candidate_pairs sorts a product's factors with is_constant_in, joins each dv with
// product_of and orders the pairs by the class liate_class gives u. liate_class recurses through
// sums, products, powers and square roots, skipping operands free of x. No results are kept
// between calls.
bool is_trig_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "sin", "cos", "tan", "sec", "csc", "cot", "sinh", "cosh", "tanh", "coth"};
  return std::ranges::find(kNames, name) != kNames.end();
}

// Symbols other than x and numeric leaves are constant by themselves; sums, products, powers and
// calls need every operand constant. A node kind not listed here counts as depending on x.
bool is_constant_in(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return false;
  auto all = [&](std::span<const ExprId> xs) {
    return std::ranges::all_of(xs, [&](ExprId c) { return is_constant_in(c, x, pool); });
  };
  return visit(
      pool, e, [](const view::Symbol&) { return true; }, [](const view::Integer&) { return true; },
      [](const view::Rational&) { return true; }, [](const view::Float&) { return true; },
      [&](const view::Add& a) { return all(a.terms); },
      [&](const view::Mul& m) { return all(m.factors); },
      [&](const view::Pow& p) { return all(std::array{p.base, p.exp}); },
      [&](const view::Func& f) { return all(f.args); }, [](const auto&) { return false; });
}

bool contains_subterm(ExprId e, ExprId t, const ExprPool& pool) {
  return e == t || walk::occurs_in(pool, e, t);
}

// Only integer exponents are measured; a fractional or symbolic one passes, though its subterms
// are still walked. The bound is inclusive: with limit 8, x^8 and x^-8 pass and x^9 fails.
bool small_powers(ExprId e, const ExprPool& pool, std::uint64_t limit) {
  // The walk stops at the first power too large.
  struct TooLarge {};
  using Step = std::expected<void, TooLarge>;
  auto expand = [&](ExprId t, std::vector<ExprId>& kids) -> Step {
    if (auto pw = pool.as_pow(t)) {
      if (const BigInt* n = pool.integer_view(pw->second); n != nullptr) {
        if (!n->fits_i64()) return std::unexpected(TooLarge{});
        // |v| as unsigned: also right for the most negative value.
        const std::int64_t v = n->to_i64();
        const std::uint64_t mag =
            v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        if (mag > limit) return std::unexpected(TooLarge{});
      }
    }
    for (ExprId c : pool.operands(t)) kids.push_back(c);
    return {};
  };
  walk::Memo<char> seen;
  return walk::post_order(e, seen, [] {}, expand, [](ExprId) { return char{}; }).has_value();
}

// An empty list gives 1, the empty product, and a single factor comes back bare, so no product
// with fewer than two operands is requested.
ExprId product_of(std::vector<ExprId> factors, const ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool) {
  using L = LiateClass;
  if (is_constant_in(e, x, pool)) return L::Algebraic;
  // The lowest class among the operands that depend on x.
  auto lowest = [&](std::span<const ExprId> xs) {
    L best = L::Algebraic;
    // The starting Algebraic is a placeholder. This flag lets the first operand that depends on x
    // replace it even when its class compares higher; otherwise such an operand would be reported
    // as Algebraic.
    bool any = false;
    for (ExprId c : xs) {
      if (is_constant_in(c, x, pool)) continue;
      const L k = liate_class(c, x, pool);
      if (!any || k < best) best = k;
      any = true;
    }
    return best;
  };
  return visit(
      pool, e, [](const view::Symbol&) { return L::Algebraic; },
      [](const view::Integer&) { return L::Algebraic; },
      [](const view::Rational&) { return L::Algebraic; },
      [](const view::Float&) { return L::Algebraic; },
      [&](const view::Add& a) { return lowest(a.terms); },
      [&](const view::Mul& m) { return lowest(m.factors); },
      [&](const view::Pow& p) {
        // 2^x is Exponential, while x^x has a base that depends on x and takes the class of that
        // base, Algebraic. log(x)^2 is Logarithmic by the same route.
        if (is_constant_in(p.base, x, pool) && !is_constant_in(p.exp, x, pool))
          return L::Exponential;
        return liate_class(p.base, x, pool);
      },
      [&](const view::Func& fn) {
        const std::string_view n = fn.head.name();
        static constexpr std::array<std::string_view, 9> kInverse = {
            "atan", "asin", "acos", "acot", "asec", "acsc", "asinh", "acosh", "atanh"};
        if (n == "log") return L::Logarithmic;
        if (n == "exp") return L::Exponential;
        if (std::ranges::find(kInverse, n) != kInverse.end()) return L::InverseTrig;
        if (is_trig_name(n)) return L::Trigonometric;
        // A root is ranked by what is under it: sqrt(log(x)) is Logarithmic.
        if (n == "sqrt") {
          for (ExprId a : fn.args)
            if (!is_constant_in(a, x, pool)) return liate_class(a, x, pool);
          return L::Algebraic;
        }
        return L::Other;
      },
      [](const auto&) { return L::Other; });
}

std::vector<ByPartsCandidate> candidate_pairs(ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId one = pool.integer(1);
  std::vector<ByPartsCandidate> out;
  if (auto m = pool.as_mul(f)) {
    std::vector<ExprId> dep, cst;
    for (ExprId t : *m) (is_constant_in(t, x, pool) ? cst : dep).push_back(t);
    // For 3·x·exp(x), dep is {x, exp(x)} and cst is {3}, which gives (x, 3·exp(x)) and (exp(x),
    // 3·x). With one dependent factor, as in 3·log(x), no pair is made here and the whole
    // integrand becomes u with dv = 1.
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
  // The sort is stable, so factors of equal class stay in the order the product lists them.
  std::ranges::stable_sort(out, [](const ByPartsCandidate& a, const ByPartsCandidate& b) {
    return std::pair{a.liate, a.whole_integrand} < std::pair{b.liate, b.whole_integrand};
  });
  return out;
}

}  // namespace vortanix::by_parts
