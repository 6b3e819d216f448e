// Each adapter row against the operation it forwards to, and the texts.
#include "core/field_adapters/field_adapters.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/field_adapters/alg_field_adapter.hpp"
#include "core/field_adapters/holonomic_message.hpp"
#include "core/field_adapters/torsion_filters.hpp"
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
  using jacobian_torsion::AlgebraicPlace;
  // The item's own multiplicity (5) is replaced by the quotient.
  const AlgebraicPlace item{{q(1), q(2), q(0)}, {q(3), q(0)}, {q(0), q(0)}, BigInt(5), 7};
  auto e = torsion_filter(3, item, 7);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->minimal_polynomial, (QList{q(1), q(2)}));
  EXPECT_EQ(e->x, (QList{q(3), q(0)}));  // unchanged
  EXPECT_TRUE(e->y.empty());
  EXPECT_EQ(e->multiplicity, BigInt(2));
  EXPECT_EQ(e->flag, 7);
  // The step the Jacobian search takes by hand: a surviving place is the
  // item reweighted by the quotient.
  const AlgebraicPlace by_hand = jacobian_torsion::weight_algebraic_place(item, BigInt(2));
  EXPECT_EQ(e->multiplicity, by_hand.multiplicity);
  EXPECT_EQ(e->x, by_hand.x);
  EXPECT_EQ(torsion_filter(3, item, -7)->multiplicity, BigInt(-2));  // toward zero
  EXPECT_FALSE(torsion_filter(8, item, 7).has_value());
  EXPECT_EQ(torsion_filter(-1, item, INT64_MIN)->multiplicity.to_string(), "9223372036854775808");
  // Quotients past 64 bits stay exact.
  const BigInt big = BigInt(INT64_MAX) * BigInt(INT64_MAX);
  EXPECT_EQ(torsion_filter(INT64_MAX, item, big)->multiplicity, BigInt(INT64_MAX));

  const auto h = genus2_torsion_filter(2, 5, q(1, 2), q(-3), 9);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->x, q(1, 2));
  EXPECT_EQ(h->y, q(-3));
  EXPECT_EQ(h->m, BigInt(20));
  EXPECT_EQ(genus2_torsion_filter(2, 5, q(1, 2), q(-3), -9)->m, BigInt(-20));
  EXPECT_FALSE(genus2_torsion_filter(10, 5, q(1, 2), q(-3), 9).has_value());
  // d = 0: a catchable fault, not the processor's division trap.
  const auto old = std::signal(SIGFPE, [](int) { std::_Exit(3); });
  EXPECT_THROW(torsion_filter(0, item, 7), InternalFault);
  EXPECT_THROW(torsion_filter(0, item, 0), InternalFault);
  EXPECT_THROW(genus2_torsion_filter(0, 5, q(1, 2), q(-3), 9), InternalFault);
  std::signal(SIGFPE, old);
}

// y² = x and y³ = x² + 1 over Q(x).
struct AlgFixture {
  AlgField field;
  std::vector<AlgElem> elems;
};
std::vector<AlgFixture> alg_fixtures() {
  const RatFn x = f({q(0), q(1)}, {q(1)});
  const RatFn inv_x1 = f({q(1)}, {q(1), q(1)});  // 1/(x + 1)
  std::vector<AlgFixture> out;
  out.push_back({AlgField::make({{q(0), q(-1)}, {}, {q(1)}}), {}});
  out.push_back({*AlgField::radical(3, {q(1), q(0), q(1)}), {}});
  for (AlgFixture& fx : out) {
    const AlgElem y = fx.field.reduce(AlgField::generator());
    fx.elems = {{},
                fx.field.from_int(-2),
                y,
                fx.field.add(fx.field.embed(x), fx.field.mul(fx.field.embed(inv_x1), y)),
                fx.field.mul(y, y),
                fx.field.sub(fx.field.embed(inv_x1), fx.field.mul(y, fx.field.embed(x)))};
  }
  return out;
}

TEST(AlgFieldAdapter, RowsAgainstAlgField) {
  for (const AlgFixture& fx : alg_fixtures()) {
    const AlgField& K = fx.field;
    const AlgFieldAdapter ad(K);
    EXPECT_EQ(ad.one(), K.from_int(1));
    EXPECT_FALSE(ad.inverse({}).has_value());
    for (const AlgElem& a : fx.elems) {
      EXPECT_EQ(ad.neg(a), K.neg(a));
      EXPECT_EQ(ad.derivative(a), K.derivative(a));
      EXPECT_EQ(ad.inverse(a), K.inverse(a));
      if (auto inv = ad.inverse(a)) {
        EXPECT_TRUE(ad.eq(ad.mul(a, *inv), ad.one()));
      }
      EXPECT_TRUE(ad.eq(ad.add(a, ad.neg(a)), {}));
      for (const AlgElem& b : fx.elems) {
        EXPECT_EQ(ad.add(a, b), K.add(a, b));
        EXPECT_EQ(ad.sub(a, b), K.sub(a, b));
        EXPECT_EQ(ad.mul(a, b), K.mul(a, b));
        EXPECT_EQ(ad.eq(a, b), AlgField::elem_eq(a, b));
        // Operand order of the subtraction: (a − b) + b = a.
        EXPECT_TRUE(ad.eq(ad.add(ad.sub(a, b), b), a));
      }
    }
  }
}

TEST(AlgFieldAdapter, CheckedSolve) {
  // y' + y = g over y² = x with g built from Y = √x: the only solution,
  // since e^(−x) is not algebraic.
  const AlgFixture fx = alg_fixtures()[0];
  const AlgField& K = fx.field;
  const AlgFieldAdapter ad(K);
  const AlgElem Y = fx.elems[2], one = K.from_int(1);
  const AlgElem g = K.add(K.derivative(Y), Y);
  const alg_rde::AlgRdeOutcome r = ad.checked_solve(one, g);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(AlgField::elem_eq(*r, Y));
  EXPECT_EQ(ad.degree_bound(one, g), alg_rde::heuristic_degree_bound(K, one, g));

  // y' = 1/x has no solution in the field (log x); with the minimal
  // polynomial taken as unproved the solver refuses, and the refusal is
  // passed on rather than read as "no solution".
  const AlgElem inv_x = K.embed(f({q(1)}, {q(0), q(1)}));
  const alg_rde::AlgRdeOutcome none = ad.checked_solve({}, inv_x);
  EXPECT_EQ(none, alg_rde::solve(K, {}, inv_x, true));
  EXPECT_TRUE(none.declined());

  // The check on solver outcomes: a wrong answer becomes a decline (it
  // proves no absence of a solution), a right one, a verdict and a refusal
  // pass unchanged.
  const alg_rde::AlgRdeOutcome wrong = check_rde_solution(K, one, g, alg_rde::AlgRdeOutcome{K.add(Y, one)});
  EXPECT_EQ(wrong,
            alg_rde::AlgRdeOutcome{std::unexpected(rde_refusal(RdeError::SubstitutionCheck))});
  EXPECT_EQ(check_rde_solution(K, one, g, alg_rde::AlgRdeOutcome{Y}), alg_rde::AlgRdeOutcome{Y});
  const auto no_solution = alg_rde::AlgRdeOutcome::verdict(rde_no_solution());
  EXPECT_EQ(check_rde_solution(K, one, g, no_solution), no_solution);
  const alg_rde::AlgRdeOutcome refused = std::unexpected(rde_refusal(RdeError::NoCompleteBound));
  EXPECT_EQ(check_rde_solution(K, one, g, refused), refused);
}

TEST(HolonomicMessage, DisplayTextOrCarriedMessage) {
  const std::pair<MessageError, std::string> rows[] = {
      {holonomic_message(HolonomicOpError(HolonomicOpKind::SearchExhausted, "order 4")),
       "holonomic: search exhausted: order 4"},
      {holonomic_message(HolonomicOpError(HolonomicOpKind::InvalidInput, "n is not a symbol")),
       "holonomic: invalid input: n is not a symbol"},
      {holonomic_message(ModRecurrenceError(ModRecurrenceKind::WorkLimit, "10^9 steps")),
       "holonomic: work limit exceeded: 10^9 steps"},
      {holonomic_message(Telescoping2dError(Telescoping2dKind::SearchExhausted, "x")),
       "telescoping2d: search exhausted: x"},
      {holonomic_message(QHolonomicError(QHolonomicKind::Unsupported, "q = 1")),
       "q-holonomic: unsupported: q = 1"},
      // Already a message: kept as it is, no prefix added.
      {holonomic_message(MessageError{"search exhausted: order 4"}), "search exhausted: order 4"},
  };
  for (const auto& [m, text] : rows) EXPECT_EQ(m.text, text);
}

}  // namespace
}  // namespace vortanix::field_adapters
