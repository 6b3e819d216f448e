#pragma once
// Homotopy continuation for square polynomial systems in double precision:
// a total-degree start system, a seeded γ, Euler predictor and damped Newton
// corrector, real end points refined and checked with Smale's α-theory.
#include <complex>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/solver/solver_error.hpp"
#include "core/validated/ball.hpp"

namespace vortanix::homotopy {

struct HomotopyOpts {
  std::optional<std::uint64_t> gamma_angle_seed = 31415926535897ull;
  std::uint64_t max_tracker_steps = 50000;
  double dt_initial = 0.02;
  double dt_min = 1e-8;
  double corrector_tol = 1e-10;
  double newton_tol = 1e-12;
  std::uint64_t max_newton_iters = 48;
  double dedup_tol = 1e-5;
  std::uint64_t max_bezout_paths = 20000;
  std::uint32_t certify_prec_bits = 128;
};

struct CertifiedSolution {
  std::optional<double> smale_alpha;
  std::vector<double> coordinates;
  // One ball per coordinate of radius at least 2β when certified; none for an
  // endpoint that is not.
  std::vector<ArbBall> enclosures;
  double max_residual = 0.0;
  bool smale_certified = false;
};

// Paths lost while bounded make the answer incomplete: TrackerFailed.
std::expected<std::vector<CertifiedSolution>, HomotopyOpError> solve(
    std::span<const ExprId> equations, std::span<const ExprId> vars, const ExprPool& pool,
    const HomotopyOpts& opts);

// The γ angle drawn from the seed.
double gamma_angle(std::optional<std::uint64_t> seed);

// ---- numeric kernels
using Complex = std::complex<double>;
using CVec = std::vector<Complex>;
using RVec = std::vector<double>;
using CMat = std::vector<CVec>;
using RMat = std::vector<RVec>;

std::uint32_t total_degree(const GbPoly& p);
Complex eval_complex(const GbPoly& p, std::span<const Complex> x);
GbPoly partial_derivative(const GbPoly& p, std::size_t j);
CMat jacobian_complex(std::span<const GbPoly> f, std::span<const Complex> x);
RMat jacobian_real(std::span<const GbPoly> f, std::span<const double> x);
RVec residual_real(std::span<const GbPoly> f, std::span<const double> x);
CVec gamma_homotopy(std::span<const GbPoly> f, std::span<const std::uint32_t> d,
                    std::span<const Complex> x, Complex gamma, double t);
CMat gamma_homotopy_jacobian(std::span<const GbPoly> f, std::span<const std::uint32_t> d,
                             std::span<const Complex> x, Complex gamma, double t);
std::optional<CVec> gauss_jordan_complex(CMat a, CVec b);
std::optional<RVec> gauss_jordan_real(RMat a, RVec b);
std::optional<RVec> newton_real(std::span<const GbPoly> f, RVec x0, double tol,
                                std::uint64_t limit);

// ---- mixed areas of two Newton polygons
struct Point2 {
  std::int64_t x, y;
  friend bool operator==(const Point2&, const Point2&) = default;
};
std::vector<Point2> convex_hull(std::vector<Point2> points);
std::uint64_t twice_area(std::span<const Point2> v);
std::uint64_t mixed_area(std::span<const Point2> s1, std::span<const Point2> s2);
std::optional<std::uint64_t> mixed_volume(std::span<const GbPoly> f, std::uint64_t n);
bool prefer_polyhedral(std::span<const GbPoly> f, std::uint64_t n);

}  // namespace vortanix::homotopy
