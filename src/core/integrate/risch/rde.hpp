#pragma once
// Risch differential equations y' + f·y = g: over Q(x) (rational and
// polynomial f), the polynomial equation of the exponential case over Q and
// over a number field K, and the equations over K(x).
//
// Over Q the solvers are bounded by fixed caps and answer a solution, "no
// solution" (an inconsistent ansatz: a proof) or an RdeError. Over K three
// outcomes are kept apart as well: a solution, a proof that none exists (an
// inconsistent system with invertible pivots, or a failed exact check), and
// "undecided" (a budget stop, a missing inverse, an ansatz past the cap),
// which no caller may turn into a verdict.
//
// Each solver's outcome is an integrate::Outcome: a decline is the
// not-implemented error whose text says why the equation was not decided
// (rde_refusal for an RdeError), the verdict is rde_no_solution(). The
// verdict is the solver's and proves only that the equation has no
// solution; what that says of an integral is the caller's to prove, so its
// error is not-implemented too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/integrate/exact/kpoly.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/exact/ratfn.hpp"

namespace vortanix {

enum class RdeError : std::uint8_t {
  MalformedInput = 0,
  ResidueSearchCap = 1,
  AnsatzSizeCap = 2,
  SubstitutionCheck = 3,
  NoCompleteBound = 4,
  IrreducibilityUnproved = 5,
};
std::string_view rde_error_text(RdeError e);
// An RdeError as a solver's decline: not implemented, with its text.
IntegrateError rde_refusal(RdeError e);
// A solver's verdict that its equation has no solution.
IntegrateError rde_no_solution();

namespace rational_rde {

struct Solution {
  QList num;
  QList den;
};
// A solution, the verdict that none exists (an inconsistent ansatz whose
// size the degree bound fixed), or a decline saying why the equation was not
// decided.
using RdeOutcome = integrate::Outcome<Solution>;

inline constexpr std::int64_t kResidueSearchCap = 1024;
inline constexpr std::int64_t kAnsatzCap = 512;

// Gauss–Jordan over Q: first nonzero pivot, free unknowns 0; nothing when
// the system is inconsistent.
std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t unknowns);
RdeOutcome solve_polynomial(const QList& p, const QList& gnum, const QList& gden);
RdeOutcome solve(const QList& fnum, const QList& fden, const QList& gnum, const QList& gden);
std::optional<RatFn> solve_ratfn(const RatFn& f, const RatFn& g);

// ---- over a number field K

// The solvers over K answer a solution, decline saying why the equation was
// not decided (a budget stop is thrown as its budget::Stop, not reported
// here), or give the verdict that none exists (an inconsistent system with
// invertible pivots, or a failed exact check).

struct KSolution {
  KPoly num;
  KPoly den;
};

// Above this many unknowns a solver over K gives up (undecided).
inline constexpr std::size_t kKAnsatzCap = 512;

// Gauss–Jordan over K; polls the budget once per pivot.
integrate::Outcome<std::vector<QList>> solve_linear_over_k(const NumberField& k,
                                                            std::vector<std::vector<QList>> rows,
                                                            std::vector<QList> rhs,
                                                            std::size_t n);
// y in K(x) with y' + a·y = r/s, a a polynomial over K.
integrate::Outcome<KSolution> solve_over_number_field(const NumberField& k, const KPoly& a,
                                                       const KPoly& r, const KPoly& s);

// y in K(x) and a constant c with y' + (d+1)·c·w = A/B, w = C/E.
struct TopCoefficient {
  enum class Kind : std::uint8_t { Solved, NotApplicable, NoSolution } kind;
  QList c;
};
integrate::Outcome<TopCoefficient> over_k_helper(const NumberField& k, const KPoly& A,
                                                  const KPoly& B, const KPoly& C, const KPoly& E,
                                                  std::int64_t d);

}  // namespace rational_rde

// Polynomial y with y' + k·a·y = b (a, b polynomials), nothing when none
// exists. k = 0 with a and b nonzero is a caller bug (internal fault).
std::optional<QList> solve_poly_rde(std::int64_t k, const QList& a, const QList& b);
// The same over K; a leading coefficient without an inverse is undecided.
integrate::Outcome<KPoly> solve_poly_rde_k(const NumberField& field, std::int64_t k,
                                           const KPoly& a, const KPoly& b);

}  // namespace vortanix
