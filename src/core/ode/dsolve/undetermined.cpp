/*
 * Finds a particular solution of a linear equation with constant coefficients by undetermined
 * coefficients. particular_by_ansatz splits a mixed sum and recurses on the parts; for a single
 * part it reads off a polynomial degree, an exponential rate and a frequency, and builds trial
 * terms from them. The trial weights come from a numeric system solved by solve_dense, and
 * rational_near then turns them into fractions that are checked symbolically. An empty result
 * means that the method does not apply, an error that a derivative or an evaluation failed.
 */
#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/eval/eval_const.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/ode/dsolve/dsolve.hpp"

namespace vortanix::constant_coeff {

namespace {
using dsolve::simplified;

constexpr std::uint64_t kMaxAnsatzDegree = 1024;

std::optional<ExprId> one_arg(ExprId e, std::string_view name, const ExprPool& pool) {
  auto f = pool.func_view(e);
  if (f && f->head.name() == name && f->args.size() == 1) return f->args[0];
  return std::nullopt;
}

// omega has a meaning only when trig is set; exp(2x)·cos(3x) gives rate 2, trig true and omega 3.
struct Shape {
  double rate = 0.0;
  bool trig = false;
  double omega = 0.0;
};

// The exponential rate and trigonometric frequency of a basis function.
Shape shape_of(ExprId b, ExprId x, const ExprPool& pool) {
  Shape s;
  std::vector<ExprId> factors;
  if (pool.kind(b) == NodeKind::Mul) {
    for (ExprId f : pool.operands(b)) factors.push_back(f);
  } else {
    factors.push_back(b);
  }
  // Other factors, such as powers of x, are passed over, so x·exp(2x) has the same shape as
  // exp(2x). The resonance count in particular_by_ansatz relies on this to see repeated roots.
  for (ExprId f : factors) {
    if (auto u = one_arg(f, "exp", pool)) {
      if (auto r = linear_rate(*u, x, pool)) s.rate += *r;
    } else if (auto u =
                   one_arg(f, "cos", pool) ? one_arg(f, "cos", pool) : one_arg(f, "sin", pool)) {
      if (auto w = linear_rate(*u, x, pool)) {
        s.omega = std::fabs(*w);
        s.trig = true;
      }
    }
  }
  return s;
}
}  // namespace

// Sums take the largest degree of their terms and products add the degrees of their factors, so
// 3·x²·(x + 1) gives 0 + 2 + 1 = 3. Nothing is returned for a form outside this scheme, including
// (x + 1)², because a power must have var itself as its base.
std::optional<std::uint64_t> poly_degree(ExprId e, ExprId var, const ExprPool& pool) {
  if (e != var && !walk::occurs_in(pool, e, var)) return 0;
  using R = std::optional<std::uint64_t>;
  return visit(
      pool, e, [](const view::Symbol&) -> R { return 1; },
      [&](const view::Add& a) -> R {
        std::uint64_t d = 0;
        for (ExprId c : a.terms) {
          auto dc = poly_degree(c, var, pool);
          if (!dc) return std::nullopt;
          d = std::max(d, *dc);
        }
        return d;
      },
      [&](const view::Mul& m) -> R {
        std::uint64_t d = 0;
        for (ExprId c : m.factors) {
          auto dc = poly_degree(c, var, pool);
          if (!dc) return std::nullopt;
          if (__builtin_add_overflow(d, *dc, &d)) return std::nullopt;
        }
        return d;
      },
      [&](const view::Pow& p) -> R {
        const BigInt* n = pool.integer_view(p.exp);
        if (p.base != var || n == nullptr || !n->fits_i64() || n->to_i64() < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n->to_i64());
      },
      [](const auto&) -> R { return std::nullopt; });
}

// The double value of a constant built from numbers by sums, products and
// powers (the exact rates c·√m of quadratic characteristic roots), or nothing.
std::optional<double> constant_f64(ExprId e, const ExprPool& pool, int depth = 0) {
  if (auto v = eval_const::number_to_f64(pool, e)) return v;
  if (depth > 8) return std::nullopt;
  if (auto pw = pool.as_pow(e)) {
    auto b = constant_f64(pw->first, pool, depth + 1), q = constant_f64(pw->second, pool, depth + 1);
    // std::pow gives NaN for a negative base with a fractional exponent, so negative bases are
    // refused altogether.
    if (!b || !q || *b < 0) return std::nullopt;
    return std::pow(*b, *q);
  }
  const NodeKind k = pool.kind(e);
  if (k != NodeKind::Add && k != NodeKind::Mul) return std::nullopt;
  double acc = k == NodeKind::Add ? 0.0 : 1.0;
  for (ExprId o : pool.operands(e)) {
    auto v = constant_f64(o, pool, depth + 1);
    if (!v) return std::nullopt;
    acc = k == NodeKind::Add ? acc + *v : acc * *v;
  }
  return acc;
}

// Returns c only when arg is exactly c·x: the derivative must be free of x and arg − c·x must
// simplify to 0. So 3x gives 3, while 3x + 1 and x² give nothing.
std::optional<double> linear_rate(ExprId arg, ExprId x, const ExprPool& pool) {
  auto d = dsolve::diff_or_message(arg, x, pool);
  if (!d || *d == x || walk::occurs_in(pool, *d, x)) return std::nullopt;
  if (!dsolve::is_zero(
          dsolve::simplified_difference(arg, simplified(pool.mul({*d, x}), pool), pool), pool))
    return std::nullopt;
  return constant_f64(*d, pool);
}

// Gauss-Jordan elimination with partial pivoting on copies of a and b; a must be square, of the
// size of b. For rows {0, 1}, {2, 0} and b = {3, 4} the swap brings 2 to the diagonal and the
// result is {2, 3}.
std::optional<std::vector<double>> solve_dense(std::vector<std::vector<double>> a,
                                               std::vector<double> b) {
  const std::size_t m = b.size();
  for (std::size_t i = 0; i < m; ++i) {
    budget::poll();
    std::size_t r = i;
    for (std::size_t k = i + 1; k < m; ++k)
      if (std::fabs(a[k][i]) > std::fabs(a[r][i])) r = k;
    // Even the largest remaining entry is close to zero, so the system is treated as singular and
    // no division by it takes place.
    if (std::fabs(a[r][i]) < 1e-12) return std::nullopt;
    std::swap(a[i], a[r]);
    std::swap(b[i], b[r]);
    for (std::size_t k = 0; k < m; ++k) {
      if (k == i) continue;
      const double f = a[k][i] / a[i][i];
      for (std::size_t h = i; h < m; ++h) a[k][h] -= f * a[i][h];
      b[k] -= f * b[i];
    }
  }
  std::vector<double> c(m);
  for (std::size_t i = 0; i < m; ++i) c[i] = b[i] / a[i][i];
  return c;
}

// The first continued-fraction convergent of v of denominator at most 10⁶
// within 10⁻¹² of v (relative): a candidate for an exact number, which the caller keeps only
// after an exact check.
std::optional<BigRat> rational_near(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e12) return std::nullopt;
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = v;
  for (int step = 0; step < 40; ++step) {
    const double a = std::floor(r);
    if (std::fabs(a) > 1e12) break;
    const auto ai = static_cast<std::int64_t>(a);
    // Standard recurrence for the convergents p/q. For v = 0.75 the partial quotients 0, 1, 3 give
    // 0/1, 1/1 and 3/4, and the last is returned.
    const std::int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    if (q2 > 1000000) break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    if (std::fabs(v - static_cast<double>(p1) / static_cast<double>(q1)) <=
        1e-12 * std::max(1.0, std::fabs(v)))
      return BigRat::from_i64_pair(p1, q1);
    const double frac = r - a;
    // The expansion has ended to within rounding, and the reciprocal below would blow up.
    if (frac < 1e-15) break;
    r = 1.0 / frac;
  }
  return std::nullopt;
}

namespace {

// The exact rate c of an argument c·x, when c is a rational number.
std::optional<BigRat> exact_rate(ExprId arg, ExprId x, const ExprPool& pool) {
  // The derivative alone does not show that arg has no constant term; the callers run linear_rate
  // on the same argument first.
  auto d = dsolve::diff_or_message(arg, x, pool);
  if (!d) return std::nullopt;
  return walk::to_exact_rational(pool, simplified(*d, pool));
}

}  // namespace

// coefficients[k] multiplies the k-th derivative, and basis holds the solutions of the homogeneous
// equation, used only to detect resonance.
std::expected<std::optional<ExprId>, DsolveError> particular_by_ansatz(
    std::span<const ExprId> coefficients, ExprId g, std::span<const ExprId> basis, ExprId x,
    const ExprPool& pool) {
  const std::optional<ExprId> not_handled;
  // Superposition: a forcing that is a sum of terms of different shapes
  // (sin x + x) is the sum of the particular solutions of its parts; the
  // polynomial terms go together.
  if (pool.kind(g) == NodeKind::Add && !poly_degree(g, x, pool)) {
    std::vector<ExprId> polynomial, parts;
    for (ExprId t : pool.operands(g)) (poly_degree(t, x, pool) ? polynomial : parts).push_back(t);
    if (!polynomial.empty()) parts.push_back(simplified(pool.add(std::move(polynomial)), pool));
    // With fewer than two parts the recursive call would receive the same sum again and never end.
    if (parts.size() >= 2) {
      std::vector<ExprId> particular;
      for (ExprId part : parts) {
        budget::poll();
        auto r = particular_by_ansatz(coefficients, part, basis, x, pool);
        if (!r) return std::unexpected(r.error());
        if (!*r) return not_handled;
        particular.push_back(**r);
      }
      return std::optional<ExprId>(simplified(pool.add(std::move(particular)), pool));
    }
  }
  // rate_q runs beside the double s.rate and is dropped for good once one factor's rate is not
  // rational, as in exp(√2·x).
  std::optional<BigRat> rate_q = BigRat(0), omega_q;
  Shape s;
  std::uint64_t degree = 0;
  std::optional<std::uint64_t> sum_degree;
  if (pool.kind(g) == NodeKind::Add) sum_degree = poly_degree(g, x, pool);
  if (sum_degree) {
    degree = *sum_degree;
  } else {
    std::vector<ExprId> factors, poly;
    if (pool.kind(g) == NodeKind::Mul) {
      for (ExprId f : pool.operands(g)) factors.push_back(f);
    } else {
      factors.push_back(g);
    }
    for (ExprId f : factors) {
      if (auto u = one_arg(f, "exp", pool)) {
        auto r = linear_rate(*u, x, pool);
        if (!r) return not_handled;
        s.rate += *r;
        auto q = exact_rate(*u, x, pool);
        if (q && rate_q) *rate_q += *q;
        else rate_q.reset();
      } else if (auto u =
                     one_arg(f, "cos", pool) ? one_arg(f, "cos", pool) : one_arg(f, "sin", pool)) {
        auto w = linear_rate(*u, x, pool);
        if (!w) return not_handled;
        s.omega = std::fabs(*w);
        s.trig = true;
        omega_q = exact_rate(*u, x, pool);
        if (omega_q && omega_q->sign() < 0) *omega_q = -*omega_q;
      } else {
        if ((f == x || walk::occurs_in(pool, f, x)) && !poly_degree(f, x, pool)) return not_handled;
        poly.push_back(f);
      }
    }
    const ExprId p = poly.empty() ? pool.integer(1) : simplified(pool.mul(poly), pool);
    auto d = poly_degree(p, x, pool);
    if (!d) return not_handled;
    degree = *d;
  }
  // The rate and frequency are exact when the forcing's are rational.
  std::optional<ExprId> e;
  if (s.rate != 0.0) {
    const ExprId rate = rate_q ? pool.number(*rate_q) : number_from_f64(s.rate, pool);
    e = simplified(pool.func("exp", {simplified(pool.mul({rate, x}), pool)}), pool);
  }
  std::vector<ExprId> shapes{pool.integer(1)};
  if (s.trig) {
    const ExprId omega = omega_q ? pool.number(*omega_q) : number_from_f64(s.omega, pool);
    const ExprId w = simplified(pool.mul({omega, x}), pool);
    // Differentiation turns cosine into sine and back, so both are needed even when the forcing
    // holds one.
    shapes = {pool.func("cos", {w}), pool.func("sin", {w})};
  }
  // Counts the basis functions that share the forcing's rate and frequency. For y'' − 2y' + y =
  // exp(x) the basis exp(x), x·exp(x) gives 2, so the trial becomes x²·exp(x); a lower power would
  // be annihilated by the left side.
  std::uint64_t res = 0;
  for (ExprId b : basis) {
    const Shape bs = shape_of(b, x, pool);
    if (std::fabs(bs.rate - s.rate) >= 1e-7) continue;
    if ((!bs.trig && !s.trig) || (bs.trig && s.trig && std::fabs(bs.omega - s.omega) < 1e-7)) ++res;
  }
  // Each trigonometric root brings a cosine and a sine, so two matches mean one power of x.
  if (s.trig) res /= 2;
  // One unknown per trial term and a dense system over them: a forcing of
  // higher degree is left to variation of parameters.
  if (degree > kMaxAnsatzDegree) return not_handled;
  budget::poll_size(2 * (degree + 1));
  std::vector<ExprId> trials;
  for (std::uint64_t j = 0; j <= degree; ++j) {
    for (ExprId shape : shapes) {
      const std::uint64_t k = j + res;
      const ExprId base =
          k == 0 ? pool.integer(1) : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)));
      trials.push_back(e ? simplified(pool.mul({base, shape, *e}), pool)
                         : simplified(pool.mul({base, shape}), pool));
    }
  }
  std::vector<ExprId> images;
  for (ExprId u : trials) {
    budget::poll();  // each image costs n derivatives
    std::vector<ExprId> terms;
    // d carries the derivative from one order to the next, so images[i] becomes the left side
    // applied to trials[i] with one differentiation per order.
    ExprId d = u;
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
      if (k > 0) {
        auto next = dsolve::diff_or_message(d, x, pool);
        if (!next) return std::unexpected(next.error());
        d = *next;
      }
      terms.push_back(pool.mul({coefficients[k], d}));
    }
    images.push_back(simplified(pool.add(std::move(terms)), pool));
  }
  const std::size_t m = trials.size();
  std::vector<std::vector<double>> a(m, std::vector<double>(m));
  std::vector<double> rhs(m);
  for (std::size_t i = 0; i < m; ++i) {
    budget::poll();
    // One equation per unknown, each requiring that the weighted images equal g at x = 0.37, 0.90,
    // 1.43 and so on.
    const verify::Bindings at{{x, 0.37 + 0.53 * static_cast<double>(i)}};
    for (std::size_t j = 0; j < m; ++j) {
      auto v = verify::eval_f64(images[j], at, pool);
      if (!v) return std::unexpected(dsolve::unsupported("ansatz evaluation failed"));
      a[i][j] = *v;
    }
    auto v = verify::eval_f64(g, at, pool);
    if (!v) return std::unexpected(dsolve::unsupported("rhs evaluation failed"));
    rhs[i] = *v;
  }
  auto c = solve_dense(std::move(a), std::move(rhs));
  if (!c) return not_handled;
  // The coefficients solve a linear system over the numbers of the equation:
  // when those are rational so are they. Each is read back as a fraction
  // and the whole kept only when L[y_p] − g simplifies to 0 exactly.
  {
    // For y'' − y = exp(2x) the image is 3·exp(2x), the weight near 0.333 reads back as 1/3, and
    // the residual −exp(2x) + exp(2x) vanishes.
    std::vector<ExprId> exact, residual{pool.mul({pool.integer(-1), g})};
    for (std::size_t i = 0; i < m; ++i) {
      auto q = rational_near((*c)[i]);
      if (!q) break;
      exact.push_back(pool.mul({pool.number(*q), trials[i]}));
      residual.push_back(pool.mul({pool.number(*q), images[i]}));
    }
    if (exact.size() == m && dsolve::is_zero(simplified(pool.add(std::move(residual)), pool), pool))
      return std::optional<ExprId>(simplified(pool.add(std::move(exact)), pool));
  }
  // Reached when a weight does not read back as a fraction or the residual does not simplify to 0,
  // for example with irrational coefficients; the weights then stay numeric approximations.
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < m; ++i)
    terms.push_back(pool.mul({number_from_f64((*c)[i], pool), trials[i]}));
  return std::optional<ExprId>(simplified(pool.add(std::move(terms)), pool));
}

}  // namespace vortanix::constant_coeff
