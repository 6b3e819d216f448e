/*
 * Solves a first-order ODE by trying a fixed sequence of solution classes until one yields a
 * verified answer. solve first tries the Clairaut form on the raw equation, then rewrites it as y'
 * = f(x, y) and hands f to the other classes, except the exact one, which needs the equation
 * undivided. A class typically integrates, draws a constant from the shared namer, and inverts the
 * implicit result with solve_for or solve_level_set. Each candidate goes through finish, and a
 * class that errors or does not match lets the next one run.
 */
#include <cmath>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/eval/eval_const.hpp"
#include "core/kernel/walk.hpp"
#include "core/ode/dsolve/dsolve.hpp"

namespace vortanix::first_order {

namespace {

using dsolve::depends_on;
using dsolve::simplified;
using dsolve::simplified_difference;
using dsolve::simplified_quotient;

ExprId mul(std::vector<ExprId> f, const ExprPool& pool) { return pool.mul(std::move(f)); }
ExprId neg(ExprId a, const ExprPool& pool) { return pool.mul({pool.integer(-1), a}); }

// Splits one level only. A node of another kind comes back as a one-element list, so callers can
// loop the same way over x·y and over a lone x.
std::vector<ExprId> parts(ExprId e, NodeKind kind, const ExprPool& pool) {
  if (pool.kind(e) == kind) {
    auto ops = pool.operands(e);
    return {ops.begin(), ops.end()};
  }
  return {e};
}

std::optional<ExprId> log_arg(ExprId e, const ExprPool& pool) {
  auto f = pool.func_view(e);
  if (f && f->head.name() == "log" && f->args.size() == 1) return f->args[0];
  return std::nullopt;
}

// Simplifies before verifying, so the expression checked is the one returned. A failed check
// becomes "no match" and not an error, which lets solve go on to the next class.
MethodOutcome finish(const DsolveInput& in, ExprId candidate, std::vector<ExprId> constants,
                     std::string_view tag, const ExprPool& pool) {
  const ExprId y = simplified(candidate, pool);
  if (!verify::verify_candidate(in, y, constants, pool)) return std::optional<Solutions>();
  return std::optional<Solutions>(Solutions{OdeSolution{std::move(constants), tag, y}});
}

// The symbol for y'. Requires order at least 1.
ExprId p_of(const DsolveInput& in) { return in.derivs[0]; }

// Handles y' = g(x)·h(y) through ∫ dy/h = ∫ g dx + C1. For y' = x·y the sides are log(y) and x^2/2
// + C1, and solve_for returns exp(x^2/2 + C1).
MethodOutcome separable(const DsolveInput& in, ExprId f, ConstantNamer& namer,
                        const ExprPool& pool) {
  std::vector<ExprId> xs, ys;
  for (ExprId factor : parts(f, NodeKind::Mul, pool)) {
    const bool on_x = depends_on(factor, in.x, pool), on_y = depends_on(factor, in.y, pool);
    // One factor that mixes both variables, such as (x + y), cannot be put on either side.
    if (on_x && on_y) return std::optional<Solutions>();
    (on_y ? ys : xs).push_back(factor);
  }
  const ExprId g = xs.empty() ? pool.integer(1) : simplified(mul(xs, pool), pool);
  const ExprId h = ys.empty() ? pool.integer(1) : simplified(mul(ys, pool), pool);
  // Without y in h there is nothing to separate. Such an equation is left to the linear class,
  // where a is 0.
  if (!depends_on(h, in.y, pool)) return std::optional<Solutions>();
  auto hi = variation::integrate_one(simplified(pool.pow(h, pool.integer(-1)), pool), in.y, pool);
  if (!hi) return std::unexpected(hi.error());
  auto gx = variation::integrate_one(g, in.x, pool);
  if (!gx) return std::unexpected(gx.error());
  // The number is used up even if the inversion below fails, so a later class may return C2 as its
  // constant.
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  const ExprId r = simplified(pool.add({*gx, c1}), pool);
  auto y = solve_for(*hi, in.y, r, pool);
  if (!y) return std::optional<Solutions>();
  return finish(in, *y, {c1}, "separable", pool);
}

// y = (∫ μ·b dx + C1)/μ with μ = e^(∫ −a dx): the solution of y' = a·y + b.
std::expected<std::pair<ExprId, ExprId>, DsolveError> linear_solution(ExprId a, ExprId b, ExprId x,
                                                                      ConstantNamer& namer,
                                                                      const ExprPool& pool) {
  auto i1 = variation::integrate_one(simplified(neg(a, pool), pool), x, pool);
  if (!i1) return std::unexpected(i1.error());
  // Turning logarithms into powers keeps μ simple: for a = 1/x the integral is −log(x) and μ
  // becomes x^(-1), not an exponential of a logarithm.
  const ExprId mu = dsolve::exp_collect_logs(*i1, pool);
  auto i2 = variation::integrate_one(simplified(pool.mul({mu, b}), pool), x, pool);
  if (!i2) return std::unexpected(i2.error());
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  return std::pair{simplified_quotient(simplified(pool.add({*i2, c1}), pool), mu, pool), c1};
}

// Reads a as ∂f/∂y and b as f − a·y. The equation is linear exactly when both are free of y.
MethodOutcome linear(const DsolveInput& in, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
  auto a = dsolve::diff_or_message(f, in.y, pool);
  if (!a || depends_on(*a, in.y, pool)) return std::optional<Solutions>();
  const ExprId b = simplified_difference(f, simplified(pool.mul({*a, in.y}), pool), pool);
  // Also catches a remainder in which the simplifier failed to cancel y.
  if (depends_on(b, in.y, pool)) return std::optional<Solutions>();
  auto s = linear_solution(*a, b, in.x, namer, pool);
  if (!s) return std::unexpected(s.error());
  return finish(in, s->first, {s->second}, "linear", pool);
}

// Handles y' = A·y + B·y^n by setting v = y^m with m = 1 − n, which gives the linear equation v' =
// m·A·v + m·B. For y' = −y + x·y^3: n = 3, m = −2, and v' = 2·v − 2·x.
MethodOutcome bernoulli(const DsolveInput& in, ExprId f, ConstantNamer& namer,
                        const ExprPool& pool) {
  std::vector<ExprId> as, bs;
  std::optional<std::int64_t> n;
  for (ExprId term : parts(f, NodeKind::Add, pool)) {
    auto s = split_y_power(term, in.y, pool);
    if (!s || depends_on(s->coefficient, in.y, pool)) return std::optional<Solutions>();
    if (s->power == 1) {
      as.push_back(s->coefficient);
    } else if (s->power == 0) {
      // A term free of y would not become linear under the substitution, so it rules out this
      // class.
      return std::optional<Solutions>();
    } else {
      // All the terms other than the linear ones must share one power n, since a single
      // substitution has to clear them.
      if (n && *n != s->power) return std::optional<Solutions>();
      n = s->power;
      bs.push_back(s->coefficient);
    }
  }
  // From here on n is set, because bs and n are filled together. It also differs from 1, so m is
  // nonzero and 1/m below exists.
  if (bs.empty()) return std::optional<Solutions>();
  // ma is −A, the sign it has once the y term moves to the left side. The integrating factor is
  // therefore e^(∫ m·ma dx).
  const ExprId ma = simplified(neg(pool.add(as), pool), pool);
  const ExprId b = simplified(pool.add(bs), pool);
  if (depends_on(b, in.y, pool) || depends_on(ma, in.y, pool)) return std::optional<Solutions>();
  // 1 − n must fit 32 bits; n itself may be any 64-bit power.
  if (*n < std::int64_t{1} - std::numeric_limits<std::int32_t>::max() ||
      *n > std::int64_t{1} - std::numeric_limits<std::int32_t>::min())
    return std::optional<Solutions>();
  const std::int64_t m64 = 1 - *n;
  const auto m = static_cast<std::int32_t>(m64);
  const ExprId o = simplified(pool.mul({pool.integer(m), ma}), pool);
  const ExprId bm = simplified(pool.mul({pool.integer(m), b}), pool);
  auto i1 = variation::integrate_one(o, in.x, pool);
  if (!i1) return std::unexpected(i1.error());
  const ExprId mu = dsolve::exp_collect_logs(*i1, pool);
  auto i2 = variation::integrate_one(simplified(pool.mul({mu, bm}), pool), in.x, pool);
  if (!i2) return std::unexpected(i2.error());
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  const ExprId v = simplified_quotient(simplified(pool.add({*i2, c1}), pool), mu, pool);
  // Undoes v = y^m. In the example above this is v^(-1/2).
  const ExprId y = simplified(pool.pow(v, pool.rational(1, m)), pool);
  return finish(in, y, {c1}, "bernoulli", pool);
}

// Handles M + N·y' = 0 with ∂M/∂y = ∂N/∂x by building Φ(x, y) and solving Φ = C1. For 2·x·y +
// x^2·y' = 0 both derivatives are 2·x, Φ is x^2·y, and y = C1/x^2. It works on the equation itself
// because dividing by N could destroy the exactness.
MethodOutcome exact(const DsolveInput& in, ConstantNamer& namer, const ExprPool& pool) {
  const ExprId p = p_of(in);
  auto nn = dsolve::diff_or_message(in.equation, p, pool);
  if (!nn) return std::unexpected(nn.error());
  const ExprId n = *nn;
  if (depends_on(n, p, pool) || dsolve::is_zero(n, pool)) return std::optional<Solutions>();
  // What remains after removing N·y' must be free of y', which the next test confirms.
  const ExprId m = simplified_difference(in.equation, simplified(pool.mul({n, p}), pool), pool);
  if (depends_on(m, p, pool)) return std::optional<Solutions>();
  auto my = dsolve::diff_or_message(m, in.y, pool);
  if (!my) return std::unexpected(my.error());
  auto nx = dsolve::diff_or_message(n, in.x, pool);
  if (!nx) return std::unexpected(nx.error());
  if (!dsolve::is_zero(simplified_difference(*my, *nx, pool), pool))
    return std::optional<Solutions>();
  auto phi1 = variation::integrate_one(m, in.x, pool);
  if (!phi1) return std::unexpected(phi1.error());
  auto phi1y = dsolve::diff_or_message(*phi1, in.y, pool);
  if (!phi1y) return std::unexpected(phi1y.error());
  // Φ is ∫ M dx plus an unknown g(y), so g' is whatever N has beyond ∂/∂y of that integral.
  const ExprId gp = simplified_difference(n, *phi1y, pool);
  // A leftover x means the difference did not reduce to a function of y alone, so integrating over
  // y would give a wrong Φ.
  if (depends_on(gp, in.x, pool)) return std::optional<Solutions>();
  auto g = variation::integrate_one(gp, in.y, pool);
  if (!g) return std::unexpected(g.error());
  const ExprId phi = simplified(pool.add({*phi1, *g}), pool);
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  auto y = solve_level_set(phi, in.y, c1, pool);
  if (!y) return std::optional<Solutions>();
  return finish(in, *y, {c1}, "exact", pool);
}

// Handles f that depends only on y/x. Setting y = v·x gives x·v' = g(v) − v, hence ∫ dv/(g(v) − v)
// = log(x) + C1.
MethodOutcome homogeneous(const DsolveInput& in, ExprId f, ConstantNamer& namer,
                          const ExprPool& pool) {
  if (!depends_on(f, in.x, pool) || !depends_on(f, in.y, pool)) return std::optional<Solutions>();
  const ExprId v = pool.symbol("__v_hom", Domain::Real, true);
  const ExprId g =
      dsolve::substitute_simplified(f, in.y, simplified(pool.mul({v, in.x}), pool), pool);
  // If x does not cancel after the substitution, f is not a function of y/x.
  if (depends_on(g, in.x, pool)) return std::optional<Solutions>();
  const ExprId u = simplified_difference(g, v, pool);
  // u is about to be inverted, so it must not be zero.
  if (dsolve::is_zero(u, pool)) return std::optional<Solutions>();
  auto i = variation::integrate_one(simplified(pool.pow(u, pool.integer(-1)), pool), v, pool);
  if (!i) return std::unexpected(i.error());
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  const ExprId r = simplified(pool.add({pool.func("log", {in.x}), c1}), pool);
  auto vv = solve_for(*i, v, r, pool);
  if (!vv) return std::optional<Solutions>();
  const ExprId y = simplified(pool.mul({*vv, in.x}), pool);
  if (depends_on(y, v, pool)) return std::optional<Solutions>();
  return finish(in, y, {c1}, "homogeneous", pool);
}

// Handles y' = q0 + q1·y + q2·y^2. It searches for a particular solution yp among small
// polynomials, then y = yp + 1/v turns the equation into the linear v' = −(q1 + 2·q2·yp)·v − q2.
// For y' = 1 + x^2 − 2·x·y + y^2 the search finds yp = x, so v = C1 − x.
MethodOutcome riccati(const DsolveInput& in, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
  std::vector<ExprId> by_power[3];
  for (ExprId term : parts(f, NodeKind::Add, pool)) {
    auto s = split_y_power(term, in.y, pool);
    // The range test also protects the array index below.
    if (!s || depends_on(s->coefficient, in.y, pool) || s->power < 0 || s->power > 2)
      return std::optional<Solutions>();
    by_power[s->power].push_back(s->coefficient);
  }
  const ExprId q1 = dsolve::simplified_sum(by_power[1], pool);
  const ExprId q2 = dsolve::simplified_sum(by_power[2], pool);
  // With no y^2 term the equation is linear and the substitution has no purpose.
  if (dsolve::is_zero(q2, pool)) return std::optional<Solutions>();
  const std::vector<ExprId> table = {pool.integer(0),      pool.integer(1),  pool.integer(-1),
                                     pool.integer(2),      pool.integer(-2), pool.rational(1, 2),
                                     pool.rational(-1, 2), pool.integer(3),  pool.integer(-3)};
  std::optional<ExprId> yp;
  // Lengths 1 to 3 stand for degrees 0 to 2, with the constant coefficient first. Nine values give
  // at most 9 + 81 + 729 = 819 candidates, and shorter ones are tried first.
  for (std::size_t k = 1; k <= 3 && !yp; ++k) {
    for (const auto& tuple : coefficient_tuples(k, table)) {
      // Polled for every candidate, since each costs a derivative, a substitution and several
      // simplifications.
      budget::poll();
      std::vector<ExprId> terms;
      for (std::size_t i = 0; i < tuple.size(); ++i) {
        if (walk::is_integer_zero(pool, tuple[i])) continue;
        terms.push_back(
            i == 0 ? tuple[0]
                   : pool.mul({tuple[i],
                               pool.pow(in.x, pool.integer_i64(static_cast<std::int64_t>(i)))}));
      }
      const ExprId cand = terms.empty() ? pool.integer(0) : simplified(pool.add(terms), pool);
      auto d = dsolve::diff_or_message(cand, in.x, pool);
      if (!d) return std::optional<Solutions>();
      // A candidate counts only if cand' − f(x, cand) simplifies to zero. q0 enters through f
      // here, which is why by_power[0] is not read.
      if (dsolve::is_zero(
              simplified_difference(*d, dsolve::substitute_simplified(f, in.y, cand, pool), pool),
              pool)) {
        yp = cand;
        break;
      }
    }
  }
  if (!yp) return std::optional<Solutions>();
  // p is the coefficient q1 + 2·q2·yp, so μ = e^(∫ p dx) and v = (∫ −q2·μ dx + C1)/μ.
  const ExprId p =
      simplified(pool.add({q1, simplified(pool.mul({pool.integer(2), q2, *yp}), pool)}), pool);
  auto i1 = variation::integrate_one(p, in.x, pool);
  if (!i1) return std::unexpected(i1.error());
  const ExprId mu = dsolve::exp_collect_logs(*i1, pool);
  auto i2 = variation::integrate_one(
      simplified(pool.mul({mu, simplified(neg(q2, pool), pool)}), pool), in.x, pool);
  if (!i2) return std::unexpected(i2.error());
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  const ExprId v = simplified_quotient(simplified(pool.add({*i2, c1}), pool), mu, pool);
  const ExprId y =
      simplified(pool.add({*yp, simplified(pool.pow(v, pool.integer(-1)), pool)}), pool);
  return finish(in, y, {c1}, "riccati", pool);
}

// y = x·p + g(p): the singular family Y = C1·x + g(C1).
MethodOutcome clairaut(const DsolveInput& in, ExprId fy, ConstantNamer& namer,
                       const ExprPool& pool) {
  // With c = ±1 as the coefficient of y, the equation is c·(y − G) = 0. Removing c·y and dividing
  // the negated rest by c leaves G, which must be x·p + q(p). For y − x·p − p^2 = 0, q is p^2 and
  // the answer is C1·x + C1^2.
  const ExprId p = p_of(in);
  auto c = eval_const::number_to_f64(pool, simplified(fy, pool));
  if (!c || (*c != 1.0 && *c != -1.0)) return std::optional<Solutions>();
  const ExprId d = simplified_difference(in.equation, simplified(pool.mul({fy, in.y}), pool), pool);
  if (depends_on(d, in.y, pool)) return std::optional<Solutions>();
  const ExprId g =
      simplified_quotient(simplified(neg(d, pool), pool),
                          simplified(pool.integer(static_cast<std::int32_t>(*c)), pool), pool);
  const ExprId q = simplified_difference(g, simplified(pool.mul({in.x, p}), pool), pool);
  // q may contain p but neither x nor y. Otherwise replacing p by a constant would not solve the
  // equation.
  if (depends_on(q, in.x, pool) || depends_on(q, in.y, pool) || !depends_on(g, p, pool))
    return std::optional<Solutions>();
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  const ExprId qc = dsolve::substitute_simplified(q, p, c1, pool);
  return finish(in, simplified(pool.add({pool.mul({c1, in.x}), qc}), pool), {c1}, "clairaut", pool);
}

// The sum-of-logarithms case of solve_for.
std::optional<ExprId> solve_log_sum(ExprId hs, ExprId v, ExprId r, const ExprPool& pool) {
  std::vector<ExprId> pos, negs;
  for (ExprId term : parts(hs, NodeKind::Add, pool)) {
    std::optional<ExprId> u;
    int sign = 1;
    if (auto a = log_arg(term, pool)) {
      u = a;
    } else if (pool.kind(term) == NodeKind::Mul) {
      double factor = 1.0;
      for (ExprId f : pool.operands(term)) {
        if (auto a = log_arg(f, pool)) {
          // Two logarithms multiplied together do not fit the sum form.
          if (u) return std::nullopt;
          u = a;
        } else if (auto num = eval_const::number_to_f64(pool, f)) {
          factor *= *num;
        } else {
          return std::nullopt;
        }
      }
      if (!u) return std::nullopt;
      // Only coefficients 1 and −1 are accepted, within 1e-9 because the product is formed in
      // floating point.
      if (std::fabs(factor - 1.0) < 1e-9)
        sign = 1;
      else if (std::fabs(factor + 1.0) < 1e-9)
        sign = -1;
      else
        return std::nullopt;
    } else {
      return std::nullopt;
    }
    auto du = dsolve::diff_or_message(*u, v, pool);
    if (!du || depends_on(*du, v, pool)) return std::nullopt;
    (sign > 0 ? pos : negs).push_back(*u);
  }
  // A side without logarithms is the empty product, 1.
  const ExprId pp = pos.empty() ? pool.integer(1) : simplified(pool.mul(pos), pool);
  const ExprId pn = negs.empty() ? pool.integer(1) : simplified(pool.mul(negs), pool);
  const ExprId e = simplified(pool.func("exp", {r}), pool);
  const ExprId phi = simplified_difference(pp, simplified(pool.mul({e, pn}), pool), pool);
  auto a = dsolve::diff_or_message(phi, v, pool);
  // The combined equation must still be affine in v with a nonzero slope. Two positive logarithms
  // in v usually make it quadratic, which is refused here.
  if (!a || depends_on(*a, v, pool) || dsolve::is_zero(*a, pool)) return std::nullopt;
  const ExprId rest = simplified_difference(phi, simplified(pool.mul({*a, v}), pool), pool);
  if (depends_on(rest, v, pool)) return std::nullopt;
  return simplified_quotient(simplified(neg(rest, pool), pool), *a, pool);
}

}  // namespace

// Writes a term as coefficient·y^power and adds up repeated factors: 3·x·y·y^(-2) gives
// coefficient 3·x and power −1. Returns nothing if y has a non-integer exponent, sits inside
// another factor, or the power overflows 64 bits.
std::optional<YPower> split_y_power(ExprId term, ExprId y, const ExprPool& pool) {
  std::int64_t power = 0;
  std::vector<ExprId> rest;
  for (ExprId f : parts(term, NodeKind::Mul, pool)) {
    if (f == y) {
      if (__builtin_add_overflow(power, std::int64_t{1}, &power)) return std::nullopt;
      continue;
    }
    if (auto pw = pool.as_pow(f); pw && pw->first == y) {
      const BigInt* e = pool.integer_view(pw->second);
      if (e == nullptr || !e->fits_i64()) return std::nullopt;
      if (__builtin_add_overflow(power, e->to_i64(), &power)) return std::nullopt;
      continue;
    }
    if (depends_on(f, y, pool)) return std::nullopt;
    rest.push_back(f);
  }
  // A bare power of y has coefficient 1.
  return YPower{rest.empty() ? pool.integer(1) : simplified(pool.mul(rest), pool), power};
}

// Lists all k-tuples over values, with the first position changing slowest. The result has
// values.size()^k rows, so k must stay small.
std::vector<std::vector<ExprId>> coefficient_tuples(std::size_t k, std::span<const ExprId> values) {
  // One empty tuple, not an empty list: the loops below extend existing rows and would otherwise
  // produce nothing.
  if (k == 0) return {{}};
  std::vector<std::vector<ExprId>> out;
  const auto shorter = coefficient_tuples(k - 1, values);
  for (ExprId v : values) {
    for (const auto& t : shorter) {
      std::vector<ExprId> row{v};
      row.insert(row.end(), t.begin(), t.end());
      out.push_back(std::move(row));
    }
  }
  return out;
}

// Solves h(v) = r for v, trying v itself, an affine form, log(v), k·log(v) and then a sum of
// logarithms. For 2·v + 3 = r the slope is 2 and the rest 3, giving (r − 3)/2. Nothing is returned
// when no shape fits.
std::optional<ExprId> solve_for(ExprId h, ExprId v, ExprId r, const ExprPool& pool) {
  const ExprId hs = simplified(h, pool);
  if (hs == v) return r;
  auto a = dsolve::diff_or_message(hs, v, pool);
  if (!a) return std::nullopt;
  if (!depends_on(*a, v, pool) && !dsolve::is_zero(*a, pool)) {
    const ExprId rest = simplified_difference(hs, simplified(pool.mul({*a, v}), pool), pool);
    // If v survives in the rest, fall through to the logarithm shapes and do not give up yet.
    if (!depends_on(rest, v, pool))
      return simplified_quotient(simplified_difference(r, rest, pool), *a, pool);
  }
  if (auto u = log_arg(hs, pool); u && *u == v) return simplified(pool.func("exp", {r}), pool);
  if (pool.kind(hs) == NodeKind::Mul) {
    std::vector<ExprId> others;
    int logs = 0;
    for (ExprId f : pool.operands(hs)) {
      if (auto u = log_arg(f, pool); u && *u == v)
        ++logs;
      else
        others.push_back(f);
    }
    if (logs == 1) {
      const ExprId k = simplified(pool.mul(others), pool);
      // k·log(v) = r gives v = e^(r/k), which is valid only if k is free of v.
      if (!depends_on(k, v, pool))
        return simplified(pool.func("exp", {simplified_quotient(r, k, pool)}), pool);
    }
  }
  return solve_log_sum(hs, v, r, pool);
}

// Solves Φ(y) = c when Φ is affine or quadratic in y, telling the two apart by whether the first
// or the second derivative is free of y.
std::optional<ExprId> solve_level_set(ExprId phi, ExprId y, ExprId c, const ExprPool& pool) {
  auto a = dsolve::diff_or_message(phi, y, pool);
  if (!a) return std::nullopt;
  if (!depends_on(*a, y, pool)) {
    if (dsolve::is_zero(*a, pool)) return std::nullopt;
    const ExprId rest = simplified_difference(phi, simplified(pool.mul({*a, y}), pool), pool);
    if (depends_on(rest, y, pool)) return std::nullopt;
    return simplified_quotient(simplified_difference(c, rest, pool), *a, pool);
  }
  auto a2 = dsolve::diff_or_message(*a, y, pool);
  if (!a2 || depends_on(*a2, y, pool) || dsolve::is_zero(*a2, pool)) return std::nullopt;
  // Coefficients are read off the derivatives: qa = Φ''/2, qb = Φ' − Φ''·y, and c0 is what is
  // left. For y^2 + x these are 1, 0 and x.
  const ExprId qa = simplified(pool.mul({pool.rational(1, 2), *a2}), pool);
  const ExprId qb = simplified_difference(*a, simplified(pool.mul({*a2, y}), pool), pool);
  if (depends_on(qb, y, pool)) return std::nullopt;
  ExprId c0 = simplified_difference(
      phi, simplified(pool.mul({qa, pool.pow(y, pool.integer(2))}), pool), pool);
  c0 = simplified_difference(c0, simplified(pool.mul({qb, y}), pool), pool);
  if (depends_on(c0, y, pool)) return std::nullopt;
  const ExprId disc = simplified_difference(
      simplified(pool.pow(qb, pool.integer(2)), pool),
      simplified(pool.mul({pool.integer(4), qa, pool.add({c0, neg(c, pool)})}), pool), pool);
  // Takes the root with the plus sign. qa is nonzero because a zero second derivative was refused
  // above.
  return simplified_quotient(
      simplified(pool.add({neg(qb, pool), simplified(pool.pow(disc, pool.rational(1, 2)), pool)}),
                 pool),
      simplified(pool.mul({pool.integer(2), qa}), pool), pool);
}

std::expected<Solutions, DsolveError> solve(const DsolveInput& in, ConstantNamer& namer,
                                            const ExprPool& pool) {
  const ExprId p = p_of(in);
  auto fy = dsolve::diff_or_message(in.equation, in.y, pool);
  if (!fy) return std::unexpected(fy.error());
  {
    // Tried before the linearity check, because a Clairaut equation may contain p^2 or other
    // nonlinear terms that the check would reject.
    auto r = clairaut(in, *fy, namer, pool);
    if (r && *r) return std::move(**r);
  }
  auto n = dsolve::diff_or_message(in.equation, p, pool);
  if (!n) return std::unexpected(n.error());
  // Isolating y' divides by n, so n must be nonzero and free of y'.
  if (depends_on(*n, p, pool) || dsolve::is_zero(*n, pool))
    return std::unexpected(
        dsolve::unsupported("equation is not linear in y' (or independent of y')"));
  const ExprId e = simplified_difference(in.equation, simplified(pool.mul({*n, p}), pool), pool);
  if (depends_on(e, p, pool))
    return std::unexpected(dsolve::unsupported("equation is not affine in y'"));
  const ExprId f = simplified(simplified_quotient(neg(e, pool), *n, pool), pool);
  using Class = MethodOutcome (*)(const DsolveInput&, ExprId, ConstantNamer&, const ExprPool&);
  // Order matters, since the first verified match is returned. The cheaper direct forms come
  // before the exact class, and the Riccati search runs last.
  const Class before_exact[] = {&separable, &linear, &bernoulli};
  const Class after_exact[] = {&homogeneous, &riccati};
  for (Class c : before_exact) {
    // An error inside a class is dropped like a non-match, so the caller sees only the final
    // "unsupported" text if nothing succeeds.
    auto r = c(in, f, namer, pool);
    if (r && *r) return std::move(**r);
  }
  if (auto r = exact(in, namer, pool); r && *r) return std::move(**r);
  for (Class c : after_exact) {
    auto r = c(in, f, namer, pool);
    if (r && *r) return std::move(**r);
  }
  return std::unexpected(dsolve::unsupported("no implemented first-order class matched"));
}

}  // namespace vortanix::first_order
