#pragma once
// The GbPoly and GroebnerBasis objects (groebner.cpp) and the helpers the
// Gröbner-facing binding files share.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"

namespace vortanix::py {

Ref new_gbpoly_object(GbPoly p, std::vector<ExprId> ids, Ref pool);
Ref new_basis_object(GroebnerBasis b, std::vector<ExprId> ids, Ref pool);
// None is lex; a text that names no order raises ValueError.
MonomialOrder order_argument(const std::optional<std::string_view>& text);
// parametric.cpp
Ref parametric_compute(std::vector<Expr> polys, std::vector<Expr> vars, std::vector<Expr> params,
                       std::optional<std::string_view> order);

// Each Expr read as a polynomial over `vars`; ValueError if one is not.
std::vector<GbPoly> read_gb_polys(const std::vector<Expr>& polys, std::span<const ExprId> vars);
// The same reading for a body run without the interpreter lock: the depth
// refusal or the plain ValueError is returned, for the kit to raise.
using GbReadRefusal = std::variant<DepthLimit, ValueErrorText>;
std::expected<GbPoly, GbReadRefusal> try_read_gb_poly(ExprId id, std::span<const ExprId> vars,
                                                      const ExprPool& pool);
std::expected<std::vector<GbPoly>, GbReadRefusal> try_read_gb_polys(
    const std::vector<Expr>& polys, std::span<const ExprId> vars);
// The Exprs of `ids` in `pool_obj`, as a new list.
Ref expr_id_list(PyObject* pool_obj, std::span<const ExprId> ids);
// An exponent vector as a tuple of n_vars ints (missing trailing slots are 0).
Ref exponent_tuple(const Exponents& e, std::uint64_t n_vars);
// Dropping generators gives the elimination ideal only for a lex basis whose
// eliminated variables come first; anything else raises ValueError.
void require_leading_lex_slots(MonomialOrder order, std::span<const std::uint64_t> slots);

// Runs an engine call without the interpreter lock. An exponent beyond 32
// bits comes back as ValueError; a budget stop passes on as itself.
template <class F>
auto run_gb_engine(F&& f) {
  std::optional<groebner::ExponentOverflow> overflow;
  auto run = [&]() -> std::optional<decltype(f())> {
    try {
      return f();
    } catch (const groebner::ExponentOverflow& o) {
      overflow = o;
      return std::nullopt;
    }
  };
  auto r = run_without_gil(run);
  if (!r) throw_error(PyExc_ValueError, overflow->message());
  return std::move(*r);
}

}  // namespace vortanix::py
