#pragma once
// Sparse polynomials over Q in n and the bound indices x_1 … x_m (variable 0
// is n, variable t is x_t) and unreduced quotients of them, for creative
// telescoping in several summation indices. The arithmetic is GbPoly's.
// Nothing here removes a gcd (see MdFrac).
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix {

// A GbPoly read in the key order of its map, with the operations this code
// needs beyond GbPoly's own. Its variable count is that of the first exponent
// vector (0 for zero), so GbPoly's n_vars is not part of equality.
struct MdPoly : GbPoly {
  MdPoly() = default;
  MdPoly(GbPoly p) : GbPoly(std::move(p)) {}  // NOLINT(google-explicit-constructor)

  std::size_t vars() const { return terms.empty() ? 0 : terms.begin()->first.size(); }

  static MdPoly constant(const BigRat& c, std::size_t nvars) { return GbPoly::constant(c, nvars); }
  static MdPoly from_i64(std::int64_t a, std::size_t nvars);
  static MdPoly one(std::size_t nvars);
  static MdPoly var(std::size_t i, std::size_t nvars);
  static MdPoly add(const MdPoly& a, const MdPoly& b) { return GbPoly::add(a, b); }
  // GbPoly's product with the budget's size check on the term bound; a zero
  // factor returns at once, unpolled.
  static MdPoly mul(const MdPoly& a, const MdPoly& b);
  static MdPoly scale(const MdPoly& p, const BigRat& c) { return GbPoly::scale(p, c); }
  static MdPoly neg(const MdPoly& p) { return GbPoly::neg(p); }
  // The zero polynomial to any power, k = 0 included, is zero.
  static MdPoly pow(const MdPoly& p, std::uint32_t k);
  static MdPoly substitute(const MdPoly& p, std::size_t i, const MdPoly& q);
  static MdPoly shift(const MdPoly& p, std::size_t i, std::int64_t a);
  static ExprId to_expr(const MdPoly& p, const ExprPool& pool, ExprId n,
                        std::span<const ExprId> indices);

  friend bool operator==(const MdPoly& a, const MdPoly& b) { return a.terms == b.terms; }
};

// num/den exactly as the term's factors built them, never reduced: the
// ansatz's clearing products are made from these numerators and
// denominators, and the boundary check tests the denominator as built at a
// face (a common factor cancelled first could hide a vanishing one), so a gcd
// here would change the certificates found and the faces declined. Sums and
// products are GbPoly's, through MdPoly.
struct MdFrac {
  MdPoly num;
  MdPoly den;

  bool is_zero() const { return num.is_zero(); }

  static MdFrac from_constant(const BigRat& c, std::size_t nvars);
  static MdFrac from_poly(MdPoly p, std::size_t nvars);
  static MdFrac one(std::size_t nvars);
  static MdFrac add(const MdFrac& a, const MdFrac& b);
  static MdFrac mul(const MdFrac& a, const MdFrac& b);
  static std::optional<MdFrac> div(const MdFrac& a, const MdFrac& b);
  static std::optional<MdFrac> inv(const MdFrac& a);
  static std::optional<MdFrac> pow(const MdFrac& a, std::int32_t k);
  static MdFrac shift(const MdFrac& a, std::size_t i, std::int64_t s);
  static ExprId to_expr(const MdFrac& a, const ExprPool& pool, ExprId n,
                        std::span<const ExprId> indices);
};

namespace telescoping2d {

// Reads a rational function of n and the indices; absent outside that class
// (other symbols, functions, powers beyond |e| <= 32, nesting past 64).
std::optional<MdFrac> expr_to_frac(ExprId expr, ExprId n, std::span<const ExprId> indices,
                                   const ExprPool& pool, std::uint32_t depth);

}  // namespace telescoping2d

}  // namespace vortanix
