#pragma once
// Almkvist–Zeilberger: Σ_{i=0..J} a_i(n)·F(n+i, x) = d/dx (R(n, x)·F(n, x)) for a
// hyperexponential F, found by a bounded linear ansatz for R' + θR = Σ a_i r_i
// over Q(n) and accepted only after an exact test in Q(n)(x); and its order-0
// relative, the continuous Gosper step (R·F)' = F. Engine only.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/holonomic/telescope/hyperexp.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix {

struct AzeilOpts {
  std::uint64_t max_order = 0;
  std::uint64_t max_num_degree = 0;
  std::uint64_t max_den_power = 0;
};

struct AzeilCertificate {
  std::vector<ExprId> coeffs;  // a_0(n) … a_J(n)
  std::uint64_t order = 0;
  std::uint64_t probes = 0;
  ExprId certificate = 0;  // R(n, x)
  std::vector<RewriteStep> steps;
};

struct DgosperCertificate {
  std::vector<RewriteStep> steps;
  ExprId certificate = 0;
};

struct AzeilSystem {
  QFrac2 theta;
  QFracPoly common_den;
  std::vector<QFracPoly> p_polys;
  std::vector<QFrac2> shift_ratios;
};

struct AzeilRelation {
  std::vector<QFrac> coeffs;
  QFrac2 certificate;
};

namespace azeil {

Result<AzeilCertificate> almkvist_zeilberger(ExprId term, ExprId n, ExprId x, const ExprPool& pool,
                                             const AzeilOpts& opts);
Result<DgosperCertificate> dgosper(ExprId term, ExprId x, const ExprPool& pool,
                                   const AzeilOpts& opts);
Result<QFrac2> dgosper_search(const HyperexpTerm& F, const AzeilOpts& opts);
Result<ExprId> log_derivative_expr(ExprId term, ExprId x, const ExprPool& pool);
ExprId no_outer_index(const ExprPool& pool);

std::optional<AzeilSystem> build_system(const QFrac2& theta, std::vector<QFrac2> shift_ratios);
// c the power of θ's denominator, d the numerator degree of the certificate.
std::optional<AzeilRelation> solve_rde(const AzeilSystem& system, std::uint64_t c, std::uint64_t d);
QFracPoly monomial(std::uint64_t j);
bool verify_relation(const AzeilSystem& system, const std::vector<QFrac>& coeffs,
                     const QFrac2& certificate);
AzeilRelation scale_relation(const std::vector<QFrac>& coeffs, const QFrac2& certificate,
                             const QFrac& s);
std::vector<QFrac2> trim_frac2_list(std::vector<QFrac2> list);

}  // namespace azeil

}  // namespace vortanix
