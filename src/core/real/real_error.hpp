#pragma once
// Errors of the real-algebraic decision procedures (CAD) and of positivity
// certificates.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"
#include "core/logic/logic_error.hpp"
#include "core/poly/poly_error.hpp"
#include "core/primitive/primitive_error.hpp"

namespace vortanix {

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

enum class SosOpKind : std::uint8_t {
  NotPolynomial,
  NoCertificate,
  Negative,
  InvalidInput,
  VerificationFailed
};
// Positivity certificates ("E-SOS-001".."005").
VX_KIND_TEXT_ERROR(SosOpError, SosOpKind);

// Rows of the two own variants (Logic, Cad); wrapped errors keep their own.
VX_ERROR_TRAITS(CadOpError, "decision procedure", CadError);

VX_ERROR_TRAITS(SosOpError, "sos", SosError);

}  // namespace vortanix
