#include "core/flint/qmat.hpp"

#include <memory>
#include <string>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

static_assert(sizeof(fmpq) == 16);

namespace {
void check_indices(const FlintQMat& m, std::uint64_t i, std::uint64_t j, const char* what) {
  if (i >= m.rows() || j >= m.cols()) internal_fault(std::string(what) + ": index out of range");
}
}  // namespace

FlintQMat::FlintQMat(std::uint64_t rows, std::uint64_t cols) {
  flint::install_abort_handler();
  if (rows > support::kMaxBits || cols > support::kMaxBits ||
      (rows != 0 && cols > support::kMaxBits / rows))
    internal_fault("FlintQMat: entry count exceeds the size cap");
  std::construct_at(reinterpret_cast<fmpq_mat_struct*>(storage_));
  fmpq_mat_init(raw(*this), static_cast<slong>(rows), static_cast<slong>(cols));
  fmpq_init(static_cast<fmpq*>(term()));
}

FlintQMat::~FlintQMat() {
  fmpq_clear(static_cast<fmpq*>(term()));
  fmpq_mat_clear(raw(*this));
}

std::uint64_t FlintQMat::rows() const {
  return static_cast<std::uint64_t>(fmpq_mat_nrows(raw(*this)));
}
std::uint64_t FlintQMat::cols() const {
  return static_cast<std::uint64_t>(fmpq_mat_ncols(raw(*this)));
}

bool FlintQMat::is_zero_at(std::uint64_t i, std::uint64_t j) const {
  return fmpq_is_zero(fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j))) !=
         0;
}

BigRat FlintQMat::entry(std::uint64_t i, std::uint64_t j) const {
  BigRat out;
  fmpq_get_mpq(out.raw(), fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)));
  return out;
}

void FlintQMat::set_entry(std::uint64_t i, std::uint64_t j, const BigRat& v) {
  fmpq_set_mpq(fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)), v.raw());
}

void FlintQMat::add_to_entry(std::uint64_t i, std::uint64_t j, const BigRat& v) {
  fmpq* e = fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j));
  if (fmpq_is_zero(e)) {
    fmpq_set_mpq(e, v.raw());
    return;
  }
  fmpq* t = static_cast<fmpq*>(term());
  fmpq_set_mpq(t, v.raw());
  fmpq_add(e, e, t);
}

void FlintQMat::add_scaled_to_entry(std::uint64_t i, std::uint64_t j, const BigRat& v,
                                    std::int64_t k) {
  fmpq* t = static_cast<fmpq*>(term());
  fmpq_set_mpq(t, v.raw());
  fmpq_mul_si(t, t, static_cast<slong>(k));
  fmpq* e = fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j));
  fmpq_add(e, e, t);
}

bool FlintQMat::solve(FlintQMat& x, const FlintQMat& a, const FlintQMat& b) {
  if (a.rows() != a.cols() || b.rows() != a.rows() || x.rows() != a.rows() ||
      x.cols() != b.cols())
    internal_fault("FlintQMat::solve: shapes do not match");
  return fmpq_mat_solve(raw(x), raw(a), raw(b)) != 0;
}

void FlintQMat::swap_rows(std::uint64_t i, std::uint64_t j) {
  check_indices(*this, i, 0, "FlintQMat::swap_rows");
  check_indices(*this, j, 0, "FlintQMat::swap_rows");
  fmpq_mat_swap_rows(raw(*this), nullptr, static_cast<slong>(i), static_cast<slong>(j));
}

void FlintQMat::pivot(std::uint64_t row, std::uint64_t col) {
  check_indices(*this, row, col, "FlintQMat::pivot");
  fmpq_mat_struct* a = raw(*this);
  const slong R = fmpq_mat_nrows(a), C = fmpq_mat_ncols(a);
  const auto pr = static_cast<slong>(row), pc = static_cast<slong>(col);
  fmpq* const* rs = a->rows;
  if (fmpq_is_zero(rs[pr] + pc)) internal_fault("FlintQMat::pivot: zero pivot");
  nonzero_.clear();
  for (slong j = pc + 1; j < C; ++j)
    if (!fmpq_is_zero(rs[pr] + j)) nonzero_.push_back(j);
  fmpq_t inv, f;
  fmpq_init(inv);
  fmpq_init(f);
  fmpq_inv(inv, rs[pr] + pc);
  for (const slong j : nonzero_) fmpq_mul(rs[pr] + j, rs[pr] + j, inv);
  fmpq_one(rs[pr] + pc);
  for (slong i = 0; i < R; ++i) {
    if (i == pr || fmpq_is_zero(rs[i] + pc)) continue;
    fmpq_set(f, rs[i] + pc);
    for (const slong j : nonzero_) fmpq_submul(rs[i] + j, f, rs[pr] + j);
    fmpq_zero(rs[i] + pc);
  }
  fmpq_clear(inv);
  fmpq_clear(f);
}

}  // namespace vortanix
