#pragma once
// Sparse multivariate polynomials with integer coefficients over an ordered
// list of variables (pool ids). A term is an exponent vector and a nonzero
// coefficient; vectors never end in 0, so the constant monomial is the empty
// vector, and the map's order (std::vector's lexicographic order, a prefix
// first) is the lex term order with variable 0 most significant.
//
// The heavy operations (gcd, factorisation, exact division, large products and
// powers) go through FLINT in mpoly_flint.cpp; this header stays free of it.
// Their results stay in FLINT's own form, so chained FLINT operations never
// copy through the map; the map view is built on first read, once, and may be
// read from several threads at a time.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/flint/flint_error.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/poly_error.hpp"
#include "support/exponents.hpp"

namespace vortanix {

class FlintPoly;
class FlintMPoly;
class FlintMPolyCtx;

// The exponent vector under its older name in this file's users.
using ExpVec = Exponents;
using TermMap = std::map<ExpVec, BigInt>;

struct MultiPolyFactorization;

class MultiPoly {
 public:
  std::vector<ExprId> vars;

  MultiPoly() = default;
  MultiPoly(std::vector<ExprId> v, TermMap t) : vars(std::move(v)), terms_(std::move(t)) {}
  // Keeps p as it stands (canonical, as every FLINT result is); its context
  // has at least as many variables as the list.
  static MultiPoly from_flint(std::vector<ExprId> vars, FlintMPoly p);

  // The term map, built from the FLINT form on first use.
  const TermMap& terms() const { return flint_ ? flint_terms() : terms_; }
  // For writers: the map, now the only form.
  TermMap& mutable_terms();
  // The FLINT form when this polynomial holds one (never for zero).
  const FlintMPoly* flint_form() const;
  std::size_t term_count() const;

  // --- conversion (mpoly_convert.cpp) ---
  static std::expected<TermMap, PolyExprError> from_expr(ExprId expr, std::span<const ExprId> vars,
                                                         const ExprPool& pool);
  static std::expected<MultiPoly, PolyExprError> from_symbolic(ExprId expr,
                                                               std::vector<ExprId> vars,
                                                               const ExprPool& pool);
  ExprId to_expr(const ExprPool& pool) const;

  // --- arithmetic (mpoly.cpp); operands over different lists are a fault ---
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  // ExponentTooLarge when an exponent sum leaves 32 bits.
  static std::expected<MultiPoly, PolyExprError> mul(MultiPoly a, MultiPoly b);
  MultiPoly neg() &&;
  static bool same_vars(std::span<const ExprId> a, std::span<const ExprId> b);
  static MultiPoly constant_i64(std::vector<ExprId> vars, std::int64_t v);
  static MultiPoly constant(std::vector<ExprId> vars, const BigInt& c);

  // ExponentTooLarge when an exponent of the result leaves 32 bits.
  static std::expected<MultiPoly, PolyExprError> pow(const MultiPoly& base, std::uint32_t k);

  bool is_zero() const { return !flint_ && terms_.empty(); }
  // The coefficient of a lone constant term; nothing otherwise (also for 0).
  std::optional<BigInt> as_constant() const;
  // The lone constant term is +1 or -1.
  bool is_unit() const;
  BigInt integer_content() const;
  MultiPoly primitive_part() const;
  // d must be nonzero and divide every coefficient.
  MultiPoly div_content(const BigInt& d) const;
  // Exact: an exponent sum beyond 32 bits is not wrapped.
  std::uint64_t total_degree() const;
  MultiPoly derivative(std::size_t var_index) const;

  // "1 - x1 + 3x0^2x1": ascending terms, variables x0, x1, ...
  std::string fmt() const;
  // "MultiPoly(vars=[ExprId(3), ExprId(7)], x1 + x0)".
  std::string fmt_debug() const;
  // As fmt, variables written by their symbol names.
  std::string fmt_with_names(const ExprPool& pool) const;

  // --- through FLINT (mpoly_flint.cpp) ---
  // Nothing for different lists, a zero operand or a FLINT refusal; the
  // leading coefficient of the result is positive.
  static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b);
  std::expected<MultiPolyFactorization, FlintFactorError> factor_z() const;
  std::optional<MultiPolyFactorization> factor_raw() const;
  // The quotient when `divisor` (nonzero) divides exactly; the lists are the
  // caller's to match.
  static std::optional<MultiPoly> exact_div_flint(const MultiPoly& dividend,
                                                  const MultiPoly& divisor);
  // The terms in a context of at least as many variables as the longest vector.
  FlintMPoly to_flint(const std::shared_ptr<const FlintMPolyCtx>& ctx) const;
  // Nothing when a variable other than variable 0 occurs.
  std::optional<FlintPoly> to_flint_univariate() const;
  static MultiPoly from_flint_univariate(const FlintPoly& p, std::vector<ExprId> vars);

  friend bool operator==(const MultiPoly& a, const MultiPoly& b);

 private:
  struct FlintForm;
  const TermMap& flint_terms() const;

  // Empty while flint_ is set.
  TermMap terms_;
  // Shared by copies: it never changes once made, except for its map view
  // being filled in once.
  std::shared_ptr<FlintForm> flint_;
};

struct MultiPolyFactorization {
  std::vector<std::pair<MultiPoly, std::uint32_t>> factors;
  BigInt unit;
};

namespace multipoly {

// What the size checks of products and powers read of an operand.
struct Shape {
  std::uint64_t terms = 0;
  ExpVec degrees;  // per variable, trailing zeros allowed
  std::uint64_t coeff_bits = 0;
};
Shape shape_of(const TermMap& m);
Shape shape_of(const MultiPoly& p);

// acc += other, dropping cancelled terms.
void merge_terms(TermMap& acc, TermMap other);
// Exponent sums beyond 32 bits give ExponentTooLarge; results past the size
// cap stop with the budget's size refusal before anything is allocated.
std::expected<TermMap, PolyExprError> mul_terms(const TermMap& a, const TermMap& b);
std::expected<TermMap, PolyExprError> pow_terms(const TermMap& base, std::uint32_t k);

// Every Symbol reachable from expr (bound variables included), each node
// visited once however often it is shared.
void free_symbols_into(ExprId expr, const ExprPool& pool, std::set<ExprId>& out);
std::vector<ExprId> sorted_free_symbols(ExprId expr, const ExprPool& pool);

// from_symbolic then to_expr: the expanded, collected form.
std::expected<ExprId, PolyExprError> normalize_expr(ExprId expr, std::vector<ExprId> vars,
                                                    const ExprPool& pool);

bool verify_factorization(const MultiPolyFactorization& f, const MultiPoly& poly);
MultiPoly factorization_product(const MultiPolyFactorization& f);

// The size check of every product and power: a term count past the cap of the
// calling thread's budget, a requested cancellation and bits past the caps
// (size_refusal) each throw the budget's stop.
void check_result_size(std::uint64_t terms, std::uint64_t coeff_bits);
// The refusal of a result of `terms` coefficients of up to `coeff_bits` bits
// each: one coefficient past support::kMaxBits, or the whole past 256 MiB.
std::optional<BudgetError> size_refusal(std::uint64_t terms, std::uint64_t coeff_bits);
// A bound on the bits of every coefficient of b^k for a polynomial b of
// 1-norm `one_norm`: |c| <= ‖b‖₁^k, so k·log2‖b‖₁ + 1 bits.
std::uint64_t power_coeff_bits(const BigInt& one_norm, std::uint32_t k);

}  // namespace multipoly

namespace multipoly {
// The terms of a FLINT polynomial, vectors trimmed.
TermMap terms_of(const FlintMPoly& p);
}  // namespace multipoly

// FLINT-backed kernels (mpoly_flint.cpp). Those on term maps make their own
// context and release every FLINT object before they return.
namespace multipoly::flint_kernel {
TermMap mul(const TermMap& a, const TermMap& b);
TermMap pow(const TermMap& base, std::uint32_t k);
// On MultiPolys: an operand's FLINT form is used as it is, and the result is
// in FLINT form. The size checks are the caller's.
MultiPoly add(const MultiPoly& a, const MultiPoly& b);
MultiPoly sub(const MultiPoly& a, const MultiPoly& b);
MultiPoly mul(const MultiPoly& a, const MultiPoly& b);
MultiPoly pow(const MultiPoly& base, std::uint32_t k);
// Resultant with respect to variable k of polynomials in nvars variables,
// exponent vectors still holding position k; nothing when FLINT refuses.
std::optional<TermMap> resultant(const TermMap& p, const TermMap& q, std::size_t nvars,
                                 std::size_t k);
}  // namespace multipoly::flint_kernel

namespace multipoly {
// The gcd of two polynomials in variable 0 alone divided out of both; nothing
// when either involves another variable or the gcd is a constant.
std::optional<std::pair<MultiPoly, MultiPoly>> cancel_univariate(const MultiPoly& num,
                                                                 const MultiPoly& den);
}  // namespace multipoly

}  // namespace vortanix
