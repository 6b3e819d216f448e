// Q(x)[y] and Q(x)(y): normal forms, the fraction-free gcd and the linear
// solver over Q(x). Arithmetic is checked against evaluation at rational
// points, which shares no code with the normal forms.
#include "core/holonomic/telescope/qfrac2.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/qfrac_solve.hpp"

using namespace vortanix;

namespace {

BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }
QFrac c(long n, long d = 1) { return QFrac::from_rational(q(n, d)); }
const QFrac X = QFrac::x();
// a·x + b
QFrac lin(long a, long b) { return QFrac::add(QFrac::mul(c(a), X), c(b)); }
QFrac fr(const QFrac& n, const QFrac& d) { return *QFrac::div(n, d); }
QFracPoly Y(std::vector<QFrac> cs) { return QFracPoly::trim(QFracPoly{std::move(cs)}); }
QFrac2 F(QFracPoly n, QFracPoly d) { return QFrac2::normalize(std::move(n), std::move(d)); }
IntPoly Z(std::vector<long> cs) {
  IntPoly p;
  for (long v : cs) p.coeffs.emplace_back(v);
  return IntPoly::trim(std::move(p));
}

std::optional<BigRat> eval_poly(const QFracPoly& p, const BigRat& x, const BigRat& y) {
  BigRat acc;
  for (std::size_t i = p.coeffs.size(); i > 0; --i) {
    auto v = QFrac::eval(p.coeffs[i - 1], x);
    if (!v) return std::nullopt;
    acc = acc * y + *v;
  }
  return acc;
}

std::optional<BigRat> eval(const QFrac2& a, const BigRat& x, const BigRat& y) {
  auto n = eval_poly(a.num, x, y);
  auto d = eval_poly(a.den, x, y);
  if (!n || !d || d->is_zero()) return std::nullopt;
  return *n / *d;
}

// Every coefficient reduced with a monic denominator, the denominator monic
// in y, and numerator and denominator coprime in y.
void expect_normal(const QFrac2& a) {
  if (a.is_zero()) {
    EXPECT_EQ(a, QFrac2::zero());
    return;
  }
  EXPECT_EQ(QFracPoly::leading_coeff(a.den), QFrac::one());
  EXPECT_EQ(a.num, QFracPoly::trim(a.num));
  EXPECT_EQ(a.den, QFracPoly::trim(a.den));
  EXPECT_LE(QFracPoly::gcd(a.num, a.den).degree(), 0);
  for (const QFracPoly* p : {&a.num, &a.den})
    for (const QFrac& k : p->coeffs) EXPECT_EQ(k, QFrac::make(k.num, k.den));
}

// A few elements with rational-function coefficients and shared factors.
std::vector<QFrac2> samples() {
  const QFracPoly yx = Y({X, c(1)});                     // y + x
  const QFracPoly ym1 = Y({c(-1), c(1)});                // y − 1
  const QFracPoly quad = Y({c(1, 2), lin(1, 1), c(3)});  // 3y² + (x+1)y + 1/2
  return {
      F(QFracPoly::mul(yx, ym1), Y({fr(c(1), lin(1, 1)), c(2)})),
      F(Y({fr(lin(2, 0), lin(1, -1))}), ym1),
      F(quad, QFracPoly::mul(yx, yx)),
      F(Y({c(0), c(0), fr(c(3), lin(1, 2))}), Y({lin(1, 0), c(1)})),
  };
}

const std::vector<std::pair<BigRat, BigRat>> kPoints = {
    {q(3), q(5)}, {q(-7, 2), q(2, 3)}, {q(11), q(-4)}, {q(1, 5), q(9, 7)}};

TEST(QFrac2, NormalFormCases) {
  // 2y/(4y + 2) = (y/2)/(y + 1/2)
  EXPECT_EQ(F(Y({c(0), c(2)}), Y({c(2), c(4)})), (QFrac2{Y({c(0), c(1, 2)}), Y({c(1, 2), c(1)})}));
  // (x·y + x)/(y + 1) = x
  EXPECT_EQ(F(Y({X, X}), Y({c(1), c(1)})), (QFrac2{Y({X}), QFracPoly::one()}));
  EXPECT_EQ(F({}, {}), QFrac2::zero());
  const QFrac2 bad = F(Y({c(1), c(1)}), {});
  EXPECT_TRUE(bad.den.is_zero());
  EXPECT_EQ(bad.num, Y({c(1), c(1)}));
  // A common factor whose coefficients are themselves fractions in x.
  const QFracPoly f = Y({fr(c(1), lin(1, 1)), X});  // x·y + 1/(x + 1)
  const QFrac2 a = F(QFracPoly::mul(f, Y({c(1), c(1)})), QFracPoly::mul(f, Y({c(2), c(1)})));
  EXPECT_EQ(a, F(Y({c(1), c(1)}), Y({c(2), c(1)})));
  for (const QFrac2& s : samples()) expect_normal(s);
}

TEST(QFrac2, ArithmeticAgreesWithEvaluation) {
  const auto xs = samples();
  for (const QFrac2& a : xs)
    for (const QFrac2& b : xs) {
      const QFrac2 sum = QFrac2::add(a, b), dif = QFrac2::sub(a, b), pro = QFrac2::mul(a, b);
      const QFrac2 quo = *QFrac2::div(a, b);
      for (const QFrac2* r : {&sum, &dif, &pro, &quo}) expect_normal(*r);
      for (const auto& [x, y] : kPoints) {
        auto va = eval(a, x, y), vb = eval(b, x, y);
        if (!va || !vb || vb->is_zero()) continue;
        EXPECT_EQ(*eval(sum, x, y), *va + *vb);
        EXPECT_EQ(*eval(dif, x, y), *va - *vb);
        EXPECT_EQ(*eval(pro, x, y), *va * *vb);
        EXPECT_EQ(*eval(quo, x, y), *va / *vb);
      }
      // Canonical: the same element reached two ways has one representation.
      EXPECT_EQ(*QFrac2::div(pro, b), a);
      EXPECT_EQ(QFrac2::sub(sum, b), a);
    }
}

TEST(QFrac2, PowersShiftsAndDerivatives) {
  const QFrac2 y1 = QFrac2::from_poly(Y({c(1), c(1)}));
  EXPECT_EQ(*QFrac2::pow(y1, -2), F(QFracPoly::one(), Y({c(1), c(2), c(1)})));
  EXPECT_EQ(*QFrac2::pow(QFrac2::zero(), 0), QFrac2::one());
  EXPECT_EQ(*QFrac2::pow(QFrac2::zero(), 3), QFrac2::zero());
  EXPECT_FALSE(QFrac2::pow(QFrac2::zero(), -1));
  EXPECT_FALSE(QFrac2::div(y1, QFrac2::zero()));
  EXPECT_FALSE(QFrac2::inv(QFrac2::zero()));
  EXPECT_EQ(QFrac2::derivative_y(*QFrac2::inv(QFrac2::y())), F(Y({c(-1)}), Y({c(0), c(0), c(1)})));
  for (const QFrac2& a : samples()) {
    // Square and multiply against repeated products.
    QFrac2 acc = QFrac2::one();
    for (int e = 1; e <= 5; ++e) {
      acc = QFrac2::mul(acc, a);
      EXPECT_EQ(*QFrac2::pow(a, e), acc);
      EXPECT_EQ(*QFrac2::pow(a, -e), *QFrac2::inv(acc));
    }
    const QFrac2 sx = QFrac2::shift(a, 3), sy = QFrac2::shift_y(a, -2);
    for (const auto& [x, y] : kPoints) {
      auto v = eval(a, x + q(3), y);
      if (v) {
        EXPECT_EQ(*eval(sx, x, y), *v);
      }
      auto w = eval(a, x, y - q(2));
      if (w) {
        EXPECT_EQ(*eval(sy, x, y), *w);
      }
    }
    // Product rule: a derivation, checked exactly in the field.
    const QFrac2 b = samples()[2];
    EXPECT_EQ(QFrac2::derivative_y(QFrac2::mul(a, b)),
              QFrac2::add(QFrac2::mul(QFrac2::derivative_y(a), b),
                          QFrac2::mul(a, QFrac2::derivative_y(b))));
  }
}

TEST(QFrac2, LargePowerIsRefusedByTheSizeCheck) {
  budget::Guard guard{Budget{.max_steps = 1000}};
  const QFrac2 y1 = QFrac2::from_poly(Y({c(1), c(1)}));
  EXPECT_THROW((void)QFrac2::pow(y1, 1 << 20), budget::Stop);
  EXPECT_EQ(QFrac2::pow(y1, 10)->num.degree(), 10);
}

TEST(QFracPoly, DivisionGcdAndShifts) {
  const QFracPoly y2m1 = Y({c(-1), c(0), c(1)});
  EXPECT_TRUE(QFracPoly::gcd({}, {}).is_zero());
  EXPECT_EQ(QFracPoly::gcd({}, Y({c(2), c(2)})), Y({c(1), c(1)}));
  EXPECT_EQ(QFracPoly::gcd(Y({c(3)}), QFracPoly::y()), QFracPoly::one());
  EXPECT_EQ(QFracPoly::gcd(y2m1, Y({qfield::neg(X), X})), Y({c(-1), c(1)}));
  EXPECT_EQ(QFracPoly::lcm(Y({c(0), c(2)}), QFracPoly::y()), Y({c(0), c(2)}));
  EXPECT_TRUE(QFracPoly::lcm({}, y2m1).is_zero());
  auto qr = QFracPoly::divrem(Y({c(1), c(0), c(1)}), Y({c(0), c(2)}));
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->first, Y({c(0), c(1, 2)}));
  EXPECT_EQ(qr->second, Y({c(1)}));
  EXPECT_FALSE(QFracPoly::divrem(y2m1, {}));
  EXPECT_FALSE(QFracPoly::exquo(y2m1, Y({c(0), c(1)})));
  EXPECT_EQ(QFracPoly::coeff(y2m1, 9), QFrac::zero());
  EXPECT_EQ(QFracPoly::leading_coeff({}), QFrac::zero());
  // Trailing zeros do not change degree, leading coefficient or products.
  const QFracPoly padded{{c(1), X, QFrac::zero(), QFrac::zero()}};
  EXPECT_EQ(padded.degree(), 1);
  EXPECT_EQ(QFracPoly::leading_coeff(padded), X);
  EXPECT_EQ(QFracPoly::mul(padded, padded), QFracPoly::mul(Y({c(1), X}), Y({c(1), X})));
  EXPECT_EQ(QFracPoly::shift(padded, 0).coeffs.size(), 4u);
  EXPECT_EQ(QFracPoly::shift_y(Y({c(0), c(0), c(1)}), 1), Y({c(1), c(2), c(1)}));
  EXPECT_TRUE(QFracPoly::derivative(Y({X})).is_zero());
  // gcd over Q(x) of products with a shared factor having fractional
  // coefficients: divides both, cofactors coprime.
  const QFracPoly g = Y({fr(c(1), lin(1, 3)), lin(2, -1), c(1)});
  const QFracPoly a = QFracPoly::mul(g, Y({X, c(1)}));
  const QFracPoly b = QFracPoly::mul(g, Y({c(5), lin(1, 0), c(1, 3)}));
  const QFracPoly h = QFracPoly::gcd(a, b);
  EXPECT_EQ(h, g);  // g is monic, so the monic gcd is g itself
}

TEST(IntPoly2, IntegerFormAndGcd) {
  const IntegerForm zero = QFracPoly::to_integer_form({QFrac::zero(), QFrac::zero()});
  EXPECT_TRUE(zero.poly.is_zero());
  EXPECT_EQ(zero.den, RatUniPoly::one());
  EXPECT_EQ(zero.scale, q(1));
  // (x/2)·y + 1/(x + 1) = (1/2)·((x² + x)·y + 2)/(x + 1)
  const IntegerForm f = QFracPoly::to_integer_form({fr(c(1), lin(1, 1)), fr(X, c(2))});
  EXPECT_EQ(f.poly, (IntPoly2{{Z({2}), Z({0, 1, 1})}}));
  EXPECT_EQ(f.den, (RatUniPoly{{q(1), q(1)}}));
  EXPECT_EQ(f.scale, q(1, 2));
  const IntegerForm g = QFracPoly::to_integer_form({c(6), c(3)});
  EXPECT_EQ(g.poly, (IntPoly2{{Z({2}), Z({1})}}));
  EXPECT_EQ(g.scale, q(3));

  const IntPoly2 b{{Z({0, 3}), Z({1})}};  // y + 3x
  EXPECT_EQ(IntPoly2::gcd({}, b), b);
  // gcd(x·y + x, 2x) is x up to sign, in degree 0.
  const IntPoly2 r = IntPoly2::gcd(IntPoly2{{Z({0, 1}), Z({0, 1})}}, IntPoly2{{Z({0, 2})}});
  ASSERT_EQ(r.degree(), 0);
  EXPECT_EQ(IntPoly::primitive_part(r.coeffs[0]), Z({0, 1}));
  EXPECT_FALSE(IntPoly2::exquo(b, IntPoly2{{Z({1}), Z({0}), Z({1})}}));
  EXPECT_TRUE(IntPoly2::exquo({}, b)->is_zero());
  // A shared factor of degree 2 with cofactors whose remainder sequence
  // drops two degrees in one step (y³ + x over y² + 1 leaves −y + x).
  const IntPoly2 common{{Z({1, 1}), Z({0, 2}), Z({3})}};  // 3y² + 2xy + x + 1
  const IntPoly2 u{{Z({0, 1}), Z({}), Z({}), Z({1})}};    // y³ + x
  const IntPoly2 v{{Z({1}), Z({}), Z({1})}};              // y² + 1
  auto mul2 = [](const IntPoly2& p, const IntPoly2& s) {
    IntPoly2 out;
    out.coeffs.resize(p.coeffs.size() + s.coeffs.size() - 1);
    for (std::size_t i = 0; i < p.coeffs.size(); ++i)
      for (std::size_t j = 0; j < s.coeffs.size(); ++j)
        out.coeffs[i + j] = IntPoly::sub(out.coeffs[i + j],
                                         IntPoly::sub({}, IntPoly::mul(p.coeffs[i], s.coeffs[j])));
    return IntPoly2::trim(out);
  };
  const IntPoly2 pu = mul2(common, u), pv = mul2(common, v);
  const IntPoly2 h = IntPoly2::gcd(pu, pv);
  ASSERT_EQ(h.degree(), 2);
  ASSERT_TRUE(IntPoly2::exquo(pu, h));
  ASSERT_TRUE(IntPoly2::exquo(pv, h));
  EXPECT_TRUE(IntPoly2::exquo(h, common) || IntPoly2::exquo(common, h));
  EXPECT_EQ(IntPoly2::gcd(*IntPoly2::exquo(pu, h), *IntPoly2::exquo(pv, h)).degree(), 0);
}

TEST(SolveQFracSystem, Cases) {
  EXPECT_TRUE(solve_qfrac_system({}, {})->empty());
  EXPECT_EQ(*solve_qfrac_system({{c(1), c(1)}}, {c(1)}), (std::vector<QFrac>{c(1), c(0)}));
  EXPECT_FALSE(solve_qfrac_system({{c(1), c(1)}, {c(0), c(0)}}, {c(1), c(2)}));
  EXPECT_EQ(*solve_qfrac_system({{c(0), c(0)}, {c(0), c(2)}}, {c(0), c(4)}),
            (std::vector<QFrac>{c(0), c(2)}));
  // Rational-function entries with a pivot found only in a lower row; the
  // solution is checked by substitution.
  const std::vector<std::vector<QFrac>> A = {
      {c(0), fr(c(1), lin(1, 1)), X},
      {lin(1, -2), c(3), c(0)},
      {c(1), fr(X, lin(1, 5)), c(-1)},
  };
  const std::vector<QFrac> rhs = {c(1), lin(0, 7), fr(c(1), X)};
  auto s = solve_qfrac_system(A, rhs);
  ASSERT_TRUE(s);
  for (std::size_t i = 0; i < A.size(); ++i) {
    QFrac acc = QFrac::zero();
    for (std::size_t j = 0; j < 3; ++j) acc = QFrac::add(acc, QFrac::mul(A[i][j], (*s)[j]));
    EXPECT_EQ(acc, rhs[i]);
  }
  for (const QFrac& v : *s) EXPECT_EQ(v, QFrac::make(v.num, v.den));
}

}  // namespace
