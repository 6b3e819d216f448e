/*
 * Adds the given points one unit at a time into a reduced pair (u, v) held in State, while State's
 * Function collects what each step divides out. build moves the curve to a monic model, feeds
 * add_point or remove_point, and succeeds if the pair ends at u = 1. torsion_log then substitutes
 * X = c·x and Y = s·sqrt(P) to write that function as an expression.
 */
#include "core/integrate/algebraic/curve/coates.hpp"

#include "core/budget/budget.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix::coates {

namespace {
BigRat one() { return BigRat(BigInt(1)); }
std::int64_t deg(const QList& p) { return poly_rde::degree(p); }

// Between steps u is monic, v² ≡ Q mod u, and deg v < deg u ≤ g; u = 1 with v = 0 is the zero
// divisor.
struct State {
  Function f;
  std::int64_t g = 0;
  QList u{one()}, v{};
};

bool too_big(const QList& p) {
  for (const BigRat& c : p)
    if (c.bit_length() > kMaxBits) return true;
  return false;
}

// Replaces v by v + k·u, which leaves it unchanged mod u, with k chosen so that v² ≡ Q still holds
// mod u·(X − x0).
bool compose_point(State& st, const BigRat& x0, const BigRat& y0) {
  const BigRat ux = dense::eval(st.u, x0);
  BigRat k;
  if (!ux.is_zero()) {
    k = (y0 - dense::eval(st.v, x0)) / ux;
  } else {
    if (y0.is_zero()) return false;
    auto [w, r] = rational_rde::divrem(rational_rde::sub(st.f.q, poly_rde::mul(st.v, st.v)), st.u);
    if (!poly_rde::trim(r).empty()) return false;
    // The point is already in u, so k must cancel w − 2·v·k at x0; this divides by y0, hence the
    // refusal of zero above.
    k = dense::eval(w, x0) / (BigRat(BigInt(2)) * y0);
  }
  st.v = poly_rde::add(st.v, dense::scale(st.u, k));
  st.u = poly_rde::mul(st.u, linear_factor(x0));
  return !too_big(st.v);
}

// Y − v has divisor (u, v) + (u2, v), so dividing it by u2 trades the pair for (u2, −v). With g =
// 1, deg u = 2 and Q of degree 3, w has degree 1.
bool reduce(State& st) {
  while (deg(st.u) > st.g) {
    budget::poll();
    auto [w, r] = rational_rde::divrem(rational_rde::sub(st.f.q, poly_rde::mul(st.v, st.v)), st.u);
    if (!poly_rde::trim(r).empty()) return false;
    const QList u2 = rational_rde::monic(w);
    st.f.factors.push_back(st.v);
    st.f.den = poly_rde::mul(st.f.den, u2);
    st.v = deg(u2) >= 1 ? poly_rem(dense::scale(st.v, -one()), u2) : QList{};
    st.u = u2;
  }
  return true;
}

void remove_point(State& st, const BigRat& x0) {
  st.u = rational_rde::monic(rational_rde::quo(st.u, linear_factor(x0)));
  st.v = deg(st.u) >= 1 ? poly_rem(st.v, st.u) : QList{};
}

bool add_point(State& st, const BigRat& x0, const BigRat& y0) {
  if (deg(st.u) >= 1 && dense::eval(st.u, x0).is_zero()) {
    if (!y0.is_zero() && dense::eval(st.v, x0) == y0)
      return compose_point(st, x0, y0) && reduce(st);
    // The opposite point, or a Weierstrass point twice: together the divisor of X − X₀.
    remove_point(st, x0);
    st.f.num = poly_rde::mul(st.f.num, linear_factor(x0));
    return true;
  }
  return compose_point(st, x0, y0) && reduce(st);
}

bool in_support(const State& st, const BigRat& x0, const BigRat& y0) {
  return deg(st.u) >= 1 && dense::eval(st.u, x0).is_zero() && dense::eval(st.v, x0) == y0;
}
}  // namespace

QList linear_factor(const BigRat& x0) { return {-x0, one()}; }

BigRat rational_pow(const BigRat& a, std::int64_t e) {
  const std::uint64_t m =
      e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
  const BigRat r = dense::qlist::rat_pow_unchecked(a, m);
  return e < 0 ? one() / r : r;
}

QList poly_rem(const QList& a, const QList& b) {
  return poly_rde::trim(rational_rde::divrem(a, b).second);
}

QList scale_variable(const QList& p, const BigRat& c) {
  QList r;
  BigRat ci = one();
  for (const BigRat& a : p) {
    r.push_back(a * ci);
    ci *= c;
  }
  return poly_rde::trim(std::move(r));
}

// For y² = x³ + 1 and 3·(0, 1), the pair goes (X, 1), then (X², 1), which reduces to (X, −1) with
// factor Y − 1 and den X. The third unit meets the opposite point and puts X in num, leaving Y −
// 1.
std::optional<Function> build(const QList& p_in, const std::vector<Point>& points) {
  const QList p = poly_rde::trim(p_in);
  const std::int64_t d = deg(p);
  if (d < 3 || d % 2 == 0) return std::nullopt;
  State st;
  st.f.c = p.back();
  // P = 2x³ + 1 has c = s = 2 and becomes Q = X³ + 4; the top exponent is −1, which makes Q monic.
  for (std::int64_t i = 0; i <= d; ++i)
    st.f.q.push_back(p[static_cast<std::size_t>(i)] * rational_pow(st.f.c, d - 1 - i));
  st.f.q = poly_rde::trim(std::move(st.f.q));
  st.g = (d - 1) / 2;
  st.f.s = rational_pow(st.f.c, st.g);
  for (const Point& pt : points) {
    if (pt.m.is_zero()) continue;
    const BigRat x0 = st.f.c * pt.x, y0 = st.f.s * pt.y;
    if (!(y0 * y0 == dense::eval(st.f.q, x0))) return std::nullopt;
    const BigInt mag = pt.m.sign() < 0 ? -pt.m : pt.m;
    if (!mag.fits_i64() || static_cast<std::uint64_t>(mag.to_i64()) > kMaxMultiplicity)
      return std::nullopt;
    for (std::int64_t i = 0; i < mag.to_i64(); ++i) {
      budget::poll();
      if (pt.m.sign() > 0) {
        if (!add_point(st, x0, y0)) return std::nullopt;
      } else if (in_support(st, x0, y0)) {
        remove_point(st, x0);
      } else {
        // −(P) equals (−P) minus the divisor of X − x0, up to multiples of ∞, so the opposite
        // point is added and X − x0 goes to den.
        if (!add_point(st, x0, -y0)) return std::nullopt;
        st.f.den = poly_rde::mul(st.f.den, linear_factor(x0));
      }
    }
  }
  // A reduced pair is unique in its class, so a nonconstant u means the divisor is not principal.
  if (deg(st.u) >= 1) return std::nullopt;
  return std::move(st.f);
}

std::optional<ExprId> torsion_log(const QList& p_in, const std::vector<Point>& points, ExprId x,
                                  const ExprPool& pool) {
  auto f = build(p_in, points);
  if (!f) return std::nullopt;
  const QList p = poly_rde::trim(p_in);
  const ExprId y = pool.func("sqrt", {poly_rde::to_expr(p, x, pool)});
  const ExprId Y = f->s == one() ? y : pool.mul({poly_rde::rational_to_expr(f->s, pool), y});
  auto at_cx = [&](const QList& q) { return poly_rde::to_expr(scale_variable(q, f->c), x, pool); };
  std::vector<ExprId> factors;
  if (!(poly_rde::trim(f->num) == QList{one()})) factors.push_back(at_cx(f->num));
  for (const QList& vk : f->factors)
    factors.push_back(pool.add({Y, pool.mul({pool.integer(-1), at_cx(vk)})}));
  const ExprId numer = factors.empty()       ? pool.integer(1)
                       : factors.size() == 1 ? factors[0]
                                             : pool.mul(factors);
  if (poly_rde::trim(f->den) == QList{one()}) return numer;
  return pool.mul({numer, pool.pow(at_cx(f->den), pool.integer(-1))});
}

}  // namespace vortanix::coates
