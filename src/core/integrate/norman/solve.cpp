// The coefficient system of the Risch–Norman ansatz: one sparse row per
// monomial, exact elimination bucketed by leading column, and the
// reconstruction of F from a solution.
#include <algorithm>
#include <set>

#include "core/budget/budget.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::norman {

// Finds rational unknowns that make a combination of the numerators equal to rhs, then turns them
// into an expression. build_linear_system compares coefficients, with one row per monomial and one
// column per numerator. solve_sparse_rational eliminates column by column, substitutes back and
// checks the result against the untouched system. reconstruct_antiderivative reads that solution
// by the same column index, so the order of columns must match the order of numerators. Row
// entries stay sorted by column throughout, because the leading entry decides where a row is
// processed.
Result<SparseSystem> build_linear_system(const std::vector<MultiPoly>& numerators,
                                         const MultiPoly& rhs) {
  std::set<ExpVec> keys;
  for (const MultiPoly& p : numerators)
    for (const auto& [k, c] : p.terms()) keys.insert(k);
  for (const auto& [k, c] : rhs.terms()) keys.insert(k);
  // The cap is tested before any row is allocated.
  if (keys.size() > kMaxRows) return std::unexpected(NormanError::cap("linear system"));
  std::map<ExpVec, std::size_t> index;
  for (const ExpVec& k : keys) index.emplace(k, index.size());
  SparseSystem sys;
  sys.columns = numerators.size();
  sys.rows.resize(keys.size());
  // Visiting columns in ascending order is what leaves each row's entries sorted. For numerators x
  // and x+1 with rhs 2x+1, the rows are x1 = 1 and x0 + x1 = 2.
  for (std::size_t col = 0; col < numerators.size(); ++col)
    for (const auto& [k, c] : numerators[col].terms())
      sys.rows[index.at(k)].entries.emplace_back(col, BigRat(c));
  for (const auto& [k, c] : rhs.terms()) sys.rows[index.at(k)].rhs = BigRat(c);
  return sys;
}

namespace {

// row − c·pivot, merging the sorted entry lists; zeros are not stored.
void eliminate(SparseRow& row, const SparseRow& pivot, const BigRat& c) {
  std::vector<std::pair<std::size_t, BigRat>> out;
  out.reserve(row.entries.size() + pivot.entries.size());
  auto a = row.entries.begin(), ae = row.entries.end();
  auto b = pivot.entries.begin(), be = pivot.entries.end();
  while (a != ae || b != be) {
    if (b == be || (a != ae && a->first < b->first)) {
      out.push_back(std::move(*a++));
    } else if (a == ae || b->first < a->first) {
      // The row has an implicit zero here, so the pivot entry creates a new one. Row {0:2, 2:1}
      // minus 2 times pivot {0:1, 1:4} becomes {1:−8, 2:1}.
      out.emplace_back(b->first, -(c * b->second));
      ++b;
    } else {
      BigRat v = a->second - c * b->second;
      // A stored zero could end up as the leading entry and later be divided by as a pivot.
      if (!v.is_zero()) out.emplace_back(a->first, std::move(v));
      ++a;
      ++b;
    }
  }
  row.entries = std::move(out);
  row.rhs = row.rhs - c * pivot.rhs;
}

}  // namespace

// Inconsistent means a row reduced to 0 = nonzero; GaveUp covers the size cap and a failed final
// check.
SparseSolution solve_sparse_rational(SparseSystem sys) {
  // Elimination overwrites the rows, so the final check needs its own copy.
  const SparseSystem original = sys;
  std::size_t stored = 0;
  for (const SparseRow& r : sys.rows) stored += r.entries.size();
  if (stored > kMaxEntries) return std::unexpected(Unsolved::GaveUp);
  // bucket[c] lists the rows whose first nonzero column is c.
  std::vector<std::vector<std::size_t>> bucket(sys.columns);
  for (std::size_t i = 0; i < sys.rows.size(); ++i) {
    const SparseRow& r = sys.rows[i];
    if (!r.entries.empty())
      bucket[r.entries.front().first].push_back(i);
    else if (!r.rhs.is_zero())
      return std::unexpected(Unsolved::Inconsistent);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pivots;
  for (std::size_t col = 0; col < sys.columns; ++col) {
    std::vector<std::size_t> here = std::move(bucket[col]);
    bucket[col].clear();
    if (here.empty()) continue;
    budget::poll();
    std::size_t pi = 0;
    // The shortest row serves as pivot to limit the new entries that elimination creates.
    for (std::size_t j = 1; j < here.size(); ++j)
      if (sys.rows[here[j]].entries.size() < sys.rows[here[pi]].entries.size()) pi = j;
    SparseRow& piv = sys.rows[here[pi]];
    // Scaling the pivot's leading entry to 1 makes each row's own leading coefficient the
    // multiplier.
    const BigRat inv = BigRat(BigInt(1)) / piv.entries.front().second;
    for (auto& [c, v] : piv.entries) v = v * inv;
    piv.rhs = piv.rhs * inv;
    for (std::size_t j = 0; j < here.size(); ++j) {
      if (j == pi) continue;
      SparseRow& row = sys.rows[here[j]];
      const BigRat c = row.entries.front().second;
      const std::size_t before = row.entries.size();
      eliminate(row, piv, c);
      stored = stored - before + row.entries.size();
      if (stored > kMaxEntries) return std::unexpected(Unsolved::GaveUp);
      // The leading entry has cancelled, so the row moves to a bucket further right, which the
      // outer loop has yet to reach.
      if (!row.entries.empty())
        bucket[row.entries.front().first].push_back(here[j]);
      else if (!row.rhs.is_zero())
        return std::unexpected(Unsolved::Inconsistent);
      if ((j & 63) == 63) budget::poll();
    }
    pivots.emplace_back(here[pi], col);
  }
  // Columns without a pivot are free and keep the value 0.
  std::vector<BigRat> x(sys.columns);
  // Going backwards works because the other entries of a pivot row lie in later columns, whose
  // values are already final. Entry 0 is the pivot itself, equal to 1.
  for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
    const SparseRow& r = sys.rows[it->first];
    BigRat v = r.rhs;
    for (std::size_t k = 1; k < r.entries.size(); ++k)
      v = v - r.entries[k].second * x[r.entries[k].first];
    x[it->second] = std::move(v);
  }
  for (const SparseRow& r : original.rows) {
    BigRat s;
    for (const auto& [c, v] : r.entries)
      if (!x[c].is_zero()) s = s + v * x[c];
    if (!(s == r.rhs)) return std::unexpected(Unsolved::GaveUp);
  }
  return x;
}

ExprId reconstruct_antiderivative(const NormanRing& ring, const std::vector<AnsatzColumn>& columns,
                                  const std::vector<BigRat>& solution, const MultiPoly& w,
                                  const ExprPool& pool) {
  // lambda clears the denominators of the polynomial part: 1/2 and 2/3 give 6, hence integer
  // coefficients 3 and 4, and the factor 1/6 returns when the term is added.
  BigInt lambda(1);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].is_log || solution[k].is_zero()) continue;
    lambda.lcm_assign(solution[k].den());
  }
  TermMap P;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].is_log || solution[k].is_zero()) continue;
    const BigRat scaled = solution[k] * BigRat(lambda);
    multipoly::merge_terms(P, TermMap{{columns[k].key, scaled.num()}});
  }
  std::vector<ExprId> terms;
  if (!P.empty()) {
    auto nd = RationalFunction::normalize(MultiPoly(ring.vars, std::move(P)), w);
    if (nd && !nd->numerator.is_zero()) {
      const ExprId N = nd->numerator.to_expr(pool);
      auto one = nd->denominator.as_constant();
      const ExprId R =
          one && *one == BigInt(1)
              ? N
              : pool.mul({N, pool.pow(nd->denominator.to_expr(pool), pool.integer(-1))});
      terms.push_back(scaled_atom(BigRat(BigInt(1), lambda), R, pool));
    }
  }
  // Logarithm columns keep their rational coefficients, since they never enter the integer
  // polynomial.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (!columns[k].is_log || solution[k].is_zero()) continue;
    terms.push_back(
        scaled_atom(solution[k], pool.func("log", {columns[k].log_arg->to_expr(pool)}), pool));
  }
  const ExprId F = terms.empty()       ? pool.integer(0)
                   : terms.size() == 1 ? terms[0]
                                       : pool.add(std::move(terms));
  return simplify::simplify(F, pool).value;
}

}  // namespace vortanix::norman
