/*
 * Implements the group law on y² = x³ + a·x + b and the searches and models built on it. point_add
 * is the base: point_mul and point_order iterate it, while add_points and double_point pair its
 * result with the lines that produced it. principal_function and multiple_function chain those
 * line sums so that intermediate points telescope away, then cancel common lines. The remaining
 * functions turn cubics, and quartics with a known root or point, into short Weierstrass form.
 * Most calls take a alone, so the caller must supply points of one and the same curve.
 */
#include "core/integrate/algebraic/curve/elliptic.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/modular/number_theory.hpp"

namespace vortanix::elliptic {

namespace {
using algebraic::rat;
// −16(4a³ + 27b²).
BigRat disc(const BigRat& a, const BigRat& b) {
  return rat(-16) * (rat(4) * a * a * a + rat(27) * b * b);
}
// Negates in unsigned arithmetic, so the smallest int64 has a magnitude too.
std::uint64_t magnitude(std::int64_t m) {
  return m < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
}
std::uint64_t size_of(const EllipticPoint& p) {
  return p ? p->x.bit_length() + p->y.bit_length() : 0;
}
EllipticLine vertical(const BigRat& c) { return {c, std::nullopt}; }

// A line function grows by a line or two per addition; past this many the
// request is refused as a size stop rather than held in memory.
constexpr std::uint64_t kMaxLines = std::uint64_t{1} << 16;
// Runs before a step appends its lines, so a long request stops while the lists are still bounded.
void admit_lines(const LineFunction& f) {
  const std::uint64_t n = f.numerator.size() + f.denominator.size();
  if (n > kMaxLines) budget::stop(BudgetError(BudgetError::StepLimit{kMaxLines, n}));
  budget::poll_size(n);
}

using I128 = __int128;
constexpr I128 kSmall = I128{1} << 60;  // every product of two such stays in 128 bits
bool small(I128 v) { return v < kSmall && v > -kSmall; }
std::optional<I128> to_small(const BigRat& r) {
  if (!r.is_integer() || !r.num().fits_i64()) return std::nullopt;
  const I128 v = r.num().to_i64();
  if (!small(v)) return std::nullopt;
  return v;
}

// The order of the integral point (x, y) of Y² = X³ + aX + b (coefficients
// and disc = 4a³ + 27b² below 2^60) in machine integers: every multiple of a
// torsion point is integral, so each chord or tangent slope is an integer
// and Y² divides disc. The order, 0 for infinite order, or −1 when a value
// leaves the small range.
int small_order(I128 a, I128 disc, I128 x, I128 y) {
  const auto nagell_lutz = [disc](I128 v) {
    return v == 0 || (small(v * v) && disc % (v * v) == 0);
  };
  if (!nagell_lutz(y)) return 0;
  I128 qx = x, qy = y;
  for (int k = 2; k <= 12; ++k) {
    I128 num, den;
    if (qx == x) {
      // Q = −P means k·P = O. Past this test an equal x implies Q = P with y ≠ 0, so the tangent's
      // 2y below is not zero.
      if (qy + y == 0) return k;
      num = 3 * x * x + a;
      den = 2 * y;
    } else {
      num = y - qy;
      den = x - qx;
    }
    if (!small(num) || !small(den)) return -1;
    // A fractional slope would give a non-integral multiple, which a torsion point on an integral
    // curve cannot have.
    if (num % den != 0) return 0;
    const I128 lambda = num / den;
    if (!small(lambda) || !small(lambda * lambda)) return -1;
    const I128 nx = lambda * lambda - x - qx;
    if (!small(nx)) return -1;
    const I128 ny = lambda * (qx - nx) - qy;
    if (!small(ny)) return -1;
    if (!nagell_lutz(ny)) return 0;
    qx = nx;
    qy = ny;
  }
  // By Mazur's theorem a rational torsion point has order at most 12, so surviving the loop means
  // infinite order.
  return 0;
}
void append(std::vector<EllipticLine>& to, const std::vector<EllipticLine>& from) {
  to.insert(to.end(), from.begin(), from.end());
}
// The non-vertical line through P with slope λ, and the vertical through the
// sum R unless R = O.
LineSum through(const BigRat& a, const Coords& p, const EllipticPoint& q, BigRat lambda) {
  BigRat nu = p.y - lambda * p.x;
  LineSum s{{EllipticLine{std::move(lambda), std::move(nu)}}, {}, point_add(a, p, q)};
  if (s.sum) s.denominator.push_back(vertical(s.sum->x));
  return s;
}
}  // namespace

BigRat discriminant(const BigRat& a, const BigRat& b) { return disc(a, b); }
bool is_nonsingular(const BigRat& a, const BigRat& b) { return !disc(a, b).is_zero(); }

// Points with equal x on one curve have y equal or opposite. The opposite case returns O first,
// and it includes doubling a point with y = 0, so the tangent never divides by zero. On y² = x³ +
// 1, (2, 3) + (0, 1) has λ = 1 and gives (−1, 0).
EllipticPoint point_add(const BigRat& a, const EllipticPoint& p, const EllipticPoint& q) {
  if (!p) return q;
  if (!q) return p;
  BigRat lambda;
  if (p->x == q->x) {
    if ((p->y + q->y).is_zero()) return std::nullopt;
    lambda = (rat(3) * p->x * p->x + a) / (rat(2) * p->y);
  } else {
    lambda = (q->y - p->y) / (q->x - p->x);
  }
  BigRat x = lambda * lambda - p->x - q->x;
  BigRat y = lambda * (p->x - x) - p->y;
  return Coords{std::move(x), std::move(y)};
}

EllipticPoint point_neg(const EllipticPoint& p) {
  if (!p) return p;
  return Coords{p->x, -p->y};
}

EllipticPoint point_mul(const BigRat& a, std::uint64_t n, const EllipticPoint& p) {
  EllipticPoint acc, base = p;
  while (n > 0) {
    budget::poll_size(size_of(acc) + size_of(base));
    if (n & 1u) acc = point_add(a, acc, base);
    n >>= 1;
    // The doubling after the last bit is skipped, since its result would be unused and twice the
    // index means about four times the height.
    if (n > 0) base = point_add(a, base, base);
  }
  return acc;
}

// Tries machine integers on the curve as given, then on a scaled integral model, and falls back to
// exact rationals when small_order answers −1 or the values do not fit.
std::optional<std::uint32_t> point_order(const BigRat& a, const EllipticPoint& p) {
  if (!p) return 1;
  // Integral points of small height on integral curves stay in machine
  // integers throughout.
  if (auto sa = to_small(a), sx = to_small(p->x), sy = to_small(p->y);
      sa && sx && sy && *sx < (1 << 18) && *sx > -(1 << 18) && *sy < (I128{1} << 27) &&
      *sy > -(I128{1} << 27) && *sa < (1 << 18) && *sa > -(1 << 18)) {
    // b is not a parameter; it is recovered from the point, which fixes it once a is known. The
    // bounds above keep these products well inside 128 bits.
    const I128 b = *sy * *sy - *sx * *sx * *sx - *sa * *sx;
    if (small(b) && b < (I128{1} << 28) && b > -(I128{1} << 28)) {
      const int r = small_order(*sa, 4 * *sa * *sa * *sa + 27 * b * b, *sx, *sy);
      if (r == 0) return std::nullopt;
      if (r > 0) return static_cast<std::uint32_t>(r);
    }
  }
  // Nagell–Lutz on the integral model (d²x, d³y), d clearing the
  // denominators of A and B = y² − x³ − Ax: a torsion point there has
  // integral coordinates with Y = 0 or Y² | 4A³ + 27B². The first multiple
  // that fails proves infinite order before the heights grow.
  const BigRat b = p->y * p->y - p->x * p->x * p->x - a * p->x;
  const BigInt den = number_theory::lcm(a.den(), b.den());
  // Multiplying the equation by d⁶ turns a into d⁴a and b into d⁶b, both integers. For a = −1/4
  // and the point (1/2, 0), b = 0 and d = 4, so the model is Y² = X³ − 64X with the point (8, 0),
  // of order 2.
  const BigRat d(den), d2 = d * d, d3 = d2 * d, d4 = d2 * d2;
  const BigRat big_a = d4 * a, big_b = d4 * d2 * b;
  const BigInt disc = (rat(4) * big_a * big_a * big_a + rat(27) * big_b * big_b).num();
  {
    const auto sa = to_small(big_a), sd = to_small(BigRat(disc)), sx = to_small(d2 * p->x),
               sy = to_small(d3 * p->y);
    if (sa && sd && sx && sy) {
      const int r = small_order(*sa, *sd, *sx, *sy);
      if (r == 0) return std::nullopt;
      if (r > 0) return static_cast<std::uint32_t>(r);
    }
    // A non-integral point (no small coordinates) is caught below.
  }
  const auto integral_torsion_candidate = [&](const Coords& c) {
    const BigRat x = d2 * c.x, y = d3 * c.y;
    if (!x.is_integer() || !y.is_integer()) return false;
    if (y.is_zero()) return true;
    return disc.tmod(y.num() * y.num()).is_zero();
  };
  // q is k·P on the original curve; it is scaled for the integrality test alone, so the additions
  // keep using a.
  EllipticPoint q = p;
  for (std::uint32_t k = 1; k <= 12; ++k) {
    if (!q) return k;
    if (!integral_torsion_candidate(*q)) return std::nullopt;
    q = point_add(a, q, p);
  }
  return std::nullopt;
}

bool is_on_curve(const BigRat& a, const BigRat& b, const EllipticPoint& p) {
  if (!p) return true;
  return p->y * p->y == p->x * p->x * p->x + a * p->x + b;
}

// With O as an addend the divisor is zero and the function is the constant 1. Opposite points need
// just their vertical line, whose divisor is (P) + (−P) − 2(O).
LineSum add_points(const BigRat& a, const EllipticPoint& p, const EllipticPoint& q) {
  if (!p || !q) return {{}, {}, point_add(a, p, q)};
  if (p->x == q->x) {
    if (!(p->y + q->y).is_zero()) return double_point(a, p);
    return {{vertical(p->x)}, {}, std::nullopt};
  }
  return through(a, *p, q, (q->y - p->y) / (q->x - p->x));
}

LineSum double_point(const BigRat& a, const EllipticPoint& p) {
  if (!p) return {{}, {}, std::nullopt};
  // The tangent at a point of order 2 is vertical, so 2P = O and the slope formula, which divides
  // by 2y, is not reached.
  if (p->y.is_zero()) return {{vertical(p->x)}, {}, std::nullopt};
  return through(a, *p, p, (rat(3) * p->x * p->x + a) / (rat(2) * p->y));
}

// Each unit contributes (acc) + (P) − (new acc) − (O), so the running points cancel in the product
// and (acc) is left over unless it ends at O. For 3·(0, 1) on y² = x³ + 1 the lines are y − 1 and
// x over x, which cancel to y − 1.
std::optional<LineFunction> principal_function(
    const BigRat& a, const std::vector<std::pair<EllipticPoint, std::int64_t>>& entries) {
  EllipticPoint acc;
  LineFunction f;
  for (const auto& [p, m] : entries) {
    const EllipticPoint neg = point_neg(p);
    for (std::uint64_t i = 0, k = magnitude(m); i < k; ++i) {
      admit_lines(f);
      budget::poll_size(size_of(acc));
      if (m > 0) {
        LineSum s = add_points(a, acc, p);
        append(f.numerator, s.numerator);
        append(f.denominator, s.denominator);
        acc = std::move(s.sum);
      } else {
        // acc = (acc − P) + P: the lines of that addition, inverted.
        EllipticPoint prev = point_add(a, acc, neg);
        LineSum s = add_points(a, prev, p);
        append(f.numerator, s.denominator);
        append(f.denominator, s.numerator);
        acc = std::move(prev);
      }
    }
  }
  cancel_common_lines(f);
  if (acc) return std::nullopt;
  return f;
}

// Keeps f with divisor k(P) − (t) − (k − 1)(O), where t = k·P and k is the leading bits of n read
// so far. Squaring f and multiplying by the tangent quotient at t moves k to 2k; a set bit adds P.
// For n = 5, k runs 1, 2, 4, 5.
LineFunction multiple_function(const BigRat& a, const EllipticPoint& p, std::uint32_t n) {
  LineFunction f;
  // With no set bit the scan below for the top bit would not stop at a valid shift.
  if (n == 0) return f;
  int top = 31;
  while (!((n >> top) & 1u)) --top;
  EllipticPoint t = p;
  for (int bit = top - 1; bit >= 0; --bit) {
    admit_lines(f);
    budget::poll_size(size_of(t));
    // The lists are doubled from a copy, because inserting a vector's own range into itself is
    // undefined.
    const LineFunction copy = f;
    append(f.numerator, copy.numerator);
    append(f.denominator, copy.denominator);
    LineSum s = double_point(a, t);
    append(f.numerator, s.numerator);
    append(f.denominator, s.denominator);
    t = std::move(s.sum);
    if ((n >> bit) & 1u) {
      LineSum s2 = add_points(a, t, p);
      append(f.numerator, s2.numerator);
      append(f.denominator, s2.denominator);
      t = std::move(s2.sum);
    }
  }
  cancel_common_lines(f);
  return f;
}

// Removes one denominator entry per matching numerator entry, so repeated lines keep their surplus
// multiplicity. After an erase j stays put, as the next line has moved into its slot.
void cancel_common_lines(LineFunction& f) {
  for (std::size_t j = 0; j < f.numerator.size();) {
    auto it = std::find(f.denominator.begin(), f.denominator.end(), f.numerator[j]);
    if (it == f.denominator.end()) {
      ++j;
      continue;
    }
    f.denominator.erase(it);
    f.numerator.erase(f.numerator.begin() + static_cast<std::ptrdiff_t>(j));
  }
}

QList poly_mul(const QList& f, const QList& g) {
  // Also keeps the size computation below from wrapping when both factors are empty.
  if (f.empty() || g.empty()) return {};
  QList r(f.size() + g.size() - 1);
  for (std::size_t i = 0; i < f.size(); ++i)
    for (std::size_t j = 0; j < g.size(); ++j) r[i + j] += f[i] * g[j];
  return r;
}

// Multiplies y² = C(x) by lead² and shifts away the square term. C = 2x³ + 6x² + 1 gives u = 2x +
// 2, a = −12, b = 20; at x = 0, u = 2 and 8 − 24 + 20 = 4 = 2²·C(0).
std::optional<WeierstrassModel> weierstrass_model(const QList& cubic) {
  const QList c = poly_rde::trim(cubic);
  if (poly_rde::degree(c) != 3) return std::nullopt;
  const BigRat &p0 = c[0], &p1 = c[1], &p2 = c[2], &p3 = c[3];
  BigRat a = p1 * p3 - p2 * p2 / rat(3);
  BigRat b = p0 * p3 * p3 - p1 * p2 * p3 / rat(3) + rat(2) * p2 * p2 * p2 / rat(27);
  if (disc(a, b).is_zero()) return std::nullopt;
  return WeierstrassModel{std::move(a), std::move(b), p3, p2};
}

// With P = (x − r)·g, t⁴·P(r + 1/t) = t³·g(r + 1/t), a cubic in t. For x⁴ − 1 and r = 1 it is 4t³
// + 6t² + 4t + 1. Its leading coefficient is g(r), so a repeated root drops the degree and
// weierstrass_model then refuses it.
std::optional<QList> quartic_root_to_cubic(const QList& p_in, const BigRat& r) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) != 4) return std::nullopt;
  // Synthetic division by x − r.
  std::vector<BigRat> g(4);
  g[3] = p[4];
  for (int i = 2; i >= 0; --i) g[i] = p[i + 1] + r * g[i + 1];
  // The remainder of the division is P(r); anything but zero means r is not a root.
  if (!(p[0] + r * g[0]).is_zero()) return std::nullopt;
  // C(t) = Σ gᵢ·(1 + r·t)^i·t^(3−i).
  QList c(4), w{rat(1)};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < w.size() && 3 - i + k <= 3; ++k) c[3 - i + k] += g[i] * w[k];
    if (i < 3) w = poly_mul(w, {rat(1), r});
  }
  return c;
}

std::optional<QuarticRootModel> quartic_root_model(const QList& p, const BigRat& r) {
  auto c = quartic_root_to_cubic(p, r);
  if (!c) return std::nullopt;
  auto w = weierstrass_model(*c);
  if (!w) return std::nullopt;
  return QuarticRootModel{std::move(*w), r};
}

// Substituting y = y0 + α·s + W·s² cancels the terms below s², leaving (W² − q4)s² + (2αW − q3)s +
// 2·y0·W − β = 0. Its discriminant in s is R(W), and Z is the square root of that discriminant.
std::optional<QuarticPointModel> quartic_point_to_cubic(const QList& p_in, const BigRat& x0,
                                                        const BigRat& y0) {
  const QList p = poly_rde::trim(p_in);
  // α divides by 2·y0, so a point with y = 0 is refused here; quartic_root_to_cubic takes that
  // case.
  if (poly_rde::degree(p) != 4 || y0.is_zero()) return std::nullopt;
  // q(s) = P(s + x0).
  QList q(5), w{rat(1)};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t k = 0; k < w.size(); ++k) q[k] += p[i] * w[k];
    w = poly_mul(w, {x0, rat(1)});
    if (w.size() > 5) w.resize(5);
  }
  if (!(q[0] == y0 * y0)) return std::nullopt;
  // α is the slope of the curve at the base point, which removes the linear term.
  BigRat alpha = q[1] / (rat(2) * y0);
  const BigRat beta = q[2] - alpha * alpha;
  QList r{q[3] * q[3] - rat(4) * q[4] * beta, rat(8) * y0 * q[4] - rat(4) * alpha * q[3],
          rat(4) * q[2], rat(-8) * y0};
  return QuarticPointModel{std::move(r), x0, y0, std::move(alpha), q[3], q[4]};
}

}  // namespace vortanix::elliptic
