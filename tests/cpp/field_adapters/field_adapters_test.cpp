// Each adapter row against the operation it forwards to, and the texts.
#include "core/modular/adapters/field_adapters.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::field_adapters {
namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
RatFn f(QList num, QList den) { return RatFn::make(std::move(num), std::move(den)); }

// A few functions of x with cancellation and signs in them.
std::vector<RatFn> samples() {
  return {RatFn::from_int(0),
          RatFn::from_int(-3),
          f({q(0), q(1)}, {q(1), q(1)}),          // x/(x + 1)
          f({q(1), q(0), q(-1)}, {q(-1), q(1)}),  // (1 − x²)/(x − 1) = −(1 + x)
          f({q(1, 2), q(0), q(3)}, {q(2), q(0), q(0), q(5)}),
          f({q(-4), q(0), q(1)}, {q(0), q(0), q(1), q(-2)})};
}

TEST(RatFnField, RowsAgainstRatFn) {
  EXPECT_EQ(RatFnField::zero(), RatFn::from_int(0));
  EXPECT_EQ(RatFnField::one(), RatFn::from_int(1));
  EXPECT_EQ(RatFnField::from_int(-7), RatFn::from_int(-7));
  for (const RatFn& a : samples()) {
    EXPECT_EQ(RatFnField::neg(a), RatFn::neg(a));
    EXPECT_EQ(RatFnField::inverse(a), RatFn::recip(a));
    for (const RatFn& b : samples()) {
      EXPECT_EQ(RatFnField::add(a, b), RatFn::add(a, b));
      EXPECT_EQ(RatFnField::mul(a, b), RatFn::mul(a, b));
      EXPECT_EQ(RatFnField::eq(a, b), RatFn::eq(a, b));
    }
  }
  EXPECT_FALSE(RatFnField::inverse(RatFnField::zero()).has_value());
  const RatFn x_over = f({q(0), q(1)}, {q(1), q(1)});
  EXPECT_EQ(*RatFnField::inverse(x_over), f({q(1), q(1)}, {q(0), q(1)}));
  // The product is normalised: x/(x + 1) · (x + 1)/x = 1.
  EXPECT_TRUE(
      RatFnField::eq(RatFnField::mul(f({q(0), q(1)}, {q(1), q(1)}), f({q(1), q(1)}, {q(0), q(1)})),
                     RatFnField::one()));
}

RatUniPoly rp(std::vector<BigRat> c) { return RatUniPoly::trim(RatUniPoly{std::move(c)}); }

// Q(x) elements with common denominator factors, a zero and constants.
std::vector<QFrac> qsamples() {
  return {QFrac::zero(),
          QFrac::from_i64(-2),
          QFrac::make(rp({q(0), q(1)}), rp({q(1), q(1)})),                // x/(x + 1)
          QFrac::make(rp({q(1), q(0), q(3)}), rp({q(-1), q(0), q(1)})),   // (1 + 3x²)/(x² − 1)
          QFrac::make(rp({q(-1, 2), q(1)}), rp({q(2), q(3)})),            // (x − 1/2)/(3x + 2)
          QFrac::make(rp({q(0), q(0), q(-1)}), rp({q(1), q(2), q(1)}))};  // −x²/(x + 1)²
}

// The value at t, or absent at a pole; an oracle that shares no code with
// the gcd-based normal forms.
std::optional<BigRat> at(const QFrac& a, const BigRat& t) {
  const BigRat d = qfield::eval(a.den, t);
  if (d.is_zero()) return std::nullopt;
  return qfield::eval(a.num, t) / d;
}

TEST(QFracField, SumAndProductAgainstQFrac) {
  const auto xs = qsamples();
  const std::vector<BigRat> points{q(0), q(3), q(-5, 7), q(11, 2)};
  for (const QFrac& a : xs)
    for (const QFrac& b : xs) {
      const QFrac s = QFracField::add(a, b);
      // The normal form of the cross-multiplied sum, the same value as
      // QFrac's own addition, which cancels through the denominators' gcd.
      EXPECT_EQ(s, QFrac::make(RatUniPoly::add(RatUniPoly::mul(a.num, b.den),
                                               RatUniPoly::mul(b.num, a.den)),
                               RatUniPoly::mul(a.den, b.den)));
      EXPECT_EQ(s, QFrac::add(a, b));
      const QFrac p = QFracField::mul(a, b);
      EXPECT_EQ(p, QFrac::mul_reduce(a, b));
      EXPECT_EQ(p, QFrac::mul(a, b));
      for (const BigRat& t : points) {
        const auto va = at(a, t), vb = at(b, t);
        if (!va || !vb) continue;
        EXPECT_EQ(at(s, t), *va + *vb);
        EXPECT_EQ(at(p, t), *va * *vb);
      }
    }
  // Cancellation across the whole sum: x/(x + 1) + 1/(x + 1) = 1.
  EXPECT_EQ(QFracField::add(QFrac::make(rp({q(0), q(1)}), rp({q(1), q(1)})),
                            QFrac::make(rp({q(1)}), rp({q(1), q(1)}))),
            QFrac::one());
  // A sum to zero is the empty numerator over 1.
  const QFrac a = xs[3];
  EXPECT_EQ(QFracField::add(a, QFrac::neg(a)), QFrac::zero());
}

TEST(ResidueErrorText, EveryVariantExactly) {
  using K = ResidueError::Kind;
  const std::pair<ResidueError, const char*> rows[] = {
      {{K::NotRational}, "residue: not a rational function of the variable"},
      {{K::ZeroDenominator}, "residue: zero denominator"},
      {{K::PoleOrderTooHigh, 7}, "residue: pole order 7 too high"},
      {{K::PoleOrderTooHigh, UINT32_MAX}, "residue: pole order 4294967295 too high"},
      {{K::DivisionByZero}, "residue: division by zero during extraction"},
  };
  for (const auto& [e, text] : rows) {
    EXPECT_EQ(residue_error_text(e), text);
    EXPECT_EQ(residue_error_text(e), e.message());
  }
}

TEST(ModularEvaluationText, FieldsInOrder) {
  using modular_recurrence::ModularEvaluation;
  ModularEvaluation a;
  a.residues = {1, 2, 3};
  a.prime = 5;
  a.modulus = 25;
  a.precision = 2;
  a.steps = 40;
  a.n_singular = 1;
  a.working_precision = 4;
  EXPECT_EQ(modular_evaluation_text(a),
            "3 residue(s) mod 5^2 (40 step(s), 1 singular, working precision 4)");
  ModularEvaluation b;
  b.prime = 18446744073709551557ULL;
  b.precision = 1;
  b.working_precision = 1;
  EXPECT_EQ(modular_evaluation_text(b),
            "0 residue(s) mod 18446744073709551557^1 (0 step(s), 0 singular, working precision 1)");
  // From a real run of S(n + 1) = (n + 1)·S(n): the exponent shown is the k
  // of p^k asked for, not the modulus 343.
  const auto rec = modular_recurrence::ModularRecurrence::make(
      {{BigInt(-1), BigInt(-1)}, {BigInt(1)}}, {{BigInt(1), BigInt(1)}}, {}, 0);
  ASSERT_TRUE(rec.has_value());
  const auto ev = rec->values_mod({3, 20}, 7, 3);
  ASSERT_TRUE(ev.has_value());
  const std::string text = modular_evaluation_text(*ev);
  EXPECT_TRUE(text.starts_with("2 residue(s) mod 7^3 (")) << text;
}

TEST(ExprHashText, DebugAndPlain) {
  ExprHash zero;
  EXPECT_EQ(expr_hash_debug(zero), "ExprHash(" + std::string(32, '0') + ")");
  const ExprHash h{{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0x0f, 0xf0, 0x10, 0x7f,
                    0x80, 0xfe, 0xff}};
  EXPECT_EQ(expr_hash_plain(h), "0123456789abcdef000ff0107f80feff");
  EXPECT_EQ(expr_hash_debug(h), "ExprHash(0123456789abcdef000ff0107f80feff)");
}

TEST(SumOf, AgainstSimplifyOfTheSum) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(sum_of({}, pool), pool.integer(0));
  const ExprId one = pool.add({x, x});
  EXPECT_EQ(sum_of(std::vector<ExprId>{one}, pool), simplify::simplify(one, pool).value);
  const std::vector<ExprId> terms{x, y, pool.integer(3), pool.mul({pool.integer(-1), x})};
  EXPECT_EQ(sum_of(terms, pool), simplify::simplify(pool.add(terms), pool).value);
  EXPECT_EQ(sum_of(terms, pool), pool.add({y, pool.integer(3)}));
}

TEST(TorsionFilters, QuotientsAndFaults) {
  const TorsionItem item{{q(1), q(2), q(0)}, {q(3), q(0)}, {q(0), q(0)}, 7};
  auto e = torsion_filter(3, item, 7);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->first, (QList{q(1), q(2)}));
  EXPECT_EQ(e->second, (QList{q(3), q(0)}));  // unchanged
  EXPECT_TRUE(e->third.empty());
  EXPECT_EQ(e->q, BigInt(2));
  EXPECT_EQ(e->flag, 7);
  EXPECT_EQ(torsion_filter(3, item, -7)->q, BigInt(-2));  // toward zero
  EXPECT_FALSE(torsion_filter(8, item, 7).has_value());
  EXPECT_EQ(torsion_filter(-1, item, INT64_MIN)->q.to_string(), "9223372036854775808");
  const Genus2TorsionItem g{q(1, 2), q(-3)};
  const auto h = genus2_torsion_filter(2, 5, g, 9);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->a, q(1, 2));
  EXPECT_EQ(h->b, q(-3));
  EXPECT_EQ(h->order, BigInt(20));
  EXPECT_FALSE(genus2_torsion_filter(10, 5, g, 9).has_value());
  // d = 0: a catchable fault, not the processor's division trap.
  const auto old = std::signal(SIGFPE, [](int) { std::_Exit(3); });
  EXPECT_THROW(torsion_filter(0, item, 7), InternalFault);
  EXPECT_THROW(genus2_torsion_filter(0, 5, g, 9), InternalFault);
  std::signal(SIGFPE, old);
}

}  // namespace
}  // namespace vortanix::field_adapters
