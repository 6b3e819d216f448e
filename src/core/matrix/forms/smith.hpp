#pragma once
// Smith normal form over the integers on row lists (lists of rows of equal
// length): the steps, the core and the form with its transforms.
#include <cstddef>
#include <vector>

#include "core/kernel/number.hpp"

namespace vortanix::smith {

using Rows = std::vector<std::vector<BigInt>>;

struct Reduced {
  std::vector<BigInt> d;  // min(r, c) entries
  Rows u;
  Rows v;
};

struct Form {
  Rows s;
  Rows u;
  Rows v;
};

// Rows i, j become a·rowᵢ + b·rowⱼ and c·rowᵢ + d·rowⱼ ([[a, b], [c, d]] from the left).
void combine_rows(Rows& m, std::size_t i, std::size_t j, const BigInt& a, const BigInt& b,
                  const BigInt& c, const BigInt& d);
// In every row, entries i, j become a·eᵢ + b·eⱼ and c·eᵢ + d·eⱼ.
void combine_columns(Rows& m, std::size_t i, std::size_t j, const BigInt& a, const BigInt& b,
                     const BigInt& c, const BigInt& d);
// The n × n product a·b, n being a's row count.
Rows square_product(const Rows& a, std::size_t n, const Rows& b);
Rows filled_diagonal(const BigInt& fill, const BigInt& diag, std::size_t n);
// a / b, which must leave no remainder (internal fault otherwise, or for b = 0).
BigInt exact_div(const BigInt& a, const BigInt& b);

// (D, U, V) with U·A·V = diag(D): the non-zero entries of D positive, each
// dividing the next, the zeros last. Polls the budget.
Reduced smith_reduce(Rows rows, std::size_t r, std::size_t c);
// r = the number of rows, c = the length of the first; S is r × c.
Form smith_normal_form(Rows rows);

}  // namespace vortanix::smith
