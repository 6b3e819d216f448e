/*
 * Gives each of four areas a closed set of failures. An area has a namespace of small structs, one
 * per cause, holding only the values its message prints, and a class over VariantError that stores
 * one of them. Code that fails builds the struct, wraps it in the class and can return it as the
 * unexpected side of a std::expected. The alternatives are listed in the order of their error
 * codes, and the texts and tables are in modular_error.cpp.
 */
#pragma once
// Errors of modular arithmetic: reduction and lifting, number theory, sparse
// interpolation and the sparse GCD built on it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace modular_op_error {
// Keeps the refused value so that the message can show it; 0, 1 and composites all count as
// invalid.
struct InvalidModulus {
  std::uint64_t modulus;
  friend bool operator==(const InvalidModulus&, const InvalidModulus&) = default;
};
// Has no fields, so two of these compare equal whether the variable lists or the moduli disagreed.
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
  // Printed unchanged, so it must read as a full message: nthroot_mod uses it for a root degree of
  // 0 as well as for text that is no integer.
  std::string text;
  friend bool operator==(const InvalidInteger&, const InvalidInteger&) = default;
};
struct OutOfDomain {
  std::string text;
  friend bool operator==(const OutOfDomain&, const OutOfDomain&) = default;
};
// The input was well formed but no answer exists, such as a square root of 3 modulo 7, where the
// nonzero squares are 1, 2 and 4.
struct NoSolution {
  friend bool operator==(const NoSolution&, const NoSolution&) = default;
};
struct NeedsPrime {
  friend bool operator==(const NeedsPrime&, const NeedsPrime&) = default;
};
// Says that the method does not cover the degree, not that no root exists: k = 3 modulo 7 is
// refused since gcd(3, 6) = 3, although 1 has the cube root 1.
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
  // Whoever builds the error sets this to 2 * term_bound; message() does not compute it.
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
  // Held as a whole error rather than as text, so its cause and fields can still be compared.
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

VX_ERROR_TRAITS(ModularOpError, "modular", ModularError);

VX_ERROR_TRAITS(NumberTheoryOpError, "number theory", NumberTheoryError);

VX_ERROR_TRAITS(SparseInterpOpError, "sparse interpolation", SparseInterpError);

VX_ERROR_TRAITS(SparseGcdOpError, "sparse gcd", SparseGcdError);

}  // namespace vortanix
