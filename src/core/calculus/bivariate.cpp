// Bivariate limits by a direct check, path tests and a radial confirmation.
#include "core/calculus/bivariate.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/calculus/gruntz.hpp"
#include "core/calculus/numeric_check.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/jit/sampler.hpp"
#include "core/poly/ratfun.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::bivariate {

namespace {

// Works in offsets u and v from the limit point, so every test below approaches (0, 0). Evaluation
// yields nothing when it fails, and finite_at also turns infinities and NaN into nothing, so
// callers need a single check.
struct Ctx {
  const ExprPool& pool;
  ExprId u, v;
  ExprId simp(ExprId e) const { return simplify::simplify(e, pool).value; }
  std::optional<double> at(ExprId e, double u0, double v0) const {
    return calc::eval(pool, e, {{u, u0}, {v, v0}});
  }
  std::optional<double> finite_at(ExprId e, double u0, double v0) const {
    auto r = at(e, u0, v0);
    if (r && !std::isfinite(*r)) return std::nullopt;
    return r;
  }
  // Factors with a negative Integer exponent form the denominator.
  std::pair<ExprId, ExprId> split(ExprId e) const {
    std::vector<ExprId> num, den;
    auto factors = pool.mul_factors(e);
    for (ExprId f : factors) {
      auto p = pool.as_pow(f);
      auto k = p ? pool.as_integer(p->second) : std::nullopt;
      // The exponent's sign is flipped on the way into the denominator: u·v^(−2) splits into u and
      // v^2. A power such as v^(−1/2) stays in the numerator, because its exponent is not an
      // integer.
      if (k && k->sign() < 0)
        den.push_back(pool.pow(p->first, simp(pool.mul({pool.integer(-1), p->second}))));
      else
        num.push_back(f);
    }
    auto side = [&](std::vector<ExprId> l) {
      return l.empty() ? pool.integer(1) : simp(pool.mul(std::move(l)));
    };
    return {side(std::move(num)), side(std::move(den))};
  }
};

struct PathCase {
  const char* description;
  ExprId restricted;
  double pu, pv;  // powers: the point (t^pu·su, t^pv·sv)
  double su, sv;
};

std::optional<ExprId> direct_check(const Ctx& c, ExprId g) {
  auto [n, d] = c.split(g);
  auto d0 = c.finite_at(d, 0, 0);
  // Plain substitution is meaningful only where the denominator stays away from 0 at the origin;
  // otherwise the path tests decide.
  if (!d0 || std::fabs(*d0) < 1e-12) return std::nullopt;
  const ExprId p =
      c.simp(c.pool.substitute(g, {{c.u, c.pool.integer(0)}, {c.v, c.pool.integer(0)}}));
  if (c.pool.occurs(p, c.u) || c.pool.occurs(p, c.v)) return std::nullopt;
  auto p0 = c.finite_at(p, 0, 0);
  if (!p0) return std::nullopt;
  static constexpr std::array<std::array<double, 2>, 5> kRing = {
      {{0.6, 0.8}, {-0.8, 0.6}, {0.5, -0.866}, {-0.707, -0.707}, {1.0, 0.1}}};
  double prev = 0;
  for (int k = 0; k < 3; ++k) {
    const double scale = 0.1 / std::pow(10.0, k);
    double dev = 0;
    for (const auto& q : kRing) {
      auto val = c.finite_at(g, q[0] * scale, q[1] * scale);
      if (!val) return std::nullopt;
      dev = std::max(dev, std::fabs(*val - *p0));
    }
    if (k > 0 && dev > prev + 1e-12) return std::nullopt;
    prev = dev;
  }
  // The bound applies to the ring of radius about 0.001. For u·v the largest deviation there is
  // about 5e-7, which passes; for u alone it is 1e-3, so that case goes on to the path tests.
  if (prev <= (std::fabs(*p0) + 1) * 1e-6) return p;
  return std::nullopt;
}

// Takes the one-variable limit symbolically, then accepts it only if samples along the path come
// close. Nothing means this path gives no evidence, not that the limit fails to exist.
std::optional<PathResult> path_limit(const Ctx& c, const PathCase& path) {
  const ExprId d = path.restricted;
  const bool has_u = c.pool.occurs(d, c.u), has_v = c.pool.occurs(d, c.v);
  if (has_u && has_v) return std::nullopt;
  // The restriction removed both variables, so the function is constant on the path and no limit
  // has to be taken.
  if (!has_u && !has_v) {
    auto d0 = c.finite_at(d, 0, 0);
    if (!d0) return std::nullopt;
    return PathResult{path.description, *d0, d};
  }
  const ExprId s = has_u ? c.u : c.v;
  auto l = gruntz::limit(c.pool, d, s, c.pool.integer(0), LimitDirection::Plus);
  if (!l) return std::nullopt;
  auto l0 = c.finite_at(*l, 0, 0);
  if (!l0) return std::nullopt;
  std::optional<double> last;
  for (double t : {0.01, 0.001, 0.0001}) {
    const double uu = path.su * std::pow(t, path.pu), vv = path.sv * std::pow(t, path.pv);
    // Points that do not evaluate are skipped, so the comparison uses the smallest t that gave a
    // finite value.
    if (auto val = c.finite_at(d, uu, vv)) last = val;
  }
  if (!last || std::fabs(*last - *l0) > (std::fabs(*l0) + 1) * 0.01) return std::nullopt;
  return PathResult{path.description, *l0, *l};
}

bool radial_confirms(const Ctx& c, ExprId g, ExprId value) {
  auto [n, d] = c.split(g);
  const std::array<ExprId, 2> vars{c.u, c.v};
  // Only the success of the conversion matters. Anything that is not a rational function of u and
  // v is refused, since sampling circles is accepted as confirmation for that class alone.
  if (!RationalFunction::from_expr(n, d, vars, c.pool)) return false;
  const ExprId h = c.simp(c.pool.add({g, c.simp(c.pool.mul({c.pool.integer(-1), value}))}));
  const ExprId dh = c.split(h).second;
  std::vector<double> maxima;
  // Seven radii, from 0.5 down to about 0.000122, each sampled at half-degree steps.
  for (double r = 0.5; r > 1e-4; r /= 4) {
    double m = 0;
    for (int k = 0; k < 720; ++k) {
      const double th = k * 2 * std::numbers::pi / 720;
      const double uu = r * std::cos(th), vv = r * std::sin(th);
      auto den = c.finite_at(dh, uu, vv);
      auto val = c.finite_at(h, uu, vv);
      // A nearly vanishing denominator refuses the whole confirmation. With u² + v² the smallest
      // circle gives about 1.5e-8 and passes; the square of that sum gives about 2e-16 and does
      // not.
      if (!den || std::fabs(*den) <= 1e-9 || !val) return false;
      m = std::max(m, std::fabs(*val));
    }
    if (!maxima.empty() && m > 1.05 * maxima.back() + 1e-12) return false;
    maxima.push_back(m);
  }
  double top = 0;
  for (double m : maxima) top = std::max(top, m);
  const double last = maxima.back();
  // The deviation must end small in absolute terms and also relative to where it began and to its
  // peak. The 1e-12 lets a difference that is zero everywhere pass the strict comparisons.
  return last < 0.01 && last < 0.05 * maxima.front() + 1e-12 && last < 0.5 * top + 1e-12;
}

}  // namespace

namespace {
BivariateLimit limit_unchecked(const ExprPool& pool, ExprId f, ExprId x, ExprId y, ExprId a,
                               ExprId b);

// The net under a value: along lines and parabolas through the point, the
// samples of f approaching it must not settle elsewhere. Disagree when one
// path refutes the value, Agree when none does and some path confirmed it.
calc::numeric_check::Verdict paths_agree(const ExprPool& pool, ExprId f, ExprId x, ExprId y,
                                         ExprId a, ExprId b, ExprId value) {
  using calc::numeric_check::Verdict;
  bool agreed = false;
  const ExprId h = pool.symbol("__ml_u", Domain::Real);
  const ExprId h2 = pool.pow(h, pool.integer(2));
  // Substitutes into the original f around (a, b) rather than into the shifted, simplified form
  // the value came from, so a slip in that rewriting can show up here. Each path is sampled from
  // both sides of h = 0.
  const std::pair<ExprId, ExprId> paths[] = {
      {h, h}, {h, pool.mul({pool.integer(-1), h})}, {h, pool.mul({pool.integer(2), h})},
      {h, h2}, {h2, h}};
  for (const auto& [dx, dy] : paths) {
    const ExprId g =
        pool.substitute(f, {{x, pool.add({a, dx})}, {y, pool.add({b, dy})}});
    const Verdict v =
        calc::numeric_check::limit(pool, g, h, pool.integer(0), LimitDirection::TwoSided, value);
    if (v == Verdict::Disagree) return v;
    agreed = agreed || v == Verdict::Agree;
  }
  return agreed ? Verdict::Agree : Verdict::Unchecked;
}
}  // namespace

// Only a Value is sampled again; Dne and Undecided pass through as they are. A refuted value
// becomes Undecided, while one the samples could not judge is still returned, with
// numerically_checked false.
BivariateLimit limit(const ExprPool& pool, ExprId f, ExprId x, ExprId y, ExprId a, ExprId b) {
  BivariateLimit r = limit_unchecked(pool, f, x, y, a, b);
  if (auto* v = std::get_if<Value>(&r)) {
    const auto verdict = paths_agree(pool, f, x, y, a, b, v->value);
    if (verdict == calc::numeric_check::Verdict::Disagree) return Undecided{};
    v->numerically_checked = verdict == calc::numeric_check::Verdict::Agree;
  }
  return r;
}

namespace {
BivariateLimit limit_unchecked(const ExprPool& pool, ExprId f, ExprId x, ExprId y, ExprId a,
                               ExprId b) {
  // With one variable in both roles there is no plane to approach the point in.
  if (x == y) return Undecided{};
  const Ctx c{pool, pool.symbol("__ml_u", Domain::Real), pool.symbol("__ml_v", Domain::Real)};
  const ExprId xs = c.simp(pool.add({a, c.u})), ys = c.simp(pool.add({b, c.v}));
  const ExprId g = c.simp(pool.substitute(f, {{x, xs}, {y, ys}}));
  if (auto p = direct_check(c, g)) return Value{*p};
  auto along = [&](ExprId var, ExprId repl) {
    return c.simp(pool.substitute(g, {{var, c.simp(repl)}}));
  };
  const ExprId u = c.u, v = c.v;
  auto k = [&](int n) { return pool.integer(n); };
  // The four numbers of each case must describe the same curve as its substitution, because
  // path_limit samples there. For v = 0 the factor sv = 0 cancels t^0 = 1 and gives the point (t,
  // 0).
  const std::array<PathCase, 10> paths = {{
      {"v = 0 (the u-axis)", along(v, k(0)), 1, 0, 1, 0},
      {"u = 0 (the v-axis)", along(u, k(0)), 0, 1, 0, 1},
      {"v = u", along(v, pool.mul({k(1), u})), 1, 1, 1, 1},
      {"v = -u", along(v, pool.mul({k(-1), u})), 1, 1, 1, -1},
      {"v = 2·u", along(v, pool.mul({k(2), u})), 1, 1, 1, 2},
      {"v = 3·u", along(v, pool.mul({k(3), u})), 1, 1, 1, 3},
      {"v = u²", along(v, pool.pow(u, k(2))), 1, 2, 1, 1},
      {"v = u³", along(v, pool.pow(u, k(3))), 1, 3, 1, 1},
      {"u = v²", along(u, pool.pow(v, k(2))), 2, 1, 1, 1},
      {"u = v³", along(u, pool.pow(v, k(3))), 3, 1, 1, 1},
  }};
  std::vector<PathResult> found;
  for (const PathCase& path : paths) {
    auto r = path_limit(c, path);
    if (!r) continue;
    // Each new path is compared with all earlier ones. For u·v/(u² + v²) the axes give 0 and v = u
    // gives 1/2, a gap far above 1e-4, so the pair is returned as the witness.
    for (const PathResult& q : found)
      if (std::fabs(q.value_numeric - r->value_numeric) > 1e-4) return Dne{q, *r};
    found.push_back(std::move(*r));
  }
  // Agreement along a few curves proves nothing about the others, so three results are the least
  // needed to go on, and the common value must still pass the radial test.
  if (found.size() < 3) return Undecided{};
  if (radial_confirms(c, g, found.front().value)) return Value{found.front().value};
  return Undecided{};
}
}  // namespace

}  // namespace vortanix::bivariate
