#pragma once
// The exponential case over radicals of x: one term c·exp(η)^k, c = c0·r,
// with r over Q(x)(√p), Q(x)(y), y^n = c, Q(x)(√p + √q) or Q(x)(√(A + √B))
// and η' a polynomial. Each solver declines (nothing) when r is not over its
// field, and otherwise answers for good: the term's antiderivative with its
// step, NonElementary when the equation has no solution in the field, or
// NotImplemented when a solver could not decide.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"
#include "core/integrate/risch/risch.hpp"

namespace vortanix::exp_case {

using DelegateOutcome = integrate::ResultOutcome;

DelegateOutcome sqrt_poly(const TermInput& in);
DelegateOutcome radical_poly(const TermInput& in);
DelegateOutcome compositum_poly(const TermInput& in);
DelegateOutcome nested_radical_poly(const TermInput& in);
// The four in this order; the first that does not decline answers.
DelegateOutcome radical_delegates(const TermInput& in);

// ---- Q(x)(θ), θ² = p, with unreduced ratios (the solvers normalise).

struct Ratio {
  QList num;
  QList den;
};
struct SqrtElem {
  Ratio a;  // coefficient of 1
  Ratio b;  // coefficient of θ
  static SqrtElem one();
  static SqrtElem generator();
};
struct SqrtRadicand {
  QList p;  // trimmed, degree ≥ 1
  ExprId node;
};

Ratio ratio_add(const Ratio& a, const Ratio& b);
SqrtElem sqrt_mul(const SqrtElem& a, const SqrtElem& b, const QList& p);
// By squaring; nothing for a non-invertible negative power or an exponent
// past kMaxSqrtPower (declined rather than expanded).
std::optional<SqrtElem> sqrt_pow(const SqrtElem& z, std::int64_t n, const QList& p);
inline constexpr std::uint64_t kMaxSqrtPower = 4096;

void collect_sqrt_radicands(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<SqrtRadicand>& out);
// e over Q(x)(√p), `node` the radical that stands for θ.
std::optional<SqrtElem> expr_to_sqrt_elem(ExprId e, ExprId node, const QList& p, ExprId x,
                                          const ExprPool& pool);

// ---- Q(x)(θ) of degree 4: θ = √p + √q, or θ = √(A + √B).

// √p as an element of Q(x)(√p + √q).
AlgElem compositum_sqrt_elem(const QList& p, const QList& q);

struct NestedRadicand {
  QList A;  // trimmed, may be zero
  QList B;  // trimmed, nonzero, no square
  friend bool operator==(const NestedRadicand&, const NestedRadicand&) = default;
};
// u = A + √B with A and B polynomials (exactly one root term, the exponent
// exactly 1/2); nothing otherwise or when B is a square.
std::optional<NestedRadicand> split_nested_radicand(ExprId u, ExprId x, const ExprPool& pool);
void collect_nested_radicands(ExprId e, ExprId x, const ExprPool& pool,
                              std::vector<NestedRadicand>& out);

}  // namespace vortanix::exp_case
