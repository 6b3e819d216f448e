// The Laplace transform and its inverse; see transforms.hpp.
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"
#include "core/transform/transform_util.hpp"
#include "core/transform/transforms.hpp"

namespace vortanix::transform {

namespace {

// The forward direction and the inverse share one pool and keep no state between calls. rules
// picks a case by node kind and hands products to product, which strips one factor and sends the
// remainder back to rules. inverse peels delays and constants before pole_table converts single
// partial fraction terms.
struct Laplace : Builders {
  using Builders::Builders;

  // A shift is refused when it reads as a negative rational; a symbolic shift passes, so the
  // result then holds on the assumption that it is not negative.
  std::expected<void, TransformError> check_shift(ExprId a) const {
    if (auto q = pool.as_rational(a); q && q->sign() < 0)
      return std::unexpected(no_rule(
          fmt::format("shift a = {} must be \u2265 0 for unilateral Heaviside/Dirac", text(a))));
    return {};
  }

  // a² without squaring a square root.
  ExprId square(ExprId a) const {
    if (auto p = pool.as_pow(a); p && p->second == pool.rational(1, 2)) return p->first;
    return simp(pool.pow(a, pool.integer(2)));
  }

  Result function_rule(std::string_view name, ExprId arg, ExprId t, ExprId s) const {
    auto ab = affine_parts(arg, t);
    const ExprId s2 = pool.pow(s, pool.integer(2));
    if (name == "exp") {
      if (!ab)
        return std::unexpected(no_rule(fmt::format("exp of non-affine argument: {}", text(arg))));
      if (ab->second != zero)
        return std::unexpected(no_rule("exp(a t + b): nonzero constant offset"));
      return recip(pool.add({s, neg(ab->first)}));
    }
    if (name == "sin" || name == "cos" || name == "sinh" || name == "cosh") {
      if (!ab)
        return std::unexpected(
            no_rule(fmt::format("{} of non-affine argument: {}", name, text(arg))));
      if (ab->second != zero || ab->first == zero)
        return std::unexpected(
            no_rule(fmt::format("{}(b t): argument must be a nonzero multiple of t", name)));
      const ExprId a = ab->first, a2 = square(a);
      // The hyperbolic pair differs in the sign of a²: sin(3t) gives 3/(s² + 9) and cosh(3t) gives
      // s/(s² − 9).
      const bool hyp = name == "sinh" || name == "cosh";
      const ExprId den = recip(pool.add({s2, hyp ? neg(a2) : a2}));
      return pool.mul({name == "sin" || name == "sinh" ? a : s, den});
    }
    if (name == "heaviside" || name == "diracdelta") {
      if (!ab)
        return std::unexpected(
            no_rule(fmt::format("{} of non-affine argument: {}", name, text(arg))));
      if (ab->first != one)
        return std::unexpected(
            no_rule(fmt::format("{}(c\u00b7t \u2212 a): coefficient of t must be 1", name)));
      // heaviside(t − 2) has the offset −2, hence the shift 2: the step gives e^(−2s)/s and
      // diracdelta(t − 2) gives e^(−2s) alone.
      const ExprId shift = simp(neg(ab->second));
      if (auto c = check_shift(shift); !c) return std::unexpected(c.error());
      const ExprId e = pool.func(fn::exp(), {simp(neg(pool.mul({shift, s})))});
      return name == "heaviside" ? pool.mul({e, recip(s)}) : e;
    }
    return std::unexpected(no_rule(fmt::format("{}(...)", name)));
  }

  // n! as an Integer node, refused when it would pass the size cap.
  Result factorial_node(std::uint64_t n, ExprId f) const {
    const double bits = n < 2 ? 1.0 : std::lgamma(static_cast<double>(n) + 1.0) / std::log(2.0);
    const std::uint64_t cap = budget::kDefaultSizeCap;
    // The comparison as doubles comes first because a huge n can give a bit count that no 64-bit
    // integer holds, and casting such a value is undefined.
    if (bits > static_cast<double>(cap) || !budget::check_size(static_cast<std::uint64_t>(bits)))
      return std::unexpected(no_rule(fmt::format(
          "{}: {}! would exceed the size cap of 2^26 bits (or the active budget's)", text(f), n)));
    BigInt acc(1);
    for (std::uint64_t k = 2; k <= n; ++k) {
      acc *= BigInt(k);
      if (k % 1024 == 0) budget::poll();
    }
    return pool.integer_big(std::move(acc));
  }

  Result rules(ExprId f, ExprId t, ExprId s, std::uint32_t depth) const {
    // Nested sums and factors stripped by product each add one to depth; 32 is still accepted and
    // 33 is refused.
    if (depth > kMaxRuleDepth) return std::unexpected(no_rule("recursion depth exceeded"));
    // This comes before the dispatch so that the later cases can rely on f containing t.
    if (expr::is_free_of(pool, f, t)) return pool.mul({f, recip(s)});
    if (f == t) return recip(pool.pow(s, pool.integer(2)));
    auto none = [&]() -> Result { return std::unexpected(no_rule(text(f))); };
    return visit(
        pool, f,
        [&](const view::Add& sum) -> Result {
          std::vector<ExprId> out;
          for (ExprId term : sum.terms) {
            auto r = rules(term, t, s, depth + 1);
            if (!r) return r;
            out.push_back(*r);
          }
          return pool.add(std::move(out));
        },
        [&](const view::Mul& m) -> Result {
          auto [c, d] = partition_terms(m.factors, t);
          auto r = product(from_list(d, false), t, s, depth);
          if (!r) return r;
          return c.empty() ? *r : pool.mul({from_list(c, false), *r});
        },
        [&](const view::Pow& p) -> Result {
          if (p.base == t) {
            auto n = small_nonneg_integer(p.exp);
            if (!n)
              return std::unexpected(
                  no_rule(fmt::format("t^e with non-integer exponent: {}", text(f))));
            auto fact = factorial_node(*n, f);
            if (!fact) return fact;
            return pool.mul({*fact, recip(pool.pow(s, pool.integer_big(BigInt(*n) + BigInt(1))))});
          }
          return none();
        },
        [&](const view::Func& fv) -> Result {
          if (fv.args.size() == 1) return function_rule(fv.head.name(), fv.args[0], t, s);
          return none();
        },
        [&](const auto&) { return none(); });
  }

  // Tries one property at a time in a fixed order: an exp factor shifts s, a heaviside factor
  // delays t, and a power of t differentiates in s. The first factor that fits is removed and the
  // remainder transformed, so further factors are dealt with in the nested calls.
  Result product(ExprId g, ExprId t, ExprId s, std::uint32_t depth) const {
    std::vector<ExprId> factors = factor_list(g);
    const std::uint32_t d = depth + 1;
    for (std::size_t k = 0; k < factors.size(); ++k) {
      auto fv = pool.func_view(factors[k]);
      if (!fv || fv->head != fn::exp() || fv->args.size() != 1) continue;
      auto ab = affine_parts(fv->args[0], t);
      // An exp factor of another shape is skipped, not refused, which leaves the later loops free
      // to strip a different factor.
      if (!ab || ab->second != zero || ab->first == zero) continue;
      auto big_f = rules(product_except(factors, k), t, s, d);
      if (!big_f) return big_f;
      // Multiplying by e^(at) replaces s with s − a. For e^(2t)·t the remainder t gives s^(−2),
      // and the result is (s − 2)^(−2).
      return pool.substitute(*big_f, {{s, simp(pool.add({s, neg(ab->first)}))}});
    }
    for (std::size_t k = 0; k < factors.size(); ++k) {
      auto fv = pool.func_view(factors[k]);
      if (!fv || fv->head.name() != "heaviside" || fv->args.size() != 1) continue;
      auto ab = affine_parts(fv->args[0], t);
      if (!ab || ab->first != one) continue;
      const ExprId shift = simp(neg(ab->second));
      if (auto c = check_shift(shift); !c) return std::unexpected(c.error());
      const ExprId e = pool.func(fn::exp(), {simp(neg(pool.mul({shift, s})))});
      const ExprId rest = product_except(factors, k);
      if (rest == one) return pool.mul({e, recip(s)});
      // The delay rule needs the remainder in time measured from the step, so t becomes t + a. For
      // heaviside(t − 2)·t that is t + 2, giving e^(−2s)·(1/s² + 2/s). Simplifying first lets an
      // argument such as (t + 2) − 2 fold back to t, since function_rule wants a zero offset for
      // sin and exp.
      const ExprId moved = simp(pool.substitute(rest, {{t, simp(pool.add({t, shift}))}}));
      auto big_f = rules(moved, t, s, d);
      if (!big_f) return big_f;
      return pool.mul({e, *big_f});
    }
    for (std::size_t k = 0; k < factors.size(); ++k) {
      std::optional<std::uint64_t> n;
      if (factors[k] == t) n = 1;
      if (auto p = pool.as_pow(factors[k]); p && p->first == t)
        if (auto m = small_nonneg_integer(p->second); m && *m >= 1) n = m;
      if (!n) continue;
      if (*n > kMaxDiffRounds)
        return std::unexpected(no_rule(
            fmt::format("t^{}\u00b7f(t): more than {} differentiations in s", *n, kMaxDiffRounds)));
      auto big_f = rules(product_except(factors, k), t, s, d);
      if (!big_f) return big_f;
      ExprId cur = *big_f;
      // t^n·f(t) maps to (−1)^n times the n-th derivative of F. For t·sin(3t), F = 3/(s² + 9), one
      // round gives −6s/(s² + 9)², and the sign turns it into 6s/(s² + 9)².
      for (std::uint64_t i = 0; i < *n; ++i) {
        budget::poll();
        auto dv = diff::diff(cur, s, pool);
        if (!dv) return std::unexpected(no_rule("frequency-diff failed"));
        cur = dv->value;
      }
      return pool.mul({pool.integer(*n % 2 == 1 ? -1 : 1), cur});
    }
    // A product that no loop could reduce stops here; sent back to rules it would return unchanged
    // until the depth limit. A single factor does go back, to be matched by its own kind.
    if (pool.kind(g) == NodeKind::Mul) return std::unexpected(no_rule(text(g)));
    return rules(g, t, s, d);
  }

  // --- inverse

  Result pole_table(ExprId term, ExprId s, ExprId t) const {
    // The term is read as N/D^m. No split means two different denominator bases, and an unset base
    // means there is no pole to look up.
    auto split = split_pole(term);
    if (!split) return std::unexpected(cannot_invert(text(term)));
    if (!split->base)
      return std::unexpected(cannot_invert(fmt::format(
          "polynomial part {} (\u03b4 / derivatives of \u03b4 \u2014 improper rational)",
          text(term))));
    const std::uint64_t m = split->order;
    const ExprId big_d = *split->base, big_n = from_list(split->num, false);
    const std::optional<std::uint64_t> deg = polynomial_degree(big_d, s);
    if (!deg || (*deg != 1 && *deg != 2))
      return std::unexpected(
          cannot_invert(fmt::format("denominator factor of degree > 2: {}", text(big_d))));
    if (*deg == 1) {
      if (!expr::is_free_of(pool, big_n, s))
        return std::unexpected(
            cannot_invert(fmt::format("linear-pole numerator depends on s: {}", text(big_n))));
      auto ab = affine_parts(big_d, s);
      if (!ab) return std::unexpected(cannot_invert(text(big_d)));
      if (ab->first != one) return std::unexpected(cannot_invert("non-monic linear denominator"));
      // c/(s − r)^m becomes c·t^(m−1)·e^(rt)/(m−1)!. For 5/(s + 2)³ the pole is −2 and the result
      // is 5·t²·e^(−2t)/2!.
      const ExprId pole = simp(neg(ab->second));
      std::vector<ExprId> out{big_n, pool.func(fn::exp(), {pool.mul({pole, t})})};
      if (m > 1) {
        auto fact = factorial_node(m - 1, term);
        // The factorial's refusal is rewrapped so that the inverse reports CannotInvert and not
        // NoRule.
        if (!fact) return std::unexpected(cannot_invert(fact.error().reason));
        out.push_back(pool.pow(t, pool.integer_big(BigInt(m - 1))));
        out.push_back(pool.pow(*fact, pool.integer(-1)));
      }
      return pool.mul(std::move(out));
    }
    if (m > 2)
      return std::unexpected(
          cannot_invert("repeated irreducible quadratic pole (n \u2265 3) not in table"));
    ExprId lead = zero, p = zero;
    std::vector<ExprId> q;
    // Reads D as s² + p·s + q. For s² + 4s + 13, lead is 1, p is 4 and q holds 13; a missing
    // linear term leaves p at zero.
    for (ExprId mono : factor_list_add(big_d)) {
      auto dg = monomial_degree(mono, s);
      std::optional<ExprId> c;
      if (dg && *dg == 0) {
        q.push_back(mono);
        continue;
      }
      if (dg && (*dg == 1 || *dg == 2)) c = monomial_coefficient(mono, s, *dg);
      if (!c) return std::unexpected(cannot_invert(text(big_d)));
      (*dg == 1 ? p : lead) = *c;
    }
    if (lead != one) return std::unexpected(cannot_invert("non-monic quadratic denominator"));
    const ExprId qs = from_list(q, true);
    // Completing the square turns D into (s − alpha)² + w2. With p = 4 and q = 13, alpha is −2 and
    // w2 is 13 − 16/4 = 9.
    const ExprId alpha = simp(pool.mul({neg(p), pool.rational(1, 2)}));
    ExprId w2 =
        simp(pool.add({qs, neg(pool.mul({pool.pow(p, pool.integer(2)), pool.rational(1, 4)}))}));
    bool hyperbolic = false;
    // The sign can be read only from a numeric w2; a symbolic one stays with sin and cos. Zero is
    // refused because the formulas below divide by w. For s² − 4, w2 is −4, so it is negated to 4
    // and w becomes 2 with sinh and cosh.
    if (auto r = pool.as_rational(w2)) {
      if (r->is_zero())
        return std::unexpected(cannot_invert("degenerate quadratic pole (\u03c9\u00b2 = 0)"));
      if (r->sign() < 0) {
        hyperbolic = true;
        w2 = simp(neg(w2));
      }
    }
    const ExprId w =
        simp(pool.func(fn::sqrt(), {w2}));  // the simplifier takes square roots of sqrt
    auto ab = affine_parts(big_n, s);
    if (!ab) return std::unexpected(cannot_invert(text(big_n)));
    const auto [a, b] = *ab;
    const ExprId wt = pool.mul({w, t});
    const ExprId e = pool.func(fn::exp(), {pool.mul({alpha, t})});
    const ExprId sn = pool.func(hyperbolic ? "sinh" : "sin", {wt});
    const ExprId cs = pool.func(hyperbolic ? "cosh" : "cos", {wt});
    if (m == 1) {
      // Rewrites a·s + b as a·(s − alpha) + k, one part for the cosine and one for the sine. (s +
      // 5)/(s² + 4s + 13) has k = 5 − 2 = 3 and w = 3, giving e^(−2t)·(cos 3t + sin 3t).
      const ExprId k = pool.add({b, pool.mul({a, alpha})});
      return pool.mul({e, pool.add({pool.mul({a, cs}), pool.mul({pool.mul({k, recip(w)}), sn})})});
    }
    // For the squared quadratic, the part with s − alpha gives t·sin(wt)/(2w) and the constant
    // part k2 gives (sin(wt) − wt·cos(wt))/(2w³). In the hyperbolic case the second bracket
    // changes sign, since w² was negated.
    const ExprId k2 = pool.add({pool.mul({a, alpha}), b});
    const ExprId z = hyperbolic ? pool.add({pool.mul({w, t, cs}), neg(sn)})
                                : pool.add({sn, neg(pool.mul({w, t, cs}))});
    return pool.mul(
        {e,
         pool.add({pool.mul({a, t, recip(pool.mul({pool.integer(2), w})), sn}),
                   pool.mul({k2, recip(pool.mul({pool.integer(2), pool.mul({w, w, w})})), z})})});
  }

  // Delays are removed first, then constant factors, and what is left goes to partial fractions.
  // Either removal recurses on a product with fewer factors.
  Result inverse(ExprId big_f, ExprId s, ExprId t) const {
    std::vector<ExprId> factors = factor_list(big_f);
    for (std::size_t k = 0; k < factors.size(); ++k) {
      auto fv = pool.func_view(factors[k]);
      if (!fv || fv->head != fn::exp() || fv->args.size() != 1) continue;
      auto ab = affine_parts(fv->args[0], s);
      if (!ab || ab->second != zero || ab->first == zero) continue;
      const ExprId delay = simp(neg(ab->first));
      // A delay below zero would need f before t = 0: not a causal image.
      if (auto q = pool.as_rational(delay); q && q->sign() < 0)
        return std::unexpected(cannot_invert(
            fmt::format("{}: the delay {} is negative, so the original would start before t = 0",
                        text(big_f), text(delay))));
      auto g = inverse(product_except(factors, k), s, t);
      if (!g) return g;
      // For e^(−2s)/s² the inner inverse is t and the delay is 2, so the result is heaviside(t −
      // 2)·(t − 2). The step keeps it zero before the delay.
      const ExprId p = simp(pool.add({t, neg(delay)}));
      return simp(pool.mul({pool.func("heaviside", {p}), pool.substitute(*g, {{t, p}})}));
    }
    if (pool.kind(big_f) == NodeKind::Mul) {
      auto [c, d] = partition_terms(factors, s);
      // Both lists must be non-empty: with no constant factor the recursion would repeat on the
      // same product without end, and a product free of s goes straight to the partial fraction
      // path.
      if (!c.empty() && !d.empty()) {
        auto g = inverse(from_list(d, false), s, t);
        if (!g) return g;
        return simp(pool.mul({from_list(c, false), *g}));
      }
    }
    return sum_of_partial_fraction_images(big_f, s,
                                          [&](ExprId term) { return pole_table(term, s, t); });
  }
};

}  // namespace

Result laplace_transform(const ExprPool& pool, ExprId f, ExprId t, ExprId s) {
  if (t == s) return std::unexpected(TransformError{TransformError::Kind::SameVariables, {}});
  const Laplace l(pool);
  auto r = l.rules(f, t, s, 0);
  if (!r) return r;
  return l.simp(*r);
}

Result inverse_laplace_transform(const ExprPool& pool, ExprId big_f, ExprId s, ExprId t) {
  if (t == s) return std::unexpected(TransformError{TransformError::Kind::SameVariables, {}});
  // Successful paths of inverse already end in simp, so none is needed here.
  return Laplace(pool).inverse(big_f, s, t);
}

}  // namespace vortanix::transform
