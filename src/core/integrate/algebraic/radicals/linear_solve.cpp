// Gauss–Jordan over Q to the reduced row echelon form of the augmented
// matrix, which is unique: its pivots are those of elimination with the
// first nonzero entry, and free unknowns are set to 0.
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/qmat.hpp"
#include "core/integrate/algebraic/radicals/tower_rde.hpp"

namespace vortanix::tower_field {

namespace {

// The unknowns read off the reduced row echelon form of the augmented
// matrix a (n + 1 columns), reduced in place; nothing when a row reads
// 0 = nonzero. Gauss–Jordan touching only the nonzero entries of each pivot
// row: the systems are sparse and banded, and the reduced form is the same
// whatever the order of the work.
std::optional<QList> solve_augmented(FlintQMat& a, std::size_t n) {
  const std::uint64_t R = a.rows(), C = n + 1;
  std::vector<std::uint64_t> pivots;
  std::uint64_t rank = 0;
  for (std::uint64_t col = 0; col < C && rank < R; ++col) {
    std::uint64_t r = rank;
    while (r < R && a.is_zero_at(r, col)) ++r;
    if (r == R) continue;
    if (col == C - 1) return std::nullopt;
    budget::poll();
    a.swap_rows(r, rank);
    a.pivot(rank, col);
    pivots.push_back(col);
    ++rank;
  }
  QList out(n);
  for (std::uint64_t i = 0; i < rank; ++i) out[pivots[i]] = a.entry(i, C - 1);
  return out;
}

}  // namespace

std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t n) {
  if (rows.empty()) return QList(n);
  budget::poll_size(static_cast<std::uint64_t>(rows.size()) * (n + 1));
  budget::poll();
  FlintQMat a(rows.size(), n + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QList& row = rows[i];
    for (std::size_t j = 0; j < n && j < row.size(); ++j)
      if (!row[j].is_zero()) a.set_entry(i, j, row[j]);
    const BigRat& v = rhs[i];
    if (!v.is_zero()) a.set_entry(i, n, v);
  }
  return solve_augmented(a, n);
}

struct DenseSystem::Impl {
  std::size_t n;
  FlintQMat a;
  Impl(std::size_t rows, std::size_t cols) : n(cols), a(rows, cols + 1) {}
};

namespace {
std::size_t polled(std::size_t rows, std::size_t n) {
  budget::poll_size(static_cast<std::uint64_t>(rows) * (n + 1));
  budget::poll();
  return rows;
}
}  // namespace

DenseSystem::DenseSystem(std::size_t rows, std::size_t n)
    : impl_(std::make_unique<Impl>(polled(rows, n), n)) {}
DenseSystem::~DenseSystem() = default;

void DenseSystem::add(std::size_t row, std::size_t col, const BigRat& v) {
  if (v.is_zero()) return;
  impl_->a.add_to_entry(row, col, v);
}

void DenseSystem::add_scaled(std::size_t row, std::size_t col, const BigRat& v, std::int64_t k) {
  if (v.is_zero() || k == 0) return;
  impl_->a.add_scaled_to_entry(row, col, v, k);
}

std::optional<QList> DenseSystem::solve() {
  if (impl_->a.rows() == 0) return QList(impl_->n);
  return solve_augmented(impl_->a, impl_->n);
}

}  // namespace vortanix::tower_field
