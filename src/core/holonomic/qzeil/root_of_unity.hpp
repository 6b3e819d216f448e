#pragma once
// A proved q-recurrence at q = ζ_d, a primitive d-th root of unity, at one n:
// its hypotheses (no pole of a coefficient or a sum at ζ_d) decided by
// Φ_d-adic valuations, and the specialised identity checked again in Q(ζ_d).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/qzeil/cyclotomic.hpp"
#include "core/holonomic/qzeil/qzeil.hpp"

namespace vortanix {

struct QRootOfUnitySpecialization {
  enum class Status : std::uint8_t { Specializes, Obstructed, Unknown };
  Status status = Status::Unknown;
  std::string reason;
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  CyclotomicField field;
  std::vector<RatUniPoly> sum_values;
  std::vector<std::optional<std::int64_t>> sum_valuations;
  std::vector<RatUniPoly> coefficients;
  std::vector<std::int64_t> effective_support;
  std::int64_t n = 0;
  std::uint64_t support_count = 0;
  std::uint32_t d = 1;
  bool termwise_regular = false;

  static bool is_vacuous(const QRootOfUnitySpecialization& r);
  static std::vector<std::string> side_conditions(const QRootOfUnitySpecialization& r);
  static std::string_view status_text(Status s);
};

namespace qzeil {

std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_at_root_of_unity(
    const QZeilbergerCertificate& cert, std::uint32_t d, std::int64_t n);

}  // namespace qzeil

}  // namespace vortanix
