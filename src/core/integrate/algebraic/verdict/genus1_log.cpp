/*
 * Integrates elements of Q(x, y), y² = P with P squarefree of degree 3 or 4, when one logarithm
 * suffices. Hermite reduction splits off an algebraic part g and leaves h, residue_places lists
 * the poles of h with their residues, and a Model carries those places to points on a Weierstrass
 * curve. The residues, cleared of denominators, weight the points; if the weighted sum has finite
 * order n, n times that divisor belongs to a function f, and the answer is g plus a rational
 * multiple of log f. The result is compared numerically with the integrand before it is returned.
 */
#include "core/integrate/algebraic/verdict/genus1_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/integrate/algebraic/verdict/elliptic_model.hpp"
#include "core/integrate/algebraic/verdict/hermite_curve.hpp"
#include "core/integrate/algebraic/verdict/torsion_log.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/poly/puiseux/puiseux.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::genus1_log {

namespace {
using elliptic_model::Line;
using elliptic_model::Point;
std::int64_t deg(const QList& p) { return poly_rde::degree(p); }
BigRat one() { return BigRat(BigInt(1)); }
using algebraic::rat;
std::optional<BigRat> rational_sqrt(const BigRat& r) {
  if (r.sign() < 0) return std::nullopt;
  const auto isqrt = [](const BigInt& n) -> std::optional<BigInt> {
    if (mpz_perfect_square_p(n.raw()) == 0) return std::nullopt;
    BigInt s;
    mpz_sqrt(s.raw(), n.raw());
    return s;
  };
  auto n = isqrt(r.num()), d = isqrt(r.den());
  if (!n || !d) return std::nullopt;
  return BigRat(*n, *d);
}

// The rational roots of a squarefree d, or nothing when d does not split
// into linear factors over Q.
std::optional<std::vector<BigRat>> split_roots(const QList& d) {
  std::vector<BigRat> roots;
  // A constant denominator has no roots: the empty list means no poles, unlike nothing, which
  // means an irrational root.
  if (deg(d) < 1) return roots;
  QList rest = poly_rde::trim(d);
  while (!rest.empty() && rest[0].is_zero()) {
    rest.erase(rest.begin());
    roots.push_back(BigRat());
  }
  if (deg(rest) >= 1)
    for (const auto& f : puiseux::factor_rational_poly(rest)) {
      if (f.degree != 1) return std::nullopt;
      roots.push_back(-f.factor[0]);
    }
  return roots;
}

// Power series helpers in t, truncated to `len` terms.
QList series_mul(const QList& a, const QList& b, std::size_t len) {
  QList r(len);
  for (std::size_t i = 0; i < a.size() && i < len; ++i)
    for (std::size_t j = 0; j < b.size() && i + j < len; ++j) r[i + j] += a[i] * b[j];
  return r;
}
QList series_inv(const QList& a, std::size_t len) {  // a[0] ≠ 0
  QList r(len);
  r[0] = one() / a[0];
  for (std::size_t n = 1; n < len; ++n) {
    BigRat s;
    for (std::size_t k = 1; k <= n && k < a.size(); ++k) s += a[k] * r[n - k];
    // Coefficient n of a·r = 1 reads a₀rₙ + Σ aₖrₙ₋ₖ = 0, solved here for rₙ with r₀ = 1/a₀.
    r[n] = -s * r[0];
  }
  return r;
}
QList series_sqrt(const QList& a, std::size_t len) {  // a[0] = 1
  QList r(len);
  r[0] = one();
  for (std::size_t n = 1; n < len; ++n) {
    BigRat s = n < a.size() ? a[n] : BigRat();
    for (std::size_t k = 1; k < n; ++k) s -= r[k] * r[n - k];
    // Coefficient n of r² = a is 2rₙ plus products of earlier terms, already subtracted from s: 1
    // + 2t gives 1 + t − t²/2.
    r[n] = s / rat(2);
  }
  return r;
}
QList reversed(const QList& p) {
  QList t = poly_rde::trim(p);
  return QList(t.rbegin(), t.rend());
}

// The coefficient c with residue ±c·√a₄ of h₁·y·dx at the two places at
// infinity of a quartic curve.
BigRat infinity_coefficient(const QList& p, const RatFn& h1) {
  if (h1.is_zero()) return BigRat();
  // In t = 1/x, h₁ is t⁻ᵏ times a power series, y is √a₄·t⁻² times one and dx = −t⁻²dt, so the
  // residue sits at index k + 3 of the product and carries a minus sign. For h₁ = 1/x³, k = −3 and
  // index 0 gives −1.
  const std::int64_t k = deg(h1.num) - deg(h1.den);
  if (k + 3 < 0) return BigRat();
  const auto len = static_cast<std::size_t>(k + 4);
  const QList h = series_mul(reversed(h1.num), series_inv(reversed(h1.den), len), len);
  // Dividing by the leading coefficient makes the constant term 1, as series_sqrt needs; √a₄ is
  // left to the caller.
  const QList s = series_sqrt(dense::scale(reversed(p), one() / p.back()), len);
  return -series_mul(h, s, len)[static_cast<std::size_t>(k + 3)];
}

// What integrate needs from a curve model: the image of a place, the equation of a line written in
// x and y, and the Weierstrass coefficients. The line closure built by cubic_model refers to the
// pool, which must outlive it.
struct Model {
  std::function<std::optional<Point>(const Place&)> point;
  std::function<ExprId(const Line&)> line;
  elliptic_model::Curve curve;
};

// Y = a₃·v, X = a₃·u + a₂/3 over expressions u, v of x and y.
Model cubic_model(const elliptic_model::CubicModel& m, ExprId u, ExprId v, const ExprPool& pool,
                  std::function<std::optional<std::pair<BigRat, BigRat>>(const Place&)> uv) {
  const BigRat a3 = m.a3, c = m.a2 / rat(3);
  const ExprId a3u = pool.mul({pool.number(a3), u}), a3v = pool.mul({pool.number(a3), v});
  Model out;
  out.curve = m.curve;
  out.point = [a3, c, uv](const Place& pl) -> std::optional<Point> {
    auto w = uv(pl);
    // A place without (u, v) goes to the point at infinity, the group's zero; this is not a
    // failure.
    if (!w) return Point{};
    return Point::at(a3 * w->first + c, a3 * w->second);
  };
  out.line = [&pool, a3u, a3v, c](const Line& l) {
    if (l.vertical) return pool.add({a3u, pool.number(c - l.x0)});
    // Y − λX − ν with X = a₃u + c becomes a₃v − λa₃u − (λc + ν).
    return pool.add(
        {a3v, pool.mul({pool.number(-l.lambda), a3u}), pool.number(-(l.lambda * c + l.nu))});
  };
  return out;
}

// X and Y′ of the quartic's point model as expressions in x and y.
ExprId quartic_x(const elliptic_model::QuarticPointModel& m, ExprId x, ExprId y,
                 const ExprPool& pool) {
  const ExprId w = pool.add({x, pool.number(-m.x0)});
  const ExprId n = pool.add({pool.mul({pool.number(rat(2) * m.q), y}),
                             pool.number(rat(2) * m.q * m.q), pool.mul({pool.number(m.d), w})});
  return pool.mul({n, pool.pow(w, pool.integer(-2))});
}
ExprId quartic_y(const elliptic_model::QuarticPointModel& m, ExprId x, ExprId y,
                 const ExprPool& pool) {
  const ExprId w = pool.add({x, pool.number(-m.x0)});
  const ExprId w2 = pool.pow(w, pool.integer(2));
  const BigRat& q = m.q;
  // The numerator used by map_point, with the w² terms gathered. The symbolic and the numeric form
  // must agree, or the lines would belong to other points than the mapped places.
  const ExprId n =
      pool.add({pool.mul({pool.number(rat(4) * q * q), y}), pool.number(rat(4) * q * q * q),
                pool.mul({pool.number(rat(2) * q * m.d), w}),
                pool.mul({pool.number(rat(2) * q * m.c - m.d * m.d / (rat(2) * q)), w2})});
  const ExprId big_y = pool.mul({n, pool.pow(w, pool.integer(-3))});
  const ExprId X = quartic_x(m, x, y, pool);
  return pool.add({big_y, pool.mul({pool.number(m.a1 / rat(2)), X}), pool.number(m.a3 / rat(2))});
}

// The limit of (X, Y′) at the place at infinity where y ~ s·x², s² = a:
// with y = s·w² + (b/2s)·w + O(1), X → 2q·s, Y → 0 and Y′ → d·s + q·b.
std::optional<std::pair<BigRat, BigRat>> infinity_image(const elliptic_model::QuarticPointModel& m,
                                                        const BigRat& s) {
  if (s.is_zero()) return std::nullopt;
  return std::pair{rat(2) * m.q * s, m.d * s + m.q * m.b};
}

ExprId line_product(const ExprPool& pool, const std::function<ExprId(const Line&)>& expr,
                    const std::vector<Line>& lines) {
  if (lines.empty()) return pool.integer(1);
  std::vector<ExprId> f;
  for (const Line& l : lines) f.push_back(expr(l));
  return f.size() == 1 ? f[0] : pool.mul(std::move(f));
}
}  // namespace

std::optional<std::int64_t> hyperelliptic_genus(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  // Repeated factors lower the genus, so only a squarefree P gets one: degrees 3 and 4 give 1,
  // degree 5 gives 2.
  if (deg(p) < 1 || !dense::is_squarefree(p)) return std::nullopt;
  return (deg(p) - 1) / 2;
}

// Looks only at places at infinity; a nonzero residue at a finite place does not count.
bool find_nonzero(const std::vector<Place>& places) {
  for (const Place& pl : places)
    if (pl.at_infinity && !pl.coefficient.is_zero()) return true;
  return false;
}

std::string describe_curve(const QList& p) {
  const std::int64_t d = deg(p);
  if (auto g = hyperelliptic_genus(p))
    return fmt::format("on y² = P, deg P = {} squarefree ⇒ genus {}", d, *g);
  return fmt::format(
      "on y² = P, deg P = {}, genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does "
      "not describe the normalised curve)",
      d);
}

// Lists the places over the poles of (h₀ + h₁·y)dx, then those at infinity, each with its residue.
// For P = x³ + 1 and h₁ = 1/(x(x³ + 1)), the factor shared with P drops out and x = 0 remains: (0,
// 1) gets 1, (0, −1) gets −1 and infinity 0.
std::optional<std::vector<Place>> residue_places(const QList& p_in, const AlgElem& h) {
  const QList p = poly_rde::trim(p_in);
  const std::int64_t d = deg(p);
  if (d != 3 && d != 4) return std::nullopt;
  const RatFn zero = RatFn::from_int(0);
  const RatFn& h0 = h.size() > 0 ? h[0] : zero;
  const RatFn& h1 = h.size() > 1 ? h[1] : zero;
  if (h.size() > 2) return std::nullopt;
  // h₁·y has no residue over a root of P (y is the local parameter there).
  const QList d1 = rational_rde::quo(h1.den, rational_rde::gcd(h1.den, p));
  auto r0 = split_roots(h0.den);
  auto r1 = split_roots(d1);
  if (!r0 || !r1) return std::nullopt;
  std::vector<BigRat> xs = *r0;
  for (const BigRat& r : *r1)
    if (std::find(xs.begin(), xs.end(), r) == xs.end()) xs.push_back(r);
  const auto residue = [](const RatFn& f, const BigRat& x0) {
    if (f.is_zero() || !dense::eval(f.den, x0).is_zero()) return BigRat();
    // num/den′ is the residue at a simple pole only, so h must be Hermite-reduced first.
    return dense::eval(f.num, x0) / dense::eval(dense::derivative(f.den), x0);
  };
  std::vector<Place> places;
  BigRat finite_sum;
  for (const BigRat& x0 : xs) {
    budget::poll();
    const BigRat res0 = residue(h0, x0);
    const BigRat pv = dense::eval(p, x0);
    if (pv.is_zero()) {
      // Over a root of P there is one place, where x − x₀ has order 2 in the local parameter, so
      // dx/(x − x₀) has residue 2 there.
      places.push_back({x0, BigRat(), rat(2) * res0, false});
      finite_sum += rat(2) * res0;
      continue;
    }
    const BigRat res1 = residue(h1, x0);
    auto y0 = rational_sqrt(pv);
    if (!y0) return std::nullopt;
    places.push_back({x0, *y0, res0 + *y0 * res1, false});
    places.push_back({x0, -*y0, res0 - *y0 * res1, false});
    // The h₁ part changes sign with y₀ and cancels in the sum, leaving 2·res0.
    finite_sum += rat(2) * res0;
  }
  if (d == 3) {
    // An odd degree has one place at infinity; since the residues add up to 0, its residue is
    // minus the finite sum.
    places.push_back({BigRat(), BigRat(), -finite_sum, true});
    return places;
  }
  const BigRat c = infinity_coefficient(p, h1);
  const auto s = rational_sqrt(p.back());
  if (!c.is_zero() && !s) return std::nullopt;
  const BigRat rho = c.is_zero() ? BigRat() : c * *s;
  // The two places share −finite_sum: h₀ contributes equally to both, h₁·y with opposite signs, ρ
  // and −ρ.
  const BigRat half = -finite_sum / rat(2);
  // At infinity y holds the leading coefficient s of y ~ s·x², not an ordinate; 0 says that √a₄ is
  // irrational.
  const BigRat sy = s ? *s : BigRat();
  places.push_back({BigRat(), sy, half + rho, true});
  places.push_back({BigRat(), -sy, half - rho, true});
  return places;
}

ExprId element_to_expr(const AlgElem& e, ExprId y, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i].num.empty()) continue;
    ExprId c = poly_rde::to_expr(e[i].num, x, pool);
    if (!(e[i].den == QList{one()}))
      c = pool.mul({c, pool.pow(poly_rde::to_expr(e[i].den, x, pool), pool.integer(-1))});
    if (i >= 1) c = pool.mul({c, pool.pow(y, pool.integer_i64(static_cast<std::int64_t>(i)))});
    terms.push_back(c);
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

bool verify_numeric(ExprId f, const AlgElem& integrand, const QList& p, ExprId x,
                    const ExprPool& pool) {
  static constexpr double kSamples[] = {0.3, 1.4, 2.7, 3.6, 4.9};
  // A radicand negative at most of these (x⁴ + 10x² − 96x − 71 is positive
  // only outside (−0.7, 4.7)) is sampled on a wider set.
  static constexpr double kWider[] = {0.3, 1.4, 2.7, 3.6, 4.9, -0.7, -2.2, -3.9, 6.3, 8.1, 11.7};
  // Counts the samples where P is clearly positive, since y is real only where P ≥ 0; with fewer
  // than two the wider list is used.
  int inside = 0;
  for (double t : kSamples) {
    double v = 0;
    for (auto c = p.rbegin(); c != p.rend(); ++c) v = v * t + c->to_double();
    inside += v > 1e-6 ? 1 : 0;
  }
  if (inside >= 2) return algebraic::agrees_on_curve(f, integrand, p, x, pool, kSamples);
  return algebraic::agrees_on_curve(f, integrand, p, x, pool, kWider);
}

std::optional<ExprId> integrate(const QList& p_in, const AlgElem& integrand, ExprId x,
                                const ExprPool& pool, bool places_at_infinity) {
  const QList p = poly_rde::trim(p_in);
  const std::int64_t d = deg(p);
  if ((d != 3 && d != 4) || hyperelliptic_genus(p) != 1) return std::nullopt;
  auto red = hermite_curve::reduce_radical(2, p, integrand);
  if (!red) return std::nullopt;
  auto places = residue_places(p, red->h);
  if (!places) return std::nullopt;

  const ExprId px = poly_rde::to_expr(p, x, pool);
  const ExprId y = pool.func("sqrt", {px});
  std::optional<Model> model;
  if (d == 3) {
    auto m = elliptic_model::weierstrass_model(p);
    if (!m) return std::nullopt;
    model = cubic_model(*m, x, y, pool,
                        [](const Place& pl) -> std::optional<std::pair<BigRat, BigRat>> {
                          if (pl.at_infinity) return std::nullopt;
                          return std::pair{pl.x, pl.y};
                        });
  } else {
    // A place at infinity with a coefficient is a rational point exactly
    // when its y ~ ±√lc·x² is; the conjugate pair is not handled.
    for (const Place& pl : *places)
      if (pl.at_infinity && !pl.coefficient.is_zero() && (!places_at_infinity || pl.y.is_zero()))
        return std::nullopt;
    // Sending a rational root r to infinity by u = 1/(x − r) turns the quartic into a cubic
    // without a search for points, so it is tried first.
    if (auto r = elliptic_model::rational_root(p)) {
      auto cubic = elliptic_model::quartic_to_cubic(p, *r);
      if (!cubic) return std::nullopt;
      auto m = elliptic_model::weierstrass_model(*cubic);
      if (!m) return std::nullopt;
      const ExprId xr = pool.add({x, pool.number(-*r)});
      const ExprId u = pool.pow(xr, pool.integer(-1));
      const ExprId v = pool.mul({y, pool.pow(xr, pool.integer(-2))});
      const BigRat root = *r;
      model = cubic_model(*m, u, v, pool,
                          [root](const Place& pl) -> std::optional<std::pair<BigRat, BigRat>> {
                            // x → ∞: u → 0 and v → the leading coefficient of y.
                            if (pl.at_infinity && !pl.y.is_zero()) return std::pair{BigRat(), pl.y};
                            if (pl.at_infinity || pl.x == root) return std::nullopt;
                            const BigRat w = one() / (pl.x - root);
                            return std::pair{w, pl.y * w * w};
                          });
    } else {
      // A rational point off the residue places is sent to infinity.
      std::vector<BigRat> used;
      // map_point has no value over its base abscissa, so the base point must avoid the residue
      // places, or one of them would be taken for O.
      for (const Place& pl : *places)
        if (!pl.at_infinity) used.push_back(pl.x);
      auto pt = elliptic_model::rational_point(p, used);
      if (!pt) return std::nullopt;
      auto qm = elliptic_model::quartic_point_model(p, pt->first, pt->second);
      if (!qm) return std::nullopt;
      auto m = elliptic_model::weierstrass_model(qm->cubic);
      if (!m) return std::nullopt;
      model = cubic_model(*m, quartic_x(*qm, x, y, pool), quartic_y(*qm, x, y, pool), pool,
                          [qm = *qm](const Place& pl) -> std::optional<std::pair<BigRat, BigRat>> {
                            if (pl.at_infinity) return infinity_image(qm, pl.y);
                            return elliptic_model::map_point(qm, pl.x, pl.y);
                          });
    }
  }

  BigInt t(1);
  // t becomes the least common multiple of the residues' denominators, so each residue times t is
  // an integer: 1/2 and −1/3 give t = 6 and weights 3 and −2.
  for (const Place& pl : *places) number_theory::lcm_assign_den(t, pl.coefficient);
  std::vector<std::pair<Point, std::int64_t>> weighted;
  Point q;
  for (const Place& pl : *places) {
    const BigInt m = (pl.coefficient * BigRat(t)).num();
    if (!m.fits_i64()) return std::nullopt;
    auto pt = model->point(pl);
    if (!pt) return std::nullopt;
    const std::int64_t mi = m.to_i64();
    // O adds nothing to the sum, and divisor_function gives it whatever multiplicity brings the
    // degree to 0.
    if (mi == 0 || pt->infinity) continue;
    const std::uint64_t mag =
        mi < 0 ? 0 - static_cast<std::uint64_t>(mi) : static_cast<std::uint64_t>(mi);
    if (mag > elliptic_model::kMaxTotalMultiplicity) return std::nullopt;
    auto multiple =
        elliptic_model::mul(model->curve, mag, mi < 0 ? elliptic_model::negate(*pt) : *pt);
    if (!multiple) return std::nullopt;
    q = elliptic_model::add(model->curve, q, *multiple);
    if (elliptic_model::too_big(q)) return std::nullopt;
    weighted.emplace_back(*pt, mi);
  }
  // In the example of residue_places, t = 1 and q = (0, 1) − (0, −1) = (0, −1) has order 3. The
  // weights become 3 and −3, the lines reduce to (y − 1)²/x³ and the answer is (1/3)·log((y −
  // 1)²/x³).
  auto n = elliptic_model::order_up_to_12(model->curve, q);
  if (!n) return std::nullopt;
  // n·q = O is what makes the scaled divisor principal; |m| ≤ 4096 and n ≤ 12 keep the product far
  // from overflow.
  for (auto& w : weighted) w.second *= static_cast<std::int64_t>(*n);
  auto f = elliptic_model::divisor_function(model->curve, weighted);
  if (!f) return std::nullopt;
  ExprId arg = line_product(pool, model->line, f->num);
  if (!f->den.empty())
    arg = pool.mul({arg, pool.pow(line_product(pool, model->line, f->den), pool.integer(-1))});
  // The function's divisor is t·n times the residue divisor, so its logarithm is divided by t·n.
  const BigRat coef(BigInt(1), t * BigInt(static_cast<unsigned long>(*n)));
  const ExprId log_part = pool.mul({pool.number(coef), pool.func("log", {arg})});
  const ExprId F =
      simplify::simplify(pool.add({element_to_expr(red->g, y, x, pool), log_part}), pool).value;
  // Equal residues do not settle equality: a multiple of dx/y, which has no poles, could still
  // separate F′ from the integrand, so F is returned only if the sample values agree.
  if (!verify_numeric(F, integrand, p, x, pool)) return std::nullopt;
  return F;
}

std::optional<ExprId> integrate(const QList& p, const RatFn& a, const RatFn& b, ExprId x,
                                const ExprPool& pool, bool places_at_infinity) {
  return integrate(p, AlgElem{a, b}, x, pool, places_at_infinity);
}

}  // namespace vortanix::genus1_log
