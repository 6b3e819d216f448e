#pragma once
// Owning wrapper of one FLINT matrix over Z/pZ for a word-size modulus
// (nmod_mat), opaque like FlintPoly: the images of a multimodular method.
// Movable, so that a set of images (one per prime) lives in a vector.
#include <cstddef>
#include <cstdint>

namespace vortanix {

class FlintMat;

class NmodMat {
 public:
  static constexpr std::size_t kStorage = 56;

  // All zeros modulo p; p < 2, or more entries than the size cap allows, is
  // an internal fault.
  NmodMat(std::uint64_t rows, std::uint64_t cols, std::uint64_t p);
  NmodMat(NmodMat&& o) noexcept;
  NmodMat& operator=(NmodMat&& o) noexcept;
  NmodMat(const NmodMat&) = delete;
  NmodMat& operator=(const NmodMat&) = delete;
  ~NmodMat();

  std::uint64_t rows() const;
  std::uint64_t cols() const;
  std::uint64_t modulus() const;

  // a reduced modulo p (a of this shape, else an internal fault).
  void set_reduced(const FlintMat& a);

  // The determinant of a square matrix (else an internal fault).
  std::uint64_t det() const;
  // The inverse of a square matrix into `out` (same shape and modulus, else
  // an internal fault); false when FLINT finds it singular.
  static bool inv(NmodMat& out, const NmodMat& a);
  // out := c·a for a residue c; shapes and moduli as for inv.
  static void scalar_mul(NmodMat& out, const NmodMat& a, std::uint64_t c);

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

}  // namespace vortanix
