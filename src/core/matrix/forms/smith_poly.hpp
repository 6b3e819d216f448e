#pragma once
// Smith and column Hermite normal forms over Q[x] on row lists (lists of rows
// of equal length, every entry trimmed).
#include <cstddef>
#include <vector>

#include "core/matrix/forms/poly_matrix.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix::smith_poly {

using Rows = std::vector<std::vector<RatUniPoly>>;

struct Reduced {
  std::vector<RatUniPoly> d;  // min(r, c) entries
  Rows u;
  Rows v;
};

// Rows i, j become a·rowᵢ + b·rowⱼ and c·rowᵢ + d·rowⱼ ([[a, b], [c, d]] from the left).
void combine_rows(Rows& m, std::size_t i, std::size_t j, const RatUniPoly& a, const RatUniPoly& b,
                  const RatUniPoly& c, const RatUniPoly& d);
// In every row, entries i, j become a·eᵢ + b·eⱼ and c·eᵢ + d·eⱼ.
void combine_columns(Rows& m, std::size_t i, std::size_t j, const RatUniPoly& a,
                     const RatUniPoly& b, const RatUniPoly& c, const RatUniPoly& d);
// The n × n product a·b, n being a's row count.
Rows square_product(const Rows& a, std::size_t n, const Rows& b);
Rows identity(std::size_t n);
Rows filled_diagonal(const RatUniPoly& fill, const RatUniPoly& diag, std::size_t n);

// (D, U, V) with U·M·V = diag(D), r, c ≥ 1: the non-zero entries of D monic,
// each dividing the next, the zeros last. Polls the budget.
Reduced smith_reduce(Rows rows, std::size_t r, std::size_t c);
// U·M·V = S.
PolyMatrix::Smith smith_normal_form(const PolyMatrix& m);
struct SmithWithInverse {
  PolyMatrix::Smith form;
  PolyMatrix u_inverse;
};
// The same form, with U⁻¹ carried along by the inverse of every step.
SmithWithInverse smith_normal_form_with_inverse(const PolyMatrix& m);
// H = M·V by column steps alone, pivots placed from the last column leftwards
// working up from the bottom row: left of a pivot zeros, the pivot's leading
// coefficient positive, right of it entries of lower degree.
PolyMatrix::Hermite hermite_normal_form(const PolyMatrix& m);

}  // namespace vortanix::smith_poly
