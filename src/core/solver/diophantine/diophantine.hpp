#pragma once
// Integer solutions of one polynomial equation in two variables: linear
// families, homogeneous quadratics as pairs of lines, circles from the
// factorisation of the radius, and Pell-type equations by continued
// fractions with a search bounded by Nagell's estimate. Every loop whose
// length the input sets polls the budget (budget::Stop).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"
#include "support/bignum.hpp"

namespace vortanix {

using support::BigInt;

namespace dioph_error {
struct InvalidEquation {
  std::string text;
  friend bool operator==(const InvalidEquation&, const InvalidEquation&) = default;
};
struct NonIntegerCoefficients {
  friend bool operator==(const NonIntegerCoefficients&, const NonIntegerCoefficients&) = default;
};
struct Unsupported {
  std::string text;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct NoIntegerSolution {
  friend bool operator==(const NoIntegerSolution&, const NoIntegerSolution&) = default;
};
}  // namespace dioph_error

// "E-DIOPH-001".."004".
class DiophantineSolveError
    : public VariantError<dioph_error::InvalidEquation, dioph_error::NonIntegerCoefficients,
                          dioph_error::Unsupported, dioph_error::NoIntegerSolution> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(DiophantineSolveError, "diophantine", DiophantineError);

using Pair = std::array<ExprId, 2>;

namespace dioph_outcome {
// The whole solution set: the union of the families (one for a linear
// equation, two lines for a homogeneous quadratic); `parametric` is the first.
struct ParametricLinear {
  Pair parametric;
  ExprId parameter;
  std::vector<Pair> families;
};
struct Finite {
  std::vector<Pair> points;
};
struct PellFundamental {
  ExprId d, x0, y0;
};
// The solutions are ±(p + q·√D)·(ux + uy·√D)^k, k ∈ ℤ, over the pairs (p, q)
// of `classes` (one per class); (px, py) is one solution among them.
struct PellGeneralized {
  ExprId d, n, px, py, ux, uy;
  std::vector<Pair> classes;
};
struct NoSolution {};
}  // namespace dioph_outcome

using DiophantineOutcome = std::variant<dioph_outcome::ParametricLinear, dioph_outcome::Finite,
                                        dioph_outcome::PellFundamental,
                                        dioph_outcome::PellGeneralized, dioph_outcome::NoSolution>;
using DiophResult = std::expected<DiophantineOutcome, DiophantineSolveError>;

namespace diophantine {

DiophResult solve_binary(const ExprPool& pool, ExprId expr, std::span<const ExprId> vars);
// Pairs in the order (x, y) of P·x² − Q·y² = N; solve_binary puts them in
// the order of its variables and checks each by substitution.
DiophResult pell_reduce(const ExprPool& pool, BigInt p, BigInt q, BigInt n);
DiophResult sum_of_two_squares(const ExprPool& pool, const BigInt& n);

// The first convergent h/k of √D with h² − D·k² = target, scanning two
// periods of the continued fraction (after which the values repeat) and at
// most 500,000 convergents.
std::optional<std::pair<BigInt, BigInt>> pell_fundamental(const BigInt& d, const BigInt& target);
// Non-negative pairs with x² + y² = n: the pair of the canonical Gaussian
// product and its swap first, then the rest by increasing smaller coordinate.
// Unsupported when n cannot be factored within the budget.
std::expected<std::vector<std::pair<BigInt, BigInt>>, DiophantineSolveError>
two_square_representations(const BigInt& n);
// p = u² + v² for a prime p ≡ 1 (mod 4) (Cornacchia over Tonelli–Shanks).
std::optional<std::pair<BigInt, BigInt>> split_prime(const BigInt& p);
bool is_perfect_square(const BigInt& n);

}  // namespace diophantine

}  // namespace vortanix
