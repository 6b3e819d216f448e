/*
 * Stores a dense matrix of exact fractions in FLINT form and offers entry access, whole-matrix
 * solves and the single steps of a sparse elimination. BigRat and BigInt values are converted on
 * the way in and out, while swap_entry_parts and integer_rows exchange FLINT integers without that
 * conversion. Two scratch members, term_ for additions and nonzero_ for pivot, are reused between
 * calls, so calls that change one matrix must not overlap. Shape mismatches are reported as
 * internal faults before FLINT is called, but many of the entry accessors leave index checks to
 * the caller.
 */
#include "core/flint/qmat.hpp"

#include <memory>
#include <string>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"
#include <flint/fmpz_vec.h>

namespace vortanix {

using flint::raw;

// The header sets aside 16 bytes for term_ without seeing fmpq, so this ties the two sizes
// together.
static_assert(sizeof(fmpq) == 16);

namespace {
void check_indices(const FlintQMat& m, std::uint64_t i, std::uint64_t j, const char* what) {
  if (i >= m.rows() || j >= m.cols()) internal_fault(std::string(what) + ": index out of range");
}
}  // namespace

FlintQMat::FlintQMat(std::uint64_t rows, std::uint64_t cols) {
  flint::install_abort_handler();
  // Dividing the cap by rows avoids forming rows * cols, which could wrap around. The separate
  // limits on each dimension still matter when the other one is 0, and rows != 0 guards the
  // division.
  if (rows > support::kMaxBits || cols > support::kMaxBits ||
      (rows != 0 && cols > support::kMaxBits / rows))
    internal_fault("FlintQMat: entry count exceeds the size cap");
  std::construct_at(reinterpret_cast<fmpq_mat_struct*>(storage_));
  fmpq_mat_init(raw(*this), static_cast<slong>(rows), static_cast<slong>(cols));
  // The scratch fraction lives as long as the matrix, which saves the additions an init and clear
  // on each call. The destructor has to clear both.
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

// The denominator must be reset to 1 along with the numerator, or the entry would keep the
// denominator of its former value.
void FlintQMat::set_entry(std::uint64_t i, std::uint64_t j, const BigInt& v) {
  fmpq* e = fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j));
  fmpz_set_mpz(fmpq_numref(e), v.raw());
  fmpz_one(fmpq_denref(e));
}

// With entry 3/4, num 5 and den 6, the entry becomes 5/6 and the caller is left with 3 and 4.
// Nothing is reduced here, so an unreduced pair would stay in the matrix and make later equality
// tests wrong.
void FlintQMat::swap_entry_parts(std::uint64_t i, std::uint64_t j, FlintInteger& num,
                                 FlintInteger& den) {
  check_indices(*this, i, j, "FlintQMat::swap_entry_parts");
  fmpq* e = fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j));
  fmpz_swap(fmpq_numref(e), raw(num));
  fmpz_swap(fmpq_denref(e), raw(den));
}

bool FlintQMat::entries_equal(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                              std::uint64_t l) const {
  return fmpq_equal(fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)),
                    fmpq_mat_entry(raw(*this), static_cast<slong>(k), static_cast<slong>(l))) != 0;
}

std::uint64_t FlintQMat::num_bits(std::uint64_t i, std::uint64_t j) const {
  return fmpz_bits(
      fmpq_numref(fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j))));
}
std::uint64_t FlintQMat::den_bits(std::uint64_t i, std::uint64_t j) const {
  return fmpz_bits(
      fmpq_denref(fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j))));
}

// A row's entries are contiguous, so one row pointer serves the whole scan. An entry -5/8 gives 3
// and 4 bits, and a zero entry gives 0 and 1, as zero is stored as 0/1.
void FlintQMat::row_bits(std::uint64_t i, std::vector<std::uint64_t>& num,
                         std::vector<std::uint64_t>& den) const {
  if (i >= rows()) internal_fault("FlintQMat::row_bits: index out of range");
  const fmpq* row = raw(*this)->rows[static_cast<slong>(i)];
  const std::size_t n = cols();
  num.resize(n);
  den.resize(n);
  std::uint64_t* nb = num.data();
  std::uint64_t* db = den.data();
  for (std::size_t j = 0; j < n; ++j) {
    nb[j] = fmpz_bits(fmpq_numref(row + j));
    db[j] = fmpz_bits(fmpq_denref(row + j));
  }
}

// Runs continue across row ends, and a run stops where the next one starts or at rows * cols. The
// 2 by 3 matrix with rows (1, 0, 0) and (0, 1, 0) gives starts 0, 1, 4, 5 with values 1, 0, 1, 0.
std::vector<FlintQMat::Run> FlintQMat::runs() const {
  std::vector<Run> out;
  const fmpq_mat_struct* m = raw(*this);
  // One run per row is only a first guess at the capacity; the vector grows if there are more.
  out.reserve(rows());
  const fmpq* last = nullptr;
  std::uint64_t k = 0;
  for (slong i = 0; i < fmpq_mat_nrows(m); ++i)
    for (slong j = 0; j < fmpq_mat_ncols(m); ++j, ++k) {
      const fmpq* e = fmpq_mat_entry(m, i, j);
      if (last != nullptr && fmpq_equal(e, last)) continue;
      BigRat v;
      fmpq_get_mpq(v.raw(), e);
      out.push_back({k, std::move(v)});
      // Points at the entry that opened the current run. It stays valid because the matrix is not
      // modified during the scan.
      last = e;
    }
  return out;
}

void FlintQMat::add_to_entry(std::uint64_t i, std::uint64_t j, const BigRat& v) {
  fmpq* e = fmpq_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j));
  // A zero entry just takes the value, which skips both the scratch copy and the rational
  // addition.
  if (fmpq_is_zero(e)) {
    fmpq_set_mpq(e, v.raw());
    return;
  }
  fmpq* t = static_cast<fmpq*>(term());
  fmpq_set_mpq(t, v.raw());
  fmpq_add(e, e, t);
}

// The product is formed in term_ first, so v is not changed. With entry 1/2, v = 1/3 and k = -3,
// term_ becomes -1 and the entry -1/2.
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

// From this order on, the determinant goes through the integer matrix with
// each row over its own denominator and a divisor of its determinant taken
// from the denominators of one exact solve first (FLINT's accelerated
// multimodular route, proved): the primes then only need to cover the
// quotient. Below it the solve costs more than the primes it saves.
constexpr std::uint64_t kDivisorDetMinOrder = 36;

BigRat FlintQMat::det() const {
  if (rows() != cols()) internal_fault("FlintQMat::det: matrix not square");
  fmpq_t d;
  fmpq_init(d);
  if (rows() >= kDivisorDetMinOrder) {
    const auto n = static_cast<slong>(rows());
    fmpz_mat_t a;
    fmpz_mat_init(a, n, n);
    fmpz* den = _fmpz_vec_init(n);
    fmpz_t num, prod;
    fmpz_init(num);
    fmpz_init(prod);
    // Row i of a is row i of this matrix times den[i], so det(a) is the wanted determinant times
    // the product of all den[i]. On a small case, rows (1/2, 1/3) and (1/4, 1) become (3, 2) and
    // (1, 4) with multiples 6 and 4, and 10/24 reduces to 5/12.
    fmpq_mat_get_fmpz_mat_rowwise(a, den, raw(*this));
    fmpz_mat_det_modular_accelerated(num, a, 1);
    fmpz_one(prod);
    for (slong i = 0; i < n; ++i) fmpz_mul(prod, prod, den + i);
    // Dividing by the product undoes the row scaling, and this call also brings the fraction to
    // lowest terms.
    fmpq_set_fmpz_frac(d, num, prod);
    fmpz_clear(prod);
    fmpz_clear(num);
    _fmpz_vec_clear(den, n);
    fmpz_mat_clear(a);
  } else {
    fmpq_mat_det(d, raw(*this));
  }
  BigRat out;
  fmpq_get_mpq(out.raw(), d);
  fmpq_clear(d);
  return out;
}

std::int64_t FlintQMat::rref(FlintQMat& out, const FlintQMat& a) {
  if (out.rows() != a.rows() || out.cols() != a.cols())
    internal_fault("FlintQMat::rref: shapes do not match");
  return fmpq_mat_rref(raw(out), raw(a));
}

bool FlintQMat::inv(FlintQMat& out, const FlintQMat& a) {
  if (a.rows() != a.cols() || out.rows() != a.rows() || out.cols() != a.cols())
    internal_fault("FlintQMat::inv: shapes do not match");
  return fmpq_mat_inv(raw(out), raw(a)) != 0;
}

// A row (1/2, 2/3) comes out as (3, 4) with scale 6, and a row of zeros has scale 1.
FlintMat FlintQMat::integer_rows(std::vector<FlintInteger>& scale) const {
  FlintMat out(rows(), cols());
  const auto n = static_cast<slong>(rows());
  fmpz* den = _fmpz_vec_init(n);
  fmpq_mat_get_fmpz_mat_rowwise(raw(out), den, raw(*this));
  scale.assign(rows(), FlintInteger{});
  // Swapping hands the multiples over without copying them. The vector den is left with the zeros
  // from scale and is still cleared as usual.
  for (slong i = 0; i < n; ++i) fmpz_swap(raw(scale[static_cast<std::size_t>(i)]), den + i);
  _fmpz_vec_clear(den, n);
  return out;
}

void FlintQMat::swap_rows(std::uint64_t i, std::uint64_t j) {
  // Column 0 is passed only to reuse the index check, so a matrix without columns faults here too.
  // The null argument below means that no row permutation is recorded.
  check_indices(*this, i, 0, "FlintQMat::swap_rows");
  check_indices(*this, j, 0, "FlintQMat::swap_rows");
  fmpq_mat_swap_rows(raw(*this), nullptr, static_cast<slong>(i), static_cast<slong>(j));
}

// Entries of the pivot row left of col are neither scaled nor subtracted, so the step is a true
// row operation only if they are already zero, as when columns are processed from left to right.
// For rows (2, 4) and (3, 5), pivot(0, 0) gives (1, 2) and (0, -1).
void FlintQMat::pivot(std::uint64_t row, std::uint64_t col) {
  check_indices(*this, row, col, "FlintQMat::pivot");
  fmpq_mat_struct* a = raw(*this);
  const slong R = fmpq_mat_nrows(a), C = fmpq_mat_ncols(a);
  const auto pr = static_cast<slong>(row), pc = static_cast<slong>(col);
  fmpq* const* rs = a->rows;
  if (fmpq_is_zero(rs[pr] + pc)) internal_fault("FlintQMat::pivot: zero pivot");
  // The column list is built once and then used for every row, so the cost per row follows the
  // pivot row's nonzeros and not the matrix width.
  nonzero_.clear();
  for (slong j = pc + 1; j < C; ++j)
    if (!fmpq_is_zero(rs[pr] + j)) nonzero_.push_back(j);
  fmpq_t inv, f;
  fmpq_init(inv);
  fmpq_init(f);
  // The inverse has to be taken before the pivot entry is overwritten with 1 below.
  fmpq_inv(inv, rs[pr] + pc);
  for (const slong j : nonzero_) fmpq_mul(rs[pr] + j, rs[pr] + j, inv);
  fmpq_one(rs[pr] + pc);
  for (slong i = 0; i < R; ++i) {
    if (i == pr || fmpq_is_zero(rs[i] + pc)) continue;
    // f is this row's multiplier. Column pc is not in nonzero_, so the loop does not clear it and
    // it is set to zero explicitly afterwards.
    fmpq_set(f, rs[i] + pc);
    for (const slong j : nonzero_) fmpq_submul(rs[i] + j, f, rs[pr] + j);
    fmpq_zero(rs[i] + pc);
  }
  fmpq_clear(inv);
  fmpq_clear(f);
}

}  // namespace vortanix
