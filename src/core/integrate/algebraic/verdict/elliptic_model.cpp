/*
 * Works with rational points on Y² = X³ + A·X + B and carries cubics and quartics y² = P over to
 * that form. Points and lines are converted at the boundary to the curve area's types, which do
 * the group law; the code here adds size caps, budget polls and the walk that turns a divisor into
 * a quotient of lines. For a quartic, rational_point can supply the point that quartic_point_model
 * expands around, and map_point then carries other points across with that model.
 */
#include "core/integrate/algebraic/verdict/elliptic_model.hpp"

#include <algorithm>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/elliptic.hpp"
#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::elliptic_model {

namespace {
using algebraic::rat;

// The group law, the orders and the addition lines are the curve area's;
// these convert at the boundary.
elliptic::EllipticPoint as_curve_point(const Point& p) {
  if (p.infinity) return std::nullopt;
  return elliptic::Coords{p.x, p.y};
}
Point as_model_point(elliptic::EllipticPoint p) {
  if (!p) return {};
  return Point::at(std::move(p->x), std::move(p->y));
}
// A line without an intercept is vertical, and its single number is then the abscissa x0 rather
// than the slope.
Line as_model_line(elliptic::EllipticLine l) {
  if (!l.intercept) return {true, BigRat(), BigRat(), std::move(l.slope_or_abscissa)};
  return {false, std::move(l.slope_or_abscissa), std::move(*l.intercept), BigRat()};
}
void append_model_lines(std::vector<Line>& to, std::vector<elliptic::EllipticLine>& from) {
  for (auto& l : from) to.push_back(as_model_line(std::move(l)));
}
}  // namespace

bool too_big(const Point& p) {
  return !p.infinity && (p.x.bit_length() > kMaxPointBits || p.y.bit_length() > kMaxPointBits);
}

Point negate(const Point& p) { return p.infinity ? p : Point::at(p.x, -p.y); }

bool on_curve(const Curve& c, const Point& p) {
  return elliptic::is_on_curve(c.a, c.b, as_curve_point(p));
}

Point add(const Curve& c, const Point& p, const Point& q) {
  return as_model_point(elliptic::point_add(c.a, as_curve_point(p), as_curve_point(q)));
}

std::optional<Point> mul(const Curve& c, std::uint64_t k, const Point& p) {
  // r starts as O, the default Point, so k = 0 returns O. For k = 5 the base runs through P, 2P,
  // 4P and r becomes P, then 5P.
  Point r, base = p;
  for (; k; k >>= 1) {
    budget::poll();
    if (k & 1u) r = add(c, r, base);
    // The last bit needs no further doubling; skipping it keeps an unused, much longer base from
    // tripping the size cap.
    if (k > 1) base = add(c, base, base);
    if (too_big(r) || too_big(base)) return std::nullopt;
  }
  return r;
}

std::optional<std::uint32_t> order_up_to_12(const Curve& c, const Point& q) {
  return elliptic::point_order(c.a, as_curve_point(q));
}

std::optional<LineFunction> divisor_function(const Curve& c,
                                             const std::vector<std::pair<Point, std::int64_t>>& d) {
  std::uint64_t total = 0;
  for (const auto& [pt, m] : d) {
    if (!on_curve(c, pt)) return std::nullopt;
    // Unsigned negation is defined even for the least int64, whose magnitude 2⁶³ the next test
    // refuses before it reaches total.
    const std::uint64_t mag =
        m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
    if (mag > kMaxTotalMultiplicity || (total += mag) > kMaxTotalMultiplicity) return std::nullopt;
  }
  // Invariant: Σ over the units taken of ((P) − (O)) = (S) − (O) + div F.
  LineFunction f;
  elliptic::EllipticPoint s;
  bool big = false;
  const auto take = [&](const Point& p) {
    if (p.infinity) return;
    elliptic::LineSum step = elliptic::add_points(c.a, s, as_curve_point(p));
    append_model_lines(f.num, step.numerator);
    append_model_lines(f.den, step.denominator);
    s = std::move(step.sum);
    // Only a chord through two points (a line over and a line under) makes a
    // new point.
    if (!step.denominator.empty() &&
        (s->x.bit_length() > kMaxPointBits || s->y.bit_length() > kMaxPointBits))
      big = true;
  };
  for (const auto& [pt, m] : d) {
    if (pt.infinity) continue;
    for (std::int64_t i = 0; i < (m < 0 ? -m : m); ++i) {
      budget::poll();
      if (big) return std::nullopt;
      if (m > 0) {
        take(pt);
      } else {  // −((P) − (O)) = ((−P) − (O)) − div(X − x_P)
        // With y = 0 the point is its own negative, so it is taken as it stands; either way the
        // vertical line X − x_P goes into the denominator once per unit.
        if (pt.y.is_zero()) {
          take(pt);
        } else {
          take(negate(pt));
        }
        f.den.push_back({true, BigRat(), BigRat(), pt.x});
      }
    }
  }
  // A sum other than O leaves s set: the divisor is then not principal and no function has it.
  if (big || s) return std::nullopt;
  return f;
}

std::optional<CubicModel> weierstrass_model(const QList& cubic) {
  auto w = elliptic::weierstrass_model(cubic);
  if (!w) return std::nullopt;
  return CubicModel{{std::move(w->a), std::move(w->b)}, std::move(w->lead), std::move(w->shift)};
}

std::optional<QList> quartic_to_cubic(const QList& p, const BigRat& r) {
  auto c = elliptic::quartic_root_to_cubic(p, r);
  if (!c) return std::nullopt;
  return poly_rde::trim(std::move(*c));
}

namespace {
std::optional<BigRat> sqrt_q(const BigRat& r) {
  if (r.sign() < 0) return std::nullopt;
  // A fraction in lowest terms is a square exactly when its numerator and denominator both are:
  // 4/9 gives 2/3, 2/9 nothing.
  if (mpz_perfect_square_p(mpq_numref(r.raw())) == 0 ||
      mpz_perfect_square_p(mpq_denref(r.raw())) == 0)
    return std::nullopt;
  BigInt n, d;
  mpz_sqrt(n.raw(), mpq_numref(r.raw()));
  mpz_sqrt(d.raw(), mpq_denref(r.raw()));
  return BigRat(n, d);
}
}  // namespace

std::optional<QuarticPointModel> quartic_point_model(const QList& p_in, const BigRat& x0,
                                                     const BigRat& y0) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) != 4 || y0.is_zero() || dense::eval(p, x0) != y0 * y0)
    return std::nullopt;
  QList t, cur = p;
  BigRat fact(BigInt(1));
  for (int k = 0; k <= 4; ++k) {
    // Taylor coefficient k of P at x₀; fact holds k! at this point, and t[0] is y₀² by the check
    // above.
    t.push_back(dense::eval(cur, x0) / fact);
    cur = dense::derivative(cur);
    fact *= rat(k + 1);
  }
  QuarticPointModel m{x0, y0, t[4], t[3], t[2], t[1], BigRat(), BigRat(), {}};
  const BigRat& q = m.q;
  m.a1 = m.d / q;
  const BigRat a2 = m.c - m.d * m.d / (rat(4) * q * q);
  m.a3 = rat(2) * q * m.b;
  const BigRat a4 = -rat(4) * q * q * m.a;
  const BigRat a6 = a2 * a4;
  // Completing the square in Y gives Y′² = X³ + (a₂ + a₁²/4)X² + (a₄ + a₁a₃/2)X + a₆ + a₃²/4. For
  // P = x⁴ + 1 at (0, 1), a₄ = −4 and the other aᵢ vanish, so the cubic is X³ − 4X.
  m.cubic = {a6 + m.a3 * m.a3 / rat(4), a4 + m.a1 * m.a3 / rat(2), a2 + m.a1 * m.a1 / rat(4),
             BigRat(BigInt(1))};
  return m;
}

std::optional<std::pair<BigRat, BigRat>> map_point(const QuarticPointModel& m, const BigRat& x,
                                                   const BigRat& y) {
  const BigRat w = x - m.x0;
  // X and Y divide by powers of w, so neither point over x₀ is mapped.
  if (w.is_zero()) return std::nullopt;
  const BigRat& q = m.q;
  BigRat X = (rat(2) * q * (y + q) + m.d * w) / (w * w);
  const BigRat Y = (rat(4) * q * q * (y + q) + rat(2) * q * (m.d * w + m.c * w * w) -
                    m.d * m.d * w * w / (rat(2) * q)) /
                   (w * w * w);
  BigRat Yp = Y + (m.a1 * X + m.a3) / rat(2);
  return std::pair{std::move(X), std::move(Yp)};
}

std::optional<std::pair<BigRat, BigRat>> rational_point(const QList& p,
                                                        const std::vector<BigRat>& avoid,
                                                        std::int64_t height) {
  for (std::int64_t h = 1; h <= height; ++h) {
    budget::poll();
    for (std::int64_t b = 1; b <= h; ++b)
      for (std::int64_t a = -h; a <= h; ++a) {
        // Keeps lowest-terms fractions whose height is exactly h, so no value is tried twice: h =
        // 1 gives −1, 0, 1 and h = 2 gives ±2, ±1/2.
        if (std::max(a < 0 ? -a : a, b) != h || std::gcd(a < 0 ? -a : a, b) != 1) continue;
        const BigRat x = BigRat::from_i64_pair(a, b);
        if (std::find(avoid.begin(), avoid.end(), x) != avoid.end()) continue;
        auto y = sqrt_q(dense::eval(p, x));
        // A point with y = 0 is passed over because quartic_point_model divides by y₀.
        if (y && !y->is_zero()) return std::pair{x, *y};
      }
  }
  return std::nullopt;
}

std::optional<BigRat> rational_root(const QList& p) {
  const QList t = poly_rde::trim(p);
  if (poly_rde::degree(t) < 1) return std::nullopt;
  if (t[0].is_zero()) return BigRat();
  for (const auto& f : puiseux::factor_rational_poly(t))
    if (f.degree == 1) return -f.factor[0];
  return std::nullopt;
}

}  // namespace vortanix::elliptic_model
