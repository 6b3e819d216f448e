// The step wrappers poly/ and matrix/ call instead of FLINT: values against
// direct computation, and the refusals that keep FLINT's aborts away.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "core/flint/integer_ops.hpp"
#include "core/flint/mat_ops.hpp"
#include "core/flint/mpoly_steps.hpp"
#include "core/flint/nmod_steps.hpp"
#include "core/flint/zpoly_steps.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

FlintPoly zp(std::vector<std::int64_t> c) { return FlintPoly::from_coefficients(c); }

// p(num/den) exactly, by Horner over the rationals.
BigRat value_at(const std::vector<std::int64_t>& c, const BigRat& x) {
  BigRat acc;
  for (std::size_t i = c.size(); i-- > 0;) acc = acc * x + BigRat(BigInt(c[i]));
  return acc;
}

int sign_of(const BigRat& q) { return q < BigRat() ? -1 : (q == BigRat() ? 0 : 1); }

TEST(ZpolySteps, SignsAgreeWithExactValues) {
  std::mt19937_64 rng(51);
  for (int k = 0; k < 200; ++k) {
    std::vector<std::int64_t> c(1 + rng() % 9);
    for (auto& v : c) v = static_cast<std::int64_t>(rng() % 41) - 20;
    const FlintPoly p = zp(c);
    const BigRat x(BigInt(static_cast<long>(rng() % 21) - 10), BigInt(static_cast<long>(1 + rng() % 7)));
    EXPECT_EQ(flint::poly_sign_at(p, x), sign_of(value_at(c, x)));
    const std::uint64_t w = rng() % 5;
    EXPECT_EQ(flint::poly_sign_at_word(p, w), sign_of(value_at(c, BigRat(BigInt(static_cast<long>(w))))));
    EXPECT_EQ(flint::poly_sign_at_zero(p), sign_of(value_at(c, BigRat())));
    EXPECT_EQ(flint::poly_sign_at_one(p), sign_of(value_at(c, BigRat(BigInt(1)))));
  }
  EXPECT_EQ(flint::poly_sign_at_zero(FlintPoly()), 0);
  EXPECT_EQ(flint::poly_sign_changes(zp({1, 0, -2, 3, 0, 0, -1})), 3);
}

TEST(ZpolySteps, ShapesAndExactDivision) {
  const FlintPoly p = zp({6, -4, 0, 2});  // 2x^3 - 4x + 6
  EXPECT_EQ(flint::poly_negate_odd(p), zp({6, 4, 0, -2}));
  EXPECT_EQ(flint::poly_reverse(p), zp({2, 0, -4, 6}));
  EXPECT_EQ(flint::poly_scale_variable(p, FlintInteger::from_i64(3)), zp({6, -12, 0, 54}));
  FlintPoly q = p.clone();
  flint::poly_remove_content_in_place(q);
  EXPECT_EQ(q, zp({3, -2, 0, 1}));
  flint::poly_shift_right_in_place(q, 1);
  EXPECT_EQ(q, zp({-2, 0, 1}));
  EXPECT_EQ(flint::poly_abs_coeff_sum(p), BigInt(12));
  EXPECT_EQ(*flint::poly_divides(p * q, q), p);
  EXPECT_FALSE(flint::poly_divides(p, zp({1, 1, 1})).has_value());
  EXPECT_EQ(*flint::poly_rem(zp({-1, 0, 1}), zp({-1, 1})), FlintPoly());
  // Zero divisors are refused, never passed to FLINT.
  EXPECT_FALSE(flint::poly_divides(p, FlintPoly()).has_value());
  EXPECT_FALSE(flint::poly_rem(p, FlintPoly()).has_value());
  FlintPoly r;
  EXPECT_THROW(flint::poly_pseudo_rem_cohen(r, p, FlintPoly()), InternalFault);
  EXPECT_THROW(flint::poly_scalar_divexact_into(r, p, FlintInteger()), InternalFault);
  EXPECT_THROW(flint::integer_divides(FlintInteger::from_i64(4), FlintInteger()), InternalFault);
  const std::vector<std::int64_t> big{1, 2};
  EXPECT_FALSE(flint::poly_coefficients_i64_checked(zp(big).pow(70)).has_value());
  EXPECT_EQ(*flint::poly_coefficients_i64_checked(p), (std::vector<std::int64_t>{6, -4, 0, 2}));
}

// The square-free part keeps what the division by gcd(p, p') leaves (its
// content and sign): p = s·gcd exactly, s has simple roots only, and p
// comes back unchanged when the gcd is a constant.
TEST(ZpolySteps, SquarefreePartKeepsTheDivisionsScalar) {
  const struct {
    FlintPoly p, s;
  } cases[] = {
      {zp({0, 0, 4}), zp({0, 1})},                         // 4x²: gcd 4x
      {zp({-6, 0, 6}), zp({-6, 0, 6})},                    // 6(x² − 1): gcd 6 (constant)
      {zp({-1, 3, -3, 1}) * zp({0, -2}), zp({0, 1, -1})},  // −2x(x − 1)³
      {zp({5}), zp({5})},
      {zp({-7}), zp({-7})},
      {FlintPoly(), FlintPoly()},
  };
  for (const auto& c : cases) {
    const FlintPoly s = flint::poly_squarefree_part(c.p);
    EXPECT_EQ(s, c.s) << c.p.to_string();
    if (c.p.degree() < 1) continue;
    const FlintPoly g = FlintPoly::gcd(c.p, c.p.derivative());
    EXPECT_EQ(g.degree() >= 1 ? s * g : s.clone(), c.p) << c.p.to_string();
    EXPECT_LE(FlintPoly::gcd(s, s.derivative()).degree(), 0) << c.p.to_string();
  }
}

TEST(NmodSteps, ImagesResultantsAndCrt) {
  const std::uint64_t p = 1000003;
  const flint::WordModulus m(p);
  EXPECT_EQ(m.mul(p - 1, p - 1), 1u);
  EXPECT_EQ(m.add(p - 1, 2), 1u);
  EXPECT_THROW(flint::WordModulus(1), InternalFault);
  // (x + y)·x^0 + 3·y^2·x at y = 5: 5 + 75·x; the lead x^1 is nonzero.
  const std::vector<flint::WordTerm> terms{{0, 1, 1}, {1, 2, 3}};
  NmodPoly image(p);
  std::vector<std::uint64_t> scratch;
  ASSERT_TRUE(flint::nmod_image_at(image, terms, 1, 5, scratch));
  EXPECT_EQ(image.get_coeff(0), 5u);
  EXPECT_EQ(image.get_coeff(1), 75u);
  EXPECT_FALSE(flint::nmod_image_at(image, terms, 1, 0, scratch));  // 3·0² = 0
  // Asked to keep it, the image at y = 0 is 0 + 0·x: the zero polynomial;
  // with the constant term kept, x·y + 2 at y = 0 is 2, of degree 0.
  ASSERT_TRUE(flint::nmod_image_at(image, terms, 1, 0, scratch, flint::VanishingTop::Normalise));
  EXPECT_TRUE(image.is_zero());
  const std::vector<flint::WordTerm> lead_in_y{{1, 1, 1}, {0, 0, 2}};
  ASSERT_TRUE(
      flint::nmod_image_at(image, lead_in_y, 1, 0, scratch, flint::VanishingTop::Normalise));
  EXPECT_EQ(image.degree(), 0);
  EXPECT_EQ(image.get_coeff(0), 2u);
  ASSERT_TRUE(
      flint::nmod_image_at(image, lead_in_y, 1, 4, scratch, flint::VanishingTop::Normalise));
  EXPECT_EQ(image.degree(), 1);
  EXPECT_EQ(image.get_coeff(1), 4u);
  // res(x − 2, x − 7) = −5 ≡ p − 5.
  NmodPoly a(p), b(p);
  a.set_coeff(0, p - 2);
  a.set_coeff(1, 1);
  b.set_coeff(0, p - 7);
  b.set_coeff(1, 1);
  EXPECT_EQ(flint::nmod_resultant(a, b), p - 5);
  EXPECT_THROW(flint::nmod_resultant(a, NmodPoly(7)), InternalFault);
  NmodPoly f(p);
  const std::vector<std::uint64_t> xs{0, 1, 2}, ys{1, 2, 5};  // 1 + x²
  flint::nmod_interpolate(f, xs, ys);
  EXPECT_EQ(f.get_coeff(0), 1u);
  EXPECT_EQ(f.get_coeff(1), 0u);
  EXPECT_EQ(f.get_coeff(2), 1u);
  // 67 ≡ −10 from its residues modulo 7 and 11 (7⁻¹ ≡ 8 mod 11); a prime
  // dividing the modulus (inverse 0) leaves the value.
  BigInt acc(4);  // −10 mod 7
  flint::crt_step(acc, BigInt(7), 1, 11, 8);
  EXPECT_EQ(acc, BigInt(67));
  flint::crt_step(acc, BigInt(77), 3, 7, 0);
  EXPECT_EQ(acc, BigInt(67));
  EXPECT_THROW(flint::crt_step(acc, BigInt(77), 0, 0, 0), InternalFault);
}

TEST(MpolySteps, ContextsOfOneWidthCombine) {
  const auto c1 = FlintMPolyCtx::make(2), c2 = FlintMPolyCtx::make(2), c3 = FlintMPolyCtx::make(3);
  FlintMPoly a(c1), b(c2);
  const std::vector<std::uint64_t> e10{1, 0}, e01{0, 1};
  flint::mpoly_push_term(a, BigInt(2), e10);
  flint::mpoly_push_term(a, BigInt(-3), e01);
  a.sort_and_combine();
  flint::mpoly_push_term(b, BigInt(1), e01);
  b.sort_and_combine();
  FlintMPoly s(c1);
  flint::mpoly_add(s, a, b);  // 2x − 2y
  struct Collect final : flint::MPolyTermSink {
    std::vector<std::pair<std::vector<std::uint64_t>, BigInt>> terms;
    void term(std::span<const std::uint64_t> e, BigInt&& c) override {
      terms.emplace_back(std::vector<std::uint64_t>(e.begin(), e.end()), std::move(c));
    }
  } sink;
  flint::mpoly_read_terms(s, sink);
  ASSERT_EQ(sink.terms.size(), 2u);
  EXPECT_EQ(sink.terms[0].first, e01);  // lex-ascending
  EXPECT_EQ(sink.terms[0].second, BigInt(-2));
  EXPECT_EQ(sink.terms[1].second, BigInt(2));
  EXPECT_EQ(flint::mpoly_total_degree(s), 1u);
  EXPECT_EQ(*flint::mpoly_degrees(s), (std::vector<std::int64_t>{1, 1}));
  FlintMPoly q(c2);
  EXPECT_TRUE(flint::mpoly_divides(q, s, FlintMPoly(c1)) == false);  // zero divisor refused
  FlintMPoly wide(c3);
  EXPECT_THROW(flint::mpoly_add(wide, a, b), InternalFault);
  EXPECT_THROW(flint::mpoly_equal(a, wide), InternalFault);
}

TEST(MatOps, ProductShapesAreChecked) {
  FlintMat a(2, 3), b(2, 2);
  EXPECT_THROW(flint::mat_mul(a, b), InternalFault);
  b.set_entry(0, 0, FlintInteger::from_i64(1));
  b.set_entry(1, 1, FlintInteger::from_i64(2));
  EXPECT_EQ(flint::mat_rank(b), 2u);
  const FlintMat c = flint::mat_mul(b, b);
  EXPECT_EQ(c.entry(1, 1), FlintInteger::from_i64(4));
}

}  // namespace
}  // namespace vortanix
