// Gauss–Jordan over Q through FLINT's reduced row echelon form of the
// augmented matrix, which is unique: its pivots are those of elimination
// with the first nonzero entry, and free unknowns are set to 0.
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>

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
}  // namespace

std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t n) {
  if (rows.empty()) return QList(n);
  budget::poll_size(static_cast<std::uint64_t>(rows.size()) * (n + 1));
  budget::poll();
  const auto R = static_cast<slong>(rows.size()), C = static_cast<slong>(n + 1);
  Mat a(R, C), b(R, C);
  for (slong i = 0; i < R; ++i) {
    const QList& row = rows[static_cast<std::size_t>(i)];
    for (std::size_t j = 0; j < n && j < row.size(); ++j)
      if (!row[j].is_zero())
        fmpq_set_mpq(fmpq_mat_entry(a.m, i, static_cast<slong>(j)), row[j].raw());
    const BigRat& v = rhs[static_cast<std::size_t>(i)];
    if (!v.is_zero()) fmpq_set_mpq(fmpq_mat_entry(a.m, i, C - 1), v.raw());
  }
  const slong rank = fmpq_mat_rref_classical(b.m, a.m);
  QList out(n);
  for (slong i = 0; i < rank; ++i) {
    slong p = 0;
    while (p < C && fmpq_is_zero(fmpq_mat_entry(b.m, i, p))) ++p;
    if (p == C - 1) return std::nullopt;  // 0 = nonzero
    BigRat v;
    fmpq_get_mpq(v.raw(), fmpq_mat_entry(b.m, i, C - 1));
    out[static_cast<std::size_t>(p)] = std::move(v);
  }
  return out;
}

}  // namespace vortanix::tower_field
