#pragma once
// Numeric value of a RootSum node: the sum of the body over the roots of a
// univariate polynomial, counted with multiplicity.
#include <optional>
#include <span>
#include <vector>

#include "core/eval/complex_eval.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::root_sum {

// `poly`, `var` and `body` are the node's parts; `bindings` bind the body's
// other symbols and are not changed. Nothing, rather than a doubtful value,
// when the polynomial is not one of degree 1..24 in `var`, a root fails its
// residual check, the body cannot be evaluated, or the sum is not real.
std::optional<double> eval_numeric(const ExprPool& pool, ExprId poly, ExprId var, ExprId body,
                                   const ComplexBindings& bindings);

// The roots do not depend on the bindings: found once, they serve one sum at
// many points, with the values eval_numeric gives there.
class PreparedRoots {
 public:
  // Nothing when eval_numeric gives no value at any point.
  static std::optional<PreparedRoots> prepare(const ExprPool& pool, ExprId poly, ExprId var);
  std::optional<double> eval(const ExprPool& pool, ExprId var, ExprId body,
                             const ComplexBindings& bindings) const;

 private:
  std::vector<Complex> roots_;
};

// The rational coefficients (constant term first, trimmed) of `expr` read as
// a polynomial in `var`; nothing when it is not one, or is deeper or larger
// than the reader's bounds.
std::optional<std::vector<BigRat>> rational_coefficients(const ExprPool& pool, ExprId expr,
                                                         ExprId var);

// Σ c(r) over the roots r of p (with multiplicity), both given by rational
// coefficients, constant term first, by Newton's identities; nothing for a
// constant p.
std::optional<BigRat> sum_over_roots(const std::vector<BigRat>& p, const std::vector<BigRat>& c);

namespace detail {
// The check every root must pass: p(r) = sum a_i r^i (a constant term first),
// |p(r)| finite and at most 1e-6 * max(sum |a_i| |r|^i, 1).
bool residual_ok(std::span<const double> a, Complex r);
}  // namespace detail

}  // namespace vortanix::root_sum
