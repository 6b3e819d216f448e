/*
 * Pins the texts, codes and remediation hints that the kernel's error types hand to callers. The
 * family tests build an error, turn it into a report and compare it with literal strings; the
 * table tests walk the static rows of each family and compare them with an independent copy.
 * Between them sit tests for records kept per thread, where a low-level routine notes why it gave
 * up and a later report picks the note up once and replaces its own code with it. Since a record
 * stays until it is taken, those tests depend on the order of their calls. A deliberate change of
 * wording therefore has to be made both in the tables and here.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"

namespace vortanix {
namespace {

// One expected report. The message is compared in full, while for the remediation only its
// presence is noted, since the wording is pinned row by row in the table test further down.
struct Case {
  ErrorReport got;
  std::string code;
  std::string message;
  bool has_remediation;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The cases share one loop, so a failure would otherwise point at the same line each time; the
    // trace adds the expected message to tell them apart.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.got.code, c.code);
    EXPECT_EQ(c.got.message, c.message);
    EXPECT_EQ(c.got.remediation.has_value(), c.has_remediation);
    // Reports are meant to fit on one line, so a line break that slips into a message through an
    // inserted text would show up here.
    EXPECT_EQ(c.got.message.find('\n'), std::string::npos);
  }
}

// Returns the variant type and not the bare alternative, so it can be reported directly or placed
// inside another family's error that wraps a polynomial error. Several families below use it to
// show whose code and prefix win.
PolyExprError zero_denominator() { return poly_expr_error::ZeroDenominator{}; }

// Covers zero-test, matrix, eigenvalue and linear-algebra errors together because they overlap:
// three of these families have a NotSquare variant, each with its own code and wording, so
// E-MAT-002, E-EIGEN-001 and E-LINALG-001 must not be mixed up.
TEST(KernelErrors, MatrixFamilies) {
  using namespace matrix_op_error;
  // The flag of ZeroTestError selects between two rows. With true the undecided text is a
  // determinant and the code is E-MAT-004; with false it is an entry and the code is E-LINALG-010.
  // The two codes carry the prefixes of different families although they come from one type.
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
  // Errors that wrap another error take the outer code and put a prefix before the inner message:
  // the unexpected symbol t would be E-POLY-001 on its own, but is E-EIGEN-002 here. The
  // remediation is not inherited either. An internal factorisation failure has a hint when
  // reported directly as E-POLY-010, yet none as E-EIGEN-003.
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
  // The using directive above comes after the matrix cases on purpose of name lookup: from here on
  // a bare NotSquare could mean the matrix or the linear-algebra one, so it is written with its
  // namespace. As with the eigenvalue errors, the factorisation case loses the hint it has under
  // E-POLY-008.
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

// The debug form differs from the message of a report: it shows the variant's name and, where
// there is one, its field as a quoted string.
TEST(KernelErrors, MatrixDebugForm) {
  using namespace matrix_op_error;
  // A variant without data prints as the bare name, with no braces after it.
  EXPECT_EQ(MatrixOpError(NotSquare{}).debug(), "NotSquare");
  EXPECT_EQ(MatrixOpError(SingularMatrix{}).debug(), "SingularMatrix");
  // The input holds quotes, a backslash and a line break, and each has to come out escaped, so the
  // result stays on one line. In a report the same quotes are passed on unchanged, as the matrix
  // cases show with 2x3 "vs" 4x5.
  EXPECT_EQ(MatrixOpError(DimensionMismatch{"row 2: \"a\\b\"\n"}).debug(),
            "DimensionMismatch { msg: \"row 2: \\\"a\\\\b\\\"\\n\" }");
}

// The second half compares bare messages and not reports: for the partial-fraction,
// differential-system and recurrence errors below, just the text is pinned and no code is
// expected.
TEST(KernelErrors, LatticeProductsApart) {
  using namespace lattice_op_error;
  using namespace product_op_error;
  // Non-ASCII characters such as δ, ¼ and ℤ are part of the messages and are compared byte for
  // byte, so this source has to stay in UTF-8. BoundSubstitution is written with its namespace;
  // the summation errors have a variant of the same name with the code E-SUM-003.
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
  auto rows = error_table(ErrorFamily::Product);
  // Every row is compared with the first, so after this loop checking the text of rows[0] covers
  // all of them.
  for (const auto& r : rows) EXPECT_EQ(r.remediation, rows[0].remediation);
  EXPECT_EQ(rows[0].remediation,
            "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible "
            "quadratics in k");

  EXPECT_EQ(ApartError(apart_error::NotRational{}).message(),
            "apart: input is not a rational function of the variable");
  // The same condition in the polynomial family reads "denominator is zero"; the two texts are
  // separate and must not be unified.
  EXPECT_EQ(ApartError(apart_error::ZeroDenominator{}).message(), "apart: zero denominator");
  EXPECT_EQ(ApartError(apart_error::FactorizationFailed{}).message(),
            "apart: denominator factorization failed");
  EXPECT_EQ(RosenfeldGroebnerError(rosenfeld_groebner_error::Differentiation{"f"}).message(),
            "differentiation error: f");
  EXPECT_EQ(RosenfeldGroebnerError(rosenfeld_groebner_error::NotPolynomial{"exp(u)"}).message(),
            "not a polynomial: exp(u)");
  EXPECT_EQ(RosenfeldGroebnerError(rosenfeld_groebner_error::EmptySystem{}).message(),
            "empty equation system");
  // The order 3 comes from the error, and the text names 2 as the highest order supported.
  EXPECT_EQ(RecurrenceSolveError(recurrence_solve_error::OrderUnsupported{3}).message(),
            "recurrence order 3 is not supported (max 2)");
  // The expected count goes first and the received one second, so {2, 1} reads as expected 2, got
  // 1. Swapping them would still compile, and only a case with two different numbers notices.
  EXPECT_EQ(RecurrenceSolveError(recurrence_solve_error::InitialCount{2, 1}).message(),
            "expected 2 initial value(s), got 1");
  // This type adds no prefix or quoting; the text it was built with is the whole message.
  EXPECT_EQ(MessageError{"exactly this"}.message(), "exactly this");
}

// Covers two families that mostly forward the errors of other families, and the polynomial-system
// errors that one of them forwards. Forwarding differs from the wrapping seen in the eigenvalue
// cases: the inner code survives.
TEST(KernelErrors, SolvingAndDecisionProcedures) {
  using namespace homotopy_op_error;
  using namespace cad_op_error;
  // Kept in a variable because it is reported twice, once directly and once inside a homotopy
  // error, and both reports have to be identical.
  PolySystemError not_poly = poly_system_error::NotPolynomial{"sin(x)"};
  // CadOpError passes five kinds of wrapped error through with their own codes, and adds its
  // prefix only to its own Cad variant, E-CAD-001. The resultant case with a zero denominator
  // shows two levels: the resultant error puts its prefix before the polynomial text and sets
  // E-RES-001, and the outer layer then changes nothing. Some messages, such as the one for
  // E-RES-003, repeat their code inside the text, so a caller that prints both will show it twice.
  check({
      {make_report(not_poly), "E-SOLVE-001", "not a polynomial: sin(x)", true},
      {make_report(PolySystemError(poly_system_error::DegreeUnsupported{5})), "E-SOLVE-002",
       "back-substitution requires solving a degree-5 univariate polynomial (only degree ≤ 2 is "
       "currently supported)",
       true},
      {make_report(PolySystemError(poly_system_error::NotSquareSystem{})), "E-SOLVE-003",
       "number of equations must equal number of variables for zero-dimensional solving", true},
      // the wrapped system error passes through with no prefix and keeps its code
      {make_report(HomotopyOpError(System{not_poly})), "E-SOLVE-001", "not a polynomial: sin(x)",
       true},
      {make_report(HomotopyOpError(PathBudgetExceeded{4096})), "E-HOMOTOPY-002",
       "Bézout path budget 4096 exceeds HomotopyOpts::max_bezout_paths — use mixed-volume starts "
       "for large sparse systems",
       true},
      {make_report(HomotopyOpError(SingularJacobian{})), "E-HOMOTOPY-003", "singular Jacobian",
       true},
      {make_report(HomotopyOpError(TrackerFailed{"t=0.5"})), "E-HOMOTOPY-004",
       "path tracker failed: t=0.5", true},
      {make_report(CadOpError(Poly{zero_denominator()})), "E-POLY-007", "denominator is zero",
       false},
      {make_report(CadOpError(Diff{diff_op_error::UnknownFunction{"f"}})), "E-DIFF-001",
       "cannot differentiate unknown function 'f'", true},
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

// Goes through polynomial, factorisation, root, modular, number-theory and interpolation errors.
// Several of them share a prefix while belonging to different types, so the number after the
// prefix does not tell which type raised the error.
TEST(KernelErrors, PolynomialAndIntegerFamilies) {
  using namespace poly_expr_error;
  // The factorisation errors continue the polynomial numbering at E-POLY-008, and the sparse GCD
  // errors start at E-INTERP-010, leaving a gap after E-INTERP-004. PrimeTooSmall carries three
  // numbers that go into the text in order: prime 7, term bound 5 and the required bound 10 = 2·5.
  // InvalidPrime{9} inside a GCD error keeps its text but is reported as E-INTERP-011 and not as
  // E-INTERP-001.
  check({
      {make_report(PolyExprError(UnexpectedSymbol{"y"})), "E-POLY-001",
       "unexpected free symbol 'y' in polynomial expression", true},
      {make_report(PolyExprError(NonIntegerCoefficient{})), "E-POLY-002",
       "non-integer coefficient (rational or float) in polynomial", true},
      {make_report(PolyExprError(NegativeExponent{})), "E-POLY-003",
       "negative exponent yields a rational function, not a polynomial", true},
      {make_report(PolyExprError(ExponentTooLarge{})), "E-POLY-004", "exponent exceeds u32::MAX",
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

// E-DIFF-001 is missing here because it is already covered by the forwarded case among the
// decision procedures.
TEST(KernelErrors, DifferentiationIntegrationSums) {
  using namespace integrate_error;
  // Ordinary and forward differentiation have separate variants for the same two problems, so an
  // unknown function is E-DIFF-001 or E-DIFF-003, and a non-integer exponent E-DIFF-002 or
  // E-DIFF-004, depending on which routine failed. Of the integration errors only the division by
  // zero has no hint.
  check({
      {make_report(DiffOpError(diff_op_error::NonIntegerExponent{})), "E-DIFF-002",
       "cannot differentiate power with non-integer exponent", true},
      {make_report(DiffOpError(diff_op_error::ForwardUnknownFunction{"g"})), "E-DIFF-003",
       "diff_forward: unknown function 'g'", true},
      {make_report(DiffOpError(diff_op_error::ForwardNonIntegerExponent{})), "E-DIFF-004",
       "diff_forward: non-integer exponent", true},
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
  // A cheap guard on a long hint that is assembled from many literals, where a lost blank at a
  // seam is easy to miss. The size counts bytes, so the dash in the text counts as three.
  EXPECT_EQ(error_table(ErrorFamily::Sum)[0].remediation.size(), 406u);
}

// An integration stopped by the budget has no variant of its own. It travels as NotImplemented
// with a marker at the start of its text, and the report reads the marker to restore the budget
// code and hint.
TEST(KernelErrors, IntegrationCarriesBudgetMarker) {
  using namespace integrate_error;
  // The pairs are seconds and nanoseconds: 250,000,000 ns is the limit of 250 ms and 300,000,000
  // ns the elapsed 300 ms that the message shows.
  BudgetError wall(BudgetError::WallClock{{0, 250'000'000}, {0, 300'000'000}});
  // The text is produced by the budget module and not typed by hand, so this case also fails if
  // the writer of the marker and its reader drift apart.
  IntegrateError marked = NotImplemented{budget::error_message(wall)};
  EXPECT_TRUE(marked.is_budget());
  ErrorReport r = make_report(marked);
  // The code comes from the bracketed part of the text, not from the variant, which alone would
  // give E-INT-001.
  EXPECT_EQ(r.code, "E-BUDGET-001");
  // The marker itself is cut from the message, but the bracketed code stays, and the usual
  // integration prefix still comes first.
  EXPECT_EQ(r.message,
            "integrate: [E-BUDGET-001] budget exceeded: wall-clock limit 250ms elapsed "
            "(300ms elapsed)");
  // The hint has to follow the code, so it is taken from the budget table; the advice for
  // E-INT-001 about numeric integrators would not help someone whose time limit ran out.
  EXPECT_EQ(r.remediation, std::string(error_table(ErrorFamily::Budget)[0].remediation));

  // Marker with an unknown continuation: a budget failure by class, but E-INT-001.
  IntegrateError odd = NotImplemented{"[[budget]][E-BUDGET-009] strange"};
  // Being a budget failure depends on the marker alone, so this holds even though E-BUDGET-009 is
  // not a row of the budget table.
  EXPECT_TRUE(odd.is_budget());
  r = make_report(odd);
  // With no matching budget row the report falls back to the variant's own code and hint. The
  // marker is still removed from the message, while the unknown code remains readable in it.
  EXPECT_EQ(r.code, "E-INT-001");
  EXPECT_EQ(r.message, "integrate: [E-BUDGET-009] strange");
  EXPECT_EQ(r.remediation, std::string(error_table(ErrorFamily::Integration)[0].remediation));

  // Only NotImplemented can carry the marker. The same text inside NonElementary is ordinary text,
  // even with a known budget code after it.
  EXPECT_FALSE(IntegrateError(NonElementary{"[[budget]][E-BUDGET-001] x"}).is_budget());
  // The marker counts only at the very start, so a user expression that happens to contain it
  // further on is not taken for a budget failure.
  EXPECT_FALSE(IntegrateError(NotImplemented{"x [[budget]]"}).is_budget());
}

// These families share one shape, a kind plus a free text. The kind picks the code and the fixed
// wording, and the text is inserted unchanged.
TEST(KernelErrors, TextFamilies) {
  using HK = HolonomicOpError::Kind;
  using MK = ModRecurrenceError::Kind;
  using QK = QHolonomicError::Kind;
  using TK = Telescoping2dError::Kind;
  using SK = SosOpError::Kind;
  using EK = EnclosureError::Kind;
  // The texts are single letters or short words so that the fixed wording stands out. The modular
  // recurrence error for invalid input reports E-HOLO-004, the same code and wording as the
  // holonomic one, so that code does not identify the type. In most families the text follows a
  // colon, but the enclosure errors differ: an unbound symbol is put between backquotes in the
  // middle of the sentence, and a missing Taylor rule ends with the bare name.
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

// Many of these variants carry counts, and the cases use different numbers for each field so that
// a swapped pair cannot pass unnoticed.
TEST(KernelErrors, IdealsGroebnerOdes) {
  using namespace ode_integration_error;
  // The field order is not the same everywhere. ShapeMismatch{2, 1, 3, 4} lists the expected
  // variables and parameters, then the received ones, and ValueCount{2, 1} also starts with the
  // expected number. InitialLength{3, 2} is the other way round: 3 values were given for 2 state
  // variables. The Other variant of an ideal error has no fixed wording at all, so its text is the
  // entire message.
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
       "ODE is not first-order", true},
      {make_report(OdeBuildError(ode_build_error::Differentiation{"f"})), "E-ODE-003",
       "differentiation error: f", true},
      {make_report(OdeIntegrationError(NoState{})), "E-ODE-020",
       "ODE system has no state variables", false},
      {make_report(OdeIntegrationError(StepCollapsed{})), "E-ODE-021",
       "adaptive step size collapsed below minimum — stiff problem or singularity?", true},
      {make_report(OdeIntegrationError(MaxSteps{})), "E-ODE-022",
       "maximum step count exceeded before reaching t_end", true},
      {make_report(OdeIntegrationError(NonFinite{"x"})), "E-ODE-023",
       "vector field produced a non-finite value: x", true},
      {make_report(OdeIntegrationError(UnknownSymbol{"q"})), "E-ODE-024",
       "unknown symbol in vector field (not t or a state var): q", true},
      {make_report(OdeIntegrationError(InitialLength{3, 2})), "E-ODE-025",
       "initial condition vector has length 3 but ODE has 2 state variables", true},
      {make_report(OdeIntegrationError(BadInterval{})), "E-ODE-026",
       "t_start must be strictly less than t_end", true},
  });
}

// Fixture for the tests of the two records, one for undecided zero tests and one for refused ideal
// operations. Such a record outlives the call that made it.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taking a record removes it, so both calls serve purely to clear what an earlier test on this
    // thread may have left behind. Without them a stale record would change the first report of
    // the next test.
    zero_test::take_undecided();
    ideal::take_refusal();
  }
};

// Follows one record through its life: made, ignored by an unrelated error, used by a singular
// matrix, and gone afterwards.
TEST_F(RecordTest, UndecidedZeroTestIsTakenOnceBySingularMatrix) {
  MatrixOpError singular = matrix_op_error::SingularMatrix{};
  // The flag true marks a determinant, which decides the code E-MAT-004 further down.
  zero_test::record_undecided("a*d - b*c", true);
  // A variant that never means "undecided" leaves the record alone.
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::NotSquare{})).code, "E-MAT-002");
  // A singular matrix may really mean that nobody could decide whether the determinant is zero.
  // With a record waiting, the report says so and names the expression in place of the plain
  // E-MAT-003.
  ErrorReport r = report_with_zero_test(singular);
  EXPECT_EQ(r.code, "E-MAT-004");
  // The report has to read exactly like a direct ZeroTestError, so the expected text is built from
  // that type and not copied.
  EXPECT_EQ(r.message, ZeroTestError("a*d - b*c", true).message());
  EXPECT_EQ(report_with_zero_test(singular).code, "E-MAT-003");  // the record is gone
  // The report already took the record, so nothing may be left for an unrelated later error to
  // pick up.
  EXPECT_FALSE(zero_test::take_undecided());
}

// Checks that the flag stored in the record picks the code, whichever family the failing operation
// belongs to, and that each family has variants that may use a record and others that may not.
TEST_F(RecordTest, ZeroTestCodesFollowTheRecordNotTheFamily) {
  // A matrix error meets a record about an entry, so it ends up with a code from the
  // linear-algebra numbering.
  zero_test::record_undecided("e", false);
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::SingularMatrix{})).code,
            "E-LINALG-010");
  // The reverse pairing: a linear-algebra error meets a determinant record and gets a matrix code.
  zero_test::record_undecided("d", true);
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{})).code, "E-MAT-004");
  zero_test::record_undecided("v", false);
  // A matrix that is not square fails before any zero test matters, so the report keeps its own
  // code and the record v stays for the next line.
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::NotSquare{})).code, "E-EIGEN-001");
  // A missing eigenvector may come from an undecided entry, so this report uses up the record that
  // the previous one left.
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::Eigenvectors{})).code,
            "E-LINALG-010");
  // The same error again, now without a record, falls back to its own code.
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::Eigenvectors{})).code,
            "E-EIGEN-006");
  // Here no record was made since the last one was used, so the variant that gave E-MAT-004 above
  // reports its own code.
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{})).code, "E-LINALG-007");
}

// Shows both directions of the separation: another thread does not see the records, and its
// attempt to take them does not remove them here.
TEST_F(RecordTest, RecordsArePerThread) {
  zero_test::record_undecided("x", true);
  ideal::record_refusal("r", ideal::RefusedOperation::Radical);
  // Both start as true, the failing value, so the test cannot pass merely because the other thread
  // never stored a result.
  bool other_saw_zero_test = true, other_saw_refusal = true;
  // The lambda writes to locals by reference, so the join at the end of the statement is needed
  // before they are read or go out of scope.
  std::thread([&] {
    other_saw_zero_test = zero_test::take_undecided().has_value();
    other_saw_refusal = ideal::take_refusal().has_value();
  }).join();
  EXPECT_FALSE(other_saw_zero_test);
  EXPECT_FALSE(other_saw_refusal);
  // Still present after the other thread tried to take it, which a single shared record would not
  // survive.
  EXPECT_TRUE(zero_test::take_undecided());
  EXPECT_TRUE(ideal::take_refusal());
}

// The ideal routines have their own record with the same take-once rule, but it replaces only the
// free-text variant Other. The kind of refused operation selects the code.
TEST_F(RecordTest, IdealRefusalReplacesTheTextVariant) {
  IdealError other = ideal_error::Other{"internal"};
  ideal::record_refusal("radical not certified for this ideal", ideal::RefusedOperation::Radical);
  // An ideal without generators is a clear input error, so it is reported as such and the record
  // stays for the next report.
  EXPECT_EQ(report_with_refusal(IdealError(ideal_error::NoGenerators{})).code, "E-IDEAL-001");
  ErrorReport r = report_with_refusal(other);
  EXPECT_EQ(r.code, "E-IDEAL-005");
  // The recorded text takes the place of the variant's own text, which was "internal" and would
  // have told the caller little.
  EXPECT_EQ(r.message, "radical not certified for this ideal");
  // Rows are counted from 0, so index 4 is E-IDEAL-005 and index 5, used below, is E-IDEAL-006.
  EXPECT_EQ(r.remediation, std::string(error_table(ErrorFamily::Ideal)[4].remediation));

  // A second record for the other operation can be made now because the first was used up by the
  // report above.
  ideal::record_refusal("not certified", ideal::RefusedOperation::PrimaryDecomposition);
  r = report_with_refusal(other);
  EXPECT_EQ(r.code, "E-IDEAL-006");
  EXPECT_EQ(r.remediation, std::string(error_table(ErrorFamily::Ideal)[5].remediation));

  // The third report of the same error finds no record and shows what the variant says by itself.
  r = report_with_refusal(other);
  EXPECT_EQ(r.code, "E-IDEAL-004");
  EXPECT_EQ(r.message, "internal");
}

// Looks at the tables as a whole and not at their wording: the form of the codes, and that a code
// leads to one row.
TEST(KernelErrorTables, CodesAreWellFormedAndUnique) {
  // Three digits are required, so E-IO-1 or E-IO-0001 would fail, and the family part may hold
  // only capital letters. The match covers the whole string, so trailing blanks are caught as
  // well.
  const std::regex code_form("E-[A-Z]+-[0-9]{3}");
  std::set<std::string_view> seen;
  std::size_t rows = 0;
  // Turning the counter into a family relies on the enumerators running from 0 to
  // kErrorFamilyCount - 1 without gaps.
  for (std::size_t f = 0; f < kErrorFamilyCount; ++f) {
    auto family = static_cast<ErrorFamily>(f);
    SCOPED_TRACE(std::string(error_family_name(family)));
    // An empty table would make the loop below pass without checking anything.
    EXPECT_FALSE(error_table(family).empty());
    for (const ErrorRow& r : error_table(family)) {
      ++rows;
      EXPECT_TRUE(std::regex_match(std::string(r.code), code_form)) << r.code;
      // E-HOLO-004 is shared by the Zeilberger and modular-recurrence tables.
      if (!seen.insert(r.code).second) {
        // Reached only when the code was seen before; any code but the shared one is a clash that
        // would make reports ambiguous.
        EXPECT_EQ(r.code, "E-HOLO-004");
      }
    }
  }
  // Exactly one repetition is allowed. If E-HOLO-004 appeared a third time, the check in the loop
  // would still accept it, but the set would then be two smaller than the number of rows.
  EXPECT_EQ(seen.size(), rows - 1);
}

// Every row of every family, transcribed independently of the tables under
// test: a changed character in a code or remediation is a break of the stable
// error interface. "" marks a variant without remediation.
TEST(KernelErrorTables, EveryRowHasItsFixedCodeAndRemediation) {
  // A view is enough because the texts are string literals, which live as long as the program.
  struct Row {
    std::string_view code;
    std::string_view remediation;
  };
  // Position carries the meaning here: the outer list follows the order of the ErrorFamily
  // enumerators, from the budget to the pool file, and each inner list follows the order of the
  // rows in that family's table. A new family or row has to be inserted at the same place in both,
  // not added at the end. Adjacent literals are joined without a separator, so each piece that
  // continues has to bring its own blank. Hints shared by several rows are written out each time
  // on purpose, so a change to one of them is noticed.
  const std::vector<std::vector<Row>> expected = {
      {
          {"E-BUDGET-001",
           "raise Budget(wall_ms=...), or accept a heuristic/numeric result for this candidate "
           "instead of an exact one"},
          {"E-BUDGET-002",
           "raise Budget(max_steps=...), or accept a partial/heuristic result for this "
           "candidate instead of an exact one"},
          {"E-BUDGET-003",
           "call vortanix.clear_cancel() (Python) or budget::clear_cancel() (C++) before you "
           "start the next candidate"},
      },
      {
          {"E-INT-001",
           "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are "
           "implemented; use a numeric integrator for arbitrary functions"},
          {"E-INT-002", ""},
          {"E-INT-003",
           "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned "
           "for v2.0"},
          {"E-INT-004",
           "this integrand has no closed-form antiderivative in terms of elementary functions; "
           "use a numeric integrator or elliptic-integral library"},
      },
      {
          {"E-SOLVE-001",
           "ensure all equations are polynomial in the declared variables; transcendental "
           "functions are not supported"},
          {"E-SOLVE-002",
           "degree > 2 univariate solving is not yet implemented symbolically; retry with "
           "numeric=True or method=\"homotopy\""},
          {"E-SOLVE-003", "provide one equation per variable for zero-dimensional system solving"},
      },
      {
          {"E-HOMOTOPY-002",
           "raise HomotopyOpts::max_bezout_paths or switch to polyhedral continuation"},
          {"E-HOMOTOPY-003", "try HomotopyOpts::gamma_angle_seed or rescale equations"},
          {"E-HOMOTOPY-004", "adjust dt_initial, relax tolerances, or increase max_tracker_steps"},
      },
      {
          {"E-MAT-004",
           "rewrite the entries into a form whose determinant's vanishing is decidable, or "
           "substitute concrete values"},
          {"E-LINALG-010",
           "rewrite the entry into a form whose vanishing is decidable, or substitute concrete "
           "values for the parameters"},
      },
      {
          {"E-MAT-001", "ensure all rows have the same column count and operand dimensions match"},
          {"E-MAT-002",
           "determinant and inverse require a square matrix; use the pseudo-inverse for "
           "rectangular matrices"},
          {"E-MAT-003",
           "check your system of equations for linear dependence; if the entries are symbolic, "
           "substitute concrete values for the parameters"},
      },
      {
          {"E-EIGEN-001", "pass a square n×n matrix"},
          {"E-EIGEN-002",
           "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"},
          {"E-EIGEN-003", ""},
          {"E-EIGEN-004",
           "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers "
           "extension"},
          {"E-EIGEN-005", "use Jordan-form tooling or restrict to diagonalizable matrices"},
          {"E-EIGEN-006",
           "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"},
          {"E-EIGEN-007",
           "the computed eigenvectors are linearly dependent; check multiplicities or input"},
      },
      {
          {"E-LINALG-001", "pass a square matrix"},
          {"E-LINALG-002", "try a matrix with rational entries or a ℚ-splitting spectrum"},
          {"E-LINALG-003", "Cholesky requires a symmetric positive definite matrix"},
          {"E-LINALG-004", "entries must simplify to rationals so det(λI−M) is a polynomial in λ"},
          {"E-LINALG-005", ""},
          {"E-LINALG-006", "minimal polynomial has an irreducible factor of degree > 2"},
          {"E-LINALG-007",
           "use entries this routine can work over: rational or integer entries for "
           "Smith-based decompositions, and entries whose vanishing is decidable for "
           "elimination"},
          {"E-LINALG-008", "the computed similarity matrix is not invertible"},
          {"E-LINALG-009", "convert symbolic entries to rationals before calling this routine"},
      },
      {
          {"E-LAT-001", "pass a non-empty list of equally long integer coefficient rows"},
          {"E-LAT-002", "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
          {"E-LAT-003",
           "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
          {"E-LAT-004",
           "check for rank-deficient rows, reduce dimension, or report a bug with a minimal "
           "basis"},
      },
      {
          {"E-PROD-001",
           "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible "
           "quadratics in k"},
          {"E-PROD-002",
           "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible "
           "quadratics in k"},
          {"E-PROD-003",
           "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible "
           "quadratics in k"},
          {"E-PROD-004",
           "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible "
           "quadratics in k"},
      },
      {
          {"E-DEPTH-001",
           "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a "
           "chain of binary ones is not), or process it in smaller pieces"},
      },
      {
          {"E-DIFF-001",
           "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
          {"E-DIFF-002",
           "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
          {"E-DIFF-003",
           "register the function in PrimitiveRegistry with diff_forward implemented"},
          {"E-DIFF-004",
           "substitute concrete values first; diff_forward requires integer exponents"},
      },
      {
          {"E-POLY-001", "pass all free variables in the `vars` argument to poly_normal"},
          {"E-POLY-002",
           "rational/float coefficients not allowed; multiply through by the denominator"},
          {"E-POLY-003",
           "negative exponent yields a rational function; use RationalFunction::from_symbolic "
           "instead"},
          {"E-POLY-004", "exponent exceeds u32::MAX; consider working with rational functions"},
          {"E-POLY-005", "symbolic exponents are not supported; substitute concrete values first"},
          {"E-POLY-006", "not a polynomial; wrap in the function only after rational reduction"},
          {"E-POLY-007", ""},
      },
      {
          {"E-POLY-008", "factorization is only defined for non-zero polynomials"},
          {"E-POLY-009", "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
          {"E-POLY-010", "report the polynomial as a minimal failing example"},
      },
      {
          {"E-RES-001",
           "ensure both arguments are polynomial expressions with integer coefficients in the "
           "given variable"},
          {"E-RES-003", ""},
      },
      {
          {"E-ROOT-001",
           "ensure the input is a polynomial expression with integer coefficients in a single "
           "variable"},
          {"E-ROOT-002", "real_roots is only defined for non-zero polynomials"},
      },
      {
          {"E-LOGIC-001", ""},
          {"E-CAD-001",
           "use a purely polynomial constraint in one or two real variables with at most a "
           "2-quantifier prefix; deeper nesting and full multivariate QE are incremental"},
      },
      {
          {"E-MOD-001", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
          {"E-MOD-002", "ensure all images share the same variable ordering and modulus"},
          {"E-MOD-003", "provide at least one (MultiPolyFp, prime) pair"},
          {"E-MOD-004",
           "provide more modular images so the prime product M exceeds 2 * max_coeff²"},
      },
      {
          {"E-NT-001", "pass arbitrary-precision integers as decimal strings without spaces"},
          {"E-NT-002", "check parity, positivity, and defined ranges"},
          {"E-NT-003", "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
          {"E-NT-004", "use a prime field modulus where the FLINT primitives apply"},
          {"E-NT-005",
           "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
      },
      {
          {"E-INTERP-001", "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"},
          {"E-INTERP-002", "increase the prime so that p > 2 * term_bound"},
          {"E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial"},
          {"E-INTERP-004", "retry with a different seed or use a larger prime"},
      },
      {
          {"E-INTERP-010",
           "ensure both polynomials share the same variable list in the same order"},
          {"E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed"},
          {"E-INTERP-012", "provide more primes or use a larger prime product threshold"},
      },
      {
          {"E-SUM-001",
           "supported indefinite sums are hypergeometric terms built from polynomials in k, "
           "products, and gamma(linear(k)); Zeilberger automation is partial — use "
           "verify_wz_pair for certificates. For sums to infinity, only recognized "
           "Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, pool.pos_infinity())) "
           "resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are refused "
           "rather than guessed"},
          {"E-SUM-002",
           "supported indefinite sums are hypergeometric terms built from polynomials in k, "
           "products, and gamma(linear(k)); Zeilberger automation is partial — use "
           "verify_wz_pair for certificates. For sums to infinity, only recognized "
           "Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, pool.pos_infinity())) "
           "resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are refused "
           "rather than guessed"},
          {"E-SUM-003",
           "supported indefinite sums are hypergeometric terms built from polynomials in k, "
           "products, and gamma(linear(k)); Zeilberger automation is partial — use "
           "verify_wz_pair for certificates. For sums to infinity, only recognized "
           "Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, pool.pos_infinity())) "
           "resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are refused "
           "rather than guessed"},
      },
      {
          {"E-HOLO-001",
           "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, "
           "b and rational c; supported function heads are gamma, factorial, binomial, "
           "pochhammer"},
          {"E-HOLO-002",
           "raise max_order and/or max_degree in ZeilbergerOpts; if the term genuinely has no "
           "such recurrence within reach, Zeilberger's algorithm does not apply"},
          {"E-HOLO-003", "internal: report the term as a minimal failing example"},
          {"E-HOLO-004",
           "n and k must be distinct symbols; max_order and max_degree must be positive"},
      },
      {
          {"E-HOLO-006",
           "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite "
           "modulus, evaluate at each prime power and recombine by CRT"},
          {"E-HOLO-007",
           "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply "
           "more initial terms so the evaluation starts past it, use a recurrence whose "
           "leading coefficient does not vanish there, or accept that the sequence is not "
           "p-integral and rescale it"},
          {"E-HOLO-008",
           "lower k, use a smaller prime, or ask for an index the recurrence reaches without "
           "crossing so many singular steps"},
          {"E-HOLO-004",
           "n and k must be distinct symbols; max_order and max_degree must be positive"},
      },
      {
          {"E-HOLO-020",
           "write the summand with qbinomial(N, K), qpochhammer(u, d, v), powers of q with a "
           "degree-2 exponent in n and k, and rational functions of q, q**n and q**k; a bare n "
           "or k outside an exponent is not q-hypergeometric"},
          {"E-HOLO-021",
           "raise max_order and/or max_degree; if the sum genuinely satisfies no such "
           "q-recurrence, q-Zeilberger does not apply"},
          {"E-HOLO-022", "internal: report the term as a minimal failing example"},
          {"E-HOLO-023",
           "q, n and k must be three distinct symbols; max_order and max_degree must be at "
           "least 1; a q-Pochhammer base step must be at least 1"},
          {"E-HOLO-024",
           "the term is q-hypergeometric in shape but its shift quotient is not a rational "
           "function of q**n and q**k — e.g. (q; q**2)_k shifted in k. No algorithm in this "
           "family applies; close the branch"},
      },
      {
          {"E-HOLO-040",
           "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with "
           "integer a, b, c; supported function heads are gamma, factorial, binomial, "
           "pochhammer"},
          {"E-HOLO-041",
           "raise max_order, max_a_degree and/or max_cert_degree in Telescoping2dOpts; if the "
           "term genuinely has no such double-sum certificate within reach — or needs a "
           "certificate denominator this module's fixed-denominator ansatz cannot represent — "
           "this method does not apply"},
          {"E-HOLO-042",
           "n and every bound index must be pairwise distinct symbols, and at least one bound "
           "index must be supplied"},
      },
      {
          {"E-IDEAL-001", "pass at least one generator"},
          {"E-IDEAL-002", "all generators must be polynomials in the same variable list"},
          {"E-IDEAL-003",
           "the saturation split recursed past its depth limit; simplify the generating set"},
          {"E-IDEAL-004", "report the generating set as a minimal failing example"},
          {"E-IDEAL-005",
           "radical is certified for monomial, principal and zero-dimensional ideals; "
           "intersect the associated primes of a primary decomposition if one is available"},
          {"E-IDEAL-006",
           "primary decomposition is certified for monomial and principal ideals, for "
           "saturation/CRT splits of them, and for shape-position zero-dimensional ideals; no "
           "general algorithm is implemented"},
      },
      {
          {"E-PARAMGB-001", "pass at least one polynomial"},
          {"E-PARAMGB-002", "build every generator against the same variable and parameter lists"},
          {"E-PARAMGB-003",
           "supply exactly one value per parameter, in the parameter list's order"},
          {"E-PARAMGB-004",
           "compute the basis directly over ℚ at that parameter point, or move the vanishing "
           "factors into the generators and recompute"},
      },
      {
          {"E-SOS-001",
           "positivity certificates are for polynomials in the listed variables; expand or "
           "clear denominators first, and pass every symbol that occurs as a variable"},
          {"E-SOS-002",
           "record this as unknown, not as a closed branch: raise basis_degree (unconstrained) "
           "or level (constrained); the search covers the diagonally dominant subcone, so this "
           "is not a proof that no SOS decomposition exists, and still less that the "
           "inequality is false — vortanix.decide is the complete (and far more expensive) "
           "fallback"},
          {"E-SOS-003",
           "the witness point in the message satisfies the constraints and makes the target "
           "negative; the claim is false as stated"},
          {"E-SOS-004",
           "pass at least one variable, and keep basis_degree/level within the supported range"},
          {"E-SOS-005",
           "internal: report the target and constraints as a minimal failing example"},
      },
      {
          {"E-VALIDATED-001",
           "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, "
           "tan, asin, acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; "
           "piecewise and non-smooth nodes cannot be Taylor-modelled"},
          {"E-VALIDATED-002", "give every free symbol an interval in the box argument"},
          {"E-VALIDATED-003",
           "shrink the box so the argument stays strictly inside the function's domain, or "
           "split the box around the singularity and bound each piece separately"},
          {"E-VALIDATED-004",
           "raise the working precision, lower the Taylor order, or shrink the box — the "
           "intermediate enclosure overflowed"},
          {"E-VALIDATED-005", "check that lo <= hi for every variable and that order >= 1"},
      },
      {
          {"E-ODE-001",
           "the number of state variables must equal the number of right-hand-side expressions"},
          {"E-ODE-002",
           "use lower_to_first_order() to reduce higher-order ODEs to first-order form"},
          {"E-ODE-003",
           "check that all functions in the ODE are differentiable; unknown functions block "
           "lowering"},
      },
      {
          {"E-ODE-020", ""},
          {"E-ODE-021", "try a larger rtol/atol or check for singularities in the vector field"},
          {"E-ODE-022", "increase max_steps or use a larger step size"},
          {"E-ODE-023", "check that the vector field is well-defined on [t_start, t_end]"},
          {"E-ODE-024",
           "all symbols in the RHS must be either the time variable or a state variable"},
          {"E-ODE-025", "supply one initial value per state variable"},
          {"E-ODE-026", "set t_end > t_start for forward integration"},
      },
      {
          {"E-IO-001", ""},
          {"E-IO-002",
           "file is not an vortanix pool; check the path or regenerate with "
           "ExprPool::checkpoint()"},
          {"E-IO-003",
           "run the `vortanix migrate-pool` CLI to upgrade the file, or regenerate from source"},
          {"E-IO-004",
           "file was truncated (likely a crash during checkpoint); rerun from source and "
           "checkpoint again"},
          {"E-IO-005", ""},
          {"E-IO-006", ""},
          {"E-IO-007", ""},
          {"E-IO-008", ""},
          {"E-IO-009", ""},
      },
  };
  // Has to stop the test on a mismatch, because the loop indexes expected with the family number
  // and would otherwise read past its end.
  ASSERT_EQ(expected.size(), kErrorFamilyCount);
  for (std::size_t f = 0; f < kErrorFamilyCount; ++f) {
    auto family = static_cast<ErrorFamily>(f);
    SCOPED_TRACE(std::string(error_family_name(family)));
    auto rows = error_table(family);
    // Stops for the same reason before the rows are indexed; it also catches a row that was added
    // to a table but not transcribed here.
    ASSERT_EQ(rows.size(), expected[f].size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].code, expected[f][i].code);
      // The code is printed with a mismatch, since several rows of a family can share one hint and
      // the text alone would not tell which row failed.
      EXPECT_EQ(rows[i].remediation, expected[f][i].remediation) << rows[i].code;
      // An empty text in a table has to surface as no value at all, so a report never offers a
      // blank hint. E-INT-002, for example, has "" here and must yield no remediation.
      EXPECT_EQ(rows[i].remediation_or_none().has_value(), !expected[f][i].remediation.empty());
    }
  }
}

// Ties the budget rows to the alternatives of BudgetError: the position of an alternative has to
// be the position of its row.
TEST(KernelErrorTables, BudgetRows) {
  auto rows = error_table(ErrorFamily::Budget);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each branch is wrapped in BudgetError because the branches of a conditional expression need
    // a common type, which the three alternatives do not have.
    BudgetError e = i == 0   ? BudgetError(BudgetError::WallClock{})
                    : i == 1 ? BudgetError(BudgetError::StepLimit{})
                             : BudgetError(BudgetError::Cancelled{});
    // The row is looked up by the error's own index and not by i, so reordering either the
    // alternatives or the rows makes the codes disagree.
    EXPECT_EQ(rows[e.index()].code, e.code());
  }
  std::string_view cancel = rows[2].remediation;
  // Counts the bytes of the joined hint, 105 in all, so a blank lost or doubled where its two
  // literals meet is noticed.
  EXPECT_EQ(cancel.size(), 105u);
  // The hint has to name the call for both languages, as a user of either may be the one who sees
  // the cancellation.
  EXPECT_NE(cancel.find("vortanix.clear_cancel()"), std::string_view::npos);
  EXPECT_NE(cancel.find("budget::clear_cancel()"), std::string_view::npos);
}

// The depth and pool-file types carry their own texts; the listed rows must agree.
TEST(KernelErrorTables, AgreeWithDepthAndPoolFileTypes) {
  auto depth = error_table(ErrorFamily::Depth);
  ASSERT_EQ(depth.size(), 1u);
  // The two numbers only fill the error; the code and the hint compared below have to equal the
  // table's row.
  DepthLimit d{3000, 2048};
  EXPECT_EQ(depth[0].code, d.code());
  EXPECT_EQ(depth[0].remediation, d.remediation());

  using namespace poolfile_error;
  // Holds one value of each kind in the order of the table. Messages are not compared in this
  // test, so the data inside, such as version 6 or tag 13, just has to be present.
  std::vector<PoolFileError::Variant> all = {Io{"x"},
                                             BadMagic{},
                                             UnsupportedVersion{6},
                                             Truncated{},
                                             InvalidUtf8{},
                                             UnknownDomainTag{6},
                                             UnknownNodeTag{13},
                                             UnknownPredicateKind{11},
                                             InvalidNumeric{"integer: 12a"}};
  auto rows = error_table(ErrorFamily::PoolFile);
  // Equal sizes show that each row has an alternative here, and they keep the index used in the
  // loop within the table.
  ASSERT_EQ(rows.size(), all.size());
  for (const auto& v : all) {
    PoolFileError e(v);
    // As with the budget rows, the index of the alternative selects the row, so the two orders
    // have to be changed together.
    EXPECT_EQ(rows[e.index()].code, e.code());
    // Both sides are optional, so this also demands that they agree on having no hint, as for
    // E-IO-001.
    EXPECT_EQ(rows[e.index()].remediation_or_none(), e.remediation());
  }
}

}  // namespace
}  // namespace vortanix
