#pragma once
// The Risch–Norman ("parallel Risch") heuristic: an antiderivative
// F = P/W + Σ d_j·log(p_j) of an integrand in Q(x, exp…, log…) posited over a
// bounded box of monomials, differentiated, and solved for as one sparse
// linear system over Q. A declined attempt says why; it never claims that no
// elementary antiderivative exists.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/ratfun.hpp"

namespace vortanix::norman {

struct NormanError {
  enum class Kind : std::uint8_t {
    OutsideRing,
    NotIndependent,
    AnsatzDidNotClose,
    SolverGaveUp,
    SizeCap,
    RingArithmetic,
    GateFailed,
  };
  Kind kind;
  std::string text;  // OutsideRing, NotIndependent, SizeCap: the detail

  static NormanError outside(std::string t) { return {Kind::OutsideRing, std::move(t)}; }
  static NormanError dependent(std::string t) { return {Kind::NotIndependent, std::move(t)}; }
  static NormanError cap(std::string t) { return {Kind::SizeCap, std::move(t)}; }
  static NormanError arithmetic() { return {Kind::RingArithmetic, {}}; }
  std::string message() const;
  friend bool operator==(const NormanError&, const NormanError&) = default;
};

template <class T>
using Result = std::expected<T, NormanError>;

// An element of the ring: a cancelled quotient over the ring's variables.
using RingElem = RationalFunction;

struct NormanRing {
  std::vector<ExprId> vars;         // x, exponential generators, logarithm generators
  std::vector<std::uint8_t> kinds;  // per generator: 0 exponential, 1 logarithm
  MultiPoly denom;                  // L
  std::vector<MultiPoly> numer;     // d(var i)/dx = numer[i] / L
  std::vector<ExprId> basis;        // atoms of the exponential arguments
  std::vector<std::vector<BigInt>> rows;
  std::vector<std::size_t> pivots;
  BigInt scale{1};
};

enum class Verified : std::uint8_t { Exact = 0, Numeric = 1 };

struct NormanSolution {
  ExprId antiderivative;
  Verified verification;
  friend bool operator==(const NormanSolution&, const NormanSolution&) = default;
};
// A verified antiderivative or a decline saying why. There is no verdict: an
// ansatz that does not close proves nothing about the integral, so every
// failure is a decline. A budget stop is thrown (budget::Stop), never
// returned.
using NormanOutcome = Result<NormanSolution>;

inline constexpr std::uint32_t kMaxDepth = 256;
inline constexpr std::int64_t kMaxPower = 64;
inline constexpr std::size_t kMaxAtoms = 16;
inline constexpr std::size_t kMaxVars = 7;
inline constexpr std::size_t kMaxBox = 240;
inline constexpr std::size_t kMaxUnknowns = 240;
inline constexpr std::size_t kMaxDenomTerms = 2000;
inline constexpr std::size_t kMaxRows = 6000;
inline constexpr std::size_t kMaxEntries = 50000;

// ---- the ring (ring.cpp)
Result<RingElem> to_ring(const NormanRing& ring, ExprId e, const ExprPool& pool,
                         std::uint32_t depth);
Result<RingElem> exp_to_ring(const NormanRing& ring, ExprId u, const ExprPool& pool);
Result<RingElem> ring_pow(const std::vector<ExprId>& vars, RingElem b, std::int64_t n);
MultiPoly ring_monomial(const std::vector<ExprId>& vars, ExpVec e);
Result<RingElem> ring_from_poly(const std::vector<ExprId>& vars, MultiPoly p);
struct Term {
  BigRat coeff;
  ExprId atom;
};
std::optional<std::vector<Term>> linear_decompose(ExprId u, const ExprPool& pool);
MultiPoly derive_numerator(const NormanRing& ring, const MultiPoly& p);
MultiPoly mul_term(const MultiPoly& p, const ExpVec& e, const BigInt& c);
std::optional<MultiPoly> poly_lcm(const MultiPoly& a, const MultiPoly& b);
ExprId scaled_atom(const BigRat& c, ExprId atom, const ExprPool& pool);
std::uint32_t degree_in(const MultiPoly& p, std::size_t var);
bool same_poly(const MultiPoly& a, const MultiPoly& b);

// ---- the tower (tower.cpp)
Result<NormanRing> build_tower(ExprId f, ExprId x, const ExprPool& pool);

// ---- the ansatz (ansatz.cpp)
struct NormanAnsatz {
  std::vector<ExpVec> monomials;
  std::vector<MultiPoly> logs;
};
struct AnsatzColumn {
  MultiPoly numerator;
  bool is_log = false;
  ExpVec key;                            // monomial columns
  std::optional<MultiPoly> log_arg;      // log columns: p
  std::optional<MultiPoly> denominator;  // log columns: L·p
};
struct ClearedSystem {
  std::vector<MultiPoly> numerators;
  MultiPoly rhs;
};
Result<NormanAnsatz> build_ansatz(const NormanRing& ring, const MultiPoly& nf, const MultiPoly& df);
void push_log_candidate(MultiPoly p, std::vector<MultiPoly>& logs);
Result<std::pair<std::vector<AnsatzColumn>, MultiPoly>> ansatz_columns(const MultiPoly& w,
                                                                       const NormanRing& ring,
                                                                       const NormanAnsatz& a);
Result<ClearedSystem> common_denominator(const MultiPoly& s,
                                         const std::vector<AnsatzColumn>& columns,
                                         const MultiPoly& nf, const MultiPoly& df);

// ---- the linear system (solve.cpp)
struct SparseRow {
  std::vector<std::pair<std::size_t, BigRat>> entries;
  BigRat rhs;
};
struct SparseSystem {
  std::vector<SparseRow> rows;
  std::size_t columns = 0;
};
// Why the elimination has no values: a row reduced to 0 = c ≠ 0 (the system
// has no solution), or it gave up (the entry cap, or a solution that did not
// substitute back), which proves nothing.
enum class Unsolved : std::uint8_t { Inconsistent, GaveUp };
// The values of the unknowns (free ones 0), or why there are none.
using SparseSolution = std::expected<std::vector<BigRat>, Unsolved>;
Result<SparseSystem> build_linear_system(const std::vector<MultiPoly>& numerators,
                                         const MultiPoly& rhs);
// Polls the budget inside the elimination (budget::Stop).
SparseSolution solve_sparse_rational(SparseSystem system);
ExprId reconstruct_antiderivative(const NormanRing& ring, const std::vector<AnsatzColumn>& columns,
                                  const std::vector<BigRat>& solution, const MultiPoly& w,
                                  const ExprPool& pool);

// ---- the integrator (integrator.cpp)
NormanOutcome integrate_risch_norman(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool);
// F when d/dx F = f holds, a GateFailed decline otherwise.
NormanOutcome verify_gate(const integrate::Integrator& in, const NormanRing& ring, ExprId F,
                          const MultiPoly& nf, const MultiPoly& df, ExprId x, const ExprPool& pool,
                          ExprId original);

}  // namespace vortanix::norman
