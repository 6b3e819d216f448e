#pragma once
// q-hypergeometric terms
//   R(q^n, q^k)·z^k·w^n·q^(A·k² + B·n·k + C·n² + D·k + E·n + F0)·∏ (q^u; q^d)_v^e
// with integer-affine u and v: the parser that decides membership, and the
// shift quotients under k → k + 1 and n → n + s as elements of Q(q)(q^n)(q^k).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/holonomic/qzeil/field.hpp"
#include "core/holonomic/qzeil/qzeil_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

// a·n + b·k + c.
struct AffineForm {
  std::int64_t n = 0;
  std::int64_t k = 0;
  std::int64_t c = 0;
  friend bool operator==(const AffineForm&, const AffineForm&) = default;
};

// Coefficients of k², n·k, n², k, n and 1.
struct QuadraticExponent {
  BigRat c[6];
  static QuadraticExponent add(const QuadraticExponent& a, const QuadraticExponent& b);
  bool is_zero() const;
  friend bool operator==(const QuadraticExponent&, const QuadraticExponent&) = default;
};

// (q^u; q^step)_length ^ power.
struct QPochhammerFactor {
  AffineForm u;
  std::int64_t step = 1;
  AffineForm length;
  std::int32_t power = 1;
  friend bool operator==(const QPochhammerFactor&, const QPochhammerFactor&) = default;
};

struct QHyperTerm {
  QFrac3 rational = QFrac3::one();
  QFrac k_base = QFrac::one();
  QFrac n_base = QFrac::one();
  std::vector<QPochhammerFactor> factors;
  QuadraticExponent q_exponent;

  static QHyperTerm one() { return {}; }
  // F(n, k + 1)/F(n, k).
  static std::expected<QFrac3, QHolonomicError> k_shift_quotient(const QHyperTerm& t);
  // F(n + s, k)/F(n, k).
  static std::expected<QFrac3, QHolonomicError> n_shift_quotient(const QHyperTerm& t,
                                                                 std::int64_t s);
};

struct QParseContext {
  const ExprPool& pool;
  ExprId q, n, k;
};

namespace qterm {

template <class T>
using Result = std::expected<T, QHolonomicError>;

inline constexpr std::int64_t kMaxAffine = std::int64_t{1} << 20;

// Runs f, which returns a Result, and reports a DenseLimit thrown below it
// as the unsupported error.
template <class F>
auto dense_guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const qzeil::DenseLimit& d) {
    return std::unexpected(
        QHolonomicError{QHolonomicKind::Unsupported, qzeil::dense_limit_text(d)});
  }
}

Result<QHyperTerm> parse(ExprId expr, const QParseContext& cx, std::uint32_t depth);
Result<QHyperTerm> parse_term(ExprId expr, ExprId q, ExprId n, ExprId k, const ExprPool& pool);
std::optional<QFrac3> to_qfrac3(ExprId expr, const QParseContext& cx, std::uint32_t depth);
std::optional<QFrac> to_qfrac(ExprId expr, const QParseContext& cx, std::uint32_t depth);
std::optional<QuadraticExponent> quadratic_form(ExprId expr, const QParseContext& cx,
                                                std::uint32_t depth);
std::optional<AffineForm> affine_form(ExprId expr, const QParseContext& cx);
// base^e by squaring; absent for a zero base (e ≠ 0) or |e| > 1024.
std::optional<QFrac> qfrac_pow(const QFrac& base, std::int64_t e);

// (q^(u+du); q^d)_(v+dv) / (q^u; q^d)_v.
Result<QFrac3> pochhammer_quotient(const QPochhammerFactor& f, std::int64_t du, std::int64_t dv);
// 1 − q^c·(q^n)^a·(q^k)^b.
Result<QFrac3> one_minus_q_power(const AffineForm& form);
Result<AffineForm> integral_quotient_exponent(const BigRat& kc, const BigRat& nc, const BigRat& c,
                                              std::string_view shift_name);

}  // namespace qterm

}  // namespace vortanix
