#pragma once
// q-Zeilberger: a verified q-recurrence for a q-hypergeometric summand with
// its rational certificate, and the two-valued verdict on whether the
// homogeneous recurrence carries over to S(n) = Σ_{k∈Z} F(n, k).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/holonomic/qzeil/search.hpp"
#include "core/holonomic/qzeil/support.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix {

struct QBoundaryVerdict {
  struct Vanishes {
    std::optional<std::pair<std::string, std::string>> window;
    std::int64_t n_min;
  };
  struct Unknown {
    std::string reason;
  };
  std::variant<Vanishes, Unknown> value;

  bool vanishes() const { return std::holds_alternative<Vanishes>(value); }
  std::string_view kind() const { return vanishes() ? "vanishes" : "unknown"; }
  std::string reason() const;
};

struct QZeilbergerCertificate {
  std::vector<ExprId> coeffs;
  std::vector<QFracPoly> coeff_polys;
  QFrac3 certificate_frac;
  std::uint64_t order = 0;
  ExprId certificate = 0;
  std::uint64_t probes = 0;
  bool order_is_minimal = false;
  QBoundaryVerdict boundary;
  QHyperTerm term;
  std::vector<RewriteStep> steps;
  std::int64_t n_min = 0;

  static std::vector<std::string> side_conditions(const QBoundaryVerdict& v);
  static qzeil::Result<QFrac> sum_term(const QHyperTerm& term, std::int64_t n0,
                                       std::int64_t n_min) {
    return qzeil::sum_term(term, n0, n_min);
  }
};

namespace qzeil {

std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger(
    ExprId summand, ExprId q, ExprId n, ExprId k, const ExprPool& pool,
    const QZeilbergerOptions& options);

// The verdict for a certificate of order J. Besides the summand at every
// n-shift, the boundary term G = R·F must be finite at every integer k and
// vanish outside a window: R's denominator may vanish where F does not.
QBoundaryVerdict boundary_verdict(const QHyperTerm& term, const QFrac3& certificate,
                                  std::uint64_t J, std::int64_t n_min);

// G = R·F as a term of its own, R's denominator factors 1 − c·q^(a·n + b·k)
// taken into q-Pochhammer factors; absent when R's denominator is not a
// product of such factors over a monomial.
std::optional<QHyperTerm> boundary_term(const QHyperTerm& term, const QFrac3& certificate);

}  // namespace qzeil

}  // namespace vortanix
