// Gauss–Jordan over Q to the reduced row echelon form of the augmented
// matrix, which is unique: its pivots are those of elimination with the
// first nonzero entry, and free unknowns are set to 0.
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>

#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/radical_risch/tower_rde.hpp"

namespace vortanix::tower_field {

namespace {
struct Mat {
  fmpq_mat_t m;
  Mat(slong r, slong c) { fmpq_mat_init(m, r, c); }
  ~Mat() { fmpq_mat_clear(m); }
  Mat(const Mat&) = delete;
  Mat& operator=(const Mat&) = delete;
};

// The unknowns read off the reduced row echelon form of the augmented
// matrix a (n + 1 columns), reduced in place; nothing when a row reads
// 0 = nonzero. Gauss–Jordan touching only the nonzero entries of each pivot
// row: the systems are sparse and banded, and the reduced form is the same
// whatever the order of the work.
std::optional<QList> solve_augmented(fmpq_mat_t a, std::size_t n) {
  const slong R = fmpq_mat_nrows(a), C = static_cast<slong>(n + 1);
  std::vector<slong> pivots, nz;
  fmpq_t inv, f;
  fmpq_init(inv);
  fmpq_init(f);
  slong rank = 0;
  bool consistent = true;
  for (slong col = 0; col < C && rank < R; ++col) {
    slong r = rank;
    while (r < R && fmpq_is_zero(fmpq_mat_entry(a, r, col))) ++r;
    if (r == R) continue;
    if (col == C - 1) {
      consistent = false;
      break;
    }
    fmpq_mat_swap_rows(a, nullptr, r, rank);
    fmpq* const* rows = a->rows;
    nz.clear();
    for (slong j = col + 1; j < C; ++j)
      if (!fmpq_is_zero(rows[rank] + j)) nz.push_back(j);
    fmpq_inv(inv, rows[rank] + col);
    for (slong j : nz) fmpq_mul(rows[rank] + j, rows[rank] + j, inv);
    fmpq_one(rows[rank] + col);
    for (slong i = 0; i < R; ++i) {
      if (i == rank || fmpq_is_zero(rows[i] + col)) continue;
      fmpq_set(f, rows[i] + col);
      for (slong j : nz) fmpq_submul(rows[i] + j, f, rows[rank] + j);
      fmpq_zero(rows[i] + col);
    }
    pivots.push_back(col);
    ++rank;
  }
  fmpq_clear(inv);
  fmpq_clear(f);
  if (!consistent) return std::nullopt;
  QList out(n);
  for (slong i = 0; i < rank; ++i) {
    BigRat v;
    fmpq_get_mpq(v.raw(), fmpq_mat_entry(a, i, C - 1));
    out[static_cast<std::size_t>(pivots[static_cast<std::size_t>(i)])] = std::move(v);
  }
  return out;
}

}  // namespace

std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t n) {
  if (rows.empty()) return QList(n);
  budget::poll_size(static_cast<std::uint64_t>(rows.size()) * (n + 1));
  budget::poll();
  const auto R = static_cast<slong>(rows.size()), C = static_cast<slong>(n + 1);
  Mat a(R, C);
  for (slong i = 0; i < R; ++i) {
    const QList& row = rows[static_cast<std::size_t>(i)];
    for (std::size_t j = 0; j < n && j < row.size(); ++j)
      if (!row[j].is_zero())
        fmpq_set_mpq(fmpq_mat_entry(a.m, i, static_cast<slong>(j)), row[j].raw());
    const BigRat& v = rhs[static_cast<std::size_t>(i)];
    if (!v.is_zero()) fmpq_set_mpq(fmpq_mat_entry(a.m, i, C - 1), v.raw());
  }
  return solve_augmented(a.m, n);
}

struct DenseSystem::Impl {
  std::size_t n;
  Mat a;
  fmpq_t term;
  Impl(std::size_t rows, std::size_t cols)
      : n(cols), a(static_cast<slong>(rows), static_cast<slong>(cols + 1)) {
    fmpq_init(term);
  }
  ~Impl() { fmpq_clear(term); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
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
  fmpq* e = fmpq_mat_entry(impl_->a.m, static_cast<slong>(row), static_cast<slong>(col));
  if (fmpq_is_zero(e)) {
    fmpq_set_mpq(e, v.raw());
    return;
  }
  fmpq_set_mpq(impl_->term, v.raw());
  fmpq_add(e, e, impl_->term);
}

void DenseSystem::add_scaled(std::size_t row, std::size_t col, const BigRat& v, std::int64_t k) {
  if (v.is_zero() || k == 0) return;
  fmpq_set_mpq(impl_->term, v.raw());
  fmpq_mul_si(impl_->term, impl_->term, static_cast<slong>(k));
  fmpq* e = fmpq_mat_entry(impl_->a.m, static_cast<slong>(row), static_cast<slong>(col));
  fmpq_add(e, e, impl_->term);
}

std::optional<QList> DenseSystem::solve() {
  if (fmpq_mat_nrows(impl_->a.m) == 0) return QList(impl_->n);
  return solve_augmented(impl_->a.m, impl_->n);
}

}  // namespace vortanix::tower_field
