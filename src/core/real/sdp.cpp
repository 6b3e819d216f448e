/*
 * Searches numerically for coefficients y that make the symmetric matrix G(y) = C + Σ y_k·B_k
 * positive semidefinite, with eigenvalues at or above a floor. SdpProblem factors the Gram matrix
 * of its directions once, and both iterations reuse that factor to return to the affine family.
 * psd_project supplies the other half by clamping the eigenvalues that symmetric_eigen finds. The
 * iterations combine the two projections until the largest change drops below 1e-13 or the
 * iteration count runs out, so a returned y is finite but its G(y) may still miss the floor.
 */
#include "core/real/sdp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/budget/budget.hpp"

namespace vortanix::sdp {

// Mismatched shapes are summed over their overlap only, so an empty matrix gives 0.
double frobenius_inner(const Matrix& a, const Matrix& b) {
  double s = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    for (std::size_t j = 0; j < std::min(a[i].size(), b[i].size()); ++j) s += a[i][j] * b[i][j];
  return s;
}

SdpProblem::SdpProblem(Matrix c, std::vector<Matrix> b) : c_(std::move(c)), b_(std::move(b)) {
  const std::size_t m = b_.size();
  k_.assign(m, Vector(m, 0.0));
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t l = 0; l <= k; ++l) k_[k][l] = k_[l][k] = frobenius_inner(b_[k], b_[l]);
  // K never changes, so its factor is computed once.
  Matrix L(m, Vector(m, 0.0));
  for (std::size_t g = 0; g < m; ++g)
    for (std::size_t c2 = 0; c2 <= g; ++c2) {
      double s = k_[g][c2];
      for (std::size_t j = 0; j < c2; ++j) s -= L[g][j] * L[c2][j];
      if (g == c2) {
        // A tiny pivot means this direction is nearly a combination of earlier ones: two equal
        // directions of squared norm 2 leave 2 - 2 = 0 at the second pivot. Returning leaves chol_
        // empty, which affine_project reports as no result. The negated test also catches NaN.
        if (!(s > 1e-12)) return;
        L[g][g] = std::sqrt(s);
      } else {
        L[g][c2] = s / L[c2][c2];
      }
    }
  chol_ = std::move(L);
}

// A y shorter than the list of directions counts as padded with zeros, and surplus entries are
// ignored.
Matrix SdpProblem::matrix_at(std::span<const double> y) const {
  Matrix g = c_;
  for (std::size_t k = 0; k < std::min(y.size(), b_.size()); ++k) {
    if (y[k] == 0) continue;
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g[i].size(); ++j) g[i][j] += y[k] * b_[k][i][j];
  }
  return g;
}

// Solves the normal equations K·y = r with r_k = ⟨B_k, x - C⟩, using the stored factor K = L·Lᵀ.
// Without directions the family is the single point C, so the answer is an empty y.
std::optional<Vector> SdpProblem::affine_project(const Matrix& x) const {
  const std::size_t m = b_.size();
  if (m == 0) return Vector{};
  if (!chol_) return std::nullopt;
  const std::size_t d = c_.size();
  Matrix diff(d, Vector(d, 0.0));
  for (std::size_t i = 0; i < d; ++i)
    for (std::size_t j = 0; j < d; ++j) diff[i][j] = x[i][j] - c_[i][j];
  Vector r(m);
  for (std::size_t k = 0; k < m; ++k) r[k] = frobenius_inner(b_[k], diff);
  const Matrix& L = *chol_;
  Vector u(m);
  for (std::size_t i = 0; i < m; ++i) {
    double s = r[i];
    for (std::size_t j = 0; j < i; ++j) s -= L[i][j] * u[j];
    u[i] = s / L[i][i];
  }
  Vector y(m);
  // Back substitution for Lᵀ·y = u; it reads L[j][i] because only the lower triangle is filled.
  // The decrement inside the test lets the unsigned index reach 0 without wrapping.
  for (std::size_t i = m; i-- > 0;) {
    double s = u[i];
    for (std::size_t j = i + 1; j < m; ++j) s -= L[j][i] * y[j];
    y[i] = s / L[i][i];
  }
  return y;
}

// The input must be symmetric: the stopping test and the angles read only the upper triangle. The
// eigenvalues come back in diagonal order, not sorted.
Eigen symmetric_eigen(const Matrix& in) {
  Matrix a = in;
  const std::size_t d = a.size();
  Matrix v(d, Vector(d, 0.0));
  for (std::size_t i = 0; i < d; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    budget::poll();
    double off = 0;
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = i + 1; j < d; ++j) off += a[i][j] * a[i][j];
    if (off <= 1e-24) break;
    for (std::size_t p = 0; p < d; ++p)
      for (std::size_t q = p + 1; q < d; ++q) {
        if (std::abs(a[p][q]) < 1e-18) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // Takes the smaller root, so |t| <= 1 and the rotation is at most 45 degrees. For
        // [[2,1],[1,2]] theta is 0 and t is 1, which turns the diagonal into 1 and 3.
        const double t =
            (std::signbit(theta) ? -1.0 : 1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t r = 0; r < d; ++r) {
          const double ap = a[r][p], aq = a[r][q];
          a[r][p] = c * ap - s * aq;
          a[r][q] = c * aq + s * ap;
        }
        for (std::size_t r = 0; r < d; ++r) {
          const double ap = a[p][r], aq = a[q][r];
          a[p][r] = c * ap - s * aq;
          a[q][r] = c * aq + s * ap;
        }
        // Accumulates the same rotation in v, whose columns become the eigenvectors; they are
        // copied out as rows below.
        for (std::size_t r = 0; r < d; ++r) {
          const double vp = v[r][p], vq = v[r][q];
          v[r][p] = c * vp - s * vq;
          v[r][q] = c * vq + s * vp;
        }
      }
  }
  Eigen e;
  e.values.resize(d);
  e.vectors.assign(d, Vector(d));
  for (std::size_t i = 0; i < d; ++i) {
    e.values[i] = a[i][i];
    for (std::size_t r = 0; r < d; ++r) e.vectors[i][r] = v[r][i];
  }
  return e;
}

// Rebuilds the matrix as Σ mu·v·vᵀ with each mu raised to the floor. With floor 0, eigenvalues 3
// and -1 become 3 and 0, and only the first adds a term.
Matrix psd_project(const Matrix& a, double floor) {
  const Eigen e = symmetric_eigen(a);
  const std::size_t d = a.size();
  Matrix out(d, Vector(d, 0.0));
  for (std::size_t k = 0; k < d; ++k) {
    const double mu = std::fmax(e.values[k], floor);  // fmax takes the non-NaN side
    if (mu == 0) continue;
    const Vector& v = e.vectors[k];
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) out[i][j] += mu * v[i] * v[j];
  }
  return out;
}

// Yields +infinity when no eigenvalue remains to compare, as for an empty matrix.
double min_eigenvalue(const Matrix& a) {
  double lo = std::numeric_limits<double>::infinity();
  for (double l : symmetric_eigen(a).values)
    if (!std::isnan(l)) lo = std::min(lo, l);
  return lo;
}

std::vector<Vector> near_kernel(const Matrix& a, std::size_t count) {
  const Eigen e = symmetric_eigen(a);
  std::vector<std::size_t> idx(e.values.size());
  std::iota(idx.begin(), idx.end(), 0);
  // Ordering by magnitude puts slightly negative eigenvalues beside slightly positive ones; ties
  // keep their diagonal order.
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t i, std::size_t j) {
    return std::abs(e.values[i]) < std::abs(e.values[j]);
  });
  std::vector<Vector> out;
  for (std::size_t i = 0; i < std::min(count, idx.size()); ++i) out.push_back(e.vectors[idx[i]]);
  return out;
}

namespace {
bool all_finite(const Vector& y) {
  return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}
}  // namespace

std::optional<Vector> alternating_projections(const SdpProblem& p, Vector y, double floor,
                                              std::size_t max_iter) {
  Matrix g = p.matrix_at(y);
  for (std::size_t it = 0; it < max_iter; ++it) {
    auto next = p.affine_project(psd_project(g, floor));
    if (!next) return std::nullopt;
    double step = 0;
    // std::max keeps step when the new difference is NaN, so an all-NaN iterate ends the loop as
    // if converged. The all_finite test after the loop turns that into no result.
    for (std::size_t k = 0; k < std::min(y.size(), next->size()); ++k)
      step = std::max(step, std::abs((*next)[k] - y[k]));
    y = std::move(*next);
    g = p.matrix_at(y);
    if (step < 1e-13) break;
  }
  if (!all_finite(y)) return std::nullopt;
  return y;
}

// Iterates on a matrix z that need not belong to the family. Each round projects z to a, reflects
// z through a, projects the reflection onto the cone and moves z by the relaxed gap. When the gap
// is zero, a lies in both sets, which is why the answer is read from the affine projection of z
// and not from z itself.
std::optional<Vector> douglas_rachford(const SdpProblem& p, const Vector& y0, double floor,
                                       double relaxation, std::size_t max_iter) {
  Matrix z = p.matrix_at(y0);
  const std::size_t d = z.size();
  for (std::size_t it = 0; it < max_iter; ++it) {
    auto y = p.affine_project(z);
    if (!y) return std::nullopt;
    const Matrix a = p.matrix_at(*y);
    Matrix r(d, Vector(d));
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) r[i][j] = 2 * a[i][j] - z[i][j];
    const Matrix proj = psd_project(r, floor);
    double step = 0;
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) {
        const double nz = z[i][j] + relaxation * (proj[i][j] - a[i][j]);
        step = std::max(step, std::abs(nz - z[i][j]));
        z[i][j] = nz;
      }
    if (step < 1e-13) break;
  }
  auto y = p.affine_project(z);
  if (!y || !all_finite(*y)) return std::nullopt;
  return y;
}

std::optional<Vector> solve_from_zero(const SdpProblem& p, double floor, std::size_t max_iter) {
  return alternating_projections(p, Vector(p.num_directions(), 0.0), floor, max_iter);
}

}  // namespace vortanix::sdp
