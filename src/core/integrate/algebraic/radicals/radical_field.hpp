#pragma once
// Which radical field an expression lives in, and the expression as an
// element of it: the one index n and polynomial radicand c shared by every
// radical (y^n = c over Q(x)), and the conversion into Q(x)[y]/(y^n − c).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"

namespace vortanix {

namespace exp_case {

struct IndexedRadicand {
  std::uint64_t n = 0;
  QList c;  // trimmed, degree ≥ 1
};

// Pre-order over sums and products: b^(p/D) with D > 1 and sqrt(b) / cbrt(b)
// for b a polynomial in x of degree ≥ 1, appended in walk order. Function
// arguments and exponents are not walked.
void collect_indexed_radicands(ExprId e, ExprId x, const ExprPool& pool,
                               std::vector<IndexedRadicand>& out);
// The one distinct (n, c) of e; nothing for none or several.
std::optional<IndexedRadicand> classify(ExprId e, ExprId x, const ExprPool& pool);

struct RadicalContext {
  std::uint64_t n;
  const QList& c;  // the radicand, trimmed
  const AlgField& field;
  ExprId x;
  const ExprPool& pool;
};

// e as an element of the field y^n = c: rational functions of x, sums,
// products, integer powers and the radicals b^(p/q) with b = c and q | n.
// Nothing for anything else, a non-invertible negative power, or a power
// past the field's size cap; budget stops are thrown (budget::Stop).
std::optional<AlgElem> expr_to_algfield(ExprId e, const RadicalContext& ctx);
// c^(p/q) = y^((n/q)·p); nothing unless q > 1 divides n and b is c.
std::optional<AlgElem> radical_power(const RadicalContext& ctx, ExprId b, std::int64_t p,
                                     std::int64_t q);

}  // namespace exp_case

}  // namespace vortanix
