#pragma once
// One transcendental level Q(x)(t), t = exp(u) or log(u): finding the levels
// of an integrand, reading it as a (Laurent) polynomial in a generator node,
// tower elements in normal form with their derivations, and the small
// expression tests the Risch cases share.
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/dense/fraction.hpp"

namespace vortanix {

struct TowerLevel {
  enum Kind : std::uint32_t { Exp = 0, Log = 1 };
  std::uint32_t kind;
  ExprId arg;
  ExprId term;
  friend bool operator==(const TowerLevel&, const TowerLevel&) = default;
};

// (coefficient, power): coefficient·t^power.
using TermPair = std::pair<ExprId, std::int64_t>;

namespace tower {

bool is_free_of(ExprId e, ExprId x, const ExprPool& pool);
// Levels in pre-order of first occurrence; function arguments are searched.
void collect_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerLevel>& out);
std::vector<TowerLevel> atoms(ExprId e, ExprId x, const ExprPool& pool);
bool has_tower_atom(ExprId x, ExprId e, const ExprPool& pool);
bool free_of_node(ExprId e, ExprId t, const ExprPool& pool);
std::optional<TermPair> monomial_in(ExprId e, ExprId t, const ExprPool& pool);
ExprId pow_small(ExprId a, std::int64_t n, const ExprPool& pool);
// (rest, terms in ascending power).
std::pair<ExprId, std::vector<TermPair>> split_by_powers(ExprId e, ExprId t, const ExprPool& pool);
// Coefficients of e as a polynomial in t, constant first, unsimplified;
// nothing when e is not one. A growth the budget refuses throws its
// budget::Stop.
std::optional<std::vector<ExprId>> poly_coeffs(ExprId e, ExprId t, const ExprPool& pool);
std::optional<std::uint32_t> poly_degree(ExprId e, ExprId b, const ExprPool& pool);
// The same, with the degrees found kept in `memo` for later calls with the
// same b (a caller asking about many subterms of one expression).
using DegreeMemo = std::unordered_map<ExprId, std::optional<std::uint32_t>>;
std::optional<std::uint32_t> poly_degree(ExprId e, ExprId b, const ExprPool& pool,
                                         DegreeMemo& memo);

// The double value of e at x = v: nothing for a symbol other than x, a float
// or an unknown function; NaN and infinities are values.
std::optional<double> eval_f64(ExprId e, ExprId x, double v, const ExprPool& pool);
// F' and f agree at 0.55, 1.3 and 2.1, where a point whose values are not
// both finite is no evidence: at least two points must be finite, and every
// finite point must agree.
bool numeric_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace tower

namespace exp_case {
// A square root or a power with a rational exponent anywhere the walk
// reaches (function arguments included).
bool contains_radical(ExprId e, const ExprPool& pool);
ExprId ratfn_to_expr(const QList& num, const QList& den, ExprId x, const ExprPool& pool);
}  // namespace exp_case

// Q(x)[t] on coefficient lists over Q(x), as the ring of the layer's
// Fraction: trimmed lists, a common power of t and then the gcd cancelled
// (skipped where a modular image shows num and den coprime), den monic.
// TExpr's sums and products are the layer's add_reduce and mul_reduce_lean.
struct TowerRing {
  using Poly = number_field::RatFnPoly;
  using Scalar = RatFn;
  static constexpr bool kHenrici = true;
  static constexpr char kVar = 't';
  static Poly zero() { return {}; }
  static Poly one() { return {RatFn::one()}; }
  static Poly trim(Poly p);
  // The rest for trimmed lists.
  static bool is_zero(const Poly& p) { return p.empty(); }
  static std::int64_t degree(const Poly& p) { return static_cast<std::int64_t>(p.size()) - 1; }
  static const Scalar& lc(const Poly& p) { return p.back(); }
  static bool scalar_is_zero(const Scalar& c) { return c.is_zero(); }
  static bool scalar_is_one(const Scalar& c) { return c == RatFn::one(); }
  static Scalar scalar_inv(const Scalar& c);
  static Poly scale(const Poly& p, const Scalar& c);
  static Poly mul(const Poly& a, const Poly& b);
  static Poly add(const Poly& a, const Poly& b);
  static Poly neg(const Poly& p);
  // Both trimmed and of degree >= 1.
  static void cancel(Poly& num, Poly& den);
};

// An element of Q(x)(t): the layer's fraction over TowerRing (num/den,
// coprime, den monic in t, zero as [] / [1]).
struct TExpr : dense::Fraction<TowerRing> {
  // Normalises; a zero denominator is the internal fault "TExpr: zero denominator".
  static TExpr make(number_field::RatFnPoly num, number_field::RatFnPoly den);
  static TExpr from_ratfn(const RatFn& r);
  static TExpr from_int(std::int64_t n) { return from_ratfn(RatFn::from_int(n)); }
  static TExpr zero() { return from_int(0); }
  static TExpr one() { return from_int(1); }
  static TExpr generator();
  static TExpr add(const TExpr& a, const TExpr& b);
  static TExpr neg(const TExpr& a);
  static TExpr sub(const TExpr& a, const TExpr& b) { return add(a, neg(b)); }
  static TExpr mul(const TExpr& a, const TExpr& b);
  static std::optional<TExpr> inverse(const TExpr& a);
  // aᵉ by squaring; none for a zero base with e < 0, and for a power whose
  // predicted size passes kMaxPowerWords (so the input's exponent never
  // sets the length of a product chain). Polls the budget per product.
  static std::optional<TExpr> pow(const TExpr& a, std::int64_t e);
  static constexpr std::uint64_t kMaxPowerWords = std::uint64_t{1} << 20;
  // The machine words a^mag may take: degree in t times degree in x times
  // coefficient size, each grown mag-fold; saturates.
  std::uint64_t power_words(std::uint64_t mag) const;
  bool is_zero() const { return num.empty(); }
  friend bool operator==(const TExpr&, const TExpr&) = default;
};

namespace number_field {
// Q(x)(t) as a coefficient field of the generic dense layer, one instance
// per kind of generator (the derivation is not part of the arithmetic, so
// the two differ only in type).
template <TowerLevel::Kind K>
struct TowerElements {
  using Elem = TExpr;
  static Elem zero() { return TExpr::zero(); }
  static Elem one() { return TExpr::one(); }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static Elem add(const Elem& a, const Elem& b) { return TExpr::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return TExpr::sub(a, b); }
  static Elem mul(const Elem& a, const Elem& b) { return TExpr::mul(a, b); }
  static std::optional<Elem> inv(const Elem& a) { return TExpr::inverse(a); }
  static Elem from_int(std::int64_t k) { return TExpr::from_int(k); }
  static std::uint64_t power_words(const Elem& a, std::uint64_t mag) { return a.power_words(mag); }
};
using ExpTower = TowerElements<TowerLevel::Exp>;
using LogTower = TowerElements<TowerLevel::Log>;
using TExprPoly = std::vector<TExpr>;

#define VX_TOWER_POLY_LAYER(F)                                                                 \
  extern template TExprPoly poly_trim(F, TExprPoly);                                           \
  extern template std::int64_t poly_degree(F, const TExprPoly&);                               \
  extern template TExprPoly poly_add(F, const TExprPoly&, const TExprPoly&);                   \
  extern template TExprPoly poly_sub(F, const TExprPoly&, const TExprPoly&);                   \
  extern template TExprPoly poly_mul(F, const TExprPoly&, const TExprPoly&);                   \
  extern template TExprPoly poly_scale(F, const TExprPoly&, const TExpr&);                     \
  extern template std::pair<TExprPoly, TExprPoly> poly_divrem(F, const TExprPoly&,             \
                                                              const TExprPoly&);               \
  extern template dense::Xgcd<TExprPoly> poly_xgcd(F, const TExprPoly&, const TExprPoly&); \
  extern template std::optional<TExprPoly> inverse_mod(F, const TExprPoly&, const TExprPoly&); \
  extern template bool poly_eq(F, const TExprPoly&, const TExprPoly&);
VX_TOWER_POLY_LAYER(ExpTower)
VX_TOWER_POLY_LAYER(LogTower)
#undef VX_TOWER_POLY_LAYER
}  // namespace number_field

namespace tower_field {
// The monic gcd over Q(x) (Euclid without cofactors); gcd(0, 0) is empty.
number_field::RatFnPoly poly_gcd(const number_field::RatFnPoly& a,
                                 const number_field::RatFnPoly& b);
// d/dx of Σ p_i t^i with t' = w·t (Exp) or t' = w (Log).
number_field::RatFnPoly poly_derivative(TowerLevel::Kind kind, const number_field::RatFnPoly& p,
                                        const RatFn& w);
TExpr derivative(TowerLevel::Kind kind, const RatFn& w, const TExpr& a);
}  // namespace tower_field

namespace tower {
// Σ P_i·t^i, t^1 kept as a power; the integer 0 for no terms.
ExprId poly_to_expr(const number_field::RatFnPoly& p, ExprId x, ExprId t, const ExprPool& pool);
// num·den^(−1), the denominator left out when it is 1.
ExprId texpr_poly_to_expr(const TExpr& a, ExprId x, ExprId t, const ExprPool& pool);
// u'/u; nothing for u = 0.
std::optional<RatFn> log_derivative_poly(const QList& u);
inline RatFn ratfn_from_rational(const BigRat& q) { return RatFn::from_poly(QList{q}); }

// Whether e is written with x and rational numbers alone (sums, products,
// integer powers), by a walk that spends no budget steps; with
// word_integers, only where every integer fits 64 bits. Nothing else (a
// symbolic constant, a radical, a function) passes.
bool written_in_qx(ExprId e, ExprId x, const ExprPool& pool, bool word_integers = false);
// e, which written_in_qx accepts, read as an element of Q(x) without the
// simplifier; nothing for a zero denominator or a power past the size cap.
std::optional<RatFn> qx_read(ExprId e, ExprId x, const ExprPool& pool);
// The walk, then the reading.
std::optional<RatFn> qx_value(ExprId e, ExprId x, const ExprPool& pool);
// e written as a sum of c·x^k (c a number, 0 <= k < 4096) read as a
// polynomial, without polls; nothing for any other form (with
// word_integers, also for a number past 64 bits). The dense reader's
// Written form (dense::read_qx_polynomial).
std::optional<RatFn> qx_read_polynomial(ExprId e, ExprId x, const ExprPool& pool,
                                        bool word_integers = false);

// e as an element of Q(x)(t) (sums, products, integer powers of t and of
// rational functions of x); nothing otherwise.
std::optional<TExpr> expr_to_texpr(ExprId e, ExprId x, ExprId t, const ExprPool& pool);
}  // namespace tower

}  // namespace vortanix
