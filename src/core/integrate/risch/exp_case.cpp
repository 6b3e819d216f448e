// The exponential (hyperexponential) case of the transcendental Risch
// algorithm (Bronstein, Symbolic Integration I, ch. 5, the hyperexponential
// case): f = f₀ + Σ c_k·t^k a Laurent polynomial over t = exp(η), integrated
// term by term: f₀ in the base field, and for each k ≠ 0 one Risch
// differential equation v' + k·η'·v = c_k (rde.cpp), whose proof of no
// solution is a proof of no elementary integral only once exp(η) is proved
// transcendental over Q(x) (read from η′: a polynomial part or a pole of
// order two or more). Nested exponentials and
// coefficients in a logarithm are solved by the recursions on the powers of
// the inner monomial below. An integrand rational but not polynomial in t
// (ch. 5's Hermite reduction over K[t]) is declined.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/algebraic.hpp"
#include "core/integrate/risch/case_helpers.hpp"
#include "core/integrate/risch/rde.hpp"
#include "core/integrate/risch/risch.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/node_memo.hpp"
#include "core/kernel/post_order.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix {

namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;
using namespace risch_case;

ExprId sum_of(std::vector<ExprId> parts, const ExprPool& pool) {
  if (parts.empty()) return pool.integer(0);
  if (parts.size() == 1) return parts[0];
  return pool.add(std::move(parts));
}
ExprId close_total(std::vector<ExprId> parts, const char* tag, const ExprPool& pool,
                   std::vector<RewriteStep>& steps) {
  Derivation s = simplify::simplify(sum_of(std::move(parts), pool), pool);
  for (RewriteStep& st : s.steps) steps.push_back(std::move(st));
  steps.push_back(make_step(tag, pool.integer(0), s.value));
  return s.value;
}

}  // namespace

namespace exp_case {

bool has_x_radical(ExprId e, ExprId x, const ExprPool& pool) {
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a)
      if (has_x_radical(c, x, pool)) return true;
    return false;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m)
      if (has_x_radical(c, x, pool)) return true;
    return false;
  }
  if (auto n = unary(e, pool); n && *n == "sqrt")
    return !tower::is_free_of(pool.func_view(e)->args[0], x, pool);
  if (auto p = pool.as_pow(e)) {
    if (pool.rational_view(p->second) != nullptr) return !tower::is_free_of(p->first, x, pool);
    return has_x_radical(p->first, x, pool);
  }
  return false;
}

namespace {
std::optional<std::vector<ExprId>> distribute_power(ExprId e, const ExprPool& pool) {
  auto p = pool.as_pow(e);
  if (!p) return std::nullopt;
  auto n = eval_small_integer(p->second, pool, 8);
  auto m = pool.as_mul(p->first);
  if (!n || !m) return std::nullopt;
  std::vector<ExprId> out;
  for (ExprId f : *m) out.push_back(tower::pow_small(f, *n, pool));
  return out;
}
bool linear_poly(ExprId u, ExprId x, const ExprPool& pool, tower::DegreeMemo* memo = nullptr) {
  auto d = memo != nullptr ? tower::poly_degree(u, x, pool, *memo) : tower::poly_degree(u, x, pool);
  return d && *d <= 1;
}
}  // namespace

namespace {

// The walk's memo, and the degrees in x of the subterms it asked about.
struct AppliesMemo {
  walk::NodeMemo<bool> verdicts{&budget::poll};
  tower::DegreeMemo degrees;
};

bool applies_at(ExprId e, ExprId x, const ExprPool& pool, AppliesMemo& memo) {
  return memo.verdicts.get(e, [&]() -> bool {
    if (auto a = pool.as_add(e)) {
      for (ExprId c : *a)
        if (applies_at(c, x, pool, memo)) return true;
      return false;
    }
    if (pool.as_pow(e)) {
      if (auto l = distribute_power(e, pool)) return applies_at(pool.mul(*l), x, pool, memo);
      auto p = pool.as_pow(e);
      return applies_at(p->first, x, pool, memo) || applies_at(p->second, x, pool, memo);
    }
    if (auto n = unary(e, pool); n && *n == "exp") {
      const ExprId u = pool.func_view(e)->args[0];
      if (tower::is_free_of(u, x, pool)) return false;
      return !linear_poly(u, x, pool, &memo.degrees);
    }
    auto m = pool.as_mul(e);
    if (!m) return false;
    bool L = false, X = false, N = false, H = false, M = false;
    std::uint32_t D = 0;
    for (ExprId g : *m) {
      if (auto n = unary(g, pool); n && *n == "exp") {
        const ExprId u = pool.func_view(g)->args[0];
        if (tower::is_free_of(u, x, pool)) continue;
        if (linear_poly(u, x, pool, &memo.degrees)) {
          L = true;
          X = X || u == x;
        } else {
          N = true;
        }
        continue;
      }
      if (g == x) H = true;
      if (auto d = tower::poly_degree(g, x, pool, memo.degrees)) {
        D = std::max(D, *d);
      } else if (auto p = pool.as_pow(g)) {
        auto w = eval_small_integer(p->second, pool, 8);
        if (w && *w < 0 && !tower::is_free_of(p->first, x, pool)) M = true;
      }
    }
    if (N) return true;
    if (L && D >= 2) return true;
    if (L && D == 1 && !(H && X && !M)) return true;
    if (L && D == 0 && M) return true;
    if (L)
      for (ExprId g : *m)
        if (has_x_radical(g, x, pool)) return true;
    for (ExprId g : *m)
      if (applies_at(g, x, pool, memo)) return true;
    return false;
  });
}

}  // namespace

bool applies(ExprId e, ExprId x, const ExprPool& pool) {
  AppliesMemo memo;
  return applies_at(e, x, pool, memo);
}

ExprId exp_power_expr(std::int64_t k, ExprId eta, ExprId t, const ExprPool& pool) {
  if (k == 0) return pool.integer(1);
  if (k == 1) return t;
  return pool.func("exp", {pool.mul({pool.integer_i64(k), eta})});
}

IntegrateError no_solution_error(std::int64_t k, ExprId deta, ExprId c, ExprId eta,
                                 const ExprPool& pool) {
  return NonElementary{fmt::format(
      "the Risch DE v'(x) + {}·({}(x))·v(x) = {}(x) has no rational solution;\nthe integrand ∫ "
      "{} · exp(η)^{} dx is not an elementary function\n(η = {})",
      k, show(pool, deta), show(pool, c), show(pool, c), k, show(pool, eta))};
}

namespace {

// A verdict without a rational solution proves nothing while exp(η) may be
// algebraic over Q(x): the decline that says so.
IntegrateResult not_shown_transcendental(ExprId c, std::int64_t k, ExprId eta,
                                         const ExprPool& pool) {
  return not_impl(fmt::format(
      "the Risch DE for ∫ {} · exp(η)^{} dx has no rational solution, but exp(η) (η = {}) is "
      "not shown transcendental over Q(x), so that is no proof",
      show(pool, c), k, show(pool, eta)));
}

IntegrateError undecided_error(const std::string& subject, const IntegrateError& why) {
  return NotImplemented{fmt::format(
      "the Risch differential equation for {} could not be decided: {}", subject, why.text())};
}

QList scale_k(const QList& p, std::int64_t k) {
  return dense::scale(p, BigRat(BigInt(static_cast<long>(k))));
}

// Variant 7: r a polynomial in one logarithm θ with rational coefficients.
// The solution V, a decline (with its reason when the equation is not
// decided), or the verdict that it has none.
integrate::Outcome<ExprId> poly_in_log(ExprId r, ExprId c, std::int64_t k, const QList& deta,
                                       ExprId x, const ExprPool& pool) {
  const auto levels = tower::atoms(r, x, pool);
  if (levels.size() != 1 || levels[0].kind != TowerLevel::Log) return std::nullopt;
  const ExprId theta = levels[0].term, g = levels[0].arg;
  auto coeffs = tower::poly_coeffs(r, theta, pool);
  if (!coeffs) return std::nullopt;
  // θ' = g'/g: in Q(x) itself when g is a rational function, otherwise
  // through the simplifier (g = √x has θ' = 1/(2x)).
  std::optional<RatFn> log_deriv;
  // θ' = 0 makes θ a constant: the components below prove a verdict only
  // where θ is still transcendental over Q(x), as log(q) is for a rational
  // number q other than 1 (θ = log(1) = 0 proves nothing).
  bool theta_transcendental = false;
  if (auto gq = RatFn::from_expr(g, x, pool);
      gq && !poly_rde::trim(gq->num).empty() && !poly_rde::trim(gq->den).empty()) {
    const RatFn G = RatFn::make(std::move(gq->num), std::move(gq->den));
    log_deriv = RatFn::mul(RatFn::derivative(G), *RatFn::recip(G));
    theta_transcendental = !log_deriv->is_zero() || !(G == RatFn::one());
  } else {
    auto dg = diff::diff(g, x, pool);
    if (!dg) return std::nullopt;
    const ExprId dtheta_e =
        simp(pool.mul({simp(dg->value, pool), pool.pow(g, pool.integer(-1))}), pool);
    auto dtheta_p = RatFn::from_expr(dtheta_e, x, pool);
    if (!dtheta_p || poly_rde::trim(dtheta_p->den).empty()) return std::nullopt;
    log_deriv = RatFn::make(dtheta_p->num, dtheta_p->den);
    theta_transcendental = !log_deriv->is_zero();
  }
  const RatFn& dtheta = *log_deriv;
  const QList f = scale_k(deta, k);
  const std::vector<ExprId>& a = *coeffs;
  const std::size_t n = a.size() - 1;
  std::vector<rational_rde::Solution> b(n + 1);
  // What the components solved above take from each coefficient: j·θ'·b_j
  // comes off the coefficient of θ^(j−1), in Q(x).
  std::vector<RatFn> taken(n + 1, RatFn::from_int(0));
  for (std::size_t jj = n + 1; jj-- > 0;) {
    const auto j = static_cast<std::int64_t>(jj);
    auto not_rational = [&] {
      return std::unexpected(NotImplemented{fmt::format(
          "poly-in-log RDE: coefficient of θ^{} is not rational in {}", j, show(pool, x))});
    };
    // The coefficient as it stands, through the simplifier when it does
    // not read as a rational function so.
    auto aj = RatFn::from_expr(a[jj], x, pool);
    if (!aj) aj = RatFn::from_expr(simp(a[jj], pool), x, pool);
    if (!aj) return not_rational();
    if (!taken[jj].is_zero()) {
      if (poly_rde::trim(aj->den).empty()) return not_rational();
      RatFn rest = RatFn::sub(RatFn::make(std::move(aj->num), std::move(aj->den)), taken[jj]);
      aj = RatFn::Pair{std::move(rest.num), std::move(rest.den)};
    }
    auto s = rational_rde::solve_polynomial(f, aj->num, aj->den);
    if (s.declined())
      return std::unexpected(undecided_error(
          fmt::format("the θ^{} component of ∫ {} · exp(η)^{} dx", j, show(pool, c), k),
          *s.reason()));
    if (s.decided() && !theta_transcendental)
      return std::unexpected(NotImplemented{fmt::format(
          "poly-in-log RDE: no rational solution at degree {} for ∫ {} · exp(η)^{} dx, but θ = {} "
          "is not shown transcendental over Q(x), so that is no proof",
          j, show(pool, c), k, show(pool, theta))});
    if (s.decided())
      return integrate::Outcome<ExprId>::verdict(NonElementary{
          fmt::format("poly-in-log RDE: no rational solution at degree {} for ∫ {} · exp(η)^{} dx",
                      j, show(pool, c), k)});
    b[jj] = s.value();
    if (jj > 0 && !poly_rde::trim(b[jj].num).empty()) {
      const QList N =
          dense::scale(poly_rde::mul(dtheta.num, b[jj].num), BigRat(BigInt(static_cast<long>(j))));
      taken[jj - 1] = RatFn::make(N, poly_rde::mul(dtheta.den, b[jj].den));
    }
  }
  std::vector<ExprId> parts;
  for (std::size_t j = 0; j <= n; ++j) {
    if (poly_rde::trim(b[j].num).empty()) continue;
    ExprId cj = ratfn_to_expr(b[j].num, b[j].den, x, pool);
    if (j == 1) cj = pool.mul({cj, theta});
    if (j >= 2)
      cj = pool.mul({cj, pool.pow(theta, pool.integer_i64(static_cast<std::int64_t>(j)))});
    parts.push_back(cj);
  }
  return sum_of(std::move(parts), pool);
}

}  // namespace

namespace {

// The term c·exp(η)^k with c = c0·r split as rde_variants does.
IntegrateResult rde_variants_split(const risch::Integrator& in, ExprId c, ExprId c0, ExprId r,
                                   std::int64_t k, const QList& deta, ExprId deta_expr, ExprId eta,
                                   ExprId t, ExprId x, const ExprPool& pool,
                                   std::vector<RewriteStep>& steps) {
  const ExprId E = exp_power_expr(k, eta, t, pool);
  auto finish = [&](const char* tag, ExprId V) -> IntegrateResult {
    const ExprId F = mul_unless_one(c0, mul_unless_one(V, E, pool), pool);
    steps.push_back(make_step(tag, c, F));
    return F;
  };
  if (auto p = poly_rde::from_expr(r, x, pool)) {
    auto v = solve_poly_rde(k, deta, *p);
    if (!v) return std::unexpected(no_solution_error(k, deta_expr, c, eta, pool));
    return finish("risch_exp_rde", poly_rde::to_expr(*v, x, pool));
  }
  if (auto q = RatFn::from_expr(r, x, pool)) {
    auto s = rational_rde::solve_polynomial(scale_k(deta, k), q->num, q->den);
    if (s.declined())
      return std::unexpected(
          undecided_error(fmt::format("∫ {} · exp(η)^{} dx", show(pool, c), k), *s.reason()));
    if (s.decided()) return std::unexpected(no_solution_error(k, deta_expr, c, eta, pool));
    return finish("risch_exp_rde_rational", ratfn_to_expr(s.value().num, s.value().den, x, pool));
  }
  // Over a number field of the integer radicals in r.
  auto over_field = [&](const RadicalGenerator& g, const char* poly_tag,
                        const char* ratio_tag) -> std::optional<IntegrateResult> {
    const GeneratorField F = generator_field(g);
    const NumberField K(F.minpoly);
    const KPoly deta_k = embed(deta);
    auto undecided = [&](const IntegrateError& u) -> IntegrateResult {
      return not_impl(fmt::format(
          "the Risch differential equation for ∫ {} · exp(η)^{} dx could not be decided: {}",
          show(pool, c), k, u.text()));
    };
    if (auto P = radical_field_poly(r, x, F, K, pool)) {
      auto v = solve_poly_rde_k(K, k, deta_k, *P);
      if (v.declined()) return undecided(*v.reason());
      if (v.decided()) return std::unexpected(no_solution_error(k, deta_expr, c, eta, pool));
      return finish(poly_tag, kpoly_to_expr(v.value(), x, g, pool));
    }
    if (auto Q = expr_to_kpoly(r, x, F, K, pool)) {
      const KPoly f = KPoly::scale(K, deta_k, K.from_int(k));
      auto v = rational_rde::solve_over_number_field(K, f, Q->num, Q->den);
      if (v.declined()) return undecided(*v.reason());
      if (v.decided()) return std::unexpected(no_solution_error(k, deta_expr, c, eta, pool));
      return finish(ratio_tag, kpoly_ratio_to_expr(v.value().num, v.value().den, x, g, pool));
    }
    return std::nullopt;
  };
  std::vector<std::pair<std::int64_t, ExprId>> sqrts;
  collect_integer_sqrts(r, pool, sqrts);
  std::vector<std::pair<std::int64_t, ExprId>> distinct;
  for (const auto& s : sqrts)
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const auto& d) { return d.first == s.first; }))
      distinct.push_back(s);
  if (distinct.size() == 1) {
    const RadicalGenerator g{
        RadicalGenerator::Kind::SquareRoot, distinct[0].second, 0, distinct[0].first, 0, 2};
    if (auto done = over_field(g, "risch_exp_rde_algebraic", "risch_exp_rde_algebraic_rational"))
      return *done;
  }
  if (auto g = collect_radicals(r, pool)) {
    if (auto done =
            over_field(*g, "risch_exp_rde_algebraic_ext", "risch_exp_rde_algebraic_rational_ext"))
      return *done;
  }
  auto done = poly_in_log(r, c, k, deta, x, pool);
  if (done) return finish("risch_exp_poly_in_log", *done);
  if (done.decided()) return std::unexpected(std::move(done.proof()));
  if (const IntegrateError* why = done.reason()) return std::unexpected(*why);
  if (auto done = in.radical_exp_term({r, k, deta, E, c0, c, x, pool, steps}))
    return std::move(*done);
  return not_impl(fmt::format(
      "coefficient {} of exp(η)^{} is not a polynomial or rational function over a supported "
      "algebraic extension; mixed/nested generators are not yet supported",
      show(pool, c), k));
}

}  // namespace

IntegrateResult rde_variants(const risch::Integrator& in, ExprId c, std::int64_t k,
                             const QList& deta, ExprId deta_expr, ExprId eta, ExprId t, ExprId x,
                             const ExprPool& pool, std::vector<RewriteStep>& steps) {
  const auto [c0, r] = split_constant_factor(c, x, pool);
  IntegrateResult out = verdict_with_factor(
      rde_variants_split(in, c, c0, r, k, deta, deta_expr, eta, t, x, pool, steps), c0, c, pool);
  // η' = 0 exactly (η written with x but constant, x² − x·x): exp(η) is a
  // constant, and an equation v' = c without a solution in the coefficients'
  // field says nothing of ∫ c·exp(η). The answers stand: V·exp(η) with
  // V' = c is one.
  if (!out && out.error().is<NonElementary>() && poly_rde::trim(deta).empty())
    return not_shown_transcendental(c, k, eta, pool);
  return out;
}

}  // namespace exp_case

// ------------------------------------------------------------ rational η'

namespace {

// Whether exp(η) is proved transcendental over Q(x) from η′ = N/D: η is
// then not a combination of logarithms plus a constant, which shows as a
// polynomial part of η′ or a pole of order two or more. A proper η′ with
// simple poles (η = log(x)/2, exp(η) = √x) proves nothing.
bool exp_proved_transcendental(const QList& dnum, const QList& dden) {
  const QList n = poly_rde::trim(dnum), d = poly_rde::trim(dden);
  if (n.empty() || d.empty()) return false;
  const QList g = rational_rde::gcd(n, d);
  const QList N = rational_rde::quo(n, g), D = rational_rde::quo(d, g);
  if (poly_rde::degree(N) >= poly_rde::degree(D)) return true;
  return !dense::is_squarefree(D);
}

IntegrateResult rational_eta(ExprId F0, const std::vector<TermPair>& terms, ExprId eta, ExprId t,
                             const QList& dnum, const QList& dden, ExprId x, const ExprPool& pool,
                             std::vector<RewriteStep>& steps) {
  std::vector<ExprId> parts;
  if (!is_int(F0, pool, 0)) parts.push_back(F0);
  for (const auto& [c, k] : terms) {
    const ExprId E = exp_case::exp_power_expr(k, eta, t, pool);
    const auto [c0, a] = exp_case::split_constant_factor(c, x, pool);
    const QList fnum = dense::scale(dnum, BigRat(BigInt(static_cast<long>(k))));
    std::optional<rational_rde::RdeOutcome> solved;
    const char* tag;
    if (auto P = poly_rde::from_expr(a, x, pool)) {
      solved = rational_rde::solve(fnum, dden, *P, poly_rde::one());
      tag = "risch_exp_rde_rational_eta";
    } else if (auto q = RatFn::from_expr(a, x, pool)) {
      solved = rational_rde::solve(fnum, dden, q->num, q->den);
      tag = "risch_exp_rde_rational_eta_rational_coeff";
    } else {
      return not_impl(fmt::format(
          "coefficient {} of exp(η)^{} is not a rational function in {}; algebraic/mixed "
          "coefficients with rational exponents are not yet supported",
          show(pool, c), k, show(pool, x)));
    }
    const rational_rde::RdeOutcome& s = *solved;
    if (s.declined())
      return not_impl(fmt::format(
          "the Risch differential equation for ∫ {} · exp(η)^{} dx (η = {}) could not be decided: "
          "{}",
          show(pool, c), k, show(pool, eta), s.reason()->text()));
    if (s.decided() && !exp_proved_transcendental(dnum, dden))
      return exp_case::not_shown_transcendental(c, k, eta, pool);
    if (s.decided()) {
      IntegrateError why = NonElementary{fmt::format(
          "the Risch DE v'(x) + {}·η'(x)·v(x) = {}(x) has no rational solution; the integrand ∫ "
          "{} · exp(η)^{} dx is not an elementary function (η = {})",
          k, show(pool, c), show(pool, c), k, show(pool, eta))};
      return verdict_with_factor(std::unexpected(std::move(why)), c0, c, pool);
    }
    const ExprId V = exp_case::ratfn_to_expr(s.value().num, s.value().den, x, pool);
    const ExprId F = exp_case::mul_unless_one(c0, exp_case::mul_unless_one(V, E, pool), pool);
    steps.push_back(make_step(tag, c, F));
    parts.push_back(F);
  }
  return close_total(std::move(parts), "risch_exp_rational_eta", pool, steps);
}

// ------------------------------------------------------------ nested exponentials

// x-bound sample points where a residual that the simplifier cannot reduce
// to a number is shown nonzero by a ball that excludes 0.
bool proved_nonzero(ExprId e, ExprId x, const ExprPool& pool) {
  for (double p : {1.3, 2.1, 0.7, 3.7}) {
    interval_eval::Context ctx(128);
    ctx.bind(x, ArbBall::make(p, 0.0, 128));
    auto b = interval_eval::eval(ctx, e, pool);
    if (!b) continue;
    const double mid = b->mid_f64(), rad = b->rad_f64();
    if (std::isfinite(mid) && std::isfinite(rad) && rad < std::abs(mid)) return true;
  }
  return false;
}

enum class Cascade : std::uint8_t { Solved, GaveUp };

// v = Σ v_j·θ^j with D(v) + k·θ·v = a, θ' = θ; a residual proved nonzero is
// the Laurent verdict.
std::optional<std::int64_t> small_int_of(ExprId e, const ExprPool& pool) {
  if (!pool.integer_view(e)) return std::nullopt;
  auto v = exp_case::eval_small_integer(e, pool, 1);
  if (!v || *v < -64 || *v > 64) return std::nullopt;
  return v;
}

// arg = j·x read in Q(x): j for a nonzero integer of at most 64 in size,
// none for any other element of Q(x); nothing when arg does not lie in Q(x)
// (a symbolic constant), which the simplifier's test below serves. The
// test below reads its slope as arg at x = 1, which is j + b, so it matches
// only b = 0; that is kept here.
std::optional<std::optional<std::int64_t>> power_of_exp_x_in_qx(ExprId arg, ExprId x,
                                                                const ExprPool& pool) {
  const std::optional<std::int64_t> none;
  if (arg == x) return std::optional<std::int64_t>{1};
  if (pool.integer_view(arg) != nullptr || pool.rational_view(arg) != nullptr) return none;
  if (!tower::written_in_qx(arg, x, pool, true)) return std::nullopt;
  auto a = tower::qx_read(arg, x, pool);
  if (!a) return std::nullopt;
  if (a->den.size() != 1 || a->num.size() != 2 || !a->num[0].is_zero()) return none;
  const BigRat& slope = a->num[1];
  if (!slope.is_integer()) return none;
  const BigInt j = slope.num();
  if (!j.fits_i64() || j.to_i64() < -64 || j.to_i64() > 64) return none;
  return std::optional<std::int64_t>{j.to_i64()};
}

// Whether e lies in K(x), K the constants: no function of x and no
// non-integer power of an x-dependent base.
bool rational_over_constants(ExprId e, ExprId x, const ExprPool& pool) {
  if (tower::is_free_of(e, x, pool)) return true;
  if (pool.func_view(e)) return false;
  if (auto p = pool.as_pow(e)) {
    if (!tower::is_free_of(p->second, x, pool) || !pool.integer_view(p->second)) return false;
    return rational_over_constants(p->first, x, pool);
  }
  if (pool.as_add(e) || pool.as_mul(e)) {
    for (ExprId o : pool.operands(e))
      if (!rational_over_constants(o, x, pool)) return false;
    return true;
  }
  return e == x;
}

IntegrateError laurent_verdict(ExprId c, ExprId kk, ExprId theta, ExprId residual,
                               std::int64_t degree, const ExprPool& pool) {
  return NonElementary{fmt::format(
      "∫ {} · exp(kη) dx: the Risch DE D(v) + {}·θ·v = c over ℚ(x)(θ), θ = {}, has no Laurent "
      "solution — the forced coefficient recursion leaves the non-zero residual {} at degree "
      "{}; with k ≠ 0 no new logarithm can arise either, so the integral is not elementary",
      plain_text(pool, c), plain_text(pool, kk), plain_text(pool, theta),
      plain_text(pool, residual), degree)};
}

using CascadeResult = std::expected<std::pair<Cascade, ExprId>, IntegrateError>;

// The recursion on exact elements of Q(x): the coefficients of a read once
// and summed per power, v_{j-1} = (c_j - v_j' - j·v_j)/K, every zero test
// exact, the solution or the residual written back once. Nothing when a
// coefficient is not written in x and rationals or K is not a rational
// number (a symbolic constant such as exp(1) in κ or in a coefficient):
// the expression route below serves those.
std::optional<CascadeResult> cascade_in_qx(ExprId rest, const std::vector<TermPair>& split,
                                           ExprId c, ExprId kk, ExprId theta, ExprId x,
                                           const ExprPool& pool) {
  const BigInt* ki = pool.integer_view(kk);
  const BigRat* kq = pool.rational_view(kk);
  if (ki == nullptr && kq == nullptr) return std::nullopt;
  const BigRat K = ki != nullptr ? BigRat(*ki) : *kq;
  if (K.is_zero()) return std::nullopt;
  // Every coefficient is checked by the walk (no budget spent) before any is read.
  if (!tower::written_in_qx(rest, x, pool)) return std::nullopt;
  for (const auto& [cj, j] : split)
    if (!tower::written_in_qx(cj, x, pool)) return std::nullopt;
  std::map<std::int64_t, RatFn> coeffs;
  auto add_coeff = [&](std::int64_t j, ExprId e) {
    auto v = tower::qx_read(e, x, pool);
    if (!v) return false;
    auto it = coeffs.find(j);
    if (it == coeffs.end())
      coeffs.emplace(j, std::move(*v));
    else
      it->second = RatFn::add(it->second, *v);
    return true;
  };
  if (!add_coeff(0, rest)) return std::nullopt;
  for (const auto& [cj, j] : split)
    if (!add_coeff(j, cj)) return std::nullopt;
  std::erase_if(coeffs, [](const auto& kv) { return kv.second.is_zero(); });
  const CascadeResult gave_up{std::pair{Cascade::GaveUp, ExprId{0}}};
  if (coeffs.empty()) return gave_up;
  const std::int64_t top = coeffs.rbegin()->first;
  const std::int64_t bottom = std::min<std::int64_t>(coeffs.begin()->first, 0);
  if (top - bottom > 64) return gave_up;
  const std::optional<RatFn> kinv =
      K == BigRat(BigInt(1)) ? std::nullopt
                             : std::optional(tower::ratfn_from_rational(BigRat(BigInt(1)) / K));
  std::map<std::int64_t, RatFn> sol;
  RatFn v = RatFn::from_int(0);
  for (std::int64_t j = top; j >= bottom; --j) {
    budget::poll();
    auto it = coeffs.find(j);
    RatFn u = it == coeffs.end() ? RatFn::from_int(0) : it->second;
    if (!v.is_zero()) {
      u = RatFn::sub(u, RatFn::derivative(v));
      if (j != 0) u = RatFn::sub(u, RatFn::mul(RatFn::from_int(j), v));
    }
    RatFn next = kinv ? RatFn::mul(u, *kinv) : std::move(u);
    if (j == bottom) {
      if (next.is_zero()) break;
      return std::unexpected(
          laurent_verdict(c, kk, theta, qx_written(next, x, pool), bottom - 1, pool));
    }
    v = next;
    sol.insert_or_assign(j - 1, std::move(next));
  }
  std::vector<ExprId> terms;
  for (const auto& [j, vj] : sol) {
    if (vj.is_zero()) continue;
    const ExprId e = qx_written(vj, x, pool);
    if (j == 0) {
      terms.push_back(e);
    } else {
      const ExprId P = j == 1 ? theta : pool.pow(theta, pool.integer_i64(j));
      terms.push_back(vj == RatFn::one() ? P : pool.mul({e, P}));
    }
  }
  return CascadeResult{std::pair{Cascade::Solved, sum_of(std::move(terms), pool)}};
}

// v = Σ v_j·θ^j with D(v) + K·θ·v = a, θ = exp(x), K = k·κ for the exponent
// derivative κ·exp(x); a residual proved nonzero is the Laurent verdict. The
// recursion is a proof only over K(x)(θ): every coefficient of a in θ is
// checked to lie in K(x).
std::expected<std::pair<Cascade, ExprId>, IntegrateError> cascade(ExprId a, ExprId c,
                                                                  std::int64_t k, ExprId kk,
                                                                  ExprId theta, ExprId x,
                                                                  const ExprPool& pool) {
  const std::pair<Cascade, ExprId> gave_up{Cascade::GaveUp, 0};
  // θ' = θ: the recursion runs over exp(x) alone.
  if (unary(theta, pool) != std::optional<std::string_view>("exp") ||
      pool.func_view(theta)->args[0] != x)
    return gave_up;
  // exp(j·x + b) is exp(b)·θ^j: written so, the powers of θ are seen.
  std::unordered_map<ExprId, ExprId> as_powers;
  walk::pre_order_operands(pool, a, walk::OperandOrder::LastFirst, [&](ExprId e) {
    if (auto u = unary(e, pool); u && *u == "exp" && e != theta) {
      const ExprId arg = pool.func_view(e)->args[0];
      if (auto j = power_of_exp_x_in_qx(arg, x, pool)) {
        if (*j)
          as_powers[e] = pool.mul(
              {pool.func("exp", {pool.integer(0)}), pool.pow(theta, pool.integer_i64(**j))});
        return walk::Next::Over;
      }
      const ExprId slope = simp(pool.substitute(arg, {{x, pool.integer(1)}}), pool);
      const ExprId b = simp(pool.substitute(arg, {{x, pool.integer(0)}}), pool);
      auto j = small_int_of(slope, pool);
      const ExprId back = simp(pool.add({pool.mul({slope, x}), b}), pool);
      if (j && *j != 0 && tower::is_free_of(b, x, pool) && simp(arg, pool) == back)
        as_powers[e] = pool.mul({pool.func("exp", {b}), pool.pow(theta, pool.integer_i64(*j))});
      return walk::Next::Over;
    }
    return pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e) ? walk::Next::Into : walk::Next::Over;
  });
  if (!as_powers.empty())
    a = simplify::simplify_expanded(pool.substitute(a, as_powers), pool).value;
  auto [rest, split] = tower::split_by_powers(a, theta, pool);
  if (!tower::free_of_node(rest, theta, pool) || !rational_over_constants(rest, x, pool))
    return gave_up;
  for (const auto& [cj, j] : split)
    if (!rational_over_constants(cj, x, pool)) return gave_up;
  if (auto done = cascade_in_qx(rest, split, c, kk, theta, x, pool)) return std::move(*done);
  std::map<std::int64_t, ExprId> coeffs;
  auto add_coeff = [&](std::int64_t j, ExprId v) {
    auto it = coeffs.find(j);
    coeffs[j] = it == coeffs.end() ? simp(v, pool) : simp(pool.add({it->second, v}), pool);
  };
  add_coeff(0, rest);
  for (const auto& [cj, j] : split) {
    if (!tower::free_of_node(cj, theta, pool)) return gave_up;
    add_coeff(j, cj);
  }
  std::erase_if(coeffs, [&](const auto& kv) { return is_int(kv.second, pool, 0); });
  if (coeffs.empty()) return gave_up;
  const std::int64_t top = coeffs.rbegin()->first;
  const std::int64_t bottom = std::min<std::int64_t>(coeffs.begin()->first, 0);
  if (top - bottom > 64) return gave_up;
  std::map<std::int64_t, ExprId> sol;
  ExprId v = pool.integer(0), residual = 0;
  const ExprId kinv = pool.pow(kk, pool.integer(-1));
  const bool unit = is_int(kk, pool, 1);
  for (std::int64_t j = top; j >= bottom; --j) {
    auto it = coeffs.find(j);
    const ExprId cj = it == coeffs.end() ? pool.integer(0) : it->second;
    auto dv = diff::diff(v, x, pool);
    if (!dv) return gave_up;
    const ExprId d = simp(dv->value, pool);
    const ExprId m = simp(pool.mul({pool.integer_i64(j), v}), pool);
    const ExprId u = simp(
        pool.add({cj, pool.mul({pool.integer(-1), d}), pool.mul({pool.integer(-1), m})}), pool);
    const ExprId next = unit ? u : simp(pool.mul({u, kinv}), pool);
    if (j > bottom) {
      sol[j - 1] = next;
      v = next;
    } else {
      residual = next;
    }
  }
  const ExprId s = simp(residual, pool);
  bool zero = is_int(s, pool, 0);
  if (!zero) {
    bool nonzero = false;
    if (auto q = RatFn::from_expr(s, x, pool)) {
      zero = poly_rde::trim(q->num).empty();
      nonzero = !zero;
    } else {
      nonzero = proved_nonzero(s, x, pool);
      if (!nonzero) return gave_up;
    }
    if (nonzero) return std::unexpected(laurent_verdict(c, kk, theta, s, bottom - 1, pool));
  }
  std::vector<ExprId> terms;
  for (const auto& [j, vj] : sol) {
    if (is_int(vj, pool, 0)) continue;
    if (j == 0) {
      terms.push_back(vj);
    } else {
      const ExprId P = j == 1 ? theta : pool.pow(theta, pool.integer_i64(j));
      terms.push_back(is_int(vj, pool, 1) ? P : pool.mul({vj, P}));
    }
  }
  return std::pair{Cascade::Solved, sum_of(std::move(terms), pool)};
}

bool simple_poles_only(ExprId a, ExprId theta, ExprId x, const ExprPool& pool) {
  auto te = tower::expr_to_texpr(a, x, theta, pool);
  if (!te) return false;
  number_field::RatFnPoly d = te->den;
  while (!d.empty() && d.front().is_zero()) d.erase(d.begin());
  if (d.size() <= 1) return false;
  number_field::RatFnPoly dd;
  for (std::size_t i = 1; i < d.size(); ++i)
    dd.push_back(RatFn::mul(RatFn::from_int(static_cast<std::int64_t>(i)), d[i]));
  return tower_field::poly_gcd(d, dd).size() == 1;
}

// e as c·exp(x)^p, p = 0 or 1, with c in Q(x), read without making nodes:
// exp(x) itself, or a product of exp(x) once with factors written in x and
// rationals. The numbers are multiplied as such, the other factors only
// when there are any.
struct ExpXMonomial {
  RatFn c;
  std::int64_t p = 0;
};
std::optional<ExpXMonomial> exp_x_monomial(ExprId e, ExprId ex, ExprId x, const ExprPool& pool) {
  if (e == ex) return ExpXMonomial{RatFn::one(), 1};
  std::span<const ExprId> fs(&e, 1);
  if (auto m = pool.as_mul(e)) fs = *m;
  BigRat n(BigInt(1));
  std::optional<RatFn> rest;
  std::int64_t p = 0;
  for (ExprId f : fs) {
    if (f == ex && p == 0) {
      p = 1;
    } else if (auto q = number_of(f, pool)) {
      n *= *q;
    } else if (tower::written_in_qx(f, x, pool)) {
      auto r = tower::qx_read(f, x, pool);
      if (!r) return std::nullopt;
      rest = rest ? RatFn::mul(*rest, *r) : std::move(*r);
    } else {
      return std::nullopt;
    }
  }
  RatFn c = rest ? std::move(*rest) : RatFn::one();
  c.num = dense::scale(c.num, n);
  if (n.is_zero()) c = RatFn::from_int(0);
  return ExpXMonomial{std::move(c), p};
}

// e as c₀ + c₁·exp(x), c₀ and c₁ in Q(x), an element of Q(x)(exp(x)) (the
// tower's field below the nested generator): c·exp(x)^p, or a sum whose
// every term reads so (x·exp(x) + exp(x) − x·exp(x), which the simplifier
// may keep as written).
std::optional<TExpr> exp_x_linear(ExprId e, ExprId ex, ExprId x, const ExprPool& pool) {
  std::optional<RatFn> c[2];
  // A sum written in x and rationals alone is read as one element.
  if (auto m = exp_x_monomial(e, ex, x, pool)) {
    c[m->p] = std::move(m->c);
  } else {
    auto terms = pool.as_add(e);
    if (!terms) return std::nullopt;
    for (ExprId o : *terms) {
      auto m = exp_x_monomial(o, ex, x, pool);
      if (!m) return std::nullopt;
      auto& into = c[m->p];
      into = into ? RatFn::add(*into, m->c) : std::move(m->c);
    }
  }
  // Over the denominator 1 the trimmed list is the normal form: made so
  // without the general normalisation (this runs once per coefficient).
  TExpr v;
  const bool top = c[1] && !c[1]->is_zero();
  if (top || (c[0] && !c[0]->is_zero()))
    v.num.push_back(c[0] ? std::move(*c[0]) : RatFn::from_int(0));
  if (top) v.num.push_back(std::move(*c[1]));
  v.den.push_back(RatFn::one());
  return v;
}

// κ with θ = κ·exp(x) where θ is read: the rational number κ, none when
// θ/exp(x) is not constant (it would lie in Q(x)(exp(x)) ∩ C = Q); nothing
// when θ is not read.
std::optional<std::optional<BigRat>> exp_rate_exact(const std::optional<TExpr>& theta) {
  if (!theta) return std::nullopt;
  const std::optional<BigRat> none;
  // The denominator is 1 here: the reading makes no other.
  const number_field::RatFnPoly& v = theta->num;
  if (v.size() != 2 || !v[0].is_zero()) return none;
  const RatFn& c = v[1];
  if (c.den.size() != 1 || c.num.size() != 1) return none;
  return std::optional<BigRat>{c.num[0]};
}

// a = k·b for a and b read by exp_x_linear (denominator 1, k ≠ 0): per power
// of exp(x), as a constant factor keeps the normal form.
bool is_k_times(const TExpr& a, std::int64_t k, const TExpr& b) {
  if (a.num.size() != b.num.size()) return false;
  const BigRat kq{BigInt(static_cast<long>(k))};
  for (std::size_t i = 0; i < a.num.size(); ++i) {
    const RatFn &ac = a.num[i], &bc = b.num[i];
    if (!(ac.den == bc.den && ac.num == dense::scale(bc.num, kq))) return false;
  }
  return true;
}

// The coefficient a is k·η' = k·θ, so that ∫ a·exp(kη) = exp(kη): a − k·θ
// = 0 in Q(x)(exp(x)) where θ and a are read there; otherwise as the
// simplifier writes both.
bool nested_first_variant(ExprId a, std::int64_t k, ExprId theta,
                          const std::optional<TExpr>& theta_q, ExprId deta, ExprId ex, ExprId x,
                          const ExprPool& pool) {
  if (theta_q) {
    if (auto aq = exp_x_linear(a, ex, x, pool)) return is_k_times(*aq, k, *theta_q);
  }
  const ExprId sa = simp(a, pool);
  const ExprId target = k == 1 ? theta : simp(pool.mul({pool.integer_i64(k), deta}), pool);
  return sa == target;
}

IntegrateResult nested_and_lower_tower(ExprId F0, const std::vector<TermPair>& terms, ExprId eta,
                                       ExprId t, ExprId deta, ExprId x, const ExprPool& pool,
                                       std::vector<RewriteStep>& steps) {
  const ExprId theta = simp(deta, pool);
  std::vector<ExprId> parts;
  if (!is_int(F0, pool, 0)) parts.push_back(F0);
  const bool exp_node = unary(t, pool) == std::optional<std::string_view>("exp");
  const ExprId ex = pool.func("exp", {x});
  // θ read once into Q(x)(exp(x)) where it is written as c₀ + c₁·exp(x):
  // the tests below are then exact, otherwise the simplifier's.
  const auto theta_q = exp_x_linear(theta, ex, x, pool);
  for (const auto& [c, k] : terms) {
    const auto [c0, a] = exp_case::split_constant_factor(c, x, pool);
    const bool first_variant = nested_first_variant(a, k, theta, theta_q, deta, ex, x, pool);
    const ExprId E = exp_case::exp_power_expr(k, eta, t, pool);
    if (first_variant) {
      const ExprId F = exp_case::mul_unless_one(c0, E, pool);
      steps.push_back(make_step("risch_exp_nested_v1", c, F));
      parts.push_back(F);
      continue;
    }
    // θ′ = θ makes θ = κ·exp(x): the recursion runs over exp(x) itself, so
    // that a coefficient written with exp(x) is read as a power of θ.
    // k·κ: exact where θ is read as c·exp(x), otherwise the simplifier's.
    std::optional<ExprId> kk;
    if (auto kq = exp_node ? exp_rate_exact(theta_q) : std::nullopt) {
      if (*kq) kk = pool.number(BigRat(BigInt(static_cast<long>(k))) * **kq);
    } else if (exp_node) {
      const ExprId kappa = simp(pool.mul({theta, pool.pow(ex, pool.integer(-1))}), pool);
      if (tower::is_free_of(kappa, x, pool))
        kk = simp(pool.mul({pool.integer_i64(k), kappa}), pool);
    }
    if (kk) {
      // The recursion divides by k·κ, and both verdicts below rest on
      // k·κ ≠ 0 (κ = 0 makes exp(η) a constant): exact where κ is read as
      // a rational number, otherwise shown by factor_not_zero, or neither
      // an answer nor a verdict (κ = log(2) + log(3) − log(6) would answer
      // exp(κ·exp(x))/κ).
      auto rate_nonzero = [&] { return factor_not_zero(*kk, pool); };
      auto cs = cascade(a, c, k, *kk, ex, x, pool);
      if (!cs && rate_nonzero())
        return verdict_with_factor(std::unexpected(std::move(cs.error())), c0, c, pool);
      if (cs && cs->first == Cascade::Solved && rate_nonzero()) {
        const ExprId F =
            exp_case::mul_unless_one(c0, exp_case::mul_unless_one(cs->second, E, pool), pool);
        steps.push_back(make_step("risch_exp_lower_tower", c, F));
        parts.push_back(F);
        continue;
      }
      if (simple_poles_only(a, ex, x, pool) && rate_nonzero()) {
        IntegrateError why = NonElementary{fmt::format(
            "∫ {} · exp(kη) dx: the coefficient has a simple pole in the inner exp generator {}, "
            "so the Risch DE D(v)+k·θ·v = c has no solution in ℚ(x)(θ) (a solution would have to "
            "be regular there, but then the left-hand side is regular and c is not); with k ≠ 0 "
            "no new logarithm can arise either, so the integral is not elementary",
            show(pool, c), show(pool, theta))};
        return verdict_with_factor(std::unexpected(std::move(why)), c0, c, pool);
      }
    }
    return not_impl(fmt::format(
        "exponent derivative η'(x) = {} is transcendental and neither the lower-tower Laurent "
        "cascade nor the simple-pole criterion applies to {}; the integral is undecided — "
        "Hermite reduction and Rothstein–Trager over the tower would be needed to settle it",
        show(pool, deta), show(pool, c)));
  }
  return close_total(std::move(parts), "risch_exp_transcendental_eta", pool, steps);
}

}  // namespace

IntegrateResult integrate_exp_tower(const risch::Integrator& in, ExprId f, const TowerLevel& level,
                                    ExprId x, const ExprPool& pool,
                                    std::vector<RewriteStep>& steps) {
  if (level.kind != TowerLevel::Exp)
    return not_impl("integrate_exp_tower called with non-Exp level");
  const ExprId t = level.term, eta = level.arg;
  auto [f0, split] = tower::split_by_powers(f, t, pool);
  // A power written as t^0 is free of t: it belongs with f₀, and the
  // solvers below refuse k = 0.
  std::vector<TermPair> terms;
  for (auto& tp : split) {
    if (tp.second == 0)
      f0 = is_int(f0, pool, 0) ? tp.first : pool.add({f0, tp.first});
    else
      terms.push_back(tp);
  }
  ExprId F0 = pool.integer(0);
  if (!is_int(f0, pool, 0)) {
    std::vector<RewriteStep> local;
    auto r = in.integrate_by_rules(f0, x, pool, local);
    if (!r) return std::unexpected(std::move(r.error()));
    F0 = *r;
    for (RewriteStep& s : local) steps.push_back(std::move(s));
  }
  for (const auto& [c, k] : terms) {
    (void)k;
    if (!tower::free_of_node(c, t, pool))
      return not_impl(fmt::format(
          "∫ {} dx is a rational function of the generator {} (not a Laurent polynomial in it); "
          "Hermite reduction + Rothstein–Trager residue reduction over K[t] is not implemented, "
          "so this integral is undecided — not certified non-elementary",
          show(pool, f), show(pool, t)));
  }
  if (terms.empty()) return F0;
  auto d = diff::diff(eta, x, pool);
  if (!d) return not_impl(fmt::format("could not differentiate exponent: {}", d.error().message()));
  const ExprId deta = d->value;
  auto dp = poly_rde::from_expr(deta, x, pool);
  if (!dp) {
    auto q = RatFn::from_expr(deta, x, pool);
    if (!q) return nested_and_lower_tower(F0, terms, eta, t, deta, x, pool, steps);
    return rational_eta(F0, terms, eta, t, q->num, q->den, x, pool, steps);
  }
  std::vector<ExprId> parts;
  if (!is_int(F0, pool, 0)) parts.push_back(F0);
  for (const auto& [c, k] : terms) {
    auto r = exp_case::rde_variants(in, c, k, *dp, deta, eta, t, x, pool, steps);
    if (!r) return r;
    parts.push_back(*r);
  }
  Derivation s = simplify::simplify(sum_of(std::move(parts), pool), pool);
  for (RewriteStep& st : s.steps) steps.push_back(std::move(st));
  steps.push_back(make_step("risch_exp", f, s.value));
  return s.value;
}

}  // namespace vortanix
