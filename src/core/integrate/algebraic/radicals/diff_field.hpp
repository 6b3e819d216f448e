#pragma once
// The differential fields of the Risch solvers behind one interface: Q(x)
// with d/dx (elements RatFn) and one tower level Q(x)(t) with the derivation
// of its exponential or logarithmic generator (elements TExpr, the type
// tower_field::TowerField). Code written against DiffField runs over both.
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/integrate/algebraic/radicals/tower_rde.hpp"

namespace vortanix {

template <class F>
concept DiffField = requires(const F& f, const typename F::Elem& a, std::int64_t n,
                             const std::vector<typename F::Elem>& list) {
  { f.zero() } -> std::same_as<typename F::Elem>;
  { f.one() } -> std::same_as<typename F::Elem>;
  { f.from_int(n) } -> std::same_as<typename F::Elem>;
  { f.add(a, a) } -> std::same_as<typename F::Elem>;
  { f.sub(a, a) } -> std::same_as<typename F::Elem>;
  { f.mul(a, a) } -> std::same_as<typename F::Elem>;
  { f.neg(a) } -> std::same_as<typename F::Elem>;
  { f.inverse(a) } -> std::same_as<std::optional<typename F::Elem>>;
  { f.equals(a, a) } -> std::same_as<bool>;
  { f.derivative(a) } -> std::same_as<typename F::Elem>;
  // A bound on the degree of a solution of y' + A·y = B, as the field's
  // solver reads it; nothing when the data admit none.
  { f.rde_bound(a, a) } -> std::same_as<std::optional<std::int64_t>>;
  // y with y' + A·y = B, or nothing.
  { f.solve_rde(a, a) } -> std::same_as<std::optional<typename F::Elem>>;
  // The coefficients of Y = Σ y_k·θ^k, θ^n = b, with Y' + A·Y = B, or nothing.
  {
    f.solve_radical_rde(n, a, list, list)
  } -> std::same_as<std::optional<std::vector<typename F::Elem>>>;
};

namespace diff_field {

// Q(x) with d/dx.
struct RationalField {
  using Elem = RatFn;
  RatFn zero() const { return RatFn::from_int(0); }
  RatFn one() const { return RatFn::from_int(1); }
  RatFn from_int(std::int64_t n) const { return RatFn::from_int(n); }
  RatFn add(const RatFn& a, const RatFn& b) const { return RatFn::add(a, b); }
  RatFn sub(const RatFn& a, const RatFn& b) const { return RatFn::sub(a, b); }
  RatFn mul(const RatFn& a, const RatFn& b) const { return RatFn::mul(a, b); }
  RatFn neg(const RatFn& a) const { return RatFn::neg(a); }
  std::optional<RatFn> inverse(const RatFn& a) const { return RatFn::recip(a); }
  bool equals(const RatFn& a, const RatFn& b) const { return RatFn::eq(a, b); }
  RatFn derivative(const RatFn& a) const { return RatFn::derivative(a); }
  std::optional<std::int64_t> rde_bound(const RatFn& a, const RatFn& b) const {
    return RatFn::rde_bound(a, b);
  }
  std::optional<RatFn> solve_rde(const RatFn& a, const RatFn& b) const {
    return rational_rde::solve_ratfn(a, b);
  }
  std::optional<std::vector<RatFn>> solve_radical_rde(std::int64_t n, const RatFn& b,
                                                      const std::vector<RatFn>& A,
                                                      const std::vector<RatFn>& B) const {
    return diff_field::solve_radical_rde(n, b, A, B);
  }
};

// y' + A·y = B, checked exactly in the field.
template <DiffField F>
bool solves_rde(const F& field, const typename F::Elem& y, const typename F::Elem& A,
                const typename F::Elem& B) {
  return field.equals(field.add(field.derivative(y), field.mul(A, y)), B);
}

}  // namespace diff_field

static_assert(DiffField<diff_field::RationalField>);
static_assert(DiffField<tower_field::TowerField>);

}  // namespace vortanix
