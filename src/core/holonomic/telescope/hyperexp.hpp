#pragma once
// Hyperexponential integrands R(n,x)·exp(η(n,x))·∏ base_i(n,x)^(a_i·n + b_i)·w^n
// for the Almkvist–Zeilberger code: the term, its parser, F'/F in x and the
// shift ratio F(n+i, x)/F(n, x). All arithmetic is exact in Q(n)(x) (QFrac2
// with n inner and x outer).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/holonomic/telescope/qfrac2.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

enum class AzeilErrorKind : std::uint8_t {
  NotHyperexponential,
  NonRationalShift,
  SearchExhausted,
  CertificateFailed,
  InvalidInput
};

// The error of the integral-certificate code: a kind and its message, which
// is the whole content (no code, no remediation; nothing shows it to users).
struct AzeilError {
  AzeilErrorKind kind;
  std::string text;
  const std::string& message() const { return text; }
};

struct PowerFactor {
  QFrac2 base;
  std::int64_t a = 0;
  BigRat b;
};

struct HyperexpTerm {
  QFrac2 rational = QFrac2::one();
  QFrac2 eta = QFrac2::zero();
  std::vector<PowerFactor> powers;
  BigRat w{BigInt{1}};

  static std::expected<HyperexpTerm, AzeilError> pow(const HyperexpTerm& t, std::int32_t k);
  // F'/F with respect to x.
  static std::expected<QFrac2, AzeilError> log_derivative(const HyperexpTerm& t);
  // F(n+i, x)/F(n, x).
  static std::expected<QFrac2, AzeilError> shift_ratio(const HyperexpTerm& t, std::int64_t i);
};

namespace azeil {

template <class T>
using Result = std::expected<T, AzeilError>;

// A sqrt of a power factor base^(a·n + b) is read as base^((a·n + b)/2) only
// when the base is known to be nonnegative (a positive constant, or n or x
// declared Positive or NonNegative): otherwise it is |base|^(…).
Result<HyperexpTerm> parse(ExprId expr, ExprId n, ExprId x, const ExprPool& pool,
                           std::uint32_t depth);
Result<HyperexpTerm> parse_term(ExprId expr, ExprId n, ExprId x, const ExprPool& pool);
Result<HyperexpTerm> parse_function(std::string_view name, std::span<const ExprId> args, ExprId n,
                                    ExprId x, const ExprPool& pool, std::uint32_t depth);
Result<HyperexpTerm> parse_power(ExprId base, ExprId exponent, ExprId n, ExprId x,
                                 const ExprPool& pool, std::uint32_t depth);
// c^m for |m| <= 1024, by repeated products.
Result<BigRat> rational_power(const BigRat& c, std::int64_t m);
std::optional<std::int32_t> small_integer(const BigRat& q);
Result<QFrac2> factor_log_derivative(const QFrac2& f);

AzeilError zero_power_base();
AzeilError exponent_overflow();
AzeilError irrational_constant_power();

}  // namespace azeil

}  // namespace vortanix
