// Normal forms in Q(x) and Q(x)[t] and the exact linear solver of the
// ansatz systems: results against cross-multiplication, FLINT's gcd and
// FLINT's reduced row echelon form, with the coprimality shortcut never
// taken for a pair that shares a factor.
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <gtest/gtest.h>

#include <random>

#include "core/integrate/algebraic/radicals/radical_field.hpp"
#include "core/integrate/algebraic/radicals/tower_rde.hpp"
#include "core/integrate/exact/modular_coprime.hpp"
#include "core/integrate/exact/number_field_poly.hpp"
#include "fixture.hpp"

namespace vortanix {
namespace {

using number_field::RatFnPoly;
using test::poly;
using test::q;
// Coefficient-field argument of the number_field::poly_* calls below, which makes them work on
// polynomials in t whose coefficients are rational functions in x.
constexpr number_field::RationalFunctions kQx{};

// 2^61 − 1, the prime the shortcut reduces modulo, and the point it
// evaluates Q(x) at.
const BigInt kPrime = BigInt(static_cast<unsigned long>((std::uint64_t{1} << 61) - 1));
// Used below to build a leading coefficient x − x₀ that vanishes exactly where the shortcut
// evaluates. If the two points drifted apart, that test would still pass but no longer reach its
// edge case.
constexpr long kPoint = 0x2f1e3d5b;

QList random_poly(std::mt19937_64& rng, int deg, bool fractions) {
  std::uniform_int_distribution<long> c(-9, 9), d(1, 4);
  QList p;
  for (int i = 0; i <= deg; ++i) p.push_back(q(c(rng), fractions ? d(rng) : 1));
  // A zero leading coefficient becomes 1, so the degree is exactly deg. Tests that need a
  // non-constant common factor rely on this.
  if (p.back().is_zero()) p.back() = q(1);
  return p;
}

// About a quarter of the results are zero and at least half have denominator 1, so the special
// forms 0/1 and n/1 come up often beside general fractions.
RatFn random_ratfn(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> deg(0, 3), coin(0, 3);
  const QList n = coin(rng) == 0 ? QList{} : random_poly(rng, deg(rng), true);
  const QList d = coin(rng) < 2 ? poly({1}) : random_poly(rng, deg(rng), true);
  return RatFn::make(n, d);
}

// The unique stored form: monic denominator, no common factor, nonzero leading numerator
// coefficient, and zero only as 0/1. For example 1/(2x²) has to be held as (1/2)/x². The empty
// check comes first because back() needs an element.
bool canonical(const RatFn& r) {
  if (r.den.empty() || !(r.den.back() == q(1))) return false;
  if (r.is_zero()) return r.den == poly({1});
  return poly_rde::degree(rational_rde::gcd(r.num, r.den)) == 0 && !r.num.back().is_zero();
}
// Compares r with num/den as r.num·den = num·r.den, so the expected side needs no reduction and no
// gcd. A pair 0/0 would pass, which is why canonical() is asserted before this is called.
bool same_value(const RatFn& r, const QList& num, const QList& den) {
  return rational_rde::equal(poly_rde::mul(r.num, den), poly_rde::mul(num, r.den));
}

TEST(ModularCoprime, NeverCertifiesAPairWithACommonFactor) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    // Degrees 1, 2 and 3 in turn, never 0, so a and b share a real factor whatever the cofactors
    // are.
    const QList g = random_poly(rng, 1 + trial % 3, trial % 2 == 0);
    const QList a = poly_rde::mul(g, random_poly(rng, trial % 4, true));
    const QList b = poly_rde::mul(g, random_poly(rng, (trial / 4) % 4, false));
    // A false result only means that no proof of coprimality was found; a true one here would
    // leave a common factor uncancelled. Both argument orders are tried.
    EXPECT_FALSE(modular_coprime::certified(a, b)) << trial;
    EXPECT_FALSE(modular_coprime::certified(b, a)) << trial;
  }
  // A common factor whose image is a unit mod p: x·p + 1 reduces to 1.
  const QList g{q(1), BigRat(kPrime)};
  // Modulo p the two products become x + 1 and x + 2, which are coprime, although both have the
  // factor p·x + 1 over Q. The vanished leading coefficients have to rule out a certificate.
  EXPECT_FALSE(
      modular_coprime::certified(poly_rde::mul(g, poly({1, 1})), poly_rde::mul(g, poly({2, 1}))));
  // Coefficients with p in a denominator have no image.
  const QList h{BigRat(BigInt(1), kPrime), q(1)};
  // 1/p + x and x + 2 are in fact coprime, but 1/p does not exist modulo p, so refusing to certify
  // is the correct outcome.
  EXPECT_FALSE(modular_coprime::certified(h, poly({2, 1})));
}

// The counterpart of the test above: a shortcut that always refused would pass there, but fails
// here.
TEST(ModularCoprime, CertifiesCommonCoprimePairs) {
  struct Case {
    QList a, b;
  };
  const std::vector<Case> cases = {
      {poly({1, 1}), poly({2, 1})},
      {poly({1, 0, 1}), poly({0, 1})},
      {poly({-1, 0, 0, 1}), poly({1, 2, 1})},
      {{q(1, 3), q(0), q(5, 7)}, {q(2, 9), q(1)}},
  };
  for (const Case& c : cases) EXPECT_TRUE(modular_coprime::certified(c.a, c.b));
}

TEST(ModularCoprime, TowerPairsSharingAFactorAreNotCertified) {
  std::mt19937_64 rng(5);
  // As in random_poly, the leading coefficient is forced to be nonzero, so g below has degree 1 or
  // 2 in t.
  auto random_tpoly = [&](int deg) {
    RatFnPoly p;
    for (int i = 0; i <= deg; ++i) p.push_back(random_ratfn(rng));
    if (p.back().is_zero()) p.back() = RatFn::one();
    return p;
  };
  for (int trial = 0; trial < 60; ++trial) {
    const RatFnPoly g = random_tpoly(1 + trial % 2);
    const RatFnPoly a = number_field::poly_mul(kQx, g, random_tpoly(trial % 3));
    const RatFnPoly b = number_field::poly_mul(kQx, g, random_tpoly((trial / 3) % 3));
    EXPECT_FALSE(modular_coprime::certified(a, b)) << trial;
  }
  // (x − x₀)·t + 1 loses its leading term at the point: no proof from there.
  const RatFn lead = RatFn::from_poly(poly({-kPoint, 1}));
  // At x₀ the factor g becomes 1 and the second factors of a and b become 1 and 2. The images are
  // nonzero constants and look coprime, while a and b really share g.
  const RatFnPoly g{RatFn::one(), lead};
  const RatFnPoly a = number_field::poly_mul(kQx, g, {RatFn::from_int(1), lead});
  const RatFnPoly b = number_field::poly_mul(kQx, g, {RatFn::from_int(2), lead});
  EXPECT_FALSE(modular_coprime::certified(a, b));
  // With no certificate, make has to find and cancel g itself. Each side drops from degree 2 in t
  // to degree 1, hence two coefficients each; a wrong certificate would leave three.
  const TExpr r = TExpr::make(a, b);
  EXPECT_EQ(r.num.size(), 2u);
  EXPECT_EQ(r.den.size(), 2u);
  // t + x and t + x + 1 are coprime.
  EXPECT_TRUE(modular_coprime::certified(RatFnPoly{RatFn::from_poly(poly({0, 1})), RatFn::one()},
                                         RatFnPoly{RatFn::from_poly(poly({1, 1})), RatFn::one()}));
}

TEST(NormalForm, RationalFunctionArithmeticAgainstCrossMultiplication) {
  std::mt19937_64 rng(3);
  std::vector<RatFn> xs{RatFn::from_int(0), RatFn::from_int(1), RatFn::from_int(-3)};
  for (int i = 0; i < 24; ++i) xs.push_back(random_ratfn(rng));
  // Shared denominators, and sums that cancel.
  xs.push_back(RatFn::make(poly({1}), poly({1, 1})));
  // Added to the previous entry this gives (1 + x)/(1 + x) = 1, so the shared denominator must
  // vanish from the sum.
  xs.push_back(RatFn::make(poly({0, 1}), poly({1, 1})));
  // Added to 1/(x + 1) this gives zero, which must come back as 0/1 and not as 0/(x + 1).
  xs.push_back(RatFn::make(poly({-1}), poly({1, 1})));
  // Powers of x that cancel between the sides.
  xs.push_back(RatFn::make(poly({1}), poly({0, 1})));
  xs.push_back(RatFn::make(poly({1}), poly({0, 0, 2})));
  // Times 1/(2x²) this is (3/2)/(x² + 1): the power of x cancels across the two operands, not
  // inside either one.
  xs.push_back(RatFn::make(poly({0, 0, 3}), poly({1, 0, 1})));
  // Not reduced as written: x²(1 + x)/(x(1 + x³)) comes down to x/(x² − x + 1), so make has to
  // cancel both x and x + 1.
  xs.push_back(RatFn::make(poly({0, 0, 1, 1}), poly({0, 1, 0, 0, 1})));
  // Every ordered pair is taken, each element with itself included, so a − a and both operand
  // orders are covered.
  for (const RatFn& a : xs)
    for (const RatFn& b : xs) {
      const RatFn s = RatFn::add(a, b), d = RatFn::sub(a, b), m = RatFn::mul(a, b);
      ASSERT_TRUE(canonical(s) && canonical(d) && canonical(m));
      EXPECT_TRUE(
          same_value(s, poly_rde::add(poly_rde::mul(a.num, b.den), poly_rde::mul(b.num, a.den)),
                     poly_rde::mul(a.den, b.den)));
      EXPECT_TRUE(
          same_value(d, rational_rde::sub(poly_rde::mul(a.num, b.den), poly_rde::mul(b.num, a.den)),
                     poly_rde::mul(a.den, b.den)));
      EXPECT_TRUE(same_value(m, poly_rde::mul(a.num, b.num), poly_rde::mul(a.den, b.den)));
    }
}

TEST(NormalForm, TowerElementArithmeticAgainstCrossMultiplication) {
  std::mt19937_64 rng(9);
  auto random_texpr = [&](bool poly_only) {
    std::uniform_int_distribution<int> deg(0, 2);
    RatFnPoly n, d;
    for (int i = 0, e = deg(rng); i <= e; ++i) n.push_back(random_ratfn(rng));
    if (poly_only) return TExpr::make(std::move(n), {RatFn::one()});
    for (int i = 0, e = deg(rng); i <= e; ++i) d.push_back(random_ratfn(rng));
    // All drawn coefficients can be zero, and a zero polynomial cannot serve as a denominator.
    if (number_field::poly_trim(kQx, d).empty()) d = {RatFn::one()};
    return TExpr::make(std::move(n), std::move(d));
  };
  const TExpr t = TExpr::generator(), t1 = TExpr::add(t, TExpr::one());
  // Powers of t that cancel between the sides.
  const TExpr t2 = TExpr::mul(t, t);
  std::vector<TExpr> xs{TExpr::zero(),
                        TExpr::one(),
                        t,
                        *TExpr::inverse(t1),
                        TExpr::mul(t, *TExpr::inverse(t1)),
                        *TExpr::inverse(t2),
                        TExpr::mul(t2, *TExpr::inverse(TExpr::add(t2, TExpr::one())))};
  for (int i = 0; i < 8; ++i) xs.push_back(random_texpr(i % 2 == 0));
  // The same rules as canonical(), one level up: the leading coefficient in t is the rational
  // function 1, and a gcd with a single coefficient is constant in t.
  auto canonical_t = [](const TExpr& e) {
    if (e.den.empty() || !(e.den.back() == RatFn::one())) return false;
    if (e.is_zero()) return e.den.size() == 1;
    return tower_field::poly_gcd(e.num, e.den).size() == 1;
  };
  auto cross = [](const TExpr& r, const RatFnPoly& num, const RatFnPoly& den) {
    return number_field::poly_eq(kQx, number_field::poly_mul(kQx, r.num, den),
                                 number_field::poly_mul(kQx, num, r.den));
  };
  for (const TExpr& a : xs)
    for (const TExpr& b : xs) {
      const TExpr s = TExpr::add(a, b), m = TExpr::mul(a, b);
      ASSERT_TRUE(canonical_t(s) && canonical_t(m));
      EXPECT_TRUE(cross(s,
                        number_field::poly_add(kQx, number_field::poly_mul(kQx, a.num, b.den),
                                               number_field::poly_mul(kQx, b.num, a.den)),
                        number_field::poly_mul(kQx, a.den, b.den)));
      EXPECT_TRUE(cross(m, number_field::poly_mul(kQx, a.num, b.num),
                        number_field::poly_mul(kQx, a.den, b.den)));
    }
}

// Radicals and their integer powers read into y^n = c agree with the
// field's own powers of y (by squaring, through its inverse).
TEST(NormalForm, RadicalPowersMatchFieldPowers) {
  test::Fx fx;
  struct Case {
    std::uint64_t n;
    const char* c;  // the radicand, over x
    QList cl;
  };
  const std::vector<Case> fields = {{2, "x", poly({0, 1})},
                                    {3, "x^2+1", poly({1, 0, 1})},
                                    {4, "2*x", poly({0, 2})},
                                    {6, "x+3", poly({3, 1})}};
  for (const Case& f : fields) {
    auto field = AlgField::radical(f.n, f.cl);
    ASSERT_TRUE(field);
    const exp_case::RadicalContext ctx{f.n, f.cl, *field, fx.x, fx.pool};
    const auto n = static_cast<long>(f.n);
    // This q is the root index and hides the helper q() inside the loop.
    for (long q : {2L, 3L, 4L, 6L}) {
      // c^(1/q) is the power y^(n/q), which is an integer power only when q divides n.
      if (n % q != 0) continue;
      // The range covers zero, negative exponents and, for q = 2 and others below 2n, powers
      // beyond yⁿ that must be reduced by yⁿ = c.
      for (long p = -2 * n; p <= 2 * n; ++p) {
        // With n = 6, q = 3 and p = −5 this is −10, so c^(−5/3) has to equal y^(−10).
        const long e = (n / q) * p;
        const auto want = field->pow(AlgField::generator(), e);
        ASSERT_TRUE(want);
        const std::string root = "(" + std::string(f.c) + ")";
        const std::string texts[] = {
            root + "^(" + std::to_string(p) + "/" + std::to_string(q) + ")",
            "(" + root + "^(1/" + std::to_string(q) + "))^(" + std::to_string(p) + ")"};
        for (const std::string& text : texts) {
          auto got = exp_case::expr_to_algfield(fx.p(text), ctx);
          ASSERT_TRUE(got) << text;
          EXPECT_TRUE(AlgField::elem_eq(*got, *want)) << text;
        }
      }
    }
  }
}

// The solution FLINT's reduced form of [rows | rhs] gives: pivots' values,
// free unknowns 0, nothing when inconsistent.
std::optional<QList> flint_solution(const std::vector<QList>& rows, const QList& rhs,
                                    std::size_t n) {
  // The extra last column, C − 1, holds the right-hand side.
  const auto R = static_cast<slong>(rows.size()), C = static_cast<slong>(n + 1);
  fmpq_mat_t a, b;
  fmpq_mat_init(a, R, C);
  fmpq_mat_init(b, R, C);
  for (slong i = 0; i < R; ++i) {
    for (std::size_t j = 0; j < n; ++j)
      fmpq_set_mpq(fmpq_mat_entry(a, i, static_cast<slong>(j)), rows[i][j].raw());
    fmpq_set_mpq(fmpq_mat_entry(a, i, C - 1), rhs[i].raw());
  }
  const slong rank = fmpq_mat_rref(b, a);
  // All unknowns start at zero; only pivot unknowns are overwritten below, so free ones keep that
  // value.
  std::optional<QList> out = QList(n);
  for (slong i = 0; i < rank && out; ++i) {
    // Finds the pivot column of row i. The first rank rows of a reduced form are nonzero, so the
    // search ends inside the row.
    slong p = 0;
    while (fmpq_is_zero(fmpq_mat_entry(b, i, p))) ++p;
    // A pivot in the right-hand column stands for the equation 0 = 1. Leaving by break, not
    // return, lets the matrices be cleared on this path too.
    if (p == C - 1) {
      out.reset();
      break;
    }
    fmpq_get_mpq((*out)[p].raw(), fmpq_mat_entry(b, i, C - 1));
  }
  fmpq_mat_clear(a);
  fmpq_mat_clear(b);
  return out;
}

TEST(LinearSolve, MatchesFlintReducedFormOnSparseSystems) {
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<long> v(-5, 5), den(1, 3), dens(0, 3);
  for (int trial = 0; trial < 150; ++trial) {
    // One to nine equations in one to eight unknowns, so both overdetermined and underdetermined
    // systems occur.
    const std::size_t R = 1 + trial % 9, n = 1 + (trial / 3) % 8;
    std::vector<QList> rows(R, QList(n));
    QList rhs(R);
    for (std::size_t i = 0; i < R; ++i) {
      for (std::size_t j = 0; j < n; ++j)
        if (dens(rng) == 0) rows[i][j] = q(v(rng), den(rng));
      rhs[i] = q(v(rng), den(rng));
    }
    // Dependent rows (consistent or not) and zero rows.
    if (R > 2 && trial % 4 == 0) {
      for (std::size_t j = 0; j < n; ++j) rows[R - 1][j] = rows[0][j] + rows[1][j];
      // The last row is the sum of the first two. With the summed right-hand side it is redundant;
      // with rhs[0] alone it demands rhs[1] = 0, so the system is inconsistent whenever rhs[1] is
      // nonzero.
      rhs[R - 1] = trial % 8 == 0 ? rhs[0] + rhs[1] : rhs[0];
    }
    // Only the left side is cleared. A nonzero right-hand side left in that row makes the system
    // unsolvable.
    if (R > 1 && trial % 5 == 0) rows[R / 2] = QList(n);
    const auto want = flint_solution(rows, rhs, n);
    const auto got = tower_field::solve_linear(rows, rhs, n);
    ASSERT_EQ(got.has_value(), want.has_value()) << trial;
    if (want) {
      // Exact equality also fixes the choice among many solutions: the solver must use the same
      // pivot columns and set free unknowns to zero.
      EXPECT_EQ(*got, *want) << trial;
    }
    tower_field::DenseSystem sys(R, n);
    for (std::size_t i = 0; i < R; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        // Entries given in two parts add up.
        sys.add(i, j, rows[i][j]);
        // These two calls contribute 1/2·2 = 1 and −1·1 = −1, so the entry ends up as rows[i][j]
        // again.
        sys.add_scaled(i, j, q(1, 2), 2);
        sys.add_scaled(i, j, q(-1), 1);
      }
      // Column n, one past the unknowns, takes the right-hand side.
      sys.add(i, n, rhs[i]);
    }
    const auto dense = sys.solve();
    ASSERT_EQ(dense.has_value(), want.has_value()) << trial;
    if (want) {
      EXPECT_EQ(*dense, *want) << trial;
    }
  }
}

}  // namespace
}  // namespace vortanix
