// Cantor arithmetic on hyperelliptic Jacobians. Oracles: the group order
// |J(F_p)| from brute-force point counts over F_p and F_p² ((N₁² + N₂)/2 − p
// in genus 2, N₁ in genus 1), which every divisor's multiple must reach;
// the chord-tangent law on elliptic curves; reduction modulo p of sums
// computed over Q; the classical torsion points over Q; and, where PARI/GP
// is installed, its Frobenius polynomials and elliptic point orders.
#include "core/integrate/algebraic/curve/jacobian.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace vortanix {
namespace {

using namespace jacobian_torsion;
// Tests addition, negation and scalar multiples of Mumford divisors (u, v) over F_p and over Q
// against independently computed answers. The helpers count points in plain 64-bit arithmetic,
// enough for the small primes they are given, and points turns each affine point into a divisor
// for the tests to add. Polynomials are coefficient lists from the constant term up, with the
// empty list as zero. The two tests at the end send scripts to gp through a shell and skip when it
// gives no answer.
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

// Square-and-multiply. Every factor stays below p, so p must not exceed 2^32 or the 64-bit
// products wrap.
std::uint64_t pw(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1;
  for (a %= p; e; e >>= 1, a = a * a % p)
    if (e & 1) r = r * a % p;
  return r;
}
// Horner's rule from the leading coefficient down; an empty f gives 0.
std::uint64_t eval(const ModPoly& f, std::uint64_t x, std::uint64_t p) {
  std::uint64_t r = 0;
  for (std::size_t i = f.size(); i > 0; --i) r = (r * x + f[i - 1]) % p;
  return r;
}

// F_p² = F_p[t]/(t² − n), n a non-residue: counts of y² = f(x).
struct Fp2 {
  std::uint64_t p, n;
  using E = std::pair<std::uint64_t, std::uint64_t>;
  E mul(E a, E b) const {
    // t² = n folds the product of the two t parts into the constant part; reducing it before
    // multiplying by n keeps the intermediate small.
    return {(a.first * b.first + a.second * b.second % p * n) % p,
            (a.first * b.second + a.second * b.first) % p};
  }
  E add(E a, E b) const { return {(a.first + b.first) % p, (a.second + b.second) % p}; }
  E pow(E a, std::uint64_t e) const {
    E r{1, 0};
    for (; e; e >>= 1, a = mul(a, a))
      if (e & 1) r = mul(r, a);
    return r;
  }
};
// Handles genus 1 and 2 only, with p an odd prime and f of odd degree. For y² = x⁵ + 4x over F_5,
// f vanishes at all five x, so n1 = 6; F_25 adds no point, so n2 = 6 and the order is (36 + 6)/2 −
// 5 = 16.
std::uint64_t jacobian_order(const ModPoly& f, std::uint64_t p, std::uint64_t g) {
  std::uint64_t n1 = 1;  // the point at infinity
  for (std::uint64_t x = 0; x < p; ++x) {
    const std::uint64_t v = eval(f, x, p);
    // Euler's criterion: the power is 1 exactly for nonzero squares, which have two roots y; v = 0
    // has the single root y = 0.
    n1 += v == 0 ? 1 : (pw(v, (p - 1) / 2, p) == 1 ? 2 : 0);
  }
  if (g == 1) return n1;
  // Over F_7 the search passes 2 = 3² and stops at 3. With a residue, t² − n would factor and Fp2
  // would not be a field.
  std::uint64_t nr = 2;
  while (pw(nr, (p - 1) / 2, p) == 1) ++nr;
  const Fp2 k{p, nr};
  std::uint64_t n2 = 1;
  for (std::uint64_t a = 0; a < p; ++a)
    for (std::uint64_t b = 0; b < p; ++b) {
      Fp2::E v{0, 0};
      for (std::size_t i = f.size(); i > 0; --i) v = k.add(k.mul(v, {a, b}), {f[i - 1], 0});
      if (v == Fp2::E{0, 0})
        n2 += 1;
      else
        n2 += k.pow(v, (p * p - 1) / 2) == Fp2::E{1, 0} ? 2 : 0;
    }
  return (n1 * n1 + n2) / 2 - p;
}

// Points come out by x, then y, so (x, y) and (x, p − y) are neighbours when y is nonzero.
// Infinity is left out, being the zero of the group.
std::vector<MumfordDivisorModP> points(const ModPoly& f, std::uint64_t p) {
  std::vector<MumfordDivisorModP> r;
  for (std::uint64_t x = 0; x < p; ++x)
    for (std::uint64_t y = 0; y < p; ++y)
      if (y * y % p == eval(f, x, p)) r.push_back(point_divisor_mod(p, x, y));
  return r;
}

TEST(Jacobian, GroupOrderAnnihilatesEveryDivisor) {
  struct Case {
    ModPoly f;
    std::uint64_t p, g;
  };
  const Case cases[] = {{{1, 0, 0, 1}, 7, 1},        {{1, 2, 0, 1}, 11, 1},
                        {{0, 4, 0, 0, 0, 1}, 5, 2},  {{1, 0, 0, 0, 0, 1}, 7, 2},
                        {{2, 1, 0, 3, 0, 1}, 13, 2}, {{1, 2, 0, 0, 5, 1}, 11, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p=" << c.p << " g=" << c.g);
    const HyperellipticCurveModP cur{c.f, c.p, c.g};
    const std::uint64_t n = jacobian_order(c.f, c.p, c.g);
    const auto pts = points(c.f, c.p);
    ASSERT_FALSE(pts.empty());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // A fixed index rule picks the partner, so runs repeat exactly. It can pick the same point,
      // which turns the sum into a doubling.
      const auto d = cantor_add_mod(cur, pts[i], pts[(i * 7 + 3) % pts.size()]);
      EXPECT_TRUE(is_zero_divisor(mul_mod(cur, n, d)));
      EXPECT_TRUE(is_zero_divisor(mul_mod(cur, n, pts[i])));
      EXPECT_TRUE(is_zero_divisor(cantor_add_mod(cur, pts[i], neg_mod(c.p, pts[i]))));
    }
  }
}

TEST(Jacobian, GroupLawIdentities) {
  const ModPoly f{2, 1, 0, 3, 0, 0, 0, 1};  // genus 3 over F_13
  const HyperellipticCurveModP cur{f, 13, 3};
  const auto pts = points(f, 13);
  ASSERT_GE(pts.size(), 4u);
  // The neutral element is u = 1 with v = 0. Comparing divisors with == works because the reduced
  // form with monic u is unique.
  const MumfordDivisorModP zero{{1}, {}};
  for (std::size_t i = 0; i + 2 < pts.size(); ++i) {
    const auto &a = pts[i], &b = pts[i + 1], &c = pts[i + 2];
    EXPECT_EQ(cantor_add_mod(cur, a, b), cantor_add_mod(cur, b, a));
    EXPECT_EQ(cantor_add_mod(cur, cantor_add_mod(cur, a, b), c),
              cantor_add_mod(cur, a, cantor_add_mod(cur, b, c)));
    EXPECT_EQ(cantor_add_mod(cur, a, zero), a);
    EXPECT_EQ(mul_mod(cur, 3, a), cantor_add_mod(cur, a, cantor_add_mod(cur, a, a)));
  }
  EXPECT_EQ(mul_mod(cur, 0, pts[0]), zero);
  EXPECT_EQ(mul_mod(cur, 1, pts[0]), pts[0]);
}

TEST(Jacobian, EllipticChordTangent) {
  const std::uint64_t p = 101;
  const ModPoly f{5, 3, 0, 1};  // y² = x³ + 3x + 5
  const HyperellipticCurveModP cur{f, p, 1};
  const auto pts = points(f, p);
  // Fermat inverse a^(p−2), valid only for nonzero a; skipping equal x values below ensures that.
  auto inv = [&](std::uint64_t a) { return pw(a, p - 2, p); };
  int checked = 0;
  for (std::size_t i = 0; i + 1 < pts.size(); i += 3) {
    const auto &a = pts[i], &b = pts[i + 1];
    // u = x − x1 is stored as {p − x1, 1}; the outer % p turns p back into 0 when x1 is 0.
    const std::uint64_t x1 = (p - a.u[0]) % p, x2 = (p - b.u[0]) % p;
    const std::uint64_t y1 = a.v.empty() ? 0 : a.v[0], y2 = b.v.empty() ? 0 : b.v[0];
    // Two distinct points with equal x are P and −P, whose chord is vertical and has no slope.
    if (x1 == x2) continue;
    const std::uint64_t l = (y2 + p - y1) % p * inv((x2 + p - x1) % p) % p;
    // Adding multiples of p first keeps the unsigned differences from wrapping. For (1, 98) and
    // (2, 25), l = 28, x3 = 77 − 3 = 74 and y3 = 28·28 − 98 = 80 mod 101.
    const std::uint64_t x3 = (l * l % p + 2 * p - x1 - x2) % p;
    const std::uint64_t y3 = (l * ((x1 + p - x3) % p) % p + p - y1) % p;
    EXPECT_EQ(cantor_add_mod(cur, a, b), point_divisor_mod(p, x3, y3));
    ++checked;
  }
  // Keeps the test from passing on skipped pairs alone.
  EXPECT_GT(checked, 10);
}

TEST(Jacobian, TorsionOverQAndReductionModP) {
  const HyperellipticCurve e{{q(1), q(0), q(0), q(1)}, 1};
  auto pt = [](long x, long y) {
    return MumfordDivisor{{q(-x), q(1)}, y == 0 ? QList{} : QList{q(y)}};
  };
  auto order = [](const HyperellipticCurve& c, const MumfordDivisor& d) {
    // The first k that reaches zero is the order; 0 means none was found up to 20.
    for (std::uint64_t k = 1; k <= 20; ++k)
      if (is_zero_divisor(mul_q(c, k, d))) return k;
    return std::uint64_t{0};
  };
  EXPECT_EQ(order(e, pt(2, 3)), 6u);
  EXPECT_EQ(order(e, pt(0, 1)), 3u);
  EXPECT_EQ(order(e, pt(-1, 0)), 2u);
  EXPECT_EQ(order({{q(-2), q(0), q(0), q(1)}, 1}, pt(3, 5)), 0u);
  // Since y² − 1 = x⁵, the function y − 1 vanishes only at (0, 1), five times, which gives order
  // 5.
  EXPECT_EQ(order({{q(1), q(0), q(0), q(0), q(0), q(1)}, 2}, pt(0, 1)), 5u);
  EXPECT_EQ(order({{q(0), q(-1), q(0), q(0), q(0), q(1)}, 2}, pt(0, 0)), 2u);

  // Sums over Q reduce to sums over F_p.
  const HyperellipticCurve h{{q(1), q(2), q(-1), q(0), q(0), q(1)}, 2};  // x⁵ − x² + 2x + 1
  const MumfordDivisor a = pt(0, 1);
  // c is (x², 1 + x). Composing d gives u = x³, too large for genus 2, and one reduction step
  // brings it to (x² − x + 2, −3).
  const MumfordDivisor c = cantor_add(h, a, a), d = cantor_add(h, c, a);
  for (std::uint64_t p : {7u, 11u, 13u, 101u}) {
    auto fm = poly_mod(h.f, p);
    ASSERT_TRUE(fm);
    const HyperellipticCurveModP hm{*fm, p, 2};
    auto red = [&](const MumfordDivisor& x) {
      // Dereferencing relies on p dividing no denominator in u or v; otherwise poly_mod returns
      // nothing.
      return MumfordDivisorModP{*poly_mod(x.u, p), *poly_mod(x.v, p)};
    };
    EXPECT_EQ(red(c), cantor_add_mod(hm, red(a), red(a))) << p;
    EXPECT_EQ(red(d), cantor_add_mod(hm, red(c), red(a))) << p;
    EXPECT_EQ(red(mul_q(h, 5, a)), mul_mod(hm, 5, red(a))) << p;
  }
}

TEST(Jacobian, ResiduesAndPowers) {
  // A 64-bit prime: products go through 128 bits.
  const std::uint64_t big = 18446744073709551557ull;
  EXPECT_EQ(poly_mul_mod({big - 1}, {big - 1}, big), ModPoly{1});
  // 1/2 becomes (big + 1)/2, −7 becomes big − 7, and the zero leading coefficient is trimmed.
  EXPECT_EQ(poly_mod({q(1, 2), q(-7), q(0)}, big), (ModPoly{(big + 1) / 2, big - 7}));
  EXPECT_FALSE(poly_mod({q(1), q(1, 3)}, 3));
  // 4⁻¹ = 4 mod 5, so 4x + 2 scales to x + 3, and the former leading coefficient 4 is returned
  // with it.
  auto [m, lc] = poly_monic_mod({2, 4}, 5);
  EXPECT_EQ(m, (ModPoly{3, 1}));
  EXPECT_EQ(lc, 4u);
  EXPECT_EQ(point_divisor_mod(5, 0, 0), (MumfordDivisorModP{{0, 1}, {}}));
  EXPECT_EQ(point_divisor_mod(5, 2, 3), (MumfordDivisorModP{{3, 1}, {3}}));
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// One line of output of a PARI/GP script; nothing when gp is not there.
std::optional<std::string> gp(const std::string& script) {
  // The script is wrapped in single quotes, so it must contain none. A missing gp shows up as
  // empty output, because the shell itself still starts.
  const std::string cmd = "echo '" + script + "' | gp -q -f 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return std::nullopt;
  char buf[256] = {0};
  const bool got = fgets(buf, sizeof buf, f) != nullptr;
  pclose(f);
  if (!got) return std::nullopt;
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

bool gp_available() { return gp("print(1)") == std::optional<std::string>("1"); }

// The leading "0" lets every term start with a plus: {2, 1} becomes 0+2*x^0+1*x^1.
std::string gp_poly(const jacobian_torsion::ModPoly& f) {
  std::string s = "0";
  for (std::size_t i = 0; i < f.size(); ++i)
    s += "+" + std::to_string(f[i]) + "*x^" + std::to_string(i);
  return s;
}

TEST(Jacobian, GroupOrderFromPariAnnihilates) {
  using namespace jacobian_torsion;
  struct Case {
    ModPoly f;
    std::uint64_t p, g;
  };
  const Case cases[] = {{{2, 1, 0, 3, 0, 1}, 13, 2},
                        {{1, 2, 0, 0, 5, 1}, 31, 2},
                        {{2, 1, 0, 3, 0, 0, 0, 1}, 13, 3},
                        {{5, 0, 1, 0, 0, 0, 0, 1}, 17, 3}};
  if (!gp_available()) GTEST_SKIP() << "PARI/GP is not available";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p=" << c.p << " g=" << c.g);
    // The characteristic polynomial of Frobenius takes the value |J(F_p)| at 1; the factor
    // Mod(1,p) places the curve over F_p.
    auto out = gp("print(subst(lift(hyperellcharpoly(Mod(1," + std::to_string(c.p) + ")*(" +
                  gp_poly(c.f) + "))),x,1))");
    ASSERT_TRUE(out);
    const std::uint64_t n = std::stoull(*out);
    const HyperellipticCurveModP cur{c.f, c.p, c.g};
    const auto pts = points(c.f, c.p);
    ASSERT_FALSE(pts.empty());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto d = cantor_add_mod(cur, pts[i], pts[(i * 5 + 1) % pts.size()]);
      EXPECT_TRUE(is_zero_divisor(mul_mod(cur, n, d)));
      EXPECT_TRUE(is_zero_divisor(mul_mod(cur, n, pts[i])));
    }
    // In genus 2 the brute-force count agrees with PARI.
    if (c.g == 2) {
      // jacobian_order has no genus 3 formula, so only the genus 2 cases can be compared.
      EXPECT_EQ(jacobian_order(c.f, c.p, 2), n);
    }
  }
}

TEST(Jacobian, EllipticOrdersMatchPari) {
  using namespace jacobian_torsion;
  auto q = [](long n) { return BigRat(BigInt(n)); };
  struct Case {
    long a, b, x, y;  // y² = x³ + a·x + b through (x, y)
  };
  const Case cases[] = {{0, 1, 2, 3},  {0, 1, 0, 1}, {0, 1, -1, 0}, {-43, 166, 3, 8},
                        {0, -2, 3, 5}, {1, 0, 0, 0}, {-1, 1, 1, 1}, {0, 4, 0, 2}};
  if (!gp_available()) GTEST_SKIP() << "PARI/GP is not available";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " (" << c.x << "," << c.y << ")");
    auto out = gp("print(ellorder(ellinit([" + std::to_string(c.a) + "," + std::to_string(c.b) +
                  "]),[" + std::to_string(c.x) + "," + std::to_string(c.y) + "]))");
    ASSERT_TRUE(out);
    const std::uint64_t want = std::stoull(*out);
    const HyperellipticCurve e{{q(c.b), q(c.a), q(0), q(1)}, 1};
    const MumfordDivisor d{{q(-c.x), q(1)}, c.y == 0 ? QList{} : QList{q(c.y)}};
    std::uint64_t got = 0;
    // By Mazur's theorem a rational torsion point has order at most 12, so finding no k up to 12
    // proves infinite order.
    for (std::uint64_t k = 1; k <= 12 && got == 0; ++k)
      if (is_zero_divisor(mul_q(e, k, d))) got = k;
    EXPECT_EQ(got, want);  // PARI's 0 is infinite order
  }
}

}  // namespace
}  // namespace vortanix
