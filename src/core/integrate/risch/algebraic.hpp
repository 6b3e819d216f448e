#pragma once
// Integer radicals in a coefficient as the generator of a number field, and
// the conversions between expressions and polynomials over that field.
//
// A field is only built when its defining polynomial is irreducible: an
// integer root is first brought to lowest terms (4^(1/4) is √2) and two
// square roots whose product is a square are declined, so every "none" that
// a solver over the field proves is a proof.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/kpoly.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::exp_case {

struct RadicalGenerator {
  enum class Kind : std::uint8_t { SquareRoot, TwoSquareRoots, IntegerRoot } kind;
  // SquareRoot: node1, m1. TwoSquareRoots: node1, node2, m1 < m2.
  // IntegerRoot: node1 stands for m1^(1/d) after reduction to lowest terms.
  ExprId node1 = 0;
  ExprId node2 = 0;
  std::int64_t m1 = 0;
  std::int64_t m2 = 0;
  std::uint32_t d = 2;
};

struct GeneratorField {
  QList minpoly;
  std::vector<std::pair<ExprId, QList>> table;  // radical node ↦ element
};

bool is_perfect_square(std::int64_t m);
bool is_perfect_power(std::int64_t m, std::uint32_t d);
// m = a^(d/d') with d' as small as possible: (a, d').
std::pair<std::int64_t, std::uint32_t> lowest_terms_root(std::int64_t m, std::uint32_t d);

// Square roots of integers m ≥ 2 that are no squares, in walk order.
void collect_integer_sqrts(ExprId e, const ExprPool& pool,
                           std::vector<std::pair<std::int64_t, ExprId>>& out);
std::optional<RadicalGenerator> collect_radicals(ExprId e, const ExprPool& pool);
GeneratorField generator_field(const RadicalGenerator& g);

struct KRatio {
  KPoly num;
  KPoly den;
};
// Nothing for anything outside x, numbers, the table's nodes, sums,
// products and integer powers; a power whose expansion passes the size cap
// is declined, and a budget refusal thrown (budget::Stop).
std::optional<KPoly> radical_field_poly(ExprId e, ExprId x, const GeneratorField& f,
                                        const NumberField& k, const ExprPool& pool);
std::optional<KRatio> expr_to_kpoly(ExprId e, ExprId x, const GeneratorField& f,
                                    const NumberField& k, const ExprPool& pool);
KPoly embed(const QList& p);

ExprId field_elem_to_expr(const QList& a, const RadicalGenerator& g, const ExprPool& pool);
ExprId kpoly_to_expr(const KPoly& p, ExprId x, const RadicalGenerator& g, const ExprPool& pool);
ExprId kpoly_ratio_to_expr(const KPoly& num, const KPoly& den, ExprId x, const RadicalGenerator& g,
                           const ExprPool& pool);

}  // namespace vortanix::exp_case
