/*
 * Supplies the wording for the modular layer's errors. Two things are kept for each error class:
 * message() visits the stored alternative and says what went wrong, while a constant table pairs
 * each error code with a hint on what to do, handed out through ErrorTraits. Both follow the
 * alternatives declared in modular_error.hpp, so one added there needs a handler in the visitor
 * and a row here. The sparse GCD error can hold a sparse interpolation error, and its message then
 * contains the inner one.
 */
#include "core/modular/modular_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// Rows stand in the order of ModularOpError's alternatives: 001 is InvalidModulus, 002
// Incompatible, 003 NoImages and 004 ReconstructionFailed. Keep that order when adding a row, so
// that code and hint stay with the cause they describe.
constexpr ErrorRow kModular[] = {
    {"E-MOD-001", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
    {"E-MOD-002", "ensure all images share the same variable ordering and modulus"},
    {"E-MOD-003", "provide at least one (MultiPolyFp, prime) pair"},
    {"E-MOD-004", "provide more modular images so the prime product M exceeds 2 * max_coeff²"},
};

constexpr ErrorRow kNumberTheory[] = {
    {"E-NT-001", "pass integers as Python ints or decimal strings without spaces, and a root degree k ≥ 1"},
    {"E-NT-002", "check parity, positivity, and defined ranges"},
    {"E-NT-003", "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
    {"E-NT-004", "use a prime modulus (nt_isprime tells which are)"},
    {"E-NT-005", "use k = 2, or a prime p with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
};

constexpr ErrorRow kSparseInterp[] = {
    {"E-INTERP-001", "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"},
    {"E-INTERP-002", "increase the prime so that p > 2 * term_bound"},
    {"E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial"},
    {"E-INTERP-004", "retry with a different seed or use a larger prime"},
};

// These codes continue the E-INTERP prefix of the table above from 010, so a new code in either
// table must not clash with the other.
constexpr ErrorRow kSparseGcd[] = {
    {"E-INTERP-010", "ensure both polynomials share the same variable list in the same order"},
    {"E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed"},
    {"E-INTERP-012", "provide more primes or use a larger prime product threshold"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<ModularOpError>::rows() {
  return table_of<ModularOpError>(kModular);
}

std::span<const ErrorRow> ErrorTraits<NumberTheoryOpError>::rows() {
  return table_of<NumberTheoryOpError>(kNumberTheory);
}

std::span<const ErrorRow> ErrorTraits<SparseInterpOpError>::rows() {
  return table_of<SparseInterpOpError>(kSparseInterp);
}

std::span<const ErrorRow> ErrorTraits<SparseGcdOpError>::rows() {
  return table_of<SparseGcdOpError>(kSparseGcd);
}

std::string ModularOpError::message() const {
  using namespace modular_op_error;
  // std::visit needs a handler for every alternative, so leaving one out stops the build.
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
VX_TABLE_MEMBERS(ModularOpError)

std::string NumberTheoryOpError::message() const {
  using namespace number_theory_op_error;
  // The first two alternatives return the text they were built with, because the failed check
  // words it; the other three have one fixed sentence each.
  return std::visit(support::Overload{
                        [](const InvalidInteger& v) { return v.text; },
                        [](const OutOfDomain& v) { return v.text; },
                        VX_FIXED(NoSolution, "no discrete logarithm or modular root exists"),
                        VX_FIXED(NeedsPrime, "operation requires a prime modulus"),
                        VX_FIXED(RootUnsupported, "nth root modulo p requires k=2 or gcd(k,p−1)=1"),
                    },
                    variant());
}
VX_TABLE_MEMBERS(NumberTheoryOpError)

std::string SparseInterpOpError::message() const {
  using namespace sparse_interp_op_error;
  return std::visit(
      support::Overload{
          [](const InvalidPrime& v) {
            return fmt::format("invalid prime {}: must be a prime ≥ 3", v.prime);
          },
          [](const PrimeTooSmall& v) {
            // The numbers are printed as stored and nothing is doubled here: prime 97, term_bound
            // 50 and twice_bound 100 end in "need prime > 2·T = 100".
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
VX_TABLE_MEMBERS(SparseInterpOpError)

std::string SparseGcdOpError::message() const {
  using namespace sparse_gcd_op_error;
  return std::visit(
      support::Overload{
          VX_FIXED(IncompatibleVariables, "polynomials have incompatible variable lists"),
          [](const Interpolation& v) {
            // The inner message follows the prefix, so the cause found during interpolation is not
            // lost at this level.
            return fmt::format("interpolation step failed: {}", v.error.message());
          },
          [](const CrtFailed& v) { return fmt::format("CRT lifting failed: {}", v.text); },
      },
      variant());
}
VX_TABLE_MEMBERS(SparseGcdOpError)

}  // namespace vortanix
