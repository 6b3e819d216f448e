/*
 * Holds a matrix of residues modulo one word-size number inside the object's own bytes and
 * forwards determinant, inverse and scaling to FLINT. Shape and modulus are fixed at construction
 * and change only by a move; the operations compare them first and raise an internal fault on a
 * mismatch. Entries arrive by reducing an integer matrix of the same shape.
 */
#include "core/flint/nmod_mat.hpp"

#include <memory>
#include <string>
#include <utility>

#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {
void check_alike(const NmodMat& a, const NmodMat& b, const char* what) {
  if (a.rows() != b.rows() || a.cols() != b.cols() || a.modulus() != b.modulus())
    internal_fault(std::string(what) + ": operands of different shapes or moduli");
}
void check_square(const NmodMat& a, const char* what) {
  if (a.rows() != a.cols()) internal_fault(std::string(what) + ": matrix not square");
}
}  // namespace

NmodMat::NmodMat(std::uint64_t rows, std::uint64_t cols, std::uint64_t p) {
  flint::install_abort_handler();
  if (p < 2) internal_fault("NmodMat: modulus below 2");
  // Dividing the cap by rows bounds rows·cols without forming a product that could overflow; the
  // test for zero rows keeps the division defined.
  if (rows > support::kMaxBits || cols > support::kMaxBits ||
      (rows != 0 && cols > support::kMaxBits / rows))
    internal_fault("NmodMat: entry count exceeds the size cap");
  std::construct_at(reinterpret_cast<nmod_mat_struct*>(storage_));
  nmod_mat_init(raw(*this), static_cast<slong>(rows), static_cast<slong>(cols), p);
}

NmodMat::NmodMat(NmodMat&& o) noexcept {
  std::construct_at(reinterpret_cast<nmod_mat_struct*>(storage_));
  // A 0×0 matrix is swapped in, so o stays a valid object of the same modulus that can be queried
  // and destroyed.
  nmod_mat_init(raw(*this), 0, 0, o.modulus());
  std::swap(*raw(*this), *raw(o));
}

NmodMat& NmodMat::operator=(NmodMat&& o) noexcept {
  // The old entries, shape and modulus pass to o, whose destructor frees them.
  if (this != &o) std::swap(*raw(*this), *raw(o));
  return *this;
}

NmodMat::~NmodMat() { nmod_mat_clear(raw(*this)); }

std::uint64_t NmodMat::rows() const { return static_cast<std::uint64_t>(nmod_mat_nrows(raw(*this))); }
std::uint64_t NmodMat::cols() const { return static_cast<std::uint64_t>(nmod_mat_ncols(raw(*this))); }
std::uint64_t NmodMat::modulus() const { return raw(*this)->mod.n; }

void NmodMat::set_reduced(const FlintMat& a) {
  if (a.rows() != rows() || a.cols() != cols())
    internal_fault("NmodMat::set_reduced: matrix of another shape");
  fmpz_mat_get_nmod_mat(raw(*this), raw(a));
}

std::uint64_t NmodMat::det() const {
  check_square(*this, "NmodMat::det");
  return nmod_mat_det(raw(*this));
}

bool NmodMat::inv(NmodMat& out, const NmodMat& a) {
  check_square(a, "NmodMat::inv");
  check_alike(out, a, "NmodMat::inv");
  return nmod_mat_inv(raw(out), raw(a)) != 0;
}

void NmodMat::scalar_mul(NmodMat& out, const NmodMat& a, std::uint64_t c) {
  check_alike(out, a, "NmodMat::scalar_mul");
  // FLINT expects a scalar already reduced below the modulus.
  nmod_mat_scalar_mul(raw(out), raw(a), c % a.modulus());
}

}  // namespace vortanix
