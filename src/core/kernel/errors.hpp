#pragma once
// The engine's shared error types and the neighbouring error types they wrap.
// Every type renders as one line (message(), no trailing line feed); a
// wrapping error either prefixes its own words or passes the wrapped text on
// unchanged. code() and remediation() give the stable code reported at the
// Python boundary and its fixed advice (absent for some variants). The
// alternatives of each variant are in declaration order, which is also the
// order of the codes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vortanix {

// One row of a family's code table: the code and its remediation ("" = none).
struct ErrorRow {
  std::string_view code;
  std::string_view remediation;
  std::optional<std::string_view> remediation_or_none() const {
    if (remediation.empty()) return std::nullopt;
    return remediation;
  }
};

// A variant-of-structs error type; Derived adds message() and its table.
template <class... Alts>
class VariantError {
 public:
  using Variant = std::variant<Alts...>;
  template <class A>
    requires std::constructible_from<Variant, A&&>
  VariantError(A&& a) : v_(std::forward<A>(a)) {}  // NOLINT: implicit from an alternative
  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  template <class A>
  const A* get_if() const {
    return std::get_if<A>(&v_);
  }
  template <class A>
  bool is() const {
    return std::holds_alternative<A>(v_);
  }
  friend bool operator==(const VariantError&, const VariantError&) = default;

 private:
  Variant v_;
};

// An error whose every variant carries at most one text: a kind and the text.
template <class Kind>
struct KindTextError {
  Kind kind{};
  std::string text;
  std::size_t index() const { return static_cast<std::size_t>(kind); }
  friend bool operator==(const KindTextError&, const KindTextError&) = default;
};

#define VX_ERROR_TABLE_ACCESS    \
  std::string message() const;   \
  std::string_view code() const; \
  std::optional<std::string_view> remediation() const

// ------------------------------------------------------- polynomials, integers

namespace poly_expr_error {
struct UnexpectedSymbol {
  std::string name;
  friend bool operator==(const UnexpectedSymbol&, const UnexpectedSymbol&) = default;
};
struct NonIntegerCoefficient {
  friend bool operator==(const NonIntegerCoefficient&, const NonIntegerCoefficient&) = default;
};
struct NegativeExponent {
  friend bool operator==(const NegativeExponent&, const NegativeExponent&) = default;
};
struct ExponentTooLarge {
  friend bool operator==(const ExponentTooLarge&, const ExponentTooLarge&) = default;
};
struct NonConstantExponent {
  friend bool operator==(const NonConstantExponent&, const NonConstantExponent&) = default;
};
struct UnsupportedFunction {
  std::string name;
  friend bool operator==(const UnsupportedFunction&, const UnsupportedFunction&) = default;
};
struct ZeroDenominator {
  friend bool operator==(const ZeroDenominator&, const ZeroDenominator&) = default;
};
}  // namespace poly_expr_error

// Expression to polynomial ("E-POLY-001".."007").
class PolyExprError
    : public VariantError<poly_expr_error::UnexpectedSymbol, poly_expr_error::NonIntegerCoefficient,
                          poly_expr_error::NegativeExponent, poly_expr_error::ExponentTooLarge,
                          poly_expr_error::NonConstantExponent,
                          poly_expr_error::UnsupportedFunction, poly_expr_error::ZeroDenominator> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// Factorisation failure, a one-byte tag ("E-POLY-008".."010").
class FlintFactorError {
 public:
  enum class Tag : std::uint8_t { ZeroPolynomial = 0, ModulusTooSmall = 1, Internal = 2 };
  FlintFactorError(Tag t) : tag(t) {}  // NOLINT
  Tag tag;
  std::size_t index() const { return static_cast<std::size_t>(tag); }
  friend bool operator==(const FlintFactorError&, const FlintFactorError&) = default;
  VX_ERROR_TABLE_ACCESS;
};

namespace resultant_op_error {
struct NotPolynomial {
  PolyExprError error;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct FlintFailed {
  friend bool operator==(const FlintFailed&, const FlintFailed&) = default;
};
}  // namespace resultant_op_error

// resultant / subresultant_prs ("E-RES-001", "E-RES-003").
class ResultantOpError
    : public VariantError<resultant_op_error::NotPolynomial, resultant_op_error::FlintFailed> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace real_root_op_error {
struct NotPolynomial {
  PolyExprError error;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct ZeroPolynomial {
  friend bool operator==(const ZeroPolynomial&, const ZeroPolynomial&) = default;
};
}  // namespace real_root_op_error

// real_roots / refine_root ("E-ROOT-001", "E-ROOT-002").
class RealRootOpError
    : public VariantError<real_root_op_error::NotPolynomial, real_root_op_error::ZeroPolynomial> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace modular_op_error {
struct InvalidModulus {
  std::uint64_t modulus;
  friend bool operator==(const InvalidModulus&, const InvalidModulus&) = default;
};
struct Incompatible {
  friend bool operator==(const Incompatible&, const Incompatible&) = default;
};
struct NoImages {
  friend bool operator==(const NoImages&, const NoImages&) = default;
};
struct ReconstructionFailed {
  friend bool operator==(const ReconstructionFailed&, const ReconstructionFailed&) = default;
};
}  // namespace modular_op_error

// Modular reduction and lifting ("E-MOD-001".."004").
class ModularOpError
    : public VariantError<modular_op_error::InvalidModulus, modular_op_error::Incompatible,
                          modular_op_error::NoImages, modular_op_error::ReconstructionFailed> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace number_theory_op_error {
// Each of the first two carries its whole message.
struct InvalidInteger {
  std::string text;
  friend bool operator==(const InvalidInteger&, const InvalidInteger&) = default;
};
struct OutOfDomain {
  std::string text;
  friend bool operator==(const OutOfDomain&, const OutOfDomain&) = default;
};
struct NoSolution {
  friend bool operator==(const NoSolution&, const NoSolution&) = default;
};
struct NeedsPrime {
  friend bool operator==(const NeedsPrime&, const NeedsPrime&) = default;
};
struct RootUnsupported {
  friend bool operator==(const RootUnsupported&, const RootUnsupported&) = default;
};
}  // namespace number_theory_op_error

// Number-theory functions ("E-NT-001".."005").
class NumberTheoryOpError
    : public VariantError<number_theory_op_error::InvalidInteger,
                          number_theory_op_error::OutOfDomain, number_theory_op_error::NoSolution,
                          number_theory_op_error::NeedsPrime,
                          number_theory_op_error::RootUnsupported> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace sparse_interp_op_error {
struct InvalidPrime {
  std::uint64_t prime;
  friend bool operator==(const InvalidPrime&, const InvalidPrime&) = default;
};
struct PrimeTooSmall {
  std::uint64_t prime;
  std::uint64_t term_bound;
  std::uint64_t twice_bound;
  friend bool operator==(const PrimeTooSmall&, const PrimeTooSmall&) = default;
};
struct RootsNotFound {
  friend bool operator==(const RootsNotFound&, const RootsNotFound&) = default;
};
struct SingularVandermonde {
  friend bool operator==(const SingularVandermonde&, const SingularVandermonde&) = default;
};
}  // namespace sparse_interp_op_error

// Sparse interpolation ("E-INTERP-001".."004").
class SparseInterpOpError
    : public VariantError<
          sparse_interp_op_error::InvalidPrime, sparse_interp_op_error::PrimeTooSmall,
          sparse_interp_op_error::RootsNotFound, sparse_interp_op_error::SingularVandermonde> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace sparse_gcd_op_error {
struct IncompatibleVariables {
  friend bool operator==(const IncompatibleVariables&, const IncompatibleVariables&) = default;
};
struct Interpolation {
  SparseInterpOpError error;
  friend bool operator==(const Interpolation&, const Interpolation&) = default;
};
struct CrtFailed {
  std::string text;
  friend bool operator==(const CrtFailed&, const CrtFailed&) = default;
};
}  // namespace sparse_gcd_op_error

// Sparse GCD ("E-INTERP-010".."012").
class SparseGcdOpError
    : public VariantError<sparse_gcd_op_error::IncompatibleVariables,
                          sparse_gcd_op_error::Interpolation, sparse_gcd_op_error::CrtFailed> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// ------------------------------------------------------- differentiation

namespace diff_op_error {
struct UnknownFunction {
  std::string name;
  friend bool operator==(const UnknownFunction&, const UnknownFunction&) = default;
};
struct NonIntegerExponent {
  friend bool operator==(const NonIntegerExponent&, const NonIntegerExponent&) = default;
};
struct ForwardUnknownFunction {
  std::string name;
  friend bool operator==(const ForwardUnknownFunction&, const ForwardUnknownFunction&) = default;
};
struct ForwardNonIntegerExponent {
  friend bool operator==(const ForwardNonIntegerExponent&,
                         const ForwardNonIntegerExponent&) = default;
};
}  // namespace diff_op_error

// Symbolic and forward differentiation ("E-DIFF-001".."004").
class DiffOpError
    : public VariantError<diff_op_error::UnknownFunction, diff_op_error::NonIntegerExponent,
                          diff_op_error::ForwardUnknownFunction,
                          diff_op_error::ForwardNonIntegerExponent> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// ------------------------------------------------------- matrices

// An undecided zero test of the exact-matrix code ("E-MAT-004" for a
// determinant, "E-LINALG-010" for an entry).
class ZeroTestError {
 public:
  ZeroTestError(std::string text, bool is_determinant)
      : text(std::move(text)), is_determinant(is_determinant) {}
  std::string text;  // the rendered expression
  bool is_determinant;
  std::size_t index() const { return is_determinant ? 0 : 1; }
  friend bool operator==(const ZeroTestError&, const ZeroTestError&) = default;
  VX_ERROR_TABLE_ACCESS;
};

namespace zero_test {
// The calling thread's record of the last undecided zero test; writing replaces
// it, taking empties it.
void record_undecided(std::string text, bool is_determinant);
std::optional<ZeroTestError> take_undecided();
}  // namespace zero_test

namespace matrix_op_error {
struct DimensionMismatch {
  std::string msg;
  friend bool operator==(const DimensionMismatch&, const DimensionMismatch&) = default;
};
struct NotSquare {
  friend bool operator==(const NotSquare&, const NotSquare&) = default;
};
struct SingularMatrix {
  friend bool operator==(const SingularMatrix&, const SingularMatrix&) = default;
};
}  // namespace matrix_op_error

// Matrix construction, products, determinants, inverses ("E-MAT-001".."003").
class MatrixOpError
    : public VariantError<matrix_op_error::DimensionMismatch, matrix_op_error::NotSquare,
                          matrix_op_error::SingularMatrix> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
  // Structural form for diagnostics: `NotSquare`, `DimensionMismatch { msg: "..." }`.
  std::string debug() const;
};

namespace eigen_op_error {
struct NotSquare {
  friend bool operator==(const NotSquare&, const NotSquare&) = default;
};
struct CharPoly {
  PolyExprError error;
  friend bool operator==(const CharPoly&, const CharPoly&) = default;
};
struct Factorization {
  FlintFactorError error;
  friend bool operator==(const Factorization&, const Factorization&) = default;
};
struct IrreducibleDegree {
  std::uint64_t degree;
  friend bool operator==(const IrreducibleDegree&, const IrreducibleDegree&) = default;
};
struct NotDiagonalizable {
  friend bool operator==(const NotDiagonalizable&, const NotDiagonalizable&) = default;
};
struct Eigenvectors {
  friend bool operator==(const Eigenvectors&, const Eigenvectors&) = default;
};
struct SingularEigenbasis {
  friend bool operator==(const SingularEigenbasis&, const SingularEigenbasis&) = default;
};
}  // namespace eigen_op_error

// Eigenvalues, eigenvectors, diagonalisation ("E-EIGEN-001".."007").
class EigenOpError
    : public VariantError<eigen_op_error::NotSquare, eigen_op_error::CharPoly,
                          eigen_op_error::Factorization, eigen_op_error::IrreducibleDegree,
                          eigen_op_error::NotDiagonalizable, eigen_op_error::Eigenvectors,
                          eigen_op_error::SingularEigenbasis> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace lin_alg_error {
struct NotSquare {
  friend bool operator==(const NotSquare&, const NotSquare&) = default;
};
struct Nullspace {
  friend bool operator==(const Nullspace&, const Nullspace&) = default;
};
struct NotPositiveDefinite {
  friend bool operator==(const NotPositiveDefinite&, const NotPositiveDefinite&) = default;
};
struct CharPoly {
  PolyExprError error;
  friend bool operator==(const CharPoly&, const CharPoly&) = default;
};
struct Factorization {
  FlintFactorError error;
  friend bool operator==(const Factorization&, const Factorization&) = default;
};
struct MinpolyDegree {
  std::uint64_t degree;
  friend bool operator==(const MinpolyDegree&, const MinpolyDegree&) = default;
};
struct OutsideField {
  friend bool operator==(const OutsideField&, const OutsideField&) = default;
};
struct SingularSimilarity {
  friend bool operator==(const SingularSimilarity&, const SingularSimilarity&) = default;
};
struct NotRationalEntry {
  friend bool operator==(const NotRationalEntry&, const NotRationalEntry&) = default;
};
}  // namespace lin_alg_error

// Exact linear algebra ("E-LINALG-001".."009").
class LinAlgError
    : public VariantError<lin_alg_error::NotSquare, lin_alg_error::Nullspace,
                          lin_alg_error::NotPositiveDefinite, lin_alg_error::CharPoly,
                          lin_alg_error::Factorization, lin_alg_error::MinpolyDegree,
                          lin_alg_error::OutsideField, lin_alg_error::SingularSimilarity,
                          lin_alg_error::NotRationalEntry> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace lattice_op_error {
struct NoRows {
  friend bool operator==(const NoRows&, const NoRows&) = default;
};
struct RowLength {
  std::uint64_t row;
  std::uint64_t length;
  std::uint64_t expected;
  friend bool operator==(const RowLength&, const RowLength&) = default;
};
struct BadDelta {
  friend bool operator==(const BadDelta&, const BadDelta&) = default;
};
struct SwapLimit {
  std::uint64_t swaps;
  friend bool operator==(const SwapLimit&, const SwapLimit&) = default;
};
}  // namespace lattice_op_error

// LLL reduction ("E-LAT-001".."004").
class LatticeOpError
    : public VariantError<lattice_op_error::NoRows, lattice_op_error::RowLength,
                          lattice_op_error::BadDelta, lattice_op_error::SwapLimit> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// ------------------------------------------------------- products, partial fractions

namespace product_op_error {
struct UnsupportedShape {
  std::string text;
  friend bool operator==(const UnsupportedShape&, const UnsupportedShape&) = default;
};
struct FactorisationFailed {
  friend bool operator==(const FactorisationFailed&, const FactorisationFailed&) = default;
};
struct NonLinearFactor {
  friend bool operator==(const NonLinearFactor&, const NonLinearFactor&) = default;
};
struct BoundSubstitution {
  std::string text;
  friend bool operator==(const BoundSubstitution&, const BoundSubstitution&) = default;
};
}  // namespace product_op_error

// Symbolic products ("E-PROD-001".."004", one shared remediation).
class ProductOpError
    : public VariantError<product_op_error::UnsupportedShape, product_op_error::FactorisationFailed,
                          product_op_error::NonLinearFactor, product_op_error::BoundSubstitution> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace apart_error {
struct NotRational {
  friend bool operator==(const NotRational&, const NotRational&) = default;
};
struct ZeroDenominator {
  friend bool operator==(const ZeroDenominator&, const ZeroDenominator&) = default;
};
struct FactorizationFailed {
  friend bool operator==(const FactorizationFailed&, const FactorizationFailed&) = default;
};
}  // namespace apart_error

// Partial fractions; the binding `apart` owns its codes.
class ApartError : public VariantError<apart_error::NotRational, apart_error::ZeroDenominator,
                                       apart_error::FactorizationFailed> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

// ------------------------------------------------------- solving, logic, CAD

namespace poly_system_error {
struct NotPolynomial {
  std::string text;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct DegreeUnsupported {
  std::uint64_t degree;
  friend bool operator==(const DegreeUnsupported&, const DegreeUnsupported&) = default;
};
struct NotSquareSystem {
  friend bool operator==(const NotSquareSystem&, const NotSquareSystem&) = default;
};
}  // namespace poly_system_error

// Polynomial-system solving ("E-SOLVE-001".."003").
class PolySystemError
    : public VariantError<poly_system_error::NotPolynomial, poly_system_error::DegreeUnsupported,
                          poly_system_error::NotSquareSystem> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace homotopy_op_error {
struct System {
  PolySystemError error;
  friend bool operator==(const System&, const System&) = default;
};
struct PathBudgetExceeded {
  std::uint64_t paths;
  friend bool operator==(const PathBudgetExceeded&, const PathBudgetExceeded&) = default;
};
struct SingularJacobian {
  friend bool operator==(const SingularJacobian&, const SingularJacobian&) = default;
};
struct TrackerFailed {
  std::string text;
  friend bool operator==(const TrackerFailed&, const TrackerFailed&) = default;
};
}  // namespace homotopy_op_error

// Homotopy continuation ("E-HOMOTOPY-002".."004"; System takes the E-SOLVE codes).
class HomotopyOpError
    : public VariantError<homotopy_op_error::System, homotopy_op_error::PathBudgetExceeded,
                          homotopy_op_error::SingularJacobian, homotopy_op_error::TrackerFailed> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// A logic-formula failure; renders as its text ("E-LOGIC-001").
struct LogicError {
  std::string text;
  friend bool operator==(const LogicError&, const LogicError&) = default;
  std::string message() const { return text; }
};

namespace cad_op_error {
struct Poly {
  PolyExprError error;
  friend bool operator==(const Poly&, const Poly&) = default;
};
struct Diff {
  DiffOpError error;
  friend bool operator==(const Diff&, const Diff&) = default;
};
struct Resultant {
  ResultantOpError error;
  friend bool operator==(const Resultant&, const Resultant&) = default;
};
struct RealRoot {
  RealRootOpError error;
  friend bool operator==(const RealRoot&, const RealRoot&) = default;
};
struct Logic {
  LogicError error;
  friend bool operator==(const Logic&, const Logic&) = default;
};
struct Cad {
  std::string text;
  friend bool operator==(const Cad&, const Cad&) = default;
};
}  // namespace cad_op_error

// Decision procedures and CAD; wrapped errors keep their own codes.
class CadOpError
    : public VariantError<cad_op_error::Poly, cad_op_error::Diff, cad_op_error::Resultant,
                          cad_op_error::RealRoot, cad_op_error::Logic, cad_op_error::Cad> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace rosenfeld_groebner_error {
struct Differentiation {
  std::string text;
  friend bool operator==(const Differentiation&, const Differentiation&) = default;
};
struct NotPolynomial {
  std::string text;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct EmptySystem {
  friend bool operator==(const EmptySystem&, const EmptySystem&) = default;
};
}  // namespace rosenfeld_groebner_error

// Differential-algebra decomposition; `rosenfeld_groebner` owns its codes.
class RosenfeldGroebnerError : public VariantError<rosenfeld_groebner_error::Differentiation,
                                                   rosenfeld_groebner_error::NotPolynomial,
                                                   rosenfeld_groebner_error::EmptySystem> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

namespace recurrence_solve_error {
struct OrderUnsupported {
  std::uint64_t order;
  friend bool operator==(const OrderUnsupported&, const OrderUnsupported&) = default;
};
struct InitialCount {
  std::uint64_t expected;
  std::uint64_t got;
  friend bool operator==(const InitialCount&, const InitialCount&) = default;
};
}  // namespace recurrence_solve_error

// Homogeneous linear recurrences; `solve_linear_recurrence_homogeneous` owns its codes.
class RecurrenceSolveError : public VariantError<recurrence_solve_error::OrderUnsupported,
                                                 recurrence_solve_error::InitialCount> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

// An error whose rendering is exactly its text.
struct MessageError {
  std::string text;
  friend bool operator==(const MessageError&, const MessageError&) = default;
  std::string message() const { return text; }
};

// ------------------------------------------------------- integration, sums

namespace integrate_error {
// A text starting with budget::kMarker carries a budget failure.
struct NotImplemented {
  std::string text;
  friend bool operator==(const NotImplemented&, const NotImplemented&) = default;
};
struct DivisionByZero {
  friend bool operator==(const DivisionByZero&, const DivisionByZero&) = default;
};
struct AlgebraicExtension {
  std::uint32_t degree;
  friend bool operator==(const AlgebraicExtension&, const AlgebraicExtension&) = default;
};
struct NonElementary {
  std::string text;
  friend bool operator==(const NonElementary&, const NonElementary&) = default;
};
}  // namespace integrate_error

// Integration ("E-INT-001".."004"; marked budget failures take the budget code).
class IntegrateError
    : public VariantError<integrate_error::NotImplemented, integrate_error::DivisionByZero,
                          integrate_error::AlgebraicExtension, integrate_error::NonElementary> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
  // The not-implemented variant whose text starts with the budget marker.
  bool is_budget() const;
};

namespace sum_op_error {
struct NotHypergeometric {
  std::string text;
  friend bool operator==(const NotHypergeometric&, const NotHypergeometric&) = default;
};
struct NotGosperSummable {
  friend bool operator==(const NotGosperSummable&, const NotGosperSummable&) = default;
};
struct BoundSubstitution {
  std::string text;
  friend bool operator==(const BoundSubstitution&, const BoundSubstitution&) = default;
};
}  // namespace sum_op_error

// Summation ("E-SUM-001".."003", one shared remediation).
class SumOpError
    : public VariantError<sum_op_error::NotHypergeometric, sum_op_error::NotGosperSummable,
                          sum_op_error::BoundSubstitution> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// ------------------------------------------------------- text-only families

enum class HolonomicOpKind : std::uint8_t {
  NotProper,
  SearchExhausted,
  VerificationFailed,
  InvalidInput
};
// Zeilberger search ("E-HOLO-001".."004").
class HolonomicOpError : public KindTextError<HolonomicOpKind> {
 public:
  using Kind = HolonomicOpKind;
  HolonomicOpError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class Telescoping2dKind : std::uint8_t { NotProper, SearchExhausted, InvalidInput };
// Creative telescoping in two variables ("E-HOLO-040".."042").
class Telescoping2dError : public KindTextError<Telescoping2dKind> {
 public:
  using Kind = Telescoping2dKind;
  Telescoping2dError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class ModRecurrenceKind : std::uint8_t {
  UnsupportedModulus,
  NotPAdic,
  WorkLimit,
  InvalidInput
};
// Recurrences modulo prime powers ("E-HOLO-006".."008", "E-HOLO-004").
class ModRecurrenceError : public KindTextError<ModRecurrenceKind> {
 public:
  using Kind = ModRecurrenceKind;
  ModRecurrenceError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class QHolonomicKind : std::uint8_t {
  NotQHypergeometric,
  SearchExhausted,
  VerificationFailed,
  InvalidInput,
  Unsupported
};
// q-holonomic summation ("E-HOLO-020".."024").
class QHolonomicError : public KindTextError<QHolonomicKind> {
 public:
  using Kind = QHolonomicKind;
  QHolonomicError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class SosOpKind : std::uint8_t {
  NotPolynomial,
  NoCertificate,
  Negative,
  InvalidInput,
  VerificationFailed
};
// Positivity certificates ("E-SOS-001".."005").
class SosOpError : public KindTextError<SosOpKind> {
 public:
  using Kind = SosOpKind;
  SosOpError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class EnclosureKind : std::uint8_t {
  NoTaylorRule,
  UnboundSymbol,
  DomainViolation,
  NotFinite,
  InvalidRequest
};
// Validated numerics ("E-VALIDATED-001".."005").
class EnclosureError : public KindTextError<EnclosureKind> {
 public:
  using Kind = EnclosureKind;
  EnclosureError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

// ------------------------------------------------------- ideals

namespace ideal_error {
struct NoGenerators {
  friend bool operator==(const NoGenerators&, const NoGenerators&) = default;
};
struct InconsistentVars {
  friend bool operator==(const InconsistentVars&, const InconsistentVars&) = default;
};
struct RecursionDepth {
  friend bool operator==(const RecursionDepth&, const RecursionDepth&) = default;
};
struct Other {
  std::string text;
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace ideal_error

// Polynomial ideals ("E-IDEAL-001".."004"; refusals "E-IDEAL-005"/"006").
class IdealError : public VariantError<ideal_error::NoGenerators, ideal_error::InconsistentVars,
                                       ideal_error::RecursionDepth, ideal_error::Other> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace ideal {
// Which operation refused an ideal outside its certified cases.
enum class RefusedOperation : std::uint8_t { Radical, PrimaryDecomposition };
struct Refusal {
  std::string text;
  RefusedOperation operation;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
// The calling thread's record of the last refusal; taking it empties it.
void record_refusal(std::string text, RefusedOperation op);
std::optional<Refusal> take_refusal();
// Code and remediation of a refusal ("E-IDEAL-005" radical, "E-IDEAL-006" primary).
ErrorRow refusal_row(RefusedOperation op);
}  // namespace ideal

namespace param_gb_error {
struct NoGenerators {
  friend bool operator==(const NoGenerators&, const NoGenerators&) = default;
};
struct ShapeMismatch {
  std::uint64_t expected_vars, expected_params, got_vars, got_params;
  friend bool operator==(const ShapeMismatch&, const ShapeMismatch&) = default;
};
struct ValueCount {
  std::uint64_t expected, got;
  friend bool operator==(const ValueCount&, const ValueCount&) = default;
};
struct Degenerate {
  std::uint64_t vanishing;
  friend bool operator==(const Degenerate&, const Degenerate&) = default;
};
}  // namespace param_gb_error

// Parametric Gröbner bases ("E-PARAMGB-001".."004").
class ParamGbError
    : public VariantError<param_gb_error::NoGenerators, param_gb_error::ShapeMismatch,
                          param_gb_error::ValueCount, param_gb_error::Degenerate> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// ------------------------------------------------------- ODEs

namespace ode_build_error {
struct CountMismatch {
  friend bool operator==(const CountMismatch&, const CountMismatch&) = default;
};
struct NotFirstOrder {
  friend bool operator==(const NotFirstOrder&, const NotFirstOrder&) = default;
};
struct Differentiation {
  std::string text;
  friend bool operator==(const Differentiation&, const Differentiation&) = default;
};
}  // namespace ode_build_error

// ODE construction ("E-ODE-001".."003").
class OdeBuildError
    : public VariantError<ode_build_error::CountMismatch, ode_build_error::NotFirstOrder,
                          ode_build_error::Differentiation> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace ode_integration_error {
struct NoState {
  friend bool operator==(const NoState&, const NoState&) = default;
};
struct StepCollapsed {
  friend bool operator==(const StepCollapsed&, const StepCollapsed&) = default;
};
struct MaxSteps {
  friend bool operator==(const MaxSteps&, const MaxSteps&) = default;
};
struct NonFinite {
  std::string text;
  friend bool operator==(const NonFinite&, const NonFinite&) = default;
};
struct UnknownSymbol {
  std::string text;
  friend bool operator==(const UnknownSymbol&, const UnknownSymbol&) = default;
};
struct InitialLength {
  std::uint64_t given, states;
  friend bool operator==(const InitialLength&, const InitialLength&) = default;
};
struct BadInterval {
  friend bool operator==(const BadInterval&, const BadInterval&) = default;
};
}  // namespace ode_integration_error

// Numeric ODE integration ("E-ODE-020".."026").
class OdeIntegrationError
    : public VariantError<ode_integration_error::NoState, ode_integration_error::StepCollapsed,
                          ode_integration_error::MaxSteps, ode_integration_error::NonFinite,
                          ode_integration_error::UnknownSymbol,
                          ode_integration_error::InitialLength,
                          ode_integration_error::BadInterval> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

#undef VX_ERROR_TABLE_ACCESS

// ------------------------------------------------------- reports

// What the Python boundary shows for one error: code, message, remediation.
struct ErrorReport {
  std::string code;
  std::string message;
  std::optional<std::string> remediation;
  friend bool operator==(const ErrorReport&, const ErrorReport&) = default;
};

// The report of any error type with code(), message() and remediation().
template <class E>
ErrorReport make_report(const E& e) {
  ErrorReport r{std::string(e.code()), e.message(), std::nullopt};
  if constexpr (requires { e.remediation().has_value(); }) {
    if (auto rem = e.remediation()) r.remediation = std::string(*rem);
  } else {
    if (std::string_view rem = e.remediation(); !rem.empty()) r.remediation = std::string(rem);
  }
  return r;
}

// The variants that may mean "gave up on an undecided zero test"
// (SingularMatrix, Eigenvectors, the E-LINALG-007 variant) first take this
// thread's undecided record: when one is there it is reported as the
// ZeroTestError instead. Other variants leave the record alone.
ErrorReport report_with_zero_test(const MatrixOpError& e);
ErrorReport report_with_zero_test(const EigenOpError& e);
ErrorReport report_with_zero_test(const LinAlgError& e);
// The text-carrying variant first takes this thread's refusal record
// ("E-IDEAL-005"/"006" with the record's text); without one it is "E-IDEAL-004".
ErrorReport report_with_refusal(const IdealError& e);

// ------------------------------------------------------- code tables

// Every family with a code table, for listing and checking the tables.
enum class ErrorFamily : std::uint8_t {
  Budget,
  Integration,
  PolySystem,
  Homotopy,
  ZeroTest,
  Matrix,
  Eigen,
  LinAlg,
  Lattice,
  Product,
  Depth,
  Diff,
  PolyExpr,
  Factor,
  Resultant,
  RealRoot,
  Cad,
  Modular,
  NumberTheory,
  SparseInterp,
  SparseGcd,
  Sum,
  Holonomic,
  ModRecurrence,
  QHolonomic,
  Telescoping2d,
  Ideal,
  ParamGb,
  Sos,
  Validated,
  OdeBuild,
  OdeIntegration,
  PoolFile,
};
inline constexpr std::size_t kErrorFamilyCount = 33;

// The rows of a family, in variant order. Homotopy starts at its second
// variant ("E-HOMOTOPY-002"); Cad holds its own two rows (Logic, Cad); Ideal
// holds all six rows, refusals last.
std::span<const ErrorRow> error_table(ErrorFamily f);
std::string_view error_family_name(ErrorFamily f);

}  // namespace vortanix
