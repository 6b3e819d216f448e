// triangularize and RegularChain.
#include <fmt/format.h>

#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/solver/mod.hpp"
#include "core/solver/regular_chains.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/groebner.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// A chain together with what gives its polynomials meaning: var_ids names the variable slots in
// order, and the strong reference to the pool keeps those ids valid for as long as the Python
// object lives.
struct ChainData {
  RegularChain chain;
  std::vector<ExprId> var_ids;
  Ref pool;
};
TypeCell g_chain_type;
PyObject* chain_type();
// Unchecked, so it must be given a RegularChain object, as the slots and methods below do.
ChainData& ch(PyObject* o) { return payload<ChainData>(o); }

std::uint64_t chain_n_vars(PyObject* self) { return ch(self).chain.n_vars; }

Ref chain_polys(PyObject* self) {
  const ChainData& d = ch(self);
  // Starts empty and grows by append. PyList_Append takes its own reference, so the temporary Ref
  // around each new object still releases its own.
  Ref list = check(PyList_New(0));
  for (const GbPoly& p : d.chain.polys)
    if (PyList_Append(list.get(), new_gbpoly_object(p, d.var_ids, d.pool).get()) < 0)
      throw ErrorSet{};
  return list;
}

Ref chain_variables(PyObject* self) {
  const ChainData& d = ch(self);
  return expr_id_list(d.pool.get(), d.var_ids);
}

Ref chain_to_exprs(PyObject* self) {
  const ChainData& d = ch(self);
  Ref list = check(PyList_New(0));
  for (const GbPoly& p : d.chain.polys) {
    // Conversion needs a name for each variable slot a polynomial uses; when var_ids is too short
    // it fails, and this becomes a ValueError instead of a partial list.
    auto id = solver::to_expr(p, d.var_ids, pool_of(d.pool.get()));
    if (!id) throw_error(PyExc_ValueError, "regular chain is over more variables than were named");
    Ref e(wrap_expr(d.pool.get(), *id));
    if (PyList_Append(list.get(), e.get()) < 0) throw ErrorSet{};
  }
  return list;
}

// Counts polynomials, not variables. Python also uses the length for truth testing, so a chain
// with no polynomials is falsy.
Py_ssize_t chain_len(PyObject* self) {
  return static_cast<Py_ssize_t>(ch(self).chain.polys.size());
}

PyObject* chain_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const RegularChain& c = ch(self).chain;
    return new_str(fmt::format("RegularChain(n_vars={}, n_polys={})", c.n_vars, c.polys.size()))
        .release();
  });
}

PyObject* make_chain_type() {
  constexpr std::string_view C = "RegularChain";
  // Static because the type keeps pointers into this table after the function returns; the
  // all-null entry marks its end.
  static PyGetSetDef getset[] = {
      {"n_vars", &getter<chain_n_vars>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<ChainData>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ChainData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&chain_repr))
      .slot(Py_sq_length, reinterpret_cast<void*>(&chain_len))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<chain_polys>(C, "polys($self)", "The chain's polynomials as GbPoly objects."),
      method<chain_variables>(C, "variables($self)", "The variables in slot order."),
      method<chain_to_exprs>(C, "to_exprs($self)", "The chain as Expr, each meaning p = 0."),
  });
  return cls.create();
}
PyObject* chain_type() { return g_chain_type.get(make_chain_type); }
const Registrar kChainClass{"RegularChain", &chain_type};

// The chains, boxed once the lock is back.
struct Chains {
  // A bare pointer, because reference counts must not be touched while the interpreter lock is
  // released. It relies on the call's arguments to keep the pool alive until the conversion below.
  PyObject* pool_obj;
  std::vector<ExprId> var_ids;
  std::vector<RegularChain> chains;
};

}  // namespace

template <>
struct kit::To<Chains> {
  static Ref convert(Chains&& c) {
    Ref list = check(PyList_New(0));
    for (RegularChain& chain : c.chains) {
      // Each object gets its own copy of the variable ids and its own pool reference, so Python
      // can drop the chains in any order. The chain itself is moved out, which leaves `c` used up.
      Ref o = new_boxed(chain_type(),
                        ChainData{std::move(chain), c.var_ids, Ref::borrow(c.pool_obj)});
      if (PyList_Append(list.get(), o.get()) < 0) throw ErrorSet{};
    }
    return list;
  }
};

namespace {

// A budget stop is reported as its BudgetError, an exponent past 32 bits as
// the system's NotPolynomial error.
std::expected<Chains, std::variant<ValueErrorText, DepthLimit, BudgetError, PolySystemError>>
py_triangularize(std::vector<Expr> equations, std::vector<Expr> vars) {
  // Must come first: the pool is taken from equations.front(), which an empty vector does not
  // have.
  if (equations.empty() || vars.empty())
    return std::unexpected(
        ValueErrorText{"triangularize requires at least one equation and one variable"});
  const std::vector<ExprId> eq_ids = expr_ids(equations), var_ids = expr_ids(vars);
  const ExprPool& pool = equations.front().pool;
  // The equations arrive as plain Expr, not CheckedExpr, so their nesting depth is checked here
  // before the core works on them.
  if (auto deep = pool.check_depth_all(eq_ids); !deep) return std::unexpected(deep.error());
  // The result has two layers: the outer one fails when the budget stopped the work, the inner one
  // when the system itself was refused. They are therefore tested in that order below, and the
  // chains are reached through a double dereference.
  auto chains = budget::catch_stop([&] {
    try {
      return regular_chains::triangularize(eq_ids, var_ids, pool);
    } catch (const groebner::ExponentOverflow& o) {
      // Spelled out in full because both returns of the lambda must have the same type as
      // triangularize's own result.
      return std::expected<std::vector<RegularChain>, PolySystemError>(
          std::unexpected(PolySystemError(poly_system_error::NotPolynomial{o.message()})));
    }
  });
  if (!chains) return std::unexpected(chains.error());
  if (!*chains) return std::unexpected(chains->error());
  return Chains{equations.front().pool_obj, var_ids, std::move(**chains)};
}
const Registrar kTriangularize{function<py_triangularize, Gil::release>(
    "triangularize(equations, vars)",
    "Lex-basis triangular decomposition (possibly split on factored univariates).")};

}  // namespace

}  // namespace vortanix::py
