// Eigen machinery checked against the defining identities: charpoly against
// an independent exact determinant, M·v = λ·v per eigenpair, M·P = P·D and
// M·P = P·J, the minimal polynomial annihilating M and dividing charpoly,
// Q·R = A with QᵀQ = I, exp against its series and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/eigen/poly_reading.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

using C = std::complex<long double>;
using support::BigRat;
using Bindings = std::unordered_map<ExprId, C>;

// A small numeric oracle, independent of the engine's evaluators: principal
// branches throughout.
std::optional<C> eval(const ExprPool& pool, ExprId e, const Bindings& env) {
  // The value passes through double before it is widened, so an integer beyond 2^53 can lose low
  // bits here. The entries in these tests are far smaller.
  if (const BigInt* n = pool.integer_view(e)) return C(static_cast<long double>(n->to_double()));
  // The division happens in long double, so 1/3 is rounded once at that precision and not first as
  // a double.
  if (const BigRat* q = pool.rational_view(e))
    return C(static_cast<long double>(q->num().to_double()) /
             static_cast<long double>(q->den().to_double()));
  // Bindings are looked up by id before the name test, so a bound symbol wins even if it is called
  // pi. An unbound symbol gives nullopt, which each enclosing sum, product, power or function
  // passes upward.
  if (const auto s = pool.symbol_view(e)) {
    if (auto it = env.find(e); it != env.end()) return it->second;
    if (s->name == "pi") return C(std::numbers::pi_v<long double>);
    return std::nullopt;
  }
  if (const auto t = pool.as_add(e)) {
    C acc = 0;
    for (ExprId x : *t) {
      auto v = eval(pool, x, env);
      if (!v) return std::nullopt;
      acc += *v;
    }
    return acc;
  }
  if (const auto f = pool.as_mul(e)) {
    C acc = 1;
    for (ExprId x : *f) {
      auto v = eval(pool, x, env);
      if (!v) return std::nullopt;
      acc *= *v;
    }
    return acc;
  }
  if (const auto p = pool.as_pow(e)) {
    auto b = eval(pool, p->first, env), x = eval(pool, p->second, env);
    if (!b || !x) return std::nullopt;
    // Integer exponents are multiplied out, which avoids the logarithm in std::pow and its
    // rounding. Exponent 0 skips the loop and gives 1, even for base 0; exponent -2 forms b·b and
    // then takes the reciprocal.
    if (const BigInt* k = pool.integer_view(p->second)) {
      C r = 1;
      const long long n = k->to_i64();
      for (long long i = 0; i < std::llabs(n); ++i) r *= *b;
      return n < 0 ? C(1) / r : r;
    }
    // Non-integer exponents take the principal branch: (-8)^(1/3) comes out as 1 + i√3, not -2. A
    // root formula that expects the real cube root of a negative number would therefore show up as
    // a residual.
    return std::pow(*b, *x);
  }
  if (const auto fv = pool.func_view(e)) {
    // A function with several arguments or an unlisted name is reported as unevaluable instead of
    // being approximated, and num() turns that into a test failure.
    if (fv->args.size() != 1) return std::nullopt;
    auto a = eval(pool, fv->args[0], env);
    if (!a) return std::nullopt;
    const auto name = fv->head.name();
    if (name == "sqrt") return std::sqrt(*a);
    if (name == "exp") return std::exp(*a);
    if (name == "cos") return std::cos(*a);
    if (name == "sin") return std::sin(*a);
    if (name == "acos") return std::acos(*a);
    return std::nullopt;
  }
  return std::nullopt;
}

// Member order matters: the symbols are created from pool, and env is keyed by the symbols, so
// pool has to be declared first and env after x, a, b, c and d.
struct EigenFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId c = pool.symbol("c", Domain::Real);
  ExprId d = pool.symbol("d", Domain::Real);
  // Sample values for the symbolic cases. For the matrix [[a, b], [c, d]] they give determinant
  // 0.325 + 0.84 = 1.165, so it is invertible, and discriminant (a - d)² + 4bc = 1.1025 - 3.36 =
  // -2.2575, so its eigenvalues are a complex pair and the complex branches get exercised.
  Bindings env{{x, 0.7L}, {a, 1.3L}, {b, -0.4L}, {c, 2.1L}, {d, 0.25L}};

  ExprId i(std::int64_t v) const { return pool.integer_i64(v); }
  Matrix ints(std::vector<std::vector<std::int64_t>> rows) const {
    std::vector<std::vector<ExprId>> r;
    for (const auto& row : rows) {
      r.emplace_back();
      for (auto v : row) r.back().push_back(i(v));
    }
    return *Matrix::from_rows(std::move(r));
  }
  Matrix exprs(std::vector<std::vector<ExprId>> rows) const { return *Matrix::from_rows(rows); }

  // The error's message, or that of the undecided entry it carries.
  template <class E>
  static std::string why(const E& e) {
    return report_with_zero_test(e).message;
  }
  // EXPECT is used because a fatal ASSERT cannot return from a function with a value. The NaN
  // fallback keeps the failure visible: a later "less than" check against NaN is false, so it
  // fails as well.
  C num(ExprId e) const {
    auto v = eval(pool, e, env);
    EXPECT_TRUE(v.has_value()) << plain_text(pool, e);
    return v.value_or(C(NAN, NAN));
  }
  std::vector<C> nums(const Matrix& m) const {
    std::vector<C> out;
    for (ExprId e : m.entries()) out.push_back(num(e));
    return out;
  }
  Matrix mul(const Matrix& l, const Matrix& r) const { return *Matrix::mul(l, r, pool); }
  // Entry-wise closeness of two matrices of one shape.
  void expect_close(const Matrix& l, const Matrix& r, long double tol = 1e-12L) const {
    // The shapes must agree before the loop indexes both lists with one k. A fatal failure here
    // leaves only this helper; the calling test carries on.
    ASSERT_EQ(l.rows(), r.rows());
    ASSERT_EQ(l.cols(), r.cols());
    const auto u = nums(l), v = nums(r);
    // The bound is tol·(1 + |v|), roughly absolute near zero and relative for large entries: with
    // tol 1e-12 an expected 99 may be off by 1e-10.
    for (std::size_t k = 0; k < u.size(); ++k)
      EXPECT_LT(std::abs(u[k] - v[k]), tol * (1 + std::abs(v[k])))
          << "entry " << k << ": " << plain_text(pool, l.entries()[k]) << " vs "
          << plain_text(pool, r.entries()[k]);
  }
  // Proves equality symbolically where expect_close only samples it. Each pair is subtracted,
  // brought to canonical form and given to the zero test; an Undecided verdict fails too, since
  // only Zero is accepted.
  void expect_exactly_equal(const Matrix& l, const Matrix& r) const {
    ASSERT_EQ(l.rows(), r.rows());
    ASSERT_EQ(l.cols(), r.cols());
    for (std::size_t k = 0; k < l.entries().size(); ++k) {
      const ExprId diff = pool.add({l.entries()[k], pool.mul({i(-1), r.entries()[k]})});
      EXPECT_EQ(zero_test::is_zero(pool, eigen::canonical_form(diff, pool)), ZeroVerdict::Zero)
          << plain_text(pool, l.entries()[k]) << " vs " << plain_text(pool, r.entries()[k]);
    }
  }
};

// det(λI − M) at λ = t by exact fraction elimination: an oracle for charpoly.
BigRat det_shifted(const std::vector<std::vector<BigRat>>& m, const BigRat& t) {
  const std::size_t n = m.size();
  std::vector<std::vector<BigRat>> g(n, std::vector<BigRat>(n));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t col = 0; col < n; ++col) g[r][col] = (r == col ? t : BigRat()) - m[r][col];
  BigRat det(BigInt(1));
  for (std::size_t k = 0; k < n; ++k) {
    // Any nonzero pivot will do, because the arithmetic is exact and there is no rounding to
    // control by choosing the largest.
    std::size_t p = k;
    while (p < n && g[p][k].is_zero()) ++p;
    // A column without a pivot means the determinant is 0. For m = [[0, 1], [0, 0]] and t = 0 the
    // first column is all zero and the function returns here; for t = 2 the pivots 2 and 2 give 4
    // = t².
    if (p == n) return BigRat();
    // Exchanging two rows flips the sign of the determinant, so the running product is negated
    // with each swap.
    if (p != k) {
      std::swap(g[p], g[k]);
      det = -det;
    }
    det *= g[k][k];
    // Subtracting a multiple of the pivot row leaves the determinant unchanged, so only pivots and
    // swaps enter det. The factor f is stored first because the inner loop starts at column k and
    // overwrites g[r][k], from which f was computed.
    for (std::size_t r = k + 1; r < n; ++r) {
      const BigRat f = g[r][k] / g[k][k];
      for (std::size_t col = k; col < n; ++col) g[r][col] -= f * g[k][col];
    }
  }
  return det;
}

TEST_F(EigenFixture, RationalCharpolyMatchesExactDeterminant) {
  const std::vector<std::vector<std::vector<BigRat>>> cases = {
      {{BigRat(BigInt(2)), BigRat(BigInt(-1)), BigRat(BigInt(0))},
       {BigRat(BigInt(1), BigInt(3)), BigRat(BigInt(5)), BigRat(BigInt(7))},
       {BigRat(BigInt(-4)), BigRat(BigInt(2), BigInt(5)), BigRat(BigInt(1))}},
      {{BigRat(BigInt(1), BigInt(2))}},
      {{BigRat(BigInt(0)), BigRat(BigInt(1))}, {BigRat(BigInt(0)), BigRat(BigInt(0))}},
  };
  for (const auto& q : cases) {
    std::vector<std::vector<ExprId>> rows;
    for (const auto& row : q) {
      rows.emplace_back();
      for (const auto& v : row) rows.back().push_back(pool.rational_big(v.num(), v.den()));
    }
    const Matrix m = exprs(rows);
    auto coeffs = eigen::rational_charpoly(m, pool);
    ASSERT_TRUE(coeffs.has_value());
    ASSERT_EQ(coeffs->size(), q.size() + 1);
    auto cp = eigen::charpoly(m, pool);
    ASSERT_TRUE(cp.has_value());
    // The largest case is 3×3, so both sides are polynomials in t of degree at most 3. Agreement
    // at four points would already make them identical; the seven points from -3 to 3 leave room
    // to spare.
    for (int t = -3; t <= 3; ++t) {
      const BigRat tv{BigInt(t)};
      // The coefficients are read lowest degree first, with power running through 1, t, t². For
      // the 1×1 matrix (1/2) the list must be -1/2, 1, which gives -7/2 at t = -3.
      BigRat value, power{BigInt(1)};
      for (const auto& ck : *coeffs) {
        value += ck * power;
        power *= tv;
      }
      EXPECT_EQ(value, det_shifted(q, tv)) << "t = " << t;
      // The expression says the same.
      const ExprId at = pool.substitute(cp->polynomial, {{cp->lambda, i(t)}});
      // Substitution leaves a sum of products of numbers, so simplify() folds it to a single
      // number before it is read as a rational.
      EXPECT_EQ(pool.as_rational(simplify::simplify(at, pool).value), det_shifted(q, tv));
    }
  }
}

TEST_F(EigenFixture, CharpolyShapesAndSymbols) {
  EXPECT_TRUE(eigen::charpoly(ints({{1, 2, 3}}), pool).error().is<eigen_op_error::NotSquare>());
  auto empty = eigen::charpoly(Matrix(0, 0, {}), pool);
  ASSERT_TRUE(empty.has_value());
  // The determinant of a 0×0 matrix is the empty product, so its characteristic polynomial is the
  // constant 1.
  EXPECT_EQ(pool.as_rational(empty->polynomial), BigRat(BigInt(1)));
  // Fresh λ per call, of domain Complex.
  const Matrix m = exprs({{a, b}, {c, d}});
  auto p1 = eigen::charpoly(m, pool), p2 = eigen::charpoly(m, pool);
  ASSERT_TRUE(p1 && p2);
  EXPECT_NE(p1->lambda, p2->lambda);
  EXPECT_EQ(pool.symbol_view(p1->lambda)->domain, Domain::Complex);
  // The symbolic road: λ² − (a + d)λ + ad − bc at a sample point.
  Bindings at = env;
  at[p1->lambda] = 0.9L;
  // With λ = 0.9 the expected value is 0.81 - 1.395 + 0.325 + 0.84 = 0.58.
  const C ad = 1.3L * 0.25L, bc = -0.4L * 2.1L;
  const C expect = 0.81L - (1.3L + 0.25L) * 0.9L + ad - bc;
  EXPECT_LT(std::abs(*eval(pool, p1->polynomial, at) - expect), 1e-15L);

  // The work is bounded before the kernel starts: 20³ steps exceed this frame.
  std::vector<std::vector<std::int64_t>> rows(20, std::vector<std::int64_t>(20, 1));
  const Matrix big = ints(rows);
  {
    // The guard lives only inside these braces. The same matrix succeeds right after them, which
    // shows that the refusal came from the step limit and not from the matrix.
    budget::Guard guard(Budget{.max_steps = 1000});
    auto refused = eigen::charpoly(big, pool);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<eigen_op_error::Budget>());
  }
  EXPECT_TRUE(eigen::charpoly(big, pool).has_value());
}

// Each eigenvalue's residual in the characteristic polynomial, and the
// multiplicities adding up to n.
void expect_roots(const EigenFixture& f, const Matrix& m, std::size_t distinct) {
  auto values = eigen::eigenvals(m, f.pool);
  ASSERT_TRUE(values.has_value()) << m.display(f.pool);
  // The list holds each distinct eigenvalue once with its multiplicity. The count is checked here
  // and the sum of multiplicities against the matrix size at the end, so a root that is missing or
  // listed twice is caught.
  EXPECT_EQ(values->size(), distinct);
  std::uint64_t total = 0;
  auto cp = eigen::charpoly(m, f.pool);
  for (const auto& [lambda, mult] : *values) {
    total += mult;
    // Each charpoly() call makes a new λ, so the root has to be bound to the λ of this very cp.
    // Working on a copy keeps the fixture's bindings unchanged.
    Bindings at = f.env;
    at[cp->lambda] = f.num(lambda);
    const C r = *eval(f.pool, cp->polynomial, at);
    EXPECT_LT(std::abs(r), 1e-12L) << plain_text(f.pool, lambda);
  }
  EXPECT_EQ(total, m.rows());
}

// Coefficients come lowest first and the leading 1 is implied: {3, 2, 5} means λ³ + 5λ² + 2λ + 3
// and puts -3, -2, -5 in the last column.
Matrix companion(const EigenFixture& f, std::vector<std::int64_t> c) {
  // λ³ + c2 λ² + c1 λ + c0
  return f.ints({{0, 0, -c[0]}, {1, 0, -c[1]}, {0, 1, -c[2]}});
}

TEST_F(EigenFixture, EigenvaluesAreRootsOnEveryRoad) {
  // Cardano with n − r < 0 (λ³ + λ + 1), p = 0 with q of either sign,
  // three real roots (trigonometric form), quadratics, rational roots.
  expect_roots(*this, companion(*this, {1, 1, 0}), 3);
  expect_roots(*this, companion(*this, {-2, 0, 0}), 3);
  expect_roots(*this, companion(*this, {2, 0, 0}), 3);
  // λ³ - 3λ + 1 has discriminant 4·27 - 27 = 81 > 0, hence three distinct real roots.
  expect_roots(*this, companion(*this, {1, -3, 0}), 3);
  // The only cubic here with a λ² term, so the substitution that removes this term has to be
  // undone in the roots.
  expect_roots(*this, companion(*this, {3, 2, 5}), 3);
  expect_roots(*this, ints({{1, 2}, {3, 4}}), 2);
  expect_roots(*this, ints({{0, 2}, {1, 0}}), 2);
  expect_roots(*this, ints({{0, -1}, {1, 0}}), 2);
  // The eigenvalue 2 occurs twice and 5 once: two distinct values whose multiplicities still add
  // up to 3.
  expect_roots(*this, ints({{2, 1, 0}, {0, 2, 0}, {0, 0, 5}}), 2);
  // Symbolic roads: 2×2 and 3×3 formulas.
  expect_roots(*this, exprs({{a, b}, {c, d}}), 2);
  expect_roots(*this, exprs({{a, b, i(0)}, {c, d, i(1)}, {i(0), i(2), x}}), 3);
}

TEST_F(EigenFixture, EigenvalueListsAndRefusals) {
  auto two = eigen::eigenvals(ints({{0, 1}, {1, 0}}), pool);
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ(plain_text(pool, (*two)[0].first), "-1");
  EXPECT_EQ(plain_text(pool, (*two)[1].first), "1");
  auto jordan = eigen::eigenvals(ints({{1, 1}, {0, 1}}), pool);
  ASSERT_TRUE(jordan.has_value());
  // The expected eigenvalue is taken from the result itself, so this line checks that there is a
  // single entry of multiplicity 2, not what its value is.
  EXPECT_EQ(*jordan, (EigenvalueList{{(*jordan)[0].first, 2}}));
  EXPECT_TRUE(eigen::eigenvals(Matrix(0, 0, {}), pool)->empty());

  // λ⁴ − 2 next to a linear factor.
  const Matrix quartic =
      ints({{0, 0, 0, 2, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 7}});
  auto q = eigen::eigenvals(quartic, pool);
  ASSERT_FALSE(q.has_value());
  ASSERT_TRUE(q.error().is<eigen_op_error::IrreducibleDegree>());
  // The reported degree is that of the irreducible factor λ⁴ - 2, not 5, the size of the matrix.
  EXPECT_EQ(q.error().get_if<eigen_op_error::IrreducibleDegree>()->degree, 4u);
  EXPECT_EQ(q.error().code(), "E-EIGEN-004");

  // Symbolic entries: 1×1 has its entry; 4×4 has its own refusal.
  auto one = eigen::eigenvals(exprs({{x}}), pool);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, (EigenvalueList{{x, 1}}));
  // Even this diagonal matrix, whose eigenvalues could be read off, is refused at 4×4 because its
  // entries are symbolic.
  const ExprId z = i(0);
  auto big =
      eigen::eigenvals(exprs({{x, z, z, z}, {z, x, z, z}, {z, z, x, z}, {z, z, z, x}}), pool);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code(), "E-EIGEN-008");
  EXPECT_NE(big.error().message().find("4×4"), std::string::npos);
  // x·I, 2×2 and 3×3: one eigenvalue of full multiplicity.
  auto xi2 = eigen::eigenvals(exprs({{x, z}, {z, x}}), pool);
  ASSERT_TRUE(xi2 && xi2->size() == 1);
  EXPECT_EQ((*xi2)[0].second, 2u);
  EXPECT_LT(std::abs(num((*xi2)[0].first) - C(0.7L)), 1e-15L);
  auto xi3 = eigen::eigenvals(exprs({{x, z, z}, {z, x, z}, {z, z, x}}), pool);
  ASSERT_TRUE(xi3 && xi3->size() == 1);
  EXPECT_EQ((*xi3)[0].second, 3u);
}

TEST_F(EigenFixture, EigenvectorsSatisfyTheirEquation) {
  const std::vector<Matrix> cases = {
      ints({{2, 0}, {0, 3}}),
      ints({{1, 2}, {3, 4}}),
      ints({{0, -1}, {1, 0}}),
      ints({{1, 1}, {0, 1}}),
      ints({{4, 1, 2}, {0, 4, 0}, {1, 0, 3}}),
      exprs({{a, b}, {c, d}}),
      ints({{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}),
  };
  for (const Matrix& m : cases) {
    auto triples = eigen::eigenvects(m, pool);
    ASSERT_TRUE(triples.has_value()) << m.display(pool) << ": " << why(triples.error());
    for (const EigenTriple& t : *triples) {
      ASSERT_FALSE(t.basis.empty());
      EXPECT_LE(t.basis.size(), t.multiplicity);
      for (const Matrix& v : t.basis) {
        const Matrix lhs = mul(m, v);
        const Matrix rhs = Matrix::scalar_mul(v, t.eigenvalue, pool);
        expect_close(lhs, rhs, 1e-10L);
        // A basis vector is never zero.
        long double norm = 0;
        // The zero vector satisfies M·v = λ·v for every λ, so without this check the comparison
        // above would prove nothing.
        for (const C& e : nums(v)) norm += std::abs(e);
        EXPECT_GT(norm, 1e-9L);
      }
    }
  }
}

TEST_F(EigenFixture, DiagonalizationChecksItself) {
  for (const Matrix& m :
       {ints({{2, 0}, {0, 3}}), ints({{1, 2}, {2, 1}}), ints({{0, 1}, {1, 0}}),
        ints({{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}), ints({{2, 1}, {1, 2}}), ints({{0, 2}, {1, 0}})}) {
    auto pd = eigen::diagonalize(m, pool);
    ASSERT_TRUE(pd.has_value()) << m.display(pool) << ": " << why(pd.error());
    // Comparing M·P with P·D avoids inverting P, but P = 0 would pass as well. The determinant
    // check below closes that gap by requiring P to be invertible.
    expect_exactly_equal(mul(m, pd->p), mul(pd->p, pd->d));
    for (std::size_t r = 0; r < m.rows(); ++r)
      for (std::size_t col = 0; col < m.cols(); ++col)
        if (r != col) {
          EXPECT_EQ(pd->d.at(r, col), i(0));
        }
    auto det = Matrix::det(pd->p, pool);
    ASSERT_TRUE(det.has_value());
    EXPECT_EQ(zero_test::is_zero(pool, *det), ZeroVerdict::NonZero);
  }
  // The double eigenvalue 1 has only one independent eigenvector, so no invertible P exists.
  auto defective = eigen::diagonalize(ints({{1, 1}, {0, 1}}), pool);
  ASSERT_FALSE(defective.has_value());
  EXPECT_EQ(defective.error().code(), "E-EIGEN-005");
  // A 0×0 matrix is an error here, although eigenvals() answers it with an empty list and
  // matrix_exp() with an empty matrix.
  auto empty = eigen::diagonalize(Matrix(0, 0, {}), pool);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().code(), "E-EIGEN-006");
  EXPECT_EQ(report_with_zero_test(empty.error()).code, "E-EIGEN-006") << "no zero test to name";
}

TEST_F(EigenFixture, JordanFormSatisfiesItsIdentity) {
  // S·J·S⁻¹ with a unimodular S hides the block structure.
  const Matrix s = ints({{1, 2, 0, 1}, {0, 1, 1, 0}, {1, 0, 1, 3}, {0, 0, 1, 1}});
  // Blocks of size 2 and 1 for the eigenvalue 3 and one of size 1 for -1. The list expected for
  // hidden, {1, 2, 1}, follows the order in which jordan_form() lays out its blocks, not the order
  // used here.
  const Matrix j0 = ints({{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, -1}});
  const Matrix hidden = Matrix::simplify(mul(mul(s, j0), *Matrix::inverse(s, pool)), pool);
  struct Case {
    Matrix m;
    std::vector<std::size_t> blocks;  // sizes along the diagonal
  };
  const std::vector<Case> cases = {
      {ints({{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}), {3}},
      {ints({{4, 1, 0}, {0, 4, 0}, {0, 0, 4}}), {2, 1}},
      {ints({{1, 1}, {0, 1}}), {2}},
      {ints({{7}}), {1}},
      {ints({{5, 0}, {0, 5}}), {1, 1}},
      {hidden, {1, 2, 1}},
      {ints({{1, 2}, {3, 4}}), {1, 1}},
  };
  for (const Case& k : cases) {
    auto pj = eigen::jordan_form(k.m, pool);
    ASSERT_TRUE(pj.has_value()) << k.m.display(pool) << ": " << why(pj.error());
    expect_exactly_equal(mul(k.m, pj->p), mul(pj->p, pj->d));
    auto det = Matrix::det(pj->p, pool);
    ASSERT_TRUE(det.has_value());
    EXPECT_EQ(zero_test::is_zero(pool, *det), ZeroVerdict::NonZero);
    // Block sizes read off J's superdiagonal.
    std::vector<std::size_t> sizes{1};
    // A 1 above the diagonal extends the current block and anything else starts a new one.
    // Superdiagonal 1, 0 turns {1} into {2} and then {2, 1}. For a 1×1 matrix the loop does not
    // run and the single block stays.
    for (std::size_t r = 0; r + 1 < k.m.rows(); ++r) {
      if (pj->d.at(r, r + 1) == i(1))
        ++sizes.back();
      else
        sizes.push_back(1);
    }
    EXPECT_EQ(sizes, k.blocks) << k.m.display(pool);
  }
  EXPECT_EQ(eigen::jordan_form(ints({{1, 2}}), pool).error().code(), "E-LINALG-001");
}

TEST_F(EigenFixture, MinimalPolynomialAnnihilatesAndDivides) {
  struct Case {
    Matrix m;
    std::int64_t degree;
  };
  const ExprId half = pool.rational(1, 2);
  // The order matters: after the loop cases[6], the matrix diag(1/2, 1/2), is picked by position.
  // The degrees are the sums of the largest Jordan block sizes per eigenvalue, so the 4×4 case has
  // degree 2 + 1 = 3.
  const std::vector<Case> cases = {
      {ints({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), 1},
      {ints({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 1},
      {ints({{2, 0}, {0, 3}}), 2},
      {ints({{3, 1}, {0, 3}}), 2},
      {ints({{4, 1, 0}, {0, 4, 0}, {0, 0, 4}}), 2},
      {ints({{2, 1, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 5}}), 3},
      {exprs({{half, i(0)}, {i(0), half}}), 1},
      {companion(*this, {1, 1, 0}), 3},
  };
  for (const Case& k : cases) {
    auto mp = eigen::minimal_polynomial(k.m, pool);
    ASSERT_TRUE(mp.has_value()) << k.m.display(pool);
    auto cp = eigen::charpoly(k.m, pool);
    // The minimal polynomial is in a λ of its own; read it back in that λ.
    ExprId var = 0;
    for (ExprId s : {cp->lambda}) var = s;
    std::vector<ExprId> syms;
    std::vector<ExprId> stack{*mp};
    // Walks the whole expression with an explicit stack to find λ by its name prefix, since
    // minimal_polynomial() returns no handle to it. Repeated occurrences are collected more than
    // once, which is harmless because only the first is used.
    while (!stack.empty()) {
      const ExprId e = stack.back();
      stack.pop_back();
      if (const auto sv = pool.symbol_view(e); sv && sv->name.starts_with("__eigen_lambda_"))
        syms.push_back(e);
      for (ExprId ch : pool.children(e)) stack.push_back(ch);
    }
    ASSERT_FALSE(syms.empty());
    const ExprId mu = syms[0];
    auto minp = UniPoly::from_symbolic_rational(*mp, mu, pool);
    ASSERT_TRUE(minp.has_value());
    EXPECT_EQ(minp->degree(), k.degree) << plain_text(pool, *mp);
    // Division needs both polynomials in one variable, so the λ of the characteristic polynomial
    // is first replaced by that of the minimal one.
    auto charp =
        UniPoly::from_symbolic_rational(pool.substitute(cp->polynomial, {{var, mu}}), mu, pool);
    ASSERT_TRUE(charp.has_value());
    EXPECT_TRUE(UniPoly::exact_div(*charp, *minp).has_value()) << plain_text(pool, *mp);
    // c(M) = 0 by Horner over the matrix, checked exactly.
    const auto coeffs = minp->coefficients();
    Matrix acc = Matrix::zeros(k.m.rows(), k.m.rows(), pool);
    // The unsigned index is tested before it is decremented, so t runs from the leading
    // coefficient down to 0 without wrapping. For M = [[3, 1], [0, 3]] and λ² - 6λ + 9, acc
    // becomes I, then M - 6I, then M² - 6M + 9I = 0.
    for (std::size_t t = coeffs.size(); t-- > 0;) {
      acc = *Matrix::add(
          mul(acc, k.m),
          Matrix::scalar_mul(Matrix::identity(k.m.rows(), pool), pool.integer_big(coeffs[t]), pool),
          pool);
    }
    expect_exactly_equal(acc, Matrix::zeros(k.m.rows(), k.m.rows(), pool));
  }
  // diag(1/2, 1/2): integer coefficients, root 1/2, so the leading one is ±2.
  auto half_mp = eigen::minimal_polynomial(cases[6].m, pool);
  EXPECT_NE(plain_text(pool, *half_mp).find('2'), std::string::npos);
  EXPECT_EQ(eigen::minimal_polynomial(ints({{1, 2}}), pool).error().code(), "E-LINALG-001");
  EXPECT_EQ(eigen::minimal_polynomial(exprs({{x, i(1)}, {i(0), x}}), pool).error().code(),
            "E-LINALG-004");
}

TEST_F(EigenFixture, QrReproducesTheMatrix) {
  const std::vector<Matrix> cases = {
      ints({{3}, {4}}),
      ints({{1, 2}, {3, 4}}),
      ints({{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}),
      ints({{1, 2, 0}, {0, 1, 1}, {1, 0, 2}, {2, 1, 1}}),
      exprs({{a, b}, {c, d}}),
  };
  for (const Matrix& m : cases) {
    auto f = eigen::qr(m, pool);
    ASSERT_TRUE(f.has_value()) << m.display(pool);
    // The factorisation is the reduced one: Q has the shape of the matrix and R is square in the
    // number of columns, so a 4×3 input gives a 4×3 Q and a 3×3 R.
    EXPECT_EQ(f->q.rows(), m.rows());
    EXPECT_EQ(f->q.cols(), m.cols());
    EXPECT_EQ(f->r.rows(), m.cols());
    expect_close(mul(f->q, f->r), m);
    // This holds only when the columns are independent, so the dependent matrix is kept out of the
    // loop and tested separately below.
    expect_close(mul(f->q.transpose(), f->q), Matrix::identity(m.cols(), pool));
    for (std::size_t r = 0; r < f->r.rows(); ++r)
      for (std::size_t col = 0; col < r; ++col) EXPECT_EQ(f->r.at(r, col), i(0));
  }
  // A dependent column: a zero column of Q and a zero on R's diagonal.
  auto dep = eigen::qr(ints({{3, 6}, {4, 8}}), pool);
  ASSERT_TRUE(dep.has_value());
  // The second column is twice the first, so nothing remains of it after projection. QᵀQ is then
  // not the identity, and only the product Q·R is compared.
  EXPECT_EQ(dep->r.at(1, 1), i(0));
  EXPECT_EQ(dep->q.at(0, 1), i(0));
  EXPECT_EQ(dep->q.at(1, 1), i(0));
  expect_close(mul(dep->q, dep->r), ints({{3, 6}, {4, 8}}));

  auto no_cols = eigen::qr(Matrix(2, 0, {}), pool);
  ASSERT_TRUE(no_cols.has_value());
  EXPECT_EQ(no_cols->q.rows(), 2u);
  EXPECT_EQ(no_cols->r.rows(), 0u);
  auto no_rows = eigen::qr(Matrix(0, 3, {}), pool);
  ASSERT_FALSE(no_rows.has_value());
  EXPECT_EQ(no_rows.error().code(), "E-LINALG-002");
}

TEST_F(EigenFixture, MatrixExponentialAgainstClosedForms) {
  const long double e = std::numbers::e_v<long double>;
  // The expected values are listed row by row, the order in which they are compared with
  // entries().
  auto close_to = [&](const Matrix& m, std::vector<long double> want) {
    auto ex = eigen::matrix_exp(m, pool);
    ASSERT_TRUE(ex.has_value()) << m.display(pool);
    const auto got = nums(*ex);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_LT(std::abs(got[k] - C(want[k])), 1e-12L * (1 + std::abs(want[k])))
          << m.display(pool) << " entry " << k;
  };
  // Nilpotent: the series stops, exp(N) = I + N + N²/2.
  close_to(ints({{0, 1}, {0, 0}}), {1, 1, 0, 1});
  // N² has the single nonzero entry 1·2 = 2 in the corner, so the corner of the exponential is 3 +
  // 2/2 = 4.
  close_to(ints({{0, 1, 3}, {0, 0, 2}, {0, 0, 0}}), {1, 1, 4, 0, 1, 2, 0, 0, 1});
  // Diagonalisable: eigenvalues −1 and 3.
  const long double p = (std::pow(e, 3) + 1 / e) / 2, m = (std::pow(e, 3) - 1 / e) / 2;
  // The eigenvectors (1, 1) for 3 and (1, -1) for -1 make each diagonal entry half the sum of e³
  // and 1/e, and each off-diagonal entry half their difference.
  close_to(ints({{1, 2}, {2, 1}}), {p, m, m, p});
  // One Jordan block of size 3.
  const long double e2 = e * e;
  // With M = 2I + N the exponential is e²·(I + N + N²/2), which puts e²/2 in the corner.
  close_to(ints({{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}), {e2, e2, e2 / 2, 0, e2, e2, 0, 0, e2});
  // A rotation generator: exp = [[cos 1, −sin 1], [sin 1, cos 1]].
  close_to(ints({{0, -1}, {1, 0}}),
           {std::cos(1.0L), -std::sin(1.0L), std::sin(1.0L), std::cos(1.0L)});
  // Diagonal with symbols: entry by entry.
  auto diag = eigen::matrix_exp(exprs({{a, i(0)}, {i(0), b}}), pool);
  ASSERT_TRUE(diag.has_value());
  EXPECT_EQ(diag->at(0, 0), simplify::simplify(pool.func("exp", {a}), pool).value);
  EXPECT_EQ(diag->at(0, 1), i(0));
  EXPECT_EQ(eigen::matrix_exp(ints({{1, 2, 3}, {4, 5, 6}}), pool).error().code(), "E-LINALG-001");
  auto empty = eigen::matrix_exp(Matrix(0, 0, {}), pool);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->rows(), 0u);
}

TEST_F(EigenFixture, PolynomialReadingOfTheCubicRoad) {
  // 2λ³ + a·λ + λ·b + 5
  const ExprId l = pool.symbol("l", Domain::Complex);
  const ExprId p =
      pool.add({pool.mul({i(2), pool.pow(l, i(3))}), pool.mul({a, l}), pool.mul({l, b}), i(5)});
  EXPECT_EQ(eigen::degree_in(p, l, pool), 3u);
  // A cubic needs four slots, index k holding the coefficient of λ^k.
  std::vector<ExprId> c(4, i(0));
  ASSERT_TRUE(eigen::collect_coefficients(p, l, c, pool));
  EXPECT_EQ(simplify::simplify(c[3], pool).value, i(2));
  EXPECT_EQ(c[0], i(5));
  EXPECT_EQ(c[2], i(0));
  // Two separate terms feed this slot, with λ as the right factor in one and the left in the
  // other: a + b = 1.3 - 0.4 = 0.9.
  EXPECT_LT(std::abs(num(c[1]) - C(1.3L - 0.4L)), 1e-15L);
  // Too short a list, and a non-polynomial form.
  std::vector<ExprId> short_list(2, i(0));
  // Two slots reach only degree 1, so the cubic term has no place and the call reports failure.
  EXPECT_FALSE(eigen::collect_coefficients(p, l, short_list, pool));
  EXPECT_FALSE(eigen::degree_in(pool.func("sin", {l}), l, pool).has_value());
  EXPECT_FALSE(eigen::degree_in(pool.pow(l, i(-1)), l, pool).has_value());
  // Being free of λ does not require a polynomial: sin(a) counts as a constant with respect to λ,
  // while sin(λ) has no degree in it.
  EXPECT_TRUE(eigen::free_of(pool.func("sin", {a}), l, pool));
}

TEST_F(EigenFixture, UnitSquaresFoldOutsideFunctionArguments) {
  const ExprId iu = pool.func("sqrt", {i(-1)});
  const ExprId sq = pool.pow(iu, i(2));
  EXPECT_EQ(eigen::fold_unit_squares(pool.add({sq, x}), pool), pool.add({i(-1), x}));
  const ExprId inside = pool.func("sin", {sq});
  // Equality of ids means the argument of sin was left exactly as built, even though it equals -1.
  EXPECT_EQ(eigen::fold_unit_squares(inside, pool), inside);
  EXPECT_EQ(eigen::canonical_form(pool.add({sq, i(1)}), pool), i(0));
  // Any square root: (sqrt 2)·(sqrt 2)·x − 2x is zero, (sqrt 2)³ is 2·sqrt 2.
  const ExprId s2 = pool.func("sqrt", {i(2)});
  // The product of the two roots folds to 2, leaving 2x - 2x. The result must be the integer node
  // 0 itself, since ids are compared and not values.
  EXPECT_EQ(eigen::canonical_form(pool.add({pool.mul({s2, s2, x}), pool.mul({i(-2), x})}), pool),
            i(0));
  EXPECT_EQ(eigen::canonical_form(pool.add({pool.pow(s2, i(3)), pool.mul({i(-2), s2})}), pool),
            i(0));
}

}  // namespace
}  // namespace vortanix
