// The Fourier transform (unitary, ordinary frequency) and its inverse; see
// transforms.hpp.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/transform/transform_util.hpp"
#include "core/transform/transforms.hpp"

namespace vortanix::transform {

namespace {

// Rule-based transform F(ξ) = ∫ f(x)·e^(−2πi·x·ξ) dx. forward() runs rules(), which splits sums
// and products and hands single functions to function_rule(), then simplifies and canonicalises
// the result. A shape without a rule comes back as an error with its text. Matching relies on
// comparing node ids, so the order in which the rules are tried matters.
struct Fourier : Builders {
  ExprId pi, i;
  explicit Fourier(const ExprPool& p)
      : Builders(p), pi(walk::pi(p)), i(p.imaginary_unit()) {}

  ExprId two_pi_i() const { return pool.mul({pool.integer(2), pi, i}); }
  // e^(−2πi·a·ξ), the factor that a shift of the input by a contributes.
  ExprId phase_factor(ExprId a, ExprId xi) const {
    return pool.func(fn::exp(), {simp(neg(pool.mul({two_pi_i(), a, xi})))});
  }

  // exp(2·π·I·k·x): k.
  std::optional<ExprId> modulation_shift(ExprId factor, ExprId x) const {
    auto f = pool.func_view(factor);
    if (!f || f->head != fn::exp() || f->args.size() != 1) return std::nullopt;
    auto ab = affine_parts(f->args[0], x);
    // The exponent must be a pure multiple of x: a constant part would be an extra factor, and a
    // zero slope is no modulation.
    if (!ab || ab->second != zero || ab->first == zero) return std::nullopt;
    std::vector<ExprId> ops = factor_list(ab->first);
    // I, π and the Integer 2 must each appear as a factor of the slope, and each is removed once;
    // what remains is the frequency.
    for (ExprId key : {i, pi, pool.integer(2)}) {
      auto it = std::find(ops.begin(), ops.end(), key);
      if (it == ops.end()) return std::nullopt;
      ops.erase(it);
    }
    const ExprId w = from_list(ops, false);
    if (pool.occurs(w, i)) return std::nullopt;
    return simp(w);
  }

  // Accepts the spellings abs(x), sqrt(x²) and (x²)^(1/2).
  bool is_abs_of(ExprId e, ExprId x) const {
    const ExprId x2 = pool.pow(x, pool.integer(2));
    if (auto f = pool.func_view(e); f && f->args.size() == 1) {
      if (f->head.name() == "abs" && f->args[0] == x) return true;
      if (f->head.name() == "sqrt" && f->args[0] == x2) return true;
    }
    auto p = pool.as_pow(e);
    return p && p->first == x2 && p->second == pool.rational(1, 2);
  }

  // Transforms e^u by trying three shapes in turn: a Gaussian, a two-sided exponential e^(−a|x|),
  // and a pure modulation. The first step sorts the terms of u into as, bs and ks, the
  // coefficients of x², x and 1.
  Result exp_rule(ExprId u, ExprId x, ExprId xi) const {
    const ExprId x2 = pool.pow(x, pool.integer(2));
    std::vector<ExprId> ks, as, bs;
    bool classified = true;
    for (ExprId term : factor_list_add(u)) {
      if (expr::is_free_of(pool, term, x)) {
        ks.push_back(term);
      } else if (auto k2 = cofactor(term, x2, x)) {
        as.push_back(*k2);
      } else if (auto k1 = cofactor(term, x, x)) {
        bs.push_back(*k1);
      } else {
        // c·(p·x + q)²
        std::optional<ExprId> sq;
        std::vector<ExprId> rest;
        bool ok = true;
        for (ExprId f : factor_list(term)) {
          auto p = pool.as_pow(f);
          if (p && p->second == pool.integer(2) && !expr::is_free_of(pool, p->first, x)) {
            // Two squared factors in one term would be of fourth degree, so the term is not
            // quadratic.
            if (sq) ok = false;
            sq = p->first;
          } else {
            rest.push_back(f);
          }
        }
        const ExprId c = from_list(rest, false);
        auto pq = sq ? affine_parts(*sq, x) : std::nullopt;
        if (!ok || !pq || !expr::is_free_of(pool, c, x)) {
          // This rules out only the Gaussian; the later shapes are still tried on the whole of u.
          classified = false;
          break;
        }
        // Expands c(px+q)² to cp²·x² + 2cpq·x + cq². For −(x−1)² that adds −1, 2 and −1 to the
        // three lists.
        const auto [p, q] = *pq;
        as.push_back(pool.mul({c, pool.pow(p, pool.integer(2))}));
        bs.push_back(pool.mul({c, pool.integer(2), p, q}));
        ks.push_back(pool.mul({c, pool.pow(q, pool.integer(2))}));
      }
    }
    if (classified) {
      const ExprId a1 = simp(from_list(as, true));
      // Without an x² term there is no Gaussian, and a linear exponent goes on to the modulation
      // test.
      if (a1 != zero) {
        const ExprId alpha = simp(neg(a1));
        auto aq = pool.as_rational(alpha);
        // The integral converges for α > 0. Only a rational α can be checked here; a symbolic one,
        // or one such as π, is taken as positive.
        if (!aq || aq->sign() > 0) {
          const ExprId b = from_list(bs, true), c0 = from_list(ks, true);
          // Completing the square gives u = −α(x − x0)² + κ with x0 = b/(2α) and κ = c0 + b²/(4α).
          // For −(x−1)², α = 1 and b = 2, so x0 = 1 and κ = −1 + 1 = 0.
          const ExprId x0 =
              simp(pool.mul({b, pool.pow(pool.mul({pool.integer(2), alpha}), pool.integer(-1))}));
          const ExprId kappa = simp(pool.add(
              {c0, pool.mul({pool.pow(b, pool.integer(2)),
                             pool.pow(pool.mul({pool.integer(4), alpha}), pool.integer(-1))})}));
          // The centred Gaussian maps to √(π/α)·e^(−π²ξ²/α); the shift adds a phase and κ a
          // constant factor, each left out when zero. With α = π this gives e^(−πξ²), the
          // transform's own fixed point.
          std::vector<ExprId> out{
              pool.pow(pool.mul({pi, pool.pow(alpha, pool.integer(-1))}), pool.rational(1, 2)),
              pool.func(
                  fn::exp(),
                  {simp(neg(pool.mul({pool.pow(pi, pool.integer(2)), pool.pow(xi, pool.integer(2)),
                                      pool.pow(alpha, pool.integer(-1))})))})};
          if (x0 != zero) out.push_back(phase_factor(x0, xi));
          if (kappa != zero) out.push_back(pool.func(fn::exp(), {kappa}));
          return simp(pool.mul(std::move(out)));
        }
      }
    }
    if (auto m = pool.as_mul(u)) {
      std::vector<ExprId> ops(m->begin(), m->end());
      for (std::size_t k = 0; k < ops.size(); ++k) {
        if (!is_abs_of(ops[k], x)) continue;
        const ExprId rest = product_except(ops, k);
        if (!expr::is_free_of(pool, rest, x)) break;
        // The exponent reads rest·|x|, so the decay rate a is the negated cofactor.
        const ExprId a = simp(neg(rest));
        // e^(−a|x|) is integrable only for a > 0.
        if (auto q = pool.as_rational(a); q && q->sign() <= 0)
          return std::unexpected(no_rule(fmt::format(
              "exp({}): e^(\u2212a\u00b7|x|) with a = {} \u2264 0 does not decay, no transform",
              text(u), text(a))));
        // 2a/(a² + 4π²ξ²), the pair that lorentzian() recognises in the other direction.
        return pool.mul(
            {pool.mul({pool.integer(2), a}),
             pool.pow(pool.add({pool.pow(a, pool.integer(2)),
                                pool.mul({pool.integer(4), pool.pow(pi, pool.integer(2)),
                                          pool.pow(xi, pool.integer(2))})}),
                      pool.integer(-1))});
      }
    }
    // modulation_shift expects the whole exponential, so u is wrapped again. e^(2πi·k·x) maps to
    // δ(ξ − k).
    if (auto k = modulation_shift(pool.func(fn::exp(), {u}), x))
      return pool.func("diracdelta", {simp(pool.add({xi, neg(*k)}))});
    return std::unexpected(no_rule(fmt::format(
        "exp({}): not a recognised Gaussian / two-sided-exponential / modulation form", text(u))));
  }

  Result function_rule(std::string_view name, ExprId arg, ExprId x, ExprId xi) const {
    if (name == "exp") return exp_rule(arg, x, xi);
    if (name == "diracdelta") {
      auto ab = affine_parts(arg, x);
      if (!ab)
        return std::unexpected(
            no_rule(fmt::format("diracdelta of non-affine argument: {}", text(arg))));
      // A different coefficient c would also bring in a factor 1/|c|, which this rule does not
      // produce.
      if (ab->first != one)
        return std::unexpected(
            no_rule("diracdelta(c\u00b7x \u2212 a): coefficient of x must be 1"));
      // For δ(x − a) the constant part is −a, so it is negated to recover the shift: δ(x − 3)
      // gives e^(−2πi·3·ξ).
      return phase_factor(simp(neg(ab->second)), xi);
    }
    return std::unexpected(no_rule(fmt::format("{}(...)", name)));
  }

  // Matches h/(g + k·x²) against 2a/(a² + 4π²x²). The numerator fixes a = h/2, after which g must
  // equal a² and k must equal 4π². For 2/(1 + 4π²x²), h = 2 gives a = 1 and the result e^(−|ξ|).
  std::optional<ExprId> lorentzian(ExprId f, ExprId x, ExprId xi) const {
    std::optional<ExprId> base;
    std::vector<ExprId> others;
    for (ExprId factor : factor_list(f)) {
      auto p = pool.as_pow(factor);
      if (p && p->second == pool.integer(-1) && !expr::is_free_of(pool, p->first, x)) {
        // A second reciprocal containing x is some other rational function.
        if (base) return std::nullopt;
        base = p->first;
      } else {
        others.push_back(factor);
      }
    }
    if (!base) return std::nullopt;
    const ExprId h = from_list(others, false);
    if (!expr::is_free_of(pool, h, x)) return std::nullopt;
    const ExprId x2 = pool.pow(x, pool.integer(2));
    std::vector<ExprId> g;
    std::optional<ExprId> k;
    for (ExprId t : factor_list_add(*base)) {
      if (expr::is_free_of(pool, t, x)) {
        g.push_back(t);
        continue;
      }
      // Only one term of the denominator may contain x, and it must be a multiple of x².
      if (k) return std::nullopt;
      k = cofactor(t, x2, x);
      if (!k) return std::nullopt;
    }
    if (!k) return std::nullopt;
    const ExprId a = simp(pool.mul({h, pool.rational(1, 2)}));
    // Equality is tested by simplifying the difference to zero, since equal values may be built as
    // different nodes.
    if (simp(pool.add({from_list(g, true), neg(pool.pow(a, pool.integer(2)))})) != zero)
      return std::nullopt;
    if (simp(pool.add({*k, neg(pool.mul({pool.integer(4), pool.pow(pi, pool.integer(2))}))})) !=
        zero)
      return std::nullopt;
    // 2a/(a² + 4π²x²) ↦ sign(a)·e^(−|a|·|ξ|): for a negative number the
    // pair is the negated one of |a|.
    if (auto q = pool.as_rational(a); q && q->sign() < 0)
      return pool.mul({pool.integer(-1),
                       pool.func(fn::exp(), {simp(pool.mul({a, pool.func("abs", {xi})}))})});
    return pool.func(fn::exp(), {simp(neg(pool.mul({a, pool.func("abs", {xi})})))});
  }

  // Tries the rules from the most specific to the general and recurses on parts with depth + 1, so
  // the depth check bounds the recursion.
  Result rules(ExprId f, ExprId x, ExprId xi, std::uint32_t depth) const {
    if (depth > kMaxRuleDepth) return std::unexpected(no_rule("recursion depth exceeded"));
    // A constant c maps to c·δ(ξ).
    if (expr::is_free_of(pool, f, x)) return pool.mul({f, pool.func("diracdelta", {xi})});
    // Must precede the product rule, which would pull out the numerator that lorentzian() needs to
    // determine a.
    if (auto l = lorentzian(f, x, xi)) return *l;
    const std::uint32_t d = depth + 1;
    // Linearity: the terms are transformed one by one, and a single refused term refuses the sum.
    if (auto add = pool.as_add(f)) {
      std::vector<ExprId> out;
      for (ExprId t : *add) {
        auto r = rules(t, x, xi, d);
        if (!r) return r;
        out.push_back(*r);
      }
      return pool.add(std::move(out));
    }
    if (auto m = pool.as_mul(f)) {
      // Factors free of x go to cs and are multiplied back by times_c. ds is not empty, because f
      // was found above to contain x.
      auto [cs, ds] = partition_terms(*m, x);
      auto times_c = [&](ExprId r) { return cs.empty() ? r : pool.mul({from_list(cs, false), r}); };
      for (std::size_t k = 0; k < ds.size(); ++k) {
        auto fv = pool.func_view(ds[k]);
        if (!fv || fv->head.name() != "heaviside" || fv->args.size() != 1 || fv->args[0] != x)
          continue;
        const ExprId r = product_except(ds, k);
        // A lone θ(x) leaves the loop and is refused further down by function_rule.
        if (r == one) break;
        auto rv = pool.func_view(r);
        if (rv && rv->head == fn::exp() && rv->args.size() == 1) {
          auto ab = affine_parts(rv->args[0], x);
          if (!ab) return std::unexpected(no_rule("one-sided exp: non-affine"));
          if (ab->second == zero && ab->first != zero) {
            const ExprId g = ab->first;
            // θ(x)·e^(g·x) is integrable only for g < 0.
            if (auto q = pool.as_rational(simp(g)); q && q->sign() > 0)
              return std::unexpected(no_rule(fmt::format(
                  "\u03b8(x)\u00b7exp({}): grows without bound, no transform", text(rv->args[0]))));
            // ∫ from 0 to ∞ of e^(gx)·e^(−2πi·xξ) dx = 1/(−g + 2πi·ξ); g = −3 gives 1/(3 + 2πi·ξ).
            return times_c(recip(pool.add({simp(neg(g)), pool.mul({two_pi_i(), xi})})));
          }
        }
        return std::unexpected(
            no_rule("\u03b8(x)\u00b7g(x): g is not a recognised one-sided exponential"));
      }
      // Modulation theorem: if g has transform G, then e^(2πi·k·x)·g(x) has G(ξ − k). The
      // remaining product is transformed first and ξ replaced afterwards.
      for (std::size_t k = 0; k < ds.size(); ++k) {
        auto shift = modulation_shift(ds[k], x);
        if (!shift) continue;
        auto r = rules(product_except(ds, k), x, xi, d);
        if (!r) return r;
        return times_c(pool.substitute(*r, {{xi, simp(pool.add({xi, neg(*shift)}))}}));
      }
      if (ds.size() >= 2) return std::unexpected(no_rule(text(from_list(ds, false))));
      // One factor remains once the constants are gone; recursing lets it meet the sum and
      // function rules.
      auto r = rules(ds[0], x, xi, d);
      if (!r) return r;
      return times_c(*r);
    }
    if (auto fv = pool.func_view(f); fv && fv->args.size() == 1)
      return function_rule(fv->head.name(), fv->args[0], x, xi);
    return std::unexpected(no_rule(text(f)));
  }

  // Returns u for a product (−1)·u. Only the Integer −1 standing as its own factor counts, so a
  // coefficient such as −3 is left alone.
  std::optional<ExprId> strip_negation(ExprId e) const {
    auto m = pool.as_mul(e);
    if (!m) return std::nullopt;
    std::vector<ExprId> ops(m->begin(), m->end());
    auto it = std::find(ops.begin(), ops.end(), pool.integer(-1));
    if (it == ops.end()) return std::nullopt;
    ops.erase(it);
    return from_list(ops, false);
  }

  // Rebuilds the tree from the leaves up, using evenness to remove signs so that equal results
  // tend towards one form.
  ExprId canonicalise(ExprId e) const {
    return visit(
        pool, e,
        [&](const view::Add& a) {
          std::vector<ExprId> ops;
          for (ExprId c : a.terms) ops.push_back(canonicalise(c));
          return pool.add(std::move(ops));
        },
        [&](const view::Mul& m) {
          std::vector<ExprId> ops;
          for (ExprId c : m.factors)
            if (ExprId cc = canonicalise(c); cc != one) ops.push_back(cc);
          return from_list(ops, false);
        },
        [&](const view::Pow& p) {
          const ExprId n = p.exp;
          const ExprId cb = canonicalise(p.base);
          if (cb == one) return one;
          // (−u)^n = u^n holds only for even n, hence the remainder test on an Integer exponent.
          if (auto k = pool.as_integer(n); k && k->fits_i64() && k->tmod(BigInt(2)).is_zero())
            if (auto u = strip_negation(cb)) return pool.pow(canonicalise(*u), n);
          return pool.pow(cb, n);
        },
        [&](const view::Func& f) {
          std::vector<ExprId> args;
          for (ExprId a : f.args) args.push_back(canonicalise(a));
          const std::string_view name = f.head.name();
          if (args.size() == 1) {
            // δ and |·| are even, so δ(−u) becomes δ(u) and |−u| becomes |u|.
            if (name == "diracdelta" || name == "abs")
              if (auto u = strip_negation(args[0])) return pool.func(f.head, {canonicalise(*u)});
            if (name == "exp" && args[0] == zero) return one;
          }
          return pool.func(f.head, std::move(args));
        },
        [&](const auto&) { return e; });
  }

  Result forward(ExprId f, ExprId x, ExprId xi) const {
    auto r = rules(f, x, xi, 0);
    if (!r) return r;
    return canonicalise(simp(*r));
  }
};

}  // namespace

// The two variables must differ: with one symbol for both, the result could not be told apart from
// the input variable.
Result fourier_transform(const ExprPool& pool, ExprId f, ExprId x, ExprId xi) {
  if (x == xi) return std::unexpected(TransformError{TransformError::Kind::SameVariables, {}});
  return Fourier(pool).forward(f, x, xi);
}

// Uses the identity that the inverse transform is the forward one evaluated at −x: g is
// transformed from ξ into x and then x is replaced by −x.
Result inverse_fourier_transform(const ExprPool& pool, ExprId g, ExprId xi, ExprId x) {
  if (x == xi) return std::unexpected(TransformError{TransformError::Kind::SameVariables, {}});
  const Fourier fo(pool);
  auto r = fo.forward(g, xi, x);
  if (!r) return r;
  const Builders& b = fo;
  // The substitution introduces new signs, so the result is canonicalised a second time: for g =
  // 1, δ(x) turns into δ(−x) and back into δ(x).
  return fo.canonicalise(b.simp(pool.substitute(*r, {{x, b.neg(x)}})));
}

}  // namespace vortanix::transform
