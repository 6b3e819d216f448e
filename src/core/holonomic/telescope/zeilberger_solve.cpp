// The exact linear solve of zeilberger's candidates over Q(n): fraction-free
// Gaussian elimination on Z[n] entries with each new row divided by its
// content (Geddes, Czapor and Labahn, Algorithms for Computer Algebra,
// ch. 9), then back-substitution in Q(n) on FlintPolyQ (FLINT's fmpz_poly_q).
#include "core/budget/budget.hpp"
#include "core/flint/poly_inplace.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"

namespace vortanix::zeilberger::detail {

// M is an augmented matrix: columns 0 to cols − 1 hold the unknowns' coefficients and column cols
// the right-hand side, so each row needs cols + 1 entries. Unknowns without a pivot stay zero in
// the result, which is therefore one particular solution; an inconsistent system gives nullopt.
std::optional<std::vector<FQ>> solve_integer_system(std::vector<std::vector<FP>> M,
                                                    std::size_t cols) {
  const std::size_t rows = M.size();
  std::vector<std::size_t> pivots;
  FP g, f, p, t;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < rows; ++c) {
    budget::poll();
    std::size_t best = rows;
    // The shortest nonzero entry becomes the pivot, since it multiplies into the rows below and a
    // long one would swell them.
    for (std::size_t i = r; i < rows; ++i)
      if (!M[i][c].is_zero() &&
          (best == rows || M[i][c].length() < M[best][c].length()))
        best = i;
    if (best == rows) continue;
    std::swap(M[best], M[r]);
    for (std::size_t l = r + 1; l < rows; ++l) {
      if (M[l][c].is_zero()) continue;
      flint::poly_gcd_to(g, M[l][c], M[r][c]);
      flint::poly_div_to(f, M[l][c], g);
      flint::poly_div_to(p, M[r][c], g);
      FP content;
      // Columns left of c are already zero in both rows. With 6n over a pivot of 4n, g = 2n, f = 3
      // and p = 2, so the entry becomes 12n − 12n = 0.
      for (std::size_t j = c; j <= cols; ++j) {
        flint::poly_mul_to(M[l][j], M[l][j], p);
        flint::poly_mul_to(t, M[r][j], f);
        flint::poly_sub_to(M[l][j], M[l][j], t);
        if (!M[l][j].is_zero()) flint::poly_gcd_to(content, content, M[l][j]);
      }
      if (!content.is_zero() && !flint::poly_is_one(content))
        for (std::size_t j = c; j <= cols; ++j)
          if (!M[l][j].is_zero()) flint::poly_div_to(M[l][j], M[l][j], content);
    }
    pivots.push_back(c);
    ++r;
  }
  // These rows have only zeros left of the right-hand side, so a nonzero entry there reads 0 = b.
  for (std::size_t l = r; l < rows; ++l)
    if (!M[l][cols].is_zero()) return std::nullopt;
  std::vector<FQ> x(cols);
  FQ acc, term, e;
  for (std::size_t l = r; l-- > 0;) {
    budget::poll();
    acc.set_poly(M[l][cols]);
    for (std::size_t i = l + 1; i < r; ++i) {
      const std::size_t c = pivots[i];
      if (M[l][c].is_zero() || x[c].is_zero()) continue;
      e.set_poly(M[l][c]);
      FQ::mul(term, e, x[c]);
      FQ::sub(acc, acc, term);
    }
    // A pivot was chosen nonzero, so this division is defined.
    e.set_poly(M[l][pivots[l]]);
    FQ::div(x[pivots[l]], acc, e);
  }
  return x;
}

}  // namespace vortanix::zeilberger::detail
