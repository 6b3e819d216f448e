#pragma once
// A typed dispatch over the kind of one node: the node is read once and
// handed, as the view of its kind, to the one arm that takes that view.
//
//   visit(pool, id,
//       [](const view::Add& a) { ... a.terms ... },
//       [](const view::Pow& p) { ... p.base, p.exp ... },
//       [](const auto&) { ... every other kind ... });
//
// Without a default arm every kind needs its own arm, else the call does not
// compile. The answer is the common type of the arms' answers.
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/kernel/pool.hpp"

namespace vortanix {

// The views visit hands out for the kinds the accessors of ExprPool have no
// struct of their own for (view::Symbol, Func, Predicate, Piecewise and
// RootSum are those of pool.hpp). Spans and references point into the pool.
namespace view {
struct Integer {
  const BigInt& value;
};
struct Rational {
  const BigRat& value;
};
struct Float {
  const BigFloat& value;
};
struct Add {
  std::span<const ExprId> terms;
};
struct Mul {
  std::span<const ExprId> factors;
};
struct Pow {
  ExprId base;
  ExprId exp;
};
// Two types, not one: an arm for a quantifier names which one it takes.
struct Forall {
  ExprId var;
  ExprId body;
};
struct Exists {
  ExprId var;
  ExprId body;
};
struct BigO {
  ExprId arg;
};
}  // namespace view

namespace detail {

template <class... F>
struct VisitArms : F... {
  using F::operator()...;
};

inline view::Symbol view_of(const node::Symbol& n) { return {n.name, n.domain, n.commutative}; }
inline view::Integer view_of(const node::Integer& n) { return {n.value}; }
inline view::Rational view_of(const node::Rational& n) { return {n.value}; }
inline view::Float view_of(const node::Float& n) { return {n.value}; }
inline view::Add view_of(const node::Add& n) { return {n.terms}; }
inline view::Mul view_of(const node::Mul& n) { return {n.factors}; }
inline view::Pow view_of(const node::Pow& n) { return {n.base, n.exp}; }
inline view::Func view_of(const node::Func& n) { return {n.head, n.args}; }
inline view::Piecewise view_of(const node::Piecewise& n) { return {n.branches, n.default_value}; }
inline view::Predicate view_of(const node::Predicate& n) { return {n.kind, n.args}; }
inline view::Forall view_of(const node::Forall& n) { return {n.var, n.body}; }
inline view::Exists view_of(const node::Exists& n) { return {n.var, n.body}; }
inline view::BigO view_of(const node::BigO& n) { return {n.arg}; }
inline view::RootSum view_of(const node::RootSum& n) { return {n.poly, n.var, n.body}; }

template <class Node>
using ViewOf = decltype(view_of(std::declval<const Node&>()));

// Fails, naming the view, when no arm takes it.
template <class A, class V>
constexpr bool has_arm() {
  static_assert(std::is_invocable_v<const A&, const V&>,
                "visit: no arm takes this node kind's view, and there is no default arm");
  return std::is_invocable_v<const A&, const V&>;
}

template <class A, class Variant>
struct VisitAnswer;
template <class A, class... Node>
struct VisitAnswer<A, std::variant<Node...>> {
  static constexpr bool complete = (has_arm<A, ViewOf<Node>>() && ...);
  using type = std::common_type_t<std::invoke_result_t<const A&, const ViewOf<Node>&>...>;
};

// One arm's call. The view is passed as a const lvalue, so that a default
// arm taking `auto&&` ranks no better than an arm naming the view.
template <class R, class A, class Node>
R call_arm(const A& all, const Node& node) {
  const auto v = view_of(node);
  return all(v);
}

}  // namespace detail

template <class... Arm>
auto visit(const ExprPool& pool, ExprId id, Arm&&... arms) {
  using A = detail::VisitArms<std::decay_t<Arm>...>;
  using Answer = detail::VisitAnswer<A, ExprData>;
  static_assert(Answer::complete);
  using R = typename Answer::type;
  const A all{std::forward<Arm>(arms)...};
  const ExprData& d = pool.get(id);
  // A switch on the index, not std::visit: the same jump table, at a third
  // of std::visit's compile time per call site (the engine has hundreds).
  static_assert(std::variant_size_v<ExprData> == 14, "visit: one case per node kind");
#define VX_VISIT_CASE(I) \
  case I:                \
    return detail::call_arm<R>(all, *std::get_if<I>(&d));
  switch (d.index()) {
    VX_VISIT_CASE(0)
    VX_VISIT_CASE(1)
    VX_VISIT_CASE(2)
    VX_VISIT_CASE(3)
    VX_VISIT_CASE(4)
    VX_VISIT_CASE(5)
    VX_VISIT_CASE(6)
    VX_VISIT_CASE(7)
    VX_VISIT_CASE(8)
    VX_VISIT_CASE(9)
    VX_VISIT_CASE(10)
    VX_VISIT_CASE(11)
    VX_VISIT_CASE(12)
    default:
      return detail::call_arm<R>(all, *std::get_if<13>(&d));
  }
#undef VX_VISIT_CASE
}

}  // namespace vortanix
