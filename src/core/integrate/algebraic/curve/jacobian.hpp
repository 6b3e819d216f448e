#pragma once
// The group law on the Jacobian of Y² = f(X), f monic of odd degree 2g + 1,
// in Mumford representation (u, v) with Cantor's algorithm: over a prime
// field with word-size residues (128-bit products), and over Q.
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::jacobian_torsion {

using ModPoly = std::vector<std::uint64_t>;  // residues, constant first, trimmed

struct HyperellipticCurveModP {
  ModPoly f;
  std::uint64_t p;
  std::uint64_t genus;
};
struct HyperellipticCurve {
  QList f;
  std::uint64_t genus;
};
struct MumfordDivisorModP {
  ModPoly u, v;
  friend bool operator==(const MumfordDivisorModP&, const MumfordDivisorModP&) = default;
};
struct MumfordDivisor {
  QList u, v;
  friend bool operator==(const MumfordDivisor&, const MumfordDivisor&) = default;
};

// p must be a prime (odd or 2); a zero p is an internal fault.
ModPoly poly_mul_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p);
// b must not be zero (an internal fault otherwise).
std::pair<ModPoly, ModPoly> poly_divrem_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p);
// (a / lc(a), lc(a)); (empty, 0) for zero.
std::pair<ModPoly, std::uint64_t> poly_monic_mod(const ModPoly& a, std::uint64_t p);
dense::Xgcd<ModPoly> poly_xgcd_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p);
// Absent when p divides a denominator (modular::reduce_rational).
std::optional<ModPoly> poly_mod(const QList& a, std::uint64_t p);

MumfordDivisorModP point_divisor_mod(std::uint64_t p, std::uint64_t x0, std::uint64_t y0);
MumfordDivisorModP cantor_add_mod(const HyperellipticCurveModP& c, const MumfordDivisorModP& a,
                                  const MumfordDivisorModP& b);
MumfordDivisorModP neg_mod(std::uint64_t p, const MumfordDivisorModP& d);
MumfordDivisorModP mul_mod(const HyperellipticCurveModP& c, std::uint64_t k,
                           const MumfordDivisorModP& d);
bool is_zero_divisor(const MumfordDivisorModP& d);

dense::Xgcd<QList> poly_xgcd_q(const QList& a, const QList& b);
MumfordDivisor cantor_add(const HyperellipticCurve& c, const MumfordDivisor& a,
                          const MumfordDivisor& b);
// Polls the budget once per bit (budget::Stop).
MumfordDivisor mul_q(const HyperellipticCurve& c, std::uint64_t k, const MumfordDivisor& d);
bool is_zero_divisor(const MumfordDivisor& d);

}  // namespace vortanix::jacobian_torsion
