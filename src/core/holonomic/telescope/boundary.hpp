#pragma once
// Boundary terms of Zeilberger certificates: whether Σ_i a_i(n)·S(n+i) = b(n)
// for S(n) = Σ_{k=k_lo}^{k_hi} F(n, k) has b ≡ 0 (proved by cancellation of
// canonical hypergeometric terms), b ≠ 0 (an exact witness), or neither.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/zeilberger.hpp"

namespace vortanix {

struct BoundaryVerdict {
  struct Vanishes {};
  struct Nonzero {
    std::uint64_t witness = 0;
    ExprId rhs = 0;  // b(n)
  };
  struct Unknown {
    std::string reason;
  };
  std::variant<Vanishes, Nonzero, Unknown> value;

  bool vanishes() const { return std::holds_alternative<Vanishes>(value); }
  bool implies_sum_recurrence() const { return !std::holds_alternative<Unknown>(value); }
  // "vanishes", "nonzero" or "unknown".
  std::string_view kind() const;
  // The one side condition the certificate states for `range` ("k = 0..n").
  static std::vector<std::string> describe(const BoundaryVerdict& v, const std::string& range);
};

namespace boundary {

// k = slope·n + offset.
struct Endpoint {
  std::int64_t slope = 0;
  std::int64_t offset = 0;
};

struct GammaPower {
  std::int64_t slope = 0;
  BigRat constant;
  std::int32_t exponent = 0;
  friend bool operator==(const GammaPower&, const GammaPower&) = default;
};

// coeff(n)·base^n·∏ Γ(slope·n + constant)^exponent.
struct BoundaryTerm {
  QFrac coeff;
  std::vector<GammaPower> gammas;
  BigRat base;
};

struct Zero {};
struct Failed {
  std::string reason;
};
using EndpointValue = std::variant<Zero, BoundaryTerm, Failed>;

BoundaryVerdict evaluate_boundary(const ZeilbergerCertificate& cert, ExprId summand, ExprId n,
                                  ExprId k, std::optional<std::pair<ExprId, ExprId>> limits,
                                  const ExprPool& pool);
std::variant<Endpoint, std::string> parse_endpoint(ExprId expr, ExprId n, ExprId k,
                                                   const ExprPool& pool);
std::optional<QFrac> parse_coefficient(ExprId expr, ExprId n, ExprId k, const ExprPool& pool);
// (offset, sign) pairs of a range-shift correction.
std::vector<std::pair<std::int64_t, int>> shift_offsets(std::int64_t lo, std::int64_t hi);
std::optional<std::string> push_term(std::vector<BoundaryTerm>& terms, EndpointValue value,
                                     const QFrac& coeff);

// mult(n, k)·F(n + s, k) at k = slope·n + offset, as a limit where factors
// vanish or have poles there.
EndpointValue term_at_endpoint(const QFrac2& mult, const HyperTerm& term, std::int64_t s,
                               std::int64_t slope, std::int64_t offset);
BoundaryVerdict decide(const std::vector<BoundaryTerm>& terms, ExprId n, const ExprPool& pool);
// (multiplicity of k = point as a root of p, p divided by that power).
std::pair<std::uint64_t, QFracPoly> split_root(const QFracPoly& p, const QFrac& point);
QFrac eval_at(const QFracPoly& p, const QFrac& point);
// (multiplicity of k = point as a root of p, the value at the point of p
// divided by that power): split_root and eval_at in one pass.
std::pair<std::uint64_t, QFrac> root_order_and_value(const QFracPoly& p, const QFrac& point);
// q^e for |e| <= 4096.
std::optional<BigRat> rat_pow(const BigRat& q, std::int64_t e);

}  // namespace boundary

}  // namespace vortanix
