#pragma once
// Proper hypergeometric terms R(n,k)·z^k·w^n·∏Γ(a·n + b·k + c)^e, their
// parser and their shift quotients in k and in n.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/telescope/qfrac2.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

struct GammaFactor {
  std::int64_t a = 0;
  std::int64_t b = 0;
  BigRat c;
  std::int32_t e = 1;
  friend bool operator==(const GammaFactor&, const GammaFactor&) = default;
};

struct HyperTerm {
  QFrac2 rational = QFrac2::one();
  std::vector<GammaFactor> gammas;
  BigRat z{BigInt{1}};
  BigRat w{BigInt{1}};
  friend bool operator==(const HyperTerm&, const HyperTerm&) = default;
};

// The number of significant bits of |v|, 0 for zero; saturates at 2^32 − 1.
std::uint32_t bigint_bit_length(const BigInt& v);

namespace hyperterm {

template <class T>
using Result = std::expected<T, HolonomicOpError>;

Result<HyperTerm> parse(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, std::uint32_t depth);
inline Result<HyperTerm> parse_term(ExprId expr, ExprId n, ExprId k, const ExprPool& pool) {
  return parse(expr, n, k, pool, 0);
}
Result<HyperTerm> parse_function(std::string_view name, std::span<const ExprId> args, ExprId n,
                                 ExprId k, const ExprPool& pool);
// Absent for |e| > 32, an exponent overflow or zero to a negative power.
std::optional<HyperTerm> pow(const HyperTerm& t, std::int32_t e);
// c^s for |s| <= 1024.
Result<BigRat> geometric_factor(const BigRat& c, std::int64_t s);
std::optional<BigRat> try_geometric_factor(const BigRat& c, std::int64_t s);
// The value of a constant expression, each partial result within 4096 bits.
std::optional<BigRat> eval_rational(ExprId expr, const ExprPool& pool, std::uint32_t depth);
bool fits_bit_limit(const BigRat& q);
HolonomicOpError exponent_too_large();
HolonomicOpError gamma_shift_overflow();

// The argument a·n + b·k + c as a polynomial in k over Q(n).
QFracPoly gamma_argument(const GammaFactor& g);
// Γ(A + s)/Γ(A) for |s| <= 512.
Result<QFrac2> pochhammer_ratio(const QFracPoly& A, std::int64_t s);

// F(n, k + 1)/F(n, k).
Result<QFrac2> shift_quotient(const HyperTerm& t);
// F(n + s, k)/F(n, k).
Result<QFrac2> n_shift_quotient(const HyperTerm& t, std::int64_t s);

}  // namespace hyperterm

}  // namespace vortanix
