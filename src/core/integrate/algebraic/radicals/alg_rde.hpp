#pragma once
// y' + f·y = g for y in an algebraic function field K = Q(x)[y]/(q), in the
// power basis of q: a cheap search over a few denominators and degrees, then
// a complete solver that rewrites the equation as a coupled system over
// Q(x), bounds the denominator and the degree of its solutions, and solves
// one exact ansatz of that size. Only the complete solver proves that no
// solution exists; it refuses with an RdeError when a bound is not proved.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/risch/rde.hpp"

namespace vortanix {

namespace alg_rde {

// A solution, the verdict that no y in K solves the equation (proved by the
// complete solver: rde_no_solution()), or a decline with the reason it was
// not decided (rde_refusal of an RdeError).
using AlgRdeOutcome = integrate::Outcome<AlgElem>;

struct Ansatz {
  enum class Status : std::uint8_t { Solved, NoSolution, CheckFailed } status;
  AlgElem y;
};
// y = Σ c_(i,k)·x^k·y^i / D, k ≤ N, with rational c found exactly and then
// substituted back; among several solutions the free coefficients are 0.
Ansatz solve_ansatz(const AlgField& field, const AlgElem& f, const AlgElem& g, const QList& D,
                    std::uint64_t N);
// The same with the basis x^k·y^i/D and its images under y ↦ y' + f·y kept
// from one degree bound to the next (the cheap search raises N by one).
class AnsatzBasis {
 public:
  AnsatzBasis(const AlgField& field, const AlgElem& f, QList D);
  Ansatz solve(const AlgElem& g, std::uint64_t N);

 private:
  const AlgField& field_;
  const AlgElem& f_;
  QList D_;
  std::size_t n_;
  // [i][k]: the basis element x^k·y^i/D and its image.
  std::vector<std::vector<AlgElem>> basis_, image_;
};

// (a·b) / gcd(a, b), not made monic.
QList poly_lcm(const QList& a, const QList& b);
// Gaussian elimination over Q on an n × n matrix.
BigRat determinant(std::vector<QList> rows);

using Matrix = std::vector<std::vector<RatFn>>;
// A monic D such that D·a is polynomial for every rational solution of
// a' + M·a = G; refused when M has a pole of order two or more, when the
// residue search passes its cap, or when D would pass degree 512.
std::expected<QList, RdeError> denominator_bound(const Matrix& M, const std::vector<RatFn>& G);

inline constexpr std::size_t kMaxCompleteDegree = 8;
inline constexpr std::int64_t kResidueCap = 256;
inline constexpr std::uint64_t kAnsatzCap = 512;

std::uint64_t heuristic_degree_bound(const AlgField& field, const AlgElem& f, const AlgElem& g);
// `minpoly_unproved`: q is not known to be irreducible, so the complete
// solver may not conclude.
AlgRdeOutcome solve(const AlgField& field, const AlgElem& f, const AlgElem& g, bool minpoly_unproved);
AlgRdeOutcome solve_ratfn(const AlgField& field, const RatFn& f, const AlgElem& g, bool minpoly_unproved);
AlgRdeOutcome solve_complete(const AlgField& field, const AlgElem& f, const AlgElem& g,
                       bool minpoly_unproved);
// Sufficient tests only: false proves y^n − c irreducible over Q(x).
bool irreducibility_unproved(std::int64_t n, const QList& c);

}  // namespace alg_rde

namespace diff_field {
// Coefficients of Y in y^n = c with Y' + F·Y = G (F, G given by their
// coefficients); nothing for n ≤ 1, a c that is not a polynomial, no
// solution or an undecided equation.
std::optional<std::vector<RatFn>> solve_radical_rde(std::int64_t n, const RatFn& c,
                                                    const std::vector<RatFn>& f,
                                                    const std::vector<RatFn>& g);
AlgElem alg_element_from_coeffs(std::size_t n, const AlgField& field,
                                const std::vector<RatFn>& coefficients);
}  // namespace diff_field

}  // namespace vortanix
