#pragma once
// Proper hypergeometric terms in n and m >= 1 bound indices,
// R(n, x)·w^n·∏ z_t^x_t·∏ Γ(a_j·n + Σ b_jt·x_t + c_j)^e_j, their parser and
// their shift ratios, for creative telescoping in several indices.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/telescope/md_poly.hpp"

namespace vortanix {

struct MdGammaFactor {
  std::vector<std::int64_t> coefficients;  // entry 0 for n, entry t for x_t
  BigRat constant;
  std::int32_t exponent = 1;
};

struct MdHyperTerm {
  std::vector<BigRat> z;  // z_t, the base of x_t
  std::vector<MdGammaFactor> gammas;
  BigRat w{BigInt{1}};
  std::size_t m = 0;
  MdFrac rational;

  static std::expected<MdHyperTerm, Telescoping2dError> parse(ExprId expr, ExprId n,
                                                              std::span<const ExprId> indices,
                                                              const ExprPool& pool);
  static std::expected<MdHyperTerm, Telescoping2dError> parse_at_depth(
      ExprId expr, ExprId n, std::span<const ExprId> indices, const ExprPool& pool,
      std::uint32_t depth);
  static std::expected<MdHyperTerm, Telescoping2dError> parse_function(
      std::string_view name, std::span<const ExprId> args, ExprId n,
      std::span<const ExprId> indices, const ExprPool& pool);
  static MdHyperTerm from_gammas(std::size_t m, std::vector<MdGammaFactor> factors);
  static std::optional<MdHyperTerm> pow(const MdHyperTerm& t, std::int32_t e);
  // F(v + e)/F(v), unreduced; v = 0 is n.
  static std::expected<MdFrac, Telescoping2dError> shift_ratio(const MdHyperTerm& t, std::size_t v,
                                                               std::int64_t e);
};

struct MdAffine {
  std::vector<std::int64_t> coefficients;  // entry 0 for n
  BigRat constant;
};

namespace telescoping2d {

std::optional<MdAffine> parse_affine(ExprId expr, ExprId n, std::span<const ExprId> indices,
                                     const ExprPool& pool);
std::optional<BigRat> const_value(ExprId expr, const ExprPool& pool, std::uint32_t depth);
// b^e for |e| <= 1024.
std::expected<BigRat, Telescoping2dError> rational_pow(const BigRat& b, std::int64_t e);

}  // namespace telescoping2d

}  // namespace vortanix
