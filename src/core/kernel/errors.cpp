#include "core/kernel/errors.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

#include "core/kernel/display.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

// A lambda for every alternative whose text takes no field.
#define VX_FIXED(Alt, text) [](const Alt&) -> std::string { return text; }

// ---------------------------------------------------------------- tables

constexpr ErrorRow kBudget[] = {
    {"E-BUDGET-001",
     "raise Budget(wall_ms=...), or accept a heuristic/numeric result for this candidate instead "
     "of "
     "an exact one"},
    {"E-BUDGET-002",
     "raise Budget(max_steps=...), or accept a partial/heuristic result for this candidate instead "
     "of an exact one"},
    {"E-BUDGET-003",
     "call vortanix.clear_cancel() (Python) or budget::clear_cancel() (C++) before you start the "
     "next candidate"},
};

constexpr ErrorRow kIntegration[] = {
    {"E-INT-001",
     "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a "
     "numeric integrator for arbitrary functions"},
    {"E-INT-002", ""},
    {"E-INT-003",
     "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    {"E-INT-004",
     "this integrand has no closed-form antiderivative in terms of elementary functions; use a "
     "numeric integrator or elliptic-integral library"},
};

constexpr ErrorRow kPolySystem[] = {
    {"E-SOLVE-001",
     "ensure all equations are polynomial in the declared variables; transcendental functions are "
     "not supported"},
    {"E-SOLVE-002",
     "degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True "
     "or "
     "method=\"homotopy\""},
    {"E-SOLVE-003", "provide one equation per variable for zero-dimensional system solving"},
};

constexpr ErrorRow kHomotopy[] = {
    {"E-HOMOTOPY-002", "raise HomotopyOpts::max_bezout_paths or switch to polyhedral continuation"},
    {"E-HOMOTOPY-003", "try HomotopyOpts::gamma_angle_seed or rescale equations"},
    {"E-HOMOTOPY-004", "adjust dt_initial, relax tolerances, or increase max_tracker_steps"},
};

constexpr ErrorRow kZeroTest[] = {
    {"E-MAT-004",
     "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute "
     "concrete values"},
    {"E-LINALG-010",
     "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values "
     "for "
     "the parameters"},
};

constexpr ErrorRow kMatrix[] = {
    {"E-MAT-001", "ensure all rows have the same column count and operand dimensions match"},
    {"E-MAT-002",
     "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular "
     "matrices"},
    {"E-MAT-003",
     "check your system of equations for linear dependence; if the entries are symbolic, "
     "substitute "
     "concrete values for the parameters"},
};

constexpr ErrorRow kEigen[] = {
    {"E-EIGEN-001", "pass a square n×n matrix"},
    {"E-EIGEN-002",
     "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"},
    {"E-EIGEN-003", ""},
    {"E-EIGEN-004",
     "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers extension"},
    {"E-EIGEN-005", "use Jordan-form tooling or restrict to diagonalizable matrices"},
    {"E-EIGEN-006",
     "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"},
    {"E-EIGEN-007",
     "the computed eigenvectors are linearly dependent; check multiplicities or input"},
};

constexpr ErrorRow kLinAlg[] = {
    {"E-LINALG-001", "pass a square matrix"},
    {"E-LINALG-002", "try a matrix with rational entries or a ℚ-splitting spectrum"},
    {"E-LINALG-003", "Cholesky requires a symmetric positive definite matrix"},
    {"E-LINALG-004", "entries must simplify to rationals so det(λI−M) is a polynomial in λ"},
    {"E-LINALG-005", ""},
    {"E-LINALG-006", "minimal polynomial has an irreducible factor of degree > 2"},
    {"E-LINALG-007",
     "use entries this routine can work over: rational or integer entries for Smith-based "
     "decompositions, and entries whose vanishing is decidable for elimination"},
    {"E-LINALG-008", "the computed similarity matrix is not invertible"},
    {"E-LINALG-009", "convert symbolic entries to rationals before calling this routine"},
};

constexpr ErrorRow kLattice[] = {
    {"E-LAT-001", "pass a non-empty list of equally long integer coefficient rows"},
    {"E-LAT-002", "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
    {"E-LAT-003", "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
    {"E-LAT-004",
     "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"},
};

#define VX_PRODUCT_REMEDIATION \
  "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"
constexpr ErrorRow kProduct[] = {
    {"E-PROD-001", VX_PRODUCT_REMEDIATION},
    {"E-PROD-002", VX_PRODUCT_REMEDIATION},
    {"E-PROD-003", VX_PRODUCT_REMEDIATION},
    {"E-PROD-004", VX_PRODUCT_REMEDIATION},
};
#undef VX_PRODUCT_REMEDIATION

constexpr ErrorRow kDepth[] = {
    {"E-DEPTH-001",
     "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of "
     "binary ones is not), or process it in smaller pieces"},
};

constexpr ErrorRow kDiff[] = {
    {"E-DIFF-001",
     "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
    {"E-DIFF-002",
     "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
    {"E-DIFF-003", "register the function in PrimitiveRegistry with diff_forward implemented"},
    {"E-DIFF-004", "substitute concrete values first; diff_forward requires integer exponents"},
};

constexpr ErrorRow kPolyExpr[] = {
    {"E-POLY-001", "pass all free variables in the `vars` argument to poly_normal"},
    {"E-POLY-002", "rational/float coefficients not allowed; multiply through by the denominator"},
    {"E-POLY-003",
     "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"},
    {"E-POLY-004", "exponent exceeds u32::MAX; consider working with rational functions"},
    {"E-POLY-005", "symbolic exponents are not supported; substitute concrete values first"},
    {"E-POLY-006", "not a polynomial; wrap in the function only after rational reduction"},
    {"E-POLY-007", ""},
};

constexpr ErrorRow kFactor[] = {
    {"E-POLY-008", "factorization is only defined for non-zero polynomials"},
    {"E-POLY-009", "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
    {"E-POLY-010", "report the polynomial as a minimal failing example"},
};

constexpr ErrorRow kResultant[] = {
    {"E-RES-001",
     "ensure both arguments are polynomial expressions with integer coefficients in the given "
     "variable"},
    {"E-RES-003", ""},
};

constexpr ErrorRow kRealRoot[] = {
    {"E-ROOT-001",
     "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"E-ROOT-002", "real_roots is only defined for non-zero polynomials"},
};

constexpr ErrorRow kCad[] = {
    {"E-LOGIC-001", ""},
    {"E-CAD-001",
     "use a purely polynomial constraint in one or two real variables with at most a 2-quantifier "
     "prefix; deeper nesting and full multivariate QE are incremental"},
};

constexpr ErrorRow kModular[] = {
    {"E-MOD-001", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
    {"E-MOD-002", "ensure all images share the same variable ordering and modulus"},
    {"E-MOD-003", "provide at least one (MultiPolyFp, prime) pair"},
    {"E-MOD-004", "provide more modular images so the prime product M exceeds 2 * max_coeff²"},
};

constexpr ErrorRow kNumberTheory[] = {
    {"E-NT-001", "pass arbitrary-precision integers as decimal strings without spaces"},
    {"E-NT-002", "check parity, positivity, and defined ranges"},
    {"E-NT-003", "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
    {"E-NT-004", "use a prime field modulus where the FLINT primitives apply"},
    {"E-NT-005", "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
};

constexpr ErrorRow kSparseInterp[] = {
    {"E-INTERP-001", "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"},
    {"E-INTERP-002", "increase the prime so that p > 2 * term_bound"},
    {"E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial"},
    {"E-INTERP-004", "retry with a different seed or use a larger prime"},
};

constexpr ErrorRow kSparseGcd[] = {
    {"E-INTERP-010", "ensure both polynomials share the same variable list in the same order"},
    {"E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed"},
    {"E-INTERP-012", "provide more primes or use a larger prime product threshold"},
};

#define VX_SUM_REMEDIATION                                                                         \
  "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and " \
  "gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair for certificates. For " \
  "sums to infinity, only recognized Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, " \
  "pool.pos_infinity())) resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums "    \
  "are refused rather than guessed"
constexpr ErrorRow kSum[] = {
    {"E-SUM-001", VX_SUM_REMEDIATION},
    {"E-SUM-002", VX_SUM_REMEDIATION},
    {"E-SUM-003", VX_SUM_REMEDIATION},
};
#undef VX_SUM_REMEDIATION

#define VX_HOLO_INVALID \
  "n and k must be distinct symbols; max_order and max_degree must be positive"
constexpr ErrorRow kHolonomic[] = {
    {"E-HOLO-001",
     "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, b and "
     "rational c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"E-HOLO-002",
     "raise max_order and/or max_degree in ZeilbergerOpts; if the term genuinely has no such "
     "recurrence within reach, Zeilberger's algorithm does not apply"},
    {"E-HOLO-003", "internal: report the term as a minimal failing example"},
    {"E-HOLO-004", VX_HOLO_INVALID},
};

constexpr ErrorRow kModRecurrence[] = {
    {"E-HOLO-006",
     "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite modulus, "
     "evaluate at each prime power and recombine by CRT"},
    {"E-HOLO-007",
     "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply more initial "
     "terms so the evaluation starts past it, use a recurrence whose leading coefficient does not "
     "vanish there, or accept that the sequence is not p-integral and rescale it"},
    {"E-HOLO-008",
     "lower k, use a smaller prime, or ask for an index the recurrence reaches without crossing so "
     "many singular steps"},
    {"E-HOLO-004", VX_HOLO_INVALID},
};
#undef VX_HOLO_INVALID

constexpr ErrorRow kQHolonomic[] = {
    {"E-HOLO-020",
     "write the summand with qbinomial(N, K), qpochhammer(u, d, v), powers of q with a degree-2 "
     "exponent in n and k, and rational functions of q, q**n and q**k; a bare n or k outside an "
     "exponent is not q-hypergeometric"},
    {"E-HOLO-021",
     "raise max_order and/or max_degree; if the sum genuinely satisfies no such q-recurrence, "
     "q-Zeilberger does not apply"},
    {"E-HOLO-022", "internal: report the term as a minimal failing example"},
    {"E-HOLO-023",
     "q, n and k must be three distinct symbols; max_order and max_degree must be at least 1; a "
     "q-Pochhammer base step must be at least 1"},
    {"E-HOLO-024",
     "the term is q-hypergeometric in shape but its shift quotient is not a rational function of "
     "q**n and q**k — e.g. (q; q**2)_k shifted in k. No algorithm in this family applies; close "
     "the "
     "branch"},
};

constexpr ErrorRow kTelescoping2d[] = {
    {"E-HOLO-040",
     "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with integer a, "
     "b, c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"E-HOLO-041",
     "raise max_order, max_a_degree and/or max_cert_degree in Telescoping2dOpts; if the term "
     "genuinely has no such double-sum certificate within reach — or needs a certificate "
     "denominator this module's fixed-denominator ansatz cannot represent — this method does not "
     "apply"},
    {"E-HOLO-042",
     "n and every bound index must be pairwise distinct symbols, and at least one bound index must "
     "be supplied"},
};

constexpr ErrorRow kIdeal[] = {
    {"E-IDEAL-001", "pass at least one generator"},
    {"E-IDEAL-002", "all generators must be polynomials in the same variable list"},
    {"E-IDEAL-003",
     "the saturation split recursed past its depth limit; simplify the generating set"},
    {"E-IDEAL-004", "report the generating set as a minimal failing example"},
    {"E-IDEAL-005",
     "radical is certified for monomial, principal and zero-dimensional ideals; intersect the "
     "associated primes of a primary decomposition if one is available"},
    {"E-IDEAL-006",
     "primary decomposition is certified for monomial and principal ideals, for saturation/CRT "
     "splits of them, and for shape-position zero-dimensional ideals; no general algorithm is "
     "implemented"},
};

constexpr ErrorRow kParamGb[] = {
    {"E-PARAMGB-001", "pass at least one polynomial"},
    {"E-PARAMGB-002", "build every generator against the same variable and parameter lists"},
    {"E-PARAMGB-003", "supply exactly one value per parameter, in the parameter list's order"},
    {"E-PARAMGB-004",
     "compute the basis directly over ℚ at that parameter point, or move the vanishing factors "
     "into "
     "the generators and recompute"},
};

constexpr ErrorRow kSos[] = {
    {"E-SOS-001",
     "positivity certificates are for polynomials in the listed variables; expand or clear "
     "denominators first, and pass every symbol that occurs as a variable"},
    {"E-SOS-002",
     "record this as unknown, not as a closed branch: raise basis_degree (unconstrained) or level "
     "(constrained); the search covers the diagonally dominant subcone, so this is not a proof "
     "that "
     "no SOS decomposition exists, and still less that the inequality is false — vortanix.decide "
     "is "
     "the complete (and far more expensive) fallback"},
    {"E-SOS-003",
     "the witness point in the message satisfies the constraints and makes the target negative; "
     "the "
     "claim is false as stated"},
    {"E-SOS-004",
     "pass at least one variable, and keep basis_degree/level within the supported range"},
    {"E-SOS-005", "internal: report the target and constraints as a minimal failing example"},
};

constexpr ErrorRow kValidated[] = {
    {"E-VALIDATED-001",
     "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, "
     "asin, "
     "acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and non-smooth "
     "nodes "
     "cannot be Taylor-modelled"},
    {"E-VALIDATED-002", "give every free symbol an interval in the box argument"},
    {"E-VALIDATED-003",
     "shrink the box so the argument stays strictly inside the function's domain, or split the box "
     "around the singularity and bound each piece separately"},
    {"E-VALIDATED-004",
     "raise the working precision, lower the Taylor order, or shrink the box — the intermediate "
     "enclosure overflowed"},
    {"E-VALIDATED-005", "check that lo <= hi for every variable and that order >= 1"},
};

constexpr ErrorRow kOdeBuild[] = {
    {"E-ODE-001",
     "the number of state variables must equal the number of right-hand-side expressions"},
    {"E-ODE-002", "use lower_to_first_order() to reduce higher-order ODEs to first-order form"},
    {"E-ODE-003",
     "check that all functions in the ODE are differentiable; unknown functions block lowering"},
};

constexpr ErrorRow kOdeIntegration[] = {
    {"E-ODE-020", ""},
    {"E-ODE-021", "try a larger rtol/atol or check for singularities in the vector field"},
    {"E-ODE-022", "increase max_steps or use a larger step size"},
    {"E-ODE-023", "check that the vector field is well-defined on [t_start, t_end]"},
    {"E-ODE-024", "all symbols in the RHS must be either the time variable or a state variable"},
    {"E-ODE-025", "supply one initial value per state variable"},
    {"E-ODE-026", "set t_end > t_start for forward integration"},
};

constexpr ErrorRow kPoolFile[] = {
    {"E-IO-001", ""},
    {"E-IO-002",
     "file is not an vortanix pool; check the path or regenerate with ExprPool::checkpoint()"},
    {"E-IO-003",
     "run the `vortanix migrate-pool` CLI to upgrade the file, or regenerate from source"},
    {"E-IO-004",
     "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint "
     "again"},
    {"E-IO-005", ""},
    {"E-IO-006", ""},
    {"E-IO-007", ""},
    {"E-IO-008", ""},
    {"E-IO-009", ""},
};

struct FamilyEntry {
  std::string_view name;
  std::span<const ErrorRow> rows;
};

// In ErrorFamily order.
constexpr FamilyEntry kFamilies[] = {
    {"budget", kBudget},
    {"integration", kIntegration},
    {"polynomial system", kPolySystem},
    {"homotopy", kHomotopy},
    {"zero test", kZeroTest},
    {"matrix", kMatrix},
    {"eigen", kEigen},
    {"linear algebra", kLinAlg},
    {"lattice", kLattice},
    {"product", kProduct},
    {"depth", kDepth},
    {"differentiation", kDiff},
    {"polynomial conversion", kPolyExpr},
    {"factorisation", kFactor},
    {"resultant", kResultant},
    {"real root", kRealRoot},
    {"decision procedure", kCad},
    {"modular", kModular},
    {"number theory", kNumberTheory},
    {"sparse interpolation", kSparseInterp},
    {"sparse gcd", kSparseGcd},
    {"sum", kSum},
    {"holonomic", kHolonomic},
    {"modular recurrence", kModRecurrence},
    {"q-holonomic", kQHolonomic},
    {"telescoping2d", kTelescoping2d},
    {"ideal", kIdeal},
    {"parametric groebner", kParamGb},
    {"sos", kSos},
    {"validated", kValidated},
    {"ode build", kOdeBuild},
    {"ode integration", kOdeIntegration},
    {"pool file", kPoolFile},
};
static_assert(std::size(kFamilies) == kErrorFamilyCount);

const ErrorRow& row(std::span<const ErrorRow> table, std::size_t index) {
  if (index >= table.size()) internal_fault("error variant without a code table row");
  return table[index];
}

// Members shared by every type with a table: code() and remediation() read
// the row of the variant.
#define VX_TABLE_MEMBERS(Type, table, index_expr)                             \
  std::string_view Type::code() const { return row(table, index_expr).code; } \
  std::optional<std::string_view> Type::remediation() const {                 \
    return row(table, index_expr).remediation_or_none();                      \
  }

}  // namespace

std::span<const ErrorRow> error_table(ErrorFamily f) {
  return kFamilies[static_cast<std::size_t>(f)].rows;
}
std::string_view error_family_name(ErrorFamily f) {
  return kFamilies[static_cast<std::size_t>(f)].name;
}

// ---------------------------------------------------------------- polynomials

std::string PolyExprError::message() const {
  using namespace poly_expr_error;
  return std::visit(support::Overload{
                        [](const UnexpectedSymbol& v) {
                          return fmt::format("unexpected free symbol '{}' in polynomial expression",
                                             v.name);
                        },
                        VX_FIXED(NonIntegerCoefficient,
                                 "non-integer coefficient (rational or float) in polynomial"),
                        VX_FIXED(NegativeExponent,
                                 "negative exponent yields a rational function, not a polynomial"),
                        VX_FIXED(ExponentTooLarge, "exponent exceeds u32::MAX"),
                        VX_FIXED(NonConstantExponent, "exponent is not a constant integer"),
                        [](const UnsupportedFunction& v) {
                          return fmt::format("function '{}' cannot appear in a polynomial", v.name);
                        },
                        VX_FIXED(ZeroDenominator, "denominator is zero"),
                    },
                    variant());
}
VX_TABLE_MEMBERS(PolyExprError, kPolyExpr, index())

std::string FlintFactorError::message() const {
  switch (tag) {
    case Tag::ZeroPolynomial:
      return "cannot factor the zero polynomial";
    case Tag::ModulusTooSmall:
      return "modulus must be at least 2";
    case Tag::Internal:
      return "polynomial factorization failed internally (FLINT)";
  }
  internal_fault("FlintFactorError: unknown tag");
}
VX_TABLE_MEMBERS(FlintFactorError, kFactor, index())

std::string ResultantOpError::message() const {
  using namespace resultant_op_error;
  return std::visit(
      support::Overload{[](const NotPolynomial& v) {
                 return fmt::format("not a polynomial: {}", v.error.message());
               },
               VX_FIXED(FlintFailed, "FLINT resultant computation failed (E-RES-003)")},
      variant());
}
VX_TABLE_MEMBERS(ResultantOpError, kResultant, index())

std::string RealRootOpError::message() const {
  using namespace real_root_op_error;
  return std::visit(
      support::Overload{[](const NotPolynomial& v) {
                 return fmt::format("not a polynomial: {}", v.error.message());
               },
               VX_FIXED(ZeroPolynomial, "zero polynomial has infinitely many roots (E-ROOT-002)")},
      variant());
}
VX_TABLE_MEMBERS(RealRootOpError, kRealRoot, index())

std::string ModularOpError::message() const {
  using namespace modular_op_error;
  return std::visit(
      support::Overload{
          [](const InvalidModulus& v) {
            return fmt::format("invalid modulus {}: must be prime ≥ 2", v.modulus);
          },
          VX_FIXED(Incompatible, "polynomials have incompatible variable lists or moduli"),
          VX_FIXED(NoImages, "CRT lifting requires at least one modular image"),
          VX_FIXED(ReconstructionFailed,
                   "rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)"),
      },
      variant());
}
VX_TABLE_MEMBERS(ModularOpError, kModular, index())

std::string NumberTheoryOpError::message() const {
  using namespace number_theory_op_error;
  return std::visit(support::Overload{
                        [](const InvalidInteger& v) { return v.text; },
                        [](const OutOfDomain& v) { return v.text; },
                        VX_FIXED(NoSolution, "no discrete logarithm or modular root exists"),
                        VX_FIXED(NeedsPrime, "operation requires a prime modulus"),
                        VX_FIXED(RootUnsupported, "nth root modulo p requires k=2 or gcd(k,p−1)=1"),
                    },
                    variant());
}
VX_TABLE_MEMBERS(NumberTheoryOpError, kNumberTheory, index())

std::string SparseInterpOpError::message() const {
  using namespace sparse_interp_op_error;
  return std::visit(
      support::Overload{
          [](const InvalidPrime& v) {
            return fmt::format("invalid prime {}: must be a prime ≥ 3", v.prime);
          },
          [](const PrimeTooSmall& v) {
            return fmt::format("prime {} is too small for term_bound {}: need prime > 2·T = {}",
                               v.prime, v.term_bound, v.twice_bound);
          },
          VX_FIXED(RootsNotFound,
                   "could not find the expected number of roots in F_p; the prime may be too small "
                   "or the oracle is inconsistent"),
          VX_FIXED(SingularVandermonde,
                   "Vandermonde system is singular; try a different seed or a larger prime"),
      },
      variant());
}
VX_TABLE_MEMBERS(SparseInterpOpError, kSparseInterp, index())

std::string SparseGcdOpError::message() const {
  using namespace sparse_gcd_op_error;
  return std::visit(
      support::Overload{
          VX_FIXED(IncompatibleVariables, "polynomials have incompatible variable lists"),
          [](const Interpolation& v) {
            return fmt::format("interpolation step failed: {}", v.error.message());
          },
          [](const CrtFailed& v) { return fmt::format("CRT lifting failed: {}", v.text); },
      },
      variant());
}
VX_TABLE_MEMBERS(SparseGcdOpError, kSparseGcd, index())

std::string DiffOpError::message() const {
  using namespace diff_op_error;
  return std::visit(
      support::Overload{
          [](const UnknownFunction& v) {
            return fmt::format("cannot differentiate unknown function '{}'", v.name);
          },
          VX_FIXED(NonIntegerExponent, "cannot differentiate power with non-integer exponent"),
          [](const ForwardUnknownFunction& v) {
            return fmt::format("diff_forward: unknown function '{}'", v.name);
          },
          VX_FIXED(ForwardNonIntegerExponent, "diff_forward: non-integer exponent"),
      },
      variant());
}
VX_TABLE_MEMBERS(DiffOpError, kDiff, index())

// ---------------------------------------------------------------- matrices

std::string ZeroTestError::message() const {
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
VX_TABLE_MEMBERS(ZeroTestError, kZeroTest, index())

namespace zero_test {
namespace {
thread_local std::optional<ZeroTestError> t_undecided;
}
void record_undecided(std::string text, bool is_determinant) {
  t_undecided.emplace(std::move(text), is_determinant);
}
std::optional<ZeroTestError> take_undecided() { return std::exchange(t_undecided, std::nullopt); }
}  // namespace zero_test

std::string MatrixOpError::message() const {
  using namespace matrix_op_error;
  return std::visit(
      support::Overload{
          [](const DimensionMismatch& v) { return fmt::format("dimension mismatch: {}", v.msg); },
          VX_FIXED(NotSquare, "matrix is not square"),
          VX_FIXED(SingularMatrix,
                   "matrix is singular, or its determinant could not be proven non-zero"),
      },
      variant());
}
VX_TABLE_MEMBERS(MatrixOpError, kMatrix, index())

namespace {
}  // namespace

std::string MatrixOpError::debug() const {
  using namespace matrix_op_error;
  return std::visit(
      support::Overload{
          [](const DimensionMismatch& v) {
            return fmt::format("DimensionMismatch {{ msg: {} }}", display::debug_quoted(v.msg));
          },
          VX_FIXED(NotSquare, "NotSquare"),
          VX_FIXED(SingularMatrix, "SingularMatrix"),
      },
      variant());
}

std::string EigenOpError::message() const {
  using namespace eigen_op_error;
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
      },
      variant());
}
VX_TABLE_MEMBERS(EigenOpError, kEigen, index())

std::string LinAlgError::message() const {
  using namespace lin_alg_error;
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
      },
      variant());
}
VX_TABLE_MEMBERS(LinAlgError, kLinAlg, index())

std::string LatticeOpError::message() const {
  using namespace lattice_op_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoRows, "LLL expects at least one basis row"),
          [](const RowLength& v) {
            return fmt::format("row {} has length {}; expected ambient dimension {}", v.row,
                               v.length, v.expected);
          },
          VX_FIXED(BadDelta, "LLL Lovász factor δ must lie strictly between ¼ and 1"),
          [](const SwapLimit& v) {
            return fmt::format(
                "LLL reduction aborted after {} swaps (degenerate span or oversized basis)",
                v.swaps);
          },
      },
      variant());
}
VX_TABLE_MEMBERS(LatticeOpError, kLattice, index())

namespace {
template <class E>
ErrorReport zero_test_or_own(const E& e, bool may_be_undecided) {
  if (may_be_undecided) {
    if (auto rec = zero_test::take_undecided()) return make_report(*rec);
  }
  return make_report(e);
}
}  // namespace

ErrorReport report_with_zero_test(const MatrixOpError& e) {
  return zero_test_or_own(e, e.is<matrix_op_error::SingularMatrix>());
}
ErrorReport report_with_zero_test(const EigenOpError& e) {
  return zero_test_or_own(e, e.is<eigen_op_error::Eigenvectors>());
}
ErrorReport report_with_zero_test(const LinAlgError& e) {
  return zero_test_or_own(e, e.is<lin_alg_error::OutsideField>());
}

// ---------------------------------------------------------------- products, apart

std::string ProductOpError::message() const {
  using namespace product_op_error;
  return std::visit(
      support::Overload{
          [](const UnsupportedShape& v) {
            return fmt::format("product: unsupported term shape: {}", v.text);
          },
          VX_FIXED(FactorisationFailed, "product: polynomial factorisation failed"),
          VX_FIXED(NonLinearFactor, "product: term has a non-linear irreducible factor over ℤ"),
          [](const BoundSubstitution& v) {
            return fmt::format("product: bound substitution: {}", v.text);
          },
      },
      variant());
}
VX_TABLE_MEMBERS(ProductOpError, kProduct, index())

std::string ApartError::message() const {
  using namespace apart_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NotRational, "apart: input is not a rational function of the variable"),
          VX_FIXED(ZeroDenominator, "apart: zero denominator"),
          VX_FIXED(FactorizationFailed, "apart: denominator factorization failed"),
      },
      variant());
}

// ---------------------------------------------------------------- solving, CAD

std::string PolySystemError::message() const {
  using namespace poly_system_error;
  return std::visit(
      support::Overload{
          [](const NotPolynomial& v) { return fmt::format("not a polynomial: {}", v.text); },
          [](const DegreeUnsupported& v) {
            return fmt::format(
                "back-substitution requires solving a degree-{} univariate polynomial (only degree "
                "≤ 2 is currently supported)",
                v.degree);
          },
          VX_FIXED(
              NotSquareSystem,
              "number of equations must equal number of variables for zero-dimensional solving"),
      },
      variant());
}
VX_TABLE_MEMBERS(PolySystemError, kPolySystem, index())

std::string HomotopyOpError::message() const {
  using namespace homotopy_op_error;
  return std::visit(
      support::Overload{
          [](const System& v) { return v.error.message(); },
          [](const PathBudgetExceeded& v) {
            return fmt::format(
                "Bézout path budget {} exceeds HomotopyOpts::max_bezout_paths — use mixed-volume "
                "starts for large sparse systems",
                v.paths);
          },
          VX_FIXED(SingularJacobian, "singular Jacobian"),
          [](const TrackerFailed& v) { return fmt::format("path tracker failed: {}", v.text); },
      },
      variant());
}
std::string_view HomotopyOpError::code() const {
  if (auto* s = get_if<homotopy_op_error::System>()) return s->error.code();
  return row(kHomotopy, index() - 1).code;
}
std::optional<std::string_view> HomotopyOpError::remediation() const {
  if (auto* s = get_if<homotopy_op_error::System>()) return s->error.remediation();
  return row(kHomotopy, index() - 1).remediation_or_none();
}

std::string CadOpError::message() const {
  using namespace cad_op_error;
  return std::visit(support::Overload{
                        [](const Poly& v) { return v.error.message(); },
                        [](const Diff& v) { return v.error.message(); },
                        [](const Resultant& v) { return v.error.message(); },
                        [](const RealRoot& v) { return v.error.message(); },
                        [](const Logic& v) { return v.error.message(); },
                        [](const Cad& v) { return fmt::format("CAD: {}", v.text); },
                    },
                    variant());
}
namespace {
// The row of a CAD error: wrapped families keep their own tables.
ErrorRow cad_row(const CadOpError& e) {
  using namespace cad_op_error;
  auto wrapped = [](const auto& inner) {
    return ErrorRow{inner.code(), inner.remediation().value_or("")};
  };
  return std::visit(support::Overload{
                        [&](const Poly& v) { return wrapped(v.error); },
                        [&](const Diff& v) { return wrapped(v.error); },
                        [&](const Resultant& v) { return wrapped(v.error); },
                        [&](const RealRoot& v) { return wrapped(v.error); },
                        [](const Logic&) { return kCad[0]; },
                        [](const Cad&) { return kCad[1]; },
                    },
                    e.variant());
}
}  // namespace
std::string_view CadOpError::code() const { return cad_row(*this).code; }
std::optional<std::string_view> CadOpError::remediation() const {
  return cad_row(*this).remediation_or_none();
}

std::string RosenfeldGroebnerError::message() const {
  using namespace rosenfeld_groebner_error;
  return std::visit(
      support::Overload{
          [](const Differentiation& v) { return fmt::format("differentiation error: {}", v.text); },
          [](const NotPolynomial& v) { return fmt::format("not a polynomial: {}", v.text); },
          VX_FIXED(EmptySystem, "empty equation system"),
      },
      variant());
}

std::string RecurrenceSolveError::message() const {
  using namespace recurrence_solve_error;
  return std::visit(
      support::Overload{
          [](const OrderUnsupported& v) {
            return fmt::format("recurrence order {} is not supported (max 2)", v.order);
          },
          [](const InitialCount& v) {
            return fmt::format("expected {} initial value(s), got {}", v.expected, v.got);
          },
      },
      variant());
}

// ---------------------------------------------------------------- integration, sums

std::string IntegrateError::message() const {
  using namespace integrate_error;
  return std::visit(
      support::Overload{
          [](const NotImplemented& v) {
            std::string_view t = v.text;
            if (budget::has_marker(t))
              return fmt::format("integrate: {}", t.substr(budget::kMarker.size()));
            return fmt::format("integrate: not implemented: {}", t);
          },
          VX_FIXED(DivisionByZero, "integrate: division by zero"),
          [](const AlgebraicExtension& v) {
            return fmt::format(
                "integrate: algebraic extension of degree {} is not supported (v1.1 supports only "
                "degree-2 / sqrt extensions)",
                v.degree);
          },
          [](const NonElementary& v) {
            return fmt::format("integrate: no elementary antiderivative exists: {}", v.text);
          },
      },
      variant());
}
bool IntegrateError::is_budget() const {
  auto* n = get_if<integrate_error::NotImplemented>();
  return n != nullptr && budget::has_marker(n->text);
}
namespace {
ErrorRow integrate_row(const IntegrateError& e) {
  if (auto* n = e.get_if<integrate_error::NotImplemented>()) {
    if (auto code = budget::marker_code(n->text)) {
      for (const ErrorRow& r : kBudget)
        if (r.code == *code) return r;
    }
  }
  return row(kIntegration, e.index());
}
}  // namespace
std::string_view IntegrateError::code() const { return integrate_row(*this).code; }
std::optional<std::string_view> IntegrateError::remediation() const {
  return integrate_row(*this).remediation_or_none();
}

std::string SumOpError::message() const {
  using namespace sum_op_error;
  return std::visit(support::Overload{
                        [](const NotHypergeometric& v) {
                          return fmt::format("sum: not hypergeometric: {}", v.text);
                        },
                        VX_FIXED(NotGosperSummable, "sum: term is not Gosper-summable"),
                        [](const BoundSubstitution& v) {
                          return fmt::format("sum: bound substitution: {}", v.text);
                        },
                    },
                    variant());
}
VX_TABLE_MEMBERS(SumOpError, kSum, index())

// ---------------------------------------------------------------- text-only families

namespace {
template <std::size_t N>
std::string prefixed(const std::string_view (&prefixes)[N], std::size_t index,
                     std::string_view text) {
  if (index >= N) internal_fault("error kind out of range");
  return fmt::format("{}{}", prefixes[index], text);
}

constexpr std::string_view kHolonomicPrefix[] = {
    "holonomic: not a proper hypergeometric term: ", "holonomic: search exhausted: ",
    "holonomic: certificate failed exact verification: ", "holonomic: invalid input: "};
constexpr std::string_view kTelescopingPrefix[] = {
    "telescoping2d: not a proper hypergeometric term: ", "telescoping2d: search exhausted: ",
    "telescoping2d: invalid input: "};
constexpr std::string_view kModRecurrencePrefix[] = {
    "holonomic: unsupported modulus: ", "holonomic: not determined p-adically: ",
    "holonomic: work limit exceeded: ", "holonomic: invalid input: "};
constexpr std::string_view kQHolonomicPrefix[] = {
    "q-holonomic: not a q-hypergeometric term: ", "q-holonomic: search exhausted: ",
    "q-holonomic: certificate failed exact verification: ", "q-holonomic: invalid input: ",
    "q-holonomic: unsupported: "};
constexpr std::string_view kSosPrefix[] = {
    "sos: not a polynomial: ", "sos: no certificate found: ",
    "sos: the target is negative somewhere: ", "sos: invalid input: ",
    "sos: certificate failed exact verification: "};
}  // namespace

std::string HolonomicOpError::message() const { return prefixed(kHolonomicPrefix, index(), text); }
VX_TABLE_MEMBERS(HolonomicOpError, kHolonomic, index())
std::string Telescoping2dError::message() const {
  return prefixed(kTelescopingPrefix, index(), text);
}
VX_TABLE_MEMBERS(Telescoping2dError, kTelescoping2d, index())
std::string ModRecurrenceError::message() const {
  return prefixed(kModRecurrencePrefix, index(), text);
}
VX_TABLE_MEMBERS(ModRecurrenceError, kModRecurrence, index())
std::string QHolonomicError::message() const { return prefixed(kQHolonomicPrefix, index(), text); }
VX_TABLE_MEMBERS(QHolonomicError, kQHolonomic, index())
std::string SosOpError::message() const { return prefixed(kSosPrefix, index(), text); }
VX_TABLE_MEMBERS(SosOpError, kSos, index())

std::string EnclosureError::message() const {
  switch (kind) {
    case Kind::NoTaylorRule:
      return fmt::format("no rigorous Taylor model rule for {}", text);
    case Kind::UnboundSymbol:
      return fmt::format("symbol `{}` has no interval in the box", text);
    case Kind::DomainViolation:
      return fmt::format("domain violation on the box: {}", text);
    case Kind::NotFinite:
      return fmt::format("enclosure is not finite: {}", text);
    case Kind::InvalidRequest:
      return fmt::format("invalid request: {}", text);
  }
  internal_fault("EnclosureError: unknown kind");
}
VX_TABLE_MEMBERS(EnclosureError, kValidated, index())

// ---------------------------------------------------------------- ideals

std::string IdealError::message() const {
  using namespace ideal_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoGenerators, "ideal generators must be non-empty"),
          VX_FIXED(InconsistentVars, "inconsistent n_vars across generators"),
          VX_FIXED(RecursionDepth, "primary decomposition exceeded recursion depth"),
          [](const Other& v) { return v.text; },
      },
      variant());
}
VX_TABLE_MEMBERS(IdealError, kIdeal, index())

namespace ideal {
namespace {
thread_local std::optional<Refusal> t_refusal;
}
void record_refusal(std::string text, RefusedOperation op) {
  t_refusal = Refusal{std::move(text), op};
}
std::optional<Refusal> take_refusal() { return std::exchange(t_refusal, std::nullopt); }
ErrorRow refusal_row(RefusedOperation op) {
  return op == RefusedOperation::PrimaryDecomposition ? kIdeal[5] : kIdeal[4];
}
}  // namespace ideal

ErrorReport report_with_refusal(const IdealError& e) {
  if (e.is<ideal_error::Other>()) {
    if (auto refusal = ideal::take_refusal()) {
      ErrorRow r = ideal::refusal_row(refusal->operation);
      ErrorReport out{std::string(r.code), std::move(refusal->text), std::nullopt};
      if (auto rem = r.remediation_or_none()) out.remediation = std::string(*rem);
      return out;
    }
  }
  return make_report(e);
}

std::string ParamGbError::message() const {
  using namespace param_gb_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoGenerators, "a parametric Gröbner basis needs at least one generator"),
          [](const ShapeMismatch& v) {
            return fmt::format(
                "generator shape mismatch: expected {} variables and {} parameters, got {} and {}",
                v.expected_vars, v.expected_params, v.got_vars, v.got_params);
          },
          [](const ValueCount& v) {
            return fmt::format("specialisation needs one value per parameter: expected {}, got {}",
                               v.expected, v.got);
          },
          [](const Degenerate& v) {
            return fmt::format(
                "parameter point is on the degeneracy locus: {} of the basis's conditions vanish "
                "there, so this basis does not describe that point",
                v.vanishing);
          },
      },
      variant());
}
VX_TABLE_MEMBERS(ParamGbError, kParamGb, index())

// ---------------------------------------------------------------- ODEs

std::string OdeBuildError::message() const {
  using namespace ode_build_error;
  return std::visit(
      support::Overload{
          VX_FIXED(CountMismatch, "variable and RHS count mismatch"),
          VX_FIXED(NotFirstOrder, "ODE is not first-order"),
          [](const Differentiation& v) { return fmt::format("differentiation error: {}", v.text); },
      },
      variant());
}
VX_TABLE_MEMBERS(OdeBuildError, kOdeBuild, index())

std::string OdeIntegrationError::message() const {
  using namespace ode_integration_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoState, "ODE system has no state variables"),
          VX_FIXED(StepCollapsed,
                   "adaptive step size collapsed below minimum — stiff problem or singularity?"),
          VX_FIXED(MaxSteps, "maximum step count exceeded before reaching t_end"),
          [](const NonFinite& v) {
            return fmt::format("vector field produced a non-finite value: {}", v.text);
          },
          [](const UnknownSymbol& v) {
            return fmt::format("unknown symbol in vector field (not t or a state var): {}", v.text);
          },
          [](const InitialLength& v) {
            return fmt::format(
                "initial condition vector has length {} but ODE has {} state variables", v.given,
                v.states);
          },
          VX_FIXED(BadInterval, "t_start must be strictly less than t_end"),
      },
      variant());
}
VX_TABLE_MEMBERS(OdeIntegrationError, kOdeIntegration, index())

}  // namespace vortanix
