#include "core/flint/nmod_linear.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

void nmod_shift(NmodPoly& out, const NmodPoly& a, std::uint64_t c) {
  if (out.modulus() != a.modulus()) internal_fault("nmod_shift: moduli differ");
  if (a.length() > 0 && static_cast<std::uint64_t>(a.length()) > a.modulus())
    internal_fault("nmod_shift: modulus not above the degree");
  nmod_poly_taylor_shift(raw(out), raw(a), c % a.modulus());
}

namespace {
void check_entry_index(const NmodMat& m, std::uint64_t r, std::uint64_t c, const char* what) {
  if (r >= m.rows() || c >= m.cols()) internal_fault(std::string(what) + ": index outside the shape");
}
}  // namespace

void nmod_mat_put(NmodMat& m, std::uint64_t r, std::uint64_t c, std::uint64_t v) {
  check_entry_index(m, r, c, "nmod_mat_put");
  if (v >= m.modulus()) internal_fault("nmod_mat_put: value not reduced");
  nmod_mat_entry(raw(m), static_cast<slong>(r), static_cast<slong>(c)) = v;
}

std::uint64_t nmod_mat_at(const NmodMat& m, std::uint64_t r, std::uint64_t c) {
  check_entry_index(m, r, c, "nmod_mat_at");
  return nmod_mat_entry(raw(m), static_cast<slong>(r), static_cast<slong>(c));
}

void nmod_mat_set_column(NmodMat& m, std::uint64_t c, const NmodPoly& p) {
  if (c >= m.cols()) internal_fault("nmod_mat_set_column: column outside the shape");
  if (p.modulus() != m.modulus()) internal_fault("nmod_mat_set_column: moduli differ");
  const nmod_poly_struct* q = raw(p);
  if (static_cast<std::uint64_t>(q->length) > m.rows())
    internal_fault("nmod_mat_set_column: polynomial longer than the column");
  nmod_mat_struct* a = raw(m);
  const auto j = static_cast<slong>(c);
  for (slong i = 0; i < a->r; ++i) nmod_mat_entry(a, i, j) = i < q->length ? q->coeffs[i] : 0;
}

bool nmod_augmented_solvable(NmodMat& m) {
  const std::uint64_t cols = m.cols();
  if (cols == 0) internal_fault("nmod_augmented_solvable: no right-hand side");
  nmod_mat_struct* a = raw(m);
  if (a->r == 0) return true;
  // FLINT's LU of a matrix of rank r leaves U in row echelon form in its
  // first r rows, row i's multipliers of L in columns < i: row i's pivot is
  // its first nonzero entry from column i on. Pivots advance left to right,
  // so only row r - 1 can have its pivot in b's column, and then 0 = 1 is a
  // row of the system. The LU costs less than a reduced echelon form, which
  // would also clear above the pivots.
  std::vector<slong> perm(static_cast<std::size_t>(a->r));
  const slong rank = nmod_mat_lu(perm.data(), a, 0);
  if (rank == 0) return true;
  const slong last = rank - 1;
  for (slong c = last; c + 1 < a->c; ++c)
    if (nmod_mat_entry(a, last, c) != 0) return true;
  return false;
}

std::vector<std::uint64_t> nmod_pivot_columns(NmodMat& m) {
  nmod_mat_struct* a = raw(m);
  std::vector<std::uint64_t> pivots;
  if (a->r == 0 || a->c == 0) return pivots;
  // Row operations keep which columns depend on earlier ones, so the pivots
  // of the LU's row echelon U are those of m: U's row i < rank starts at its
  // pivot, the first nonzero entry from column i on (L's multipliers sit in
  // columns < i), and the pivots advance left to right.
  std::vector<slong> perm(static_cast<std::size_t>(a->r));
  const slong rank = nmod_mat_lu(perm.data(), a, 0);
  pivots.reserve(static_cast<std::size_t>(rank));
  slong c = 0;
  for (slong i = 0; i < rank; ++i) {
    c = std::max(c, i);
    while (c < a->c && nmod_mat_entry(a, i, c) == 0) ++c;
    if (c == a->c) internal_fault("nmod_pivot_columns: a row of U without its pivot");
    pivots.push_back(static_cast<std::uint64_t>(c));
    ++c;
  }
  return pivots;
}

}  // namespace vortanix::flint
