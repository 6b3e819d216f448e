#include "core/integrate/algebraic/verdict/elliptic_model.hpp"

#include <algorithm>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::elliptic_model {

namespace {
BigRat rat(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

// The line through p and q (the tangent when equal); both finite, q ≠ −p.
Line chord(const Curve& c, const Point& p, const Point& q) {
  BigRat lambda = p == q ? (rat(3) * p.x * p.x + c.a) / (rat(2) * p.y) : (q.y - p.y) / (q.x - p.x);
  BigRat nu = p.y - lambda * p.x;
  return {false, std::move(lambda), std::move(nu), BigRat()};
}
Line vertical(const BigRat& x0) { return {true, BigRat(), BigRat(), x0}; }
bool opposite(const Point& p, const Point& q) {
  return !p.infinity && !q.infinity && p.x == q.x && p.y == -q.y;
}
}  // namespace

bool too_big(const Point& p) {
  return !p.infinity && (p.x.bit_length() > kMaxPointBits || p.y.bit_length() > kMaxPointBits);
}

Point negate(const Point& p) { return p.infinity ? p : Point::at(p.x, -p.y); }

bool on_curve(const Curve& c, const Point& p) {
  return p.infinity || p.y * p.y == p.x * p.x * p.x + c.a * p.x + c.b;
}

Point add(const Curve& c, const Point& p, const Point& q) {
  if (p.infinity) return q;
  if (q.infinity) return p;
  if (opposite(p, q)) return {};  // also the tangent at a point of order 2
  const Line l = chord(c, p, q);
  BigRat x3 = l.lambda * l.lambda - p.x - q.x;
  BigRat y3 = -(l.lambda * x3 + l.nu);
  return Point::at(std::move(x3), std::move(y3));
}

std::optional<Point> mul(const Curve& c, std::uint64_t k, const Point& p) {
  Point r, base = p;
  for (; k; k >>= 1) {
    budget::poll();
    if (k & 1u) r = add(c, r, base);
    if (k > 1) base = add(c, base, base);
    if (too_big(r) || too_big(base)) return std::nullopt;
  }
  return r;
}

std::optional<std::uint32_t> order_up_to_12(const Curve& c, const Point& q) {
  Point acc = q;
  for (std::uint32_t n = 1; n <= 12; ++n) {
    if (acc.infinity) return n;
    acc = add(c, acc, q);
    if (too_big(acc)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<LineFunction> divisor_function(const Curve& c,
                                             const std::vector<std::pair<Point, std::int64_t>>& d) {
  std::uint64_t total = 0;
  for (const auto& [pt, m] : d) {
    if (!on_curve(c, pt)) return std::nullopt;
    const std::uint64_t mag =
        m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
    if (mag > kMaxTotalMultiplicity || (total += mag) > kMaxTotalMultiplicity) return std::nullopt;
  }
  // Invariant: Σ over the units taken of ((P) − (O)) = (S) − (O) + div F.
  LineFunction f;
  Point s;
  bool big = false;
  const auto take = [&](const Point& p) {
    if (p.infinity) return;
    if (s.infinity) {
      s = p;
    } else if (opposite(s, p)) {
      f.num.push_back(vertical(p.x));
      s = {};
    } else {
      f.num.push_back(chord(c, s, p));
      s = add(c, s, p);
      f.den.push_back(vertical(s.x));
      if (too_big(s)) big = true;
    }
  };
  for (const auto& [pt, m] : d) {
    if (pt.infinity) continue;
    for (std::int64_t i = 0; i < (m < 0 ? -m : m); ++i) {
      budget::poll();
      if (big) return std::nullopt;
      if (m > 0) {
        take(pt);
      } else {  // −((P) − (O)) = ((−P) − (O)) − div(X − x_P)
        if (pt.y.is_zero()) {
          take(pt);
        } else {
          take(negate(pt));
        }
        f.den.push_back(vertical(pt.x));
      }
    }
  }
  if (big || !s.infinity) return std::nullopt;
  return f;
}

std::optional<CubicModel> weierstrass_model(const QList& cubic_in) {
  const QList cubic = poly_rde::trim(cubic_in);
  if (poly_rde::degree(cubic) != 3) return std::nullopt;
  const BigRat &a0 = cubic[0], &a1 = cubic[1], &a2 = cubic[2], &a3 = cubic[3];
  BigRat A = a1 * a3 - a2 * a2 / rat(3);
  BigRat B = a0 * a3 * a3 - a1 * a2 * a3 / rat(3) + rat(2) * a2 * a2 * a2 / rat(27);
  if ((rat(4) * A * A * A + rat(27) * B * B).is_zero()) return std::nullopt;
  return CubicModel{{std::move(A), std::move(B)}, a3, a2};
}

std::optional<QList> quartic_to_cubic(const QList& p_in, const BigRat& r) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) != 4 || !dense::eval(p, r).is_zero()) return std::nullopt;
  // Taylor coefficients b_k of P(r + w); u⁴·P(r + 1/u) = Σ b_k·u^(4−k).
  QList b, cur = p;
  BigRat fact(BigInt(1));
  for (int k = 0; k <= 4; ++k) {
    b.push_back(dense::eval(cur, r) / fact);
    cur = dense::derivative(cur);
    fact *= rat(k + 1);
  }
  QList cubic(4);
  for (int k = 1; k <= 4; ++k)
    cubic[static_cast<std::size_t>(4 - k)] = b[static_cast<std::size_t>(k)];
  return poly_rde::trim(std::move(cubic));
}

namespace {
std::optional<BigRat> sqrt_q(const BigRat& r) {
  if (r.sign() < 0) return std::nullopt;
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
  m.cubic = {a6 + m.a3 * m.a3 / rat(4), a4 + m.a1 * m.a3 / rat(2), a2 + m.a1 * m.a1 / rat(4),
             BigRat(BigInt(1))};
  return m;
}

std::optional<std::pair<BigRat, BigRat>> map_point(const QuarticPointModel& m, const BigRat& x,
                                                   const BigRat& y) {
  const BigRat w = x - m.x0;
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
        if (std::max(a < 0 ? -a : a, b) != h || std::gcd(a < 0 ? -a : a, b) != 1) continue;
        const BigRat x = BigRat::from_i64_pair(a, b);
        if (std::find(avoid.begin(), avoid.end(), x) != avoid.end()) continue;
        auto y = sqrt_q(dense::eval(p, x));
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
