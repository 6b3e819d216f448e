// The exact linear solve of zeilberger's candidates over Q(n): fraction-free
// Gaussian elimination on Z[n] entries with each new row divided by its
// content (Geddes, Czapor and Labahn, Algorithms for Computer Algebra,
// ch. 9), then back-substitution in Q(n) with FLINT's fmpz_poly_q.
#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"

namespace vortanix::zeilberger::detail {

std::optional<std::vector<FQ>> solve_integer_system(std::vector<std::vector<FP>> M,
                                                    std::size_t cols) {
  const std::size_t rows = M.size();
  std::vector<std::size_t> pivots;
  FP g, f, p, t;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < rows; ++c) {
    budget::poll();
    std::size_t best = rows;
    for (std::size_t i = r; i < rows; ++i)
      if (!M[i][c].is_zero() &&
          (best == rows || fmpz_poly_length(M[i][c].p) < fmpz_poly_length(M[best][c].p)))
        best = i;
    if (best == rows) continue;
    std::swap(M[best], M[r]);
    for (std::size_t l = r + 1; l < rows; ++l) {
      if (M[l][c].is_zero()) continue;
      fmpz_poly_gcd(g.p, M[l][c].p, M[r][c].p);
      fmpz_poly_div(f.p, M[l][c].p, g.p);
      fmpz_poly_div(p.p, M[r][c].p, g.p);
      FP content;
      for (std::size_t j = c; j <= cols; ++j) {
        fmpz_poly_mul(M[l][j].p, M[l][j].p, p.p);
        fmpz_poly_mul(t.p, M[r][j].p, f.p);
        fmpz_poly_sub(M[l][j].p, M[l][j].p, t.p);
        if (!M[l][j].is_zero()) fmpz_poly_gcd(content.p, content.p, M[l][j].p);
      }
      if (!content.is_zero() &&
          (fmpz_poly_degree(content.p) > 0 || !fmpz_is_one(content.p->coeffs)))
        for (std::size_t j = c; j <= cols; ++j)
          if (!M[l][j].is_zero()) fmpz_poly_div(M[l][j].p, M[l][j].p, content.p);
    }
    pivots.push_back(c);
    ++r;
  }
  for (std::size_t l = r; l < rows; ++l)
    if (!M[l][cols].is_zero()) return std::nullopt;
  std::vector<FQ> x(cols);
  FQ acc, term, e;
  for (std::size_t l = r; l-- > 0;) {
    budget::poll();
    set_poly(acc, M[l][cols]);
    for (std::size_t i = l + 1; i < r; ++i) {
      const std::size_t c = pivots[i];
      if (M[l][c].is_zero() || fmpz_poly_q_is_zero(x[c].q)) continue;
      set_poly(e, M[l][c]);
      fmpz_poly_q_mul(term.q, e.q, x[c].q);
      fmpz_poly_q_sub(acc.q, acc.q, term.q);
    }
    set_poly(e, M[l][pivots[l]]);
    fmpz_poly_q_div(x[pivots[l]].q, acc.q, e.q);
  }
  return x;
}

}  // namespace vortanix::zeilberger::detail
