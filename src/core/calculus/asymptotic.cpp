// Asymptotic expansion at +∞; see asymptotic.hpp.
#include "core/calculus/asymptotic.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/budget/budget.hpp"
#include "core/calculus/numeric_check.hpp"
#include "core/calculus/series.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/jit/sampler.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::asymptotic {

std::string message(AsymptoticError e) {
  switch (e) {
    case AsymptoticError::NTermsZero:
      return "n_terms must be >= 1";
    case AsymptoticError::NoSeries:
      return "could not form a series of f(1/t) at t -> 0";
    case AsymptoticError::Diff:
      return "the expansion needs a derivative that has no rule";
    case AsymptoticError::GateRejected:
      return "numeric o()-gate rejected the asymptotic expansion";
    case AsymptoticError::ScaleUnsupported:
      return "asymptotic scale not supported by current rules";
    case AsymptoticError::NumericCheck:
      return "the numeric check disagrees: f minus the expansion is not small beside its last "
             "term at large x, so the expansion is refused";
  }
  return {};
}

namespace {

// Holds the variable x and a helper symbol t standing for 1/x, so behaviour at large x can be read
// from a series at t near 0.
struct Ctx {
  const ExprPool& pool;
  ExprId x, t;
  ExprId simp(ExprId e) const { return simplify::simplify(e, pool).value; }

  // The terms c·x^(-L) of f(1/t) = Σ c·t^L, largest power of x first.
  std::expected<std::vector<ExprId>, AsymptoticError> powers(ExprId f, std::int32_t order) const {
    const ExprId w = simp(pool.substitute(f, {{x, pool.pow(t, pool.integer(-1))}}));
    series::Expander ex(pool, t);
    auto lead = ex.leading(w, 16);
    // The order counts from the leading power, not from t^0: a lead of -2 with order 10 expands up
    // to 8. That way a function that grows fast gets as many coefficients as one that decays.
    auto s = lead ? ex.expand(w, lead->first + order) : std::nullopt;
    // A budget stop is the caller's, not a missing series.
    if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
    if (!lead || !s) return std::unexpected(AsymptoticError::NoSeries);
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < s->coeffs.size(); ++j) {
      const ExprId c = s->coeffs[j];
      if (series::is_zero_coefficient(pool, c)) continue;
      if (!pool.as_rational(c)) {
        auto v = calc::eval(pool, c);
        // Drops a coefficient whose value is exactly zero although the symbolic test did not show
        // it. Kept as a term, it would make gate() stop at the next one, which cannot form a ratio
        // to zero.
        if (v && *v == 0.0) continue;
      }
      // Coefficient j belongs to t^(val + j), which is x to the negated power. With val = -1 the
      // coefficients go in turn to x, 1 and x^(-1).
      const std::int32_t l = s->val + static_cast<std::int32_t>(j);
      const ExprId xp = l == -1 ? x : l == 0 ? pool.integer(1) : pool.pow(x, pool.integer(-l));
      terms.push_back(simp(pool.mul({c, xp})));
    }
    return terms;
  }

  // Treats an infinite or NaN result as no value, so callers have one failure case to handle.
  std::optional<double> at(ExprId e, double v) const {
    auto r = calc::eval(pool, e, {{x, v}});
    if (r && !std::isfinite(*r)) return std::nullopt;
    return r;
  }

  // The longest prefix of terms whose partial sums approach f ever better at
  // x = 100, 10⁴, 10⁶.
  std::size_t gate(ExprId f, const std::vector<ExprId>& terms) const {
    constexpr double kPts[3] = {100.0, 1e4, 1e6}, kFactor = 8, kSlack = 1e-12;
    if (terms.empty()) return 0;
    double fv[3], sum[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      auto v = at(f, kPts[i]);
      // Without a value of f at each of the three points nothing can be judged, so no term is
      // accepted.
      if (!v) return 0;
      fv[i] = *v;
    }
    for (std::size_t j = 0; j < terms.size(); ++j) {
      double tv[3];
      for (int i = 0; i < 3; ++i) {
        auto v = at(terms[j], kPts[i]);
        // NaN carries a failed evaluation into the isfinite test below, which rejects the term.
        tv[i] = v ? *v : std::nan("");
      }
      bool ok = std::isfinite(tv[0]) && std::isfinite(tv[1]) && std::isfinite(tv[2]);
      double r_prev = 0;
      if (ok && j > 0)
        for (int i = 0; i < 3 && ok; ++i) {
          if (prev[i] == 0) {
            ok = false;
            break;
          }
          const double r = std::fabs(tv[i] / prev[i]);
          ok = r <= 1 && (i == 0 || r <= r_prev * 1.000000001);
          r_prev = r;
        }
      double rho_prev = 0;
      for (int i = 0; i < 3 && ok; ++i) {
        const double e = std::fabs(fv[i] - (sum[i] + tv[i]));
        // The error is measured relative to the newest term, and as it stands when that term is
        // zero. Between points this measure may grow by no more than the same factor, and the
        // slack absorbs rounding.
        const double rho = tv[i] == 0 ? e : e / std::fabs(tv[i]);
        ok = e <= kFactor * std::fabs(tv[i]) + kSlack &&
             (i == 0 || rho <= kFactor * rho_prev + kSlack);
        rho_prev = rho;
      }
      // Terms before j have passed, so j is the number to keep. Later terms are not tried, since
      // each one builds on the partial sum before it.
      if (!ok) return j;
      for (int i = 0; i < 3; ++i) {
        sum[i] += tv[i];
        prev[i] = tv[i];
      }
    }
    return terms.size();
  }
};

std::vector<ExprId> first(std::vector<ExprId> v, std::size_t n) {
  if (v.size() > n) v.resize(n);
  return v;
}

}  // namespace

namespace {
std::expected<std::vector<ExprId>, AsymptoticError> expand_unchecked(const ExprPool& pool,
                                                                     ExprId f, ExprId var,
                                                                     std::uint64_t n_terms);
}  // namespace

std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(const ExprPool& pool,
                                                                      ExprId f, ExprId var,
                                                                      std::uint64_t n_terms,
                                                                      bool* numerically_checked) {
  // Cleared before any work, so an early return leaves the flag false.
  if (numerically_checked != nullptr) *numerically_checked = false;
  auto r = expand_unchecked(pool, f, var, n_terms);
  if (!r) return r;
  // A second check, separate from the gate, on the finished expansion. Disagreement refuses the
  // result; a verdict that is neither agreement nor disagreement still returns it, with the flag
  // left false.
  const auto verdict = calc::numeric_check::asymptotic(pool, f, var, *r);
  if (verdict == calc::numeric_check::Verdict::Disagree)
    return std::unexpected(AsymptoticError::NumericCheck);
  if (numerically_checked != nullptr)
    *numerically_checked = verdict == calc::numeric_check::Verdict::Agree;
  return r;
}

namespace {
std::expected<std::vector<ExprId>, AsymptoticError> expand_unchecked(const ExprPool& pool,
                                                                     ExprId f, ExprId var,
                                                                     std::uint64_t n_terms) {
  // Tries three forms in turn: a plain series in powers of 1/x, the logarithm of something that
  // grows like a power, and a product with one log(x) or exp factor as its scale. Each result
  // passes through gate(), which may leave fewer terms than asked for but never returns an empty
  // list as success.
  if (n_terms == 0) return std::unexpected(AsymptoticError::NTermsZero);
  const Ctx c{pool, var, pool.symbol("__asy_t", Domain::Positive)};
  const ExprId g = c.simp(f);
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(n_terms, 1000));
  // Asks for more orders than terms, because zero coefficients are dropped: n = 3 gives 14, enough
  // even if every second one vanishes. From n = 16 on the cap of 40 holds.
  const auto order1 = static_cast<std::int32_t>(std::min<std::uint64_t>(2 * n + 8, 40));
  // Neither a missing series nor a gate that accepts nothing is an error yet; both fall through to
  // the forms below.
  if (auto p = c.powers(g, order1); p && !p->empty()) {
    auto terms = first(std::move(*p), n);
    if (const std::size_t k = c.gate(g, terms); k >= 1) return first(std::move(terms), k);
  }
  auto fv = pool.func_view(g);
  if (fv && fv->head == fn::log() && fv->args.size() == 1) {
    // log(g) with g ~ x^m: m·log(x) + log(g / x^m).
    const ExprId inner = fv->args[0];
    const ExprId t_form = c.simp(pool.substitute(inner, {{var, pool.pow(c.t, pool.integer(-1))}}));
    series::Expander ex(pool, c.t);
    auto lead = ex.leading(t_form, 16);
    // The argument must grow, which shows as a negative leading power of t. For x^2 + 1 the lead
    // is t^(-2), so m = 2, the first term is 2 log(x), and the rest comes from log((x^2 + 1) /
    // x^2).
    if (!lead || lead->first >= 0) return std::unexpected(AsymptoticError::ScaleUnsupported);
    const std::int32_t m = -lead->first;
    const ExprId q =
        c.simp(pool.mul({inner, pool.pow(pool.pow(var, pool.integer(m)), pool.integer(-1))}));
    std::vector<ExprId> terms{c.simp(pool.mul({pool.integer(m), pool.func(fn::log(), {var})}))};
    if (n > 1) {
      auto p = c.powers(pool.func(fn::log(), {q}),
                        static_cast<std::int32_t>(std::min<std::size_t>(n + 6, 40)));
      if (!p) return std::unexpected(p.error());
      // The logarithm already takes one of the n places, so at most n - 1 power terms follow it.
      for (ExprId term : first(std::move(*p), n - 1)) terms.push_back(term);
    }
    if (const std::size_t k = c.gate(g, terms); k >= 1) return first(std::move(terms), k);
    return std::unexpected(AsymptoticError::ScaleUnsupported);
  }
  if (auto m = pool.as_mul(g)) {
    std::optional<ExprId> scale;
    std::vector<ExprId> rest;
    for (ExprId factor : *m) {
      auto ff = pool.func_view(factor);
      const bool is_scale = ff && ff->args.size() == 1 &&
                            ((ff->head == fn::log() && ff->args[0] == var) ||
                             (ff->head == fn::exp() && pool.occurs(ff->args[0], var)));
      // The first matching factor becomes the scale. A second one goes into the rest, which must
      // then have a power series of its own.
      if (is_scale && !scale)
        scale = factor;
      else
        rest.push_back(factor);
    }
    if (!scale) return std::unexpected(AsymptoticError::ScaleUnsupported);
    const ExprId r = rest.empty() ? pool.integer(1) : c.simp(pool.mul(std::move(rest)));
    auto p = c.powers(r, order1);
    if (!p) return std::unexpected(p.error());
    if (p->empty()) return std::unexpected(AsymptoticError::ScaleUnsupported);
    std::vector<ExprId> terms;
    // The series is that of the remaining factors, so each term is multiplied by the scale before
    // the gate compares the sums with the whole product.
    for (ExprId term : first(std::move(*p), n)) terms.push_back(c.simp(pool.mul({*scale, term})));
    if (const std::size_t k = c.gate(g, terms); k >= 1) return first(std::move(terms), k);
    return std::unexpected(AsymptoticError::ScaleUnsupported);
  }
  return std::unexpected(AsymptoticError::ScaleUnsupported);
}
}  // namespace

}  // namespace vortanix::asymptotic
