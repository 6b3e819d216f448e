// The entry of algebraic-function integration: its routes in a fixed order,
// the first that does not decline decides, then the power pullback x ↦ x^n.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/algfn.hpp"
#include "core/integrate/algebraic/binomial.hpp"
#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/radicals/simple_radical.hpp"
#include "core/integrate/algebraic/radicals/substitution/route_outcome.hpp"
#include "core/integrate/algebraic/radicals/substitution/substitution.hpp"
#include "core/integrate/algebraic/reciprocal.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/node_memo.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::pullback {

namespace {
// Hands an algebraic integrand from route to route until one gives an answer, a verdict or a
// reasoned decline. `decided` maps a route's outcome to a result or to nothing, and nothing moves
// `integrate` on. A size refusal in the square-root dispatcher waits in an optional and is raised
// if the chain runs to its end. The power pullback rewrites the integrand in u = x^n, calls back
// into the integrator for the new integral and compares the derivative of the result with the
// integrand at sample points. A separate memoised walk looks for cube roots that depend on x.
bool is_func1(const ExprPool& pool, ExprId e, std::string_view name) {
  auto f = pool.func_view(e);
  return f && f->args.size() == 1 && f->head.name() == name;
}

// Rounds towards minus infinity, where C++ division truncates towards zero. For a = -1 and n = 3
// the plain quotient is 0 with remainder -1; the signs differ, so q becomes -1 and the remainder h
// - q * n is 2. For n > 0 that remainder lies in 0..n-1, which pull_back_power relies on.
std::int64_t floor_div(std::int64_t a, std::int64_t n) {
  const std::int64_t q = a / n;
  return (a % n != 0 && (a < 0) != (n < 0)) ? q - 1 : q;
}
}  // namespace

// A radical counts only when x occurs under it, so sqrt(2) * x answers false and sqrt(x + 2)
// answers true.
bool has_radical(ExprId e, ExprId x, const ExprPool& pool) {
  if (expr::is_free_of(pool, e, x)) return false;
  if (auto p = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(p->second);
    // Only a literal non-integer rational exponent makes a power a radical. For another exponent,
    // such as a symbol, the search goes on in the base and in the exponent.
    if (q != nullptr && !q->is_integer() && !expr::is_free_of(pool, p->first, x)) return true;
    return has_radical(p->first, x, pool) || has_radical(p->second, x, pool);
  }
  if ((is_func1(pool, e, "sqrt") || is_func1(pool, e, "cbrt")) &&
      !expr::is_free_of(pool, pool.func_view(e)->args[0], x))
    return true;
  if (pool.as_add(e) || pool.as_mul(e) || pool.func_view(e)) {
    for (ExprId o : pool.operands(e))
      if (has_radical(o, x, pool)) return true;
  }
  return false;
}

// Writes e as x^r * g(x^n) and returns g, as an expression in u, together with r; for n >= 2 the
// remainder r stays in 0..n-1. For n = 3, x^2 * sqrt(x^3 + 1) gives r = 2 and g = sqrt(u + 1): the
// x^3 under the root turns into u with remainder 0, and the x^2 in front stays as the remainder.
std::optional<std::pair<ExprId, std::int64_t>> pull_back_power(ExprId e, ExprId x, ExprId u,
                                                               std::int64_t n,
                                                               const ExprPool& pool) {
  using Out = std::optional<std::pair<ExprId, std::int64_t>>;
  auto rec = [&](ExprId c) { return pull_back_power(c, x, u, n, pool); };
  // Mul[g's, u^q] and the remainder r for the total degree h.
  auto with_quotient = [&](std::vector<ExprId> factors, std::int64_t h) -> Out {
    // A negative degree works too: h = -1 with n = 3 gives q = -1 and r = 2, which is x^-1 = x^2 *
    // u^-1.
    const std::int64_t q = floor_div(h, n), r = h - q * n;
    if (q != 0) {
      // The exponent is narrowed to 32 bits below, so a larger quotient is refused and not
      // truncated.
      if (q > INT32_MAX || q < INT32_MIN) return std::nullopt;
      factors.push_back(pool.pow(u, pool.integer(static_cast<std::int32_t>(q))));
    }
    return std::pair{pool.mul(std::move(factors)), r};
  };
  if (e == x) return std::pair{pool.integer(1), std::int64_t{1}};
  if (expr::is_free_of(pool, e, x)) return std::pair{e, std::int64_t{0}};
  if (auto a = pool.as_add(e)) {
    std::vector<ExprId> gs;
    std::optional<std::int64_t> k;
    for (ExprId o : *a) {
      auto r = rec(o);
      // The terms of a sum must share one remainder, or no single x^r can be taken out. With n =
      // 3, x + x^4 gives 1 and 1, hence r = 1 and g = 1 + u, while x + x^2 gives 1 and 2 and
      // fails.
      if (!r || (k && *k != r->second)) return std::nullopt;
      k = r->second;
      gs.push_back(r->first);
    }
    return std::pair{pool.add(std::move(gs)), k.value_or(0)};
  }
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> gs;
    std::int64_t h = 0;
    for (ExprId o : *m) {
      auto r = rec(o);
      // Degrees add up over the factors; an overflow gives up, since a wrapped degree would yield
      // a wrong g.
      if (!r || __builtin_add_overflow(h, r->second, &h)) return std::nullopt;
      gs.push_back(r->first);
    }
    return with_quotient(std::move(gs), h);
  }
  if (auto p = pool.as_pow(e)) {
    auto b = rec(p->first);
    if (!b) return std::nullopt;
    const BigInt* m = pool.integer_view(p->second);
    // An integer power multiplies the remainder of the base by the exponent. For (x^2)^-1 with n =
    // 3 the total is -2, so q = -1 and r = 1: x * u^-1.
    if (m != nullptr && m->fits_i64()) {
      std::int64_t t = 0;
      if (__builtin_mul_overflow(b->second, m->to_i64(), &t)) return std::nullopt;
      return with_quotient({pool.pow(b->first, p->second)}, t);
    }
    // Under a fractional or symbolic exponent an x^r cannot be taken out as an integer power, so
    // the base must have remainder 0. The exponent is copied unchanged and may still contain x;
    // power_pullback rejects such a g by testing that it is free of x.
    if (b->second != 0) return std::nullopt;
    return std::pair{pool.pow(b->first, p->second), std::int64_t{0}};
  }
  if (auto f = pool.func_view(e)) {
    std::vector<ExprId> gs;
    for (ExprId o : f->args) {
      auto r = rec(o);
      // Nothing can be pulled out of a function's argument, so each argument must be a function of
      // x^n alone. With n = 3, sqrt(x^3 + 1) passes and sqrt(x) does not.
      if (!r || r->second != 0) return std::nullopt;
      gs.push_back(r->first);
    }
    return std::pair{pool.func(f->head, std::move(gs)), std::int64_t{0}};
  }
  return std::nullopt;
}

namespace {

// The points are all positive, on both sides of 1, so fractional powers of x itself stay real
// there.
constexpr double kPullbackPoints[] = {0.13, 0.29, 0.41, 0.57, 0.68, 0.83,
                                      1.15, 1.4,  1.7,  2.3,  3.1,  4.2};

// cbrt has no double evaluator of its own: it is compared as a 1/3 power.
bool agrees_at_points(ExprId dF, ExprId f, ExprId x, const ExprPool& pool) {
  dF = parametrize::cbrt_as_power(dF, pool);
  f = parametrize::cbrt_as_power(f, pool);
  int agree = 0;
  for (double t : kPullbackPoints) {
    const jit::sampler::Bindings at{{x, t}};
    auto a = jit::sampler::eval_at(dF, at, pool);
    auto b = jit::sampler::eval_at(f, at, pool);
    // A point where either side has no finite value is skipped and says nothing for or against.
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
    // The tolerance is absolute near zero and relative for large values: 1e-7 at f = 0, 1e-5 at f
    // = 99. One point outside it rejects the candidate.
    if (std::fabs(*a - *b) > 1e-7 * (std::fabs(*b) + 1)) return false;
    ++agree;
  }
  // Without a minimum count, a derivative that could be evaluated nowhere would pass with no
  // comparison made.
  return agree >= 3;
}

}  // namespace

// If f = x^(n-1) * g(x^n), then with u = x^n the integral of f is G(x^n) / n, where G is an
// antiderivative of g. The first exponent whose result agrees with f at the sample points is
// returned; an exponent that fails at some stage gives way to the next.
std::optional<Derivation> power_pullback(const integrate::Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool) {
  const ExprId u = pool.symbol("$pullback_u$", Domain::Real);
  // The integrator called below may come back here with the placeholder as its variable. Stopping
  // on u == x keeps the substitution from being nested in its own symbol.
  if (u == x || !has_radical(f, x, pool)) return std::nullopt;
  const bool f_constant = expr::is_free_of(pool, f, x);
  // Larger exponents come first because they leave the simpler g. For x^5 * sqrt(x^6 + 1), n = 6
  // gives sqrt(u + 1), while n = 3 would give u * sqrt(u^2 + 1).
  for (std::int64_t n = 12; n >= 2; --n) {
    auto gk = pull_back_power(f, x, u, n, pool);
    // du = n * x^(n-1) dx uses up exactly n - 1 powers of x, so another remainder would leave x in
    // the new integrand.
    if (!gk || gk->second != n - 1 || !expr::is_free_of(pool, gk->first, x)) continue;
    const ExprId g1 = simplify::simplify(gk->first, pool).value;
    if (expr::is_free_of(pool, g1, u) && !f_constant) continue;
    // A size refusal inside is the next exponent's turn, as a failure is; a
    // spent budget goes on.
    auto Dr = budget::catch_refusal([&] { return in.integrate(g1, u, pool); });
    if (!Dr || !*Dr) continue;
    auto& D = *Dr;
    const ExprId G = pool.substitute(D->value, {{u, pool.pow(x, pool.integer_i64(n))}});
    Derivation F =
        simplify::simplify(pool.mul({pool.pow(pool.integer_i64(n), pool.integer(-1)), G}), pool);
    auto dF = diff::diff(F.value, x, pool);
    if (!dF) continue;
    if (!agrees_at_points(simplify::simplify(dF->value, pool).value, f, x, pool)) continue;
    // The inner integral's steps come first, then those of the final simplification, then the
    // pullback itself, in the order of the derivation.
    std::vector<RewriteStep> steps = std::move(D->steps);
    for (RewriteStep& s : F.steps) steps.push_back(std::move(s));
    steps.push_back(RewriteStep{{}, "alg_power_pullback", f, F.value});
    return Derivation{F.value, std::move(steps)};
  }
  return std::nullopt;
}

}  // namespace vortanix::pullback

namespace vortanix::algebraic {

namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;
using Result = std::expected<Derivation, IntegrateError>;

// A route's outcome as the entry's result: an answer, a verdict, or a
// decline with its reason end the entry; a decline without one hands on.
std::optional<Result> decided(AlgebraicRouteOutcome r) {
  if (r.answered()) return Result(std::move(r.value()));
  if (r.decided()) return Result(std::unexpect, std::move(r.proof()));
  if (IntegrateError* why = r.reason()) return Result(std::unexpect, std::move(*why));
  return std::nullopt;
}

// NotImplemented alone leaves the question open; another error, such as NonElementary, is final
// and keeps the later routes from running.
bool not_implemented(const Result& r) { return !r && r.error().is<NotImplemented>(); }

// The square-root dispatcher with a size refusal inside (steps left) taken
// as undecided, so that the later routes still run; the refusal is kept in
// `refusal` and thrown when the entry ends with this result. A spent budget
// goes on.
Result sqrt_routes(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                   std::optional<BudgetError>& refusal) {
  auto r = budget::catch_refusal([&] { return integrate_sqrt(in, f, x, pool); });
  if (r) return std::move(*r);
  refusal = r.error();
  // Reporting the refusal as NotImplemented is what lets the later routes run, since they are
  // guarded by `not_implemented`.
  return Result(std::unexpect, NotImplemented{budget::error_message(r.error())});
}

// √P with P a polynomial of degree 1: the closed forms answer it directly,
// without re-entering the driver as the parametrisation would.
bool sqrt_of_linear(ExprId f, ExprId x, const ExprPool& pool) {
  auto rad = parametrize::single_radical(f, x, pool);
  if (!rad || rad->index != 2) return false;
  auto p = poly_rde::from_expr(rad->radicand, x, pool);
  return p && poly_rde::degree(poly_rde::trim(*p)) == 1;
}

}  // namespace

Result integrate(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<Result> first;
  std::optional<BudgetError> refusal;
  // A failure here does not end the entry: it stays in `first` and is used in place of a second
  // dispatcher run further down.
  if (sqrt_of_linear(f, x, pool)) {
    first = sqrt_routes(in, f, x, pool, refusal);
    if (*first) return std::move(*first);
  }
  if (auto r = decided(parametrize::genus0_parametrize(in, f, x, pool))) return std::move(*r);
  // The lambda holds `in` by reference, so it must not outlive this call.
  const RuleIntegrator rules = [&in](ExprId g, ExprId v, const ExprPool& p,
                                     std::vector<RewriteStep>& steps) {
    return in.integrate_by_rules(g, v, p, steps);
  };
  std::optional<Result> radical = decided(simple_radical_risch(f, x, pool, rules));
  if (radical && *radical) return std::move(*radical);
  // Without a logarithmic-part analysis the simple-radical route proves
  // nothing, so the binomial substitutions and the pullback still get their
  // turn before its decline is reported.
  const bool radical_declined = radical && radical->error().is<NonElementary>();
  // Binomials with more than square roots are tried here; those with square roots only wait until
  // the dispatcher and the substitutions below have left the integral open.
  if (!radical || radical_declined)
    if (auto b = binomial::match(f, x, pool); b && !binomial::square_root_only(*b))
      if (auto r = decided(binomial::integrate(in, f, x, pool))) return std::move(*r);
  if (radical_declined) {
    if (auto d = pullback::power_pullback(in, f, x, pool)) return std::move(*d);
    // The NonElementary verdict is turned into NotImplemented, so that a caller does not take it
    // for a proof. `get_if` is not null here because radical_declined has already checked the
    // error's type.
    return std::unexpected(NotImplemented{fmt::format(
        "simple-radical route: {} — reported without a logarithmic-part analysis, so it is a "
        "decline, not a proof of non-elementarity",
        radical->error().get_if<NonElementary>()->text)});
  }
  // Successes returned above, so this passes on the route's remaining errors unchanged.
  if (radical) return std::move(*radical);
  if (auto r = decided(parametrize::arcsin_quadratic(f, x, pool))) return std::move(*r);
  Result carried = first ? std::move(*first) : sqrt_routes(in, f, x, pool, refusal);
  if (not_implemented(carried)) {
    using Route = AlgebraicRouteOutcome (*)(const integrate::Integrator&, ExprId, ExprId, const ExprPool&);
    // The order matters: the first route that decides ends the entry, even with a decline that
    // carries a reason.
    for (Route route : {Route{&parametrize::euler_rational}, Route{&parametrize::euler_general},
                        Route{&parametrize::euler_conic_point},
                        Route{&subst::generator_substitution}, Route{&reciprocal::integrate}})
      if (auto r = decided(route(in, f, x, pool))) return std::move(*r);
    // The dispatcher's answer does not change on a second run with the same
    // arguments, so the first one is kept: a second run would only repeat
    // the elliptic fits.
  }
  if (not_implemented(carried))
    if (auto d = pullback::power_pullback(in, f, x, pool)) return std::move(*d);
  if (not_implemented(carried))
    if (auto b = binomial::match(f, x, pool); b && binomial::square_root_only(*b))
      if (auto r = decided(binomial::integrate(in, f, x, pool))) return std::move(*r);
  // A refusal is set only together with the dispatcher's NotImplemented result, so at this point
  // `carried` is that result and the refusal is raised in its place.
  if (refusal) budget::stop(*refusal);
  return carried;
}

namespace {

// The memo is keyed by the node alone, so one memo serves one x and one pool. The walk follows
// sums, products, the base of a power and the argument of a one-argument function; other nodes
// answer false.
bool contains_cbrt_at(ExprId e, ExprId x, const ExprPool& pool, walk::NodeMemo<bool>& memo) {
  return memo.get(e, [&] {
    auto any = [&](std::span<const ExprId> xs) {
      return std::ranges::any_of(xs, [&](ExprId o) { return contains_cbrt_at(o, x, pool, memo); });
    };
    return visit(
        pool, e, [&](const view::Add& a) { return any(a.terms); },
        [&](const view::Mul& m) { return any(m.factors); },
        [&](const view::Pow& p) { return contains_cbrt_at(p.base, x, pool, memo); },
        [&](const view::Func& f) {
          if (f.args.size() != 1) return false;
          if (f.head.name() == "cbrt" && !expr::is_free_of(pool, f.args[0], x)) return true;
          return contains_cbrt_at(f.args[0], x, pool, memo);
        },
        [](const auto&) { return false; });
  });
}

}  // namespace

bool contains_cbrt_of(ExprId e, ExprId x, const ExprPool& pool) {
  // The memo is new for each call because its answers hold for this x only.
  walk::NodeMemo<bool> memo(&budget::poll);
  return contains_cbrt_at(e, x, pool, memo);
}

}  // namespace vortanix::algebraic
