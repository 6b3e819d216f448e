/*
 * Gives the four error families of the exact-matrix code their codes, hints and texts. Each family
 * has a constant table of code and hint rows, handed out by its rows(), and a message() that
 * builds the text from the values the error carries. The rows stand in the order of the family's
 * alternatives, so a table and its variant list must change together. A Budget alternative has no
 * row: its text is that of the budget error inside it. The report_with_zero_test overloads choose
 * what is reported, either the undecided zero test an error carries or the error itself.
 */
#include "core/matrix/matrix_error.hpp"

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "support/overload.hpp"

namespace vortanix {
namespace {

// Row 0 is the determinant and row 1 the entry, as ZeroTestError::index() returns them. Swapping
// the rows would give each subject the other's code and hint.
constexpr ErrorRow kZeroTest[] = {
    {"E-MAT-004",
     "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute "
     "concrete values"},
    {"E-LINALG-010",
     "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values "
     "for "
     "the parameters"},
};

// DimensionMismatch, NotSquare, SingularMatrix, in the order of MatrixOpError's variant list.
// Budget stands last there and has no row, so a new alternative goes before it, with its row at
// the same position here.
constexpr ErrorRow kMatrix[] = {
    {"E-MAT-001", "ensure all rows have the same column count and operand dimensions match"},
    {"E-MAT-002",
     "determinant and inverse require a square matrix; for a rectangular A of full column rank, "
     "the pseudo-inverse is (A^T A)^-1 A^T"},
    {"E-MAT-003",
     "check your system of equations for linear dependence; if the entries are symbolic, "
     "substitute "
     "concrete values for the parameters"},
};

// One row for each alternative ahead of Budget: IrreducibleDegree is the fourth alternative and
// has the fourth row, E-EIGEN-004. The size limits in the hints for 004 and 008 repeat those in
// EigenOpError::message(), so the two places must agree.
constexpr ErrorRow kEigen[] = {
    {"E-EIGEN-001", "pass a square n×n matrix"},
    {"E-EIGEN-002",
     "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"},
    {"E-EIGEN-003", ""},
    {"E-EIGEN-004",
     "closed forms stop at degree 3: isolate the real eigenvalues with real_roots(p, lam), where "
     "(p, lam) = characteristic_polynomial_lambda_minus_m()"},
    {"E-EIGEN-005", "use jordan_form() for a matrix that is not diagonalizable"},
    {"E-EIGEN-006",
     "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"},
    {"E-EIGEN-007",
     "the computed eigenvectors are linearly dependent; check multiplicities or input"},
    {"E-EIGEN-008",
     "substitute values for the symbols, or split the matrix into blocks of size 3 or less"},
};

// Again in variant order, with MinpolyDegree sixth at E-LINALG-006. Row 007 serves an OutsideField
// without an undecided test; one that carries a test is reported from kZeroTest instead.
constexpr ErrorRow kLinAlg[] = {
    {"E-LINALG-001", "pass a square matrix"},
    {"E-LINALG-002", "try a matrix with rational entries or a ℚ-splitting spectrum"},
    {"E-LINALG-003", "Cholesky requires a symmetric positive definite matrix"},
    {"E-LINALG-004", "entries must simplify to rationals so det(λI−M) is a polynomial in λ"},
    {"E-LINALG-005", ""},
    {"E-LINALG-006",
     "closed forms stop at degree 3; rational_canonical_form() needs no roots and takes this matrix"},
    {"E-LINALG-007",
     "use entries this routine can work over: rational or integer entries for Smith-based "
     "decompositions, and entries whose vanishing is decidable for elimination"},
    {"E-LINALG-008", "the computed similarity matrix is not invertible"},
    {"E-LINALG-009", "convert symbolic entries to rationals before calling this routine"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<ZeroTestError>::rows() {
  return table_of<ZeroTestError>(kZeroTest);
}

// Budget is named because it is the one alternative without a row: kMatrix has three rows for four
// alternatives. The eigen and linear algebra tables below do the same.
std::span<const ErrorRow> ErrorTraits<MatrixOpError>::rows() {
  return table_of<MatrixOpError, matrix_op_error::Budget>(kMatrix);
}

std::span<const ErrorRow> ErrorTraits<EigenOpError>::rows() {
  return table_of<EigenOpError, eigen_op_error::Budget>(kEigen);
}

std::span<const ErrorRow> ErrorTraits<LinAlgError>::rows() {
  return table_of<LinAlgError, lin_alg_error::Budget>(kLinAlg);
}

std::string ZeroTestError::message() const {
  // The same flag drives index(), so this wording and the table row chosen there speak of the same
  // subject.
  if (is_determinant)
    return fmt::format(
        "cannot decide whether the determinant `{}` is zero; refusing to report an inverse that "
        "assumes it is not",
        text);
  return fmt::format(
      "cannot decide whether the entry `{}` is zero; refusing rather than report a rank, a "
      "factorisation or a minimal polynomial that silently assumes an answer",
      text);
}
VX_TABLE_MEMBERS(ZeroTestError)

std::string MatrixOpError::message() const {
  using namespace matrix_op_error;
  // std::visit needs a handler for every alternative, so adding one to the variant without a case
  // here does not compile.
  return std::visit(
      support::Overload{
          [](const DimensionMismatch& v) { return fmt::format("dimension mismatch: {}", v.msg); },
          VX_FIXED(NotSquare, "matrix is not square"),
          VX_FIXED(SingularMatrix,
                   "matrix is singular, or its determinant could not be proven non-zero"),
          [](const Budget& v) { return v.error.message(); },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(MatrixOpError, matrix_op_error::Budget)

std::string MatrixOpError::debug() const {
  using namespace matrix_op_error;
  // SingularMatrix prints the same with or without an undecided test, and Budget shows only the
  // code of its error, not the message.
  return std::visit(
      support::Overload{
          [](const DimensionMismatch& v) {
            // Doubled braces are fmt's escape for literal ones, so the output reads
            // DimensionMismatch { msg: ... } with the quoted text inside.
            return fmt::format("DimensionMismatch {{ msg: {} }}", display::debug_quoted(v.msg));
          },
          VX_FIXED(NotSquare, "NotSquare"),
          VX_FIXED(SingularMatrix, "SingularMatrix"),
          [](const Budget& v) { return fmt::format("Budget {{ {} }}", v.error.code()); },
      },
      variant());
}

std::string EigenOpError::message() const {
  using namespace eigen_op_error;
  // CharPoly and Factorization put a prefix before the message of the error they wrap, so the
  // cause stays visible. Budget passes its message on without a prefix.
  return std::visit(
      support::Overload{
          VX_FIXED(NotSquare, "eigen decomposition requires a square matrix"),
          [](const CharPoly& v) {
            return fmt::format("characteristic polynomial: {}", v.error.message());
          },
          [](const Factorization& v) {
            return fmt::format("factorization failed: {}", v.error.message());
          },
          [](const IrreducibleDegree& v) {
            return fmt::format(
                "characteristic polynomial has an irreducible factor of degree {}; closed-form "
                "eigenvalues are only available up to degree 3",
                v.degree);
          },
          VX_FIXED(NotDiagonalizable, "matrix is not diagonalizable over the computed eigenbasis"),
          VX_FIXED(Eigenvectors,
                   "could not compute eigenvectors (nullspace) for this coefficient field"),
          VX_FIXED(SingularEigenbasis,
                   "eigenvector matrix is singular — no diagonal decomposition"),
          [](const SymbolicSize& v) {
            // The count is printed twice because the matrix is square: rows = 4 gives "this matrix
            // is 4×4".
            return fmt::format(
                "closed-form eigenvalues of a matrix with symbolic entries are only available up "
                "to 3×3; this matrix is {}×{}",
                v.rows, v.rows);
          },
          [](const Budget& v) { return v.error.message(); },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(EigenOpError, eigen_op_error::Budget)

std::string LinAlgError::message() const {
  using namespace lin_alg_error;
  // OutsideField has one text for both of its causes, a non-rational entry and an undecided zero
  // test, so the wording names both. The undecided expression itself appears only in the
  // ZeroTestError's own message.
  return std::visit(
      support::Overload{
          VX_FIXED(NotSquare, "operation requires a square matrix"),
          VX_FIXED(Nullspace, "could not compute nullspace basis"),
          VX_FIXED(NotPositiveDefinite, "matrix is not symmetric positive definite"),
          [](const CharPoly& v) {
            return fmt::format("characteristic polynomial: {}", v.error.message());
          },
          [](const Factorization& v) {
            return fmt::format("factorization failed: {}", v.error.message());
          },
          [](const MinpolyDegree& v) {
            return fmt::format("irreducible factor of degree {} in minimal polynomial", v.degree);
          },
          VX_FIXED(OutsideField,
                   "matrix entries lie outside the field this routine can work over: a Smith-based "
                   "decomposition needs rational constants, and elimination needs entries whose "
                   "vanishing it can decide"),
          VX_FIXED(SingularSimilarity, "similarity transform matrix is singular"),
          VX_FIXED(NotRationalEntry, "matrix entry is not a rational constant"),
          [](const Budget& v) { return v.error.message(); },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(LinAlgError, lin_alg_error::Budget)

namespace {
// V is the alternative of E that may carry an undecided zero test; it must have an optional member
// `undecided`.
template <class V, class E>
ErrorReport zero_test_or_own(const E& e) {
  // The null check comes first: get_if gives null when e holds another alternative, and only then
  // may `undecided` be read. The carried error replaces e in the report, along with its code and
  // hint.
  if (const V* v = e.template get_if<V>(); v != nullptr && v->undecided)
    return make_report(*v->undecided);
  return make_report(e);
}
}  // namespace

// A determinant that could not be decided is thus reported as E-MAT-004, while a SingularMatrix
// carrying no test keeps its own row, E-MAT-003.
ErrorReport report_with_zero_test(const MatrixOpError& e) {
  return zero_test_or_own<matrix_op_error::SingularMatrix>(e);
}
ErrorReport report_with_zero_test(const EigenOpError& e) {
  return zero_test_or_own<eigen_op_error::Eigenvectors>(e);
}
// OutsideField is the only linear algebra alternative with an `undecided` member, so the others
// are reported as themselves.
ErrorReport report_with_zero_test(const LinAlgError& e) {
  return zero_test_or_own<lin_alg_error::OutsideField>(e);
}

}  // namespace vortanix
