#pragma once
// A vector of FLINT integers or rationals that the hot loops of a caller
// read and write through FLINT's own calls: each entry initialised to zero
// as it is pushed and cleared on destruction (also when a budget stop
// unwinds). Like raw.hpp, include only from .cpp files that call FLINT.
#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace vortanix::flint {

template <class T, void (*Init)(T*), void (*Clear)(T*)>
class RawVec {
 public:
  RawVec() = default;
  RawVec(const RawVec&) = delete;
  RawVec& operator=(const RawVec&) = delete;
  RawVec(RawVec&& o) noexcept : v_(std::move(o.v_)) {}
  RawVec& operator=(RawVec&&) = delete;
  ~RawVec() {
    for (T& x : v_) Clear(&x);
  }
  std::size_t size() const { return v_.size(); }
  T* operator[](std::size_t i) { return &v_[i]; }
  const T* operator[](std::size_t i) const { return &v_[i]; }
  // An fmpz is one word and an fmpq two, owning their storage by value, so
  // relocation by the vector is a plain copy.
  T* push() {
    v_.emplace_back();
    Init(&v_.back());
    return &v_.back();
  }

 private:
  std::vector<T> v_;
};

using FmpzVec = RawVec<fmpz, fmpz_init, fmpz_clear>;
using FmpqVec = RawVec<fmpq, fmpq_init, fmpq_clear>;

}  // namespace vortanix::flint
