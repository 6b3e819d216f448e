#pragma once
// Creative telescoping in m >= 1 bound indices:
//   Σ_{i=0..J} a_i(n)·F(n+i, x) = Σ_t Δ_t(c_t·F),  Δ_t G = G(x + e_t) − G(x),
// found by a bounded ansatz over Q with fixed certificate denominators and
// verified exactly in Q(n, x_1, …, x_m) before it is returned.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/telescope/md_poly.hpp"

namespace vortanix {

struct Telescoping2dOpts {
  std::uint64_t max_order = 2;
  std::uint64_t max_a_degree = 2;
  std::uint64_t max_cert_degree = 3;
};

struct TelescopingCandidate {
  std::vector<MdPoly> coeffs;  // a_0 … a_J, polynomials in n
  std::vector<MdFrac> certs;   // X_t / E_t
  std::uint64_t order = 0;
};

struct TelescopingMdCertificate {
  std::uint64_t order = 0;
  std::vector<ExprId> coeffs;
  std::vector<ExprId> certs;
};

struct Telescoping2dCertificate {
  std::uint64_t order = 0;
  std::vector<ExprId> coeffs;
  ExprId cert1 = 0;
  ExprId cert2 = 0;
};

namespace telescoping2d {

inline constexpr std::uint64_t MAX_ANSATZ_UNKNOWNS = 400;
inline constexpr std::uint64_t MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = 300;
inline constexpr std::uint64_t LARGE_PROBE_UNKNOWNS = 150;

// The unknowns of one probe, m·(d+1)^(m+1) + (a+1)·(J+1); absent when the
// power overflows, the largest value when the rest does.
std::optional<std::uint64_t> probe_unknowns(std::uint64_t m, std::uint64_t J, std::uint64_t a,
                                            std::uint64_t d);

// The per-call accounting of the two ceilings.
class ProbeLedger {
 public:
  enum class Verdict { Attempt, SkipSingle, SkipCumulative };
  // Decides one probe and charges it when a large one is attempted.
  Verdict admit(std::optional<std::uint64_t> unknowns);
  bool skipped_any() const { return single_skips_ + cumulative_skips_ > 0; }
  std::uint64_t single_skips() const { return single_skips_; }
  std::uint64_t cumulative_skips() const { return cumulative_skips_; }
  std::uint64_t large_total() const { return large_total_; }

 private:
  std::uint64_t single_skips_ = 0, cumulative_skips_ = 0, large_total_ = 0;
};

// One probe: the normalised first null-space vector with a_J ≠ 0, or absent.
// Polls the budget and cancellation once per pivot column.
std::optional<TelescopingCandidate> search_ansatz(std::uint64_t J, std::size_t m, std::uint64_t a,
                                                  std::uint64_t d, std::span<const MdPoly> N,
                                                  std::span<const MdPoly> D,
                                                  std::span<const MdPoly> A,
                                                  std::span<const MdPoly> B);

// Polls the budget and cancellation per probe and inside each elimination
// (a stop is thrown as budget::Stop).
std::expected<TelescopingMdCertificate, Telescoping2dError> telescope_md(
    ExprId term, ExprId n, std::span<const ExprId> indices, const ExprPool& pool,
    const Telescoping2dOpts& opts);
std::expected<Telescoping2dCertificate, Telescoping2dError> telescope2d(
    ExprId term, ExprId n, ExprId j, ExprId k, const ExprPool& pool, const Telescoping2dOpts& opts);
inline std::expected<TelescopingMdCertificate, Telescoping2dError> telescope_md(
    ExprId term, ExprId n, std::span<const ExprId> indices, const ExprPool& pool) {
  return telescope_md(term, n, indices, pool, Telescoping2dOpts{2, 2, 2});
}
inline std::expected<Telescoping2dCertificate, Telescoping2dError> telescope2d(
    ExprId term, ExprId n, ExprId j, ExprId k, const ExprPool& pool) {
  return telescope2d(term, n, j, k, pool, Telescoping2dOpts{2, 2, 3});
}

TelescopingMdCertificate to_md_certificate(const TelescopingCandidate& c, ExprId n,
                                           std::span<const ExprId> indices, const ExprPool& pool);

}  // namespace telescoping2d

}  // namespace vortanix
