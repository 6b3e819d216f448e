// Legendre reduction by root configuration.
#include "core/integrate/algebraic/elliptic/legendre.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/integrate/algebraic/elliptic/numeric.hpp"
#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"

namespace vortanix::elliptic_output {
namespace {

// Shared helper for assembling amplitudes. x need not be the plain variable: legendre_forms passes
// −x to build a form for the reflected polynomial. The pool is held by reference and must outlive
// the builder.
struct Builder {
  const ExprPool& pool;
  ExprId x;
  InexactCount* seen;
  ExprId num(double v) const { return recognize_float(v, pool, seen); }
  // x + <-r>
  ExprId shifted(double r) const { return pool.add({x, num(-r)}); }
  ExprId neg(ExprId e) const { return pool.mul({pool.integer(-1), e}); }
  ExprId div(ExprId a, ExprId b) const { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }
  ExprId fn(const char* name, ExprId a) const { return pool.func(name, {a}); }
};

}  // namespace

RootSplit split_roots(std::span<const std::complex<double>> roots) {
  RootSplit out;
  std::vector<bool> used(roots.size(), false);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    const double re = roots[i].real(), im = roots[i].imag();
    // Numerical roots of a real polynomial carry small imaginary errors, so anything below 1e-7
    // counts as real.
    if (std::fabs(im) < 1e-7) {
      out.real.push_back(re);
      continue;
    }
    std::optional<std::size_t> best;
    double best_distance = 0;
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      if (used[j]) continue;
      // Distance between roots[j] and the conjugate of roots[i]; it is zero for an exact pair.
      const double d = std::fabs(re - roots[j].real()) + std::fabs(im + roots[j].imag());
      if (!best || d < best_distance) best = j, best_distance = d;
    }
    // A root without a close enough partner is dropped. The counts then no longer add up to the
    // degree, so no case in legendre_form matches and it returns nothing.
    if (best && best_distance < 1e-5) {
      used[*best] = true;
      out.pairs.emplace_back(re, std::fabs(im));
    }
  }
  return out;
}

std::optional<RootSplit> sorted_roots(std::span<const double> coefficients) {
  auto roots = poly_roots(coefficients);
  if (!roots || roots->empty()) return std::nullopt;
  for (const auto& r : *roots)
    if (!std::isfinite(r.real()) || !std::isfinite(r.imag())) return std::nullopt;
  RootSplit split = split_roots(*roots);
  // Decreasing order is relied on by the callers: r[0] is the largest real root in each formula.
  std::sort(split.real.begin(), split.real.end(), std::greater<>());
  return split;
}

// Finds tan φ = (Jx + h)/(nx + f) for two conjugate pairs. With Q1 and Q2 the monic quadratics of
// the pairs, (Jx + h)² + (nx + f)² = Q1 and w·(Jx + h)² + (nx + f)² = D·Q2, which turns the
// integrand into Legendre form with parameter 1 − w.
std::optional<TwoPairMap> two_pair_map(double re1, double im1, double re2, double im2,
                                       double lambda) {
  if (im1 == 0 || im2 == 0 || lambda == 0) return std::nullopt;
  const double o = std::fabs(im1), r = std::fabs(im2), t = o * r;
  if (t < 1e-30) return std::nullopt;
  const double B = (re1 - re2) * (re1 - re2) + im2 * im2 + im1 * im1;
  const double disc = B * B - 4 * t * t;
  if (disc < 0) return std::nullopt;
  const double u = std::sqrt(disc);
  // The two values of mu solve t·mu² − B·mu + t = 0 and have product 1, so at most one of them
  // lies below 1 and passes the test on 1 − w. For pairs ±i and ±2i, B = 5, t = 2 and u = 3 give
  // mu = 2, rejected, then 0.5, so 1 − w = 0.75.
  for (double mu : {(B + u) / (2 * t), (B - u) / (2 * t)}) {
    if (!(mu > 0) || !std::isfinite(mu)) continue;
    const double w = mu * mu;
    // w close to 1 would make the divisor w − 1 vanish; this happens when the two pairs coincide.
    if (!(0 < 1 - w && 1 - w < 1) || std::fabs(w - 1) < 1e-15) continue;
    double sigma = (mu * o / r - 1) / (w - 1);
    if (!std::isfinite(sigma) || sigma < -1e-9 || sigma > 1.000000001) continue;
    // sigma is J², and K² is its complement. Rounding can push it just outside [0, 1], where one
    // of the square roots would be NaN.
    sigma = std::clamp(sigma, 0.0, 1.0);
    const double J = std::sqrt(sigma), K = std::sqrt(1 - sigma);
    const double Cp = w * J, D = J * Cp + K * K;
    // g is the square of the coefficient. It takes the sign of lambda, so a negative leading
    // coefficient fails the test below. For ±i and ±2i with lambda = 1, J = 1, K = 0 and D = 0.25
    // give √g = 0.5.
    const double g = (K * K + J * J) * D / (lambda * o * o);
    const double T = (std::fabs(D) + 1) * 1e-7;
    if (!(g > 0) || !std::isfinite(g)) continue;
    const double h1 = -re1 * J - o * K, h2 = -re1 * J + o * K;
    struct Choice {
      double n, f, h;
      bool ok;
    };
    const double f1 = o * J - re1 * K, f2 = -o * J - re1 * K, f3 = o * J + re1 * K,
                 f4 = -o * J + re1 * K;
    // The signs of K and o are open after the square roots. Each candidate reproduces the first
    // pair; the condition with re2 picks the one that also matches the second. T scales its
    // tolerance with D.
    const Choice choices[] = {
        {K, f1, h1,
         std::fabs(J * f1 - K * h1 - o) <= 1e-7 && std::fabs(K * f1 + Cp * h1 + re2 * D) <= T},
        {K, f2, h2,
         std::fabs(J * f2 - K * h2 + o) <= 1e-7 && std::fabs(K * f2 + Cp * h2 + re2 * D) <= T},
        {-K, f3, h2,
         std::fabs(J * f3 + K * h2 - o) <= 1e-7 && std::fabs(Cp * h2 - K * f3 + re2 * D) <= T},
        {-K, f4, h1,
         std::fabs(J * f4 + K * h1 + o) <= 1e-7 && std::fabs(Cp * h1 - K * f4 + re2 * D) <= T},
    };
    for (const Choice& c : choices)
      if (c.ok) return TwoPairMap{J, c.h, c.n, c.f, 1 - w, std::sqrt(g)};
  }
  return std::nullopt;
}

std::optional<LegendreForm> four_real_roots_form(std::span<const double> r, double z, ExprId x,
                                                 const ExprPool& pool, InexactCount* seen) {
  // These strict inequalities keep E positive and the divisors nonzero. Roots must arrive in
  // decreasing order.
  if (r.size() != 4 || !(r[1] > r[2] && r[0] > r[2] && r[1] > r[3])) return std::nullopt;
  const Builder b{pool, x, seen};
  // sin² φ = (r1 − r3)(x − r2)/((r1 − r2)(x − r3)) runs from 0 at r2 to 1 at r1. For roots 3, 1,
  // −1, −3, E = 16, the parameter is 2·6/16 = 0.75 and coef is z/2.
  const double E = (r[0] - r[2]) * (r[1] - r[3]);
  LegendreForm form;
  form.coef = 2 * z / std::sqrt(E);
  form.parameter = (r[1] - r[2]) * (r[0] - r[3]) / E;
  const ExprId numer = pool.mul({b.num(r[1] - r[3]), b.shifted(r[2])});
  const ExprId denom = pool.mul({b.num(r[1] - r[2]), b.shifted(r[3])});
  form.amplitude = b.fn("asin", b.fn("sqrt", b.div(numer, denom)));
  form.lo = r[2];
  form.hi = r[1];
  return form;
}

std::optional<LegendreForm> legendre_form(std::span<const double> coefficients, int degree,
                                          double lambda, ExprId x, const ExprPool& pool,
                                          InexactCount* seen) {
  auto split = sorted_roots(coefficients);
  if (!split) return std::nullopt;
  const std::vector<double>& r = split->real;
  const std::size_t Y = r.size(), X = split->pairs.size();
  // Scale that remains after the polynomial is made monic. The two-pair case does not use it,
  // since two_pair_map takes lambda itself.
  const double z = 1 / std::sqrt(std::fabs(lambda));
  const Builder b{pool, x, seen};
  LegendreForm form;
  // One real root and a pair: cos φ = (A − s)/(A + s) with s = x − r0 and A the distance from the
  // real root to the pair. It falls from 1 at r0 towards −1 at infinity. For x³ − 1, A = √3 and
  // the parameter is about 0.067.
  if (degree == 3 && Y == 1 && X == 1) {
    const auto [re, im] = split->pairs[0];
    const double A2 = im * im + (r[0] - re) * (r[0] - re);
    if (A2 == 0) return std::nullopt;
    const double A = std::sqrt(A2);
    form.coef = z / std::sqrt(A);
    form.parameter = (re - r[0] + A) / (2 * A);
    const ExprId s = b.shifted(r[0]);
    form.amplitude = b.fn("acos", b.div(pool.add({b.num(A), b.neg(s)}), pool.add({b.num(A), s})));
    form.lo = r[0];
    form.hi = HUGE_VAL;
    return form;
  }
  if (degree == 3 && Y == 3 && X == 0) {
    if (!(r[0] - r[2] > 0)) return std::nullopt;
    // The amplitude here falls as x grows, from π/2 at r0 towards 0 at infinity, hence the
    // negative coefficient.
    form.coef = -2 * z / std::sqrt(r[0] - r[2]);
    form.parameter = (r[1] - r[2]) / (r[0] - r[2]);
    form.amplitude = b.fn("asin", b.fn("sqrt", b.div(b.num(r[0] - r[2]), b.shifted(r[2]))));
    form.lo = r[0];
    form.hi = HUGE_VAL;
    return form;
  }
  if (degree == 4 && Y == 4 && X == 0) return four_real_roots_form(r, z, x, pool, seen);
  if (degree == 4 && Y == 2 && X == 1) {
    const auto [re, im] = split->pairs[0];
    const double a = r[0], bb = r[1];
    const double A2 = im * im + (a - re) * (a - re), B2 = im * im + (bb - re) * (bb - re);
    if (A2 == 0 || B2 == 0) return std::nullopt;
    // Distances from the two real roots to the complex pair. cos φ runs from 1 at b to −1 at a.
    // For roots ±1 and ±i both distances are √2, so the parameter is 4/8 = 0.5 and coef is z/√2.
    const double A = std::sqrt(A2), B = std::sqrt(B2);
    form.coef = z / std::sqrt(A * B);
    form.parameter = ((a - bb) * (a - bb) - (A - B) * (A - B)) / (4 * A * B);
    const ExprId left = pool.mul({pool.add({b.num(a), b.neg(x)}), b.num(B)});
    const ExprId right = pool.mul({b.num(A), b.shifted(bb)});
    form.amplitude = b.fn("acos", b.div(pool.add({left, b.neg(right)}), pool.add({left, right})));
    form.lo = bb;
    form.hi = a;
    return form;
  }
  if (degree == 4 && Y == 0 && X == 2) {
    const auto [re1, im1] = split->pairs[0];
    const auto [re2, im2] = split->pairs[1];
    auto map = two_pair_map(re1, im1, re2, im2, lambda);
    if (!map) return std::nullopt;
    double J = map->J, h = map->h, n = map->n, f = map->f;
    // Dividing the four numbers by their largest magnitude leaves their ratio, and so the
    // amplitude, unchanged.
    const double scale = std::max({std::fabs(J), std::fabs(h), std::fabs(n), std::fabs(f)});
    if (scale > 1e-300) J /= scale, h /= scale, n /= scale, f /= scale;
    // At x = −f/n the denominator vanishes and the arctangent jumps between its branches, so the
    // point is excluded from the otherwise unbounded interval.
    if (std::fabs(n) > 1e-12 && std::isfinite(-f / n)) form.excluded.push_back(-f / n);
    form.coef = map->s;
    form.parameter = map->l;
    const ExprId numer = pool.add({pool.mul({b.num(J), x}), b.num(h)});
    const ExprId denom = pool.add({pool.mul({b.num(n), x}), b.num(f)});
    form.amplitude = b.fn("atan", b.div(numer, denom));
    form.lo = -HUGE_VAL;
    form.hi = HUGE_VAL;
    return form;
  }
  return std::nullopt;
}

namespace {

// sin^2 phi = (q - u)(x - s) / ((q - s)(x - u)) for four real roots in the
// cyclic order p, q, s, u of the projective line: it runs from 0 at s to 1 at
// q on the arc between them that holds neither p nor u. Cross-ratios, so one
// formula serves every arc; coef is a magnitude until the form is oriented.
LegendreForm cyclic_form(double p, double q, double s, double u, double z, const Builder& b) {
  // lo, hi and wraps are left for the caller to set, because the formula alone does not say which
  // arc of the line is meant. The pole is u, where the denominator is zero.
  LegendreForm f;
  f.coef = 2 * z / std::sqrt(std::fabs((p - s) * (q - u)));
  f.parameter = (q - s) * (p - u) / ((p - s) * (q - u));
  const ExprId numer = b.pool.mul({b.num(q - u), b.shifted(s)});
  const ExprId denom = b.pool.mul({b.num(q - s), b.shifted(u)});
  f.amplitude = b.fn("asin", b.fn("sqrt", b.div(numer, denom)));
  f.pole = {u};
  return f;
}

// Three real roots a > b > c of a cubic with positive leading term, on (c, b):
// sin^2 phi = (x - c) / (b - c), the same parameter as on (a, oo).
LegendreForm cubic_inner_form(double a, double bb, double c, double z, const Builder& b) {
  LegendreForm f;
  f.coef = 2 * z / std::sqrt(a - c);
  f.parameter = (bb - c) / (a - c);
  f.amplitude = b.fn("asin", b.fn("sqrt", b.div(b.shifted(c), b.num(bb - c))));
  f.lo = c;
  f.hi = bb;
  return f;
}

// Two real roots a > b and a pair, positive leading term: the arc (a, oo)
// then (-oo, b), with the complementary parameter of the arc (b, a).
LegendreForm two_real_outer_form(double a, double bb, double re, double im, double z,
                                 const Builder& b) {
  const double A = std::sqrt(im * im + (a - re) * (a - re));
  const double B = std::sqrt(im * im + (bb - re) * (bb - re));
  LegendreForm f;
  f.coef = z / std::sqrt(A * B);
  f.parameter = ((A + B) * (A + B) - (a - bb) * (a - bb)) / (4 * A * B);
  const ExprId left = b.pool.mul({b.shifted(a), b.num(B)});
  const ExprId right = b.pool.mul({b.num(A), b.shifted(bb)});
  f.amplitude = b.fn("acos", b.div(b.pool.add({left, b.neg(right)}), b.pool.add({left, right})));
  // lo > hi together with wraps means that the arc leaves through +∞ and returns from −∞.
  f.lo = a;
  f.hi = bb;
  f.wraps = true;
  // Zero of B(x − a) + A(x − b), the denominator of the cosine. It is a weighted mean of a and b,
  // so it lies between them and off this arc.
  if (A + B > 0) f.pole = {(a * B + bb * A) / (A + B)};
  return f;
}

// A point inside the arc's first piece, away from the excluded points.
double inner_point(const LegendreForm& f) {
  // On a wrapping arc hi belongs to the second piece, so the first piece is taken as open towards
  // +∞.
  const double hi = f.wraps ? HUGE_VAL : f.hi;
  std::vector<double> tries;
  if (std::isfinite(f.lo) && std::isfinite(hi)) {
    for (double q : {0.5, 0.3, 0.7}) tries.push_back(f.lo + q * (hi - f.lo));
  } else if (std::isfinite(f.lo)) {
    for (double q : {1.0, 0.5, 2.0}) tries.push_back(f.lo + q);
  } else if (std::isfinite(hi)) {
    for (double q : {1.0, 0.5, 2.0}) tries.push_back(hi - q);
  } else {
    tries = {0.5, 1.5, -0.5};
  }
  for (double t : tries)
    if (std::none_of(f.excluded.begin(), f.excluded.end(),
                     [t](double e) { return std::fabs(t - e) < 1e-3 * (1 + std::fabs(e)); }))
      return t;
  // If each trial point is close to an excluded one, the last is returned anyway; orient may then
  // refuse the form.
  return tries.back();
}

// Sets the sign of coef from the direction the amplitude moves in (EllipticF
// grows with its amplitude for m < 1); false when the amplitude has no real
// value there or does not move.
bool orient(LegendreForm& f, ExprId x, const ExprPool& pool) {
  // The sign argument in orient needs m < 1, and the negated comparison turns NaN away too.
  if (!std::isfinite(f.coef) || !std::isfinite(f.parameter) || !(f.parameter < 1)) return false;
  // Samples the amplitude on both sides of an inner point with a step relative to its size. Only
  // the direction matters, so a coarse difference is enough.
  const double t = inner_point(f), h = 1e-4 * (1 + std::fabs(t));
  auto lo = gate::eval_f64(f.amplitude, x, t - h, pool);
  auto hi = gate::eval_f64(f.amplitude, x, t + h, pool);
  if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi) || *lo == *hi) return false;
  f.coef = *hi > *lo ? std::fabs(f.coef) : -std::fabs(f.coef);
  return true;
}

// A form found for Q(t) = P(-t) read back in x: the arc and points mirrored.
LegendreForm mirrored(LegendreForm f) {
  // Both ends are read before either is written, since each new end comes from the opposite old
  // one. The amplitude needs no change because it was already built in −x. coef gets its sign
  // later, when orient evaluates the form in x.
  const double lo = f.lo, hi = f.hi;
  f.lo = -hi;
  f.hi = -lo;
  for (double& e : f.excluded) e = -e;
  for (double& p : f.pole) p = -p;
  return f;
}

}  // namespace

std::vector<std::pair<double, double>> arc_pieces(const LegendreForm& form) {
  // The piece starting at lo comes first, which is also the piece inner_point samples.
  if (form.wraps) return {{form.lo, HUGE_VAL}, {-HUGE_VAL, form.hi}};
  return {{form.lo, form.hi}};
}

std::vector<LegendreForm> legendre_forms(std::span<const double> coefficients, int degree,
                                         double lambda, ExprId x, const ExprPool& pool,
                                         InexactCount* seen) {
  std::vector<LegendreForm> out;
  if (!(lambda != 0) || !std::isfinite(lambda)) return out;
  auto split = sorted_roots(coefficients);
  if (!split) return out;
  const std::vector<double>& r = split->real;
  const std::size_t Y = r.size(), X = split->pairs.size();
  const double z = 1 / std::sqrt(std::fabs(lambda));
  // Every form enters the result through here, so one that cannot be oriented is dropped and the
  // rest are kept.
  auto add = [&](std::optional<LegendreForm> f) {
    if (f && orient(*f, x, pool)) out.push_back(std::move(*f));
  };
  // legendre_form's own arc, where P > 0 on it.
  const bool primary_real = degree == 3 ? lambda > 0
                            : Y == 2    ? lambda < 0
                                        : lambda > 0 && (Y == 4 || X == 2);
  if (primary_real)
    if (auto f = legendre_form(coefficients, degree, lambda, x, pool, seen)) {
      f->pole = amplitude_pole(coefficients, degree);
      add(std::move(f));
    }
  const Builder b{pool, x, seen};
  if (degree == 3 && lambda > 0 && Y == 3 && r[0] > r[1] && r[1] > r[2])
    add(cubic_inner_form(r[0], r[1], r[2], z, b));
  if (degree == 3 && lambda < 0) {
    // P(x) = Q(-x) with Q's leading term positive: Q's arcs, mirrored.
    std::vector<double> q(coefficients.begin(), coefficients.end());
    // Negating the odd coefficients gives P(−t). For a cubic that flips the leading sign: 1 − x³
    // becomes 1 + t³.
    for (std::size_t k = 1; k < q.size(); k += 2) q[k] = -q[k];
    const ExprId minus_x = pool.mul({pool.integer(-1), x});
    if (auto f = legendre_form(q, degree, -lambda, minus_x, pool, seen)) {
      f->pole = amplitude_pole(q, degree);
      add(mirrored(std::move(*f)));
    }
    // The roots of Q are the negated roots of P, so their order is reversed to keep them
    // decreasing.
    if (Y == 3 && r[0] > r[1] && r[1] > r[2])
      add(mirrored(cubic_inner_form(-r[2], -r[1], -r[0], z, Builder{pool, minus_x, seen})));
  }
  if (degree == 4 && Y == 4 && r[0] > r[1] && r[1] > r[2] && r[2] > r[3]) {
    const double a = r[0], bb = r[1], c = r[2], d = r[3];
    if (lambda > 0) {
      // P > 0 outside the outermost roots: the arc starts at a, passes infinity and ends at d. For
      // roots 3, 1, −1, −3 the parameter is 12/16 = 0.75.
      LegendreForm f = cyclic_form(c, d, a, bb, z, b);
      f.lo = a;
      f.hi = d;
      f.wraps = true;
      add(std::move(f));
    } else {
      // With a negative leading term P is positive on (b, a) and (d, c), which gives two forms.
      // For roots 3, 1, −1, −3 the upper one has parameter 4/16 = 0.25.
      LegendreForm upper = cyclic_form(d, a, bb, c, z, b);
      upper.lo = bb;
      upper.hi = a;
      add(std::move(upper));
      LegendreForm lower = cyclic_form(bb, c, d, a, z, b);
      lower.lo = d;
      lower.hi = c;
      add(std::move(lower));
    }
  }
  if (degree == 4 && Y == 2 && X == 1 && lambda > 0 && r[0] > r[1]) {
    const auto [re, im] = split->pairs[0];
    add(two_real_outer_form(r[0], r[1], re, im, z, b));
  }
  return out;
}

// Finds where the denominator of legendre_form's amplitude vanishes. The cases must stay in step
// with those in legendre_form; at most one point is returned, and none when it is at infinity.
std::vector<double> amplitude_pole(std::span<const double> coefficients, int degree) {
  auto split = sorted_roots(coefficients);
  if (!split) return {};
  const std::vector<double>& r = split->real;
  const std::size_t Y = r.size(), X = split->pairs.size();
  std::optional<double> pole;
  if (degree == 3 && Y == 1 && X == 1) {
    const auto [re, im] = split->pairs[0];
    pole = r[0] - std::sqrt(im * im + (r[0] - re) * (r[0] - re));
  } else if (degree == 3 && Y == 3 && X == 0) {
    pole = r[2];
  } else if (degree == 4 && Y == 2 && X == 1) {
    const auto [re, im] = split->pairs[0];
    const double a = r[0], b = r[1];
    const double A = std::sqrt(im * im + (a - re) * (a - re));
    const double B = std::sqrt(im * im + (b - re) * (b - re));
    // Solves (a − x)·B + A·(x − b) = 0. When A = B the x terms cancel and there is no finite
    // solution, as for x⁴ − 1, where both distances are √2.
    if (std::fabs(A - B) > 1e-12) pole = (b * A - a * B) / (A - B);
  } else if (degree == 4 && Y == 4 && X == 0) {
    pole = r[3];
  } else if (degree == 4 && Y == 0 && X == 2 && !coefficients.empty()) {
    const auto [re1, im1] = split->pairs[0];
    const auto [re2, im2] = split->pairs[1];
    // The unscaled map is enough here, since −f/n does not depend on a common factor.
    auto map = two_pair_map(re1, im1, re2, im2, coefficients.back());
    if (map && std::fabs(map->n) > 1e-12) pole = -map->f / map->n;
  }
  if (pole && std::isfinite(*pole)) return {*pole};
  return {};
}

}  // namespace vortanix::elliptic_output
