/*
 * Keeps one FLINT integer matrix inside the object's own bytes and forwards matrix algebra to
 * FLINT. The constructors build the struct in storage_, and the other members reach it through
 * raw(), so a moved-from object must still hold a valid matrix for its destructor to clear. Work
 * modulo primes goes out through multi_mod and comes back through rows_from_images, both of which
 * hand FLINT an array of structs borrowed from NmodMat objects. Shape errors in the square-only,
 * scaling and image methods are raised as internal faults before FLINT is called.
 */
#include "core/flint/mat.hpp"

#include <memory>
#include <vector>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"
#include <flint/fmpz_lll.h>

namespace vortanix {

using flint::raw;

// A 0×0 matrix is a fully initialised FLINT value, so it can be swapped or cleared like any other;
// the move constructor builds on this.
FlintMat::FlintMat() {
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<fmpz_mat_struct*>(storage_));
  fmpz_mat_init(raw(*this), 0, 0);
}

FlintMat::FlintMat(std::uint64_t rows, std::uint64_t cols) {
  flint::install_abort_handler();
  constexpr std::uint64_t kMaxSide = (std::uint64_t{1} << 63) - 1;
  if (rows > kMaxSide || cols > kMaxSide) internal_fault("FlintMat: dimension exceeds 2^63 - 1");
  // Dividing the cap avoids overflow in rows·cols. With a cap of 10 and 3 rows, 10 / 3 = 3, so 3
  // columns pass (9 entries) and 4 are refused (12). Zero rows skip the test, which would
  // otherwise divide by zero.
  if (rows != 0 && cols > support::kMaxBits / rows)
    internal_fault("FlintMat: entry count exceeds the size cap");
  std::construct_at(reinterpret_cast<fmpz_mat_struct*>(storage_));
  fmpz_mat_init(raw(*this), static_cast<slong>(rows), static_cast<slong>(cols));
}

// The swap leaves o as the 0×0 matrix made by the delegated constructor, still fit for
// destruction.
FlintMat::FlintMat(FlintMat&& o) noexcept : FlintMat() { fmpz_mat_swap(raw(*this), raw(o)); }

FlintMat& FlintMat::operator=(FlintMat&& o) noexcept {
  // Without this test a self-move would clear the matrix it should keep.
  if (this != &o) {
    fmpz_mat_swap(raw(*this), raw(o));
    // The old entries, now in o, are released at once instead of living until o dies; o must then
    // be initialised again because its destructor clears it a second time.
    fmpz_mat_clear(raw(o));
    fmpz_mat_init(raw(o), 0, 0);
  }
  return *this;
}

FlintMat::~FlintMat() { fmpz_mat_clear(raw(*this)); }

FlintMat FlintMat::clone() const {
  // fmpz_mat_set does not resize, so the copy gets its shape first.
  FlintMat out(rows(), cols());
  fmpz_mat_set(raw(out), raw(*this));
  return out;
}

std::uint64_t FlintMat::rows() const {
  return static_cast<std::uint64_t>(fmpz_mat_nrows(raw(*this)));
}
std::uint64_t FlintMat::cols() const {
  return static_cast<std::uint64_t>(fmpz_mat_ncols(raw(*this)));
}

FlintInteger FlintMat::entry(std::uint64_t i, std::uint64_t j) const {
  FlintInteger out;
  fmpz_set(raw(out), fmpz_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)));
  return out;
}

void FlintMat::set_entry(std::uint64_t i, std::uint64_t j, const FlintInteger& v) {
  fmpz_set(fmpz_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)), raw(v));
}

BigInt FlintMat::entry_big(std::uint64_t i, std::uint64_t j) const {
  BigInt out;
  fmpz_get_mpz(out.raw(),
               fmpz_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)));
  return out;
}

void FlintMat::set_entry_big(std::uint64_t i, std::uint64_t j, const BigInt& v) {
  fmpz_set_mpz(fmpz_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)), v.raw());
}

void FlintMat::lll(double delta, double eta, bool heuristic_only) {
  fmpz_lll_t ctx;
  // Z_BASIS tells FLINT that the rows are the basis vectors themselves, not a Gram matrix. The
  // nullptr passed below means that no transformation matrix is recorded.
  fmpz_lll_context_init(ctx, delta, eta, Z_BASIS, APPROX);
  if (heuristic_only)
    fmpz_lll_d_heuristic(raw(*this), nullptr, ctx);
  else
    fmpz_lll_wrapper(raw(*this), nullptr, ctx);
}

FlintPoly FlintMat::charpoly(bool berkowitz) const {
  if (rows() != cols()) internal_fault("FlintMat::charpoly: matrix not square");
  FlintPoly out;
  if (berkowitz)
    fmpz_mat_charpoly_berkowitz(raw(out), raw(*this));
  else
    fmpz_mat_charpoly(raw(out), raw(*this));
  return out;
}

bool operator==(const FlintMat& a, const FlintMat& b) {
  // Shape counts even without entries: a 0×3 and a 0×5 matrix are unequal.
  return a.rows() == b.rows() && a.cols() == b.cols() && fmpz_mat_equal(raw(a), raw(b)) != 0;
}

FlintMat::HnfTransform FlintMat::hnf_transform(const FlintMat& a) {
  // U multiplies from the left, so it is square with one side per row of a: for a 2×3 matrix, H is
  // 2×3 and U is 2×2.
  HnfTransform out{FlintMat(a.rows(), a.cols()), FlintMat(a.rows(), a.rows())};
  fmpz_mat_hnf_transform(raw(out.h), raw(out.u), raw(a));
  return out;
}

void FlintMat::swap_entry(std::uint64_t i, std::uint64_t j, FlintInteger& v) {
  // Unlike entry and set_entry, this method checks its indices itself.
  if (i >= rows() || j >= cols()) internal_fault("FlintMat::swap_entry: index out of range");
  fmpz_swap(fmpz_mat_entry(raw(*this), static_cast<slong>(i), static_cast<slong>(j)), raw(v));
}

FlintInteger FlintMat::det() const {
  if (rows() != cols()) internal_fault("FlintMat::det: matrix not square");
  FlintInteger out;
  fmpz_mat_det(raw(out), raw(*this));
  return out;
}

// Works in place, as a product with a diagonal matrix on the right: [[1, 2], [3, 4]] with scales
// 10 and 100 becomes [[10, 200], [30, 400]].
void FlintMat::scale_columns(std::span<const FlintInteger> scale) {
  if (scale.size() != cols()) internal_fault("FlintMat::scale_columns: one scale per column");
  for (slong i = 0; i < fmpz_mat_nrows(raw(*this)); ++i)
    for (slong j = 0; j < fmpz_mat_ncols(raw(*this)); ++j) {
      fmpz* e = fmpz_mat_entry(raw(*this), i, j);
      fmpz_mul(e, e, raw(scale[static_cast<std::size_t>(j)]));
    }
}

namespace {

// FLINT takes a set of images as an array of nmod_mat_t; the structs are
// copied shallowly (the entries stay where they are).
std::vector<nmod_mat_struct> image_structs(std::span<const NmodMat> images, std::uint64_t rows,
                                           std::uint64_t cols) {
  std::vector<nmod_mat_struct> out;
  out.reserve(images.size());
  for (const NmodMat& m : images) {
    if (m.rows() != rows || m.cols() != cols)
      internal_fault("FlintMat::multi_mod: image of another shape");
    // The copy shares the entry pointer, so what FLINT writes through it lands in the image. The
    // NmodMat stays the owner, and these copies must not be cleared.
    out.push_back(*raw(m));
  }
  return out;
}

// nmod_mat_t is an array of one struct, so the vector's contiguous structs can be passed as an
// array of them. The pointer holds only while the vector is not resized.
nmod_mat_t* as_array(std::vector<nmod_mat_struct>& v) {
  return reinterpret_cast<nmod_mat_t*>(v.data());
}

}  // namespace

void FlintMat::multi_mod(std::span<NmodMat> images) const {
  if (images.empty()) return;
  std::vector<nmod_mat_struct> s = image_structs(images, rows(), cols());
  fmpz_mat_multi_mod_ui(as_array(s), static_cast<slong>(s.size()), raw(*this));
}

void FlintMat::rows_from_images(std::uint64_t r1, std::uint64_t r2,
                                std::span<const NmodMat> images, bool symmetric) {
  // r1 = r2 is accepted and selects no rows.
  if (r1 > r2 || r2 > rows() || images.empty())
    internal_fault("FlintMat::rows_from_images: rows out of range or no images");
  const auto n = static_cast<slong>(cols());
  std::vector<nmod_mat_struct> windows(images.size());
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (images[k].rows() != rows() || images[k].cols() != cols())
      internal_fault("FlintMat::rows_from_images: image of another shape");
    // Each window is a view of rows r1 to r2 − 1 over all columns; it copies no entries.
    nmod_mat_window_init(&windows[k], raw(images[k]), static_cast<slong>(r1), 0,
                         static_cast<slong>(r2), n);
  }
  fmpz_mat_t out;
  // The target is a window too, so the results are written straight into this matrix and rows
  // outside the range stay untouched.
  fmpz_mat_window_init(out, raw(*this), static_cast<slong>(r1), 0, static_cast<slong>(r2), n);
  // The residues 2 mod 3 and 4 mod 5 give 14 in the range 0 to 14, or −1 as a symmetric residue.
  fmpz_mat_multi_CRT_ui(out, as_array(windows), static_cast<slong>(windows.size()),
                        symmetric ? 1 : 0);
  // Clearing a window drops only the view; the entries remain with their matrices.
  fmpz_mat_window_clear(out);
  for (nmod_mat_struct& w : windows) nmod_mat_window_clear(&w);
}

}  // namespace vortanix
