#pragma once
// Exact Gauss–Jordan elimination over a field policy F of the dense layer:
// the one elimination (row_echelon) and the answers read from it (a
// solution with the free unknowns zero, the unique solution of a square
// system, the affine solution set, a determinant); solve_system
// (linear_solve.hpp) reads its answer from it too. Bodies in
// linear_solve_impl.hpp; QField's are instantiated in instances.cpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/poly/dense/fields.hpp"

namespace vortanix::dense {

// How an elimination polls the budget: never, or once per column it looks
// for a pivot in (budget::Stop).
enum class EliminationPolls : std::uint8_t { kNone, kPerColumn };

struct Elimination {
  // Pivots are taken in the columns [0, cols) only; the later columns of
  // each row (right-hand sides) take part in the row operations.
  std::size_t cols = 0;
  EliminationPolls polls = EliminationPolls::kPerColumn;
  // Zeros above the pivots too (the reduced form), or below only.
  bool reduce_above = true;
  // End at the first column without a pivot (a square system that must be
  // non-singular, a determinant that is zero).
  bool stop_at_free_column = false;
  // Keep the product of the pivots (RowEchelon::determinant).
  bool determinant = false;
};

// The pivot in column c is the first nonzero entry at or below the current
// row; a pivot row is divided by its pivot. rows[i] for i < pivots.size()
// holds the pivot of column pivots[i]; the rows below are zero in the
// pivot columns (all of [0, cols) once the elimination is complete).
template <class F>
struct RowEchelon {
  std::vector<std::vector<typename F::Elem>> rows;
  std::vector<std::size_t> pivots;
  // False when stop_at_free_column ended at a column without a pivot, or
  // a pivot had no inverse (a ring with zero divisors, as F[t]/(m) for a
  // reducible m): then no_inverse is set and that pivot's row is in place
  // but not divided.
  bool complete = true;
  bool no_inverse = false;
  // When asked for: the product of the pivots as found, negated per row
  // swap, and zero when a column [0, cols) has no pivot: the determinant
  // of a square matrix.
  typename F::Elem determinant;
};

// Rows must share the first row's length, at least how.cols. The readers
// below are for fields, where every nonzero pivot has an inverse.
template <class F>
RowEchelon<F> row_echelon(const F& f, std::vector<std::vector<typename F::Elem>> rows,
                          const Elimination& how);

// The solution with every free unknown zero read from a complete reduced
// form of augmented rows (cols coefficients, then the right-hand side), or
// absent when a row without a pivot keeps a nonzero right-hand side.
template <class F>
std::optional<std::vector<typename F::Elem>> free_zero_solution(const F& f, const RowEchelon<F>& e,
                                                                std::size_t cols);

// One solution with every free unknown zero for augmented rows (cols
// coefficients, then the right-hand side at index cols): cols unknowns, all
// zero without rows; absent when the system is inconsistent.
template <class F>
std::optional<std::vector<typename F::Elem>> solve_augmented(
    const F& f, std::vector<std::vector<typename F::Elem>> rows, std::size_t cols,
    EliminationPolls polls);

// The solution of the square system of augmented rows (n = rows.size()
// unknowns, the right-hand side at index n), absent when it is singular:
// the elimination ends at the first column without a pivot.
template <class F>
std::optional<std::vector<typename F::Elem>> solve_unique(
    const F& f, std::vector<std::vector<typename F::Elem>> rows, EliminationPolls polls);

// Every solution of rows·u = rhs as particular + Σ tᵢ·directions[i]: the
// particular one with the free unknowns zero, one direction per free
// unknown in increasing order, that unknown 1 and the other free ones 0.
template <class F>
struct AffineSolution {
  std::vector<typename F::Elem> particular;
  std::vector<std::vector<typename F::Elem>> directions;
};
// For augmented rows (cols coefficients, then the right-hand side); absent
// when the system is inconsistent.
template <class F>
std::optional<AffineSolution<F>> solve_affine(const F& f,
                                              std::vector<std::vector<typename F::Elem>> rows,
                                              std::size_t cols, EliminationPolls polls);

// The determinant of a square matrix, by elimination below the pivots.
template <class F>
typename F::Elem determinant(const F& f, std::vector<std::vector<typename F::Elem>> rows,
                             EliminationPolls polls);

using QRows = std::vector<std::vector<BigRat>>;
extern template RowEchelon<QField> row_echelon(const QField&, QRows, const Elimination&);
extern template std::optional<std::vector<BigRat>> free_zero_solution(const QField&,
                                                                      const RowEchelon<QField>&,
                                                                      std::size_t);
extern template std::optional<std::vector<BigRat>> solve_augmented(const QField&, QRows,
                                                                   std::size_t, EliminationPolls);
extern template std::optional<std::vector<BigRat>> solve_unique(const QField&, QRows,
                                                                EliminationPolls);
extern template std::optional<AffineSolution<QField>> solve_affine(const QField&, QRows,
                                                                   std::size_t, EliminationPolls);
extern template BigRat determinant(const QField&, QRows, EliminationPolls);

}  // namespace vortanix::dense
