// Reading expressions into Q(x)(y) and printing elements back.
#include "core/holonomic/telescope/qfield_expr.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vortanix;
using namespace vortanix::qfield;

namespace {

// Checks the conversion between expressions and elements of Q(n)(k) in both directions, together
// with the narrower reader for forms a·n + b·k + c. The general reader returns a normal form, so
// its results can be compared by plain equality. It also serves as the reference for the affine
// reader, which has to agree with it on refusals too. Printers are tested first for the exact
// nodes they build and then by reading their output back.
BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }
QFrac c(long n, long d = 1) { return QFrac::from_rational(q(n, d)); }

// The pool comes first because the symbols are made from it. In read, n takes the part of x and k
// the part of y; m belongs to neither and serves as a symbol that must be refused.
struct Reader : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId m = pool.symbol("m", Domain::Integer);
  ExprId I(int v) const { return pool.integer(v); }
  ExprId R(int a, int b) const { return pool.rational(a, b); }
  ExprId add(std::vector<ExprId> v) const { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) const { return pool.mul(std::move(v)); }
  ExprId pow(ExprId b, ExprId e) const { return pool.pow(b, e); }
  std::optional<QFrac2> read(ExprId e) const { return expr_to_frac2(e, n, k, pool); }
};

TEST_F(Reader, DepthPowersAndRefusals) {
  ExprId e = k;
  // Each layer leaves the value at k, so the refusal of layer 65 below can only come from nesting
  // depth.
  for (int i = 0; i < 64; ++i) e = pow(e, I(1));
  EXPECT_EQ(read(e), QFrac2::y());
  EXPECT_FALSE(read(pow(e, I(1))));

  // Exponents up to 32 in either direction are accepted; a negative one shows up as the degree of
  // the denominator.
  EXPECT_EQ(read(pow(k, I(32)))->num.degree(), 32);
  EXPECT_EQ(read(pow(k, I(-32)))->den.degree(), 32);
  for (ExprId bad : {pow(k, I(33)), pow(k, R(1, 2)), pow(k, n), add({k, m}),
                     mul({n, pool.float_(0.5, 53)}), pow(I(0), I(-1)), pool.func("gamma", {k})})
    EXPECT_FALSE(read(bad));
  // 0^0 reads as 1, while 0^(-1) in the list above is refused.
  EXPECT_EQ(read(pow(I(0), I(0))), QFrac2::one());

  // (n·k + n)·(k + 1)^−2 = n/(k + 1), in normal form.
  const ExprId e2 = mul({add({mul({n, k}), n}), pow(add({k, I(1)}), I(-2))});
  // Assembled by hand without normalising, so the comparison tests the reader's own cancellation
  // of one factor k + 1.
  const QFrac2 want{QFracPoly{{QFrac::x()}}, QFracPoly{{c(1), c(1)}}};
  EXPECT_EQ(read(e2), want);
}

TEST_F(Reader, AffineForms) {
  using T = std::tuple<std::int64_t, std::int64_t, BigRat>;
  // The tuple holds the coefficient of n, the coefficient of k and the constant. Only the constant
  // may be a fraction.
  EXPECT_EQ(expr_to_affine(add({mul({I(2), n}), mul({I(-3), k}), R(1, 2)}), n, k, pool),
            (T{2, -3, q(1, 2)}));
  EXPECT_EQ(expr_to_affine(I(0), n, k, pool), (T{0, 0, q(0)}));
  // Not affine in shape, but its value is 1: what counts is the value after cancellation.
  EXPECT_EQ(expr_to_affine(mul({add({n, I(1)}), pow(add({n, I(1)}), I(-1))}), n, k, pool),
            (T{0, 0, q(1)}));
  for (ExprId bad : {add({mul({R(1, 2), n}), k}), mul({n, k}), pow(k, I(2)),
                     pow(add({n, k}), I(-1)), pow(n, I(2)), pow(n, I(-1))})
    EXPECT_FALSE(expr_to_affine(bad, n, k, pool));
  // Coefficients at the edge of the 64-bit range, and one past it.
  const ExprId big = pool.integer_i64(INT64_MAX);
  EXPECT_EQ(std::get<1>(*expr_to_affine(mul({big, k}), n, k, pool)), INT64_MAX);
  // INT64_MAX + 1 has to be refused; wrapped, it would turn into a large negative coefficient.
  EXPECT_FALSE(expr_to_affine(add({mul({big, k}), k}), n, k, pool));

  // The accepted range is that of a 32-bit int, from -2147483648 inclusive; 2147483648 on the next
  // line is one too many.
  EXPECT_EQ(expr_small_int(pool.integer_i64(-2147483648LL), pool), INT32_MIN);
  EXPECT_FALSE(expr_small_int(pool.integer_i64(2147483648LL), pool));
  EXPECT_FALSE(expr_small_int(R(1, 2), pool));
}

TEST_F(Reader, AffineFormsAgreeWithTheGeneralReader) {
  // The oracle: the element of Q(n)(k) read in full, its coefficients taken
  // when it is a·n + b·k + c with integer a, b.
  using T = std::tuple<std::int64_t, std::int64_t, BigRat>;
  auto oracle = [&](ExprId e) -> std::optional<T> {
    auto f = read(e);
    // A denominator containing k, or k to a power above 1, already rules out an affine form.
    if (!f || f->den.degree() != 0 || f->num.degree() > 1) return std::nullopt;
    const QFrac d = f->den.coeffs[0];
    const QFrac c0 = *QFrac::div(QFracPoly::coeff(f->num, 0), d);
    const QFrac c1 = *QFrac::div(QFracPoly::coeff(f->num, 1), d);
    // The coefficient of k must be free of n, and the remainder at most linear in n without n in
    // its denominator.
    if (c1.num.degree() > 0 || c1.den.degree() > 0 || c0.num.degree() > 1 || c0.den.degree() > 0)
      return std::nullopt;
    // Polynomials store no entries beyond their length, so a missing coefficient has to read as
    // zero; this also covers the zero polynomial.
    auto at = [](const RatUniPoly& p, std::size_t i) {
      return i < p.coeffs.size() ? p.coeffs[i] : q(0);
    };
    const BigRat b = at(c1.num, 0) / at(c1.den, 0), a = at(c0.num, 1) / at(c0.den, 0),
                 cc = at(c0.num, 0) / at(c0.den, 0);
    // Tested before the conversion to 64-bit integers, which takes only the numerators and would
    // otherwise turn 1/2 into 1.
    if (!a.is_integer() || !b.is_integer()) return std::nullopt;
    return T{a.num().to_i64(), b.num().to_i64(), cc};
  };
  ExprId deep = k;
  // Goes past the 64 layers accepted above. The loop below asks only that both readers give the
  // same answer, whether a value or a refusal.
  for (int i = 0; i < 70; ++i) deep = add({deep, I(0)});
  // Some fractions disappear on combining: (1/2)(n + n) is n and 3·(1/3)·k is k, whereas (1/2)·n
  // alone must be refused by both readers.
  const std::vector<ExprId> cases = {
      add({n, k, I(1)}),
      add({mul({I(2), n}), mul({I(-1), k}), R(-3, 4)}),
      mul({I(3), R(1, 3), k}),
      add({k, mul({I(-1), k}), n}),
      add({add({n, I(2)}), add({mul({I(2), k}), add({n, R(1, 2)})})}),
      mul({I(2), add({n, mul({I(-1), k}), I(1)})}),
      mul({R(1, 2), add({n, n})}),
      mul({R(1, 2), n}),
      mul({I(0), n, k}),
      mul({I(2), I(3)}),
      pow(add({n, k}), I(1)),
      mul({add({n, I(1)}), pow(add({n, I(1)}), I(-1)), k}),
      deep,
  };
  for (ExprId e : cases) {
    SCOPED_TRACE(::testing::PrintToString(e));
    EXPECT_EQ(expr_to_affine(e, n, k, pool), oracle(e));
  }
}

TEST_F(Reader, PrintersBuildTheDocumentedShapes) {
  const RatUniPoly x1{{q(1), q(1)}};
  EXPECT_EQ(poly_to_expr(pool, n, RatUniPoly{}), I(0));
  EXPECT_EQ(poly_to_expr(pool, n, RatUniPoly{{q(3)}}), I(3));
  // Expression ids are compared, so the shape matters and not just the value; the expected node is
  // built with its coefficient 1 as a factor.
  EXPECT_EQ(poly_to_expr(pool, n, RatUniPoly::x()), mul({I(1), n}));
  EXPECT_EQ(poly_to_expr(pool, n, RatUniPoly{{q(0), q(0), q(1, 2)}}), mul({R(1, 2), pow(n, I(2))}));
  EXPECT_EQ(frac_to_expr(pool, n, QFrac::make(RatUniPoly::one(), x1)),
            mul({I(1), pow(add({I(1), mul({I(1), n})}), I(-1))}));
  // A denominator of 1 leaves no trace: the result is the bare sum, without a power of -1.
  EXPECT_EQ(frac_to_expr(pool, n, QFrac::from_poly(x1)), add({I(1), mul({I(1), n})}));
}

TEST_F(Reader, PrintedElementsReadBackUnchanged) {
  // This is (1 + 2n)/(n^2 - 3), used below as a coefficient so that the printed trees contain
  // fractions inside fractions.
  const QFrac a = QFrac::make(RatUniPoly{{q(1), q(2)}}, RatUniPoly{{q(-3), q(0), q(1)}});
  const std::vector<QFrac2> xs = {
      QFrac2::zero(),
      QFrac2::one(),
      QFrac2::normalize(QFracPoly{{a, c(0), c(-5, 3)}}, QFracPoly{{QFrac::x(), c(1)}}),
      QFrac2::normalize(QFracPoly{{c(0), c(1)}}, QFracPoly{{c(7), a, c(2)}}),
      QFrac2::from_qfrac(a),
  };
  for (const QFrac2& f : xs) {
    const ExprId e = frac2_to_expr(pool, n, k, f);
    // The printed tree need not be reduced; reading it normalises again, so equality with the
    // original element is the right test.
    EXPECT_EQ(read(e), f);
  }
  EXPECT_EQ(frac2_to_expr(pool, n, k, QFrac2::y()), mul({I(1), k}));
}

}  // namespace
