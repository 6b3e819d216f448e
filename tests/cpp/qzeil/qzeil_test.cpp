// q-Zeilberger internals: the normal forms of Q(q)(q^n)(q^k), the parser's
// refusals, the zero/pole conditions and support windows, the ansatz
// solver's normalisation, the verdict on G = R·F and cyclotomic arithmetic.
// Values are checked against evaluation at integer points and against sums
// formed independently of the engine's shift quotients.
#include "core/holonomic/qzeil/qzeil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/holonomic/qzeil/cyclotomic.hpp"
#include "core/holonomic/qzeil/root_of_unity.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"

using namespace vortanix;

namespace {

BigRat r(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }
QFrac qc(long n, long d = 1) { return QFrac::from_rational(r(n, d)); }
// Σ c_i q^i.
QFrac qpoly(std::vector<long> cs) {
  RatUniPoly p;
  for (long c : cs) p.coeffs.push_back(r(c));
  return QFrac::from_poly(RatUniPoly::trim(std::move(p)));
}
RatUniPoly rp(std::vector<long> cs) {
  return RatUniPoly::trim(QFrac::from_poly(qpoly(cs).num).num);
}
QFrac2 Y(long e) { return qzeil::qn_power(e); }
QFrac2 c2(const QFrac& c) { return QFrac2::from_qfrac(c); }
QFrac3 Z(long e) { return QFrac3::monomial(0, e, 0); }
QFrac3 c3(long v) { return QFrac3::from_qfrac(qc(v)); }

struct Fixture : ::testing::Test {
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId I(int v) const { return pool.integer(v); }
  ExprId qbin(ExprId a, ExprId b) const { return pool.func("qbinomial", {a, b}); }
  ExprId qpoch(ExprId u, ExprId d, ExprId v) const { return pool.func("qpochhammer", {u, d, v}); }
  ExprId neg(ExprId e) const { return pool.mul({I(-1), e}); }
  qterm::Result<QHyperTerm> parse(ExprId e) const { return qterm::parse_term(e, q, n, k, pool); }
  std::string error_of(ExprId e) const {
    auto t = parse(e);
    return t ? "parsed" : t.error().message();
  }
};

TEST(QTower, NormalFormsCancelAndStayCanonical) {
  // z/(z+1) + 1/(z+1) = 1: the common factor z + 1 cancels.
  const QFrac3 zp1 = QFrac3::add(Z(1), c3(1));
  const QFrac3 sum = QFrac3::add(*QFrac3::div(Z(1), zp1), *QFrac3::inv(zp1));
  EXPECT_EQ(sum, QFrac3::one());
  // q^2·y/z has numerator [q^2·y] over the monic [0, 1].
  const QFrac3 m = QFrac3::monomial(1, -1, 2);
  ASSERT_EQ(m.num.coeffs.size(), 1u);
  EXPECT_EQ(m.den, QFrac2Poly::x());
  EXPECT_EQ(m.num.coeffs[0], qzeil::mul_frac2(c2(qzeil::q_power(2)), Y(1)));
  // Equal values, different construction, one representation.
  const QFrac3 a = QFrac3::mul(QFrac3::sub(Z(2), c3(1)), *QFrac3::inv(QFrac3::sub(Z(1), c3(1))));
  EXPECT_EQ(a, QFrac3::add(Z(1), c3(1)));
  EXPECT_FALSE(QFrac3::pow(QFrac3::zero(), -1).has_value());
  EXPECT_EQ(*QFrac3::pow(QFrac3::zero(), 0), QFrac3::one());
  // Squaring gives the same value as repeated products.
  QFrac3 rep = QFrac3::one();
  for (int i = 0; i < 5; ++i) rep = QFrac3::mul(rep, zp1);
  EXPECT_EQ(*QFrac3::pow(zp1, 5), rep);
}

TEST(QTower, DivisionGcdShiftsAndEvaluation) {
  const QFrac2Poly z2 = QFrac2Poly::mul(QFrac2Poly::x(), QFrac2Poly::x());
  const QFrac2Poly lin{{c2(qc(2)), c2(qc(2))}};
  const auto qr = QFrac2Poly::divrem(z2, lin);
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->first, (QFrac2Poly{{c2(qc(-1, 2)), c2(qc(1, 2))}}));
  EXPECT_EQ(qr->second, QFrac2Poly{{c2(qc(1))}});
  EXPECT_EQ(QFrac2Poly::gcd({}, QFrac2Poly{{c2(qc(3)), c2(qc(3))}}),
            (QFrac2Poly{{c2(qc(1)), c2(qc(1))}}));
  // A common factor z − q·y survives the image test; coprime pairs give 1.
  const QFrac2 qy = qzeil::mul_frac2(c2(QFrac::x()), Y(1));
  const QFrac2Poly zqy{{QFrac2::neg(qy), QFrac2::one()}};
  const QFrac2Poly zp1{{QFrac2::one(), QFrac2::one()}}, zp2{{c2(qc(2)), QFrac2::one()}};
  EXPECT_EQ(QFrac2Poly::gcd(QFrac2Poly::mul(zqy, zp1), QFrac2Poly::mul(zp2, zqy)), zqy);
  EXPECT_EQ(QFrac2Poly::gcd(zp1, zp2), QFrac2Poly::one());
  // An image point where the factor vanishes (q = 3/5, y = 7/11 makes
  // z − 21/55 common to both images) must not decide coprimality wrongly.
  const QFrac2Poly w{{c2(qc(-21, 55)), QFrac2::one()}};
  EXPECT_EQ(QFrac2Poly::gcd(QFrac2Poly::mul(zqy, zp1), QFrac2Poly::mul(w, zp1)), zp1);
  EXPECT_EQ(QFrac2Poly::shift(QFrac2Poly::x(), 1), (QFrac2Poly{{QFrac2::zero(), c2(QFrac::x())}}));
  EXPECT_EQ(QFrac2Poly::shift_n(QFrac2Poly{{Y(1)}}, 1),
            QFrac2Poly{{qzeil::mul_frac2(c2(QFrac::x()), Y(1))}});
  // 1/(y − q) has a pole at n = 1; y at n = 2 is q^2.
  const QFrac2 pole = *QFrac2::inv(QFrac2::sub(Y(1), c2(QFrac::x())));
  EXPECT_FALSE(qzeil::eval_at(pole, 1).has_value());
  EXPECT_EQ(*qzeil::eval_at(Y(1), 2), qzeil::q_power(2));
  // [1/(y+1), y/(y−1), 0] over L = y² − 1.
  const QFrac2 one = QFrac2::one();
  const auto [polys, L] =
      qzeil::clear_denominators({*QFrac2::inv(QFrac2::add(Y(1), one)),
                                 *QFrac2::div(Y(1), QFrac2::sub(Y(1), one)), QFrac2::zero()});
  EXPECT_TRUE(QFracPoly::equals(L, QFracPoly::sub(Y(2).num, QFracPoly::one())));
  EXPECT_TRUE(QFracPoly::equals(polys[0], QFracPoly::sub(Y(1).num, QFracPoly::one())));
  EXPECT_TRUE(QFracPoly::equals(polys[1], QFracPoly::add(Y(2).num, Y(1).num)));
  EXPECT_TRUE(polys[2].is_zero());
  // Shifting k then evaluating is evaluating at k + 1.
  const QFrac3 f =
      *QFrac3::div(QFrac3::add(Z(1), QFrac3::monomial(1, 0, 0)), QFrac3::sub(Z(2), c3(3)));
  for (long x = 0; x < 3; ++x)
    EXPECT_TRUE(
        QFrac::equals(*QFrac3::eval_at(QFrac3::shift(f, 1), x, 2), *QFrac3::eval_at(f, x, 3)));
}

TEST_F(Fixture, ParserRefusalsNameTheirCause) {
  const ExprId two = I(2);
  struct Case {
    ExprId expr;
    std::string message;
  } cases[] = {
      {n, "q-holonomic: not a q-hypergeometric term: n is not a q-hypergeometric factor"},
      {pool.pow(I(0), n),
       "q-holonomic: not a q-hypergeometric term: zero raised to a symbolic power"},
      {pool.pow(two, pool.mul({I(2000), n})),
       "q-holonomic: not a q-hypergeometric term: exponential base overflow"},
      {qpoch(n, I(0), k),
       "q-holonomic: invalid input: qpochhammer(u, d, v): the base step d must be at least 1"},
      {pool.func("qbinomial", {n, k, I(1)}),
       "q-holonomic: not a q-hypergeometric term: qbinomial/3 is not a q-hypergeometric factor; "
       "supported heads are qpochhammer(u, d, v) and qbinomial(N, K)"},
      {qbin(pool.mul({pool.integer_i64(1048576), n}), pool.mul({pool.integer_i64(-1048576), n})),
       "q-holonomic: unsupported: linear form overflow"},
      {pool.pow(qpoch(I(1), I(1), k), I(33)),
       "q-holonomic: not a q-hypergeometric term: exponent 33 is outside the supported range "
       "(|e| <= 32)"},
      // The real cause, not the range of the exponent.
      {pool.pow(I(0), I(-1)),
       "q-holonomic: not a q-hypergeometric term: zero raised to the negative power -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.expr), c.message);
  const std::string d_literal =
      "q-holonomic: not a q-hypergeometric term: qpochhammer(u, d, v): d must be a positive "
      "integer literal";
  for (ExprId d : {pool.float_(2.0, 53), pool.rational(3, 2), pool.add({I(1), n})})
    EXPECT_EQ(error_of(qpoch(n, d, k)), d_literal);
  // Affine coefficients up to 2^20.
  EXPECT_EQ(error_of(qpoch(pool.mul({pool.integer_i64(1048576), n}), I(1), k)), "parsed");
  EXPECT_NE(error_of(qpoch(pool.mul({pool.integer_i64(1048577), n}), I(1), k)).find("u must be"),
            std::string::npos);
  // Nesting: a q-Pochhammer factor at depth 64 is read, at depth 65 refused;
  // rational factors are read deeper because the field reader restarts.
  auto nested = [&](int depth, ExprId e) {
    for (int i = 0; i < depth; ++i) e = pool.pow(e, I(1));
    return e;
  };
  EXPECT_EQ(error_of(nested(64, qpoch(I(1), I(1), k))), "parsed");
  EXPECT_EQ(error_of(nested(65, qpoch(I(1), I(1), k))),
            "q-holonomic: not a q-hypergeometric term: expression nests deeper than the parser "
            "supports");
  EXPECT_EQ(error_of(nested(100, pool.add({q, I(1)}))), "parsed");
  EXPECT_EQ(error_of(pool.pow(two, pool.mul({I(1024), n}))), "parsed");
  EXPECT_EQ(error_of(pool.pow(qpoch(I(1), I(1), k), I(32))), "parsed");
}

TEST_F(Fixture, ParsedRecordsAndShiftQuotients) {
  auto t = parse(qbin(n, k));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->factors.size(), 3u);
  EXPECT_EQ(t->factors[0].power, 1);
  EXPECT_EQ(t->factors[2].length, (AffineForm{1, -1, 0}));
  // (q + 1)^(3n + 2k + 1).
  auto e = parse(
      pool.pow(pool.add({q, I(1)}), pool.add({pool.mul({I(3), n}), pool.mul({I(2), k}), I(1)})));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->n_base, QFrac::mul(qpoly({1, 1}), QFrac::mul(qpoly({1, 1}), qpoly({1, 1}))));
  EXPECT_EQ(e->k_base, QFrac::mul(qpoly({1, 1}), qpoly({1, 1})));
  // (q^(2k); q^2)_n under k → k + 1: (1 − q^(2n+2k))/(1 − q^(2k)).
  auto p = parse(qpoch(pool.mul({I(2), k}), I(2), n));
  ASSERT_TRUE(p);
  const QFrac3 want = *QFrac3::div(QFrac3::sub(c3(1), QFrac3::monomial(2, 2, 0)),
                                   QFrac3::sub(c3(1), QFrac3::monomial(0, 2, 0)));
  EXPECT_EQ(*QHyperTerm::k_shift_quotient(*p), want);
  // Refusals of the quotients.
  auto odd = parse(qpoch(k, I(2), k));
  ASSERT_TRUE(odd);
  const auto oq = QHyperTerm::k_shift_quotient(*odd);
  ASSERT_FALSE(oq);
  EXPECT_EQ(oq.error().code(), "E-HOLO-024");
  EXPECT_NE(oq.error().message().find("(q^u; q^2)_v shifts its first argument by 1"),
            std::string::npos);
  auto long_shift = parse(qpoch(I(1), I(1), pool.mul({I(65), k})));
  EXPECT_EQ(QHyperTerm::k_shift_quotient(*long_shift).error().message(),
            "q-holonomic: unsupported: a shift quotient would expand to 65 explicit factors "
            "(limit 64)");
  auto half = parse(pool.pow(q, pool.mul({pool.rational(1, 2), k, k})));
  EXPECT_NE(QHyperTerm::k_shift_quotient(*half).error().message().find("k-shift"),
            std::string::npos);
  // 2^n shifted by 1025: the shift limit, not a zero base.
  auto w = parse(pool.pow(I(2), n));
  const auto wq = QHyperTerm::n_shift_quotient(*w, 1025);
  ASSERT_FALSE(wq);
  EXPECT_EQ(wq.error().message(),
            "q-holonomic: not a q-hypergeometric term: the n-shift 1025 exceeds the supported "
            "limit of 1024");
  EXPECT_TRUE(QHyperTerm::n_shift_quotient(*w, 1024));
  // (q^n)^2048 shifted by 1000 needs q^2048000: refused before it is built.
  auto dense = parse(pool.pow(q, pool.mul({I(2048), n})));
  const auto dq = QHyperTerm::n_shift_quotient(*dense, 1000);
  ASSERT_FALSE(dq);
  EXPECT_EQ(dq.error().message(),
            "q-holonomic: unsupported: a power of q, q^n or q^k of exponent 2048000 is needed, "
            "past the supported limit |e| <= 1048576 for a dense polynomial");
}

TEST(QAnsatz, SolverSetsFreeUnknownsToZeroAndDetectsInconsistency) {
  // y·x0 + x1 = q, 2·x1 = 2q: x1 = q, x0 = 0; a third row 0 = 1 is inconsistent.
  const QFrac2 qq = c2(QFrac::x());
  std::vector<std::vector<QFrac2>> rows{{Y(1), QFrac2::one()}, {QFrac2::zero(), c2(qc(2))}};
  const auto x = qzeil::solve_frac2_system(rows, {qq, c2(qpoly({0, 2}))});
  ASSERT_TRUE(x);
  EXPECT_TRUE(QFrac2::equals((*x)[0], QFrac2::zero()));
  EXPECT_TRUE(QFrac2::equals((*x)[1], qq));
  // One equation, two unknowns: the free one is zero, the other solves it.
  const auto y = qzeil::solve_frac2_system({{Y(1), Y(2)}}, {qq});
  ASSERT_TRUE(y);
  EXPECT_TRUE(QFrac2::equals((*y)[1], QFrac2::zero()));
  EXPECT_TRUE(QFrac2::equals(qzeil::mul_frac2((*y)[0], Y(1)), qq));
  rows.push_back({QFrac2::zero(), QFrac2::zero()});
  EXPECT_FALSE(qzeil::solve_frac2_system(rows, {qq, c2(qpoly({0, 2})), QFrac2::one()}));
}

TEST(QConditions, ZerosPolesAndElimination) {
  // (q^(−k); q)_n: zero for 0 ≤ k ≤ n − 1.
  const QPochhammerFactor f{{0, -1, 0}, 1, {1, 0, 0}, 1};
  const auto z = std::get<CriticalSet::Conditions>(qterm::zero_conditions(f).value).list;
  EXPECT_EQ(z, (std::vector<RationalTriple>{{r(0), r(-1), r(0)}, {r(-1), r(1), r(1)}}));
  EXPECT_TRUE(std::holds_alternative<CriticalSet::Undecided>(
      qterm::zero_conditions({{1, 0, 0}, 2, {0, 1, 0}, 1}).value));
  EXPECT_TRUE(std::holds_alternative<CriticalSet::Never>(
      qterm::pole_conditions({{2, 0, 1}, 2, {0, 1, 0}, 1}).value));
  EXPECT_EQ(*qterm::eliminate({{r(1), r(1), r(0)}, {r(0), r(-1), r(3)}}, 1),
            (std::vector<RationalTriple>{{r(1), r(0), r(3)}}));
  std::vector<RationalTriple> many;
  for (int i = 0; i < 8; ++i) many.push_back({r(0), r(1), r(i)});
  for (int i = 0; i < 8; ++i) many.push_back({r(0), r(-1), r(i)});
  EXPECT_TRUE(qterm::eliminate(many, 1));
  many.push_back({r(0), r(-1), r(9)});
  EXPECT_FALSE(qterm::eliminate(many, 1));
  const std::vector<AffineBound> bs{{r(1), r(2)}, {r(1), r(5)}, {r(1), r(3)}};
  EXPECT_EQ(*qterm::common_extreme(bs, true), (AffineBound{r(1), r(5)}));
  EXPECT_EQ(*qterm::common_extreme(bs, false), (AffineBound{r(1), r(2)}));
  auto mixed = bs;
  mixed.push_back({r(2), r(0)});
  EXPECT_FALSE(qterm::common_extreme(mixed, true));
}

TEST_F(Fixture, SupportWindowsAndFiniteSums) {
  const QHyperTerm t = *parse(qbin(n, k));
  const SupportAnalysis a = qzeil::summand_support(t, 0, 0);
  EXPECT_TRUE(a.finite);
  EXPECT_EQ(*a.lower, (AffineBound{r(0), r(0)}));
  EXPECT_EQ(*a.upper, (AffineBound{r(1), r(0)}));
  EXPECT_EQ(*qzeil::support_window(t, 3, 0), (std::pair<std::int64_t, std::int64_t>{0, 3}));
  EXPECT_EQ(*qzeil::sum_term(t, 3, 0), qpoly({4, 2, 2}));
  EXPECT_EQ(*qzeil::sum_term(t, 1, 0), qc(2));
  EXPECT_EQ(*qzeil::sum_term(t, -1, 0), QFrac::zero());
  // Spans: 4096 accepted, 4097 refused with its count.
  EXPECT_TRUE(qzeil::support_window(t, 4096, 0));
  EXPECT_EQ(qzeil::support_window(t, 4097, 0).error().message(),
            "q-holonomic: unsupported: the support window at n = 4097 spans 4097 terms (limit "
            "4096)");
  // A window end outside 64 bits, and a power of q too large to build densely.
  const QHyperTerm wide = *parse(qbin(pool.mul({I(1048576), n}), k));
  const auto far = qzeil::support_window(wide, INT64_MAX / 2, 0);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().code(), "E-HOLO-024");
  const QHyperTerm dense =
      *parse(pool.mul({qbin(n, k), pool.pow(q, pool.mul({I(1048576), n, n}))}));
  const auto big = qzeil::sum_term(dense, 2, 0);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-HOLO-024");
  EXPECT_NE(big.error().message().find("past the supported limit"), std::string::npos);
  // A prefactor denominator q^k − 1 is not a monomial.
  const QHyperTerm sing =
      *parse(pool.mul({qbin(n, k), pool.pow(pool.add({pool.pow(q, k), I(-1)}), I(-1))}));
  EXPECT_FALSE(qzeil::summand_support(sing, 0, 0).finite);
  EXPECT_FALSE(qzeil::eval_summand(*parse(qpoch(I(1), I(1), pool.mul({I(-1), k}))), 0, 1));
}

TEST_F(Fixture, SearchNormalisesAndVerifies) {
  auto c = qzeil::q_zeilberger(qbin(n, k), q, n, k, pool, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->order, 2u);
  // 1 − q^(n+1), −2, 1: integer, jointly primitive, positive leading sign.
  ASSERT_EQ(c->coeff_polys.size(), 3u);
  EXPECT_TRUE(QFracPoly::equals(c->coeff_polys[2], QFracPoly::one()));
  EXPECT_TRUE(QFracPoly::equals(c->coeff_polys[1], QFracPoly::constant(qc(-2))));
  EXPECT_TRUE(QFracPoly::equals(c->coeff_polys[0],
                                QFracPoly::trim(QFracPoly{{qc(1), QFrac::neg(QFrac::x())}})));
  EXPECT_TRUE(c->boundary.vanishes());
  // The recurrence against sums formed from the definition.
  for (std::int64_t n0 = 0; n0 <= 6; ++n0) {
    QFrac acc = QFrac::zero();
    for (std::size_t i = 0; i < 3; ++i)
      acc = QFrac::add(acc,
                       QFrac::mul(qzeil::eval_q_power(c->coeff_polys[i], n0),
                                  *qzeil::sum_term(c->term, n0 + static_cast<std::int64_t>(i), 0)));
    EXPECT_TRUE(acc.is_zero()) << n0;
  }
  // Bounds and their refusals.
  const auto zero = qzeil::q_zeilberger(qbin(n, k), q, n, k, pool, {0, 6, 0, false});
  EXPECT_EQ(zero.error().message(),
            "q-holonomic: invalid input: max_order and max_degree must both be at least 1");
  const auto tight = qzeil::q_zeilberger(qbin(n, k), q, n, k, pool, {1, 1, 0, false});
  EXPECT_EQ(tight.error().message(),
            "q-holonomic: search exhausted: no verified q-recurrence of order <= 1 with "
            "certificate degree <= 1 in q^k was found");
  EXPECT_EQ(qzeil::q_zeilberger(n, q, n, n, pool, {}).error().code(), "E-HOLO-023");
  EXPECT_TRUE(qzeil::lower_orders_incomplete({4, 0, 0}, 2, 6));
  EXPECT_FALSE(qzeil::lower_orders_incomplete({7, 7, 1}, 3, 6));
}

TEST_F(Fixture, VerdictWeighsTheCertificatesPoles) {
  const QHyperTerm t = *parse(qbin(n, k));
  const auto c = qzeil::q_zeilberger(qbin(n, k), q, n, k, pool, {});
  ASSERT_TRUE(c);
  // The certificate's poles at k = n + 1, n + 2 meet zeros of F: vanishes.
  EXPECT_TRUE(qzeil::boundary_verdict(t, c->certificate_frac, 2, 0).vanishes());
  // A pole at k = 1, inside the support, would make G infinite there.
  const QFrac3 bad = *QFrac3::inv(QFrac3::sub(c3(1), QFrac3::monomial(0, 1, -1)));
  const QBoundaryVerdict v = qzeil::boundary_verdict(t, bad, 2, 0);
  ASSERT_FALSE(v.vanishes());
  EXPECT_NE(v.reason().find("G = R*F"), std::string::npos);
  // A denominator factor with three terms is not analysed: unknown.
  const QFrac3 three = *QFrac3::inv(QFrac3::add(QFrac3::add(Z(2), Z(1)), c3(1)));
  EXPECT_FALSE(qzeil::boundary_verdict(t, three, 2, 0).vanishes());
  // A factor that never vanishes (z + q^n) is harmless.
  const QFrac3 fine = *QFrac3::inv(QFrac3::add(Z(1), QFrac3::monomial(1, 0, 0)));
  EXPECT_TRUE(qzeil::boundary_verdict(t, fine, 2, 0).vanishes());
}

TEST(Services, BitLengthOfIntegers) {
  EXPECT_EQ(bigint_bit_length(BigInt{0}), 0u);
  EXPECT_EQ(bigint_bit_length(BigInt{1}), 1u);
  EXPECT_EQ(bigint_bit_length(BigInt{-255}), 8u);
  EXPECT_EQ(bigint_bit_length(BigInt{256}), 9u);
}

TEST(Cyclotomic, PolynomialsAndFieldArithmetic) {
  EXPECT_EQ(cyclotomic::polynomial(1), rp({-1, 1}));
  EXPECT_EQ(cyclotomic::polynomial(0), rp({-1, 1}));
  EXPECT_EQ(cyclotomic::polynomial(6), rp({1, -1, 1}));
  EXPECT_EQ(cyclotomic::polynomial(12), rp({1, 0, -1, 0, 1}));
  const RatUniPoly p105 = cyclotomic::polynomial(105);
  EXPECT_EQ(p105.degree(), 48);
  EXPECT_NE(std::find(p105.coeffs.begin(), p105.coeffs.end(), r(-2)), p105.coeffs.end());
  // Φ_d(q) divides q^d − 1 for each d.
  for (std::uint32_t d : {5u, 8u, 30u}) {
    RatUniPoly m;
    m.coeffs.assign(d + 1, BigRat{});
    m.coeffs[0] = r(-1);
    m.coeffs[d] = r(1);
    EXPECT_TRUE(cyclotomic::exact_div(m, cyclotomic::polynomial(d)));
  }
  EXPECT_FALSE(CyclotomicField::make(0));
  EXPECT_FALSE(CyclotomicField::make(513));
  RatUniPoly p512;
  p512.coeffs.assign(257, BigRat{});
  p512.coeffs[0] = r(1);
  p512.coeffs[256] = r(1);
  EXPECT_EQ(CyclotomicField::make(512)->phi, p512);
  const CyclotomicField f3 = *CyclotomicField::make(3);
  EXPECT_EQ(*f3.inv(rp({0, 1})), rp({-1, -1}));
  EXPECT_EQ(f3.zeta_power(-1), rp({-1, -1}));
  EXPECT_EQ(f3.zeta_power(2), rp({-1, -1}));
  EXPECT_FALSE(f3.inv(rp({1, 1, 1})));
  const CyclotomicField f2 = *CyclotomicField::make(2);
  EXPECT_EQ(*f2.valuation(*QFrac::inv(qpoly({1, 1}))), -1);
  EXPECT_FALSE(f2.specialize(*QFrac::inv(qpoly({1, 1}))));
  EXPECT_TRUE(f2.specialize(*QFrac::div(qpoly({-1, 0, 1}), QFrac::x()))->is_zero());
  EXPECT_EQ(*f2.specialize(*QFrac::div(QFrac::x(), qpoly({2, 1}))), rp({-1}));
  const CyclotomicField f1 = *CyclotomicField::make(1);
  EXPECT_EQ(*f1.specialize(*QFrac::div(qpoly({-1, 0, 1}), qpoly({-1, 1}))), rp({2}));
}

TEST_F(Fixture, RootOfUnitySpecialisation) {
  auto c = qzeil::q_zeilberger(qbin(n, k), q, n, k, pool, {});
  ASSERT_TRUE(c);
  const auto s = qzeil::specialize_at_root_of_unity(*c, 2, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, QRootOfUnitySpecialization::Status::Specializes);
  // S(3) = 4 + 2q + 2q² at q = −1 is 4.
  EXPECT_EQ(s->sum_values[0], rp({4}));
  EXPECT_EQ(qzeil::specialize_at_root_of_unity(*c, 513, 3).error().message(),
            "q-holonomic: invalid input: the order of the root of unity must be between 1 and "
            "512, got 513");
  EXPECT_EQ(qzeil::specialize_at_root_of_unity(*c, 2, -1).error().code(), "E-HOLO-023");
  // A hand-built certificate whose coefficients have a pole at ζ_2 (a_0 =
  // (1 − q^4)/(1 + q) does not, a_1 = −2/(1 + q) does): the
  // search never returns one, the verdict must still say "obstructed".
  QZeilbergerCertificate h = *c;
  const QFrac pole = *QFrac::inv(qpoly({1, 1}));
  for (QFracPoly& p : h.coeff_polys) p = QFracPoly::scale(p, pole);
  const auto o = qzeil::specialize_at_root_of_unity(h, 2, 3);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->status, QRootOfUnitySpecialization::Status::Obstructed);
  EXPECT_EQ(o->reason,
            "the recurrence coefficient a_1(q**3) has Phi_2-adic valuation -1 (< 0), i.e. a pole "
            "at a primitive 2-th root of unity");
  EXPECT_EQ(o->sum_valuations.size(), 3u);
  EXPECT_TRUE(o->coefficients.empty());
  EXPECT_FALSE(QRootOfUnitySpecialization::is_vacuous(*o));
  // A certificate whose recurrence does not hold is refused.
  QZeilbergerCertificate wrong = *c;
  wrong.coeff_polys[1] = QFracPoly::constant(qc(-3));
  EXPECT_EQ(qzeil::specialize_at_root_of_unity(wrong, 2, 3).error().code(), "E-HOLO-022");
}

}  // namespace
