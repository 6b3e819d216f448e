#pragma once
// Positivity certificates: p = Σ c·q² (sum of squares, possibly after the
// multiplier (Σxᵢ²)^N) and p = Σ c·Πgᵢ (Handelman, under constraints g ≥ 0).
// Every certificate a search returns has been re-expanded and compared with
// its target exactly; the searches refuse past fixed size caps rather than
// run without bound.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/real/ratpoly.hpp"
#include "core/real/real_error.hpp"

namespace vortanix::sos {

struct WeightedSquare {
  RatPoly q;
  BigRat weight;
};

struct SquareGroup {
  std::vector<std::uint64_t> multiplier;  // indices into the constraints, a multiset
  std::vector<WeightedSquare> squares;
};

enum class CertificateKind : std::uint8_t { Sos, Handelman, Putinar };
std::string_view kind_name(CertificateKind k);

struct PositivityCertificate {
  std::vector<ExprId> variables;
  std::vector<std::string> variable_names;
  std::vector<RatPoly> constraints;
  std::vector<SquareGroup> groups;
  std::vector<std::string> log;
  RatPoly target;
  std::uint32_t degree = 0;
  CertificateKind kind = CertificateKind::Sos;

  std::size_t num_squares() const;
};

// Fixed caps on the searches, checked from estimated sizes before any work.
inline constexpr std::uint32_t kMaxBasisDegree = 12;
inline constexpr std::uint64_t kMaxBasis = 120;        // monomials of a Gram basis
inline constexpr std::uint64_t kMaxTableau = 600'000;  // rows × columns of one LP
inline constexpr std::uint64_t kMaxProducts = 5'000;   // Handelman products

std::expected<PositivityCertificate, SosOpError> decompose(
    const ExprPool& pool, ExprId target, std::span<const ExprId> variables,
    std::optional<std::uint32_t> basis_degree);

std::expected<PositivityCertificate, SosOpError> prove_nonneg(
    const ExprPool& pool, ExprId target, std::span<const ExprId> constraints,
    std::span<const ExprId> variables, std::optional<std::uint32_t> basis_degree,
    std::uint32_t level);

// Pieces shared with the tests.
void push_weighted_square(std::vector<WeightedSquare>& squares, const BigRat& c, RatPoly q);
std::vector<Exponents> monomial_basis(std::size_t n, std::uint32_t d);
std::vector<std::vector<std::uint64_t>> constraint_products(std::size_t m, std::uint32_t level);
std::optional<std::vector<BigRat>> find_negative_point(const RatPoly& p,
                                                       std::span<const RatPoly> constraints,
                                                       std::size_t n);

RatPoly certificate_rhs(const PositivityCertificate& c);
std::optional<RatPoly> infer_multiplier(const PositivityCertificate& c);
// Success, or the text of what failed.
std::optional<std::string> verify_certificate(const PositivityCertificate& c);

std::string identity_text(const PositivityCertificate& c);
std::string claim_text(const PositivityCertificate& c);
ExprId certificate_expression(const PositivityCertificate& c, const ExprPool& pool);
// Lean 4 source, or nothing when it cannot be emitted soundly (an unverified
// identity, a name that is no Lean identifier or is a keyword).
std::optional<std::string> certificate_to_lean(const PositivityCertificate& c);

}  // namespace vortanix::sos
