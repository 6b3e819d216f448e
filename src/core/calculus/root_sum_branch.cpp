#include "core/calculus/root_sum_branch.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <unordered_map>

#include "core/calculus/asymptotic_common.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/eval/root_sum.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::root_sum_branch {

namespace {

using LC = std::complex<long double>;
constexpr int kMaxDegree = 24;

RatPoly trimmed(RatPoly p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}

// Degree of e in v when e is a polynomial in x and r with rational
// coefficients; nothing otherwise.
std::optional<int> degree_in(const ExprPool& pool, ExprId e, ExprId v, ExprId x, ExprId r) {
  if (pool.as_rational(e)) return 0;
  if (e == x || e == r) return e == v ? 1 : 0;
  if (auto a = pool.as_add(e)) {
    int d = 0;
    for (ExprId t : *a) {
      auto k = degree_in(pool, t, v, x, r);
      if (!k) return std::nullopt;
      d = std::max(d, *k);
    }
    return d;
  }
  if (auto m = pool.as_mul(e)) {
    int d = 0;
    for (ExprId f : *m) {
      auto k = degree_in(pool, f, v, x, r);
      if (!k) return std::nullopt;
      d += *k;
      if (d > 4 * kMaxDegree) return std::nullopt;
    }
    return d;
  }
  if (auto p = pool.as_pow(e)) {
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || n->sign() < 0 || !n->fits_i64() || n->to_i64() > 4 * kMaxDegree)
      return std::nullopt;
    auto k = degree_in(pool, p->first, v, x, r);
    if (!k) return std::nullopt;
    const std::int64_t d = *k * n->to_i64();
    if (d > 4 * kMaxDegree) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

RatPoly rem(RatPoly a, const RatPoly& b) {
  a = trimmed(std::move(a));
  while (a.size() >= b.size() && !a.empty()) {
    const BigRat q = a.back() / b.back();
    const std::size_t shift = a.size() - b.size();
    for (std::size_t i = 0; i < b.size(); ++i) a[shift + i] -= q * b[i];
    a = trimmed(std::move(a));
  }
  return a;
}

// Whether a and b share a root.
bool common_root(RatPoly a, RatPoly b) {
  a = trimmed(std::move(a));
  b = trimmed(std::move(b));
  while (!b.empty()) {
    RatPoly r = rem(a, b);
    a = std::move(b);
    b = std::move(r);
  }
  return a.size() > 1;
}

std::vector<BigInt> integer_coefficients(const RatPoly& p) {
  BigInt lcm(1);
  for (const BigRat& c : p) {
    const BigInt d = c.den();
    BigInt g;
    mpz_lcm(g.raw(), lcm.raw(), d.raw());
    lcm = g;
  }
  std::vector<BigInt> out;
  for (const BigRat& c : p) {
    const BigRat v = c * BigRat(lcm);
    out.push_back(v.num());
  }
  return out;
}

template <typename T>
T horner(const RatPoly& p, T z) {
  T acc(0);
  for (std::size_t i = p.size(); i-- > 0;) acc = acc * z + T(static_cast<long double>(p[i].to_double()));
  return acc;
}

// Σ |p_i|·|z|^i, the scale a value of p at z is read against.
long double magnitude(const RatPoly& p, LC z) {
  long double acc = 0, zp = 1;
  for (const BigRat& c : p) {
    acc += std::fabs(static_cast<long double>(c.to_double())) * zp;
    zp *= std::abs(z);
  }
  return std::max(acc, 1e-300L);
}

struct Root {
  LC z;
  bool real = false;
};

struct Factor {
  std::vector<BigInt> coeffs;  // integer, constant term first, irreducible
  std::uint32_t multiplicity = 1;
  std::vector<Root> roots;
};

RatPoly as_rat(const std::vector<BigInt>& c) {
  RatPoly out;
  for (const BigInt& v : c) out.emplace_back(v);
  return out;
}

// The irreducible factors of p with their roots in long doubles, polished
// by Newton's method; a root is real exactly when exact isolation counts it
// so (the closest to the real line are taken, and a clear gap is required).
std::optional<std::vector<Factor>> factored_roots(const RatPoly& p) {
  if (p.size() < 2 || static_cast<int>(p.size()) - 1 > kMaxDegree) return std::nullopt;
  const std::vector<BigInt> ic = integer_coefficients(p);
  UniPoly U{FlintPoly::from_integers(ic), ExprId{}};
  auto fac = U.factor_z();
  if (!fac) return std::nullopt;
  std::vector<Factor> out;
  for (const auto& [g, mult] : fac->factors) {
    if (g.degree() < 1) continue;
    Factor f;
    f.coeffs = g.coefficients();
    f.multiplicity = mult;
    const RatPoly gr = as_rat(f.coeffs);
    std::vector<double> dc;
    for (const BigInt& c : f.coeffs) dc.push_back(c.to_double());
    std::vector<LC> zs;
    if (g.degree() == 1) {
      zs.emplace_back(-static_cast<long double>((BigRat(f.coeffs[0], f.coeffs[1])).to_double()), 0);
    } else {
      auto rs = asymptotic_common::complex_roots(dc);
      if (!rs || rs->size() != static_cast<std::size_t>(g.degree())) return std::nullopt;
      for (auto [re, im] : *rs) zs.emplace_back(re, im);
    }
    RatPoly dg;
    for (std::size_t i = 1; i < gr.size(); ++i) dg.push_back(gr[i] * BigRat(BigInt(static_cast<std::int64_t>(i))));
    for (LC& z : zs) {
      for (int it = 0; it < 8; ++it) {
        const LC d = horner(dg, z);
        if (std::abs(d) == 0) break;
        z -= horner(gr, z) / d;
      }
      if (!(std::abs(horner(gr, z)) <= 1e-12L * magnitude(gr, z))) return std::nullopt;
    }
    // Distinct roots, well apart: the factor is square-free.
    for (std::size_t i = 0; i < zs.size(); ++i)
      for (std::size_t j = i + 1; j < zs.size(); ++j)
        if (std::abs(zs[i] - zs[j]) < 1e-6L * (1 + std::abs(zs[i]))) return std::nullopt;
    auto iso = real_roots::isolate(g.poly);
    if (!iso || !iso->complete) return std::nullopt;
    const std::size_t m = iso->intervals.size();
    std::ranges::sort(zs, [](const LC& a, const LC& b) { return std::fabs(a.imag()) < std::fabs(b.imag()); });
    if (m > zs.size()) return std::nullopt;
    if (m > 0 && !(std::fabs(zs[m - 1].imag()) <= 1e-9L * (1 + std::abs(zs[m - 1]))))
      return std::nullopt;
    if (m < zs.size() && !(std::fabs(zs[m].imag()) > 1e-6L * (1 + std::abs(zs[m]))))
      return std::nullopt;
    for (std::size_t i = 0; i < zs.size(); ++i) {
      Root root{zs[i], i < m};
      if (root.real) root.z = LC(root.z.real(), 0);
      f.roots.push_back(root);
    }
    out.push_back(std::move(f));
  }
  return out;
}

struct UpperRoot {
  ExprId re, im;  // exact real radicals, im > 0
};

ExprId num(const ExprPool& pool, const BigRat& q) { return pool.number(q); }
// √e, a positive rational's square root in its simplest form.
ExprId sqrt_of(const ExprPool& pool, ExprId e) {
  if (auto q = pool.as_rational(e); q && q->sign() > 0) return rational_radical(pool, *q, 2);
  return pool.pow(e, pool.rational(1, 2));
}

// The sign of the constant e, when a 128-bit ball of it excludes 0.
std::optional<int> ball_sign(const ExprPool& pool, ExprId e) {
  const interval_eval::Context ctx(128);
  auto b = interval_eval::eval(ctx, e, pool);
  if (!b || !b->is_finite() || b->contains_zero()) return std::nullopt;
  return b->lo().sign() > 0 ? 1 : -1;
}

ExprId real_cube_root(const ExprPool& pool, ExprId u) {
  auto s = ball_sign(pool, u);
  const ExprId third = pool.rational(1, 3);
  if (s && *s < 0) return pool.mul({pool.integer(-1), pool.pow(pool.mul({pool.integer(-1), u}), third)});
  return pool.pow(u, third);
}

// Real roots of a cubic with rational coefficients (constant term first)
// in closed form: Cardano's radicals for one real root, the trigonometric
// form for three. Unchecked: the caller verifies what it uses.
std::vector<ExprId> cubic_real_roots(const ExprPool& pool, const RatPoly& c) {
  const BigRat three(BigInt(3)), two(BigInt(2));
  const BigRat &a = c[3], &b = c[2], &cc = c[1], &d = c[0];
  const BigRat p = (three * a * cc - b * b) / (three * a * a);
  const BigRat q = (two * b * b * b - BigRat(BigInt(9)) * a * b * cc + BigRat(BigInt(27)) * a * a * d) /
                   (BigRat(BigInt(27)) * a * a * a);
  const ExprId shift = num(pool, -b / (three * a));
  const BigRat Q = q * q / BigRat(BigInt(4)) + p * p * p / BigRat(BigInt(27));
  std::vector<ExprId> out;
  if (Q.sign() >= 0) {
    const ExprId rq = Q.is_zero() ? pool.integer(0) : rational_radical(pool, Q, 2);
    std::vector<ExprId> parts{shift};
    for (int s : {1, -1}) {
      const ExprId u = pool.add({num(pool, -q / two), pool.mul({pool.integer(s), rq})});
      parts.push_back(real_cube_root(pool, u));
    }
    out.push_back(pool.add(std::move(parts)));
    return out;
  }
  const ExprId pi = walk::pi(pool);
  const ExprId m = rational_radical(pool, -p / three, 2);
  const ExprId theta =
      pool.func("acos", {pool.mul({num(pool, three * q / (two * p)), rational_radical(pool, -three / p, 2)})});
  for (std::int64_t k = 0; k < 3; ++k)
    out.push_back(pool.add(
        {shift, pool.mul({pool.integer(2), m,
                          pool.func("cos", {pool.add({pool.mul({pool.rational(1, 3), theta}),
                                                      pool.mul({pool.rational(-2 * k, 3), pi})})})})}));
  return out;
}

// A positive real root of the rational polynomial p of degree at most 3,
// in closed form, its sign shown by a ball; nothing when none is found.
std::optional<ExprId> positive_root(const ExprPool& pool, const RatPoly& p) {
  BigInt den(1);
  for (const BigRat& v : p) {
    BigInt g;
    mpz_lcm(g.raw(), den.raw(), v.den().raw());
    den = g;
  }
  std::vector<BigInt> ic;
  for (const BigRat& v : p) ic.push_back((v * BigRat(den)).num());
  auto fac = UniPoly{FlintPoly::from_integers(ic), ExprId{}}.factor_z();
  if (!fac) return std::nullopt;
  for (const auto& [g, mult] : fac->factors) {
    (void)mult;
    const RatPoly gc = as_rat(g.coefficients());
    std::vector<ExprId> cands;
    if (g.degree() == 1) {
      cands.push_back(num(pool, -gc[0] / gc[1]));
    } else if (g.degree() == 2) {
      const BigRat disc = gc[1] * gc[1] - BigRat(BigInt(4)) * gc[2] * gc[0];
      if (disc.sign() < 0) continue;
      for (int s : {1, -1})
        cands.push_back(pool.mul({pool.add({num(pool, -gc[1]), pool.mul({pool.integer(s), rational_radical(pool, disc, 2)})}),
                                  num(pool, BigRat(BigInt(1)) / (BigRat(BigInt(2)) * gc[2]))}));
    } else if (g.degree() == 3) {
      cands = cubic_real_roots(pool, gc);
    }
    for (ExprId cand : cands) {
      const ExprId v = simplify::simplify(cand, pool).value;
      if (auto s = ball_sign(pool, v); s && *s > 0) return v;
    }
  }
  return std::nullopt;
}

// The upper roots of s⁴ + e2·s² + e1·s + e0 (shifted back by h) without
// real roots, by Ferrari: with m > 0 a root of the resolvent
// 8m³ + 8e2·m² + (2e2² − 8e0)·m − e1² and u = √(2m), the roots are
// (ε·u ± i·√(2e2 + 2m + ε·2e1/u))/2 for ε = ±1, each radicand positive.
std::optional<std::vector<UpperRoot>> ferrari_upper_roots(const ExprPool& pool, const RatPoly& e,
                                                          const BigRat& h) {
  const RatPoly res{-e[1] * e[1], BigRat(BigInt(2)) * e[2] * e[2] - BigRat(BigInt(8)) * e[0],
                    BigRat(BigInt(8)) * e[2], BigRat(BigInt(8))};
  auto m = positive_root(pool, res);
  if (!m) return std::nullopt;
  const ExprId half = pool.rational(1, 2);
  const ExprId u = pool.pow(pool.mul({pool.integer(2), *m}), half);
  std::vector<UpperRoot> out;
  for (int eps : {1, -1}) {
    const ExprId minus_inside =
        pool.add({num(pool, BigRat(BigInt(2)) * e[2]), pool.mul({pool.integer(2), *m}),
                  pool.mul({num(pool, BigRat(BigInt(2 * eps)) * e[1]), pool.pow(u, pool.integer(-1))})});
    auto s = ball_sign(pool, minus_inside);
    if (!s || *s < 0) return std::nullopt;  // real roots, or not decided
    out.push_back({pool.add({num(pool, h), pool.mul({pool.integer(eps), half, u})}),
                   pool.mul({half, pool.pow(minus_inside, half)})});
  }
  return out;
}

// The roots in the upper half plane of an irreducible factor without real
// roots, written by radicals: degree 2, a quartic that a shift makes
// biquadratic, a reciprocal quartic r⁴·g(λ/r) ∝ g(r), another quartic by
// Ferrari. Nothing for another degree.
std::optional<std::vector<UpperRoot>> upper_roots(const ExprPool& pool, const std::vector<BigInt>& ic) {
  const RatPoly g = as_rat(ic);
  const ExprId half = pool.rational(1, 2);
  if (g.size() == 3) {
    const BigRat& a = g[2];
    const BigRat& b = g[1];
    const BigRat& c = g[0];
    const BigRat neg_disc = BigRat(BigInt(4)) * a * c - b * b;
    if (neg_disc.sign() <= 0) return std::nullopt;
    const BigRat two_a = BigRat(BigInt(2)) * (a.sign() < 0 ? -a : a);
    return std::vector<UpperRoot>{
        {num(pool, -b / (BigRat(BigInt(2)) * a)),
         pool.mul({sqrt_of(pool, num(pool, neg_disc)), num(pool, BigRat(BigInt(1)) / two_a)})}};
  }
  if (g.size() != 5) return std::nullopt;
  RatPoly b;
  for (const BigRat& c : g) b.push_back(c / g[4]);
  // g(s + h), h = −b3/4, removes the cubic term.
  const BigRat h = -b[3] / BigRat(BigInt(4));
  static constexpr int kBinom[5][5] = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0},
                                       {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
  RatPoly e(5);
  for (int j = 0; j <= 4; ++j)
    for (int k = j; k <= 4; ++k) {
      BigRat hp(BigInt(1));
      for (int i = 0; i < k - j; ++i) hp *= h;
      e[j] += b[k] * BigRat(BigInt(kBinom[k][j])) * hp;
    }
  if (e[1].is_zero()) {
    const BigRat p = e[2], q = e[0];
    const BigRat D = p * p - BigRat(BigInt(4)) * q;
    std::vector<UpperRoot> out;
    if (D.sign() >= 0) {
      // s² = z = (−p ± √D)/2 < 0 for both: s = ±i√(−z).
      for (int s : {1, -1}) {
        const ExprId minus_z = pool.mul(
            {half, pool.add({num(pool, p), pool.mul({pool.integer(-s), sqrt_of(pool, num(pool, D))})})});
        out.push_back({num(pool, h), sqrt_of(pool, minus_z)});
      }
      return out;
    }
    // s² = (−p ± i√−D)/2 with |s²| = √q: s = ±(γ ± iδ).
    const ExprId rq = sqrt_of(pool, num(pool, q));
    const ExprId half_p = num(pool, p / BigRat(BigInt(2)));
    const ExprId gamma = sqrt_of(pool, pool.mul({half, pool.add({rq, pool.mul({pool.integer(-1), half_p})})}));
    const ExprId delta = sqrt_of(pool, pool.mul({half, pool.add({rq, half_p})}));
    out.push_back({pool.add({num(pool, h), gamma}), delta});
    out.push_back({pool.add({num(pool, h), pool.mul({pool.integer(-1), gamma})}), delta});
    return out;
  }
  if (b[3].is_zero() || !(b[0] == (b[1] / b[3]) * (b[1] / b[3]))) return ferrari_upper_roots(pool, e, h);
  const BigRat lambda = b[1] / b[3];
  // g/r² = w² + b3·w + b2 − 2λ with w = r + λ/r; then r² − w·r + λ = 0.
  const BigRat Dw = b[3] * b[3] - BigRat(BigInt(4)) * (b[2] - BigRat(BigInt(2)) * lambda);
  if (Dw.sign() < 0) return std::nullopt;
  std::vector<UpperRoot> out;
  for (int s : {1, -1}) {
    const ExprId w = pool.mul(
        {half, pool.add({num(pool, -b[3]), pool.mul({pool.integer(s), sqrt_of(pool, num(pool, Dw))})})});
    const ExprId inside = pool.add({num(pool, BigRat(BigInt(4)) * lambda),
                                    pool.mul({pool.integer(-1), pool.pow(w, pool.integer(2))})});
    out.push_back({pool.mul({half, w}), pool.mul({half, sqrt_of(pool, inside)})});
  }
  return out;
}

}  // namespace

ExprId rational_radical(const ExprPool& pool, const BigRat& q, std::int64_t n) {
  if (n < 1 || q.sign() <= 0) return pool.pow(pool.number(q), pool.rational(1, n < 1 ? 1 : n));
  if (n == 1) return pool.number(q);
  // q^(1/n) = (a·b^(n−1))^(1/n) / b for q = a/b.
  const BigInt b = q.den();
  BigInt rest = q.num();
  for (std::int64_t i = 1; i < n; ++i) rest = rest * b;
  BigInt out(1), in(1);
  const auto un = static_cast<unsigned long>(n);
  // Small primes by trial division (the cofactor left is read as a whole).
  constexpr unsigned long kTrial = 5000;
  for (unsigned long p = 2; p <= kTrial; p += (p == 2 ? 1 : 2)) {
    if (mpz_cmp_ui(rest.raw(), 1) == 0) break;
    std::int64_t e = 0;
    while (mpz_divisible_ui_p(rest.raw(), p) != 0) {
      mpz_divexact_ui(rest.raw(), rest.raw(), p);
      ++e;
    }
    for (std::int64_t k = 0; k < e / n; ++k) mpz_mul_ui(out.raw(), out.raw(), p);
    for (std::int64_t k = 0; k < e % n; ++k) mpz_mul_ui(in.raw(), in.raw(), p);
  }
  if (mpz_cmp_ui(rest.raw(), 1) != 0) {
    BigInt r;
    if (mpz_root(r.raw(), rest.raw(), un) != 0)
      out = out * r;
    else
      in = in * rest;
  }
  const BigRat c(out, b);
  if (mpz_cmp_ui(in.raw(), 1) == 0) return pool.number(c);
  const ExprId radical = pool.pow(pool.integer_big(in), pool.rational(1, n));
  if (c == BigRat(BigInt(1))) return radical;
  return pool.mul({pool.number(c), radical});
}

namespace {
bool free_of_symbols(const ExprPool& pool, ExprId e) {
  bool free = true;
  walk::pre_order_operands(pool, e, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    if (pool.symbol_view(t) || pool.root_sum_view(t)) free = false;
    return free ? walk::Next::Into : walk::Next::Over;
  });
  return free;
}
}  // namespace

ExprId fold_radicals(const ExprPool& pool, ExprId e) {
  std::unordered_map<ExprId, ExprId> folded;
  walk::pre_order_operands(pool, e, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    auto p = pool.as_pow(t);
    if (!p) return walk::Next::Into;
    auto q = pool.as_rational(p->first);
    auto k = pool.as_rational(p->second);
    if (!q && k && !k->is_integer() && free_of_symbols(pool, p->first)) {
      // A radical of a number written with radicals: its base expanded,
      // with the radicals inside folded first.
      const ExprId base =
          simplify::simplify_expanded(fold_radicals(pool, p->first), pool).value;
      if (base != p->first) folded.emplace(t, pool.pow(base, p->second));
      return walk::Next::Over;
    }
    if (!q || !k || q->sign() <= 0 || k->is_integer()) return walk::Next::Into;
    const BigInt kn = k->num(), kd = k->den();
    if (!kn.fits_i64() || !kd.fits_i64() || kd.to_i64() > kMaxDegree || std::abs(kn.to_i64()) > 8)
      return walk::Next::Over;
    // q^(m/n) = (q^m)^(1/n) for q > 0.
    auto qm = eval::rational_powi(*q, kn.to_i64());
    if (!qm) return walk::Next::Over;
    const ExprId r = rational_radical(pool, *qm, kd.to_i64());
    if (r != t) folded.emplace(t, r);
    return walk::Next::Over;
  });
  if (folded.empty()) return e;
  return simplify::simplify(pool.substitute(e, folded), pool).value;
}

std::optional<std::vector<RatPoly>> coefficients_in(const ExprPool& pool, ExprId a, ExprId x,
                                                    ExprId r) {
  auto dx = degree_in(pool, a, x, x, r);
  if (!dx || *dx > kMaxDegree) return std::nullopt;
  const int d = *dx;
  // A(k, r) at k = 0..d, then the coefficients in x by interpolation
  // (Newton's divided differences, exact).
  std::vector<RatPoly> vals;
  for (int k = 0; k <= d; ++k) {
    auto c = root_sum::rational_coefficients(pool, pool.substitute(a, {{x, pool.integer(k)}}), r);
    if (!c) return std::nullopt;
    vals.push_back(*c);
  }
  std::size_t width = 0;
  for (const RatPoly& v : vals) width = std::max(width, v.size());
  for (RatPoly& v : vals) v.resize(width);
  // divided differences
  std::vector<RatPoly> dd = vals;
  for (int j = 1; j <= d; ++j)
    for (int k = d; k >= j; --k)
      for (std::size_t i = 0; i < width; ++i)
        dd[k][i] = (dd[k][i] - dd[k - 1][i]) / BigRat(BigInt(j));
  // Newton form Σ dd[k]·Π_{m<k}(x − m) to monomials.
  std::vector<RatPoly> out(d + 1, RatPoly(width));
  std::vector<BigRat> basis{BigRat(BigInt(1))};  // Π_{m<k}(x − m)
  for (int k = 0; k <= d; ++k) {
    for (std::size_t j = 0; j < basis.size(); ++j)
      for (std::size_t i = 0; i < width; ++i) out[j][i] += dd[k][i] * basis[j];
    std::vector<BigRat> next(basis.size() + 1);
    for (std::size_t j = 0; j < basis.size(); ++j) {
      next[j + 1] += basis[j];
      next[j] -= basis[j] * BigRat(BigInt(k));
    }
    basis = std::move(next);
  }
  for (RatPoly& c : out) c = trimmed(std::move(c));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::optional<ExprId> branch_constant(const ExprPool& pool, const RatPoly& p, const RatPoly& c,
                                      const std::vector<RatPoly>& a) {
  if (a.size() < 2 || a.back().size() != 1 || a.back()[0].sign() >= 0) return std::nullopt;
  const std::size_t d = a.size() - 1;
  const long double ell = a.back()[0].to_double();
  auto factors = factored_roots(p);
  if (!factors) return std::nullopt;
  const ExprId pi = walk::pi(pool);
  std::vector<ExprId> parts;
  // The same constant from the numeric roots, divided by π.
  long double check = 0;
  for (const Factor& f : *factors) {
    const RatPoly g = as_rat(f.coeffs);
    const RatPoly cr = rem(c, g);
    const auto real_count = std::ranges::count_if(f.roots, [](const Root& q) { return q.real; });
    if (real_count == static_cast<std::ptrdiff_t>(f.roots.size())) {
      // Every root real: A is real along the way, σ = 1 at each, and the
      // constant iπ·Σ c(r) (Newton's identities) must vanish: a sum that is
      // not real is refused, as the checks after the rules cannot read it.
      auto sum = root_sum::sum_over_roots(g, cr);
      if (!sum || !sum->is_zero()) return std::nullopt;
      continue;
    }
    if (real_count != 0) return std::nullopt;  // real and complex roots in one factor
    auto ups = upper_roots(pool, f.coeffs);
    if (!ups || ups->size() * 2 != f.roots.size()) return std::nullopt;
    // σ at a root z: −1 when u = Σ_{k<d} a_k(z)/ℓ·x^(k−d) approaches 0 from
    // above the real axis, +1 from below or along it.
    auto sigma = [&](LC z) -> std::optional<int> {
      for (std::size_t k = d; k-- > 0;) {
        const RatPoly ak = rem(a[k], g);
        if (ak.empty()) continue;
        const LC v = horner(ak, z) / ell;
        const long double scale = magnitude(ak, z) / std::fabs(ell);
        if (std::fabs(v.imag()) > 1e-7L * scale) return v.imag() > 0 ? -1 : 1;
        return std::nullopt;  // too close to the real line to tell
      }
      return 1;
    };
    for (const Root& root : f.roots) {
      auto s = sigma(root.z);
      if (!s) return std::nullopt;
      // iπ·c·σ, divided by π: the real part −σ·Im c.
      check += -static_cast<long double>(*s) * horner(cr, root.z).imag() * f.multiplicity;
    }
    const ExprId unit = pool.imaginary_unit();
    for (const UpperRoot& u : *ups) {
      // The root's numeric value, matched to a root found above.
      auto re = simplify::simplify(u.re, pool).value, im = simplify::simplify(u.im, pool).value;
      ComplexBindings none;
      auto zv = eval::eval_complex(pool, pool.add({re, pool.mul({unit, im})}), none);
      if (!zv) return std::nullopt;
      const LC z(zv->real(), zv->imag());
      if (!(z.imag() > 0) || !(std::abs(horner(g, z)) <= 1e-9L * magnitude(g, z)))
        return std::nullopt;
      auto s = sigma(z);
      if (!s) return std::nullopt;
      // Im c(re + i·im) from the powers' real and imaginary parts.
      ExprId pr = pool.integer(1), pi_ = pool.integer(0);
      std::vector<ExprId> im_terms;
      for (std::size_t k = 0; k < cr.size(); ++k) {
        if (k > 0) {
          const ExprId nr = pool.add({pool.mul({pr, re}), pool.mul({pool.integer(-1), pi_, im})});
          const ExprId ni = pool.add({pool.mul({pr, im}), pool.mul({pi_, re})});
          pr = nr;
          pi_ = ni;
        }
        if (!cr[k].is_zero()) im_terms.push_back(pool.mul({num(pool, cr[k]), pi_}));
      }
      if (im_terms.empty()) continue;
      parts.push_back(pool.mul({pool.integer(-2 * *s * static_cast<std::int64_t>(f.multiplicity)),
                                pi, pool.add(std::move(im_terms))}));
    }
  }
  const ExprId k =
      parts.empty() ? pool.integer(0)
                    : fold_radicals(pool, simplify::simplify(pool.add(std::move(parts)), pool).value);
  // The radicals against the numeric roots: a slip in either is a refusal.
  auto kv = eval::eval_complex(pool, k, {});
  if (!kv || std::fabs(kv->imag()) > 1e-9 ||
      std::fabs(static_cast<long double>(kv->real()) - check * static_cast<long double>(M_PI)) >
          1e-8L * (1 + std::fabs(check)))
    return std::nullopt;
  return k;
}

std::optional<ExprId> value_at_point(const ExprPool& pool, ExprId node, ExprId x, ExprId point) {
  auto rs = pool.root_sum_view(node);
  auto a = pool.as_rational(point);
  if (!rs || !a || pool.occurs(rs->poly, x)) return std::nullopt;
  const ExprId r = rs->var;
  auto p = root_sum::rational_coefficients(pool, rs->poly, r);
  if (!p || p->size() < 2) return std::nullopt;
  std::vector<RatPoly> args;  // A_j(point, r)
  auto terms = pool.as_add(rs->body) ? std::vector<ExprId>(pool.as_add(rs->body)->begin(),
                                                           pool.as_add(rs->body)->end())
                                     : std::vector<ExprId>{rs->body};
  for (ExprId term : terms) {
    bool seen_log = false;
    for (ExprId f : pool.mul_factors(term)) {
      if (!pool.occurs(f, x)) continue;
      auto fv = pool.func_view(f);
      if (seen_log || !fv || fv->head.name() != "log" || fv->args.size() != 1) return std::nullopt;
      seen_log = true;
      // A polynomial in x and r: continuous in x.
      if (!coefficients_in(pool, fv->args[0], x, r)) return std::nullopt;
      auto b = root_sum::rational_coefficients(pool, pool.substitute(fv->args[0], {{x, point}}), r);
      if (!b) return std::nullopt;
      if (common_root(*p, *b)) return std::nullopt;  // a log of 0 at a root
      args.push_back(*b);
    }
  }
  auto factors = factored_roots(*p);
  if (!factors) return std::nullopt;
  for (const Factor& f : *factors)
    for (const Root& root : f.roots)
      for (const RatPoly& b : args) {
        const LC v = horner(b, root.z);
        const long double scale = magnitude(b, root.z);
        if (std::abs(v) < 1e-9L * scale) return std::nullopt;
        // At a real root A is real near the point: positive, its log is
        // real and continuous there; negative, the sum is not real, which
        // the checks after the rules cannot read.
        if (root.real) {
          if (!(v.real() > 0)) return std::nullopt;
          continue;
        }
        // Off the closed negative real axis, with room to spare.
        if (!(v.real() > 1e-7L * scale) && !(std::fabs(v.imag()) > 1e-7L * scale))
          return std::nullopt;
      }
  // The body is left as substituted: its variable stands for roots off the
  // real line, where rules for real symbols do not hold.
  return pool.root_sum(rs->poly, r, pool.substitute(rs->body, {{x, point}}));
}

}  // namespace vortanix::root_sum_branch
