#pragma once
// Floating-point semidefinite feasibility by projections, for proposing Gram
// matrices only: every candidate is rounded and proved exactly by the caller.
#include <optional>
#include <span>
#include <vector>

namespace vortanix::sdp {

using Matrix = std::vector<std::vector<double>>;
using Vector = std::vector<double>;

struct Eigen {
  Vector values;                // the diagonal after the rotations
  std::vector<Vector> vectors;  // vectors[i] belongs to values[i]
};

double frobenius_inner(const Matrix& a, const Matrix& b);

// The family G(y) = C + Σ y_k·B_k.
class SdpProblem {
 public:
  SdpProblem(Matrix c, std::vector<Matrix> b);
  Matrix matrix_at(std::span<const double> y) const;
  // The y whose G(y) is Frobenius-nearest to x; nothing when the directions'
  // Gram matrix is numerically singular.
  std::optional<Vector> affine_project(const Matrix& x) const;
  std::size_t dim() const { return c_.size(); }
  std::size_t num_directions() const { return b_.size(); }

 private:
  Matrix c_;
  std::vector<Matrix> b_;
  Matrix k_;
  std::optional<Matrix> chol_;  // the Cholesky factor of k_, when it exists
};

// Cyclic Jacobi, at most 60 sweeps; polls the budget per sweep.
Eigen symmetric_eigen(const Matrix& a);
Matrix psd_project(const Matrix& a, double floor);
double min_eigenvalue(const Matrix& a);
std::vector<Vector> near_kernel(const Matrix& a, std::size_t count);
std::optional<Vector> alternating_projections(const SdpProblem& p, Vector y, double floor,
                                              std::size_t max_iter);
std::optional<Vector> douglas_rachford(const SdpProblem& p, const Vector& y, double floor,
                                       double relaxation, std::size_t max_iter);
std::optional<Vector> solve_from_zero(const SdpProblem& p, double floor, std::size_t max_iter);

}  // namespace vortanix::sdp
