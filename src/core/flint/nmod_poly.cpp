#include "core/flint/nmod_poly.hpp"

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
void check_index(std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= support::kMaxBits)
    internal_fault("NmodPoly::set_coeff: coefficient index outside the size cap");
}
}  // namespace

NmodPoly::NmodPoly(std::uint64_t modulus) {
  flint::install_abort_handler();
  if (modulus < 2) internal_fault("NmodPoly: modulus below 2");
  std::construct_at(reinterpret_cast<nmod_poly_struct*>(storage_));
  nmod_poly_init(raw(*this), modulus);
}

NmodPoly::NmodPoly(NmodPoly&& o) noexcept {
  std::construct_at(reinterpret_cast<nmod_poly_struct*>(storage_));
  nmod_poly_init(raw(*this), o.modulus());
  nmod_poly_swap(raw(*this), raw(o));
}

NmodPoly& NmodPoly::operator=(NmodPoly&& o) noexcept {
  // The whole struct, modulus record included (nmod_poly_swap keeps them).
  if (this != &o) {
    std::swap(*raw(*this), *raw(o));
    nmod_poly_zero(raw(o));
  }
  return *this;
}

NmodPoly::~NmodPoly() { nmod_poly_clear(raw(*this)); }

NmodPoly NmodPoly::clone() const {
  NmodPoly out(modulus());
  nmod_poly_set(raw(out), raw(*this));
  return out;
}

std::uint64_t NmodPoly::modulus() const { return nmod_poly_modulus(raw(*this)); }
std::int64_t NmodPoly::degree() const { return nmod_poly_degree(raw(*this)); }
std::int64_t NmodPoly::length() const { return nmod_poly_length(raw(*this)); }

std::uint64_t NmodPoly::get_coeff(std::int64_t i) const {
  if (i < 0 || i >= length()) return 0;
  return nmod_poly_get_coeff_ui(raw(*this), i);
}

void NmodPoly::set_coeff(std::int64_t i, std::uint64_t v) {
  check_index(i);
  if (v >= modulus()) internal_fault("NmodPoly::set_coeff: value not reduced");
  nmod_poly_set_coeff_ui(raw(*this), i, v);
}

bool operator==(const NmodPoly& a, const NmodPoly& b) {
  return a.modulus() == b.modulus() && nmod_poly_equal(raw(a), raw(b)) != 0;
}

NmodPoly operator*(const NmodPoly& a, const NmodPoly& b) {
  if (a.modulus() != b.modulus()) internal_fault("NmodPoly: operands of different moduli");
  NmodPoly out(a.modulus());
  nmod_poly_mul(raw(out), raw(a), raw(b));
  return out;
}

NmodPolyFactor::NmodPolyFactor() {
  flint::install_abort_handler();
  std::construct_at(reinterpret_cast<nmod_poly_factor_struct*>(storage_));
  nmod_poly_factor_init(raw(*this));
}

NmodPolyFactor::NmodPolyFactor(NmodPolyFactor&& o) noexcept : NmodPolyFactor() {
  nmod_poly_factor_swap(raw(*this), raw(o));
  std::swap(modulus_, o.modulus_);
}

NmodPolyFactor& NmodPolyFactor::operator=(NmodPolyFactor&& o) noexcept {
  if (this != &o) {
    nmod_poly_factor_swap(raw(*this), raw(o));
    std::swap(modulus_, o.modulus_);
  }
  return *this;
}

NmodPolyFactor::~NmodPolyFactor() { nmod_poly_factor_clear(raw(*this)); }

std::uint64_t NmodPolyFactor::factor(const NmodPoly& p) {
  if (p.length() == 0) internal_fault("NmodPolyFactor: cannot factor the zero polynomial");
  modulus_ = p.modulus();
  return nmod_poly_factor(raw(*this), raw(p));
}

std::int64_t NmodPolyFactor::count() const { return raw(*this)->num; }

NmodPoly NmodPolyFactor::factor_at(std::int64_t i) const {
  if (i < 0 || i >= count()) internal_fault("NmodPolyFactor: factor index out of range");
  NmodPoly out(modulus_);
  nmod_poly_set(raw(out), raw(*this)->p + i);
  return out;
}

std::uint64_t NmodPolyFactor::exponent_at(std::int64_t i) const {
  if (i < 0 || i >= count()) internal_fault("NmodPolyFactor: factor index out of range");
  return static_cast<std::uint64_t>(raw(*this)->exp[i]);
}

}  // namespace vortanix
