#pragma once
// y' + A·y = B in a tower field Q(x)(t) (t exponential or logarithmic) and in
// a radical θ^n = b over it, by guessing: a few candidate denominators built
// from those of A and B, an ansatz over x^j·t^i (and θ^k) with rational
// unknowns, exact linear algebra, and the candidate substituted back. A
// failure (nothing) proves nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/risch/tower.hpp"

namespace vortanix::tower_field {

// The element 1, formed once (TExpr::one() normalises every time).
const TExpr& one();

// One tower level as a differential field (the DiffField interface of
// diff_field.hpp); the operations are those of TExpr and of this file.
struct TowerField {
  TowerLevel::Kind kind;
  RatFn w;  // t' = w·t (exp) or t' = w (log)

  using Elem = TExpr;
  TExpr zero() const { return TExpr::zero(); }
  TExpr one() const { return TExpr::one(); }
  TExpr from_int(std::int64_t n) const { return TExpr::from_int(n); }
  TExpr add(const TExpr& a, const TExpr& b) const { return TExpr::add(a, b); }
  TExpr sub(const TExpr& a, const TExpr& b) const { return TExpr::sub(a, b); }
  TExpr mul(const TExpr& a, const TExpr& b) const { return TExpr::mul(a, b); }
  TExpr neg(const TExpr& a) const { return TExpr::neg(a); }
  std::optional<TExpr> inverse(const TExpr& a) const { return TExpr::inverse(a); }
  bool equals(const TExpr& a, const TExpr& b) const { return a == b; }
  TExpr derivative(const TExpr& a) const;
  std::optional<std::int64_t> rde_bound(const TExpr& A, const TExpr& B) const;
  std::optional<TExpr> solve_rde(const TExpr& A, const TExpr& B) const;
  std::optional<std::vector<TExpr>> solve_radical_rde(std::int64_t n, const TExpr& b,
                                                      const std::vector<TExpr>& A,
                                                      const std::vector<TExpr>& B) const;
};

// Gauss–Jordan over Q: first nonzero pivot, free unknowns 0; nothing when
// inconsistent. Polls the budget once per pivot (budget::Stop).
std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t n);

// The same solver on a system filled entry by entry: rows × n unknowns and
// the right-hand side as column n, all zero at the start. Entries are held
// in FLINT's small-value form, so no row list is built; rows left zero are
// harmless. The size is polled before the matrix is allocated.
class DenseSystem {
 public:
  DenseSystem(std::size_t rows, std::size_t n);
  ~DenseSystem();
  DenseSystem(const DenseSystem&) = delete;
  DenseSystem& operator=(const DenseSystem&) = delete;
  // Adds v to the entry (row, col); col = n is the right-hand side.
  void add(std::size_t row, std::size_t col, const BigRat& v);
  // Adds k·v.
  void add_scaled(std::size_t row, std::size_t col, const BigRat& v, std::int64_t k);
  // Reduces the matrix in place: one solve per system.
  std::optional<QList> solve();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline constexpr std::int64_t kMinXDegree = 5, kMaxXDegree = 48;
inline constexpr std::size_t kMaxTDegree = 3;

// The x-degree of the ansatz: the hint clamped to [5, 48], 5 without one.
std::int64_t ansatz_degree(std::optional<std::int64_t> hint);
std::optional<TExpr> solve_rde(const TowerField& F, const TExpr& A, const TExpr& B,
                               std::optional<std::int64_t> hint);
// With the hint rde_bound(F, A, B).
std::optional<TExpr> solve_rde_bounded(const TowerField& F, const TExpr& A, const TExpr& B);
std::optional<TExpr> solve_rde_default(const TowerField& F, const TExpr& A, const TExpr& B);
// max(0, m) + max(0, extra) + 2, m the largest x-degree in P and Q.
std::int64_t degree_bound(const TExpr& P, const TExpr& Q, std::int64_t extra);
// The field's degree bound: degree_bound(A, B, e), e = max(deg w.num, deg w.den).
std::optional<std::int64_t> rde_bound(const TowerField& F, const TExpr& A, const TExpr& B);
// 1, dB, dA, dB·dA, dB², dB²·dA, dB·dA², neighbouring repeats removed.
std::vector<TExpr> candidate_denominators(const TExpr& A, const TExpr& B);
// The denominator of X as a polynomial in t over Q[x] (not monic).
TExpr poly_denominator(const TExpr& X);
// c·x^j·t^i.
TExpr monomial(std::size_t i, std::size_t j, const BigRat& c);
// The rational system whose solutions c are those of Σ c_k·L_k = B; rows by
// t-power, then x-power.
std::pair<std::vector<QList>, QList> linear_system(const std::vector<TExpr>& L, const TExpr& B);
QList qpoly_lcm(const QList& a, const QList& b);
number_field::RatFnPoly tpoly_lcm(const number_field::RatFnPoly& a,
                                  const number_field::RatFnPoly& b);

// ---- θ^n = b over the tower: lists of n coefficients of θ^k.
using RadicalCoeffs = std::vector<TExpr>;

std::optional<RadicalCoeffs> solve_radical_rde(const TowerField& F, std::int64_t n, const TExpr& b,
                                               const RadicalCoeffs& A, const RadicalCoeffs& B);
std::optional<TExpr> log_derivative(const TowerField& F, const TExpr& b);
std::optional<RadicalCoeffs> radical_derivative(const TowerField& F, const TExpr& b, std::size_t n,
                                                const RadicalCoeffs& c);
RadicalCoeffs radical_mul(const TExpr& b, std::size_t n, const RadicalCoeffs& p,
                          const RadicalCoeffs& q);
RadicalCoeffs resize_coeffs(std::size_t n, const RadicalCoeffs& c);
std::pair<std::vector<QList>, QList> stacked_linear_system(const std::vector<RadicalCoeffs>& L,
                                                           const RadicalCoeffs& beta,
                                                           std::size_t n);

}  // namespace vortanix::tower_field
