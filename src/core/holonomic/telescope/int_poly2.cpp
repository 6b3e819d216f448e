// Fraction-free gcds over Q(x): integer forms and the subresultant sequence
// in Z[x][y].
#include <algorithm>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/qfrac2.hpp"

namespace vortanix {

namespace {

const IntPoly& one_int() {
  static const IntPoly one{{BigInt{1}}};
  return one;
}

// lc(B)·R − lc(R)·y^k·B, trimmed.
IntPoly2 reduce_step(const IntPoly2& r, const IntPoly2& b) {
  // Needs a nonzero b whose degree does not exceed that of r. The top terms cancel, so the degree
  // falls by at least one: 3y² + 1 reduced by 2y + 1 gives 2(3y² + 1) − 3y(2y + 1) = −3y + 2.
  const std::int32_t dr = r.degree();
  const std::int32_t db = b.degree();
  const std::int32_t k = dr - db;
  const IntPoly& lb = b.coeffs[static_cast<std::size_t>(db)];
  const IntPoly& lr = r.coeffs[static_cast<std::size_t>(dr)];
  IntPoly2 out;
  out.coeffs.resize(static_cast<std::size_t>(dr) + 1);
  for (std::int32_t i = 0; i <= dr; ++i) {
    IntPoly t = IntPoly::mul(lb, r.coeffs[static_cast<std::size_t>(i)]);
    if (i >= k && i - k <= db)
      t = IntPoly::sub(t, IntPoly::mul(lr, b.coeffs[static_cast<std::size_t>(i - k)]));
    out.coeffs[static_cast<std::size_t>(i)] = std::move(t);
  }
  return IntPoly2::trim(std::move(out));
}

IntPoly2 scale_all(const IntPoly2& a, const IntPoly& c) {
  IntPoly2 out;
  out.coeffs.reserve(a.coeffs.size());
  for (const IntPoly& x : a.coeffs) out.coeffs.push_back(IntPoly::mul(x, c));
  return IntPoly2::trim(std::move(out));
}

}  // namespace

IntPoly2 IntPoly2::trim(IntPoly2 p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

bool IntPoly2::is_zero() const { return degree() < 0; }

// Skips zero coefficients at the top, so the answer is right for untrimmed input too; −1 stands
// for the zero polynomial.
std::int32_t IntPoly2::degree() const {
  for (std::size_t i = coeffs.size(); i > 0; --i)
    if (!coeffs[i - 1].is_zero()) return static_cast<std::int32_t>(i - 1);
  return -1;
}

std::vector<QFrac> IntPoly2::to_qfrac_poly(const IntPoly2& p) {
  std::vector<QFrac> out;
  out.reserve(p.coeffs.size());
  for (const IntPoly& c : p.coeffs) out.push_back(QFrac::from_int_poly(c));
  return out;
}

// The gcd of the coefficients in Z[x], zero for the zero polynomial. Once it reaches one it cannot
// shrink further, hence the early exit.
IntPoly IntPoly2::content(const IntPoly2& a) {
  IntPoly g;
  for (const IntPoly& c : a.coeffs) {
    g = IntPoly::gcd(g, c);
    if (g == one_int()) break;
  }
  return g;
}

// Absent as soon as one coefficient is not divisible by d, so callers never see a partly divided
// polynomial.
std::optional<IntPoly2> IntPoly2::div_coeffs(const IntPoly2& a, const IntPoly& d) {
  IntPoly2 out;
  out.coeffs.reserve(a.coeffs.size());
  for (const IntPoly& c : a.coeffs) {
    auto q = IntPoly::exquo(c, d);
    if (!q) return std::nullopt;
    out.coeffs.push_back(std::move(*q));
  }
  return trim(std::move(out));
}

IntPoly2 IntPoly2::primitive_part(const IntPoly2& a) {
  const IntPoly c = content(a);
  if (c.is_zero() || c == one_int()) return trim(a);
  auto q = div_coeffs(a, c);
  return q ? std::move(*q) : trim(a);
}

// Long division from the top degree down, in which each step must divide exactly in Z[x]. For (y²
// − 1)/(y + 1) the steps yield 1 and then −1, leave no remainder and return y − 1.
std::optional<IntPoly2> IntPoly2::exquo(const IntPoly2& a, const IntPoly2& d) {
  const std::int32_t dd = d.degree();
  const std::int32_t da = a.degree();
  if (dd < 0) return std::nullopt;
  if (da < 0) return IntPoly2{};
  if (da < dd) return std::nullopt;
  const IntPoly& l = d.coeffs[static_cast<std::size_t>(dd)];
  IntPoly2 r = trim(a);
  IntPoly2 q;
  q.coeffs.resize(static_cast<std::size_t>(da - dd) + 1);
  for (std::int32_t i = da; i >= dd; --i) {
    const IntPoly& ri = r.coeffs[static_cast<std::size_t>(i)];
    if (ri.is_zero()) continue;
    // The quotient is taken before the inner loop, whose last pass clears the very coefficient
    // that ri refers to.
    auto c = IntPoly::exquo(ri, l);
    if (!c) return std::nullopt;
    for (std::int32_t j = 0; j <= dd; ++j) {
      auto& slot = r.coeffs[static_cast<std::size_t>(i - dd + j)];
      slot = IntPoly::sub(slot, IntPoly::mul(*c, d.coeffs[static_cast<std::size_t>(j)]));
    }
    q.coeffs[static_cast<std::size_t>(i - dd)] = std::move(*c);
  }
  if (!r.is_zero()) return std::nullopt;
  return trim(std::move(q));
}

// Splits off the contents, runs a subresultant remainder sequence on the primitive parts and
// multiplies the gcd of the contents back in at the end.
IntPoly2 IntPoly2::gcd(const IntPoly2& a, const IntPoly2& b) {
  IntPoly2 A = trim(a);
  IntPoly2 B = trim(b);
  if (A.is_zero()) return B;
  if (B.is_zero()) return A;
  if (A.degree() < B.degree()) std::swap(A, B);
  const IntPoly ca = content(A);
  const IntPoly cb = content(B);
  const IntPoly c = IntPoly::gcd(ca, cb);
  if (auto q = div_coeffs(A, ca)) A = std::move(*q);
  if (auto q = div_coeffs(B, cb)) B = std::move(*q);
  // A primitive polynomial of degree 0 is a unit, so only the common content is left.
  if (B.degree() == 0) return IntPoly2{{c}};
  IntPoly g = one_int();
  IntPoly h = one_int();
  for (;;) {
    budget::poll();
    const std::int32_t delta = A.degree() - B.degree();
    IntPoly2 R = A;
    // Counts the multiplications by lc(B) still owed. With δ = 2 three are due; if a single
    // reduction step already ends the loop, the other two are made up by scaling.
    std::int32_t t = delta + 1;
    while (!R.is_zero() && R.degree() >= B.degree()) {
      R = reduce_step(R, B);
      --t;
    }
    // Keep the factor lc(B)^(δ+1) even when a step dropped several degrees.
    const IntPoly& lb = B.coeffs[static_cast<std::size_t>(B.degree())];
    for (; t > 0; --t) R = scale_all(R, lb);
    if (R.is_zero()) break;
    // A nonzero remainder free of y means that the primitive parts share no factor.
    if (R.degree() == 0) {
      B = IntPoly2{{one_int()}};
      break;
    }
    A = std::move(B);
    const auto d = static_cast<std::uint32_t>(delta);
    // Dividing by g·h^δ is what keeps the coefficients from growing exponentially. If the division
    // is not exact, the primitive part serves instead, since a factor free of y does not change
    // the gcd being sought.
    auto next = div_coeffs(R, IntPoly::mul(g, IntPoly::pow(h, d)));
    B = next ? std::move(*next) : primitive_part(R);
    // A already holds the former B here, so g is the leading coefficient of the divisor just used.
    g = A.coeffs[static_cast<std::size_t>(A.degree())];
    // Computes h = g^δ / h^(δ−1). For δ = 0 the value stays as it is, and the unsigned d − 1 would
    // wrap around.
    if (delta != 0) {
      IntPoly gd = IntPoly::pow(g, d);
      auto nh = IntPoly::exquo(gd, IntPoly::pow(h, d - 1));
      h = nh ? std::move(*nh) : std::move(gd);
    }
  }
  if (c.is_zero()) return IntPoly2{};
  return scale_all(primitive_part(B), c);
}

// Returns P, L and a rational scale such that each coefficient equals scale·P_i/L. For 1/x and
// 3/2, L = x gives 1 and 3x/2, D = 2 gives P = (2, 3x), and the scale is 1/2.
IntegerForm QFracPoly::to_integer_form(const std::vector<QFrac>& coeffs) {
  RatUniPoly L = RatUniPoly::one();
  for (const QFrac& c : coeffs) {
    // Constant denominators are left to D below, so L collects only factors that contain x.
    if (c.is_zero() || c.den.degree() < 1) continue;
    const RatUniPoly g = RatUniPoly::gcd(L, c.den);
    L = RatUniPoly::mul(L, RatUniPoly::divrem(c.den, g).first);
  }
  std::vector<RatUniPoly> p;
  p.reserve(coeffs.size());
  for (const QFrac& c : coeffs) {
    if (c.is_zero()) {
      // A zero entry keeps its place, because the position is the power of y.
      p.emplace_back();
      continue;
    }
    const RatUniPoly& d = c.den.is_zero() ? RatUniPoly::one() : c.den;
    p.push_back(RatUniPoly::trim(RatUniPoly::mul(c.num, RatUniPoly::divrem(L, d).first)));
  }
  BigInt D{1};
  for (const RatUniPoly& pi : p)
    for (const BigRat& r : pi.coeffs) {
      const BigInt d = r.den();
      // Updates D to the least common multiple of the denominators seen so far.
      D = (D * d).tdiv(BigInt::gcd(D, d));
    }
  IntPoly2 P;
  P.coeffs.reserve(p.size());
  for (const RatUniPoly& pi : p) {
    IntPoly ip;
    bool ok = true;
    for (const BigRat& r : pi.coeffs) {
      const BigRat v = r * BigRat{D};
      if (!v.is_integer()) {
        ok = false;
        break;
      }
      ip.coeffs.push_back(v.num());
    }
    P.coeffs.push_back(ok ? IntPoly::trim(std::move(ip)) : IntPoly{});
  }
  P = IntPoly2::trim(std::move(P));
  BigInt G{0};
  for (const IntPoly& c : P.coeffs) {
    BigInt gi{0};
    for (const BigInt& z : c.coeffs) {
      gi = BigInt::gcd(gi, z);
      if (gi == 1) break;
    }
    G = BigInt::gcd(G, gi.abs());
    if (G == 1) break;
  }
  // Happens when all coefficients are zero; the scale must stay nonzero.
  if (G.is_zero()) G = BigInt{1};
  if (!(G == 1)) {
    for (IntPoly& c : P.coeffs)
      for (BigInt& z : c.coeffs) z = z.tdiv(G);
    P = IntPoly2::trim(std::move(P));
  }
  return IntegerForm{std::move(P), std::move(L), BigRat{G, D}};
}

}  // namespace vortanix
