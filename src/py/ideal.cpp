// primary_decomposition, PrimaryComponent and radical: conversion and
// delegation to the certified decompositions, run without the interpreter
// lock. A refusal's record is read on this thread right after the call.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/ideal/primary.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/poly/mpoly.hpp"
#include "core/solver/mod.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/groebner.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// What a PrimaryComponent object owns: both bases, the variable ids their exponent slots refer to,
// and its own pool reference. It holds no link to the result list or the call's arguments, so one
// component can be kept after the rest is gone.
struct ComponentData {
  PrimaryComponent component;
  std::vector<ExprId> var_ids;
  Ref pool;
};
TypeCell g_component_type;
PyObject* component_type();
ComponentData& comp(PyObject* o) { return payload<ComponentData>(o); }

// The payload is read through a const reference, so the basis and ids are copied into the new
// object. Each call therefore builds a fresh GroebnerBasis and leaves the component unchanged.
Ref component_primary(PyObject* self) {
  const ComponentData& d = comp(self);
  return new_basis_object(d.component.primary, d.var_ids, d.pool);
}
Ref component_associated_prime(PyObject* self) {
  const ComponentData& d = comp(self);
  return new_basis_object(d.component.associated_prime, d.var_ids, d.pool);
}

// The interpreter calls this slot directly, so the body runs under guarded with nullptr, the C
// API's failure result, as its fallback. Only generator counts are printed, which keeps the text
// short however large the polynomials are.
PyObject* component_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const PrimaryComponent& c = comp(self).component;
    return new_str(fmt::format("PrimaryComponent(primary_generators={}, associated_generators={})",
                               c.primary.generators.size(), c.associated_prime.generators.size()))
        .release();
  });
}

// The size given to the class and the dealloc slot must name the same payload type, ComponentData,
// or instances would be allocated and destroyed with different layouts. Instances are made by the
// list conversion below, hence no_constructor in tp_new.
PyObject* make_component_type() {
  constexpr std::string_view C = "PrimaryComponent";
  ClassSpec cls(C, "", "", sizeof(Boxed<ComponentData>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ComponentData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&component_repr));
  cls.methods({
      method<component_primary>(C, "primary($self)", "Gröbner basis of the primary component."),
      method<component_associated_prime>(C, "associated_prime($self)",
                                         "Gröbner basis of the associated prime (√Q)."),
  });
  return cls.create();
}
PyObject* component_type() { return g_component_type.get(make_component_type); }
const Registrar kComponentClass{"PrimaryComponent", &component_type};

// A decomposition's refusals, raised once the lock is back: a depth or
// reading refusal of the input, a budget stop (BudgetExceededError), an
// exponent beyond 32 bits (ValueError) or an ideal error with its own code
// (a refusal's among them).
using IdealRefusal = std::variant<DepthLimit, ValueErrorText, BudgetError, IdealError>;

// Lifts one alternative of IdealRefusal into the error side of an expected. The error is
// forwarded, so callers pass an rvalue to move it.
template <class T>
std::unexpected<IdealRefusal> refused(T&& e) {
  return std::unexpected<IdealRefusal>(std::forward<T>(e));
}

// Widens the two-way refusal of try_read_gb_polys to the four-way IdealRefusal. One variant does
// not convert to the other as a whole, so the visit unpacks the held alternative and wraps it
// again.
std::expected<std::vector<GbPoly>, IdealRefusal> read_polys(const std::vector<Expr>& polys,
                                                            std::span<const ExprId> vars) {
  auto ps = try_read_gb_polys(polys, vars);
  if (!ps) return std::visit([](auto& e) { return refused(std::move(e)); }, ps.error());
  return std::move(*ps);
}

// Runs f and folds its three ways of failing into one IdealRefusal. They arrive nested: a budget
// stop is the outer error, an exponent overflow is an empty optional, and an ideal error sits in
// the inner expected. Nothing here raises a Python error, because the lock is not held.
template <class T, class F>
std::expected<T, IdealRefusal> decompose(F&& f) {
  std::optional<groebner::ExponentOverflow> overflow;
  auto r = budget::catch_stop([&]() -> std::optional<std::expected<T, IdealError>> {
    try {
      return f();
    } catch (const groebner::ExponentOverflow& o) {
      // Copied out because the caught object ends with the handler, while its message is needed
      // after catch_stop returns.
      overflow = o;
      return std::nullopt;
    }
  });
  // The checks go from the outer layer inwards, and each dereference relies on the one before.
  // After an overflow, for example, r itself holds a value, so this test passes, and the next
  // finds the empty optional and reads overflow, which was set on that same path.
  if (!r) return refused(std::move(r.error()));
  if (!*r) return refused(ValueErrorText{overflow->message()});
  if (!**r) return refused(std::move((**r).error()));
  return std::move(***r);
}

// The components, boxed once the lock is back.
struct Components {
  std::vector<PrimaryComponent> items;
  std::vector<ExprId> var_ids;
  PyObject* pool_obj;  // borrowed: the call holds the arguments
};

// The radical's basis, made a GroebnerBasis object once the lock is back.
struct RadicalBasis {
  GroebnerBasis basis;
  std::vector<ExprId> var_ids;
  PyObject* pool_obj;  // borrowed: the call holds the arguments
};

}  // namespace

template <>
struct kit::To<Components> {
  static Ref convert(Components&& c) {
    Ref list = check(PyList_New(0));
    for (PrimaryComponent& one : c.items) {
      // The ids are copied, not moved, because the next component needs them too.
      Ref o = new_boxed(component_type(),
                        ComponentData{std::move(one), c.var_ids, Ref::borrow(c.pool_obj)});
      // PyList_Append takes its own reference, so o can drop its one at the end of the pass. On
      // failure Python's error is already set; ErrorSet only unwinds, and the partial list is
      // released with its Ref.
      if (PyList_Append(list.get(), o.get()) < 0) throw ErrorSet{};
    }
    return list;
  }
};

template <>
struct kit::To<RadicalBasis> {
  static Ref convert(RadicalBasis&& r) {
    return new_basis_object(std::move(r.basis), std::move(r.var_ids), Ref::borrow(r.pool_obj));
  }
};

namespace {

// Runs without the interpreter lock.
std::expected<Components, IdealRefusal> py_primary_decomposition(std::vector<Expr> polys,
                                                                 std::vector<Expr> vars) {
  // Depth is tested before the empty-list test, so polynomials nested too deep are refused for
  // depth even when vars is empty. The guard is needed because the pool comes from the first
  // polynomial.
  if (!polys.empty())
    if (auto ok = polys.front().pool.check_depth_all(expr_ids(polys)); !ok)
      return refused(std::move(ok.error()));
  if (polys.empty() || vars.empty())
    return refused(
        ValueErrorText{"primary_decomposition requires at least one polynomial and one variable"});
  // The caller's order is kept, and it is the variable order that the reading and the Lex bases
  // use.
  std::vector<ExprId> ids = expr_ids(vars);
  auto ps = read_polys(polys, ids);
  if (!ps) return std::unexpected(std::move(ps.error()));
  // The call consumes the polynomials, so ps must not be read afterwards. For x**2 * y over [x, y]
  // it yields two components, with primary bases x^2 and y and associated primes x and y.
  auto comps = decompose<std::vector<PrimaryComponent>>(
      [&] { return primary::primary_decomposition(std::move(*ps), MonomialOrder::Lex); });
  if (!comps) return std::unexpected(std::move(comps.error()));
  // The ids are moved only here, since read_polys above views them through a span.
  return Components{std::move(*comps), std::move(ids), polys.front().pool_obj};
}
const Registrar kPrimaryDecomposition{function<py_primary_decomposition, Gil::release>(
    "primary_decomposition(polys, vars)",
    "Certified primary decomposition of the ideal generated by `polys` over `vars`:\n"
    "a list of PrimaryComponent. Monomial and principal ideals, their saturation and\n"
    "factor splits, and shape-position zero-dimensional ideals are certified; any other\n"
    "ideal raises VortanixError E-IDEAL-006 rather than an unproved answer.\n"
    "\n"
    "Also `ValueError` for an empty list or exponents past 32 bits, `PoolError` for a mix of\n"
    "pools and `BudgetExceededError` when the budget runs out.\n"
    "\n"
    ">>> [c.primary().to_exprs() for c in vx.primary_decomposition([x**2 * y], [x, y])]\n"
    "[[x^2], [y]]")};

// Runs without the interpreter lock.
std::expected<RadicalBasis, IdealRefusal> py_radical(std::vector<Expr> polys,
                                                     std::optional<std::vector<Expr>> vars) {
  // This test must come first, as the next line takes the pool from the first polynomial.
  if (polys.empty()) return refused(ValueErrorText{"radical requires at least one polynomial"});
  const ExprPool& pool = polys.front().pool;
  if (auto ok = pool.check_depth_all(expr_ids(polys)); !ok) return refused(std::move(ok.error()));
  std::vector<ExprId> ids;
  // An omitted vars means the variables are found in the input, whereas an explicit empty list is
  // refused below.
  if (!vars) {
    // The set drops repeats and orders symbols by id, so a symbol shared by several polynomials
    // gets one slot. For x**2 and y**3 it holds x and y.
    std::set<ExprId> found;
    for (const Expr& e : polys)
      for (ExprId s : multipoly::sorted_free_symbols(e.id, pool)) found.insert(s);
    // Reached when the input has only constants, such as a lone 3.
    if (found.empty())
      return refused(ValueErrorText{"radical: no free symbols found to use as variables"});
    ids.assign(found.begin(), found.end());
  } else {
    if (vars->empty()) return refused(ValueErrorText{"radical requires at least one variable"});
    ids = expr_ids(*vars);
  }
  auto ps = read_polys(polys, ids);
  if (!ps) return std::unexpected(std::move(ps.error()));
  auto b = decompose<GroebnerBasis>(
      [&] { return primary::radical(std::move(*ps), MonomialOrder::Lex); });
  // The error is wrapped anew because the two expected types differ in their value type.
  if (!b) return std::unexpected(std::move(b.error()));
  return RadicalBasis{std::move(*b), std::move(ids), polys.front().pool_obj};
}
const Registrar kRadical{function<py_radical, Gil::release>(
    "radical(polys, vars=None)",
    "Radical √I of the ideal generated by `polys`.\n"
    "Without `vars`, the free symbols of `polys` in creation order. Certified for\n"
    "monomial, principal and zero-dimensional ideals and through a certified primary\n"
    "decomposition; otherwise VortanixError E-IDEAL-005.\n"
    "\n"
    "Returns a `GroebnerBasis`. Raises `ValueError` for an empty list or no variables,\n"
    "`PoolError` for a mix of pools and `BudgetExceededError` when the budget runs out.\n"
    "\n"
    ">>> vx.radical([x**2, y**3], [x, y]).to_exprs()\n"
    "[x, y]")};

}  // namespace

}  // namespace vortanix::py
