#pragma once
// Sparse polynomials over Q in n and the bound indices x_1 … x_m (variable 0
// is n, variable t is x_t) and unreduced quotients of them, for creative
// telescoping in several summation indices. Nothing here removes a gcd.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix {

using MdExponents = std::vector<std::uint32_t>;

struct MdPoly {
  // Never holds a zero coefficient; the zero polynomial is the empty map.
  std::map<MdExponents, BigRat> terms;

  bool is_zero() const { return terms.empty(); }
  // The variable count read from the first exponent vector (0 for zero).
  std::size_t vars() const { return terms.empty() ? 0 : terms.begin()->first.size(); }

  static MdPoly constant(const BigRat& c, std::size_t nvars);
  static MdPoly from_i64(std::int64_t a, std::size_t nvars);
  static MdPoly one(std::size_t nvars);
  static MdPoly var(std::size_t i, std::size_t nvars);
  static MdPoly add(const MdPoly& a, const MdPoly& b);
  static MdPoly mul(const MdPoly& a, const MdPoly& b);
  static MdPoly scale(const MdPoly& p, const BigRat& c);
  static MdPoly neg(const MdPoly& p);
  // The zero polynomial to any power, k = 0 included, is zero.
  static MdPoly pow(const MdPoly& p, std::uint32_t k);
  static MdPoly substitute(const MdPoly& p, std::size_t i, const MdPoly& q);
  static MdPoly shift(const MdPoly& p, std::size_t i, std::int64_t a);
  // The constant the polynomial stands for, or absent when it is not one.
  static std::optional<BigRat> constant_value(const MdPoly& p);
  static ExprId to_expr(const MdPoly& p, const ExprPool& pool, ExprId n,
                        std::span<const ExprId> indices);

  friend bool operator==(const MdPoly&, const MdPoly&) = default;
};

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
