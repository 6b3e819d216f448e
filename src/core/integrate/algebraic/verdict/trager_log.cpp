/*
 * Decides whether a divisor with algebraic residues is torsion by testing one integer divisor per
 * independent column of residue coordinates. The rows of rational and algebraic places are stacked
 * into one matrix, whose pivot columns span the others; each pivot column is scaled to integers
 * and passed to the search. The first component not found to be torsion settles the verdict;
 * otherwise the order is the lcm of the component orders.
 */
#include "core/integrate/algebraic/verdict/trager_log.hpp"

#include <numeric>

#include "core/modular/number_theory.hpp"
#include "core/poly/dense/echelon.hpp"

namespace vortanix::trager_log {

namespace {
using V = TorsionVerdict;
using Row = std::vector<BigRat>;

Row padded(const Row& r, std::size_t n) {
  Row out(n);
  for (std::size_t j = 0; j < n && j < r.size(); ++j) out[j] = r[j];
  return out;
}

// Pivot columns of the reduced row echelon form of a copy of m.
std::vector<std::size_t> pivot_columns(std::vector<Row> m, std::size_t n) {
  return dense::row_echelon(dense::QField{}, std::move(m), dense::Elimination{n}).pivots;
}

std::uint32_t lcm32(std::uint32_t a, std::uint32_t b) {
  if (a == 0 || b == 0) return 0;
  return a / std::gcd(a, b) * b;
}
}  // namespace

TorsionVerdict qbasis_verdict(const QList& p, const std::vector<RationalPlace>& places,
                              const std::vector<Row>& place_rows,
                              const std::vector<AlgebraicPlace>& algebraic,
                              const std::vector<Row>& algebraic_rows, std::size_t n,
                              const TorsionSearch& search) {
  if (place_rows.size() != places.size() || algebraic_rows.size() != algebraic.size())
    return {V::kUndecided, 0};
  std::vector<Row> m;
  m.reserve(places.size() + algebraic.size());
  for (const Row& r : place_rows) m.push_back(padded(r, n));
  for (const Row& r : algebraic_rows) m.push_back(padded(r, n));
  if (m.empty()) return {V::kUndecided, 1};
  if (n == 0) return {V::kTorsion, 1};
  const std::vector<std::size_t> pivots = pivot_columns(m, n);
  if (pivots.empty()) return {V::kTorsion, 1};

  std::uint32_t order = 1;
  for (std::size_t pc : pivots) {
    BigInt l(1);
    // The lcm of the column's denominators clears it to integers, which the multiplicities need:
    // 1/2 and 1/3 give l = 6 and the entries 3 and 2.
    for (const Row& r : m) number_theory::lcm_assign_den(l, r[pc]);
    const BigRat big_l(l);
    std::vector<RationalPlace> comp = places;
    for (std::size_t i = 0; i < comp.size(); ++i) comp[i].coefficient = big_l * m[i][pc];
    std::vector<AlgebraicPlace> alg = algebraic;
    // Rows of algebraic places follow those of the rational places in m, hence the offset.
    for (std::size_t k = 0; k < alg.size(); ++k)
      alg[k].multiplicity = (big_l * m[places.size() + k][pc]).num();
    const V v = search ? search(2, p, comp, alg) : jacobian_torsion::find_order(2, p, comp, alg);
    if (v.outcome != V::kTorsion) return {v.outcome, 1};
    order = lcm32(order, v.order);
  }
  return {V::kTorsion, order};
}

}  // namespace vortanix::trager_log
