/*
 * Pins what callers see of an error: its code, its message, its remediation and the exception
 * class it raises. The first tests build one error per case, turn it into a report and compare it
 * with literal text through check(). The table tests then walk the list from all_families(), where
 * each family brings the rows of its trait, the number of its variants and a sample report for
 * each, and compare these with one another. That list depends on order: samples must stand in
 * variant order, and a variant that passes on another family's error must be paired with that
 * error's own report. Variant counts are read from the types or found by probing wherever the type
 * allows it, so a new variant without a sample fails the count.
 */
#include "core/kernel/errors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>

#include "core/budget/budget.hpp"
#include "core/diffalg/diffalg_error.hpp"
#include "core/eval/eval_error.hpp"
#include "core/flint/flint_error.hpp"
#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/qzeil/qzeil_error.hpp"
#include "core/ideal/ideal_error.hpp"
#include "core/integrate/integrate_error.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"
#include "core/lattice/lattice_error.hpp"
#include "core/logic/logic_error.hpp"
#include "core/matrix/matrix_error.hpp"
#include "core/modular/modular_error.hpp"
#include "core/ode/ode_error.hpp"
#include "core/poly/groebner/groebner_error.hpp"
#include "core/poly/poly_error.hpp"
#include "core/primitive/primitive_error.hpp"
#include "core/real/real_error.hpp"
#include "core/solver/solver_error.hpp"
#include "core/sum/sum_error.hpp"
#include "core/validated/validated_error.hpp"

namespace vortanix {
namespace {

// One expected report. The remediation is pinned only as present or absent; its text is compared
// with the tables further down, where a wrong one would show.
struct Case {
  ErrorReport got;
  std::string code;
  std::string message;
  bool has_remediation;
};

// Uses EXPECT throughout, so one wrong row does not hide those after it, and the trace names the
// failing row by its expected message. A message must also stay on one line.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.got.code, c.code);
    EXPECT_EQ(c.got.message, c.message);
    EXPECT_EQ(c.got.remediation.has_value(), c.has_remediation);
    EXPECT_EQ(c.got.message.find('\n'), std::string::npos);
  }
}

// A sample shared by several wrappers. Reported alone it is E-POLY-007 without remediation; what a
// wrapper makes of it differs by family, as the cases below show. The qualified name keeps it
// apart from the variant of the same name in apart_error.
PolyExprError zero_denominator() { return poly_expr_error::ZeroDenominator{}; }

TEST(ErrorMessages, MatrixFamilies) {
  using namespace matrix_op_error;
  // The flag of ZeroTestError picks between two codes of different series: true means a
  // determinant and gives E-MAT-004, false means an entry and gives E-LINALG-010. The undecided
  // expression is quoted in the message either way.
  check({
      {make_report(ZeroTestError("x - y", true)), "E-MAT-004",
       "cannot decide whether the determinant `x - y` is zero; refusing to report an inverse that "
       "assumes it is not",
       true},
      {make_report(ZeroTestError("sqrt(2)^2 - 2", false)), "E-LINALG-010",
       "cannot decide whether the entry `sqrt(2)^2 - 2` is zero; refusing rather than report a "
       "rank, a factorisation or a minimal polynomial that silently assumes an answer",
       true},
      // the text goes in unchanged and unquoted
      {make_report(MatrixOpError(DimensionMismatch{"2x3 \"vs\" 4x5"})), "E-MAT-001",
       "dimension mismatch: 2x3 \"vs\" 4x5", true},
      {make_report(MatrixOpError(NotSquare{})), "E-MAT-002", "matrix is not square", true},
      {make_report(MatrixOpError(SingularMatrix{})), "E-MAT-003",
       "matrix is singular, or its determinant could not be proven non-zero", true},
  });
  // CharPoly and Factorization put the inner message behind a prefix but report a code of their
  // own. The remediation is their own too: E-EIGEN-003 has none, although the same factorisation
  // error reported alone, as E-POLY-010, has one.
  check({
      {make_report(EigenOpError(eigen_op_error::NotSquare{})), "E-EIGEN-001",
       "eigen decomposition requires a square matrix", true},
      {make_report(EigenOpError(eigen_op_error::CharPoly{poly_expr_error::UnexpectedSymbol{"t"}})),
       "E-EIGEN-002",
       "characteristic polynomial: unexpected free symbol 't' in polynomial expression", true},
      {make_report(EigenOpError(eigen_op_error::Factorization{FlintFactorError::Tag::Internal})),
       "E-EIGEN-003", "factorization failed: polynomial factorization failed internally (FLINT)",
       false},
      {make_report(EigenOpError(eigen_op_error::IrreducibleDegree{17})), "E-EIGEN-004",
       "characteristic polynomial has an irreducible factor of degree 17; closed-form eigenvalues "
       "are only available up to degree 3",
       true},
      {make_report(EigenOpError(eigen_op_error::NotDiagonalizable{})), "E-EIGEN-005",
       "matrix is not diagonalizable over the computed eigenbasis", true},
      {make_report(EigenOpError(eigen_op_error::Eigenvectors{})), "E-EIGEN-006",
       "could not compute eigenvectors (nullspace) for this coefficient field", true},
      {make_report(EigenOpError(eigen_op_error::SingularEigenbasis{})), "E-EIGEN-007",
       "eigenvector matrix is singular — no diagonal decomposition", true},
  });
  using namespace lin_alg_error;
  // NotSquare, CharPoly and Factorization are written with their namespace because eigen_op_error
  // or matrix_op_error has variants of the same name. With both using directives in force, a bare
  // NotSquare would be ambiguous.
  check({
      {make_report(LinAlgError(lin_alg_error::NotSquare{})), "E-LINALG-001",
       "operation requires a square matrix", true},
      {make_report(LinAlgError(Nullspace{})), "E-LINALG-002", "could not compute nullspace basis",
       true},
      {make_report(LinAlgError(NotPositiveDefinite{})), "E-LINALG-003",
       "matrix is not symmetric positive definite", true},
      {make_report(LinAlgError(lin_alg_error::CharPoly{zero_denominator()})), "E-LINALG-004",
       "characteristic polynomial: denominator is zero", true},
      {make_report(
           LinAlgError(lin_alg_error::Factorization{FlintFactorError::Tag::ZeroPolynomial})),
       "E-LINALG-005", "factorization failed: cannot factor the zero polynomial", false},
      {make_report(LinAlgError(MinpolyDegree{5})), "E-LINALG-006",
       "irreducible factor of degree 5 in minimal polynomial", true},
      {make_report(LinAlgError(OutsideField{})), "E-LINALG-007",
       "matrix entries lie outside the field this routine can work over: a Smith-based "
       "decomposition needs rational constants, and elimination needs entries whose vanishing it "
       "can decide",
       true},
      {make_report(LinAlgError(SingularSimilarity{})), "E-LINALG-008",
       "similarity transform matrix is singular", true},
      {make_report(LinAlgError(NotRationalEntry{})), "E-LINALG-009",
       "matrix entry is not a rational constant", true},
  });
}

TEST(ErrorMessages, MatrixDebugForm) {
  using namespace matrix_op_error;
  // A variant without fields prints its bare name.
  EXPECT_EQ(MatrixOpError(NotSquare{}).debug(), "NotSquare");
  EXPECT_EQ(MatrixOpError(SingularMatrix{}).debug(), "SingularMatrix");
  // With a field the form is name, braces and the field as a quoted string with escapes. The input
  // holds two quotes, one backslash and a line break, and each comes out as a two-character
  // escape. The message of the same variant, by contrast, takes its text in unchanged.
  EXPECT_EQ(MatrixOpError(DimensionMismatch{"row 2: \"a\\b\"\n"}).debug(),
            "DimensionMismatch { msg: \"row 2: \\\"a\\\\b\\\"\\n\" }");
}

TEST(ErrorMessages, LatticeProductsApart) {
  using namespace lattice_op_error;
  using namespace product_op_error;
  // These texts hold characters outside ASCII, such as δ, ¼ and ℤ, and are compared byte by byte,
  // so this source and the one that defines the messages must use the same encoding.
  check({
      {make_report(LatticeOpError(NoRows{})), "E-LAT-001", "LLL expects at least one basis row",
       true},
      // row index, then its length, then the expected dimension
      {make_report(LatticeOpError(RowLength{3, 4, 5})), "E-LAT-002",
       "row 3 has length 4; expected ambient dimension 5", true},
      {make_report(LatticeOpError(BadDelta{})), "E-LAT-003",
       "LLL Lovász factor δ must lie strictly between ¼ and 1", true},
      {make_report(LatticeOpError(SwapLimit{100000})), "E-LAT-004",
       "LLL reduction aborted after 100000 swaps (degenerate span or oversized basis)", true},
      {make_report(ProductOpError(UnsupportedShape{"sin(k)"})), "E-PROD-001",
       "product: unsupported term shape: sin(k)", true},
      {make_report(ProductOpError(FactorisationFailed{})), "E-PROD-002",
       "product: polynomial factorisation failed", true},
      {make_report(ProductOpError(NonLinearFactor{})), "E-PROD-003",
       "product: term has a non-linear irreducible factor over ℤ", true},
      {make_report(ProductOpError(product_op_error::BoundSubstitution{"n+1"})), "E-PROD-004",
       "product: bound substitution: n+1", true},
  });
  // one remediation shared by all four product rows
  auto rows = ErrorTraits<ProductOpError>::rows();
  // Comparing every row with the first one and then pinning the first one's text below fixes the
  // remediation of the whole table.
  for (const auto& r : rows) EXPECT_EQ(r.remediation, rows[0].remediation);
  EXPECT_EQ(rows[0].remediation,
            "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible "
            "quadratics in k");

  // From here to the end of the test only message() is checked. These families do not appear in
  // all_families() either, so a change to their texts is caught here and not by the table tests.
  EXPECT_EQ(ApartError(apart_error::NotRational{}).message(),
            "apart: input is not a rational function of the variable");
  EXPECT_EQ(ApartError(apart_error::ZeroDenominator{}).message(), "apart: zero denominator");
  EXPECT_EQ(ApartError(apart_error::FactorizationFailed{}).message(),
            "apart: denominator factorization failed");
  EXPECT_EQ(RosenfeldGroebnerError(rosenfeld_groebner_error::Differentiation{"f"}).message(),
            "differentiation error: f");
  EXPECT_EQ(RosenfeldGroebnerError(rosenfeld_groebner_error::NotPolynomial{"exp(u)"}).message(),
            "not a polynomial: exp(u)");
  EXPECT_EQ(RosenfeldGroebnerError(rosenfeld_groebner_error::EmptySystem{}).message(),
            "empty equation system");
  // The argument is the order that was met; the maximum of 2 is part of the text.
  EXPECT_EQ(RecurrenceSolveError(recurrence_solve_error::OrderUnsupported{3}).message(),
            "recurrence order 3 is not supported (max 2)");
  // The expected count comes first and the given one second; swapped, the message would read as
  // one expected and two given.
  EXPECT_EQ(RecurrenceSolveError(recurrence_solve_error::InitialCount{2, 1}).message(),
            "expected 2 initial value(s), got 1");
  // The text is the whole message: no prefix and nothing appended.
  EXPECT_EQ(MessageError{"exactly this"}.message(), "exactly this");
}

TEST(ErrorMessages, SolvingAndDecisionProcedures) {
  using namespace homotopy_op_error;
  using namespace cad_op_error;
  // Kept in a variable because it is reported twice below, once alone and once inside the homotopy
  // error, and both reports must come out alike.
  PolySystemError not_poly = poly_system_error::NotPolynomial{"sin(x)"};
  // Two ways of wrapping meet in this list. Homotopy's System and CAD's Poly, Diff, Resultant and
  // RealRoot hand on the inner code and message untouched, and only CAD's own text variant gets
  // the CAD prefix. They can stack: the resultant's NotPolynomial adds its prefix to the
  // polynomial error and keeps E-RES-001, and the CAD layer around it adds nothing more. In
  // TriangularRefusal{3, 2} the generators come first and the chain length second.
  check({
      {make_report(not_poly), "E-SOLVE-001", "not a polynomial: sin(x)", true},
      {make_report(PolySystemError(poly_system_error::DegreeUnsupported{5})), "E-SOLVE-002",
       "back-substitution requires solving a degree-5 univariate polynomial (only degree ≤ 2 is "
       "currently supported)",
       true},
      {make_report(PolySystemError(poly_system_error::NotSquareSystem{})), "E-SOLVE-003",
       "number of equations must equal number of variables for zero-dimensional solving", true},
      {make_report(PolySystemError(poly_system_error::TriangularRefusal{3, 2})), "E-SOLVE-004",
       "triangularize: the 3 lex basis generators do not extract to a triangular set — the "
       "2-polynomial chain does not generate an ideal containing them, so it cuts out a larger "
       "variety than the input system; refusing rather than returning an under-determined chain",
       true},
      {make_report(PolySystemError(poly_system_error::Declined{"substitution check: r"})),
       "E-SOLVE-005", "solve declined: substitution check: r", true},
      // the wrapped system error passes through with no prefix and keeps its code
      {make_report(HomotopyOpError(System{not_poly})), "E-SOLVE-001", "not a polynomial: sin(x)",
       true},
      {make_report(HomotopyOpError(PathBudgetExceeded{4096})), "E-HOMOTOPY-002",
       "Bézout path budget 4096 exceeds max_bezout_paths — pass a larger max_bezout_paths to "
       "solve_numerical",
       true},
      {make_report(HomotopyOpError(SingularJacobian{})), "E-HOMOTOPY-003", "singular Jacobian",
       true},
      {make_report(HomotopyOpError(TrackerFailed{"t=0.5"})), "E-HOMOTOPY-004",
       "path tracker failed: t=0.5", true},
      {make_report(CadOpError(Poly{zero_denominator()})), "E-POLY-007", "denominator is zero",
       false},
      {make_report(CadOpError(Diff{diff_op_error::UnknownFunction{"f"}})), "E-DIFF-001",
       "cannot differentiate 'f': no derivative rule for it at these arguments", true},
      // no "CAD: " prefix on a wrapped error
      {make_report(CadOpError(Resultant{resultant_op_error::FlintFailed{}})), "E-RES-003",
       "FLINT resultant computation failed (E-RES-003)", false},
      {make_report(CadOpError(Resultant{resultant_op_error::NotPolynomial{zero_denominator()}})),
       "E-RES-001", "not a polynomial: denominator is zero", true},
      {make_report(CadOpError(RealRoot{real_root_op_error::ZeroPolynomial{}})), "E-ROOT-002",
       "zero polynomial has infinitely many roots (E-ROOT-002)", true},
      {make_report(CadOpError(Logic{LogicError{"unsupported connective"}})), "E-LOGIC-001",
       "unsupported connective", false},
      {make_report(CadOpError(Cad{"three quantifiers"})), "E-CAD-001", "CAD: three quantifiers",
       true},
  });
}

TEST(ErrorMessages, PolynomialAndIntegerFamilies) {
  using namespace poly_expr_error;
  // Where a polynomial or interpolation error is wrapped here, the outer code stays and the inner
  // message follows a prefix: E-INTERP-011 ends with the full text of the invalid-prime error. In
  // PrimeTooSmall{7, 5, 10} the fields are the prime, the term bound T and the required 2·T = 10.
  // The number-theory texts for bad input are handed through without a prefix. A zero denominator
  // is the one case of this list that has no remediation.
  check({
      {make_report(PolyExprError(UnexpectedSymbol{"y"})), "E-POLY-001",
       "unexpected free symbol 'y' in polynomial expression", true},
      {make_report(PolyExprError(NonIntegerCoefficient{})), "E-POLY-002",
       "non-integer coefficient (rational or float) in polynomial", true},
      {make_report(PolyExprError(NegativeExponent{})), "E-POLY-003",
       "negative exponent yields a rational function, not a polynomial", true},
      {make_report(PolyExprError(ExponentTooLarge{})), "E-POLY-004", "exponent exceeds 2^32 - 1",
       true},
      {make_report(PolyExprError(NonConstantExponent{})), "E-POLY-005",
       "exponent is not a constant integer", true},
      {make_report(PolyExprError(poly_expr_error::UnsupportedFunction{"sin"})), "E-POLY-006",
       "function 'sin' cannot appear in a polynomial", true},
      {make_report(zero_denominator()), "E-POLY-007", "denominator is zero", false},
      {make_report(FlintFactorError(FlintFactorError::Tag::ZeroPolynomial)), "E-POLY-008",
       "cannot factor the zero polynomial", true},
      {make_report(FlintFactorError(FlintFactorError::Tag::ModulusTooSmall)), "E-POLY-009",
       "modulus must be at least 2", true},
      {make_report(FlintFactorError(FlintFactorError::Tag::Internal)), "E-POLY-010",
       "polynomial factorization failed internally (FLINT)", true},
      {make_report(RealRootOpError(real_root_op_error::NotPolynomial{UnexpectedSymbol{"z"}})),
       "E-ROOT-001", "not a polynomial: unexpected free symbol 'z' in polynomial expression", true},
      {make_report(ModularOpError(modular_op_error::InvalidModulus{12})), "E-MOD-001",
       "invalid modulus 12: must be prime ≥ 2", true},
      {make_report(ModularOpError(modular_op_error::Incompatible{})), "E-MOD-002",
       "polynomials have incompatible variable lists or moduli", true},
      {make_report(ModularOpError(modular_op_error::NoImages{})), "E-MOD-003",
       "CRT lifting requires at least one modular image", true},
      {make_report(ModularOpError(modular_op_error::ReconstructionFailed{})), "E-MOD-004",
       "rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)", true},
      {make_report(
           NumberTheoryOpError(number_theory_op_error::InvalidInteger{"cannot parse '1 2'"})),
       "E-NT-001", "cannot parse '1 2'", true},
      {make_report(NumberTheoryOpError(number_theory_op_error::OutOfDomain{"n must be positive"})),
       "E-NT-002", "n must be positive", true},
      {make_report(NumberTheoryOpError(number_theory_op_error::NoSolution{})), "E-NT-003",
       "no discrete logarithm or modular root exists", true},
      {make_report(NumberTheoryOpError(number_theory_op_error::NeedsPrime{})), "E-NT-004",
       "operation requires a prime modulus", true},
      {make_report(NumberTheoryOpError(number_theory_op_error::RootUnsupported{})), "E-NT-005",
       "nth root modulo p requires k=2 or gcd(k,p−1)=1", true},
      {make_report(SparseInterpOpError(sparse_interp_op_error::InvalidPrime{4})), "E-INTERP-001",
       "invalid prime 4: must be a prime ≥ 3", true},
      {make_report(SparseInterpOpError(sparse_interp_op_error::PrimeTooSmall{7, 5, 10})),
       "E-INTERP-002", "prime 7 is too small for term_bound 5: need prime > 2·T = 10", true},
      {make_report(SparseInterpOpError(sparse_interp_op_error::RootsNotFound{})), "E-INTERP-003",
       "could not find the expected number of roots in F_p; the prime may be too small or the "
       "oracle is inconsistent",
       true},
      {make_report(SparseInterpOpError(sparse_interp_op_error::SingularVandermonde{})),
       "E-INTERP-004", "Vandermonde system is singular; try a different seed or a larger prime",
       true},
      {make_report(SparseGcdOpError(sparse_gcd_op_error::IncompatibleVariables{})), "E-INTERP-010",
       "polynomials have incompatible variable lists", true},
      {make_report(SparseGcdOpError(
           sparse_gcd_op_error::Interpolation{sparse_interp_op_error::InvalidPrime{9}})),
       "E-INTERP-011", "interpolation step failed: invalid prime 9: must be a prime ≥ 3", true},
      {make_report(SparseGcdOpError(sparse_gcd_op_error::CrtFailed{"no primes"})), "E-INTERP-012",
       "CRT lifting failed: no primes", true},
  });
}

TEST(ErrorMessages, DifferentiationIntegrationSums) {
  using namespace integrate_error;
  // Forward mode has refusals of its own, with codes and a prefix separate from those of diff for
  // the same two causes, an unknown function and an exponent that is not rational. Diff's
  // unknown-function text is pinned among the CAD cases above, where it passes through unchanged.
  check({
      {make_report(DiffOpError(diff_op_error::NonIntegerExponent{})), "E-DIFF-002",
       "cannot differentiate a power whose exponent is not a rational number", true},
      {make_report(DiffOpError(diff_op_error::ForwardUnknownFunction{"g"})), "E-DIFF-003",
       "diff_forward: no forward-mode rule for 'g'", true},
      {make_report(DiffOpError(diff_op_error::ForwardNonIntegerExponent{})), "E-DIFF-004",
       "diff_forward: exponent is not a rational number", true},
      {make_report(IntegrateError(NotImplemented{"Ei(x)"})), "E-INT-001",
       "integrate: not implemented: Ei(x)", true},
      {make_report(IntegrateError(DivisionByZero{})), "E-INT-002", "integrate: division by zero",
       false},
      {make_report(IntegrateError(AlgebraicExtension{3})), "E-INT-003",
       "integrate: algebraic extension of degree 3 is not supported (v1.1 supports only degree-2 / "
       "sqrt extensions)",
       true},
      {make_report(IntegrateError(NonElementary{"exp(x^2)"})), "E-INT-004",
       "integrate: no elementary antiderivative exists: exp(x^2)", true},
      {make_report(SumOpError(sum_op_error::NotHypergeometric{"sin(k)"})), "E-SUM-001",
       "sum: not hypergeometric: sin(k)", true},
      {make_report(SumOpError(sum_op_error::NotGosperSummable{})), "E-SUM-002",
       "sum: term is not Gosper-summable", true},
      {make_report(SumOpError(sum_op_error::BoundSubstitution{"n"})), "E-SUM-003",
       "sum: bound substitution: n", true},
  });
}

TEST(ErrorMessages, IntegrationCarriesBudgetMarker) {
  using namespace integrate_error;
  // The limit comes first and the elapsed time second. The second number of each pair counts
  // nanoseconds: 250'000'000 is printed as 250ms.
  BudgetError wall(BudgetError::WallClock{{0, 250'000'000}, {0, 300'000'000}});
  // The integration error has no budget variant; a stop travels as the text of NotImplemented.
  // What budget::error_message returns begins with a marker, and is_budget() recognises the error
  // by it.
  IntegrateError marked = NotImplemented{budget::error_message(wall)};
  EXPECT_TRUE(marked.is_budget());
  ErrorReport r = make_report(marked);
  EXPECT_EQ(r.code, "E-BUDGET-001");
  // The marker is stripped from the message, but the bracketed code behind it stays, after the
  // usual integration prefix.
  EXPECT_EQ(r.message,
            "integrate: [E-BUDGET-001] budget exceeded: wall-clock limit 250ms elapsed "
            "(300ms elapsed)");
  // The advice follows the code: it is that of the wall-clock row in the budget table, not the one
  // for NotImplemented.
  EXPECT_EQ(r.remediation, std::string(ErrorTraits<BudgetError>::rows()[0].remediation));

  // Marker with an unknown continuation: a budget failure by class, but E-INT-001.
  IntegrateError odd = NotImplemented{"[[budget]][E-BUDGET-009] strange"};
  // The class and the code are decided separately. The marker alone makes it a budget failure,
  // while an unknown code after it falls back to the row of NotImplemented. The marker is hidden
  // from the message in this case too.
  EXPECT_TRUE(odd.is_budget());
  r = make_report(odd);
  EXPECT_EQ(r.code, "E-INT-001");
  EXPECT_EQ(r.message, "integrate: [E-BUDGET-009] strange");
  EXPECT_EQ(r.remediation, std::string(ErrorTraits<IntegrateError>::rows()[0].remediation));

  // The marker counts only in NotImplemented and only at the very start of the text. Anywhere else
  // it is ordinary text, so an expression that happens to contain it is not taken for a stop.
  EXPECT_FALSE(IntegrateError(NonElementary{"[[budget]][E-BUDGET-001] x"}).is_budget());
  EXPECT_FALSE(IntegrateError(NotImplemented{"x [[budget]]"}).is_budget());
}

// A stop thrown below an integration step comes back as the marked error,
// with the budget's code and exception; a step that finishes is untouched.
TEST(ErrorMessages, IntegrationReportsAThrownStopAsItsBudgetError) {
  using namespace integrate_error;
  // With one step allowed, the first poll uses it up and the second goes over, which is why the
  // message below reports a limit of 1 and 2 steps taken. The return after the polls is not
  // reached.
  budget::Guard g(Budget{.max_steps = 1});
  auto step = []() -> std::expected<int, IntegrateError> {
    budget::poll();
    budget::poll();
    return 1;
  };
  // The stop leaves the step as a C++ exception. catching_stop turns it into the error value of
  // the step's own result type, so callers deal with one channel only.
  auto r = catching_stop(step);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_budget());
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  EXPECT_EQ(ErrorTraits<IntegrateError>::exception_for(r.error()),
            ExceptionKind::BudgetExceededError);
  EXPECT_EQ(make_report(r.error()).message,
            "integrate: [E-BUDGET-002] budget exceeded: step limit 1 reached (2 steps taken)");

  // An error that the step returns itself is no stop: it must come through with its own code and
  // without a budget marker. This step never polls, so the used-up guard does not touch it.
  auto fails = []() -> std::expected<int, IntegrateError> {
    return std::unexpected(IntegrateError(DivisionByZero{}));
  };
  auto d = catching_stop(fails);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().code(), "E-INT-002");
  // Declared after g in the same scope, this guard is destroyed before it, so the two are undone
  // in reverse order.
  budget::Guard fresh(Budget{});
  EXPECT_EQ(catching_stop([]() -> std::expected<int, IntegrateError> { return 5; }).value(), 5);
}

TEST(ErrorMessages, TextFamilies) {
  using HK = HolonomicOpError::Kind;
  using MK = ModRecurrenceError::Kind;
  using QK = QHolonomicError::Kind;
  using TK = Telescoping2dError::Kind;
  using SK = SosOpError::Kind;
  using EK = EnclosureError::Kind;
  // These errors pair a kind with one free text, and the kind alone decides the code, so the same
  // short text can serve a whole family. Two kinds share a code: InvalidInput of HolonomicOpError
  // and of ModRecurrenceError both give E-HOLO-004 with the same wording. The uniqueness test
  // below allows exactly this code to repeat. The text usually ends the message, but UnboundSymbol
  // sets it in the middle, in backticks.
  check({
      {make_report(HolonomicOpError(HK::NotProper, "t")), "E-HOLO-001",
       "holonomic: not a proper hypergeometric term: t", true},
      {make_report(HolonomicOpError(HK::SearchExhausted, "t")), "E-HOLO-002",
       "holonomic: search exhausted: t", true},
      {make_report(HolonomicOpError(HK::VerificationFailed, "t")), "E-HOLO-003",
       "holonomic: certificate failed exact verification: t", true},
      {make_report(HolonomicOpError(HK::InvalidInput, "t")), "E-HOLO-004",
       "holonomic: invalid input: t", true},
      {make_report(ModRecurrenceError(MK::UnsupportedModulus, "12")), "E-HOLO-006",
       "holonomic: unsupported modulus: 12", true},
      {make_report(ModRecurrenceError(MK::NotPAdic, "i")), "E-HOLO-007",
       "holonomic: not determined p-adically: i", true},
      {make_report(ModRecurrenceError(MK::WorkLimit, "w")), "E-HOLO-008",
       "holonomic: work limit exceeded: w", true},
      {make_report(ModRecurrenceError(MK::InvalidInput, "k")), "E-HOLO-004",
       "holonomic: invalid input: k", true},
      {make_report(QHolonomicError(QK::NotQHypergeometric, "a")), "E-HOLO-020",
       "q-holonomic: not a q-hypergeometric term: a", true},
      {make_report(QHolonomicError(QK::SearchExhausted, "a")), "E-HOLO-021",
       "q-holonomic: search exhausted: a", true},
      {make_report(QHolonomicError(QK::VerificationFailed, "a")), "E-HOLO-022",
       "q-holonomic: certificate failed exact verification: a", true},
      {make_report(QHolonomicError(QK::InvalidInput, "a")), "E-HOLO-023",
       "q-holonomic: invalid input: a", true},
      {make_report(QHolonomicError(QK::Unsupported, "a")), "E-HOLO-024",
       "q-holonomic: unsupported: a", true},
      {make_report(Telescoping2dError(TK::NotProper, "b")), "E-HOLO-040",
       "telescoping2d: not a proper hypergeometric term: b", true},
      {make_report(Telescoping2dError(TK::SearchExhausted, "b")), "E-HOLO-041",
       "telescoping2d: search exhausted: b", true},
      {make_report(Telescoping2dError(TK::InvalidInput, "b")), "E-HOLO-042",
       "telescoping2d: invalid input: b", true},
      {make_report(SosOpError(SK::NotPolynomial, "c")), "E-SOS-001", "sos: not a polynomial: c",
       true},
      {make_report(SosOpError(SK::NoCertificate, "c")), "E-SOS-002", "sos: no certificate found: c",
       true},
      {make_report(SosOpError(SK::Negative, "c")), "E-SOS-003",
       "sos: the target is negative somewhere: c", true},
      {make_report(SosOpError(SK::InvalidInput, "c")), "E-SOS-004", "sos: invalid input: c", true},
      {make_report(SosOpError(SK::VerificationFailed, "c")), "E-SOS-005",
       "sos: certificate failed exact verification: c", true},
      {make_report(EnclosureError(EK::NoTaylorRule, "gamma")), "E-VALIDATED-001",
       "no rigorous Taylor model rule for gamma", true},
      {make_report(EnclosureError(EK::UnboundSymbol, "y")), "E-VALIDATED-002",
       "symbol `y` has no interval in the box", true},
      {make_report(EnclosureError(EK::DomainViolation, "log")), "E-VALIDATED-003",
       "domain violation on the box: log", true},
      {make_report(EnclosureError(EK::NotFinite, "exp")), "E-VALIDATED-004",
       "enclosure is not finite: exp", true},
      {make_report(EnclosureError(EK::InvalidRequest, "lo > hi")), "E-VALIDATED-005",
       "invalid request: lo > hi", true},
  });
}

TEST(ErrorMessages, IdealsGroebnerOdes) {
  using namespace ode_integration_error;
  // Several payloads are bare numbers whose order matters. ShapeMismatch{2, 1, 3, 4} is the
  // expected variables and parameters, then the given ones. ValueCount{2, 1} is expected, then
  // given. InitialLength{3, 2} is the other way round: the length of the vector first, then the
  // number of states. StepCollapsed appears twice under one code: without data it gives the bare
  // sentence, and with a time, a step and an error ratio it adds them in parentheses.
  check({
      {make_report(IdealError(ideal_error::NoGenerators{})), "E-IDEAL-001",
       "ideal generators must be non-empty", true},
      {make_report(IdealError(ideal_error::InconsistentVars{})), "E-IDEAL-002",
       "inconsistent n_vars across generators", true},
      {make_report(IdealError(ideal_error::RecursionDepth{})), "E-IDEAL-003",
       "primary decomposition exceeded recursion depth", true},
      {make_report(IdealError(ideal_error::Other{"something odd"})), "E-IDEAL-004", "something odd",
       true},
      {make_report(ParamGbError(param_gb_error::NoGenerators{})), "E-PARAMGB-001",
       "a parametric Gröbner basis needs at least one generator", true},
      {make_report(ParamGbError(param_gb_error::ShapeMismatch{2, 1, 3, 4})), "E-PARAMGB-002",
       "generator shape mismatch: expected 2 variables and 1 parameters, got 3 and 4", true},
      {make_report(ParamGbError(param_gb_error::ValueCount{2, 1})), "E-PARAMGB-003",
       "specialisation needs one value per parameter: expected 2, got 1", true},
      {make_report(ParamGbError(param_gb_error::Degenerate{3})), "E-PARAMGB-004",
       "parameter point is on the degeneracy locus: 3 of the basis's conditions vanish there, so "
       "this basis does not describe that point",
       true},
      {make_report(OdeBuildError(ode_build_error::CountMismatch{})), "E-ODE-001",
       "variable and RHS count mismatch", true},
      {make_report(OdeBuildError(ode_build_error::NotFirstOrder{})), "E-ODE-002",
       "an ODE has order at least 1; order 0 has no derivative to lower", true},
      {make_report(OdeBuildError(ode_build_error::Differentiation{"f"})), "E-ODE-003",
       "differentiation error: f", true},
      {make_report(OdeBuildError(ode_build_error::BadState{"y", "is listed twice, as states 0 and 1"})),
       "E-ODE-004", "state variable `y` is listed twice, as states 0 and 1", true},
      {make_report(OdeIntegrationError(NoState{})), "E-ODE-020",
       "ODE system has no state variables", false},
      {make_report(OdeIntegrationError(StepCollapsed{})), "E-ODE-021",
       "adaptive step size collapsed below minimum — stiff problem or singularity?", true},
      {make_report(OdeIntegrationError(StepCollapsed{0.5, 1e-12, 2.5})), "E-ODE-021",
       "adaptive step size collapsed below minimum — stiff problem or singularity? (stopped at "
       "t = 0.5: a step of 1e-12 had 2.5 times the allowed error)",
       true},
      {make_report(OdeIntegrationError(MaxSteps{})), "E-ODE-022",
       "maximum step count exceeded before reaching t_end", true},
      {make_report(OdeIntegrationError(NonFinite{"x"})), "E-ODE-023",
       "vector field produced a non-finite value: x", true},
      {make_report(OdeIntegrationError(UnknownSymbol{"q"})), "E-ODE-024",
       "a right-hand side has a symbol that is neither the time nor a state variable: q", true},
      {make_report(OdeIntegrationError(InitialLength{3, 2})), "E-ODE-025",
       "initial condition vector has length 3 but ODE has 2 state variables", true},
      {make_report(OdeIntegrationError(BadInterval{})), "E-ODE-026",
       "t_start must be strictly less than t_end", true},
  });
}

// ---------------------------------------------------------------- table properties

// One sampled variant: its report as make_report gives it (code() and
// remediation() of the type itself), and for a variant that wraps another
// family's error, the wrapped error's own report.
struct Sampled {
  // What the error itself says its variant is; a test compares it with the sample's position in
  // the list.
  std::size_t index;
  ErrorReport report;
  // Empty for a variant that has a row of its own. When set, the variant is left out of the row
  // count and its report must equal this one in full.
  std::optional<ErrorReport> inner;
};

// A family as the property tests see it: its trait's name and rows, the
// variant count read from the type, and one sample per variant.
struct Family {
  std::string_view name;
  // A view, not a copy: the storage behind it must outlive the Family, which is returned by value
  // and passed around.
  std::span<const ErrorRow> rows;
  // Kept apart from the number of samples on purpose. The two are compared later, and that is how
  // a forgotten sample shows.
  std::size_t variants;
  // Position i must hold variant i.
  std::vector<Sampled> samples;
  std::vector<ErrorReport> extra;  // rows reached through a record instead of a variant
};

// How many kinds message() knows: the first kind past them is a fault.
template <class E, class Make>
std::size_t kinds_known_to_message(Make make) {
  // Tries kind values upward from 0, past the last enumerator if need be, and stops at the first
  // that message() rejects. With kinds 0 to 4 the call for 5 throws and the result is 5. A gap in
  // the numbering would end the count early, so the kinds must run on from 0 without holes. The
  // bound of 256 ends the loop if nothing is ever rejected; any other exception type passes
  // through.
  for (std::size_t k = 0; k < 256; ++k) {
    try {
      (void)make(k).message();
    } catch (const InternalFault&) {
      return k;
    }
  }
  return 256;
}

// The variant index; a type with a single variant has none.
template <class E>
std::size_t index_of(const E& e) {
  // The requires expression asks at compile time whether the type has index(). Because the
  // function is a template, the branch not taken is not instantiated, so a type without index()
  // still compiles and counts as variant 0.
  if constexpr (requires { e.index(); })
    return e.index();
  else
    return 0;
}

// Callers name E explicitly because a braced list gives the compiler nothing to deduce it from;
// each alternative in the list then converts to E. The reports in inner match the errors by
// position.
template <class E>
Family family(std::vector<E> errors, std::size_t variants,
              std::vector<std::optional<ErrorReport>> inner = {}) {
  Family f{ErrorTraits<E>::family, ErrorTraits<E>::rows(), variants, {}, {}};
  // A shorter list of inner reports is filled up with empty entries, so a family that wraps
  // nothing can leave it out, and one whose wrappers stand first lists only those. A wrapper
  // further back needs std::nullopt for each variant before it.
  inner.resize(errors.size());
  for (std::size_t i = 0; i < errors.size(); ++i)
    f.samples.push_back({index_of(errors[i]), make_report(errors[i]), inner[i]});
  return f;
}

// Read from the type at compile time, so a new alternative raises the count without any edit here,
// and the samples then fall one short.
template <class E>
std::size_t variant_count() {
  return std::variant_size_v<typename E::Variant>;
}

// For families made of a kind and a text. An enumeration does not know its own size, so the count
// comes from probing message(), and one error is then built per kind. A new kind is sampled
// automatically, but it still needs a row in the table, or the row count fails. E must be
// constructible from a kind and a string.
template <class E>
Family kind_family() {
  using Kind = typename E::Kind;
  auto make = [](std::size_t k) { return E(static_cast<Kind>(k), "t"); };
  std::size_t n = kinds_known_to_message<E>(make);
  std::vector<E> errors;
  for (std::size_t k = 0; k < n; ++k) errors.push_back(make(k));
  return family(errors, n);
}

// Builds the whole list anew on each call, so the tests cannot influence one another through it.
// To add a variant, put its sample at the variant's own position. If it hands on another family's
// report unchanged, add that report to the inner list; if it has a code of its own, leave the
// inner entry empty and add a table row.
std::vector<Family> all_families() {
  using namespace poly_expr_error;
  // These errors are used both inside a wrapper and on their own as the expected inner report, so
  // the two sides are built from the same values and may be compared whole.
  PolyExprError zero_den = ZeroDenominator{};
  PolySystemError not_poly = poly_system_error::NotPolynomial{"p"};
  DiffOpError unknown_fn = diff_op_error::UnknownFunction{"f"};
  ResultantOpError res_failed = resultant_op_error::FlintFailed{};
  RealRootOpError zero_poly = real_root_op_error::ZeroPolynomial{};
  SparseInterpOpError bad_prime = sparse_interp_op_error::InvalidPrime{4};
  // This error takes only a tag and no text, so kind_family, which passes both, does not fit; the
  // same probing is written out here.
  auto factor_make = [](std::size_t k) {
    return FlintFactorError(static_cast<FlintFactorError::Tag>(k));
  };
  std::vector<FlintFactorError> factor_errors;
  std::size_t factor_tags = kinds_known_to_message<FlintFactorError>(factor_make);
  for (std::size_t k = 0; k < factor_tags; ++k) factor_errors.push_back(factor_make(k));

  // An ideal error of the variant Other may also name the refused operation, and
  // report_with_refusal then picks a row specific to it. Such rows belong to no variant of their
  // own and are therefore handed over as extra reports.
  auto refused = [](ideal::RefusedOperation op) {
    return report_with_refusal(IdealError(ideal_error::Other{"refused", op}));
  };
  Family ideals = family<IdealError>({ideal_error::NoGenerators{}, ideal_error::InconsistentVars{},
                                      ideal_error::RecursionDepth{}, ideal_error::Other{"x"}},
                                     variant_count<IdealError>());
  // Extra reports are compared after those of the variants, so they must follow the order of the
  // table's last rows. Four variants and these two make six rows.
  ideals.extra = {refused(ideal::RefusedOperation::Radical),
                  refused(ideal::RefusedOperation::PrimaryDecomposition)};

  // an unsupported expression on a branch cut has a row of its own
  Family evals = family<EvalError>(
      {eval_error::UnboundSymbol{0}, eval_error::FloatLiteralInExactMode{},
       eval_error::NonIntegerExponent{}, eval_error::ZeroToNegativePower{},
       eval_error::UnsupportedFunction{"tan"}, eval_error::UnsupportedExpression{"BigO"},
       eval_error::InvalidPredicateArity{PredicateKind{}, 2, 1},
       eval_error::IndeterminatePredicate{}, eval_error::NonFiniteResult{},
       eval_error::IntervalEvaluationFailed{}},
      std::variant_size_v<EvalError::Variant>);
  // Same variant as the BigO sample above, but this particular text selects a different row. The
  // ten variants take the first ten rows, and this one is the eleventh, E-EVAL-011.
  evals.extra = {make_report(EvalError(eval_error::UnsupportedExpression{kBranchCut}))};

  using namespace poolfile_error;
  // An inner report is given only where the wrapper adds nothing. That holds for the budget stops,
  // which come last in their families and so need a run of empty entries before them, for
  // homotopy's system error and for the first four CAD variants. CharPoly, Factorization and
  // Interpolation also contain other errors, but they report codes of their own and count as
  // ordinary rows. So does CAD's Logic, whose E-LOGIC-001 is a row of the CAD table. The count for
  // ZeroTestError is written by hand, since its two cases are the values of a flag.
  return {
      family<BudgetError>({BudgetError(BudgetError::WallClock{}),
                           BudgetError(BudgetError::StepLimit{}),
                           BudgetError(BudgetError::Cancelled{})},
                          std::variant_size_v<BudgetError::Variant>),
      family<IntegrateError>({integrate_error::NotImplemented{"x"},
                              integrate_error::DivisionByZero{},
                              integrate_error::AlgebraicExtension{3},
                              integrate_error::NonElementary{"x"}},
                             variant_count<IntegrateError>()),
      family<PolySystemError>({not_poly, poly_system_error::DegreeUnsupported{3},
                               poly_system_error::NotSquareSystem{},
                               poly_system_error::TriangularRefusal{3, 2},
                               poly_system_error::Declined{"r"}},
                              variant_count<PolySystemError>()),
      family<HomotopyOpError>({homotopy_op_error::System{not_poly},
                               homotopy_op_error::PathBudgetExceeded{9},
                               homotopy_op_error::SingularJacobian{},
                               homotopy_op_error::TrackerFailed{"t"}},
                              variant_count<HomotopyOpError>(), {make_report(not_poly)}),
      // a bool: determinant or entry
      family<ZeroTestError>({ZeroTestError("d", true), ZeroTestError("e", false)}, 2),
      family<MatrixOpError>({matrix_op_error::DimensionMismatch{"m"}, matrix_op_error::NotSquare{},
                             matrix_op_error::SingularMatrix{},
                             matrix_op_error::Budget{BudgetError(BudgetError::Cancelled{})}},
                            variant_count<MatrixOpError>(), {std::nullopt, std::nullopt, std::nullopt, make_report(BudgetError(BudgetError::Cancelled{}))}),
      family<EigenOpError>(
          {eigen_op_error::NotSquare{}, eigen_op_error::CharPoly{zero_den},
           eigen_op_error::Factorization{FlintFactorError::Tag::Internal},
           eigen_op_error::IrreducibleDegree{5}, eigen_op_error::NotDiagonalizable{},
           eigen_op_error::Eigenvectors{}, eigen_op_error::SingularEigenbasis{},
           eigen_op_error::SymbolicSize{4},
           eigen_op_error::Budget{BudgetError(BudgetError::Cancelled{})}},
          variant_count<EigenOpError>(), {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, make_report(BudgetError(BudgetError::Cancelled{}))}),
      family<LinAlgError>(
          {lin_alg_error::NotSquare{}, lin_alg_error::Nullspace{},
           lin_alg_error::NotPositiveDefinite{}, lin_alg_error::CharPoly{zero_den},
           lin_alg_error::Factorization{FlintFactorError::Tag::Internal},
           lin_alg_error::MinpolyDegree{3}, lin_alg_error::OutsideField{},
           lin_alg_error::SingularSimilarity{}, lin_alg_error::NotRationalEntry{},
           lin_alg_error::Budget{BudgetError(BudgetError::Cancelled{})}},
          variant_count<LinAlgError>(), {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, make_report(BudgetError(BudgetError::Cancelled{}))}),
      family<LatticeOpError>({lattice_op_error::NoRows{}, lattice_op_error::RowLength{1, 2, 3},
                              lattice_op_error::BadDelta{}, lattice_op_error::SwapLimit{7},
                              lattice_op_error::Budget{BudgetError(BudgetError::Cancelled{})}},
                             variant_count<LatticeOpError>(), {std::nullopt, std::nullopt, std::nullopt, std::nullopt, make_report(BudgetError(BudgetError::Cancelled{}))}),
      family<ProductOpError>(
          {product_op_error::UnsupportedShape{"s"}, product_op_error::FactorisationFailed{},
           product_op_error::NonLinearFactor{}, product_op_error::BoundSubstitution{"b"}},
          variant_count<ProductOpError>()),
      family<DepthLimit>({DepthLimit{3000, 2048}}, 1),
      family<DiffOpError>({unknown_fn, diff_op_error::NonIntegerExponent{},
                           diff_op_error::ForwardUnknownFunction{"g"},
                           diff_op_error::ForwardNonIntegerExponent{},
                           diff_op_error::RootSumDependsOnVariable{},
                           diff_op_error::Budget{BudgetError(BudgetError::Cancelled{})}},
                          variant_count<DiffOpError>(),
                          {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           make_report(BudgetError(BudgetError::Cancelled{}))}),
      family<PolyExprError>({UnexpectedSymbol{"y"}, NonIntegerCoefficient{}, NegativeExponent{},
                             ExponentTooLarge{}, NonConstantExponent{},
                             poly_expr_error::UnsupportedFunction{"sin"}, zero_den},
                            variant_count<PolyExprError>()),
      family(factor_errors, factor_tags),
      family<ResultantOpError>({resultant_op_error::NotPolynomial{zero_den}, res_failed},
                               variant_count<ResultantOpError>()),
      family<RealRootOpError>({real_root_op_error::NotPolynomial{zero_den}, zero_poly},
                              variant_count<RealRootOpError>()),
      family<CadOpError>({cad_op_error::Poly{zero_den}, cad_op_error::Diff{unknown_fn},
                          cad_op_error::Resultant{res_failed}, cad_op_error::RealRoot{zero_poly},
                          cad_op_error::Logic{LogicError{"l"}}, cad_op_error::Cad{"c"}},
                         variant_count<CadOpError>(),
                         {make_report(zero_den), make_report(unknown_fn), make_report(res_failed),
                          make_report(zero_poly)}),
      family<ModularOpError>({modular_op_error::InvalidModulus{4}, modular_op_error::Incompatible{},
                              modular_op_error::NoImages{},
                              modular_op_error::ReconstructionFailed{}},
                             variant_count<ModularOpError>()),
      family<NumberTheoryOpError>(
          {number_theory_op_error::InvalidInteger{"i"}, number_theory_op_error::OutOfDomain{"o"},
           number_theory_op_error::NoSolution{}, number_theory_op_error::NeedsPrime{},
           number_theory_op_error::RootUnsupported{}},
          variant_count<NumberTheoryOpError>()),
      family<SparseInterpOpError>(
          {bad_prime, sparse_interp_op_error::PrimeTooSmall{5, 3, 6},
           sparse_interp_op_error::RootsNotFound{}, sparse_interp_op_error::SingularVandermonde{}},
          variant_count<SparseInterpOpError>()),
      family<SparseGcdOpError>({sparse_gcd_op_error::IncompatibleVariables{},
                                sparse_gcd_op_error::Interpolation{bad_prime},
                                sparse_gcd_op_error::CrtFailed{"c"}},
                               variant_count<SparseGcdOpError>()),
      family<SumOpError>({sum_op_error::NotHypergeometric{"h"}, sum_op_error::NotGosperSummable{},
                          sum_op_error::BoundSubstitution{"b"}},
                         variant_count<SumOpError>()),
      kind_family<HolonomicOpError>(),
      kind_family<ModRecurrenceError>(),
      kind_family<QHolonomicError>(),
      kind_family<Telescoping2dError>(),
      ideals,
      family<ParamGbError>(
          {param_gb_error::NoGenerators{}, param_gb_error::ShapeMismatch{1, 2, 3, 4},
           param_gb_error::ValueCount{1, 2}, param_gb_error::Degenerate{1}},
          variant_count<ParamGbError>()),
      kind_family<SosOpError>(),
      kind_family<EnclosureError>(),
      family<OdeBuildError>({ode_build_error::CountMismatch{}, ode_build_error::NotFirstOrder{},
                             ode_build_error::Differentiation{"d"},
                             ode_build_error::BadState{"y", "is listed twice"}},
                            variant_count<OdeBuildError>()),
      family<OdeIntegrationError>(
          {ode_integration_error::NoState{}, ode_integration_error::StepCollapsed{},
           ode_integration_error::MaxSteps{}, ode_integration_error::NonFinite{"n"},
           ode_integration_error::UnknownSymbol{"u"}, ode_integration_error::InitialLength{1, 2},
           ode_integration_error::BadInterval{}},
          variant_count<OdeIntegrationError>()),
      family<PoolFileError>({PoolFileError(Io{"x"}), PoolFileError(BadMagic{}),
                             PoolFileError(UnsupportedVersion{6}), PoolFileError(Truncated{}),
                             PoolFileError(InvalidUtf8{}), PoolFileError(UnknownDomainTag{6}),
                             PoolFileError(UnknownNodeTag{13}),
                             PoolFileError(UnknownPredicateKind{11}),
                             PoolFileError(InvalidNumeric{"integer: 12a"}),
                             PoolFileError(poolfile_error::ChecksumMismatch{1, 2})},
                            std::variant_size_v<PoolFileError::Variant>),
      evals,
  };
}

// Every variant is sampled once, in order; the variants that own a code take
// the table's rows one by one in variant order (records take the rest), and
// nothing is left over.
TEST(ErrorTables, OneRowPerVariantInVariantOrder) {
  // The loop keeps the temporary vector alive until it ends, so the pointers collected below into
  // the samples of f stay valid for the whole round.
  for (const Family& f : all_families()) {
    SCOPED_TRACE(std::string(f.name));
    // Has to stop the test on failure: with samples missing, comparing by position further down
    // would only produce misleading follow-up errors.
    ASSERT_EQ(f.samples.size(), f.variants);
    std::vector<const ErrorReport*> own;
    for (std::size_t i = 0; i < f.samples.size(); ++i) {
      // Together with the equal count this proves that each variant is sampled exactly once: a
      // duplicate or two swapped samples would put a wrong index at some position.
      EXPECT_EQ(f.samples[i].index, i);
      if (!f.samples[i].inner) own.push_back(&f.samples[i].report);
    }
    for (const ErrorReport& r : f.extra) own.push_back(&r);
    // Guards the indexing into the rows below and catches rows that nothing reaches. CAD has six
    // variants, four of them wrapped, so its table must have two rows; homotopy has four with one
    // wrapped, so three.
    ASSERT_EQ(own.size(), f.rows.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
      EXPECT_EQ(own[i]->code, f.rows[i].code);
      std::optional<std::string> rem;
      // Brings the row's remediation into the same optional form as the report's, so that none on
      // both sides counts as equal and none against a text does not.
      if (auto r = f.rows[i].remediation_or_none()) rem = std::string(*r);
      EXPECT_EQ(own[i]->remediation, rem) << own[i]->code;
    }
  }
}

// A variant wrapping another family's error reports that error unchanged.
TEST(ErrorTables, WrappedErrorsKeepTheInnerReport) {
  std::size_t wrapped = 0;
  for (const Family& f : all_families()) {
    SCOPED_TRACE(std::string(f.name));
    for (const Sampled& s : f.samples) {
      if (!s.inner) continue;
      ++wrapped;
      // Compares the whole report, so a wrapper that added even a prefix to the message would fail
      // here.
      EXPECT_EQ(s.report, *s.inner);
    }
  }
  // homotopy's system error, CAD's four, the budget errors of diff, the three matrix families
  // and the lattice
  EXPECT_EQ(wrapped, 10u);
}

// Covers variants that the literal tests above do not spell out, such as SymbolicSize. Only the
// samples are walked, not the extra reports, and the sample texts are harmless, so a line break
// arriving in a caller's text is not tested.
TEST(ErrorTables, MessagesAreOneNonEmptyLine) {
  for (const Family& f : all_families()) {
    SCOPED_TRACE(std::string(f.name));
    for (const Sampled& s : f.samples) {
      EXPECT_FALSE(s.report.message.empty()) << s.report.code;
      EXPECT_EQ(s.report.message.find('\n'), std::string::npos) << s.report.code;
    }
  }
}

TEST(ErrorTables, CodesAreWellFormedAndUniqueAcrossFamilies) {
  // regex_match must cover the whole string, so the number has exactly three digits: E-MAT-004
  // fits, while E-MAT-04 and E-MAT-0041 do not.
  const std::regex code_form("E-[A-Z]+-[0-9]{3}");
  std::map<std::string_view, std::string_view> owner;
  std::set<std::string_view> names;
  for (const Family& f : all_families()) {
    // insert reports false in its second member when the name was already there, so two families
    // cannot go by the same name.
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    for (const ErrorRow& r : f.rows) {
      EXPECT_TRUE(std::regex_match(std::string(r.code), code_form)) << r.code;
      // emplace leaves an existing entry alone, so the map keeps the first owner of a code and can
      // name it in the failure text. A code listed twice within one table is caught in the same
      // way, as the second attempt is not fresh either.
      auto [it, fresh] = owner.emplace(r.code, f.name);
      // The invalid-input code is shared by the Zeilberger and modular-recurrence tables.
      if (!fresh) {
        EXPECT_EQ(r.code, "E-HOLO-004") << f.name << " and " << it->second;
      }
    }
  }
}

// Texts the system promises, one representative of each shape: a plain row,
// a field in the message, a shared remediation, none at all.
TEST(ErrorTables, RepresentativeTexts) {
  // Hides the Case at the top of the file. This one holds two full reports, so the remediation is
  // compared word for word and not just for presence.
  struct Case {
    ErrorReport got;
    ErrorReport want;
  };
  // The wanted values are code, message and remediation in that order, with std::nullopt where
  // there is no advice. Adjacent string literals join without a separator, so each piece must
  // carry its own space at the break. In DepthLimit{2101, 2048} the depth that was met comes first
  // and the limit second.
  const Case cases[] = {
      {make_report(BudgetError(BudgetError::Cancelled{})),
       {"E-BUDGET-003", "budget: operation was cancelled",
        "call vortanix.clear_cancel() (Python) or budget::clear_cancel() (C++) before you start "
        "the next candidate"}},
      {make_report(SumOpError(sum_op_error::NotGosperSummable{})),
       {"E-SUM-002", "sum: term is not Gosper-summable",
        "supported indefinite sums are hypergeometric terms built from polynomials in k, "
        "products, and gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair "
        "for certificates. For sums to infinity, Basel-family even p-series (e.g. "
        "sum_definite(1/k**2, k, 1, pool.pos_infinity())) resolve to a closed form (pi^2/6, "
        "pi^4/90, ...) and a Gosper-summable term from an integer lower bound to the limit of its "
        "antidifference; other improper sums are refused rather than guessed"}},
      {make_report(LatticeOpError(lattice_op_error::BadDelta{})),
       {"E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1",
        "use the default δ = ¾, or choose another rational strictly between ¼ and 1"}},
      {make_report(ModRecurrenceError(ModRecurrenceKind::InvalidInput, "k")),
       {"E-HOLO-004", "holonomic: invalid input: k",
        "n and k must be distinct symbols; max_order and max_degree must be positive"}},
      {make_report(OdeIntegrationError(ode_integration_error::NoState{})),
       {"E-ODE-020", "ODE system has no state variables", std::nullopt}},
      {make_report(PoolFileError(poolfile_error::UnsupportedVersion{6})),
       {"E-IO-003", "unsupported pool file version 6; this build reads versions 1 to 5",
        "the file was written by a newer build or is damaged; load it with that build, or "
        "regenerate it from source and save it with ExprPool.save_to(path)"}},
      {make_report(DepthLimit{2101, 2048}),
       {"E-DEPTH-001",
        "expression nesting depth 2101 exceeds the limit of 2048; recursing over it would "
        "overflow the stack",
        "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain "
        "of binary ones is not), or process it in smaller pieces"}},
      {make_report(EvalError(eval_error::UnsupportedExpression{kBranchCut})),
       {"E-EVAL-011", "evaluation unsupported: UnsupportedExpression { kind: \"branch_cut\" }",
        "the point lies on a branch cut of log or arg (zero or the negative real axis); move the "
        "point off the cut"}},
  };
  // Comparing whole reports and printing only the code keeps the failure line easy to match to its
  // entry.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.want.code;
}

// The class each family raises, and the hooks that change it for one error.
TEST(ErrorTraits, ExceptionKinds) {
  using K = ExceptionKind;
  // The class belongs to the family, not to the single variant, so one sample per family is enough
  // wherever no hook applies.
  EXPECT_EQ(exception_kind(MatrixOpError(matrix_op_error::NotSquare{})), K::MatrixError);
  EXPECT_EQ(exception_kind(LinAlgError(lin_alg_error::OutsideField{})), K::LinearAlgebraError);
  EXPECT_EQ(exception_kind(BudgetError(BudgetError::Cancelled{})), K::BudgetExceededError);
  // Ideal errors have no class of their own and raise the general one; modular, q- and plain
  // holonomic naming likewise does not show in the class, as the next line has K::HolonomicError
  // for a q-holonomic error.
  EXPECT_EQ(exception_kind(IdealError(ideal_error::NoGenerators{})), K::VortanixError);
  EXPECT_EQ(exception_kind(QHolonomicError(QHolonomicKind::Unsupported, "")), K::HolonomicError);
  EXPECT_EQ(exception_kind(PoolFileError(poolfile_error::Truncated{})), K::IoError);
  EXPECT_EQ(exception_kind(DepthLimit{1, 0}), K::DepthLimitError);

  // The same error is raised alone and inside the homotopy wrapper. The wrapped one keeps the
  // solver's class, in line with keeping its code, while a variant of homotopy's own raises
  // HomotopyError.
  PolySystemError system = poly_system_error::NotSquareSystem{};
  EXPECT_EQ(exception_kind(system), K::SolverError);
  EXPECT_EQ(exception_kind(HomotopyOpError(homotopy_op_error::System{system})), K::SolverError);
  EXPECT_EQ(exception_kind(HomotopyOpError(homotopy_op_error::SingularJacobian{})),
            K::HomotopyError);

  // a carried budget stop raises as the budget's error and reports its code
  BudgetError stop(BudgetError::Cancelled{});
  // The code is held as a view although the errors below are temporaries, gone once the array is
  // built. code() must therefore return a view of storage that outlives the error object.
  struct Stop {
    ExceptionKind got;
    std::string_view code;
  };
  // One entry for each family sampled with a Budget variant; a further family that learns to carry
  // a stop belongs in this list as well as in all_families().
  const Stop stops[] = {
      {exception_kind(MatrixOpError(matrix_op_error::Budget{stop})),
       MatrixOpError(matrix_op_error::Budget{stop}).code()},
      {exception_kind(EigenOpError(eigen_op_error::Budget{stop})),
       EigenOpError(eigen_op_error::Budget{stop}).code()},
      {exception_kind(LinAlgError(lin_alg_error::Budget{stop})),
       LinAlgError(lin_alg_error::Budget{stop}).code()},
      {exception_kind(LatticeOpError(lattice_op_error::Budget{stop})),
       LatticeOpError(lattice_op_error::Budget{stop}).code()},
      {exception_kind(DiffOpError(diff_op_error::Budget{stop})),
       DiffOpError(diff_op_error::Budget{stop}).code()},
  };
  for (const Stop& s : stops) {
    EXPECT_EQ(s.got, K::BudgetExceededError);
    // The code must be the stop's own, so a caller can tell a cancellation from a step or time
    // limit whichever routine was interrupted.
    EXPECT_EQ(s.code, stop.code());
  }
  // The counterpart to the stops above: ordinary variants of these same families keep the family's
  // class, so the hook reacts to the Budget variant alone.
  EXPECT_EQ(exception_kind(EigenOpError(eigen_op_error::Eigenvectors{})), K::EigenError);
  EXPECT_EQ(exception_kind(LatticeOpError(lattice_op_error::NoRows{})), K::LatticeError);
  EXPECT_EQ(exception_kind(DiffOpError(diff_op_error::NonIntegerExponent{})), K::DiffError);
  EXPECT_EQ(exception_kind(PolyExprError(poly_expr_error::ZeroDenominator{})),
            K::ConversionError);
  EXPECT_EQ(exception_kind(SparseGcdOpError(sparse_gcd_op_error::IncompatibleVariables{})),
            K::SparseGcdError);

  BudgetError steps(BudgetError::StepLimit{10, 11});
  // Integration has no variant to look at, so its hook reads the text: the marker put in front by
  // budget::error_message changes the class, and the same variant with plain text, below, stays an
  // integration error.
  EXPECT_EQ(exception_kind(IntegrateError(integrate_error::NotImplemented{
                budget::error_message(steps)})),
            K::BudgetExceededError);
  EXPECT_EQ(exception_kind(IntegrateError(integrate_error::NotImplemented{"Ei(x)"})),
            K::IntegrationError);
  // the marker must lead the text
  EXPECT_EQ(exception_kind(IntegrateError(integrate_error::NotImplemented{
                "x " + budget::error_message(steps)})),
            K::IntegrationError);
}

}  // namespace
}  // namespace vortanix
