#pragma once
// Owning wrappers of a FLINT polynomial over Z/nZ for a word-size modulus
// (nmod_poly) and of its factorisation record, opaque like FlintPoly.
#include <cstddef>
#include <cstdint>

namespace vortanix {

class NmodPoly {
 public:
  static constexpr std::size_t kStorage = 48;

  // The zero polynomial modulo n; n < 2 is an internal fault.
  explicit NmodPoly(std::uint64_t modulus);
  NmodPoly(NmodPoly&& o) noexcept;
  NmodPoly& operator=(NmodPoly&& o) noexcept;
  NmodPoly(const NmodPoly&) = delete;
  NmodPoly& operator=(const NmodPoly&) = delete;
  ~NmodPoly();
  NmodPoly clone() const;

  std::uint64_t modulus() const;
  std::int64_t degree() const;  // -1 for zero
  std::int64_t length() const;
  std::uint64_t get_coeff(std::int64_t i) const;  // 0 beyond the length
  // `v` already reduced into [0, n); an index beyond the size cap is an
  // internal fault.
  void set_coeff(std::int64_t i, std::uint64_t v);
  friend bool operator==(const NmodPoly& a, const NmodPoly& b);
  friend NmodPoly operator*(const NmodPoly& a, const NmodPoly& b);

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

// Monic irreducible factors with their exponents, and the leading coefficient.
// FLINT factors only over prime moduli: factor() is the caller's to call with
// a prime modulus.
class NmodPolyFactor {
 public:
  static constexpr std::size_t kStorage = 32;

  NmodPolyFactor();
  NmodPolyFactor(NmodPolyFactor&& o) noexcept;
  NmodPolyFactor& operator=(NmodPolyFactor&& o) noexcept;
  NmodPolyFactor(const NmodPolyFactor&) = delete;
  NmodPolyFactor& operator=(const NmodPolyFactor&) = delete;
  ~NmodPolyFactor();

  // Fills the record from p (nonzero; a zero p is an internal fault) and
  // returns p's leading coefficient.
  std::uint64_t factor(const NmodPoly& p);
  std::int64_t count() const;
  // Factor i as a new polynomial of the factored modulus.
  NmodPoly factor_at(std::int64_t i) const;
  std::uint64_t exponent_at(std::int64_t i) const;

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
  std::uint64_t modulus_ = 0;
};

}  // namespace vortanix
