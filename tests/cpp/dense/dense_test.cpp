// The dense layer on its own fields: F_p against FLINT's nmod_poly, Q[t]/(m)
// by its defining identities, and the subresultant gcd over Z against
// FLINT's gcd.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/flint/nmod_poly.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/quotient_impl.hpp"
#include "core/poly/dense/ring_poly_impl.hpp"

namespace vortanix::dense {
namespace {

using FpPoly = DensePoly<FpField>;

FpPoly random_fp(std::mt19937_64& rng, const FpField& f, int deg) {
  FpPoly p;
  for (int i = 0; i <= deg; ++i) p.coeffs.push_back(rng() % f.prime());
  return alg::trim(f, std::move(p));
}

NmodPoly to_nmod(const FpPoly& p, std::uint64_t m) {
  NmodPoly r(m);
  for (std::size_t i = 0; i < p.coeffs.size(); ++i)
    r.set_coeff(static_cast<std::int64_t>(i), p.coeffs[i]);
  return r;
}

FpPoly from_nmod(const NmodPoly& p) {
  FpPoly r;
  for (std::int64_t i = 0; i < p.length(); ++i) r.coeffs.push_back(p.get_coeff(i));
  return r;
}

TEST(DenseFp, GcdDivremAndXgcdAgreeWithFlint) {
  // Near 2^62, so products need the full 128-bit reduction.
  for (std::uint64_t p : {std::uint64_t{7}, std::uint64_t{1000000007},
                          std::uint64_t{4611686018427387847}}) {
    const FpField f(p);
    std::mt19937_64 rng(p);
    for (int round = 0; round < 40; ++round) {
      // A common factor half the time, so the gcd is not always 1.
      const FpPoly c = random_fp(rng, f, static_cast<int>(rng() % 3));
      const FpPoly a = alg::mul(f, random_fp(rng, f, static_cast<int>(rng() % 6)), c);
      const FpPoly b = alg::mul(f, random_fp(rng, f, static_cast<int>(rng() % 6)),
                                round % 2 ? c : FpPoly{{1}});
      if (alg::degree(f, b) < 0) continue;
      NmodPoly g(p);
      NmodPoly::gcd(g, to_nmod(a, p), to_nmod(b, p));
      EXPECT_EQ(alg::gcd(f, a, b), from_nmod(g));
      const auto [q, r] = *alg::divrem(f, a, b);
      EXPECT_LT(alg::degree(f, r), alg::degree(f, b));
      EXPECT_EQ(alg::add(f, alg::mul(f, q, b), r), a);
      const auto [g2, s, t] = alg::xgcd(f, a, b);
      EXPECT_EQ(g2, from_nmod(g));
      EXPECT_EQ(alg::add(f, alg::mul(f, s, a), alg::mul(f, t, b)), g2);
    }
  }
  EXPECT_FALSE(alg::divrem(FpField(7), FpPoly{{1}}, FpPoly{}).has_value());
  EXPECT_EQ(FpField(7).from_int(-1), 6u);
}

using QPoly = DensePoly<QField>;
using Q2 = QuotientField<QField>;

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

TEST(DenseQuotient, SqrtTwoArithmetic) {
  const Q2 k(QField{}, QPoly{{q(-2), q(0), q(1)}});  // t^2 - 2
  const Q2::Elem t{{q(0), q(1)}};
  EXPECT_EQ(k.mul(t, t), (Q2::Elem{{q(2)}}));
  // (1 + t)^-1 = t - 1.
  const Q2::Elem one_t{{q(1), q(1)}};
  EXPECT_EQ(*k.inv(one_t), (Q2::Elem{{q(-1), q(1)}}));
  EXPECT_EQ(k.mul(*k.inv(one_t), one_t), k.one());
  // (1 + t)^5 = 41 + 29t, and a negative power is the inverse's.
  EXPECT_EQ(*k.pow(one_t, 5), (Q2::Elem{{q(41), q(29)}}));
  EXPECT_EQ(k.mul(*k.pow(one_t, -5), *k.pow(one_t, 5)), k.one());
  EXPECT_FALSE(k.inv(k.zero()).has_value());
  // A reducible modulus: t is a zero divisor of Q[t]/(t^2 - t).
  const Q2 bad(QField{}, QPoly{{q(0), q(-1), q(1)}});
  EXPECT_FALSE(bad.inv(t).has_value());
  EXPECT_FALSE(bad.pow(t, -1).has_value());

  // Polynomials over Q(√2): gcd(x^2 - 2, x^2 - 2√2·x + 2) = x − √2.
  using KPoly = DensePoly<Q2>;
  const KPoly a{{Q2::Elem{{q(-2)}}, {}, k.one()}};
  const KPoly b{{Q2::Elem{{q(2)}}, Q2::Elem{{q(0), q(-2)}}, k.one()}};
  EXPECT_EQ(alg::gcd(k, a, b), (KPoly{{Q2::Elem{{q(0), q(-1)}}, k.one()}}));
}

// reduce reads degrees, not list lengths: trailing zeros of the modulus or of
// the element neither skip a needed division nor force one.
TEST(DenseQuotient, ReduceWorksOnTheTrueDegrees) {
  const Q2 k(QField{}, Q2::Elem{q(-2), q(0), q(1), q(0)});  // t^2 - 2, one trailing zero
  EXPECT_EQ(k.reduce(Q2::Elem{q(0), q(0), q(1)}), (Q2::Elem{q(2)}));
  EXPECT_EQ(k.reduce(Q2::Elem{q(1), q(1), q(0), q(0), q(0)}), (Q2::Elem{q(1), q(1)}));
  EXPECT_EQ(k.reduce(Q2::Elem{q(0), q(0), q(0)}), Q2::Elem{});
  EXPECT_EQ(k.mul(Q2::Elem{q(0), q(1)}, Q2::Elem{q(0), q(1), q(0)}), (Q2::Elem{q(2)}));
}

// The list loops tell "no answer" from a value where a divisor's leading
// coefficient is a zero divisor, and the quotient refuses powers predicted
// past its cap without multiplying.
TEST(DenseQuotient, NonUnitDivisorsAndPowerCap) {
  const Q2 bad(QField{}, QPoly{{q(0), q(-1), q(1)}});  // t^2 - t: t is a zero divisor
  using K = DensePoly<Q2>;
  const K a{{bad.one(), {}, bad.one()}};
  const K b{{bad.one(), Q2::Elem{{q(0), q(1)}}}};  // t·x + 1
  EXPECT_FALSE(alg::divrem(bad, a, b).has_value());
  EXPECT_FALSE(list::xgcd(bad, a.coeffs, b.coeffs).has_value());
  EXPECT_FALSE(list::monic(bad, b.coeffs).has_value());
  // Over Q(√2) the same division has an answer: a = q·b + r.
  const Q2 k(QField{}, QPoly{{q(-2), q(0), q(1)}});
  const auto [quo, rem] = *alg::divrem(k, a, b);
  EXPECT_EQ(alg::add(k, alg::mul(k, quo, b), rem), a);

  const Q2::Elem one_t{{q(1), q(1)}};
  EXPECT_FALSE(k.pow(one_t, std::int64_t{1} << 40).has_value());
  EXPECT_FALSE(k.pow(one_t, -(std::int64_t{1} << 40)).has_value());
  EXPECT_EQ(*k.pow(Q2::Elem{{q(-1)}}, (std::int64_t{1} << 40) + 1), (Q2::Elem{{q(-1)}}));
  EXPECT_TRUE(k.pow(one_t, 1000).has_value());
}

// Z without FLINT's gcd, so RingPoly falls back to the subresultant sequence.
struct PlainZNoHook {
  using Elem = BigInt;
  static constexpr bool kPositiveLeading = true;
  static Elem zero() { return ZRing::zero(); }
  static Elem one() { return ZRing::one(); }
  static bool is_zero(const Elem& a) { return ZRing::is_zero(a); }
  static bool is_one(const Elem& a) { return ZRing::is_one(a); }
  static bool is_negative(const Elem& a) { return ZRing::is_negative(a); }
  static Elem neg(const Elem& a) { return -a; }
  static Elem unit_normal(Elem a) { return a.abs(); }
  static Elem add(const Elem& a, const Elem& b) { return a + b; }
  static Elem sub(const Elem& a, const Elem& b) { return a - b; }
  static Elem mul(const Elem& a, const Elem& b) { return a * b; }
  static Elem pow(const Elem& a, std::uint32_t e) {
    Elem r{1};
    for (std::uint32_t i = 0; i < e; ++i) r = r * a;
    return r;
  }
  static void addmul(Elem& acc, const Elem& a, const Elem& b) { ZRing::addmul(acc, a, b); }
  static void submul(Elem& acc, const Elem& a, const Elem& b) { ZRing::submul(acc, a, b); }
  static std::optional<Elem> exquo(const Elem& a, const Elem& b) { return ZRing::exquo(a, b); }
  static Elem gcd(const Elem& a, const Elem& b) { return ZRing::gcd(a, b); }
};

TEST(DenseRing, SubresultantGcdAgreesWithFlint) {
  using SP = RingPoly<PlainZNoHook>;
  std::mt19937_64 rng(51);
  const auto draw = [&](int deg) {
    ZPoly p;
    for (int i = 0; i <= deg; ++i)
      p.coeffs.emplace_back(static_cast<long>(rng() % 41) - 20);
    return ZPoly::trim(std::move(p));
  };
  for (int round = 0; round < 60; ++round) {
    const ZPoly c = draw(static_cast<int>(rng() % 3));
    const ZPoly a = ZPoly::mul(draw(static_cast<int>(rng() % 5)), c);
    const ZPoly b = ZPoly::mul(draw(static_cast<int>(rng() % 5)), c);
    const SP g = SP::gcd(SP{a.coeffs}, SP{b.coeffs});
    // The subresultant gcd is primitive up to sign times the content gcd:
    // compare it with FLINT's up to the sign.
    ZPoly mine{g.coeffs};
    if (!mine.is_zero() && mine.lc().sign() < 0) mine = ZPoly::scale(mine, BigInt{-1});
    EXPECT_EQ(mine, ZPoly::gcd(a, b)) << round;
    // Pseudo-remainder: lc(b)^(δ+1)·a − r is a multiple of b.
    if (b.degree() >= 0 && a.degree() >= b.degree()) {
      const ZPoly r = ZPoly::pseudo_rem(a, b);
      EXPECT_LT(r.degree(), b.degree());
      const auto e = static_cast<std::uint32_t>(a.degree() - b.degree() + 1);
      const ZPoly lhs = ZPoly::sub(ZPoly::scale(a, ZPoly::pow(ZPoly{{b.lc()}}, e).lc()), r);
      EXPECT_TRUE(ZPoly::exquo(lhs, b).has_value()) << round;
    }
  }
}

}  // namespace
}  // namespace vortanix::dense

namespace vortanix::dense {
namespace {

// Z[x][y] takes the generic gcd (the subresultant chain over Z[x]): with
// sparse y-coefficients its steps are often defective. gcd(a·c, b·c) must
// divide both and be a multiple of c.
TEST(DenseRing, BivariateGcdDividesBothAndCarriesTheCommonFactor) {
  std::mt19937_64 rng(53);
  const auto zx = [&](int deg) {
    ZPoly p;
    for (int i = 0; i <= deg; ++i) p.coeffs.emplace_back(static_cast<long>(rng() % 13) - 6);
    return ZPoly::trim(std::move(p));
  };
  const auto zxy = [&](int deg_y, bool sparse) {
    ZxyPoly p;
    for (int i = 0; i <= deg_y; ++i)
      p.coeffs.push_back(sparse && i < deg_y && rng() % 2 == 0 ? ZPoly{} : zx(static_cast<int>(rng() % 3)));
    return ZxyPoly::trim(std::move(p));
  };
  for (int round = 0; round < 200; ++round) {
    const ZxyPoly c = zxy(static_cast<int>(rng() % 3), false);
    const ZxyPoly a = ZxyPoly::mul(zxy(1 + static_cast<int>(rng() % 7), round % 2 == 0), c);
    const ZxyPoly b = ZxyPoly::mul(zxy(1 + static_cast<int>(rng() % 7), round % 3 == 0), c);
    if (c.is_zero() || a.is_zero() || b.is_zero()) continue;
    const ZxyPoly g = ZxyPoly::gcd(a, b);
    EXPECT_TRUE(ZxyPoly::exquo(a, g).has_value()) << round;
    EXPECT_TRUE(ZxyPoly::exquo(b, g).has_value()) << round;
    EXPECT_TRUE(ZxyPoly::exquo(g, c).has_value()) << round;
  }
}

}  // namespace
}  // namespace vortanix::dense
