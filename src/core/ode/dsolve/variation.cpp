/*
 * Finds a particular solution of a linear equation by variation of parameters. solve
 * differentiates the basis into a Wronskian matrix, applies Cramer's rule through determinant, and
 * integrates one quotient per basis function. integrate_terms hands integrands to the integration
 * engine, first as given and then in the rewritten forms from candidate_forms, and accepts an
 * antiderivative only if no jump shows at the sampled poles of its own trigonometric nodes.
 */
#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/integrate/engine.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/ode/dsolve/dsolve.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace ode {
bool contains_sin_cos(const ExprPool& pool, ExprId e) {
  // The search stops at the first sine or cosine, as an error of the walk.
  struct Found {};
  using Step = std::expected<void, Found>;
  walk::Memo<bool> seen;
  auto searched = walk::post_order(
      e, seen, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) -> Step {
        auto all = [&](std::span<const ExprId> ops) -> Step {
          kids.insert(kids.end(), ops.begin(), ops.end());
          return {};
        };
        return visit(
            pool, id,
            [&](const view::Func& f) -> Step {
              const std::string_view n = f.head.name();
              if (n == "sin" || n == "cos") return std::unexpected(Found{});
              return all(f.args);
            },
            [&](const view::Add& a) { return all(a.terms); },
            [&](const view::Mul& m) { return all(m.factors); },
            [&](const view::Pow& p) {
              const ExprId both[] = {p.base, p.exp};
              return all(both);
            },
            [](const auto&) -> Step { return {}; });
      },
      [](ExprId) { return true; });
  // A failed walk means that a sine or cosine was met, hence the negation.
  return !searched;
}
}  // namespace ode

namespace variation {

// Rewrites bottom up so that (a·b)^n becomes a^n·b^n. Only integer exponents are distributed,
// since (a·b)^(1/2) can differ from a^(1/2)·b^(1/2) when a and b are negative.
ExprId distribute_int_powers(ExprId e, const ExprPool& pool) {
  auto each = [&](std::span<const ExprId> operands) {
    std::vector<ExprId> ops;
    for (ExprId c : operands) ops.push_back(distribute_int_powers(c, pool));
    return ops;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return pool.add(each(a.terms)); },
      [&](const view::Mul& m) { return pool.mul(each(m.factors)); },
      [&](const view::Pow& p) {
        const ExprId b = distribute_int_powers(p.base, pool);
        if (pool.kind(p.exp) == NodeKind::Integer && pool.kind(b) == NodeKind::Mul) {
          std::vector<ExprId> ops;
          for (ExprId f : pool.operands(b)) ops.push_back(pool.pow(f, p.exp));
          return pool.mul(std::move(ops));
        }
        return pool.pow(b, p.exp);
      },
      [&](const view::Func& f) { return pool.func(f.head, each(f.args)); },
      [&](const auto&) { return e; });
}

// The order matters: e itself comes first, and last_candidate_form takes the final entry. Forms
// equal to an earlier one are dropped, so the list can shrink to e alone.
std::vector<ExprId> candidate_forms(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  auto add = [&](ExprId f) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  add(e);
  const ExprId f = dsolve::simplified(distribute_int_powers(e, pool), pool);
  add(f);
  const ExprId m = dsolve::simplified(simplify::simplify_log_exp(e, pool, {}).value, pool);
  add(m);
  if (ode::contains_sin_cos(pool, m))
    add(dsolve::simplified(simplify::simplify_trig_normal_form(m, pool).value, pool));
  const ExprId b = dsolve::simplified(simplify::simplify_log_exp(f, pool, {}).value, pool);
  add(b);
  if (ode::contains_sin_cos(pool, b))
    add(dsolve::simplified(simplify::simplify_trig_normal_form(b, pool).value, pool));
  return out;
}

// Gives the last distinct form; when the final rewriting steps yield nothing new, this is an
// earlier one.
ExprId last_candidate_form(ExprId e, const ExprPool& pool) {
  const auto forms = candidate_forms(e, pool);
  return forms.empty() ? e : forms.back();
}

namespace {

// The real poles x_k = (π/2 + kπ − b)/a (tan, sec) or (kπ − b)/a (cot, csc)
// of the trigonometric nodes with a linear argument a·x + b in e, for a few k.
std::vector<double> trig_poles(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<double> out;
  walk::Memo<bool> seen;
  walk::post_order(
      e, seen, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) { expr::append_all_children(pool, id, kids); },
      [&](ExprId id) {
        auto f = pool.func_view(id);
        if (!f || f->args.size() != 1) return true;
        const std::string_view n = f->head.name();
        const bool half = n == "tan" || n == "sec";
        if (!half && n != "cot" && n != "csc") return true;
        // Without a constant nonzero rate there are no evenly spaced poles to compute, so the node
        // is passed over; the walk still goes on.
        auto a = constant_coeff::linear_rate(f->args[0], x, pool);
        if (!a || *a == 0.0) return true;
        auto b0 = verify::eval_f64(f->args[0], {{x, 0.0}}, pool);
        if (!b0) return true;
        // For tan(x/2), with rate 1/2 and offset 0, k = −2 to 2 gives −3π, −π, π, 3π and 5π.
        for (int k = -2; k <= 2; ++k)
          out.push_back(((half ? M_PI / 2 : 0.0) + k * M_PI - *b0) / *a);
        return true;
      });
  return out;
}

// Whether the antiderivative f of g is continuous at the poles of its own
// trigonometric nodes where g itself is finite: atan(tan(x/2)), from the
// half-angle substitution, is a sawtooth that jumps at x = π while g = sin x
// is smooth there, and a solution built on it solves the equation only
// between the jumps.
bool continuous_where_integrand_is(ExprId f, ExprId g, ExprId x, const ExprPool& pool) {
  for (double p : trig_poles(f, x, pool)) {
    budget::poll();
    // The step grows with |p|, so that p − h and p + h stay distinct from p in double precision
    // for large p.
    const double h = 1e-6 * std::max(1.0, std::fabs(p));
    auto gl = verify::eval_f64(g, {{x, p - h}}, pool), gr = verify::eval_f64(g, {{x, p + h}}, pool);
    if (!gl || !gr || !std::isfinite(*gl) || !std::isfinite(*gr) ||
        std::fabs(*gl) > 1e6 || std::fabs(*gr) > 1e6)
      continue;  // a singular point of the integrand: the antiderivative may break there
    auto fl = verify::eval_f64(f, {{x, p - h}}, pool), fr = verify::eval_f64(f, {{x, p + h}}, pool);
    if (!fl || !fr) continue;  // no value to compare: nothing shown
    // Across 2h a continuous antiderivative changes by about 2h·|g|, far below this limit. At p =
    // π with g near 1 that is about 6e-6 against 2e-3, while atan(tan(x/2)) drops by π.
    const double scale = 1.0 + std::max(std::fabs(*gl), std::fabs(*gr));
    // An antiderivative without a finite value where the integrand has one counts as broken too.
    if (!std::isfinite(*fl) || !std::isfinite(*fr) || std::fabs(*fl - *fr) > 1e-3 * scale)
      return false;
  }
  return true;
}

}  // namespace

// Returns the first antiderivative that passes the continuity check. All candidates are tried as
// given before any rewriting, so a direct success avoids the cost of the extra simplifications.
std::expected<ExprId, DsolveError> integrate_terms(std::span<const ExprId> candidates, ExprId x,
                                                   const ExprPool& pool) {
  std::unordered_set<ExprId> tried;
  std::optional<std::string> first_failure;
  auto attempt = [&](ExprId integrand) -> std::optional<ExprId> {
    // candidate_forms lists the unchanged integrand again, and different candidates may share
    // forms; each expression goes to the engine once.
    if (!tried.insert(integrand).second) return std::nullopt;
    budget::poll();
    auto r = engine::integrate(integrand, x, pool);
    if (r) {
      const ExprId f = dsolve::simplified(r->value, pool);
      if (continuous_where_integrand_is(f, integrand, x, pool)) return f;
      if (!first_failure)
        first_failure = "the antiderivative jumps where the integrand is continuous";
      return std::nullopt;
    }
    if (!first_failure) first_failure = r.error().message();
    return std::nullopt;
  };
  for (ExprId c : candidates)
    if (auto r = attempt(c)) return *r;
  for (ExprId c : candidates)
    for (ExprId f : candidate_forms(c, pool))
      if (auto r = attempt(f)) return *r;
  return std::unexpected(dsolve::unsupported("required integral did not close: " +
                                             first_failure.value_or("no candidate form")));
}

std::expected<ExprId, DsolveError> integrate_one(ExprId integrand, ExprId x, const ExprPool& pool) {
  const ExprId one[] = {integrand};
  return integrate_terms(one, x, pool);
}

// Expands along the first row, using the leading n columns; rows must hold at least n rows. The
// number of minors grows factorially with n, so zero entries are skipped before their minor is
// built.
ExprId determinant(const std::vector<std::vector<ExprId>>& rows, std::size_t n,
                   const ExprPool& pool) {
  for (const auto& r : rows)
    if (r.size() < n) internal_fault("variation::determinant: a row is shorter than the order");
  if (n == 0) return pool.integer(1);
  if (n == 1) return rows[0][0];
  if (n == 2)
    return dsolve::simplified_difference(
        dsolve::simplified(pool.mul({rows[0][0], rows[1][1]}), pool),
        dsolve::simplified(pool.mul({rows[0][1], rows[1][0]}), pool), pool);
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < n; ++i) {
    budget::poll();
    if (dsolve::is_zero(rows[0][i], pool)) continue;
    std::vector<std::vector<ExprId>> minor;
    for (std::size_t r = 1; r < n; ++r) {
      std::vector<ExprId> row;
      for (std::size_t c = 0; c < n; ++c)
        if (c != i) row.push_back(rows[r][c]);
      minor.push_back(std::move(row));
    }
    terms.push_back(
        pool.mul({pool.integer(i % 2 == 0 ? 1 : -1), rows[0][i], determinant(minor, n - 1, pool)}));
  }
  return dsolve::simplified_sum(std::move(terms), pool);
}

// g must be the right side after division by the leading coefficient, because the last equation of
// the system sets the combination of the (n−1)-th derivatives equal to g itself. An empty result
// means too few basis functions, order zero or a vanishing Wronskian; a failed derivative or
// integral is an error.
std::expected<std::optional<ExprId>, DsolveError> solve(std::span<const ExprId> basis,
                                                        std::size_t n, ExprId g, ExprId x,
                                                        const ExprPool& pool) {
  if (n == 0 || basis.size() < n) return std::optional<ExprId>();
  std::vector<std::vector<ExprId>> rows{std::vector<ExprId>(basis.begin(), basis.begin() + n)};
  for (std::size_t k = 1; k < n; ++k) {
    std::vector<ExprId> row;
    for (ExprId e : rows.back()) {
      auto d = dsolve::diff_or_message(e, x, pool);
      if (!d) return std::unexpected(d.error());
      row.push_back(*d);
    }
    rows.push_back(std::move(row));
  }
  const ExprId w = determinant(rows, n, pool);
  if (dsolve::is_zero(w, pool)) return std::optional<ExprId>();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < n; ++i) {
    auto copy = rows;
    // Cramer's rule: column i becomes (0, …, 0, 1), with g multiplied in later. For the basis cos
    // x, sin x the two determinants are −sin x and cos x.
    for (std::size_t r = 0; r < n; ++r) copy[r][i] = pool.integer(r == n - 1 ? 1 : 0);
    const ExprId wi = determinant(copy, n, pool);
    if (dsolve::is_zero(wi, pool)) continue;
    const ExprId k = dsolve::simplified(pool.mul({wi, g}), pool);
    // The second quotient divides by a rewritten Wronskian, since a form such as cos²x + sin²x
    // that collapses to 1 leaves a simpler integrand.
    const ExprId candidates[] = {
        dsolve::simplified_quotient(k, w, pool),
        dsolve::simplified_quotient(k, last_candidate_form(w, pool), pool)};
    auto u = integrate_terms(candidates, x, pool);
    if (!u) return std::unexpected(u.error());
    terms.push_back(pool.mul({basis[i], *u}));
  }
  return std::optional<ExprId>(dsolve::simplified(pool.add(std::move(terms)), pool));
}

}  // namespace variation
}  // namespace vortanix
