/*
 * Exercises the wrapper types over FLINT's integers, polynomials, matrices and multivariate
 * polynomials, mostly by multiplying results back into the input and otherwise against small
 * values worked by hand. Bad input is answered in two ways that the tests keep apart: polynomial
 * operations return an empty optional for a zero divisor or a zero input to factor, while integer
 * division by zero, oversized results and mixed contexts raise a fault. For many of those faults
 * fault_text supplies the message, which is searched for the reason. One test calls FLINT directly
 * to check that its own abort also arrives as an exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/mpoly.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"
#include "fault_text.hpp"
// FLINT last, for the test that calls it directly.
#include "core/flint/raw.hpp"

namespace vortanix {
namespace {

// Coefficients run from the constant term upwards, so {7, 5, 3} is 3x^2 + 5x + 7.
FlintPoly poly(std::vector<std::int64_t> c) { return FlintPoly::from_coefficients(c); }

FlintInteger fi(std::int64_t v) { return FlintInteger::from_i64(v); }

TEST(FlintInteger, BigIntCrossingRoundTrips) {
  // The loop builds a 400-digit negative number of more than 1300 bits, far past one machine word.
  // The last text in the list below is 2^63, the first value an int64 cannot hold.
  std::string big = "-";
  for (int i = 0; i < 40; ++i) big += "1234567890";
  for (const std::string& text :
       {std::string("0"), std::string("-1"), big, std::string("9223372036854775808")}) {
    const BigInt v = *BigInt::parse(text);
    const FlintInteger f = flint::integer_from_big_int(v);
    EXPECT_EQ(f.to_string(), text);
    EXPECT_EQ(flint::integer_to_big_int(f), v);
  }
}

TEST(FlintInteger, DisplayAndArithmetic) {
  EXPECT_EQ(fi(-5).to_string(), "-5");
  EXPECT_EQ(fi(-5).debug_string(), "FlintInteger(-5)");
  // Truncating division: the remainder takes the dividend's sign.
  EXPECT_EQ(fi(-7) / fi(2), fi(-3));
  EXPECT_EQ(fi(-7) % fi(2), fi(-1));
  EXPECT_EQ(fi(7) % fi(-2), fi(1));
  EXPECT_EQ(fi(3) + fi(4), fi(7));
  EXPECT_EQ(fi(3) - fi(4), fi(-1));
  EXPECT_EQ(FlintInteger::gcd(fi(-12), fi(18)), fi(6));
  EXPECT_EQ(fi(2).pow(100).to_string(), "1267650600228229401496703205376");
  // The exponent is 2^64 - 1, which is odd, so the result is -1. A huge exponent alone must not
  // trip the size cap when the result stays small.
  EXPECT_EQ(fi(-1).pow(~std::uint64_t{0}), fi(-1));
  // The consuming forms give the same values.
  EXPECT_EQ(fi(6) * fi(7), fi(42));
  FlintInteger a = fi(1) * fi(1);
  // The copy must not share its value with a: assigning 9 to a leaves the copy at 1.
  FlintInteger copy = a;
  a = fi(9);
  EXPECT_EQ(copy, fi(1));
  EXPECT_EQ(a.to_i64(), 9);
  // Large values survive copies and moves.
  FlintInteger big = fi(3).pow(200);
  FlintInteger moved = std::move(big);
  // Reading big after the move is deliberate, since a moved-from integer must be a valid zero. The
  // value 3^200 needs 317 bits, so it cannot sit in one word.
  EXPECT_TRUE(big.is_zero());
  EXPECT_EQ(moved, fi(3).pow(200));
  EXPECT_FALSE(moved.fits_i64());
}

TEST(FlintInteger, ZeroDivisorAndHugePowersAreFaults) {
  EXPECT_NE(fault_text([] { (void)(fi(1) / fi(0)); }).find("division by zero"), std::string::npos);
  EXPECT_NE(fault_text([] { (void)(fi(1) % fi(0)); }).find("division by zero"), std::string::npos);
  // 3^(2^40) would take about 1.7·10^12 bits, so the refusal has to come before any computing.
  EXPECT_NE(fault_text([] { (void)fi(3).pow(std::uint64_t{1} << 40); }).find("size cap"),
            std::string::npos);
}

TEST(FlintPoly, DisplayCoefficientsAndDerivative) {
  const FlintPoly zero;
  EXPECT_EQ(zero.to_string(), "0");
  EXPECT_EQ(zero.debug_string(), "FlintPoly(0)");
  // Zero has degree -1, which keeps it distinct from nonzero constants of degree 0.
  EXPECT_EQ(zero.degree(), -1);
  EXPECT_TRUE(zero.leading_coefficient().is_zero());
  const FlintPoly p = poly({7, 5, 3});
  EXPECT_EQ(p.to_string(), "3*x^2+5*x+7");
  EXPECT_EQ(p.debug_string(), "FlintPoly(3*x^2+5*x+7)");
  EXPECT_EQ(p.derivative(), poly({5, 6}));
  EXPECT_TRUE(poly({4}).derivative().is_zero());
  // Trailing zeros shorten the length.
  EXPECT_EQ(poly({1, 0, 0}).length(), 1);
  // Coefficients beyond 64 bits come back exactly.
  const BigInt huge = *BigInt::parse("-123456789012345678901234567890");
  // The zero in the middle has to survive the round trip, because only zeros above the leading
  // term are dropped.
  const std::vector<BigInt> in{BigInt(1), BigInt(0), huge};
  const FlintPoly q = FlintPoly::from_integers(in);
  EXPECT_EQ(q.coefficients(), in);
  EXPECT_EQ(flint::integer_to_big_int(q.leading_coefficient()), huge);
  // Reading past the degree, here x^7 of a quadratic, gives zero rather than a fault.
  EXPECT_EQ(q.coeff(7), FlintInteger());
  EXPECT_EQ(poly({-3, 0, 2}).coefficients_i64(), (std::vector<std::int64_t>{-3, 0, 2}));
}

TEST(FlintPoly, FactorMultipliesBack) {
  EXPECT_FALSE(FlintPoly().factor().has_value());
  // 2x^2 - 2 = 2(x - 1)(x + 1): the content is 2 and two linear factors remain, each of
  // multiplicity one.
  const FlintPoly p = poly({-2, 0, 2});
  const auto f = p.factor();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->content, fi(2));
  ASSERT_EQ(f->factors.size(), 2u);
  // The product starts from the content, 2, because the factors alone multiply only to x^2 - 1.
  FlintPoly back = poly({2});
  for (const auto& [factor, e] : f->factors) {
    EXPECT_EQ(e, 1u);
    EXPECT_EQ(factor.degree(), 1);
    back = back * factor.pow(e);
  }
  EXPECT_EQ(back, p);
  // A negative leading coefficient goes to the content.
  const auto g = poly({0, 0, -3, -3}).factor();  // -3x^2(x + 1)
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->content, fi(-3));
}

// The recombination step alone refuses what its preconditions exclude and
// otherwise agrees with the full factorisation.
TEST(FlintPoly, SquarefreePrimitiveFactorisation) {
  // Each entry breaks one precondition: zero, a constant, a zero constant term (x^2 + x), content
  // 2 (4x^2 + 2), and a negative leading coefficient (1 - x^2).
  for (const FlintPoly& bad :
       {FlintPoly(), poly({5}), poly({0, 1, 1}), poly({2, 0, 4}), poly({1, 0, -1})})
    EXPECT_FALSE(bad.factor_squarefree_primitive().has_value()) << bad.to_string();
  // (x^2 - 2)(x^2 + x + 1)(3x - 1)(x^4 + 1)
  const FlintPoly p = poly({-2, 0, 1}) * poly({1, 1, 1}) * poly({-1, 3}) * poly({1, 0, 0, 0, 1});
  const auto f = p.factor_squarefree_primitive();
  const auto full = p.factor();
  ASSERT_TRUE(f.has_value() && full.has_value());
  EXPECT_EQ(f->content, fi(1));
  ASSERT_EQ(f->factors.size(), 4u);
  FlintPoly back = poly({1});
  for (const auto& [factor, e] : f->factors) {
    EXPECT_EQ(e, 1u);
    back = back * factor;
  }
  EXPECT_EQ(back, p);
  // Only the number of factors is compared with the full factorisation. The two lists may differ
  // in order here, as the product above does not depend on it.
  EXPECT_EQ(f->factors.size(), full->factors.size());
}

TEST(FlintPoly, ZeroDivisorsAnswerAbsent) {
  const FlintPoly a = poly({1, 2, 3});
  EXPECT_FALSE(FlintPoly::div(a, FlintPoly()).has_value());
  EXPECT_FALSE(FlintPoly::pseudo_divrem(a, FlintPoly()).has_value());
  EXPECT_FALSE(a.scalar_divexact(FlintInteger()).has_value());
  // Scaling by 4 first makes each coefficient divisible by 4, which exact division needs.
  EXPECT_EQ(*a.scalar_mul(fi(4)).scalar_divexact(fi(4)), a);
}

TEST(FlintPoly, PseudoDivisionIdentity) {
  const FlintPoly a = poly({1, 0, 3, 5});
  const FlintPoly b = poly({1, 2});
  const auto qr = FlintPoly::pseudo_divrem(a, b);
  ASSERT_TRUE(qr.has_value());
  EXPECT_LT(qr->remainder.degree(), b.degree());
  // Pseudo-division avoids fractions by scaling a with a power of b's leading coefficient 2, and
  // the exponent comes back as d. With d = 3, 8a = 40x^3 + 24x^2 + 8 = (2x + 1)(20x^2 + 2x - 1) +
  // 9.
  const FlintPoly lhs = a.scalar_mul(fi(2).pow(qr->d));
  EXPECT_EQ(lhs, b * qr->quotient + qr->remainder);
  EXPECT_EQ(*FlintPoly::div(poly({-1, 0, 1}), poly({-1, 1})), poly({1, 1}));
  // The contents 1 and 2 have gcd 1, so the factor 2 of 2x + 2 does not show up in the result.
  EXPECT_EQ(FlintPoly::gcd(poly({-1, 0, 1}), poly({2, 2})), poly({1, 1}));
}

TEST(FlintPoly, PowersAndSpecialPolynomials) {
  // The zeroth power is 1 even for the zero polynomial.
  EXPECT_EQ(FlintPoly().pow(0), poly({1}));
  EXPECT_EQ(poly({1, 1}).pow(3), poly({1, 3, 3, 1}));
  EXPECT_EQ(poly({1, 1}).neg(), poly({-1, -1}));
  EXPECT_EQ(FlintPoly::cyclotomic(12), poly({1, 0, -1, 0, 1}));
  // x^4 - 10x^2 + 1 has the four roots ±√2 ± √3.
  EXPECT_EQ(FlintPoly::swinnerton_dyer(2), poly({1, 0, -10, 0, 1}));
  EXPECT_NE(fault_text([] {
              (void)poly({1, 1}).pow(std::uint32_t{1} << 31);
            }).find("size cap"),
            std::string::npos);
  // A constant stays of length 1 under any power, so the cap must also count coefficient bits:
  // 3^(2^31) has about 3.4·10^9 of them.
  EXPECT_NE(fault_text([] { (void)poly({3}).pow(std::uint32_t{1} << 31); }).find("size cap"),
            std::string::npos);
  EXPECT_NE(fault_text([] {
              FlintPoly p;
              // Storage is dense, so this single term would need room for 2^40 + 1 coefficients.
              p.set_coeff(std::int64_t{1} << 40, fi(1));
            }).find("size cap"),
            std::string::npos);
}

TEST(FlintPoly, MovesLeaveAValidZero) {
  FlintPoly a = poly({1, 2});
  FlintPoly b = std::move(a);
  EXPECT_TRUE(a.is_zero());
  EXPECT_EQ(b, poly({1, 2}));
  // The moved-from a must accept a new value, and the clone must be independent: replacing b next
  // leaves a as it was.
  a = b.clone();
  b = poly({5});
  EXPECT_EQ(a, poly({1, 2}));
  EXPECT_EQ(b, poly({5}));
}

TEST(FlintAbort, LibraryAbortBecomesInternalFault) {
  // Straight into FLINT, past the wrappers' own zero checks.
  FlintPoly q;
  const FlintPoly a = poly({1, 1});
  const FlintPoly zero;
  // FLINT's default reaction to a zero divisor is to end the process. This passes only if that
  // abort has been turned into a C++ exception that can unwind out of the call.
  EXPECT_THROW(fmpz_poly_div(flint::raw(q), flint::raw(a), flint::raw(zero)), InternalFault);
}

TEST(FlintMat, EntriesAndHermiteTransform) {
  const FlintMat empty(0, 0);
  EXPECT_EQ(empty.rows(), 0u);
  EXPECT_EQ(empty.cols(), 0u);
  FlintMat a(2, 2);
  const std::int64_t vals[2][2] = {{2, 4}, {3, 5}};
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned j = 0; j < 2; ++j) a.set_entry(i, j, fi(vals[i][j]));
  EXPECT_EQ(a.entry(1, 0), fi(3));
  // By hand, row 2 - row 1 = (1, 1) and row 1 - 2·(1, 1) = (0, 2), so H = [[1, 1], [0, 2]]. U
  // records these row operations.
  const auto [h, u] = FlintMat::hnf_transform(a);
  // U·A = H, H upper triangular with positive pivots.
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned j = 0; j < 2; ++j) {
      FlintInteger s;
      for (unsigned k = 0; k < 2; ++k) s = s + u.entry(i, k) * a.entry(k, j);
      EXPECT_EQ(s, h.entry(i, j));
    }
  EXPECT_TRUE(h.entry(1, 0).is_zero());
  EXPECT_GT(h.entry(0, 0).sign(), 0);
  // Row operations with a unimodular U keep the determinant up to sign, and det A = 2·5 - 4·3 =
  // -2.
  EXPECT_EQ(h.entry(0, 0) * h.entry(1, 1), fi(2));  // |det A|
  EXPECT_NE(fault_text([] {
              FlintMat m(std::uint64_t{1} << 20, std::uint64_t{1} << 20);
            }).find("size cap"),
            std::string::npos);
}

TEST(NmodPoly, FactorsMultiplyBack) {
  EXPECT_NE(fault_text([] { NmodPoly p(1); }).find("modulus"), std::string::npos);
  NmodPoly p(7);  // 3x^3 + 4 = 3(x^3 + 6) mod 7
  p.set_coeff(0, 4);
  p.set_coeff(3, 3);
  EXPECT_EQ(p.degree(), 3);
  EXPECT_EQ(p.get_coeff(3), 3u);
  EXPECT_EQ(p.get_coeff(9), 0u);
  NmodPolyFactor f;
  // factor returns the leading coefficient and stores monic factors, so the product below must
  // start from lc. Here 3·6 = 18 ≡ 4 gives back the constant term.
  const std::uint64_t lc = f.factor(p);
  EXPECT_EQ(lc, 3u);
  ASSERT_GE(f.count(), 1);
  NmodPoly back(7);
  back.set_coeff(0, lc);
  for (std::int64_t i = 0; i < f.count(); ++i)
    for (std::uint64_t e = 0; e < f.exponent_at(i); ++e) back = back * f.factor_at(i);
  EXPECT_EQ(back, p);
  NmodPoly moved = std::move(back);
  EXPECT_EQ(moved, p);
}

TEST(FlintMPoly, ContextSharedAndFactorisation) {
  FlintMPolyCtxHandle ctx = FlintMPolyCtx::make(2);
  FlintMPoly p(ctx);  // x^2 - y^2
  // Exponent vectors hold one entry per variable, in the order x, y.
  const std::uint64_t x2[2] = {2, 0}, y2[2] = {0, 2};
  p.push_term(BigInt(1), x2);
  p.push_term(BigInt(-1), y2);
  // Terms are only appended by push_term, so this call must come before p is read. It also fixes
  // the order that makes x^2 term 0 below.
  p.sort_and_combine();
  ctx.reset();  // the polynomial keeps its context alive
  EXPECT_EQ(p.length(), 2);
  EXPECT_EQ(p.term_coeff(0), BigInt(1));
  EXPECT_EQ(p.term_exps(0), (std::vector<std::uint64_t>{2, 0}));
  const auto f = FlintMPolyFactor::factor(p);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->has_unit_denominator());
  EXPECT_EQ(f->length(), 2);
  // The local handle was released above, so the context has to come from p itself. Operands must
  // share one context to be multiplied.
  FlintMPoly back(p.ctx());
  const std::uint64_t one[2] = {0, 0};
  back.push_term(f->constant(), one);
  for (std::int64_t i = 0; i < f->length(); ++i)
    for (std::int64_t e = 0; e < f->exponent(i); ++e) back = back * f->base(i);
  EXPECT_EQ(back, p);
  EXPECT_FALSE(FlintMPolyFactor::factor(FlintMPoly(p.ctx())).has_value());
}

TEST(FlintMPoly, GcdDivisionAndResultant) {
  const FlintMPolyCtxHandle ctx = FlintMPolyCtx::make(2);
  auto make = [&](std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>> terms) {
    FlintMPoly out(ctx);
    for (auto& [c, e] : terms) out.push_term(BigInt(static_cast<long>(c)), e);
    out.sort_and_combine();
    return out;
  };
  const FlintMPoly a = make({{-2, {1, 0}}, {-2, {0, 0}}});
  const FlintMPoly b = make({{-4, {1, 0}}, {-4, {0, 0}}});
  const auto g = FlintMPoly::gcd(a, b);
  ASSERT_TRUE(g.has_value());
  // gcd(-2x - 2, -4x - 4) is 2x + 2: the common content 2 is kept and the leading sign is made
  // positive.
  EXPECT_EQ(*g, make({{2, {1, 0}}, {2, {0, 0}}}));
  const FlintMPoly x = make({{1, {1, 0}}});
  const FlintMPoly y = make({{1, {0, 1}}});
  EXPECT_FALSE(FlintMPoly::divides(x, y).has_value());
  EXPECT_FALSE(FlintMPoly::divides(x, FlintMPoly(ctx)).has_value());
  EXPECT_EQ(*FlintMPoly::divides(x * y, y), x);
  // res_x(x - y, x + y) = 2y (up to sign); against the product of the roots.
  const auto r = FlintMPoly::resultant(x - y, x + y, 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r == y + y || *r == FlintMPoly(ctx) - y - y);
  // Variable 5 does not exist in a context of two variables, so the answer is absent.
  EXPECT_FALSE(FlintMPoly::resultant(x, y, 5).has_value());
  // Zero variables still make a usable one-variable context.
  EXPECT_EQ(FlintMPolyCtx::make(0)->nvars(), 1u);
  // Small contexts are shared; operands of two distinct contexts still fault.
  EXPECT_EQ(FlintMPolyCtx::make(2), FlintMPolyCtx::make(2));
  const FlintMPolyCtxHandle wide = FlintMPolyCtx::make(40), other = FlintMPolyCtx::make(40);
  // If the two handles were the same, the product below would be legal and its expected fault
  // would not occur.
  ASSERT_NE(wide, other);
  EXPECT_NE(fault_text([&] { (void)(FlintMPoly(wide) * FlintMPoly(other)); })
                .find("different contexts"),
            std::string::npos);
  EXPECT_NE(fault_text([&] { (void)(x * FlintMPoly(other)); }).find("different contexts"),
            std::string::npos);
}

}  // namespace
}  // namespace vortanix
