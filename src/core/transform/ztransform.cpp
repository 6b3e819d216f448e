// The unilateral Z transform and its inverse; see transforms.hpp.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/transform/transform_util.hpp"
#include "core/transform/transforms.hpp"

namespace vortanix::transform {

namespace {

// Maps sequences in n to expressions in z by table and theorem, and back again. Going forward,
// rules() matches the shape of the expression and hands products to product_rules(), which peels
// off one factor, calls rules() on the rest and applies the matching theorem. Going back,
// inverse() first tries direct_lookup() on the whole expression, then splits X/z into partial
// fractions and gives each piece, multiplied by z again, to term(). The methods keep no state of
// their own beyond what Builders holds, and an input outside the tables comes back as an error,
// not as a guess.
struct ZTable : Builders {
  using Builders::Builders;

  // The image z/(z - b) of b^n. With b = 1 it is also the image of the constant sequence 1, which
  // is how rules() uses it.
  ExprId geometric(ExprId b, ExprId z) const { return pool.mul({z, recip(pool.add({z, neg(b)}))}); }

  Result trig_rule(std::string_view name, ExprId u, ExprId n, ExprId z) const {
    if (name != "sin" && name != "cos")
      return std::unexpected(no_rule(fmt::format("{}(...)", name)));
    // The argument is read as w·n + offset. An offset or a zero w is refused, because the two
    // pairs below hold for a pure multiple of n only.
    auto wp = affine_parts(u, n);
    if (!wp)
      return std::unexpected(no_rule(fmt::format("{} of non-affine argument: {}", name, text(u))));
    if (wp->second != zero || wp->first == zero)
      return std::unexpected(
          no_rule(fmt::format("{}(\u03c9 n): argument must be a nonzero multiple of n", name)));
    const ExprId w = wp->first;
    const ExprId cw = pool.func(fn::cos(), {w}), sw = pool.func(fn::sin(), {w});
    // Both images share the denominator z² - 2z·cos w + 1. The numerator is z·sin w for sin and
    // z·(z - cos w) for cos.
    const ExprId a =
        pool.add({pool.pow(z, pool.integer(2)), neg(pool.mul({pool.integer(2), z, cw})), one});
    if (name == "sin") return pool.mul({pool.mul({z, sw}), recip(a)});
    return pool.mul({pool.mul({z, pool.add({z, neg(cw)})}), pool.pow(a, pool.integer(-1))});
  }

  Result rules(ExprId a, ExprId n, ExprId z, std::uint32_t depth) const {
    // Each trip through rules() and product_rules() raises the depth by at least one, so deeply
    // nested input ends in an error instead of exhausting the stack.
    if (depth > kMaxRuleDepth) return std::unexpected(no_rule("recursion depth exceeded"));
    // This test comes before the structural ones, so a whole subexpression without n, such as
    // sin(3), counts as a constant and never reaches trig_rule().
    if (expr::is_free_of(pool, a, n)) return pool.mul({a, geometric(one, z)});
    if (a == n)
      return pool.mul({z, recip(pool.pow(pool.add({z, pool.integer(-1)}), pool.integer(2)))});
    auto none = [&]() -> Result { return std::unexpected(no_rule(text(a))); };
    return visit(
        pool, a,
        [&](const view::Add& sum) -> Result {
          std::vector<ExprId> out;
          // The transform is linear, so a sum maps term by term. One term without a rule fails the
          // whole sum, since a partial image would be wrong.
          for (ExprId t : sum.terms) {
            auto r = rules(t, n, z, depth + 1);
            if (!r) return r;
            out.push_back(*r);
          }
          return pool.add(std::move(out));
        },
        [&](const view::Mul& m) -> Result {
          // Factors free of n are set aside and multiplied back at the end. For 5·n·2^n, c holds 5
          // and product_rules() sees n·2^n.
          auto [c, d] = partition_terms(m.factors, n);
          auto r = product_rules(from_list(d, false), n, z, depth);
          if (!r) return r;
          return c.empty() ? *r : pool.mul({from_list(c, false), *r});
        },
        [&](const view::Pow& p) -> Result {
          const ExprId b = p.base, e = p.exp;
          if (b == n) {
            if (auto k = small_nonneg_integer(e); k && *k == 2)
              return pool.mul({pool.mul({z, pool.add({z, one})}),
                               recip(pool.pow(pool.add({z, pool.integer(-1)}), pool.integer(3)))});
            return std::unexpected(no_rule("n^e (only n and n^2 are tabulated): " + text(a)));
          }
          if (e == n) {
            if (expr::is_free_of(pool, b, n)) return geometric(b, z);
            return std::unexpected(no_rule("base^n with base depending on n: " + text(a)));
          }
          return none();
        },
        [&](const view::Func& f) -> Result {
          if (f.args.size() == 1) return trig_rule(f.head.name(), f.args[0], n, z);
          return none();
        },
        [&](const auto&) { return none(); });
  }

  Result product_rules(ExprId d, ExprId n, ExprId z, std::uint32_t depth) const {
    const std::uint32_t dd = depth + 1;
    std::vector<ExprId> factors = factor_list(d);
    // Scaling is tried before the powers of n: b^n·x[n] has the image X(z/b). For n·2^n the rest
    // is n with image z/(z - 1)², and putting z/2 for z gives (z/2)/(z/2 - 1)², which equals 2z/(z
    // - 2)².
    for (std::size_t k = 0; k < factors.size(); ++k) {
      auto p = pool.as_pow(factors[k]);
      // The exponent must be n itself and the base free of n; other powers are left for the loop
      // below or for rules().
      if (!p || p->second != n || !expr::is_free_of(pool, p->first, n)) continue;
      // The shift z -> z/b divides by the base.
      if (p->first == pool.integer(0))
        return std::unexpected(no_rule("0^n\u00b7x[n]: the scaling z/b has b = 0"));
      auto x = rules(product_except(factors, k), n, z, dd);
      if (!x) return x;
      const ExprId scaled = simp(pool.mul({z, pool.pow(p->first, pool.integer(-1))}));
      return pool.substitute(*x, {{z, scaled}});
    }
    // A factor n^m means m rounds of -z·d/dz on the image of the other factors. One round on z/(z
    // - 1) gives z/(z - 1)², the same image rules() lists for n. Only the first such factor is
    // taken here; the recursion deals with any other.
    for (std::size_t k = 0; k < factors.size(); ++k) {
      std::optional<std::uint64_t> m;
      if (factors[k] == n) m = 1;
      if (auto p = pool.as_pow(factors[k]); p && p->first == n)
        if (auto e = small_nonneg_integer(p->second); e && *e >= 1) m = e;
      if (!m) continue;
      if (*m > kMaxDiffRounds)
        return std::unexpected(no_rule(fmt::format(
            "n^{}\u00b7x[n]: more than {} rounds of \u2212z\u00b7d/dz", *m, kMaxDiffRounds)));
      auto x = rules(product_except(factors, k), n, z, dd);
      if (!x) return x;
      ExprId cur = *x;
      for (std::uint64_t i = 0; i < *m; ++i) {
        // Repeated differentiation can grow the expression quickly, so the budget is polled in
        // each round and the result is simplified before the next one.
        budget::poll();
        auto dv = diff::diff(cur, z, pool);
        if (!dv) return std::unexpected(no_rule("differentiation theorem failed"));
        cur = simp(pool.mul({pool.integer(-1), z, dv->value}));
      }
      return cur;
    }
    // No factor could be peeled off. Passing the same product back to rules() would only return
    // here until the depth limit, so it fails at once; a single factor such as sin(n) does go
    // back.
    if (pool.kind(d) == NodeKind::Mul) return std::unexpected(no_rule(text(d)));
    return rules(d, n, z, dd);
  }

  // --- inverse

  std::optional<std::pair<ExprId, ExprId>> split_pz2_qz(ExprId a, ExprId z) const {
    // Reads a sum as P·z² + Q·z and returns (P, Q): 3z² + 5z gives (3, 5). A term that fits
    // neither power, such as a constant, makes the whole match fail.
    const ExprId z2 = pool.pow(z, pool.integer(2));
    std::vector<ExprId> p, q;
    for (ExprId t : factor_list_add(a)) {
      if (auto c = cofactor(t, z2, z))
        p.push_back(*c);
      else if (auto c1 = cofactor(t, z, z))
        q.push_back(*c1);
      else
        return std::nullopt;
    }
    return std::pair{from_list(p, true), from_list(q, true)};
  }

  // Matches z² + b·z + c and returns (b, c), so z² - 6z + 25 gives (-6, 25). A second z² term is
  // refused rather than added to the first, and the leading coefficient must simplify to 1.
  std::optional<std::pair<ExprId, ExprId>> monic_quadratic(ExprId d, ExprId z) const {
    const ExprId z2 = pool.pow(z, pool.integer(2));
    std::vector<ExprId> b, c;
    std::optional<ExprId> lead;
    for (ExprId t : factor_list_add(d)) {
      if (expr::is_free_of(pool, t, z)) {
        c.push_back(t);
      } else if (auto l = cofactor(t, z2, z)) {
        if (lead) return std::nullopt;
        lead = *l;
      } else if (auto k = cofactor(t, z, z)) {
        b.push_back(*k);
      } else {
        return std::nullopt;
      }
    }
    if (!lead || simp(*lead) != one) return std::nullopt;
    return std::pair{from_list(b, true), from_list(c, true)};
  }

  // Removes one factor equal to f1 and one equal to f2, compared after simplification, and returns
  // what is left if it is free of z. For 3·z·sin(w) with the pair z and sin(w) that is 3; an extra
  // z makes it fail.
  std::optional<ExprId> coefficient_of_pair(ExprId a, ExprId f1, ExprId f2, ExprId z) const {
    std::vector<ExprId> factors = factor_list(a);
    for (ExprId key : {simp(f1), simp(f2)}) {
      bool found = false;
      for (std::size_t i = 0; i < factors.size(); ++i)
        if (simp(factors[i]) == key) {
          factors.erase(factors.begin() + static_cast<std::ptrdiff_t>(i));
          found = true;
          break;
        }
      if (!found) return std::nullopt;
    }
    const ExprId rest = from_list(factors, false);
    if (!expr::is_free_of(pool, rest, z)) return std::nullopt;
    return rest;
  }

  // Recognises the sin and cos images with a symbolic w. They need this path because their
  // discriminant, 4·cos²w - 4, is in general no rational literal, which term() insists on.
  std::optional<ExprId> direct_lookup(ExprId x, ExprId z, ExprId n) const {
    std::optional<ExprId> base;
    std::vector<ExprId> others;
    for (ExprId f : factor_list(x)) {
      auto p = pool.as_pow(f);
      // Only the first factor with exponent -1 becomes the denominator. The rest form the
      // numerator, which must then match one of the patterns below.
      if (p && p->second == pool.integer(-1) && !base)
        base = p->first;
      else
        others.push_back(f);
    }
    if (!base) return std::nullopt;
    const ExprId a = from_list(others, false);
    auto bc = monic_quadratic(*base, z);
    if (!bc || bc->second != one) return std::nullopt;
    // In z² + b·z + 1, -b/2 has to be literally cos(w), for w is read from that call's argument.
    const ExprId kappa = simp(pool.mul({neg(bc->first), pool.rational(1, 2)}));
    auto kv = pool.func_view(kappa);
    if (!kv || kv->head != fn::cos() || kv->args.size() != 1) return std::nullopt;
    const ExprId w = kv->args[0];
    const ExprId wn = pool.mul({w, n});
    std::optional<ExprId> k;
    std::string_view name;
    if ((k = coefficient_of_pair(a, z, pool.func(fn::sin(), {w}), z))) {
      name = "sin";
    } else if ((k = coefficient_of_pair(a, z, simp(pool.add({z, neg(pool.func(fn::cos(), {w}))})),
                                        z))) {
      name = "cos";
    } else if (auto pq = split_pz2_qz(a, z);
               pq &&
               simp(pool.mul({neg(pq->first), pool.func(fn::cos(), {w})})) == simp(pq->second)) {
      name = "cos";
      k = pq->first;
    } else {
      return std::nullopt;
    }
    const ExprId f = pool.func(name, {wn});
    return *k == one ? f : pool.mul({*k, f});
  }

  // Inverts one partial fraction that already carries its factor z. The denominator's degree picks
  // the case: an irreducible quadratic gives a damped or growing oscillation, a linear pole gives
  // p^n or n·p^n.
  Result term(ExprId u, ExprId z, ExprId n) const {
    auto split = split_pole(u);
    if (!split) return std::unexpected(cannot_invert(text(u)));
    if (!split->base)
      return std::unexpected(cannot_invert(fmt::format(
          "constant term {} (Kronecker delta \u03b4[n] \u2014 no discrete-impulse primitive)",
          text(u))));
    const std::uint64_t k = split->order;
    const ExprId big_d = *split->base, a = from_list(split->num, false);
    auto deg = polynomial_degree(big_d, z);
    if (deg && *deg == 2) {
      if (k != 1)
        return std::unexpected(cannot_invert(fmt::format(
            "repeated complex-conjugate pole of order {} (only k = 1 is tabulated)", k)));
      auto bc = monic_quadratic(big_d, z);
      if (!bc)
        return std::unexpected(
            cannot_invert("non-monic / non-quadratic denominator: " + text(big_d)));
      const auto [b, c] = *bc;
      const ExprId disc =
          simp(pool.add({pool.pow(b, pool.integer(2)), neg(pool.mul({pool.integer(4), c}))}));
      auto dq = pool.as_rational(disc);
      if (!dq)
        return std::unexpected(
            cannot_invert("quadratic denominator with non-literal discriminant: " + text(big_d)));
      // For real b, a negative discriminant means b² < 4c. Then c is positive, r is real and
      // |kappa| < 1, so sigma is not zero when big_k divides by it.
      if (dq->sign() >= 0)
        return std::unexpected(cannot_invert(
            "real-root quadratic denominator (discriminant \u2265 0): " + text(big_d)));
      auto pq = split_pz2_qz(a, z);
      if (!pq)
        return std::unexpected(cannot_invert(
            "complex-pole numerator not of the form P\u00b7z\u00b2 + Q\u00b7z: " + text(a)));
      const auto [p, q] = *pq;
      // With r = sqrt(c), kappa and sigma are the cosine and sine of the pole's angle. For (z² +
      // z)/(z² - 6z + 25), r = 5, kappa = 3/5, sigma = 4/5 and big_k = (1 + 3)/4 = 1, giving
      // 5^n·(cos θn + sin θn).
      const ExprId r = simp(pool.func(fn::sqrt(), {c}));
      const ExprId kappa =
          simp(pool.mul({neg(b), pool.pow(pool.mul({pool.integer(2), r}), pool.integer(-1))}));
      const ExprId sigma =
          simp(pool.func(fn::sqrt(), {pool.add({one, neg(pool.pow(kappa, pool.integer(2)))})}));
      const ExprId theta_n = simp(pool.mul({pool.func("acos", {kappa}), n}));
      const ExprId big_k = simp(pool.mul({pool.add({q, pool.mul({p, pool.mul({r, kappa})})}),
                                          pool.pow(pool.mul({r, sigma}), pool.integer(-1))}));
      return simp(pool.mul(
          {pool.pow(r, n), pool.add({pool.mul({p, pool.func(fn::cos(), {theta_n})}),
                                     pool.mul({big_k, pool.func(fn::sin(), {theta_n})})})}));
    }
    // The numerator c·z^p.
    std::vector<ExprId> cs;
    std::uint64_t power = 0;
    bool ok = true;
    for (ExprId f : factor_list(a)) {
      if (f == z) {
        ++power;
      } else if (auto pw = pool.as_pow(f); pw && pw->first == z) {
        auto e = small_nonneg_integer(pw->second);
        if (!e)
          ok = false;
        else
          power += *e;
      } else if (expr::is_free_of(pool, f, z)) {
        cs.push_back(f);
      } else {
        ok = false;
      }
    }
    if (!ok)
      return std::unexpected(
          cannot_invert("linear-pole numerator not of the form A\u00b7z^p: " + text(a)));
    // Exactly one z must remain in the numerator, because the linear pairs used below are A·z/(z -
    // p) and A·z/(z - p)².
    if (power != 1)
      return std::unexpected(cannot_invert(
          fmt::format("numerator power of z ({}) not in the table (expected A\u00b7z)", power)));
    const ExprId c = from_list(cs, false);
    if (!deg) return std::unexpected(cannot_invert(text(big_d)));
    if (*deg != 1)
      return std::unexpected(cannot_invert(
          fmt::format("denominator factor of degree {} (only linear poles are tabulated): {}", *deg,
                      text(big_d))));
    auto ab = affine_parts(big_d, z);
    if (!ab) return std::unexpected(cannot_invert(text(big_d)));
    if (ab->first != one) return std::unexpected(cannot_invert("non-monic linear denominator"));
    // The denominator z + s has its pole at -s, so z - 2 gives 2.
    const ExprId pole = simp(neg(ab->second));
    if (k == 1) {
      if (pole == zero)
        return std::unexpected(cannot_invert(
            "A\u00b7z/z term reduces to a Kronecker delta (no discrete-impulse primitive)"));
      if (pole == one) return c;
      return pool.mul({c, pool.pow(pole, n)});
    }
    if (k == 2) {
      if (pole == zero)
        return std::unexpected(
            cannot_invert("A\u00b7z/z\u00b2 term has no causal-sequence inverse in the table"));
      // A·z/(z - p)² inverts to (A/p)·n·p^n. For 3z/(z - 2)² this is (3/2)·n·2^n, which is 3 at n
      // = 1. The division by p is why a zero pole is refused first.
      return pool.mul(
          {simp(pool.mul({c, pool.pow(pole, pool.integer(-1))})), n, pool.pow(pole, n)});
    }
    return std::unexpected(cannot_invert(
        fmt::format("repeated linear pole of order {} (only k = 1, 2 are tabulated)", k)));
  }

  Result inverse(ExprId x, ExprId z, ExprId n) const {
    if (auto d = direct_lookup(x, z, n)) return *d;
    // Dividing by z first leaves a z to put back on every fraction, as the table pairs require.
    // For z/((z - 1)(z - 2)), X/z splits into 1/(z - 2) - 1/(z - 1), and the pieces times z give
    // 2^n - 1.
    const ExprId y = simp(pool.mul({x, pool.pow(z, pool.integer(-1))}));
    return sum_of_partial_fraction_images(
        y, z, [&](ExprId t) { return term(simp(pool.mul({t, z})), z, n); });
  }
};

}  // namespace

Result z_transform(const ExprPool& pool, ExprId a, ExprId n, ExprId z) {
  // The index and the transform variable must differ, or tests such as "free of n" would also
  // catch the z that the rules bring in.
  if (n == z) return std::unexpected(TransformError{TransformError::Kind::SameVariables, {}});
  const ZTable zt(pool);
  auto r = zt.rules(a, n, z, 0);
  if (!r) return r;
  // The rules mostly build raw products and powers, so the finished image is simplified once here.
  return zt.simp(*r);
}

// The variables come in the opposite order to z_transform(): z first, then n.
Result inverse_z_transform(const ExprPool& pool, ExprId big_x, ExprId z, ExprId n) {
  if (n == z) return std::unexpected(TransformError{TransformError::Kind::SameVariables, {}});
  return ZTable(pool).inverse(big_x, z, n);
}

}  // namespace vortanix::transform
