// Arithmetic of Q(x)[y]/(q). Two independent oracles: on y^n = x the
// parametrisation x = tⁿ, y = t is an injective homomorphism into Q(t)
// that also carries d/dx to (d/dt)/(n·t^(n−1)); on a general q the
// specialisation x = x₀ maps products and powers to FLINT's arithmetic in
// Q[y] modulo q(x₀, y).
#include "core/integrate/algebraic/curve/alg_field.hpp"

#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <gtest/gtest.h>

#include <random>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
// Coefficients run from the constant term up, so {0, 1} is x.
const QList kX{q(0), q(1)};
RatFn R(QList n, QList d = {q(1)}) { return RatFn::make(std::move(n), std::move(d)); }

// ---------------------------------------------------------- spot values

TEST(AlgField, SquareRootOfX) {
  auto k = AlgField::radical(2, kX);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->q().size(), 3u);
  EXPECT_EQ(k->q()[0], R({q(0), q(-1)}));
  EXPECT_TRUE(k->q()[1].is_zero());
  EXPECT_EQ(k->q()[2], RatFn::one());
  const AlgElem y = AlgField::generator();
  const AlgElem y_over_2x{RatFn::from_int(0), R({q(1)}, {q(0), q(2)})};
  // From y² = x follows 2y·y' = 1, so y' = 1/(2y) = y/(2x).
  EXPECT_TRUE(AlgField::elem_eq(k->y_prime(), y_over_2x));
  EXPECT_TRUE(AlgField::elem_eq(k->derivative(y), k->y_prime()));
  EXPECT_TRUE(AlgField::elem_eq(k->mul(y, y), {R(kX)}));
  const AlgElem y_over_x{RatFn::from_int(0), R({q(1)}, kX)};
  EXPECT_TRUE(AlgField::elem_eq(*k->inverse(y), y_over_x));
  EXPECT_TRUE(AlgField::elem_eq(*k->pow(y, -1), y_over_x));
  // Unreduced input: y² reduces to x.
  EXPECT_TRUE(AlgField::elem_eq(
      k->add({RatFn::from_int(0), RatFn::from_int(0), RatFn::one()}, {RatFn::from_int(0)}),
      {R(kX)}));
  // The general construction agrees with the closed form of the radical.
  AlgField g = AlgField::make({{q(0), q(-1)}, {}, {q(1)}, {}, {}});
  // The empty coefficients of y³ and y⁴ passed to make must be dropped, or the two lists would
  // differ in length.
  EXPECT_EQ(g.q(), k->q());
  EXPECT_TRUE(AlgField::elem_eq(g.y_prime(), k->y_prime()));
}

// The curve is y³ = x² + 1. Zero is the empty list in canonical form, but lists of explicit zeros
// must be recognised too, and degree must skip zero coefficients at the top.
TEST(AlgField, ZeroOneAndPowersOfZero) {
  auto k = AlgField::radical(3, {q(1), q(0), q(1)});
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->from_int(0).empty());
  EXPECT_TRUE(AlgField::elem_eq(k->from_int(1), {RatFn::one()}));
  EXPECT_TRUE(AlgField::elem_eq(*k->pow({}, 0), {RatFn::one()}));
  // Zero to a negative power has no value, so the result is empty instead of a throw.
  EXPECT_FALSE(k->pow({}, -1));
  EXPECT_FALSE(k->inverse({}));
  EXPECT_TRUE(AlgField::is_zero({RatFn::from_int(0), RatFn::from_int(0)}));
  EXPECT_FALSE(AlgField::is_zero(AlgField::generator()));
  EXPECT_EQ(AlgField::degree({RatFn::one(), RatFn::one(), RatFn::from_int(0)}), 1);
  // y^4 = y·(x² + 1) is reduced by pow(·, 1) of an unreduced element.
  AlgElem y4(5, RatFn::from_int(0));
  y4[4] = RatFn::one();
  EXPECT_TRUE(AlgField::elem_eq(*k->pow(y4, 1), {RatFn::from_int(0), R({q(1), q(0), q(1)})}));
}

TEST(AlgField, ReducibleSquarefreeHasZeroDivisors) {
  AlgField k = AlgField::make({{q(0), q(0), q(-1)}, {}, {q(1)}});  // y² − x²
  const AlgElem y_minus_x{R({q(0), q(-1)}), RatFn::one()};
  // y² − x² = (y − x)(y + x), so y − x divides zero and has no inverse, while y·y = x² still makes
  // y invertible with 1/y = y/x².
  EXPECT_FALSE(k.inverse(y_minus_x));
  EXPECT_FALSE(k.pow(y_minus_x, -3));
  const AlgElem y_over_x2{RatFn::from_int(0), R({q(1)}, {q(0), q(0), q(1)})};
  EXPECT_TRUE(AlgField::elem_eq(*k.inverse(AlgField::generator()), y_over_x2));
}

TEST(AlgField, NonSquarefreeOrConstantQIsAFault) {
  // A zero radicand gives yⁿ = 0, a repeated root, whether written as an empty list or as explicit
  // zeros. The third case has degree 0 in y and defines no extension at all.
  EXPECT_THROW(AlgField::radical(2, {}), InternalFault);
  EXPECT_THROW(AlgField::radical(5, {q(0), q(0)}), InternalFault);
  EXPECT_THROW(AlgField::make({{q(1), q(2)}}), InternalFault);
  // (y − x)² = y² − 2x·y + x².
  EXPECT_THROW(AlgField::make({{q(0), q(0), q(1)}, {q(0), q(-2)}, {q(1)}}), InternalFault);
}

// ------------------------------------------------- sizes the caller controls

TEST(AlgField, HugeIndicesAndExponentsAreBounded) {
  // Index 0 and oversized indices are refused by an empty result, unlike the exponents below,
  // which stop through the budget.
  EXPECT_FALSE(AlgField::radical(0, kX));
  EXPECT_FALSE(AlgField::radical(1'000'000'000'000ull, kX));
  EXPECT_FALSE(AlgField::radical(UINT64_MAX, kX));
  auto k = AlgField::radical(2, kX);
  const AlgElem y = AlgField::generator();
  EXPECT_THROW(k->pow(y, 1'000'000'000'000ll), budget::Stop);
  // INT64_MIN has no positive counterpart in 64 bits, so plain negation of the exponent would
  // overflow.
  EXPECT_THROW(k->pow(y, INT64_MIN), budget::Stop);
  // A constant does not grow in degree, yet 2 to this power would grow in digits, so it has to be
  // stopped as well.
  EXPECT_THROW(k->pow({RatFn::from_int(2)}, INT64_MAX), budget::Stop);
  // Units ±1 are answered at once whatever the exponent.
  EXPECT_TRUE(AlgField::elem_eq(*k->pow({RatFn::from_int(-1)}, INT64_MIN), {RatFn::one()}));
  // INT64_MAX is odd and INT64_MIN even, so only the parity of the exponent decides the sign.
  EXPECT_TRUE(AlgField::elem_eq(*k->pow({RatFn::from_int(-1)}, INT64_MAX), {RatFn::from_int(-1)}));
  EXPECT_TRUE(AlgField::elem_eq(*k->pow({RatFn::one()}, INT64_MIN), {RatFn::one()}));
  EXPECT_TRUE(k->pow({}, INT64_MAX)->empty());
  // y^40 = x^20 is well inside the cap and is computed by squaring.
  EXPECT_TRUE(AlgField::elem_eq(*k->pow(y, 40), {RatFn::from_poly(*rational_rde::pow(kX, 20))}));
  // y^41 = x^20·y, and 1/y = y/x, so the inverse is y/x^21.
  EXPECT_TRUE(AlgField::elem_eq(*k->pow(y, -41),
                                {RatFn::from_int(0), R({q(1)}, *rational_rde::pow(kX, 21))}));
}

// ------------------------------------------- random elements, two oracles

struct Gen {
  // The fixed seed makes a failing trial repeatable on the same standard library.
  std::mt19937_64 rng{20261216};
  long small(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); }
  // The length is random and top coefficients may be zero, so callers also get untrimmed and zero
  // polynomials.
  QList poly(int max_deg) {
    QList p;
    for (int i = 0, d = small(0, max_deg); i <= d; ++i) p.push_back(q(small(-5, 5), small(1, 3)));
    return p;
  }
  // Draws again until the denominator is nonzero.
  RatFn ratfn() {
    for (;;) {
      QList den = poly(2);
      if (poly_rde::degree(den) >= 0) return RatFn::make(poly(2), den);
    }
  }
  // About one coefficient in four is forced to zero, which yields sparse elements and now and then
  // zero itself. With len above the degree of q the element is unreduced.
  AlgElem elem(std::size_t len) {
    AlgElem a;
    for (std::size_t i = 0; i < len; ++i) a.push_back(small(0, 3) ? ratfn() : RatFn::from_int(0));
    return a;
  }
};

// p(tⁿ) as a polynomial in t.
QList at_power(const QList& p, std::size_t n) {
  // For p = 1 + 2x and n = 3 the list has (2 − 1)·3 + 1 = 4 entries, 1 + 2t³. The empty case is
  // split off because size() − 1 would wrap around.
  QList r(p.empty() ? 0 : (p.size() - 1) * n + 1);
  for (std::size_t i = 0; i < p.size(); ++i) r[i * n] = p[i];
  return poly_rde::trim(r);
}
// The image of Σ fᵢ(x)·yⁱ under x = tⁿ, y = t.
RatFn param(const AlgElem& a, std::size_t n) {
  RatFn r = RatFn::from_int(0);
  QList ti{q(1)};
  for (const RatFn& f : a) {
    r = RatFn::add(
        r, RatFn::mul(RatFn::make(at_power(f.num, n), at_power(f.den, n)), RatFn::from_poly(ti)));
    // A zero put in front multiplies by t, so ti is tⁱ when coefficient i is read.
    ti.insert(ti.begin(), q(0));
  }
  return r;
}

TEST(AlgField, RadicalOfXAgainstParametrisation) {
  Gen g;
  for (auto [n, trials] : {std::pair<std::size_t, int>{2, 8}, {3, 6}, {5, 2}}) {
    auto k = AlgField::radical(n, kX);
    ASSERT_TRUE(k);
    // Holds x = tⁿ itself; the next line differentiates it.
    const RatFn dx_dt = RatFn::from_poly(dense::scale(at_power({q(0), q(1)}, n), q(1)));
    const RatFn dxdt = RatFn::derivative(dx_dt);  // n·t^(n−1)
    for (int trial = 0; trial < trials; ++trial) {
      const AlgElem a = g.elem(n + 1), b = g.elem(n);  // a is unreduced
      SCOPED_TRACE(testing::Message() << "n=" << n << " trial " << trial);
      const RatFn pa = param(a, n), pb = param(b, n);
      EXPECT_EQ(param(k->reduce(a), n), pa);
      // The image check above cannot tell whether anything was reduced, since yⁿ and x both map to
      // tⁿ. The degree bound shows that it was.
      EXPECT_LT(AlgField::degree(k->reduce(a)), static_cast<std::int64_t>(n));
      EXPECT_EQ(param(k->mul(a, b), n), RatFn::mul(pa, pb));
      EXPECT_EQ(param(k->add(a, b), n), RatFn::add(pa, pb));
      EXPECT_EQ(param(k->sub(a, b), n), RatFn::sub(pa, pb));
      EXPECT_EQ(param(k->neg(a), n), RatFn::neg(pa));
      EXPECT_EQ(param(*k->pow(b, 3), n), RatFn::mul(pb, RatFn::mul(pb, pb)));
      // Chain rule: the derivative in t divided by dx/dt is the derivative in x.
      EXPECT_EQ(param(k->derivative(a), n), RatFn::mul(RatFn::derivative(pa), *RatFn::recip(dxdt)));
      // yⁿ − x is irreducible, so the algebra is a field and a nonzero image means that an inverse
      // must exist.
      if (!pa.is_zero()) {
        auto inv = k->inverse(a);
        ASSERT_TRUE(inv);
        EXPECT_EQ(param(*inv, n), *RatFn::recip(pa));
        EXPECT_EQ(param(*k->pow(a, -2), n), *RatFn::recip(RatFn::mul(pa, pa)));
      }
    }
  }
}

// x = x₀ in a RatFn: nothing when the denominator vanishes there.
std::optional<BigRat> at(const RatFn& f, const BigRat& x0) {
  const BigRat d = dense::eval(f.den, x0);
  if (d.is_zero()) return std::nullopt;
  return dense::eval(f.num, x0) / d;
}

// Owns one FLINT polynomial. Copying is deleted because two owners of the same storage would clear
// it twice.
struct FPoly {
  fmpq_poly_t p;
  FPoly() { fmpq_poly_init(p); }
  ~FPoly() { fmpq_poly_clear(p); }
  FPoly(const FPoly&) = delete;
  FPoly& operator=(const FPoly&) = delete;
};
// Evaluates each coefficient at x₀. On false, out may hold only the lower coefficients and must
// not be used.
bool specialise(const std::vector<RatFn>& a, const BigRat& x0, FPoly& out) {
  fmpq_poly_zero(out.p);
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto v = at(a[i], x0);
    // Returns before the fmpq is initialised, so nothing is left to clear.
    if (!v) return false;
    fmpq_t c;
    fmpq_init(c);
    fmpq_set_mpq(c, v->raw());
    fmpq_poly_set_coeff_fmpq(out.p, static_cast<slong>(i), c);
    fmpq_clear(c);
  }
  return true;
}

// Values at x₀ are compared with FLINT, while inverse, Leibniz rule and y' are checked exactly in
// the algebra itself.
TEST(AlgField, GeneralCurveAgainstFlintAtSpecialisations) {
  // (x + 1)·y³ + x·y − (x² − 2) and y² − x·y − (x³ + 1): non-monic and
  // mixed coefficients, both squarefree in y.
  const std::vector<std::vector<QList>> curves = {
      {{q(2), q(0), q(-1)}, {q(0), q(1)}, {}, {q(1), q(1)}},
      {{q(-1), q(0), q(0), q(-1)}, {q(0), q(-1)}, {q(1)}}};
  Gen g;
  int compared = 0;
  for (const auto& c : curves) {
    AlgField k = AlgField::make(c);
    const std::size_t d = c.size() - 1;
    for (int trial = 0; trial < 8; ++trial) {
      const AlgElem a = g.elem(d + 1), b = g.elem(d);
      const AlgElem prod = k.mul(a, b), cube = *k.pow(a, 3);
      auto inv = k.inverse(a);
      for (long x0n : {-3, 2, 7}) {
        // The points are −3/2, 1 and 7/2.
        const BigRat x0 = q(x0n, 2);
        FPoly fq, fa, fb, fprod, fcube, t, want;
        // A point is skipped when a denominator vanishes there or q loses degree in y, as
        // reduction modulo q(x₀, y) would then no longer match reduction modulo q.
        if (!specialise(k.q(), x0, fq) || fmpq_poly_degree(fq.p) != static_cast<slong>(d) ||
            !specialise(a, x0, fa) || !specialise(b, x0, fb) || !specialise(prod, x0, fprod) ||
            !specialise(cube, x0, fcube))
          continue;
        fmpq_poly_mul(t.p, fa.p, fb.p);
        // prod is already reduced, so FLINT's product has to be reduced as well before the two can
        // be equal.
        fmpq_poly_rem(want.p, t.p, fq.p);
        EXPECT_TRUE(fmpq_poly_equal(want.p, fprod.p)) << "product, trial " << trial;
        fmpq_poly_pow(t.p, fa.p, 3);
        fmpq_poly_rem(want.p, t.p, fq.p);
        EXPECT_TRUE(fmpq_poly_equal(want.p, fcube.p)) << "cube, trial " << trial;
        ++compared;
      }
      // Multiplying back.
      if (inv)
        EXPECT_TRUE(AlgField::elem_eq(k.mul(a, *inv), k.from_int(1)));
      else
        EXPECT_TRUE(AlgField::is_zero(k.reduce(a)));
      // Leibniz rule and the defining relation differentiated.
      EXPECT_TRUE(AlgField::elem_eq(k.derivative(prod),
                                    k.add(k.mul(k.derivative(a), b), k.mul(a, k.derivative(b)))));
    }
    // q(x, y) = 0 differentiated: Σ qᵢ'·yⁱ + (Σ i·qᵢ·y^(i−1))·y' = 0.
    AlgElem lhs;
    // Holds yⁱ, reduced, at the start of round i.
    AlgElem ypow = k.from_int(1);
    for (std::size_t i = 0; i <= d; ++i) {
      lhs = k.add(lhs, k.mul({RatFn::derivative(k.q()[i])}, ypow));
      // The constant term has no y to differentiate, and skipping it also avoids asking for
      // y^(−1).
      if (i > 0) {
        AlgElem term = k.mul({RatFn::mul(RatFn::from_int(static_cast<std::int64_t>(i)), k.q()[i])},
                             *k.pow(AlgField::generator(), static_cast<std::int64_t>(i - 1)));
        lhs = k.add(lhs, k.mul(term, k.y_prime()));
      }
      ypow = k.mul(ypow, AlgField::generator());
    }
    EXPECT_TRUE(AlgField::is_zero(lhs));
  }
  // Guards against a test that passes by skipping: of 2·8·3 = 48 possible points, more than 20
  // must really have been compared.
  EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace vortanix
